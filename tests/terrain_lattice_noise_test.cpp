/*
 * Tests the gradient noise on its own, without a context: a value form, a jet form and two
 * policies for turning a coordinate into a lattice index. Random points, wavelengths, salts and
 * seeds show that the forms agree in their bits and that the derivatives match central
 * differences. Further tests fix the behaviour at the limits: coordinates no index can hold, hash
 * inputs that differ above bit 31, and hashes at the borders between gradients.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "terrain/lattice_noise.hpp"
#include "terrain/tuning.hpp"
#include "test_support.hpp"

using terrain::CheckedFloor;
using terrain::J;
using terrain::UncheckedFloor;

namespace {

using test_support::bits;
using test_support::thrown;

struct Sample {
	double x, z, scale;
	std::int64_t salt, seed;
};

// A fixed start value makes a run repeatable. All draws share one engine, so an extra draw shifts
// the samples that follow it.
struct Generator {
	std::mt19937_64 rng{ 0x5eed };
	double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
	Sample next() {
		// Uniform in the logarithm, so wavelengths from 1 to 10 turn up as often as those from
		// 10000 to 100000.
		const double scale = std::exp(uniform(0.0, std::log(100000.0)));
		// Braces evaluate their elements from left to right, which fixes the order of the draws;
		// function arguments would not.
		return { uniform(-2e6, 2e6), uniform(-2e6, 2e6), scale, static_cast<std::int64_t>(rng()),
			static_cast<std::int64_t>(rng()) };
	}
	// Entries between -2 and 2 are not unit vectors, so agreement on this table cannot rest on
	// properties of the built-in one.
	std::array<double, 32> table() {
		std::array<double, 32> g;
		for (double &v : g)
			v = uniform(-2.0, 2.0);
		return g;
	}
};

} // namespace

TEST(TerrainLatticeNoise, ValueFormEqualsTheValueEntryOfTheJet) {
	Generator gen;
	const std::array<double, 32> random_table = gen.table();
	for (int n = 0; n < 20000; ++n) {
		const Sample s = gen.next();
		// Odd rounds use the built-in table, even rounds the random one.
		const auto &g = n % 2 ? terrain::PALETTE_BITS : random_table;
		const double v = terrain::lattice_noise_value<CheckedFloor>(s.x, s.z, s.scale, s.salt, s.seed, g);
		const J j1 = terrain::lattice_noise<CheckedFloor>(s.x, s.z, s.scale, s.salt, 1, s.seed, g);
		const J j6 = terrain::lattice_noise<CheckedFloor>(s.x, s.z, s.scale, s.salt, 6, s.seed, g);
		ASSERT_EQ(bits(v), bits(j6.f)) << n;
		ASSERT_EQ(bits(v), bits(j1.f)) << n;
		ASSERT_EQ(j1.size, 1);
		// A jet of size 1 leaves its derivative entries at +0.0; the two joined here stand for the
		// first and the second order.
		ASSERT_EQ(bits(j1.f_x) | bits(j1.f_xx), 0u);
		// Where both floors accept the point they give the same bits.
		const J u6 = terrain::lattice_noise<UncheckedFloor>(s.x, s.z, s.scale, s.salt, 6, s.seed, g);
		for (std::size_t e = 0; e < 6; ++e)
			ASSERT_EQ(bits(u6[e]), bits(j6[e])) << n;
	}
}

TEST(TerrainLatticeNoise, JetAgreesWithCentralDifferences) {
	Generator gen;
	const auto &g = terrain::PALETTE_BITS;
	for (int n = 0; n < 2000; ++n) {
		const Sample s = gen.next();
		// A step proportional to the wavelength moves the point by the same 1e-4 of a lattice cell
		// whatever the scale.
		const double h = s.scale * 1e-4;
		auto at = [&](double x, double z) {
			return terrain::lattice_noise<CheckedFloor>(x, z, s.scale, s.salt, 6, s.seed, g);
		};
		auto value = [&](double x, double z) {
			return terrain::lattice_noise_value<CheckedFloor>(x, z, s.scale, s.salt, s.seed, g);
		};
		const J c = at(s.x, s.z);
		const J xp = at(s.x + h, s.z), xm = at(s.x - h, s.z), zp = at(s.x, s.z + h), zm = at(s.x, s.z - h);
		// The tolerances shrink with the wavelength's powers. For a scale of 100, d1 is 0.02 and
		// d2 is 0.002, which allows errors of 2e-7 and 2e-8.
		const double d1 = 2.0 / s.scale; // first derivatives are O(1 / scale)
		const double d2 = 20.0 / (s.scale * s.scale);
		EXPECT_NEAR(c.f_x, (value(s.x + h, s.z) - value(s.x - h, s.z)) / (2 * h), 1e-5 * d1) << n;
		EXPECT_NEAR(c.f_z, (value(s.x, s.z + h) - value(s.x, s.z - h)) / (2 * h), 1e-5 * d1) << n;
		EXPECT_NEAR(c.f_xx, (xp.f_x - xm.f_x) / (2 * h), 1e-5 * d2) << n;
		EXPECT_NEAR(c.f_xz, (zp.f_x - zm.f_x) / (2 * h), 1e-5 * d2) << n;
		// The mixed derivative is checked a second time with the order of x and z exchanged; both
		// must meet the same entry.
		EXPECT_NEAR(c.f_xz, (xp.f_z - xm.f_z) / (2 * h), 1e-5 * d2) << n;
		EXPECT_NEAR(c.f_zz, (zp.f_z - zm.f_z) / (2 * h), 1e-5 * d2) << n;
	}
}

TEST(TerrainLatticeNoise, FloorPolicies) {
	const auto &g = terrain::PALETTE_BITS;
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_EQ(thrown([&] { terrain::lattice_noise<CheckedFloor>(1e300, 0, 1, 0, 6, 0, g); }),
			"lattice_index_unrepresentable");
	EXPECT_EQ(thrown([&] { terrain::lattice_noise<CheckedFloor>(0, nan, 1, 0, 1, 0, g); }),
			"lattice_index_unrepresentable");
	EXPECT_EQ(thrown([&] { terrain::lattice_noise_value<CheckedFloor>(nan, 0, 1, 0, 0, g); }),
			"lattice_index_unrepresentable");
	// The unchecked floor answers not a number and too large values with the lowest integer. -2^63
	// gives the same result as its true floor, so the result alone does not reveal a bad input.
	EXPECT_EQ(UncheckedFloor::apply(nan), std::numeric_limits<std::int64_t>::min());
	EXPECT_EQ(UncheckedFloor::apply(1e30), std::numeric_limits<std::int64_t>::min());
	EXPECT_EQ(UncheckedFloor::apply(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
	EXPECT_EQ(UncheckedFloor::apply(-2.5), -3);
	// The unchecked floor carries on: finite far out, not a number for not a number.
	const J far = terrain::lattice_noise<UncheckedFloor>(1e30, 0, 1, 0, 6, 0, g);
	for (std::size_t e = 0; e < 6; ++e)
		EXPECT_TRUE(std::isfinite(far[e])) << e;
	// The index is still an integer here, but the coordinate itself enters the arithmetic and
	// carries the not-a-number into all six entries.
	const J lost = terrain::lattice_noise<UncheckedFloor>(nan, 0, 1, 0, 6, 0, g);
	for (std::size_t e = 0; e < 6; ++e)
		EXPECT_TRUE(std::isnan(lost[e])) << e;
}

TEST(TerrainLatticeNoise, HashesSeeOnlyLow32Bits) {
	// A key of zero hashes to zero, the lower end of the unit interval.
	EXPECT_EQ(terrain::unit_hash(0, 0, 0, 0), 0.0);
	// Adding or subtracting 2^32 leaves the low 32 bits alone; the lines below shift one argument
	// at a time, negative ones included.
	const std::int64_t wrap = std::int64_t{ 1 } << 32;
	EXPECT_EQ(terrain::unit_hash(7 + wrap, -1, 5, -3), terrain::unit_hash(7, -1, 5, -3));
	EXPECT_EQ(terrain::unit_hash(7, -1 + wrap, 5, -3), terrain::unit_hash(7, -1, 5, -3));
	EXPECT_EQ(terrain::unit_hash(7, -1, 5 - wrap, -3), terrain::unit_hash(7, -1, 5, -3));
	EXPECT_EQ(terrain::unit_hash(7, -1, 5, -3 + wrap), terrain::unit_hash(7, -1, 5, -3));
	// 1.0 * 16 would give index 16, one past the last of 16 gradients, so it is held at 15. The
	// lower border belongs to the upper interval: 0.0625 * 16 = 1 gives index 1.
	EXPECT_EQ(terrain::gradient_index(1.0), 15);
	EXPECT_EQ(terrain::gradient_index(std::nextafter(1.0, 0.0)), 15);
	EXPECT_EQ(terrain::gradient_index(0.0625), 1);

	// For the salt -100000 the offset key is the seed itself.
	const std::int64_t seed = 0x1234567;
	const terrain::NoiseOffset o = terrain::noise_offset(-100000, seed);
	EXPECT_EQ(bits(o.ox), bits((terrain::hash32(0x1234567u) / 4294967295.0) * 32.0));
	// The z offset differs from the x offset in one hash argument, 1 in place of 0, and both are
	// stretched from the unit interval to 32.
	EXPECT_EQ(bits(o.ox), bits(32.0 * terrain::unit_hash(seed, 0, 0, 0)));
	EXPECT_EQ(bits(o.oz), bits(32.0 * terrain::unit_hash(seed, 1, 0, 0)));

	const auto &g = terrain::PALETTE_BITS;
	const J a = terrain::lattice_noise<CheckedFloor>(1234.5, -987.25, 300, 42, 6, 9, g);
	const J b = terrain::lattice_noise<CheckedFloor>(1234.5, -987.25, 300, 42 + wrap, 6, 9 - wrap, g);
	for (std::size_t e = 0; e < 6; ++e)
		EXPECT_EQ(bits(a[e]), bits(b[e]));
}

TEST(TerrainLatticeNoise, IntegerGradientIndexEqualsTheRoundedQuotient) {
	// Compares the index from a rounded double quotient with one from whole numbers. Rounding
	// could tip a hash over a border, so the borders are where the two might part.
	auto check = [](std::uint32_t h) {
		const int want = terrain::gradient_index(static_cast<double>(h) / 4294967295.0);
		// The product needs 64 bits, since h * 16 overflows 32 bits from h = 2^28 on.
		const std::uint64_t k = (std::uint64_t{ h } * 16u) / 4294967295u;
		// Just the largest hash, 0xffffffff, gives k = 16; it is folded into 15 like the hash 1.0.
		ASSERT_EQ(k < 15 ? static_cast<int>(k) : 15, want) << h;
	};
	// Around every boundary m / 16 of the unit interval, and at random.
	for (std::uint64_t m = 0; m <= 16; ++m) {
		// Rounds up to the first hash whose quotient reaches m / 16. For m = 1 this is 268435456:
		// times 16 it is 4294967296, just past 4294967295, while one less falls short.
		const std::uint64_t edge = (m * 4294967295u + 15) / 16;
		for (std::int64_t d = -3000; d <= 3000; ++d) {
			// Signed arithmetic, because near m = 0 the offset leads below zero; the next line
			// drops what does not fit in 32 bits.
			const std::int64_t h = static_cast<std::int64_t>(edge) + d;
			if (h >= 0 && h <= 0xffffffffll)
				check(static_cast<std::uint32_t>(h));
		}
	}
	std::mt19937_64 rng(17);
	for (int n = 0; n < 200000; ++n)
		check(static_cast<std::uint32_t>(rng()));
}

// 1234.5 / 300 and 2469 / 600 are the same quotient, and doubling is exact in binary, so both
// calls see the same lattice coordinate and the value keeps its bits. A derivative carries one
// factor 1 / scale per order, hence 0.5 for the first and 0.25 for the second.
TEST(TerrainLatticeNoise, DoublingPointAndWavelengthRescalesDerivativesExactly) {
	const auto &g = terrain::PALETTE_BITS;
	const J a = terrain::lattice_noise<CheckedFloor>(1234.5, -987.25, 300, 42, 6, 9, g);
	const J b = terrain::lattice_noise<CheckedFloor>(2469.0, -1974.5, 600, 42, 6, 9, g);
	EXPECT_EQ(bits(b.f), bits(a.f));
	EXPECT_EQ(bits(b.f_x), bits(a.f_x * 0.5));
	EXPECT_EQ(bits(b.f_z), bits(a.f_z * 0.5));
	EXPECT_EQ(bits(b.f_xx), bits(a.f_xx * 0.25));
	EXPECT_EQ(bits(b.f_xz), bits(a.f_xz * 0.25));
	EXPECT_EQ(bits(b.f_zz), bits(a.f_zz * 0.25));
}
