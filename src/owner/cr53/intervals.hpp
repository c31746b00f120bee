#pragma once
// Interval jets for span certification: for a quantity f(t) over a stretch
// T = [lo, hi] of the span parameter, enclosures of f over T, of f at the mid
// point, of f' over T, and a bound on |binary64 evaluation - exact f|. Every
// bound is rounded outward: lower bounds down, upper and error bounds up.

#include "owner/cr53/arithmetic.hpp"

namespace owner_cr53 {

// Closed interval of doubles; operations expect lo <= hi and do not check it.
struct I {
	double lo = 0.0;
	double hi = 0.0;
};

struct Jet {
	I range; // every f(t), t in T
	I center; // f(mid)
	I slope; // every f'(t), t in T
	double err = 0.0; // bound on |binary64 f - exact f| anywhere in T
};

// max(|X.hi|, |X.lo|).
double magnitude(const I &x);

// {[k, k], [k, k], [+0, +0], 0}; "interval_nonfinite_constant" unless k is finite.
Jet constant(double k);
// Every bound changes sign exactly (sign bit flipped, zeros included); err kept.
Jet negate(const Jet &j);
// The constant -k, slope [-0, -0]: the second operand of a difference j - k.
Jet negated_constant(double k);

// The jet operations, each rounded through the owner's Arithmetic. All need an
// armed Scope and throw domain errors with reason codes.
class Intervals {
public:
	explicit Intervals(Arithmetic &arithmetic) :
			arithmetic(arithmetic) {}

	I mul(const I &x, const I &y);
	// Enclosure of sin (cos false) or cos (cos true) over x.
	I trig(const I &x, bool cos);
	// [1/D.hi, 1/D.lo] rounded outward; D must not reach zero.
	I reciprocal(const I &d);

	// Every binary64 value of f over T: range widened by err.
	I widened(const Jet &j);
	// Bound on the error of rounding to nearest any result of magnitude <= m.
	double half_ulp(double m);

	Jet add(const Jet &a, const Jet &b);
	Jet mul(const Jet &a, const Jet &b);
	Jet div(const Jet &a, const Jet &b);
	Jet square(const Jet &a);
	Jet trig(const Jet &a, bool cos);

	// Mean-value enclosure center + slope * (T - mid), widened by err: every
	// binary64 value of f over T.
	I centered(const Jet &j, const I &t, double mid);

	Arithmetic &arithmetic;

private:
	double dn(Op op, double a, double b = 0.0) { return arithmetic.eval(op, a, b, MPFR_RNDD); }
	double up(Op op, double a, double b = 0.0) { return arithmetic.eval(op, a, b, MPFR_RNDU); }
	// The square of an interval: [0 or min^2 rounded down, max^2 rounded up].
	I squared(const I &x);
};

} // namespace owner_cr53
