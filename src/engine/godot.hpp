#pragma once
// Everything an engine class or library entry needs.

#include "engine/binding.hpp"
#include "engine/class_db.hpp"
#include "engine/defs.hpp"
#include "engine/error_macros.hpp"
#include "engine/gdextension_interface.hpp"
#include "engine/interface.hpp"
#include "engine/object.hpp"
#include "engine/os.hpp"
#include "engine/variant.hpp"
