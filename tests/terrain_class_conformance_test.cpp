// The regional noise rebuilt from its definition, and why the value-only
// regional fields may leave out the province noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "terrain/context.hpp"
#include "test_support.hpp"

namespace terrain {
namespace {

using ScalarContext = TypedContext<ScalarJet>;
using FullContext = TypedContext<FullJet>;

using test_support::bits;
using test_support::thrown;

// Row i of the regional specs at point P, octave by octave: the wavelength
// computed here with pow, the octave's own seed (seed + salt + k, low 32 bits)
// as the seed of a fresh context whose chained noise with salt 0 is the octave.
J regional_noise_by_definition(std::int64_t seed, const std::array<J, 2> &P, int i) {
	const DoubleList &row = REGIONAL_FIELD_SPECS[static_cast<std::size_t>(i)];
	const std::int64_t octaves = static_cast<std::int64_t>(row[2]);
	J acc = Jet::constant(0.0, P[0].size);
	double amp = 1.0;
	double sum = 0.0;
	for (std::int64_t k = 0; k < octaves; ++k) {
		const double wavelength = 1.0 / (std::pow(2.0, static_cast<double>(k)) * row[1]);
		const std::uint64_t s = static_cast<std::uint64_t>(seed) + static_cast<std::uint64_t>(row[0]) +
				static_cast<std::uint64_t>(k);
		const auto octave = std::make_unique<FullContext>(static_cast<std::uint32_t>(s));
		acc = Jet::add(acc, Jet::scale(octave->_chain_jet(P, wavelength, 0), amp));
		sum = sum + amp;
		amp = amp * 0.5;
	}
	return Jet::scale(acc, 1.0 / sum);
}

TEST(TerrainRegionalNoise, EveryRowMatchesItsDefinitionInBothPolicies) {
	// 4294965586 + 1709 = 2^32 - 1: row 0 wraps to seed 0 at octave 1.
	for (std::int64_t seed : std::initializer_list<std::int64_t>{ 0, -3, 4294965586, INT64_MAX }) {
		const auto s = std::make_unique<ScalarContext>(seed);
		const auto f = std::make_unique<FullContext>(seed);
		// A warped point: general first and second derivatives in both coordinates.
		const std::array<J, 2> W{ J{ -18234.75, 0.93, 0.12, 2e-4, -7e-5, 3e-5, 6 },
			J{ 40211.5, -0.08, 1.07, -1e-5, 4e-5, 9e-5, 6 } };
		const std::array<J, 2> W1{ Jet::constant(W[0].f, 1), Jet::constant(W[1].f, 1) };
		for (int i = 0; i < static_cast<int>(REGIONAL_FIELD_SPECS.size()); ++i) {
			const J expected = regional_noise_by_definition(seed, W, i);
			const J six = f->_regional_noise(W, i);
			ASSERT_EQ(six.size, 6);
			for (int e = 0; e < 6; ++e)
				EXPECT_EQ(bits(six[e]), bits(expected[e])) << "row " << i << " entry " << e;
			const J one = f->_regional_noise(W1, i);
			EXPECT_EQ(one.size, 1);
			EXPECT_EQ(bits(one.f), bits(regional_noise_by_definition(seed, W1, i).f)) << "row " << i;
			EXPECT_EQ(bits(one.f), bits(expected.f)) << "row " << i;
			EXPECT_EQ(bits(s->_regional_noise({ W[0].f, W[1].f }, i)), bits(expected.f)) << "row " << i;
		}
	}
}

// The value-only fields skip the province noise. It cannot refuse a point that
// the first warp noise, taken earlier at the same point with a wavelength twelve
// times shorter, has accepted. Checked at the edge of what that warp accepts.
TEST(TerrainRegionalNoise, ProvinceNoiseAcceptsWhereverTheFirstWarpDoes) {
	const auto s = std::make_unique<ScalarContext>(11);
	const auto f = std::make_unique<FullContext>(11);
	for (int axis = 0; axis < 2; ++axis) {
		for (double sign : { 1.0, -1.0 }) {
			auto at = [&](double t) { return axis == 0 ? std::array<double, 2>{ t, 0.0 } : std::array<double, 2>{ 0.0, t }; };
			auto warp_accepts = [&](double t) { return thrown([&] { s->_regional_noise(at(t), 0); }) == "none"; };
			// Bisect for the last accepted coordinate on this half-axis.
			double lo = 0.0;
			double hi = sign * 1e24;
			ASSERT_TRUE(warp_accepts(lo));
			ASSERT_FALSE(warp_accepts(hi));
			for (int step = 0; step < 2000 && std::nextafter(lo, hi) != hi; ++step) {
				const double mid = lo + (hi - lo) / 2.0;
				(warp_accepts(mid) ? lo : hi) = mid;
			}
			const std::array<double, 2> p = at(lo);
			EXPECT_EQ(thrown([&] { s->_seed_noise_jet(p[0], p[1], s->province_scale, 19601, 1, s->seed); }), "none");
			for (int n : { 1, 6 }) {
				EXPECT_EQ(thrown([&] {
					f->_chain_jet({ Jet::variable_x(p[0], n), Jet::variable_z(p[1], n) }, f->province_scale, 19601);
				}),
						"none");
			}
			// Both policies answer the same there and just past it.
			for (double t : { lo, hi }) {
				const std::array<double, 2> q = at(t);
				EXPECT_EQ(thrown([&] { s->_regional_fields(q[0], q[1]); }),
						thrown([&] { f->_regional_fields(q[0], q[1], 1, false); }))
						<< t;
			}
		}
	}
}

} // namespace
} // namespace terrain
