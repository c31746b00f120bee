// The mountain-range recipe per point: value-only with the node coefficient's
// minimum wavelength (4000) and with every ridge octave (0), and the full-jet
// recipe at sizes 1 and 6. The continent value is fixed so that only the recipe
// is timed.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "terrain/context.hpp"

namespace {

struct Point {
	double x, z;
};

const std::vector<Point> &points() {
	static const std::vector<Point> p = [] {
		std::mt19937_64 rng(3);
		std::uniform_real_distribution<double> d(-3e5, 3e5);
		std::vector<Point> v(4096);
		for (Point &q : v)
			q = { d(rng), d(rng) };
		return v;
	}();
	return p;
}

void BM_RangeRecipeS(benchmark::State &state) {
	terrain::TypedContext<terrain::ScalarJet> c(7);
	const double min_scale = static_cast<double>(state.range(0));
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		benchmark::DoNotOptimize(c._range_recipe(q.x, q.z, 9000.0, min_scale));
	}
}

void BM_RangeRecipeJet(benchmark::State &state) {
	terrain::TypedContext<terrain::FullJet> c(7);
	const auto n = static_cast<int>(state.range(0));
	const double min_scale = static_cast<double>(state.range(1));
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		const terrain::J C = terrain::Jet::constant(9000.0, n);
		benchmark::DoNotOptimize(c._range_recipe(q.x, q.z, C, min_scale));
	}
}

} // namespace

BENCHMARK(BM_RangeRecipeS)->Arg(4000)->Arg(0);
BENCHMARK(BM_RangeRecipeJet)->Args({ 1, 4000 })->Args({ 6, 0 });
BENCHMARK_MAIN();
