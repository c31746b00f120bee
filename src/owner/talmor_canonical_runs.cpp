/*
 * Splits a segment into runs of constant owner by adaptive bisection. initialize checks the
 * inputs, binds the engine's math functions and puts the whole segment on a stack. Each next_run
 * then joins leaves taken from span until the owner changes, and keeps the one leaf it read too
 * far for the next call. Stack, pending leaf and counters persist between calls, so pulls resume
 * where the last one stopped. scalar_packet evaluates a single point with the same model and
 * leaves the walk untouched.
 */
#include "owner/talmor_canonical_runs.hpp"

#include <xmmintrin.h>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <exception>

#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/godot.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <godot_cpp/variant/variant.hpp>

using namespace godot;

namespace {

// Signature hashes of the engine's utility functions: float(float),
// int(float), float(float, float) and float(float, float, float).
constexpr GDExtensionInt UTILITY_HASH_FLOAT_1 = 2140049587;
constexpr GDExtensionInt UTILITY_HASH_INT_1 = 2780425386;
constexpr GDExtensionInt UTILITY_HASH_FLOAT_2 = 92296394;
constexpr GDExtensionInt UTILITY_HASH_FLOAT_3 = 998901048;

// Flush-to-zero (bit 15), rounding control (bits 13-14), denormals-are-zero (bit 6).
constexpr unsigned MXCSR_UNSUPPORTED = 0xE040;
// 2π in binary64; the bound itself is accepted.
constexpr double PHASE_MAX = 6.283185307179586;

bool within_coordinate_limit(double v) {
	return std::isfinite(v) && std::fabs(v) <= owner_f64::COORDINATE_LIMIT;
}

} // namespace

// Rounding is checked twice because fegetround need not reflect the SSE control register. Both
// belong to the calling thread, so each entry point that computes asks again.
bool TalmorCanonicalRuns::environment_supported() {
	return std::fegetround() == FE_TONEAREST && (_mm_getcsr() & MXCSR_UNSUPPORTED) == 0;
}

// Nothing clears failed again. A later call replaces the reason, so packets show the most recent
// one.
void TalmorCanonicalRuns::fail(const char *p_reason) {
	failed = true;
	failure_reason = String(p_reason);
}

void TalmorCanonicalRuns::initialize(int64_t p_seed, const Dictionary &p_partition, const PackedFloat64Array &p_a,
		const PackedFloat64Array &p_b, double p_length, int64_t p_crossing_intervals) {
	if (configured) {
		fail("canonical_cursor_already_configured");
		return;
	}
	// Set before any check, so a cursor whose initialize failed cannot be initialized again.
	configured = true;
	if (!environment_supported()) {
		fail("canonical_kernel_or_fenv_unsupported");
		return;
	}

	struct Lookup {
		const char *name;
		GDExtensionInt hash;
		owner_f64::UtilityFn owner_f64::Utilities::*slot;
	};
	static const Lookup lookups[] = {
		{ "sin", UTILITY_HASH_FLOAT_1, &owner_f64::Utilities::sin },
		{ "cos", UTILITY_HASH_FLOAT_1, &owner_f64::Utilities::cos },
		{ "sqrt", UTILITY_HASH_FLOAT_1, &owner_f64::Utilities::sqrt },
		{ "floori", UTILITY_HASH_INT_1, &owner_f64::Utilities::floori },
		{ "pow", UTILITY_HASH_FLOAT_2, &owner_f64::Utilities::pow },
		{ "lerpf", UTILITY_HASH_FLOAT_3, &owner_f64::Utilities::lerpf },
		{ "minf", UTILITY_HASH_FLOAT_2, &owner_f64::Utilities::minf },
	};
	// Each name must be paired with the hash of its signature, since the resulting pointer is
	// called through untyped arguments with no further check.
	for (const Lookup &l : lookups) {
		// The engine takes the name as a StringName, never as plain text.
		const StringName name(l.name);
		owner_f64::UtilityFn fn =
				internal::gdextension_interface_variant_get_ptr_utility_function(name._native_ptr(), l.hash);
		if (!fn) {
			fail("canonical_kernel_or_fenv_unsupported");
			return;
		}
		utilities.*l.slot = fn;
	}

	// The one partition this cursor was built for. Variant inequality makes a
	// value of another type (an integer for a float, a StringName for a
	// String, a missing key read as null) fail.
	const Variant none;
	const Variant seed_value = p_partition.get("seed", none);
	const Variant size_value = p_partition.get("owner_size_m", none);
	const Variant phase_value = p_partition.get("warp_phase", none);
	// Seven entries are required and seven keys are tested, so an extra key is refused as surely
	// as a missing one.
	const bool contract_ok = p_partition.size() == 7 &&
			!(p_partition.get("partition", none) != Variant("catchment-power-v1")) &&
			!(p_partition.get("owner_id", none) != Variant("signed32-pair")) &&
			seed_value.get_type() == Variant::INT && static_cast<int64_t>(seed_value) == p_seed &&
			size_value.get_type() == Variant::FLOAT && phase_value.get_type() == Variant::FLOAT &&
			!(p_partition.get("sea_level_m", none) != Variant(0.0)) &&
			!(p_partition.get("relief_spacing_m", none) != Variant(32.0)) && p_a.size() == 2 && p_b.size() == 2;
	if (!contract_ok) {
		fail("canonical_input_contract");
		return;
	}

	seed = p_seed;
	owner_size_m = static_cast<double>(size_value);
	warp_phase = static_cast<double>(phase_value);
	a[0] = p_a[0];
	a[1] = p_a[1];
	b[0] = p_b[0];
	b[1] = p_b[1];
	// span raises work before comparing it with the budget. INT64_MAX is refused below because
	// work could never exceed it without overflowing. Zero or a negative budget is accepted here
	// and fails at the first span.
	budget = p_crossing_intervals;
	length_f64 = p_length;

	// NaN fails every comparison, so each bound also refuses it.
	const bool domain_ok = std::isfinite(owner_size_m) && 8000.0 <= owner_size_m && owner_size_m <= 32000.0 &&
			std::isfinite(warp_phase) && 0.0 <= warp_phase && warp_phase <= PHASE_MAX && std::isfinite(p_length) &&
			p_length >= 0.0 && p_crossing_intervals != INT64_MAX;
	if (!domain_ok) {
		fail("canonical_input_domain");
		return;
	}
	if (!within_coordinate_limit(a[0]) || !within_coordinate_limit(a[1]) || !within_coordinate_limit(b[0]) ||
			!within_coordinate_limit(b[1])) {
		fail("canonical_coordinate_domain");
		return;
	}

	// Deep copy, so that later edits to the caller's dictionary do not show in identity.
	inputs["partition"] = p_partition.duplicate(true);
	inputs["a_f64"] = PackedFloat64Array(p_a);
	inputs["b_f64"] = PackedFloat64Array(p_b);
	inputs["length_f64"] = p_length;
	inputs["crossing_intervals"] = p_crossing_intervals;
	// Pushed only after every check has passed, so a refused cursor has an empty stack and an
	// empty failure frontier.
	stack.push_back(Interval{ 0.0, 1.0 });
}

// Returns a fresh deep copy on each call. The inputs are empty if initialize has not succeeded.
Dictionary TalmorCanonicalRuns::identity() const {
	Dictionary d;
	d["schema"] = "canonical-crossing-runs-f64-v1";
	d["inputs"] = inputs.duplicate(true);
	d["production_eligible"] = false;
	d["native_activation"] = false;
	return d;
}

TalmorCanonicalRuns::Site TalmorCanonicalRuns::lookup(double p_x, double p_z) const {
	return model().lookup(p_x, p_z);
}

owner_f64::Planes TalmorCanonicalRuns::planes(const Site &p_site) const {
	return model().planes(p_site);
}

// Depth-first bisection: pops the leftmost open interval, evaluates its midpoint, and either
// returns it as a leaf or pushes both halves. An empty span means the segment is exhausted or the
// budget ran out; failed tells which.
TalmorCanonicalRuns::Span TalmorCanonicalRuns::span() {
	if (stack.empty())
		return Span{};
	const owner_f64::Owner owner = model();
	for (;;) {
		work += 1;
		if (work > budget) {
			// The refused interval stays on the stack as part of the frontier.
			fail("crossing_interval_budget");
			return Span{};
		}
		const Interval iv = stack.back();
		stack.pop_back();
		const double t = 0.5 * (iv.hi + iv.lo);
		const double x = utilities.call_lerpf(a[0], b[0], t);
		const double z = utilities.call_lerpf(a[1], b[1], t);
		const Site s = owner.lookup(x, z);

		// Planes depend on the owner site alone, so a cached set is exact.
		const owner_f64::Planes *p = &planes_cache;
		owner_f64::Planes fresh;
		// The planes_cached flag is needed because 0 is a real id, that of cell (0, 0).
		if (!(reuse_planes && planes_cached && cached_owner_id == s.id)) {
			if (reuse_planes) {
				planes_cache = owner.planes(s);
				cached_owner_id = s.id;
				planes_cached = true;
			} else {
				fresh = owner.planes(s);
				p = &fresh;
			}
		}
		const owner_f64::Warped w = owner.warp(x, z);
		const double m = owner.least_margin(s, *p, w.u, w.v);
		// Interval length in metres, from the length passed in and not from a and b. For length
		// 20000, [0, 0.5] gives 10000, so the clearance must exceed 5000. Halving stops at 1e-5 at
		// the latest: here after 31 splits, with at most 32 intervals on the stack.
		const double r = (iv.hi - iv.lo) * length_f64;
		// The clearance at the midpoint exceeds half the interval: the whole
		// interval lies in s's cell.
		if ((m * owner_size_m) / 1.81 > 0.5 * r)
			return Span{ iv.lo, iv.hi, s.id, true, true };
		if (r <= 1e-5)
			return Span{ iv.lo, iv.hi, 0, false, true };
		// Left half on top, so leaves come out from left to right.
		stack.push_back(Interval{ t, iv.hi });
		stack.push_back(Interval{ iv.lo, t });
		peak_stack = std::max<int64_t>(peak_stack, static_cast<int64_t>(stack.size()));
	}
}

// owner_id is 0 for an unresolved run but also for cell (0, 0), so readers must test owner_known
// first.
Dictionary TalmorCanonicalRuns::packet(const Span &p_span) const {
	Dictionary d;
	d["ready"] = !failed;
	d["done"] = !failed && !p_span.present;
	PackedFloat64Array interval;
	if (p_span.present) {
		interval.push_back(p_span.lo);
		interval.push_back(p_span.hi);
	}
	d["interval"] = interval;
	d["owner_known"] = p_span.owner_known;
	d["owner_id"] = p_span.owner_id;
	d["work"] = work;
	d["peak_stack"] = peak_stack;
	PackedFloat64Array frontier;
	if (failed) {
		// Bottom to top, so the intervals run from right to left. With a budget of 2 and two
		// splits on the left, the third evaluation is refused and the list is 0.5, 1, 0.25, 0.5,
		// 0, 0.25, with work at 3.
		for (const Interval &iv : stack) {
			frontier.push_back(iv.lo);
			frontier.push_back(iv.hi);
		}
	}
	d["failure_frontier_f64"] = frontier;
	d["failure_reason"] = failure_reason;
	return d;
}

// Successive leaves share an end point, so a run only needs its first lo and its last hi.
Dictionary TalmorCanonicalRuns::next_run() {
	if (!configured)
		fail("canonical_cursor_unconfigured");
	if (!environment_supported())
		fail("canonical_fenv_changed");
	if (failed)
		return packet(Span{});
	try {
		Span cur = pending;
		// Cleared at once, so the leaf is not reported twice if the walk ends or fails below.
		pending = Span{};
		if (!cur.present) {
			cur = span();
			if (failed || !cur.present)
				return packet(cur);
		}
		double end = cur.hi;
		for (;;) {
			const Span nxt = span();
			if (failed)
				return packet(Span{}); // the run being built is dropped
			if (!nxt.present)
				break;
			// Neighbouring unresolved leaves join as well: owners 7, 7, unknown, unknown, 9 give
			// three runs.
			const bool boundary = cur.owner_known ? (!nxt.owner_known || nxt.owner_id != cur.owner_id)
												  : nxt.owner_known;
			if (boundary) {
				pending = nxt;
				break;
			}
			end = nxt.hi;
		}
		return packet(Span{ cur.lo, end, cur.owner_id, cur.owner_known, true });
	} catch (const std::exception &e) {
		// The interval whose evaluation threw has left the stack already.
		fail(e.what());
		return packet(Span{});
	}
}

// Drops cached planes but keeps the position in the walk. Returns false if the cursor has failed,
// now or earlier.
bool TalmorCanonicalRuns::begin_pull(bool p_reuse_planes) {
	planes_cached = false;
	reuse_planes = p_reuse_planes;
	if (!configured || !environment_supported())
		fail("canonical_fenv_changed");
	return !failed;
}

void TalmorCanonicalRuns::end_pull() {
	reuse_planes = false;
	planes_cached = false;
}

// Being const, it reports problems through ok and reason in its own result and does not fail the
// cursor.
Dictionary TalmorCanonicalRuns::scalar_packet(double p_x, double p_z) const {
	Dictionary d;
	d["ok"] = false;
	if (!configured || failed || !environment_supported() || !within_coordinate_limit(p_x) ||
			!within_coordinate_limit(p_z)) {
		d["reason"] = "canonical_scalar_input";
		return d;
	}
	try {
		const owner_f64::Owner owner = model();
		const owner_f64::Warped w = owner.warp(p_x, p_z);
		const Site s = owner.lookup(p_x, p_z);
		const owner_f64::Planes p = owner.planes(s);
		const double m = owner.least_margin(s, p, w.u, w.v);

		PackedFloat64Array values;
		// Seven scalars, 24 planes of three values and the clearance: 7 + 72 + 1 = 80. The last
		// plane fills 76 to 78.
		values.resize(80);
		double *v = values.ptrw();
		// The raw unit values of the owner's cell, also for the pinned origin site.
		v[0] = owner_f64::unit_hash(seed, s.ix, s.iz, owner_f64::SALT_JITTER_X);
		v[1] = owner_f64::unit_hash(seed, s.ix, s.iz, owner_f64::SALT_JITTER_Z);
		v[2] = s.x;
		v[3] = s.z;
		v[4] = s.weight;
		v[5] = w.u;
		v[6] = w.v;
		for (int k = 0; k < 24; ++k) {
			v[7 + 3 * k] = p[k].nx;
			v[8 + 3 * k] = p[k].nz;
			v[9 + 3 * k] = p[k].limit;
		}
		v[79] = owner.clearance_of_margin(m);

		d["ok"] = true;
		d["owner_id"] = s.id;
		d["values"] = values;
	} catch (const std::exception &e) {
		d["reason"] = String(e.what());
	}
	return d;
}

// initialize is not bound, so scripts cannot open a cursor themselves; span, packet, lookup and
// planes also stay native.
void TalmorCanonicalRuns::_bind_methods() {
	ClassDB::bind_method(D_METHOD("identity"), &TalmorCanonicalRuns::identity);
	ClassDB::bind_method(D_METHOD("begin_pull", "reuse_planes"), &TalmorCanonicalRuns::begin_pull);
	ClassDB::bind_method(D_METHOD("next_run"), &TalmorCanonicalRuns::next_run);
	ClassDB::bind_method(D_METHOD("end_pull"), &TalmorCanonicalRuns::end_pull);
	ClassDB::bind_method(D_METHOD("scalar_packet", "x", "z"), &TalmorCanonicalRuns::scalar_packet);
}
