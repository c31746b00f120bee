#pragma once
// Verdict records of span certification. A failed proof is a verdict, not an
// error: `reason` says why, and every enclosure computed before it stays.

#include <array>
#include <cstdint>
#include <string>

#include "owner/cr53/intervals.hpp"

namespace owner_cr53 {

// Result of Owner::enclose: the stretch inside one lookup bin, the owner
// against the 8 other sites of that bin's 3x3 stencil.
struct Enclosure {
	bool certified = false;
	std::string reason = "unproved";
	std::int32_t first_index = -1; // failing plane or gap, else -1
	std::array<I, 24> margin{}; // plane margins, in plane order
	std::array<I, 8> pow_gap{}; // potential gaps, in candidate order
};

// The candidate bookkeeping of a bin union, checked before any geometry.
struct BinUnionDomain {
	bool domain_ok = false;
	std::string domain_reason = "unproved";
	std::array<std::int64_t, 4> bins{}; // i0, i1, j0, j1
	std::array<std::int64_t, 25> candidate_ids{}; // the owner included
	std::int32_t candidate_count = 0;
	std::int32_t owner_index = -1;
	std::int64_t owner_ix = 0;
	std::int64_t owner_iz = 0;
};

// Result of Owner::enclose_bin_union: the stencil centre may vary over the
// stretch within one cell of the owner; the owner against every other site of
// the union of those stencils.
struct BinUnionEnclosure {
	bool certified = false;
	bool bins_known = false;
	std::string reason = "unproved";
	std::int32_t first_index = -1;
	// Domain part, copied from BinUnionDomain once its checks have run.
	bool domain_ok = false;
	std::string domain_reason = "unproved";
	std::array<std::int64_t, 4> bins{};
	std::array<std::int64_t, 25> candidate_ids{};
	std::int32_t candidate_count = 0;
	std::int32_t owner_index = -1;
	std::int64_t owner_ix = 0;
	std::int64_t owner_iz = 0;
	// Proof part.
	std::array<I, 24> margin{};
	std::array<I, 24> pow_gap{};
	std::array<std::int64_t, 24> competitor_ids{};
	std::int32_t margin_count = 0;
	std::int32_t gap_count = 0;
};

} // namespace owner_cr53
