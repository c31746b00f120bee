/*
 * Evaluates one operation at a time in three reused MPFR numbers and returns a finite double or
 * fails with a reason code. Each call checks its operands, lets MPFR round once to 53 bits, and
 * passes the ternary value on to finish, which narrows the result to double. Every call overwrites
 * the working numbers.
 */
#include "owner/cr53/arithmetic.hpp"

#include <cmath>

#include "owner/cr53/require.hpp"
#include "owner/cr53/scope.hpp"

namespace owner_cr53 {

Arithmetic::Arithmetic() {
	mpfr_init2(lhs, 53);
	mpfr_init2(rhs, 53);
	mpfr_init2(result, 53);
}

Arithmetic::~Arithmetic() {
	mpfr_clear(result);
	mpfr_clear(rhs);
	mpfr_clear(lhs);
}

double Arithmetic::eval(Op op, double a, double b, mpfr_rnd_t rounding) {
	require(active, "owner_kernel_scope_missing");
	require(std::isfinite(a), "owner_kernel_nonfinite_input");
	require(std::isfinite(b), "owner_kernel_nonfinite_input");
	// Catches -0.0 as well, since it compares equal to 0.0; for the same reason sqrt accepts -0.0
	// below.
	require(!(op == Op::div && b == 0.0), "owner_kernel_zero_divisor");
	require(!(op == Op::sqrt && a < 0.0), "owner_kernel_sqrt_domain");
	// Exact: a 53-bit number holds any double.
	mpfr_set_d(lhs, a, MPFR_RNDN);
	mpfr_set_d(rhs, b, MPFR_RNDN);
	// Sign of (rounded - exact), 0 when exact; finish needs it together with the same rounding.
	int t = 0;
	switch (op) {
		case Op::add:
			t = mpfr_add(result, lhs, rhs, rounding);
			break;
		case Op::sub:
			t = mpfr_sub(result, lhs, rhs, rounding);
			break;
		case Op::mul:
			t = mpfr_mul(result, lhs, rhs, rounding);
			break;
		case Op::div:
			t = mpfr_div(result, lhs, rhs, rounding);
			break;
		case Op::sqrt:
			t = mpfr_sqrt(result, lhs, rounding);
			break;
		case Op::sin:
			t = mpfr_sin(result, lhs, rounding);
			break;
		case Op::cos:
			t = mpfr_cos(result, lhs, rounding);
			break;
		case Op::pow2:
			t = mpfr_pow_ui(result, lhs, 2, rounding);
			break;
	}
	return finish(t, rounding);
}

double Arithmetic::pi(mpfr_rnd_t rounding) {
	require(active, "owner_kernel_scope_missing");
	const int t = mpfr_const_pi(result, rounding);
	return finish(t, rounding);
}

double Arithmetic::finish(int ternary, mpfr_rnd_t rounding) {
	// The ternary value says on which side the 53-bit result lies, so the
	// second rounding to a subnormal's shorter precision is not a double rounding.
	mpfr_subnormalize(result, ternary, rounding);
	// An overflow to infinity or a NaN stops here instead of reaching the caller as a bound.
	require(mpfr_number_p(result) != 0, "owner_kernel_nonfinite_result");
	const double d = mpfr_get_d(result, rounding);
	require(std::isfinite(d), "owner_kernel_output_conversion");
	return d;
}

} // namespace owner_cr53
