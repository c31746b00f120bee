#include "owner/cr53/scope.hpp"

#include <xmmintrin.h>
#include <cfenv>
#include <cstring>

#include <mpfr.h>

#include "owner/cr53/require.hpp"

namespace owner_cr53 {

thread_local bool active = false;

namespace {
// SSE flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr unsigned kFlushBits = 0x8040u;
// Every MPFR exception flag: underflow, overflow, NaN, inexact, erange, divby0.
constexpr mpfr_flags_t kAllFlags = 63;
// Exponent range of binary64 in MPFR's convention (mantissa in [1/2, 1)):
// the least subnormal 2^-1074 has exponent -1073, the largest finite 1024.
constexpr mpfr_exp_t kDoubleEmin = -1073;
constexpr mpfr_exp_t kDoubleEmax = 1024;

// MPFR keeps caches per thread (the constant pi behind its sine and cosine) and
// leaves freeing them to the thread; a thread that armed a scope frees its own
// when it ends, so threads that come and go leak nothing.
struct ThreadCaches {
	bool used = false;
	~ThreadCaches() {
		if (used)
			mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
	}
};
thread_local ThreadCaches thread_caches;
} // namespace

Scope::Scope() {
	armed = false;
	require(!active, "owner_kernel_reentry");
	require(fegetround() == 0, "owner_kernel_hardware_rounding");
	require((_mm_getcsr() & kFlushBits) == 0, "owner_kernel_gradual_underflow_required");
	require(mpfr_buildopt_tls_p() != 0, "owner_kernel_tls_required");
	require(std::strcmp(mpfr_get_version(), "4.2.2") == 0, "owner_kernel_version");
	saved_emin = mpfr_get_emin();
	saved_emax = mpfr_get_emax();
	saved_flags = mpfr_flags_save();
	require(saved_emin < -1072 && saved_emax > 1023, "owner_kernel_incoming_range");
	require(mpfr_set_emin(kDoubleEmin) == 0, "owner_kernel_emin");
	if (mpfr_set_emax(kDoubleEmax) != 0) {
		mpfr_set_emin(static_cast<mpfr_exp_t>(saved_emin));
		mpfr_flags_restore(static_cast<mpfr_flags_t>(saved_flags), kAllFlags);
		require(false, "owner_kernel_emax");
	}
	thread_caches.used = true;
	active = true;
	armed = true;
}

Scope::~Scope() {
	if (!armed)
		return;
	mpfr_set_emax(static_cast<mpfr_exp_t>(saved_emax));
	mpfr_set_emin(static_cast<mpfr_exp_t>(saved_emin));
	mpfr_flags_restore(static_cast<mpfr_flags_t>(saved_flags), kAllFlags);
	active = false;
}

} // namespace owner_cr53
