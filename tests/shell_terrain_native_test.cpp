// The terrain class's result builders and coordinate check, driven directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine_test_support.hpp"
#include "terrain/talmor_terrain_native.hpp"

namespace {

using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::String;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using test_support::palette;

std::string reason_of(const Dictionary &d) {
	return static_cast<String>(d["reason"]).std_str();
}

// The reason code valid() throws, or "" when it accepts the point.
std::string valid_reason(const TalmorTerrainNative &t, double x, double z) {
	return test_support::reason_of([&] { t.valid(x, z); });
}

TEST(TerrainShell, FailHasFourKeysInOrder) {
	const Dictionary d = TalmorTerrainNative::fail("some_reason");
	ASSERT_EQ(d.size(), 4);
	EXPECT_EQ(static_cast<String>(d.key_at(0)), "ok");
	EXPECT_EQ(static_cast<String>(d.key_at(1)), "known");
	EXPECT_EQ(static_cast<String>(d.key_at(2)), "status");
	EXPECT_EQ(static_cast<String>(d.key_at(3)), "reason");
	EXPECT_FALSE(static_cast<bool>(d["ok"]));
	EXPECT_FALSE(static_cast<bool>(d["known"]));
	EXPECT_EQ(static_cast<String>(d["status"]), "UNKNOWN");
	EXPECT_EQ(reason_of(d), "some_reason");
}

TEST(TerrainShell, OutputPublishesLiveEntriesOnly) {
	terrain::J j{ 1.5, -2.0, 0.25, 3.0, -0.0, 7.0, 6 };
	Dictionary d = TalmorTerrainNative::output(j);
	ASSERT_TRUE(static_cast<bool>(d["ok"]));
	const PackedFloat64Array v = d["values"];
	ASSERT_EQ(v.size(), 6);
	for (int k = 0; k < 6; ++k)
		EXPECT_EQ(std::bit_cast<uint64_t>(v[k]), std::bit_cast<uint64_t>(j[k]));

	j.size = 2;
	const PackedFloat64Array v2 = static_cast<PackedFloat64Array>(TalmorTerrainNative::output(j)["values"]);
	ASSERT_EQ(v2.size(), 2);
	EXPECT_EQ(v2[1], -2.0);
}

TEST(TerrainShell, OutputRefusesAnyNonFiniteLiveEntry) {
	// Entry 3 is a second derivative; the finite value and gradient do not save it.
	terrain::J j{ 1.0, 2.0, 3.0, NaN, 0.0, 0.0, 6 };
	EXPECT_EQ(reason_of(TalmorTerrainNative::output(j)), "nonfinite_output");
	j.f_xx = -Inf;
	EXPECT_EQ(reason_of(TalmorTerrainNative::output(j)), "nonfinite_output");
	// Beyond the live size a non-finite entry is not published, so not refused.
	j = terrain::J{ 1.0, NaN, 0.0, 0.0, 0.0, 0.0, 1 };
	EXPECT_TRUE(static_cast<bool>(TalmorTerrainNative::output(j)["ok"]));
}

TEST(TerrainShell, ValidChecksInOrder) {
	TalmorTerrainNative t;
	// Unconfigured wins over every coordinate.
	EXPECT_EQ(valid_reason(t, NaN, Inf), "context_unconfigured");

	// Seed 0 has the identity orientation, so x decides i and z decides j.
	const Dictionary c = t.configure(0, 75000.0, false, "talmor-pi8f64-v1", palette());
	ASSERT_TRUE(static_cast<bool>(c["ok"]));
	const terrain::Orientation &m = t.scalar()->orientation;
	ASSERT_EQ(m.m00, 1.0);
	ASSERT_EQ(m.m11, 1.0);

	const double floor_min = -9223372036854775808.0 * 1000.0; // quotient exactly -2^63
	struct Case {
		double x, z;
		const char *reason;
	};
	const Case cases[] = {
		{ 0.0, 0.0, "" },
		{ NaN, 0.0, "nonfinite_coordinate" },
		{ 0.0, -Inf, "nonfinite_coordinate" },
		{ -1e22, 0.0, "lattice_index_unrepresentable" },
		{ 1e22, 0.0, "lattice_index_unrepresentable" },
		{ 0.0, 9.3e21, "lattice_index_unrepresentable" },
		// An unrepresentable i is found before j's halo margin is looked at.
		{ -1e22, floor_min, "lattice_index_unrepresentable" },
		{ floor_min, 0.0, "lattice_halo_overflow" },
		{ 0.0, floor_min, "lattice_halo_overflow" },
		// The largest cells below 2^63 keep their margin: no double lies within 11 of 2^63.
		{ 9.2e21, -9.2e21, "" },
		{ std::nextafter(floor_min, 0.0), 0.0, "" },
	};
	for (const Case &k : cases) {
		EXPECT_EQ(valid_reason(t, k.x, k.z), k.reason) << "x=" << k.x << " z=" << k.z;
	}
}

TEST(TerrainShell, ConfigureComparesPaletteBits) {
	struct Case {
		int index;
		double value;
	};
	// Each +0.0 entry turned into -0.0, and a NaN, are mismatches.
	const Case cases[] = { { 1, -0.0 }, { 8, -0.0 }, { 17, -0.0 }, { 24, -0.0 }, { 31, NaN }, { 0, 0.9999999999999999 } };
	for (const Case &k : cases) {
		TalmorTerrainNative t;
		PackedFloat64Array p = palette();
		p.set(k.index, k.value);
		EXPECT_EQ(reason_of(t.configure(1, 75000.0, false, "talmor-pi8f64-v1", p)), "palette_bits_mismatch")
				<< k.index;
		EXPECT_EQ(t.scalar(), nullptr);
	}
}

} // namespace
