#include "owner/cr53/intervals.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "owner/cr53/require.hpp"

namespace owner_cr53 {

namespace {
constexpr double kMaxFinite = std::numeric_limits<double>::max();
// Beyond 2^52 quarter periods a double no longer resolves the period.
constexpr double kTrigResolution = 4503599627370496.0;
} // namespace

double magnitude(const I &x) {
	return std::max(std::fabs(x.hi), std::fabs(x.lo));
}

Jet constant(double k) {
	require(std::isfinite(k), "interval_nonfinite_constant");
	return Jet{ { k, k }, { k, k }, { +0.0, +0.0 }, 0.0 };
}

Jet negate(const Jet &j) {
	return Jet{ { -j.range.hi, -j.range.lo },
		{ -j.center.hi, -j.center.lo },
		{ -j.slope.hi, -j.slope.lo },
		j.err };
}

Jet negated_constant(double k) {
	require(std::isfinite(k), "interval_nonfinite_constant");
	return Jet{ { -k, -k }, { -k, -k }, { -0.0, -0.0 }, 0.0 };
}

I Intervals::mul(const I &x, const I &y) {
	const double a[4][2] = { { x.lo, y.lo }, { x.lo, y.hi }, { x.hi, y.lo }, { x.hi, y.hi } };
	double low[4];
	double high[4];
	for (int k = 0; k < 4; ++k) {
		low[k] = dn(Op::mul, a[k][0], a[k][1]);
		high[k] = up(Op::mul, a[k][0], a[k][1]);
	}
	// Strict comparisons keep the earliest of equal candidates (the sign of a zero).
	I r{ low[0], high[0] };
	for (int k = 1; k < 4; ++k) {
		if (low[k] < r.lo)
			r.lo = low[k];
		if (high[k] > r.hi)
			r.hi = high[k];
	}
	return r;
}

I Intervals::reciprocal(const I &d) {
	require(d.lo > 0.0 || d.hi < 0.0, "interval_divisor_contains_zero");
	const double lo = dn(Op::div, 1.0, d.hi);
	const double hi = up(Op::div, 1.0, d.lo);
	return I{ lo, hi };
}

I Intervals::trig(const I &x, bool cos) {
	const Op op = cos ? Op::cos : Op::sin;
	const double dh = dn(op, x.hi);
	const double dl = dn(op, x.lo);
	const double uh = up(op, x.hi);
	const double ul = up(op, x.lo);
	// The quarter period pi/2, enclosed from MPFR's pi rounded both ways.
	const double pd = arithmetic.pi(MPFR_RNDD);
	const double hd = dn(Op::div, pd, 2.0);
	const double pu = arithmetic.pi(MPFR_RNDU);
	const double hu = up(Op::div, pu, 2.0);
	const I k = mul(x, reciprocal(I{ hd, hu }));
	// A stretch of four quarter periods holds a whole period.
	if (magnitude(k) >= kTrigResolution || k.hi - k.lo >= 4.0)
		return I{ -1.0, 1.0 };
	I r{ dh < dl ? dh : dl, uh > ul ? uh : ul };
	// Every multiple m of pi/2 inside x is an extremum of the function.
	const auto first = static_cast<std::int64_t>(std::ceil(k.lo));
	const auto last = static_cast<std::int64_t>(std::floor(k.hi));
	for (std::int64_t m = first; m <= last; ++m) {
		const auto quadrant = static_cast<std::uint64_t>(m) & 3u;
		if (cos) {
			if (quadrant == 0)
				r.hi = 1.0;
			if (quadrant == 2)
				r.lo = -1.0;
		} else {
			if (quadrant == 1)
				r.hi = 1.0;
			if (quadrant == 3)
				r.lo = -1.0;
		}
	}
	return r;
}

I Intervals::widened(const Jet &j) {
	const double lo = dn(Op::sub, j.range.lo, j.err);
	const double hi = up(Op::add, j.range.hi, j.err);
	return I{ lo, hi };
}

double Intervals::half_ulp(double m) {
	require(!(m > kMaxFinite), "interval_rounding_overflow");
	require(m != kMaxFinite, "interval_rounding_maxfinite");
	// The gap above m is the widest below m too, so half of it bounds the
	// rounding error of any result of magnitude up to m.
	const double n = std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) + 1u);
	return up(Op::div, up(Op::sub, n, m), 2.0);
}

I Intervals::squared(const I &x) {
	I r;
	r.hi = up(Op::pow2, magnitude(x));
	if (x.lo <= 0.0 && 0.0 <= x.hi) {
		r.lo = +0.0;
	} else {
		r.lo = dn(Op::pow2, std::min(std::fabs(x.lo), std::fabs(x.hi)));
	}
	return r;
}

Jet Intervals::add(const Jet &a, const Jet &b) {
	Jet r;
	r.range.lo = dn(Op::add, a.range.lo, b.range.lo);
	r.range.hi = up(Op::add, a.range.hi, b.range.hi);
	r.center.lo = dn(Op::add, a.center.lo, b.center.lo);
	r.center.hi = up(Op::add, a.center.hi, b.center.hi);
	r.slope.lo = dn(Op::add, a.slope.lo, b.slope.lo);
	r.slope.hi = up(Op::add, a.slope.hi, b.slope.hi);
	// Operand errors add up; the sum's own rounding is bounded over every
	// binary64 operand pair the widened ranges allow.
	const I wa = widened(a);
	const I wb = widened(b);
	const double top = up(Op::add, wa.hi, wb.hi);
	const double bottom = dn(Op::add, wa.lo, wb.lo);
	const double m = std::max(std::fabs(top), std::fabs(bottom));
	const double carried = up(Op::add, a.err, b.err);
	r.err = up(Op::add, carried, half_ulp(m));
	return r;
}

Jet Intervals::mul(const Jet &a, const Jet &b) {
	// |a b - a^ b^| <= |a| eb + |b| ea + ea eb.
	const double t1 = up(Op::mul, magnitude(a.range), b.err);
	const double t2 = up(Op::mul, magnitude(b.range), a.err);
	const double t12 = up(Op::add, t1, t2);
	const double e = up(Op::add, t12, up(Op::mul, a.err, b.err));
	Jet r;
	r.range = mul(a.range, b.range);
	r.center = mul(a.center, b.center);
	const I p = mul(a.range, b.slope);
	const I q = mul(a.slope, b.range);
	r.slope.lo = dn(Op::add, q.lo, p.lo);
	r.slope.hi = up(Op::add, q.hi, p.hi);
	const I wa = widened(a);
	const I wb = widened(b);
	const double m = magnitude(mul(wa, wb));
	r.err = up(Op::add, e, half_ulp(m));
	return r;
}

Jet Intervals::square(const Jet &a) {
	// |a^2 - a^^2| <= 2 |a| ea + ea^2.
	const double twice = up(Op::mul, 2.0, magnitude(a.range));
	const double t1 = up(Op::mul, twice, a.err);
	const double e = up(Op::add, t1, up(Op::mul, a.err, a.err));
	Jet r;
	r.range = squared(a.range);
	r.center = squared(a.center);
	r.slope = mul(mul(I{ 2.0, 2.0 }, a.range), a.slope);
	const double m = up(Op::pow2, magnitude(widened(a)));
	r.err = up(Op::add, e, half_ulp(m));
	return r;
}

Jet Intervals::trig(const Jet &a, bool cos) {
	Jet r;
	r.range = trig(a.range, cos);
	I g;
	if (cos) {
		const I s = trig(a.range, false);
		g = I{ -s.hi, -s.lo };
	} else {
		g = trig(a.range, true);
	}
	r.center = trig(a.center, cos);
	r.slope = mul(g, a.slope);
	// Sine and cosine are 1-Lipschitz: the argument's error passes through.
	const double m = magnitude(trig(widened(a), cos));
	r.err = up(Op::add, a.err, half_ulp(m));
	return r;
}

Jet Intervals::div(const Jet &a, const Jet &b) {
	const I wb = widened(b);
	const I f = mul(b.range, wb);
	require(f.lo > 0.0 || f.hi < 0.0, "interval_division_error_domain");
	// a^/b^ - a/b = (ea b - a eb) / (b b^) over every admissible error.
	const I h = mul(a.range, I{ -b.err, b.err });
	const I m = mul(I{ -a.err, a.err }, b.range);
	const I n{ dn(Op::add, m.lo, -h.hi), up(Op::add, m.hi, -h.lo) };
	const I q = mul(n, reciprocal(f));
	Jet r;
	r.range = mul(a.range, reciprocal(b.range));
	r.center = mul(a.center, reciprocal(b.center));
	// Quotient rule (a' b - a b') / b^2 with every factor taken over T.
	const I s = squared(b.range);
	const I c = mul(a.range, b.slope);
	const I e = mul(a.slope, b.range);
	const I numerator{ dn(Op::add, e.lo, -c.hi), up(Op::add, e.hi, -c.lo) };
	r.slope = mul(numerator, reciprocal(s));
	const double top = magnitude(mul(widened(a), reciprocal(wb)));
	r.err = up(Op::add, magnitude(q), half_ulp(top));
	return r;
}

I Intervals::centered(const Jet &j, const I &t, double mid) {
	require(std::isfinite(mid), "interval_nonfinite_constant");
	const I dt{ dn(Op::add, t.lo, -mid), up(Op::add, t.hi, -mid) };
	const I g = mul(j.slope, dt);
	const I c{ dn(Op::add, j.center.lo, g.lo), up(Op::add, j.center.hi, g.hi) };
	const double lo = dn(Op::sub, c.lo, j.err);
	const double hi = up(Op::add, c.hi, j.err);
	return I{ lo, hi };
}

} // namespace owner_cr53
