#pragma once
// Loading an extension library as the engine does: dlopen, the entry symbol
// with the interface lookup, then the level callbacks from the library's
// minimum level up to the scene level; unloading runs them in reverse.

#include <string>

#include <gdextension_interface.h>

namespace host {

class Library {
public:
	Library() = default;
	Library(const Library &) = delete;
	Library &operator=(const Library &) = delete;
	~Library();

	// Each answers false with a message in r_error on failure.
	bool open(const std::string &p_path, std::string &r_error);
	bool initialize(const std::string &p_entry, std::string &r_error);
	// Leaves the initialized levels in reverse order.
	void deinitialize();
	// Unloads the library unless objects it created are still alive.
	void close();

	bool is_open() const { return handle_ != nullptr; }
	bool is_initialized() const { return initialized_; }
	GDExtensionInitializationLevel minimum_level() const { return initialization_.minimum_initialization_level; }

private:
	void *handle_ = nullptr;
	bool initialized_ = false;
	GDExtensionInitialization initialization_{};
	int top_level_ = -1; // highest level initialized
};

} // namespace host
