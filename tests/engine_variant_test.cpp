// Values of the engine layer: Variant tags and conversions, and the container
// rules the engine classes rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <gdextension_interface.h>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/defs.hpp>
#include <godot_cpp/core/error_macros.hpp>
#include <godot_cpp/godot.hpp>
#include <godot_cpp/variant/variant.hpp>

using namespace godot;

namespace {

// Pins how engine values behave when they are tagged, converted, compared and copied. Scalars go
// in through Variant constructors and come back through casts, while the container tests write
// through one handle and read through another to tell shared storage from a copy. The tests share
// nothing but this constant, the smallest 64-bit integer, which is also the expected result of
// double conversions that do not fit.
constexpr int64_t least = std::numeric_limits<int64_t>::min();

// The tags are written as plain numbers, so renumbering the enum fails here even when the layer
// agrees with itself.
TEST(Variant, TypeTagsAreTheEngineOnes) {
	EXPECT_EQ(Variant().get_type(), 0);
	EXPECT_EQ(Variant(true).get_type(), 1);
	EXPECT_EQ(Variant(int64_t(3)).get_type(), 2);
	EXPECT_EQ(Variant(3).get_type(), 2);
	EXPECT_EQ(Variant(3.0).get_type(), 3);
	EXPECT_EQ(Variant("a").get_type(), 4);
	EXPECT_EQ(Variant(StringName("a")).get_type(), 21);
	EXPECT_EQ(Variant(Dictionary()).get_type(), 27);
	EXPECT_EQ(Variant(Array()).get_type(), 28);
	EXPECT_EQ(Variant(PackedFloat64Array()).get_type(), 32);
	// A null object pointer gives tag 0, the tag of an empty Variant.
	EXPECT_EQ(Variant(static_cast<const Object *>(nullptr)).get_type(), 0);
}

TEST(Variant, ToIntegerAndDouble) {
	struct Case {
		Variant value;
		int64_t as_int;
		double as_double;
	};
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	// Doubles truncate toward zero, so -2.9 gives -2. The largest double below 2^63 is
	// 9223372036854774784 and converts exactly; 2^63 itself, infinity and -1e300 give the smallest
	// integer.
	const Case cases[] = {
		{ Variant(), 0, 0.0 },
		{ Variant(true), 1, 1.0 },
		{ Variant(false), 0, 0.0 },
		{ Variant(least), least, -9223372036854775808.0 },
		{ Variant(2.9), 2, 2.9 },
		{ Variant(-2.9), -2, -2.9 },
		{ Variant(-0.5), 0, -0.5 },
		{ Variant(-9223372036854775808.0), least, -9223372036854775808.0 },
		{ Variant(9223372036854774784.0), 9223372036854774784, 9223372036854774784.0 },
		{ Variant(9223372036854775808.0), least, 9223372036854775808.0 },
		{ Variant(-1e300), least, -1e300 },
		{ Variant(inf), least, inf },
		{ Variant("12"), 0, 0.0 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(static_cast<int64_t>(c.value), c.as_int) << static_cast<double>(c.value);
		EXPECT_EQ(static_cast<double>(c.value), c.as_double);
	}
	// NaN stays out of the table because it would fail the EXPECT_EQ on as_double, NaN being
	// unequal to itself.
	EXPECT_EQ(static_cast<int64_t>(Variant(nan)), least);
}

TEST(Variant, DifferentTypesAreUnequal) {
	EXPECT_TRUE(Variant(1) != Variant(1.0));
	EXPECT_TRUE(Variant("a") != Variant(StringName("a")));
	EXPECT_TRUE(Variant() != Variant(false));
	EXPECT_TRUE(Variant(1) == Variant(int64_t(1)));
	EXPECT_TRUE(Variant(0.0) == Variant(-0.0));
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_TRUE(Variant(nan) != Variant(nan));
	EXPECT_TRUE(Variant(PackedFloat64Array{ 1.0, 2.0 }) == Variant(PackedFloat64Array{ 1.0, 2.0 }));
}

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
	Dictionary d;
	d["b"] = 1;
	d["a"] = 2;
	d["c"] = 3;
	// Replacing a value keeps its key's position, here index 1, even though the type changes from
	// integer to float.
	d["a"] = 4.5;
	ASSERT_EQ(d.size(), 3);
	EXPECT_EQ(String(d.key_at(0)), "b");
	EXPECT_EQ(String(d.key_at(1)), "a");
	EXPECT_EQ(d.value_at(1).get_type(), Variant::FLOAT);
	EXPECT_EQ(double(d["a"]), 4.5);
	Array keys = d.keys();
	EXPECT_EQ(String(keys[2]), "c");
	EXPECT_EQ(int64_t(d.values()[0]), 1);

	EXPECT_EQ(int64_t(d.get("missing", 7)), 7);
	EXPECT_FALSE(d.has("missing"));
	EXPECT_FALSE(d.has(StringName("a"))) << "a StringName key is not the String key";
	// The const reference selects the const operator[], whose result for an absent key is NIL.
	const Dictionary &cd = d;
	EXPECT_EQ(cd["missing"].get_type(), Variant::NIL);
	EXPECT_EQ(d.size(), 3) << "a const read adds nothing";
}

TEST(Dictionary, DuplicateShallowSharesNestedContainersDeepCopiesThem) {
	Dictionary inner;
	inner["x"] = 1;
	Array list;
	list.push_back(inner);
	Dictionary outer;
	outer["inner"] = inner;
	outer["list"] = list;

	Dictionary shallow = outer.duplicate(false);
	Dictionary deep = outer.duplicate(true);
	// The change comes after both copies. The shallow copy still holds this same inner dictionary
	// and sees 2; the deep copy keeps 1, also for the one nested inside the array.
	inner["x"] = 2;
	EXPECT_EQ(int64_t(Dictionary(shallow["inner"])["x"]), 2);
	EXPECT_EQ(int64_t(Dictionary(deep["inner"])["x"]), 1);
	EXPECT_EQ(int64_t(Dictionary(Array(deep["list"])[0])["x"]), 1);

	Dictionary alias = outer;
	alias["new"] = true;
	EXPECT_TRUE(outer.has("new")) << "copies share storage";
	EXPECT_FALSE(shallow.has("new"));
}

TEST(PackedFloat64Array, ValueSemanticsAndAccess) {
	PackedFloat64Array a;
	a.resize(3);
	a.set(1, 2.5);
	a.set(7, 9.0); // out of range: ignored
	a.push_back(-0.0);
	PackedFloat64Array b = a;
	// Unlike a Dictionary, a packed array copy is independent, so a[0] stays 0.0.
	b.set(0, 1.0);
	ASSERT_EQ(a.size(), 4);
	EXPECT_EQ(a[0], 0.0);
	EXPECT_EQ(a[1], 2.5);
	// The sign bit is tested because -0.0 == 0.0 would hold for either zero.
	EXPECT_TRUE(std::signbit(a[3]));
	EXPECT_EQ(b[0], 1.0);
	EXPECT_EQ(a.ptr()[1], 2.5);
}

TEST(String, NumInt64AndComparisons) {
	EXPECT_EQ(String::num_int64(least), "-9223372036854775808");
	EXPECT_EQ(String::num_int64(255, 16), "ff");
	EXPECT_EQ(String::num_int64(0), "0");
	EXPECT_TRUE(String("abc") == "abc");
	EXPECT_STREQ(String("x\xc3\xa9").utf8().get_data(), "x\xc3\xa9");
	EXPECT_EQ(String(Variant(StringName("n"))), "n");
}

} // namespace
