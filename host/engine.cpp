/*
 * Plays the engine's side of the GDExtension interface within an ordinary process. An extension
 * takes proc_address(), looks up services by name and uses them to register classes, methods and
 * objects in the single Engine. The host then creates objects and calls methods by name through
 * the function pointers recorded there. A class must be registered before its methods, and both
 * before they are used. One mutex guards the shared lists, and it is released before create or
 * invoke enters extension code, which may call back into these services.
 */
#include "engine.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>

namespace host {

namespace {

using godot::Variant;

// A null name reads as the empty string, which is static so that the returned reference stays
// valid.
const std::string &name_of(GDExtensionConstStringNamePtr p_name) {
	static const std::string empty;
	return p_name ? static_cast<const godot::StringName *>(p_name)->string().std_str() : empty;
}

// Utility functions, with the engine's ptrcall convention: arguments and
// result point at double for float and int64_t for int.
double arg(const void *const *p_args, int i) {
	return *static_cast<const double *>(p_args[i]);
}

void util_sin(void *r, const void *const *a, int32_t) {
	*static_cast<double *>(r) = std::sin(arg(a, 0));
}
void util_cos(void *r, const void *const *a, int32_t) {
	*static_cast<double *>(r) = std::cos(arg(a, 0));
}
void util_sqrt(void *r, const void *const *a, int32_t) {
	*static_cast<double *>(r) = std::sqrt(arg(a, 0));
}
// Flooring comes before the integer conversion, so -2.5 gives -3 where plain truncation would give
// -2.
void util_floori(void *r, const void *const *a, int32_t) {
	*static_cast<int64_t *>(r) = Variant::float_to_int(std::floor(arg(a, 0)));
}
// The C library's pow is not always correctly rounded (about one square in a
// thousand differs from d * d in the last bit); squares are what the library
// relies on, so an exponent of 2 gives d * d, rounded once.
void util_pow(void *r, const void *const *a, int32_t) {
	const double base = arg(a, 0), exponent = arg(a, 1);
	*static_cast<double *>(r) = exponent == 2.0 ? base * base : std::pow(base, exponent);
}
// The weight is not clamped: from 10 to 20 with weight 1.5 gives 25.
void util_lerpf(void *r, const void *const *a, int32_t) {
	const double from = arg(a, 0), to = arg(a, 1), weight = arg(a, 2);
	*static_cast<double *>(r) = from + (to - from) * weight;
}
void util_minf(void *r, const void *const *a, int32_t) {
	// On a tie, or when either value is NaN, the comparison is false and y is returned, so the
	// order of the arguments matters then.
	const double x = arg(a, 0), y = arg(a, 1);
	*static_cast<double *>(r) = x < y ? x : y;
}

struct UtilityEntry {
	const char *name;
	GDExtensionInt hash;
	GDExtensionPtrUtilityFunction function;
};

constexpr UtilityEntry utilities[] = {
	{ "sin", 2140049587, &util_sin },
	{ "cos", 2140049587, &util_cos },
	{ "sqrt", 2140049587, &util_sqrt },
	{ "floori", 2780425386, &util_floori },
	{ "pow", 92296394, &util_pow },
	{ "lerpf", 998901048, &util_lerpf },
	{ "minf", 92296394, &util_minf },
};

// The OS singleton: an engine object with two method binds.
struct OSObject {
} os_object;

// The address of an entry serves as the method bind handed to the extension, so entries must live
// as long as the program.
struct OSMethod {
	const char *name;
	uint64_t (*function)();
};

// Read anew on each call, so the answer belongs to whichever thread makes the ptrcall.
uint64_t os_thread_caller_id() {
	return Engine::current_thread_id();
}
uint64_t os_main_thread_id() {
	return Engine::get().main_thread_id();
}

constexpr GDExtensionInt os_method_hash = 3905245786;
constexpr OSMethod os_methods[] = {
	{ "get_thread_caller_id", &os_thread_caller_id },
	{ "get_main_thread_id", &os_main_thread_id },
};

std::string type_name(uint32_t p_type) {
	return Variant::get_type_name(static_cast<Variant::Type>(p_type));
}

// Takes no lock itself; the lookups that use it already hold the mutex that guards the removal
// lists.
bool contains(const std::vector<std::string> &p_list, const std::string &p_name) {
	return std::find(p_list.begin(), p_list.end(), p_name) != p_list.end();
}

} // namespace

// Being nested in Engine gives these functions access to its private state. They are static
// because the interface takes plain C function pointers, so each one reaches the state through
// Engine::get().
struct Engine::Services {
	static void get_godot_version(GDExtensionGodotVersion *r_version) { *r_version = Engine::get().version(); }

	static void classdb_register_extension_class(GDExtensionClassLibraryPtr, GDExtensionConstStringNamePtr p_class,
			GDExtensionConstStringNamePtr p_parent, const GDExtensionClassCreationInfo *p_info) {
		Engine &e = Engine::get();
		std::lock_guard lock(e.mutex_);
		const std::string &name = name_of(p_class);
		for (const auto &cls : e.classes_) {
			if (cls->name == name) {
				return; // a class registers once
			}
		}
		// Each record has its own heap allocation, so pointers from find_class stay valid when
		// more classes are added.
		auto record = std::make_unique<ClassRecord>();
		record->name = name;
		record->parent = name_of(p_parent);
		// This copies the struct but not what it points to: class_userdata and the callbacks still
		// belong to the extension and must outlive the record.
		record->info = *p_info;
		e.classes_.push_back(std::move(record));
		e.class_log_.push_back("+" + name);
	}

	static void classdb_register_extension_class_method(GDExtensionClassLibraryPtr,
			GDExtensionConstStringNamePtr p_class, const GDExtensionClassMethodInfo *p_info) {
		// A method for a class that is not registered is dropped without an error, so the class
		// has to come first.
		Engine &e = Engine::get();
		std::lock_guard lock(e.mutex_);
		const std::string &name = name_of(p_class);
		for (auto &cls : e.classes_) {
			if (cls->name != name) {
				continue;
			}
			// Names are copied into the record, so p_info and its arrays are needed only during
			// this call. Argument names and types are pushed in pairs and share an index, which
			// invoke uses for its messages.
			MethodRecord m;
			m.name = name_of(p_info->name);
			m.userdata = p_info->method_userdata;
			m.call = p_info->call_func;
			m.flags = p_info->method_flags;
			m.has_return = p_info->has_return_value;
			m.return_type = p_info->return_type;
			for (uint32_t i = 0; i < p_info->argument_count; ++i) {
				m.argument_names.push_back(name_of(p_info->argument_names[i]));
				m.argument_types.push_back(p_info->argument_types[i]);
			}
			cls->methods.push_back(std::move(m));
			return;
		}
	}

	static void classdb_unregister_extension_class(GDExtensionClassLibraryPtr, GDExtensionConstStringNamePtr p_class) {
		Engine &e = Engine::get();
		std::lock_guard lock(e.mutex_);
		const std::string &name = name_of(p_class);
		// Erasing destroys the record and its methods, so pointers obtained earlier from
		// find_class or find_method must not be used afterwards. An unknown name changes neither
		// the list nor the log.
		auto it = std::find_if(e.classes_.begin(), e.classes_.end(), [&](const auto &c) { return c->name == name; });
		if (it != e.classes_.end()) {
			e.classes_.erase(it);
			e.class_log_.push_back("-" + name);
		}
	}

	static GDExtensionPtrUtilityFunction variant_get_ptr_utility_function(GDExtensionConstStringNamePtr p_name,
			GDExtensionInt p_hash) {
		Engine &e = Engine::get();
		const std::string &name = name_of(p_name);
		std::lock_guard lock(e.mutex_);
		// A removed name is refused before the table is searched. This affects lookups only: a
		// function pointer fetched earlier keeps working.
		if (contains(e.removed_utilities_, name)) {
			return nullptr;
		}
		for (const auto &u : utilities) {
			if (name == u.name && p_hash == u.hash) {
				return u.function;
			}
		}
		return nullptr;
	}

	static GDExtensionObjectPtr global_get_singleton(GDExtensionConstStringNamePtr p_name) {
		Engine &e = Engine::get();
		const std::string &name = name_of(p_name);
		std::lock_guard lock(e.mutex_);
		if (name != "OS" || contains(e.removed_singletons_, name)) {
			return nullptr;
		}
		return &os_object;
	}

	static GDExtensionMethodBindPtr classdb_get_method_bind(GDExtensionConstStringNamePtr p_class,
			GDExtensionConstStringNamePtr p_method, GDExtensionInt p_hash) {
		// Both OS methods share one hash, so the hash check can come before the search by name.
		if (name_of(p_class) != "OS" || p_hash != os_method_hash) {
			return nullptr;
		}
		for (const auto &m : os_methods) {
			if (name_of(p_method) == m.name) {
				return &m;
			}
		}
		return nullptr;
	}

	static void object_method_bind_ptrcall(GDExtensionMethodBindPtr p_bind, GDExtensionObjectPtr p_object,
			const GDExtensionConstTypePtr *, GDExtensionTypePtr r_ret) {
		// An invalid call returns without touching r_ret, so the caller keeps whatever was there.
		// The result is written as int64_t, the width that ptrcall uses for every integer.
		if (!p_bind || p_object != &os_object || !r_ret) {
			return;
		}
		*static_cast<int64_t *>(r_ret) = static_cast<int64_t>(static_cast<const OSMethod *>(p_bind)->function());
	}

	static void print(const char *p_description, const char *p_function, const char *p_file, int32_t p_line,
			GDExtensionBool p_editor_notify, bool p_warning) {
		Engine &e = Engine::get();
		// Null strings become empty ones, since building a std::string from null is undefined. The
		// copies are made before the lock is taken, which keeps the locked part short.
		CapturedError error{ p_function ? p_function : "", p_file ? p_file : "", p_line,
			p_description ? p_description : "", p_warning, p_editor_notify != 0 };
		std::lock_guard lock(e.mutex_);
		e.errors_.push_back(std::move(error));
	}
	static void print_error(const char *p_description, const char *p_function, const char *p_file, int32_t p_line,
			GDExtensionBool p_editor_notify) {
		print(p_description, p_function, p_file, p_line, p_editor_notify, false);
	}
	static void print_warning(const char *p_description, const char *p_function, const char *p_file, int32_t p_line,
			GDExtensionBool p_editor_notify) {
		print(p_description, p_function, p_file, p_line, p_editor_notify, true);
	}

	static GDObjectInstanceID object_register_instance(GDExtensionClassInstancePtr p_instance) {
		Engine &e = Engine::get();
		// Relaxed order is enough because the counter only has to give each caller a different id;
		// the map itself is guarded by the lock below.
		const uint64_t id = e.next_instance_id_.fetch_add(1, std::memory_order_relaxed);
		std::lock_guard lock(e.mutex_);
		// The cast from an untyped pointer adjusts nothing, so p_instance must already be the
		// address of the godot::Object part.
		e.objects_[id] = static_cast<godot::Object *>(p_instance);
		return id;
	}

	static void object_unregister_instance(GDObjectInstanceID p_id) {
		Engine &e = Engine::get();
		std::lock_guard lock(e.mutex_);
		e.objects_.erase(p_id);
	}

	static GDExtensionInterfaceFunctionPtr get_proc_address(const char *p_name) {
		struct Entry {
			const char *name;
			GDExtensionInterfaceFunctionPtr function;
		};
// The macro makes the lookup string and the function from one token, so the two cannot drift
// apart.
#define HOST_SERVICE(m_name) \
	{ #m_name, reinterpret_cast < GDExtensionInterfaceFunctionPtr>(&Services::m_name) }
		static const Entry table[] = {
			HOST_SERVICE(get_godot_version),
			HOST_SERVICE(classdb_register_extension_class),
			HOST_SERVICE(classdb_register_extension_class_method),
			HOST_SERVICE(classdb_unregister_extension_class),
			HOST_SERVICE(variant_get_ptr_utility_function),
			HOST_SERVICE(global_get_singleton),
			HOST_SERVICE(classdb_get_method_bind),
			HOST_SERVICE(object_method_bind_ptrcall),
			HOST_SERVICE(print_error),
			HOST_SERVICE(print_warning),
			HOST_SERVICE(object_register_instance),
			HOST_SERVICE(object_unregister_instance),
		};
#undef HOST_SERVICE
		// strcmp must not be given null, so a null name is answered like an unknown one.
		if (!p_name) {
			return nullptr;
		}
		for (const auto &entry : table) {
			if (std::strcmp(entry.name, p_name) == 0) {
				return entry.function;
			}
		}
		return nullptr;
	}
};

// The result points into this record's own list, so it lasts no longer than the record.
const MethodRecord *ClassRecord::find_method(const std::string &p_name) const {
	for (const auto &m : methods) {
		if (m.name == p_name) {
			return &m;
		}
	}
	return nullptr;
}

Engine &Engine::get() {
	static Engine engine;
	return engine;
}

// The main thread is whichever thread first calls Engine::get(), so the host has to make that call
// on the intended thread before starting others.
Engine::Engine() :
		main_thread_id_(current_thread_id()) {}

// This is the Linux kernel's thread id, which for a process's initial thread equals the process
// id.
uint64_t Engine::current_thread_id() {
	return static_cast<uint64_t>(syscall(SYS_gettid));
}

GDExtensionInterfaceGetProcAddress Engine::proc_address() const {
	return &Services::get_proc_address;
}

void Engine::set_version(uint32_t p_major, uint32_t p_minor, uint32_t p_patch) {
	std::lock_guard lock(mutex_);
	version_.major = p_major;
	version_.minor = p_minor;
	version_.patch = p_patch;
}

GDExtensionGodotVersion Engine::version() const {
	std::lock_guard lock(mutex_);
	return version_;
}

// The lock ends on return, so it does not protect the record behind the pointer. The class must
// not be unregistered while a caller still uses it.
const ClassRecord *Engine::find_class(const std::string &p_name) const {
	std::lock_guard lock(mutex_);
	for (const auto &cls : classes_) {
		if (cls->name == p_name) {
			return cls.get();
		}
	}
	return nullptr;
}

std::vector<std::string> Engine::class_names() const {
	std::lock_guard lock(mutex_);
	std::vector<std::string> out;
	for (const auto &cls : classes_) {
		out.push_back(cls->name);
	}
	return out;
}

// Entries keep their order in time: registering and then unregistering A leaves "+A", "-A".
std::vector<std::string> Engine::class_log() const {
	std::lock_guard lock(mutex_);
	return class_log_;
}

std::string Engine::class_of(const godot::Object *p_object) const {
	if (!p_object) {
		return "";
	}
	{
		std::lock_guard lock(mutex_);
		auto it = objects_.find(p_object->get_instance_id());
		// The id must be known and must map to this very pointer, so an object that is not
		// registered here yields an empty name, which call reports as an error.
		if (it == objects_.end() || it->second != p_object) {
			return "";
		}
	}
	return p_object->get_class().string().std_str();
}

size_t Engine::live_objects() const {
	std::lock_guard lock(mutex_);
	return objects_.size();
}

CallResult Engine::create(const std::string &p_class) {
	const ClassRecord *cls = find_class(p_class);
	if (!cls) {
		return { false, {}, "unknown class: " + p_class };
	}
	if (!cls->info.create_instance_func || cls->info.is_abstract || cls->info.is_virtual) {
		return { false, {}, "class cannot be instantiated: " + p_class };
	}
	// No lock may be held here, because a constructor can call back into object_register_instance,
	// which takes the same mutex.
	auto *object = static_cast<godot::Object *>(cls->info.create_instance_func(cls->info.class_userdata));
	if (!object) {
		return { false, {}, "instance creation failed: " + p_class };
	}
	return { true, Variant(object), "" };
}

CallResult Engine::invoke(const ClassRecord &p_class, const MethodRecord &p_method, godot::Object *p_instance,
		const std::vector<Variant> &p_args) {
	const std::string where = p_class.name + "." + p_method.name;
	// The method receives pointers to the caller's Variants, not copies, so p_args must stay
	// unchanged until the call returns.
	std::vector<const Variant *> pointers;
	pointers.reserve(p_args.size());
	for (const auto &a : p_args) {
		pointers.push_back(&a);
	}
	Variant result;
	// Starts as OK, so a method that never writes the error counts as successful.
	GDExtensionCallError error{ GDEXTENSION_CALL_OK, 0, 0 };
	p_method.call(p_method.userdata, p_instance, reinterpret_cast<const GDExtensionConstVariantPtr *>(pointers.data()),
			static_cast<GDExtensionInt>(pointers.size()), &result, &error);
	switch (error.error) {
		case GDEXTENSION_CALL_OK:
			return { true, std::move(result), "" };
		case GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS:
		case GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS:
			// For a wrong count, expected holds a number of arguments; for an invalid argument
			// below, the same field holds a Variant type.
			return { false, {},
				where + " takes " + std::to_string(error.expected) + " arguments, got " + std::to_string(p_args.size()) };
		case GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT: {
			// The index counts from zero and the message from one, so error.argument 1 reads
			// "invalid argument 2". An index outside either list prints "?" instead of reading
			// past its end.
			const auto i = static_cast<size_t>(error.argument);
			const std::string arg_name = i < p_method.argument_names.size() ? p_method.argument_names[i] : "?";
			const std::string got = i < p_args.size() ? type_name(p_args[i].get_type()) : "?";
			return { false, {},
				"invalid argument " + std::to_string(i + 1) + " (" + arg_name + ") of " + where + ": expected " +
						type_name(static_cast<uint32_t>(error.expected)) + ", got " + got };
		}
		case GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL:
			return { false, {}, where + " needs an instance" };
		default:
			return { false, {}, "call of " + where + " failed" };
	}
}

CallResult Engine::call(const Variant &p_object, const std::string &p_method, const std::vector<Variant> &p_args) {
	auto *object = static_cast<godot::Object *>(p_object);
	const std::string class_name = class_of(object);
	if (class_name.empty()) {
		return { false, {}, "not an object of a registered class" };
	}
	// Look through the class and its registered ancestors.
	for (const ClassRecord *cls = find_class(class_name); cls; cls = find_class(cls->parent)) {
		// The search starts at the object's own class, so a method there hides one of the same
		// name in an ancestor. It ends at the first parent that is not registered.
		if (const MethodRecord *m = cls->find_method(p_method)) {
			// A static method gets a null instance even when called through an object. Error
			// messages name the class that holds the method, which may be an ancestor.
			return invoke(*cls, *m, m->is_static() ? nullptr : object, p_args);
		}
	}
	return { false, {}, "unknown method: " + class_name + "." + p_method };
}

CallResult Engine::call_static(const std::string &p_class, const std::string &p_method,
		const std::vector<Variant> &p_args) {
	const ClassRecord *cls = find_class(p_class);
	if (!cls) {
		return { false, {}, "unknown class: " + p_class };
	}
	// Only the named class is searched, not its ancestors as in call, so an inherited static
	// method counts as unknown here.
	const MethodRecord *m = cls->find_method(p_method);
	if (!m) {
		return { false, {}, "unknown method: " + p_class + "." + p_method };
	}
	if (!m->is_static()) {
		return { false, {}, "not a static method: " + p_class + "." + p_method };
	}
	return invoke(*cls, *m, nullptr, p_args);
}

void Engine::remove_utility(const std::string &p_name) {
	std::lock_guard lock(mutex_);
	// Adding a name twice does no harm, because lookups only ask whether it is present and
	// restore_services clears the whole list.
	removed_utilities_.push_back(p_name);
}

void Engine::remove_singleton(const std::string &p_name) {
	std::lock_guard lock(mutex_);
	removed_singletons_.push_back(p_name);
}

void Engine::restore_services() {
	std::lock_guard lock(mutex_);
	removed_utilities_.clear();
	removed_singletons_.clear();
}

std::vector<CapturedError> Engine::take_errors() {
	std::lock_guard lock(mutex_);
	std::vector<CapturedError> out;
	// The swap hands over the messages and leaves the stored list empty in one locked step, so
	// each error is returned once and none that arrives in between is lost.
	out.swap(errors_);
	return out;
}

} // namespace host
