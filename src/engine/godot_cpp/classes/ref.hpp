#pragma once
// Ref<T>: the handle that keeps a RefCounted object alive.

#include <cstddef>
#include <type_traits>
#include <utility>

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/variant.hpp>

namespace godot {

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
	Ref(Ref &&p_other) noexcept :
			ref_(p_other.ref_) { p_other.ref_ = nullptr; }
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

} // namespace godot
