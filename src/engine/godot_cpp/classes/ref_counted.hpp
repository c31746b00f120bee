#pragma once
// RefCounted: a shared count; the last reference destroys the object.

#include <atomic>
#include <cstdint>

#include <godot_cpp/classes/object.hpp>

namespace godot {

class RefCounted : public Object {
	std::atomic<int64_t> refcount_{ 0 };

public:
	RefCounted() :
			Object(true) {}
	static StringName get_class_static() { return StringName("RefCounted"); }
	static StringName get_parent_class_static() { return Object::get_class_static(); }
	StringName get_class() const override { return get_class_static(); }

	int64_t get_reference_count() const { return refcount_.load(std::memory_order_relaxed); }
	void reference() { refcount_.fetch_add(1, std::memory_order_relaxed); }
	// True when this was the last reference: the caller then destroys the object.
	bool unreference() { return refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
};

} // namespace godot
