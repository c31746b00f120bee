#pragma once
// The engine object as an extension sees it: instance id, class name and
// text form.

#include <cstdint>

#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

class Object {
	uint64_t instance_id_ = 0;
	bool ref_counted_ = false;

protected:
	// The engine's bindings call this; extension classes bind nothing here.
	static void _bind_methods() {}
	explicit Object(bool p_ref_counted);

public:
	Object();
	Object(const Object &) = delete;
	Object &operator=(const Object &) = delete;
	virtual ~Object();

	static StringName get_class_static() { return StringName("Object"); }
	virtual StringName get_class() const { return get_class_static(); }
	virtual bool _is_extension_class() const { return false; }
	uint64_t get_instance_id() const { return instance_id_; }
	bool is_ref_counted() const { return ref_counted_; }
	// "<ClassName#id>".
	String to_string() const;
};

} // namespace godot
