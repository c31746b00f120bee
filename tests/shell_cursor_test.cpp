// The crossing-run cursor driven directly, with the engine's utility functions
// served from the C library as the host serves them: the contract and domain
// checks, generated walks checked leaf by leaf, the budget and its frontier,
// lasting failures, and the floating-point environment test for real.

#include "owner/talmor_canonical_runs.hpp"

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/godot.hpp>

#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_test_support.hpp"

using namespace godot;
using Span = TalmorCanonicalRuns::Span;

namespace {

// ---- the engine's utility functions, from the C library ---------------------

struct Served {
	// The lookup needs this to match as well as the name. Functions with the same signature share
	// a hash, as sin, cos and sqrt do here, so neither part identifies an entry by itself.
	GDExtensionInt hash;
	owner_f64::UtilityFn fn;
};
// Tests erase or alter entries here to stage a missing or misbehaving function. Such a change
// lasts until serve_c_library replaces the whole map, which SetUp does before each test.
std::map<std::string, Served> served;

void serve_c_library() {
	const owner_f64::Utilities c = owner_f64::Utilities::c_library();
	served = { { "sin", { 2140049587, c.sin } }, { "cos", { 2140049587, c.cos } }, { "sqrt", { 2140049587, c.sqrt } },
		{ "floori", { 2780425386, c.floori } }, { "pow", { 92296394, c.pow } }, { "lerpf", { 998901048, c.lerpf } },
		{ "minf", { 92296394, c.minf } } };
}

// Stands in for the engine's lookup. An unknown name and a known name with another hash both give
// null, which the cursor must report as canonical_kernel_or_fenv_unsupported when it is
// initialised.
GDExtensionPtrUtilityFunction serve(GDExtensionConstStringNamePtr p_name, GDExtensionInt p_hash) {
	const auto it = served.find(static_cast<const StringName *>(p_name)->string().std_str());
	return (it != served.end() && it->second.hash == p_hash) ? it->second.fn : nullptr;
}

class Cursor : public ::testing::Test {
protected:
	void SetUp() override {
		serve_c_library();
		// The old pointer has to be saved before it is overwritten; in the other order TearDown
		// would put serve back and leave it installed for later tests in the process.
		unattached = internal::gdextension_interface_variant_get_ptr_utility_function;
		internal::gdextension_interface_variant_get_ptr_utility_function = serve;
	}
	void TearDown() override { internal::gdextension_interface_variant_get_ptr_utility_function = unattached; }

	GDExtensionInterfaceVariantGetPtrUtilityFunction unattached = nullptr;
};

// ---- inputs -----------------------------------------------------------------

struct Inputs {
	int64_t seed = 1234;
	Dictionary partition;
	PackedFloat64Array a{ 1000.0, 2000.0 };
	PackedFloat64Array b{ 1100.0, 2100.0 };
	// Held separately from a and b, so a test that moves an end point keeps this length of about
	// 141.42 unless it sets one itself. The coordinate cases depend on initialize accepting such a
	// mismatch.
	double length = std::hypot(100.0, 100.0);
	int64_t budget = 100000;
};

using test_support::contract;

// The seed goes into both the partition and the separate argument, because initialize refuses a
// partition whose seed differs. A test that changes one of them alone is testing that refusal.
Inputs base() {
	Inputs in;
	in.partition = contract(in.seed, 16000.0, 1.0);
	return in;
}

// A refusal does not show here: the cursor is returned either way and keeps the failure as its
// lasting state, so callers must ask healthy or reason before relying on it.
Ref<TalmorCanonicalRuns> open(const Inputs &in) {
	Ref<TalmorCanonicalRuns> c;
	c.instantiate();
	c->initialize(in.seed, in.partition, in.a, in.b, in.length, in.budget);
	return c;
}

// The lasting state as every run packet reports it, without pulling.
Dictionary state(const Ref<TalmorCanonicalRuns> &c) {
	return c->packet(Span{});
}
std::string reason(const Dictionary &p) {
	return String(p["failure_reason"]).std_str();
}
// Reads the failure from the current state without evaluating anything, so it also sees what
// initialize or begin_pull recorded before the first pull.
std::string reason(const Ref<TalmorCanonicalRuns> &c) {
	return reason(state(c));
}
bool healthy(const Ref<TalmorCanonicalRuns> &c) {
	return bool(state(c)["ready"]);
}

PackedFloat64Array packed(const Variant &v) {
	return PackedFloat64Array(v);
}

// Computed in plain double arithmetic and not through the served lerpf, so the sample points do
// not depend on the function table that the cursor uses.
double lerp(double from, double to, double w) {
	return from + (to - from) * w;
}

// ---- the contract and the domains -------------------------------------------

struct InitCase {
	std::string label;
	// Applied to a fresh copy of the base inputs, so cases do not build on one another and each
	// one states its full difference from a valid set.
	std::function<void(Inputs &)> change;
	const char *reason; // nullptr: accepted
};

// Opens one cursor per case and checks both outcomes in the same place. A refused cursor must
// still answer identity with four entries, but with empty inputs. The ASSERT checks return from
// this helper, so a case that fails one of them also ends the cases after it.
void check_cases(const std::vector<InitCase> &cases) {
	for (const InitCase &k : cases) {
		SCOPED_TRACE(k.label);
		Inputs in = base();
		k.change(in);
		const auto c = open(in);
		const Dictionary id = c->identity();
		ASSERT_EQ(id.size(), 4);
		const Dictionary inputs = id["inputs"];
		if (k.reason) {
			EXPECT_FALSE(healthy(c));
			EXPECT_EQ(reason(c), k.reason);
			EXPECT_EQ(inputs.size(), 0);
			// Lasting: the first pull reports the same reason.
			EXPECT_EQ(reason(c->next_run()), k.reason);
		} else {
			EXPECT_TRUE(healthy(c)) << reason(c);
			ASSERT_EQ(inputs.size(), 5);
			// The position of the key matters as well as its presence, since the reference outputs
			// are compared with key order significant.
			EXPECT_EQ(inputs.key_at(0), Variant("partition"));
			EXPECT_TRUE(Dictionary(inputs["partition"]) == in.partition);
			EXPECT_EQ(inputs["crossing_intervals"], Variant(in.budget));
			// The type is what is checked: a length of 0.0 must still be reported as FLOAT and not
			// as an integer.
			EXPECT_EQ(inputs["length_f64"].get_type(), Variant::FLOAT);
		}
	}
}

// Types count as much as values: an integer 32 or a StringName with the right text is refused. Sea
// level -0.0 passes because it compares equal to 0.0. The seed raised by 2^32 has the same low 32
// bits as 1234, so it would pass a comparison that had been narrowed to 32 bits.
TEST_F(Cursor, PartitionContractAdmitsExactlyTheSevenKeys) {
	const double nan = std::numeric_limits<double>::quiet_NaN();
	check_cases({
			{ "valid", [](Inputs &) {}, nullptr },
			{ "eighth key", [](Inputs &in) { in.partition["extra"] = 1; }, "canonical_input_contract" },
			{ "six keys", [](Inputs &in) { in.partition.erase("relief_spacing_m"); }, "canonical_input_contract" },
			{ "renamed key",
					[](Inputs &in) {
						// Removing one key and adding another keeps the count at seven, so a check
						// of the size alone would let this through.
						in.partition.erase("warp_phase");
						in.partition["warp"] = 1.0;
					},
					"canonical_input_contract" },
			{ "partition as StringName",
					[](Inputs &in) { in.partition["partition"] = StringName("catchment-power-v1"); },
					"canonical_input_contract" },
			{ "other partition", [](Inputs &in) { in.partition["partition"] = "catchment-power-v2"; },
					"canonical_input_contract" },
			{ "owner_id as StringName", [](Inputs &in) { in.partition["owner_id"] = StringName("signed32-pair"); },
					"canonical_input_contract" },
			{ "seed as float", [](Inputs &in) { in.partition["seed"] = 1234.0; }, "canonical_input_contract" },
			{ "seed not the terrain's", [](Inputs &in) { in.partition["seed"] = 1235; }, "canonical_input_contract" },
			{ "seed differing above 32 bits",
					[](Inputs &in) { in.partition["seed"] = int64_t{ 1234 } + (int64_t{ 1 } << 32); }, "canonical_input_contract" },
			{ "owner size as integer", [](Inputs &in) { in.partition["owner_size_m"] = 16000; },
					"canonical_input_contract" },
			{ "phase as integer", [](Inputs &in) { in.partition["warp_phase"] = 0; }, "canonical_input_contract" },
			{ "sea level integer 0", [](Inputs &in) { in.partition["sea_level_m"] = 0; }, "canonical_input_contract" },
			{ "sea level NaN", [nan](Inputs &in) { in.partition["sea_level_m"] = nan; }, "canonical_input_contract" },
			{ "sea level -0.0", [](Inputs &in) { in.partition["sea_level_m"] = -0.0; }, nullptr },
			{ "sea level 1.0", [](Inputs &in) { in.partition["sea_level_m"] = 1.0; }, "canonical_input_contract" },
			{ "relief spacing integer 32", [](Inputs &in) { in.partition["relief_spacing_m"] = 32; },
					"canonical_input_contract" },
			{ "relief spacing 16.0", [](Inputs &in) { in.partition["relief_spacing_m"] = 16.0; },
					"canonical_input_contract" },
			{ "a of 1 value", [](Inputs &in) { in.a = PackedFloat64Array{ 1.0 }; }, "canonical_input_contract" },
			{ "a of 3 values", [](Inputs &in) { in.a = PackedFloat64Array{ 1.0, 2.0, 3.0 }; }, "canonical_input_contract" },
			{ "b of 1 value", [](Inputs &in) { in.b = PackedFloat64Array{ 1.0 }; }, "canonical_input_contract" },
			{ "b of 3 values", [](Inputs &in) { in.b = PackedFloat64Array{ 1.0, 2.0, 3.0 }; }, "canonical_input_contract" },
			// The contract is checked before any domain.
			{ "a of 3 values and owner size 1.0",
					[](Inputs &in) {
						// Both the contract and a domain are broken here, and the expected reason
						// shows which check comes first.
						in.a = PackedFloat64Array{ 1.0, 2.0, 3.0 };
						in.partition["owner_size_m"] = 1.0;
					},
					"canonical_input_contract" },
	});
}

TEST_F(Cursor, DomainBoundsAtTheLimitsAndTheNextDouble) {
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double two_pi = 6.283185307179586;
	const double L = 68719476480.0;
	// These helpers return closures that copy their value, because the cases run in check_cases
	// after the helper's own arguments are gone.
	auto size = [](double v) { return [v](Inputs &in) { in.partition["owner_size_m"] = v; }; };
	auto phase = [](double v) { return [v](Inputs &in) { in.partition["warp_phase"] = v; }; };
	auto length = [](double v) { return [v](Inputs &in) { in.length = v; }; };
	// INT64_MAX is refused while the value below it is accepted. A pull that exceeds its budget
	// reports work of budget + 1, and the largest integer leaves no room for that.
	auto budget = [](int64_t v) { return [v](Inputs &in) { in.budget = v; }; };
	auto coord = [](int k, double v) {
		// Slots 0 and 1 are the two values of a, slots 2 and 3 those of b. Slot 3, for example,
		// picks b because 3 is not below 2, and index 3 % 2 = 1, its z.
		return [k, v](Inputs &in) { (k < 2 ? in.a : in.b).set(k % 2, v); };
	};
	const char *D = "canonical_input_domain";
	const char *C = "canonical_coordinate_domain";
	std::vector<InitCase> cases = {
		{ "size 8000", size(8000.0), nullptr },
		{ "size 32000", size(32000.0), nullptr },
		{ "size below 8000", size(std::nextafter(8000.0, 0.0)), D },
		{ "size above 32000", size(std::nextafter(32000.0, inf)), D },
		{ "size NaN", size(nan), D },
		{ "size inf", size(inf), D },
		{ "phase 0", phase(0.0), nullptr },
		{ "phase -0", phase(-0.0), nullptr },
		{ "phase 2pi", phase(two_pi), nullptr },
		{ "phase above 2pi", phase(std::nextafter(two_pi, inf)), D },
		{ "phase below 0", phase(-std::numeric_limits<double>::denorm_min()), D },
		{ "phase NaN", phase(nan), D },
		{ "length 0", length(0.0), nullptr },
		{ "length -0", length(-0.0), nullptr },
		{ "length below 0", length(-std::numeric_limits<double>::denorm_min()), D },
		{ "length inf", length(inf), D },
		{ "length NaN", length(nan), D },
		{ "budget 0", budget(0), nullptr },
		{ "budget least", budget(INT64_MIN), nullptr },
		{ "budget largest but one", budget(INT64_MAX - 1), nullptr },
		{ "budget largest", budget(INT64_MAX), D },
		// Domains are checked before coordinates.
		{ "size and coordinate",
				[](Inputs &in) {
					// An owner size and a coordinate are both out of range, so the reason reveals
					// the order of the two checks.
					in.partition["owner_size_m"] = 1.0;
					in.a.set(0, NAN);
				},
				D },
	};
	const char *slots[] = { "a.x", "a.z", "b.x", "b.z" };
	for (int k = 0; k < 4; ++k) {
		auto add = [&](const std::string &what, double v, const char *r) {
			cases.push_back({ std::string(slots[k]) + " " + what, coord(k, v), r });
		};
		// The limit itself is accepted on both sides and the next double beyond it is refused,
		// which pins the comparison as inclusive. The lower side negates the same neighbour, so
		// the two bounds are exact mirrors.
		add("at +limit", L, nullptr);
		add("at -limit", -L, nullptr);
		add("above +limit", std::nextafter(L, inf), C);
		add("below -limit", -std::nextafter(L, inf), C);
		add("inf", inf, C);
		add("NaN", nan, C);
	}
	check_cases(cases);
}

TEST_F(Cursor, InitializeRefusesAMissingFunctionAndASecondCall) {
	for (const char *name : { "sin", "cos", "sqrt", "floori", "pow", "lerpf", "minf" }) {
		SCOPED_TRACE(name);
		// Restores the full table first, since the previous round left one function with a wrong
		// hash and that alone would cause the refusal.
		serve_c_library();
		served.erase(name);
		EXPECT_EQ(reason(open(base())), "canonical_kernel_or_fenv_unsupported");
		// Found by name and signature hash: the right name under another hash is absent too.
		serve_c_library();
		served[name].hash += 1;
		EXPECT_EQ(reason(open(base())), "canonical_kernel_or_fenv_unsupported");
	}
	serve_c_library();
	const Inputs in = base();
	const auto c = open(in);
	ASSERT_TRUE(healthy(c));
	// The arguments are the same valid ones as before, so the second call itself is the cause of
	// the failure. It turns a healthy cursor into a failed one rather than being ignored.
	c->initialize(in.seed, in.partition, in.a, in.b, in.length, in.budget);
	EXPECT_EQ(reason(c), "canonical_cursor_already_configured");
	EXPECT_FALSE(bool(c->next_run()["ready"]));
}

TEST_F(Cursor, UnconfiguredCursor) {
	Ref<TalmorCanonicalRuns> c;
	c.instantiate();
	const Dictionary id = c->identity();
	EXPECT_EQ(id.size(), 4);
	EXPECT_EQ(id["schema"], Variant("canonical-crossing-runs-f64-v1"));
	EXPECT_EQ(Dictionary(id["inputs"]).size(), 0);
	EXPECT_EQ(id["production_eligible"], Variant(false));
	EXPECT_EQ(id["native_activation"], Variant(false));
	const Dictionary sp = c->scalar_packet(0.0, 0.0);
	EXPECT_EQ(sp.size(), 2);
	EXPECT_EQ(sp["ok"], Variant(false));
	EXPECT_EQ(sp["reason"], Variant("canonical_scalar_input"));
	// The order of these checks matters: begin_pull leaves canonical_fenv_changed as the reason,
	// and the next_run after it must still report canonical_cursor_unconfigured.
	EXPECT_FALSE(c->begin_pull(false));
	EXPECT_EQ(reason(c), "canonical_fenv_changed");
	const Dictionary p = c->next_run();
	EXPECT_EQ(reason(p), "canonical_cursor_unconfigured");
	EXPECT_EQ(p["ready"], Variant(false));
	EXPECT_EQ(p["done"], Variant(false));
	EXPECT_EQ(p["work"], Variant(int64_t{ 0 }));
	// The peak is 1 although nothing has been evaluated and the frontier is empty, so it cannot be
	// read as the number of intervals now on the stack.
	EXPECT_EQ(p["peak_stack"], Variant(int64_t{ 1 }));
	EXPECT_EQ(packed(p["failure_frontier_f64"]).size(), 0);
}

// ---- generated walks ----------------------------------------------------------

struct Leaf {
	Span span;
	// The cumulative count when the leaf appeared, so a walk with budget k reaches exactly those
	// leaves whose work is at most k. The budget test predicts its results from this.
	int64_t work; // the evaluation that produced it
};

struct Walk {
	Inputs in;
	std::vector<Leaf> leaves;
	std::vector<Span> runs; // the leaves merged independently of the cursor
	int64_t work = 0;
};

// Draws random but valid inputs. The default range keeps coordinates within a million of the
// origin; a larger one must leave room below the coordinate limit for the segment's length.
Inputs generated(std::mt19937_64 &rng, double far = 1.0e6) {
	std::uniform_real_distribution<double> unit(0.0, 1.0);
	Inputs in;
	in.seed = static_cast<int64_t>(rng());
	in.partition = contract(in.seed, 8000.0 + 24000.0 * unit(rng), 6.283185307179586 * unit(rng));
	// About one segment in twelve has no length. The others are spread evenly by magnitude from 1
	// to 100000: a draw of 0.6 gives 10^3 = 1000. Uniform lengths would hardly ever be short.
	const double len = unit(rng) < 0.08 ? 0.0 : std::pow(10.0, 5.0 * unit(rng));
	const double angle = 6.283185307179586 * unit(rng);
	const double ax = far * (2.0 * unit(rng) - 1.0), az = far * (2.0 * unit(rng) - 1.0);
	in.a = PackedFloat64Array{ ax, az };
	in.b = PackedFloat64Array{ ax + len * std::cos(angle), az + len * std::sin(angle) };
	// Taken from the stored end points and not from len, because adding a small offset to a large
	// coordinate rounds. With len 0 the ends are identical and this is exactly 0.
	in.length = std::hypot(in.b[0] - ax, in.b[1] - az);
	return in;
}

// Steps through the leaves with span, below the merging done by next_run, and merges them here.
// The result is an independent expectation for both the runs and the number of evaluations.
Walk walk_leaves(const Inputs &in) {
	Walk w;
	w.in = in;
	const auto c = open(in);
	for (;;) {
		const Span s = c->span();
		EXPECT_TRUE(healthy(c)) << reason(c);
		if (!s.present)
			break;
		// Reading the state does not advance the cursor, so work still belongs to the leaf just
		// returned.
		w.leaves.push_back({ s, int64_t(state(c)["work"]) });
		if (w.runs.empty()) {
			w.runs.push_back(s);
			continue;
		}
		Span &last = w.runs.back();
		// Comparing the id alone would not do: unknown leaves carry id 0, which is also the real
		// id of the site at the origin.
		if (last.owner_known == s.owner_known && last.owner_id == s.owner_id)
			last.hi = s.hi;
		else
			w.runs.push_back(s);
	}
	w.work = int64_t(state(c)["work"]);
	return w;
}

// The last packet collected is the closing one, either done or failed, so a complete walk gives
// one packet more than it has runs. The limit stops a cursor that would otherwise go on without
// end.
std::vector<Dictionary> pull_all(const Ref<TalmorCanonicalRuns> &c, size_t limit = 100000) {
	std::vector<Dictionary> out;
	for (size_t k = 0; k < limit; ++k) {
		Dictionary p = c->next_run();
		out.push_back(p);
		if (!bool(p["ready"]) || bool(p["done"]))
			break;
	}
	return out;
}

TEST_F(Cursor, GeneratedWalksTileTheSegmentWithProvedAndShortUnknownLeaves) {
	std::mt19937_64 rng(77001);
	int crossings = 0, proved_runs = 0, single = 0;
	for (int n = 0; n < 250; ++n) {
		const Walk w = walk_leaves(generated(rng));
		SCOPED_TRACE("walk " + std::to_string(n));
		const Inputs &in = w.in;
		ASSERT_FALSE(w.leaves.empty());
		EXPECT_EQ(w.leaves.front().span.lo, 0.0);
		EXPECT_EQ(w.leaves.back().span.hi, 1.0);
		// Lookups go to a separate cursor, which is opened on the same inputs and is not pulled.
		const auto probe = open(in);
		for (size_t k = 0; k < w.leaves.size(); ++k) {
			const Span &s = w.leaves[k].span;
			if (k > 0) {
				// Neighbouring leaves must share the very same double, so an exact comparison is
				// right here; a tolerance would hide a gap or an overlap.
				ASSERT_EQ(s.lo, w.leaves[k - 1].span.hi);
			}
			ASSERT_LT(s.lo, s.hi);
			if (!s.owner_known) {
				EXPECT_EQ(s.owner_id, 0);
				// The bound is on distance, not on the parameter: with a length of 1000 an unknown
				// leaf may span at most 1e-8 of the segment.
				ASSERT_LE((s.hi - s.lo) * in.length, 1e-5);
				continue;
			}
			// A proved leaf is owned throughout by its site.
			for (double f : { 0.125, 0.5, 0.875 }) {
				const double t = s.lo + (s.hi - s.lo) * f;
				const double x = lerp(in.a[0], in.b[0], t), z = lerp(in.a[1], in.b[1], t);
				ASSERT_EQ(probe->lookup(x, z).id, s.owner_id) << "t " << t;
			}
		}
		if (w.leaves.size() == 1)
			++single;
		if (in.length == 0.0) {
			// The distance spanned is already 0, within the limit for an unknown leaf, so the
			// first evaluation settles the walk whether or not it proves an owner.
			EXPECT_EQ(w.work, 1);
		}

		// Runs from next_run: the merged leaves, the same with the planes
		// cache, without it and without begin_pull.
		std::vector<Dictionary> first;
		for (int mode = 0; mode < 3; ++mode) {
			const auto c = open(in);
			if (mode < 2) {
				ASSERT_TRUE(c->begin_pull(mode == 0));
			}
			const auto packets = pull_all(c);
			if (mode < 2)
				c->end_pull();
			ASSERT_EQ(packets.size(), w.runs.size() + 1);
			for (size_t k = 0; k < w.runs.size(); ++k) {
				const Dictionary &p = packets[k];
				ASSERT_TRUE(bool(p["ready"]));
				ASSERT_FALSE(bool(p["done"]));
				const PackedFloat64Array iv = packed(p["interval"]);
				ASSERT_EQ(iv.size(), 2);
				EXPECT_EQ(iv[0], w.runs[k].lo);
				EXPECT_EQ(iv[1], w.runs[k].hi);
				EXPECT_EQ(bool(p["owner_known"]), w.runs[k].owner_known);
				EXPECT_EQ(int64_t(p["owner_id"]), w.runs[k].owner_id);
			}
			EXPECT_TRUE(bool(packets.back()["done"]));
			// Merging must cost nothing: the total equals that of the leaf by leaf walk.
			EXPECT_EQ(int64_t(packets.back()["work"]), w.work);
			// After "done" nothing more is evaluated.
			EXPECT_TRUE(c->next_run() == packets.back());
			// The packets of the first mode serve as reference for the other two. They are
			// compared whole, so work and peak_stack must agree as well as the intervals and
			// owners.
			if (mode == 0)
				first = packets;
			else
				for (size_t k = 0; k < packets.size(); ++k)
					EXPECT_TRUE(packets[k] == first[k]) << "mode " << mode;
		}

		for (size_t k = 0; k < w.runs.size(); ++k) {
			const Span &r = w.runs[k];
			if (!r.owner_known) {
				++crossings;
				continue;
			}
			++proved_runs;
			// The probe names the run's owner at points inside it.
			const double t = r.lo + (r.hi - r.lo) * 0.375;
			const Dictionary sp = probe->scalar_packet(lerp(in.a[0], in.b[0], t), lerp(in.a[1], in.b[1], t));
			ASSERT_EQ(sp["ok"], Variant(true));
			EXPECT_EQ(int64_t(sp["owner_id"]), r.owner_id);
			// Seven scalars, 24 planes of three values and the clearance: 7 + 72 + 1 = 80.
			EXPECT_EQ(packed(sp["values"]).size(), 80);
		}
	}
	// The generator must reach both kinds of walk.
	EXPECT_GT(crossings, 100);
	// These minimums guard the test itself: without them a changed generator could leave one of
	// the branches above unvisited and still pass.
	EXPECT_GT(single, 20);
	EXPECT_GT(proved_runs, 300);
}

TEST_F(Cursor, FarFromTheOriginPacketsDoNotDependOnThePlanesCache) {
	std::mt19937_64 rng(5150);
	for (int n = 0; n < 40; ++n) {
		// Coordinates reach 6.8e10, where neighbouring doubles are about 7.6e-6 apart. Even with
		// the longest segment of 100000 added they stay under the limit of 68719476480.
		const Inputs in = generated(rng, 6.8e10);
		const auto cached = open(in), plain = open(in);
		ASSERT_TRUE(cached->begin_pull(true));
		const auto p = pull_all(cached), q = pull_all(plain);
		ASSERT_EQ(p.size(), q.size());
		for (size_t k = 0; k < p.size(); ++k)
			EXPECT_TRUE(p[k] == q[k]);
		EXPECT_TRUE(bool(p.back()["done"])) << reason(p.back());
	}
}

// ---- the budget -----------------------------------------------------------------

TEST_F(Cursor, BudgetExactlyEnoughCompletesAndLessFailsWithTheFrontier) {
	std::mt19937_64 rng(4242);
	int tested = 0;
	while (tested < 25) {
		Walk w = walk_leaves(generated(rng));
		// At least two runs are needed for a run to be emitted before the failure, and the minimum
		// of four evaluations keeps the range of pick below from being empty. Skipped walks do not
		// count towards the 25.
		if (w.work < 4 || w.runs.size() < 2)
			continue;
		++tested;
		SCOPED_TRACE("walk with " + std::to_string(w.work) + " evaluations");
		Inputs in = w.in;

		in.budget = w.work;
		auto packets = pull_all(open(in));
		EXPECT_TRUE(bool(packets.back()["done"]));
		EXPECT_EQ(int64_t(packets.back()["work"]), w.work);

		// Refusing at evaluation k + 1, for the last evaluation and a random one.
		std::uniform_int_distribution<int64_t> pick(0, w.work - 2);
		for (int64_t k : { w.work - 1, pick(rng) }) {
			in.budget = k;
			const auto c = open(in);
			packets = pull_all(c);
			const Dictionary &f = packets.back();
			ASSERT_FALSE(bool(f["ready"]));
			EXPECT_FALSE(bool(f["done"]));
			EXPECT_EQ(reason(f), "crossing_interval_budget");
			// The refused evaluation is counted too: with a budget of 5 the sixth is refused and
			// work reads 6.
			EXPECT_EQ(int64_t(f["work"]), k + 1);
			EXPECT_EQ(packed(f["interval"]).size(), 0);
			EXPECT_EQ(f["owner_known"], Variant(false));
			EXPECT_EQ(f["owner_id"], Variant(int64_t{ 0 }));

			// Runs are emitted once the first leaf of the next run is produced;
			// the one being built when the budget runs out is dropped.
			size_t emitted = 0;
			// If the second run's first leaf comes at evaluation 7, a budget of 6 emits nothing
			// and a budget of 7 emits the first run. The last run is left out, as it has no
			// successor to complete it.
			for (size_t r = 0; r + 1 < w.runs.size(); ++r) {
				for (const Leaf &l : w.leaves)
					if (l.span.lo == w.runs[r + 1].lo && l.work <= k)
						++emitted;
			}
			EXPECT_EQ(packets.size(), emitted + 1);

			// The frontier, bottom to top, runs right to left from 1 down to
			// the end of the last leaf produced; its top is the refused interval.
			double done_to = 0.0;
			for (const Leaf &l : w.leaves)
				if (l.work <= k)
					done_to = l.span.hi;
			// Holds lo and hi pairs. With the walk done up to 0.25 it might read 0.5, 1, 0.25,
			// 0.5: the first hi is 1, the second hi equals the first lo, and the last lo is where
			// the walk stopped.
			const PackedFloat64Array fr = packed(f["failure_frontier_f64"]);
			ASSERT_GE(fr.size(), 2);
			ASSERT_EQ(fr.size() % 2, 0);
			EXPECT_EQ(fr[1], 1.0);
			for (int64_t i = 2; i < fr.size(); i += 2)
				EXPECT_EQ(fr[i + 1], fr[i - 2]);
			EXPECT_EQ(fr[fr.size() - 2], done_to);
			if (k == w.work - 1) {
				// Only the last leaf is left to evaluate.
				ASSERT_EQ(fr.size(), 2);
				EXPECT_EQ(fr[0], w.leaves.back().span.lo);
			}
			// Two values describe one interval, hence the halving; what is left on the stack
			// cannot exceed the deepest it has been.
			EXPECT_LE(fr.size() / 2, int64_t(f["peak_stack"]));

			// Frozen from now on.
			EXPECT_TRUE(c->next_run() == f);
			EXPECT_FALSE(c->begin_pull(true));
			EXPECT_EQ(c->scalar_packet(in.a[0], in.a[1])["reason"], Variant("canonical_scalar_input"));
		}
	}
}

// ---- failures from the model ---------------------------------------------------------

TEST_F(Cursor, ModelExceptionFailsThePullButOnlyAnswersTheProbe) {
	// Replaced before the cursor is opened, because initialize is where the functions are looked
	// up. The NaN makes the potentials of a lookup non-finite, which the model reports by
	// throwing.
	served["pow"].fn = [](void *r, const void *const *, int32_t) {
		*static_cast<double *>(r) = std::numeric_limits<double>::quiet_NaN();
	};
	const auto c = open(base());
	ASSERT_TRUE(healthy(c));
	const Dictionary sp = c->scalar_packet(10.0, 10.0);
	EXPECT_EQ(sp.size(), 2);
	EXPECT_EQ(sp["ok"], Variant(false));
	EXPECT_EQ(sp["reason"], Variant("canonical_nonfinite_lookup"));
	// The probe turned the exception into an answer and left the lasting state alone. The same
	// exception during the pull below ends the cursor.
	EXPECT_TRUE(healthy(c));
	const Dictionary p = c->next_run();
	EXPECT_EQ(reason(p), "canonical_nonfinite_lookup");
	// The evaluation is counted although it threw.
	EXPECT_EQ(p["work"], Variant(int64_t{ 1 }));
	// The interval whose evaluation threw has already left the stack.
	EXPECT_EQ(packed(p["failure_frontier_f64"]).size(), 0);
}

// ---- the floating-point environment ------------------------------------------------

struct EnvChange {
	const char *label;
	std::function<void()> apply;
	bool refused;
};

// The x87 unit has its own rounding control, separate from the SSE register that _mm_getcsr reads,
// so both have to be read, changed and restored.
uint16_t x87_control() {
	uint16_t cw;
	__asm__ volatile("fnstcw %0"
					 : "=m"(cw));
	return cw;
}
void set_x87_control(uint16_t cw) {
	__asm__ volatile("fldcw %0"
					 :
					 : "m"(cw));
}

std::vector<EnvChange> env_changes() {
	// Read once and captured by value, so the SSE changes start from the environment at the time
	// of this call and not from whatever an earlier change left.
	const unsigned csr = _mm_getcsr();
	return {
		{ "flush-to-zero", [csr] { _mm_setcsr(csr | 0x8000); }, true },
		{ "denormals-are-zero", [csr] { _mm_setcsr(csr | 0x0040); }, true },
		{ "sse rounding down", [csr] { _mm_setcsr((csr & ~0x6000u) | 0x2000); }, true },
		{ "sse rounding up", [csr] { _mm_setcsr((csr & ~0x6000u) | 0x4000); }, true },
		{ "sse rounding toward zero", [csr] { _mm_setcsr(csr | 0x6000); }, true },
		// Only fegetround sees the x87 control word.
		{ "x87 rounding up", [] { set_x87_control(static_cast<uint16_t>((x87_control() & ~0x0C00) | 0x0800)); }, true },
		{ "fesetround downward", [] { std::fesetround(FE_DOWNWARD); }, true },
		// Exception flags are not examined.
		{ "sse exception flags", [csr] { _mm_setcsr(csr | 0x003F); }, false },
	};
}

// Captures both control registers on construction, so it must be created before the change is
// applied. Nothing is restored on destruction; restore has to be called.
struct SavedEnv {
	unsigned csr = _mm_getcsr();
	uint16_t cw = x87_control();
	void restore() const {
		_mm_setcsr(csr);
		set_x87_control(cw);
	}
};

Inputs two_run_walk() {
	std::mt19937_64 rng(99);
	for (;;) {
		Walk w = walk_leaves(generated(rng));
		// Three runs are required because the first packet appears only after the second run's
		// first leaf. The third run then guarantees that intervals are still waiting on the stack,
		// which the frontier check after a failure needs.
		if (w.runs.size() >= 3)
			return w.in;
	}
}

TEST_F(Cursor, EnvironmentChangedBetweenPullsFailsForGood) {
	const Inputs in = two_run_walk();
	for (const EnvChange &e : env_changes()) {
		SCOPED_TRACE(e.label);
		const SavedEnv saved;
		const auto c = open(in);
		ASSERT_TRUE(c->begin_pull(true));
		const Dictionary first = c->next_run();
		ASSERT_TRUE(bool(first["ready"]));

		// Results are only collected between here and restore. An ASSERT in this stretch could
		// return with the altered rounding still in force and disturb later tests.
		e.apply();
		// Confirms independently that the change took effect. The mask 0xE040 joins flush-to-zero
		// 0x8000, the rounding bits 0x6000 and denormals-are-zero 0x0040; the exception flags
		// 0x003F lie outside it.
		const bool seen = std::fegetround() != FE_TONEAREST || (_mm_getcsr() & 0xE040) != 0;
		// The probe goes first, while the cursor is still healthy. After the failed pull it would
		// be refused because of the lasting failure and would say nothing about the environment.
		const Dictionary probe = c->scalar_packet(in.a[0], in.a[1]);
		const Dictionary during = c->next_run();
		saved.restore();

		ASSERT_EQ(seen, e.refused);
		if (!e.refused) {
			EXPECT_TRUE(bool(during["ready"]));
			EXPECT_EQ(probe["ok"], Variant(true));
			continue;
		}
		EXPECT_EQ(probe["reason"], Variant("canonical_scalar_input"));
		EXPECT_FALSE(bool(during["ready"]));
		EXPECT_EQ(reason(during), "canonical_fenv_changed");
		// The environment is tested before an interval is evaluated, so the refused pull adds no
		// work.
		EXPECT_EQ(during["work"], first["work"]);
		EXPECT_GT(packed(during["failure_frontier_f64"]).size(), 0);
		// Restoring the environment does not heal the cursor.
		EXPECT_TRUE(c->next_run() == during);
		EXPECT_FALSE(c->begin_pull(true));
		EXPECT_EQ(c->scalar_packet(in.a[0], in.a[1])["reason"], Variant("canonical_scalar_input"));
	}
}

TEST_F(Cursor, EnvironmentRefusedAtOpeningAndAtBeginPull) {
	const Inputs in = two_run_walk();
	for (const EnvChange &e : env_changes()) {
		if (!e.refused)
			continue;
		SCOPED_TRACE(e.label);
		const SavedEnv saved;
		// Opened before the change, so that begin_pull is the first call of this cursor to meet
		// the altered environment. The other cursor meets it in initialize and must give a
		// different reason.
		const auto later = open(in);
		e.apply();
		const auto c = open(in);
		const bool began = later->begin_pull(false);
		saved.restore();
		EXPECT_EQ(reason(c), "canonical_kernel_or_fenv_unsupported");
		EXPECT_EQ(Dictionary(c->identity()["inputs"]).size(), 0);
		EXPECT_FALSE(began);
		EXPECT_EQ(reason(later), "canonical_fenv_changed");
		// The failure came before any pull and outlasts the restored environment, so the count
		// stays at zero.
		EXPECT_EQ(later->next_run()["work"], Variant(int64_t{ 0 }));
	}
}

} // namespace
