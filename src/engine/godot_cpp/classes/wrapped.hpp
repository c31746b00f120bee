#pragma once
// The class glue every extension class declares with GDCLASS: its name, its
// parent and access for ClassDB to the class's _bind_methods.

#include <godot_cpp/variant/string_name.hpp>

namespace godot {

class ClassDB;

#define GDCLASS(m_class, m_inherits)                       \
private:                                                   \
	friend class ::godot::ClassDB;                         \
                                                           \
public:                                                    \
	typedef m_class self_type;                             \
	typedef m_inherits parent_type;                        \
	static ::godot::StringName get_class_static() {        \
		return ::godot::StringName(#m_class);              \
	}                                                      \
	static ::godot::StringName get_parent_class_static() { \
		return m_inherits::get_class_static();             \
	}                                                      \
	::godot::StringName get_class() const override {       \
		return get_class_static();                         \
	}                                                      \
	bool _is_extension_class() const override {            \
		return true;                                       \
	}                                                      \
                                                           \
private:

} // namespace godot
