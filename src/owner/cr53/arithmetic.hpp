#pragma once
// One correctly rounded binary64 operation at a time, computed by MPFR at 53
// bits inside the double exponent range and then subnormalised.

#include <mpfr.h>

namespace owner_cr53 {

// Operation codes; the kernel's `scalar` query names them in this order.
enum class Op : int { add = 0,
	sub = 1,
	mul = 2,
	div = 3,
	sqrt = 4,
	sin = 5,
	cos = 6,
	pow2 = 7 };

// Three 53-bit working numbers owned by one Owner; never copied or shared.
// Only MPFR_RNDN, MPFR_RNDU and MPFR_RNDD are used as roundings.
class Arithmetic {
public:
	Arithmetic();
	~Arithmetic();
	Arithmetic(const Arithmetic &) = delete;
	Arithmetic &operator=(const Arithmetic &) = delete;

	// op(a, b) rounded in `rounding`: exactly the IEEE binary64 result in that
	// direction, subnormals included. One-operand operations ignore b, but b
	// must still be finite. Needs an armed Scope on this thread.
	double eval(Op op, double a, double b, mpfr_rnd_t rounding);

	// MPFR's pi rounded in `rounding`, taken through the same steps as eval.
	double pi(mpfr_rnd_t rounding);

	mpfr_t lhs;
	mpfr_t rhs;
	mpfr_t result;

private:
	double finish(int ternary, mpfr_rnd_t rounding);
};

} // namespace owner_cr53
