// The f64 owner model and the crossing-run cursor, with the host's engine
// utility functions: one lookup, one planes, and whole walks over segments of
// 1, 10 and 100 km with and without the planes cache.
//
//   cmake --build build/<dir> --target owner_cursor_bench && build/<dir>/bench/owner_cursor_bench

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine.hpp"
#include "owner/owner_f64.hpp"
#include "owner/talmor_canonical_runs.hpp"
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/godot.hpp>
#include <godot_cpp/variant/string_name.hpp>

namespace {

// These three values go both to the f64 owner model and into contract(), so the lookups and the
// walks use the same partition.
constexpr double OWNER_SIZE = 16000.0;
constexpr double PHASE = 1.0;
constexpr int64_t SEED = 20250611;

// The cursor fetches its functions from the host's engine, as in a loaded library.
void attach_engine() {
	// The getter returns an untyped function pointer, hence the cast. utility() calls through this
	// global, so it must be set first.
	godot::internal::gdextension_interface_variant_get_ptr_utility_function =
			reinterpret_cast<GDExtensionInterfaceVariantGetPtrUtilityFunction>(
					host::Engine::get().proc_address()("variant_get_ptr_utility_function"));
}

// Resolves one engine function by its name and signature hash. The StringName is a named local
// because the pointer from _native_ptr() must stay valid during the call.
owner_f64::UtilityFn utility(const char *p_name, GDExtensionInt p_hash) {
	const godot::StringName name(p_name);
	return godot::internal::gdextension_interface_variant_get_ptr_utility_function(name._native_ptr(), p_hash);
}

owner_f64::Utilities engine_utilities() {
	attach_engine();
	// The engine's hashes of the utility signatures: float(float), int(float),
	// float(float, float) and float(float, float, float).
	constexpr GDExtensionInt FLOAT_1 = 2140049587, INT_1 = 2780425386, FLOAT_2 = 92296394, FLOAT_3 = 998901048;
	// Functions of the same signature share a hash: minf takes that of pow, while floori needs its
	// own because it returns an int.
	owner_f64::Utilities u;
	u.sin = utility("sin", FLOAT_1);
	u.cos = utility("cos", FLOAT_1);
	u.sqrt = utility("sqrt", FLOAT_1);
	u.floori = utility("floori", INT_1);
	u.pow = utility("pow", FLOAT_2);
	u.lerpf = utility("lerpf", FLOAT_3);
	u.minf = utility("minf", FLOAT_2);
	return u;
}

// The fixed seed gives the same points in every run. Braces evaluate left to right, so x is always
// drawn before z.
std::vector<std::pair<double, double>> points(size_t n) {
	std::mt19937_64 rng(7);
	std::uniform_real_distribution<double> d(-5.0e6, 5.0e6);
	std::vector<std::pair<double, double>> out(n);
	for (auto &p : out)
		p = { d(rng), d(rng) };
	return out;
}

// The mask 1023 wraps the index only because there are 1024 points, a power of two: k = 1024 gives
// 0 again.
void BM_Lookup(benchmark::State &state) {
	const owner_f64::Owner owner(engine_utilities(), SEED, OWNER_SIZE, PHASE);
	const auto pts = points(1024);
	size_t k = 0;
	for (auto _ : state) {
		const auto &p = pts[k++ & 1023];
		benchmark::DoNotOptimize(owner.lookup(p.first, p.second));
	}
}
BENCHMARK(BM_Lookup);

// The sites are looked up before the loop, so only planes() is timed.
void BM_Planes(benchmark::State &state) {
	const owner_f64::Owner owner(engine_utilities(), SEED, OWNER_SIZE, PHASE);
	std::vector<owner_f64::Site> sites;
	for (const auto &p : points(1024))
		sites.push_back(owner.lookup(p.first, p.second));
	size_t k = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(owner.planes(sites[k++ & 1023]));
}
BENCHMARK(BM_Planes);

godot::Dictionary contract() {
	godot::Dictionary d;
	d["partition"] = "catchment-power-v1";
	d["owner_id"] = "signed32-pair";
	d["seed"] = SEED;
	d["owner_size_m"] = OWNER_SIZE;
	d["warp_phase"] = PHASE;
	d["sea_level_m"] = 0.0;
	d["relief_spacing_m"] = 32.0;
	return d;
}

// Whole walks over segments of range(0) metres; range(1) switches the planes cache.
void BM_Walk(benchmark::State &state) {
	// This benchmark does not go through engine_utilities(), so it has to attach the engine
	// itself.
	attach_engine();
	const double length = static_cast<double>(state.range(0));
	const bool cache = state.range(1) != 0;
	std::mt19937_64 rng(11);
	std::uniform_real_distribution<double> pos(-1.0e6, 1.0e6), angle(0.0, 6.283185307179586);
	struct Segment {
		godot::PackedFloat64Array a, b;
	};
	std::vector<Segment> segments(16);
	for (auto &s : segments) {
		const double ax = pos(rng), az = pos(rng), t = angle(rng);
		s.a = { ax, az };
		// The end lies length metres from a at angle t, so the length passed to initialize() is
		// the segment's own up to rounding. With length 1000 and t = 0, b is a moved by 1000 along
		// x.
		s.b = { ax + length * std::cos(t), az + length * std::sin(t) };
	}
	const godot::Dictionary partition = contract();
	int64_t intervals = 0, runs = 0, walks = 0;
	size_t k = 0;
	for (auto _ : state) {
		const Segment &s = segments[k++ % segments.size()];
		// Each pass creates and initializes a new cursor, so the setup is part of the time and no
		// cursor is reused.
		godot::Ref<TalmorCanonicalRuns> c;
		c.instantiate();
		c->initialize(SEED, partition, s.a, s.b, length, 100000000);
		c->begin_pull(cache);
		for (;;) {
			const godot::Dictionary p = c->next_run();
			if (!bool(p["ready"]))
				state.SkipWithError("walk failed");
			// The walk ends on a packet that is done or not ready. The work count is taken from
			// that packet alone, once per walk, and the packet is not counted as a run.
			if (!bool(p["ready"]) || bool(p["done"])) {
				intervals += int64_t(p["work"]);
				break;
			}
			++runs;
		}
		c->end_pull();
		++walks;
	}
	state.counters["intervals_per_walk"] = static_cast<double>(intervals) / static_cast<double>(walks);
	state.counters["runs_per_walk"] = static_cast<double>(runs) / static_cast<double>(walks);
	// The rate is the value over the time, and kInvert turns it into time over value. The factor
	// 1e-9 makes the result nanoseconds: 2000000 intervals in 0.1 s give 0.002 / 0.1 = 0.02,
	// inverted 50.
	state.counters["ns_per_interval"] = benchmark::Counter(static_cast<double>(intervals) * 1e-9,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Walk)
		->ArgNames({ "metres", "cache" })
		->ArgsProduct({ { 1000, 10000, 100000 }, { 0, 1 } })
		->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
