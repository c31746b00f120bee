// The library's side of class registration: what it registered, at which
// level, and the method binds the engine calls back into.

#include <godot_cpp/core/class_db.hpp>

#include <exception>
#include <string>

#include <godot_cpp/core/error_macros.hpp>
#include <godot_cpp/godot.hpp>

namespace godot {

namespace {

// Owns its method binds, so erasing an entry deletes them. The level is the one current at
// registration and decides when the entry leaves.
struct RegisteredClass {
	StringName name;
	GDExtensionInitializationLevel level;
	std::vector<std::unique_ptr<MethodBind>> methods;
};

struct Registry {
	std::vector<RegisteredClass> classes; // in registration order
	GDExtensionInitializationLevel current_level = GDEXTENSION_INITIALIZATION_CORE;
	// Points into the vector above, so it holds only while no class is added or removed.
	RegisteredClass *binding = nullptr; // the class whose _bind_methods runs
};

// Built on first use, so it does not depend on the order in which static objects of other source
// files are constructed.
Registry &registry() {
	static Registry instance;
	return instance;
}

// The one function the engine calls for every bound method; the userdata tells which bind is
// meant. The instance must have started out as an Object pointer, because the void pointer is cast
// straight back, and r_return must already hold a constructed Variant, because call() assigns to
// it.
void call_method(void *p_userdata, GDExtensionClassInstancePtr p_instance, const GDExtensionConstVariantPtr *p_args,
		GDExtensionInt p_count, GDExtensionVariantPtr r_return, GDExtensionCallError *r_error) {
	const auto *bind = static_cast<const MethodBind *>(p_userdata);
	bind->call(static_cast<Object *>(p_instance), reinterpret_cast<const Variant *const *>(p_args), p_count,
			*static_cast<Variant *>(r_return), *r_error);
}

} // namespace

void MethodBind::call(Object *p_instance, const Variant *const *p_args, int64_t p_argument_count,
		Variant &r_return, GDExtensionCallError &r_error) const {
	// The refusals below overwrite this and return without touching r_return.
	r_error = { GDEXTENSION_CALL_OK, 0, 0 };
	const auto wanted = static_cast<int64_t>(argument_types.size());
	// The count must match exactly, as there are no default values. A method with two parameters
	// called with one argument reports too few, with 2 as the expected count. This has to come
	// before the loop, which reads one argument per parameter.
	if (p_argument_count < wanted) {
		r_error = { GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, static_cast<int32_t>(wanted) };
		return;
	}
	if (p_argument_count > wanted) {
		r_error = { GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, static_cast<int32_t>(wanted) };
		return;
	}
	if (!is_static() && !p_instance) {
		r_error = { GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL, 0, 0 };
		return;
	}
	// Stops at the first argument refused and reports its position and the wanted type: a String
	// at position 1 where a double is declared gives argument 1, expected FLOAT. The casters used
	// by invoke() rely on this check.
	for (int64_t i = 0; i < wanted; ++i) {
		if (!argument_accepted(static_cast<size_t>(i), p_args[i]->get_type())) {
			r_error = { GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, static_cast<int32_t>(i),
				static_cast<int32_t>(argument_types[static_cast<size_t>(i)]) };
			return;
		}
	}
	try {
		r_return = invoke(p_instance, p_args);
	} catch (const std::exception &e) {
		// An exception must not unwind into the engine.
		_err_print_error(name.string().utf8().get_data(), "src/engine", __LINE__,
				String("Unhandled exception: ") + e.what());
		// The call error stays at GDEXTENSION_CALL_OK, so the caller sees a finished call that
		// returned an empty Variant; the printed message is the only sign of the exception.
		r_return = Variant();
	} catch (...) {
		_err_print_error(name.string().utf8().get_data(), "src/engine", __LINE__, "Unhandled exception.");
		r_return = Variant();
	}
}

void ClassDB::_register_class(const StringName &p_name, const StringName &p_parent, bool p_virtual, bool p_abstract,
		bool p_exposed, bool p_runtime, GDExtensionClassCreateInstance p_create) {
	Registry &reg = registry();
	// The entry must exist before begin_bind() searches for it by name.
	reg.classes.push_back(RegisteredClass{ p_name, reg.current_level, {} });
	GDExtensionClassCreationInfo info{};
	info.is_virtual = p_virtual;
	info.is_abstract = p_abstract;
	info.is_exposed = p_exposed;
	info.is_runtime = p_runtime;
	info.create_instance_func = p_abstract ? nullptr : p_create;
	info.class_userdata = nullptr;
	if (auto fn = internal::gdextension_interface_classdb_register_extension_class) {
		fn(internal::library, p_name._native_ptr(), p_parent._native_ptr(), &info);
	}
}

void ClassDB::begin_bind(const StringName &p_class) {
	Registry &reg = registry();
	reg.binding = nullptr;
	// The search runs to the end, so if a name occurs twice the latest registration is used.
	for (auto &cls : reg.classes) {
		if (cls.name == p_class) {
			reg.binding = &cls;
		}
	}
}

void ClassDB::end_bind() {
	registry().binding = nullptr;
}

MethodBind *ClassDB::bind_checked(MethodBind *p_bind, size_t p_parameter_count) {
	// Ownership is taken at once, so each early return below deletes the bind.
	std::unique_ptr<MethodBind> bind(p_bind);
	Registry &reg = registry();
	RegisteredClass *cls = reg.binding;
	// A static bind carries its class name and is looked up by it, so it can be added after
	// end_bind(). An instance bind depends on the class whose _bind_methods is running.
	if (bind->is_static()) {
		cls = nullptr;
		for (auto &candidate : reg.classes) {
			if (candidate.name == bind->instance_class) {
				cls = &candidate;
			}
		}
	}
	if (!cls) {
		_err_print_error("bind_method", "src/engine", __LINE__,
				String("Method bound outside its class registration: ") + bind->name.string());
		return nullptr;
	}
	if (bind->argument_names.size() != p_parameter_count) {
		_err_print_error("bind_method", "src/engine", __LINE__,
				String("Argument names do not match the parameters of ") + bind->name.string());
		return nullptr;
	}
	bind->instance_class = cls->name;

	// The engine wants an array of name pointers. This one dies when the function returns, so it
	// is good only during the registration call.
	std::vector<GDExtensionStringNamePtr> names;
	for (auto &arg : bind->argument_names) {
		names.push_back(const_cast<void *>(arg._native_ptr()));
	}
	GDExtensionClassMethodInfo info{};
	info.name = const_cast<void *>(bind->name._native_ptr());
	// The address of the bind itself, not of the unique_ptr, so it stays valid when ownership
	// moves into the list below.
	info.method_userdata = bind.get();
	info.call_func = &call_method;
	info.method_flags = bind->flags;
	info.has_return_value = bind->has_return;
	info.return_type = bind->return_type;
	info.argument_count = static_cast<uint32_t>(bind->argument_types.size());
	info.argument_names = names.data();
	info.argument_types = bind->argument_types.data();
	if (auto fn = internal::gdextension_interface_classdb_register_extension_class_method) {
		fn(internal::library, cls->name._native_ptr(), &info);
	}
	cls->methods.push_back(std::move(bind));
	return cls->methods.back().get();
}

void ClassDB::initialize(GDExtensionInitializationLevel p_level) {
	registry().current_level = p_level;
}

void ClassDB::deinitialize(GDExtensionInitializationLevel p_level) {
	Registry &reg = registry();
	// Walks backwards. erase() returns the position after the removed entry, and the next
	// decrement lands on the one before it, so A, B, C of one level leave as C, B, A.
	for (auto it = reg.classes.end(); it != reg.classes.begin();) {
		--it;
		if (it->level != p_level) {
			continue;
		}
		// The engine is told first, while the name and the binds it holds pointers to still exist.
		if (auto fn = internal::gdextension_interface_classdb_unregister_extension_class) {
			fn(internal::library, it->name._native_ptr());
		}
		it = reg.classes.erase(it);
	}
}

} // namespace godot
