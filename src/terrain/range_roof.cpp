// The range lattice: memoised node coefficients and the roof over them, a
// piecewise-linear surface on two triangles per cell, with the crest weight of
// every lattice edge. Both policies compute the same doubles; they differ only
// in where a node coefficient comes from.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "terrain/context.hpp"

namespace terrain {

namespace {

[[noreturn]] void throw_halo_overflow() {
	throw std::domain_error("lattice_halo_overflow");
}
[[noreturn]] void throw_roof_topology() {
	throw std::domain_error("roof_topology");
}

constexpr std::int64_t INDEX_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INDEX_MIN = std::numeric_limits<std::int64_t>::min();

// Index difference of two nodes of one cell neighbourhood, as a world length.
double span(std::int64_t to, std::int64_t from) {
	const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(to) -
			static_cast<std::uint64_t>(from));
	return static_cast<double>(d) * 1000.0;
}

bool same(Node a, Node b) {
	return a.i == b.i && a.j == b.j;
}

} // namespace

template <class P>
Node TypedContext<P>::off(Node p, std::int32_t di, std::int32_t dj) {
	if ((di > 0 && p.i > INDEX_MAX - di) || (di < 0 && p.i < INDEX_MIN - di))
		throw_halo_overflow();
	if ((dj > 0 && p.j > INDEX_MAX - dj) || (dj < 0 && p.j < INDEX_MIN - dj))
		throw_halo_overflow();
	return { p.i + di, p.j + dj };
}

template <class P>
double TypedContext<P>::node(Node p) {
	if (const auto it = node_cache.find(p); it != node_cache.end())
		return it->second;
	const WorldPoint w = node_to_world(p.i, p.j);
	double coefficient = 0.0;
	if constexpr (std::same_as<P, ScalarJet>) {
		const double C = _continent_s(w.x, w.z);
		if (!(C <= 0.0))
			coefficient = _range_recipe(w.x, w.z, C, 4000.0).recipe_values[3];
	} else {
		coefficient = _coarse_range_sample(w.x, w.z);
	}
	// -0.0 passes; a negative or non-finite source would poison every sample near it.
	if (!std::isfinite(coefficient) || coefficient < 0.0) {
		throw std::domain_error("invalid_source_coefficient");
	}
	node_cache.emplace(p, coefficient);
	return coefficient;
}

template <class P>
Edge TypedContext<P>::roof(Node p, int dir) {
	if (const auto it = edge_cache.find(EdgeKey{ p.i, p.j, dir }); it != edge_cache.end()) {
		return it->second;
	}

	// End points and the cells whose triangles may border the edge.
	Node a = p;
	Node b = off(p, 1, 0);
	Node cells[2] = { p, p };
	int cell_count = 1;
	switch (dir) {
		case 0:
			cells[1] = off(p, 0, -1);
			cell_count = 2;
			break;
		case 1:
			b = off(p, 0, 1);
			cells[1] = off(p, -1, 0);
			cell_count = 2;
			break;
		case 2:
			if (((static_cast<std::uint64_t>(p.i) ^ static_cast<std::uint64_t>(p.j)) & 1u) != 0) {
				a = off(p, 1, 0);
				b = off(p, 0, 1);
			} else {
				b = off(p, 1, 1);
			}
			break;
		default:
			break; // one cell only; the topology check below refuses the edge
	}

	const double na = node(a);
	const double nb = node(b);
	const double c = span(b.i, a.i);
	const double d = span(b.j, a.j);
	const double len = std::sqrt(c * c + d * d);

	double slopes[2] = { 0.0, 0.0 };
	int found = 0;
	for (int k = 0; k < cell_count; ++k) {
		const Node cell = cells[k];
		if (cell.i == INDEX_MAX || cell.j == INDEX_MAX)
			throw_halo_overflow();
		const Node A{ cell.i, cell.j };
		const Node B{ cell.i + 1, cell.j };
		const Node C{ cell.i + 1, cell.j + 1 };
		const Node D{ cell.i, cell.j + 1 };
		const bool odd =
				((static_cast<std::uint64_t>(cell.i) ^ static_cast<std::uint64_t>(cell.j)) & 1u) != 0;
		const Node triangles[2][3] = { { A, B, odd ? D : C }, { odd ? B : A, C, D } };
		for (const auto &tri : triangles) {
			int has_a = -1;
			int has_b = -1;
			for (int t = 0; t < 3; ++t) {
				if (same(tri[t], a))
					has_a = t;
				if (same(tri[t], b))
					has_b = t;
			}
			if (has_a < 0 || has_b < 0)
				continue;
			const Node v = tri[3 - has_a - has_b];
			const double F = span(v.i, a.i);
			const double G = span(v.j, a.j);
			const double cross = c * G - d * F;
			const double nv = node(v);
			if (found == 2)
				throw_roof_topology();
			const double H = nv - na;
			const double Dn = nb - na;
			// Gradient of the plane through the three corners, in the lattice's axes.
			const double gx = (G * Dn - d * H) / cross;
			const double gz = (H * c - Dn * F) / cross;
			const double sign = cross > 0.0 ? 1.0 : -1.0;
			// Rate of change per world unit perpendicular to the edge, into the triangle.
			slopes[found++] = ((gz * c - gx * d) * sign) / len;
		}
	}
	if (found != 2)
		throw_roof_topology();

	const double s0 = slopes[0];
	const double s1 = slopes[1];
	double crest_weight = 0.0;
	if (s0 < 0.0 && s1 < 0.0) {
		const double m = s0 < s1 ? -s1 : -s0;
		crest_weight = (m + m) / ((-s0) - s1); // 2 min(|s0|, |s1|) / (|s0| + |s1|)
	}

	const WorldPoint wa = node_to_world(a.i, a.j);
	const WorldPoint wb = node_to_world(b.i, b.j);
	const Edge edge{ wa.x, wa.z, wb.x, wb.z, crest_weight, s0, s1 };
	edge_cache.emplace(EdgeKey{ p.i, p.j, dir }, edge);
	return edge;
}

template Node TypedContext<ScalarJet>::off(Node, std::int32_t, std::int32_t);
template double TypedContext<ScalarJet>::node(Node);
template Edge TypedContext<ScalarJet>::roof(Node, int);
template Node TypedContext<FullJet>::off(Node, std::int32_t, std::int32_t);
template double TypedContext<FullJet>::node(Node);
template Edge TypedContext<FullJet>::roof(Node, int);

} // namespace terrain
