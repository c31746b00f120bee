// TalmorTerrainNative through the built library, loaded by the host as the
// engine loads it: registration and binding, configure and identity, every
// refusal, the allocator reclaim on and off the main thread, and the shapes of
// the sampling methods' answers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "library.hpp"
#include "terrain/tuning.hpp"

namespace {

using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::String;
using godot::Variant;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

PackedFloat64Array palette() {
	PackedFloat64Array p;
	for (double v : terrain::PALETTE_BITS)
		p.push_back(v);
	return p;
}

std::vector<std::string> keys(const Dictionary &d) {
	std::vector<std::string> k;
	for (int64_t i = 0; i < d.size(); ++i)
		k.push_back(static_cast<String>(d.key_at(i)).std_str());
	return k;
}

std::string text(const Variant &v) {
	return static_cast<String>(v).std_str();
}

class HostTerrain : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		std::string error;
		ASSERT_TRUE(library().open(TALMOR_LIBRARY_PATH, error)) << error;
		ASSERT_TRUE(library().initialize("talmor_terrain_candidate_init", error)) << error;
	}
	static void TearDownTestSuite() {
		library().deinitialize();
		library().close();
	}
	static host::Library &library() {
		static host::Library l;
		return l;
	}
	static host::Engine &engine() { return host::Engine::get(); }

	void TearDown() override { engine().restore_services(); }

	static Variant create() {
		host::CallResult r = engine().create("TalmorTerrainNative");
		EXPECT_TRUE(r.ok) << r.error;
		return r.value;
	}
	static Variant configured(int64_t seed) {
		Variant t = create();
		const Dictionary d = call(t, "configure", { seed, 75000.0, false, "talmor-pi8f64-v1", palette() });
		EXPECT_TRUE(static_cast<bool>(d["ok"]));
		return t;
	}
	static Variant call(const Variant &object, const std::string &method, const std::vector<Variant> &args) {
		host::CallResult r = engine().call(object, method, args);
		EXPECT_TRUE(r.ok) << method << ": " << r.error;
		return r.value;
	}
	static std::string reason(const Variant &object, const std::string &method, const std::vector<Variant> &args) {
		const Dictionary d = call(object, method, args);
		EXPECT_FALSE(static_cast<bool>(d["ok"])) << method;
		EXPECT_EQ(keys(d), (std::vector<std::string>{ "ok", "known", "status", "reason" }));
		return text(d["reason"]);
	}
	static Dictionary reclaim() {
		host::CallResult r = engine().call_static("TalmorTerrainNative", "reclaim_allocator", {});
		EXPECT_TRUE(r.ok) << r.error;
		return r.value;
	}
};

TEST_F(HostTerrain, RegistrationAndBinding) {
	const std::vector<std::string> classes = engine().class_names();
	ASSERT_GE(classes.size(), 2u);
	EXPECT_EQ(classes.front(), "TalmorNoiseNative");
	EXPECT_EQ(classes.back(), "TalmorTerrainNative");

	const host::ClassRecord *cls = engine().find_class("TalmorTerrainNative");
	ASSERT_NE(cls, nullptr);
	EXPECT_EQ(cls->parent, "RefCounted");
	struct Bound {
		const char *name;
		std::vector<std::string> args;
	};
	const Bound expected[] = {
		{ "configure", { "seed", "province_scale", "legacy", "profile", "palette" } },
		{ "identity", {} },
		{ "reclaim_allocator", {} },
		{ "raw_sample", { "x", "z" } },
		{ "raw_jet", { "x", "z" } },
		{ "raw_row", { "x0", "z", "count", "spacing" } },
		{ "controls", { "x", "z", "size" } },
		{ "range_geometry", { "x", "z", "size", "halo" } },
		{ "clear_cache", {} },
	};
	ASSERT_GE(cls->methods.size(), 9u);
	for (std::size_t i = 0; i < 9; ++i) {
		EXPECT_EQ(cls->methods[i].name, expected[i].name) << i;
		EXPECT_EQ(cls->methods[i].argument_names, expected[i].args) << expected[i].name;
		EXPECT_EQ(cls->methods[i].is_static(), i == 2) << expected[i].name;
		EXPECT_EQ(cls->methods[i].is_const(), i == 1) << expected[i].name;
	}
}

TEST_F(HostTerrain, IdentityAndConfigure) {
	Variant t = create();
	const std::vector<std::string> identity_keys{ "schema", "reference_fingerprint", "numerical_profile",
		"production_eligible", "native_activation", "configured" };
	Dictionary id = call(t, "identity", {});
	EXPECT_EQ(keys(id), identity_keys);
	EXPECT_EQ(text(id["schema"]), "talmor-native-terrain-candidate-v1");
	EXPECT_EQ(text(id["numerical_profile"]), "talmor-pi8f64-v1");
	const std::string fingerprint = text(id["reference_fingerprint"]);
	EXPECT_EQ(fingerprint.size(), 64u);
	EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
	EXPECT_FALSE(static_cast<bool>(id["production_eligible"]));
	EXPECT_FALSE(static_cast<bool>(id["native_activation"]));
	EXPECT_FALSE(static_cast<bool>(id["configured"]));

	// Every refusal leaves the object unconfigured; the palette is compared last.
	PackedFloat64Array short_palette = palette();
	short_palette.resize(31);
	PackedFloat64Array long_palette = palette();
	long_palette.push_back(0.0);
	PackedFloat64Array signed_zero = palette();
	signed_zero.set(1, -0.0);
	struct Case {
		double province_scale;
		bool legacy;
		const char *profile;
		PackedFloat64Array palette;
		const char *reason;
	};
	const Case cases[] = {
		{ std::nextafter(75000.0, 0.0), false, "talmor-pi8f64-v1", palette(), "unsupported_configuration" },
		{ std::nextafter(75000.0, 1e9), false, "talmor-pi8f64-v1", palette(), "unsupported_configuration" },
		{ NaN, false, "talmor-pi8f64-v1", palette(), "unsupported_configuration" },
		{ 75000.0, true, "talmor-pi8f64-v1", palette(), "unsupported_configuration" },
		{ 75000.0, false, "talmor-pi8f64-v2", palette(), "unsupported_configuration" },
		{ 75000.0, false, "", palette(), "unsupported_configuration" },
		{ 75000.0, false, "talmor-pi8f64-v1", short_palette, "unsupported_configuration" },
		{ 75000.0, false, "talmor-pi8f64-v1", long_palette, "unsupported_configuration" },
		{ 75000.0, true, "talmor-pi8f64-v1", signed_zero, "unsupported_configuration" },
		{ 75000.0, false, "talmor-pi8f64-v1", signed_zero, "palette_bits_mismatch" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(reason(t, "configure", { int64_t{ 7 }, c.province_scale, c.legacy, c.profile, c.palette }), c.reason)
				<< c.province_scale << " " << c.profile;
		EXPECT_FALSE(static_cast<bool>(Dictionary(call(t, "identity", {}))["configured"]));
	}

	const Dictionary ok = call(t, "configure", { int64_t{ -1 }, 75000.0, false, "talmor-pi8f64-v1", palette() });
	std::vector<std::string> configured_keys = identity_keys;
	configured_keys.push_back("ok");
	EXPECT_EQ(keys(ok), configured_keys);
	EXPECT_TRUE(static_cast<bool>(ok["configured"]));
	EXPECT_TRUE(static_cast<bool>(ok["ok"]));
	EXPECT_EQ(text(ok["reference_fingerprint"]), fingerprint);
	id = call(t, "identity", {});
	EXPECT_EQ(keys(id), identity_keys);
	EXPECT_TRUE(static_cast<bool>(id["configured"]));

	// A second configure is refused whatever its arguments, and the first context stays.
	const Dictionary before = call(t, "raw_sample", { 1234.5, -987.25 });
	EXPECT_EQ(reason(t, "configure", { int64_t{ -1 }, 75000.0, false, "talmor-pi8f64-v1", palette() }),
			"immutable_context_already_configured");
	EXPECT_EQ(reason(t, "configure", { int64_t{ 3 }, NaN, true, "x", PackedFloat64Array() }),
			"immutable_context_already_configured");
	const Dictionary after = call(t, "raw_sample", { 1234.5, -987.25 });
	EXPECT_EQ(static_cast<PackedFloat64Array>(after["values"]), static_cast<PackedFloat64Array>(before["values"]));
}

TEST_F(HostTerrain, UnconfiguredSamplers) {
	Variant t = create();
	EXPECT_EQ(reason(t, "raw_sample", { NaN, 0.0 }), "context_unconfigured");
	EXPECT_EQ(reason(t, "raw_jet", { Inf, NaN }), "context_unconfigured");
	EXPECT_EQ(reason(t, "raw_row", { NaN, 0.0, int64_t{ 4 }, 1.0 }), "context_unconfigured");
	// Validation comes before the size and halo checks.
	EXPECT_EQ(reason(t, "controls", { 0.0, 0.0, int64_t{ 3 } }), "context_unconfigured");
	EXPECT_EQ(reason(t, "range_geometry", { 1.0, 1.0, int64_t{ 2 }, int64_t{ 8 } }), "context_unconfigured");
	// The row shape is checked before anything else.
	EXPECT_EQ(reason(t, "raw_row", { 0.0, 0.0, int64_t{ 0 }, 1.0 }), "invalid_row_shape");
	EXPECT_EQ(reason(t, "raw_row", { 0.0, 0.0, int64_t{ 4 }, NaN }), "invalid_row_shape");
	EXPECT_TRUE(call(t, "clear_cache", {}).get_type() == Variant::NIL);
	EXPECT_FALSE(static_cast<bool>(Dictionary(call(t, "identity", {}))["configured"]));
}

TEST_F(HostTerrain, SamplerChecks) {
	Variant t = configured(0);
	EXPECT_EQ(reason(t, "raw_sample", { Inf, 0.0 }), "nonfinite_coordinate");
	EXPECT_EQ(reason(t, "raw_jet", { 0.0, NaN }), "nonfinite_coordinate");
	EXPECT_EQ(reason(t, "raw_sample", { -9223372036854775808.0 * 1000.0, 0.0 }), "lattice_halo_overflow");
	EXPECT_EQ(reason(t, "raw_jet", { 0.0, 1e22 }), "lattice_index_unrepresentable");
	EXPECT_EQ(reason(t, "controls", { 0.0, 0.0, int64_t{ 3 } }), "unsupported_jet_size");
	EXPECT_EQ(reason(t, "controls", { 0.0, 0.0, int64_t{ (1ll << 32) + 1 } }), "unsupported_jet_size");
	EXPECT_EQ(reason(t, "range_geometry", { 0.0, 0.0, int64_t{ 2 }, int64_t{ 8 } }), "jet_size");
	EXPECT_EQ(reason(t, "range_geometry", { 0.0, 0.0, int64_t{ 1 }, int64_t{ 8 } }), "unsupported_halo");
	for (int64_t halo : { 7, 8, -6, 14 }) {
		EXPECT_EQ(reason(t, "range_geometry", { 0.0, 0.0, int64_t{ 6 }, halo }), "unsupported_halo") << halo;
	}
}

TEST_F(HostTerrain, RowShapes) {
	Variant t = configured(1);
	for (int64_t count : { int64_t{ 0 }, int64_t{ -1 }, int64_t{ 2050 }, std::numeric_limits<int64_t>::min() }) {
		EXPECT_EQ(reason(t, "raw_row", { 0.0, 0.0, count, 1.0 }), "invalid_row_shape") << count;
	}
	for (double spacing : { 0.0, -0.0, -1.0, NaN, Inf, -Inf }) {
		EXPECT_EQ(reason(t, "raw_row", { 0.0, 0.0, int64_t{ 3 }, spacing }), "invalid_row_shape") << spacing;
	}
	// The last point decides before any point is sampled.
	EXPECT_EQ(reason(t, "raw_row", { 0.0, 0.0, int64_t{ 2 }, 1e25 }), "lattice_index_unrepresentable");
	EXPECT_EQ(reason(t, "raw_row", { 0.0, Inf, int64_t{ 2 }, 1.0 }), "nonfinite_coordinate");

	const Dictionary longest = call(t, "raw_row", { -40000.0, 1500.0, int64_t{ 2049 }, 0.5 });
	EXPECT_EQ(keys(longest), (std::vector<std::string>{ "ok", "values" }));
	EXPECT_EQ(static_cast<PackedFloat64Array>(longest["values"]).size(), 4098);

	// Every point of a row is the raw sample at that point, count 1 included.
	const double x0 = -60000.0, z = 20500.0, spacing = 937.5;
	const int64_t count = 96;
	const PackedFloat64Array row = Dictionary(call(t, "raw_row", { x0, z, count, spacing }))["values"];
	ASSERT_EQ(row.size(), 2 * count);
	Variant other = configured(1);
	for (int64_t i = 0; i < count; ++i) {
		const double x = static_cast<double>(i) * spacing + x0;
		const PackedFloat64Array s = Dictionary(call(other, "raw_sample", { x, z }))["values"];
		ASSERT_EQ(s.size(), 2);
		EXPECT_EQ(std::bit_cast<uint64_t>(row[2 * i]), std::bit_cast<uint64_t>(s[0])) << i;
		EXPECT_EQ(std::bit_cast<uint64_t>(row[2 * i + 1]), std::bit_cast<uint64_t>(s[1])) << i;
		const PackedFloat64Array one = Dictionary(call(t, "raw_row", { x, z, int64_t{ 1 }, 3.0 }))["values"];
		EXPECT_EQ(one, s) << i;
	}
}

TEST_F(HostTerrain, AnswerShapes) {
	Variant t = configured(2);
	const Dictionary jet = call(t, "raw_jet", { 15000.0, -22000.0 });
	EXPECT_EQ(keys(jet), (std::vector<std::string>{ "ok", "values" }));
	EXPECT_EQ(static_cast<PackedFloat64Array>(jet["values"]).size(), 6);

	const std::vector<std::string> fields{
		"valley", "contour_valley", "floodplain", "dramatic", "plateau",
		"plains_weight", "hills_weight", "plateau_weight", "mountains_weight", "foothills_weight",
		"province01", "local_height", "valley_floor", "valley_blend", "woodland",
		"resources"
	};
	const Dictionary c1 = Dictionary(call(t, "controls", { 15000.0, -22000.0, int64_t{ 1 } }))["values"];
	const Dictionary c6 = Dictionary(call(t, "controls", { 15000.0, -22000.0, int64_t{ 6 } }))["values"];
	EXPECT_EQ(keys(c1), fields);
	EXPECT_EQ(keys(c6), fields);
	for (const std::string &f : fields) {
		ASSERT_EQ(c1[f.c_str()].get_type(), Variant::FLOAT) << f;
		const PackedFloat64Array six = c6[f.c_str()];
		ASSERT_EQ(six.size(), 6) << f;
		EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(c1[f.c_str()])), std::bit_cast<uint64_t>(six[0])) << f;
	}

	const Dictionary g1 = call(t, "range_geometry", { 15000.0, -22000.0, int64_t{ 1 }, int64_t{ 6 } });
	EXPECT_EQ(keys(g1), (std::vector<std::string>{ "ok", "height", "occupied", "crest", "all_occupied" }));
	EXPECT_EQ(static_cast<PackedFloat64Array>(g1["height"]).size(), 1);
	EXPECT_EQ(g1["all_occupied"].get_type(), Variant::BOOL);
	const Dictionary g6 = call(t, "range_geometry", { 15000.0, -22000.0, int64_t{ 6 }, int64_t{ 6 } });
	const Dictionary g10 = call(t, "range_geometry", { 15000.0, -22000.0, int64_t{ 6 }, int64_t{ 10 } });
	for (const char *k : { "height", "occupied", "crest" }) {
		EXPECT_EQ(static_cast<PackedFloat64Array>(g6[k]).size(), 6);
		EXPECT_EQ(static_cast<PackedFloat64Array>(g6[k]), static_cast<PackedFloat64Array>(g10[k])) << k;
	}
}

TEST_F(HostTerrain, ReclaimAllocator) {
	const std::vector<std::string> refused{ "schema", "attempted", "supported", "thread_caller_id", "status", "reason" };
	const std::vector<std::string> completed{ "schema", "attempted", "supported", "thread_caller_id",
		"status", "return", "errno", "duration_ns" };
	// On the engine's main thread.
	Dictionary d = reclaim();
	EXPECT_EQ(keys(d), refused);
	EXPECT_EQ(text(d["schema"]), "talmor-allocator-reclaim-v1");
	EXPECT_FALSE(static_cast<bool>(d["attempted"]));
	EXPECT_TRUE(static_cast<bool>(d["supported"]));
	EXPECT_EQ(d["thread_caller_id"].get_type(), Variant::INT);
	EXPECT_EQ(static_cast<int64_t>(d["thread_caller_id"]), static_cast<int64_t>(engine().main_thread_id()));
	EXPECT_EQ(text(d["status"]), "REFUSED");
	EXPECT_EQ(text(d["reason"]), "allocator_reclaim_requires_worker");

	// From a worker: "attempted" turns true in its second place.
	uint64_t worker_id = 0;
	std::thread worker([&] {
		worker_id = host::Engine::current_thread_id();
		d = reclaim();
	});
	worker.join();
	EXPECT_EQ(keys(d), completed);
	EXPECT_TRUE(static_cast<bool>(d["attempted"]));
	EXPECT_EQ(static_cast<int64_t>(d["thread_caller_id"]), static_cast<int64_t>(worker_id));
	EXPECT_NE(worker_id, engine().main_thread_id());
	EXPECT_EQ(text(d["status"]), "COMPLETED");
	for (const char *k : { "return", "errno", "duration_ns" })
		EXPECT_EQ(d[k].get_type(), Variant::INT) << k;
	EXPECT_GE(static_cast<int64_t>(d["duration_ns"]), 0);

	// Without an OS singleton nothing tells the threads apart: refused, caller id 0.
	engine().remove_singleton("OS");
	std::thread orphan([&] { d = reclaim(); });
	orphan.join();
	EXPECT_EQ(keys(d), refused);
	EXPECT_EQ(static_cast<int64_t>(d["thread_caller_id"]), 0);
	EXPECT_EQ(text(d["status"]), "REFUSED");
}

} // namespace
