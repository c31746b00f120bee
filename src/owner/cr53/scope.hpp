#pragma once
// The arithmetic scope: while one is armed on a thread, MPFR works in the
// exponent range of IEEE doubles (with subnormals), so each 53-bit MPFR result,
// once subnormalised, is exactly the correctly rounded binary64 result.

#include <cstdint>

namespace owner_cr53 {

// True exactly while an armed Scope exists on this thread.
extern thread_local bool active;

// Checks the thread's floating-point and MPFR environment, installs the double
// exponent range and restores emin, emax and all MPFR flags on exit. Scopes do
// not nest: a second one on the same thread is refused. A refused scope throws
// its reason code and leaves the thread as it found it.
class Scope {
public:
	Scope();
	~Scope();
	Scope(const Scope &) = delete;
	Scope &operator=(const Scope &) = delete;

	std::int64_t saved_emin = 0;
	std::int64_t saved_emax = 0;
	std::uint32_t saved_flags = 0;
	bool armed = false;
};

} // namespace owner_cr53
