#pragma once
// The engine services this library fetched through the interface lookup at
// init(); null until then (and in a process without an engine).

#include "engine/gdextension_interface.hpp"
#include "engine/string.hpp"

namespace godot::internal {

extern GDExtensionInterfaceGetProcAddress gdextension_interface_get_proc_address;
extern GDExtensionClassLibraryPtr library;

extern GDExtensionInterfaceGetGodotVersion gdextension_interface_get_godot_version;
extern GDExtensionInterfaceClassdbRegisterExtensionClass gdextension_interface_classdb_register_extension_class;
extern GDExtensionInterfaceClassdbRegisterExtensionClassMethod
		gdextension_interface_classdb_register_extension_class_method;
extern GDExtensionInterfaceClassdbUnregisterExtensionClass gdextension_interface_classdb_unregister_extension_class;
extern GDExtensionInterfaceVariantGetPtrUtilityFunction gdextension_interface_variant_get_ptr_utility_function_raw;
extern GDExtensionInterfaceGlobalGetSingleton gdextension_interface_global_get_singleton;
extern GDExtensionInterfaceClassdbGetMethodBind gdextension_interface_classdb_get_method_bind;
extern GDExtensionInterfaceObjectMethodBindPtrcall gdextension_interface_object_method_bind_ptrcall;
extern GDExtensionInterfacePrintError gdextension_interface_print_error;
extern GDExtensionInterfacePrintWarning gdextension_interface_print_warning;
extern GDExtensionInterfaceObjectRegisterInstance gdextension_interface_object_register_instance;
extern GDExtensionInterfaceObjectUnregisterInstance gdextension_interface_object_unregister_instance;

// The engine's utility function of that name and signature hash, or null when
// the engine has none (or no engine is attached).
GDExtensionPtrUtilityFunction gdextension_interface_variant_get_ptr_utility_function(const StringName &p_name,
		GDExtensionInt p_hash);
GDExtensionPtrUtilityFunction gdextension_interface_variant_get_ptr_utility_function(const char *p_name,
		GDExtensionInt p_hash);
GDExtensionPtrUtilityFunction gdextension_interface_variant_get_ptr_utility_function(
		GDExtensionConstStringNamePtr p_name, GDExtensionInt p_hash);

} // namespace godot::internal

namespace godot {

// Signature hashes of the utility functions, as the engine publishes them.
inline constexpr GDExtensionInt UTILITY_HASH_SIN = 2140049587;
inline constexpr GDExtensionInt UTILITY_HASH_COS = 2140049587;
inline constexpr GDExtensionInt UTILITY_HASH_SQRT = 2140049587;
inline constexpr GDExtensionInt UTILITY_HASH_FLOORI = 2780425386;
inline constexpr GDExtensionInt UTILITY_HASH_POW = 92296394;
inline constexpr GDExtensionInt UTILITY_HASH_LERPF = 998901048;
inline constexpr GDExtensionInt UTILITY_HASH_MINF = 92296394;

} // namespace godot
