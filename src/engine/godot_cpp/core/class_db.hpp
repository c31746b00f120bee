#pragma once
// Class registration and method binding.

#include <cstdint>
#include <memory>
#include <vector>

#include <gdextension_interface.h>
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/core/method_bind.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

// A method's name and its argument names, in order.
struct MethodDefinition {
	StringName name;
	std::vector<StringName> args;
};

template <class... Names>
MethodDefinition D_METHOD(StringName p_name, Names... p_args) {
	return MethodDefinition{ p_name, { StringName(p_args)... } };
}

namespace internal {

template <class R, class... P>
void describe(MethodBind &r_bind, const MethodDefinition &p_definition, uint32_t p_flags) {
	r_bind.name = p_definition.name;
	r_bind.argument_names = p_definition.args;
	r_bind.argument_types = { static_cast<uint32_t>(ArgCasterFor<P>::type)... };
	r_bind.has_return = !std::is_void_v<R>;
	r_bind.return_type = return_type_of<R>();
	r_bind.flags = p_flags;
}

} // namespace internal

class ClassDB {
public:
	template <class T>
	static void register_class(bool p_virtual = false) {
		_register_class(T::get_class_static(), T::get_parent_class_static(), p_virtual, false, true, false,
				&create_instance<T>);
		begin_bind(T::get_class_static());
		T::_bind_methods();
		end_bind();
	}

	template <class T, class R, class... P>
	static MethodBind *bind_method(const MethodDefinition &p_definition, R (T::*p_method)(P...)) {
		auto *bind = new internal::MethodBindMember<T, R (T::*)(P...), R, P...>(p_method);
		internal::describe<R, P...>(*bind, p_definition, GDEXTENSION_METHOD_FLAGS_DEFAULT);
		return bind_checked(bind, sizeof...(P));
	}
	template <class T, class R, class... P>
	static MethodBind *bind_method(const MethodDefinition &p_definition, R (T::*p_method)(P...) const) {
		auto *bind = new internal::MethodBindMember<T, R (T::*)(P...) const, R, P...>(p_method);
		internal::describe<R, P...>(
				*bind, p_definition, GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_CONST);
		return bind_checked(bind, sizeof...(P));
	}
	template <class R, class... P>
	static MethodBind *bind_static_method(
			const StringName &p_class, const MethodDefinition &p_definition, R (*p_function)(P...)) {
		auto *bind = new internal::MethodBindStatic<R, P...>(p_function);
		internal::describe<R, P...>(
				*bind, p_definition, GDEXTENSION_METHOD_FLAGS_DEFAULT | GDEXTENSION_METHOD_FLAG_STATIC);
		bind->instance_class = p_class;
		return bind_checked(bind, sizeof...(P));
	}

	static void _register_class(const StringName &p_name, const StringName &p_parent, bool p_virtual,
			bool p_abstract, bool p_exposed, bool p_runtime, GDExtensionClassCreateInstance p_create);

	// Level bookkeeping driven by the initialization callbacks: classes remember
	// the level they were registered at and leave, in reverse order, with it.
	static void initialize(GDExtensionInitializationLevel p_level);
	static void deinitialize(GDExtensionInitializationLevel p_level);

private:
	template <class T>
	static GDExtensionObjectPtr create_instance(void *) {
		return static_cast<Object *>(new T());
	}
	static void begin_bind(const StringName &p_class);
	static void end_bind();
	// Takes ownership; refuses (and deletes) a bind whose argument names do not
	// match its parameter count or that names no class being registered.
	static MethodBind *bind_checked(MethodBind *p_bind, size_t p_parameter_count);
};

} // namespace godot
