/*
 * Turns ordinary C++ member and static functions into methods the engine can call with Variants.
 * register_class() records a class, then runs its _bind_methods, where each bind_method() deduces
 * the signature, builds a typed MethodBind and passes it to bind_checked() for storing and
 * registering. At call time MethodBind::call() checks the arguments against the ArgCaster of each
 * parameter, and only then does the typed invoke() convert them and call the function. Instance
 * methods can be bound only while their class's _bind_methods runs; static ones name their class
 * and need it registered already.
 */
#pragma once
// Class registration and method binding. A bound method checks the argument
// count and converts each Variant argument to the declared C++ type, refusing
// (as a call error) a Variant the engine would not convert.

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/defs.hpp"
#include "engine/gdextension_interface.hpp"
#include "engine/object.hpp"
#include "engine/string.hpp"
#include "engine/variant.hpp"

namespace godot {

// The script-side names of a method and its parameters. C++ signatures carry no parameter names,
// so they are given here and their number is checked against the signature in bind_checked().
struct MethodDefinition {
	StringName name;
	std::vector<StringName> args;

	template <class... Names>
	static MethodDefinition make(const char *p_name, Names... p_args) {
		return MethodDefinition{ StringName(p_name), { StringName(p_args)... } };
	}
};

// The first argument is the method name and the rest are parameter names: D_METHOD("scale", "x",
// "y") gives the name scale and two args.
#define D_METHOD(...) ::godot::MethodDefinition::make(__VA_ARGS__)

namespace internal {

// How a Variant argument becomes a parameter of type T.
template <class T>
struct ArgCaster;

// Each caster has three parts that must agree: type is what the engine is told, accepts() decides
// which Variants pass, and get() converts one that passed. A parameter type without a caster does
// not compile.
template <>
struct ArgCaster<bool> {
	static constexpr Variant::Type type = Variant::BOOL;
	// Numbers pass for a bool, but a String does not and makes the call fail with an invalid
	// argument.
	static bool accepts(Variant::Type t) { return t == Variant::BOOL || t == Variant::INT || t == Variant::FLOAT; }
	static bool get(const Variant &v) { return static_cast<bool>(v); }
};
template <>
struct ArgCaster<int64_t> {
	static constexpr Variant::Type type = Variant::INT;
	static bool accepts(Variant::Type t) { return t == Variant::INT || t == Variant::FLOAT || t == Variant::BOOL; }
	static int64_t get(const Variant &v) { return static_cast<int64_t>(v); }
};
template <>
struct ArgCaster<double> {
	static constexpr Variant::Type type = Variant::FLOAT;
	static bool accepts(Variant::Type t) { return t == Variant::FLOAT || t == Variant::INT || t == Variant::BOOL; }
	static double get(const Variant &v) { return static_cast<double>(v); }
};
template <>
struct ArgCaster<String> {
	static constexpr Variant::Type type = Variant::STRING;
	// The two text types stand in for each other, here and in the StringName caster.
	static bool accepts(Variant::Type t) { return t == Variant::STRING || t == Variant::STRING_NAME; }
	static String get(const Variant &v) { return static_cast<String>(v); }
};
template <>
struct ArgCaster<StringName> {
	static constexpr Variant::Type type = Variant::STRING_NAME;
	static bool accepts(Variant::Type t) { return t == Variant::STRING_NAME || t == Variant::STRING; }
	static StringName get(const Variant &v) { return static_cast<StringName>(v); }
};
template <>
struct ArgCaster<Dictionary> {
	static constexpr Variant::Type type = Variant::DICTIONARY;
	static bool accepts(Variant::Type t) { return t == Variant::DICTIONARY; }
	// Returns a reference and not a new handle, so a method taking a const reference works on the
	// caller's argument. Call it only after accepts(), which admits no other type.
	static const Dictionary &get(const Variant &v) { return v.dictionary_ref(); }
};
template <>
struct ArgCaster<Array> {
	static constexpr Variant::Type type = Variant::ARRAY;
	static bool accepts(Variant::Type t) { return t == Variant::ARRAY; }
	static const Array &get(const Variant &v) { return v.array_ref(); }
};
template <>
struct ArgCaster<PackedFloat64Array> {
	static constexpr Variant::Type type = Variant::PACKED_FLOAT64_ARRAY;
	static bool accepts(Variant::Type t) { return t == Variant::PACKED_FLOAT64_ARRAY; }
	static const PackedFloat64Array &get(const Variant &v) { return v.packed_float64_ref(); }
};
template <>
struct ArgCaster<Variant> {
	// NIL tells the engine that any type will do, not that the value must be null.
	static constexpr Variant::Type type = Variant::NIL; // any
	static bool accepts(Variant::Type) { return true; }
	static const Variant &get(const Variant &v) { return v; }
};
template <class T>
struct ArgCaster<Ref<T>> {
	static constexpr Variant::Type type = Variant::OBJECT;
	// NIL is let through so that a script can pass null where an object is expected.
	static bool accepts(Variant::Type t) { return t == Variant::OBJECT || t == Variant::NIL; }
	static Ref<T> get(const Variant &v) { return Ref<T>(v); }
};

// Strips const and the reference, so a parameter declared as const Dictionary & finds the caster
// for Dictionary.
template <class T>
using ArgCasterFor = ArgCaster<std::remove_cv_t<std::remove_reference_t<T>>>;

template <class R>
constexpr Variant::Type return_type_of() {
	// A void method and one returning Variant both give NIL here; has_return is what tells them
	// apart.
	if constexpr (std::is_void_v<R>) {
		return Variant::NIL;
	} else {
		return ArgCasterFor<R>::type;
	}
}

} // namespace internal

// One bound method, kept by the library for as long as its class is registered.
class MethodBind {
public:
	StringName name;
	StringName instance_class;
	std::vector<StringName> argument_names;
	// Runs parallel to argument_names: entry i of both describes parameter i. Its length is also
	// the argument count that call() demands.
	std::vector<uint32_t> argument_types;
	bool has_return = false;
	uint32_t return_type = Variant::NIL;
	uint32_t flags = GDEXTENSION_METHOD_FLAGS_DEFAULT;

	virtual ~MethodBind() = default;
	// Arguments already counted and type-checked.
	virtual Variant invoke(Object *p_instance, const Variant *const *p_args) const = 0;
	// Checks count, instance and types, then invokes.
	void call(Object *p_instance, const Variant *const *p_args, int64_t p_argument_count, Variant &r_return,
			GDExtensionCallError &r_error) const;
	bool is_static() const { return (flags & GDEXTENSION_METHOD_FLAG_STATIC) != 0; }

protected:
	// Lets the untyped call() ask about parameter types that only the derived templates know.
	virtual bool argument_accepted(size_t p_index, Variant::Type p_type) const = 0;
};

namespace internal {

// Turns a run-time index into a question about a compile-time type by asking every caster and
// picking one answer. For parameters (double, String), index 1 and type INT, the table is {true,
// false} and the result is false.
template <class... P>
struct ArgumentChecks {
	static bool accepted(size_t p_index, Variant::Type p_type) {
		constexpr size_t n = sizeof...(P);
		// An array of length zero is not allowed, so a method without parameters takes its own
		// branch.
		if constexpr (n == 0) {
			return false;
		} else {
			bool table[n] = { ArgCasterFor<P>::accepts(p_type)... };
			// The bound is tested before the table is read.
			return p_index < n && table[p_index];
		}
	}
};

// M is a parameter of its own because const and non-const member function pointers are different
// types, and this one class serves both.
template <class T, class M, class R, class... P>
class MethodBindMember : public MethodBind {
	M method_;

	template <size_t... I>
	Variant invoke_at(T *p_self, const Variant *const *p_args, std::index_sequence<I...>) const {
		// A void result cannot be put into a Variant, so that case makes the call and returns an
		// empty one.
		if constexpr (std::is_void_v<R>) {
			(p_self->*method_)(ArgCasterFor<P>::get(*p_args[I])...);
			return Variant();
		} else {
			return Variant((p_self->*method_)(ArgCasterFor<P>::get(*p_args[I])...));
		}
	}

public:
	explicit MethodBindMember(M p_method) : method_(p_method) {}
	Variant invoke(Object *p_instance, const Variant *const *p_args) const override {
		// The cast is unchecked: the instance must really be a T. The index sequence pairs
		// parameter 0 with argument 0 and so on.
		return invoke_at(static_cast<T *>(p_instance), p_args, std::index_sequence_for<P...>());
	}

protected:
	bool argument_accepted(size_t p_index, Variant::Type p_type) const override {
		return ArgumentChecks<P...>::accepted(p_index, p_type);
	}
};

// The counterpart for functions without an instance. call() skips the null instance check for
// these, and invoke() ignores the pointer.
template <class R, class... P>
class MethodBindStatic : public MethodBind {
	R (*function_)(P...);

	template <size_t... I>
	Variant invoke_at(const Variant *const *p_args, std::index_sequence<I...>) const {
		if constexpr (std::is_void_v<R>) {
			function_(ArgCasterFor<P>::get(*p_args[I])...);
			return Variant();
		} else {
			return Variant(function_(ArgCasterFor<P>::get(*p_args[I])...));
		}
	}

public:
	explicit MethodBindStatic(R (*p_function)(P...)) : function_(p_function) {}
	Variant invoke(Object *, const Variant *const *p_args) const override {
		return invoke_at(p_args, std::index_sequence_for<P...>());
	}

protected:
	bool argument_accepted(size_t p_index, Variant::Type p_type) const override {
		return ArgumentChecks<P...>::accepted(p_index, p_type);
	}
};

// Fills everything but instance_class, which bind_static_method() sets itself and bind_checked()
// sets for instance methods.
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
	// The order matters: the class must be recorded before begin_bind() can find it, and the
	// binding is closed afterwards so that a later stray bind_method() is refused.
	template <class T>
	static void register_class(bool p_virtual = false) {
		_register_class(T::get_class_static(), T::get_parent_class_static(), p_virtual, false, true, false,
				&create_instance<T>);
		begin_bind(T::get_class_static());
		T::_bind_methods();
		end_bind();
	}

	// The returned pointer is owned by the registry and lasts until the class is unregistered; it
	// is null when the bind was refused. The overload below takes const methods and adds the const
	// flag.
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
		// Must be set before bind_checked(), which finds the class of a static bind by this name.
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
		// The pointer becomes a void pointer on return, so it is first converted to Object, the
		// type the instance is cast back to when a method is called.
		return static_cast<Object *>(new T());
	}
	static void begin_bind(const StringName &p_class);
	static void end_bind();
	// Takes ownership; refuses (and deletes) a bind whose argument names do not
	// match its parameter count or that names no class being registered.
	static MethodBind *bind_checked(MethodBind *p_bind, size_t p_parameter_count);
};

} // namespace godot
