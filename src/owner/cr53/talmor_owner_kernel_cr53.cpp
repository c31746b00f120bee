/*
 * Answers script queries about the site lattice by running each one through one frame: query()
 * checks the thread and the state, arms a Scope, hands the owner to a lambda and turns a thrown
 * exception into the kept failure code. configure() or configure_bin_union() has to succeed before
 * the first query, since a query made too early is itself recorded as the failure. Sites and
 * planes that scripts pass back in are checked key by key for type and finite values. Results are
 * copied into Dictionaries and packed arrays while the Scope is still armed.
 */
#include "owner/cr53/talmor_owner_kernel_cr53.hpp"

#include <xmmintrin.h>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include <gmp.h>
#include <mpfr.h>

#include <godot_cpp/core/class_db.hpp>

#include "owner/cr53/require.hpp"
#include "owner/cr53/scope.hpp"
#include "owner/owner_f64.hpp"

using namespace godot;
using owner_cr53::Op;
using owner_cr53::require;

namespace {

constexpr const char *SUBJECT_OUTWARD = "canonical-crossing-events-outward-f64-v2";
constexpr const char *SUBJECT_BIN_UNION = "canonical-crossing-events-bin-union-f64-v3";
constexpr int64_t PHASE_SALT = 0xa974982b;
constexpr double TWO_PI = 6.283185307179586;
// Just above the greatest factor by which the warp can stretch a distance. The matrix answered by
// jacobian() stretches most at a = b = 0.6, where its largest singular value is about 1.806.
// Changing the 0.3 amplitude of the warp therefore means changing this bound too.
constexpr double CLEARANCE_STRETCH = 1.81;
// SSE flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr unsigned FLUSH_BITS = 0x8040u;

// The type is tested before the conversion, so an integer Variant such as 3 is refused rather than
// converted to 3.0, and a missing key, read as nil, is refused as well.
bool finite_float(const Variant &v) {
	return v.get_type() == Variant::FLOAT && std::isfinite(static_cast<double>(v));
}

bool fits_int32(int64_t v) {
	return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Rounded-to-nearest operations on the owner's working numbers.
struct Nearest {
	// Borrowed from the owner, so a Nearest lives only inside one query, under its armed scope.
	// Each operation returns a plain double, which is why calls can be nested although they all
	// share this scratch.
	owner_cr53::Arithmetic &arithmetic;

	double add(double a, double b) { return arithmetic.eval(Op::add, a, b, MPFR_RNDN); }
	double sub(double a, double b) { return arithmetic.eval(Op::sub, a, b, MPFR_RNDN); }
	double mul(double a, double b) { return arithmetic.eval(Op::mul, a, b, MPFR_RNDN); }
	double div(double a, double b) { return arithmetic.eval(Op::div, a, b, MPFR_RNDN); }
	// One-operand operations pass 0.0 to fill the second argument of eval.
	double sin(double a) { return arithmetic.eval(Op::sin, a, 0.0, MPFR_RNDN); }
	double cos(double a) { return arithmetic.eval(Op::cos, a, 0.0, MPFR_RNDN); }
};

PackedFloat64Array pair(double a, double b) {
	PackedFloat64Array out;
	out.push_back(a);
	out.push_back(b);
	return out;
}

template <size_t N>
PackedFloat64Array bounds(const std::array<owner_cr53::I, N> &intervals, size_t count) {
	// Interval k lands at positions 2k (lo) and 2k + 1 (hi), so three intervals become six
	// numbers.
	PackedFloat64Array out;
	for (size_t k = 0; k < std::min(count, N); ++k) {
		out.push_back(intervals[k].lo);
		out.push_back(intervals[k].hi);
	}
	return out;
}

template <size_t N>
Array ids(const std::array<int64_t, N> &values, int64_t count) {
	Array out;
	// The sign is tested before the cast, because a negative count cast to size_t would become
	// huge and select all N entries.
	const size_t n = count > 0 ? std::min(static_cast<size_t>(count), N) : 0;
	for (size_t k = 0; k < n; ++k) {
		out.push_back(values[k]);
	}
	return out;
}

} // namespace

TalmorOwnerKernelCR53::TalmorOwnerKernelCR53() :
		creator_thread(pthread_self()) {}

bool TalmorOwnerKernelCR53::on_creator_thread() const {
	// pthread_t is opaque, so threads are compared with pthread_equal and not with ==.
	return pthread_equal(pthread_self(), creator_thread) != 0;
}

Dictionary TalmorOwnerKernelCR53::bad(const String &p_code) {
	Dictionary d;
	d["ok"] = false;
	// Another thread gets its answer without reading or writing `failure`, which is not guarded by
	// a lock; a stray call therefore leaves the kernel usable for its creator.
	if (!on_creator_thread()) {
		d["reason"] = "owner_kernel_thread_changed";
		return d;
	}
	// The new code is dropped when an earlier one is held. A healthy kernel that is configured
	// twice keeps "owner_kernel_already_configured" and refuses its queries from then on.
	if (failure.is_empty()) {
		failure = p_code;
	}
	d["reason"] = failure;
	return d;
}

Dictionary TalmorOwnerKernelCR53::value(const Variant &p_value) {
	Dictionary d;
	d["ok"] = true;
	d["value"] = p_value;
	return d;
}

void TalmorOwnerKernelCR53::ready() const {
	require(on_creator_thread(), "owner_kernel_thread_changed");
	// Reached only on the creator thread, as the check above throws first, so `owner` and
	// `failure` are not read from elsewhere. A kernel that already failed throws this code too,
	// but bad() answers with the first one.
	require(owner != nullptr && failure.is_empty(), "owner_kernel_not_ready");
}

template <class Body>
Dictionary TalmorOwnerKernelCR53::query(Body &&p_body) {
	try {
		ready();
		// Declared after ready() so that a refused call never touches MPFR state. When the body
		// throws, the scope is unwound and the exponent range restored before the handler runs.
		owner_cr53::Scope scope;
		// The answer is built before the scope closes.
		return p_body(*owner);
	} catch (const std::exception &e) {
		return bad(e.what());
	}
}

bool TalmorOwnerKernelCR53::environment_supported() {
	// Repeats the conditions the Scope constructor enforces, except for the setting of the range
	// itself, so the two lists have to change together. It is false while a scope is armed,
	// because scopes do not nest.
	return !owner_cr53::active && (_mm_getcsr() & FLUSH_BITS) == 0 && std::fegetround() == 0 &&
			mpfr_buildopt_tls_p() != 0 && std::strcmp(mpfr_get_version(), "4.2.2") == 0 && mpfr_get_emin() < -1072 &&
			mpfr_get_emax() > 1023;
}

Dictionary TalmorOwnerKernelCR53::install(int64_t p_seed, double p_size_m) {
	try {
		// Built apart from the member and moved in only at the end, so a failure on the way leaves
		// `owner` null. The phase of 0.0 holds until the hash below replaces it; unit() does not
		// depend on it.
		auto fresh = std::make_unique<owner_cr53::Owner>(p_seed, p_size_m, 0.0);
		// Checked before the scope, so that a bad size never touches MPFR state.
		require(8000.0 <= p_size_m && p_size_m <= 32000.0, "owner_size_domain");
		{
			owner_cr53::Scope scope;
			// unit_hash(seed, 0, 0, salt): the cell terms vanish at the origin.
			const double u = fresh->unit(0, 0, PHASE_SALT);
			// The hash lies in [0, 1] with both ends included, so the phase runs from 0 to TWO_PI
			// inclusive; a hash of 0.25 gives a quarter turn, about 1.5708.
			fresh->phase = fresh->arithmetic.eval(Op::mul, u, TWO_PI, MPFR_RNDN);
		}
		owner = std::move(fresh);
	} catch (const std::exception &e) {
		return bad(e.what());
	}
	// Runs after the scope has closed; with one still armed, the identity would report
	// environment_supported as false.
	return value(identity());
}

Dictionary TalmorOwnerKernelCR53::configure(int64_t p_seed, double p_size_m) {
	if (!on_creator_thread()) {
		return bad("owner_kernel_thread_changed");
	}
	// A failed attempt cannot be repeated on the same object: the kept failure blocks it here even
	// though no owner was installed. A query made before configuring has the same effect, and its
	// "owner_kernel_not_ready" is then what this call answers.
	if (owner || !failure.is_empty()) {
		return bad("owner_kernel_already_configured");
	}
	return install(p_seed, p_size_m);
}

Dictionary TalmorOwnerKernelCR53::configure_bin_union(int64_t p_seed, double p_size_m) {
	if (!on_creator_thread()) {
		return bad("owner_kernel_thread_changed");
	}
	if (owner || !failure.is_empty()) {
		return bad("owner_kernel_already_configured");
	}
	Dictionary d = install(p_seed, p_size_m);
	if (!static_cast<bool>(d.get("ok", false))) {
		return d;
	}
	// Set only after a successful install. The identity that install() answered still names the
	// outward subject, so it is discarded and built again below.
	bin_union = true;
	return value(identity());
}

Dictionary TalmorOwnerKernelCR53::identity() const {
	Dictionary d;
	// Does not go through query(), so it also answers for an unconfigured or failed kernel, and
	// asking never records a failure. Off the creator thread it returns before touching the owner
	// or the stored code.
	if (!on_creator_thread()) {
		d["configured"] = false;
		d["failure"] = "owner_kernel_thread_changed";
		return d;
	}
	d["schema"] = "fixed-owner-kernel-cr53-v1";
	d["profile"] = "owner-mpfr-cr53-v1";
	d["crossing_subject"] = bin_union ? SUBJECT_BIN_UNION : SUBJECT_OUTWARD;
	d["mpfr_version"] = mpfr_get_version();
	d["gmp_version"] = gmp_version;
	d["environment_supported"] = environment_supported();
	d["configured"] = owner != nullptr;
	d["failure"] = failure;
	d["production_eligible"] = false;
	d["native_activation"] = false;
	if (owner) {
		d["seed"] = owner->seed;
		d["size_m"] = owner->size_m;
		d["phase"] = owner->phase;
	}
	return d;
}

Dictionary TalmorOwnerKernelCR53::site_value(const owner_cr53::Site &p_site) {
	Dictionary d;
	d["id"] = p_site.id;
	d["ix"] = p_site.ix;
	d["iz"] = p_site.iz;
	d["x"] = p_site.x;
	d["z"] = p_site.z;
	d["weight"] = p_site.weight;
	return d;
}

owner_cr53::Site TalmorOwnerKernelCR53::read_site(const Dictionary &p_d) {
	const Variant none;
	for (const char *key : { "id", "ix", "iz" }) {
		// A key that is absent reads as nil and fails here, so no default value can slip into a
		// site.
		require(p_d.get(key, none).get_type() == Variant::INT, "owner_site_integer");
	}
	for (const char *key : { "x", "z", "weight" }) {
		require(finite_float(p_d.get(key, none)), "owner_site_float");
	}
	owner_cr53::Site s;
	s.id = static_cast<int64_t>(p_d.get("id", none));
	s.iz = static_cast<int64_t>(p_d.get("iz", none));
	s.ix = static_cast<int64_t>(p_d.get("ix", none));
	// Checked before the id is compared, since the id packs both indices into 32 bits each. For ix
	// = 1 and iz = -1 it is 4294967296 + 4294967295 = 8589934591.
	require(fits_int32(s.ix) && fits_int32(s.iz), "owner_id_domain");
	require(s.id == owner_f64::site_id(s.ix, s.iz), "owner_site_id");
	s.x = static_cast<double>(p_d.get("x", none));
	s.z = static_cast<double>(p_d.get("z", none));
	s.weight = static_cast<double>(p_d.get("weight", none));
	return s;
}

Dictionary TalmorOwnerKernelCR53::lerp(double p_a, double p_b, double p_t) {
	return query([&](owner_cr53::Owner &o) {
		Nearest n{ o.arithmetic };
		// Rounds three times, so t = 1 need not return b: from 1e16 to 1.0 the difference rounds
		// to -1e16 and the answer is 0.
		return value(n.add(p_a, n.mul(n.sub(p_b, p_a), p_t)));
	});
}

Dictionary TalmorOwnerKernelCR53::scalar(const String &p_operation, double p_a, double p_b) {
	return query([&](owner_cr53::Owner &o) {
		// The position of a name is cast straight to Op, so this table has to keep the order of
		// that enumeration. An unknown name leaves the code at -1 and fails the kernel.
		static const char *const names[] = { "add", "sub", "mul", "div", "sqrt", "sin", "cos", "pow2" };
		int code = -1;
		for (int k = 0; k < 8 && code < 0; ++k) {
			if (p_operation == names[k]) {
				code = k;
			}
		}
		require(code >= 0, "owner_operation");
		return value(o.arithmetic.eval(static_cast<Op>(code), p_a, p_b, MPFR_RNDN));
	});
}

Dictionary TalmorOwnerKernelCR53::unit(int64_t p_x, int64_t p_z, int64_t p_salt) {
	return query([&](owner_cr53::Owner &o) { return value(o.unit(p_x, p_z, p_salt)); });
}

Dictionary TalmorOwnerKernelCR53::continental(double p_x, double p_z) {
	return query([&](owner_cr53::Owner &o) { return value(o.continental(p_x, p_z)); });
}

Dictionary TalmorOwnerKernelCR53::site(int64_t p_x, int64_t p_z) {
	return query([&](owner_cr53::Owner &o) { return value(site_value(o.site(p_x, p_z))); });
}

Dictionary TalmorOwnerKernelCR53::warp(double p_x, double p_z) {
	return query([&](owner_cr53::Owner &o) {
		const owner_cr53::Warped w = o.warp(p_x, p_z);
		return value(pair(w.u, w.v));
	});
}

Dictionary TalmorOwnerKernelCR53::unwarp(double p_x, double p_z) {
	return query([&](owner_cr53::Owner &o) {
		// The arguments are warped u and v, and the answer is in metres. No iteration is needed,
		// because each warp step shifts one coordinate by a function of the other alone. Rounding
		// can still keep a round trip from returning the exact starting point.
		Nearest n{ o.arithmetic };
		// Undo the v step with the warped u, then the u step with the recovered q.
		const double s2 = n.sin(-o.phase);
		const double q = n.sub(p_z, n.mul(0.3, n.sub(n.sin(n.sub(n.mul(2.0, p_x), o.phase)), s2)));
		const double s1 = n.sin(o.phase);
		const double p = n.sub(p_x, n.mul(0.3, n.sub(n.sin(n.add(n.mul(2.0, q), o.phase)), s1)));
		const double x = n.mul(p, o.size_m);
		const double z = n.mul(q, o.size_m);
		return value(pair(x, z));
	});
}

Dictionary TalmorOwnerKernelCR53::jacobian(double p_x, double p_z) {
	return query([&](owner_cr53::Owner &o) {
		Nearest n{ o.arithmetic };
		const double q = n.div(p_z, o.size_m);
		const double s1 = n.sin(o.phase);
		const double g = n.add(n.mul(2.0, q), o.phase);
		const double p = n.div(p_x, o.size_m);
		// The warped u is needed because the second warp step takes its sine of u, not of p.
		const double u = n.add(p, n.mul(0.3, n.sub(n.sin(g), s1)));
		// The factor is the double 0.6, rounded once from 0.3 times 2.
		const double factor = n.mul(0.3, 2.0);
		const double a = n.mul(factor, n.cos(n.add(n.mul(2.0, q), o.phase)));
		const double b = n.mul(factor, n.cos(n.sub(n.mul(2.0, u), o.phase)));
		const double ab = n.add(1.0, n.mul(a, b));
		// Row by row, these are the derivatives of (u, v) by (p, q), with p and q in owner sizes,
		// not metres. Before rounding the determinant is (1 + ab) - ab = 1, so the warp keeps
		// areas up to the scale.
		PackedFloat64Array out;
		out.push_back(1.0);
		out.push_back(a);
		out.push_back(b);
		out.push_back(ab);
		return value(out);
	});
}

Dictionary TalmorOwnerKernelCR53::lookup(double p_x, double p_z, bool p_warped) {
	return query([&](owner_cr53::Owner &o) {
		Nearest n{ o.arithmetic };
		owner_cr53::Warped w{ p_x, p_z };
		if (!p_warped) {
			w = o.warp(p_x, p_z);
		}
		// Picks the nearest lattice cell: u = 2.3 gives floor(2.8) = 2, so columns 1 to 3 are
		// searched.
		const int64_t cx = o.floor(n.add(w.u, 0.5));
		const int64_t cz = o.floor(n.add(w.v, 0.5));
		double best = std::numeric_limits<double>::infinity();
		int64_t best_id = 0;
		owner_cr53::Site result;
		for (int64_t iz = cz - 1; iz <= cz + 1; ++iz) {
			for (int64_t ix = cx - 1; ix <= cx + 1; ++ix) {
				const owner_cr53::Site c = o.site(ix, iz);
				const double pot = o.potential(c, w.u, w.v);
				// Equal potentials go to the smaller id, which makes the winner independent of the
				// visiting order.
				if (pot < best || (pot == best && c.id < best_id)) {
					result = c;
					best = pot;
					best_id = c.id;
				}
			}
		}
		Dictionary d = site_value(result);
		d["potential"] = o.potential(result, w.u, w.v);
		d["u"] = w.u;
		d["v"] = w.v;
		return value(d);
	});
}

Dictionary TalmorOwnerKernelCR53::potential(const Dictionary &p_site, double p_u, double p_v) {
	return query([&](owner_cr53::Owner &o) {
		// Checks that the id matches the indices but takes x, z and weight as given; only planes()
		// compares them with a recomputed site.
		const owner_cr53::Site s = read_site(p_site);
		return value(o.potential(s, p_u, p_v));
	});
}

Dictionary TalmorOwnerKernelCR53::planes(const Dictionary &p_site) {
	return query([&](owner_cr53::Owner &o) {
		// The site is recomputed from its indices first, so that a Dictionary
		// that was not answered by this kernel cannot pass for one.
		const Variant least = std::numeric_limits<int64_t>::min();
		const int64_t iz = static_cast<int64_t>(p_site.get("iz", least));
		const int64_t ix = static_cast<int64_t>(p_site.get("ix", least));
		const owner_cr53::Site r = o.site(ix, iz);
		const owner_cr53::Site s = read_site(p_site);
		// Exact comparison is meant here: recomputing a site gives the same doubles, so a change
		// in the last bit is enough to refuse.
		require(r.id == s.id && r.x == s.x && r.z == s.z && r.weight == s.weight, "owner_plane_site_changed");
		Array out;
		for (const owner_cr53::Plane &p : o.planes(s)) {
			Dictionary d;
			d["nx"] = p.nx;
			d["nz"] = p.nz;
			d["limit"] = p.limit;
			d["separation"] = p.separation;
			d["other"] = p.other;
			out.push_back(d);
		}
		return value(out);
	});
}

Dictionary TalmorOwnerKernelCR53::clearance(const Array &p_planes, double p_u, double p_v) {
	return query([&](owner_cr53::Owner &o) {
		require(p_planes.size() == 24, "owner_plane_count");
		const Variant none;
		// All 24 planes are checked before any arithmetic starts, so the second loop can convert
		// without testing.
		for (int64_t k = 0; k < 24; ++k) {
			require(p_planes[k].get_type() == Variant::DICTIONARY, "owner_plane_type");
			const Dictionary plane = p_planes[k];
			for (const char *key : { "nx", "nz", "limit" }) {
				require(finite_float(plane.get(key, none)), "owner_plane_float");
			}
		}
		Nearest n{ o.arithmetic };
		double m = std::numeric_limits<double>::infinity();
		for (int64_t k = 0; k < 24; ++k) {
			const Dictionary plane = p_planes[k];
			const double nx = static_cast<double>(plane.get("nx", none));
			const double nz = static_cast<double>(plane.get("nz", none));
			const double limit = static_cast<double>(plane.get("limit", none));
			const double bz = n.mul(p_v, nz);
			const double bx = n.mul(p_u, nx);
			// The limit is measured from the site and no site is passed, so this is a distance to
			// the bisector only when p_u and p_v are offsets from the site.
			const double margin = n.sub(n.sub(limit, bx), bz);
			if (margin < m) {
				m = margin;
			}
		}
		// Scaled to metres, then reduced by the stretch: a least margin of 0.181 at a size of
		// 10000 gives 1810 / 1.81, about 1000 metres. The result is negative when the point lies
		// beyond a bisector.
		return value(n.div(n.mul(m, o.size_m), CLEARANCE_STRETCH));
	});
}

Dictionary TalmorOwnerKernelCR53::enclose_span(const PackedFloat64Array &p_a, const PackedFloat64Array &p_b,
		double p_lo, double p_hi, int64_t p_owner_id) {
	return query([&](owner_cr53::Owner &o) {
		require(p_a.size() == 2 && p_b.size() == 2, "owner_span_shape");
		const owner_cr53::Enclosure e = o.enclose(p_a[0], p_a[1], p_b[0], p_b[1], p_lo, p_hi, p_owner_id);
		Dictionary d;
		d["ok"] = true;
		// An unproved stretch is a normal answer with ok true and leaves the kernel usable, unlike
		// a thrown reason code.
		d["status"] = e.certified ? "CERTIFIED_SINGLE_OWNER" : "UNPROVED";
		d["reason"] = String(e.reason.c_str());
		d["first_index"] = static_cast<int64_t>(e.first_index);
		d["crossing_subject"] = SUBJECT_OUTWARD;
		d["margin_intervals"] = bounds(e.margin, e.margin.size());
		d["pow_gap_intervals"] = bounds(e.pow_gap, e.pow_gap.size());
		d["source_authority"] = false;
		return d;
	});
}

Dictionary TalmorOwnerKernelCR53::enclose_bin_union(const PackedFloat64Array &p_a, const PackedFloat64Array &p_b,
		double p_lo, double p_hi, int64_t p_owner_id) {
	return query([&](owner_cr53::Owner &o) {
		// Asking this of a kernel set up with configure() is a failure like any other and ends its
		// use.
		require(bin_union, "owner_bin_union_subject_required");
		require(p_a.size() == 2 && p_b.size() == 2, "owner_span_shape");
		const owner_cr53::BinUnionEnclosure r =
				o.enclose_bin_union(p_a[0], p_a[1], p_b[0], p_b[1], p_lo, p_hi, p_owner_id);
		Array bins;
		// The list stays empty when the bins are unknown; bins_known tells the two cases apart.
		if (r.bins_known) {
			for (int64_t bin : r.bins) {
				bins.push_back(bin);
			}
		}
		// The counts never exceed the records' capacities; the clamps only keep
		// a broken count from reading past them.
		const size_t margins = r.margin_count > 0 ? static_cast<size_t>(r.margin_count) : 0;
		const size_t gaps = r.gap_count > 0 ? static_cast<size_t>(r.gap_count) : 0;
		Dictionary d;
		d["ok"] = true;
		d["schema"] = "owner-mpfr-bin-union-interval-v1";
		d["status"] = r.certified ? "CERTIFIED_SINGLE_OWNER" : "UNPROVED";
		d["reason"] = String(r.reason.c_str());
		d["first_index"] = static_cast<int64_t>(r.first_index);
		d["crossing_subject"] = SUBJECT_BIN_UNION;
		d["a"] = p_a;
		d["b"] = p_b;
		d["lo"] = p_lo;
		d["hi"] = p_hi;
		d["owner_id"] = p_owner_id;
		d["bins_known"] = r.bins_known;
		d["bins"] = bins;
		d["candidate_ids"] = ids(r.candidate_ids, r.candidate_count);
		// Cut by gap_count, as the gap intervals are, whereas the candidates have a count of their
		// own.
		d["competitor_ids"] = ids(r.competitor_ids, r.gap_count);
		d["candidate_count"] = static_cast<int64_t>(r.candidate_count);
		d["margin_count"] = static_cast<int64_t>(r.margin_count);
		d["gap_count"] = static_cast<int64_t>(r.gap_count);
		d["margin_intervals"] = bounds(r.margin, margins);
		d["pow_gap_intervals"] = bounds(r.pow_gap, gaps);
		d["source_authority"] = false;
		return d;
	});
}

void TalmorOwnerKernelCR53::_bind_methods() {
	// Scripts see these names and argument orders, so renaming a C++ method leaves them intact
	// only while the strings stay. The static helpers are not bound.
	ClassDB::bind_method(D_METHOD("configure", "seed", "size_m"), &TalmorOwnerKernelCR53::configure);
	ClassDB::bind_method(D_METHOD("configure_bin_union", "seed", "size_m"), &TalmorOwnerKernelCR53::configure_bin_union);
	ClassDB::bind_method(D_METHOD("enclose_bin_union", "a", "b", "lo", "hi", "owner_id"),
			&TalmorOwnerKernelCR53::enclose_bin_union);
	ClassDB::bind_method(D_METHOD("identity"), &TalmorOwnerKernelCR53::identity);
	ClassDB::bind_method(D_METHOD("lerp", "a", "b", "t"), &TalmorOwnerKernelCR53::lerp);
	ClassDB::bind_method(D_METHOD("scalar", "operation", "a", "b"), &TalmorOwnerKernelCR53::scalar);
	ClassDB::bind_method(D_METHOD("unit", "x", "z", "salt"), &TalmorOwnerKernelCR53::unit);
	ClassDB::bind_method(D_METHOD("continental", "x", "z"), &TalmorOwnerKernelCR53::continental);
	ClassDB::bind_method(D_METHOD("site", "x", "z"), &TalmorOwnerKernelCR53::site);
	ClassDB::bind_method(D_METHOD("warp", "x", "z"), &TalmorOwnerKernelCR53::warp);
	ClassDB::bind_method(D_METHOD("unwarp", "x", "z"), &TalmorOwnerKernelCR53::unwarp);
	ClassDB::bind_method(D_METHOD("jacobian", "x", "z"), &TalmorOwnerKernelCR53::jacobian);
	ClassDB::bind_method(D_METHOD("lookup", "x", "z", "warped"), &TalmorOwnerKernelCR53::lookup);
	ClassDB::bind_method(D_METHOD("potential", "site", "u", "v"), &TalmorOwnerKernelCR53::potential);
	ClassDB::bind_method(D_METHOD("planes", "site"), &TalmorOwnerKernelCR53::planes);
	ClassDB::bind_method(D_METHOD("clearance", "planes", "u", "v"), &TalmorOwnerKernelCR53::clearance);
	ClassDB::bind_method(D_METHOD("enclose_span", "a", "b", "lo", "hi", "owner_id"),
			&TalmorOwnerKernelCR53::enclose_span);
}
