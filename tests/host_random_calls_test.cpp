// Many random calls through the built library, as the engine makes them: every
// bound method of every class, argument lists mostly right and sometimes wrong
// in count or type, values of every Variant type with their nasty edges, on
// fresh, configured and failed objects, now and then from a worker thread.
// Every call must answer a result or a call error, failures must have their
// documented shape, and after any bad call a known good call on the same object
// must still answer what it answers on a fresh one. The seeds are fixed, so a
// failure names the call number that reproduces it.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine.hpp"
#include "engine_test_support.hpp"
#include "host_test_support.hpp"
#include "json_values.hpp"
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

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using godot::Array;
using godot::Dictionary;
using godot::PackedFloat64Array;
using godot::String;
using godot::StringName;
using godot::Variant;

namespace {

// Drives the library's bound classes with seeded random arguments and judges the answers. Values
// draws the arguments, Driver sends them through host::Engine, and the answer is compared with
// expected state kept beside the object, with a twin given the same inputs, or with a fresh
// object. The slots hold that expected state, so a step has to update its slot before the probe
// after the call reads it. Captured engine errors are drained after a call, so the next one starts
// with none. The fixture at the end repeats a step until the first failure and then compares the
// count of live objects.
constexpr const char *NOISE = "TalmorNoiseNative";
constexpr const char *TERRAIN = "TalmorTerrainNative";
constexpr const char *RUNS = "TalmorCanonicalRuns";
constexpr const char *KERNEL = "TalmorOwnerKernelCR53";
constexpr const char *PROFILE = "talmor-pi8f64-v1";
// segment() starts some walks within 30000 of this bound and coordinate() scatters values on both
// sides of it.
constexpr double COORDINATE_LIMIT = 68719476480.0;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();

using test_support::bits;

host::Engine &engine() {
	return host::Engine::get();
}

// ---------------------------------------------------------------------------
// Values

// Deep equality with doubles compared by bit pattern and Dictionary key order kept.
bool same(const Variant &p_a, const Variant &p_b) {
	// Types are compared first, so INT 1 and FLOAT 1.0 differ, and the typed accessors below are
	// reached only when both sides hold that type.
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	switch (p_a.get_type()) {
		case Variant::NIL:
			return true;
		case Variant::FLOAT:
			// Bit patterns tell 0.0 from -0.0 and let a NaN equal itself when the payload matches;
			// == on doubles decides both the other way round.
			return bits(static_cast<double>(p_a)) == bits(static_cast<double>(p_b));
		case Variant::PACKED_FLOAT64_ARRAY: {
			const PackedFloat64Array &a = p_a.packed_float64_ref(), &b = p_b.packed_float64_ref();
			if (a.size() != b.size()) {
				return false;
			}
			for (int64_t k = 0; k < a.size(); ++k) {
				if (bits(a[k]) != bits(b[k])) {
					return false;
				}
			}
			return true;
		}
		case Variant::ARRAY: {
			const Array &a = p_a.array_ref(), &b = p_b.array_ref();
			if (a.size() != b.size()) {
				return false;
			}
			for (int64_t k = 0; k < a.size(); ++k) {
				if (!same(a[k], b[k])) {
					return false;
				}
			}
			return true;
		}
		case Variant::DICTIONARY: {
			const Dictionary &a = p_a.dictionary_ref(), &b = p_b.dictionary_ref();
			if (a.size() != b.size()) {
				return false;
			}
			for (int64_t k = 0; k < a.size(); ++k) {
				if (!same(a.key_at(k), b.key_at(k)) || !same(a.value_at(k), b.value_at(k))) {
					return false;
				}
			}
			return true;
		}
		// Objects are compared by identity, so two separate objects in the same state are
		// different.
		case Variant::OBJECT:
			return static_cast<godot::Object *>(p_a) == static_cast<godot::Object *>(p_b);
		default:
			return p_a == p_b;
	}
}

// Text for failure messages, cut after 600 bytes so a long array does not flood the log.
// fresh_answer() also builds its cache key from it, which holds as long as the arguments given
// there print short.
std::string show(const Variant &p_value) {
	std::string out;
	host::append_variant(out, p_value, "obj");
	if (out.size() > 600) {
		out = out.substr(0, 600) + "...";
	}
	return out;
}

// Anything but a STRING gives an empty string, a STRING_NAME included, so callers can compare a
// missing field without testing its type first.
std::string text(const Variant &p_value) {
	return p_value.get_type() == Variant::STRING ? std::string(p_value.string_ref().utf8().get_data()) : "";
}

// A reason code: a non-empty String of lower-case words joined by '_'.
bool is_code(const Variant &p_value) {
	if (p_value.get_type() != Variant::STRING) {
		return false;
	}
	const std::string s = text(p_value);
	// Refuses the empty string and a '_' at either end. The loop then takes digits as well as
	// letters, so "x_f64" passes and "Bad" fails on its capital.
	if (s.empty() || s.front() == '_' || s.back() == '_') {
		return false;
	}
	for (char c : s) {
		if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
			return false;
		}
	}
	return true;
}

// Keys come in Dictionary order, so comparing with a fixed list checks the order as well as the
// names.
std::vector<std::string> keys_of(const Dictionary &p_d) {
	std::vector<std::string> out;
	for (int64_t k = 0; k < p_d.size(); ++k) {
		out.push_back(p_d.key_at(k).get_type() == Variant::STRING ? text(p_d.key_at(k)) : show(p_d.key_at(k)));
	}
	return out;
}

// An empty Dictionary stands in for any other type, so a chain such as
// as_dict(as_dict(x).get(...)) ends in missing keys and not in a failed conversion.
Dictionary as_dict(const Variant &p_value) {
	return p_value.get_type() == Variant::DICTIONARY ? p_value.dictionary_ref() : Dictionary();
}

// Only a BOOL true counts: a missing key, an INT 1 and a value that is no Dictionary all read as
// failure.
bool ok_of(const Variant &p_value) {
	const Dictionary d = as_dict(p_value);
	const Variant ok = d.get("ok", Variant());
	return ok.get_type() == Variant::BOOL && static_cast<bool>(ok);
}

std::string reason_of(const Variant &p_value) {
	return text(as_dict(p_value).get("reason", Variant()));
}

// Whether the binding takes a Variant of type p_type for a parameter declared p_declared.
bool accepts(uint32_t p_declared, Variant::Type p_type) {
	// Numbers pass for one another, so do the two string types and the two array types, and NIL
	// passes for an object. A parameter declared NIL takes any Variant. ran() predicts call errors
	// from this table, so a change in the binding's conversions has to be repeated here.
	switch (p_declared) {
		case Variant::NIL:
			return true;
		case Variant::BOOL:
		case Variant::INT:
		case Variant::FLOAT:
			return p_type == Variant::BOOL || p_type == Variant::INT || p_type == Variant::FLOAT;
		case Variant::STRING:
		case Variant::STRING_NAME:
			return p_type == Variant::STRING || p_type == Variant::STRING_NAME;
		case Variant::OBJECT:
			return p_type == Variant::OBJECT || p_type == Variant::NIL;
		case Variant::ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY:
			return p_type == Variant::ARRAY || p_type == Variant::PACKED_FLOAT64_ARRAY;
		default:
			return p_type == static_cast<Variant::Type>(p_declared);
	}
}

PackedFloat64Array pair(double p_a, double p_b) {
	PackedFloat64Array p;
	p.push_back(p_a);
	p.push_back(p_b);
	return p;
}

// ---------------------------------------------------------------------------
// A worker thread that runs one job at a time for the calling thread.

class Worker {
public:
	Worker() :
			thread_([this] { loop(); }) {}
	Worker(const Worker &) = delete;
	Worker &operator=(const Worker &) = delete;
	// quit_ is set under the mutex so that loop() cannot miss it between testing its condition and
	// going to sleep. The join comes after the lock is released, because loop() needs the mutex to
	// wake up.
	~Worker() {
		{
			std::lock_guard lock(mutex_);
			quit_ = true;
		}
		wake_.notify_all();
		thread_.join();
	}
	// Hands over a pointer and not a copy; this holds because the call blocks until loop() has
	// cleared job_, so the function outlives its use. A job must not call run() itself, since it
	// executes with the mutex held.
	void run(const std::function<void()> &p_job) {
		std::unique_lock lock(mutex_);
		job_ = &p_job;
		wake_.notify_all();
		wake_.wait(lock, [&] { return job_ == nullptr; });
	}

private:
	// Keeps the mutex while a job runs and gives it up only in wait(). The caller therefore stays
	// blocked in run() until the job is over, and sees everything the job wrote once it has the
	// mutex back.
	void loop() {
		std::unique_lock lock(mutex_);
		for (;;) {
			// Caller and worker share one condition variable, so each waits with its own predicate
			// and goes back to sleep on a notification meant for the other, or on a spurious one.
			wake_.wait(lock, [&] { return quit_ || job_ != nullptr; });
			// A pending job is looked at before quit_, so one that was handed over is finished
			// before the thread leaves.
			if (job_) {
				(*job_)();
				job_ = nullptr;
				wake_.notify_all();
			} else {
				return;
			}
		}
	}

	std::mutex mutex_;
	std::condition_variable wake_;
	const std::function<void()> *job_ = nullptr;
	bool quit_ = false;
	std::thread thread_; // last: starts once the rest is in place
};

// ---------------------------------------------------------------------------
// Random values, with the edges that break code: signed zeros, NaNs, infinities,
// subnormals, the limits of int64 and int32, the library's own boundaries.

class Values {
public:
	explicit Values(uint64_t p_seed) :
			rng_(p_seed) {}

	// All draws come from this one generator. Adding, dropping or reordering a draw changes the
	// values after it, and with them which call a given seed and number stand for.
	std::mt19937_64 &rng() { return rng_; }
	bool chance(double p_p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p_p; }
	// Gives 0 to p_n - 1. p_n has to be at least 1, as the distribution needs its lower bound not
	// above its upper one; pick() inherits this, so its vector must not be empty.
	int below(int p_n) { return static_cast<int>(std::uniform_int_distribution<int>(0, p_n - 1)(rng_)); }
	double uniform(double p_lo, double p_hi) { return std::uniform_real_distribution<double>(p_lo, p_hi)(rng_); }
	int64_t between(int64_t p_lo, int64_t p_hi) { return std::uniform_int_distribution<int64_t>(p_lo, p_hi)(rng_); }
	// Answers a reference into p_from. With a vector written inline in the call, the value has to
	// be copied within the same full expression, as the callers here do.
	template <class T>
	const T &pick(const std::vector<T> &p_from) {
		return p_from[static_cast<size_t>(below(static_cast<int>(p_from.size())))];
	}

	// Objects that may turn up as argument values.
	std::vector<Variant> *objects = nullptr;

	// Three draws in ten take a mark as it is and one takes its neighbour; the others spread over
	// ranges, magnitudes and bit patterns. Marks hit a boundary exactly, neighbours land just
	// beside it, and random numbers alone would practically never do either.
	double real() {
		static const std::vector<double> marks = { 0.0, -0.0, 1.0, -1.0, 0.5, 2.0, NaN, -NaN,
			std::bit_cast<double>(uint64_t{ 0x7ff0000000000001 }), INF, -INF, std::numeric_limits<double>::min(),
			std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(), 1e-300, 1e300,
			-1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 2147483648.0,
			2147483647.0, -2147483648.0, -2147483649.0, 9007199254740992.0, 9223372036854775808.0,
			-9223372036854775808.0, 9.223372036854776e21, -9.223372036854776e21, 1e21, -1e21, 1e15,
			COORDINATE_LIMIT, -COORDINATE_LIMIT, 8000.0, 32000.0, 16000.0, 75000.0, 6.283185307179586, 1e-5, 32.0,
			1.81 };
		switch (below(10)) {
			case 0:
			case 1:
			case 2:
				return pick(marks);
			case 3:
				return uniform(-1e4, 1e4);
			case 4:
				return uniform(-1e7, 1e7);
			case 5:
				// A uniform exponent gives every power of ten the same weight, from 1e-320, which
				// is subnormal, to just below 1e308. A uniform value would almost never be small.
				return (chance(0.5) ? -1.0 : 1.0) * std::pow(10.0, uniform(-320.0, 308.0));
			case 6:
				// Any 64 bits form a double, so this also yields NaNs with arbitrary payloads;
				// about one draw in 2048 has the exponent of an infinity or NaN.
				return std::bit_cast<double>(rng_());
			case 7:
				return static_cast<double>(between(-3, 40));
			case 8: {
				const double s = pick(marks);
				// A step from 0.0 gives the smallest subnormal, a step up from the largest double
				// gives infinity, and a NaN stays a NaN. From 8000.0 it gives 7999.999999999999 or
				// 8000.000000000001.
				return std::nextafter(s, chance(0.5) ? INF : -INF);
			}
			default:
				return uniform(-1.0, 1.0);
		}
	}

	// Twelve draws in twenty are ordinary positions, so that most calls get past the coordinate
	// checks and reach the arithmetic. One in twenty lands at an index edge, four cover larger
	// magnitudes up to 1e23, and three are whatever real() gives.
	double coordinate() {
		const int k = below(20);
		if (k < 12) {
			return uniform(-3e5, 3e5);
		}
		if (k < 13) {
			// Beside the last lattice indices of int64 and int32, at 1000 m and 8000 to 32000 m cells.
			static const std::vector<double> edges = { 9.223372036854775807e21, 2147483648.0 * 8000.0,
				2147483648.0 * 32000.0, 2147483648.0 * 1000.0, COORDINATE_LIMIT };
			// Half the draws fall within a thousandth of the edge; for the other half the offset
			// shrinks to at most 1e-15, a few ulps. So 2147483648 * 8000 = 17179869184000 is met
			// exactly or closely from either side.
			return (chance(0.5) ? -1.0 : 1.0) * pick(edges) * (1.0 + uniform(-1e-3, 1e-3) * (chance(0.5) ? 1.0 : 1e-12));
		}
		if (k < 15) {
			return uniform(-1e9, 1e9);
		}
		if (k < 17) {
			return (chance(0.5) ? -1.0 : 1.0) * std::pow(10.0, uniform(0.0, 23.0));
		}
		return real();
	}

	int64_t integer() {
		static const std::vector<int64_t> marks = { 0, 1, -1, 2, 6, 10, -6, 32, 2048, 2049, 2050,
			std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), int64_t{ 2147483648 },
			int64_t{ -2147483649 }, int64_t{ 4294967296 }, int64_t{ 4294967295 }, I64_MAX, I64_MIN, I64_MAX - 1,
			I64_MIN + 1, 0xa974982b };
		const int k = below(20);
		if (k < 8) {
			return pick(marks);
		}
		if (k < 14) {
			return between(-1000, 1000);
		}
		if (k < 17) {
			// The 64 bits are taken over as they are, so about half of these are negative.
			return static_cast<int64_t>(rng_());
		}
		// A shift of 0 to 63 spreads the draws over all bit lengths: after a shift of 60 only 0 to
		// 15 can remain. Just the shift of 0 can leave the top bit set and so give a negative
		// number.
		return static_cast<int64_t>(rng_() >> below(64));
	}

	String string() {
		static const std::vector<std::string> marks = { "", "add", "sub", "mul", "div", "sqrt", "sin", "cos",
			"pow2", "Add", "pow", PROFILE, "talmor-pi8f64-v2", "catchment-power-v1", "signed32-pair", "seed", "x",
			"\xc3\xa9t\xc3\xa9", "\xff\xfe\x80", std::string(300, 'a'), "ok", "reason", " add" };
		if (chance(0.8)) {
			return String(pick(marks));
		}
		std::string s;
		for (int n = below(12); n > 0; --n) {
			// Byte 0 is left out so that nothing ends the string early. Bytes above 127 are drawn
			// without regard to UTF-8 sequences, so the decoder meets malformed text.
			s.push_back(static_cast<char>(between(1, 255)));
		}
		return String(s);
	}

	PackedFloat64Array packed() {
		// 32 is the palette's length, so 31 and 33 miss it by one; 1 and 3 do the same for the two
		// entries of a point.
		static const std::vector<int> lengths = { 0, 1, 2, 3, 31, 32, 33 };
		const int k = below(10);
		if (k < 2) {
			return test_support::palette();
		}
		if (k < 4) {
			return mutated_palette();
		}
		const int n = k < 8 ? pick(lengths) : below(90);
		PackedFloat64Array p;
		for (int i = 0; i < n; ++i) {
			p.push_back(chance(0.5) ? real() : coordinate());
		}
		return p;
	}

	// Changes one entry and keeps the length of 32, so the length check still passes and it is
	// left to the comparison of the entries to notice. k stays below 32 and so inside the palette.
	PackedFloat64Array mutated_palette() {
		PackedFloat64Array p = test_support::palette();
		const int64_t k = below(32);
		switch (below(5)) {
			case 0:
				p[k] = std::nextafter(p[k], INF);
				break;
			case 1:
				p[k] = -p[k];
				break;
			case 2:
				p[k] = NaN;
				break;
			case 3:
				// Both branches change the bits: a 0.0 becomes -0.0, which == would not notice,
				// and any other entry becomes 0.0.
				p[k] = p[k] == 0.0 ? -p[k] : 0.0;
				break;
			default:
				p[k] = real();
				break;
		}
		return p;
	}

	Variant object() {
		if (objects && !objects->empty() && chance(0.8)) {
			return pick(*objects);
		}
		return Variant(static_cast<const godot::Object *>(nullptr));
	}

	// p_depth bounds the nesting: at 0 only the eight flat kinds are drawn, which ends the
	// recursion. With the default of 2 an Array may hold Arrays, and those hold flat values only.
	Variant any(int p_depth = 2) {
		switch (below(p_depth > 0 ? 11 : 8)) {
			case 0:
				return Variant();
			case 1:
				return Variant(chance(0.5));
			case 2:
				return Variant(integer());
			case 3:
				return Variant(real());
			case 4:
				return Variant(string());
			case 5:
				return Variant(StringName(string().utf8().get_data()));
			case 6:
				return object();
			case 7:
				return Variant(packed());
			case 8: {
				Array a;
				for (int n = below(6); n > 0; --n) {
					a.push_back(any(p_depth - 1));
				}
				return a;
			}
			case 9:
				return dictionary(p_depth - 1);
			default:
				return Variant(packed());
		}
	}

	Variant key() {
		switch (below(4)) {
			case 0:
				return Variant(integer());
			case 1:
				return Variant(StringName(string().utf8().get_data()));
			default:
				return Variant(string());
		}
	}

	// A key drawn twice overwrites its first value, so seven rounds may leave fewer than seven
	// entries.
	Dictionary dictionary(int p_depth) {
		Dictionary d;
		for (int n = below(8); n > 0; --n) {
			d[key()] = any(p_depth);
		}
		return d;
	}

	// A value of the declared type, most of the time one that the method takes.
	Variant of_type(uint32_t p_type) {
		switch (p_type) {
			case Variant::BOOL:
				return Variant(chance(0.5));
			case Variant::INT:
				return Variant(integer());
			case Variant::FLOAT:
				return Variant(chance(0.5) ? coordinate() : real());
			case Variant::STRING:
				return Variant(string());
			case Variant::DICTIONARY:
				return dictionary(1);
			case Variant::ARRAY: {
				Array a;
				for (int n = below(30); n > 0; --n) {
					a.push_back(chance(0.7) ? Variant(dictionary(1)) : any(1));
				}
				return a;
			}
			case Variant::PACKED_FLOAT64_ARRAY:
				return Variant(packed());
			default:
				return any();
		}
	}

	// Another type that converts to the declared one, or none that does.
	Variant retyped(const Variant &p_value) {
		// For numbers and strings the new type is one that accepts() takes in place of the old, so
		// the call should still run and the binding has to convert: INT 3 becomes FLOAT 3.0 or
		// BOOL true. Types without such a partner turn into any value, which may be refused.
		switch (p_value.get_type()) {
			case Variant::FLOAT: {
				const double d = static_cast<double>(p_value);
				return chance(0.7) ? Variant(static_cast<int64_t>(p_value)) : Variant(d != 0.0);
			}
			case Variant::INT:
				return chance(0.7) ? Variant(static_cast<double>(p_value)) : Variant(static_cast<int64_t>(p_value) != 0);
			case Variant::BOOL:
				return chance(0.5) ? Variant(static_cast<int64_t>(p_value)) : Variant(static_cast<double>(p_value));
			case Variant::STRING:
				return Variant(StringName(text(p_value).c_str()));
			case Variant::STRING_NAME:
				return Variant(String(p_value));
			default:
				return any();
		}
	}

	// A copy of d with one thing changed: a key dropped, added or retyped, a value
	// retyped, nudged by one ulp, made non-finite or replaced.
	Dictionary mutated(const Dictionary &p_d) {
		// The copy is deep, so the change below reaches neither the caller's Dictionary nor values
		// nested in it.
		Dictionary d = p_d.duplicate(true);
		// An empty Dictionary has no entry to pick and below(0) has no valid range, so it can only
		// gain a key.
		if (d.is_empty() || below(9) == 0) {
			d[key()] = any(1);
			return d;
		}
		const Variant k = d.key_at(below(static_cast<int>(d.size())));
		const Variant v = d.get(k, Variant());
		switch (below(8)) {
			case 0:
				d.erase(k);
				break;
			case 1:
				d[k] = any(1);
				break;
			case 2:
				d[k] = retyped(v);
				break;
			case 3:
				if (v.get_type() == Variant::FLOAT) {
					d[k] = std::nextafter(static_cast<double>(v), chance(0.5) ? INF : -INF);
				} else if (v.get_type() == Variant::INT) {
					// The sum is made in uint64_t, where I64_MAX + 1 wraps round to I64_MIN; the
					// same sum in int64_t would overflow.
					d[k] = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) + 1u);
				} else {
					d[k] = any(0);
				}
				break;
			case 4:
				d[k] = pick(std::vector<double>{ NaN, INF, -INF, -0.0, 0.0, 1e300 });
				break;
			case 5:
				if (k.get_type() == Variant::STRING) {
					// The key keeps its text and changes only its type. The old one goes first: if
					// the Dictionary takes both spellings for one key, erasing afterwards would
					// remove the new entry as well.
					d.erase(k);
					d[Variant(StringName(text(k).c_str()))] = v;
				} else {
					d.erase(k);
				}
				break;
			case 6:
				d[k] = Variant(integer());
				break;
			default:
				d[k] = object();
				break;
		}
		return d;
	}

private:
	std::mt19937_64 rng_;
};

// ---------------------------------------------------------------------------
// One call and what it answered.

struct Call {
	uint64_t index = 0;
	std::string cls;
	std::string method;
	std::vector<Variant> args;
	bool worker = false;
	host::CallResult result;
	// What the engine captured up to the end of this call; invoke() empties the engine's list each
	// time.
	std::vector<host::CapturedError> errors;
};

// Streamed into the checks, so a failure message carries the call number, the arguments, the
// answer and the engine errors together.
std::ostream &operator<<(std::ostream &p_out, const Call &p_call) {
	p_out << "\n  call #" << p_call.index << (p_call.worker ? " (worker) " : " ") << p_call.cls << "." << p_call.method
		  << "(";
	for (size_t k = 0; k < p_call.args.size(); ++k) {
		p_out << (k ? ", " : "") << show(p_call.args[k]);
	}
	p_out << ")\n  answered ";
	if (p_call.result.ok) {
		p_out << show(p_call.result.value);
	} else {
		p_out << "call error: " << p_call.result.error;
	}
	for (const host::CapturedError &e : p_call.errors) {
		p_out << "\n  engine error: " << e.text;
	}
	return p_out;
}

// ---------------------------------------------------------------------------
// The objects under test, with what each should be in.

struct TerrainSlot {
	Variant object;
	std::optional<int64_t> seed; // set once configured
};

struct CursorSlot {
	Variant object;
	Variant reference; // the same inputs, driven by next_run alone
	// Pulls made on object and reference alike. While it is 0, last is empty and says nothing
	// about failure; cursor_failed() then asks identity.
	int pulls = 0;
	Dictionary last; // the last packet of the reference
};

// Expected state of one kernel. Failure is final: the first refusal on the serving thread sets the
// reason, and from then on the kernel answers that reason to everything except identity. has_owner
// survives a failure, and seed, size and bin_union mean something only while it is set.
struct KernelSlot {
	Variant object;
	bool on_worker = false; // created, and so served, by the worker thread
	bool has_owner = false;
	int64_t seed = 0;
	double size = 0.0;
	bool bin_union = false;
	std::string failure;
};

using KernelConfig = std::tuple<int64_t, uint64_t, bool>;

// Owns the objects under test, their expected state and the reference objects they are measured
// against. Each step method picks an object, makes a call and checks the answer; for terrain and
// kernels a probe afterwards looks for damage the call left behind. Library calls run on the
// calling thread or on the one worker and never on both at once, because Worker::run() blocks.
class Driver {
public:
	// Values keeps a pointer to the list and not a copy, so objects made later turn up as argument
	// values too.
	Driver(uint64_t p_seed) :
			v_(p_seed) { v_.objects = &argument_objects_; }

	~Driver() { release(); }

	// An object may be held by a slot and by argument_objects_ at once, so all lists have to be
	// emptied before the live objects are counted. fresh_answers_ can stay, since it caches the
	// answers of value methods and no objects.
	void release() {
		noise_.clear();
		terrains_.clear();
		cursors_.clear();
		kernels_.clear();
		reference_terrains_.clear();
		reference_kernels_.clear();
		kernel_planes_.clear();
		argument_objects_.clear();
	}

	Values &values() { return v_; }

	// ---- calls ----

	Call invoke(const Variant &p_object, const std::string &p_cls, const std::string &p_method, std::vector<Variant> p_args,
			bool p_worker) {
		Call c;
		// Only calls made through invoke() are numbered; those of good(), make() and the static
		// calls in stray_step() are not.
		c.index = ++calls_;
		c.cls = p_cls;
		c.method = p_method;
		c.args = std::move(p_args);
		c.worker = p_worker;
		static const bool trace = std::getenv("TALMOR_RANDOM_CALLS_TRACE") != nullptr;
		if (trace) {
			std::cerr << "#" << c.index << " " << p_cls << "." << p_method;
			for (const Variant &a : c.args) {
				std::cerr << " " << show(a);
			}
			// std::endl flushes, so the last line of the trace names the call in progress even if
			// the process dies inside it.
			std::cerr << std::endl;
		}
		// Captures c and the arguments by reference, which holds because both ways of running the
		// job return only when it is done.
		const std::function<void()> job = [&] { c.result = engine().call(p_object, p_method, c.args); };
		if (p_worker) {
			worker_.run(job);
		} else {
			job();
		}
		// Emptying the engine's list here ties these errors to this call and lets the next one
		// start with none.
		c.errors = engine().take_errors();
		Tally &t = tally_[p_cls + "." + p_method];
		t.calls += 1;
		if (!c.result.ok) {
			t.refused += 1;
		} else if (c.result.value.get_type() == Variant::DICTIONARY) {
			const Dictionary &d = c.result.value.dictionary_ref();
			// Cursor packets carry "ready" where other answers carry "ok". A Dictionary with
			// neither, such as an identity, counts as a call and nothing more.
			if (d.has("ok")) {
				(ok_of(d) ? t.ok : t.failed) += 1;
			} else if (d.has("ready")) {
				(static_cast<bool>(d["ready"]) ? t.ok : t.failed) += 1;
			}
			const std::string why = text(d.get("reason", d.get("failure_reason", Variant())));
			if (!why.empty()) {
				t.reasons[why] += 1;
			}
		}
		return c;
	}

	// Calls per method: all, call errors, answers with "ok" true and false.
	std::string tally() const {
		std::string out;
		for (const auto &[name, t] : tally_) {
			out += "  " + name + ": " + std::to_string(t.calls) + " calls, " + std::to_string(t.refused) +
					" call errors, ok " + std::to_string(t.ok) + "/" + std::to_string(t.failed) + "\n";
			for (const auto &[why, n] : t.reasons) {
				out += "      " + why + " " + std::to_string(n) + "\n";
			}
		}
		return out;
	}

	// A plain call that must answer a result; used for references and probes.
	Variant good(const Variant &p_object, const std::string &p_method, std::vector<Variant> p_args = {}) {
		// A call error or an engine error fails the test here, so argument lists that may be
		// refused go through invoke(). An answer with "ok" false is still a result and is left for
		// the caller to judge. It runs on the current thread; kernel_state() wraps it in a job
		// where the worker has to make the call.
		host::CallResult r = engine().call(p_object, p_method, p_args);
		EXPECT_TRUE(r.ok) << p_method << ": " << r.error;
		const std::vector<host::CapturedError> errors = engine().take_errors();
		EXPECT_TRUE(errors.empty()) << p_method << ": " << (errors.empty() ? "" : errors.front().text);
		return r.value;
	}

	// Creating on the worker matters for kernels, which serve only the thread that made them. The
	// caller gets the object, and the pool of argument values keeps hold of it too.
	Variant make(const char *p_class, bool p_worker = false) {
		host::CallResult r;
		const std::function<void()> job = [&] { r = engine().create(p_class); };
		if (p_worker) {
			worker_.run(job);
		} else {
			job();
		}
		EXPECT_TRUE(r.ok) << r.error;
		// The pool stops at 8 entries; after that a random one is replaced, which lets go of
		// objects that no slot holds any more.
		if (argument_objects_.size() < 8) {
			argument_objects_.push_back(r.value);
		} else {
			argument_objects_[static_cast<size_t>(v_.below(8))] = r.value;
		}
		return r.value;
	}

	// A missing method is reported as a failure and answered with an empty record, so the caller
	// can go on without a null check. The record is static because a reference to it is handed
	// out.
	static const host::MethodRecord &method(const char *p_class, const std::string &p_name) {
		const host::ClassRecord *cls = engine().find_class(p_class);
		const host::MethodRecord *m = cls ? cls->find_method(p_name) : nullptr;
		if (!m) {
			ADD_FAILURE() << "no method " << p_class << "." << p_name;
			static const host::MethodRecord none;
			return none;
		}
		return *m;
	}

	// Mostly the arguments as made; sometimes one too many or too few, one
	// argument of another type or of a type that converts.
	std::vector<Variant> shake(std::vector<Variant> p_args) {
		// Of a hundred draws, 0 to 4 change the count, 5 to 16 replace an argument, 17 to 23
		// retype one, and the remaining 76 leave the list alone. A list without arguments can only
		// change its count.
		const int k = v_.below(100);
		if (k < 5) {
			// For two arguments n runs from 0 to 4, so the list shrinks, grows or, at n = 2, stays
			// as it was.
			const size_t n = static_cast<size_t>(v_.below(static_cast<int>(p_args.size()) + 3));
			while (p_args.size() > n) {
				p_args.pop_back();
			}
			while (p_args.size() < n) {
				p_args.push_back(v_.any());
			}
		} else if (k < 17 && !p_args.empty()) {
			p_args[static_cast<size_t>(v_.below(static_cast<int>(p_args.size())))] = v_.any();
		} else if (k < 24 && !p_args.empty()) {
			Variant &a = p_args[static_cast<size_t>(v_.below(static_cast<int>(p_args.size())))];
			a = v_.retyped(a);
		}
		return p_args;
	}

	// The checks that hold for every call: a call error exactly when the count or
	// a type is refused, no engine error, and a result of the declared type.
	// Answers whether the call ran.
	bool ran(const Call &p_call, bool p_prints_errors = false) {
		const host::MethodRecord &m = method(p_call.cls.c_str(), p_call.method);
		// The prediction comes from the record the class registered. The count has to match
		// exactly, so no parameter is treated as having a default.
		bool takes = p_call.args.size() == m.argument_types.size();
		for (size_t k = 0; takes && k < p_call.args.size(); ++k) {
			takes = accepts(m.argument_types[k], p_call.args[k].get_type());
		}
		EXPECT_EQ(p_call.result.ok, takes) << p_call;
		if (!p_call.result.ok) {
			EXPECT_FALSE(p_call.result.error.empty()) << p_call;
			EXPECT_TRUE(p_call.errors.empty()) << p_call;
			return false;
		}
		// noise_step() passes true, because the noise methods report bad arguments as engine
		// errors, and then checks that list itself.
		if (!p_prints_errors) {
			EXPECT_TRUE(p_call.errors.empty()) << p_call;
		}
		const Variant::Type t = p_call.result.value.get_type();
		if (!m.has_return) {
			// A method declared to return an object may also answer NIL, as open_canonical_runs
			// does on an unconfigured terrain object.
			EXPECT_EQ(t, Variant::NIL) << p_call;
		} else if (m.return_type == Variant::OBJECT) {
			EXPECT_TRUE(t == Variant::OBJECT || t == Variant::NIL) << p_call;
		} else {
			EXPECT_EQ(static_cast<uint32_t>(t), m.return_type) << p_call;
		}
		return true;
	}

	// ---- noise ----

	Variant noise() {
		// noise_step() reads noise_[0] and noise_[1] directly, so both have to exist once this has
		// returned.
		while (noise_.size() < 2) {
			noise_.push_back(make(NOISE));
		}
		return noise_[static_cast<size_t>(v_.below(2))];
	}

	std::vector<Variant> noise_args(const std::string &p_method) {
		const auto wavelength = [&] { return v_.chance(0.6) ? v_.uniform(10.0, 5000.0) : v_.real(); };
		const auto table = [&] { return v_.chance(0.6) ? test_support::palette() : v_.packed(); };
		if (p_method == "unit_hash") {
			// A braced list is evaluated from left to right, so the draws fall in a fixed order
			// and the seed reproduces the arguments.
			return { v_.integer(), v_.integer(), v_.integer(), v_.integer() };
		}
		if (p_method == "noise_jet") {
			const int64_t size = v_.chance(0.8) ? (v_.chance(0.5) ? 1 : 6) : v_.integer();
			return { v_.coordinate(), v_.coordinate(), wavelength(), v_.integer(), size, v_.integer(), table() };
		}
		return { v_.coordinate(), v_.coordinate(), wavelength(), v_.integer(), v_.integer(), table() };
	}

	void noise_step(bool p_worker) {
		static const std::vector<std::string> methods = { "unit_hash", "noise_jet", "noise_legacy" };
		const std::string name = v_.pick(methods);
		const Variant object = noise();
		const Call c = invoke(object, NOISE, name, shake(noise_args(name)), p_worker);
		if (!ran(c, true)) {
			return;
		}
		const Variant &r = c.result.value;
		if (name == "unit_hash") {
			EXPECT_TRUE(c.errors.empty()) << c;
			const double u = static_cast<double>(r);
			EXPECT_TRUE(u >= 0.0 && u <= 1.0) << c;
			EXPECT_TRUE(same(r, good(noise_[0], name, c.args))) << c;
			return;
		}
		const bool jet = name == "noise_jet";
		// The conversions are reached only after ran() has accepted the argument types.
		// noise_legacy has no size argument and answers three values.
		const int64_t size = jet ? static_cast<int64_t>(c.args[4]) : 3;
		const double wavelength = static_cast<double>(c.args[2]);
		// The gradients as the binding converted them (an Array entry by entry).
		const PackedFloat64Array g = c.args.back();
		// Written as !(wavelength <= 0.0) so that a NaN counts as valid: the library is expected
		// to answer it and not to refuse it, which wavelength > 0.0 would get wrong.
		const bool valid = (!jet || size == 1 || size == 6) && g.size() == 32 && !(wavelength <= 0.0);
		const PackedFloat64Array &out = r.packed_float64_ref();
		if (!valid) {
			EXPECT_EQ(out.size(), 0) << c;
			ASSERT_EQ(c.errors.size(), 1u) << c;
			EXPECT_EQ(c.errors[0].file, "src/noise") << c;
			// The reported line tells which of the two methods refused. If the numbers in the
			// library's error reports change, they have to change here too.
			EXPECT_EQ(c.errors[0].line, jet ? 46 : 57) << c;
			return;
		}
		EXPECT_TRUE(c.errors.empty()) << c;
		EXPECT_EQ(out.size(), size) << c;
		// The other object answers the same; the value-only form is the jet's value.
		EXPECT_TRUE(same(r, good(noise_[1], name, c.args))) << c;
		if (jet) {
			// Repeats the call with the other size, 1 for 6 or 6 for 1. Entry 0 has to come out
			// the same, however many values are asked for.
			std::vector<Variant> other = c.args;
			other[4] = int64_t{ size == 1 ? 6 : 1 };
			const Variant o = good(noise_[0], name, other);
			ASSERT_EQ(o.get_type(), Variant::PACKED_FLOAT64_ARRAY) << c;
			const PackedFloat64Array &p = o.packed_float64_ref();
			ASSERT_GE(p.size(), 1) << c;
			// The two forms may reach a NaN by different arithmetic and so with different
			// payloads. Two NaNs therefore pass here, while numbers still have to match bit for
			// bit.
			EXPECT_TRUE(bits(p[0]) == bits(out[0]) || (std::isnan(p[0]) && std::isnan(out[0]))) << c << "\n  other " << show(o);
		}
	}

	// ---- terrain ----

	Variant reference_terrain(int64_t p_seed) {
		// One configured terrain per seed, made at first use and shared afterwards. The arguments
		// besides the seed are the one combination terrain_answer() expects configure to accept.
		auto it = reference_terrains_.find(p_seed);
		if (it == reference_terrains_.end()) {
			Variant t = make(TERRAIN);
			EXPECT_TRUE(ok_of(good(t, "configure", { p_seed, 75000.0, false, PROFILE, test_support::palette() })));
			it = reference_terrains_.emplace(p_seed, t).first;
		}
		return it->second;
	}

	// Six seeds make up most draws, so reference_terrains_ and fresh_answers_ are reused often and
	// not rebuilt for every call.
	int64_t terrain_seed() {
		static const std::vector<int64_t> seeds = { 0, 1, -77, 12345, I64_MIN, I64_MAX };
		return v_.chance(0.85) ? v_.pick(seeds) : v_.integer();
	}

	// What a fresh object of the slot's state answers at a fixed call.
	Variant fresh_answer(const TerrainSlot &p_slot, const std::string &p_method, const std::vector<Variant> &p_args) {
		std::string call = p_method;
		for (const Variant &a : p_args) {
			call += " " + show(a);
		}
		// value_or(0) alone cannot tell an unconfigured slot from one configured with seed 0, so
		// has_value() is part of the key.
		const auto key = std::make_tuple(p_slot.seed.value_or(0), p_slot.seed.has_value(), call);
		auto it = fresh_answers_.find(key);
		if (it == fresh_answers_.end()) {
			// This object serves the one query and is not kept in a slot; its answer is, so later
			// probes compare with an object that saw no other call.
			Variant t = make(TERRAIN);
			if (p_slot.seed) {
				good(t, "configure", { *p_slot.seed, 75000.0, false, PROFILE, test_support::palette() });
			}
			it = fresh_answers_.emplace(key, good(t, p_method, p_args)).first;
		}
		return it->second;
	}

	TerrainSlot &terrain() {
		// The first four calls fill the slots. After that about one in a hundred replaces a random
		// slot, which brings back unconfigured objects, since a configured one stays so. The
		// reference handed out holds until the next call, whose push_back may move the slots.
		if (terrains_.size() < 4 || v_.chance(0.01)) {
			TerrainSlot s{ make(TERRAIN), std::nullopt };
			if (v_.chance(0.7)) {
				const int64_t seed = terrain_seed();
				EXPECT_TRUE(ok_of(good(s.object, "configure", { seed, 75000.0, false, PROFILE, test_support::palette() })));
				s.seed = seed;
			}
			if (terrains_.size() < 4) {
				terrains_.push_back(s);
				return terrains_.back();
			}
			TerrainSlot &slot = terrains_[static_cast<size_t>(v_.below(4))];
			slot = s;
			return slot;
		}
		return terrains_[static_cast<size_t>(v_.below(static_cast<int>(terrains_.size())))];
	}

	Dictionary partition(int64_t p_seed) {
		// Seven partitions in a hundred draw a seed of their own and not the terrain's. Size and
		// phase start in range and are replaced in six cases of a hundred each, then twelve in a
		// hundred get a mutation, so most partitions stay well formed.
		const int64_t seed = v_.chance(0.93) ? p_seed : v_.integer();
		double size = v_.chance(0.5) ? v_.uniform(8000.0, 32000.0) : v_.pick(std::vector<double>{ 8000.0, 32000.0, 16000.0 });
		double phase = v_.chance(0.5) ? v_.uniform(0.0, 6.283185307179586)
									  : v_.pick(std::vector<double>{ 0.0, -0.0, 6.283185307179586, 0.5 });
		if (v_.chance(0.06)) {
			size = v_.real();
		}
		if (v_.chance(0.06)) {
			phase = v_.real();
		}
		Dictionary d = test_support::contract(seed, size, phase);
		if (v_.chance(0.12)) {
			d = v_.mutated(d);
		}
		return d;
	}

	// A segment, its length and a budget that keeps the walk short.
	std::vector<Variant> segment() {
		double ax, az;
		if (v_.chance(0.8)) {
			ax = v_.uniform(-2e5, 2e5);
			az = v_.uniform(-2e5, 2e5);
		} else if (v_.chance(0.5)) {
			// Starts within 30000 of the limit on either side of the origin. Lengths reach 10^4.5,
			// about 31600, so a segment can cross the limit on its way.
			ax = (v_.chance(0.5) ? -1.0 : 1.0) * (COORDINATE_LIMIT - v_.uniform(0.0, 3e4));
			az = v_.chance(0.5) ? v_.uniform(-2e5, 2e5) : (v_.chance(0.5) ? -1.0 : 1.0) * COORDINATE_LIMIT;
		} else {
			ax = v_.coordinate();
			az = v_.coordinate();
		}
		const double length = std::pow(10.0, v_.uniform(-1.0, 4.5));
		const double angle = v_.uniform(0.0, 6.283185307179586);
		const double bx = ax + length * std::cos(angle), bz = az + length * std::sin(angle);
		const bool plain = v_.chance(0.93);
		const Variant a = plain ? Variant(pair(ax, az)) : Variant(v_.packed());
		const Variant b = plain ? Variant(pair(bx, bz)) : Variant(v_.packed());
		const bool true_length = v_.chance(0.8);
		// The same expression as in bounded_walk(), which compares the two lengths for exact
		// equality; another way of computing it could differ in the last bit and cost the walk its
		// large budget.
		const double given = true_length ? std::hypot(bx - ax, bz - az) : (v_.chance(0.5) ? v_.real() : 0.0);
		int64_t budget = v_.between(-2, 300);
		if (v_.chance(0.1)) {
			budget = v_.pick(std::vector<int64_t>{ I64_MIN, -1, 0, 1, I64_MAX });
		} else if (v_.chance(0.05) && plain && true_length) {
			// Allowed only with plain end points and the true length. bounded_walk() tests these
			// conditions again, because shake() may have changed the list since.
			budget = I64_MAX - 1; // the walk ends on its own
		}
		return { a, b, given, budget };
	}

	// The budget is the caller's bound on the walk: a large one only for a short
	// segment given with its true length, so that every walk ends soon.
	static void bounded_walk(std::vector<Variant> &p_args) {
		// The list is partition, two end points, length and budget. It may come from shake(), so
		// nothing about it is certain: a wrong count or a budget of an unusable type is refused by
		// the binding anyway, and a budget up to 5000 is small enough to leave alone.
		if (p_args.size() != 5 || !accepts(Variant::INT, p_args[4].get_type()) ||
				static_cast<int64_t>(p_args[4]) <= 5000) {
			return;
		}
		const auto plain = [](const Variant &p) {
			return p.get_type() == Variant::PACKED_FLOAT64_ARRAY && p.packed_float64_ref().size() == 2 &&
					std::isfinite(p.packed_float64_ref()[0]) && std::isfinite(p.packed_float64_ref()[1]);
		};
		if (plain(p_args[1]) && plain(p_args[2]) && accepts(Variant::FLOAT, p_args[3].get_type())) {
			const PackedFloat64Array &a = p_args[1].packed_float64_ref(), &b = p_args[2].packed_float64_ref();
			const double length = static_cast<double>(p_args[3]);
			if (length == std::hypot(b[0] - a[0], b[1] - a[1]) && length <= 1e5) {
				return;
			}
		}
		p_args[4] = int64_t{ 300 };
	}

	std::vector<Variant> terrain_args(const TerrainSlot &p_slot, const std::string &p_method) {
		const auto size = [&] { return v_.chance(0.85) ? (v_.chance(0.5) ? int64_t{ 1 } : int64_t{ 6 }) : v_.integer(); };
		if (p_method == "configure") {
			// The profile sometimes goes in as a StringName, which the binding converts;
			// terrain_answer() therefore compares it as a String.
			const Variant profile = v_.chance(0.8) ? Variant(PROFILE) : (v_.chance(0.3) ? Variant(StringName(PROFILE)) : Variant(v_.string()));
			Variant palette = test_support::palette();
			if (v_.chance(0.3)) {
				palette = v_.chance(0.5) ? v_.mutated_palette() : v_.packed();
			}
			return { terrain_seed(), v_.chance(0.8) ? 75000.0 : v_.real(), v_.chance(0.85) ? false : v_.chance(0.5), profile,
				palette };
		}
		if (p_method == "raw_sample" || p_method == "raw_jet") {
			return { v_.coordinate(), v_.coordinate() };
		}
		if (p_method == "raw_row") {
			int64_t count = v_.between(1, 4);
			if (v_.chance(0.15)) {
				// By the rule in terrain_answer() a row may have 1 to 2049 points, so 2048 and
				// 2049 are inside, while 0 and 2050 each miss by one.
				count = v_.pick(std::vector<int64_t>{ 0, -1, 2050, I64_MIN, I64_MAX, 2049, 2048 });
			}
			double spacing = v_.chance(0.7) ? v_.uniform(0.5, 500.0) : v_.real();
			double x0 = v_.coordinate();
			if (count > 64 && v_.chance(0.9)) {
				x0 = NaN; // long rows mostly refused, so the run stays short
			}
			return { x0, v_.coordinate(), count, spacing };
		}
		if (p_method == "controls") {
			return { v_.coordinate(), v_.coordinate(), size() };
		}
		if (p_method == "range_geometry") {
			const int64_t halo = v_.chance(0.85) ? (v_.chance(0.5) ? int64_t{ 6 } : int64_t{ 10 }) : v_.integer();
			return { v_.coordinate(), v_.coordinate(), size(), halo };
		}
		if (p_method == "open_canonical_runs") {
			std::vector<Variant> args = { partition(p_slot.seed.value_or(v_.integer())) };
			for (const Variant &a : segment()) {
				args.push_back(a);
			}
			return args;
		}
		// Methods without a branch above, such as identity and clear_cache, are called with no
		// arguments.
		return {};
	}

	// The failure shape of the terrain class.
	void terrain_failure_shape(const Call &p_call, const Dictionary &p_d) {
		EXPECT_EQ(keys_of(p_d), (std::vector<std::string>{ "ok", "known", "status", "reason" })) << p_call;
		EXPECT_TRUE(same(p_d.get("known", Variant()), Variant(false))) << p_call;
		EXPECT_TRUE(same(p_d.get("status", Variant()), Variant("UNKNOWN"))) << p_call;
		EXPECT_TRUE(is_code(p_d.get("reason", Variant()))) << p_call;
	}

	bool finite_values(const Variant &p_values, int64_t p_size) {
		if (p_values.get_type() != Variant::PACKED_FLOAT64_ARRAY || p_values.packed_float64_ref().size() != p_size) {
			return false;
		}
		for (int64_t k = 0; k < p_size; ++k) {
			if (!std::isfinite(p_values.packed_float64_ref()[k])) {
				return false;
			}
		}
		return true;
	}

	void terrain_step(bool p_worker) {
		// A name listed several times is drawn that much more often: raw_sample has 3 of the 18
		// entries, controls has 1.
		static const std::vector<std::string> methods = { "raw_sample", "raw_sample", "raw_sample", "raw_jet", "raw_jet",
			"raw_row", "raw_row", "controls", "range_geometry", "range_geometry", "configure", "configure", "identity",
			"clear_cache", "clear_cache", "open_canonical_runs", "open_canonical_runs", "reclaim_allocator" };
		TerrainSlot &slot = terrain();
		std::string name = v_.pick(methods);
		if (name == "reclaim_allocator" && v_.chance(0.7)) {
			name = "identity"; // trimming the heap is slow; seldom
		}
		std::vector<Variant> args = shake(terrain_args(slot, name));
		// Comes after shake(), so a budget that was swapped in there is bounded as well.
		if (name == "open_canonical_runs") {
			bounded_walk(args);
		}
		const Call c = invoke(slot.object, TERRAIN, name, std::move(args), p_worker);
		if (ran(c)) {
			terrain_answer(slot, c);
		}
		// A failed check ends the run at this step; a probe now could only add a second report of
		// the same trouble.
		if (testing::Test::HasFailure()) {
			return;
		}
		// The probe also follows calls the binding refused, since those must leave the object as
		// it was.
		terrain_probe(slot);
	}

	// Predicts the answer from the slot's seed and the arguments. It may only be called once ran()
	// was true, because it indexes and converts the arguments by the method's own layout. A
	// successful configure writes the seed to the slot; open_cursor() can pass a copy because
	// opening a walk changes nothing in it.
	void terrain_answer(TerrainSlot &p_slot, const Call &p_call) {
		const std::string &name = p_call.method;
		const Variant &r = p_call.result.value;
		const auto x = [&](size_t k) { return static_cast<double>(p_call.args[k]); };
		if (name == "identity") {
			const Dictionary d = as_dict(r);
			EXPECT_EQ(d.size(), 6) << p_call;
			EXPECT_TRUE(same(d.get("configured", Variant()), Variant(p_slot.seed.has_value()))) << p_call;
			return;
		}
		if (name == "reclaim_allocator") {
			const Dictionary d = as_dict(r);
			// The same call is expected to be carried out on the worker and refused on the calling
			// thread, so the answer turns on where it ran.
			EXPECT_TRUE(same(d.get("attempted", Variant()), Variant(p_call.worker))) << p_call;
			EXPECT_TRUE(same(d.get("status", Variant()), Variant(p_call.worker ? "COMPLETED" : "REFUSED"))) << p_call;
			return;
		}
		if (name == "clear_cache") {
			return;
		}
		if (name == "open_canonical_runs") {
			if (!p_slot.seed) {
				EXPECT_EQ(r.get_type(), Variant::NIL) << p_call;
				return;
			}
			EXPECT_EQ(r.get_type(), Variant::OBJECT) << p_call;
			if (r.get_type() == Variant::OBJECT) {
				EXPECT_EQ(engine().class_of(static_cast<godot::Object *>(r)), RUNS) << p_call;
				// The same opening on another terrain object of the seed is the reference.
				const Variant reference = good(reference_terrain(*p_slot.seed), "open_canonical_runs", p_call.args);
				add_cursor(CursorSlot{ r, reference, 0, Dictionary() });
			}
			return;
		}
		const Dictionary d = as_dict(r);
		const Variant ok = d.get("ok", Variant());
		ASSERT_EQ(ok.get_type(), Variant::BOOL) << p_call;
		if (name == "configure") {
			const bool was = p_slot.seed.has_value();
			const Variant &profile = p_call.args[3];
			const PackedFloat64Array palette = p_call.args[4]; // an Array converts entry by entry
			const bool shape = static_cast<double>(p_call.args[1]) == 75000.0 && !static_cast<bool>(p_call.args[2]) &&
					String(profile) == String(PROFILE) && palette.size() == 32;
			const bool palette_ok = shape && same(Variant(palette), Variant(test_support::palette()));
			// The cases stand in the order of the object's own checks. A configured object refuses
			// even the configuration it already has, and a wrong shape is reported before a wrong
			// palette, so a bad palette with spacing values other than 75000.0 still gives
			// unsupported_configuration.
			const char *expected = was ? "immutable_context_already_configured"
					: !shape		   ? "unsupported_configuration"
					: !palette_ok	   ? "palette_bits_mismatch"
									   : "";
			if (*expected) {
				EXPECT_FALSE(static_cast<bool>(ok)) << p_call;
				terrain_failure_shape(p_call, d);
				EXPECT_EQ(reason_of(d), expected) << p_call;
			} else {
				EXPECT_TRUE(static_cast<bool>(ok)) << p_call;
				// Only a success changes the slot. The seed is stored as converted to INT, since
				// it may have been passed as a BOOL or FLOAT.
				p_slot.seed = static_cast<int64_t>(p_call.args[0]);
			}
			return;
		}
		if (!static_cast<bool>(ok)) {
			terrain_failure_shape(p_call, d);
			const std::string why = reason_of(d);
			if (name == "raw_row") {
				const int64_t count = static_cast<int64_t>(p_call.args[2]);
				const double spacing = x(3);
				// The shape is judged before the configuration, so an unconfigured object answers
				// invalid_row_shape to a count of 0. A configured object may still refuse a
				// well-shaped row; then only the form of the failure is checked.
				const bool shape = count >= 1 && count <= 2049 && std::isfinite(spacing) && spacing > 0.0;
				if (!shape) {
					EXPECT_EQ(why, "invalid_row_shape") << p_call;
				} else if (!p_slot.seed) {
					EXPECT_EQ(why, "context_unconfigured") << p_call;
				}
				return;
			}
			// The other sampling methods all take the position as their first two arguments. A
			// missing configuration is reported before a bad coordinate, and within 1e6 of the
			// origin a refusal has to be explained by size or halo. Farther out any well-formed
			// reason passes.
			if (!p_slot.seed) {
				EXPECT_EQ(why, "context_unconfigured") << p_call;
			} else if (!std::isfinite(x(0)) || !std::isfinite(x(1))) {
				EXPECT_EQ(why, "nonfinite_coordinate") << p_call;
			} else if (std::fabs(x(0)) < 1e6 && std::fabs(x(1)) < 1e6) {
				// Near the origin only the size and halo checks refuse.
				const auto size_ok = [&] {
					// Read only when called: raw_sample and raw_jet have two arguments, and the
					// tests of the name come first below, so index 2 is never touched for them.
					const int64_t size = static_cast<int64_t>(p_call.args[2]);
					return size == 1 || size == 6;
				};
				if (name == "controls" && !size_ok()) {
					EXPECT_EQ(why, "unsupported_jet_size") << p_call;
				} else if (name == "range_geometry" && !size_ok()) {
					EXPECT_EQ(why, "jet_size") << p_call;
				} else if (name == "range_geometry" && static_cast<int64_t>(p_call.args[3]) != 6 &&
						static_cast<int64_t>(p_call.args[3]) != 10) {
					EXPECT_EQ(why, "unsupported_halo") << p_call;
				} else {
					ADD_FAILURE() << "a point near the origin failed" << p_call;
				}
			}
			return;
		}
		EXPECT_TRUE(p_slot.seed.has_value()) << p_call;
		if (name == "raw_sample" || name == "raw_jet") {
			const int64_t n = name == "raw_sample" ? 2 : 6;
			EXPECT_EQ(keys_of(d), (std::vector<std::string>{ "ok", "values" })) << p_call;
			EXPECT_TRUE(finite_values(d.get("values", Variant()), n)) << p_call;
			// The value-only height is the jet's value entry, bit for bit.
			if (v_.chance(0.3)) {
				const std::string other = name == "raw_sample" ? "raw_jet" : "raw_sample";
				const Dictionary o = as_dict(good(p_slot.object, other, p_call.args));
				if (ok_of(o)) {
					EXPECT_EQ(bits(d["values"].packed_float64_ref()[0]), bits(o["values"].packed_float64_ref()[0]))
							<< p_call << "\n  " << other << " " << show(o);
				} else {
					// The other method may refuse a point this one answered, because it checks
					// outputs of its own. No other reason is accepted, as position and
					// configuration are the same.
					EXPECT_EQ(reason_of(o), "nonfinite_output") << p_call << "\n  " << other << " " << show(o);
				}
			}
		} else if (name == "raw_row") {
			const int64_t count = static_cast<int64_t>(p_call.args[2]);
			// Every point takes two entries, the pair raw_sample gives, so a count of 4 must
			// answer 8 values.
			EXPECT_TRUE(finite_values(d.get("values", Variant()), 2 * count)) << p_call;
			if (v_.chance(0.3)) {
				// Point 0 of the row is raw_sample at (x0, z).
				const Dictionary o = as_dict(good(p_slot.object, "raw_sample", { p_call.args[0], p_call.args[1] }));
				ASSERT_TRUE(ok_of(o)) << p_call << "\n  raw_sample " << show(o);
				const PackedFloat64Array &row = d["values"].packed_float64_ref();
				EXPECT_EQ(bits(row[0]), bits(o["values"].packed_float64_ref()[0])) << p_call;
				EXPECT_EQ(bits(row[1]), bits(o["values"].packed_float64_ref()[1])) << p_call;
			}
		} else if (name == "controls") {
			const int64_t size = static_cast<int64_t>(p_call.args[2]);
			const Dictionary fields = as_dict(d.get("values", Variant()));
			EXPECT_EQ(fields.size(), 16) << p_call;
			if (v_.chance(0.3)) {
				// Size 1 is entry 0 of size 6.
				const Dictionary o = as_dict(good(p_slot.object, "controls", { p_call.args[0], p_call.args[1], int64_t{ size == 1 ? 6 : 1 } }));
				if (ok_of(o)) {
					const Dictionary of = as_dict(o["values"]);
					ASSERT_EQ(of.size(), fields.size()) << p_call;
					for (int64_t k = 0; k < fields.size(); ++k) {
						// one is the size 1 answer and six the size 6 answer, whichever of them
						// the random call asked for, so the comparison below is written once.
						const Variant &one = size == 1 ? fields.value_at(k) : of.value_at(k);
						const Variant &six = size == 1 ? of.value_at(k) : fields.value_at(k);
						ASSERT_EQ(one.get_type(), Variant::FLOAT) << p_call;
						ASSERT_TRUE(finite_values(six, 6)) << p_call;
						EXPECT_EQ(bits(static_cast<double>(one)), bits(six.packed_float64_ref()[0]))
								<< p_call << "\n  field " << show(fields.key_at(k));
					}
				} else {
					EXPECT_EQ(reason_of(o), "nonfinite_output") << p_call << "\n  other size " << show(o);
				}
			}
		} else if (name == "range_geometry") {
			const int64_t size = static_cast<int64_t>(p_call.args[2]);
			for (const char *key : { "height", "occupied", "crest" }) {
				EXPECT_TRUE(finite_values(d.get(key, Variant()), size)) << p_call << " " << key;
			}
			// Halo 6 and halo 10 agree while node positions round by much less than
			// the extra nodes of halo 10 lie beyond the reach (ulp(x) below 8192 m).
			if (std::fabs(x(0)) < 1e19 && std::fabs(x(1)) < 1e19 && v_.chance(0.3)) {
				const int64_t halo = static_cast<int64_t>(p_call.args[3]);
				const Variant o = good(p_slot.object, "range_geometry", { p_call.args[0], p_call.args[1], p_call.args[2], int64_t{ halo == 6 ? 10 : 6 } });
				EXPECT_TRUE(same(r, o)) << p_call << "\n  other halo " << show(o);
			}
		}
	}

	// A known good call still answers as on a fresh object in the same state.
	void terrain_probe(TerrainSlot &p_slot) {
		// Three fixed points and four methods give at most twelve cached answers for a seed, so
		// most probes need no new object. Seventeen probes in twenty use raw_sample; the other
		// methods take one each.
		static const std::vector<std::vector<Variant>> points = { { 1200.5, -340.0 }, { -51234.25, 88000.0 },
			{ 3.0e5, -2.5e5 } };
		const std::vector<Variant> &at = v_.pick(points);
		std::string method = "raw_sample";
		std::vector<Variant> args = at;
		const int k = v_.below(20);
		if (k == 0) {
			method = "range_geometry";
			args = { at[0], at[1], int64_t{ 6 }, int64_t{ 10 } };
		} else if (k == 1) {
			method = "controls";
			args = { at[0], at[1], int64_t{ 1 } };
		} else if (k == 2) {
			method = "raw_jet";
		}
		// Holds for unconfigured slots too: there both objects have to give the same refusal,
		// which still counts as a result for good().
		const Variant answer = good(p_slot.object, method, args);
		const Variant fresh = fresh_answer(p_slot, method, args);
		EXPECT_TRUE(same(answer, fresh)) << "probe " << method << "(" << show(args[0]) << ", " << show(args[1])
										 << ") after call #" << calls_ << "\n  answered " << show(answer)
										 << "\n  fresh    " << show(fresh);
	}

	// ---- cursors ----

	void add_cursor(CursorSlot p_slot) {
		if (cursors_.size() < 6) {
			cursors_.push_back(std::move(p_slot));
		} else {
			cursors_[static_cast<size_t>(v_.below(6))] = std::move(p_slot);
		}
	}

	void open_cursor() {
		if (v_.chance(0.15)) {
			// A cursor created directly was never given a segment. Both twins are made the same
			// way, so they should also fail the same way.
			add_cursor(CursorSlot{ make(RUNS), make(RUNS), 0, Dictionary() });
			return;
		}
		// Opened by a configured terrain object.
		TerrainSlot t = terrain();
		// t is a copy, so lending it a reference terrain leaves the unconfigured slot in terrains_
		// as it is.
		if (!t.seed) {
			const int64_t seed = terrain_seed();
			t = TerrainSlot{ reference_terrain(seed), seed };
		}
		std::vector<Variant> args = terrain_args(t, "open_canonical_runs");
		bounded_walk(args);
		const Call c = invoke(t.object, TERRAIN, "open_canonical_runs", std::move(args), false);
		if (ran(c)) {
			terrain_answer(t, c);
		}
	}

	// Answers null only when no cursor could be opened. The pointer goes into cursors_, so it is
	// good until that vector changes and is used within a single step.
	CursorSlot *cursor() {
		if (cursors_.size() < 6) {
			open_cursor();
		}
		if (cursors_.empty()) {
			return nullptr;
		}
		CursorSlot *slot = &cursors_[static_cast<size_t>(v_.below(static_cast<int>(cursors_.size())))];
		// A walk that has ended is seldom worth more pulls.
		const bool ended = slot->pulls > 0 && (!static_cast<bool>(slot->last.get("ready", true)) || static_cast<bool>(slot->last.get("done", false)));
		// A cursor goes after 40 pulls, or with even odds once it has ended and was pulled more
		// than twice. That leaves some pulls past the end, which have to match the reference as
		// well.
		if ((ended && slot->pulls > 2 && v_.chance(0.5)) || slot->pulls >= 40) {
			*slot = std::move(cursors_.back());
			cursors_.pop_back();
			return cursor();
		}
		return slot;
	}

	// Asks the reference and not the object under test, so a wrong answer cannot excuse itself.
	// Before the first pull a failed opening shows as empty inputs in identity; later the ready
	// flag of the last packet tells.
	bool cursor_failed(CursorSlot &p_slot) {
		if (p_slot.pulls > 0) {
			return !static_cast<bool>(p_slot.last.get("ready", true));
		}
		return as_dict(as_dict(good(p_slot.reference, "identity")).get("inputs", Variant())).is_empty();
	}

	void cursor_step(bool p_worker) {
		static const std::vector<std::string> methods = { "next_run", "next_run", "next_run", "next_run", "scalar_packet",
			"scalar_packet", "begin_pull", "begin_pull", "end_pull", "identity" };
		CursorSlot *slot = cursor();
		if (!slot) {
			return;
		}
		const std::string name = v_.pick(methods);
		std::vector<Variant> args;
		if (name == "begin_pull") {
			args = { v_.chance(0.5) };
		} else if (name == "scalar_packet") {
			const Dictionary inputs = as_dict(as_dict(good(slot->reference, "identity")).get("inputs", Variant()));
			if (!inputs.is_empty() && v_.chance(0.7)) {
				const PackedFloat64Array a = inputs["a_f64"], b = inputs["b_f64"];
				const double t = v_.uniform(0.0, 1.0);
				// A point on the segment, with t running from 0 at a_f64 to 1 at b_f64, apart from
				// rounding. The other branch gives points with no relation to the walk.
				args = { a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t };
			} else {
				args = { v_.coordinate(), v_.coordinate() };
			}
		}
		const Variant object = slot->object, reference = slot->reference;
		// Settled before the call, so what is expected of begin_pull and scalar_packet rests on
		// nothing the call itself did.
		const bool failed_before = cursor_failed(*slot);
		const Call c = invoke(object, RUNS, name, shake(args), p_worker);
		// A refused next_run must not have advanced the cursor, so the reference is not pulled
		// either and the two stay in step.
		if (!ran(c)) {
			return;
		}
		const Variant &r = c.result.value;
		if (name == "next_run") {
			// One pull here for each accepted pull on the object. A difference then means that
			// begin_pull, end_pull, a query or the other thread disturbed the walk.
			slot->last = as_dict(good(reference, "next_run"));
			slot->pulls += 1;
			EXPECT_TRUE(same(r, Variant(slot->last))) << c << "\n  reference " << show(Variant(slot->last));
			const Dictionary d = as_dict(r);
			EXPECT_EQ(d.size(), 9) << c;
			if (!static_cast<bool>(d.get("ready", true))) {
				EXPECT_TRUE(is_code(d.get("failure_reason", Variant()))) << c;
			}
		} else if (name == "begin_pull") {
			EXPECT_TRUE(same(r, Variant(!failed_before))) << c;
		} else if (name == "identity" || name == "scalar_packet") {
			const Variant o = good(reference, name, c.args);
			EXPECT_TRUE(same(r, o)) << c << "\n  reference " << show(o);
			if (name == "scalar_packet") {
				const Dictionary d = as_dict(r);
				if (!ok_of(d)) {
					EXPECT_TRUE(is_code(d.get("reason", Variant()))) << c;
				}
				if (failed_before) {
					EXPECT_EQ(reason_of(d), "canonical_scalar_input") << c;
				}
			}
		}
	}

	// ---- owner kernel ----

	static KernelConfig config_of(const KernelSlot &p_k) { return { p_k.seed, bits(p_k.size), p_k.bin_union }; }

	// A healthy kernel of the configuration, served by the main thread.
	Variant reference_kernel(const KernelConfig &p_config) {
		// The key holds the size as bits, so two configurations match only for the very same
		// double, and bit_cast brings it back unchanged for configure.
		auto it = reference_kernels_.find(p_config);
		if (it == reference_kernels_.end()) {
			Variant k = make(KERNEL);
			const Variant answer = good(k, std::get<2>(p_config) ? "configure_bin_union" : "configure",
					{ std::get<0>(p_config), std::bit_cast<double>(std::get<1>(p_config)) });
			EXPECT_TRUE(ok_of(answer)) << show(answer);
			it = reference_kernels_.emplace(p_config, k).first;
		}
		return it->second;
	}

	// Asks the reference kernel; one that failed is replaced for the next caller.
	Variant reference_query(const KernelConfig &p_config, const std::string &p_method, const std::vector<Variant> &p_args) {
		const Variant answer = good(reference_kernel(p_config), p_method, p_args);
		if (!ok_of(answer)) {
			// One refusal makes a kernel fail for good. Left in the map, it would answer that old
			// reason to every later question.
			reference_kernels_.erase(p_config);
		}
		return answer;
	}

	double kernel_size() {
		const int k = v_.below(10);
		if (k < 5) {
			return v_.uniform(8000.0, 32000.0);
		}
		if (k < 8) {
			return v_.pick(std::vector<double>{ 8000.0, 32000.0, 16000.0 });
		}
		// The nearest doubles outside 8000 to 32000 check that the range ends exactly there; NaN
		// checks that no comparison lets it through.
		return v_.chance(0.5) ? v_.real() : v_.pick(std::vector<double>{ std::nextafter(8000.0, 0.0), std::nextafter(32000.0, INF), NaN });
	}

	KernelSlot &kernel() {
		// A kernel made on the worker has to be configured there as well, because it refuses other
		// threads. Fifteen in a hundred stay unconfigured, so the not-ready path is met too.
		const auto fresh = [&] {
			KernelSlot s;
			s.on_worker = v_.chance(0.1);
			s.object = make(KERNEL, s.on_worker);
			if (v_.chance(0.85)) {
				s.seed = terrain_seed();
				s.size = v_.chance(0.5) ? v_.pick(std::vector<double>{ 16000.0, 8000.0 }) : v_.uniform(8000.0, 32000.0);
				s.bin_union = v_.chance(0.4);
				const Call c = invoke(s.object, KERNEL, s.bin_union ? "configure_bin_union" : "configure", { s.seed, s.size }, s.on_worker);
				EXPECT_TRUE(ran(c) && ok_of(c.result.value)) << c;
				s.has_owner = true;
			}
			return s;
		};
		if (kernels_.size() < 5) {
			kernels_.push_back(fresh());
			return kernels_.back();
		}
		KernelSlot &slot = kernels_[static_cast<size_t>(v_.below(5))];
		// A failed kernel has one answer left, so half the time it is replaced. The other half
		// goes on calling it and checks that it stays failed.
		if ((!slot.failure.empty() && v_.chance(0.5)) || v_.chance(0.01)) {
			slot = fresh();
		}
		return slot;
	}

	// A site Dictionary of the kernel's model, or one a key away from it.
	Dictionary kernel_site(const KernelConfig &p_config) {
		static const std::vector<int64_t> edges = { 2147483647, 2147483646, -2147483648, -2147483647 };
		const int64_t ix = v_.chance(0.1) ? v_.pick(edges) : v_.between(-3, 3);
		const int64_t iz = v_.chance(0.1) ? v_.pick(edges) : v_.between(-3, 3);
		// If the reference refuses the indices, value is missing and the site comes out as an
		// empty Dictionary, which still serves as a bad argument.
		Dictionary site = as_dict(as_dict(reference_query(p_config, "site", { ix, iz })).get("value", Variant()));
		if (v_.chance(0.5)) {
			site = v_.mutated(site);
		}
		return site;
	}

	Array kernel_planes(const KernelConfig &p_config) {
		auto it = kernel_planes_.find(p_config);
		if (it == kernel_planes_.end()) {
			const Dictionary site = as_dict(as_dict(reference_query(p_config, "site", { int64_t{ 1 }, int64_t{ -1 } })).get("value", Variant()));
			const Variant planes = as_dict(reference_query(p_config, "planes", { site })).get("value", Variant());
			it = kernel_planes_.emplace(p_config, planes.get_type() == Variant::ARRAY ? planes.array_ref() : Array()).first;
		}
		// The copy is deep because the changes below reach into the planes, and the cached set has
		// to stay intact for later calls.
		Array planes = it->second.duplicate(true);
		// Every change below picks one of 24 planes. A set of another size, such as the empty one
		// left by a refused query, is passed on as it is.
		if (planes.size() == 24 && v_.chance(0.6)) {
			const int64_t k = v_.below(24);
			switch (v_.below(5)) {
				case 0:
					planes[k] = v_.mutated(planes[k].dictionary_ref());
					break;
				case 1:
					planes[k] = v_.any(1);
					break;
				case 2:
					planes.push_back(planes[k]);
					break;
				case 3:
					// below(24) gives 0 to 23, so the list always loses at least one plane.
					planes.resize(v_.below(24));
					break;
				default:
					planes[k] = v_.mutated(v_.mutated(planes[k].dictionary_ref()));
					break;
			}
		}
		return planes;
	}

	std::vector<Variant> kernel_args(const KernelSlot &p_k, const std::string &p_method) {
		// Sites, planes and owners are taken from a reference kernel, which needs some
		// configuration. Without an owner seed 0 and size 16000 stand in; the kernel is expected
		// to refuse the call whatever they lead to.
		const KernelConfig config = p_k.has_owner ? config_of(p_k) : KernelConfig{ 0, bits(16000.0), false };
		if (p_method == "configure" || p_method == "configure_bin_union") {
			return { terrain_seed(), kernel_size() };
		}
		if (p_method == "enclose_span" || p_method == "enclose_bin_union") {
			const bool far = v_.chance(0.15);
			const double ax = far ? v_.coordinate() : v_.uniform(-5e4, 5e4), az = far ? v_.coordinate() : v_.uniform(-5e4, 5e4);
			const double length = std::pow(10.0, v_.uniform(-1.0, 3.0)), angle = v_.uniform(0.0, 6.283185307179586);
			const double bx = ax + length * std::cos(angle), bz = az + length * std::sin(angle);
			double lo = 0.0, hi = 1.0;
			if (v_.chance(0.4)) {
				lo = v_.uniform(0.0, 1.0);
				hi = v_.uniform(lo, 1.0);
			} else if (v_.chance(0.2)) {
				lo = v_.real();
				hi = v_.real();
			}
			int64_t owner = v_.integer();
			if (v_.chance(0.6)) {
				// The owner at the start point is a likely match for the span, while a random id
				// hardly ever is. If the lookup is refused, the id falls back to 0.
				const Dictionary found = as_dict(as_dict(reference_query(config, "lookup", { ax, az, false })).get("value", Variant()));
				owner = static_cast<int64_t>(found.get("id", int64_t{ 0 }));
			}
			const Variant a = v_.chance(0.9) ? Variant(pair(ax, az)) : Variant(v_.packed());
			const Variant b = v_.chance(0.9) ? Variant(pair(bx, bz)) : Variant(v_.packed());
			return { a, b, lo, hi, owner };
		}
		if (p_method == "lerp") {
			return { v_.real(), v_.real(), v_.chance(0.5) ? v_.uniform(0.0, 1.0) : v_.real() };
		}
		if (p_method == "scalar") {
			return { v_.string(), v_.chance(0.7) ? v_.uniform(-10.0, 10.0) : v_.real(), v_.chance(0.7) ? v_.uniform(-10.0, 10.0) : v_.real() };
		}
		if (p_method == "unit") {
			return { v_.integer(), v_.integer(), v_.integer() };
		}
		if (p_method == "continental") {
			return { v_.chance(0.7) ? v_.uniform(-50.0, 50.0) : v_.real(), v_.chance(0.7) ? v_.uniform(-50.0, 50.0) : v_.real() };
		}
		if (p_method == "site") {
			return { v_.chance(0.6) ? v_.between(-100, 100) : v_.integer(), v_.chance(0.6) ? v_.between(-100, 100) : v_.integer() };
		}
		// Stands before the general lookup branch below and takes a tenth of its calls; the rest
		// fall through to it.
		if (p_method == "lookup" && v_.chance(0.1)) {
			// Warped coordinates beside the int32 edge of the cell indices.
			const double edge = v_.pick(std::vector<double>{ 2147483647.0, 2147483646.5, -2147483648.0, -2147483647.5 });
			return { edge + v_.uniform(-1.0, 1.0), v_.uniform(-3.0, 3.0), true };
		}
		if (p_method == "unwarp") {
			return { v_.chance(0.7) ? v_.uniform(-50.0, 50.0) : v_.real(), v_.chance(0.7) ? v_.uniform(-50.0, 50.0) : v_.real() };
		}
		if (p_method == "warp" || p_method == "jacobian") {
			return { v_.coordinate(), v_.coordinate() };
		}
		if (p_method == "lookup") {
			const bool warped = v_.chance(0.3);
			if (warped) {
				return { v_.chance(0.7) ? v_.uniform(-50.0, 50.0) : v_.real(), v_.chance(0.7) ? v_.uniform(-50.0, 50.0) : v_.real(), true };
			}
			return { v_.coordinate(), v_.coordinate(), false };
		}
		if (p_method == "potential") {
			return { kernel_site(config), v_.chance(0.7) ? v_.uniform(-3.0, 3.0) : v_.real(), v_.chance(0.7) ? v_.uniform(-3.0, 3.0) : v_.real() };
		}
		if (p_method == "planes") {
			return { kernel_site(config) };
		}
		if (p_method == "clearance") {
			return { kernel_planes(config), v_.chance(0.7) ? v_.uniform(-1.0, 1.0) : v_.real(), v_.chance(0.7) ? v_.uniform(-1.0, 1.0) : v_.real() };
		}
		return {};
	}

	void kernel_step() {
		static const std::vector<std::string> methods = { "configure", "configure_bin_union", "enclose_bin_union",
			"identity", "lerp", "scalar", "unit", "continental", "site", "warp", "unwarp", "jacobian", "lookup",
			"potential", "planes", "clearance", "enclose_span", "enclose_span", "enclose_bin_union", "lookup", "planes",
			"potential", "clearance" };
		KernelSlot &k = kernel();
		std::string name = v_.pick(methods);
		// rfind with position 0 tests for the prefix. Configuring a second time makes a kernel
		// fail for good, so six in ten of these draws become warp, and kernels stay healthy long
		// enough to be tested.
		if (name.rfind("configure", 0) == 0 && v_.chance(0.6)) {
			name = "warp";
		}
		// A foreign thread now and then; the worker serves the kernels it created.
		const bool worker = k.on_worker ? v_.chance(0.7) : v_.chance(0.05);
		// Both directions count: the worker calling a kernel of the main thread, and the main
		// thread calling one of the worker's.
		const bool foreign = worker != k.on_worker;
		const Call c = invoke(k.object, KERNEL, name, shake(kernel_args(k, name)), worker);
		if (ran(c)) {
			kernel_answer(k, c, foreign);
		}
		if (testing::Test::HasFailure()) {
			return;
		}
		kernel_state(k);
	}

	// Goes through the refusals by precedence: wrong thread, then a standing failure, then the
	// configuration. A call from a foreign thread leaves the slot unchanged, while a refusal on
	// the serving thread is written to failure, because the kernel keeps it. A change in that
	// order in the library has to be followed here.
	void kernel_answer(KernelSlot &p_k, const Call &p_call, bool p_foreign) {
		const std::string &name = p_call.method;
		const Dictionary d = as_dict(p_call.result.value);
		if (name == "identity") {
			if (p_foreign) {
				EXPECT_TRUE(same(d, kernel_foreign_identity())) << p_call;
			} else {
				kernel_identity(p_k, d, p_call);
			}
			return;
		}
		if (p_foreign) {
			EXPECT_TRUE(same(d, kernel_failure("owner_kernel_thread_changed"))) << p_call;
			return;
		}
		if (!p_k.failure.empty()) {
			EXPECT_TRUE(same(d, kernel_failure(p_k.failure))) << p_call;
			return;
		}
		if (name == "configure" || name == "configure_bin_union") {
			if (p_k.has_owner) {
				EXPECT_TRUE(same(d, kernel_failure("owner_kernel_already_configured"))) << p_call;
				// A second configure does more than refuse: it puts a healthy kernel out of
				// service, and the owner it had stays visible in identity.
				p_k.failure = "owner_kernel_already_configured";
				return;
			}
			const double size = static_cast<double>(p_call.args[1]);
			// The range is written positively and then negated, so a NaN, for which both
			// comparisons are false, lands on the refusing side.
			if (!(8000.0 <= size && size <= 32000.0)) {
				EXPECT_TRUE(same(d, kernel_failure("owner_size_domain"))) << p_call;
				p_k.failure = "owner_size_domain";
				return;
			}
			EXPECT_TRUE(ok_of(d)) << p_call;
			p_k.has_owner = true;
			p_k.seed = static_cast<int64_t>(p_call.args[0]);
			p_k.size = size;
			p_k.bin_union = name == "configure_bin_union";
			kernel_identity(p_k, as_dict(d.get("value", Variant())), p_call);
			return;
		}
		if (!p_k.has_owner) {
			EXPECT_TRUE(same(d, kernel_failure("owner_kernel_not_ready"))) << p_call;
			// Asking too early is final as well. A configure that comes afterwards gets this same
			// reason, since the standing failure is checked before it.
			p_k.failure = "owner_kernel_not_ready";
			return;
		}
		// A healthy kernel answers what a kernel of the same configuration answers
		// that never saw the calls before.
		const Variant reference = reference_query(config_of(p_k), name, p_call.args);
		EXPECT_TRUE(same(d, reference)) << p_call << "\n  reference " << show(reference);
		if (!ok_of(d)) {
			EXPECT_EQ(d.size(), 2) << p_call;
			EXPECT_TRUE(is_code(d.get("reason", Variant()))) << p_call;
			p_k.failure = reason_of(d);
		}
	}

	static Dictionary kernel_failure(const std::string &p_reason) {
		Dictionary d;
		d["ok"] = false;
		d["reason"] = String(p_reason);
		return d;
	}

	static Dictionary kernel_foreign_identity() {
		Dictionary d;
		d["configured"] = false;
		d["failure"] = "owner_kernel_thread_changed";
		return d;
	}

	// Serves the identity call and the value of a successful configure alike, as both have the
	// same layout. An owner adds three keys to the ten that are there without one.
	void kernel_identity(const KernelSlot &p_k, const Dictionary &p_d, const Call &p_call) {
		EXPECT_EQ(p_d.size(), p_k.has_owner ? 13 : 10) << p_call;
		EXPECT_TRUE(same(p_d.get("configured", Variant()), Variant(p_k.has_owner))) << p_call;
		EXPECT_EQ(text(p_d.get("failure", Variant())), p_k.failure) << p_call;
		EXPECT_TRUE(same(p_d.get("environment_supported", Variant()), Variant(true))) << p_call;
		if (p_k.has_owner) {
			EXPECT_TRUE(same(p_d.get("seed", Variant()), Variant(p_k.seed))) << p_call;
			EXPECT_TRUE(same(p_d.get("size_m", Variant()), Variant(p_k.size))) << p_call;
			EXPECT_TRUE(same(p_d.get("crossing_subject", Variant()),
					Variant(p_k.bin_union ? "canonical-crossing-events-bin-union-f64-v3" : "canonical-crossing-events-outward-f64-v2")))
					<< p_call;
			// The test does not work out phase itself but takes it from a healthy kernel of the
			// same configuration. After a failure this comparison is left out.
			if (p_k.failure.empty()) {
				const Dictionary r = as_dict(good(reference_kernel(config_of(p_k)), "identity"));
				EXPECT_TRUE(same(p_d.get("phase", Variant()), r.get("phase", Variant()))) << p_call;
			}
		}
	}

	// After every call: identity on the serving thread shows the expected state,
	// and a healthy kernel still answers a fixed query as a fresh one does.
	void kernel_state(KernelSlot &p_k) {
		Variant id;
		// Asked on the serving thread, since from any other one identity shows the thread refusal
		// and nothing of the real state.
		const std::function<void()> job = [&] { id = good(p_k.object, "identity"); };
		if (p_k.on_worker) {
			worker_.run(job);
		} else {
			job();
		}
		const Dictionary d = as_dict(id);
		EXPECT_TRUE(same(d.get("configured", Variant()), Variant(p_k.has_owner))) << "after call #" << calls_ << " " << show(id);
		EXPECT_EQ(text(d.get("failure", Variant())), p_k.failure) << "after call #" << calls_ << " " << show(id);
		// Without an owner there is no probe: warp would itself make the kernel fail with
		// owner_kernel_not_ready, and the slot would no longer match it.
		if (!p_k.has_owner || !v_.chance(0.25)) {
			return;
		}
		const std::vector<Variant> at = { 1234.5, -987.25 };
		Variant answer;
		const std::function<void()> probe = [&] { answer = good(p_k.object, "warp", at); };
		if (p_k.on_worker) {
			worker_.run(probe);
		} else {
			probe();
		}
		const Variant expected = p_k.failure.empty() ? reference_query(config_of(p_k), "warp", at) : Variant(kernel_failure(p_k.failure));
		EXPECT_TRUE(same(answer, expected)) << "probe warp after call #" << calls_ << "\n  answered " << show(answer)
											<< "\n  expected " << show(expected);
	}

	// ---- calls that miss: unknown methods, methods of other classes, no object ----

	void stray_step(bool p_worker) {
		static const std::vector<const char *> classes = { NOISE, TERRAIN, RUNS, KERNEL };
		const char *cls = v_.pick(classes);
		switch (v_.below(5)) {
			case 0: {
				// A method of another class: unknown unless the class has one of that name.
				const host::ClassRecord *other = engine().find_class(v_.pick(classes));
				const std::string name = other->methods[static_cast<size_t>(v_.below(static_cast<int>(other->methods.size())))].name;
				if (argument_objects_.empty()) {
					return;
				}
				const Variant object = v_.pick(argument_objects_);
				// The pool mixes objects of different classes, so the class is asked from the
				// object; it need not be the one drawn in cls.
				const std::string own = engine().class_of(static_cast<godot::Object *>(object));
				const host::ClassRecord *mine = engine().find_class(own);
				if (mine && mine->find_method(name)) {
					return; // a real call, covered elsewhere
				}
				const Call c = invoke(object, own, name, { v_.any() }, p_worker);
				EXPECT_FALSE(c.result.ok) << c;
				EXPECT_TRUE(c.errors.empty()) << c;
				break;
			}
			case 1: {
				// No object at all.
				Variant none = v_.any();
				// A drawn object is swapped for NIL, because it might have an identity method and
				// answer.
				if (none.get_type() == Variant::OBJECT) {
					none = Variant();
				}
				const Call c = invoke(none, cls, "identity", {}, p_worker);
				EXPECT_FALSE(c.result.ok) << c;
				EXPECT_TRUE(c.errors.empty()) << c;
				break;
			}
			case 2: {
				std::vector<Variant> args;
				if (v_.chance(0.3)) {
					args.push_back(v_.any());
				}
				// reclaim_allocator can also be called without an object, and takes no arguments
				// in that form either. As with the instance call, it is carried out only on the
				// worker.
				host::CallResult r;
				const std::function<void()> job = [&] { r = engine().call_static(TERRAIN, "reclaim_allocator", args); };
				if (p_worker) {
					worker_.run(job);
				} else {
					job();
				}
				EXPECT_EQ(r.ok, args.empty()) << r.error;
				if (r.ok) {
					EXPECT_TRUE(same(as_dict(r.value).get("attempted", Variant()), Variant(p_worker))) << show(r.value);
				}
				EXPECT_TRUE(engine().take_errors().empty());
				break;
			}
			case 3: {
				const host::CallResult r = engine().call_static(cls, v_.chance(0.5) ? "identity" : "no_such_method", {});
				// Both names have to miss: identity is offered on instances, not as a static
				// method, and the other name does not exist. An unknown class must be refused too,
				// and none of this may print an engine error.
				EXPECT_FALSE(r.ok);
				EXPECT_FALSE(engine().create("TalmorNothing").ok);
				EXPECT_TRUE(engine().take_errors().empty());
				break;
			}
			default: {
				// A fresh object of any class answers identity.
				const Variant object = make(cls, p_worker);
				if (std::string(cls) == NOISE) {
					// The noise class is left out of the identity call; for it, being created
					// without error is the whole check.
					return;
				}
				const Call c = invoke(object, cls, "identity", {}, p_worker);
				EXPECT_TRUE(c.result.ok) << c;
				break;
			}
		}
	}

	uint64_t calls() const { return calls_; }

private:
	// ok and failed count only Dictionary answers with an "ok" or "ready" field, so together with
	// refused they need not add up to calls.
	struct Tally {
		int calls = 0, refused = 0, ok = 0, failed = 0;
		std::map<std::string, int> reasons;
	};
	Values v_;
	// One thread for the driver's whole life, so a kernel created on it can be served by that same
	// thread in later steps.
	Worker worker_;
	std::map<std::string, Tally> tally_;
	uint64_t calls_ = 0;
	std::vector<Variant> argument_objects_;
	std::vector<Variant> noise_;
	std::vector<TerrainSlot> terrains_;
	std::vector<CursorSlot> cursors_;
	std::vector<KernelSlot> kernels_;
	std::map<int64_t, Variant> reference_terrains_;
	std::map<std::tuple<int64_t, bool, std::string>, Variant> fresh_answers_;
	std::map<KernelConfig, Variant> reference_kernels_;
	std::map<KernelConfig, Array> kernel_planes_;
};

class HostRandomCalls : public test_support::LoadedLibrary<test_support::TerrainLibrary> {
protected:
	// Runs p_steps steps of p_step, stopping at the first failing call, then
	// checks that no object outlives the driver.
	// TALMOR_RANDOM_CALLS_SEED shifts every seed and TALMOR_RANDOM_CALLS_SCALE
	// multiplies the steps, for longer hunts by hand; the suite runs without them.
	template <class Step>
	void run(uint64_t p_seed, int p_steps, Step &&p_step) {
		const char *shift = std::getenv("TALMOR_RANDOM_CALLS_SEED");
		const char *scale = std::getenv("TALMOR_RANDOM_CALLS_SCALE");
		const uint64_t seed = p_seed + (shift ? std::strtoull(shift, nullptr, 10) : 0);
		// A scale of 0, a negative one or text that is no number counts as 1, so the run is never
		// shorter than p_steps.
		const long steps = p_steps * (scale ? std::max(1L, std::strtol(scale, nullptr, 10)) : 1L);
		// Taken before the driver exists and compared after its scope has closed, so whatever the
		// driver and its worker held has to be gone by then.
		const size_t alive = engine().live_objects();
		{
			Driver driver(seed);
			for (long i = 0; i < steps && !HasFailure(); ++i) {
				p_step(driver);
			}
			if (std::getenv("TALMOR_RANDOM_CALLS_TALLY")) {
				std::cout << driver.tally();
			}
		}
		EXPECT_EQ(engine().live_objects(), alive);
	}
};

// Found by the random calls: MPFR keeps per-thread caches (the constant pi of
// its sine) that a thread must free before it ends. Kernels served by short-lived
// threads must leave nothing behind; under the leak checker every ended thread
// would otherwise hold an unreachable block.
TEST_F(HostRandomCalls, KernelsOnShortLivedThreadsLeaveNoMpfrCachesBehind) {
	for (int k = 0; k < 4; ++k) {
		std::thread([k] {
			host::CallResult made = engine().create(KERNEL);
			// An ASSERT here leaves only the thread's function; the loop still joins this thread
			// and starts the next.
			ASSERT_TRUE(made.ok) << made.error;
			const host::CallResult configured = engine().call(made.value, "configure", { int64_t{ k }, 16000.0 });
			ASSERT_TRUE(configured.ok && ok_of(configured.value)) << show(configured.value);
			// An argument as large as 1e22 has to be reduced by pi first, which makes MPFR compute
			// and cache the constant on this thread.
			const host::CallResult sine = engine().call(made.value, "scalar", { "sin", 1e22, 0.0 });
			ASSERT_TRUE(sine.ok && ok_of(sine.value)) << show(sine.value);
		}).join();
	}
#if defined(__SANITIZE_ADDRESS__)
	// The recoverable check reports leaks and lets the process go on; 0 means it found none. It
	// has to run after the joins, since the caches in question are those of ended threads.
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(HostRandomCalls, NoiseAnswersEveryArgumentList) {
	// About one step in twenty runs on the worker. The choice is drawn from the driver's own
	// generator, so the seed fixes it along with the arguments.
	run(0x6e6f697365, 15000, [](Driver &d) { d.noise_step(d.values().chance(0.05)); });
}

TEST_F(HostRandomCalls, TerrainSamplersKeepTheirAnswers) {
	run(0x7465727261, 6000, [](Driver &d) { d.terrain_step(d.values().chance(0.05)); });
}

TEST_F(HostRandomCalls, CursorsWalkAsIfUndisturbed) {
	run(0x72756e73, 10000, [](Driver &d) { d.cursor_step(d.values().chance(0.05)); });
}

TEST_F(HostRandomCalls, OwnerKernelsFollowTheirStateRules) {
	// kernel_step() chooses the thread itself, because the right one depends on where the kernel
	// was created.
	run(0x6b65726e, 10000, [](Driver &d) { d.kernel_step(); });
}

TEST_F(HostRandomCalls, AllClassesInterleaved) {
	run(0x616c6c, 15000, [](Driver &d) {
		Values &v = d.values();
		const bool worker = v.chance(0.05);
		// Ten draws split into one for noise, three for terrain, two for cursors, three for
		// kernels and one for stray calls. All share one driver, so an object of one class can
		// turn up as an argument to another.
		switch (v.below(10)) {
			case 0:
				d.noise_step(worker);
				break;
			case 1:
			case 2:
			case 3:
				d.terrain_step(worker);
				break;
			case 4:
			case 5:
				d.cursor_step(worker);
				break;
			case 6:
			case 7:
			case 8:
				d.kernel_step();
				break;
			default:
				d.stray_step(worker);
				break;
		}
	});
}

} // namespace
