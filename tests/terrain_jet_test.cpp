/*
 * Pins down the arithmetic of jets, the checked floor and the small fixed-size list by exact
 * results. A jet holds a value, two first and three second derivatives, plus a size that says how
 * many entries are in use. Many cases fill entries beyond that size on purpose, because what an
 * operation leaves there is part of the expected bits. Refusals are told apart by exception type
 * and text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "terrain/jet.hpp"

using terrain::FixedList;
using terrain::J;
using terrain::Jet;

namespace {

// The arguments follow the index order of the entries: value, x, z, xx, xz, zz. Entries past the
// size are stored as given, not cleared.
J jet(double f, double fx, double fz, double fxx, double fxz, double fzz, int size = 6) {
	J r;
	r.f = f;
	r.f_x = fx;
	r.f_z = fz;
	r.f_xx = fxx;
	r.f_xz = fxz;
	r.f_zz = fzz;
	r.size = size;
	return r;
}

// Bitwise equality of all six entries and the size.
void expect_same(const J &got, const J &want, const std::string &what) {
	// EXPECT instead of ASSERT, so one run reports all entries that differ.
	EXPECT_EQ(got.size, want.size) << what;
	for (std::size_t i = 0; i < 6; ++i) {
		EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
				<< what << " entry " << i << ": " << got[i] << " vs " << want[i];
	}
}

// Puts the exception's type before its text, so a domain error and a length error with the same
// words would still differ. Other exception types pass through and fail the test.
template <class F>
std::string thrown(F &&f) {
	try {
		f();
	} catch (const std::domain_error &e) {
		return std::string("domain:") + e.what();
	} catch (const std::length_error &e) {
		return std::string("length:") + e.what();
	}
	return "none";
}

} // namespace

TEST(TerrainJet, OperationsGiveTheDocumentedBits) {
	// Distinct primes make a swapped or missing term visible. In the product f_x = 2 * 19 + 3 * 17
	// = 89, f_xx = 2 * 29 + 2 * 3 * 19 + 7 * 17 = 291 and f_xz = 2 * 31 + 3 * 23 + 5 * 19 + 11 *
	// 17 = 413.
	const J a = jet(2, 3, 5, 7, 11, 13);
	const J b = jet(17, 19, 23, 29, 31, 37);
	// Paired with the full-size b, these show that a product takes its size from the first operand
	// and zeroes the entries beyond it.
	J a1 = a;
	a1.size = 1;
	J a3 = a;
	a3.size = 3;
	// Equals sqrt(1 + 0.25 * 0.25) + 0.25, the factor that makes k * (sqrt(x * x + 0.25 * 0.25) -
	// 0.25) reach 1 at x = 1 and -1. The curvature of that curve at 0 is k / 0.25, the 4 * k
	// expected below.
	const double k = 1.2807764064044151;
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case {
		const char *what;
		J got;
		J want;
	};
	// The unit fade has slope 30 * t^2 * (1 - t)^2, which is 30 / 16 = 1.875 at one half, where
	// its curvature is 0. For the reciprocal of 2 with slope 1, f_x is -1 / 4 and f_xx is 2 / 8 =
	// 0.25.
	const std::vector<Case> cases = {
		{ "mul size 6", Jet::mul(a, b), jet(34, 89, 131, 291, 413, 525) },
		{ "mul size 1", Jet::mul(a1, b), jet(34, 0, 0, 0, 0, 0, 1) },
		{ "mul size 3", Jet::mul(a3, b), jet(34, 89, 131, 0, 0, 0, 3) },
		{ "unit fade at half", Jet::quintic(Jet::variable_x(0.5, 6), 0.0, 1.0),
				jet(0.5, 1.875, 0, 0, 0, 0) },
		// A quarter of the way between 2 and 10: unit fade at 0.25, derivatives / 8 and / 64.
		{ "fade between edges",
				Jet::quintic(Jet::variable_x(4.0, 6), 2.0, 10.0),
				[] {
					// (4 - 2) / (10 - 2) = 0.25, and the chain rule divides by the width 8 once
					// per derivative. As 8 is a power of two, the division is exact.
					J u = Jet::quintic(Jet::variable_x(0.25, 6), 0.0, 1.0);
					u.f_x = u.f_x / 8.0;
					u.f_xx = u.f_xx / 64.0;
					return u;
				}() },
		{ "fade at lower edge", Jet::quintic(jet(2.0, 5, 6, 7, 8, 9), 2.0, 10.0), jet(0, 0, 0, 0, 0, 0) },
		{ "fade at upper edge", Jet::quintic(jet(10.0, 5, 6, 7, 8, 9), 2.0, 10.0),
				jet(1, 0, 0, 0, 0, 0) },
		{ "rounded absolute of 1", Jet::rounded_absolute(jet(1, 0, 0, 0, 0, 0, 1), 0.25),
				jet(1, 0, 0, 0, 0, 0, 1) },
		{ "rounded absolute of -1", Jet::rounded_absolute(jet(-1, 0, 0, 0, 0, 0, 1), 0.25),
				jet(1, 0, 0, 0, 0, 0, 1) },
		{ "rounded absolute at 0", Jet::rounded_absolute(Jet::variable_x(0.0, 6), 0.25),
				jet(0, 0, 0, 4.0 * k, 0, 0) },
		{ "reciprocal keeps a negative zero", Jet::reciprocal(jet(2, 1, 0, 0, 0, 0)),
				jet(0.5, -0.25, -0.0, 0.25, 0, 0) },
		{ "size-1 difference touches the value only",
				Jet::sub(jet(5, 1, 2, 3, 4, 5, 1), jet(2, 9, 9, 9, 9, 9, 1)), jet(3, 1, 2, 3, 4, 5, 1) },
		// Entries of b beyond its own size are added as they stand, not negated.
		{ "difference with a shorter second operand",
				Jet::sub(jet(1, 1, 1, 1, 1, 1), jet(2, 3, 4, 5, 6, 7, 1)), jet(-1, 4, 5, 6, 7, 8) },
		{ "adding a constant turns -0.0 derivatives into +0.0",
				Jet::add(jet(1, -0.0, -0.0, -0.0, -0.0, -0.0), Jet::constant(2.0, 6)), jet(3, 0, 0, 0, 0, 0) },
		{ "scale leaves entries beyond the size", Jet::scale(jet(2, 3, 5, 7, 11, 13, 3), 2.0),
				jet(4, 6, 10, 7, 11, 13, 3) },
		{ "value-only seed", Jet::variable_z(3.0, 1), jet(3, 0, 0, 0, 0, 0, 1) },
	};
	for (const Case &c : cases)
		expect_same(c.got, c.want, c.what);

	// Not a number must come out of the fade as it is, not be clamped to 0 or 1 by the edge tests.
	EXPECT_TRUE(std::isnan(terrain::ScalarJet::quintic(nan, 0.0, 1.0)));
	EXPECT_TRUE(std::isnan(Jet::quintic(jet(nan, 1, 0, 0, 0, 0), 0.0, 1.0).f));
	EXPECT_EQ(terrain::ScalarJet::quintic(0.25, 0.0, 1.0),
			Jet::quintic(Jet::variable_x(0.25, 6), 0.0, 1.0).f);
	// Value 0 with width 0 leaves a root of 0, where the derivative has no finite value, so it is
	// refused even for a jet of size 1.
	EXPECT_EQ(thrown([] { Jet::rounded_absolute(jet(0, 0, 0, 0, 0, 0, 1), 0.0); }),
			"domain:root_domain");
	EXPECT_EQ(thrown([&] { Jet::rounded_absolute(jet(nan, 0, 0, 0, 0, 0, 1), 0.25); }),
			"domain:root_domain");
}

TEST(TerrainJet, CheckedFloorAcceptsExactlyTheSigned64BitRange) {
	const double two63 = 9223372036854775808.0;
	EXPECT_EQ(terrain::floori(-0.5), -1);
	EXPECT_EQ(terrain::floori(-two63), std::numeric_limits<std::int64_t>::min());
	// Doubles just below 2^63 are 1024 apart, so the largest accepted one is 2^63 - 1024, which is
	// the integer maximum less 1023.
	EXPECT_EQ(terrain::floori(std::nextafter(two63, 0.0)),
			std::numeric_limits<std::int64_t>::max() - 1023);
	const double refused[] = { two63, std::nextafter(-two63, -1e300), 1e300,
		std::numeric_limits<double>::infinity(),
		-std::numeric_limits<double>::infinity(),
		std::numeric_limits<double>::quiet_NaN() };
	std::mt19937_64 rng(3);
	for (int n = 0; n < 100000; ++n) {
		// The exponent stops at 63, which keeps v inside the signed range; beyond it the plain
		// cast used for comparison would be undefined.
		const double v = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng), n % 64);
		ASSERT_EQ(terrain::floori(v), static_cast<std::int64_t>(std::floor(v))) << v;
	}
	EXPECT_EQ(terrain::floori(-0.0), 0);
	// Just below 2^52 doubles are spaced by 0.5, so this is among the largest that still have a
	// fraction to round down.
	EXPECT_EQ(terrain::floori(-4503599627370495.5), -4503599627370496);
	for (double v : refused) {
		EXPECT_EQ(thrown([v] { terrain::floori(v); }), "domain:lattice_index_unrepresentable") << v;
	}
}

TEST(TerrainJet, FixedListHoldsAtMostEight) {
	const FixedList<double> eight{ 1, 2, 3, 4, 5, 6, 7, 8 };
	EXPECT_EQ(eight.size, 8u);
	EXPECT_EQ(thrown([] { FixedList<double> l{ 1, 2, 3, 4, 5, 6, 7, 8, 9 }; }),
			"length:terrain_fixed_list_capacity");
	// Works on a copy, as the ninth element is to be refused for a list that was filled before,
	// not just for an overlong initialiser.
	FixedList<double> grown = eight;
	EXPECT_EQ(thrown([&] { grown.push_back(9); }), "length:terrain_fixed_list_capacity");
	const FixedList<double> none{};
	EXPECT_EQ(none.size, 0u);
	// Walks the storage rather than the list, so it sees all slots although the size is 0; unused
	// slots hold +0.0.
	for (double v : none.values)
		EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0u);
	const FixedList<double> two{ 3, 4 };
	EXPECT_EQ(two.values[2], 0.0);
	double sum = 0;
	for (double v : two)
		sum += v;
	EXPECT_EQ(sum, 7.0);
}
