// The arithmetic scope and the one-operation evaluator: binary64 results bit
// for bit in all three roundings, and a thread state that every scope, armed
// or refused, leaves as it found it.

#include <xmmintrin.h>
#include <cfenv>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "cr53_support.hpp"
#include "owner/cr53/arithmetic.hpp"
#include "owner/cr53/scope.hpp"

using namespace owner_cr53;
using namespace cr53_test;

namespace {

// The hardware's own result of op in the given rounding mode. The operands go
// through volatiles so that the operation runs after the mode is set.
double hardware(Op op, double a, double b, int mode) {
	volatile double va = a, vb = b;
	volatile double r = 0.0;
	std::fesetround(mode);
	switch (op) {
		case Op::add:
			r = va + vb;
			break;
		case Op::sub:
			r = va - vb;
			break;
		case Op::mul:
			r = va * vb;
			break;
		case Op::div:
			r = va / vb;
			break;
		case Op::sqrt:
			r = std::sqrt(va);
			break;
		case Op::pow2:
			r = va * va;
			break;
		default:
			break;
	}
	// Back to nearest before returning, because a Scope refuses to open under another hardware
	// rounding mode.
	std::fesetround(FE_TONEAREST);
	return r;
}

// The per-thread state a scope may touch: MPFR's exponent range, its flags, and the marker that a
// scope is active. Tests compare snapshots taken before and after.
struct Env {
	mpfr_exp_t emin, emax;
	mpfr_flags_t flags;
	bool active;
};
Env env() {
	return Env{ mpfr_get_emin(), mpfr_get_emax(), mpfr_flags_save(), owner_cr53::active };
}
void expect_env(const Env &want) {
	const Env got = env();
	EXPECT_EQ(got.emin, want.emin);
	EXPECT_EQ(got.emax, want.emax);
	EXPECT_EQ(got.flags, want.flags);
	EXPECT_EQ(got.active, want.active);
}

// A recognisable incoming state: a wide exponent range and some flags raised.
void install_foreign_state(mpfr_flags_t flags) {
	// This range contains the -1073..1024 that a scope installs, so a scope accepts it. It also
	// differs from that range, so a scope that failed to put it back would show.
	mpfr_set_emin(-5000);
	mpfr_set_emax(5000);
	// Setting flags only raises the ones in the mask, so older ones are cleared first to make the
	// state exactly the requested one.
	mpfr_flags_clear(MPFR_FLAGS_ALL);
	mpfr_flags_set(flags);
}
// MPFR's default range, read when the test program starts.
const mpfr_exp_t kDefaultEmin = mpfr_get_emin();
const mpfr_exp_t kDefaultEmax = mpfr_get_emax();
void restore_default_state() {
	mpfr_set_emin(kDefaultEmin);
	mpfr_set_emax(kDefaultEmax);
	mpfr_flags_clear(MPFR_FLAGS_ALL);
}

} // namespace

// Hardware results for all cases are collected first, so the rounding-mode changes happen while no
// scope is open. The modes and roundings arrays share one index m and must keep the same order.
TEST(Cr53Arithmetic, MatchesHardwareInEveryRounding) {
	CR53_REQUIRE_MPFR();
	struct Case {
		Op op;
		double a, b;
		double want[3]; // nearest, up, down
	};
	const Op ops[] = { Op::add, Op::sub, Op::mul, Op::div, Op::sqrt, Op::pow2 };
	const int modes[] = { FE_TONEAREST, FE_UPWARD, FE_DOWNWARD };
	cr53_test::Doubles gen(0x5eed53);
	std::vector<Case> cases;
	for (int n = 0; n < 6000; ++n) {
		Case c{ ops[n % 6], gen.any(), 0.0, {} };
		// One-operand operations get a zero here because eval checks b for finiteness even when it
		// does not use it.
		c.b = c.op == Op::sqrt || c.op == Op::pow2 ? 0.0 : gen.partner(c.a);
		if (c.op == Op::sqrt)
			c.a = std::fabs(c.a);
		for (int m = 0; m < 3; ++m)
			c.want[m] = hardware(c.op, c.a, c.b, modes[m]);
		cases.push_back(c);
	}
	const mpfr_rnd_t roundings[] = { MPFR_RNDN, MPFR_RNDU, MPFR_RNDD };
	Arithmetic ar;
	Scope scope;
	int subnormal = 0, overflow = 0;
	for (const Case &c : cases) {
		for (int m = 0; m < 3; ++m) {
			double got = 0.0;
			const std::string why = reason_of([&] { got = ar.eval(c.op, c.a, c.b, roundings[m]); });
			const double want = c.want[m];
			// Tested before the infinity branch, because 0/0 gives NaN in hardware and would slip
			// past isinf.
			if (c.op == Op::div && c.b == 0.0) {
				EXPECT_EQ(why, "owner_kernel_zero_divisor");
			} else if (std::isinf(want)) {
				// Overflow depends on the rounding: a large positive product may be refused upward
				// and still give the largest finite double downward, so one case can land in
				// different branches for different m.
				++overflow;
				EXPECT_EQ(why, "owner_kernel_nonfinite_result") << std::hexfloat << c.a << " " << c.b;
			} else {
				subnormal += want != 0.0 && std::fabs(want) < std::numeric_limits<double>::min();
				ASSERT_EQ(why, "");
				// Comparing bit patterns tells -0.0 from 0.0, which == would treat as equal.
				ASSERT_EQ(bits(got), bits(want))
						<< std::hexfloat << static_cast<int>(c.op) << " " << c.a << " " << c.b << " mode " << m;
			}
		}
	}
	// The generator must actually reach the edges it is meant to cover.
	EXPECT_GT(subnormal, 100);
	EXPECT_GT(overflow, 100);
}

TEST(Cr53Arithmetic, DirectedResultsBracketTheExactValue) {
	CR53_REQUIRE_MPFR();
	// Independent of the hardware: a 300-bit MPFR reference in MPFR's default
	// (unbounded for doubles) exponent range, taken before the scope opens.
	cr53_test::Doubles gen(0xb2ac);
	struct Case {
		Op op;
		double a, b;
		bool exact;
	};
	std::vector<Case> cases;
	mpfr_t x, y;
	// The variadic list ends at a null pointer, and the cast gives that terminator the pointer
	// type the function reads.
	mpfr_inits2(300, x, y, static_cast<mpfr_ptr>(nullptr));
	const Op ops[] = { Op::add, Op::sub, Op::mul, Op::div, Op::sqrt };
	// The exact value rounded down and up to 300 bits.
	struct Ref {
		mpfr_t lo, hi;
	};
	// Sized once and not resized afterwards: a copied mpfr_t would share its significand storage
	// with the original, and each one must be cleared exactly once.
	std::vector<Ref> refs(3000);
	for (std::size_t n = 0; n < refs.size(); ++n) {
		Case c{ ops[n % 5], gen.any(), 0.0, false };
		if (c.op == Op::sqrt) {
			c.a = std::fabs(c.a);
		} else {
			c.b = gen.partner(c.a);
		}
		// A zero divisor would be refused with its own reason, while the check below accepts
		// overflow as the only refusal.
		if (c.op == Op::div && c.b == 0.0)
			c.b = 3.0;
		mpfr_inits2(300, refs[n].lo, refs[n].hi, static_cast<mpfr_ptr>(nullptr));
		// A double has 53 significant bits, so storing it in 300 bits is exact and the rounding
		// argument has no effect.
		mpfr_set_d(x, c.a, MPFR_RNDN);
		mpfr_set_d(y, c.b, MPFR_RNDN);
		int t = 0;
		for (int side = 0; side < 2; ++side) {
			mpfr_ptr r = side ? refs[n].hi : refs[n].lo;
			const mpfr_rnd_t rnd = side ? MPFR_RNDU : MPFR_RNDD;
			switch (c.op) {
				case Op::add:
					t = mpfr_add(r, x, y, rnd);
					break;
				case Op::sub:
					t = mpfr_sub(r, x, y, rnd);
					break;
				case Op::mul:
					t = mpfr_mul(r, x, y, rnd);
					break;
				case Op::div:
					t = mpfr_div(r, x, y, rnd);
					break;
				default:
					t = mpfr_sqrt(r, x, rnd);
					break;
			}
		}
		// t is MPFR's ternary value from the last pass, the upward one. Zero means the result
		// fitted 300 bits without rounding, in which case lo and hi are equal.
		c.exact = t == 0;
		cases.push_back(c);
	}
	// Results are stored while the scope is open and compared after it closes, because the
	// references need the wider range: 1e308 * 1e308 is about 1e616, far beyond the scope's
	// maximum exponent of 1024.
	std::vector<double> dn(cases.size()), nr(cases.size()), up(cases.size());
	std::vector<std::string> why(cases.size());
	{
		Arithmetic ar;
		Scope scope;
		for (std::size_t n = 0; n < cases.size(); ++n) {
			const Case &c = cases[n];
			// The first throw skips the remaining evaluations. For 1e308 * 10 the downward result
			// is stored, the nearest one throws, and the recorded reason keeps the incomplete
			// triple out of the bracket checks.
			why[n] = reason_of([&] {
				dn[n] = ar.eval(c.op, c.a, c.b, MPFR_RNDD);
				nr[n] = ar.eval(c.op, c.a, c.b, MPFR_RNDN);
				up[n] = ar.eval(c.op, c.a, c.b, MPFR_RNDU);
			});
		}
	}
	int checked = 0;
	for (std::size_t n = 0; n < cases.size(); ++n) {
		if (!why[n].empty()) {
			EXPECT_EQ(why[n], "owner_kernel_nonfinite_result");
		} else {
			++checked;
			// dn is itself a 300-bit number, so it is at most the exact value precisely when it is
			// at most lo, the exact value rounded down. The same argument applies to up and hi.
			EXPECT_GE(mpfr_cmp_d(refs[n].lo, dn[n]), 0) << n;
			EXPECT_LE(mpfr_cmp_d(refs[n].hi, up[n]), 0) << n;
			EXPECT_TRUE(nr[n] == dn[n] || nr[n] == up[n]) << n;
			// Bracketing alone would accept loose bounds. Allowing at most one step between the
			// two makes them adjacent doubles, as with 0.1 + 0.2, which gives 0.3 downward and
			// 0.30000000000000004 upward.
			EXPECT_LE(up[n], std::nextafter(dn[n], HUGE_VAL)) << n;
			// Representable results are returned in every rounding.
			if (cases[n].exact && mpfr_cmp_d(refs[n].lo, dn[n]) == 0) {
				EXPECT_EQ(dn[n], up[n]) << n;
			}
		}
		mpfr_clears(refs[n].lo, refs[n].hi, static_cast<mpfr_ptr>(nullptr));
	}
	mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
	EXPECT_GT(checked, 2500);
}

TEST(Cr53Arithmetic, DocumentedExamples) {
	CR53_REQUIRE_MPFR();
	Arithmetic ar;
	Scope scope;
	auto eval = [&](Op op, double a, double b, mpfr_rnd_t r) { return ar.eval(op, a, b, r); };
	EXPECT_EQ(reason_of([&] { eval(Op::div, 1.0, -0.0, MPFR_RNDN); }), "owner_kernel_zero_divisor");
	EXPECT_EQ(bits(eval(Op::div, 0.0, 1.0, MPFR_RNDN)), bits(0.0));
	// The square root of negative zero is negative zero, so the sign has to be compared through
	// the bits.
	EXPECT_EQ(bits(eval(Op::sqrt, -0.0, 0.0, MPFR_RNDN)), bits(-0.0));
	EXPECT_EQ(reason_of([&] { eval(Op::sqrt, -1e-300, 0.0, MPFR_RNDN); }), "owner_kernel_sqrt_domain");
	EXPECT_EQ(reason_of([&] { eval(Op::sqrt, 4.0, NAN, MPFR_RNDN); }), "owner_kernel_nonfinite_input");
	EXPECT_EQ(reason_of([&] { eval(Op::add, INFINITY, 1.0, MPFR_RNDN); }), "owner_kernel_nonfinite_input");
	// The product 1e309 lies above the largest double, about 1.8e308. Nearest and upward would
	// give infinity and are refused, while downward stops at the largest finite value.
	EXPECT_EQ(reason_of([&] { eval(Op::mul, 1e308, 10.0, MPFR_RNDN); }), "owner_kernel_nonfinite_result");
	EXPECT_EQ(reason_of([&] { eval(Op::mul, 1e308, 10.0, MPFR_RNDU); }), "owner_kernel_nonfinite_result");
	EXPECT_EQ(eval(Op::mul, 1e308, 10.0, MPFR_RNDD), kMax);
	EXPECT_EQ(eval(Op::mul, -1e308, 10.0, MPFR_RNDU), -kMax);
	// 1e-600 is far below the smallest subnormal, about 4.9e-324, so nearest gives zero and upward
	// gives that subnormal.
	EXPECT_EQ(bits(eval(Op::mul, 1e-300, 1e-300, MPFR_RNDN)), bits(0.0));
	EXPECT_EQ(eval(Op::mul, 1e-300, 1e-300, MPFR_RNDU), kTiny);
	EXPECT_EQ(eval(Op::add, 0.1, 0.2, MPFR_RNDN), 0.30000000000000004);
	EXPECT_EQ(eval(Op::add, 0.1, 0.2, MPFR_RNDD), 0.3);
	EXPECT_EQ(eval(Op::pow2, 3.0, 0.0, MPFR_RNDN), 9.0);
	EXPECT_EQ(eval(Op::cos, 0.0, 0.0, MPFR_RNDD), 1.0);
	// cos is below 1 everywhere but 0: rounded down it leaves 1.0 for tiny arguments.
	EXPECT_EQ(eval(Op::cos, 1e-200, 0.0, MPFR_RNDN), 1.0);
	// cos(1e-200) is about 1 - 5e-401, so rounding down must give the double just below 1.
	EXPECT_EQ(eval(Op::cos, 1e-200, 0.0, MPFR_RNDD), std::nextafter(1.0, 0.0));
	// For a tiny positive x, sin(x) is slightly less than x. From the smallest subnormal, downward
	// therefore falls to zero and upward returns x.
	EXPECT_EQ(eval(Op::sin, kTiny, 0.0, MPFR_RNDD), 0.0);
	EXPECT_EQ(eval(Op::sin, kTiny, 0.0, MPFR_RNDU), kTiny);
	// The one-operand operations still check b.
	EXPECT_EQ(reason_of([&] { eval(Op::sin, 1.0, NAN, MPFR_RNDN); }), "owner_kernel_nonfinite_input");
	EXPECT_LT(ar.pi(MPFR_RNDD), ar.pi(MPFR_RNDU));
	EXPECT_EQ(ar.pi(MPFR_RNDN), 3.141592653589793);
}

TEST(Cr53Arithmetic, EvalNeedsAnArmedScope) {
	Arithmetic ar;
	EXPECT_FALSE(owner_cr53::active);
	EXPECT_EQ(reason_of([&] { ar.eval(Op::add, 1.0, 2.0, MPFR_RNDN); }), "owner_kernel_scope_missing");
	// The missing scope is reported ahead of the NaN operand, which fixes the order of the two
	// checks.
	EXPECT_EQ(reason_of([&] { ar.eval(Op::add, NAN, 2.0, MPFR_RNDN); }), "owner_kernel_scope_missing");
	EXPECT_EQ(reason_of([&] { ar.pi(MPFR_RNDD); }), "owner_kernel_scope_missing");
}

TEST(Cr53Scope, ArmedScopeInstallsTheDoubleRangeAndRestoresEverything) {
	CR53_REQUIRE_MPFR();
	// With no flags, some flags and all flags raised on entry, leaving the scope must both drop
	// what was raised inside and bring back what was there before.
	for (mpfr_flags_t flags : { mpfr_flags_t(0), mpfr_flags_t(MPFR_FLAGS_UNDERFLOW | MPFR_FLAGS_ERANGE),
				 mpfr_flags_t(MPFR_FLAGS_ALL) }) {
		install_foreign_state(flags);
		const Env before = env();
		{
			Arithmetic ar;
			Scope scope;
			EXPECT_TRUE(scope.armed);
			EXPECT_TRUE(owner_cr53::active);
			// MPFR significands lie in [1/2, 1), so the smallest positive number here is 0.5 *
			// 2^-1073 = 2^-1074, the smallest subnormal double. The maximum exponent 1024 likewise
			// keeps values below 2^1024.
			EXPECT_EQ(mpfr_get_emin(), -1073);
			EXPECT_EQ(mpfr_get_emax(), 1024);
			// Raise overflow, underflow and inexact inside.
			ar.eval(Op::mul, 1e308, 10.0, MPFR_RNDD);
			ar.eval(Op::mul, 1e-300, 1e-300, MPFR_RNDN);
			EXPECT_EQ(reason_of([&] { ar.eval(Op::div, 1.0, 0.0, MPFR_RNDN); }), "owner_kernel_zero_divisor");
		}
		expect_env(before);
	}
	restore_default_state();
}

TEST(Cr53Scope, ScopeClosesOnExceptions) {
	CR53_REQUIRE_MPFR();
	install_foreign_state(MPFR_FLAGS_NAN);
	const Env before = env();
	Arithmetic ar;
	EXPECT_EQ(reason_of([&] {
		// The scope lives inside the lambda, so stack unwinding destroys it before the reason is
		// returned.
		Scope scope;
		ar.eval(Op::mul, 1e308, 1e308, MPFR_RNDN);
	}),
			"owner_kernel_nonfinite_result");
	expect_env(before);
	restore_default_state();
}

TEST(Cr53Scope, SecondScopeOnTheThreadIsRefusedAndTheFirstStaysArmed) {
	CR53_REQUIRE_MPFR();
	install_foreign_state(MPFR_FLAGS_INEXACT);
	const Env outside = env();
	{
		Arithmetic ar;
		Scope first;
		const Env inside = env();
		// The constructor throws, so no destructor runs for the second scope. The refusal itself
		// must leave the marker and the installed range of the first one alone.
		EXPECT_EQ(reason_of([] { Scope second; }), "owner_kernel_reentry");
		expect_env(inside);
		EXPECT_TRUE(first.armed);
		EXPECT_EQ(ar.eval(Op::add, 1.0, 2.0, MPFR_RNDN), 3.0);
	}
	expect_env(outside);
	restore_default_state();
}

TEST(Cr53Scope, ScopesOnOtherThreadsAreIndependent) {
	CR53_REQUIRE_MPFR();
	Scope mine;
	bool other_active = true;
	mpfr_exp_t other_emin = 0, other_emin_after = 0;
	// The starting values differ from the expected ones, so the checks cannot pass if the thread
	// body did not run.
	std::string other_why = "not run";
	std::thread t([&] {
		other_active = owner_cr53::active;
		other_why = reason_of([&] {
			Scope theirs;
			other_emin = mpfr_get_emin();
		});
		other_emin_after = mpfr_get_emin();
	});
	// Joining first makes it valid to read the variables written by the other thread.
	t.join();
	EXPECT_FALSE(other_active);
	EXPECT_EQ(other_why, "");
	EXPECT_EQ(other_emin, -1073);
	EXPECT_EQ(other_emin_after, kDefaultEmin);
	EXPECT_TRUE(owner_cr53::active);
	EXPECT_EQ(mpfr_get_emin(), -1073);
}

TEST(Cr53Scope, EveryReachableRefusalLeavesTheThreadUnchanged) {
	CR53_REQUIRE_MPFR();
	struct Refusal {
		const char *code;
		void (*break_it)();
		void (*mend)();
	};
	// Static because the table stores plain function pointers, and only lambdas without captures
	// convert to those.
	static unsigned csr = 0;
	// Each row breaks one precondition and knows how to undo it. The two range rows miss by one:
	// -1072 is just too high for the required -1073, and 1023 just too low for 1024.
	const Refusal table[] = {
		{ "owner_kernel_hardware_rounding", [] { std::fesetround(FE_UPWARD); },
				[] { std::fesetround(FE_TONEAREST); } },
		{ "owner_kernel_hardware_rounding", [] { std::fesetround(FE_DOWNWARD); },
				[] { std::fesetround(FE_TONEAREST); } },
		{ "owner_kernel_hardware_rounding", [] { std::fesetround(FE_TOWARDZERO); },
				[] { std::fesetround(FE_TONEAREST); } },
		{ "owner_kernel_gradual_underflow_required",
				[] {
					csr = _mm_getcsr();
					_mm_setcsr(csr | 0x8000u); // flush to zero
				},
				[] { _mm_setcsr(csr); } },
		{ "owner_kernel_gradual_underflow_required",
				[] {
					csr = _mm_getcsr();
					_mm_setcsr(csr | 0x0040u); // denormals are zero
				},
				[] { _mm_setcsr(csr); } },
		{ "owner_kernel_incoming_range", [] { mpfr_set_emin(-1072); }, [] { mpfr_set_emin(-5000); } },
		{ "owner_kernel_incoming_range", [] { mpfr_set_emax(1023); }, [] { mpfr_set_emax(5000); } },
	};
	for (const Refusal &r : table) {
		install_foreign_state(MPFR_FLAGS_OVERFLOW | MPFR_FLAGS_DIVBY0);
		r.break_it();
		// Taken after the break, since the range rows change the very limits being compared.
		const Env before = env();
		std::string why;
		bool armed = true;
		try {
			Scope scope;
			armed = scope.armed;
		} catch (const std::domain_error &e) {
			why = e.what();
			armed = false;
		}
		const Env after = env();
		// Mended after the second snapshot, so the repair cannot hide a change, and before the
		// expectations, so they run in the normal floating-point mode.
		r.mend();
		EXPECT_EQ(why, r.code);
		EXPECT_FALSE(armed);
		EXPECT_EQ(after.emin, before.emin) << r.code;
		EXPECT_EQ(after.emax, before.emax) << r.code;
		EXPECT_EQ(after.flags, before.flags) << r.code;
		EXPECT_FALSE(after.active) << r.code;
	}
	EXPECT_EQ(std::fegetround(), FE_TONEAREST);
	EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
	restore_default_state();
	// After every refusal a scope arms again.
	EXPECT_EQ(reason_of([] { Scope scope; }), "");
}

TEST(Cr53Scope, RefusesAnotherMpfrVersion) {
	if (cr53_test::mpfr_supported())
		GTEST_SKIP() << "runs only against a build with another MPFR";
	// A build without thread-local state is expected to be refused for that reason, whatever its
	// version.
	EXPECT_EQ(reason_of([] { Scope scope; }),
			mpfr_buildopt_tls_p() ? "owner_kernel_version" : "owner_kernel_tls_required");
	EXPECT_FALSE(owner_cr53::active);
}
