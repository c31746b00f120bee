// Library initialization and the table of engine services it fetches.

#include <godot_cpp/godot.hpp>

#include <godot_cpp/core/class_db.hpp>

namespace godot {

namespace {

// The utility lookup before an engine is attached: no function by any name.
GDExtensionPtrUtilityFunction no_utility_function(GDExtensionConstStringNamePtr, GDExtensionInt) {
	// Because the slot holds this function instead of null, a lookup made before init() is an
	// ordinary call, and only its result has to be tested.
	return nullptr;
}

} // namespace

namespace internal {

// This pointer and library stay null until init() has passed its last check. ClassDB then hands
// library back to the engine whenever it registers or unregisters something.
GDExtensionInterfaceGetProcAddress gdextension_interface_get_proc_address = nullptr;
GDExtensionClassLibraryPtr library = nullptr;

// One slot per engine service, filled by load(). Null means not fetched, so code that may run
// without an engine tests the slot before calling it, as ClassDB does.
GDExtensionInterfaceGetGodotVersion gdextension_interface_get_godot_version = nullptr;
GDExtensionInterfaceClassdbRegisterExtensionClass gdextension_interface_classdb_register_extension_class = nullptr;
GDExtensionInterfaceClassdbRegisterExtensionClassMethod gdextension_interface_classdb_register_extension_class_method =
		nullptr;
GDExtensionInterfaceClassdbUnregisterExtensionClass gdextension_interface_classdb_unregister_extension_class = nullptr;
GDExtensionInterfaceVariantGetPtrUtilityFunction gdextension_interface_variant_get_ptr_utility_function =
		&no_utility_function;
GDExtensionInterfaceGlobalGetSingleton gdextension_interface_global_get_singleton = nullptr;
GDExtensionInterfaceClassdbGetMethodBind gdextension_interface_classdb_get_method_bind = nullptr;
GDExtensionInterfaceObjectMethodBindPtrcall gdextension_interface_object_method_bind_ptrcall = nullptr;
GDExtensionInterfacePrintError gdextension_interface_print_error = nullptr;
GDExtensionInterfacePrintWarning gdextension_interface_print_warning = nullptr;
GDExtensionInterfaceObjectRegisterInstance gdextension_interface_object_register_instance = nullptr;
GDExtensionInterfaceObjectUnregisterInstance gdextension_interface_object_unregister_instance = nullptr;

} // namespace internal

namespace {

// The level callbacks live at file scope and not in the InitObject, because the engine later calls
// back with only a userdata pointer and a level.
GDExtensionBinding::Callback init_callback = nullptr;
GDExtensionBinding::Callback terminate_callback = nullptr;

// A service the engine lacks leaves its slot as it was.
template <class F>
bool load(GDExtensionInterfaceGetProcAddress p_get, F &r_fn, const char *p_name) {
	// The lookup returns an untyped function pointer. The name must belong to a service with
	// signature F, since nothing checks the cast.
	F fn = reinterpret_cast<F>(p_get(p_name));
	if (!fn) {
		return false;
	}
	r_fn = fn;
	return true;
}

// Compares major, then minor, then patch; the first part that differs settles the result. Against
// the minimum 4.5.0, version 4.4.9 is refused because minor 4 is below 5, 4.5.0 passes on an equal
// patch, and 5.0.0 passes on its major alone.
bool version_supported(const GDExtensionGodotVersion &p_version) {
	if (p_version.major != GDExtensionBinding::MINIMUM_MAJOR) {
		return p_version.major > GDExtensionBinding::MINIMUM_MAJOR;
	}
	if (p_version.minor != GDExtensionBinding::MINIMUM_MINOR) {
		return p_version.minor > GDExtensionBinding::MINIMUM_MINOR;
	}
	return p_version.patch >= GDExtensionBinding::MINIMUM_PATCH;
}

} // namespace

GDExtensionBinding::InitObject::InitObject(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization) :
		get_proc_address_(p_get_proc_address), library_(p_library), initialization_(r_initialization) {}

// A later call replaces the earlier callback. With null, a level does only ClassDB's own work.
void GDExtensionBinding::InitObject::register_initializer(Callback p_init) const {
	init_callback = p_init;
}

void GDExtensionBinding::InitObject::register_terminator(Callback p_terminate) const {
	terminate_callback = p_terminate;
}

// init() does not write this field, so the level set here survives it.
void GDExtensionBinding::InitObject::set_minimum_library_initialization_level(ModuleInitializationLevel p_level) const {
	if (initialization_) {
		initialization_->minimum_initialization_level = static_cast<GDExtensionInitializationLevel>(p_level);
	}
}

GDExtensionBool GDExtensionBinding::InitObject::init() const {
	using namespace internal;
	if (!get_proc_address_ || !initialization_) {
		return false;
	}
	// The version service is fetched alone and first, so an engine that is too old is turned away
	// before it is asked for the rest.
	if (!load(get_proc_address_, gdextension_interface_get_godot_version, "get_godot_version")) {
		return false;
	}
	GDExtensionGodotVersion version{};
	gdextension_interface_get_godot_version(&version);
	if (!version_supported(version)) {
		return false;
	}
	// The chain stops at the first missing service. Slots filled before that keep their functions,
	// but init() returns false without having set any callback in the engine's structure.
	const bool complete =
			load(get_proc_address_, gdextension_interface_classdb_register_extension_class,
					"classdb_register_extension_class") &&
			load(get_proc_address_, gdextension_interface_classdb_register_extension_class_method,
					"classdb_register_extension_class_method") &&
			load(get_proc_address_, gdextension_interface_classdb_unregister_extension_class,
					"classdb_unregister_extension_class") &&
			load(get_proc_address_, gdextension_interface_variant_get_ptr_utility_function,
					"variant_get_ptr_utility_function") &&
			load(get_proc_address_, gdextension_interface_global_get_singleton, "global_get_singleton") &&
			load(get_proc_address_, gdextension_interface_classdb_get_method_bind, "classdb_get_method_bind") &&
			load(get_proc_address_, gdextension_interface_object_method_bind_ptrcall, "object_method_bind_ptrcall") &&
			load(get_proc_address_, gdextension_interface_print_error, "print_error") &&
			load(get_proc_address_, gdextension_interface_print_warning, "print_warning") &&
			load(get_proc_address_, gdextension_interface_object_register_instance, "object_register_instance") &&
			load(get_proc_address_, gdextension_interface_object_unregister_instance, "object_unregister_instance");
	if (!complete) {
		return false;
	}
	// Nothing below can fail, so the engine receives the level callbacks only together with a
	// filled table and a set library.
	gdextension_interface_get_proc_address = get_proc_address_;
	library = library_;
	initialization_->userdata = nullptr;
	initialization_->initialize = &GDExtensionBinding::initialize_level;
	initialization_->deinitialize = &GDExtensionBinding::deinitialize_level;
	return true;
}

void GDExtensionBinding::initialize_level(void *, GDExtensionInitializationLevel p_level) {
	// The level must be recorded first: classes registered inside the callback are stamped with
	// it, and deinitialize() later finds them by that stamp.
	ClassDB::initialize(p_level);
	if (init_callback) {
		init_callback(static_cast<ModuleInitializationLevel>(p_level));
	}
}

void GDExtensionBinding::deinitialize_level(void *, GDExtensionInitializationLevel p_level) {
	// The reverse of the order at start: the terminator runs while the level's classes and method
	// binds still exist, and they are removed after it.
	if (terminate_callback) {
		terminate_callback(static_cast<ModuleInitializationLevel>(p_level));
	}
	ClassDB::deinitialize(p_level);
}

} // namespace godot
