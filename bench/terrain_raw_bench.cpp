// The terrain class's sampling methods, warm (caches filled by earlier calls in
// the same area) and cold (range caches emptied before every call): raw_sample,
// raw_row of 2049 points (per point), raw_jet, controls at sizes 1 and 6; one
// value-only lattice noise evaluation, the floor a raw sample is measured
// against; and the resident memory of a long row sweep. The warm raw_sample and
// raw_row report ns per land point and floor_ratio, that time over the cost of
// the 304 noise evaluations a land point performs, measured in this binary
// with their offsets at hand (floor_ratio_offset_derived: offsets derived).
//
// Work per land raw sample, from the model's recipe: 304 lattice-noise
// evaluations (continent 11, range recipe 49, lowland 4, twelve ring points of
// 20 each), 13 range samples (the point and the twelve ring points), plus 57
// noise evaluations per node coefficient not yet cached. The counters below give
// the node lookups and crest-quadrature kernels of those 13 range samples.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "terrain/talmor_terrain_native.hpp"

namespace {

using godot::Dictionary;
using godot::PackedFloat64Array;
using terrain::ScalarJet;
using terrain::TypedContext;

constexpr std::int64_t SEED = 7;
constexpr double NOISE_PER_LAND_SAMPLE = 304.0;

struct Point {
	double x, z;
};

std::unique_ptr<TalmorTerrainNative> make_terrain() {
	auto t = std::make_unique<TalmorTerrainNative>();
	PackedFloat64Array palette;
	for (double v : terrain::PALETTE_BITS)
		palette.push_back(v);
	t->configure(SEED, 75000.0, false, "talmor-pi8f64-v1", palette);
	return t;
}

// Inland points (continent 1000 and more), where a sample does all its work.
const std::vector<Point> &land() {
	static const std::vector<Point> p = [] {
		TypedContext<ScalarJet> probe(SEED);
		std::mt19937_64 rng(5);
		std::uniform_real_distribution<double> d(-300000.0, 300000.0);
		std::vector<Point> v;
		while (v.size() < 64) {
			const Point q{ d(rng), d(rng) };
			if (probe._continent_s(q.x, q.z) >= 1000.0)
				v.push_back(q);
		}
		return v;
	}();
	return p;
}

// Node lookups (weighted nodes) and crest-quadrature kernels of the 13 range
// samples of a land raw sample, counted from the plain algorithm's rules.
void count_range_work(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	double nodes = 0, crest_kernels = 0;
	for (const Point &p : land()) {
		std::vector<Point> at{ p };
		for (const terrain::DoubleList &o : terrain::REGIONAL_HEIGHT_KERNEL_OFFSETS) {
			at.push_back({ (320.0 * o[0]) + p.x, (320.0 * o[1]) + p.z });
		}
		for (const Point &q : at) {
			const terrain::Node cell = c.world_to_cell(q.x, q.z);
			const terrain::Orientation &m = c.orientation;
			for (std::int64_t dj = -3; dj <= 3; ++dj) {
				for (std::int64_t di = -3; di <= 3; ++di) {
					const terrain::WorldPoint P = c.node_to_world(cell.i + di, cell.j + dj);
					const double DX = q.x - P.x, DZ = q.z - P.z;
					if (((DX * DX) + (DZ * DZ)) / 4000000.0 < 1.0)
						nodes += 1;
					const double u = (m.m00 * DX) + (m.m10 * DZ), v = (m.m01 * DX) + (m.m11 * DZ);
					const double du = u - std::min(std::max(u, 0.0), 1000.0);
					const double dv = v - std::min(std::max(v, 0.0), 1000.0);
					if ((du * du) + (dv * dv) >= 4000000.0)
						continue;
					for (int dir = 0; dir < 3; ++dir) {
						const terrain::Edge e = c.roof({ cell.i + di, cell.j + dj }, dir);
						if (e.crest_weight == 0.0)
							continue;
						for (double t : { 0.1127016653792583, 0.5, 0.8872983346207417 }) {
							const double qx = ((e.b_x - e.a_x) * t) + e.a_x, qz = ((e.b_z - e.a_z) * t) + e.a_z;
							const double kx = q.x - qx, kz = q.z - qz;
							if (((kx * kx) + (kz * kz)) / 4000000.0 < 1.0)
								crest_kernels += 1;
						}
					}
				}
			}
		}
	}
	const double n = static_cast<double>(land().size());
	state.counters["node_lookups"] = nodes / n;
	state.counters["crest_kernels"] = crest_kernels / n;
}

// Warm: sixteen points within 300 units of each of four land points, all sampled
// once before timing, so every node coefficient and edge is already cached.
const std::vector<Point> &warm_points() {
	static const std::vector<Point> p = [] {
		std::vector<Point> v;
		for (std::size_t a = 0; a < 4; ++a) {
			for (int k = 0; k < 16; ++k)
				v.push_back({ land()[a].x + 37.0 * k, land()[a].z - 19.0 * k });
		}
		return v;
	}();
	return p;
}

// Nanoseconds of one value-only lattice noise evaluation, measured here so that
// a ratio and its floor come from the same binary and machine state (best of
// five runs). With the offset at hand, as a raw sample now takes its noise, or
// derived from salt and seed on every call, as the routine defines it (the salt
// changes from call to call, or the compiler would hoist the derivation).
double noise_ns(bool offset_given) {
	const TypedContext<ScalarJet> c(SEED);
	const terrain::NoiseOffset o = terrain::noise_offset(18000, SEED);
	constexpr int COUNT = 1 << 20;
	double best = 1e300;
	for (int run = 0; run < 5; ++run) {
		double x = 1234.5, z = -987.25;
		const auto t0 = std::chrono::steady_clock::now();
		for (int k = 0; k < COUNT; ++k) {
			double v;
			if (offset_given) {
				v = terrain::lattice_noise_value_at<terrain::CheckedFloor>(o.ox + x / 1000.0,
						o.oz + z / 1000.0, 18000,
						SEED, c.palette);
			} else {
				v = terrain::lattice_noise_value<terrain::CheckedFloor>(x, z, 1000.0, 18000 + (k & 7),
						SEED, c.palette);
			}
			benchmark::DoNotOptimize(v);
			x += 13.0;
			z += 7.0;
		}
		const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - t0;
		best = std::min(best, d.count() / COUNT);
	}
	return best;
}

// Per land point: ns, and its ratio to the cost of the noise evaluations it
// performs (the floor), with the noise offsets at hand and derived.
void report_floor_ratio(benchmark::State &state, double ns_per_point) {
	static const double given = noise_ns(true);
	static const double derived = noise_ns(false);
	state.counters["ns_per_point"] = ns_per_point;
	state.counters["noise_ns"] = given;
	state.counters["floor_ratio"] = ns_per_point / (NOISE_PER_LAND_SAMPLE * given);
	state.counters["floor_ratio_offset_derived"] = ns_per_point / (NOISE_PER_LAND_SAMPLE * derived);
}

// Returns the wall time of the timed loop in nanoseconds.
template <class Call>
double run_warm(benchmark::State &state, Call &&call) {
	auto t = make_terrain();
	const std::vector<Point> &points = warm_points();
	for (const Point &p : points)
		call(*t, p);
	std::size_t i = 0;
	const auto t0 = std::chrono::steady_clock::now();
	for (auto _ : state) {
		benchmark::DoNotOptimize(call(*t, points[i]));
		i = (i + 1) % points.size();
	}
	return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// Cold: the range caches emptied before every call (the noise offsets stay).
template <class Call>
void run_cold(benchmark::State &state, Call &&call) {
	auto t = make_terrain();
	std::size_t i = 0;
	for (auto _ : state) {
		state.PauseTiming();
		t->clear_cache();
		state.ResumeTiming();
		benchmark::DoNotOptimize(call(*t, land()[i]));
		i = (i + 1) % land().size();
	}
}

Dictionary raw_sample(TalmorTerrainNative &t, const Point &p) {
	return t.raw_sample(p.x, p.z);
}
Dictionary raw_jet(TalmorTerrainNative &t, const Point &p) {
	return t.raw_jet(p.x, p.z);
}
Dictionary controls1(TalmorTerrainNative &t, const Point &p) {
	return t.controls(p.x, p.z, 1);
}
Dictionary controls6(TalmorTerrainNative &t, const Point &p) {
	return t.controls(p.x, p.z, 6);
}
// 2049 points one unit apart: the row stays within a few lattice cells.
Dictionary raw_row(TalmorTerrainNative &t, const Point &p) {
	return t.raw_row(p.x, p.z, 2049, 1.0);
}

void BM_RawSampleWarm(benchmark::State &s) {
	const double ns = run_warm(s, raw_sample);
	report_floor_ratio(s, ns / static_cast<double>(s.iterations()));
	count_range_work(s);
	s.counters["noise_evaluations"] = NOISE_PER_LAND_SAMPLE;
}
void BM_RawSampleCold(benchmark::State &s) {
	run_cold(s, raw_sample);
}
void BM_RawJetWarm(benchmark::State &s) {
	run_warm(s, raw_jet);
}
void BM_RawJetCold(benchmark::State &s) {
	run_cold(s, raw_jet);
}
void BM_Controls1Warm(benchmark::State &s) {
	run_warm(s, controls1);
}
void BM_Controls1Cold(benchmark::State &s) {
	run_cold(s, controls1);
}
void BM_Controls6Warm(benchmark::State &s) {
	run_warm(s, controls6);
}
void BM_Controls6Cold(benchmark::State &s) {
	run_cold(s, controls6);
}

void BM_RawRowWarm(benchmark::State &s) {
	const double ns = run_warm(s, raw_row);
	report_floor_ratio(s, ns / (static_cast<double>(s.iterations()) * 2049.0));
	s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * 2049);
}
void BM_RawRowCold(benchmark::State &s) {
	run_cold(s, raw_row);
	s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * 2049);
}

// One value-only lattice noise evaluation with its offset derived from salt and
// seed, as the routine defines it; the salt changes from call to call so that
// the derivation cannot be hoisted out of the loop.
void BM_NoiseValue(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	double x = 1234.5, z = -987.25;
	std::int64_t k = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(terrain::lattice_noise_value<terrain::CheckedFloor>(
				x, z, 1000.0, 18000 + (k & 7), SEED, c.palette));
		x += 13.0;
		z += 7.0;
		++k;
	}
}

// The same evaluation with its offset already at hand, as a raw sample takes
// its noise (the contexts keep the offsets they derive).
void BM_NoiseValueAtOffset(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	const terrain::NoiseOffset o = terrain::noise_offset(18000, SEED);
	double x = 1234.5, z = -987.25;
	for (auto _ : state) {
		benchmark::DoNotOptimize(terrain::lattice_noise_value_at<terrain::CheckedFloor>(
				o.ox + x / 1000.0, o.oz + z / 1000.0, 18000, SEED, c.palette));
		x += 13.0;
		z += 7.0;
	}
}

// Rows of 2049 points 10 units apart, each 1000 units north of the last: the
// caches keep growing until the flush at the start of a range sample empties them.
void BM_RowSweepMemory(benchmark::State &state) {
	auto t = make_terrain();
	const Point start = land()[0];
	rusage before{};
	getrusage(RUSAGE_SELF, &before);
	double z = start.z;
	std::size_t largest_cache = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(t->raw_row(start.x, z, 2049, 10.0));
		largest_cache = std::max(largest_cache, t->scalar()->node_cache.size());
		z += 1000.0;
	}
	rusage after{};
	getrusage(RUSAGE_SELF, &after);
	state.counters["peak_rss_kb_before"] = static_cast<double>(before.ru_maxrss);
	state.counters["peak_rss_kb_after"] = static_cast<double>(after.ru_maxrss);
	state.counters["largest_node_cache"] = static_cast<double>(largest_cache);
	state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2049);
}

} // namespace

BENCHMARK(BM_NoiseValue);
BENCHMARK(BM_NoiseValueAtOffset);
BENCHMARK(BM_RawSampleWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSampleCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRowWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRowCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJetWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawJetCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Controls1Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Controls1Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Controls6Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Controls6Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowSweepMemory)->Unit(benchmark::kMillisecond)->Iterations(300);

BENCHMARK_MAIN();
