/*
 * Checks the terrain context bit by bit: the frame it derives from a seed, the mapping between
 * world points and lattice nodes, its constant tables, its noise and its caches. Contexts of the
 * scalar and the full jet type are built from the same seed and held against each other or against
 * the free functions. Value-only noise calls leave an offset per salt in a map of the context, so
 * the size of that map in a test depends on the calls made before. Refused inputs are recognised
 * by the text of the exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "terrain/context.hpp"
#include "test_support.hpp"

using terrain::FullJet;
using terrain::Node;
using terrain::Orientation;
using terrain::ScalarJet;
using terrain::TypedContext;

namespace {

using test_support::bits;
using test_support::thrown;

void expect_orientation(const Orientation &m, double m00, double m01, double m10, double m11,
		const std::string &what) {
	// Comparing bit patterns tells -0.0 from 0.0, which the expected frames below rely on; a plain
	// == would accept either.
	EXPECT_EQ(bits(m.m00), bits(m00)) << what;
	EXPECT_EQ(bits(m.m01), bits(m01)) << what;
	EXPECT_EQ(bits(m.m10), bits(m10)) << what;
	EXPECT_EQ(bits(m.m11), bits(m11)) << what;
}

// The 32-bit value whose hash32 is v: each step of the finaliser is invertible.
std::uint32_t unhash32(std::uint32_t v) {
	// Xor with a shift of half the width is its own inverse, because the upper 16 bits pass
	// through unchanged.
	v ^= v >> 16;
	std::uint32_t inverse = 1274126177u;
	// Newton's iteration for the inverse modulo 2^32. An odd number is its own inverse in the low
	// 3 bits, and a round doubles the correct bits: 3, 6, 12, 24, 48, so the fourth round already
	// covers all 32.
	for (int k = 0; k < 5; ++k)
		inverse *= 2u - 1274126177u * inverse;
	v *= inverse;
	// Undoes v ^= v >> 13. The series ends at 26 because the next shift, 39, would leave nothing
	// of a 32-bit value.
	v ^= (v >> 13) ^ (v >> 26);
	return v;
}

} // namespace

TEST(TerrainContext, FrameOfTheFirstSeeds) {
	// u numbers the eighth of the unit interval that the orientation hash falls in; the signed
	// zeros of the matrix are part of the expected result.
	struct Case {
		std::int64_t seed;
		int u;
		double m00, m01, m10, m11;
	};
	const Case cases[] = { { 0, 0, 1.0, 0.0, 0.0, 1.0 },
		{ 1, 6, 1.0, 0.0, -0.0, -1.0 },
		{ 2, 5, -0.0, -1.0, -1.0, 0.0 },
		{ 3, 2, -1.0, 0.0, 0.0, -1.0 } };
	for (const Case &c : cases) {
		const std::string what = "seed " + std::to_string(c.seed);
		EXPECT_EQ(static_cast<int>(terrain::unit_hash(c.seed, 0, 0, 0x4caf) * 8.0), c.u) << what;
		const TypedContext<ScalarJet> s(c.seed);
		const TypedContext<FullJet> f(c.seed);
		expect_orientation(s.orientation, c.m00, c.m01, c.m10, c.m11, what);
		expect_orientation(f.orientation, c.m00, c.m01, c.m10, c.m11, what);
		// A hash between 0 and 1 puts the origin between -500 and 500 on both axes, at most half a
		// cell of 1000 from world zero.
		const double ox = (terrain::unit_hash(c.seed, 0, 0, 0x4cb0) + (-0.5)) * 1000.0;
		const double oz = (terrain::unit_hash(c.seed, 0, 0, 0x4cb1) + (-0.5)) * 1000.0;
		EXPECT_EQ(bits(s.origin.x), bits(ox)) << what;
		EXPECT_EQ(bits(s.origin.z), bits(oz)) << what;
		EXPECT_EQ(bits(f.origin.x), bits(ox)) << what;
		EXPECT_EQ(bits(f.origin.z), bits(oz)) << what;
	}
	// Seed 0 has the identity frame and an origin with two positive coordinates, so world (0, 0)
	// lies below node (0, 0) on both axes and falls into cell (-1, -1).
	const TypedContext<ScalarJet> zero(0);
	EXPECT_GT(zero.origin.x, 0.0);
	EXPECT_GT(zero.origin.z, 0.0);
	EXPECT_EQ(zero.world_to_cell(0.0, 0.0), (Node{ -1, -1 }));
	const terrain::WorldPoint east = zero.node_to_world(1, 0);
	EXPECT_EQ(east.x, 1000.0 + zero.origin.x);
	EXPECT_EQ(east.z, zero.origin.z);
}

// Eight times a hash of 1.0 is 8, one past the 0 to 7 that smaller hashes reach, so this end point
// needs a frame of its own.
TEST(TerrainContext, HashOfExactlyOneGivesTheEighthFrame) {
	expect_orientation(terrain::frame_orientation(1.0), -0.0, 1.0, 1.0, 0.0, "hash 1.0");
	// The seed whose orientation hash is exactly 1.0, and one with the same low 32 bits.
	const std::int64_t seed = static_cast<std::int64_t>(unhash32(0xffffffffu) ^ 0x4cafu);
	// The frames below prove nothing unless the hash is exactly 1.0, so the test stops here if the
	// inverse or the mixing of the key no longer fits.
	ASSERT_EQ(terrain::unit_hash(seed, 0, 0, 0x4caf), 1.0);
	const TypedContext<ScalarJet> a(seed);
	// Subtracting a multiple of 2^32 keeps the low 32 bits of the seed, so both the frame and the
	// origin must come out the same.
	const TypedContext<FullJet> b(seed - (std::int64_t{ 5 } << 32));
	expect_orientation(a.orientation, -0.0, 1.0, 1.0, 0.0, "u = 8");
	expect_orientation(b.orientation, -0.0, 1.0, 1.0, 0.0, "u = 8, high bits differ");
	EXPECT_EQ(bits(a.origin.x), bits(b.origin.x));
	EXPECT_EQ(bits(a.origin.z), bits(b.origin.z));
}

TEST(TerrainContext, FrameMappingsInvertEachOther) {
	std::mt19937_64 rng(7);
	for (int s = 0; s < 3000; ++s) {
		const auto seed = static_cast<std::int64_t>(rng());
		const TypedContext<ScalarJet> c(seed);
		const terrain::WorldPoint p = c.node_to_world(-3, 5);
		ASSERT_EQ(c.world_to_cell(p.x, p.z), (Node{ -3, 5 })) << seed;
		// A node itself can round into a neighbouring cell; a cell's centre never does.
		for (int k = 0; k < 20; ++k) {
			const auto i = static_cast<std::int64_t>(rng() % 2000001) - 1000000;
			const auto j = static_cast<std::int64_t>(rng() % 2000001) - 1000000;
			const terrain::WorldPoint a = c.node_to_world(i, j);
			// Node (i + 1, j + 1) is the opposite corner of cell (i, j), so the mean of the two
			// points is the cell's centre whichever way the frame turns or mirrors.
			const terrain::WorldPoint b = c.node_to_world(i + 1, j + 1);
			ASSERT_EQ(c.world_to_cell((a.x + b.x) * 0.5, (a.z + b.z) * 0.5), (Node{ i, j })) << seed;
			const Node n = c.world_to_cell(a.x, a.z);
			ASSERT_LE(std::abs(n.i - i), 1);
			ASSERT_LE(std::abs(n.j - j), 1);
		}
	}
	const TypedContext<ScalarJet> c(0);
	// Both inputs must be refused instead of turning into an arbitrary cell index.
	EXPECT_EQ(thrown([&] { c.world_to_cell(1e300, 0.0); }), "lattice_index_unrepresentable");
	EXPECT_EQ(thrown([&] { c.world_to_cell(0.0, std::nan("")); }), "lattice_index_unrepresentable");
}

TEST(TerrainContext, ConstructionAndClearingTheRangeCaches) {
	TypedContext<FullJet> c(12345);
	EXPECT_EQ(c.seed, 12345);
	EXPECT_EQ(c.province_scale, 75000.0);
	EXPECT_FALSE(c.legacy);
	for (std::size_t k = 0; k < 32; ++k)
		EXPECT_EQ(bits(c.palette[k]), bits(terrain::PALETTE_BITS[k]));
	EXPECT_EQ(c.range_support_halo, -1);
	EXPECT_EQ(c.range_support_cell, (Node{ 0, 0 }));
	EXPECT_TRUE(c.node_cache.empty() && c.edge_cache.empty() && c.noise_offset_cache.empty());

	c.node_cache[{ 1, 2 }] = 3.0;
	c.edge_cache[{ 1, 2, 0 }] = terrain::Edge{};
	c.range_support_nodes.push_back({ 1, 2 });
	c.range_support_points.push_back({ 3.0, 4.0 });
	c.range_support_cell = { 7, -8 };
	c.range_support_halo = 6;
	// Stores the offset for salt 99, the one cache entry that has to outlive the clearing.
	const double v = c._noise_s(10.0, 20.0, 500.0, 99);
	c.clear_range_caches();
	EXPECT_TRUE(c.node_cache.empty() && c.edge_cache.empty());
	EXPECT_TRUE(c.range_support_nodes.empty() && c.range_support_points.empty());
	EXPECT_EQ(c.range_support_halo, -1);
	// Clearing empties the lists and sets the halo to -1 but leaves the cell at its last value, so
	// the cell alone does not tell whether the lists are filled.
	EXPECT_EQ(c.range_support_cell, (Node{ 7, -8 }));
	ASSERT_EQ(c.noise_offset_cache.size(), 1u);
	EXPECT_EQ(bits(c._noise_s(10.0, 20.0, 500.0, 99)), bits(v));
}

TEST(TerrainContext, PaletteIsSixteenUnitVectors) {
	EXPECT_EQ(bits(terrain::PALETTE_BITS[2]), 0x3fed906bcf328d46u);
	EXPECT_EQ(bits(terrain::PALETTE_BITS[3]), 0x3fd87de2a6aea963u);
	EXPECT_EQ(bits(terrain::PALETTE_BITS[4]), 0x3fe6a09e667f3bcdu);
	EXPECT_EQ(bits(terrain::PALETTE_BITS[16]), 0xbff0000000000000u);
	for (double g : terrain::PALETTE_BITS) {
		if (g == 0.0) {
			EXPECT_EQ(bits(g), 0u) << "every zero is +0.0";
		}
	}
	// Cosine and sine lie interleaved in steps of 22.5 degrees; entry 16 is thus the cosine of 180
	// degrees, -1. The tolerance allows for the rounded angle: std::sin of the double nearest pi
	// gives about 1.2e-16, not 0.
	for (int k = 0; k < 16; ++k) {
		const double angle = k * (std::numbers::pi / 8.0);
		EXPECT_NEAR(terrain::PALETTE_BITS[2 * k], std::cos(angle), 1e-15) << k;
		EXPECT_NEAR(terrain::PALETTE_BITS[2 * k + 1], std::sin(angle), 1e-15) << k;
	}
	for (int k = 0; k < 12; ++k) {
		const double angle = k * (std::numbers::pi / 6.0);
		EXPECT_NEAR(terrain::REGIONAL_HEIGHT_KERNEL_OFFSETS[k][0], std::cos(angle), 1e-15) << k;
		EXPECT_NEAR(terrain::REGIONAL_HEIGHT_KERNEL_OFFSETS[k][1], std::sin(angle), 1e-15) << k;
	}
	// Four axes cover half a turn, at 0, 45, 90 and 135 degrees, while the twelve offsets above go
	// all the way round in steps of 30.
	for (int k = 0; k < 4; ++k) {
		const double angle = k * (std::numbers::pi / 4.0);
		EXPECT_NEAR(terrain::RECIPE_DIRECTION_AXES[k][0], std::cos(angle), 1e-15) << k;
		EXPECT_NEAR(terrain::RECIPE_DIRECTION_AXES[k][1], std::sin(angle), 1e-15) << k;
	}
}

TEST(TerrainContext, CachedNoiseEqualsTheUncachedRoutine) {
	TypedContext<ScalarJet> s(-77);
	TypedContext<FullJet> f(-77);
	std::mt19937_64 rng(11);
	std::uniform_real_distribution<double> coord(-3e5, 3e5);
	const std::int64_t salts[] = { 11000, 12003, 13002, -100000, 1, std::int64_t{ 1 } << 40 };
	for (int n = 0; n < 20000; ++n) {
		const double x = coord(rng), z = coord(rng);
		// Wavelengths run from 100 to 9700. As 97 and 6 share no factor, the loop meets all 582
		// pairs of wavelength and salt.
		const double scale = 100.0 * static_cast<double>(1 + n % 97);
		const std::int64_t salt = salts[n % 6];
		const double cached = s._noise_s(x, z, scale, salt);
		ASSERT_EQ(bits(cached),
				bits(terrain::lattice_noise_value<terrain::CheckedFloor>(x, z, scale, salt, -77,
						terrain::PALETTE_BITS)));
		ASSERT_EQ(bits(cached), bits(s._seed_noise_jet(x, z, scale, salt, 1, s.seed)));
		ASSERT_EQ(bits(cached), bits(f._seed_noise_jet(x, z, scale, salt, 1, f.seed).f));
		ASSERT_EQ(bits(cached), bits(f._seed_noise_jet(x, z, scale, salt, 6, f.seed).f));
		ASSERT_EQ(bits(cached), bits(f._noise_s(x, z, scale, salt)));
	}
	// Six salts leave six entries after 20000 points: neither the point nor the wavelength is part
	// of the key.
	EXPECT_EQ(s.noise_offset_cache.size(), 6u);
	// Keyed by the whole salt: equal low 32 bits give two entries with equal contents.
	s._noise_s(1.0, 2.0, 3.0, 5);
	s._noise_s(1.0, 2.0, 3.0, 5 + (std::int64_t{ 1 } << 32));
	EXPECT_EQ(s.noise_offset_cache.size(), 8u);
	EXPECT_EQ(bits(s.noise_offset_cache[5].f), bits(s.noise_offset_cache[5 + (std::int64_t{ 1 } << 32)].f));
	// The cached offset borrows a jet of size 2 as a pair, with the x offset in f and the z offset
	// in f_x.
	EXPECT_EQ(s.noise_offset_cache[5].size, 2);
}

TEST(TerrainContext, NoiseRefusals) {
	TypedContext<ScalarJet> s(3);
	TypedContext<FullJet> f(3);
	// Salt 4242 is new to this context, so the entry found afterwards can only come from the call
	// that threw.
	EXPECT_EQ(thrown([&] { s._noise_s(1e300, 0.0, 1.0, 4242); }), "lattice_index_unrepresentable");
	// The offset inserted before the throw stays, and equals the uncached offset.
	ASSERT_EQ(s.noise_offset_cache.count(4242), 1u);
	const terrain::NoiseOffset o = terrain::noise_offset(4242, 3);
	EXPECT_EQ(bits(s.noise_offset_cache[4242].f), bits(o.ox));
	EXPECT_EQ(bits(s.noise_offset_cache[4242].f_x), bits(o.oz));
	// The point is an ordinary one, so this refusal comes from the size 3; the calls after it use
	// accepted sizes and fail on the coordinate.
	EXPECT_EQ(thrown([&] { f._seed_noise_jet(0.0, 0.0, 1.0, 0, 3, 3); }), "reference_assertion");
	EXPECT_EQ(thrown([&] { f._seed_noise_jet(1e300, 0.0, 1.0, 0, 6, 3); }),
			"lattice_index_unrepresentable");
	EXPECT_EQ(thrown([&] { f._seed_noise_jet(std::nan(""), 0.0, 1.0, 0, 1, 3); }),
			"lattice_index_unrepresentable");
	EXPECT_EQ(thrown([&] { s._seed_noise_jet(0.0, 1e300, 1.0, 0, 1, 3); }),
			"lattice_index_unrepresentable");
}
