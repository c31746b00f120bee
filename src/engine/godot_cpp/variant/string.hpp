/*
 * Wraps a std::string of UTF-8 bytes with value semantics: each String owns its text. Lengths,
 * comparison, ordering and hashing all work on the raw bytes, with no decoding or validation. A
 * null C string is accepted by the constructor, by utf8() and by the concatenations, and counts as
 * empty text there.
 */
#pragma once
// Text values, UTF-8 backed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <godot_cpp/variant/char_string.hpp>

namespace godot {

class String {
	std::string utf8_;

public:
	String() = default;
	String(const char *p_utf8) :
			utf8_(p_utf8 ? p_utf8 : "") {}
	String(const std::string &p_utf8) :
			utf8_(p_utf8) {}
	String(std::string &&p_utf8) :
			utf8_(std::move(p_utf8)) {}
	String(std::string_view p_utf8) :
			utf8_(p_utf8) {}

	static String utf8(const char *p_utf8, int64_t p_len = -1) {
		if (!p_utf8) {
			return String();
		}
		// A negative length means the text ends at its first zero byte. Otherwise exactly p_len
		// bytes are copied, zero bytes included, so the caller must supply at least that many.
		return p_len < 0 ? String(p_utf8) : String(std::string(p_utf8, static_cast<size_t>(p_len)));
	}
	static String num_int64(int64_t p_num, int p_base = 10, bool p_capitalize_hex = false);
	static String num_uint64(uint64_t p_num, int p_base = 10, bool p_capitalize_hex = false);

	CharString utf8() const { return CharString(utf8_); }
	const std::string &std_str() const { return utf8_; }
	// Counts bytes rather than characters: "é" takes two bytes in UTF-8 and gives 2.
	int64_t length() const { return static_cast<int64_t>(utf8_.size()); }
	bool is_empty() const { return utf8_.empty(); }

	String operator+(const String &p_other) const { return String(utf8_ + p_other.utf8_); }
	String operator+(const char *p_other) const { return String(utf8_ + (p_other ? p_other : "")); }
	String &operator+=(const String &p_other) {
		utf8_ += p_other.utf8_;
		return *this;
	}
	String &operator+=(const char *p_other) {
		utf8_ += (p_other ? p_other : "");
		return *this;
	}
	bool operator==(const String &p_other) const { return utf8_ == p_other.utf8_; }
	bool operator!=(const String &p_other) const { return utf8_ != p_other.utf8_; }
	// Null equals no String, not even an empty one, although constructing from null gives empty
	// text.
	bool operator==(const char *p_other) const { return p_other && utf8_ == p_other; }
	bool operator!=(const char *p_other) const { return !(*this == p_other); }
	bool operator<(const String &p_other) const { return utf8_ < p_other.utf8_; }
};

inline String operator+(const char *p_left, const String &p_right) {
	return String(p_left) + p_right;
}

} // namespace godot

template <>
struct std::hash<godot::String> {
	size_t operator()(const godot::String &p_s) const noexcept { return std::hash<std::string>()(p_s.std_str()); }
};
