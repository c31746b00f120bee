// Level callbacks of the noise entry. The terrain entry calls initialize first at
// every level, so every load of the library registers the noise class; uninitialize
// is the terminator of both entries.
#pragma once

#include <godot_cpp/godot.hpp>

void initialize(godot::ModuleInitializationLevel level);
void uninitialize(godot::ModuleInitializationLevel level);
