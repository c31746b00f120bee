// The owner kernel's queries called directly on the engine class: lookup,
// planes, and the two span certifications of stretches that certify, each with
// the number of correctly rounded MPFR operations it performs.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <mpfr.h>

#include "owner/cr53/talmor_owner_kernel_cr53.hpp"
#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/packed_float64_array.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/variant.hpp>

using godot::Array;
using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::Variant;

// Every correctly rounded result (each eval, and each enclosure of pi) is
// subnormalised exactly once, so counting these calls counts the operations.
static uint64_t mpfr_operations = 0;

// Defined in the program itself, this function takes the calls meant for the MPFR shared library,
// counts them and passes them on with arguments and result unchanged.
extern "C" int mpfr_subnormalize(mpfr_ptr p_x, int p_ternary, mpfr_rnd_t p_rounding) {
	using Fn = int (*)(mpfr_ptr, int, mpfr_rnd_t);
	// RTLD_NEXT searches the objects loaded after this one. A plain lookup by name could find this
	// very function and recurse without end. The static keeps the search to the first call.
	static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "mpfr_subnormalize"));
	// A plain integer is enough while no benchmark in this program asks for more than one thread.
	++mpfr_operations;
	return next(p_x, p_ternary, p_rounding);
}

namespace {

constexpr int64_t SEED = 0;
constexpr double SIZE = 32000.0;

// The end points, each an x, z pair, and the id of the owner found at the midpoint.
struct Stretch {
	PackedFloat64Array a, b;
	int64_t owner_id;
};

// Holds one kernel per variant, each set up by its own configure call. Initialising the static
// flag runs both calls once, before the first reference is handed out. The benchmarks share these
// objects.
TalmorOwnerKernelCR53 &kernel(bool p_bin_union) {
	static TalmorOwnerKernelCR53 outward, joined;
	static const bool configured = [] {
		outward.configure(SEED, SIZE);
		joined.configure_bin_union(SEED, SIZE);
		return true;
	}();
	(void)configured;
	return p_bin_union ? joined : outward;
}

std::vector<std::pair<double, double>> points(size_t p_count) {
	std::mt19937_64 rng(7);
	std::uniform_real_distribution<double> d(-1e6, 1e6);
	std::vector<std::pair<double, double>> out(p_count);
	for (auto &p : out) {
		p = { d(rng), d(rng) };
	}
	return out;
}

// Segments of p_length metres in random places whose whole span both variants
// certify for the owner at the midpoint.
const std::vector<Stretch> &stretches(double p_length) {
	// One slot per length class: 50 goes to slot 0 and 2000 to slot 1. A filled slot is returned
	// whatever the exact length, so two lengths on the same side of 100 would share the stretches
	// of whichever came first. The search is kept because the library may call a benchmark
	// function several times while it settles the iteration count.
	static std::vector<Stretch> cache[2];
	std::vector<Stretch> &out = cache[p_length > 100.0 ? 1 : 0];
	if (!out.empty()) {
		return out;
	}
	std::mt19937_64 rng(11);
	std::uniform_real_distribution<double> d(-1e6, 1e6), angle(0.0, 6.283185307179586);
	// Draws candidates until 32 have passed. The count must match the mask 31 used by the two span
	// benchmarks.
	while (out.size() < 32) {
		const double x = d(rng), z = d(rng), w = angle(rng);
		// Half the length to each side keeps the looked-up point in the middle: 2000 m at angle 0
		// runs from x - 1000 to x + 1000.
		const double dx = 0.5 * p_length * std::cos(w), dz = 0.5 * p_length * std::sin(w);
		const Dictionary owner = kernel(false).lookup(x, z, false)["value"];
		Stretch s{ { x - dx, z - dz }, { x + dx, z + dz }, owner["id"] };
		const Dictionary e = kernel(false).enclose_span(s.a, s.b, 0.0, 1.0, s.owner_id);
		const Dictionary u = kernel(true).enclose_bin_union(s.a, s.b, 0.0, 1.0, s.owner_id);
		// Both variants must succeed, so that the two span benchmarks can time the same stretches
		// and neither times a refusal.
		if (godot::String(e["status"]) == godot::String("CERTIFIED_SINGLE_OWNER") &&
				godot::String(u["status"]) == godot::String("CERTIFIED_SINGLE_OWNER")) {
			out.push_back(s);
		}
	}
	return out;
}

// Reports operations per iteration: kAvgIterations divides the difference, so 3000 operations over
// 1000 iterations show as 3. The caller must read p_before after its setup, or the setup's
// operations are counted too.
void count_operations(benchmark::State &p_state, uint64_t p_before) {
	p_state.counters["mpfr_ops"] = benchmark::Counter(double(mpfr_operations - p_before),
			benchmark::Counter::kAvgIterations);
}

void BM_Scalar(benchmark::State &state) {
	TalmorOwnerKernelCR53 &k = kernel(false);
	// Made once outside the loop, so building the string is not timed.
	const godot::String mul("mul");
	const uint64_t before = mpfr_operations;
	for (auto _ : state) {
		benchmark::DoNotOptimize(k.scalar(mul, 1.25, 3.5));
	}
	count_operations(state, before);
}
BENCHMARK(BM_Scalar);

void BM_Lookup(benchmark::State &state) {
	TalmorOwnerKernelCR53 &k = kernel(false);
	const auto p = points(256);
	size_t i = 0;
	const uint64_t before = mpfr_operations;
	for (auto _ : state) {
		const auto &[x, z] = p[i++ & 255];
		benchmark::DoNotOptimize(k.lookup(x, z, false));
	}
	count_operations(state, before);
}
BENCHMARK(BM_Lookup);

void BM_Planes(benchmark::State &state) {
	TalmorOwnerKernelCR53 &k = kernel(false);
	std::vector<Dictionary> sites;
	for (const auto &[x, z] : points(64)) {
		// A Dictionary refers to shared data, so the keys are erased from a duplicate and the
		// lookup's own result keeps them.
		Dictionary owner = Dictionary(k.lookup(x, z, false)["value"]).duplicate();
		owner.erase("potential");
		owner.erase("u");
		owner.erase("v");
		sites.push_back(owner);
	}
	size_t i = 0;
	const uint64_t before = mpfr_operations;
	for (auto _ : state) {
		benchmark::DoNotOptimize(k.planes(sites[i++ & 63]));
	}
	count_operations(state, before);
}
BENCHMARK(BM_Planes);

void BM_EncloseSpan(benchmark::State &state) {
	TalmorOwnerKernelCR53 &k = kernel(false);
	// Fetched before the counter is read, because a first call runs lookups and certifications of
	// its own.
	const std::vector<Stretch> &s = stretches(double(state.range(0)));
	size_t i = 0;
	const uint64_t before = mpfr_operations;
	for (auto _ : state) {
		const Stretch &t = s[i++ & 31];
		benchmark::DoNotOptimize(k.enclose_span(t.a, t.b, 0.0, 1.0, t.owner_id));
	}
	count_operations(state, before);
}
BENCHMARK(BM_EncloseSpan)->Arg(50)->Arg(2000);

// Uses the kernel configured for the union and the same stretches as BM_EncloseSpan, so times and
// operation counts compare directly.
void BM_EncloseBinUnion(benchmark::State &state) {
	TalmorOwnerKernelCR53 &k = kernel(true);
	const std::vector<Stretch> &s = stretches(double(state.range(0)));
	size_t i = 0;
	const uint64_t before = mpfr_operations;
	for (auto _ : state) {
		const Stretch &t = s[i++ & 31];
		benchmark::DoNotOptimize(k.enclose_bin_union(t.a, t.b, 0.0, 1.0, t.owner_id));
	}
	count_operations(state, before);
}
BENCHMARK(BM_EncloseBinUnion)->Arg(50)->Arg(2000);

} // namespace

BENCHMARK_MAIN();
