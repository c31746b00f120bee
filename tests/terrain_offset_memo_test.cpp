// The seeded noise's offset memo must never serve the offset of another word,
// whichever salts and seeds share a slot.
#include <gtest/gtest.h>

#include <random>

#include "terrain/context.hpp"
#include "terrain/tuning.hpp"
#include "test_support.hpp"

namespace {

using test_support::bits;

TEST(NoiseOffsetMemo, CollidingSlotsNeverServeAnotherWord) {
	terrain::NoiseOffsetMemo memo;
	std::mt19937_64 rng(99);
	// Salts that all fall in slot 7, with seeds that change under them, plus the
	// same word reached through a different salt/seed pair (salt + 100000 ^ seed).
	std::vector<std::pair<int64_t, int64_t>> keys;
	for (int i = 0; i < 12; ++i) {
		keys.push_back({ 7 + 256 * static_cast<int64_t>(rng() % 100000), static_cast<int64_t>(rng()) });
		keys.push_back({ 7, static_cast<int64_t>(rng() % 4) });
	}
	for (int round = 0; round < 20000; ++round) {
		const auto &[salt, seed] = keys[rng() % keys.size()];
		const terrain::NoiseOffset got = memo.get(salt, seed);
		const terrain::NoiseOffset want = terrain::noise_offset(salt, seed);
		ASSERT_EQ(bits(got.ox), bits(want.ox)) << salt << " " << seed;
		ASSERT_EQ(bits(got.oz), bits(want.oz)) << salt << " " << seed;
	}
}

TEST(NoiseOffsetMemo, SeededNoiseEqualsTheUncachedRoutine) {
	terrain::TypedContext<terrain::FullJet> full(5);
	const terrain::GradientTable g(terrain::PALETTE_BITS.data(), 32);
	std::mt19937_64 rng(3);
	std::uniform_real_distribution<double> coord(-2.0e5, 2.0e5);
	for (int i = 0; i < 5000; ++i) {
		const int64_t salt = 1000 + 256 * static_cast<int64_t>(rng() % 3);
		const int64_t seed = static_cast<int64_t>(rng() % 3) - 1;
		const double x = coord(rng), z = coord(rng);
		for (int n : { 1, 6 }) {
			const terrain::J got = full._seed_noise_jet(x, z, 700.0, salt, n, seed);
			const terrain::J want =
					terrain::lattice_noise<terrain::CheckedFloor>(x, z, 700.0, salt, n, seed, g);
			for (int k = 0; k < n; ++k)
				ASSERT_EQ(bits(got[k]), bits(want[k])) << i << " " << k;
		}
	}
}

} // namespace
