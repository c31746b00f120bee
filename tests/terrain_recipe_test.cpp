// Coarse ridge signals and the mountain-range recipe: the value-only bodies
// against the value entries of the full-jet bodies, the jets against central
// differences of values, and the documented corner cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "terrain/context.hpp"
#include "test_support.hpp"

namespace terrain {
namespace {

using ScalarContext = TypedContext<ScalarJet>;
using FullContext = TypedContext<FullJet>;

using test_support::bits;
using test_support::reason_of;

// SplitMix64: the same points on every platform.
struct Rng {
	std::uint64_t state;
	double uniform(double lo, double hi) {
		std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
		z ^= z >> 31;
		return lo + (hi - lo) * (static_cast<double>(z >> 11) * 0x1.0p-53);
	}
};

struct Site {
	double x;
	double z;
	double continent;
};

constexpr DoubleList MAJOR_SCALES{ 48000.0, 24000.0 };

struct World {
	std::int64_t seed;
	std::unique_ptr<ScalarContext> scalar;
	std::unique_ptr<FullContext> full;
	std::vector<Site> sites; // land, most of it mountainous
	std::vector<Site> sea;
	int mountainous = 0;
};

// Random land points, kept so that about three in four lie in the mountains
// (continent above 7000 with a non-zero range coefficient).
World make_world(std::int64_t seed, std::uint64_t rng_state) {
	World w{ seed, std::make_unique<ScalarContext>(seed), std::make_unique<FullContext>(seed), {}, {} };
	Rng rng{ rng_state };
	int other = 0;
	for (int tries = 0; tries < 20000 && (w.mountainous < 40 || other < 12 || w.sea.size() < 4);
			++tries) {
		const double x = rng.uniform(-400000.0, 400000.0);
		const double z = rng.uniform(-400000.0, 400000.0);
		const double c = w.scalar->_continent_s(x, z);
		if (!(c > 0.0)) {
			if (w.sea.size() < 4)
				w.sea.push_back({ x, z, c });
			continue;
		}
		const bool mountain =
				c > 7000.0 && w.scalar->_range_recipe(x, z, c, 4000.0).recipe_values[3] != 0.0;
		if (mountain && w.mountainous < 40) {
			w.sites.push_back({ x, z, c });
			++w.mountainous;
		} else if (!mountain && other < 12) {
			w.sites.push_back({ x, z, c });
			++other;
		}
	}
	return w;
}

class RecipeTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		worlds_ = new std::vector<World>;
		worlds_->push_back(make_world(0, 1));
		worlds_->push_back(make_world(918273645, 2));
		worlds_->push_back(make_world(-77, 3));
		std::size_t total = 0;
		int mountainous = 0;
		for (const World &w : *worlds_) {
			total += w.sites.size();
			mountainous += w.mountainous;
		}
		std::cout << "[ recipe  ] " << mountainous << " of " << total
				  << " land points have continent > 7000 and a non-zero range coefficient\n";
	}
	static void TearDownTestSuite() { delete worlds_; }
	static std::vector<World> &worlds() { return *worlds_; }

private:
	static inline std::vector<World> *worlds_ = nullptr;
};

TEST_F(RecipeTest, SearchFindsMountains) {
	for (const World &w : worlds()) {
		EXPECT_EQ(w.mountainous, 40) << "seed " << w.seed;
		EXPECT_EQ(w.sites.size(), 52u) << "seed " << w.seed;
	}
}

// Value-only coarse signals equal the value entries of the full-jet ones, at
// both jet sizes, for both layers' parameters and the three min_scale regimes.
TEST_F(RecipeTest, CoarseSignalsValueOnlyEqualsJetValue) {
	struct Layer {
		const DoubleList *scales;
		std::int64_t salt;
		double step;
		double eps;
	};
	const Layer layers[] = { { &MAJOR_SCALES, 15000, 4000.0, 2.0833333333333333e-05 },
		{ &ScalarContext::RECIPE_MINOR_SCALES, 15200, 1500.0,
				7.142857142857143e-05 } };
	const double min_scales[] = { 0.0, 4000.0, 6000.0, 9000.0 };
	for (World &w : worlds()) {
		for (const Site &s : w.sites) {
			const auto W = w.scalar->_range_recipe(s.x, s.z, s.continent, 0.0).warped_point;
			for (const Layer &l : layers) {
				for (double m : min_scales) {
					const auto v =
							w.scalar->_recipe_coarse_signals(W, *l.scales, l.salt, l.step, l.eps, m);
					ASSERT_EQ(v.size, 2u);
					EXPECT_EQ(v[0] == 0.0, m > 8000.0);
					if (m > 4000.0) {
						EXPECT_EQ(bits(v[1]), bits(0.0));
					}
					for (int n : { 1, 6 }) {
						const std::array<J, 2> P{ Jet::variable_x(W[0], n), Jet::variable_z(W[1], n) };
						const auto j = w.full->_recipe_coarse_signals(P, *l.scales, l.salt, l.step, l.eps, m);
						ASSERT_EQ(j.size, 2u);
						for (int k = 0; k < 2; ++k) {
							EXPECT_EQ(j[k].size, n);
							EXPECT_EQ(bits(j[k].f), bits(v[k])) << "seed " << w.seed << " x " << s.x << " z "
																<< s.z << " n " << n << " entry " << k;
						}
					}
				}
			}
		}
	}
}

// Value-only recipe equals the value entries of the full-jet recipe in slots
// 3 to 5 and the warped point; the node source agrees with the value-only recipe.
TEST_F(RecipeTest, RecipeValueOnlyEqualsJetValue) {
	for (World &w : worlds()) {
		for (const Site &s : w.sites) {
			for (double m : { 0.0, 4000.0 }) {
				const auto v = w.scalar->_range_recipe(s.x, s.z, s.continent, m);
				ASSERT_EQ(v.recipe_values.size, 6u);
				for (int n : { 1, 6 }) {
					const J C = w.full->_continent_jet(s.x, s.z, n);
					ASSERT_EQ(bits(C.f), bits(s.continent));
					const auto j = w.full->_range_recipe(s.x, s.z, C, m);
					ASSERT_EQ(j.recipe_values.size, 6u);
					for (int slot = 3; slot < 6; ++slot) {
						EXPECT_EQ(j.recipe_values[slot].size, n);
						EXPECT_EQ(bits(j.recipe_values[slot].f), bits(v.recipe_values[slot]))
								<< "seed " << w.seed << " x " << s.x << " z " << s.z << " n " << n << " slot "
								<< slot << " min_scale " << m;
					}
					for (int c = 0; c < 2; ++c) {
						EXPECT_EQ(j.warped_point[c].size, n);
						EXPECT_EQ(bits(j.warped_point[c].f), bits(v.warped_point[c]));
					}
				}
			}
			EXPECT_EQ(bits(w.full->_coarse_range_sample(s.x, s.z)),
					bits(w.scalar->_range_recipe(s.x, s.z, s.continent, 4000.0).recipe_values[3]));
		}
		for (const Site &s : w.sea) {
			EXPECT_EQ(bits(w.full->_coarse_range_sample(s.x, s.z)), bits(0.0));
		}
	}
}

// Full-jet recipe at size 6 against central differences: first derivatives of
// the value-only recipe (with the value-only continent), second derivatives
// from differences of the jet's own first derivatives.
TEST_F(RecipeTest, RecipeJetsMatchCentralDifferences) {
	const double h = 0.0625;
	int checked = 0;
	for (World &w : worlds()) {
		ScalarContext &sc = *w.scalar;
		FullContext &fc = *w.full;
		const auto values = [&](double x, double z) {
			const auto r = sc._range_recipe(x, z, sc._continent_s(x, z), 0.0);
			return std::array<double, 5>{ r.recipe_values[3], r.recipe_values[4], r.recipe_values[5],
				r.warped_point[0], r.warped_point[1] };
		};
		const auto jets = [&](double x, double z) {
			const auto r = fc._range_recipe(x, z, fc._continent_jet(x, z, 6), 0.0);
			return std::array<J, 5>{ r.recipe_values[3], r.recipe_values[4], r.recipe_values[5],
				r.warped_point[0], r.warped_point[1] };
		};
		for (std::size_t i = 0; i < w.sites.size(); i += 2) {
			const Site &s = w.sites[i];
			const auto J0 = jets(s.x, s.z);
			const auto vxp = values(s.x + h, s.z);
			const auto vxm = values(s.x - h, s.z);
			const auto vzp = values(s.x, s.z + h);
			const auto vzm = values(s.x, s.z - h);
			const auto jxp = jets(s.x + h, s.z);
			const auto jxm = jets(s.x - h, s.z);
			const auto jzp = jets(s.x, s.z + h);
			const auto jzm = jets(s.x, s.z - h);
			for (int q = 0; q < 5; ++q) {
				const J &a = J0[q];
				const double fx = (vxp[q] - vxm[q]) / (2 * h);
				const double fz = (vzp[q] - vzm[q]) / (2 * h);
				const double fxx = (jxp[q].f_x - jxm[q].f_x) / (2 * h);
				const double fxz = (jzp[q].f_x - jzm[q].f_x) / (2 * h);
				const double fzx = (jxp[q].f_z - jxm[q].f_z) / (2 * h);
				const double fzz = (jzp[q].f_z - jzm[q].f_z) / (2 * h);
				// Scale of a first derivative: the quantity's size over the finest wavelength.
				const double d1 = 1e-6 * (std::abs(a.f) / 500.0 + std::abs(a.f_x) + std::abs(a.f_z) + 1e-9);
				const double d2 = 1e-5 * (std::abs(a.f_x) + std::abs(a.f_z)) / 500.0 +
						1e-5 * (std::abs(a.f_xx) + std::abs(a.f_xz) + std::abs(a.f_zz)) + 1e-12;
				const std::string where = "seed " + std::to_string(w.seed) + " site " +
						std::to_string(i) + " quantity " + std::to_string(q);
				EXPECT_NEAR(a.f_x, fx, d1) << where;
				EXPECT_NEAR(a.f_z, fz, d1) << where;
				EXPECT_NEAR(a.f_xx, fxx, d2) << where;
				EXPECT_NEAR(a.f_xz, fxz, d2) << where;
				EXPECT_NEAR(a.f_xz, fzx, d2) << where;
				EXPECT_NEAR(a.f_zz, fzz, d2) << where;
				++checked;
			}
		}
	}
	EXPECT_GT(checked, 0);
}

TEST_F(RecipeTest, MinScaleAndGates) {
	World &w = worlds()[0];
	FullContext &fc = *w.full;
	for (const Site &s : w.sites) {
		const J C = fc._continent_jet(s.x, s.z, 6);
		const auto all = fc._range_recipe(s.x, s.z, C, 0.0);
		const auto coarse = fc._range_recipe(s.x, s.z, C, 4000.0);
		// The fine ridge terms do not enter the range coefficient.
		for (int e = 0; e < 6; ++e) {
			EXPECT_EQ(bits(coarse.recipe_values[3][e]), bits(all.recipe_values[3][e]));
			EXPECT_EQ(bits(coarse.recipe_values[4][e]), bits(0.0));
			EXPECT_EQ(bits(coarse.recipe_values[5][e]), bits(0.0));
		}
		// A fine wavelength equal to min_scale is kept: only the 2000 term shows.
		const double with2000 = w.scalar->_range_recipe(s.x, s.z, s.continent, 2000.0).recipe_values[5];
		const double above = w.scalar->_range_recipe(s.x, s.z, s.continent, 2000.5).recipe_values[5];
		EXPECT_GT(with2000, 0.0);
		EXPECT_EQ(bits(above), bits(0.0));
		// Both gates are closed at or below 250.
		for (double c : { 250.0, 100.0, -5.0 }) {
			EXPECT_EQ(w.scalar->_range_recipe(s.x, s.z, c, 0.0).recipe_values[3], 0.0);
		}
	}
}

TEST(RidgeParentWeight, Ends) {
	FullContext fc(5);
	for (int n : { 1, 6 }) {
		EXPECT_EQ(bits(fc._ridge_parent_weight(Jet::constant(0.0, n)).f), bits(0.2));
		EXPECT_EQ(bits(fc._ridge_parent_weight(Jet::constant(1.0, n)).f), bits(1.0));
	}
	// d/ds of ((s + s) - s*s) * 0.8 + 0.2 at s = 0.25 is (2 - 0.5) * 0.8.
	const J r = fc._ridge_parent_weight(Jet::variable_x(0.25, 6));
	EXPECT_DOUBLE_EQ(r.f_x, 1.2);
	EXPECT_DOUBLE_EQ(r.f_xx, -1.6);
}

TEST(RecipeFailures, ReasonCodes) {
	FullContext fc(11);
	ScalarContext sc(11);
	EXPECT_EQ(reason_of([&] { fc._range_recipe(0.0, 0.0, Jet::constant(9000.0, 3), 0.0); }),
			"reference_assertion");
	EXPECT_EQ(reason_of([&] { fc._range_recipe(1e300, 0.0, Jet::constant(9000.0, 6), 0.0); }),
			"lattice_index_unrepresentable");
	EXPECT_EQ(reason_of([&] { sc._range_recipe(0.0, 1e300, 9000.0, 0.0); }),
			"lattice_index_unrepresentable");
	EXPECT_EQ(reason_of([&] { fc._coarse_range_sample(std::nan(""), 0.0); }),
			"lattice_index_unrepresentable");
}

} // namespace
} // namespace terrain
