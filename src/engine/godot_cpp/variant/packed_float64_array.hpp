/*
 * Keeps its entries in a std::vector, so a copy is independent, unlike Array and Dictionary, whose
 * copies share storage. set() and get() check the index, while operator[], ptr() and ptrw() reach
 * straight into the vector's memory.
 */
#pragma once
// A packed array of doubles with value semantics.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace godot {

class PackedFloat64Array {
	std::vector<double> data_;

public:
	PackedFloat64Array() = default;
	PackedFloat64Array(std::initializer_list<double> p_values) :
			data_(p_values) {}

	int64_t size() const { return static_cast<int64_t>(data_.size()); }
	bool is_empty() const { return data_.empty(); }
	// Returns 0 (OK); new entries are 0.0.
	int64_t resize(int64_t p_size) {
		// A negative size is taken as 0 before the cast, because -1 as a size_t would ask for an
		// enormous vector.
		data_.resize(p_size > 0 ? static_cast<size_t>(p_size) : 0);
		return 0;
	}
	void set(int64_t p_index, double p_value) {
		if (p_index >= 0 && p_index < size()) {
			data_[static_cast<size_t>(p_index)] = p_value;
		}
	}
	double get(int64_t p_index) const {
		// A read outside the array gives 0.0, just as set() ignores a write there.
		return (p_index >= 0 && p_index < size()) ? data_[static_cast<size_t>(p_index)] : 0.0;
	}
	bool push_back(double p_value) {
		data_.push_back(p_value);
		return true;
	}
	void append(double p_value) { data_.push_back(p_value); }
	void clear() { data_.clear(); }
	const double &operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }
	// The index must lie within 0 to size() - 1. A reference from here, like a pointer from
	// ptrw(), goes stale once growth reallocates the vector.
	double &operator[](int64_t p_index) { return data_[static_cast<size_t>(p_index)]; }
	const double *ptr() const { return data_.data(); }
	double *ptrw() { return data_.data(); }

	bool operator==(const PackedFloat64Array &p_other) const { return data_ == p_other.data_; }
	bool operator!=(const PackedFloat64Array &p_other) const { return !(*this == p_other); }
};

} // namespace godot
