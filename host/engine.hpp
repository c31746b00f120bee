#pragma once
// The engine's side of the extension interface: the services a library looks
// up by name, the class registry they fill, object bookkeeping, the utility
// functions, the OS singleton and the capture of printed errors. One engine
// per process, as with the real one.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <gdextension_interface.h>
#include <godot_cpp/variant/variant.hpp>

namespace host {

struct CapturedError {
	std::string function;
	std::string file;
	int32_t line = 0;
	std::string text;
	bool warning = false;
	bool editor_notify = false;
};

struct MethodRecord {
	std::string name;
	void *userdata = nullptr;
	GDExtensionClassMethodCall call = nullptr;
	uint32_t flags = 0;
	bool has_return = false;
	uint32_t return_type = 0;
	std::vector<std::string> argument_names;
	std::vector<uint32_t> argument_types;
	bool is_static() const { return (flags & GDEXTENSION_METHOD_FLAG_STATIC) != 0; }
	bool is_const() const { return (flags & GDEXTENSION_METHOD_FLAG_CONST) != 0; }
};

struct ClassRecord {
	std::string name;
	std::string parent;
	GDExtensionClassCreationInfo info{};
	std::vector<MethodRecord> methods; // in binding order
	const MethodRecord *find_method(const std::string &p_name) const;
};

// The answer of a call through the engine: a value, or a call error.
struct CallResult {
	bool ok = false;
	godot::Variant value;
	std::string error;
};

class Engine {
public:
	// The process's engine; its first use fixes the main thread.
	static Engine &get();

	GDExtensionInterfaceGetProcAddress proc_address() const;
	void set_version(uint32_t p_major, uint32_t p_minor, uint32_t p_patch);
	GDExtensionGodotVersion version() const;

	// Registry.
	const ClassRecord *find_class(const std::string &p_name) const;
	std::vector<std::string> class_names() const; // registration order
	// "+Name" on registration and "-Name" on unregistration, in order.
	std::vector<std::string> class_log() const;

	// Objects and calls. Every refusal is a call error, never a crash.
	CallResult create(const std::string &p_class);
	CallResult call(const godot::Variant &p_object, const std::string &p_method, const std::vector<godot::Variant> &p_args);
	CallResult call_static(const std::string &p_class, const std::string &p_method,
			const std::vector<godot::Variant> &p_args);
	// The registered class of an object, or "" when unknown.
	std::string class_of(const godot::Object *p_object) const;
	size_t live_objects() const;

	// Services that tests can take away (and give back).
	void remove_utility(const std::string &p_name);
	void remove_singleton(const std::string &p_name);
	void restore_services();

	// Printed errors, oldest first; taking them empties the list.
	std::vector<CapturedError> take_errors();

	uint64_t main_thread_id() const { return main_thread_id_; }
	static uint64_t current_thread_id();

	// Entry points of the looked-up services (C ABI, called by the library).
	struct Services;

private:
	Engine();
	CallResult invoke(const ClassRecord &p_class, const MethodRecord &p_method, godot::Object *p_instance,
			const std::vector<godot::Variant> &p_args);

	mutable std::mutex mutex_;
	std::vector<std::unique_ptr<ClassRecord>> classes_; // stable addresses for callers
	std::vector<std::string> class_log_;
	std::map<uint64_t, godot::Object *> objects_;
	std::atomic<uint64_t> next_instance_id_{ 1 };
	std::vector<CapturedError> errors_;
	std::vector<std::string> removed_utilities_;
	std::vector<std::string> removed_singletons_;
	GDExtensionGodotVersion version_{ 4, 5, 0, "4.5.0.stable" };
	uint64_t main_thread_id_ = 0;
};

} // namespace host
