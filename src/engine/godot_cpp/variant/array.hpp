#pragma once
// An array of Variants. Like the engine's, copies share the same storage;
// duplicate() makes an independent copy. The count lives in the storage and
// freeing it runs no code of the module that made it, so values may outlive
// the library that created them.

#include <cstdint>

namespace godot {

class Variant;
struct ArrayData;

class Array {
	ArrayData *data_; // shared, counted in the data itself

public:
	Array();
	Array(const Array &p_other);
	Array &operator=(const Array &p_other);
	~Array();

	int64_t size() const;
	bool is_empty() const { return size() == 0; }
	void push_back(const Variant &p_value);
	void append(const Variant &p_value) { push_back(p_value); }
	void resize(int64_t p_size);
	void clear();
	const Variant &operator[](int64_t p_index) const;
	Variant &operator[](int64_t p_index);
	Array duplicate(bool p_deep = false) const;

	// Element-wise equality (the same storage is trivially equal).
	bool operator==(const Array &p_other) const;
	bool operator!=(const Array &p_other) const { return !(*this == p_other); }
	bool is_same(const Array &p_other) const { return data_ == p_other.data_; }
};

} // namespace godot
