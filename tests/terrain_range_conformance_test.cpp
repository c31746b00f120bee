// The range sample against a plain rendering of its algorithm: every node of
// the neighbourhood list visited in order, no window, no memo. Both contexts
// sample side by side with twins of their own, and after every call the
// answers, the failures and the whole contents of the maps and support lists
// must agree, so that a skipped node, a stale memo entry or a shifted flush
// shows up at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "terrain/context.hpp"

using terrain::Edge;
using terrain::FullJet;
using terrain::J;
using terrain::Jet;
using terrain::Node;
using terrain::RangeSample;
using terrain::Scalar;
using terrain::ScalarJet;
using terrain::TypedContext;
using terrain::WorldPoint;

namespace {

std::uint64_t bits(double v) {
	return std::bit_cast<std::uint64_t>(v);
}

std::string where(double x, double z) {
	char buf[96];
	std::snprintf(buf, sizeof buf, "(%a, %a)", x, z);
	return buf;
}

// The plain sample. The value-only form passes size 1 and halo 6.
template <class P>
RangeSample<typename P::Number> plain_sample(TypedContext<P> &ctx, double x, double z, int size,
		int halo) {
	using N = typename P::Number;
	constexpr bool full = std::same_as<P, FullJet>;
	if constexpr (full) {
		if (size != 1 && size != 6)
			throw std::domain_error("jet_size");
		if (((static_cast<std::uint32_t>(halo) - 6u) & ~4u) != 0u) {
			throw std::domain_error("unsupported_halo");
		}
	}
	if (ctx.node_cache.size() > 4096 || ctx.edge_cache.size() > 4096)
		ctx.clear_range_caches();
	const Node c = ctx.world_to_cell(x, z);
	(void)TypedContext<P>::off(c, -(halo + 1), -(halo + 1));
	(void)TypedContext<P>::off(c, halo + 1, halo + 1);
	if (ctx.range_support_halo != halo || ctx.range_support_cell != c) {
		ctx.range_support_nodes.clear();
		ctx.range_support_points.clear();
		for (int dj = -halo; dj <= halo; ++dj) {
			for (int di = -halo; di <= halo; ++di) {
				ctx.range_support_nodes.push_back({ c.i + di, c.j + dj });
				ctx.range_support_points.push_back(ctx.node_to_world(c.i + di, c.j + dj));
			}
		}
		ctx.range_support_halo = halo;
		ctx.range_support_cell = c;
	}
	auto kernel = [&](double px, double pz) -> N {
		if constexpr (full) {
			return TypedContext<FullJet>::kernel(x, z, px, pz, size);
		} else {
			const double DX = x - px;
			const double DZ = z - pz;
			const double d = (DX * DX) + (DZ * DZ);
			if (d / 4000000.0 >= 1.0)
				return 0.0;
			const double U = 1.0 - d * 2.5e-07;
			return (U * U) * U;
		}
	};
	auto value = [](const N &v) {
		if constexpr (full) {
			return v.f;
		} else {
			return v;
		}
	};
	N sum_w{}, sum_hw{}, sum_pos{}, f{};
	if constexpr (full) {
		sum_w = sum_hw = sum_pos = Jet::constant(0.0, size);
		f = Jet::constant(1.0, size);
	} else {
		sum_w = sum_hw = sum_pos = 0.0;
		f = 1.0;
	}
	bool all = true;
	const std::size_t count = ctx.range_support_nodes.size();
	for (std::size_t k = 0; k < count; ++k) {
		const WorldPoint pos = ctx.range_support_points[k];
		const N w = kernel(pos.x, pos.z);
		if (value(w) == 0.0)
			continue;
		const double n = ctx.node(ctx.range_support_nodes[k]);
		if constexpr (full) {
			sum_w = Jet::add(sum_w, w);
			sum_hw = Jet::add(sum_hw, Jet::scale(w, n));
			if (n > 0.0)
				sum_pos = Jet::add(sum_pos, w);
		} else {
			sum_w = sum_w + w;
			sum_hw = (n * w) + sum_hw;
			if (n > 0.0)
				sum_pos = w + sum_pos;
		}
		if (!(n > 0.0))
			all = false;
	}
	const double t[3] = { 0.1127016653792583, 0.5, 0.8872983346207417 };
	const double om[3] = { 0.2777777777777778, 0.4444444444444444, 0.2777777777777778 };
	const terrain::Orientation &m = ctx.orientation;
	for (std::size_t k = 0; k < count; ++k) {
		const WorldPoint pos = ctx.range_support_points[k];
		const double gx = x - pos.x, gz = z - pos.z;
		const double u = (m.m00 * gx) + (m.m10 * gz), v = (m.m01 * gx) + (m.m11 * gz);
		const double du = u - std::min(std::max(u, 0.0), 1000.0);
		const double dv = v - std::min(std::max(v, 0.0), 1000.0);
		if ((du * du) + (dv * dv) >= 4000000.0)
			continue;
		for (int dir = 0; dir < 3; ++dir) {
			const Edge E = ctx.roof(ctx.range_support_nodes[k], dir);
			if (E.crest_weight == 0.0)
				continue;
			for (int q = 0; q < 3; ++q) {
				const N kq =
						kernel(((E.b_x - E.a_x) * t[q]) + E.a_x, ((E.b_z - E.a_z) * t[q]) + E.a_z);
				if (value(kq) == 0.0)
					continue;
				const double cw = E.crest_weight * om[q];
				if constexpr (full) {
					f = Jet::mul(f, Jet::sub(Jet::constant(1.0, size), Jet::scale(kq, cw)));
				} else {
					f = (1.0 - kq * cw) * f;
				}
			}
		}
	}
	if (!(value(sum_w) > 0.0))
		throw std::domain_error("empty_range_support");
	RangeSample<N> r;
	r.all_occupied = all;
	if constexpr (full) {
		const J inv = Jet::reciprocal(sum_w);
		r.height = Jet::mul(sum_hw, inv);
		r.occupied = all ? Jet::constant(1.0, size) : Jet::mul(sum_pos, inv);
		r.crest = Jet::mul(r.occupied, Jet::sub(Jet::constant(1.0, size), f));
	} else {
		const double inv = 1.0 / sum_w;
		r.height = inv * sum_hw;
		r.occupied = all ? 1.0 : sum_pos * inv;
		r.crest = (1.0 - f) * r.occupied;
	}
	return r;
}

template <class N>
std::vector<std::uint64_t> sample_bits(const RangeSample<N> &s) {
	std::vector<std::uint64_t> out;
	for (const N *field : { &s.height, &s.occupied, &s.crest }) {
		if constexpr (std::same_as<N, J>) {
			out.push_back(static_cast<std::uint64_t>(field->size));
			for (std::size_t e = 0; e < 6; ++e)
				out.push_back(bits((*field)[e]));
		} else {
			out.push_back(bits(*field));
		}
	}
	out.push_back(s.all_occupied ? 1u : 0u);
	return out;
}

// Everything a sample leaves behind in a context, as bits.
template <class P>
std::vector<std::uint64_t> state_bits(const TypedContext<P> &ctx) {
	std::vector<std::uint64_t> out;
	out.push_back(ctx.node_cache.size());
	for (const auto &[n, v] : ctx.node_cache) {
		out.insert(out.end(), { static_cast<std::uint64_t>(n.i), static_cast<std::uint64_t>(n.j), bits(v) });
	}
	out.push_back(ctx.edge_cache.size());
	for (const auto &[k, e] : ctx.edge_cache) {
		out.insert(out.end(), { static_cast<std::uint64_t>(k.i), static_cast<std::uint64_t>(k.j), static_cast<std::uint64_t>(k.dir), bits(e.a_x), bits(e.a_z), bits(e.b_x), bits(e.b_z), bits(e.crest_weight), bits(e.slope_first), bits(e.slope_second) });
	}
	out.push_back(static_cast<std::uint64_t>(ctx.range_support_halo));
	out.push_back(static_cast<std::uint64_t>(ctx.range_support_cell.i));
	out.push_back(static_cast<std::uint64_t>(ctx.range_support_cell.j));
	out.push_back(ctx.range_support_nodes.size());
	for (std::size_t k = 0; k < ctx.range_support_nodes.size(); ++k) {
		out.insert(out.end(), { static_cast<std::uint64_t>(ctx.range_support_nodes[k].i), static_cast<std::uint64_t>(ctx.range_support_nodes[k].j), bits(ctx.range_support_points[k].x), bits(ctx.range_support_points[k].z) });
	}
	out.push_back(ctx.range_support_points.size());
	out.push_back(ctx.noise_offset_cache.size());
	return out;
}

// A context and its plain twin of the same seed, compared after every call.
template <class P>
struct Pair {
	TypedContext<P> ctx;
	TypedContext<P> twin;
	int samples = 0;
	int failures = 0;
	int flushes = 0;
	explicit Pair(std::int64_t seed) :
			ctx(seed), twin(seed) {}

	// The value-only context always samples with size 1 and halo 6.
	void sample(double x, double z, int size = 1, int halo = 6) {
		if constexpr (std::same_as<P, ScalarJet>)
			size = 1, halo = 6;
		const bool flushing = twin.node_cache.size() > 4096 || twin.edge_cache.size() > 4096;
		std::string got_error, want_error;
		std::vector<std::uint64_t> got, want;
		try {
			if constexpr (std::same_as<P, FullJet>) {
				got = sample_bits(ctx._range_sample(x, z, size, halo));
			} else {
				got = sample_bits(ctx._range_sample(x, z));
			}
		} catch (const std::exception &e) {
			got_error = e.what();
		}
		try {
			want = sample_bits(plain_sample(twin, x, z, size, halo));
		} catch (const std::exception &e) {
			want_error = e.what();
		}
		const std::string what = where(x, z) + " size " + std::to_string(size) + " halo " +
				std::to_string(halo) + " call " + std::to_string(samples);
		ASSERT_EQ(got_error, want_error) << what;
		ASSERT_EQ(got, want) << what;
		ASSERT_TRUE(state_bits(ctx) == state_bits(twin)) << what;
		++samples;
		failures += want_error.empty() ? 0 : 1;
		flushes += flushing ? 1 : 0;
	}
	void clear() {
		ctx.clear_range_caches();
		twin.clear_range_caches();
	}
};

// A seed for each of the eight lattice frames.
std::vector<std::int64_t> one_seed_per_frame() {
	std::vector<std::int64_t> seeds(8, -1);
	int found = 0;
	for (std::int64_t s = 0; found < 8; ++s) {
		const int u = std::min(7, static_cast<int>(terrain::unit_hash(s, 0, 0, 0x4caf) * 8.0));
		if (seeds[static_cast<std::size_t>(u)] < 0) {
			seeds[static_cast<std::size_t>(u)] = s;
			++found;
		}
	}
	return seeds;
}

// The world point at lattice-axis offsets (u, v) from node (i, j).
template <class P>
WorldPoint at(const TypedContext<P> &ctx, Node n, double u, double v) {
	const WorldPoint p = ctx.node_to_world(n.i, n.j);
	const terrain::Orientation &m = ctx.orientation;
	return { p.x + ((m.m00 * u) + (m.m01 * v)), p.z + ((m.m10 * u) + (m.m11 * v)) };
}

// A node on high land with a non-zero coefficient, near (i0, j0).
Node mountain_node(std::int64_t seed, std::int64_t i0, std::int64_t j0) {
	TypedContext<ScalarJet> probe(seed);
	for (std::int64_t k = 0;; ++k) {
		const Node n{ i0 + (k % 61) * 7, j0 + (k / 61) * 11 };
		const WorldPoint w = probe.node_to_world(n.i, n.j);
		const double C = probe._continent_s(w.x, w.z);
		if (C > 7000.0 && probe.node(n) > 0.0)
			return n;
	}
}

// Offsets along one lattice axis at and beside the sides of a cell, where the
// rounding of positions decides which nodes and cells come within reach.
const double SIDE_OFFSETS[] = { 0.0, 1e-300, 1e-9, 0.5, 1.0, 1.999999,
	2.0, 2.5, 431.25, 997.5, 998.0, 998.000001,
	999.0, 1000.0 - 1e-9, std::nextafter(1000.0, 0.0),
	-1e-9, -0.25, 1000.0, 1000.25, -2.0 };

TEST(RangeConformance, CellSidesInEveryFrameBothContexts) {
	for (const std::int64_t seed : one_seed_per_frame()) {
		Pair<ScalarJet> s(seed);
		Pair<FullJet> f(seed);
		const Node n = mountain_node(seed, 0, 0);
		for (const double u : SIDE_OFFSETS) {
			for (const double v : { 0.0, 1.0, 999.5, 333.0, -1e-9 }) {
				for (const bool swap : { false, true }) {
					const WorldPoint p = swap ? at(s.ctx, n, v, u) : at(s.ctx, n, u, v);
					s.sample(p.x, p.z);
					f.sample(p.x, p.z, (s.samples % 2) != 0 ? 6 : 1, (s.samples % 3) != 0 ? 6 : 10);
					if (HasFatalFailure())
						return;
				}
			}
		}
	}
}

TEST(RangeConformance, BesideTheMagnitudeWherePositionsRoundCoarsely) {
	// Cells whose nodes lie beside 2^k, on both sides of the window's limit.
	for (const std::int64_t seed : { std::int64_t{ 0 }, std::int64_t{ 1 }, std::int64_t{ 2 } }) {
		Pair<ScalarJet> s(seed);
		Pair<FullJet> f(seed);
		for (const int k : { 40, 47, 48, 49, 53, 60, 71 }) {
			for (const double sign : { -1.0, 1.0 }) {
				const double target = sign * std::ldexp(1.0, k);
				const Node c = s.ctx.world_to_cell(target, target);
				for (const std::int64_t d : { -2, -1, 0, 1 }) {
					for (const double u : { 0.0, 1e-9, 1.0, 999.0, std::nextafter(1000.0, 0.0) }) {
						const WorldPoint p = at(s.ctx, Node{ c.i + d, c.j - d }, u, 1000.0 - u);
						s.sample(p.x, p.z);
						f.sample(p.x, p.z, 6, d == 0 ? 10 : 6);
						s.sample(std::nextafter(p.x, 0.0), std::nextafter(p.z, 1e300));
						if (HasFatalFailure())
							return;
					}
				}
			}
		}
	}
}

TEST(RangeConformance, RandomWalkThroughFlushesAndClears) {
	// Jumps between a few places and small steps about them, so that the memo
	// sees its slots reused, the maps pass the flush threshold several times and
	// samples follow each flush and each clear.
	const std::int64_t seed = 4711;
	Pair<ScalarJet> s(seed);
	Pair<FullJet> f(seed);
	std::mt19937_64 rng(99);
	std::uniform_real_distribution<double> far(-4.0e6, 4.0e6);
	std::uniform_real_distribution<double> step(-1500.0, 1500.0);
	std::uniform_int_distribution<int> pick(0, 15);
	std::vector<WorldPoint> places;
	for (int k = 0; k < 6; ++k)
		places.push_back({ far(rng), far(rng) });
	double x = places[0].x, z = places[0].z;
	for (int k = 0; k < 900; ++k) {
		const int r = pick(rng);
		if (r < 3) {
			const WorldPoint p = places[static_cast<std::size_t>(pick(rng) % 6)];
			x = p.x;
			z = p.z;
		} else if (r < 8) {
			x = far(rng);
			z = far(rng);
		} else {
			x += step(rng);
			z += step(rng);
		}
		if (r == 15 && k % 7 == 0) {
			s.clear();
			f.clear();
		}
		s.sample(x, z);
		f.sample(x, z, r % 2 == 0 ? 6 : 1, r % 5 == 0 ? 10 : 6);
		// The same point 16 cells away, where the memo slot belongs to another node.
		if (r == 7)
			s.sample(x + 16000.0, z - 16000.0);
		if (HasFatalFailure())
			return;
	}
	EXPECT_GE(s.flushes, 2);
	EXPECT_GE(f.flushes, 2);
}

// Node coefficients that fail unless planted: a NaN offset for a continent salt
// makes every computed coefficient fail, and planted entries are served from
// the map. Samples with planted blocks of different extents then fail in the
// node pass or the roof pass, or succeed, exactly where the plain form does.
template <class P>
void planted_blocks(std::int64_t seed) {
	int samples = 0;
	int failures = 0;
	for (int lo = -3; lo <= -1; ++lo) {
		for (int hi = 2; hi <= 4; ++hi) {
			Pair<P> pair(seed);
			const Node c{ 40, -25 };
			for (TypedContext<P> *ctx : { &pair.ctx, &pair.twin }) {
				ctx->noise_offset_cache[12000] = Jet::constant(std::nan(""), 2);
				std::mt19937_64 rng(static_cast<std::uint64_t>(lo * 10 + hi));
				std::uniform_real_distribution<double> height(0.0, 300.0);
				for (int dj = lo; dj <= hi; ++dj) {
					for (int di = lo; di <= hi; ++di) {
						ctx->node_cache[Node{ c.i + di, c.j + dj }] = (di + dj) % 3 == 0 ? 0.0 : height(rng);
					}
				}
			}
			for (const double u : { 0.0, 1.5, 500.0, 998.5, std::nextafter(1000.0, 0.0) }) {
				for (const double v : { 0.0, 250.0, 999.0 }) {
					const WorldPoint p = at(pair.ctx, c, u, v);
					pair.sample(p.x, p.z, 6, 6);
					if (::testing::Test::HasFatalFailure())
						return;
				}
			}
			samples += pair.samples;
			failures += pair.failures;
		}
	}
	// Both outcomes occur.
	EXPECT_GT(failures, 0);
	EXPECT_LT(failures, samples);
}

TEST(RangeConformance, PlantedBlocksFailAndSucceedAlike) {
	planted_blocks<ScalarJet>(31);
	planted_blocks<FullJet>(31);
}

// A memo entry outliving the maps would keep a node from being read again: the
// same cell right after a clear or a flush must refill the maps as the plain
// form does, and must take the coefficients the maps now hold.
template <class P>
void same_cell_after_emptying(std::int64_t seed) {
	Pair<P> pair(seed);
	const Node n = mountain_node(seed, -300, 200);
	const WorldPoint p = at(pair.ctx, n, 420.0, 610.0);
	pair.sample(p.x, p.z, 6, 6);
	pair.clear();
	pair.sample(p.x, p.z, 6, 6);
	// Different coefficients planted after a clear are the ones the sample uses.
	pair.clear();
	for (TypedContext<P> *ctx : { &pair.ctx, &pair.twin }) {
		for (std::int64_t dj = -3; dj <= 4; ++dj) {
			for (std::int64_t di = -3; di <= 4; ++di) {
				ctx->node_cache[Node{ n.i + di, n.j + dj }] = static_cast<double>((di * 7 + dj * 3) & 15);
			}
		}
	}
	pair.sample(p.x, p.z, 6, 6);
	// Past the threshold: the flush empties the maps before this sample reads them.
	for (TypedContext<P> *ctx : { &pair.ctx, &pair.twin }) {
		for (std::int64_t k = 0; k < 4097; ++k)
			ctx->node_cache[Node{ 5000000000 + k, 3 }] = 1.0;
	}
	pair.sample(p.x, p.z, 6, 6);
	pair.sample(p.x, p.z, 1, 10);
	EXPECT_EQ(pair.flushes, 1);
	EXPECT_EQ(pair.failures, 0);
}

TEST(RangeConformance, SameCellAfterAClearOrAFlush) {
	same_cell_after_emptying<ScalarJet>(8);
	same_cell_after_emptying<FullJet>(8);
}

TEST(RangeConformance, RefusedArgumentsLeaveTheSameState) {
	// Each refusal from a state that is due for a flush: the checks before the
	// flush leave the maps full, those after it leave them empty. The value-only
	// context takes the same points (its size and halo are fixed).
	const double least = -9223372036854775808.0 * 1000.0;
	struct Case {
		double x, z;
		int size, halo;
	};
	const Case cases[] = { { 0.0, 0.0, 3, 7 }, { 0.0, 0.0, 6, 7 },
		{ 0.0, 0.0, 6, -6 }, { std::nan(""), 0.0, 6, 6 },
		{ 0.0, 1e300, 1, 10 }, { least, 0.0, 1, 6 },
		{ 0.0, least, 6, 10 }, { -least, 5.0, 6, 6 },
		{ std::numeric_limits<double>::infinity(), 0.0, 1, 6 } };
	for (const Case &c : cases) {
		Pair<FullJet> f(0);
		Pair<ScalarJet> s(0);
		for (std::int64_t k = 0; k < 4097; ++k) {
			f.ctx.edge_cache[terrain::EdgeKey{ k, 0, 0 }] = Edge{};
			f.twin.edge_cache[terrain::EdgeKey{ k, 0, 0 }] = Edge{};
			s.ctx.node_cache[Node{ k, 9 }] = 0.0;
			s.twin.node_cache[Node{ k, 9 }] = 0.0;
		}
		f.sample(c.x, c.z, c.size, c.halo);
		s.sample(c.x, c.z);
		EXPECT_EQ(f.failures, 1) << where(c.x, c.z);
	}
}

} // namespace
