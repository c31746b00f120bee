/*
 * Follows the continent field from its parts to the result: the warp that shifts a point by
 * octaves of noise, the chain rule that carries derivatives through the shifted point, the
 * weighted octave sum, the continent value and the height made from it. Value-only results have to
 * match the value entry of the jets bit for bit, while derivatives are held against central
 * differences or exact scaling laws. Jet size 1 carries the value alone and size 6 adds first and
 * second derivatives; size 3 is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "terrain/context.hpp"
#include "test_support.hpp"

using terrain::DoubleList;
using terrain::FullJet;
using terrain::J;
using terrain::Jet;
using terrain::ScalarJet;
using terrain::TypedContext;

namespace {

using test_support::bits;
using test_support::thrown;

// The identity as a pair of jets: x has slope 1 along x and z has slope 1 along z, so chaining a
// noise through it must give back the noise's own derivatives.
std::array<J, 2> unwarped(double x, double z, int n) {
	return { Jet::variable_x(x, n), Jet::variable_z(z, n) };
}

// Equal values (a zero may change its sign).
void expect_equal_values(const J &got, const J &want, const std::string &what) {
	// A failed ASSERT leaves this helper, not the test that called it; it keeps the entries of
	// jets with different sizes from being compared.
	ASSERT_EQ(got.size, want.size) << what;
	for (std::size_t e = 0; e < 6; ++e)
		EXPECT_EQ(got[e], want[e]) << what << " entry " << e;
}

} // namespace

TEST(TerrainOctaves, WarpSamplesTheUnwarpedPointForEveryOctave) {
	const TypedContext<FullJet> c(5);
	const DoubleList none{};
	// With no octaves nothing is added, so the warp returns the seeded point itself.
	expect_equal_values(c._warp_jet(3.5, -2.0, none, none, 1, 2, 6)[0], Jet::variable_x(3.5, 6), "x");
	expect_equal_values(c._warp_jet(3.5, -2.0, none, none, 1, 2, 6)[1], Jet::variable_z(-2.0, 6), "z");
	EXPECT_EQ(c._warp_jet(3.5, -2.0, none, none, 1, 2, 1)[0].size, 1);

	const double x = 12345.6, z = -6543.2;
	const DoubleList scales{ 4000.0, 900.0 }, amplitudes{ 300.0, 70.0 };
	const auto w = c._warp_jet(x, z, scales, amplitudes, 100, 200, 6);
	// Captures the original x and z, so the second octave is sampled at the same point as the
	// first and not at the one already shifted.
	auto n = [&](double scale, std::int64_t salt) { return c._seed_noise_jet(x, z, scale, salt, 6, c.seed); };
	// Octave i takes its salt from the base plus i, here 100 and 101 for x, 200 and 201 for z. The
	// sums run in the order of the octaves because floating-point addition is not associative and
	// the bits are compared.
	const J wx = Jet::add(Jet::add(Jet::variable_x(x, 6), Jet::scale(n(4000.0, 100), 300.0)),
			Jet::scale(n(900.0, 101), 70.0));
	const J wz = Jet::add(Jet::add(Jet::variable_z(z, 6), Jet::scale(n(4000.0, 200), 300.0)),
			Jet::scale(n(900.0, 201), 70.0));
	for (std::size_t e = 0; e < 6; ++e) {
		EXPECT_EQ(bits(w[0][e]), bits(wx[e])) << e;
		EXPECT_EQ(bits(w[1][e]), bits(wz[e])) << e;
	}
	EXPECT_EQ(thrown([&] { c._warp_jet(x, z, scales, amplitudes, 100, 200, 3); }), "reference_assertion");
}

TEST(TerrainOctaves, ChainRuleThroughAPointPair) {
	const TypedContext<FullJet> c(-9);
	std::mt19937_64 rng(3);
	std::uniform_real_distribution<double> coord(-1e5, 1e5);
	for (int k = 0; k < 500; ++k) {
		const double x = coord(rng), z = coord(rng);
		const J n = c._seed_noise_jet(x, z, 2500.0, 77, 6, c.seed);
		expect_equal_values(c._chain_jet(unwarped(x, z, 6), 2500.0, 77), n, "unwarped");
		const J v = c._chain_jet(unwarped(x, z, 1), 2500.0, 77);
		EXPECT_EQ(v.size, 1);
		EXPECT_EQ(bits(v.f), bits(n.f));

		// The point (2x, z): each derivative scales by the matching power of 2.
		const J m = c._seed_noise_jet(2.0 * x, z, 2500.0, 77, 6, c.seed);
		const std::array<J, 2> doubled{ Jet::scale(Jet::variable_x(x, 6), 2.0), Jet::variable_z(z, 6) };
		// The inner x is 2x with slope 2, so one x derivative brings a factor 2 and two bring 4.
		// The entries f, f_z and f_zz contain no x derivative and stay as they are.
		J want = m;
		want.f_x = 2.0 * m.f_x;
		want.f_xx = 4.0 * m.f_xx;
		want.f_xz = 2.0 * m.f_xz;
		expect_equal_values(c._chain_jet(doubled, 2500.0, 77), want, "doubled");
	}
	std::array<J, 2> three = unwarped(1.0, 2.0, 3);
	EXPECT_EQ(thrown([&] { c._chain_jet(three, 100.0, 1); }), "reference_assertion");
	EXPECT_EQ(thrown([&] { c._fbm_jet(three, terrain::CONTINENT_SCALES, 1); }), "reference_assertion");
}

TEST(TerrainOctaves, OctaveSumValueIsTheValueOnlySum) {
	const TypedContext<FullJet> c(21);
	// A point pair with derivative entries that the value must not depend on.
	std::array<J, 2> p = unwarped(31000.0, -47000.0, 6);
	// Values that no real warp has to produce: if a derivative entry leaked into the value, the
	// comparison with the plain sum would show it.
	p[0].f_x = 3.0;
	p[1].f_xz = -2.0;
	const J f = c._fbm_jet(p, terrain::CONTINENT_SCALES, 500);
	// Weights halve from 1, giving 1 + 0.5 + 0.25 + 0.125 = 1.875 for the four octaves.
	double acc = 0.0, w = 1.0, sum = 0.0;
	for (std::uint64_t i = 0; i < 4; ++i) {
		acc = acc + c._seed_noise_jet(31000.0, -47000.0, terrain::CONTINENT_SCALES[i], 500 + static_cast<std::int64_t>(i), 1, c.seed).f * w;
		sum = sum + w;
		w = w * 0.5;
	}
	// The sum is multiplied by the reciprocal of the weights; dividing by 1.875 directly could
	// round differently and change the last bit.
	EXPECT_EQ(bits(f.f), bits((1.0 / sum) * acc));
	EXPECT_EQ(bits(c._fbm_jet(unwarped(31000.0, -47000.0, 1), terrain::CONTINENT_SCALES, 500).f), bits(f.f));
	// One octave: the chained noise itself.
	const DoubleList one{ 5000.0 };
	expect_equal_values(c._fbm_jet(p, one, 8), c._chain_jet(p, 5000.0, 8), "one octave");
}

TEST(TerrainContinent, ValueOnlyEqualsTheJetValueOnLandSeaAndCoast) {
	int sea = 0, shore = 0, band = 0, inland = 0;
	std::mt19937_64 rng(2024);
	std::uniform_real_distribution<double> coord(-4e5, 4e5);
	for (std::int64_t seed : { 0, 1, 2, 3, -123456789 }) {
		TypedContext<ScalarJet> s(seed);
		TypedContext<FullJet> f(seed);
		for (int k = 0; k < 1000; ++k) {
			const double x = coord(rng), z = coord(rng);
			const double v = s._continent_s(x, z);
			ASSERT_EQ(bits(v), bits(f._continent_jet(x, z, 6).f)) << seed << " " << x << " " << z;
			ASSERT_EQ(bits(v), bits(f._continent_jet(x, z, 1).f)) << seed << " " << x << " " << z;
			ASSERT_EQ(bits(v), bits(f._continent_s(x, z)));
			// Sorts positive values by their share of 24000: below 2880 is shore, below 8400 is
			// band, the rest is inland. Sea is tested first, so the absolute value does not mix it
			// in.
			const double a = std::abs(v) / 24000.0; // about the biased octave sum
			(v <= 0 ? sea : a < 0.12   ? shore
							: a < 0.35 ? band
									   : inland) += 1;
		}
	}
	// The generated points cover every kind of ground.
	EXPECT_GT(sea, 500);
	// Lower limits on the counts keep the bit comparison meaningful: if the 5000 points drifted
	// onto one kind of ground, the other branches would go unchecked without notice.
	EXPECT_GT(shore, 300);
	EXPECT_GT(band, 300);
	EXPECT_GT(inland, 100);
	std::cout << "sea " << sea << ", shore " << shore << ", coast band " << band << ", inland " << inland
			  << "\n";
}

TEST(TerrainContinent, JetAgreesWithCentralDifferences) {
	TypedContext<ScalarJet> s(1);
	TypedContext<FullJet> f(1);
	std::mt19937_64 rng(99);
	std::uniform_real_distribution<double> coord(-3e5, 3e5);
	// The two sample points lie 1 unit apart, so 2 * h divides by exactly 1 and adds no rounding.
	const double h = 0.5;
	for (int k = 0; k < 300; ++k) {
		const double x = coord(rng), z = coord(rng);
		const J c = f._continent_jet(x, z, 6);
		const J xp = f._continent_jet(x + h, z, 6), xm = f._continent_jet(x - h, z, 6);
		const J zp = f._continent_jet(x, z + h, 6), zm = f._continent_jet(x, z - h, 6);
		EXPECT_NEAR(c.f_x, (s._continent_s(x + h, z) - s._continent_s(x - h, z)) / (2 * h), 1e-5);
		EXPECT_NEAR(c.f_z, (s._continent_s(x, z + h) - s._continent_s(x, z - h)) / (2 * h), 1e-5);
		// Second derivatives come from differences of the jets' first derivatives. A second
		// difference of the values would cancel most of their digits. The first derivatives were
		// checked against plain values just above.
		EXPECT_NEAR(c.f_xx, (xp.f_x - xm.f_x) / (2 * h), 1e-8);
		EXPECT_NEAR(c.f_xz, (zp.f_x - zm.f_x) / (2 * h), 1e-8);
		EXPECT_NEAR(c.f_zz, (zp.f_z - zm.f_z) / (2 * h), 1e-8);
	}
	EXPECT_EQ(thrown([&] { f._continent_jet(0.0, 0.0, 3); }), "reference_assertion");
	EXPECT_EQ(thrown([&] { s._continent_s(1e300, 0.0); }), "lattice_index_unrepresentable");
	// The offset for this salt was stored before the floor refused the point, and the throw does
	// not take it back.
	EXPECT_EQ(s.noise_offset_cache.count(11000), 1u);
	EXPECT_EQ(thrown([&] { f._continent_jet(0.0, std::nan(""), 6); }), "lattice_index_unrepresentable");
}

TEST(TerrainContinent, ContinentalHeight) {
	const TypedContext<ScalarJet> s(0);
	const TypedContext<FullJet> f(0);
	EXPECT_EQ(bits(s._continental_height_jet(0.0)), 0u);
	EXPECT_EQ(s._continental_height_jet(48000.0), 306.0);
	EXPECT_EQ(f._continental_height_jet(Jet::variable_x(48000.0, 6)).f, 306.0);
	// At 120 the blend has ended: the pure land formula with q = 0.
	EXPECT_EQ(bits(s._continental_height_jet(120.0)), bits(6.0 * (1.0 - std::exp(120.0 * -0.0008333333333333334))));
	// At sea only the sea formula contributes.
	J sea;
	sea.f = -100.0;
	sea.f_x = 1.0;
	const J d = f._continental_height_jet(sea);
	// The sea formula is 450 * exp(c / 7000) up to a constant, so at c = -100 its slope is 450 /
	// 7000 * 0.9858, about 0.0634. The products below are grouped as they must be to give the same
	// bits.
	const double e = std::exp(-100.0 * 0.00014285714285714287);
	EXPECT_EQ(bits(d.f_x), bits(((1.0 * 0.00014285714285714287) * e) * 450.0));
	// Joining the bits with | gives 0 just when all three are +0.0. f_xx is left out because the
	// exponential is curved along x.
	EXPECT_EQ(bits(d.f_z) | bits(d.f_xz) | bits(d.f_zz), 0u);
	EXPECT_TRUE(std::isnan(s._continental_height_jet(std::nan(""))));

	// Value-only equals the jet value, and the jet follows the derivatives of the value.
	std::mt19937_64 rng(5);
	std::uniform_real_distribution<double> cv(-30000.0, 60000.0);
	const double edges[] = { 0.0, 120.0, 4000.0, 24000.0, -0.0, 60.0, 1e-300 };
	for (int k = 0; k < 5000; ++k) {
		// The first seven rounds take the edges. Of the rest, two in three span the full range and
		// the third is divided by 200, which gives -150 to 300 and packs points around the blend
		// between 0 and 120.
		const double c = k < 7 ? edges[k] : (k % 3 ? cv(rng) : cv(rng) / 200.0);
		const J j = f._continental_height_jet(Jet::variable_x(c, 6));
		ASSERT_EQ(bits(j.f), bits(s._continental_height_jet(c))) << c;
		ASSERT_EQ(bits(f._continental_height_jet(Jet::constant(c, 1)).f), bits(j.f)) << c;
		const double hc = 1e-3;
		bool near_edge = false;
		// A difference taken across an edge would mix two formulas, so points within 1 of an edge
		// skip the derivative checks. Their values have already been compared bit for bit above.
		for (double edge : edges)
			near_edge = near_edge || std::abs(c - edge) < 1.0;
		if (near_edge)
			continue;
		const double slope = (s._continental_height_jet(c + hc) - s._continental_height_jet(c - hc)) / (2 * hc);
		// The tolerance grows with the slope, since the rounding error of the difference does too.
		EXPECT_NEAR(j.f_x, slope, 1e-6 * (1.0 + std::abs(slope))) << c;
		const double curve = (f._continental_height_jet(Jet::variable_x(c + hc, 6)).f_x -
									 f._continental_height_jet(Jet::variable_x(c - hc, 6)).f_x) /
				(2 * hc);
		EXPECT_NEAR(j.f_xx, curve, 1e-7) << c;
	}
}
