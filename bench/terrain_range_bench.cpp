// The value-only range sample warm (caches and neighbourhood filled), along a
// row that keeps moving into new cells, and cold (caches emptied before every
// sample); one node coefficient; the size-6 jet sample for comparison. Counters
// give the work per sample: kernel evaluations, node coefficients and edges read,
// and the map lookups a sample makes when its neighbourhood memo is cold.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "terrain/context.hpp"

namespace {

using terrain::Node;
using terrain::ScalarJet;
using terrain::TypedContext;

struct Point {
	double x, z;
};

constexpr std::int64_t SEED = 7;

// Points on high land with non-zero range coefficients.
const std::vector<Point> &mountains() {
	static const std::vector<Point> p = [] {
		TypedContext<ScalarJet> probe(SEED);
		std::mt19937_64 rng(3);
		std::uniform_real_distribution<double> d(-3e6, 3e6);
		std::vector<Point> v;
		while (v.size() < 256) {
			const Point q{ d(rng), d(rng) };
			const double C = probe._continent_s(q.x, q.z);
			if (C > 7000.0 && probe._range_recipe(q.x, q.z, C, 4000.0).recipe_values[3] > 0.0) {
				v.push_back(q);
			}
		}
		return v;
	}();
	return p;
}

// Work of one sample, counted from the context's own data after it ran.
struct Work {
	double kernels = 0, weighted = 0, edges = 0, crest_edges = 0;
};

Work count_work(TypedContext<ScalarJet> &c, const Point &q) {
	Work w;
	const Node cell = c.world_to_cell(q.x, q.z);
	const terrain::Orientation &m = c.orientation;
	const terrain::WorldPoint base = c.node_to_world(cell.i, cell.j);
	const double pu = (m.m00 * (q.x - base.x)) + (m.m10 * (q.z - base.z));
	const double pv = (m.m01 * (q.x - base.x)) + (m.m11 * (q.z - base.z));
	const int lo_i = pu < 2.0 ? 1 : 0, hi_i = pu > 998.0 ? 1 : 0;
	const int lo_j = pv < 2.0 ? 1 : 0, hi_j = pv > 998.0 ? 1 : 0;
	for (int dj = -2 - lo_j; dj <= 2 + hi_j; ++dj) {
		for (int di = -2 - lo_i; di <= 2 + hi_i; ++di) {
			const terrain::WorldPoint P = c.node_to_world(cell.i + di, cell.j + dj);
			const double DX = q.x - P.x, DZ = q.z - P.z;
			if (di >= -1 - lo_i && dj >= -1 - lo_j) {
				w.kernels += 1;
				if ((DX * DX) + (DZ * DZ) < 4000000.0)
					w.weighted += 1;
			}
			const double u = (m.m00 * DX) + (m.m10 * DZ), v = (m.m01 * DX) + (m.m11 * DZ);
			const double du = u - std::min(std::max(u, 0.0), 1000.0);
			const double dv = v - std::min(std::max(v, 0.0), 1000.0);
			if ((du * du) + (dv * dv) >= 4000000.0)
				continue;
			for (int dir = 0; dir < 3; ++dir) {
				w.edges += 1;
				if (c.roof({ cell.i + di, cell.j + dj }, dir).crest_weight != 0.0) {
					w.crest_edges += 1;
					w.kernels += 3;
				}
			}
		}
	}
	return w;
}

void report(benchmark::State &state, TypedContext<ScalarJet> &c, const std::vector<Point> &pts) {
	Work total;
	for (const Point &q : pts) {
		const Work w = count_work(c, q);
		total.kernels += w.kernels;
		total.weighted += w.weighted;
		total.edges += w.edges;
		total.crest_edges += w.crest_edges;
	}
	const double n = static_cast<double>(pts.size());
	state.counters["kernels"] = total.kernels / n;
	state.counters["node_reads"] = total.weighted / n;
	state.counters["edge_reads"] = total.edges / n;
	state.counters["crest_edges"] = total.crest_edges / n;
	// Lookups into the maps with a cold memo: one per weighted node and edge read.
	state.counters["map_lookups_cold_memo"] = (total.weighted + total.edges) / n;
}

// One row of 64 points 16 units apart, crossing one cell side.
std::vector<Point> row() {
	std::vector<Point> v;
	const Point s = mountains()[0];
	for (int k = 0; k < 64; ++k)
		v.push_back({ s.x + 16.0 * k, s.z });
	return v;
}

// What a raw sample asks for: its point, then twelve ring points 320 units out.
std::vector<Point> rings() {
	std::vector<Point> v;
	for (std::size_t r = 0; r < 8; ++r) {
		const Point s = mountains()[r];
		for (int k = 0; k < 16; ++k) {
			const Point c{ s.x + 37.0 * k, s.z };
			v.push_back(c);
			for (const auto &o : terrain::REGIONAL_HEIGHT_KERNEL_OFFSETS) {
				v.push_back({ c.x + o[0] * 320.0, c.z + o[1] * 320.0 });
			}
		}
	}
	return v;
}

// Two points 10 units apart on either side of a cell side: every sample
// rebuilds the neighbourhood lists.
std::vector<Point> alternating() {
	TypedContext<ScalarJet> probe(SEED);
	const Point s = mountains()[0];
	const Node c = probe.world_to_cell(s.x, s.z);
	const terrain::WorldPoint a = probe.node_to_world(c.i, c.j);
	const terrain::WorldPoint b = probe.node_to_world(c.i + 1, c.j + 1);
	const terrain::WorldPoint side = probe.node_to_world(c.i + 1, c.j);
	const Point mid{ (side.x + (a.x + b.x) * 0.5) * 0.5, (side.z + (a.z + b.z) * 0.5) * 0.5 };
	// Step across the side between nodes (i + 1, j) and (i + 1, j + 1).
	const double ux = (side.x - a.x) / 1000.0, uz = (side.z - a.z) / 1000.0;
	const Point in{ mid.x + ux * 245.0, mid.z + uz * 245.0 };
	return { in, { in.x + ux * 10.0, in.z + uz * 10.0 } };
}

template <std::vector<Point> (*Points)()>
void BM_RangeSampleWarm(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	const std::vector<Point> pts = Points();
	for (const Point &q : pts)
		c._range_sample(q.x, q.z);
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = pts[i];
		i = i + 1 == pts.size() ? 0 : i + 1;
		benchmark::DoNotOptimize(c._range_sample(q.x, q.z));
	}
	report(state, c, pts);
}

// A long row, 10 units apart, always moving on: a new cell every hundred samples.
void BM_RangeSampleSweep(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	const Point s = mountains()[0];
	double x = s.x;
	for (auto _ : state) {
		benchmark::DoNotOptimize(c._range_sample(x, s.z));
		x += 10.0;
	}
	state.counters["node_cache"] = static_cast<double>(c.node_cache.size());
}

void BM_RangeSampleCold(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	const auto &pts = mountains();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = pts[i++ & 255];
		c.clear_range_caches();
		benchmark::DoNotOptimize(c._range_sample(q.x, q.z));
		state.PauseTiming();
		state.counters["new_nodes"] += static_cast<double>(c.node_cache.size());
		state.counters["new_edges"] += static_cast<double>(c.edge_cache.size());
		state.ResumeTiming();
	}
	state.counters["new_nodes"] /= static_cast<double>(state.iterations());
	state.counters["new_edges"] /= static_cast<double>(state.iterations());
}

void BM_NodeCoefficient(benchmark::State &state) {
	TypedContext<ScalarJet> c(SEED);
	const auto &pts = mountains();
	std::vector<Node> nodes;
	for (const Point &q : pts)
		nodes.push_back(c.world_to_cell(q.x, q.z));
	std::size_t i = 0;
	for (auto _ : state) {
		const Node &n = nodes[i++ & 255];
		c.node_cache.clear();
		benchmark::DoNotOptimize(c.node(n));
	}
}

void BM_RangeSampleJet6Warm(benchmark::State &state) {
	TypedContext<terrain::FullJet> c(SEED);
	const std::vector<Point> pts = row();
	for (const Point &q : pts)
		c._range_sample(q.x, q.z, 6, 6);
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = pts[i];
		i = i + 1 == pts.size() ? 0 : i + 1;
		benchmark::DoNotOptimize(c._range_sample(q.x, q.z, 6, 6));
	}
}

} // namespace

BENCHMARK(BM_RangeSampleWarm<row>)->Name("BM_RangeSampleWarmRow");
BENCHMARK(BM_RangeSampleWarm<rings>)->Name("BM_RangeSampleWarmRings");
BENCHMARK(BM_RangeSampleWarm<alternating>)->Name("BM_RangeSampleWarmAlternating");
BENCHMARK(BM_RangeSampleSweep);
BENCHMARK(BM_RangeSampleCold);
BENCHMARK(BM_NodeCoefficient);
BENCHMARK(BM_RangeSampleJet6Warm);

BENCHMARK_MAIN();
