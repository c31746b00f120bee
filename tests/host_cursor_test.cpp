// Crossing-run cursors through the built library, as a script gets them: the
// registration and binding, open_canonical_runs on configured and unconfigured
// terrain objects, script-created cursors and a missing engine function.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine.hpp"
#include "engine_test_support.hpp"
#include "host_test_support.hpp"
#include "library.hpp"
#include <gdextension_interface.h>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/core/error_macros.hpp>
#include <godot_cpp/godot.hpp>
#include <godot_cpp/variant/variant.hpp>

using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::String;
using godot::Variant;

namespace {

using test_support::palette;

// Opens cursors over a 12 km segment through the host engine and reads what their pulls return. A
// test builds a configured terrain with terrain(), passes it with a contract to open(), then calls
// the cursor by method name, so arguments and results all travel as Variants. Refusals come at two
// stages: an unconfigured terrain yields Nil instead of a cursor, while a bad contract, a spent
// budget or an absent engine function yields a cursor whose next_run packet carries the reason.
// The engine is a process-wide singleton, so whatever a test removes from it must be put back.
class HostCursor : public test_support::LoadedLibrary<test_support::TerrainLibrary> {
protected:
	void TearDown() override { engine().restore_services(); }

	static host::Engine &engine() { return host::Engine::get(); }
	static Variant make(const char *p_class) {
		host::CallResult r = engine().create(p_class);
		EXPECT_TRUE(r.ok) << r.error;
		return r.value;
	}
	// A true r.ok means only that the method was found and ran. A refusal by the method itself
	// arrives inside the returned Dictionary, so callers must still check "ready" or "ok".
	static Variant call(const Variant &p_object, const std::string &p_method, std::vector<Variant> p_args = {}) {
		host::CallResult r = engine().call(p_object, p_method, p_args);
		EXPECT_TRUE(r.ok) << p_method << ": " << r.error;
		return r.value;
	}
	static Variant terrain(int64_t p_seed) {
		Variant t = make("TalmorTerrainNative");
		const Dictionary d = call(t, "configure", { p_seed, 75000.0, false, "talmor-pi8f64-v1", palette() });
		EXPECT_EQ(d["ok"], Variant(true));
		return t;
	}
	static Dictionary contract(int64_t p_seed) { return test_support::contract(p_seed, 8000.0, 0.5); }
	// A 12 km segment: several owners and crossings.
	static Variant open(const Variant &p_terrain, const Dictionary &p_contract, int64_t p_budget = 100000) {
		// The length has to agree with the end points: 9000 - (-3000) = 12000, with both ends at
		// 500.
		return call(p_terrain, "open_canonical_runs",
				{ p_contract, PackedFloat64Array{ -3000.0, 500.0 }, PackedFloat64Array{ 9000.0, 500.0 }, 12000.0,
						p_budget });
	}
	// Run packets name their failure under "failure_reason"; scalar_packet answers use "reason"
	// and cannot be read with this helper.
	static std::string reason(const Dictionary &p_packet) { return String(p_packet["failure_reason"]).std_str(); }
};

TEST_F(HostCursor, RegisteredBeforeTheTerrainClassWithItsFiveMethods) {
	const std::vector<std::string> names = engine().class_names();
	// An absent name gives names.size(), so "less than size" is the test for being registered.
	const auto at = [&](const char *n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
	ASSERT_LT(at("TalmorCanonicalRuns"), static_cast<long>(names.size()));
	EXPECT_EQ(at("TalmorCanonicalRuns") + 1, at("TalmorTerrainNative"));
	// The owner kernel may be absent from the library; when registered, it must come directly
	// before the cursor class.
	if (at("TalmorOwnerKernelCR53") < static_cast<long>(names.size())) {
		EXPECT_EQ(at("TalmorOwnerKernelCR53") + 1, at("TalmorCanonicalRuns"));
	}

	const host::ClassRecord *cls = engine().find_class("TalmorCanonicalRuns");
	ASSERT_NE(cls, nullptr);
	EXPECT_EQ(cls->parent, "RefCounted");
	struct Expected {
		const char *name;
		std::vector<std::string> args;
		bool is_const;
	};
	const std::vector<Expected> methods = { { "identity", {}, true }, { "begin_pull", { "reuse_planes" }, false },
		{ "next_run", {}, false }, { "end_pull", {}, false }, { "scalar_packet", { "x", "z" }, true } };
	// Must stop the test on a mismatch, because the loop indexes both lists by position. Binding
	// order is therefore checked too.
	ASSERT_EQ(cls->methods.size(), methods.size());
	for (size_t k = 0; k < methods.size(); ++k) {
		EXPECT_EQ(cls->methods[k].name, methods[k].name);
		EXPECT_EQ(cls->methods[k].argument_names, methods[k].args);
		EXPECT_EQ(cls->methods[k].is_const(), methods[k].is_const) << methods[k].name;
	}

	const host::ClassRecord *terrain_class = engine().find_class("TalmorTerrainNative");
	ASSERT_NE(terrain_class, nullptr);
	ASSERT_EQ(terrain_class->methods.size(), 10u);
	const host::MethodRecord &open_method = terrain_class->methods.back();
	EXPECT_EQ(open_method.name, "open_canonical_runs");
	EXPECT_EQ(open_method.argument_names,
			(std::vector<std::string>{ "partition", "a_f64", "b_f64", "length_f64", "crossing_intervals" }));
	EXPECT_FALSE(open_method.is_const());
	EXPECT_EQ(open_method.return_type, static_cast<uint32_t>(Variant::OBJECT));
}

TEST_F(HostCursor, OpeningNeedsAConfiguredTerrainAndItsSeed) {
	const Variant fresh = make("TalmorTerrainNative");
	EXPECT_EQ(open(fresh, contract(0)).get_type(), Variant::NIL);
	// A refused configure leaves the object unconfigured.
	call(fresh, "configure", { int64_t{ 0 }, 75001.0, false, "talmor-pi8f64-v1", palette() });
	EXPECT_EQ(open(fresh, contract(0)).get_type(), Variant::NIL);

	Variant t = terrain(-77);
	// A seed that differs by one, -76 against -77, does not stop the opening. The cursor exists
	// and reports the mismatch on its first pull, with no inputs listed.
	const Variant other_seed = open(t, contract(-76));
	ASSERT_EQ(other_seed.get_type(), Variant::OBJECT);
	const Dictionary refused = call(other_seed, "next_run");
	EXPECT_EQ(refused["ready"], Variant(false));
	EXPECT_EQ(reason(refused), "canonical_input_contract");
	EXPECT_EQ(Dictionary(Dictionary(call(other_seed, "identity"))["inputs"]).size(), 0);

	// Two openings give independent cursors that outlive the terrain object.
	const Variant c1 = open(t, contract(-77)), c2 = open(t, contract(-77));
	ASSERT_EQ(c1.get_type(), Variant::OBJECT);
	EXPECT_NE(static_cast<godot::Object *>(c1), static_cast<godot::Object *>(c2));
	const Dictionary first = call(c1, "next_run");
	ASSERT_EQ(first["ready"], Variant(true));
	// Drops the test's reference to the terrain while both cursors still have runs to give.
	t = Variant();
	// c1 has already moved on, yet c2 starts at the first run, so the two share no position.
	EXPECT_TRUE(Dictionary(call(c2, "next_run")) == first);
	// Starts at 1 because the first run was pulled above. The closing "done" packet ends the loop
	// uncounted, and the assertion inside stops the test if a pull fails before that.
	int runs = 1;
	for (Dictionary p = call(c1, "next_run"); !bool(p["done"]); p = call(c1, "next_run")) {
		ASSERT_EQ(p["ready"], Variant(true)) << reason(p);
		++runs;
	}
	EXPECT_GE(runs, 3);
}

TEST_F(HostCursor, ZeroBudgetListsItsInputsAndFailsTheFirstPull) {
	const Variant c = open(terrain(5), contract(5), 0);
	const Dictionary inputs = Dictionary(call(c, "identity"))["inputs"];
	ASSERT_EQ(inputs.size(), 5);
	EXPECT_EQ(inputs["crossing_intervals"], Variant(int64_t{ 0 }));
	EXPECT_TRUE(Dictionary(inputs["partition"]) == contract(5));
	EXPECT_EQ(inputs["a_f64"], Variant(PackedFloat64Array{ -3000.0, 500.0 }));
	const Dictionary p = call(c, "next_run");
	EXPECT_EQ(reason(p), "crossing_interval_budget");
	// One unit of work is reported against a budget of 0, and the failure frontier still spans 0
	// to 1.
	EXPECT_EQ(p["work"], Variant(int64_t{ 1 }));
	EXPECT_EQ(p["failure_frontier_f64"], Variant(PackedFloat64Array{ 0.0, 1.0 }));
}

TEST_F(HostCursor, ScriptCreatedCursorIsNeverConfigured) {
	const Variant c = make("TalmorCanonicalRuns");
	const Dictionary id = call(c, "identity");
	EXPECT_EQ(id.size(), 4);
	EXPECT_EQ(Dictionary(id["inputs"]).size(), 0);
	const Dictionary sp = call(c, "scalar_packet", { 0.0, 0.0 });
	EXPECT_EQ(sp["ok"], Variant(false));
	EXPECT_EQ(sp["reason"], Variant("canonical_scalar_input"));
	// Unconfigured, begin_pull answers false rather than raising a call error, and end_pull can
	// still be called without a pull having begun.
	EXPECT_EQ(call(c, "begin_pull", { true }), Variant(false));
	const Dictionary p = call(c, "next_run");
	EXPECT_EQ(p["ready"], Variant(false));
	EXPECT_EQ(reason(p), "canonical_cursor_unconfigured");
	EXPECT_EQ(call(c, "end_pull").get_type(), Variant::NIL);
}

TEST_F(HostCursor, MissingEngineFunctionFailsTheOpening) {
	const Variant t = terrain(9);
	for (const char *name : { "sin", "cos", "sqrt", "floori", "pow", "lerpf", "minf" }) {
		engine().remove_utility(name);
		const Variant c = open(t, contract(9));
		// Restored before the pull, so the failure read below must have been settled while opening
		// and kept by the cursor.
		engine().restore_services();
		ASSERT_EQ(c.get_type(), Variant::OBJECT);
		EXPECT_EQ(reason(call(c, "next_run")), "canonical_kernel_or_fenv_unsupported") << name;
	}
	// The same terrain opens a working cursor once every function is back, so earlier failures
	// stay with their own cursors.
	EXPECT_EQ(Dictionary(call(open(t, contract(9)), "next_run"))["ready"], Variant(true));
}

} // namespace
