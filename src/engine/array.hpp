#pragma once
// An array of Variants. Like the engine's, copies share the same storage;
// duplicate() makes an independent copy.

#include <cstdint>
#include <memory>

namespace godot {

class Variant;
struct ArrayData;

class Array {
	std::shared_ptr<ArrayData> data_;

public:
	Array();
	Array(const Array &) = default;
	Array &operator=(const Array &) = default;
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
