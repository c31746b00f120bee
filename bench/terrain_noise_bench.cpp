// The shared lattice noise called directly, at size 1 and size 6, beside a
// plain single-sample gradient noise as the yardstick for the value form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "terrain/lattice_noise.hpp"
#include "terrain/tuning.hpp"

namespace {

struct Point {
	double x, z;
};

const std::vector<Point> &points() {
	// Built on first use and shared by the three benchmarks, so they all walk the same coordinates
	// in the same order.
	static const std::vector<Point> p = [] {
		std::mt19937_64 rng(1);
		std::uniform_real_distribution<double> d(-1e6, 1e6);
		std::vector<Point> v(4096);
		for (Point &q : v)
			q = { d(rng), d(rng) };
		return v;
	}();
	return p;
}

// Four hashes, two fades, four dot products and a bilinear blend.
double plain_gradient_noise(double x, double z, const double *g) {
	const double fx = std::floor(x), fz = std::floor(z);
	// The cast goes through a signed 64-bit integer because converting a negative double straight
	// to unsigned is undefined. Here -3.0 becomes 4294967293, and ix + 1 still steps to the next
	// cell.
	const auto ix = static_cast<std::uint32_t>(static_cast<std::int64_t>(fx));
	const auto iz = static_cast<std::uint32_t>(static_cast<std::int64_t>(fz));
	const double tx = x - fx, tz = z - fz;
	// This fade has zero slope at 0 and 1, so cells join smoothly. At tx = 0.5 it gives 0.125 *
	// (0.5 * -12 + 10) = 0.5.
	const double sx = tx * tx * tx * (tx * (tx * 6.0 - 15.0) + 10.0);
	const double sz = tz * tz * tz * (tz * (tz * 6.0 - 15.0) + 10.0);
	auto grad = [&](std::uint32_t cx, std::uint32_t cz, double dx, double dz) {
		// The shift keeps the top four bits, so k runs from 0 to 15 and g must hold at least 32
		// doubles.
		const std::uint32_t k = terrain::hash32(cx * 374761393u ^ cz * 668265263u) >> 28;
		return g[2 * k] * dx + g[2 * k + 1] * dz;
	};
	// Each corner gets the offset from itself to the sample, hence the 1.0 taken off on the far
	// sides.
	const double a = grad(ix, iz, tx, tz), b = grad(ix + 1, iz, tx - 1.0, tz);
	const double c = grad(ix, iz + 1, tx, tz - 1.0), d = grad(ix + 1, iz + 1, tx - 1.0, tz - 1.0);
	return ((a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sz) * 1.6;
}

void BM_PlainGradientNoise(benchmark::State &state) {
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		// Dividing by 700 matches the 700.0 handed to the lattice calls below.
		benchmark::DoNotOptimize(plain_gradient_noise(q.x / 700.0, q.z / 700.0, terrain::PALETTE_BITS.data()));
	}
}

void BM_LatticeNoiseValue(benchmark::State &state) {
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		benchmark::DoNotOptimize(terrain::lattice_noise_value<terrain::CheckedFloor>(
				q.x, q.z, 700.0, 12001, 42, terrain::PALETTE_BITS));
	}
}

void BM_LatticeNoiseJet(benchmark::State &state) {
	const auto n = static_cast<std::int32_t>(state.range(0));
	const auto &p = points();
	std::size_t i = 0;
	for (auto _ : state) {
		const Point &q = p[i++ & 4095];
		benchmark::DoNotOptimize(terrain::lattice_noise<terrain::CheckedFloor>(
				q.x, q.z, 700.0, 12001, n, 42, terrain::PALETTE_BITS));
	}
}

} // namespace

BENCHMARK(BM_PlainGradientNoise);
BENCHMARK(BM_LatticeNoiseValue);
BENCHMARK(BM_LatticeNoiseJet)->Arg(1)->Arg(6);
BENCHMARK_MAIN();
