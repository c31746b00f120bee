#pragma once
// The plain C boundary between the engine and an extension library: opaque
// pointers, fixed-layout records and function-pointer types. Every service the
// library uses is fetched by name through GDExtensionInterfaceGetProcAddress.
// The names and signatures the library itself touches are the engine's; the
// registration records hold only the fields this layer and its host use.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t GDExtensionBool;
typedef int64_t GDExtensionInt;
typedef uint64_t GDObjectInstanceID;

typedef void *GDExtensionVariantPtr;
typedef const void *GDExtensionConstVariantPtr;
typedef void *GDExtensionStringNamePtr;
typedef const void *GDExtensionConstStringNamePtr;
typedef void *GDExtensionTypePtr;
typedef const void *GDExtensionConstTypePtr;
typedef void *GDExtensionObjectPtr;
typedef const void *GDExtensionConstObjectPtr;
typedef void *GDExtensionClassInstancePtr;
typedef void *GDExtensionClassLibraryPtr;
typedef const void *GDExtensionMethodBindPtr;

typedef enum {
	GDEXTENSION_INITIALIZATION_CORE = 0,
	GDEXTENSION_INITIALIZATION_SERVERS = 1,
	GDEXTENSION_INITIALIZATION_SCENE = 2,
	GDEXTENSION_INITIALIZATION_EDITOR = 3,
	GDEXTENSION_MAX_INITIALIZATION_LEVEL = 4,
} GDExtensionInitializationLevel;

typedef struct {
	GDExtensionInitializationLevel minimum_initialization_level;
	void *userdata;
	void (*initialize)(void *userdata, GDExtensionInitializationLevel p_level);
	void (*deinitialize)(void *userdata, GDExtensionInitializationLevel p_level);
} GDExtensionInitialization;

typedef void (*GDExtensionInterfaceFunctionPtr)();
typedef GDExtensionInterfaceFunctionPtr (*GDExtensionInterfaceGetProcAddress)(const char *p_function_name);

typedef GDExtensionBool (*GDExtensionInitializationFunction)(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization);

typedef struct {
	uint32_t major;
	uint32_t minor;
	uint32_t patch;
	const char *string;
} GDExtensionGodotVersion;

typedef enum {
	GDEXTENSION_CALL_OK,
	GDEXTENSION_CALL_ERROR_INVALID_METHOD,
	GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, // argument: index, expected: the Variant type wanted
	GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, // expected: the argument count
	GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS, // expected: the argument count
	GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL,
	GDEXTENSION_CALL_ERROR_METHOD_NOT_CONST,
} GDExtensionCallErrorType;

typedef struct {
	GDExtensionCallErrorType error;
	int32_t argument;
	int32_t expected;
} GDExtensionCallError;

// Creates an instance of the class; the answer is the instance's object.
typedef GDExtensionObjectPtr (*GDExtensionClassCreateInstance)(void *p_class_userdata);

typedef struct {
	GDExtensionBool is_virtual;
	GDExtensionBool is_abstract;
	GDExtensionBool is_exposed;
	GDExtensionBool is_runtime;
	GDExtensionClassCreateInstance create_instance_func; // null for abstract classes
	void *class_userdata;
} GDExtensionClassCreationInfo;

typedef enum {
	GDEXTENSION_METHOD_FLAG_NORMAL = 1,
	GDEXTENSION_METHOD_FLAG_EDITOR = 2,
	GDEXTENSION_METHOD_FLAG_CONST = 4,
	GDEXTENSION_METHOD_FLAG_VIRTUAL = 8,
	GDEXTENSION_METHOD_FLAG_VARARG = 16,
	GDEXTENSION_METHOD_FLAG_STATIC = 32,
	GDEXTENSION_METHOD_FLAGS_DEFAULT = GDEXTENSION_METHOD_FLAG_NORMAL,
} GDExtensionClassMethodFlags;

// Arguments are Variants; the method writes its answer (NIL for none) into
// r_return or reports a call error and leaves r_return untouched.
typedef void (*GDExtensionClassMethodCall)(void *method_userdata, GDExtensionClassInstancePtr p_instance,
		const GDExtensionConstVariantPtr *p_args, GDExtensionInt p_argument_count, GDExtensionVariantPtr r_return,
		GDExtensionCallError *r_error);

typedef struct {
	GDExtensionStringNamePtr name;
	void *method_userdata;
	GDExtensionClassMethodCall call_func;
	uint32_t method_flags;
	GDExtensionBool has_return_value;
	uint32_t return_type; // Variant type; NIL with has_return_value means any Variant
	uint32_t argument_count;
	const GDExtensionStringNamePtr *argument_names;
	const uint32_t *argument_types; // Variant types; NIL means any Variant
} GDExtensionClassMethodInfo;

// Utility functions and method binds take typed pointers (double for float,
// int64_t for int) rather than Variants.
typedef void (*GDExtensionPtrUtilityFunction)(GDExtensionTypePtr r_return, const GDExtensionConstTypePtr *p_args,
		int p_argument_count);

// The looked-up services, one type per name.
typedef void (*GDExtensionInterfaceGetGodotVersion)(GDExtensionGodotVersion *r_godot_version);
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClass)(GDExtensionClassLibraryPtr p_library,
		GDExtensionConstStringNamePtr p_class_name, GDExtensionConstStringNamePtr p_parent_class_name,
		const GDExtensionClassCreationInfo *p_extension_funcs);
typedef void (*GDExtensionInterfaceClassdbRegisterExtensionClassMethod)(GDExtensionClassLibraryPtr p_library,
		GDExtensionConstStringNamePtr p_class_name, const GDExtensionClassMethodInfo *p_method_info);
typedef void (*GDExtensionInterfaceClassdbUnregisterExtensionClass)(GDExtensionClassLibraryPtr p_library,
		GDExtensionConstStringNamePtr p_class_name);
typedef GDExtensionPtrUtilityFunction (*GDExtensionInterfaceVariantGetPtrUtilityFunction)(
		GDExtensionConstStringNamePtr p_function, GDExtensionInt p_hash);
typedef GDExtensionObjectPtr (*GDExtensionInterfaceGlobalGetSingleton)(GDExtensionConstStringNamePtr p_name);
typedef GDExtensionMethodBindPtr (*GDExtensionInterfaceClassdbGetMethodBind)(GDExtensionConstStringNamePtr p_classname,
		GDExtensionConstStringNamePtr p_methodname, GDExtensionInt p_hash);
typedef void (*GDExtensionInterfaceObjectMethodBindPtrcall)(GDExtensionMethodBindPtr p_method_bind,
		GDExtensionObjectPtr p_instance, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_ret);
typedef void (*GDExtensionInterfacePrintError)(const char *p_description, const char *p_function, const char *p_file,
		int32_t p_line, GDExtensionBool p_editor_notify);
typedef void (*GDExtensionInterfacePrintWarning)(const char *p_description, const char *p_function, const char *p_file,
		int32_t p_line, GDExtensionBool p_editor_notify);
// Instance bookkeeping: the engine hands out the instance id of every new object.
typedef GDObjectInstanceID (*GDExtensionInterfaceObjectRegisterInstance)(GDExtensionClassInstancePtr p_instance);
typedef void (*GDExtensionInterfaceObjectUnregisterInstance)(GDObjectInstanceID p_instance_id);

#ifdef __cplusplus
} // extern "C"
#endif
