/*
 * Implements Variant on top of a std::variant. get_type() maps the active alternative to the
 * engine's type tag, and the conversions and operator== switch on that tag before reading the
 * matching alternative, so std::get does not meet a wrong type. Objects go through ObjectSlot,
 * whose constructors and destructor call retain() and release() to keep the reference count in
 * step with the number of holders.
 */
#include <godot_cpp/variant/variant.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include <godot_cpp/classes/ref_counted.hpp>

namespace godot {

namespace {

// The type tag of each alternative of Variant::Storage, in order.
constexpr Variant::Type kind_types[] = { Variant::NIL, Variant::BOOL, Variant::INT, Variant::FLOAT, Variant::STRING,
	Variant::STRING_NAME, Variant::OBJECT, Variant::DICTIONARY, Variant::ARRAY, Variant::PACKED_FLOAT64_ARRAY };

void retain(Object *p_object) {
	if (p_object && p_object->is_ref_counted()) {
		// The cast relies on the flag that RefCounted's constructor sets. A new RefCounted starts
		// at a count of 0, so its first holder brings it to 1.
		static_cast<RefCounted *>(p_object)->reference();
	}
}

void release(Object *p_object) {
	// A plain Object is not counted and is never deleted here, so its slot does not keep it alive.
	if (p_object && p_object->is_ref_counted() && static_cast<RefCounted *>(p_object)->unreference()) {
		delete p_object;
	}
}

} // namespace

ObjectSlot::ObjectSlot(Object *p_object) :
		object_(p_object) {
	retain(object_);
}
ObjectSlot::ObjectSlot(const ObjectSlot &p_other) :
		object_(p_other.object_) {
	retain(object_);
}
ObjectSlot::~ObjectSlot() {
	release(object_);
}

Variant::Variant(const Object *p_object) {
	if (p_object) {
		// The temporary slot takes one reference and is then moved into value_, which leaves it
		// empty, so the count rises by exactly one. The const is cast away because holding the
		// object changes its count.
		value_ = ObjectSlot(const_cast<Object *>(p_object));
	}
}

Variant::Type Variant::get_type() const {
	// The index is a position in Storage, not the engine's number: an Array sits at index 8 and
	// yields 28. A new alternative therefore needs its tag at the same position in kind_types.
	return kind_types[value_.index()];
}

const char *Variant::get_type_name(Type p_type) {
	switch (p_type) {
		case NIL:
			return "Nil";
		case BOOL:
			return "bool";
		case INT:
			return "int";
		case FLOAT:
			return "float";
		case STRING:
			return "String";
		case STRING_NAME:
			return "StringName";
		case OBJECT:
			return "Object";
		case DICTIONARY:
			return "Dictionary";
		case ARRAY:
			return "Array";
		case PACKED_FLOAT64_ARRAY:
			return "PackedFloat64Array";
		default:
			return "Variant";
	}
}

int64_t Variant::float_to_int(double p_value) {
	// [-2^63, 2^63) converts exactly after truncation; everything else,
	// NaN included, is the least int64, as the hardware conversion gives.
	if (p_value >= -9223372036854775808.0 && p_value < 9223372036854775808.0) {
		// Here 2.9 gives 2 and -2.9 gives -2. The upper bound is strict because 2^63 is one above
		// the largest int64, and casting a double outside the range is undefined in C++.
		return static_cast<int64_t>(p_value);
	}
	return std::numeric_limits<int64_t>::min();
}

Variant::operator bool() const {
	switch (get_type()) {
		case BOOL:
			return std::get<bool>(value_);
		case INT:
			return std::get<int64_t>(value_) != 0;
		case FLOAT:
			// Both 0.0 and -0.0 are false, while NaN is true because it compares unequal to zero.
			return std::get<double>(value_) != 0.0;
		case STRING:
			return !std::get<String>(value_).is_empty();
		case STRING_NAME:
			return !std::get<StringName>(value_).is_empty();
		case OBJECT:
			return std::get<ObjectSlot>(value_).get() != nullptr;
		case DICTIONARY:
			return !std::get<Dictionary>(value_).is_empty();
		case ARRAY:
			return !std::get<Array>(value_).is_empty();
		case PACKED_FLOAT64_ARRAY:
			return !std::get<PackedFloat64Array>(value_).is_empty();
		default:
			return false;
	}
}

Variant::operator int64_t() const {
	switch (get_type()) {
		case BOOL:
			return std::get<bool>(value_) ? 1 : 0;
		case INT:
			return std::get<int64_t>(value_);
		case FLOAT:
			return float_to_int(std::get<double>(value_));
		default:
			return 0;
	}
}

Variant::operator double() const {
	switch (get_type()) {
		case BOOL:
			return std::get<bool>(value_) ? 1.0 : 0.0;
		case INT:
			// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
			return static_cast<double>(std::get<int64_t>(value_));
		case FLOAT:
			return std::get<double>(value_);
		default:
			return 0.0;
	}
}

Variant::operator String() const {
	switch (get_type()) {
		case NIL:
			return String("<null>");
		case BOOL:
			return String(std::get<bool>(value_) ? "true" : "false");
		case INT:
			return String::num_int64(std::get<int64_t>(value_));
		case FLOAT: {
			char buffer[64];
			// Writes the shortest text that reads back as the same double, so 0.5 gives "0.5" and
			// 2.0 gives "2". No terminating zero is written, which is why the string is built from
			// the pointer range.
			auto res = std::to_chars(buffer, buffer + sizeof(buffer), std::get<double>(value_));
			return String(std::string(buffer, res.ptr));
		}
		case STRING:
			return std::get<String>(value_);
		case STRING_NAME:
			return std::get<StringName>(value_).string();
		case OBJECT: {
			Object *object = std::get<ObjectSlot>(value_).get();
			return object ? object->to_string() : String("<null>");
		}
		default:
			// Containers give only their type name, such as "Array", not their contents.
			return String(get_type_name(get_type()));
	}
}

Variant::operator StringName() const {
	if (get_type() == STRING_NAME) {
		return std::get<StringName>(value_);
	}
	// Goes by way of the text form, so INT 5 becomes the name "5" and NIL becomes "<null>".
	return StringName(static_cast<String>(*this));
}

Variant::operator Dictionary() const {
	return get_type() == DICTIONARY ? std::get<Dictionary>(value_) : Dictionary();
}

// An Array and a packed array convert into each other entry by entry, as in
// the engine; each entry of an Array becomes a double as the Variant converts.
Variant::operator Array() const {
	switch (get_type()) {
		case ARRAY:
			// The result shares storage with the Array held here, so changes made through it show
			// in this Variant too. The packed case below builds a fresh Array instead.
			return std::get<Array>(value_);
		case PACKED_FLOAT64_ARRAY: {
			const PackedFloat64Array &packed = std::get<PackedFloat64Array>(value_);
			Array out;
			for (int64_t i = 0; i < packed.size(); ++i) {
				out.push_back(packed[i]);
			}
			return out;
		}
		default:
			return Array();
	}
}

Variant::operator PackedFloat64Array() const {
	switch (get_type()) {
		case PACKED_FLOAT64_ARRAY:
			return std::get<PackedFloat64Array>(value_);
		case ARRAY: {
			const Array &array = std::get<Array>(value_);
			PackedFloat64Array out;
			// Sized first because set() ignores an index past the end. An Array of 1, true and "x"
			// becomes 1.0, 1.0 and 0.0.
			out.resize(array.size());
			for (int64_t i = 0; i < array.size(); ++i) {
				out.set(i, static_cast<double>(array[i]));
			}
			return out;
		}
		default:
			return PackedFloat64Array();
	}
}

Variant::operator Object *() const {
	// The pointer is borrowed and adds no reference; a caller that needs a counted object beyond
	// this Variant's life must take a Ref or another Variant.
	return get_type() == OBJECT ? std::get<ObjectSlot>(value_).get() : nullptr;
}

bool Variant::operator==(const Variant &p_other) const {
	// No conversion is tried, so INT 1 differs from FLOAT 1.0 and a String differs from a
	// StringName with the same text. Past this check both sides hold the same alternative.
	if (value_.index() != p_other.value_.index()) {
		return false;
	}
	switch (get_type()) {
		case NIL:
			return true;
		case BOOL:
			return std::get<bool>(value_) == std::get<bool>(p_other.value_);
		case INT:
			return std::get<int64_t>(value_) == std::get<int64_t>(p_other.value_);
		case FLOAT:
			return std::get<double>(value_) == std::get<double>(p_other.value_);
		case STRING:
			return std::get<String>(value_) == std::get<String>(p_other.value_);
		case STRING_NAME:
			return std::get<StringName>(value_) == std::get<StringName>(p_other.value_);
		case OBJECT:
			// Objects are equal only by identity, whereas the containers below compare their
			// contents.
			return std::get<ObjectSlot>(value_).get() == std::get<ObjectSlot>(p_other.value_).get();
		case DICTIONARY:
			return std::get<Dictionary>(value_) == std::get<Dictionary>(p_other.value_);
		case ARRAY:
			return std::get<Array>(value_) == std::get<Array>(p_other.value_);
		case PACKED_FLOAT64_ARRAY:
			return std::get<PackedFloat64Array>(value_) == std::get<PackedFloat64Array>(p_other.value_);
		default:
			return false;
	}
}

} // namespace godot
