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
using terrain::Node;
using terrain::ScalarJet;
using terrain::TypedContext;

namespace {

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

using test_support::bits;
using test_support::any_thrown;

void expect_same_edge(const Edge &got, const Edge &want, const std::string &what) {
	const double g[7] = { got.a_x, got.a_z, got.b_x, got.b_z,
		got.crest_weight, got.slope_first, got.slope_second };
	const double w[7] = { want.a_x, want.a_z, want.b_x, want.b_z,
		want.crest_weight, want.slope_first, want.slope_second };
	for (int k = 0; k < 7; ++k) {
		EXPECT_EQ(bits(g[k]), bits(w[k])) << what << " field " << k << ": " << g[k] << " vs " << w[k];
	}
}

// Lattice nodes whose positions lie on high land with a non-zero range
// coefficient, plus a few arbitrary ones, from a fixed-seed generator.
std::vector<Node> mountain_nodes(TypedContext<ScalarJet> &ctx, int want) {
	std::mt19937_64 rng(20240611);
	std::uniform_int_distribution<std::int64_t> index(-3000, 3000);
	std::vector<Node> nodes;
	int mountains = 0;
	while (static_cast<int>(nodes.size()) < want) {
		const Node n{ index(rng), index(rng) };
		const terrain::WorldPoint w = ctx.node_to_world(n.i, n.j);
		const bool high = ctx._continent_s(w.x, w.z) > 7000.0;
		if (high || nodes.size() % 5 == 4) {
			nodes.push_back(n);
			mountains += high ? 1 : 0;
		}
	}
	EXPECT_GT(mountains, want / 2);
	return nodes;
}

TEST(RangeRoof, OffRefusesToLeaveTheIndexRange) {
	struct Case {
		Node p;
		std::int32_t di, dj;
		bool fails;
	};
	const std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
	const std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
	const Case cases[] = {
		{ { MAX, 0 }, 1, 0, true },
		{ { MIN, 0 }, -1, 0, true },
		{ { MAX, 0 }, 0, 1, false },
		{ { 0, MAX }, 0, 1, true },
		{ { 0, MIN }, 0, -1, true },
		{ { MAX, MIN }, 0, 0, false },
		{ { MAX - 7, MIN + 7 }, 7, -7, false },
		{ { MAX - 7, 0 }, 8, 0, true },
		{ { MIN + 7, 0 }, -8, 0, true },
		{ { 0, 0 }, I32_MIN, I32_MAX, false },
		{ { MIN - I32_MIN, MAX - I32_MAX }, I32_MIN, I32_MAX, false },
		{ { MIN - I32_MIN - 1, 0 }, I32_MIN, 0, true },
	};
	for (const Case &c : cases) {
		const std::string what = std::to_string(c.p.i) + "," + std::to_string(c.p.j) + " by " +
				std::to_string(c.di) + "," + std::to_string(c.dj);
		if (c.fails) {
			EXPECT_EQ(any_thrown([&] { TypedContext<ScalarJet>::off(c.p, c.di, c.dj); }),
					"lattice_halo_overflow")
					<< what;
			EXPECT_EQ(any_thrown([&] { TypedContext<FullJet>::off(c.p, c.di, c.dj); }),
					"lattice_halo_overflow")
					<< what;
		} else {
			const Node r = TypedContext<ScalarJet>::off(c.p, c.di, c.dj);
			EXPECT_EQ(r.i, c.p.i + c.di) << what;
			EXPECT_EQ(r.j, c.p.j + c.dj) << what;
		}
	}
}

TEST(RangeRoof, BothContextsGiveTheSameNodesAndEdges) {
	TypedContext<ScalarJet> s(9021);
	TypedContext<FullJet> f(9021);
	int positive = 0;
	int crests = 0;
	for (const Node &n : mountain_nodes(s, 120)) {
		const std::string what = std::to_string(n.i) + "," + std::to_string(n.j);
		const double cs = s.node(n);
		EXPECT_EQ(bits(cs), bits(f.node(n))) << what;
		// Sea nodes get +0.0; land nodes the value-only recipe's coefficient.
		const terrain::WorldPoint w = s.node_to_world(n.i, n.j);
		const double C = s._continent_s(w.x, w.z);
		const double want = C <= 0.0 ? 0.0 : s._range_recipe(w.x, w.z, C, 4000.0).recipe_values[3];
		EXPECT_EQ(bits(cs), bits(want)) << what;
		positive += cs > 0.0 ? 1 : 0;
		for (int dir = 0; dir < 3; ++dir) {
			const Edge e = s.roof(n, dir);
			expect_same_edge(f.roof(n, dir), e, what + " dir " + std::to_string(dir));
			// A weight in (0, 1] exactly when the roof falls away on both sides.
			if (e.slope_first < 0.0 && e.slope_second < 0.0) {
				EXPECT_GT(e.crest_weight, 0.0) << what;
				EXPECT_LE(e.crest_weight, 1.0) << what;
				++crests;
			} else {
				EXPECT_EQ(bits(e.crest_weight), bits(0.0)) << what;
			}
		}
	}
	EXPECT_GT(positive, 40);
	EXPECT_GT(crests, 10);
}

TEST(RangeRoof, CachedAnswersEqualRecomputedOnes) {
	TypedContext<ScalarJet> s(77);
	TypedContext<FullJet> f(77);
	const std::vector<Node> nodes = mountain_nodes(s, 40);
	std::vector<double> coefficients;
	std::vector<Edge> edges;
	for (const Node &n : nodes) {
		coefficients.push_back(f.node(n));
		for (int dir = 0; dir < 3; ++dir)
			edges.push_back(f.roof(n, dir));
	}
	// Served from the maps, then recomputed from empty maps.
	for (int round = 0; round < 2; ++round) {
		for (std::size_t k = 0; k < nodes.size(); ++k) {
			EXPECT_EQ(bits(f.node(nodes[k])), bits(coefficients[k]));
			for (int dir = 0; dir < 3; ++dir) {
				expect_same_edge(f.roof(nodes[k], dir), edges[3 * k + static_cast<std::size_t>(dir)],
						"round " + std::to_string(round));
			}
		}
		f.clear_range_caches();
		EXPECT_TRUE(f.node_cache.empty());
		EXPECT_TRUE(f.edge_cache.empty());
	}
}

TEST(RangeRoof, ZeroContinentGivesACachedPositiveZero) {
	TypedContext<ScalarJet> s(5);
	// Plenty of sea nodes in any square of this size.
	for (std::int64_t i = 0; i < 400; ++i) {
		const Node n{ i * 37 - 7000, i * 53 - 9000 };
		const terrain::WorldPoint w = s.node_to_world(n.i, n.j);
		if (s._continent_s(w.x, w.z) > 0.0)
			continue;
		EXPECT_EQ(bits(s.node(n)), bits(0.0));
		ASSERT_EQ(s.node_cache.count(n), 1u);
		EXPECT_EQ(bits(s.node_cache.at(n)), bits(0.0));
		return;
	}
	FAIL() << "no sea node found";
}

// A NaN noise offset planted for a continent salt makes every node coefficient
// fail with the floor's code; removing it lets the computation succeed again.
template <class P>
void check_failures_leave_no_entry() {
	TypedContext<P> ctx(31);
	const Node p{ 12, -40 };
	const std::int64_t octave_salt = 12000;
	terrain::J poisoned = terrain::Jet::constant(std::nan(""), 2);
	ctx.noise_offset_cache[octave_salt] = poisoned;
	EXPECT_EQ(any_thrown([&] { ctx.node(p); }), "lattice_index_unrepresentable");
	EXPECT_EQ(ctx.node_cache.count(p), 0u);
	EXPECT_EQ(any_thrown([&] { ctx.node(p); }), "lattice_index_unrepresentable");
	EXPECT_TRUE(ctx.node_cache.empty());

	// An edge whose end nodes are known but whose third corners are not.
	ctx.noise_offset_cache.erase(octave_salt);
	const double na = ctx.node(p);
	const double nb = ctx.node(Node{ 13, -40 });
	ctx.noise_offset_cache[octave_salt] = poisoned;
	EXPECT_EQ(any_thrown([&] { ctx.roof(p, 0); }), "lattice_index_unrepresentable");
	EXPECT_TRUE(ctx.edge_cache.empty());
	EXPECT_EQ(ctx.node_cache.size(), 2u);
	EXPECT_EQ(bits(ctx.node_cache.at(p)), bits(na));
	EXPECT_EQ(bits(ctx.node_cache.at(Node{ 13, -40 })), bits(nb));

	ctx.noise_offset_cache.erase(octave_salt);
	const Edge e = ctx.roof(p, 0);
	TypedContext<P> fresh(31);
	expect_same_edge(e, fresh.roof(p, 0), "after retry");
	EXPECT_EQ(ctx.edge_cache.size(), 1u);
}

TEST(RangeRoof, FailedNodeOrEdgeLeavesNoEntry) {
	check_failures_leave_no_entry<ScalarJet>();
	check_failures_leave_no_entry<FullJet>();
}

TEST(RangeRoof, UnknownDirectionFailsAfterItsOneTriangle) {
	// dir 3 keeps a = p, b = p + (1, 0) and searches cell p only: one triangle
	// holds both, with third corner (i + 1, j + 1) in an even cell, (i, j + 1) in an odd one.
	struct Case {
		Node p;
		int dir;
		Node third;
	};
	const Case cases[] = { { { 4, 8 }, 3, { 5, 9 } }, { { 4, 7 }, 3, { 4, 8 } },
		{ { -3, -6 }, -1, { -3, -5 } }, { { -2, 6 }, 7, { -1, 7 } } };
	for (const Case &c : cases) {
		TypedContext<ScalarJet> ctx(8);
		EXPECT_EQ(any_thrown([&] { ctx.roof(c.p, c.dir); }), "roof_topology");
		EXPECT_TRUE(ctx.edge_cache.empty());
		const std::vector<Node> want = { c.p, Node{ c.p.i + 1, c.p.j }, c.third };
		ASSERT_EQ(ctx.node_cache.size(), want.size()) << c.p.i << "," << c.p.j;
		for (const Node &n : want)
			EXPECT_EQ(ctx.node_cache.count(n), 1u) << n.i << "," << n.j;
	}
}

TEST(RangeRoof, PlantedRoofsGiveExactSlopesAndWeights) {
	// Coefficients planted in the node map (which only memoises) shape the roof
	// directly: a = b = top, the third corners of the first and second triangle
	// v1 and v2.
	struct Case {
		Node p;
		int dir;
		Node a, b, v1, v2;
		double top, h1, h2;
		double s0, s1, weight; // expected exactly
	};
	const double r = -2.0 / std::sqrt(2000000.0); // diagonal ridge of height 1
	const Case cases[] = {
		// dir 0: first triangle on the +j side (cell p), second on the -j side.
		{ { 0, 0 }, 0, { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, -1 }, 1, 0, 0, -0.001, -0.001, 1.0 },
		{ { 0, 0 }, 0, { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, -1 }, 1, 1, 0, 0.0, -0.001, 0.0 },
		{ { 0, 0 }, 0, { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, -1 }, 1, 2, 0, 0.001, -0.001, 0.0 },
		// dir 1: first on the +i side (cell p), second on the -i side.
		{ { 0, 0 }, 1, { 0, 0 }, { 0, 1 }, { 1, 1 }, { -1, 1 }, 1, 0, 0, -0.001, -0.001, 1.0 },
		{ { 3, 0 }, 1, { 3, 0 }, { 3, 1 }, { 4, 0 }, { 2, 0 }, 1, 0, 0, -0.001, -0.001, 1.0 },
		// dir 2 on an even cell: the diagonal (i, j) to (i + 1, j + 1).
		{ { 0, 0 }, 2, { 0, 0 }, { 1, 1 }, { 1, 0 }, { 0, 1 }, 1, 0, 0, r, r, 1.0 },
		// dir 2 on an odd cell: the diagonal (i + 1, j) to (i, j + 1).
		{ { 1, 0 }, 2, { 2, 0 }, { 1, 1 }, { 1, 0 }, { 2, 1 }, 1, 0, 0, r, r, 1.0 },
	};
	for (const Case &c : cases) {
		TypedContext<FullJet> ctx(3);
		ctx.node_cache[c.a] = c.top;
		ctx.node_cache[c.b] = c.top;
		ctx.node_cache[c.v1] = c.h1;
		ctx.node_cache[c.v2] = c.h2;
		const Edge e = ctx.roof(c.p, c.dir);
		const std::string what = std::to_string(c.p.i) + "," + std::to_string(c.p.j) + " dir " +
				std::to_string(c.dir) + " h " + std::to_string(c.h1);
		EXPECT_EQ(ctx.node_cache.size(), 4u) << what; // no other node was read
		EXPECT_EQ(e.slope_first, c.s0) << what;
		EXPECT_EQ(e.slope_second, c.s1) << what;
		EXPECT_EQ(bits(e.crest_weight), bits(c.weight)) << what;
		const terrain::WorldPoint wa = ctx.node_to_world(c.a.i, c.a.j);
		const terrain::WorldPoint wb = ctx.node_to_world(c.b.i, c.b.j);
		EXPECT_EQ(bits(e.a_x), bits(wa.x)) << what;
		EXPECT_EQ(bits(e.a_z), bits(wa.z)) << what;
		EXPECT_EQ(bits(e.b_x), bits(wb.x)) << what;
		EXPECT_EQ(bits(e.b_z), bits(wb.z)) << what;
		ASSERT_EQ(ctx.edge_cache.count(EdgeKey{ c.p.i, c.p.j, c.dir }), 1u) << what;
		EXPECT_EQ(ctx.edge_cache.size(), 1u) << what;
	}
}

TEST(RangeRoof, CrestWeightIgnoresTheOrderOfTheSlopes) {
	// Unequal falls on the two sides of a dir 0 edge, then the same falls swapped.
	auto edge_with = [](double h1, double h2) {
		TypedContext<ScalarJet> ctx(3);
		ctx.node_cache[Node{ 0, 0 }] = 2.0;
		ctx.node_cache[Node{ 1, 0 }] = 2.0;
		ctx.node_cache[Node{ 1, 1 }] = h1;
		ctx.node_cache[Node{ 1, -1 }] = h2;
		return ctx.roof(Node{ 0, 0 }, 0);
	};
	const Edge e = edge_with(0.0, 1.0);
	const Edge swapped = edge_with(1.0, 0.0);
	EXPECT_EQ(e.slope_first, -0.002);
	EXPECT_EQ(e.slope_second, -0.001);
	EXPECT_EQ(bits(e.slope_first), bits(swapped.slope_second));
	EXPECT_EQ(bits(e.slope_second), bits(swapped.slope_first));
	EXPECT_EQ(bits(e.crest_weight), bits(swapped.crest_weight));
	EXPECT_NEAR(e.crest_weight, 2.0 / 3.0, 1e-15);
}

TEST(RangeRoof, CellsAtTheTopOfTheIndexRangeAreRefused) {
	TypedContext<ScalarJet> ctx(3);
	// b = p + (1, 0) is formed first for every dir.
	EXPECT_EQ(any_thrown([&] { ctx.roof(Node{ MAX, 0 }, 1); }), "lattice_halo_overflow");
	EXPECT_EQ(any_thrown([&] { ctx.roof(Node{ 0, MAX }, 0); }), "lattice_halo_overflow");
	EXPECT_EQ(any_thrown([&] { ctx.roof(Node{ MIN, 0 }, 1); }), "lattice_halo_overflow");
	EXPECT_EQ(any_thrown([&] { ctx.roof(Node{ 0, MIN }, 0); }), "lattice_halo_overflow");
	EXPECT_TRUE(ctx.edge_cache.empty());
}

} // namespace
