#pragma once
// The fixture of the tests that load an extension library through the host.

#include <gtest/gtest.h>

#include <string>

#include "library.hpp"

namespace test_support {

// The library under test, as the engine loads it.
struct TerrainLibrary {
	static constexpr const char *path = TALMOR_LIBRARY_PATH;
	static constexpr const char *entry = "talmor_terrain_candidate_init";
};

// The small extension that exercises the engine layer on its own.
struct FixtureLibrary {
	static constexpr const char *path = TALMOR_FIXTURE_LIBRARY;
	static constexpr const char *entry = "host_fixture_init";
};

// One library opened and initialised for a whole suite, unloaded after it.
template <class Which>
class LoadedLibrary : public testing::Test {
public:
	static inline host::Library *library = nullptr;

	static void SetUpTestSuite() {
		library = new host::Library;
		std::string error;
		if (!library->open(Which::path, error) || !library->initialize(Which::entry, error)) {
			FAIL() << error;
		}
	}
	static void TearDownTestSuite() {
		delete library;
		library = nullptr;
	}
};

} // namespace test_support
