// The continent value per point in the value-only context, and its size-6 jet,
// beside one cached-offset value noise (the continent costs eleven of them).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "terrain/context.hpp"

namespace {

struct Point {
	double x, z;
};

const std::vector<Point> &points() {
	// The static is built on the first call, which each benchmark makes before its timing loop, so
	// generating points is never timed. The fixed seed 2 gives the same points on every run.
	static const std::vector<Point> p = [] {
		std::mt19937_64 rng(2);
		std::uniform_real_distribution<double> d(-3e5, 3e5);
		std::vector<Point> v(4096);
		for (Point &q : v)
			q = { d(rng), d(rng) };
		return v;
	}();
	return p;
}

void BM_NoiseS(benchmark::State &state) {
	terrain::TypedContext<terrain::ScalarJet> c(7);
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		// The mask is the vector size 4096 less one, so sample 4096 goes back to index 0 without a
		// division. It only works while the size is a power of two and both numbers change
		// together.
		const Point &q = p[i++ & 4095];
		benchmark::DoNotOptimize(c._noise_s(q.x, q.z, 24000.0, 12002));
	}
}

void BM_ContinentS(benchmark::State &state) {
	terrain::TypedContext<terrain::ScalarJet> c(7);
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		benchmark::DoNotOptimize(c._continent_s(q.x, q.z));
	}
}

void BM_ContinentJet(benchmark::State &state) {
	terrain::TypedContext<terrain::FullJet> c(7);
	// The jet size comes from the Arg calls below, so this runs once with 1 and once with 6.
	const auto n = static_cast<int>(state.range(0));
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		benchmark::DoNotOptimize(c._continent_jet(q.x, q.z, n));
	}
}

} // namespace

BENCHMARK(BM_NoiseS);
BENCHMARK(BM_ContinentS);
BENCHMARK(BM_ContinentJet)->Arg(1)->Arg(6);
BENCHMARK_MAIN();
