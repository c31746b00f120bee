#pragma once
// Reason-code failures of the exact owner kernel: every refusal is a standard
// domain error whose message is the code, so callers can tell a refused proof
// (a domain error) from a fault (anything else).

#include <stdexcept>

namespace owner_cr53 {

// Throws a domain error carrying `code` unless `cond` holds.
inline void require(bool cond, const char *code) {
	if (!cond)
		throw std::domain_error(code);
}

} // namespace owner_cr53
