// The noise class against the terrain's own lattice noise, and its own older form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "engine_test_support.hpp"
#include "noise/talmor_noise_native.hpp"
#include "terrain/context.hpp"

namespace {

using test_support::palette;

struct Sample {
	double x, z, wavelength;
	int64_t salt, seed;
};

// The generator seed is fixed, so each call repeats one sequence and samples(2000) yields the
// first 2000 points of samples(3000). The exponent is drawn evenly from 0 to 12, which spreads
// wavelengths evenly by octave from 1 to 4096.
std::vector<Sample> samples(int count) {
	std::mt19937_64 rng(20270101);
	std::uniform_real_distribution<double> coord(-5.0e6, 5.0e6);
	std::uniform_real_distribution<double> lw(0.0, 12.0);
	std::vector<Sample> out;
	for (int i = 0; i < count; ++i) {
		out.push_back({ coord(rng), coord(rng), std::exp2(lw(rng)), static_cast<int64_t>(rng()),
				static_cast<int64_t>(rng()) });
	}
	return out;
}

TEST(NoiseNative, EqualsTerrainNoiseWithThePalette) {
	TalmorNoiseNative noise;
	const auto g = palette();
	// The context's own seed stays 0; each call below passes the sample's seed explicitly.
	terrain::TypedContext<terrain::FullJet> full(0);
	for (const Sample &s : samples(3000)) {
		for (int n : { 1, 6 }) {
			const auto got = noise.noise_jet(s.x, s.z, s.wavelength, s.salt, n, s.seed, g);
			const terrain::J want = full._seed_noise_jet(s.x, s.z, s.wavelength, s.salt, n, s.seed);
			ASSERT_EQ(got.size(), n);
			for (int k = 0; k < n; ++k) {
				// Comparing bit patterns also tells -0.0 from 0.0, which == would treat as equal.
				ASSERT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(want[k]))
						<< "size " << n << " entry " << k << " at " << s.x << ", " << s.z;
			}
		}
	}
}

TEST(NoiseNative, LegacyValueAndXDerivativeEqualTheJet) {
	TalmorNoiseNative noise;
	std::mt19937_64 rng(7);
	std::uniform_real_distribution<double> gv(-2.0, 2.0);
	// Random entries instead of the palette, so the agreement cannot rest on special palette
	// values.
	godot::PackedFloat64Array g;
	for (int k = 0; k < 32; ++k)
		g.push_back(gv(rng));
	int z_differs = 0;
	const auto all = samples(2000);
	for (const Sample &s : all) {
		const auto jet = noise.noise_jet(s.x, s.z, s.wavelength, s.salt, 6, s.seed, g);
		const auto legacy = noise.noise_legacy(s.x, s.z, s.wavelength, s.salt, s.seed, g);
		ASSERT_EQ(legacy.size(), 3);
		ASSERT_EQ(std::bit_cast<uint64_t>(legacy[0]), std::bit_cast<uint64_t>(jet[0]));
		ASSERT_EQ(std::bit_cast<uint64_t>(legacy[1]), std::bit_cast<uint64_t>(jet[1]));
		if (legacy[2] != jet[2])
			++z_differs;
		// The tolerance is absolute near zero and relative for large slopes: a derivative of 3
		// allows a difference of 4e-12.
		ASSERT_NEAR(legacy[2], jet[2], 1e-12 * (1.0 + std::fabs(jet[2])));
	}
	// The z derivative is grouped differently and must show it somewhere.
	EXPECT_GT(z_differs, 0);
}

TEST(NoiseNative, UncheckedFloorCarriesOn) {
	TalmorNoiseNative noise;
	const auto g = palette();
	const auto nan = noise.noise_jet(std::nan(""), 0.0, 1.0, 0, 6, 0, g);
	ASSERT_EQ(nan.size(), 6);
	for (int k = 0; k < 6; ++k)
		EXPECT_TRUE(std::isnan(nan[k])) << k;
	// With wavelength 1 the lattice cell would be about 1e30, far outside int64_t, yet the result
	// must still be finite.
	const auto far = noise.noise_jet(1e30, 0.0, 1.0, 0, 6, 0, g);
	ASSERT_EQ(far.size(), 6);
	for (int k = 0; k < 6; ++k)
		EXPECT_TRUE(std::isfinite(far[k])) << k;
	// Both coordinates are finite here, so the NaN can come only from the wavelength.
	const auto nan_wavelength = noise.noise_jet(1.0, 2.0, std::nan(""), 0, 6, 0, g);
	ASSERT_EQ(nan_wavelength.size(), 6);
	for (int k = 0; k < 6; ++k)
		EXPECT_TRUE(std::isnan(nan_wavelength[k])) << k;
}

TEST(NoiseNative, UnitHashUsesLow32BitsOnly) {
	TalmorNoiseNative noise;
	// Adding or subtracting 2^32 leaves the low 32 bits alone: -1 + 2^32 is 4294967295, whose low
	// word is all ones, as in -1.
	const int64_t w = int64_t{ 1 } << 32;
	EXPECT_EQ(noise.unit_hash(0, 0, 0, 0), 0.0);
	const double h = noise.unit_hash(7, -1, 5, -3);
	EXPECT_EQ(noise.unit_hash(7 + w, -1, 5, -3), h);
	EXPECT_EQ(noise.unit_hash(7, -1 + w, 5, -3), h);
	EXPECT_EQ(noise.unit_hash(7, -1, 5 - w, -3), h);
	EXPECT_EQ(noise.unit_hash(7, -1, 5, -3 + w), h);
}

} // namespace
