#pragma once
// Library initialization: the entry builds an InitObject on the engine's
// arguments, names its level callbacks and asks init() whether it may load.

#include "engine/defs.hpp"
#include "engine/gdextension_interface.hpp"

namespace godot {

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
