// Cost of the exact owner kernel's pieces: one correctly rounded operation,
// interval jet products and sines, exact sites and planes (beside the f64
// model's), and span certification with its count of MPFR operations.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>

#include "owner/cr53/intervals.hpp"
#include "owner/cr53/owner.hpp"
#include "owner/cr53/scope.hpp"
#include "owner/owner_f64.hpp"

using namespace owner_cr53;

// Every eval (and every pi enclosure) subnormalises its result exactly once, so
// counting calls of mpfr_subnormalize counts the MPFR operations.
static std::uint64_t g_operations = 0;
extern "C" int mpfr_subnormalize(mpfr_ptr x, int t, mpfr_rnd_t r) {
	using Fn = int (*)(mpfr_ptr, int, mpfr_rnd_t);
	static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "mpfr_subnormalize"));
	++g_operations;
	return real(x, t, r);
}

namespace {

constexpr std::int64_t kSeed = 12345;
constexpr double kSize = 16000.0;

double kernel_phase(Owner &o) {
	return o.arithmetic.eval(Op::mul, o.unit(0, 0, 0xa974982b), 6.283185307179586, MPFR_RNDN);
}

void BM_Eval(benchmark::State &state) {
	Arithmetic ar;
	Scope scope;
	double a = 1.2345678901234567;
	for (auto _ : state) {
		a = ar.eval(Op::mul, a, 1.0000000000000002, MPFR_RNDN);
		benchmark::DoNotOptimize(a);
	}
}
BENCHMARK(BM_Eval);

void BM_EvalSin(benchmark::State &state) {
	Arithmetic ar;
	Scope scope;
	double a = 1.2345678901234567;
	for (auto _ : state)
		benchmark::DoNotOptimize(ar.eval(Op::sin, a, 0.0, MPFR_RNDN));
}
BENCHMARK(BM_EvalSin);

const Jet kA{ { 1.25, 1.5 }, { 1.375, 1.375 }, { 0.5, 0.75 }, 1e-16 };
const Jet kB{ { -0.75, 2.5 }, { 0.5, 0.5 }, { -1.0, 1.0 }, 2e-16 };

void BM_JetMul(benchmark::State &state) {
	Arithmetic ar;
	Scope scope;
	Intervals iv(ar);
	for (auto _ : state)
		benchmark::DoNotOptimize(iv.mul(kA, kB));
}
BENCHMARK(BM_JetMul);

void BM_JetTrig(benchmark::State &state) {
	Arithmetic ar;
	Scope scope;
	Intervals iv(ar);
	for (auto _ : state)
		benchmark::DoNotOptimize(iv.trig(kA, false));
}
BENCHMARK(BM_JetTrig);

void BM_ExactSite(benchmark::State &state) {
	Owner o(kSeed, kSize, 0.0);
	Scope scope;
	o.phase = kernel_phase(o);
	std::int64_t k = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(o.site(k++ % 64 - 32, 7));
}
BENCHMARK(BM_ExactSite);

void BM_ExactPlanes(benchmark::State &state) {
	Owner o(kSeed, kSize, 0.0);
	Scope scope;
	o.phase = kernel_phase(o);
	const Site s = o.site(5, -3);
	for (auto _ : state)
		benchmark::DoNotOptimize(o.planes(s));
}
BENCHMARK(BM_ExactPlanes);

void BM_F64Site(benchmark::State &state) {
	const owner_f64::Owner o(owner_f64::Utilities::c_library(), kSeed, kSize, 1.0);
	std::int64_t k = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(o.site(k++ % 64 - 32, 7));
}
BENCHMARK(BM_F64Site);

void BM_F64Planes(benchmark::State &state) {
	const owner_f64::Owner o(owner_f64::Utilities::c_library(), kSeed, kSize, 1.0);
	const owner_f64::Site s = o.site(5, -3);
	for (auto _ : state)
		benchmark::DoNotOptimize(o.planes(s));
}
BENCHMARK(BM_F64Planes);

// A 200 m stretch inside one cell of the owner, and one across a bin centre.
template <bool kUnion>
void certify(benchmark::State &state, double x0, double z0, double x1, double z1) {
	Owner o(kSeed, kSize, 0.0);
	Scope scope;
	o.phase = kernel_phase(o);
	const owner_f64::Owner f(owner_f64::Utilities::c_library(), kSeed, kSize, o.phase);
	const std::int64_t id = f.lookup(0.5 * (x0 + x1), 0.5 * (z0 + z1)).id;
	bool certified = false;
	const std::uint64_t before = g_operations;
	for (auto _ : state) {
		if constexpr (kUnion) {
			certified = o.enclose_bin_union(x0, z0, x1, z1, 0.0, 1.0, id).certified;
		} else {
			certified = o.enclose(x0, z0, x1, z1, 0.0, 1.0, id).certified;
		}
		benchmark::DoNotOptimize(certified);
	}
	state.counters["mpfr_ops"] = static_cast<double>(g_operations - before) / static_cast<double>(state.iterations());
	state.counters["certified"] = certified;
}

void BM_Enclose(benchmark::State &state) {
	certify<false>(state, 80000.0, -48000.0, 80150.0, -48100.0);
}
BENCHMARK(BM_Enclose);

void BM_EncloseBinUnion(benchmark::State &state) {
	certify<true>(state, 80000.0, -48000.0, 80150.0, -48100.0);
}
BENCHMARK(BM_EncloseBinUnion);

// 200 m along x across u = 5.5, where the stencil centre moves by one column;
// the first row z (in 1 km steps) where the union certifies.
void BM_EncloseBinUnionAcrossBins(benchmark::State &state) {
	Owner o(kSeed, kSize, 0.0);
	double x = 0.0, z = -48000.0;
	{
		Scope scope;
		o.phase = kernel_phase(o);
		const owner_f64::Owner f(owner_f64::Utilities::c_library(), kSeed, kSize, o.phase);
		for (int k = 0; k < 64; ++k, z += 1000.0) {
			const double q = z / kSize;
			x = kSize * (5.5 - 0.3 * (std::sin(2.0 * q + o.phase) - std::sin(o.phase)));
			if (o.enclose_bin_union(x - 100.0, z, x + 100.0, z, 0.0, 1.0, f.lookup(x, z).id).certified)
				break;
		}
	}
	certify<true>(state, x - 100.0, z, x + 100.0, z);
}
BENCHMARK(BM_EncloseBinUnionAcrossBins);

} // namespace
BENCHMARK_MAIN();
