/*
 * Gives a String a separate type, so that Variant can tag names apart from text. Equality, order
 * and hashing pass straight to the wrapped text, so two equal names may be separate objects at
 * different addresses. The pointer from _native_ptr() is the address of this object and is good
 * only while the object lives.
 */
#pragma once
// An interned-style name; here simply a String with its own type tag.

#include <cstddef>
#include <functional>
#include <string>

#include <godot_cpp/variant/string.hpp>

namespace godot {

class StringName {
	String name_;

public:
	StringName() = default;
	StringName(const char *p_name) :
			name_(p_name) {}
	StringName(const String &p_name) :
			name_(p_name) {}
	StringName(const std::string &p_name) :
			name_(p_name) {}

	operator String() const { return name_; }
	const String &string() const { return name_; }
	bool is_empty() const { return name_.is_empty(); }
	// The address handed across the engine boundary (a const StringName *).
	const void *_native_ptr() const { return this; }

	bool operator==(const StringName &p_other) const { return name_ == p_other.name_; }
	bool operator!=(const StringName &p_other) const { return name_ != p_other.name_; }
	bool operator==(const String &p_other) const { return name_ == p_other; }
	bool operator!=(const String &p_other) const { return name_ != p_other; }
	bool operator==(const char *p_other) const { return name_ == p_other; }
	bool operator!=(const char *p_other) const { return name_ != p_other; }
	bool operator<(const StringName &p_other) const { return name_ < p_other.name_; }
};

} // namespace godot

template <>
struct std::hash<godot::StringName> {
	size_t operator()(const godot::StringName &p_s) const noexcept {
		// Hashes the same bytes that operator== compares, so equal names get equal hashes, and a
		// name hashes like the String it wraps.
		return std::hash<std::string>()(p_s.string().std_str());
	}
};
