/*
 * Exposes the height model to Godot scripts as calls that check their arguments, run the model and
 * return Dictionaries. A successful configure must come first, since it creates the value-only
 * context whose seed the full-jet context and the crossing-run cursors later reuse. Each sampler
 * passes its points through valid, evaluates one of the two contexts, and packs the numbers with a
 * test that they are finite. Refusals inside a sampler travel as exceptions, and its catch turns
 * the message into the "reason" of a failed result.
 */
#include "terrain/talmor_terrain_native.hpp"

#include "owner/talmor_canonical_runs.hpp"

#include <errno.h>
#include <malloc.h>
#include <time.h>

#include <bit>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/variant.hpp>

using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::String;

namespace {

constexpr const char *SCHEMA = "talmor-native-terrain-candidate-v1";
// Serves twice: configure demands exactly this text as its profile argument, and identity reports
// it, so a change here alters both.
constexpr const char *PROFILE = "talmor-pi8f64-v1";
// Fixed for the whole build; it names no file or build input.
constexpr const char *REFERENCE_FINGERPRINT =
		"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char *RECLAIM_SCHEMA = "talmor-allocator-reclaim-v1";

// The row sampler takes 1 to 2049 points.
constexpr uint64_t ROW_LAST_INDEX_MAX = 2048;

// 2^63, the first double past every signed 64-bit index.
constexpr double TWO_63 = 9223372036854775808.0;
// Sampled cells keep eleven indices of margin from both ends of the signed range,
// enough for the widest range-sample neighbourhood and its roof cells.
constexpr int64_t HALO_MARGIN = 11;
// The margin is folded into the limits so that a cell inside them can have up to 11 added or
// subtracted without signed overflow.
constexpr int64_t CELL_MIN = INT64_MIN + HALO_MARGIN;
constexpr int64_t CELL_MAX = INT64_MAX - HALO_MARGIN;

// The sixteen published regional fields, in the order they are published.
constexpr const char *CONTROL_FIELDS[16] = {
	"valley",
	"contour_valley",
	"floodplain",
	"dramatic",
	"plateau",
	"plains_weight",
	"hills_weight",
	"plateau_weight",
	"mountains_weight",
	"foothills_weight",
	"province01",
	"local_height",
	"valley_floor",
	"valley_blend",
	"woodland",
	"resources",
};

// The text becomes what() of the exception, and the samplers hand it to callers unchanged as
// "reason", so these strings are part of the interface.
[[noreturn]] void refuse(const char *reason) {
	throw std::domain_error(reason);
}

// The success shape shared by the samplers that publish one "values" entry.
Dictionary succeed(const godot::Variant &values) {
	Dictionary d;
	d["ok"] = true;
	d["values"] = values;
	return d;
}

// Exact floor of a lattice quotient, refused when no signed 64-bit index holds it.
int64_t checked_cell(double quotient) {
	const double f = std::floor(quotient);
	// This test has to precede the cast, because converting a NaN, an infinity or an out-of-range
	// double to int64_t is undefined. The bounds are uneven on purpose: -2^63 is a valid index,
	// while 2^63 is one past the largest.
	if (!std::isfinite(f) || f < -TWO_63 || f >= TWO_63)
		refuse("lattice_index_unrepresentable");
	return static_cast<int64_t>(f);
}

// The monotonic clock is unaffected by changes to the wall time, so the difference of two readings
// is a usable duration.
int64_t monotonic_ns() {
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000000000 + static_cast<int64_t>(ts.tv_nsec);
}

} // namespace

TalmorTerrainNative::TalmorTerrainNative() = default;
TalmorTerrainNative::~TalmorTerrainNative() = default;

Dictionary TalmorTerrainNative::fail(const String &reason) {
	Dictionary d;
	d["ok"] = false;
	d["known"] = false;
	d["status"] = "UNKNOWN";
	d["reason"] = reason;
	return d;
}

// Entries are tested one by one while copying, and a failure drops the partly filled array, so
// callers get either the whole jet or none of it.
Dictionary TalmorTerrainNative::output(const terrain::J &jet) {
	PackedFloat64Array values;
	values.resize(jet.size);
	for (int32_t k = 0; k < jet.size; ++k) {
		const double v = jet[static_cast<std::size_t>(k)];
		if (!std::isfinite(v))
			return fail("nonfinite_output");
		values.set(k, v);
	}
	return succeed(values);
}

// The order matters: the context is tested before its origin and orientation are read, and the
// coordinates before they enter the cell arithmetic. It reports by throwing, so callers need a
// surrounding try.
void TalmorTerrainNative::valid(double x, double z) const {
	if (!scalar_context)
		refuse("context_unconfigured");
	if (!std::isfinite(x) || !std::isfinite(z))
		refuse("nonfinite_coordinate");
	// The cell of the lattice frame, with the grouping of the world-to-cell map.
	const terrain::Orientation &m = scalar_context->orientation;
	const double dx = x - scalar_context->origin.x;
	const double dz = z - scalar_context->origin.z;
	// The products run down the columns of m, which for a rotation applies its inverse. Cells are
	// 1000 units wide: with a zero origin and an identity orientation, x = 2500 gives cell 2 and x
	// = -1 gives cell -1, because floor rounds towards negative infinity.
	const int64_t i = checked_cell(((m.m00 * dx) + (m.m10 * dz)) / 1000.0);
	const int64_t j = checked_cell(((m.m01 * dx) + (m.m11 * dz)) / 1000.0);
	// No double lies between CELL_MAX and 2^63, so only a floor of exactly -2^63
	// can fail here.
	if (j < CELL_MIN || j > CELL_MAX || i < CELL_MIN || i > CELL_MAX)
		refuse("lattice_halo_overflow");
}

// Dereferences scalar_context without a test, so call it only after valid has succeeded.
TalmorTerrainNative::FullContext &TalmorTerrainNative::full() {
	if (!full_context)
		full_context = std::make_unique<FullContext>(scalar_context->seed);
	return *full_context;
}

// Every check comes before the context is created, so a refused call leaves the object
// unconfigured and it may be tried again. After one success all further calls are refused, even
// with equal arguments.
Dictionary TalmorTerrainNative::configure(int64_t seed, double province_scale, bool legacy,
		const String &profile,
		const PackedFloat64Array &palette) {
	if (scalar_context)
		return fail("immutable_context_already_configured");
	if (!(province_scale == 75000.0))
		return fail("unsupported_configuration");
	if (legacy)
		return fail("unsupported_configuration");
	if (profile != PROFILE)
		return fail("unsupported_configuration");
	// The length must be settled before the loop below reads 32 entries.
	if (palette.size() != 32)
		return fail("unsupported_configuration");
	// Bit patterns, not values: -0.0 is not +0.0 and no NaN matches.
	for (int64_t k = 0; k < 32; ++k) {
		if (std::bit_cast<uint64_t>(palette[k]) !=
				std::bit_cast<uint64_t>(terrain::PALETTE_BITS[static_cast<std::size_t>(k)])) {
			return fail("palette_bits_mismatch");
		}
	}
	// Only the seed is passed on; the other arguments are compared with fixed values and not
	// stored.
	scalar_context = std::make_unique<ScalarContext>(seed);
	Dictionary d = identity();
	d["ok"] = true;
	return d;
}

// Works before configure too; "configured" is the one entry that depends on the object's state.
Dictionary TalmorTerrainNative::identity() const {
	Dictionary d;
	d["schema"] = SCHEMA;
	d["reference_fingerprint"] = REFERENCE_FINGERPRINT;
	d["numerical_profile"] = PROFILE;
	d["production_eligible"] = false;
	d["native_activation"] = false;
	d["configured"] = scalar_context != nullptr;
	return d;
}

Dictionary TalmorTerrainNative::reclaim_allocator() {
	Dictionary d;
	d["schema"] = RECLAIM_SCHEMA;
	d["attempted"] = false;
	d["supported"] = true;
	godot::OS *os = godot::OS::get_singleton();
	const uint64_t caller = os ? os->get_thread_caller_id() : 0;
	d["thread_caller_id"] = static_cast<int64_t>(caller);
	// Trimming the heap stalls the caller; the engine's main thread never pays for it.
	if (os && caller != os->get_main_thread_id()) {
		const int64_t t0 = monotonic_ns();
		// Cleared so that a value left by an earlier call is not reported as the result of the
		// trim, and read back before the second clock call could change it.
		errno = 0;
		const int result = malloc_trim(0);
		const int error = errno;
		const int64_t t1 = monotonic_ns();
		d["attempted"] = true;
		d["status"] = "COMPLETED";
		// malloc_trim returns 1 when it gave memory back to the system and 0 when it could not;
		// both count as "COMPLETED".
		d["return"] = static_cast<int64_t>(result);
		d["errno"] = static_cast<int64_t>(error);
		d["duration_ns"] = t1 - t0;
	} else {
		// Also reached when there is no OS singleton, since the caller's thread cannot then be
		// compared with the main one.
		d["status"] = "REFUSED";
		d["reason"] = "allocator_reclaim_requires_worker";
	}
	return d;
}

// Empties the caches but keeps both contexts, so the object stays configured with the same seed.
void TalmorTerrainNative::clear_cache() {
	if (scalar_context)
		scalar_context->clear_range_caches();
	if (full_context)
		full_context->clear_range_caches();
}

Dictionary TalmorTerrainNative::raw_sample(double x, double z) {
	try {
		valid(x, z);
		ScalarContext &ctx = *scalar_context;
		const double c = ctx._continent_s(x, z);
		const double r = ctx._raw_from_continent(x, z, c, 0.0, true)[0];
		// The two-entry jet is just a carrier here: its second slot holds the continent value, not
		// a derivative, so that output tests and packs both numbers as raw, then continent.
		terrain::J pair = terrain::Jet::constant(r, 2);
		pair.f_x = c;
		return output(pair);
	} catch (const std::exception &e) {
		return fail(e.what());
	}
}

Dictionary TalmorTerrainNative::raw_jet(double x, double z) {
	try {
		valid(x, z);
		FullContext &ctx = full();
		const terrain::J c = ctx._continent_jet(x, z, 6);
		return output(ctx._raw_from_continent(x, z, c, 0.0, true)[0]);
	} catch (const std::exception &e) {
		return fail(e.what());
	}
}

Dictionary TalmorTerrainNative::raw_row(double x0, double z, int64_t count, double spacing) {
	try {
		// The unsigned subtraction covers both ends in one comparison: 2049 gives 2048 and passes,
		// while 0 and negative counts wrap to huge values and fail. At least one point therefore
		// goes through valid, which guards the context dereference below.
		if (static_cast<uint64_t>(count) - 1u > ROW_LAST_INDEX_MAX || !std::isfinite(spacing) ||
				!(spacing > 0.0)) {
			return fail("invalid_row_shape");
		}
		// Every point is checked before any is sampled; each is computed from its
		// index, never by adding the spacing repeatedly.
		for (int64_t i = 0; i < count; ++i)
			valid(static_cast<double>(i) * spacing + x0, z);
		ScalarContext &ctx = *scalar_context;
		PackedFloat64Array values;
		values.resize(2 * count);
		double *out = values.ptrw();
		for (int64_t j = 0; j < count; ++j) {
			const double x = static_cast<double>(j) * spacing + x0;
			const double c = ctx._continent_s(x, z);
			const double r = ctx._raw_from_continent(x, z, c, 0.0, true)[0];
			if (!std::isfinite(r) || !std::isfinite(c))
				return fail("nonfinite_output");
			// Pairs are interleaved: with x0 = 100 and spacing 2, point 3 lies at x = 106 and
			// fills entries 6 and 7.
			out[2 * j] = r;
			out[2 * j + 1] = c;
		}
		return succeed(values);
	} catch (const std::exception &e) {
		return fail(e.what());
	}
}

Dictionary TalmorTerrainNative::controls(double x, double z, int64_t size) {
	try {
		valid(x, z);
		if (size != 1 && size != 6)
			return fail("unsupported_jet_size");
		FullContext &ctx = full();
		// The final true requests woodland and resources, which are filled in only on request but
		// are listed in CONTROL_FIELDS.
		const terrain::RegionalFields<terrain::J> fields =
				ctx._regional_fields(x, z, static_cast<int>(size), true);
		Dictionary values;
		for (const char *name : CONTROL_FIELDS) {
			const terrain::J &jet = fields.at(name);
			// Run for size 1 as well, where its array goes unused, because it supplies the finite
			// test. One bad field refuses the whole set.
			Dictionary o = output(jet);
			if (!static_cast<bool>(o["ok"]))
				return o;
			if (size == 1) {
				values[name] = jet.f;
			} else {
				values[name] = o["values"];
			}
		}
		return succeed(values);
	} catch (const std::exception &e) {
		return fail(e.what());
	}
}

Dictionary TalmorTerrainNative::range_geometry(double x, double z, int64_t size, int64_t halo) {
	try {
		valid(x, z);
		if (size != 1 && size != 6)
			return fail("jet_size");
		// The regional fields sample with a halo of 6, so that choice matches the geometry behind
		// controls.
		if (halo != 6 && halo != 10)
			return fail("unsupported_halo");
		FullContext &ctx = full();
		const terrain::RangeSample<terrain::J> g =
				ctx._range_sample(x, z, static_cast<int>(size), static_cast<int>(halo));
		Dictionary height = output(g.height);
		if (!static_cast<bool>(height["ok"]))
			return height;
		Dictionary occupied = output(g.occupied);
		if (!static_cast<bool>(occupied["ok"]))
			return occupied;
		Dictionary crest = output(g.crest);
		if (!static_cast<bool>(crest["ok"]))
			return crest;
		// Built by hand because succeed can carry only a single "values" entry.
		Dictionary d;
		d["ok"] = true;
		d["height"] = height["values"];
		d["occupied"] = occupied["values"];
		d["crest"] = crest["values"];
		d["all_occupied"] = g.all_occupied;
		return d;
	} catch (const std::exception &e) {
		return fail(e.what());
	}
}

godot::Ref<TalmorCanonicalRuns> TalmorTerrainNative::open_canonical_runs(
		const Dictionary &partition, const PackedFloat64Array &a_f64, const PackedFloat64Array &b_f64,
		double length_f64, int64_t crossing_intervals) {
	if (!scalar_context)
		return godot::Ref<TalmorCanonicalRuns>();
	// The cursor does all checking and keeps any failure; it is handed out either way.
	godot::Ref<TalmorCanonicalRuns> cursor;
	// A new Ref is null until this creates the object it points to.
	cursor.instantiate();
	cursor->initialize(scalar_context->seed, partition, a_f64, b_f64, length_f64, crossing_intervals);
	return cursor;
}

void TalmorTerrainNative::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	ClassDB::bind_method(D_METHOD("configure", "seed", "province_scale", "legacy", "profile", "palette"),
			&TalmorTerrainNative::configure);
	ClassDB::bind_method(D_METHOD("identity"), &TalmorTerrainNative::identity);
	// Bound as static so that a worker thread can call it without holding a terrain object.
	ClassDB::bind_static_method("TalmorTerrainNative", D_METHOD("reclaim_allocator"),
			&TalmorTerrainNative::reclaim_allocator);
	ClassDB::bind_method(D_METHOD("raw_sample", "x", "z"), &TalmorTerrainNative::raw_sample);
	ClassDB::bind_method(D_METHOD("raw_jet", "x", "z"), &TalmorTerrainNative::raw_jet);
	ClassDB::bind_method(D_METHOD("raw_row", "x0", "z", "count", "spacing"),
			&TalmorTerrainNative::raw_row);
	ClassDB::bind_method(D_METHOD("controls", "x", "z", "size"), &TalmorTerrainNative::controls);
	ClassDB::bind_method(D_METHOD("range_geometry", "x", "z", "size", "halo"),
			&TalmorTerrainNative::range_geometry);
	ClassDB::bind_method(D_METHOD("clear_cache"), &TalmorTerrainNative::clear_cache);
	ClassDB::bind_method(
			D_METHOD("open_canonical_runs", "partition", "a_f64", "b_f64", "length_f64", "crossing_intervals"),
			&TalmorTerrainNative::open_canonical_runs);
}
