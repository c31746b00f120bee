// Raw height and regional control fields of the two contexts, cross-checked on
// generated points of every kind of ground: sea, coast, lowland and mountains.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "terrain/context.hpp"
#include "test_support.hpp"

namespace {

using terrain::FullJet;
using terrain::J;
using terrain::ScalarJet;
using ScalarContext = terrain::TypedContext<ScalarJet>;
using FullContext = terrain::TypedContext<FullJet>;

using test_support::bits;

enum Ground { SEA,
	COAST,
	LOWLAND,
	MOUNTAINS,
	GROUND_KINDS };
const char *const GROUND_NAMES[] = { "sea", "coast", "lowland", "mountains" };

struct Point {
	double x, z;
	Ground ground;
};

double raw_value(ScalarContext &ctx, double x, double z) {
	const double c = ctx._continent_s(x, z);
	return ctx._raw_from_continent(x, z, c, 0.0, true)[0];
}

J raw_jet(FullContext &ctx, double x, double z) {
	return ctx._raw_from_continent(x, z, ctx._continent_jet(x, z, 6), 0.0, true)[0];
}

// Points drawn from a fixed generator until every kind of ground has `per_kind`
// of them. Coast: continent in (0, 1000), where the land fade is partial and the
// range support is often only partly occupied; inland (continent 1000 and more)
// the range height tells lowland (below 150) from mountains (400 and more).
std::vector<Point> ground_points(ScalarContext &ctx, std::uint64_t seed, int per_kind) {
	std::mt19937_64 rng(seed);
	std::uniform_real_distribution<double> coord(-300000.0, 300000.0);
	std::array<int, GROUND_KINDS> count{};
	std::vector<Point> points;
	for (int attempt = 0; attempt < 4000; ++attempt) {
		const double x = coord(rng);
		const double z = coord(rng);
		const double c = ctx._continent_s(x, z);
		Ground g = SEA;
		if (c > 0.0 && c < 1000.0) {
			g = COAST;
		} else if (c >= 1000.0) {
			const double height = ctx._range_sample(x, z).height;
			if (height >= 150.0 && height < 400.0)
				continue;
			g = height >= 400.0 ? MOUNTAINS : LOWLAND;
		}
		if (count[g] >= per_kind)
			continue;
		++count[g];
		points.push_back({ x, z, g });
		if (std::all_of(count.begin(), count.end(), [&](int k) { return k >= per_kind; }))
			break;
	}
	std::cout << "seed " << seed << " points:";
	for (int g = 0; g < GROUND_KINDS; ++g)
		std::cout << " " << GROUND_NAMES[g] << " " << count[g];
	std::cout << "\n";
	for (int g = 0; g < GROUND_KINDS; ++g)
		EXPECT_EQ(count[g], per_kind) << GROUND_NAMES[g];
	return points;
}

TEST(TerrainRaw, ValueOnlyEqualsJetValueEntry) {
	for (std::int64_t seed : { 0, 3, -77 }) {
		ScalarContext s(seed);
		FullContext f(seed);
		for (const Point &p : ground_points(s, 100 + static_cast<std::uint64_t>(seed), 20)) {
			const double c = s._continent_s(p.x, p.z);
			const double r = s._raw_from_continent(p.x, p.z, c, 0.0, true)[0];
			for (int n : { 1, 6 }) {
				const J cj = f._continent_jet(p.x, p.z, n);
				const J rj = f._raw_from_continent(p.x, p.z, cj, 0.0, true)[0];
				ASSERT_EQ(rj.size, n);
				EXPECT_EQ(bits(rj.f), bits(r)) << GROUND_NAMES[p.ground] << " " << p.x << " " << p.z << " n " << n;
			}
			// Without the lowland term the two forms still agree.
			const J cj = f._continent_jet(p.x, p.z, 6);
			EXPECT_EQ(bits(f._raw_from_continent(p.x, p.z, cj, 0.0, false)[0].f),
					bits(s._raw_from_continent(p.x, p.z, c, 0.0, false)[0]));
		}
	}
}

TEST(TerrainRaw, RegionalFieldsAgreeAcrossSizesAndPolicies) {
	const char *const names[] = { "valley", "contour_valley", "floodplain", "dramatic",
		"plateau", "plains_weight", "hills_weight", "plateau_weight",
		"mountains_weight", "foothills_weight", "province01", "local_height",
		"valley_floor", "valley_blend", "woodland", "resources" };
	ScalarContext s(1);
	FullContext f(1);
	for (const Point &p : ground_points(s, 7, 12)) {
		const auto one = f._regional_fields(p.x, p.z, 1, true);
		const auto six = f._regional_fields(p.x, p.z, 6, true);
		ASSERT_EQ(one.size(), 16u);
		ASSERT_EQ(six.size(), 16u);
		for (const char *name : names) {
			ASSERT_EQ(one.at(name).size, 1) << name;
			ASSERT_EQ(six.at(name).size, 6) << name;
			EXPECT_EQ(bits(one.at(name).f), bits(six.at(name).f)) << name << " at " << p.x << " " << p.z;
		}
		// The ring's value-only fields, ecology off, are the value entries of the jets.
		const auto off = f._regional_fields(p.x, p.z, 6, false);
		EXPECT_EQ(off.size(), 14u);
		EXPECT_EQ(off.count("woodland"), 0u);
		const terrain::RegionalHeightFields v = s._regional_fields(p.x, p.z);
		EXPECT_EQ(bits(v.local_height), bits(off.at("local_height").f));
		EXPECT_EQ(bits(v.valley_floor), bits(off.at("valley_floor").f));
		EXPECT_EQ(bits(v.valley_blend), bits(off.at("valley_blend").f));
	}
}

// Compares a jet's derivatives with central differences of its value function.
// The model is twice continuously differentiable (every fade is a quintic, the
// kernel a cube), so the differences converge everywhere; but the best step
// differs from point to point (quintic edges nearby want short steps, smooth
// ground wants long ones against rounding), so each derivative is compared with
// the closest of the plain and the Richardson-extrapolated differences over a
// ladder of steps. A wrong derivative matches none of them.
template <class Value>
void expect_jet_matches_differences(const J &jet, Value &&v, const std::string &where) {
	const double f0 = v(0.0, 0.0);
	std::array<std::vector<double>, 5> estimates; // f_x, f_z, f_xx, f_xz, f_zz
	std::array<double, 5> previous{};
	for (double h = 1.0; h >= 1.0 / 32.0; h *= 0.5) {
		const double fxp = v(h, 0), fxm = v(-h, 0), fzp = v(0, h), fzm = v(0, -h);
		const std::array<double, 5> d{ (fxp - fxm) / (2 * h), (fzp - fzm) / (2 * h),
			(fxp - 2 * f0 + fxm) / (h * h),
			(v(h, h) - v(h, -h) - v(-h, h) + v(-h, -h)) / (4 * h * h),
			(fzp - 2 * f0 + fzm) / (h * h) };
		for (int k = 0; k < 5; ++k) {
			estimates[k].push_back(d[k]);
			if (h < 1.0)
				estimates[k].push_back((4.0 * d[k] - previous[k]) / 3.0);
		}
		previous = d;
	}
	const std::array<double, 5> exact{ jet.f_x, jet.f_z, jet.f_xx, jet.f_xz, jet.f_zz };
	const char *const names[] = { "f_x", "f_z", "f_xx", "f_xz", "f_zz" };
	// Tolerances relative to the size of the gradient and of the Hessian.
	const double gradient = std::max(std::abs(jet.f_x), std::abs(jet.f_z));
	const double hessian = std::max({ std::abs(jet.f_xx), std::abs(jet.f_xz), std::abs(jet.f_zz) });
	for (int k = 0; k < 5; ++k) {
		double best = INFINITY;
		for (double e : estimates[k])
			best = std::min(best, std::abs(e - exact[k]));
		const double tolerance = k < 2 ? 1e-10 + 1e-7 * gradient : 1e-11 + 1e-5 * hessian;
		EXPECT_LE(best, tolerance) << names[k] << " = " << exact[k] << " at " << where;
	}
}

std::string describe(const Point &p) {
	return std::string(GROUND_NAMES[p.ground]) + " " + std::to_string(p.x) + " " + std::to_string(p.z);
}

TEST(TerrainRaw, JetMatchesCentralDifferences) {
	ScalarContext s(2);
	FullContext f(2);
	for (const Point &p : ground_points(s, 11, 8)) {
		expect_jet_matches_differences(
				raw_jet(f, p.x, p.z), [&](double dx, double dz) { return raw_value(s, p.x + dx, p.z + dz); },
				describe(p));
	}
}

TEST(TerrainRaw, RegionalFieldJetsMatchCentralDifferences) {
	ScalarContext s(9);
	FullContext f(9);
	for (const Point &p : ground_points(s, 13, 3)) {
		const auto six = f._regional_fields(p.x, p.z, 6, true);
		for (const auto &[name, jet] : six) {
			expect_jet_matches_differences(
					jet,
					[&](double dx, double dz) {
						return f._regional_fields(p.x + dx, p.z + dz, 1, true).at(name).f;
					},
					name + " at " + describe(p));
		}
	}
}

// The caches only memoise: clearing them, or sampling in another order, changes no bit.
TEST(TerrainRaw, CacheStateChangesNoBit) {
	ScalarContext probe(5);
	std::vector<Point> points = ground_points(probe, 23, 5);
	// Neighbours within one lattice cell and across cells reuse and rebuild the support.
	const std::size_t base = points.size();
	for (std::size_t i = 0; i < base; ++i) {
		points.push_back({ points[i].x + 37.0, points[i].z - 410.0, points[i].ground });
	}

	ScalarContext in_order(5);
	std::vector<double> expected;
	for (const Point &p : points)
		expected.push_back(raw_value(in_order, p.x, p.z));

	ScalarContext cleared(5);
	for (std::size_t i = 0; i < points.size(); ++i) {
		cleared.clear_range_caches();
		EXPECT_EQ(bits(raw_value(cleared, points[i].x, points[i].z)), bits(expected[i])) << i;
	}

	std::vector<std::size_t> order(points.size());
	for (std::size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::shuffle(order.begin(), order.end(), std::mt19937_64(99));
	ScalarContext shuffled(5);
	for (std::size_t i : order) {
		EXPECT_EQ(bits(raw_value(shuffled, points[i].x, points[i].z)), bits(expected[i])) << i;
	}

	// The same for the jet context, shuffled against in order.
	FullContext jet_in_order(5);
	FullContext jet_shuffled(5);
	std::vector<J> jets;
	for (std::size_t i = 0; i < base; ++i)
		jets.push_back(raw_jet(jet_in_order, points[i].x, points[i].z));
	for (std::size_t k = base; k-- > 0;) {
		const J r = raw_jet(jet_shuffled, points[k].x, points[k].z);
		for (int e = 0; e < 6; ++e)
			EXPECT_EQ(bits(r[e]), bits(jets[k][e])) << k << " entry " << e;
	}
}

TEST(TerrainRaw, SeaIsContinentalHeightAlone) {
	ScalarContext s(0);
	FullContext f(0);
	// c = 0 of either sign is sea: (exp(0) - 1) * 450 = 0, and nothing is sampled.
	EXPECT_EQ(bits(s._raw_from_continent(1e9, 0.0, 0.0, 0.0, true)[0]), bits(0.0));
	EXPECT_EQ(bits(s._raw_from_continent(1e9, 0.0, -0.0, 0.0, true)[0]), bits(0.0));
	const J c = terrain::Jet::constant(-250.0, 6);
	const J r = f._raw_from_continent(1e30, 0.0, c, 0.0, true)[0];
	const J h = f._continental_height_jet(c);
	for (int e = 0; e < 6; ++e)
		EXPECT_EQ(bits(r[e]), bits(h[e]));
	EXPECT_TRUE(s.node_cache.empty());
	EXPECT_TRUE(f.node_cache.empty());
	// A continent value that is not a number takes the land path and stays not a number.
	EXPECT_TRUE(std::isnan(s._raw_from_continent(1000.0, 2000.0, std::nan(""), 0.0, true)[0]));
}

TEST(TerrainRaw, RegionalShapingEdges) {
	FullContext f(0);
	const J a = terrain::Jet::variable_x(0.0, 6);
	auto at = [](double v) {
		J j = terrain::Jet::variable_x(v, 6);
		j.f_xx = 0.5;
		return j;
	};
	// Smooth positive part: zero jet at -w, identity at +w, strictly between inside.
	const J lo = f._regional_positive(at(-0.002), 0.002);
	for (int e = 0; e < 6; ++e)
		EXPECT_EQ(bits(lo[e]), bits(0.0));
	const J hi = f._regional_positive(at(0.002), 0.002);
	for (int e = 0; e < 6; ++e)
		EXPECT_EQ(bits(hi[e]), bits(at(0.002)[e]));
	const J mid = f._regional_positive(a, 0.002);
	EXPECT_GT(mid.f, 0.0);
	EXPECT_LT(mid.f, 0.002);
	EXPECT_EQ(mid.f_x, 0.5); // the fade of the derivative is one half at the centre

	// Ecology clamp: identity on [0.002, 0.998], ends exact, blends just inside.
	for (double v : { 0.002, 0.5, 0.998 }) {
		const J c = f._regional_ecology_clamp(at(v));
		for (int e = 0; e < 6; ++e)
			EXPECT_EQ(bits(c[e]), bits(at(v)[e])) << v;
	}
	const J zero = f._regional_ecology_clamp(at(0.0));
	for (int e = 0; e < 6; ++e)
		EXPECT_EQ(bits(zero[e]), bits(0.0));
	const J one = f._regional_ecology_clamp(at(1.0));
	EXPECT_EQ(one.f, 1.0);
	for (int e = 1; e < 6; ++e)
		EXPECT_EQ(bits(one[e]), bits(0.0));
	const J low = f._regional_ecology_clamp(at(0.001));
	const J high = f._regional_ecology_clamp(at(0.999));
	EXPECT_GT(low.f, 0.0);
	EXPECT_LT(low.f, 0.002);
	EXPECT_GT(high.f, 0.998);
	EXPECT_LT(high.f, 1.0);
	// The blend is symmetric about one half: the upper end mirrors the value and
	// the curvature term, not the slope.
	EXPECT_NEAR(high.f, 1.0 - low.f, 1e-15);
	EXPECT_NEAR(high.f_x, low.f_x, 1e-12);
	EXPECT_NEAR(high.f_xx + low.f_xx, 2.0 * 0.5 * low.f_x, 1e-9);
	EXPECT_GT(std::abs(low.f_xx - high.f_xx), 1.0);
}

TEST(TerrainRaw, RegionalNoiseUsesItsOwnOctaveSeeds) {
	// Row 0: octave k samples seed + 1709 + k with salt 0, wavelengths 1/(2^k * 0.00016).
	ScalarContext s(40);
	const double x = 12345.5, z = -6789.25;
	double acc = 0.0;
	double amp = 1.0;
	for (int k = 0; k < 2; ++k) {
		const double wavelength = 1.0 / (std::pow(2.0, k) * 0.00016);
		acc = acc + s._seed_noise_jet(x, z, wavelength, 0, 1, 40 + 1709 + k) * amp;
		amp *= 0.5;
	}
	EXPECT_EQ(bits(s._regional_noise({ x, z }, 0)), bits(0.6666666666666666 * acc));
	// Only the low 32 bits of the octave seed count.
	ScalarContext wrapped(40 + (std::int64_t{ 1 } << 32));
	EXPECT_EQ(bits(wrapped._regional_noise({ x, z }, 0)), bits(s._regional_noise({ x, z }, 0)));
}

} // namespace
