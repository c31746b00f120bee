// Rarely taken branches of the coarse ridge signals and the recipe, checked in
// both policies at both jet sizes, and which stages touch the offset cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "terrain/context.hpp"
#include "test_support.hpp"

namespace terrain {
namespace {

using ScalarContext = TypedContext<ScalarJet>;
using FullContext = TypedContext<FullJet>;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using test_support::bits;
using test_support::thrown;

// An infinite wavelength maps every point to the same lattice coordinate, so the
// coarse field is exactly flat and its central differences are exactly zero.
constexpr DoubleList FLAT{ Inf, Inf };

// Runs the coarse signals at (x, z) in the value-only policy and at jet sizes 1
// and 6, returning the value-only result and checking that the jets' values match.
struct CoarseRun {
	std::string reason;
	FixedList<double> values;
};
CoarseRun coarse_all(double x, double z, double eps, double min_scale) {
	ScalarContext s(41);
	FullContext f(41);
	CoarseRun run;
	run.reason = thrown([&] {
		run.values = s._recipe_coarse_signals({ x, z }, FLAT, 15000, 4000.0, eps, min_scale);
	});
	for (int n : { 1, 6 }) {
		FixedList<J> jets;
		const std::string reason = thrown([&] {
			jets = f._recipe_coarse_signals({ Jet::variable_x(x, n), Jet::variable_z(z, n) }, FLAT, 15000,
					4000.0, eps, min_scale);
		});
		EXPECT_EQ(reason, run.reason) << "size " << n;
		if (reason != "none" || run.reason != "none")
			continue;
		EXPECT_EQ(jets.size, 2u);
		for (int k = 0; k < 2; ++k) {
			EXPECT_EQ(jets[k].size, n);
			EXPECT_EQ(bits(jets[k].f), bits(run.values[k])) << "size " << n << " entry " << k;
			if (run.values[k] == 0.0) {
				for (int e = 0; e < 6; ++e)
					EXPECT_EQ(bits(jets[k][e]), 0u) << "skipped signal " << k;
			}
		}
	}
	return run;
}

TEST(TerrainCoarseSignals, FlatFieldNeedsThePositiveRegulariser) {
	EXPECT_EQ(coarse_all(1234.5, -987.0, 0.0, 0.0).reason, "zero_divisor");
	EXPECT_EQ(coarse_all(1234.5, -987.0, -0.0, 0.0).reason, "zero_divisor");
	// Not a number passes the zero test and flows into the ridge points, whose
	// floor refuses it.
	EXPECT_EQ(coarse_all(1234.5, -987.0, NaN, 0.0).reason, "lattice_index_unrepresentable");
	// The zero test comes before the offset noises, whose floor would refuse 2e23.
	EXPECT_EQ(coarse_all(2e23, 0.0, 0.0, 0.0).reason, "zero_divisor");
	EXPECT_EQ(coarse_all(2e23, 0.0, 1e-3, 0.0).reason, "lattice_index_unrepresentable");
	const CoarseRun flat = coarse_all(1234.5, -987.0, 1e-3, 0.0);
	EXPECT_EQ(flat.reason, "none");
	for (int k = 0; k < 2; ++k)
		EXPECT_TRUE(std::isfinite(flat.values[k]) && flat.values[k] > 0.0) << k;
}

// A ridge noise whose lattice coordinate cannot be floored shows whether it was
// evaluated: the axis (0, 1) keeps the point's full x, so at x = 5e22 the
// wavelength 8000 is representable and 4000 is not; at 9e22 neither is.
TEST(TerrainCoarseSignals, MinScaleDecidesWhichRidgeNoiseRuns) {
	const std::string bad = "lattice_index_unrepresentable";
	EXPECT_EQ(coarse_all(5e22, 0.0, 1e-3, 4000.0).reason, bad);
	const CoarseRun only_first = coarse_all(5e22, 0.0, 1e-3, 4000.5);
	EXPECT_EQ(only_first.reason, "none");
	EXPECT_EQ(bits(only_first.values[1]), 0u);
	EXPECT_EQ(coarse_all(9e22, 0.0, 1e-3, 8000.0).reason, bad);
	for (double min_scale : { 8000.5, NaN }) {
		const CoarseRun none = coarse_all(9e22, 0.0, 1e-3, min_scale);
		EXPECT_EQ(none.reason, "none") << min_scale;
		EXPECT_EQ(bits(none.values[0]) | bits(none.values[1]), 0u) << min_scale;
	}
}

// At x = 1.5e22 the fine wavelength 2000 is representable and 1000 is not, while
// every coarser noise of the recipe is.
TEST(TerrainRecipe, FineRidgeTermsFollowTheMinScaleTest) {
	ScalarContext s(41);
	FullContext f(41);
	const double x = 1.5e22, z = 250.0, c = 9000.0;
	const std::string bad = "lattice_index_unrepresentable";
	EXPECT_EQ(thrown([&] { s._range_recipe(x, z, c, 1000.0); }), bad);
	for (int n : { 1, 6 }) {
		EXPECT_EQ(thrown([&] { f._range_recipe(x, z, Jet::constant(c, n), 1000.0); }), bad) << n;
	}
	for (double min_scale : { 1000.5, 2000.0, 2000.5, NaN }) {
		const auto v = s._range_recipe(x, z, c, min_scale);
		const bool with_2000 = min_scale <= 2000.0;
		if (!with_2000) {
			EXPECT_EQ(bits(v.recipe_values[4]) | bits(v.recipe_values[5]), 0u) << min_scale;
		}
		for (int n : { 1, 6 }) {
			const auto j = f._range_recipe(x, z, Jet::variable_x(c, n), min_scale);
			for (int slot = 3; slot < 6; ++slot) {
				EXPECT_EQ(bits(j.recipe_values[slot].f), bits(v.recipe_values[slot]))
						<< min_scale << " size " << n << " slot " << slot;
				if (slot > 3 && !with_2000) {
					for (int e = 0; e < 6; ++e)
						EXPECT_EQ(bits(j.recipe_values[slot][e]), 0u);
				}
			}
		}
	}
}

std::set<std::int64_t> offset_salts(const std::map<std::int64_t, J> &cache) {
	std::set<std::int64_t> salts;
	for (const auto &[salt, offset] : cache) {
		salts.insert(salt);
		EXPECT_EQ(offset.size, 2);
	}
	return salts;
}

TEST(TerrainRecipe, OnlyTheValueOnlyContinentFillsTheOffsetCache) {
	const std::set<std::int64_t> continent_salts{ 11000, 11001, 11100, 11101, 12000, 12001,
		12002, 12003, 13000, 13001, 13002 };
	ScalarContext s(7);
	FullContext f(7);
	// A land point, so that the node source runs the recipe after its continent.
	double x = 0.0;
	while (!(s._continent_s(x, 0.0) > 0.0))
		x += 3100.0;
	EXPECT_EQ(offset_salts(s.noise_offset_cache), continent_salts);

	ScalarContext recipe_only(7);
	recipe_only._range_recipe(x, 0.0, 9000.0, 0.0);
	EXPECT_TRUE(recipe_only.noise_offset_cache.empty());
	f._continent_jet(x, 0.0, 6);
	f._range_recipe(x, 0.0, Jet::constant(9000.0, 6), 0.0);
	EXPECT_TRUE(f.noise_offset_cache.empty());
	f._coarse_range_sample(x, 0.0);
	EXPECT_EQ(offset_salts(f.noise_offset_cache), continent_salts);

	// A throw keeps the offsets stored before it. At z = 3e23 the warp's wavelength
	// 48000 is representable and 24000 is not: the first octave's x and z noises
	// run, then the second octave's x noise throws.
	FullContext g(7);
	EXPECT_EQ(thrown([&] { g._coarse_range_sample(0.0, 3e23); }), "lattice_index_unrepresentable");
	EXPECT_EQ(offset_salts(g.noise_offset_cache), (std::set<std::int64_t>{ 11000, 11100, 11001 }));
	EXPECT_EQ(thrown([&] { g._coarse_range_sample(1e300, 0.0); }), "lattice_index_unrepresentable");
	EXPECT_EQ(offset_salts(g.noise_offset_cache), (std::set<std::int64_t>{ 11000, 11100, 11001 }));
}

} // namespace
} // namespace terrain
