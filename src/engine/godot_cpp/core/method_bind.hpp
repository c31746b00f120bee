#pragma once
// A bound method: it checks the argument count and converts each Variant
// argument to the declared C++ type, refusing (as a call error) a Variant the
// engine's strict conversion refuses.

#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gdextension_interface.h>
#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <godot_cpp/variant/variant.hpp>

namespace godot {

namespace internal {

// How a Variant argument becomes a parameter of type T.
template <class T>
struct ArgCaster;

template <>
struct ArgCaster<bool> {
	static constexpr Variant::Type type = Variant::BOOL;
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
	static const Dictionary &get(const Variant &v) { return v.dictionary_ref(); }
};
// A parameter read from a Variant: the Variant's own value when its type is
// the parameter's, else a converted copy that lives as long as the call.
template <class T>
class ArgValue {
	std::optional<T> converted_;
	const T *value_;

public:
	ArgValue(const Variant &p_variant, const T *p_exact) :
			value_(p_exact) {
		if (!value_) {
			converted_.emplace(static_cast<T>(p_variant));
			value_ = &*converted_;
		}
	}
	ArgValue(const ArgValue &) = delete;
	ArgValue &operator=(const ArgValue &) = delete;
	operator const T &() const { return *value_; }
};

// The engine's strict conversion takes an Array for a packed array and a
// packed array for an Array, converting entry by entry.
template <>
struct ArgCaster<Array> {
	static constexpr Variant::Type type = Variant::ARRAY;
	static bool accepts(Variant::Type t) { return t == Variant::ARRAY || t == Variant::PACKED_FLOAT64_ARRAY; }
	static ArgValue<Array> get(const Variant &v) {
		return ArgValue<Array>(v, v.get_type() == Variant::ARRAY ? &v.array_ref() : nullptr);
	}
};
template <>
struct ArgCaster<PackedFloat64Array> {
	static constexpr Variant::Type type = Variant::PACKED_FLOAT64_ARRAY;
	static bool accepts(Variant::Type t) { return t == Variant::PACKED_FLOAT64_ARRAY || t == Variant::ARRAY; }
	static ArgValue<PackedFloat64Array> get(const Variant &v) {
		return ArgValue<PackedFloat64Array>(
				v, v.get_type() == Variant::PACKED_FLOAT64_ARRAY ? &v.packed_float64_ref() : nullptr);
	}
};
template <>
struct ArgCaster<Variant> {
	static constexpr Variant::Type type = Variant::NIL; // any
	static bool accepts(Variant::Type) { return true; }
	static const Variant &get(const Variant &v) { return v; }
};
template <class T>
struct ArgCaster<Ref<T>> {
	static constexpr Variant::Type type = Variant::OBJECT;
	static bool accepts(Variant::Type t) { return t == Variant::OBJECT || t == Variant::NIL; }
	static Ref<T> get(const Variant &v) { return Ref<T>(v); }
};

template <class T>
using ArgCasterFor = ArgCaster<std::remove_cv_t<std::remove_reference_t<T>>>;

template <class R>
constexpr Variant::Type return_type_of() {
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
	virtual bool argument_accepted(size_t p_index, Variant::Type p_type) const = 0;
};

namespace internal {

template <class... P>
struct ArgumentChecks {
	static bool accepted(size_t p_index, Variant::Type p_type) {
		constexpr size_t n = sizeof...(P);
		if constexpr (n == 0) {
			return false;
		} else {
			bool table[n] = { ArgCasterFor<P>::accepts(p_type)... };
			return p_index < n && table[p_index];
		}
	}
};

template <class T, class M, class R, class... P>
class MethodBindMember : public MethodBind {
	M method_;

	template <size_t... I>
	Variant invoke_at(T *p_self, const Variant *const *p_args, std::index_sequence<I...>) const {
		if constexpr (std::is_void_v<R>) {
			(p_self->*method_)(ArgCasterFor<P>::get(*p_args[I])...);
			return Variant();
		} else {
			return Variant((p_self->*method_)(ArgCasterFor<P>::get(*p_args[I])...));
		}
	}

public:
	explicit MethodBindMember(M p_method) :
			method_(p_method) {}
	Variant invoke(Object *p_instance, const Variant *const *p_args) const override {
		return invoke_at(static_cast<T *>(p_instance), p_args, std::index_sequence_for<P...>());
	}

protected:
	bool argument_accepted(size_t p_index, Variant::Type p_type) const override {
		return ArgumentChecks<P...>::accepted(p_index, p_type);
	}
};

template <class R, class... P>
class MethodBindStatic : public MethodBind {
	R(*function_)
	(P...);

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
	explicit MethodBindStatic(R (*p_function)(P...)) :
			function_(p_function) {}
	Variant invoke(Object *, const Variant *const *p_args) const override {
		return invoke_at(p_args, std::index_sequence_for<P...>());
	}

protected:
	bool argument_accepted(size_t p_index, Variant::Type p_type) const override {
		return ArgumentChecks<P...>::accepted(p_index, p_type);
	}
};

} // namespace internal

} // namespace godot
