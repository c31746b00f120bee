#pragma once
// TalmorCanonicalRuns: walks one straight segment and reports, run by run, the
// owners of the site-lattice partition that it crosses. A terrain object opens
// it with its own seed; a script pulls runs with begin_pull / next_run /
// end_pull and may probe single points with scalar_packet. Any failure is
// lasting and shows in every later run packet.

#include <cstdint>
#include <vector>

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/packed_float64_array.hpp>
#include <godot_cpp/variant/string.hpp>

#include "owner/owner_f64.hpp"

class TalmorCanonicalRuns : public godot::RefCounted {
	GDCLASS(TalmorCanonicalRuns, godot::RefCounted)

public:
	using Site = owner_f64::Site;
	using Plane = owner_f64::Plane;

	// A closed interval of the segment parameter t (0 at a, 1 at b).
	struct Interval {
		double lo = 0.0;
		double hi = 0.0;
	};
	// A leaf or a run; the all-zero span (present false) means "no span".
	struct Span {
		double lo = 0.0;
		double hi = 0.0;
		int64_t owner_id = 0;
		bool owner_known = false;
		bool present = false;
	};

	// Called once by the opener, right after creation; failures are recorded.
	void initialize(int64_t p_seed, const godot::Dictionary &p_partition, const godot::PackedFloat64Array &p_a,
			const godot::PackedFloat64Array &p_b, double p_length, int64_t p_crossing_intervals);

	godot::Dictionary identity() const;
	bool begin_pull(bool p_reuse_planes);
	godot::Dictionary next_run();
	void end_pull();
	godot::Dictionary scalar_packet(double p_x, double p_z) const;

	// The owner of a world point, and the 24 bisector planes of a site.
	Site lookup(double p_x, double p_z) const;
	owner_f64::Planes planes(const Site &p_site) const;

	// Round-to-nearest and no flush-to-zero, denormals-are-zero or directed
	// SSE rounding on the calling thread; only reads the environment.
	static bool environment_supported();

	// The walk's own steps, open to tests: the next leaf of the bisection, and
	// the run packet of a span with the cursor's counters.
	Span span();
	godot::Dictionary packet(const Span &p_span) const;

protected:
	static void _bind_methods();

private:
	owner_f64::Owner model() const { return owner_f64::Owner(utilities, seed, owner_size_m, warp_phase); }
	void fail(const char *p_reason);

	int64_t seed = 0;
	int64_t budget = 0;
	int64_t work = 0;
	int64_t peak_stack = 1;
	int64_t cached_owner_id = 0;
	double owner_size_m = 0.0;
	double warp_phase = 0.0;
	double a[2] = { 0.0, 0.0 };
	double b[2] = { 0.0, 0.0 };
	double length_f64 = 0.0;
	bool configured = false;
	bool failed = false;
	bool reuse_planes = false;
	bool planes_cached = false;
	godot::String failure_reason;
	godot::Dictionary inputs;
	std::vector<Interval> stack;
	Span pending;
	owner_f64::Planes planes_cache;
	// The engine's math functions, looked up once by initialize.
	owner_f64::Utilities utilities;
};
