#pragma once
// Engine objects as an extension sees them: Object (instance id, class name,
// text form), RefCounted (a shared count; the last reference destroys the
// object) and the Ref<T> handle.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/string.hpp"
#include "engine/variant.hpp"

namespace godot {

class ClassDB;

// Declares the class glue every extension class gets: its name, its parent and
// access for ClassDB to the class's _bind_methods.
#define GDCLASS(m_class, m_inherits)                                                                   \
private:                                                                                              \
	friend class ::godot::ClassDB;                                                                    \
                                                                                                      \
public:                                                                                               \
	typedef m_class self_type;                                                                        \
	typedef m_inherits parent_type;                                                                   \
	static ::godot::StringName get_class_static() { return ::godot::StringName(#m_class); }          \
	static ::godot::StringName get_parent_class_static() { return m_inherits::get_class_static(); }  \
	::godot::StringName get_class() const override { return get_class_static(); }                    \
	bool _is_extension_class() const override { return true; }                                        \
                                                                                                      \
private:

class Object {
	uint64_t instance_id_ = 0;
	bool ref_counted_ = false;

protected:
	// The engine's bindings call this; extension classes bind nothing here.
	static void _bind_methods() {}
	explicit Object(bool p_ref_counted);

public:
	Object();
	Object(const Object &) = delete;
	Object &operator=(const Object &) = delete;
	virtual ~Object();

	static StringName get_class_static() { return StringName("Object"); }
	virtual StringName get_class() const { return get_class_static(); }
	virtual bool _is_extension_class() const { return false; }
	uint64_t get_instance_id() const { return instance_id_; }
	bool is_ref_counted() const { return ref_counted_; }
	// "<ClassName#id>".
	String to_string() const;
};

class RefCounted : public Object {
	std::atomic<int64_t> refcount_{0};

public:
	RefCounted() : Object(true) {}
	static StringName get_class_static() { return StringName("RefCounted"); }
	static StringName get_parent_class_static() { return Object::get_class_static(); }
	StringName get_class() const override { return get_class_static(); }

	int64_t get_reference_count() const { return refcount_.load(std::memory_order_relaxed); }
	void reference() { refcount_.fetch_add(1, std::memory_order_relaxed); }
	// True when this was the last reference: the caller then destroys the object.
	bool unreference() { return refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
};

template <class T>
class Ref {
	T *ref_ = nullptr;

	void take(T *p_object) {
		ref_ = p_object;
		if (ref_) {
			ref_->reference();
		}
	}

public:
	void unref() {
		T *old = ref_;
		ref_ = nullptr;
		if (old && old->unreference()) {
			delete old;
		}
	}

	Ref() = default;
	Ref(std::nullptr_t) {}
	explicit Ref(T *p_object) { take(p_object); }
	Ref(const Ref &p_other) { take(p_other.ref_); }
	Ref(Ref &&p_other) noexcept : ref_(p_other.ref_) { p_other.ref_ = nullptr; }
	template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
	Ref(const Ref<U> &p_other) {
		take(p_other.ptr());
	}
	// The object a Variant holds, when it is a T; otherwise a null reference.
	Ref(const Variant &p_variant) { take(dynamic_cast<T *>(static_cast<Object *>(p_variant))); }
	~Ref() { unref(); }

	Ref &operator=(Ref p_other) noexcept {
		std::swap(ref_, p_other.ref_);
		return *this;
	}

	void instantiate() { *this = Ref(new T()); }
	bool is_valid() const { return ref_ != nullptr; }
	bool is_null() const { return ref_ == nullptr; }
	T *ptr() const { return ref_; }
	T *operator->() const { return ref_; }
	T &operator*() const { return *ref_; }
	bool operator==(const Ref &p_other) const { return ref_ == p_other.ref_; }
	bool operator!=(const Ref &p_other) const { return ref_ != p_other.ref_; }
};

#define memnew(m_class) (new m_class)
#define memdelete(m_object) (delete (m_object))

} // namespace godot
