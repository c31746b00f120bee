// The owner kernel through the built library, as a script reaches it: the
// thread and first-failure rules, the documented answers, agreement with the
// crossing-run cursor bit for bit, and certification of the cursor's runs.

#include <gtest/gtest.h>

#include <unistd.h>
#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.hpp"
#include "engine_test_support.hpp"
#include "host_test_support.hpp"
#include "library.hpp"
#include "owner/owner_f64.hpp"
#include <gdextension_interface.h>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/core/error_macros.hpp>
#include <godot_cpp/godot.hpp>
#include <godot_cpp/variant/variant.hpp>

using godot::Array;
using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::String;
using godot::Variant;

namespace {

// Drives the owner kernel by class and method name through the test engine and checks the
// Dictionaries it returns. The fixture creates objects and separates two levels of success: the
// host call itself, and the "ok" the kernel reports. A kernel is configured once, belongs to the
// thread that created it and keeps its first failure, so tests that provoke failures build a new
// kernel for each one. The later tests pass the kernel's phase into a terrain cursor's contract,
// walk random points and segments, and compare the two sides or ask the kernel to certify the
// cursor's runs.
const char *const KERNEL = "TalmorOwnerKernelCR53";

using test_support::bits;
using test_support::contract;
using test_support::palette;

// Points and segment ends cross the script boundary in this form, x first and z second.
PackedFloat64Array pair(double a, double b) {
	PackedFloat64Array p;
	p.push_back(a);
	p.push_back(b);
	return p;
}

// Builds the expected value for interval arrays that keep their full length when nothing was
// proved.
PackedFloat64Array zeros(int n) {
	PackedFloat64Array p;
	for (int i = 0; i < n; ++i) {
		p.push_back(0.0);
	}
	return p;
}

// The helpers are public and static so that the free function libm_misrounds can use them without
// a fixture object.
class HostKernel : public test_support::LoadedLibrary<test_support::TerrainLibrary> {
public:
	static host::Engine &engine() { return host::Engine::get(); }
	// A failed creation is reported without ending the test, because the fatal gtest checks cannot
	// be used in a function that returns a value. The caller then goes on with whatever value the
	// host returned.
	static Variant make(const char *p_class) {
		host::CallResult made = engine().create(p_class);
		EXPECT_TRUE(made.ok) << made.error;
		return made.value;
	}
	// Checks only that the host could make the call. A kernel that refuses still passes here,
	// since its refusal is inside the returned Dictionary; this lets the failure tests use the
	// same path.
	static Variant call(const Variant &p_object, const std::string &p_method, std::vector<Variant> p_args = {}) {
		host::CallResult r = engine().call(p_object, p_method, p_args);
		EXPECT_TRUE(r.ok) << p_method << ": " << r.error;
		return r.value;
	}
	// For tests that need the whole answer, including those that expect "ok" to be false.
	static Dictionary dict(const Variant &p_object, const std::string &p_method, std::vector<Variant> p_args = {}) {
		return Dictionary(call(p_object, p_method, std::move(p_args)));
	}
	// The answer's "value" after checking "ok".
	static Variant answer(const Variant &p_object, const std::string &p_method, std::vector<Variant> p_args = {}) {
		const Dictionary d = dict(p_object, p_method, std::move(p_args));
		// The default of false makes an answer without "ok" count as failed.
		EXPECT_TRUE(bool(d.get("ok", false))) << p_method << " failed: " << String(d.get("reason", "")).utf8().get_data();
		return d.get("value", Variant());
	}
	// A missing reason reads as the empty string, so it cannot match an expected failure code.
	static std::string reason(const Dictionary &p_d) { return String(p_d.get("reason", "")).utf8().get_data(); }
	// Gives a kernel ready for queries. The flag picks which of the two configure methods runs,
	// and so which enclosure the kernel will serve: enclose_span on the outward kernel,
	// enclose_bin_union on the other.
	static Variant kernel(int64_t p_seed, double p_size, bool p_bin_union = false) {
		Variant k = make(KERNEL);
		const Dictionary d = dict(k, p_bin_union ? "configure_bin_union" : "configure", { p_seed, p_size });
		EXPECT_TRUE(bool(d.get("ok", false))) << reason(d);
		return k;
	}
	// The phase is in identity only after configuration; on a fresh kernel this reads the default
	// 0.0.
	static double phase_of(const Variant &p_kernel) { return double(dict(p_kernel, "identity").get("phase", 0.0)); }
	static Variant terrain(int64_t p_seed) {
		Variant t = make("TalmorTerrainNative");
		const Dictionary d = dict(t, "configure", { p_seed, 75000.0, false, "talmor-pi8f64-v1", palette() });
		EXPECT_TRUE(bool(d.get("ok", false)));
		return t;
	}
	// The segment's length is passed beside its two ends, so it is computed here from the same
	// doubles to keep the three consistent.
	static Variant cursor(const Variant &p_terrain, const Dictionary &p_contract, double p_ax, double p_az, double p_bx,
			double p_bz) {
		const double length = std::hypot(p_bx - p_ax, p_bz - p_az);
		return call(p_terrain, "open_canonical_runs",
				{ p_contract, pair(p_ax, p_az), pair(p_bx, p_bz), length, int64_t(1000000) });
	}
};

TEST_F(HostKernel, RegisteredFirstAmongOwnerClassesWithBindingOrder) {
	// The names are compared as an ordered list, so a class registered in another order fails as
	// well as a missing one.
	EXPECT_EQ(engine().class_names(), (std::vector<std::string>{ "TalmorNoiseNative", "TalmorOwnerKernelCR53", "TalmorCanonicalRuns", "TalmorTerrainNative" }));
	const host::ClassRecord *record = engine().find_class(KERNEL);
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->parent, "RefCounted");
	// Entries are matched by position. A method bound in a new place needs its entry in the same
	// place here, and renamed arguments fail too.
	const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
		{ "configure", { "seed", "size_m" } },
		{ "configure_bin_union", { "seed", "size_m" } },
		{ "enclose_bin_union", { "a", "b", "lo", "hi", "owner_id" } },
		{ "identity", {} },
		{ "lerp", { "a", "b", "t" } },
		{ "scalar", { "operation", "a", "b" } },
		{ "unit", { "x", "z", "salt" } },
		{ "continental", { "x", "z" } },
		{ "site", { "x", "z" } },
		{ "warp", { "x", "z" } },
		{ "unwarp", { "x", "z" } },
		{ "jacobian", { "x", "z" } },
		{ "lookup", { "x", "z", "warped" } },
		{ "potential", { "site", "u", "v" } },
		{ "planes", { "site" } },
		{ "clearance", { "planes", "u", "v" } },
		{ "enclose_span", { "a", "b", "lo", "hi", "owner_id" } },
	};
	// Must stop the test on a mismatch, because the loop below indexes the record's methods by the
	// size of the expected list.
	ASSERT_EQ(record->methods.size(), expected.size());
	for (size_t k = 0; k < expected.size(); ++k) {
		const host::MethodRecord &m = record->methods[k];
		EXPECT_EQ(m.name, expected[k].first);
		EXPECT_EQ(m.argument_names, expected[k].second) << m.name;
		// identity is the one query bound const; the others are not, and each of them can record a
		// first failure.
		EXPECT_EQ(m.is_const(), m.name == "identity") << m.name;
		EXPECT_FALSE(m.is_static());
		EXPECT_EQ(m.return_type, uint32_t(Variant::DICTIONARY)) << m.name;
	}
}

// Every method from a worker thread of the script host, before and after the
// creator configures, on a healthy and on a failed kernel.
TEST_F(HostKernel, ThreadRuleThroughTheScriptHost) {
	using Json = nlohmann::ordered_json;
	const std::string site = R"({"id":0,"ix":0,"iz":0,"x":0.06,"z":0.0,"weight":0.0814})";
	const std::string a = R"({"packed_f64":[100.0,200.0]})", b = R"({"packed_f64":[300.0,250.0]})";
	// identity is left out because its refusal has another shape. Some of these calls would be
	// refused on the creator's thread too: clearance with an empty list gives owner_plane_count
	// there. From a worker they must still give the thread code, which shows that the thread is
	// checked before the arguments.
	const std::vector<std::pair<std::string, std::string>> calls = {
		{ "configure", "[3,16000.0]" },
		{ "configure_bin_union", "[3,16000.0]" },
		{ "enclose_bin_union", "[" + a + "," + b + ",0.0,1.0,0]" },
		{ "lerp", "[1.0,3.0,0.25]" },
		{ "scalar", R"(["pow2",3.0,0.0])" },
		{ "unit", "[0,0,7]" },
		{ "continental", "[0.5,0.5]" },
		{ "site", "[0,0]" },
		{ "warp", "[1000.0,2000.0]" },
		{ "unwarp", "[0.1,0.2]" },
		{ "jacobian", "[1000.0,2000.0]" },
		{ "lookup", "[1000.0,2000.0,false]" },
		{ "potential", "[" + site + ",0.1,0.2]" },
		{ "planes", "[" + site + "]" },
		{ "clearance", "[[],0.1,0.2]" },
		{ "enclose_span", "[" + a + "," + b + ",0.0,1.0,0]" },
	};
	// Writes one JSON command. Without the "thread" member the call runs on the thread that
	// created the kernel.
	auto line = [](const std::string &m, const std::string &args, bool worker) {
		return R"({"op":"call","id":"k","method":")" + m + R"(","args":)" + args +
				(worker ? R"(,"thread":"worker"})" : "}");
	};
	std::vector<std::string> script = { R"({"op":"new","class":"TalmorOwnerKernelCR53","id":"k"})" };
	// Appends one block of 17 commands: the 16 calls and then identity. The result offsets further
	// down rely on this size and on identity being last.
	auto all_from_worker = [&] {
		for (const auto &c : calls) {
			script.push_back(line(c.first, c.second, true));
		}
		script.push_back(line("identity", "[]", true));
	};
	all_from_worker(); // fresh
	script.push_back(line("identity", "[]", false)); // still fresh for the creator
	script.push_back(line("configure", "[3,16000.0]", false));
	all_from_worker(); // configured
	script.push_back(line("warp", "[1000.0,2000.0]", false));
	script.push_back(line("identity", "[]", false));
	// Dividing by zero records a failure, so the last worker block meets a kernel that already has
	// one.
	script.push_back(line("scalar", R"(["div",1.0,0.0])", false));
	all_from_worker(); // failed
	script.push_back(line("identity", "[]", false));

	// mkstemp writes the chosen name over the X characters, so this has to be a writable array and
	// not a pointer to a literal.
	char path[] = "/tmp/talmor_kernel_threadXXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	// Only the unique name is needed; the stream below opens the file again by path.
	close(fd);
	{
		// The enclosing braces end the stream's life here, which flushes and closes the script
		// before the host process reads it.
		std::ofstream out(path);
		for (const std::string &l : script) {
			out << l << "\n";
		}
	}
	// The quotes keep paths with spaces whole for the shell. Standard error is merged into the
	// output, so a diagnostic from the host reaches the JSON parser and stops the test instead of
	// passing unseen.
	FILE *pipe = popen((std::string("'") + TALMOR_HOST_EXE + "' '" + path + "' 2>&1").c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::vector<Json> out;
	std::string text;
	char buffer[4096];
	// A read can end in the middle of a line, so the whole output is gathered before it is split.
	while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
		text.append(buffer, n);
	}
	pclose(pipe);
	unlink(path);
	// Takes one result from each line that ends in a newline; text after the last newline is not
	// parsed.
	for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
		out.push_back(Json::parse(text.substr(start, end - start)).at("result"));
	}
	const size_t block = calls.size() + 1;
	// With 16 calls a block is 17 results, so 57 are expected: three blocks and six calls by the
	// creator's side of the script less none for "new". The script has 58 lines, and the "new"
	// command adds no result line.
	ASSERT_EQ(out.size(), 3 * block + 6);

	// Whole objects are compared, so a foreign call may reveal nothing beyond these two members.
	const Json foreign = Json::parse(R"({"ok":false,"reason":"owner_kernel_thread_changed"})");
	const Json foreign_identity = Json::parse(R"({"configured":false,"failure":"owner_kernel_thread_changed"})");
	// The starts of the three worker blocks, at 0, 19 and 39 for a block of 17. The gaps hold the
	// creator's own results: two after the first block and three after the second.
	for (size_t at : { size_t(0), block + 2, 2 * block + 5 }) {
		for (size_t k = 0; k < calls.size(); ++k) {
			EXPECT_EQ(out[at + k], foreign) << "line " << at + k << " " << calls[k].first;
		}
		EXPECT_EQ(out[at + calls.size()], foreign_identity);
	}
	// The creator's first identity, at index 17. An empty failure shows that the refused worker
	// calls were not recorded as the kernel's first failure.
	const Json &fresh = out[block];
	EXPECT_EQ(fresh.at("configured"), false);
	EXPECT_EQ(fresh.at("failure"), "");
	// Ten members, since seed, size_m and phase appear only once the kernel is configured.
	EXPECT_EQ(fresh.size(), 10u);
	EXPECT_EQ(out[block + 1].at("ok"), true) << "the creator configures after the foreign calls";
	EXPECT_EQ(out[2 * block + 2].at("ok"), true) << "the creator's queries still run";
	const Json &configured = out[2 * block + 3];
	EXPECT_EQ(configured.at("configured"), true);
	EXPECT_EQ(configured.at("failure"), "");
	EXPECT_EQ(out[2 * block + 4].at("reason"), "owner_kernel_zero_divisor");
	EXPECT_EQ(out[3 * block + 5].at("failure"), "owner_kernel_zero_divisor")
			<< "foreign calls on a failed kernel replace nothing";
}

TEST_F(HostKernel, CreatedOnAWorkerServesOnlyThatWorker) {
	Variant k;
	Dictionary on_worker;
	// Creation and configuration both happen on this thread, so the kernel belongs to it and not
	// to the test's main thread.
	std::thread worker([&] {
		k = make(KERNEL);
		on_worker = dict(k, "configure", { int64_t(5), 8000.0 });
	});
	// The join must come before k and on_worker are read, as both are written by the worker
	// without a lock.
	worker.join();
	EXPECT_TRUE(bool(on_worker["ok"]));
	const Dictionary d = dict(k, "warp", { 1.0, 2.0 });
	// Two entries mean "ok" and "reason" alone, with no value beside them.
	EXPECT_EQ(d.size(), 2);
	EXPECT_EQ(reason(d), "owner_kernel_thread_changed");
	const Dictionary id = dict(k, "identity");
	EXPECT_EQ(id.size(), 2);
	EXPECT_EQ(String(id["failure"]), String("owner_kernel_thread_changed"));
}

// Each failing call, then a call that would succeed on a healthy kernel: both
// answer the first failure, and identity shows it.
TEST_F(HostKernel, FirstFailureStaysForEver) {
	// Shaped like a site answer, but ix holds a float. Its value is a whole number, which shows
	// that the check is on the type and not on the value.
	Dictionary float_ix;
	float_ix["id"] = int64_t(0);
	float_ix["ix"] = 3.0;
	float_ix["iz"] = int64_t(0);
	float_ix["x"] = 0.06;
	float_ix["z"] = 0.0;
	float_ix["weight"] = 0.0814;
	// configure_first also serves as the expected "configured" flag at the end, because a failure
	// does not undo a configuration.
	struct Case {
		const char *name;
		bool configure_first;
		const char *method;
		std::vector<Variant> args;
		const char *code;
	};
	// The nearest doubles outside the accepted range. Both 8000 and 32000 themselves are accepted
	// in ConfigurationAndIdentity, so the limits are inclusive.
	const double below = std::nextafter(8000.0, 0.0), above = std::nextafter(32000.0, 1e9);
	// Several rows sit on an edge. Operation names are case sensitive, sqrt has its unused b
	// checked for NaN, a divisor of -0.0 counts as zero, and 2147483648 is one past the largest
	// signed 32-bit cell index.
	const std::vector<Case> cases = {
		{ "size below", false, "configure", { int64_t(1), below }, "owner_size_domain" },
		{ "size above", false, "configure_bin_union", { int64_t(1), above }, "owner_size_domain" },
		{ "size nan", false, "configure", { int64_t(1), std::nan("") }, "owner_size_domain" },
		{ "query before configure", false, "warp", { 0.0, 0.0 }, "owner_kernel_not_ready" },
		{ "second configure", true, "configure", { int64_t(1), 16000.0 }, "owner_kernel_already_configured" },
		{ "second bin union configure", true, "configure_bin_union", { int64_t(1), 16000.0 },
				"owner_kernel_already_configured" },
		{ "capitalised operation", true, "scalar", { "Add", 1.0, 2.0 }, "owner_operation" },
		{ "one-operand with nan b", true, "scalar", { "sqrt", 4.0, std::nan("") }, "owner_kernel_nonfinite_input" },
		{ "division by zero", true, "scalar", { "div", 1.0, -0.0 }, "owner_kernel_zero_divisor" },
		{ "float ix", true, "potential", { float_ix, 0.1, 0.2 }, "owner_site_integer" },
		{ "site outside 32 bits", true, "site", { int64_t(2147483648LL), int64_t(0) }, "owner_id_domain" },
		{ "span of three", true, "enclose_span", { PackedFloat64Array{ 0.0, 0.0, 0.0 }, pair(1.0, 1.0), 0.0, 1.0, int64_t(0) }, "owner_span_shape" },
		{ "bin union on outward kernel", true, "enclose_bin_union", { pair(0.0, 0.0), pair(1.0, 1.0), 0.0, 1.0, int64_t(0) },
				"owner_bin_union_subject_required" },
		{ "continental out of range", true, "continental", { 1e12, 0.0 }, "owner_stencil_domain" },
		{ "clearance of 23", true, "clearance", { Array(), 0.0, 0.0 }, "owner_plane_count" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new kernel for each row, or the first row's code would answer all the later ones.
		Variant k = make(KERNEL);
		if (c.configure_first) {
			ASSERT_TRUE(bool(dict(k, "configure", { int64_t(1), 16000.0 })["ok"]));
		}
		const Dictionary failed = dict(k, c.method, c.args);
		EXPECT_EQ(failed.size(), 2);
		EXPECT_FALSE(bool(failed["ok"]));
		EXPECT_EQ(reason(failed), c.code);
		// These arguments are valid, so the refusal can come only from the recorded failure.
		const Dictionary later = dict(k, "lerp", { 0.0, 1.0, 0.5 });
		EXPECT_FALSE(bool(later["ok"]));
		EXPECT_EQ(reason(later), c.code);
		// Checks that configuring does not clear a failure. On a configured kernel the earlier
		// code must also win over owner_kernel_already_configured.
		const Dictionary again = dict(k, "configure", { int64_t(1), 16000.0 });
		EXPECT_EQ(reason(again), c.code);
		const Dictionary id = dict(k, "identity");
		EXPECT_EQ(String(id["failure"]), String(c.code));
		EXPECT_EQ(bool(id["configured"]), c.configure_first);
	}
}

TEST_F(HostKernel, FlushToZeroRefusesTheScopeForEver) {
	Variant k = make(KERNEL);
	const unsigned saved = _mm_getcsr();
	// Bit 0x8000 of MXCSR turns on flush-to-zero for this thread, so that results too small for a
	// normal double become zero instead of subnormal.
	_mm_setcsr(saved | 0x8000u);
	const bool supported = bool(dict(k, "identity")["environment_supported"]);
	const Dictionary d = dict(k, "configure", { int64_t(0), 16000.0 });
	// Restored before the first expectation, so that gtest and the tests that follow run with the
	// usual arithmetic even when a check fails.
	_mm_setcsr(saved);
	EXPECT_FALSE(supported);
	EXPECT_EQ(reason(d), "owner_kernel_gradual_underflow_required");
	// The arithmetic is back to normal here, yet the refusal remains, because the first attempt
	// recorded it as the kernel's failure.
	EXPECT_EQ(reason(dict(k, "configure", { int64_t(0), 16000.0 })), "owner_kernel_gradual_underflow_required");
	const Dictionary id = dict(k, "identity");
	// This flag follows the current state of the processor and is not kept from the failed
	// attempt, so it turns true while "configured" stays false.
	EXPECT_TRUE(bool(id["environment_supported"]));
	EXPECT_FALSE(bool(id["configured"]));
}

TEST_F(HostKernel, ConfigurationAndIdentity) {
	Variant fresh = make(KERNEL);
	const Dictionary id = dict(fresh, "identity");
	// In answer order. A fresh kernel gives the first ten and a configured one all thirteen, so
	// new keys that depend on configuration belong after "native_activation".
	const std::vector<std::string> keys = { "schema", "profile", "crossing_subject", "mpfr_version", "gmp_version",
		"environment_supported", "configured", "failure", "production_eligible", "native_activation", "seed", "size_m",
		"phase" };
	// Stops before key_at is asked for positions that do not exist.
	ASSERT_EQ(id.size(), 10);
	for (int64_t k = 0; k < 10; ++k) {
		EXPECT_EQ(String(id.key_at(k)), String(keys[size_t(k)].c_str()));
	}
	EXPECT_EQ(String(id["mpfr_version"]), String("4.2.2"));
	EXPECT_FALSE(String(id["gmp_version"]).is_empty());
	EXPECT_TRUE(bool(id["environment_supported"]));

	for (double size : { 8000.0, 32000.0 }) {
		for (bool bin_union : { false, true }) {
			Variant k = make(KERNEL);
			const Dictionary d = dict(k, bin_union ? "configure_bin_union" : "configure", { int64_t(0), size });
			ASSERT_TRUE(bool(d["ok"]));
			const Dictionary v = d["value"];
			ASSERT_EQ(v.size(), 13);
			for (int64_t i = 0; i < 13; ++i) {
				EXPECT_EQ(String(v.key_at(i)), String(keys[size_t(i)].c_str()));
			}
			EXPECT_EQ(String(v["crossing_subject"]),
					String(bin_union ? "canonical-crossing-events-bin-union-f64-v3"
									 : "canonical-crossing-events-outward-f64-v2"));
			// Reading the seed as a double would hide a change of type, so the type is checked as
			// well as the other values.
			EXPECT_EQ(v["seed"].get_type(), Variant::INT);
			EXPECT_EQ(double(v["size_m"]), size);
			// The phase is the plain binary64 unit hash times 2 pi.
			EXPECT_EQ(bits(double(v["phase"])), bits(owner_f64::unit_hash(0, 0, 0, 0xa974982b) * 6.283185307179586));
		}
	}
	// A negative seed and a size that is no power of two or round limit, to show that the phase
	// depends on the seed alone.
	Variant k = kernel(-77, 12345.0);
	const double phase = phase_of(k);
	EXPECT_EQ(bits(phase), bits(owner_f64::unit_hash(-77, 0, 0, 0xa974982b) * 6.283185307179586));
	EXPECT_GE(phase, 0.0);
	// The upper limit is inclusive: a hash just below 1 times 2 pi may round up to 2 pi itself.
	EXPECT_LE(phase, 6.283185307179586);
}

TEST_F(HostKernel, DocumentedAnswers) {
	const int64_t seed = 2024;
	Variant k = kernel(seed, 16000.0);
	EXPECT_EQ(double(answer(k, "scalar", { "pow2", 3.0, 0.0 })), 9.0);
	EXPECT_EQ(double(answer(k, "scalar", { "sqrt", 2.0, 0.0 })), std::sqrt(2.0));
	// Compared by bits because -0.0 == 0.0 is true, so an ordinary comparison would miss a lost
	// sign.
	EXPECT_EQ(bits(double(answer(k, "scalar", { "sqrt", -0.0, 0.0 }))), bits(-0.0));
	EXPECT_EQ(double(answer(k, "scalar", { "add", 0.1, 0.2 })), 0.1 + 0.2);
	EXPECT_EQ(double(answer(k, "lerp", { 0.0, 1.0, 0.5 })), 0.5);
	// Works out as 1 + (3 - 1) * 0.25 = 1.5, which is exact in binary64.
	EXPECT_EQ(double(answer(k, "lerp", { 1.0, 3.0, 0.25 })), 1.5);

	Variant noise = make("TalmorNoiseNative");
	// Covers a negative salt and one above the signed 32-bit range. The kernel's unit and the
	// separate noise class must agree on each one to the last bit.
	for (int64_t salt : { int64_t(0), int64_t(0x65), int64_t(-5), int64_t(0xa974982b) }) {
		const double u = answer(k, "unit", { int64_t(0), int64_t(0), salt });
		EXPECT_EQ(bits(u), bits(double(call(noise, "unit_hash", { seed, int64_t(0), int64_t(0), salt }))));
	}
	// Cell terms wrap in 32 bits: huge indices hash as their low words.
	EXPECT_EQ(bits(double(answer(k, "unit", { int64_t(-572525441770LL), int64_t(1089385259555LL), int64_t(338) }))),
			bits(owner_f64::unit_hash(seed, -572525441770LL, 1089385259555LL, 338)));

	const Dictionary origin = answer(k, "site", { int64_t(0), int64_t(0) });
	ASSERT_EQ(origin.size(), 6);
	EXPECT_EQ(origin["id"], Variant(int64_t(0)));
	EXPECT_EQ(origin["ix"], Variant(int64_t(0)));
	EXPECT_EQ(origin["iz"], Variant(int64_t(0)));
	EXPECT_EQ(origin["x"], Variant(0.06));
	EXPECT_EQ(origin["z"], Variant(0.0));
	EXPECT_EQ(origin["weight"], Variant(0.0814));
	// The extreme cell indices in both directions are still accepted; one step further is the
	// owner_id_domain case tested above.
	const Dictionary corner = answer(k, "site", { int64_t(-2147483648LL), int64_t(2147483647LL) });
	EXPECT_EQ(int64_t(corner["id"]), owner_f64::site_id(-2147483648LL, 2147483647LL));

	const PackedFloat64Array j = answer(k, "jacobian", { 12345.0, -9876.0 });
	ASSERT_EQ(j.size(), 4);
	EXPECT_EQ(j[0], 1.0);
	// With the first entry at 1, this makes the determinant j0 * j3 - j1 * j2 equal to 1 before
	// rounding, so the warp keeps areas.
	EXPECT_EQ(bits(j[3]), bits(1.0 + j[1] * j[2]));

	// unwarp inverts warp up to rounding.
	const PackedFloat64Array w = answer(k, "warp", { 54321.0, -12345.0 });
	const PackedFloat64Array back = answer(k, "unwarp", { w[0], w[1] });
	EXPECT_NEAR(back[0], 54321.0, 1e-9);
	EXPECT_NEAR(back[1], -12345.0, 1e-9);

	// With the last argument true the point is taken as already warped, so u and v come back as
	// given. With false the kernel warps it first, and the next checks expect exactly what "warp"
	// returned.
	const Dictionary warped = answer(k, "lookup", { 2.75, -1.25, true });
	EXPECT_EQ(double(warped["u"]), 2.75);
	EXPECT_EQ(double(warped["v"]), -1.25);
	const Dictionary world = answer(k, "lookup", { 54321.0, -12345.0, false });
	EXPECT_EQ(bits(double(world["u"])), bits(w[0]));
	EXPECT_EQ(bits(double(world["v"])), bits(w[1]));
	// Removing the three lookup results leaves the owner in the form "potential" accepts as a
	// site. Evaluating it at the same u and v must give the potential that lookup reported.
	Dictionary owner = world.duplicate();
	owner.erase("potential");
	owner.erase("u");
	owner.erase("v");
	EXPECT_EQ(double(answer(k, "potential", { owner, w[0], w[1] })), double(world["potential"]));

	// The planes of a site the kernel answered: its 5x5 neighbours in order.
	const Dictionary s = answer(k, "site", { int64_t(-3), int64_t(7) });
	const Array planes = answer(k, "planes", { s });
	ASSERT_EQ(planes.size(), 24);
	int64_t n = 0;
	// dz is the outer loop, so planes run along x first. For cell (-3, 7) the first neighbour is
	// (-5, 5) and the last (-1, 9); the cell itself is skipped, leaving 24.
	for (int64_t dz = -2; dz <= 2; ++dz) {
		for (int64_t dx = -2; dx <= 2; ++dx) {
			if (dx == 0 && dz == 0) {
				continue;
			}
			const Dictionary p = planes[n++];
			ASSERT_EQ(p.size(), 5);
			EXPECT_EQ(String(p.key_at(3)), String("separation"));
			EXPECT_EQ(int64_t(p["other"]), owner_f64::site_id(-3 + dx, 7 + dz));
			EXPECT_GT(double(p["separation"]), 0.64);
		}
	}
	// At the site itself every margin is its limit.
	double least = std::numeric_limits<double>::infinity();
	for (int64_t i = 0; i < 24; ++i) {
		least = std::min(least, double(Dictionary(planes[i])["limit"]));
	}
	// With zero offsets the plane directions add nothing and the smallest limit decides. The
	// comparison is exact, so multiplying by the size before dividing matters: the other order can
	// round differently.
	EXPECT_EQ(double(answer(k, "clearance", { planes, 0.0, 0.0 })), (least * 16000.0) / 1.81);
}

// Site and plane Dictionaries that are not the kernel's own.
TEST_F(HostKernel, SiteAndPlaneChecks) {
	Variant healthy = kernel(9, 20000.0);
	const Dictionary s = answer(healthy, "site", { int64_t(4), int64_t(-2) });
	const Array planes = answer(healthy, "planes", { s });
	// Works on a duplicate because a Dictionary is a shared reference; writing through a plain
	// copy would change s for all the later rows.
	auto with = [&](const char *key, const Variant &value) {
		Dictionary d = s.duplicate();
		d[key] = value;
		return d;
	};
	auto without = [&](const char *key) {
		Dictionary d = s.duplicate();
		d.erase(key);
		return d;
	};
	const double weight = s["weight"];
	struct Case {
		const char *name;
		const char *method;
		Dictionary site;
		const char *code;
	};
	// The two methods refuse differently: a missing id gives owner_site_integer in potential,
	// while a missing ix gives owner_id_domain in planes. The last two rows move a value by one
	// representable step, so even the smallest change makes it a different site for planes.
	const std::vector<Case> cases = {
		{ "float ix", "potential", with("ix", 4.0), "owner_site_integer" },
		{ "missing id", "potential", without("id"), "owner_site_integer" },
		{ "integer x", "potential", with("x", int64_t(4)), "owner_site_float" },
		{ "infinite weight", "potential", with("weight", HUGE_VAL), "owner_site_float" },
		{ "id of another cell", "potential", with("id", owner_f64::site_id(4, -1)), "owner_site_id" },
		{ "ix beyond 32 bits", "potential", with("ix", int64_t(1) << 32), "owner_id_domain" },
		{ "planes without ix", "planes", without("ix"), "owner_id_domain" },
		{ "planes float iz", "planes", with("iz", -2.0), "owner_site_integer" },
		{ "planes moved weight", "planes", with("weight", std::nextafter(weight, 1e9)), "owner_plane_site_changed" },
		{ "planes moved x", "planes", with("x", std::nextafter(double(s["x"]), -1e9)), "owner_plane_site_changed" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Same seed and size as the healthy kernel, so the unaltered parts of the site are valid
		// here and only the changed entry is refused.
		Variant k = kernel(9, 20000.0);
		const bool potential = std::string(c.method) == "potential";
		// potential also takes the u and v to evaluate at; planes takes the site alone.
		const Dictionary d = potential ? dict(k, c.method, { c.site, 4.0, -2.0 }) : dict(k, c.method, { c.site });
		EXPECT_EQ(reason(d), c.code);
	}
	// A copy with extra keys and the same values is the same site.
	Dictionary extra = s.duplicate();
	extra["note"] = "ignored";
	EXPECT_EQ(Array(answer(healthy, "planes", { extra })), planes);

	Array short_list;
	for (int64_t i = 0; i < 23; ++i) {
		short_list.push_back(planes[i]);
	}
	// A shallow copy is enough here because a whole element is replaced, not edited.
	Array not_dict = planes.duplicate();
	not_dict[5] = 1.0;
	// A deep copy is needed, since the edit goes into a plane Dictionary that a shallow copy would
	// share with planes. "last" refers to the Dictionary inside the copied array, so the write
	// below changes the list that is tested.
	Array integer_limit = planes.duplicate(true);
	Dictionary last = integer_limit[23];
	last["limit"] = int64_t(1);
	Array nan_nz = planes.duplicate(true);
	Dictionary first = nan_nz[0];
	first["nz"] = std::nan("");
	for (const auto &[list, code] : std::vector<std::pair<Array, const char *>>{ { short_list, "owner_plane_count" },
				 { not_dict, "owner_plane_type" }, { integer_limit, "owner_plane_float" }, { nan_nz, "owner_plane_float" } }) {
		Variant k = kernel(9, 20000.0);
		EXPECT_EQ(reason(dict(k, "clearance", { list, 0.0, 0.0 })), code);
	}
}

TEST_F(HostKernel, EnclosureVerdictsAreAnswersNotFailures) {
	Variant k = kernel(0, 32000.0);
	// The span runs backwards, from 0.75 to 0.25. The call still answers "ok" true and puts the
	// refusal in status and reason, unlike the recorded failures above.
	const Dictionary reversed = dict(k, "enclose_span", { pair(0.0, 0.0), pair(100.0, 0.0), 0.75, 0.25, int64_t(0) });
	ASSERT_EQ(reversed.size(), 8);
	EXPECT_TRUE(bool(reversed["ok"]));
	EXPECT_EQ(String(reversed["status"]), String("UNPROVED"));
	EXPECT_EQ(reason(reversed), "interval_span_domain");
	EXPECT_EQ(int64_t(reversed["first_index"]), -1);
	// Without a proof the interval arrays keep their full length and are filled with zeros, so
	// callers must look at the status before reading them.
	EXPECT_EQ(PackedFloat64Array(reversed["margin_intervals"]), zeros(48));
	EXPECT_EQ(PackedFloat64Array(reversed["pow_gap_intervals"]), zeros(16));
	EXPECT_EQ(reason(dict(k, "enclose_span", { pair(HUGE_VAL, 0.0), pair(1.0, 0.0), 0.0, 1.0, int64_t(0) })),
			"interval_nonfinite_constant");
	EXPECT_TRUE(bool(dict(k, "lerp", { 0.0, 1.0, 0.5 })["ok"])) << "an unproved verdict records nothing";

	Variant kb = kernel(0, 32000.0, true);
	// An owner three cells away: the bins are known, no candidates.
	const Dictionary far = dict(kb, "enclose_bin_union",
			{ pair(100.0, 100.0), pair(200.0, 100.0), 0.0, 1.0, owner_f64::site_id(3, 0) });
	ASSERT_EQ(far.size(), 21);
	EXPECT_EQ(reason(far), "owner_not_in_every_bin");
	EXPECT_TRUE(bool(far["bins_known"]));
	// The bins were worked out before the owner was rejected, so they are reported even though the
	// candidate lists are empty.
	EXPECT_EQ(Array(far["bins"]).size(), 4);
	EXPECT_EQ(Array(far["candidate_ids"]).size(), 0);
	EXPECT_EQ(int64_t(far["candidate_count"]), 0);
	EXPECT_EQ(PackedFloat64Array(far["margin_intervals"]).size(), 0);
	EXPECT_EQ(PackedFloat64Array(far["a"]), pair(100.0, 100.0));
	// A start of -0.5 lies before the segment, and the span is refused before any bins are found.
	const Dictionary early = dict(kb, "enclose_bin_union", { pair(0.0, 0.0), pair(1.0, 0.0), -0.5, 1.0, int64_t(0) });
	EXPECT_EQ(reason(early), "interval_span_domain");
	EXPECT_FALSE(bool(early["bins_known"]));
	EXPECT_EQ(Array(early["bins"]).size(), 0);
}

// True when one of the C library's sines or cosines that the cursor takes at
// (x, z) with owner cell (ix, iz) is not the correctly rounded one (the
// kernel's): the warp's four sines and the continental cosines of the 25 sites
// around the owner. Only then may the cursor's bits differ from the kernel's.
bool libm_misrounds(const Variant &p_kernel, double p_size, double p_phase, double p_x, double p_z, int64_t p_ix,
		int64_t p_iz) {
	// Uses the kernel's scalar operation as the reference. The unused second operand is a plain
	// 0.0 because a NaN there would be refused and recorded.
	auto exact = [&](const char *op, double arg) {
		return double(HostKernel::answer(p_kernel, "scalar", { op, arg, 0.0 }));
	};
	auto sin_off = [&](double arg) { return bits(std::sin(arg)) != bits(exact("sin", arg)); };
	auto cos_off = [&](double arg) { return bits(std::cos(arg)) != bits(exact("cos", arg)); };
	const double p = p_x / p_size, q = p_z / p_size;
	// Repeats the first half of the warp with the C library, as the arguments of the second pair
	// of sines depend on this u.
	const double u = (std::sin((q + q) + p_phase) - std::sin(p_phase)) * 0.3 + p;
	bool off = sin_off((q + q) + p_phase) || sin_off(p_phase) || sin_off((u + u) - p_phase) || sin_off(-p_phase);
	for (int64_t dz = -2; dz <= 2; ++dz) {
		for (int64_t dx = -2; dx <= 2; ++dx) {
			if (p_ix + dx == 0 && p_iz + dz == 0) {
				continue; // the origin's weight is fixed
			}
			const Dictionary s = HostKernel::answer(p_kernel, "site", { p_ix + dx, p_iz + dz });
			for (const char *key : { "x", "z" }) {
				// The divisor is 4 pi, and only the fractional part of a is kept, so the cosine's
				// argument lies between 0 and pi. A coordinate of 0 gives a = 0.5 and an argument
				// of pi / 2.
				const double a = 0.5 + double(s[key]) / 12.566370614359172;
				// Once one misrounding is found, the short circuit skips the remaining cosine
				// comparisons.
				off = off || cos_off(3.141592653589793 * (a - std::floor(a)));
			}
		}
	}
	return off;
}

// A cursor whose contract carries the kernel's phase answers the kernel's
// owner, unit values, site, warp, planes and clearance bit for bit, wherever
// the C library's sine and cosine are correctly rounded.
TEST_F(HostKernel, CursorAgreesWithKernelBitForBit) {
	// A fixed generator seed, so a failing point comes up again on the next run.
	std::mt19937_64 rng(0x6b65726e);
	int compared = 0, explained = 0;
	for (const auto &[seed, size] : std::vector<std::pair<int64_t, double>>{ { 0, 32000.0 }, { 77, 8000.0 },
				 { -123456789, 19000.5 } }) {
		Variant k = kernel(seed, size);
		const double phase = phase_of(k);
		Variant t = terrain(seed);
		Variant c = cursor(t, contract(seed, size, phase), 0.0, 0.0, 1.0, 1.0);
		// Every third point is drawn within two owner sizes of the origin, where the cell with
		// fixed site values lies; the rest spread over millions of metres in each direction.
		std::uniform_real_distribution<double> far(-3e6, 3e6), near(-2.0 * size, 2.0 * size);
		for (int i = 0; i < 100; ++i) {
			const double x = i % 3 == 0 ? near(rng) : far(rng);
			const double z = i % 3 == 0 ? near(rng) : far(rng);
			const Dictionary packet = dict(c, "scalar_packet", { x, z });
			ASSERT_TRUE(bool(packet["ok"]));
			const PackedFloat64Array v = packet["values"];
			// 80 is the two unit values, three site values, two warped coordinates, three numbers
			// for each of 24 planes, and the clearance: 2 + 3 + 2 + 72 + 1.
			ASSERT_EQ(v.size(), 80);
			const Dictionary owner = answer(k, "lookup", { x, z, false });
			const int64_t ix = owner["ix"], iz = owner["iz"];
			const Dictionary s = answer(k, "site", { ix, iz });
			const PackedFloat64Array w = answer(k, "warp", { x, z });
			const Array planes = answer(k, "planes", { s });
			// clearance takes offsets from the site, not the warped point itself.
			const double du = w[0] - double(s["x"]), dv = w[1] - double(s["z"]);
			// The order must match the packet's "values" position by position, since the loop
			// below compares by index.
			std::vector<double> mine = { answer(k, "unit", { ix, iz, int64_t(0x65) }),
				answer(k, "unit", { ix, iz, int64_t(0x67) }), s["x"], s["z"], s["weight"], w[0], w[1] };
			for (int64_t p = 0; p < 24; ++p) {
				const Dictionary plane = planes[p];
				mine.insert(mine.end(), { double(plane["nx"]), double(plane["nz"]), double(plane["limit"]) });
			}
			mine.push_back(answer(k, "clearance", { planes, du, dv }));
			int first_difference = -1;
			// Runs downwards so that the last assignment leaves the smallest differing index.
			for (int j = 79; j >= 0; --j) {
				if (bits(mine[size_t(j)]) != bits(v[j])) {
					first_difference = j;
				}
			}
			++compared;
			// Agreement needs the same owner as well as 80 equal values. A point that fails either
			// is then excused only if a sine or cosine was misrounded there.
			if (int64_t(owner["id"]) == int64_t(packet["owner_id"]) && first_difference < 0) {
				continue;
			}
			if (libm_misrounds(k, size, phase, x, z, ix, iz)) {
				++explained;
				continue;
			}
			ADD_FAILURE() << "seed " << seed << " at " << x << ", " << z << ": owner " << int64_t(owner["id"]) << " vs "
						  << int64_t(packet["owner_id"]) << ", first differing value " << first_difference;
		}
	}
	std::cout << compared << " points compared, " << explained
			  << " differ where the C library misrounds a sine or cosine\n";
	// At most one point in twenty may be excused. The three kernels give 300 points, so the limit
	// is 15.
	EXPECT_LE(explained * 20, compared);
}

// Walks of the cursor, each proved run then certified by both variants. A
// certified stretch must agree with the cursor's own lookup everywhere on it;
// a stretch across the boundary between two owners is never certified.
TEST_F(HostKernel, CursorRunsCertifiedRunByRun) {
	// fixed and bin_union count how many of the runs each proof certified.
	struct Share {
		int runs = 0, fixed = 0, bin_union = 0;
	};
	Share whole, bounded; // runs covering the whole segment; runs ending at a crossing
	int bin_boundary = 0, bin_boundary_joined = 0, crossings = 0; // reported only
	std::mt19937_64 rng(0x77616c6b);
	std::uniform_real_distribution<double> unit(0.0, 1.0);
	const std::array<double, 5> lengths = { 0.002, 0.02, 0.08, 0.4, 1.5 }; // in owner sizes
	for (const auto &[seed, size] : std::vector<std::pair<int64_t, double>>{ { 0, 32000.0 }, { 31, 8000.0 },
				 { -5, 20000.0 } }) {
		Variant k = kernel(seed, size);
		Variant kb = kernel(seed, size, true);
		Variant t = terrain(seed);
		// The contract carries the kernel's phase, so that cursor and kernel describe the same
		// owner cells.
		const Dictionary terms = contract(seed, size, phase_of(k));
		for (int segment = 0; segment < 60; ++segment) {
			const double ax = (unit(rng) - 0.5) * 4e5, az = (unit(rng) - 0.5) * 4e5;
			// Cycles through the five lengths, giving 12 segments of each for every seed.
			const double length = lengths[size_t(segment) % lengths.size()] * size;
			const double angle = unit(rng) * 6.283185307179586;
			const double bx = ax + length * std::cos(angle), bz = az + length * std::sin(angle);
			Variant c = cursor(t, terms, ax, az, bx, bz);
			ASSERT_TRUE(bool(call(c, "begin_pull", { true })));
			struct Run {
				double lo, hi;
				int64_t id;
			};
			std::vector<Run> proved;
			for (;;) {
				const Dictionary packet = dict(c, "next_run");
				ASSERT_TRUE(bool(packet["ready"])) << String(packet["failure_reason"]).utf8().get_data();
				if (bool(packet["done"])) {
					break;
				}
				// Interval ends are fractions of the segment, 0 at a and 1 at b. Runs without a
				// known owner are dropped, so neighbours in "proved" can have a gap between them.
				const PackedFloat64Array iv = packet["interval"];
				if (bool(packet["owner_known"])) {
					proved.push_back({ iv[0], iv[1], int64_t(packet["owner_id"]) });
				}
			}
			call(c, "end_pull");
			const PackedFloat64Array a = pair(ax, az), b = pair(bx, bz);
			// Turns a fraction of the segment into a world point and asks the cursor who owns it,
			// which gives an answer independent of the kernel's proof.
			auto owner_at = [&](double s) {
				const double x = ax + (bx - ax) * s, z = az + (bz - az) * s;
				return int64_t(dict(c, "scalar_packet", { x, z })["owner_id"]);
			};
			auto certified = [](const Dictionary &d) { return String(d["status"]) == String("CERTIFIED_SINGLE_OWNER"); };
			for (size_t r = 0; r < proved.size(); ++r) {
				const Run &run = proved[r];
				const Dictionary e = dict(k, "enclose_span", { a, b, run.lo, run.hi, run.id });
				const Dictionary u = dict(kb, "enclose_bin_union", { a, b, run.lo, run.hi, run.id });
				// Holds for unproved verdicts too; only a recorded failure would make "ok" false.
				ASSERT_TRUE(bool(e["ok"]) && bool(u["ok"]));
				const bool fixed = certified(e), joined = certified(u);
				// Exact comparison is intended: a run counts as whole only when both its ends are
				// the segment's own.
				Share &share = run.lo == 0.0 && run.hi == 1.0 ? whole : bounded;
				++share.runs;
				share.fixed += fixed;
				share.bin_union += joined;
				if (reason(e) == "rounded_bin_boundary") {
					++bin_boundary;
					bin_boundary_joined += joined;
				}
				if (fixed) {
					EXPECT_TRUE(joined) << "a fixed-bin proof is a bin-union proof";
				}
				if (fixed || joined) {
					for (int p = 0; p < 8; ++p) {
						// The first two samples are the ends of the run, where a boundary is
						// nearest, and the other six are random points between them.
						const double s = p == 0 ? run.lo : p == 1 ? run.hi
																  : run.lo + (run.hi - run.lo) * unit(rng);
						EXPECT_EQ(owner_at(s), run.id) << "certified stretch contradicted at t = " << s;
					}
				}
				// From the middle of this run to the middle of the next owner's.
				if (r + 1 < proved.size() && proved[r + 1].id != run.id) {
					// Each midpoint lies inside its own owner's run, so the stretch holds points
					// of both owners and neither id can be certified for it. Both are tried, on
					// both kernels.
					const double lo = 0.5 * (run.lo + run.hi), hi = 0.5 * (proved[r + 1].lo + proved[r + 1].hi);
					for (int64_t id : { run.id, proved[r + 1].id }) {
						++crossings;
						EXPECT_FALSE(certified(dict(k, "enclose_span", { a, b, lo, hi, id })));
						EXPECT_FALSE(certified(dict(kb, "enclose_bin_union", { a, b, lo, hi, id })));
					}
				}
			}
		}
		// Unproved verdicts from the whole walk must have left no failure behind, since one would
		// have turned the later answers into refusals.
		EXPECT_EQ(String(dict(k, "identity")["failure"]), String("")) << "no verdict is a failure";
		EXPECT_EQ(String(dict(kb, "identity")["failure"]), String(""));
	}
	// Returns 0 for an empty group instead of dividing by zero.
	auto percent = [](int n, int of) { return of ? 100.0 * n / of : 0.0; };
	std::cout << "whole-segment runs " << whole.runs << ": fixed bin certified " << percent(whole.fixed, whole.runs)
			  << "%, bin union " << percent(whole.bin_union, whole.runs) << "%\n"
			  << "runs ending at a crossing " << bounded.runs << ": fixed bin certified "
			  << percent(bounded.fixed, bounded.runs) << "%, bin union " << percent(bounded.bin_union, bounded.runs)
			  << "%\n"
			  << "all proved runs " << whole.runs + bounded.runs << ": bin union certified "
			  << percent(whole.bin_union + bounded.bin_union, whole.runs + bounded.runs) << "%\n"
			  << "bin centre changes " << bin_boundary << ", certified by the bin union " << bin_boundary_joined
			  << "; crossing stretches " << crossings << "\n";
	// Guards the share below: with too few whole-segment runs, the percentage would say little.
	ASSERT_GT(whole.runs, 50);
	// At least nine in ten, written with integers to avoid rounding: 60 runs need 54 certified.
	EXPECT_GE(whole.bin_union * 10, whole.runs * 9);
	// Without enough crossing stretches, the refusal checks in the loop could pass by hardly
	// running.
	EXPECT_GT(crossings, 20);
}

// Short segments across a line u = k + 1/2 (or v = k + 1/2), placed with
// unwarp: where the cursor finds one owner all along, the stencil centre
// changes, so the fixed-bin proof refuses and the bin union proves it.
TEST_F(HostKernel, BinCentreChangeCertifiedByTheUnion) {
	std::mt19937_64 rng(0x62696e73);
	std::uniform_real_distribution<double> unit(0.0, 1.0);
	int single_owner = 0, joined = 0;
	for (const auto &[seed, size] : std::vector<std::pair<int64_t, double>>{ { 0, 32000.0 }, { 31, 8000.0 } }) {
		Variant k = kernel(seed, size);
		Variant kb = kernel(seed, size, true);
		Variant t = terrain(seed);
		const Dictionary terms = contract(seed, size, phase_of(k));
		for (int i = 0; i < 40; ++i) {
			const bool across_u = i % 2 == 0;
			// The floor gives whole numbers from -10 to 9, so the line lies between -9.5 and 9.5.
			// The other coordinate is drawn over the same width.
			const double line = std::floor((unit(rng) - 0.5) * 20.0) + 0.5, other = (unit(rng) - 0.5) * 20.0;
			const PackedFloat64Array q = answer(k, "unwarp", { across_u ? line : other, across_u ? other : line });
			// Half the segment's length. With z fixed, u changes by the step in x divided by the
			// size, so at size 8000 the 32 units either side put the ends 0.004 before and after
			// the line.
			const double d = 0.004 * size;
			const PackedFloat64Array a = across_u ? pair(q[0] - d, q[1]) : pair(q[0], q[1] - d);
			const PackedFloat64Array b = across_u ? pair(q[0] + d, q[1]) : pair(q[0], q[1] + d);
			Variant c = cursor(t, terms, a[0], a[1], b[0], b[1]);
			const Dictionary first = dict(c, "next_run");
			const PackedFloat64Array iv = first["interval"];
			// The cursor's first run must cover the segment from 0 to 1 under one known owner;
			// otherwise the fixed-bin refusal could have another cause.
			if (!bool(first["owner_known"]) || iv[0] != 0.0 || iv[1] != 1.0) {
				continue; // an owner boundary near the line
			}
			++single_owner;
			const int64_t id = first["owner_id"];
			const Dictionary e = dict(k, "enclose_span", { a, b, 0.0, 1.0, id });
			EXPECT_EQ(reason(e), "rounded_bin_boundary");
			const Dictionary u = dict(kb, "enclose_bin_union", { a, b, 0.0, 1.0, id });
			const Array bins = u["bins"];
			ASSERT_EQ(bins.size(), 4);
			// The bins form two pairs. At least one pair must hold two different values, which
			// shows that the segment did cross a bin line.
			EXPECT_TRUE(int64_t(bins[0]) != int64_t(bins[1]) || int64_t(bins[2]) != int64_t(bins[3]));
			if (String(u["status"]) == String("CERTIFIED_SINGLE_OWNER")) {
				++joined;
				EXPECT_EQ(int64_t(u["candidate_count"]), 12);
				// The owner is compared with each of the other candidates, so 12 candidates leave
				// 11 gaps and 11 competitors.
				EXPECT_EQ(int64_t(u["gap_count"]), 11);
				EXPECT_EQ(Array(u["competitor_ids"]).size(), 11);
			}
		}
	}
	std::cout << single_owner << " single-owner segments across a bin line, " << joined
			  << " certified by the bin union\n";
	// Many segments may be skipped for a nearby owner boundary, so this makes sure that enough of
	// the 80 remain.
	ASSERT_GT(single_owner, 20);
	// At least eight in ten of those kept must be certified: 30 segments need 24.
	EXPECT_GE(joined * 10, single_owner * 8);
}

} // namespace
