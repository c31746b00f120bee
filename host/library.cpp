#include "library.hpp"

#include <dlfcn.h>

#include "engine.hpp"

namespace host {

Library::~Library() {
	deinitialize();
	close();
}

bool Library::open(const std::string &p_path, std::string &r_error) {
	if (handle_) {
		r_error = "a library is already open";
		return false;
	}
	handle_ = dlopen(p_path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle_) {
		const char *why = dlerror();
		r_error = "cannot load " + p_path + ": " + (why ? why : "unknown error");
		return false;
	}
	return true;
}

bool Library::initialize(const std::string &p_entry, std::string &r_error) {
	if (!handle_) {
		r_error = "no library loaded";
		return false;
	}
	if (initialized_) {
		r_error = "library already initialized";
		return false;
	}
	auto entry = reinterpret_cast<GDExtensionInitializationFunction>(dlsym(handle_, p_entry.c_str()));
	if (!entry) {
		r_error = "no entry symbol " + p_entry;
		return false;
	}
	initialization_ = GDExtensionInitialization{};
	if (!entry(Engine::get().proc_address(), this, &initialization_) || !initialization_.initialize) {
		r_error = "entry " + p_entry + " refused to load";
		return false;
	}
	initialized_ = true;
	const int first = initialization_.minimum_initialization_level;
	for (int level = first < 0 ? 0 : first; level <= GDEXTENSION_INITIALIZATION_SCENE; ++level) {
		initialization_.initialize(initialization_.userdata, static_cast<GDExtensionInitializationLevel>(level));
		top_level_ = level;
	}
	return true;
}

void Library::deinitialize() {
	if (!initialized_) {
		return;
	}
	const int first = initialization_.minimum_initialization_level;
	for (int level = top_level_; level >= first && level >= 0; --level) {
		if (initialization_.deinitialize) {
			initialization_.deinitialize(initialization_.userdata, static_cast<GDExtensionInitializationLevel>(level));
		}
	}
	top_level_ = -1;
	initialized_ = false;
}

void Library::close() {
	if (!handle_) {
		return;
	}
	// Objects still alive need the library's code to be destroyed.
	if (Engine::get().live_objects() == 0) {
		dlclose(handle_);
	}
	handle_ = nullptr;
}

} // namespace host
