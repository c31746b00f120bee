// The terrain entry: registers, at the scene level, the noise class (through the
// noise entry's callback, first), then the owner classes and the terrain class.
#include <gdextension_interface.h>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/godot.hpp>

#include "noise/noise_entry.hpp"
#include "owner/cr53/talmor_owner_kernel_cr53.hpp"
#include "owner/talmor_canonical_runs.hpp"
#include "terrain/talmor_terrain_native.hpp"

namespace {

void initialize_terrain(godot::ModuleInitializationLevel level) {
	initialize(level);
	if (level != godot::MODULE_INITIALIZATION_LEVEL_SCENE)
		return;
	// The owner kernel and the crossing-run cursor register here, in that order,
	// before the terrain class.
	godot::ClassDB::register_class<TalmorOwnerKernelCR53>();
	godot::ClassDB::register_class<TalmorCanonicalRuns>();
	godot::ClassDB::register_class<TalmorTerrainNative>();
}

} // namespace

extern "C" GDExtensionBool GDE_EXPORT talmor_terrain_candidate_init(
		GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
		GDExtensionInitialization *r_initialization) {
	godot::GDExtensionBinding::InitObject init_obj(p_get_proc_address, p_library, r_initialization);
	init_obj.register_initializer(initialize_terrain);
	init_obj.register_terminator(uninitialize);
	init_obj.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
	return init_obj.init();
}
