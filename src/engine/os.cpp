/*
 * Reads thread ids from the engine's OS singleton. get_singleton() fetches the engine object and
 * stores its pointer in a single wrapper, and the id methods then load that pointer and call
 * through a method bind. If a service, the object or the bind is absent, the result is a null
 * wrapper or an id of 0.
 */
#include <godot_cpp/classes/os.hpp>

#include <godot_cpp/godot.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace godot {

namespace {

// Signature hash of the two thread-id methods (uint64, no arguments, const).
constexpr GDExtensionInt OS_THREAD_ID_METHOD_HASH = 3905245786;

uint64_t call_thread_id_method(GDExtensionObjectPtr p_owner, const char *p_method) {
	auto get_bind = internal::gdextension_interface_classdb_get_method_bind;
	auto ptrcall = internal::gdextension_interface_object_method_bind_ptrcall;
	if (!get_bind || !ptrcall || !p_owner) {
		return 0;
	}
	const StringName class_name("OS");
	const StringName method(p_method);
	GDExtensionMethodBindPtr bind = get_bind(class_name._native_ptr(), method._native_ptr(), OS_THREAD_ID_METHOD_HASH);
	if (!bind) {
		return 0;
	}
	int64_t id = 0;
	// The result comes back through an untyped pointer, so id must be a full 64 bits wide; the
	// argument list is null because the methods take none.
	ptrcall(bind, p_owner, nullptr, &id);
	return static_cast<uint64_t>(id);
}

} // namespace

OS *OS::get_singleton() {
	auto get = internal::gdextension_interface_global_get_singleton;
	if (!get) {
		return nullptr;
	}
	const StringName name("OS");
	GDExtensionObjectPtr owner = get(name._native_ptr());
	if (!owner) {
		return nullptr;
	}
	// One wrapper per process; the engine's OS object does not move.
	static OS wrapper;
	// Stored on every call, possibly from several threads at once, hence the atomic.
	wrapper.owner_.store(owner, std::memory_order_relaxed);
	return &wrapper;
}

uint64_t OS::get_thread_caller_id() const {
	return call_thread_id_method(owner_.load(std::memory_order_relaxed), "get_thread_caller_id");
}

uint64_t OS::get_main_thread_id() const {
	return call_thread_id_method(owner_.load(std::memory_order_relaxed), "get_main_thread_id");
}

} // namespace godot
