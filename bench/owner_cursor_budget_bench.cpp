// What a crossing-run walk costs when only its interval budget stops it, and
// how many intervals walks of ordinary segments need.
//
// BM_BudgetBound walks until the walk ends or the budget refuses an interval:
//   shape 0  a 1 km segment at its own length (for contrast);
//   shape 1  the same segment declared 1e9 m long;
//   shape 2  the same segment declared 5e10 m long: the intervals it needs grow
//            with the declared length, the stack stays shallow;
//   shape 3  corner to corner of the accepted square (about 1.92e11 m) at its
//            own length: about a hundred intervals per owner boundary, millions
//            of boundaries;
//   shape 4  a 1 km segment across an owner boundary at t = 0.6, declared
//            1e11 m long;
//   shape 5  9.2e10 m along x through the origin at its own length, owners of
//            32000 m: the quickest of these to reach a spin (below).
// Past t = 0.5 on a declared length above 2^53 * 1e-5 m (about 9.0e10 m), past
// t = 0.25 above twice that, an interval one ulp of t wide is still longer than
// 1e-5 m and its midpoint is one of its ends, so at an owner boundary it never
// splits: the walk then spins until the budget runs out. When the midpoint
// rounds up it pushes a degenerate interval on the stack per step (16 bytes),
// and the failure packet copies every waiting interval into its frontier. On
// shape 5 the spin starts about 3.6e8 intervals in (t = 0.5), on shape 3 by
// extrapolation about 6.3e8 (t = 0.25); shape 4 has not reached its boundary
// after 4e8. The built-in budgets stop short of that; --walk=SHAPE,BUDGET adds
// a case with a larger budget (minutes, and gigabytes past the spin).
// Each case runs once; run one case per process for a clean peak RSS:
//   build/<dir>/bench/owner_cursor_budget_bench --benchmark_filter='BM_BudgetBound/shape:3/budget:1000000/'
//   build/<dir>/bench/owner_cursor_budget_bench --walk=5,420000000 --benchmark_filter='budget:420000000/'
//
// BM_IntervalsNeeded walks random 32 km and 1000 km segments at their own
// length to the end and reports interval counts: median, 99th percentile and
// largest, and the same per unit of the class reference's budget rule.
//
//   cmake --build build/<dir> --target owner_cursor_budget_bench && build/<dir>/bench/owner_cursor_budget_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine.hpp"
#include "owner/talmor_canonical_runs.hpp"
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/godot.hpp>

namespace {

constexpr int64_t SEED = 7;

// The cursor fetches its functions from the host's engine, as in a loaded library.
void attach_engine() {
	godot::internal::gdextension_interface_variant_get_ptr_utility_function =
			reinterpret_cast<GDExtensionInterfaceVariantGetPtrUtilityFunction>(
					host::Engine::get().proc_address()("variant_get_ptr_utility_function"));
}

godot::Dictionary contract(double owner_size, double phase) {
	godot::Dictionary d;
	d["partition"] = "catchment-power-v1";
	d["owner_id"] = "signed32-pair";
	d["seed"] = SEED;
	d["owner_size_m"] = owner_size;
	d["warp_phase"] = phase;
	d["sea_level_m"] = 0.0;
	d["relief_spacing_m"] = 32.0;
	return d;
}

struct Walk {
	int64_t work = 0;
	int64_t peak_stack = 0;
	int64_t frontier_intervals = 0;
	// Where the walk had got to: the least t left on the frontier (1 when done).
	double t_reached = 1.0;
	bool done = false;
};

Walk walk(const godot::PackedFloat64Array &a, const godot::PackedFloat64Array &b, double length, int64_t budget,
		double owner_size = 16000.0, double phase = 1.0) {
	godot::Ref<TalmorCanonicalRuns> c;
	c.instantiate();
	c->initialize(SEED, contract(owner_size, phase), a, b, length, budget);
	c->begin_pull(true);
	Walk w;
	for (;;) {
		const godot::Dictionary p = c->next_run();
		if (!bool(p["ready"]) || bool(p["done"])) {
			w.work = int64_t(p["work"]);
			w.peak_stack = int64_t(p["peak_stack"]);
			const godot::PackedFloat64Array frontier = p["failure_frontier_f64"];
			w.frontier_intervals = frontier.size() / 2;
			for (int64_t k = 0; k < frontier.size(); k += 2)
				w.t_reached = std::min(w.t_reached, frontier[k]);
			w.done = bool(p["ready"]);
			break;
		}
	}
	c->end_pull();
	return w;
}

void BM_BudgetBound(benchmark::State &state) {
	attach_engine();
	const int64_t shape = state.range(0);
	const int64_t budget = state.range(1);
	constexpr double CORNER = 68000000000.0;
	godot::PackedFloat64Array a, b;
	double length = 0.0;
	if (shape == 3) {
		a = { -CORNER, -CORNER };
		b = { CORNER, CORNER };
		length = std::hypot(2.0 * CORNER, 2.0 * CORNER);
	} else if (shape == 4) {
		a = { 7134.5, -340.0 };
		b = { 7134.5 + 1000.0, -340.0 };
		length = 1.0e11;
	} else if (shape == 5) {
		a = { -46000000000.0, -340.0 };
		b = { 46000000000.0, -340.0 };
		length = 92000000000.0;
	} else {
		a = { 1200.5, -340.0 };
		b = { 1200.5 + 1000.0, -340.0 };
		length = shape == 0 ? 1000.0 : (shape == 1 ? 1.0e9 : 5.0e10);
	}
	Walk w;
	double seconds = 0.0;
	for (auto _ : state) {
		const auto t0 = std::chrono::steady_clock::now();
		w = walk(a, b, length, budget, shape == 5 ? 32000.0 : 16000.0);
		seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	}
	rusage r{};
	getrusage(RUSAGE_SELF, &r);
	state.counters["done"] = w.done ? 1.0 : 0.0;
	state.counters["intervals"] = static_cast<double>(w.work);
	state.counters["intervals_per_s"] = static_cast<double>(w.work) / seconds;
	state.counters["peak_stack"] = static_cast<double>(w.peak_stack);
	state.counters["frontier_intervals"] = static_cast<double>(w.frontier_intervals);
	state.counters["t_reached"] = w.t_reached;
	state.counters["peak_rss_mb"] = static_cast<double>(r.ru_maxrss) / 1024.0;
}
// A BM_BudgetBound case walks once: its figures are that walk's.
void budget_case(benchmark::internal::Benchmark *b) {
	b->ArgNames({ "shape", "budget" })->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_BudgetBound)->Apply(budget_case)->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 100000, 1000000, 10000000 } });

// Random segments of length_m from points within 1e6 m of the origin, at each
// owner size and a random warp phase, walked to the end at their own length.
// per_crossing is a walk's intervals over 2 * length / owner_size + 2, the
// unit of the budget rule in the class reference.
void BM_IntervalsNeeded(benchmark::State &state) {
	attach_engine();
	const double owner_size = static_cast<double>(state.range(0));
	const double span = static_cast<double>(state.range(1));
	std::mt19937_64 rng(19);
	std::uniform_real_distribution<double> pos(-1.0e6, 1.0e6), angle(0.0, 6.283185307179586);
	std::vector<int64_t> works;
	std::vector<double> per_crossing;
	int64_t peak_stack = 0;
	for (auto _ : state) {
		const double ax = pos(rng), az = pos(rng), t = angle(rng), phase = angle(rng);
		const godot::PackedFloat64Array a = { ax, az };
		const godot::PackedFloat64Array b = { ax + span * std::cos(t), az + span * std::sin(t) };
		const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
		const Walk w = walk(a, b, length, 100000000, owner_size, phase);
		if (!w.done)
			state.SkipWithError("walk failed");
		works.push_back(w.work);
		per_crossing.push_back(static_cast<double>(w.work) / (2.0 * length / owner_size + 2.0));
		peak_stack = std::max(peak_stack, w.peak_stack);
	}
	std::sort(works.begin(), works.end());
	std::sort(per_crossing.begin(), per_crossing.end());
	const auto at = [](const auto &v, size_t per_mille) { return static_cast<double>(v[v.size() * per_mille / 1000]); };
	state.counters["walks"] = static_cast<double>(works.size());
	state.counters["median_intervals"] = at(works, 500);
	state.counters["p99_intervals"] = at(works, 990);
	state.counters["max_intervals"] = static_cast<double>(works.back());
	state.counters["median_per_crossing"] = at(per_crossing, 500);
	state.counters["p999_per_crossing"] = at(per_crossing, 999);
	state.counters["max_per_crossing"] = per_crossing.back();
	state.counters["max_peak_stack"] = static_cast<double>(peak_stack);
}
BENCHMARK(BM_IntervalsNeeded)
		->ArgNames({ "owner_size", "length_m" })
		->ArgsProduct({ { 8000, 16000, 32000 }, { 32000 } })
		->Iterations(20000)
		->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntervalsNeeded)
		->ArgNames({ "owner_size", "length_m" })
		->ArgsProduct({ { 8000, 16000, 32000 }, { 1000000 } })
		->Iterations(1000)
		->Unit(benchmark::kMicrosecond);

} // namespace

// --walk=SHAPE,BUDGET adds a BM_BudgetBound case with a budget beyond the
// built-in ones (such walks run for minutes and can take gigabytes).
int main(int argc, char **argv) {
	std::vector<char *> rest;
	for (int i = 0; i < argc; ++i) {
		long long shape = 0, budget = 0;
		if (std::sscanf(argv[i], "--walk=%lld,%lld", &shape, &budget) == 2) {
			benchmark::RegisterBenchmark("BM_BudgetBound", BM_BudgetBound)->Apply(budget_case)->Args({ shape, budget });
		} else {
			rest.push_back(argv[i]);
		}
	}
	int n = static_cast<int>(rest.size());
	benchmark::Initialize(&n, rest.data());
	if (benchmark::ReportUnrecognizedArguments(n, rest.data()))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
