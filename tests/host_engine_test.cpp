// The engine layer driven through the host, as the engine drives a library:
// method binding and argument conversion, call errors, references, printed
// errors, the OS singleton and the utility functions.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "engine.hpp"
#include "host_test_support.hpp"
#include "library.hpp"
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
using godot::StringName;
using godot::Variant;

namespace {

// Calls the fixture library's FixtureProbe class through the host engine and checks what comes
// back across the binding. Instance calls go through call(), which hands back the whole CallResult
// so that tests can compare error texts, while utility() reaches engine functions through a static
// probe method. Live objects, captured errors, the OS singleton and the utility table all belong
// to one shared engine, so tests compare object counts with a starting value and teardown resets
// the services and the error list.
class HostEngine : public test_support::LoadedLibrary<test_support::FixtureLibrary> {
protected:
	void TearDown() override {
		host::Engine::get().restore_services();
		// Discards errors a test left unread, so they cannot be counted by the next one.
		host::Engine::get().take_errors();
	}

	static host::Engine &engine() { return host::Engine::get(); }
	static Variant probe() {
		host::CallResult made = engine().create("FixtureProbe");
		EXPECT_TRUE(made.ok) << made.error;
		return made.value;
	}
	static host::CallResult call(const Variant &p_object, const std::string &p_method, std::vector<Variant> p_args = {}) {
		return engine().call(p_object, p_method, p_args);
	}
	// Looks the function up by name and hash together. A failed lookup is a successful call that
	// returns Nil, so r.ok does not tell the two apart.
	static Variant utility(const char *p_name, int64_t p_hash, PackedFloat64Array p_args) {
		host::CallResult r = engine().call_static("FixtureProbe", "utility", { StringName(p_name), p_hash, p_args });
		EXPECT_TRUE(r.ok) << r.error;
		return r.value;
	}
};

TEST_F(HostEngine, ArgumentsConvertAsTheEngineDoes) {
	const Variant p = probe();
	struct Case {
		std::vector<Variant> args;
		std::vector<Variant> want; // empty: a call error
		std::string error;
	};
	// Numbers convert among int, float and bool: 2.9 becomes 2 and -2.9 becomes -2, cut toward
	// zero, any nonzero number is true, and NaN becomes the smallest int64. String and StringName
	// stand in for each other, but text is never parsed, so "1" is refused as an int. Argument
	// positions in the messages count from 1.
	const Case cases[] = {
		{ { 2.9, 3, 1, "s", StringName("n") }, { 2, 3.0, true, "s", StringName("n") }, "" },
		{ { -2.9, true, 0.0, StringName("x"), "y" }, { -2, 1.0, false, "x", StringName("y") }, "" },
		{ { std::numeric_limits<double>::quiet_NaN(), 0, 2, "", "" },
				{ std::numeric_limits<int64_t>::min(), 0.0, true, "", StringName("") }, "" },
		{ { "1", 1.0, true, "s", "n" }, {}, "invalid argument 1 (i) of FixtureProbe.typed: expected int, got String" },
		{ { 1, 1.0, true, 5, "n" }, {}, "invalid argument 4 (s) of FixtureProbe.typed: expected String, got int" },
		{ { 1, Variant(), true, "s", "n" }, {}, "invalid argument 2 (f) of FixtureProbe.typed: expected float, got Nil" },
		{ { 1, 1.0, "true", "s", "n" }, {}, "invalid argument 3 (b) of FixtureProbe.typed: expected bool, got String" },
		{ { 1, 1.0, true, "s" }, {}, "FixtureProbe.typed takes 5 arguments, got 4" },
		{ { 1, 1.0, true, "s", "n", 6 }, {}, "FixtureProbe.typed takes 5 arguments, got 6" },
	};
	for (const Case &c : cases) {
		host::CallResult r = call(p, "typed", c.args);
		if (c.want.empty()) {
			EXPECT_FALSE(r.ok);
			EXPECT_EQ(r.error, c.error);
			continue;
		}
		ASSERT_TRUE(r.ok) << r.error;
		const Array got = r.value;
		ASSERT_EQ(got.size(), 5);
		for (size_t i = 0; i < c.want.size(); ++i) {
			// The type is checked apart from the value, because an int and a float of equal value
			// can compare equal and would hide a conversion that did not happen.
			EXPECT_EQ(got[int64_t(i)].get_type(), c.want[i].get_type()) << "argument " << i;
			EXPECT_TRUE(got[int64_t(i)] == c.want[i]) << "argument " << i;
		}
	}
}

TEST_F(HostEngine, ContainersAndObjectsAcceptWhatTheEngineConverts) {
	const Variant p = probe();
	Dictionary d;
	d["k"] = 1;
	Array a;
	a.push_back(2);
	const PackedFloat64Array packed{ 1.0, -0.0 };
	host::CallResult ok = call(p, "containers", { d, a, packed });
	ASSERT_TRUE(ok.ok) << ok.error;
	EXPECT_TRUE(Array(ok.value)[0] == Variant(d));
	EXPECT_TRUE(Array(ok.value)[2] == Variant(packed));

	EXPECT_EQ(call(p, "containers", { a, a, packed }).error,
			"invalid argument 1 (d) of FixtureProbe.containers: expected Dictionary, got Array");
	// The packed array in second place is accepted as an Array, so the first argument refused is
	// the third.
	EXPECT_EQ(call(p, "containers", { d, packed, Dictionary() }).error,
			"invalid argument 3 (p) of FixtureProbe.containers: expected PackedFloat64Array, got Dictionary");
	EXPECT_EQ(call(p, "containers", { d, Variant(), packed }).error,
			"invalid argument 2 (a) of FixtureProbe.containers: expected Array, got Nil");

	// An Array and a packed array stand in for each other, converted entry by
	// entry as the engine converts them.
	Array mixed;
	// Expected entries are 1.5, -0.0, 3.0, 1.0 and 0.0. Text that is not a number turns into 0.0
	// here, whereas a String passed directly for a float or int parameter is a call error.
	for (const Variant &v : { Variant(1.5), Variant(-0.0), Variant(int64_t{ 3 }), Variant(true), Variant("x") }) {
		mixed.push_back(v);
	}
	host::CallResult swapped = call(p, "containers", { d, packed, mixed });
	ASSERT_TRUE(swapped.ok) << swapped.error;
	const Array got = swapped.value;
	ASSERT_EQ(got[1].get_type(), Variant::ARRAY);
	ASSERT_EQ(got[2].get_type(), Variant::PACKED_FLOAT64_ARRAY);
	const Array as_array = got[1];
	ASSERT_EQ(as_array.size(), 2);
	EXPECT_EQ(as_array[0].get_type(), Variant::FLOAT);
	// -0.0 equals 0.0, so only the sign bit shows that the entry came through unchanged.
	EXPECT_TRUE(std::signbit(static_cast<double>(as_array[1])));
	const PackedFloat64Array as_packed = got[2];
	const PackedFloat64Array want{ 1.5, -0.0, 3.0, 1.0, 0.0 };
	ASSERT_EQ(as_packed.size(), want.size());
	for (int64_t i = 0; i < want.size(); ++i) {
		// Compares bit patterns for the same reason: the second entry must stay -0.0.
		EXPECT_EQ(std::bit_cast<uint64_t>(as_packed[i]), std::bit_cast<uint64_t>(want[i])) << "entry " << i;
	}

	EXPECT_EQ(String(call(p, "child_text", { Variant() }).value), "null");
	// An object of the wrong class reaches the method as null, just as Nil does; only a value that
	// is no object, such as 5, fails the call.
	EXPECT_EQ(String(call(p, "child_text", { p }).value), "null") << "an object of another class";
	EXPECT_FALSE(call(p, "child_text", { 5 }).ok);
	// A Variant parameter takes its argument with no conversion, so Nil stays Nil and a StringName
	// does not become a String.
	for (const Variant &v : { Variant(), Variant(-0.0), Variant(Dictionary()), Variant(StringName("s")) }) {
		host::CallResult r = call(p, "any", { v });
		EXPECT_EQ(r.value.get_type(), v.get_type());
	}
	EXPECT_EQ(call(p, "nothing").value.get_type(), Variant::NIL);
	EXPECT_EQ(call(p, "missing").error, "unknown method: FixtureProbe.missing");
}

TEST_F(HostEngine, BindingRecordsOrderConstAndStatic) {
	const host::ClassRecord *cls = engine().find_class("FixtureProbe");
	ASSERT_NE(cls, nullptr);
	EXPECT_EQ(cls->parent, "RefCounted");
	const std::vector<std::string> order = { "typed", "containers", "any", "bump", "make_child", "child_text", "fail",
		"nothing", "vanish", "thread_ids", "utility", "levels" };
	// Stops here on a mismatch, since the loop reads both lists by index. A new fixture method has
	// to be added to this list at its binding position.
	ASSERT_EQ(cls->methods.size(), order.size());
	for (size_t i = 0; i < order.size(); ++i) {
		EXPECT_EQ(cls->methods[i].name, order[i]);
	}
	EXPECT_TRUE(cls->find_method("typed")->is_const());
	EXPECT_FALSE(cls->find_method("bump")->is_const());
	EXPECT_TRUE(cls->find_method("thread_ids")->is_static());
	EXPECT_EQ(cls->find_method("utility")->argument_names, (std::vector<std::string>{ "name", "hash", "args" }));

	// call_static refuses instance methods by name, while the reverse is allowed: a static method
	// also runs through an instance.
	EXPECT_EQ(engine().call_static("FixtureProbe", "bump", {}).error, "not a static method: FixtureProbe.bump");
	EXPECT_TRUE(call(probe(), "thread_ids").ok) << "a static method is callable on an instance";
	EXPECT_EQ(engine().call_static("Nope", "x", {}).error, "unknown class: Nope");
	// RefCounted is known as the parent class but cannot be created through this call.
	EXPECT_FALSE(engine().create("RefCounted").ok);
}

TEST_F(HostEngine, InstancesStartFreshAndTheLastReferenceDestroys) {
	// Counts are taken relative to this value, since the engine is shared and may already hold
	// objects.
	const size_t before = engine().live_objects();
	{
		Variant p = probe();
		EXPECT_EQ(int64_t(call(p, "bump").value), 41);
		EXPECT_EQ(int64_t(call(p, "bump").value), 42);
		// The temporary probe dies at the end of this statement, so it does not appear in the
		// counts below.
		EXPECT_EQ(int64_t(call(probe(), "bump").value), 41) << "a new instance has the field defaults";

		Variant child = call(p, "make_child").value;
		ASSERT_EQ(child.get_type(), Variant::OBJECT);
		EXPECT_EQ(engine().class_of(child), "FixtureChild");
		const auto *object = static_cast<godot::Object *>(child);
		EXPECT_EQ(String(call(child, "text").value), String("<FixtureChild#") + String::num_uint64(object->get_instance_id()) + ">");
		EXPECT_EQ(String(call(p, "child_text", { child }).value), String(call(child, "text").value));
		// The two are p and child. The copy made next adds a reference, not an object, so the
		// count drops only when the last Variant holding the child is cleared.
		EXPECT_EQ(engine().live_objects(), before + 2);
		Variant copy = child;
		child = Variant();
		EXPECT_EQ(engine().live_objects(), before + 2) << "a second reference keeps it";
		copy = Variant();
		EXPECT_EQ(engine().live_objects(), before + 1);
	}
	EXPECT_EQ(engine().live_objects(), before);
}

TEST_F(HostEngine, PrintedErrorsAreCapturedWithTheirSource) {
	// Empties the list first, so that exactly one error can be expected afterwards.
	engine().take_errors();
	EXPECT_EQ(int64_t(call(probe(), "fail", { "Condition \"x\" is true." }).value), 1);
	const std::vector<host::CapturedError> errors = engine().take_errors();
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0].function, "fail");
	EXPECT_EQ(errors[0].file, "tests/fixture");
	EXPECT_EQ(errors[0].line, 12);
	EXPECT_EQ(errors[0].text, "Condition \"x\" is true.");
	EXPECT_FALSE(errors[0].warning);
	EXPECT_FALSE(errors[0].editor_notify);
	// Taking the errors also clears them; a second take finds nothing.
	EXPECT_TRUE(engine().take_errors().empty());
}

TEST_F(HostEngine, OSSingletonKnowsTheMainThread) {
	const Array on_main = engine().call_static("FixtureProbe", "thread_ids", {}).value;
	ASSERT_EQ(on_main.size(), 2);
	// Entry 0 is the calling thread's id and entry 1 the main thread's, so they agree here and
	// differ on the worker.
	EXPECT_EQ(int64_t(on_main[0]), int64_t(on_main[1]));
	EXPECT_EQ(uint64_t(on_main[1]), engine().main_thread_id());

	Array on_worker;
	// Joined at once, so on_worker is fully written before it is read.
	std::thread([&] { on_worker = engine().call_static("FixtureProbe", "thread_ids", {}).value; }).join();
	ASSERT_EQ(on_worker.size(), 2);
	EXPECT_NE(int64_t(on_worker[0]), int64_t(on_worker[1]));
	EXPECT_EQ(int64_t(on_worker[1]), int64_t(on_main[1]));

	engine().remove_singleton("OS");
	// Without the singleton the call still returns, giving Nil in place of the two ids.
	EXPECT_EQ(engine().call_static("FixtureProbe", "thread_ids", {}).value.get_type(), Variant::NIL);
	engine().restore_services();
	EXPECT_EQ(engine().call_static("FixtureProbe", "thread_ids", {}).value.get_type(), Variant::ARRAY);
}

TEST_F(HostEngine, UtilityFunctionsByNameAndHash) {
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case {
		const char *name;
		int64_t hash;
		PackedFloat64Array args;
		Variant want;
	};
	// Name and hash must both match: "sin" with the hash of "pow" gives Nil, and so does "tan"
	// with the hash "sin" uses. floori rounds down, so -2.5 gives -3 where a cast would give -2.
	// An exponent of 2 must equal the plain product x * x exactly, and lerpf must follow a + (b -
	// a) * t, here 0.1 + 0.6 * 0.3, about 0.28.
	const Case cases[] = {
		{ "sin", 2140049587, { 0.5 }, std::sin(0.5) },
		{ "cos", 2140049587, { 0.5 }, std::cos(0.5) },
		{ "sqrt", 2140049587, { 2.0 }, std::sqrt(2.0) },
		{ "floori", 2780425386, { -2.5 }, int64_t(-3) },
		{ "floori", 2780425386, { nan }, std::numeric_limits<int64_t>::min() },
		{ "pow", 92296394, { 0.1, 2.0 }, 0.1 * 0.1 },
		// A square the C library's pow rounds the other way.
		{ "pow", 92296394, { 0x1.5940e5f1aece7p-1, 2.0 }, 0x1.5940e5f1aece7p-1 * 0x1.5940e5f1aece7p-1 },
		{ "pow", 92296394, { 2.0, 0.5 }, std::pow(2.0, 0.5) },
		{ "lerpf", 998901048, { 0.1, 0.7, 0.3 }, 0.1 + (0.7 - 0.1) * 0.3 },
		{ "minf", 92296394, { 2.0, -1.0 }, -1.0 },
		{ "sin", 92296394, { 0.5 }, Variant() },
		{ "tan", 2140049587, { 0.5 }, Variant() },
	};
	for (const Case &c : cases) {
		const Variant got = utility(c.name, c.hash, c.args);
		// Distinguishes a failed lookup, which is Nil, from a number, and an int result from a
		// float one.
		EXPECT_EQ(got.get_type(), c.want.get_type()) << c.name;
		EXPECT_TRUE(got == c.want) << c.name << " " << double(got);
	}
	engine().remove_utility("sin");
	EXPECT_EQ(utility("sin", 2140049587, { 0.5 }).get_type(), Variant::NIL);
	// "cos" shares its hash with the removed "sin" and must still be found, so removal goes by
	// name.
	EXPECT_EQ(utility("cos", 2140049587, { 0.5 }).get_type(), Variant::FLOAT);
}

} // namespace
