// Loading and unloading a library through the host: the version refusal, the
// level callbacks in order, registration order and its reverse on unload.

#include <gtest/gtest.h>

#include "engine.hpp"
#include "library.hpp"

namespace {

// Drives one fixture library through the host engine: opens it, has two initialize attempts
// refused, initializes it at version 4.5.0 and unloads it. A refused attempt must leave no class
// behind, because the later checks compare the complete class list and log.
TEST(HostLifecycle, LevelsRegistrationAndReverseUnload) {
	host::Engine &engine = host::Engine::get();
	host::Library library;
	std::string error;
	ASSERT_TRUE(library.open(TALMOR_FIXTURE_LIBRARY, error)) << error;

	engine.set_version(4, 4, 9);
	EXPECT_FALSE(library.initialize("host_fixture_init", error)) << "an engine older than 4.5.0 is refused";
	EXPECT_TRUE(engine.class_names().empty());
	engine.set_version(4, 5, 0);
	EXPECT_FALSE(library.initialize("no_such_entry", error));
	ASSERT_TRUE(library.initialize("host_fixture_init", error)) << error;
	EXPECT_EQ(library.minimum_level(), GDEXTENSION_INITIALIZATION_CORE);

	const godot::Array levels = engine.call_static("FixtureProbe", "levels", {}).value;
	ASSERT_EQ(levels.size(), 3);
	for (int64_t i = 0; i < 3; ++i) {
		EXPECT_EQ(int64_t(levels[i]), i);
	}
	EXPECT_EQ(engine.class_names(), (std::vector<std::string>{ "FixtureEarly", "FixtureProbe", "FixtureChild" }));

	// Drops what was captured so far, so the three errors read after deinitialize come from the
	// unload alone.
	engine.take_errors();
	library.deinitialize();
	EXPECT_TRUE(engine.class_names().empty());
	EXPECT_EQ(engine.class_log(), (std::vector<std::string>{ "+FixtureEarly", "+FixtureProbe", "+FixtureChild", "-FixtureChild", "-FixtureProbe", "-FixtureEarly" }));
	const std::vector<host::CapturedError> terminated = engine.take_errors();
	ASSERT_EQ(terminated.size(), 3u);
	for (int i = 0; i < 3; ++i) {
		// For i = 0, 1, 2 the expected line is 2, 1, 0: the captured line number carries the
		// level.
		EXPECT_EQ(terminated[i].line, 2 - i) << "levels leave in reverse";
		EXPECT_TRUE(terminated[i].warning);
	}
	library.close();
}

} // namespace
