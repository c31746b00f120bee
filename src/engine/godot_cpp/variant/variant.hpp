#pragma once
// The engine's dynamically typed value.

#include <cstdint>
#include <variant>

#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/packed_float64_array.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

class Object;
template <class T>
class Ref;

// Holds an object pointer; a RefCounted object is kept alive while held.
class ObjectSlot {
	Object *object_ = nullptr;

public:
	ObjectSlot() = default;
	explicit ObjectSlot(Object *p_object);
	ObjectSlot(const ObjectSlot &p_other);
	ObjectSlot(ObjectSlot &&p_other) noexcept :
			object_(p_other.object_) { p_other.object_ = nullptr; }
	ObjectSlot &operator=(ObjectSlot p_other) noexcept {
		std::swap(object_, p_other.object_);
		return *this;
	}
	~ObjectSlot();
	Object *get() const { return object_; }
};

class Variant {
public:
	enum Type {
		NIL = 0,
		BOOL = 1,
		INT = 2,
		FLOAT = 3,
		STRING = 4,
		STRING_NAME = 21,
		OBJECT = 24,
		DICTIONARY = 27,
		ARRAY = 28,
		PACKED_FLOAT64_ARRAY = 32,
		VARIANT_MAX = 38,
	};

private:
	// Alternatives in the order of kind_types below.
	using Storage = std::variant<std::monostate, bool, int64_t, double, String, StringName, ObjectSlot, Dictionary,
			Array, PackedFloat64Array>;
	Storage value_;

public:
	Variant() = default;
	Variant(std::nullptr_t) {}
	Variant(bool p_value) :
			value_(p_value) {}
	Variant(int p_value) :
			value_(static_cast<int64_t>(p_value)) {}
	Variant(unsigned int p_value) :
			value_(static_cast<int64_t>(p_value)) {}
	Variant(long p_value) :
			value_(static_cast<int64_t>(p_value)) {}
	Variant(unsigned long p_value) :
			value_(static_cast<int64_t>(p_value)) {}
	Variant(long long p_value) :
			value_(static_cast<int64_t>(p_value)) {}
	Variant(unsigned long long p_value) :
			value_(static_cast<int64_t>(p_value)) {}
	Variant(float p_value) :
			value_(static_cast<double>(p_value)) {}
	Variant(double p_value) :
			value_(p_value) {}
	Variant(const char *p_value) :
			value_(String(p_value)) {}
	Variant(const String &p_value) :
			value_(p_value) {}
	Variant(const StringName &p_value) :
			value_(p_value) {}
	Variant(const Dictionary &p_value) :
			value_(p_value) {}
	Variant(const Array &p_value) :
			value_(p_value) {}
	Variant(const PackedFloat64Array &p_value) :
			value_(p_value) {}
	Variant(PackedFloat64Array &&p_value) :
			value_(std::move(p_value)) {}
	// A null object pointer gives NIL.
	Variant(const Object *p_object);
	template <class T>
	Variant(const Ref<T> &p_ref) :
			Variant(static_cast<const Object *>(p_ref.ptr())) {}

	Type get_type() const;
	// The layer's own, as above.
	static const char *get_type_name(Type p_type);

	// Conversions follow the engine: NIL 0, BOOL 0 or 1, INT itself, FLOAT to
	// an integer truncates toward zero, and a NaN or out-of-range FLOAT gives
	// the least int64. Other types convert to 0. An Array and a packed array
	// convert into each other entry by entry; other containers give empty ones.
	operator bool() const;
	operator int64_t() const;
	operator int32_t() const { return static_cast<int32_t>(static_cast<int64_t>(*this)); }
	operator uint64_t() const { return static_cast<uint64_t>(static_cast<int64_t>(*this)); }
	operator double() const;
	operator float() const { return static_cast<float>(static_cast<double>(*this)); }
	operator String() const;
	operator StringName() const;
	operator Dictionary() const;
	operator Array() const;
	operator PackedFloat64Array() const;
	// The object held, or null for any other type.
	operator Object *() const;

	// Access without conversion; the type must match. The layer's own, for the
	// host and its tests: the bindings have no such access, so the library
	// converts instead (Dictionary d = v;).
	const String &string_ref() const { return std::get<String>(value_); }
	const StringName &string_name_ref() const { return std::get<StringName>(value_); }
	const Dictionary &dictionary_ref() const { return std::get<Dictionary>(value_); }
	const Array &array_ref() const { return std::get<Array>(value_); }
	const PackedFloat64Array &packed_float64_ref() const { return std::get<PackedFloat64Array>(value_); }

	// Values of different types are never equal; floats compare as doubles
	// (NaN is unequal to itself).
	bool operator==(const Variant &p_other) const;
	bool operator!=(const Variant &p_other) const { return !(*this == p_other); }

	// The engine's FLOAT-to-integer conversion.
	static int64_t float_to_int(double p_value);
};

} // namespace godot
