// The owner kernel's argument checks at their edges, through the built library:
// the order in which the site, plane and span checks fire, Variant types taken
// strictly, the signed 32-bit limits of cells and stencil centres, and the
// arithmetic scope closed on every way out of a query.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine.hpp"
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

constexpr int64_t I32_MIN = -2147483648LL;
constexpr int64_t I32_MAX = 2147483647LL;

class KernelEdges : public test_support::LoadedLibrary<test_support::TerrainLibrary> {
public:
	static Dictionary dict(const Variant &p_object, const std::string &p_method, const std::vector<Variant> &p_args) {
		host::CallResult r = host::Engine::get().call(p_object, p_method, p_args);
		EXPECT_TRUE(r.ok) << p_method << ": " << r.error;
		return Dictionary(r.value);
	}
	static Variant kernel(bool p_bin_union = false) {
		host::CallResult made = host::Engine::get().create("TalmorOwnerKernelCR53");
		EXPECT_TRUE(made.ok) << made.error;
		const Dictionary d = dict(made.value, p_bin_union ? "configure_bin_union" : "configure", { int64_t(9), 20000.0 });
		EXPECT_TRUE(bool(d.get("ok", false)));
		return made.value;
	}
	static std::string reason(const Dictionary &p_d) { return String(p_d.get("reason", "")).utf8().get_data(); }
	static Variant answer(const Variant &p_kernel, const std::string &p_method, const std::vector<Variant> &p_args) {
		const Dictionary d = dict(p_kernel, p_method, p_args);
		EXPECT_TRUE(bool(d.get("ok", false))) << p_method << ": " << reason(d);
		return d.get("value", Variant());
	}
	// The reason a fresh configured kernel answers for one call, and that the
	// kernel keeps it.
	static std::string refusal(const std::string &p_method, const std::vector<Variant> &p_args, bool p_bin_union = false) {
		Variant k = kernel(p_bin_union);
		const Dictionary d = dict(k, p_method, p_args);
		EXPECT_EQ(d.size(), 2);
		EXPECT_EQ(String(dict(k, "identity", {})["failure"]), String(reason(d).c_str()));
		return reason(d);
	}
	static Dictionary edited(const Dictionary &p_site, const std::vector<std::pair<const char *, Variant>> &p_set,
			const std::vector<const char *> &p_erase = {}) {
		Dictionary d = p_site.duplicate();
		for (const auto &[key, value] : p_set) {
			d[key] = value;
		}
		for (const char *key : p_erase) {
			d.erase(key);
		}
		return d;
	}
};

// Integer keys are checked before float keys, floats before the 32-bit range,
// and the range before the id; INT and FLOAT are never interchangeable.
TEST_F(KernelEdges, SiteDictionaryChecksInOrder) {
	const Dictionary s = answer(kernel(), "site", { int64_t(4), int64_t(-2) });
	const Variant none;
	struct Case {
		const char *name;
		Dictionary site;
		const char *code;
	};
	const std::vector<Case> cases = {
		{ "bool id", edited(s, { { "id", true } }), "owner_site_integer" },
		{ "null iz", edited(s, { { "iz", none } }), "owner_site_integer" },
		{ "text ix", edited(s, { { "ix", "4" } }), "owner_site_integer" },
		{ "float ix before integer x", edited(s, { { "ix", 4.0 }, { "x", int64_t(4) } }), "owner_site_integer" },
		{ "text x", edited(s, { { "x", "4.1" } }), "owner_site_float" },
		{ "minus infinity z", edited(s, { { "z", -HUGE_VAL } }), "owner_site_float" },
		{ "nan weight", edited(s, { { "weight", std::nan("") } }), "owner_site_float" },
		{ "no weight", edited(s, {}, { "weight" }), "owner_site_float" },
		{ "integer x before wide ix", edited(s, { { "ix", int64_t(1) << 32 }, { "x", int64_t(4) } }), "owner_site_float" },
		{ "wide ix before id", edited(s, { { "ix", I32_MAX + 1 } }), "owner_id_domain" },
		{ "iz below 32 bits", edited(s, { { "iz", I32_MIN - 1 } }), "owner_id_domain" },
		{ "sign-extended iz in the id", edited(s, { { "id", (int64_t(4) << 32) + int64_t(-2) } }), "owner_site_id" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(refusal("potential", { c.site, 4.0, -2.0 }), c.code);
	}
	// The extreme cells are sites; x, z and weight are taken as given.
	Dictionary corner;
	corner["id"] = owner_f64::site_id(I32_MAX, I32_MIN);
	corner["ix"] = I32_MAX;
	corner["iz"] = I32_MIN;
	corner["x"] = 1.5;
	corner["z"] = -2.5;
	corner["weight"] = 0.25;
	corner["extra"] = "ignored";
	EXPECT_EQ(double(answer(kernel(), "potential", { corner, 2.5, -1.5 })), 2.25);
}

// planes recomputes the site from its indices (read with the engine's
// conversion) before it reads the Dictionary as a site.
TEST_F(KernelEdges, PlanesRecomputesBeforeReading) {
	Variant k = kernel();
	const Dictionary s = answer(k, "site", { int64_t(4), int64_t(-2) });
	struct Case {
		const char *name;
		Dictionary site;
		const char *code;
	};
	const std::vector<Case> cases = {
		{ "no ix and a float id", edited(s, { { "id", 1.0 } }, { "ix" }), "owner_id_domain" },
		{ "huge float iz", edited(s, { { "iz", 1e300 } }), "owner_id_domain" },
		{ "nan iz", edited(s, { { "iz", std::nan("") } }), "owner_id_domain" },
		{ "iz at 2^31", edited(s, { { "iz", I32_MAX + 1 } }), "owner_id_domain" },
		{ "float id", edited(s, { { "id", 1.0 } }), "owner_site_integer" },
		{ "integer weight", edited(s, { { "weight", int64_t(0) } }), "owner_site_float" },
		{ "id of another cell", edited(s, { { "id", owner_f64::site_id(4, -1) } }), "owner_site_id" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(refusal("planes", { c.site }), c.code);
	}
	// A site at the edge of the range is accepted; its neighbours are not.
	const Dictionary edge = answer(k, "site", { I32_MAX, int64_t(0) });
	EXPECT_EQ(refusal("planes", { edge }), "owner_id_domain");
	// The comparison with the recomputed site is numeric: -0.0 is the origin's z.
	Variant fresh = kernel();
	const Dictionary origin = answer(fresh, "site", { int64_t(0), int64_t(0) });
	const Array planes = answer(fresh, "planes", { origin });
	EXPECT_EQ(Array(answer(fresh, "planes", { edited(origin, { { "z", -0.0 } }) })), planes);
}

// Each entry is checked in turn (type, then its floats), and all 24 before any
// arithmetic.
TEST_F(KernelEdges, ClearanceChecksEveryEntryFirst) {
	Variant k = kernel();
	const Array planes = answer(k, "planes", { answer(k, "site", { int64_t(1), int64_t(1) }) });
	auto with = [&](const std::vector<std::pair<int64_t, Variant>> &p_entries) {
		Array list = planes.duplicate(true);
		for (const auto &[index, entry] : p_entries) {
			list[index] = entry;
		}
		return list;
	};
	auto plane = [&](int64_t p_index, const char *p_key, const Variant &p_value, bool p_erase = false) {
		Dictionary d = Dictionary(planes[p_index]).duplicate();
		if (p_erase) {
			d.erase(p_key);
		} else {
			d[p_key] = p_value;
		}
		return Variant(d);
	};
	Array long_list = planes.duplicate();
	long_list.push_back(planes[0]);
	const Variant none;
	struct Case {
		const char *name;
		Array list;
		double u;
		const char *code;
	};
	const std::vector<Case> cases = {
		{ "25 planes", long_list, 0.0, "owner_plane_count" },
		{ "integer nx before a later non-Dictionary",
				with({ { 0, plane(0, "nx", int64_t(0)) }, { 5, 1.0 } }), 0.0, "owner_plane_float" },
		{ "non-Dictionary before a later integer limit",
				with({ { 0, Variant(planes) }, { 1, plane(1, "limit", int64_t(1)) } }), 0.0, "owner_plane_type" },
		{ "missing nz", with({ { 7, plane(7, "nz", none, true) } }), 0.0, "owner_plane_float" },
		{ "minus infinity limit", with({ { 9, plane(9, "limit", -HUGE_VAL) } }), 0.0, "owner_plane_float" },
		{ "bad last plane before an infinite u", with({ { 23, plane(23, "limit", int64_t(1)) } }), HUGE_VAL,
				"owner_plane_float" },
		{ "infinite u", planes, HUGE_VAL, "owner_kernel_nonfinite_input" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(refusal("clearance", { c.list, c.u, 0.0 }), c.code);
	}
	// "separation" and "other" are not read.
	Array bare = planes.duplicate(true);
	for (int64_t i = 0; i < 24; ++i) {
		Dictionary d = bare[i];
		d.erase("separation");
		d.erase("other");
	}
	EXPECT_EQ(double(answer(k, "clearance", { bare, 0.1, 0.2 })), double(answer(k, "clearance", { planes, 0.1, 0.2 })));
}

TEST_F(KernelEdges, SpanChecksAndVerdicts) {
	const PackedFloat64Array a{ 100.0, 200.0 }, b{ 300.0, 250.0 }, one{ 1.0 }, three{ 1.0, 2.0, 3.0 };
	EXPECT_EQ(refusal("enclose_bin_union", { one, b, 0.0, 1.0, int64_t(0) }), "owner_bin_union_subject_required")
			<< "the subject is checked before the shape";
	EXPECT_EQ(refusal("enclose_bin_union", { a, three, 0.0, 1.0, int64_t(0) }, true), "owner_span_shape");
	EXPECT_EQ(refusal("enclose_span", { a, PackedFloat64Array(), 0.0, 1.0, int64_t(0) }, true), "owner_span_shape");

	Variant kb = kernel(true);
	const Dictionary fixed = dict(kb, "enclose_span", { a, b, 0.0, 1.0, owner_f64::site_id(7, 7) });
	EXPECT_EQ(reason(fixed), "owner_not_in_fixed_bin");
	EXPECT_EQ(String(fixed["crossing_subject"]), String("canonical-crossing-events-outward-f64-v2"));
	EXPECT_EQ(reason(dict(kb, "enclose_span", { a, b, std::nan(""), 1.0, int64_t(0) })), "interval_span_domain");
	const Dictionary wide = dict(kb, "enclose_bin_union", { a, b, 0.0, 1.0, std::numeric_limits<int64_t>::min() });
	EXPECT_TRUE(bool(wide["ok"]));
	EXPECT_EQ(reason(wide), "owner_not_in_every_bin");
	EXPECT_EQ(int64_t(wide["owner_id"]), std::numeric_limits<int64_t>::min());
	EXPECT_EQ(String(dict(kb, "identity", {})["failure"]), String("")) << "verdicts are answers";
}

TEST_F(KernelEdges, SignedThirtyTwoBitLimits) {
	Variant k = kernel();
	const Dictionary corner = answer(k, "site", { I32_MAX, I32_MIN });
	EXPECT_EQ(int64_t(corner["ix"]), I32_MAX);
	EXPECT_EQ(int64_t(corner["iz"]), I32_MIN);
	EXPECT_EQ(refusal("site", { I32_MIN - 1, int64_t(0) }), "owner_id_domain");
	EXPECT_EQ(refusal("site", { int64_t(0), I32_MAX + 1 }), "owner_id_domain");
	// Stencil centres: the floor's range, then every candidate cell's.
	EXPECT_EQ(refusal("lookup", { 2147483647.4, 0.0, true }), "owner_id_domain");
	EXPECT_EQ(refusal("lookup", { 2147483647.5, 0.0, true }), "owner_stencil_domain");
	EXPECT_EQ(refusal("lookup", { -2147483648.5, 0.0, true }), "owner_id_domain");
	EXPECT_EQ(refusal("lookup", { 0.0, -2147483648.75, true }), "owner_stencil_domain");
	EXPECT_EQ(refusal("lookup", { 0.0, std::nan(""), true }), "owner_kernel_nonfinite_input");
	// Cell terms and salts wrap to their low 32 bits.
	const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
	EXPECT_EQ(double(answer(k, "unit", { lo, hi, lo })), owner_f64::unit_hash(9, lo, hi, lo));
	EXPECT_EQ(double(answer(k, "unit", { hi, lo, hi })), owner_f64::unit_hash(9, hi, lo, hi));
}

// A query that fails inside its body still closes its scope: another kernel on
// the same thread computes, and the environment is supported again.
TEST_F(KernelEdges, ScopeClosedOnEveryWayOut) {
	Variant failed = kernel();
	EXPECT_EQ(reason(dict(failed, "scalar", { "div", 1.0, 0.0 })), "owner_kernel_zero_divisor");
	EXPECT_EQ(reason(dict(failed, "lerp", { 0.0, 1.0, 0.5 })), "owner_kernel_zero_divisor");
	Variant healthy = kernel();
	EXPECT_EQ(double(answer(healthy, "lerp", { 1.0, 3.0, 0.25 })), 1.5);
	EXPECT_TRUE(bool(dict(healthy, "identity", {})["environment_supported"]));
	const Dictionary id = dict(failed, "identity", {});
	EXPECT_EQ(id.size(), 13);
	EXPECT_TRUE(bool(id["environment_supported"]));
	EXPECT_EQ(String(id.key_at(7)), String("failure"));
}

// A failed configuration leaves no owner and no bin-union subject behind.
TEST_F(KernelEdges, FailedBinUnionConfigurationKeepsNothing) {
	host::CallResult made = host::Engine::get().create("TalmorOwnerKernelCR53");
	ASSERT_TRUE(made.ok);
	EXPECT_EQ(reason(dict(made.value, "configure_bin_union", { int64_t(1), 7999.0 })), "owner_size_domain");
	EXPECT_EQ(reason(dict(made.value, "configure_bin_union", { int64_t(1), 8000.0 })), "owner_size_domain");
	const Dictionary id = dict(made.value, "identity", {});
	EXPECT_EQ(id.size(), 10);
	EXPECT_EQ(String(id["crossing_subject"]), String("canonical-crossing-events-outward-f64-v2"));
	EXPECT_FALSE(bool(id["configured"]));
}

} // namespace
