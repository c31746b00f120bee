#pragma once
// Library initialization: the entry builds an InitObject on the engine's
// arguments, names its level callbacks and asks init() whether it may load.
// Also the engine services fetched through the interface lookup at init().

#include <gdextension_interface.h>

namespace godot {

namespace internal {

extern "C" GDExtensionInterfaceGetProcAddress gdextension_interface_get_proc_address;
extern "C" GDExtensionClassLibraryPtr library;

// Each is null until init() (and in a process without an engine), except the
// utility lookup, which answers null for every name until an engine is attached.
extern "C" GDExtensionInterfaceGetGodotVersion gdextension_interface_get_godot_version;
extern "C" GDExtensionInterfaceClassdbRegisterExtensionClass gdextension_interface_classdb_register_extension_class;
extern "C" GDExtensionInterfaceClassdbRegisterExtensionClassMethod
		gdextension_interface_classdb_register_extension_class_method;
extern "C" GDExtensionInterfaceClassdbUnregisterExtensionClass
		gdextension_interface_classdb_unregister_extension_class;
extern "C" GDExtensionInterfaceVariantGetPtrUtilityFunction gdextension_interface_variant_get_ptr_utility_function;
extern "C" GDExtensionInterfaceGlobalGetSingleton gdextension_interface_global_get_singleton;
extern "C" GDExtensionInterfaceClassdbGetMethodBind gdextension_interface_classdb_get_method_bind;
extern "C" GDExtensionInterfaceObjectMethodBindPtrcall gdextension_interface_object_method_bind_ptrcall;
extern "C" GDExtensionInterfacePrintError gdextension_interface_print_error;
extern "C" GDExtensionInterfacePrintWarning gdextension_interface_print_warning;
extern "C" GDExtensionInterfaceObjectRegisterInstance gdextension_interface_object_register_instance;
extern "C" GDExtensionInterfaceObjectUnregisterInstance gdextension_interface_object_unregister_instance;

} // namespace internal

enum ModuleInitializationLevel {
	MODULE_INITIALIZATION_LEVEL_CORE = GDEXTENSION_INITIALIZATION_CORE,
	MODULE_INITIALIZATION_LEVEL_SERVERS = GDEXTENSION_INITIALIZATION_SERVERS,
	MODULE_INITIALIZATION_LEVEL_SCENE = GDEXTENSION_INITIALIZATION_SCENE,
	MODULE_INITIALIZATION_LEVEL_EDITOR = GDEXTENSION_INITIALIZATION_EDITOR,
	MODULE_INITIALIZATION_LEVEL_MAX,
};

class GDExtensionBinding {
public:
	using Callback = void (*)(ModuleInitializationLevel p_level);

	// The oldest engine version this library runs on.
	static constexpr uint32_t MINIMUM_MAJOR = 4;
	static constexpr uint32_t MINIMUM_MINOR = 5;
	static constexpr uint32_t MINIMUM_PATCH = 0;

	class InitObject {
		GDExtensionInterfaceGetProcAddress get_proc_address_;
		GDExtensionClassLibraryPtr library_;
		GDExtensionInitialization *initialization_;

	public:
		InitObject(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
				GDExtensionInitialization *r_initialization);
		void register_initializer(Callback p_init) const;
		void register_terminator(Callback p_terminate) const;
		void set_minimum_library_initialization_level(ModuleInitializationLevel p_level) const;
		// False when the engine is older than the minimum version or lacks a
		// service the library needs; the engine then does not load the library.
		GDExtensionBool init() const;
	};

private:
	static void initialize_level(void *p_userdata, GDExtensionInitializationLevel p_level);
	static void deinitialize_level(void *p_userdata, GDExtensionInitializationLevel p_level);
};

} // namespace godot
