#pragma once
// A Variant-to-Variant map that keeps insertion order. Assigning to a present
// key replaces the value in place. Copies share the same storage, as in the
// engine; duplicate() makes an independent copy.

#include <cstdint>

namespace godot {

class Variant;
class Array;
struct DictionaryData;

class Dictionary {
	DictionaryData *data_; // shared, counted in the data itself

public:
	Dictionary();
	Dictionary(const Dictionary &p_other);
	Dictionary &operator=(const Dictionary &p_other);
	~Dictionary();

	int64_t size() const;
	bool is_empty() const { return size() == 0; }
	bool has(const Variant &p_key) const;
	Variant get(const Variant &p_key, const Variant &p_default) const;
	bool erase(const Variant &p_key);
	void clear();
	Array keys() const;
	Array values() const;
	Dictionary duplicate(bool p_deep = false) const;

	// Inserts NIL under a missing key, then gives the value for assignment.
	Variant &operator[](const Variant &p_key);
	// A missing key reads as NIL.
	const Variant &operator[](const Variant &p_key) const;

	// Entries by position, in insertion order.
	const Variant &key_at(int64_t p_index) const;
	const Variant &value_at(int64_t p_index) const;

	// The same keys with equal values (order does not matter, as in the engine).
	bool operator==(const Dictionary &p_other) const;
	bool operator!=(const Dictionary &p_other) const { return !(*this == p_other); }
	bool is_same(const Dictionary &p_other) const { return data_ == p_other.data_; }
};

} // namespace godot
