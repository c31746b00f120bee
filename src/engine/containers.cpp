// Storage of the shared containers. A Dictionary keeps its entries in
// insertion order; lookups scan them, which suits the small result and
// argument dictionaries that cross the engine boundary.

#include <atomic>
#include <utility>
#include <vector>

#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/variant.hpp>

namespace godot {

// The count starts at 1 for the handle that creates the storage. Only the count is atomic; threads
// that share the items must take turns themselves.
struct ArrayData {
	std::atomic<int64_t> refs{ 1 };
	std::vector<Variant> items;
};

struct DictionaryData {
	std::atomic<int64_t> refs{ 1 };
	std::vector<std::pair<Variant, Variant>> entries;

	// Returns the entry itself so callers can read or change it in place. The pointer holds only
	// until an entry is added or removed.
	std::pair<Variant, Variant> *find(const Variant &p_key) {
		for (auto &entry : entries) {
			if (entry.first == p_key) {
				return &entry;
			}
		}
		return nullptr;
	}
};

namespace {

// Gives functions that return a reference something that outlives the call when there is no
// element to refer to.
const Variant &nil_value() {
	static const Variant nil;
	return nil;
}

// Only dictionaries and arrays are copied anew, and duplicate(true) comes back here for their
// contents, so nested containers are separated at every depth.
Variant deep_copy(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::DICTIONARY:
			return p_value.dictionary_ref().duplicate(true);
		case Variant::ARRAY:
			return p_value.array_ref().duplicate(true);
		default:
			return p_value;
	}
}

} // namespace

namespace {

template <class D>
D *share(D *p_data) {
	// Relaxed order is enough, because the caller already holds a handle that keeps the storage
	// alive.
	p_data->refs.fetch_add(1, std::memory_order_relaxed);
	return p_data;
}

template <class D>
void drop(D *p_data) {
	// fetch_sub returns the count before the subtraction, so 1 means this was the last handle. The
	// stronger order makes the writes of other threads' dropped handles visible before the delete.
	if (p_data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		delete p_data;
	}
}

} // namespace

Array::Array() :
		data_(new ArrayData) {}
Array::Array(const Array &p_other) :
		data_(share(p_other.data_)) {}
Array &Array::operator=(const Array &p_other) {
	// The new storage is shared before the old is dropped. When both are the same with a count of
	// 1, it goes to 2 and back to 1; the other order would delete it first.
	ArrayData *old = data_;
	data_ = share(p_other.data_);
	drop(old);
	return *this;
}
Array::~Array() {
	drop(data_);
}

int64_t Array::size() const {
	return static_cast<int64_t>(data_->items.size());
}
void Array::push_back(const Variant &p_value) {
	data_->items.push_back(p_value);
}
void Array::resize(int64_t p_size) {
	// A negative size empties the array. Growth adds default Variants.
	data_->items.resize(p_size > 0 ? static_cast<size_t>(p_size) : 0);
}
void Array::clear() {
	// Every handle on this storage sees the array emptied.
	data_->items.clear();
}

const Variant &Array::operator[](int64_t p_index) const {
	// Reading outside the range gives nil instead of failing.
	if (p_index < 0 || p_index >= size()) {
		return nil_value();
	}
	return data_->items[static_cast<size_t>(p_index)];
}

Variant &Array::operator[](int64_t p_index) {
	// Unlike the const version, a bad index throws std::out_of_range. A negative one also throws,
	// since it becomes a huge unsigned number. In a bound method, MethodBind::call() catches this.
	return data_->items.at(static_cast<size_t>(p_index));
}

Array Array::duplicate(bool p_deep) const {
	Array copy;
	copy.data_->items.reserve(data_->items.size());
	for (const Variant &item : data_->items) {
		// Without p_deep, nested arrays and dictionaries in the copy still share storage with the
		// originals.
		copy.data_->items.push_back(p_deep ? deep_copy(item) : item);
	}
	return copy;
}

bool Array::operator==(const Array &p_other) const {
	if (data_ == p_other.data_) {
		return true;
	}
	return data_->items == p_other.data_->items;
}

Dictionary::Dictionary() :
		data_(new DictionaryData) {}
Dictionary::Dictionary(const Dictionary &p_other) :
		data_(share(p_other.data_)) {}
Dictionary &Dictionary::operator=(const Dictionary &p_other) {
	DictionaryData *old = data_;
	data_ = share(p_other.data_);
	drop(old);
	return *this;
}
Dictionary::~Dictionary() {
	drop(data_);
}

int64_t Dictionary::size() const {
	return static_cast<int64_t>(data_->entries.size());
}
bool Dictionary::has(const Variant &p_key) const {
	return data_->find(p_key) != nullptr;
}

// Returns by value, so the default may be a temporary. A missing key is not added.
Variant Dictionary::get(const Variant &p_key, const Variant &p_default) const {
	const auto *entry = data_->find(p_key);
	return entry ? entry->second : p_default;
}

bool Dictionary::erase(const Variant &p_key) {
	auto &entries = data_->entries;
	for (auto it = entries.begin(); it != entries.end(); ++it) {
		if (it->first == p_key) {
			entries.erase(it);
			// Returns at once, since erasing invalidates the iterator. Later entries move up and
			// keep their order.
			return true;
		}
	}
	return false;
}

void Dictionary::clear() {
	data_->entries.clear();
}

// keys() and values() walk the entries in the same order, so position i in one belongs to position
// i in the other.
Array Dictionary::keys() const {
	Array out;
	for (const auto &entry : data_->entries) {
		out.push_back(entry.first);
	}
	return out;
}

Array Dictionary::values() const {
	Array out;
	for (const auto &entry : data_->entries) {
		out.push_back(entry.second);
	}
	return out;
}

Dictionary Dictionary::duplicate(bool p_deep) const {
	Dictionary copy;
	copy.data_->entries.reserve(data_->entries.size());
	for (const auto &entry : data_->entries) {
		// Keys are copied as they are even in a deep copy.
		copy.data_->entries.emplace_back(entry.first, p_deep ? deep_copy(entry.second) : entry.second);
	}
	return copy;
}

Variant &Dictionary::operator[](const Variant &p_key) {
	if (auto *entry = data_->find(p_key)) {
		return entry->second;
	}
	// Merely reading a missing key through this overload adds it. Searching before adding is what
	// keeps keys unique. The returned reference holds until the next entry is added or removed.
	data_->entries.emplace_back(p_key, Variant());
	return data_->entries.back().second;
}

const Variant &Dictionary::operator[](const Variant &p_key) const {
	const auto *entry = data_->find(p_key);
	return entry ? entry->second : nil_value();
}

const Variant &Dictionary::key_at(int64_t p_index) const {
	if (p_index < 0 || p_index >= size()) {
		return nil_value();
	}
	return data_->entries[static_cast<size_t>(p_index)].first;
}

const Variant &Dictionary::value_at(int64_t p_index) const {
	if (p_index < 0 || p_index >= size()) {
		return nil_value();
	}
	return data_->entries[static_cast<size_t>(p_index)].second;
}

bool Dictionary::operator==(const Dictionary &p_other) const {
	if (data_ == p_other.data_) {
		return true;
	}
	if (size() != p_other.size()) {
		return false;
	}
	// Order does not count: {a: 1, b: 2} equals {b: 2, a: 1}. As the sizes match and keys are
	// unique, looking up this side's entries in the other is enough.
	for (const auto &entry : data_->entries) {
		const auto *other = p_other.data_->find(entry.first);
		if (!other || other->second != entry.second) {
			return false;
		}
	}
	return true;
}

} // namespace godot
