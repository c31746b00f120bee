// noise_jet called through the host: a bound-method call with Variant
// arguments, and a whole script line (parse, call, print).

#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine.hpp"
#include "library.hpp"
#include "script.hpp"

namespace {

// Sixteen unit vectors stored flat as cosine, sine pairs, 22.5 degrees apart: the pair at indices
// 4 and 5 is the one for 45 degrees.
const std::vector<double> palette = { 1.0, 0.0, 0.9238795325112867, 0.3826834323650898, 0.7071067811865476,
	0.7071067811865476, 0.3826834323650898, 0.9238795325112867, 0.0, 1.0, -0.3826834323650898, 0.9238795325112867,
	-0.7071067811865476, 0.7071067811865476, -0.9238795325112867, 0.3826834323650898, -1.0, 0.0, -0.9238795325112867,
	-0.3826834323650898, -0.7071067811865476, -0.7071067811865476, -0.3826834323650898, -0.9238795325112867, 0.0, -1.0,
	0.3826834323650898, -0.9238795325112867, 0.7071067811865476, -0.7071067811865476, 0.9238795325112867,
	-0.3826834323650898 };

// The lambda runs on the first call only, and later calls return the same library. A failed open
// or initialize aborts, so callers need no check. The object is never deleted, so it outlives the
// benchmarks.
host::Library &loaded() {
	static host::Library *library = [] {
		auto *lib = new host::Library;
		std::string error;
		if (!lib->open(TALMOR_LIBRARY_PATH, error) || !lib->initialize("talmor_noise_init", error)) {
			fprintf(stderr, "%s\n", error.c_str());
			std::abort();
		}
		return lib;
	}();
	return *library;
}

// The library has to be loaded before create() asks for one of its classes. The palette array is
// filled once, outside the timing.
void BM_HostNoiseJetCall(benchmark::State &state) {
	loaded();
	host::Engine &engine = host::Engine::get();
	const godot::Variant noise = engine.create("TalmorNoiseNative").value;
	godot::PackedFloat64Array g;
	for (double v : palette) {
		g.push_back(v);
	}
	const int64_t size = state.range(0);
	double x = 1234.5;
	for (auto _ : state) {
		// Built anew on each pass, so the cost of making the Variants is part of the measured
		// call.
		std::vector<godot::Variant> args = { x, -678.25, 400.0, int64_t(11), size, int64_t(7), g };
		host::CallResult r = engine.call(noise, "noise_jet", args);
		benchmark::DoNotOptimize(r);
		// Moves the sample point, so no two successive calls ask for the same x.
		x += 0.37;
	}
}
BENCHMARK(BM_HostNoiseJetCall)->Arg(1)->Arg(6);

// Reports all characters as written, so the stream stays good and output is still formatted but
// goes nowhere.
class NullBuffer : public std::streambuf {
protected:
	int overflow(int c) override { return c; }
	std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

void BM_ScriptLineNoiseJet(benchmark::State &state) {
	NullBuffer sink;
	std::ostream out(&sink);
	host::ScriptRunner runner(out, TALMOR_LIBRARY_PATH);
	runner.run_line(R"({"op":"init","entry":"talmor_noise_init"})");
	runner.run_line(R"({"op":"new","class":"TalmorNoiseNative","id":"n"})");
	std::ostringstream packed;
	for (size_t i = 0; i < palette.size(); ++i) {
		packed << (i ? "," : "") << host::format_double(palette[i]);
	}
	// With range 6 the arguments read 1234.5,-678.25,400.0,11,6,7 and then the palette: those of
	// the direct call, except that x stays fixed.
	const std::string line = R"({"op":"call","id":"n","method":"noise_jet","args":[1234.5,-678.25,400.0,11,)" +
			std::to_string(state.range(0)) + ",7,{\"packed_f64\":[" + packed.str() + "]}]}";
	for (auto _ : state) {
		runner.run_line(line);
	}
}
BENCHMARK(BM_ScriptLineNoiseJet)->Arg(1)->Arg(6);

} // namespace

BENCHMARK_MAIN();
