/*
 * Checks range sampling bit for bit: the value-only and full-jet contexts against each other,
 * against a plain summation over the surrounding lattice, and against central differences. Points
 * come mostly from mountain_points, whose fixed generators make each run sample the same places.
 * The contexts carry node and edge maps and a current neighbourhood from one call to the next, so
 * the order of samples inside a test matters. Several tests fill those maps to a chosen size,
 * sample once, and then inspect what was kept, rebuilt or emptied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "terrain/context.hpp"
#include "test_support.hpp"

using terrain::Edge;
using terrain::EdgeKey;
using terrain::FullJet;
using terrain::J;
using terrain::Node;
using terrain::RangeSample;
using terrain::Scalar;
using terrain::ScalarJet;
using terrain::TypedContext;

namespace {

using test_support::bits;
using test_support::any_thrown;

struct Point {
	double x;
	double z;
};

// Prints in hexadecimal floating point, which loses no bits, so a failing point can be pasted back
// exactly. Two such numbers take at most 24 characters each and fit the buffer with room to spare.
std::string where(const Point &p) {
	char buf[96];
	std::snprintf(buf, sizeof buf, "(%a, %a)", p.x, p.z);
	return buf;
}

// Compares all six entries whatever the size, so even the entries beyond a size-1 jet must match.
// There is no tolerance.
void expect_same_jet(const J &got, const J &want, const std::string &what) {
	EXPECT_EQ(got.size, want.size) << what;
	for (std::size_t i = 0; i < 6; ++i) {
		EXPECT_EQ(bits(got[i]), bits(want[i])) << what << " entry " << i;
	}
}

void expect_same_sample(const RangeSample<J> &got, const RangeSample<J> &want,
		const std::string &what) {
	expect_same_jet(got.height, want.height, what + " height");
	expect_same_jet(got.occupied, want.occupied, what + " occupied");
	expect_same_jet(got.crest, want.crest, what + " crest");
	EXPECT_EQ(got.all_occupied, want.all_occupied) << what;
}

// Only the value entry of each jet has a counterpart in the scalar sample, so derivatives are
// ignored and jets of either size can be passed.
void expect_values_equal(const RangeSample<J> &jet, const RangeSample<Scalar> &v,
		const std::string &what) {
	EXPECT_EQ(bits(jet.height.f), bits(v.height)) << what << " height";
	EXPECT_EQ(bits(jet.occupied.f), bits(v.occupied)) << what << " occupied";
	EXPECT_EQ(bits(jet.crest.f), bits(v.crest)) << what << " crest";
	EXPECT_EQ(jet.all_occupied, v.all_occupied) << what;
}

// World points of which most lie on high land (continent above 7000) with a
// non-zero range coefficient, the rest anywhere, from a fixed-seed generator.
std::vector<Point> mountain_points(std::int64_t seed, int count, std::uint64_t rng_seed) {
	// A context of its own, so that choosing points leaves nothing in the caches of the contexts
	// under test.
	TypedContext<ScalarJet> probe(seed);
	std::mt19937_64 rng(rng_seed);
	std::uniform_real_distribution<double> coord(-3.0e6, 3.0e6);
	std::vector<Point> points;
	while (static_cast<int>(points.size()) < count) {
		const Point p{ coord(rng), coord(rng) };
		const double C = probe._continent_s(p.x, p.z);
		const bool mountain =
				C > 7000.0 && probe._range_recipe(p.x, p.z, C, 4000.0).recipe_values[3] > 0.0;
		// Slots 3, 7, 11 and so on take whatever point is drawn, the others wait for a mountain.
		// With a count of 220 that is 55 free slots and at least 165 mountains. Slot 0 is always a
		// mountain, which the tests asking for a single point rely on.
		if (mountain || points.size() % 4 == 3)
			points.push_back(p);
	}
	return points;
}

// The sample written out plainly over the whole halo-6 list, without any
// shortcut: the oracle for the sampler's neighbourhood window and memo.
RangeSample<Scalar> plain_sample(TypedContext<ScalarJet> &ctx, double x, double z) {
	const Node c = ctx.world_to_cell(x, z);
	std::vector<Node> nodes;
	// Rows outside, columns inside: floating-point sums depend on their order, and the results are
	// compared bitwise, so swapping these loops could change the last bits.
	for (std::int64_t dj = -6; dj <= 6; ++dj) {
		for (std::int64_t di = -6; di <= 6; ++di)
			nodes.push_back({ c.i + di, c.j + dj });
	}
	// The kernel (1 - d / 2000^2)^3 with d the squared distance. At 1000 units d is 1000000, U is
	// 0.75 and the weight 0.421875; from 2000 units on it is exactly zero.
	auto weight = [&](double px, double pz) {
		const double DX = x - px;
		const double DZ = z - pz;
		const double d = (DX * DX) + (DZ * DZ);
		if (d / 4000000.0 >= 1.0)
			return 0.0;
		const double U = 1.0 - d * 2.5e-07;
		return (U * U) * U;
	};
	// The crest factor f is a running product, so it starts at 1; if no edge contributes, 1 - f
	// gives a crest of exactly zero.
	double sum_w = 0.0, sum_hw = 0.0, sum_pos = 0.0, f = 1.0;
	bool all = true;
	for (const Node &p : nodes) {
		const terrain::WorldPoint P = ctx.node_to_world(p.i, p.j);
		const double w = weight(P.x, P.z);
		// Leaves before the coefficient is asked for. Reading a node outside the radius would add
		// it to the cache, and the caller compares cache sizes with the sampler's.
		if (w == 0.0)
			continue;
		const double n = ctx.node(p);
		sum_w = sum_w + w;
		sum_hw = (n * w) + sum_hw;
		// A node without a positive coefficient still counts in sum_w, so it lowers both the
		// height and the occupied share; it also rules out full occupation.
		if (n > 0.0) {
			sum_pos = w + sum_pos;
		} else {
			all = false;
		}
	}
	// Three-point Gauss-Legendre positions and weights on the unit interval. The weights add up to
	// one, so an edge lying wholly near the centre counts with about its full crest weight.
	const double t[3] = { 0.1127016653792583, 0.5, 0.8872983346207417 };
	const double om[3] = { 0.2777777777777778, 0.4444444444444444, 0.2777777777777778 };
	const terrain::Orientation &m = ctx.orientation;
	for (const Node &p : nodes) {
		const terrain::WorldPoint P = ctx.node_to_world(p.i, p.j);
		const double gx = x - P.x, gz = z - P.z;
		// Turns the world offset into the lattice frame by the transposed orientation matrix, so
		// that the cell becomes the square from 0 to 1000 on both axes with its node at the
		// origin.
		const double u = (m.m00 * gx) + (m.m10 * gz), v = (m.m01 * gx) + (m.m11 * gz);
		// Distance to the square along one axis, zero inside it: u = 1500 gives 500, u = -200
		// gives -200 and u = 400 gives 0.
		const double du = u - std::min(std::max(u, 0.0), 1000.0);
		const double dv = v - std::min(std::max(v, 0.0), 1000.0);
		// Drops cells whose nearest point is 2000 or more away before any roof call, again so that
		// no edge is read needlessly and the edge counts stay comparable.
		if ((du * du) + (dv * dv) >= 4000000.0)
			continue;
		for (int dir = 0; dir < 3; ++dir) {
			const Edge E = ctx.roof(p, dir);
			if (E.crest_weight == 0.0)
				continue;
			for (int q = 0; q < 3; ++q) {
				// The position is interpolated from end a to end b, and the kernel is taken there,
				// not at the edge's middle, so a long edge can be partly in range.
				const double k = weight(((E.b_x - E.a_x) * t[q]) + E.a_x, ((E.b_z - E.a_z) * t[q]) + E.a_z);
				if (k == 0.0)
					continue;
				// Each quadrature point removes a share of what is left. With k = 1, crest weight
				// 1 and the middle weight 4/9, f shrinks to 5/9 of its former value.
				f = (1.0 - k * (E.crest_weight * om[q])) * f;
			}
		}
	}
	// Written as a negation so that a sum that is not a number is refused too. It must precede the
	// division, and the text has to equal the sampler's, since the messages are compared.
	if (!(sum_w > 0.0))
		throw std::domain_error("empty_range_support");
	// One reciprocal is shared by both quotients; dividing each sum directly could round
	// differently and break the bitwise comparison.
	const double r = 1.0 / sum_w;
	RangeSample<Scalar> s;
	s.height = r * sum_hw;
	// Full occupation yields exactly 1, because sum_pos * r may round to a neighbour of 1 even
	// when both sums are equal.
	s.occupied = all ? 1.0 : sum_pos * r;
	s.crest = (1.0 - f) * s.occupied;
	s.all_occupied = all;
	return s;
}

TEST(RangeSample, KernelCutsAtTheRadius) {
	// Exactly 2000 east of a node: the sum and difference below are exact.
	TypedContext<ScalarJet> ctx(0);
	const terrain::WorldPoint P = ctx.node_to_world(5, 5);
	const double x = P.x + 2000.0;
	// The cut is tested at equality, so the offset has to survive rounding; otherwise the next
	// check would probe a point slightly inside or outside the circle.
	ASSERT_EQ(x - P.x, 2000.0);
	const J zero = TypedContext<FullJet>::kernel(x, P.z, P.x, P.z, 6);
	expect_same_jet(zero, terrain::Jet::constant(0.0, 6), "on the radius");
	// One representable step closer, U is of the order of rounding error and its cube is tiny but
	// still positive, so the cut does not swallow points inside the radius.
	const J inside = TypedContext<FullJet>::kernel(std::nextafter(x, 0.0), P.z, P.x, P.z, 6);
	EXPECT_GT(inside.f, 0.0);
	EXPECT_LT(inside.f, 1e-30);
	// Centre: weight 1, zero gradient, curvature -6 / 2000^2 on both axes.
	const J centre = TypedContext<FullJet>::kernel(P.x, P.z, P.x, P.z, 6);
	EXPECT_EQ(centre.f, 1.0);
	EXPECT_EQ(centre.f_x, 0.0);
	EXPECT_EQ(centre.f_z, 0.0);
	EXPECT_DOUBLE_EQ(centre.f_xx, -1.5e-06);
	EXPECT_DOUBLE_EQ(centre.f_zz, -1.5e-06);
	EXPECT_EQ(centre.f_xz, 0.0);
	// A size-1 jet must give the same value as size 6. The offset is well inside the radius: 700^2
	// + 300^2 = 580000, so U is 0.855.
	const J one = TypedContext<FullJet>::kernel(P.x + 700.0, P.z - 300.0, P.x, P.z, 1);
	EXPECT_EQ(one.size, 1);
	EXPECT_EQ(bits(one.f), bits(TypedContext<FullJet>::kernel(P.x + 700.0, P.z - 300.0, P.x, P.z, 6).f));
}

TEST(RangeSample, ValueOnlyEqualsTheJetValues) {
	const std::int64_t seed = 424242;
	TypedContext<ScalarJet> s(seed);
	TypedContext<FullJet> f(seed);
	// Counters that keep the comparison from passing on empty ground: without them, 220 points of
	// sea would agree trivially.
	int heights = 0, crests = 0, all_occupied = 0, partly = 0;
	const std::vector<Point> points = mountain_points(seed, 220, 1);
	for (const Point &p : points) {
		const RangeSample<Scalar> v = s._range_sample(p.x, p.z);
		const RangeSample<J> j1 = f._range_sample(p.x, p.z, 1, 6);
		// Runs on the maps the size-1 call has just filled, so it also shows that stored
		// coefficients serve both jet sizes.
		const RangeSample<J> j6 = f._range_sample(p.x, p.z, 6, 6);
		expect_values_equal(j1, v, "size 1 at " + where(p));
		expect_values_equal(j6, v, "size 6 at " + where(p));
		EXPECT_EQ(j1.height.size, 1);
		EXPECT_EQ(j6.height.size, 6);
		heights += v.height > 0.0 ? 1 : 0;
		crests += v.crest > 0.0 ? 1 : 0;
		if (v.all_occupied) {
			++all_occupied;
			// With every node in reach occupied, the share is the constant 1, so its derivatives
			// must be exactly zero and not leftovers of a quotient rule.
			expect_same_jet(j6.occupied, terrain::Jet::constant(1.0, 6), "occupied at " + where(p));
		} else if (v.occupied > 0.0) {
			++partly;
		}
	}
	// The points must exercise ranges, not just sea.
	EXPECT_GT(heights, 120);
	EXPECT_GT(crests, 60);
	EXPECT_GT(all_occupied, 40);
	EXPECT_GT(partly, 5);
}

TEST(RangeSample, MatchesThePlainFormOverRowsAndSpecialPoints) {
	const std::int64_t seed = 1; // a reflected frame
	TypedContext<ScalarJet> s(seed);
	// The oracle needs its own context: sharing one would let each side read what the other had
	// stored, and the cache counts below would prove nothing.
	TypedContext<ScalarJet> oracle(seed);
	std::vector<Point> points;
	// Rows of closely spaced points, so that many samples share a cell.
	for (const Point &start : mountain_points(seed, 6, 2)) {
		// Sixty steps span about 2419 units in x and 767 in z, so a row stays in one cell for many
		// samples and still crosses into others.
		for (int k = 0; k < 60; ++k)
			points.push_back({ start.x + 41.0 * k, start.z - 13.0 * k });
	}
	// Nodes, cell corners and edge midpoints of a mountain cell.
	const Point m = mountain_points(seed, 1, 3)[0];
	const Node c = s.world_to_cell(m.x, m.z);
	for (std::int64_t dj = -1; dj <= 2; ++dj) {
		for (std::int64_t di = -1; di <= 2; ++di) {
			const terrain::WorldPoint P = s.node_to_world(c.i + di, c.j + dj);
			const terrain::WorldPoint Q = s.node_to_world(c.i + di + 1, c.j + dj + 1);
			points.push_back({ P.x, P.z });
			// Halfway between two diagonal neighbours, which is the middle of the cell.
			points.push_back({ (P.x + Q.x) * 0.5, (P.z + Q.z) * 0.5 });
			// The kernel radius away from a node, where rounding decides whether the node still
			// contributes.
			points.push_back({ P.x + 2000.0, P.z });
			points.push_back({ P.x, P.z - 2000.0 });
		}
	}
	// Nodes just beside a power of two in one coordinate, where the rounding of
	// positions lets a node exactly 2000 away, or a cell exactly at the reach
	// bound, come in by a hair.
	for (const int k : { 20, 29, 46 }) {
		// For k = 20 this is 1048576 / 1000, cut to 1048, so the indices 1046 to 1050 lie on both
		// sides of the power of two.
		const auto first = static_cast<std::int64_t>(std::ldexp(1.0, k) / 1000.0);
		for (const std::int64_t sign : { -1, 1 }) {
			for (std::int64_t i = first - 2; i <= first + 2; ++i) {
				const terrain::WorldPoint a = s.node_to_world(sign * i, 77);
				const terrain::WorldPoint b = s.node_to_world(77, sign * i);
				points.push_back({ a.x, a.z });
				points.push_back({ b.x, b.z });
				points.push_back({ std::nextafter(b.x, 1e300), b.z });
			}
		}
	}
	// Back and forth between places 16 cells apart, and around one place as the
	// regional ring does.
	for (int k = 0; k < 3; ++k) {
		// Sixteen cells is more than the width of the 13-cell window, so each jump needs a
		// completely new neighbourhood while the node and edge maps keep their older entries.
		points.push_back(m);
		points.push_back({ m.x + 16000.0, m.z });
		points.push_back({ m.x - 16000.0, m.z + 16000.0 });
	}
	for (const auto &o : terrain::REGIONAL_HEIGHT_KERNEL_OFFSETS) {
		points.push_back({ m.x + o[0] * 320.0, m.z + o[1] * 320.0 });
		points.push_back(m);
	}
	// Far from the origin, on both sides of the magnitude where positions round coarsely.
	for (const double far : { 281474976710656.0 - 3000.0, 281474976710656.0 + 500.0, -1.0e15,
				 3.0e18, -7.0e20 }) {
		// At 2^48 neighbouring doubles are 1/16 apart; at 7e20 they are 131072 apart, far more
		// than the 2000 reach, so lattice nodes collapse onto shared positions.
		points.push_back({ far, 1234.5 });
		points.push_back({ -811.0, far });
	}
	int compared = 0;
	for (const Point &p : points) {
		// An empty string means that nothing was thrown. Both sides must fail with the same text
		// or both succeed; failing points are then left out of the value comparison.
		const std::string got_error = any_thrown([&] { s._range_sample(p.x, p.z); });
		const std::string want_error = any_thrown([&] { plain_sample(oracle, p.x, p.z); });
		ASSERT_EQ(got_error, want_error) << where(p);
		if (!got_error.empty())
			continue;
		const RangeSample<Scalar> got = s._range_sample(p.x, p.z);
		const RangeSample<Scalar> want = plain_sample(oracle, p.x, p.z);
		EXPECT_EQ(bits(got.height), bits(want.height)) << where(p);
		EXPECT_EQ(bits(got.occupied), bits(want.occupied)) << where(p);
		EXPECT_EQ(bits(got.crest), bits(want.crest)) << where(p);
		EXPECT_EQ(got.all_occupied, want.all_occupied) << where(p);
		// The same nodes and edges were read, nothing more.
		ASSERT_EQ(s.node_cache.size(), oracle.node_cache.size()) << where(p);
		// The counts accumulate over all points so far. plain_sample clears no map itself, whereas
		// the sampler empties both once one holds more than 4096 entries, so adding many more
		// points could make the counts differ for that reason alone.
		ASSERT_EQ(s.edge_cache.size(), oracle.edge_cache.size()) << where(p);
		++compared;
	}
	// At most three points may drop out through a shared error, or the special points would no
	// longer be tested.
	EXPECT_GT(compared, static_cast<int>(points.size()) - 4);
}

TEST(RangeSample, HaloSixAndTenGiveTheSameBits) {
	const std::int64_t seed = 99;
	TypedContext<FullJet> f(seed);
	for (const Point &p : mountain_points(seed, 60, 4)) {
		for (const int size : { 1, 6 }) {
			const RangeSample<J> six = f._range_sample(p.x, p.z, size, 6);
			// Halo 6 is a square of 13 by 13 nodes, halo 10 one of 21 by 21. The cell stays the
			// same between the two calls, so the halo has to be part of the test for reuse.
			EXPECT_EQ(f.range_support_nodes.size(), 169u);
			const RangeSample<J> ten = f._range_sample(p.x, p.z, size, 10);
			EXPECT_EQ(f.range_support_nodes.size(), 441u);
			// The kernel reaches 2000 units, two cells, so the extra rings add nothing, and the
			// nodes that do count are still visited in the same relative order.
			expect_same_sample(ten, six, "size " + std::to_string(size) + " at " + where(p));
		}
	}
}

TEST(RangeSample, ArgumentChecksComeFirstAndInOrder) {
	TypedContext<FullJet> f(5);
	// A map past the flush threshold shows that a refused call changed nothing.
	for (std::int64_t k = 0; k < 4097; ++k)
		f.node_cache[Node{ 1000000000 + k, 0 }] = 0.0;
	// Both arguments are wrong here, and the size is the one reported, which fixes the order of
	// the checks.
	EXPECT_EQ(any_thrown([&] { f._range_sample(0.0, 0.0, 3, 7); }), "jet_size");
	for (const int size : { 0, 2, 3, 5, 7, -1 }) {
		EXPECT_EQ(any_thrown([&] { f._range_sample(0.0, 0.0, size, 6); }), "jet_size") << size;
	}
	const int I32_MIN = std::numeric_limits<int>::min();
	const int I32_MAX = std::numeric_limits<int>::max();
	// The extremes of int have to be refused like any other value, so the check must not depend on
	// arithmetic that could wrap.
	for (const int halo : { 7, 8, -6, 0, 2, 14, 22, -1, I32_MIN, I32_MAX, I32_MIN + 10 }) {
		EXPECT_EQ(any_thrown([&] { f._range_sample(0.0, 0.0, 6, halo); }), "unsupported_halo") << halo;
	}
	// With 4097 entries any accepted call would flush, so an unchanged count proves that the
	// refusal came first. A halo of -1 means that no neighbourhood has been built.
	EXPECT_EQ(f.node_cache.size(), 4097u);
	EXPECT_EQ(f.range_support_halo, -1);
	// Coordinates: the floor of the cell, after the flush.
	EXPECT_EQ(any_thrown([&] { f._range_sample(std::nan(""), 0.0, 6, 6); }),
			"lattice_index_unrepresentable");
	EXPECT_TRUE(f.node_cache.empty());
	EXPECT_EQ(any_thrown([&] { f._range_sample(0.0, 1e300, 1, 10); }), "lattice_index_unrepresentable");
}

TEST(RangeSample, HaloBoundAtTheLeastIndex) {
	// Seed 0 has the identity frame, so these coordinates give cell index -2^63
	// (the only index within a floor's reach that the halo bound refuses).
	const double least = -9223372036854775808.0 * 1000.0;
	TypedContext<ScalarJet> s(0);
	TypedContext<FullJet> f(0);
	// The product 1000 * 2^63 is exact in a double, so the index lands precisely on the minimum,
	// where subtracting the halo would leave the 64-bit range.
	ASSERT_EQ(s.world_to_cell(least, 0.0).i, std::numeric_limits<std::int64_t>::min());
	// Bad in the first index, in the second, and in both, so each axis is shown to be checked.
	for (const Point p : { Point{ least, 0.0 }, Point{ 0.0, least }, Point{ least, least } }) {
		EXPECT_EQ(any_thrown([&] { s._range_sample(p.x, p.z); }), "lattice_halo_overflow") << where(p);
		EXPECT_EQ(any_thrown([&] { f._range_sample(p.x, p.z, 1, 6); }), "lattice_halo_overflow");
		EXPECT_EQ(any_thrown([&] { f._range_sample(p.x, p.z, 6, 10); }), "lattice_halo_overflow");
	}
	// The bound is tested before any coefficient is read, so the refused calls leave no entries.
	EXPECT_TRUE(s.node_cache.empty());
	EXPECT_TRUE(f.node_cache.empty());
	// The next representable cells in either direction pass the bound and sample
	// (or fail later) alike in both contexts.
	for (const Point p : { Point{ std::nextafter(least, 0.0), 0.0 }, Point{ 0.0, -least * 0.9999999 },
				 Point{ std::nextafter(-least, 0.0), std::nextafter(least, 0.0) } }) {
		const Node c = s.world_to_cell(p.x, p.z);
		// Doubles of this size are 2^20 apart, so one step towards zero moves about 1048 cells,
		// well clear of the halo.
		EXPECT_GT(c.i, std::numeric_limits<std::int64_t>::min() + 7);
		EXPECT_GT(c.j, std::numeric_limits<std::int64_t>::min() + 7);
		EXPECT_LT(c.i, std::numeric_limits<std::int64_t>::max() - 7);
		EXPECT_LT(c.j, std::numeric_limits<std::int64_t>::max() - 7);
		const std::string error = any_thrown([&] { s._range_sample(p.x, p.z); });
		// Another failure is allowed at such distances, but both contexts have to report the same
		// one.
		EXPECT_NE(error, "lattice_halo_overflow") << where(p);
		EXPECT_EQ(any_thrown([&] { f._range_sample(p.x, p.z, 1, 6); }), error) << where(p);
		if (error.empty()) {
			expect_values_equal(f._range_sample(p.x, p.z, 1, 6), s._range_sample(p.x, p.z), where(p));
		}
	}
}

TEST(RangeSample, FlushesOnlyPastTheThreshold) {
	const std::int64_t seed = 12;
	const std::vector<Point> points = mountain_points(seed, 3, 5);
	// The indices start at 4000000000, while the sampled points lie within about 3000 cells of the
	// origin along each world axis, so fillers never coincide with real entries and the count
	// comes out exact.
	auto dummies = [](std::int64_t from, std::int64_t count) {
		std::vector<Node> nodes;
		for (std::int64_t k = 0; k < count; ++k)
			nodes.push_back({ 4000000000 + from + k, -7 });
		return nodes;
	};
	// One map topped up with far-away entries to exactly `target` entries after a
	// first sample; a second sample then flushes or not.
	for (const bool edges : { false, true }) {
		// The last size that is kept and the first that is flushed.
		for (const std::size_t target : { std::size_t{ 4096 }, std::size_t{ 4097 } }) {
			const std::string what = (edges ? "edges " : "nodes ") + std::to_string(target);
			TypedContext<ScalarJet> s(seed);
			s._range_sample(points[0].x, points[0].z);
			const std::size_t offsets = s.noise_offset_cache.size();
			const std::size_t have = edges ? s.edge_cache.size() : s.node_cache.size();
			for (const Node &n : dummies(0, static_cast<std::int64_t>(target - have))) {
				if (edges) {
					s.edge_cache[EdgeKey{ n.i, n.j, 0 }] = Edge{};
				} else {
					s.node_cache[n] = 0.0;
				}
			}
			ASSERT_EQ(edges ? s.edge_cache.size() : s.node_cache.size(), target) << what;
			const std::size_t nodes_before = s.node_cache.size();
			const std::size_t edges_before = s.edge_cache.size();
			const RangeSample<Scalar> got = s._range_sample(points[1].x, points[1].z);
			// Sizes alone could mislead, because the new sample adds entries of its own; the first
			// filler is gone only if the map was really emptied.
			const bool dummy_left = edges ? s.edge_cache.count(EdgeKey{ 4000000000, -7, 0 }) != 0
										  : s.node_cache.count(Node{ 4000000000, -7 }) != 0;
			if (target == 4096) {
				EXPECT_TRUE(dummy_left) << what;
				EXPECT_GE(s.node_cache.size(), nodes_before) << what;
				EXPECT_GE(s.edge_cache.size(), edges_before) << what;
			} else {
				// Both maps emptied before this sample; the offsets stay.
				EXPECT_FALSE(dummy_left) << what;
				// Only the entries of a single sample remain, far fewer than the thousands present
				// before.
				EXPECT_LT(s.node_cache.size(), 200u) << what;
				EXPECT_LT(s.edge_cache.size(), 300u) << what;
				EXPECT_EQ(s.noise_offset_cache.size(), offsets) << what;
			}
			EXPECT_EQ(s.range_support_halo, 6);
			EXPECT_EQ(s.range_support_nodes.size(), 169u);
			// The answer does not depend on the flush.
			TypedContext<ScalarJet> fresh(seed);
			const RangeSample<Scalar> want = fresh._range_sample(points[1].x, points[1].z);
			EXPECT_EQ(bits(got.height), bits(want.height)) << what;
			EXPECT_EQ(bits(got.occupied), bits(want.occupied)) << what;
			EXPECT_EQ(bits(got.crest), bits(want.crest)) << what;
		}
	}

	// A sample that grows a map past 4096 leaves it to the next one, and a flush
	// stays done when the sample then fails.
	TypedContext<FullJet> f(seed);
	// Adding 4090 fillers leaves room for six entries, so the next sample passes the threshold
	// while it runs. The size is tested at the start of a call, not while the map grows.
	for (const Node &n : dummies(0, 4090))
		f.node_cache[n] = 0.0;
	f._range_sample(points[0].x, points[0].z, 6, 10);
	EXPECT_GT(f.node_cache.size(), 4096u);
	const Node cell = f.range_support_cell;
	EXPECT_EQ(any_thrown([&] { f._range_sample(std::numeric_limits<double>::infinity(), 0.0, 6, 10); }),
			"lattice_index_unrepresentable");
	EXPECT_TRUE(f.node_cache.empty());
	EXPECT_TRUE(f.edge_cache.empty());
	EXPECT_TRUE(f.range_support_nodes.empty());
	EXPECT_TRUE(f.range_support_points.empty());
	EXPECT_EQ(f.range_support_halo, -1);
	// The flush resets the halo but leaves the cell as it was, so the halo of -1 is what marks the
	// neighbourhood as absent; the cell alone must not be trusted for reuse.
	EXPECT_EQ(f.range_support_cell, cell);
}

TEST(RangeSample, NeighbourhoodIsBuiltRowByRowAndReusedWithinACell) {
	TypedContext<ScalarJet> s(2); // a rotated frame
	const Point p = mountain_points(2, 1, 6)[0];
	s._range_sample(p.x, p.z);
	const Node c = s.world_to_cell(p.x, p.z);
	EXPECT_EQ(s.range_support_cell, c);
	EXPECT_EQ(s.range_support_halo, 6);
	ASSERT_EQ(s.range_support_nodes.size(), 169u);
	ASSERT_EQ(s.range_support_points.size(), 169u);
	// Follows the loops so that entry k is (dj + 6) * 13 + (di + 6); the centre cell itself is
	// entry 84.
	std::size_t k = 0;
	for (std::int64_t dj = -6; dj <= 6; ++dj) {
		for (std::int64_t di = -6; di <= 6; ++di, ++k) {
			EXPECT_EQ(s.range_support_nodes[k], (Node{ c.i + di, c.j + dj }));
			const terrain::WorldPoint w = s.node_to_world(c.i + di, c.j + dj);
			EXPECT_EQ(bits(s.range_support_points[k].x), bits(w.x));
			EXPECT_EQ(bits(s.range_support_points[k].z), bits(w.z));
		}
	}
	// The wider halo of the full-jet context, in the same order.
	TypedContext<FullJet> f(2);
	f._range_sample(p.x, p.z, 1, 10);
	ASSERT_EQ(f.range_support_nodes.size(), 441u);
	k = 0;
	for (std::int64_t dj = -10; dj <= 10; ++dj) {
		for (std::int64_t di = -10; di <= 10; ++di, ++k) {
			EXPECT_EQ(f.range_support_nodes[k], (Node{ c.i + di, c.j + dj }));
			const terrain::WorldPoint w = f.node_to_world(c.i + di, c.j + dj);
			EXPECT_EQ(bits(f.range_support_points[k].x), bits(w.x));
			EXPECT_EQ(bits(f.range_support_points[k].z), bits(w.z));
		}
	}
	// The same point again is served entirely from the maps: no new coefficient or edge.
	const std::size_t nodes = s.node_cache.size();
	const std::size_t edges = s.edge_cache.size();
	const RangeSample<Scalar> first = s._range_sample(p.x, p.z);
	EXPECT_EQ(s.node_cache.size(), nodes);
	EXPECT_EQ(s.edge_cache.size(), edges);
	// ... and equals the sample recomputed from empty maps.
	s.clear_range_caches();
	const RangeSample<Scalar> again = s._range_sample(p.x, p.z);
	EXPECT_EQ(bits(again.height), bits(first.height));
	EXPECT_EQ(bits(again.occupied), bits(first.occupied));
	EXPECT_EQ(bits(again.crest), bits(first.crest));
	// Only p has been sampled in this context, so rebuilding from nothing has to reach the same
	// counts as before.
	EXPECT_EQ(s.node_cache.size(), nodes);
	EXPECT_EQ(s.edge_cache.size(), edges);
	// A point in the neighbouring cell moves the neighbourhood.
	const terrain::WorldPoint next = s.node_to_world(c.i + 1, c.j);
	const terrain::WorldPoint far = s.node_to_world(c.i + 2, c.j + 1);
	// The centre of the cell to the right in lattice terms, taken from two opposite corners
	// because the frame is rotated and adding 1000 to x would not reliably get there.
	const Point q{ (next.x + far.x) * 0.5, (next.z + far.z) * 0.5 };
	s._range_sample(q.x, q.z);
	EXPECT_EQ(s.range_support_cell, (Node{ c.i + 1, c.j }));
	// The first entry is the corner of the window: c.i + 1 - 6 and c.j - 6.
	EXPECT_EQ(s.range_support_nodes.front(), (Node{ c.i - 5, c.j - 6 }));
}

TEST(RangeSample, SeaGivesZeroEverywhere) {
	TypedContext<ScalarJet> s(3);
	TypedContext<FullJet> f(3);
	std::mt19937_64 rng(7);
	std::uniform_real_distribution<double> coord(-3.0e6, 3.0e6);
	for (int tries = 0; tries < 10000; ++tries) {
		const Point p{ coord(rng), coord(rng) };
		// Deep water at the point is only a cheap first filter; the nodes around it may still
		// carry a range and are checked below.
		if (s._continent_s(p.x, p.z) > -8000.0)
			continue;
		// Must come before the sample, so that the map holds just the nodes read for this point
		// and not those of earlier tries.
		s.clear_range_caches();
		const RangeSample<Scalar> v = s._range_sample(p.x, p.z);
		bool all_sea = true;
		for (const auto &[node, coefficient] : s.node_cache)
			all_sea = all_sea && coefficient == 0.0;
		if (!all_sea)
			continue;
		// Requires positive zero, whereas the jet entries further down may be zero of either sign.
		EXPECT_EQ(bits(v.height), bits(0.0));
		EXPECT_EQ(bits(v.occupied), bits(0.0));
		EXPECT_EQ(bits(v.crest), bits(0.0));
		EXPECT_FALSE(v.all_occupied);
		const RangeSample<J> j = f._range_sample(p.x, p.z, 6, 6);
		for (const J *field : { &j.height, &j.occupied, &j.crest }) {
			for (std::size_t e = 0; e < 6; ++e)
				EXPECT_EQ((*field)[e], 0.0) << e;
		}
		// One verified sea point is enough; running out of tries is a failure, so the test cannot
		// pass without checking anything.
		return;
	}
	FAIL() << "no open sea found";
}

TEST(RangeSample, JetsAgreeWithCentralDifferences) {
	const std::int64_t seed = 2024;
	TypedContext<ScalarJet> s(seed);
	TypedContext<FullJet> f(seed);
	const double h = 0.05;
	int checked = 0;
	for (const Point &p : mountain_points(seed, 40, 8)) {
		const RangeSample<J> j = f._range_sample(p.x, p.z, 6, 6);
		// Where there is no range the derivatives are zero and would agree without showing
		// anything.
		if (!(j.height.f > 0.0))
			continue;
		++checked;
		const RangeSample<J> xp = f._range_sample(p.x + h, p.z, 6, 6);
		const RangeSample<J> xm = f._range_sample(p.x - h, p.z, 6, 6);
		const RangeSample<J> zp = f._range_sample(p.x, p.z + h, 6, 6);
		const RangeSample<J> zm = f._range_sample(p.x, p.z - h, 6, 6);
		// Pointers to members let one loop check the three fields with the same formulas.
		const J RangeSample<J>::*fields[3] = { &RangeSample<J>::height, &RangeSample<J>::occupied,
			&RangeSample<J>::crest };
		// Typical magnitudes: coefficients of a few hundred varying over 1000 units.
		const double scale[3] = { 1.0, 1e-3, 1e-3 };
		for (int k = 0; k < 3; ++k) {
			const J &c = j.*fields[k];
			const J &a = xp.*fields[k];
			const J &b = xm.*fields[k];
			const J &d = zp.*fields[k];
			const J &e = zm.*fields[k];
			const std::string what = where(p) + " field " + std::to_string(k);
			// A relative part for large entries and a small floor for those near zero: a slope of
			// 0.2 with typical size 1 may be off by about 2e-6.
			auto near = [&](double fd, double jet, double typical, const char *entry) {
				EXPECT_NEAR(fd, jet, 1e-5 * std::fabs(jet) + 1e-9 * typical) << what << " " << entry;
			};
			near((a.f - b.f) / (2 * h), c.f_x, scale[k], "f_x");
			near((d.f - e.f) / (2 * h), c.f_z, scale[k], "f_z");
			// Second derivatives come from differences of the first ones. Differencing values
			// twice would divide by h^2 = 0.0025 and magnify rounding.
			near((a.f_x - b.f_x) / (2 * h), c.f_xx, 1e-3 * scale[k], "f_xx");
			near((d.f_x - e.f_x) / (2 * h), c.f_xz, 1e-3 * scale[k], "f_xz");
			// The mixed derivative is checked a second time with the axes exchanged, which ties
			// f_z to it as well as f_x.
			near((a.f_z - b.f_z) / (2 * h), c.f_xz, 1e-3 * scale[k], "f_zx");
			near((d.f_z - e.f_z) / (2 * h), c.f_zz, 1e-3 * scale[k], "f_zz");
		}
		// The kernel on its own.
		const terrain::WorldPoint P = f.node_to_world(3, -4);
		// The squared distance is 373321 + 813604 = 1186925, below 4000000, so the point is inside
		// the kernel, away from its centre and its edge.
		const double kx = P.x + 611.0, kz = P.z - 902.0;
		auto K = [&](double x, double z) { return TypedContext<FullJet>::kernel(x, z, P.x, P.z, 6); };
		const J k0 = K(kx, kz);
		EXPECT_NEAR((K(kx + h, kz).f - K(kx - h, kz).f) / (2 * h), k0.f_x, 1e-7 * std::fabs(k0.f_x));
		EXPECT_NEAR((K(kx, kz + h).f_x - K(kx, kz - h).f_x) / (2 * h), k0.f_xz,
				1e-7 * std::fabs(k0.f_xz));
	}
	// More than half of the 40 points must have stood on a range for the comparison to count.
	EXPECT_GT(checked, 20);
}

} // namespace
