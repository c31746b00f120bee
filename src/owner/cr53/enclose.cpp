// Span certification: interval jets of the warp, the plane margins and the
// potential gaps along a stretch of a segment, each enclosure covering both the
// exact values and the f64 model's rounded-to-nearest evaluation.

#include <cmath>
#include <stdexcept>

#include "owner/cr53/owner.hpp"
#include "owner/cr53/require.hpp"
#include "owner/owner_f64.hpp"

namespace owner_cr53 {

namespace {

// Cell indices are valid from kIndexMin up to, but not including, kIndexLimit.
constexpr std::int64_t kIndexMin = -2147483648LL;
constexpr std::int64_t kIndexLimit = 2147483648LL;

// What the common steps establish about a stretch.
struct Stretch {
	double lo = 0.0;
	double hi = 0.0;
	double mid = 0.0;
	Jet u; // warped lattice coordinates as jets of t
	Jet v;
	// Both ends are inclusive: i0 == i1 and j0 == j1 mean that the whole stretch uses one stencil.
	std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0; // range of stencil centres
};

// Turns the model's formulas into interval jets. The steps follow Owner::warp and Owner::potential
// in order, because err bounds the rounding of exactly that sequence; regrouping a sum here would
// bound a different evaluation.
class Prover {
public:
	Prover(Owner &owner) :
			owner(owner), iv(owner.arithmetic) {}

	// Builds the jets of u and v over t in [lo, hi] and then the range of cells they can round to.
	// lo == hi is accepted and describes a single point; a NaN fails the first check.
	Stretch stretch(double x0, double z0, double x1, double z1, double lo, double hi) {
		require(lo >= 0.0 && hi >= lo && hi <= 1.0, "interval_span_domain");
		Stretch s;
		s.lo = lo;
		s.hi = hi;
		s.mid = owner.arithmetic.eval(Op::mul, owner.arithmetic.eval(Op::add, lo, hi, MPFR_RNDN), 0.5,
				MPFR_RNDN);
		// The midpoint is itself rounded, and centered expands around it, so it must still lie
		// inside the stretch for the slope bounds to cover the way from mid to every t.
		require(std::isfinite(lo) && std::isfinite(hi) && lo <= s.mid && s.mid <= hi,
				"interval_parameter");
		// The parameter t as a jet: slope exactly 1 and no error, as t is taken to be a double
		// already.
		const Jet t{ { lo, hi }, { s.mid, s.mid }, { 1.0, 1.0 }, 0.0 };
		// x0 + (x1 - x0) t, the difference first and as the product's left operand.
		const Jet dx = iv.add(constant(x1), negated_constant(x0));
		const Jet x = iv.add(constant(x0), iv.mul(dx, t));
		const Jet dz = iv.add(constant(z1), negated_constant(z0));
		const Jet z = iv.add(constant(z0), iv.mul(dz, t));
		const Jet p = iv.div(x, constant(owner.size_m));
		const Jet q = iv.div(z, constant(owner.size_m));
		// Already a double, so it enters the jet as a constant with zero error; only the
		// subtraction adds rounding.
		const double s1 = owner.arithmetic.eval(Op::sin, owner.phase, 0.0, MPFR_RNDN);
		const Jet wu = iv.trig(iv.add(iv.mul(constant(2.0), q), constant(owner.phase)), false);
		s.u = iv.add(p, iv.mul(constant(0.3), iv.add(wu, negated_constant(s1))));
		const double s2 = owner.arithmetic.eval(Op::sin, -owner.phase, 0.0, MPFR_RNDN);
		// v is warped by the already warped u, so s.u must be complete before this line.
		const Jet wv = iv.trig(iv.add(iv.mul(constant(2.0), s.u), negated_constant(owner.phase)), false);
		s.v = iv.add(q, iv.mul(constant(0.3), iv.add(wv, negated_constant(s2))));
		const I uc = iv.centered(s.u, I{ lo, hi }, s.mid);
		const I vc = iv.centered(s.v, I{ lo, hi }, s.mid);
		// The stencil centre is floor(u + 0.5). Rounding the low end down and the high end up can
		// only widen the range: u in [2.4, 2.6] gives 2 and 3, two possible centres. Owner::floor
		// throws if an end leaves the 32-bit range.
		s.i0 = owner.floor(owner.arithmetic.eval(Op::add, uc.lo, 0.5, MPFR_RNDD));
		s.i1 = owner.floor(owner.arithmetic.eval(Op::add, uc.hi, 0.5, MPFR_RNDU));
		s.j0 = owner.floor(owner.arithmetic.eval(Op::add, vc.lo, 0.5, MPFR_RNDD));
		s.j1 = owner.floor(owner.arithmetic.eval(Op::add, vc.hi, 0.5, MPFR_RNDU));
		return s;
	}

	// (u - x)^2 + (v - z)^2 + weight as a jet, the z square formed first.
	Jet potential(const Stretch &s, const Site &c) {
		const Jet w = constant(c.weight);
		const Jet mz = negated_constant(c.z);
		const Jet mx = negated_constant(c.x);
		const Jet zz = iv.square(iv.add(s.v, mz));
		const Jet xx = iv.square(iv.add(s.u, mx));
		return iv.add(iv.add(xx, zz), w);
	}

	// (limit - (u - x) nx) - (v - z) nz over the stretch.
	I margin(const Stretch &s, const Site &owner_site, const Plane &p) {
		// A lower bound above zero proves that (u, v) stays strictly on the owner's side of this
		// plane for every t in the stretch.
		const Jet nz = constant(p.nz);
		const Jet b = iv.mul(iv.add(s.v, negated_constant(owner_site.z)), nz);
		const Jet nx = constant(p.nx);
		const Jet dx = iv.mul(iv.add(s.u, negated_constant(owner_site.x)), nx);
		const Jet f = iv.add(iv.add(constant(p.limit), negate(dx)), negate(b));
		return iv.centered(f, I{ s.lo, s.hi }, s.mid);
	}

	// Potential of the competitor minus the owner's, over the stretch.
	I gap(const Stretch &s, const Site &competitor, const Jet &owner_potential) {
		// The jets are subtracted before centring so that common slopes cancel. With both slopes
		// near 3 and a half width h, the difference varies by almost nothing, whereas subtracting
		// two finished intervals would spread it by about 6h either way.
		const Jet g = iv.add(potential(s, competitor), negate(owner_potential));
		return iv.centered(g, I{ s.lo, s.hi }, s.mid);
	}

	// Held by reference: iv rounds through this owner's working numbers, so the Owner must outlive
	// the Prover.
	Owner &owner;
	Intervals iv;
};

} // namespace

// Proves that one site owns the whole stretch, in the order bin, owner, planes, gaps, and returns
// at the first step that fails. Only a run through all of them sets certified.
Enclosure Owner::enclose(double x0, double z0, double x1, double z1, double lo, double hi,
		std::int64_t owner_id) {
	Enclosure r;
	try {
		Prover pr(*this);
		const Stretch s = pr.stretch(x0, z0, x1, z1, lo, hi);
		// With two possible centres the list of candidates would itself depend on t, which this
		// proof does not handle; enclose_bin_union does.
		if (s.i0 != s.i1 || s.j0 != s.j1) {
			r.reason = "rounded_bin_boundary";
			return r;
		}
		std::array<Site, 9> candidates;
		int owner_k = -1;
		for (int k = 0; k < 9; ++k) {
			// Row by row, x fastest: k = 5 is column 2, row 1, so the site at (i0 + 1, j0).
			candidates[static_cast<std::size_t>(k)] = site(s.i0 - 1 + k % 3, s.j0 - 1 + k / 3);
		}
		for (int k = 0; k < 9 && owner_k < 0; ++k) {
			if (candidates[static_cast<std::size_t>(k)].id == owner_id)
				owner_k = k;
		}
		if (owner_k < 0) {
			r.reason = "owner_not_in_fixed_bin";
			return r;
		}
		const Site &own = candidates[static_cast<std::size_t>(owner_k)];
		const std::array<Plane, 24> ps = planes(own);
		for (std::size_t j = 0; j < ps.size(); ++j) {
			r.margin[j] = pr.margin(s, own, ps[j]);
			// Written as a negated comparison so that a NaN bound fails too; a bound of exactly 0
			// is a possible tie and is not strict.
			if (!(r.margin[j].lo > 0.0)) {
				r.reason = "plane_not_strict";
				r.first_index = static_cast<std::int32_t>(j);
				return r;
			}
		}
		const Jet po = pr.potential(s, own);
		// Counts gaps, not candidates, because the owner is skipped: with owner_k = 4, candidate 5
		// is stored as gap 4. first_index below uses this numbering.
		std::size_t l = 0;
		for (int k = 0; k < 9; ++k) {
			if (k == owner_k)
				continue;
			r.pow_gap[l] = pr.gap(s, candidates[static_cast<std::size_t>(k)], po);
			if (!(r.pow_gap[l].lo > 0.0)) {
				r.reason = "rounded_pow_gap_not_strict";
				r.first_index = static_cast<std::int32_t>(l);
				return r;
			}
			++l;
		}
		r.certified = true;
		r.reason = "complete_fixed_bin_strict";
	} catch (const std::domain_error &e) {
		// A failed require ends up here as its reason code, with certified still false.
		r.reason = e.what();
	}
	return r;
}

// Like enclose, but allows several stencil centres, provided the owner lies in the 3x3 stencil of
// each. The integer checks come first and fill d; geometry starts only once they have passed.
BinUnionEnclosure Owner::enclose_bin_union(double x0, double z0, double x1, double z1, double lo,
		double hi, std::int64_t owner_id) {
	BinUnionEnclosure r;
	try {
		Prover pr(*this);
		const Stretch s = pr.stretch(x0, z0, x1, z1, lo, hi);
		// Set as soon as the centre range is known, so it stays true when a later check fails.
		r.bins_known = true;

		BinUnionDomain d;
		d.bins = { s.i0, s.i1, s.j0, s.j1 };
		// Splits the id: the high half is ix, the low 32 bits are iz with its sign restored. An id
		// with 3 above and 0xFFFFFFFF below gives ix = 3, iz = -1.
		d.owner_ix = owner_id >> 32;
		d.owner_iz = static_cast<std::int32_t>(static_cast<std::uint32_t>(
				static_cast<std::uint64_t>(owner_id)));
		if (!(s.i0 >= kIndexMin && s.i1 < kIndexLimit && s.j0 >= kIndexMin && s.j1 < kIndexLimit &&
					s.i0 <= s.i1 && s.j0 <= s.j1)) {
			d.domain_reason = "bin_union_integer_domain";
		} else if (!(s.i0 >= d.owner_ix - 1 && s.i1 <= d.owner_ix + 1 && s.j0 >= d.owner_iz - 1 &&
						   s.j1 <= d.owner_iz + 1)) {
			d.domain_reason = "owner_not_in_every_bin";
		} else if (!(d.owner_ix >= -(kIndexLimit - 2) && d.owner_ix <= kIndexLimit - 3 &&
						   d.owner_iz >= -(kIndexLimit - 2) && d.owner_iz <= kIndexLimit - 3)) {
			// The owner's 5x5 neighbourhood must fit the signed 32-bit range.
			d.domain_reason = "bin_union_plane_domain";
		} else {
			// Centres lie within one cell of the owner, so each axis has at most 3 of them and,
			// with a margin of 1, at most 5 columns or rows: 25 candidates at the most. The lowest
			// accepted owner index, -2147483646, still leaves room for two cells below it.
			for (std::int64_t iz = s.j0 - 1; iz <= s.j1 + 1; ++iz) {
				for (std::int64_t ix = s.i0 - 1; ix <= s.i1 + 1; ++ix) {
					require(ix >= kIndexMin && ix < kIndexLimit && iz >= kIndexMin && iz < kIndexLimit,
							"owner_id_domain");
					const std::int64_t id = owner_f64::site_id(ix, iz);
					if (d.candidate_count < 25) {
						d.candidate_ids[static_cast<std::size_t>(d.candidate_count)] = id;
						if (id == owner_id)
							d.owner_index = d.candidate_count;
					}
					// Counts on past 25 without storing, so that the check after the loops can
					// notice an overfull union.
					++d.candidate_count;
				}
			}
			require(d.candidate_count <= 25 && d.owner_index >= 0, "bin_union_internal_coverage");
			d.domain_ok = true;
			d.domain_reason = "complete_bin_union_domain";
		}
		// Copied before the verdict is tested, so a rejected domain still reports its bins and
		// owner cell.
		r.domain_ok = d.domain_ok;
		r.domain_reason = d.domain_reason;
		r.bins = d.bins;
		r.candidate_ids = d.candidate_ids;
		r.candidate_count = d.candidate_count;
		r.owner_index = d.owner_index;
		r.owner_ix = d.owner_ix;
		r.owner_iz = d.owner_iz;
		if (!r.domain_ok) {
			r.reason = r.domain_reason;
			return r;
		}

		const Site own = site(r.owner_ix, r.owner_iz);
		const std::array<Plane, 24> ps = planes(own);
		for (std::size_t j = 0; j < ps.size(); ++j) {
			r.margin[j] = pr.margin(s, own, ps[j]);
			++r.margin_count;
			if (!(r.margin[j].lo > 0.0)) {
				r.reason = "plane_not_strict";
				r.first_index = static_cast<std::int32_t>(j);
				return r;
			}
		}
		const Jet po = pr.potential(s, own);
		std::int32_t visited = 0;
		// Must visit cells in the same order as the candidate loop above, since owner_index is a
		// position in that order.
		for (std::int64_t iz = s.j0 - 1; iz <= s.j1 + 1; ++iz) {
			for (std::int64_t ix = s.i0 - 1; ix <= s.i1 + 1; ++ix) {
				const std::int32_t i = visited++;
				if (i == r.owner_index)
					continue;
				const Site c = site(ix, iz);
				const auto g = static_cast<std::size_t>(r.gap_count);
				r.competitor_ids[g] = c.id;
				r.pow_gap[g] = pr.gap(s, c, po);
				// Raised before the test, so a failing gap is counted as well and its index is
				// gap_count - 1.
				++r.gap_count;
				if (!(r.pow_gap[g].lo > 0.0)) {
					r.reason = "rounded_pow_gap_not_strict";
					r.first_index = r.gap_count - 1;
					return r;
				}
			}
		}
		// Guards the completeness of the proof: a single bin, for example, must give 9 visits and
		// 8 gaps.
		require(visited == r.candidate_count && r.gap_count == r.candidate_count - 1,
				"bin_union_internal_coverage");
		r.certified = true;
		r.reason = "complete_bin_union_strict";
	} catch (const std::domain_error &e) {
		r.reason = e.what();
	}
	return r;
}

} // namespace owner_cr53
