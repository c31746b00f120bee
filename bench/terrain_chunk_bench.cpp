// Filling 256 x 256 land chunks of raw heights, 1 m apart, as 256 raw_row calls
// of 256 points, on 1, 2, 4 and 8 threads, each thread with its own terrain
// object: objects share nothing, so this is how a large area is filled fast.
//
// BM_Chunk: each thread keeps its object and fills the chunks of one strip in
//   turn, so a chunk finds the caches its neighbour left (the usual case).
// BM_ChunkFreshObject: a newly configured object per chunk (cold caches).
// Every thread fills the same chunk sequence, so the work per thread is equal
// and the time per chunk at n threads over the time at 1 thread is the cost of
// sharing the machine. Time is wall time over the chunks of all threads;
// chunks_per_s is the rate over all threads, so the speed-up at n threads is
// its value there over its value at 1.
//
//   cmake --build build/<dir> --target terrain_chunk_bench
//   build/<dir>/bench/terrain_chunk_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "terrain/talmor_terrain_native.hpp"

namespace {

using godot::Dictionary;
using godot::PackedFloat64Array;

constexpr std::int64_t SEED = 7;
constexpr std::int64_t CHUNK = 256;
constexpr double SPACING = 1.0;
constexpr int STRIP = 8; // chunks per strip, side by side along x

std::unique_ptr<TalmorTerrainNative> make_terrain() {
	auto t = std::make_unique<TalmorTerrainNative>();
	PackedFloat64Array palette;
	for (double v : terrain::PALETTE_BITS)
		palette.push_back(v);
	t->configure(SEED, 75000.0, false, "talmor-pi8f64-v1", palette);
	return t;
}

// The continent value at a point (the second of raw_sample's two values).
double continent(TalmorTerrainNative &t, double x, double z) {
	const Dictionary d = t.raw_sample(x, z);
	return PackedFloat64Array(d["values"])[1];
}

struct Corner {
	double x, z;
};

// The south-west corner of a strip that lies inland (continent 1000 or more at
// every chunk corner and the strip's far corner), found once.
Corner strip_corner() {
	static const Corner c = [] {
		auto t = make_terrain();
		std::mt19937_64 rng(23);
		std::uniform_real_distribution<double> d(-300000.0, 300000.0);
		const double w = static_cast<double>(CHUNK) * SPACING;
		for (;;) {
			const Corner q{ std::floor(d(rng)), std::floor(d(rng)) };
			bool inland = true;
			for (int k = 0; k <= STRIP && inland; ++k) {
				inland = continent(*t, q.x + k * w, q.z) >= 1000.0 && continent(*t, q.x + k * w, q.z + w) >= 1000.0;
			}
			if (inland)
				return q;
		}
	}();
	return c;
}

// One chunk: CHUNK rows of CHUNK points. Returns the number of land heights
// (above 0) so that the work cannot be dropped.
std::int64_t fill_chunk(TalmorTerrainNative &t, double x0, double z0) {
	std::int64_t land = 0;
	for (std::int64_t j = 0; j < CHUNK; ++j) {
		const Dictionary row = t.raw_row(x0, z0 + static_cast<double>(j) * SPACING, CHUNK, SPACING);
		if (!bool(row["ok"]))
			throw std::runtime_error("raw_row failed");
		const PackedFloat64Array v = row["values"];
		for (std::int64_t k = 0; k < v.size(); k += 2)
			land += v[k] > 0.0 ? 1 : 0;
	}
	return land;
}

void report(benchmark::State &state, std::int64_t land) {
	state.SetItemsProcessed(state.iterations() * CHUNK * CHUNK);
	state.counters["chunks_per_s"] =
			benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
	// Each thread's share, averaged over the threads.
	state.counters["land_share"] = benchmark::Counter(
			static_cast<double>(land) / static_cast<double>(state.iterations() * CHUNK * CHUNK),
			benchmark::Counter::kAvgThreads);
	// Where the strip starts, so that its heights can be looked at through the host.
	const Corner c = strip_corner();
	state.counters["strip_x0"] = benchmark::Counter(c.x, benchmark::Counter::kAvgThreads);
	state.counters["strip_z0"] = benchmark::Counter(c.z, benchmark::Counter::kAvgThreads);
}

void BM_Chunk(benchmark::State &state) {
	const Corner c = strip_corner();
	auto t = make_terrain();
	std::int64_t land = 0;
	int k = 0;
	for (auto _ : state) {
		land += fill_chunk(*t, c.x + static_cast<double>(k) * CHUNK * SPACING, c.z);
		k = (k + 1) % STRIP;
	}
	report(state, land);
}

void BM_ChunkFreshObject(benchmark::State &state) {
	const Corner c = strip_corner();
	std::int64_t land = 0;
	int k = 0;
	for (auto _ : state) {
		auto t = make_terrain();
		land += fill_chunk(*t, c.x + static_cast<double>(k) * CHUNK * SPACING, c.z);
		k = (k + 1) % STRIP;
	}
	report(state, land);
}

} // namespace

BENCHMARK(BM_Chunk)->ThreadRange(1, 8)->UseRealTime()->MinTime(4.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkFreshObject)->ThreadRange(1, 8)->UseRealTime()->MinTime(4.0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
