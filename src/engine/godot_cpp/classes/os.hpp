#pragma once
// The engine's OS singleton, reached through the engine each time it is
// asked for (the engine may not have one).

#include <atomic>
#include <cstdint>

#include <gdextension_interface.h>

namespace godot {

class OS {
	std::atomic<GDExtensionObjectPtr> owner_{ nullptr };

public:
	// Null when the engine has no OS singleton.
	static OS *get_singleton();
	uint64_t get_thread_caller_id() const;
	uint64_t get_main_thread_id() const;
};

} // namespace godot
