// Interval jets checked by what they promise, not by their formulas: for
// generated formulas of t over generated stretches, the exact value (MPFR at
// 512 bits, with the exact derivative by forward differentiation) and the
// binary64 evaluation rounded to nearest are taken at many points of the
// stretch and must lie in the jet's enclosures.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cr53_support.hpp"
#include "owner/cr53/intervals.hpp"
#include "owner/cr53/scope.hpp"

using namespace owner_cr53;
using namespace cr53_test;

namespace {

// A 512-bit MPFR number in MPFR's default exponent range.
class Big {
public:
	// The other constructors delegate here, so v_ is initialised before it is set and the
	// destructor has an initialised number to clear.
	Big() { mpfr_init2(v_, 512); }
	explicit Big(double d) :
			Big() { mpfr_set_d(v_, d, MPFR_RNDN); }
	Big(const Big &o) :
			Big() { mpfr_set(v_, o.v_, MPFR_RNDN); }
	Big &operator=(const Big &o) {
		mpfr_set(v_, o.v_, MPFR_RNDN);
		return *this;
	}
	~Big() { mpfr_clear(v_); }
	mpfr_ptr get() { return v_; }
	mpfr_srcptr get() const { return v_; }

private:
	mpfr_t v_;
};

// Each operator rounds to nearest at 512 bits, a relative error of at most 2^-512 per step, so the
// reference stays far finer than the 53-bit evaluation it is held against.
Big operator+(const Big &a, const Big &b) {
	Big r;
	mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN);
	return r;
}
Big operator-(const Big &a, const Big &b) {
	Big r;
	mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN);
	return r;
}
Big operator*(const Big &a, const Big &b) {
	Big r;
	mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDN);
	return r;
}
Big operator/(const Big &a, const Big &b) {
	Big r;
	mpfr_div(r.get(), a.get(), b.get(), MPFR_RNDN);
	return r;
}
Big operator-(const Big &a) {
	Big r;
	mpfr_neg(r.get(), a.get(), MPFR_RNDN);
	return r;
}
Big big_sin(const Big &a) {
	Big r;
	mpfr_sin(r.get(), a.get(), MPFR_RNDN);
	return r;
}
Big big_cos(const Big &a) {
	Big r;
	mpfr_cos(r.get(), a.get(), MPFR_RNDN);
	return r;
}
// Both bounds count as inside. The comparison runs in MPFR, so x is not first rounded to a double
// that might land on the other side of a bound.
bool inside(const Big &x, const I &i) {
	return mpfr_cmp_d(x.get(), i.lo) >= 0 && mpfr_cmp_d(x.get(), i.hi) <= 0;
}

// Value and derivative with respect to t.
struct Dual {
	Big v, d;
};

// A formula of t as a tree of the jet operations.
struct Formula {
	enum Kind { Param,
		Const,
		Add,
		Neg,
		Mul,
		Div,
		Square,
		Sin,
		Cos };
	// Nodes refer to their operands by index into nodes, with -1 for an operand that is absent.
	// Only Const reads k, and one-operand kinds read a alone.
	struct Node {
		Kind kind;
		double k;
		int a, b;
	};
	// Operands are pushed before the node that uses them, so their indices are smaller than its
	// own and the recursive evaluators below terminate. An index may be used by several parents.
	std::vector<Node> nodes;

	int leaf_t() { return push({ Param, 0.0, -1, -1 }); }
	int leaf(double k) { return push({ Const, k, -1, -1 }); }
	int op(Kind kind, int a, int b = -1) { return push({ kind, 0.0, a, b }); }
	// Subtraction is stored as a + (-b). Negation is exact, so this costs one rounding in
	// binary64, just like a direct subtraction.
	int sub(int a, int b) { return op(Add, a, op(Neg, b)); }
	int push(Node n) {
		nodes.push_back(n);
		return static_cast<int>(nodes.size()) - 1;
	}

	// Evaluates the subtree at i recursively, with t standing for each Param. A node shared by two
	// parents is computed once for each of them. A refusal by any operation abandons the whole
	// tree.
	Jet jet(Intervals &iv, const Jet &t, int i) const {
		const Node &n = nodes[static_cast<std::size_t>(i)];
		switch (n.kind) {
			case Param:
				return t;
			case Const:
				return constant(n.k);
			case Add:
				return iv.add(jet(iv, t, n.a), jet(iv, t, n.b));
			case Neg:
				return negate(jet(iv, t, n.a));
			case Mul:
				return iv.mul(jet(iv, t, n.a), jet(iv, t, n.b));
			case Div:
				return iv.div(jet(iv, t, n.a), jet(iv, t, n.b));
			case Square:
				return iv.square(jet(iv, t, n.a));
			case Sin:
				// The flag selects the function: false is sine, true is cosine.
				return iv.trig(jet(iv, t, n.a), false);
			case Cos:
				return iv.trig(jet(iv, t, n.a), true);
		}
		return t;
	}

	// What the f64 model computes: every operation rounded to nearest, with
	// correctly rounded sine and cosine.
	double binary64(Arithmetic &ar, double t, int i) const {
		const Node &n = nodes[static_cast<std::size_t>(i)];
		switch (n.kind) {
			case Param:
				return t;
			case Const:
				return n.k;
			case Add:
				return binary64(ar, t, n.a) + binary64(ar, t, n.b);
			case Neg:
				return -binary64(ar, t, n.a);
			case Mul:
				return binary64(ar, t, n.a) * binary64(ar, t, n.b);
			case Div:
				return binary64(ar, t, n.a) / binary64(ar, t, n.b);
			case Square: {
				const double a = binary64(ar, t, n.a);
				return a * a;
			}
			case Sin:
				// Operations with one operand pass 0.0 in the second operand's place.
				return ar.eval(Op::sin, binary64(ar, t, n.a), 0.0, MPFR_RNDN);
			case Cos:
				return ar.eval(Op::cos, binary64(ar, t, n.a), 0.0, MPFR_RNDN);
		}
		return t;
	}

	// Carries value and derivative together up the tree. For t * t at t = 3, both operands are {3,
	// 1}, so Mul gives the value 9 and the derivative 1*3 + 3*1 = 6.
	Dual exact(const Big &t, int i) const {
		const Node &n = nodes[static_cast<std::size_t>(i)];
		switch (n.kind) {
			case Param:
				return { t, Big(1.0) };
			case Const:
				return { Big(n.k), Big(0.0) };
			case Add: {
				const Dual a = exact(t, n.a), b = exact(t, n.b);
				return { a.v + b.v, a.d + b.d };
			}
			case Neg: {
				const Dual a = exact(t, n.a);
				return { -a.v, -a.d };
			}
			case Mul: {
				const Dual a = exact(t, n.a), b = exact(t, n.b);
				return { a.v * b.v, a.d * b.v + a.v * b.d };
			}
			case Div: {
				const Dual a = exact(t, n.a), b = exact(t, n.b);
				return { a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v) };
			}
			case Square: {
				const Dual a = exact(t, n.a);
				return { a.v * a.v, Big(2.0) * a.v * a.d };
			}
			case Sin: {
				const Dual a = exact(t, n.a);
				return { big_sin(a.v), big_cos(a.v) * a.d };
			}
			case Cos: {
				const Dual a = exact(t, n.a);
				return { big_cos(a.v), -(big_sin(a.v) * a.d) };
			}
		}
		return { t, Big(1.0) };
	}
};

// Random formulas over the jet operations; constants of mixed magnitudes.
class Generator {
public:
	explicit Generator(std::uint64_t seed) :
			rng_(seed) {}

	// One draw in four is an integer from -4 to 4, zero included; one in four is scaled by a power
	// of two from 2^-20 to 2^19; the other half lies between -3 and 3.
	double constant_value() {
		switch (rng_() % 4) {
			case 0:
				return static_cast<double>(static_cast<int>(rng_() % 9) - 4);
			case 1:
				return std::ldexp(uniform(-1.0, 1.0), static_cast<int>(rng_() % 40) - 20);
			default:
				return uniform(-3.0, 3.0);
		}
	}

	// A branch ends in a leaf at depth 0 or, one time in five, earlier; two leaves in three are t.
	// C++ leaves the order of the two grow arguments unspecified, so one seed may build different
	// trees under different compilers.
	int grow(Formula &f, int depth) {
		if (depth == 0 || rng_() % 5 == 0)
			return rng_() % 3 ? f.leaf_t() : f.leaf(constant_value());
		switch (rng_() % 8) {
			case 0:
				return f.op(Formula::Add, grow(f, depth - 1), grow(f, depth - 1));
			case 1:
				return f.sub(grow(f, depth - 1), grow(f, depth - 1));
			case 2:
				return f.op(Formula::Mul, grow(f, depth - 1), grow(f, depth - 1));
			case 3:
				return f.op(Formula::Div, grow(f, depth - 1), grow(f, depth - 1));
			case 4:
				return f.op(Formula::Square, grow(f, depth - 1));
			case 5:
				return f.op(Formula::Sin, grow(f, depth - 1));
			case 6:
				return f.op(Formula::Cos, grow(f, depth - 1));
			default:
				return f.op(Formula::Mul, f.leaf(constant_value()), grow(f, depth - 1));
		}
	}

	// The shape that span certification evaluates: a segment point in world
	// metres, divided by the owner size, pushed through the sine warp, then a
	// plane margin or a squared distance.
	int warp_like(Formula &f) {
		// The start point is drawn first and the end is placed relative to it, so each coordinate
		// moves by at most 5e4 between t = 0 and t = 1.
		const double x0 = uniform(-3e5, 3e5), x1 = x0 + uniform(-5e4, 5e4);
		const double z0 = uniform(-3e5, 3e5), z1 = z0 + uniform(-5e4, 5e4);
		const double size = uniform(8000.0, 32000.0), phase = uniform(0.0, 6.283185307179586);
		const int t = f.leaf_t();
		// Linear interpolation: t = 0 gives x0 and t = 1 gives x1. Stretches may leave 0 to 1, and
		// the formula then extends the line past its ends.
		const int x = f.op(Formula::Add, f.leaf(x0), f.op(Formula::Mul, f.sub(f.leaf(x1), f.leaf(x0)), t));
		const int z = f.op(Formula::Add, f.leaf(z0), f.op(Formula::Mul, f.sub(f.leaf(z1), f.leaf(z0)), t));
		const int p = f.op(Formula::Div, x, f.leaf(size));
		const int q = f.op(Formula::Div, z, f.leaf(size));
		// The C library's rounding of this sine does not matter, because the resulting double is a
		// constant shared by the jet, the binary64 and the exact evaluation.
		const double s1 = std::sin(phase);
		const int arg = f.op(Formula::Add, f.op(Formula::Mul, f.leaf(2.0), q), f.leaf(phase));
		const int u = f.op(Formula::Add, p,
				f.op(Formula::Mul, f.leaf(0.3), f.sub(f.op(Formula::Sin, arg), f.leaf(s1))));
		// Placing the site near x0 / size makes du a small difference of larger numbers. At t = 0
		// it is at most about 0.5 + 0.2 + 0.6 = 1.3, while p can reach 37.5, so the subtraction
		// exposes rounding errors made earlier.
		const double sx = std::round(x0 / size) + uniform(-0.2, 0.2);
		const double sz = std::round(z0 / size) + uniform(-0.2, 0.2);
		const int du = f.sub(u, f.leaf(sx));
		const int dv = f.sub(q, f.leaf(sz));
		if (rng_() % 2) {
			const int nx = f.leaf(uniform(-1.0, 1.0)), nz = f.leaf(uniform(-1.0, 1.0));
			// The margin is limit - du*nx - dv*nz. The normal is not scaled to unit length, which
			// the enclosure properties do not depend on.
			return f.sub(f.sub(f.leaf(uniform(0.3, 0.7)), f.op(Formula::Mul, du, nx)),
					f.op(Formula::Mul, dv, nz));
		}
		return f.op(Formula::Add, f.op(Formula::Add, f.op(Formula::Square, du), f.op(Formula::Square, dv)),
				f.leaf(uniform(-0.5, 1.0)));
	}

	// A quarter of the stretches are single points, a quarter are narrow pieces inside 0 to 1 with
	// widths from 1 down to 2^-39 before clipping, and half are up to 1 wide within -2 to 3.
	I stretch() {
		double lo = 0.0, hi = 0.0;
		switch (rng_() % 4) {
			case 0:
				lo = hi = uniform(0.0, 1.0);
				break; // a single point
			case 1:
				lo = uniform(0.0, 1.0);
				hi = std::min(1.0, lo + std::ldexp(1.0, -static_cast<int>(rng_() % 40)));
				break;
			default:
				lo = uniform(-2.0, 2.0);
				hi = lo + uniform(0.0, 1.0);
				break;
		}
		return I{ lo, hi };
	}

	// The distribution is built anew for each draw, so rng_ holds all the state. With a == b, as
	// for a single-point stretch, it returns that point.
	double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

private:
	std::mt19937_64 rng_;
};

} // namespace

TEST(Cr53Intervals, JetsEncloseExactAndBinary64Values) {
	CR53_REQUIRE_MPFR();
	Generator gen(0x1e7);
	Arithmetic ar;
	int proved = 0, refused = 0, points = 0;
	for (int n = 0; n < 700; ++n) {
		Formula f;
		// Every third formula is warp-like. The others have a depth limit from 1 to 4: n = 4 gives
		// 1 and n = 7 gives 4.
		const int root = n % 3 == 0 ? gen.warp_like(f) : gen.grow(f, 1 + n % 4);
		const I t = gen.stretch();
		Jet j;
		I widened, centered;
		double mid = 0.0;
		// Both ends of the stretch are tested along with 30 drawn points, 32 in all. They are
		// drawn before the jet is evaluated, so a refusal does not shift the random sequence for
		// later formulas.
		std::vector<double> ts{ t.lo, t.hi };
		for (int k = 0; k < 30; ++k)
			ts.push_back(gen.uniform(t.lo, t.hi));
		std::vector<double> b64(ts.size());
		std::string why;
		{
			// Interval and binary64 work stays inside this block. The Big reference values are
			// formed after the Scope has ended, in the default exponent range that Big is written
			// for.
			Scope scope;
			Intervals iv(ar);
			why = reason_of([&] {
				// Rounding may move mid off the true middle. That does no harm, since the jet's
				// center, centered and the exact check below all use this same double.
				mid = ar.eval(Op::mul, ar.eval(Op::add, t.lo, t.hi, MPFR_RNDN), 0.5, MPFR_RNDN);
				// The jet of t itself: the stretch as range, the point mid as center, slope
				// exactly 1 and no rounding error.
				j = f.jet(iv, Jet{ t, { mid, mid }, { 1.0, 1.0 }, 0.0 }, root);
				widened = iv.widened(j);
				centered = iv.centered(j, t, mid);
			});
			if (why.empty()) {
				for (std::size_t k = 0; k < ts.size(); ++k)
					b64[k] = f.binary64(ar, ts[k], root);
			}
		}
		if (!why.empty()) {
			// A refused enclosure is no claim; only its reason must be one of ours.
			EXPECT_TRUE(why.rfind("interval_", 0) == 0 || why.rfind("owner_kernel_", 0) == 0) << why;
			++refused;
			continue;
		}
		++proved;
		ASSERT_GE(j.err, 0.0);
		// The center is a claim about mid alone, so it is checked there and not at the sampled
		// points.
		const Dual at_mid = f.exact(Big(mid), root);
		EXPECT_TRUE(inside(at_mid.v, j.center)) << n;
		for (std::size_t k = 0; k < ts.size(); ++k) {
			const Dual e = f.exact(Big(ts[k]), root);
			++points;
			// range and slope bound the exact value and derivative, whereas widened and centered
			// must also hold the rounded binary64 result. A NaN in b64 would fail those two
			// comparisons.
			ASSERT_TRUE(inside(e.v, j.range)) << "formula " << n << " t " << ts[k];
			ASSERT_TRUE(inside(e.d, j.slope)) << "formula " << n << " t " << ts[k];
			ASSERT_TRUE(b64[k] >= widened.lo && b64[k] <= widened.hi) << n;
			ASSERT_TRUE(b64[k] >= centered.lo && b64[k] <= centered.hi) << n;
			// The difference is formed at 512 bits and compared without tolerance. Where every
			// step is exact, as for the plain formula t, an err of 0 is enough.
			Big diff = Big(b64[k]) - e.v;
			mpfr_abs(diff.get(), diff.get(), MPFR_RNDN);
			ASSERT_LE(mpfr_cmp_d(diff.get(), j.err), 0) << "formula " << n << " t " << ts[k];
		}
	}
	// Most generated formulas must be provable, or the check says little.
	EXPECT_GT(proved, 500);
	// Each proved formula adds 32 points, so 501 of them already give 16032.
	EXPECT_GT(points, 15000);
	EXPECT_GT(refused, 0);
}

TEST(Cr53Intervals, DocumentedExamples) {
	CR53_REQUIRE_MPFR();
	Arithmetic ar;
	Scope scope;
	Intervals iv(ar);

	// The four end products are 3, -4, -6 and 8, so the result runs from -6 to 8. They are exact
	// and must not be widened.
	const I m = iv.mul(I{ -1.0, 2.0 }, I{ -3.0, 4.0 });
	EXPECT_EQ(m.lo, -6.0);
	EXPECT_EQ(m.hi, 8.0);
	const I z = iv.mul(I{ 0.0, 0.0 }, I{ -1.0, 1.0 });
	EXPECT_EQ(z.lo, 0.0);
	EXPECT_EQ(z.hi, 0.0);

	const Jet three = iv.add(constant(1.0), constant(2.0));
	EXPECT_EQ(three.range.lo, 3.0);
	EXPECT_EQ(three.range.hi, 3.0);
	EXPECT_EQ(three.center.lo, 3.0);
	EXPECT_EQ(three.center.hi, 3.0);
	EXPECT_EQ(three.slope.lo, 0.0);
	EXPECT_EQ(three.slope.hi, 0.0);
	// The ulp of 3 is 2^-51. The sum 1 + 2 is exact, yet err is still charged half an ulp.
	EXPECT_EQ(three.err, std::ldexp(1.0, -52)); // half an ulp of 3

	// The stretch contains pi/2, so the upper bound is exactly 1. The lower bound comes from 1.5,
	// whose sine is smaller than that of 1.6, rounded down.
	const I peak = iv.trig(I{ 1.5, 1.6 }, false);
	EXPECT_EQ(peak.hi, 1.0);
	EXPECT_EQ(peak.lo, ar.eval(Op::sin, 1.5, 0.0, MPFR_RNDD));
	const I one = iv.trig(I{ 0.0, 0.0 }, true);
	EXPECT_EQ(one.lo, 1.0);
	EXPECT_EQ(one.hi, 1.0);
	// The first stretch is longer than a full period. The second is a single point, but at 1e16
	// the result is still the full range.
	for (const I x : { I{ 0.0, 7.0 }, I{ 1e16, 1e16 } }) {
		const I whole = iv.trig(x, false);
		EXPECT_EQ(whole.lo, -1.0);
		EXPECT_EQ(whole.hi, 1.0);
	}
	const I trough = iv.trig(I{ -1.6, -1.5 }, false);
	EXPECT_EQ(trough.lo, -1.0);
	EXPECT_EQ(trough.hi, ar.eval(Op::sin, -1.5, 0.0, MPFR_RNDU));
	const I cos_trough = iv.trig(I{ 3.1, 3.2 }, true);
	EXPECT_EQ(cos_trough.lo, -1.0);

	const Jet j{ { 1.0, 3.0 }, { 2.0, 2.0 }, { -1.0, 1.0 }, 0.0 };
	// The centered form is 2 + [-1, 1] * [-0.25, 0.25] = [1.75, 2.25], tighter than the jet's
	// range of [1, 3].
	const I c = iv.centered(j, I{ 0.25, 0.75 }, 0.5);
	EXPECT_EQ(c.lo, 1.75);
	EXPECT_EQ(c.hi, 2.25);
	const I ce = iv.centered(Jet{ { 1.0, 3.0 }, { 2.0, 2.0 }, { 0.0, 0.0 }, 0.5 }, I{ 0.25, 0.75 }, 0.5);
	EXPECT_EQ(ce.lo, 1.5); // the error bound widens both sides
	EXPECT_EQ(ce.hi, 2.5);
	EXPECT_EQ(reason_of([&] { iv.centered(j, I{ 0.25, 0.75 }, NAN); }), "interval_nonfinite_constant");

	EXPECT_EQ(iv.half_ulp(0.0), kTiny);
	EXPECT_EQ(iv.half_ulp(1.0), std::ldexp(1.0, -53));
	EXPECT_EQ(reason_of([&] { iv.half_ulp(kMax); }), "interval_rounding_maxfinite");
	EXPECT_EQ(reason_of([&] { iv.half_ulp(INFINITY); }), "interval_rounding_overflow");

	EXPECT_EQ(reason_of([] { constant(INFINITY); }), "interval_nonfinite_constant");
	EXPECT_EQ(reason_of([] { constant(NAN); }), "interval_nonfinite_constant");
	EXPECT_EQ(reason_of([] { negated_constant(-INFINITY); }), "interval_nonfinite_constant");

	// Negation flips sign bits exactly, zeros included.
	const Jet n = negate(constant(2.0));
	EXPECT_EQ(n.range.lo, -2.0);
	// Comparing with == would treat -0.0 and 0.0 as equal, so the sign of zero is checked through
	// the bits.
	EXPECT_EQ(bits(n.slope.lo), bits(-0.0));
	EXPECT_EQ(bits(n.slope.hi), bits(-0.0));
	const Jet nk = negated_constant(2.0);
	EXPECT_EQ(bits(nk.slope.lo), bits(-0.0));
	EXPECT_EQ(nk.center.hi, -2.0);

	EXPECT_EQ(reason_of([&] { iv.reciprocal(I{ 0.0, 1.0 }); }), "interval_divisor_contains_zero");
	// A zero at either end counts as contained, and -0.0 counts as zero.
	EXPECT_EQ(reason_of([&] { iv.reciprocal(I{ -1.0, -0.0 }); }), "interval_divisor_contains_zero");
	const I r = iv.reciprocal(I{ 2.0, 4.0 });
	EXPECT_EQ(r.lo, 0.25);
	EXPECT_EQ(r.hi, 0.5);

	// A divisor range through zero is refused before anything else is formed.
	const Jet b{ { -1.0, 1.0 }, { 1.0, 1.0 }, { 0.0, 0.0 }, 0.0 };
	// This reason differs from reciprocal's, which shows that div makes its own check first.
	EXPECT_EQ(reason_of([&] { iv.div(constant(1.0), b); }), "interval_division_error_domain");
	const Jet q = iv.div(constant(1.0), constant(4.0));
	EXPECT_EQ(q.range.lo, 0.25);
	EXPECT_EQ(q.range.hi, 0.25);
	EXPECT_EQ(q.err, iv.half_ulp(0.25));

	// Overflow inside a jet is refused with the evaluator's code.
	EXPECT_EQ(reason_of([&] { iv.mul(constant(1e200), constant(1e200)); }), "owner_kernel_nonfinite_result");
}

// Intervals can be constructed without a Scope, but its operations refuse to run, even for a sum
// as simple as 1 + 2.
TEST(Cr53Intervals, NeedAnArmedScope) {
	Arithmetic ar;
	Intervals iv(ar);
	EXPECT_EQ(reason_of([&] { iv.trig(I{ 0.0, 1.0 }, false); }), "owner_kernel_scope_missing");
	EXPECT_EQ(reason_of([&] { iv.add(constant(1.0), constant(2.0)); }), "owner_kernel_scope_missing");
}
