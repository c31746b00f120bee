// Conformance checks of the exact owner kernel that its reference vectors do
// not reach.

#include <cmath>
#include <random>

#include "cr53_support.hpp"
#include "owner/cr53/owner.hpp"
#include "owner/cr53/scope.hpp"
#include "owner/owner_f64.hpp"

using namespace owner_cr53;

namespace {

// The f64 model's steps for one point, rounded to nearest in hardware with
// correctly rounded sines.
struct Binary64 {
	// The sines go through eval, so a Scope must be open while warp is used. The owner is held by
	// reference, so a phase assigned to it later is seen here.
	Arithmetic &ar;
	const Owner &o;
	double sin(double d) { return ar.eval(Op::sin, d, 0.0, MPFR_RNDN); }
	Warped warp(double x, double z) {
		const double p = x / o.size_m, q = z / o.size_m;
		// Subtracting the sine of the phase keeps the origin fixed: for x = z = 0 both u and v
		// come out as 0. The second line uses the warped u, so the two cannot be swapped.
		const double u = (sin((q + q) + o.phase) - sin(o.phase)) * 0.3 + p;
		const double v = (sin((u + u) - o.phase) - sin(-o.phase)) * 0.3 + q;
		return { u, v };
	}
	static double potential(const Site &s, double u, double v) {
		return ((u - s.x) * (u - s.x) + (v - s.z) * (v - s.z)) + s.weight;
	}
	static double margin(const Plane &p, const Site &s, double u, double v) {
		const double du = u - s.x, dv = v - s.z;
		return (p.limit - du * p.nx) - dv * p.nz;
	}
};

// Both ends count as inside, and a NaN fails the test.
bool inside(double x, const I &i) {
	return x >= i.lo && x <= i.hi;
}

} // namespace

// Every margin and gap enclosure of a certified stretch holds the f64 model's
// margin and gap at every sampled point, far from the origin too.
TEST(Cr53Conformance, EnclosuresHoldTheBinary64Values) {
	CR53_REQUIRE_MPFR();
	std::mt19937_64 rng(0xc0f);
	auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
	int certified = 0;
	// At 6.8e10 neighbouring doubles are 2^-17 apart, about 7.6e-6, so rounding in the coordinates
	// weighs far more than near the origin.
	for (const double reach : { 4e5, 4e8, 6.8e10 }) {
		for (std::int64_t seed : { 3LL, -41LL }) {
			Owner o(seed, uniform(8000.0, 32000.0), 0.0);
			Arithmetic scratch;
			Scope scope;
			o.phase = cr53_test::kernel_phase(o);
			Binary64 b{ scratch, o };
			for (int n = 0; n < 25; ++n) {
				const double x0 = uniform(-reach, reach), z0 = uniform(-reach, reach);
				const double len = std::ldexp(1.0, static_cast<int>(rng() % 12) + 2);
				const double ang = uniform(0.0, 6.283185307179586);
				const double x1 = x0 + len * std::cos(ang), z1 = z0 + len * std::sin(ang);
				// The stretch is centred on c and clipped to the segment: c = 0.3 with half = 0.25
				// gives 0.05 to 0.55.
				const double c = uniform(0.0, 1.0), half = std::ldexp(1.0, -static_cast<int>(rng() % 10));
				const double lo = std::max(0.0, c - half), hi = std::min(1.0, c + half);
				const Warped wc = b.warp(x0 + (x1 - x0) * c, z0 + (z1 - z0) * c);
				Site best;
				double bp = INFINITY;
				const auto cx = static_cast<std::int64_t>(std::floor(0.5 + wc.u));
				const auto cz = static_cast<std::int64_t>(std::floor(0.5 + wc.v));
				for (std::int64_t iz = cz - 1; iz <= cz + 1; ++iz) {
					for (std::int64_t ix = cx - 1; ix <= cx + 1; ++ix) {
						const Site s = o.site(ix, iz);
						const double p = Binary64::potential(s, wc.u, wc.v);
						// The lowest potential wins, and a tie goes to the smaller id, so the
						// result does not depend on the loop order.
						if (p < bp || (p == bp && s.id < best.id)) {
							bp = p;
							best = s;
						}
					}
				}
				const Enclosure e = o.enclose(x0, z0, x1, z1, lo, hi, best.id);
				const BinUnionEnclosure u = o.enclose_bin_union(x0, z0, x1, z1, lo, hi, best.id);
				if (!u.certified)
					continue;
				++certified;
				const auto planes = o.planes(best);
				for (int k = 0; k <= 40; ++k) {
					// The last sample uses hi itself, because lo + (hi - lo) can round to a
					// different double.
					const double t = k == 40 ? hi : lo + (hi - lo) * (k / 40.0);
					const Warped w = b.warp(x0 + (x1 - x0) * t, z0 + (z1 - z0) * t);
					for (std::size_t j = 0; j < 24; ++j) {
						const double m = Binary64::margin(planes[j], best, w.u, w.v);
						ASSERT_TRUE(inside(m, u.margin[j])) << n << " t " << t << " plane " << j;
						if (e.certified) {
							ASSERT_TRUE(inside(m, e.margin[j]));
						}
					}
					const double po = Binary64::potential(best, w.u, w.v);
					// Gaps are stored in candidate order with the owner left out, so g falls one
					// behind i after the owner. With owner_index 4, candidate 5 uses gap 4.
					int g = 0;
					for (int i = 0; i < u.candidate_count; ++i) {
						if (i == u.owner_index)
							continue;
						const std::int64_t id = u.candidate_ids[static_cast<std::size_t>(i)];
						// The id holds ix in its high 32 bits and iz in its low 32. The narrowing
						// cast restores the sign, so low bits of 0xffffffff become -1.
						const Site s = o.site(id >> 32, static_cast<std::int32_t>(id));
						const double gap = Binary64::potential(s, w.u, w.v) - po;
						ASSERT_TRUE(inside(gap, u.pow_gap[static_cast<std::size_t>(g)])) << n << " t " << t;
						if (e.certified) {
							ASSERT_TRUE(inside(gap, e.pow_gap[static_cast<std::size_t>(g)]));
						}
						++g;
					}
				}
			}
		}
	}
	// Uncertified stretches are skipped above, so this keeps the test from passing with little
	// checked: more than 60 of the 150 must count.
	EXPECT_GT(certified, 60);
}
