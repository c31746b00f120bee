// The range sample: a kernel-weighted mean of the node coefficients about a
// point, the share of that weight on occupied nodes, and the crest share from a
// product of crest factors along nearby crest edges. One body serves both
// policies; the value-only arithmetic is the value entry of the jet arithmetic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "terrain/context.hpp"

namespace terrain {

namespace {

constexpr double KERNEL_CUT = 4000000.0; // squared radius: 2000 world units
constexpr double KERNEL_FACTOR = 2.5e-07; // 1 / KERNEL_CUT as a product
constexpr double REACH_BOUND = 4000000.0; // squared distance to a node's cell
constexpr std::size_t FLUSH_THRESHOLD = 4096;
constexpr double QUAD_T[3] = { 0.1127016653792583, 0.5, 0.8872983346207417 };
constexpr double QUAD_W[3] = { 0.2777777777777778, 0.4444444444444444, 0.2777777777777778 };

// Below this magnitude every rounding in the node positions and in the point's
// offsets from them stays under half a world unit. A node more than one unit
// beyond the radius then provably gets weight 0 and a cell more than one unit
// beyond the reach bound is provably passed over, so only a small block of the
// list about the cell needs looking at: index offsets -1 .. +2 for weights and
// -2 .. +2 for edges, each widened by one where the point lies within two units
// of its cell's side (where rounding could let the next node in). Farther out
// the rounding is coarser and every node of the list is tested as it stands.
constexpr double WINDOW_LIMIT = 281474976710656.0; // 2^48
constexpr double SIDE_MARGIN = 2.0;

[[noreturn]] void throw_code(const char *code) {
	throw std::domain_error(code);
}

double kernel_value(double x, double z, double px, double pz) {
	const double DX = x - px;
	const double DZ = z - pz;
	const double d = (DX * DX) + (DZ * DZ);
	// The same decision as d / KERNEL_CUT >= 1.0 for every d >= 0 or NaN: the
	// quotient of the largest double below KERNEL_CUT rounds to 1 - 2^-53.
	if (d >= KERNEL_CUT)
		return 0.0;
	const double U = 1.0 - d * KERNEL_FACTOR;
	return (U * U) * U;
}

template <class P>
using Num = typename P::Number;

template <class P>
Num<P> kernel_at(double x, double z, double px, double pz, int size) {
	if constexpr (std::same_as<P, FullJet>) {
		return TypedContext<FullJet>::kernel(x, z, px, pz, size);
	} else {
		(void)size;
		return kernel_value(x, z, px, pz);
	}
}

template <class P>
double value_of(const Num<P> &v) {
	if constexpr (std::same_as<P, FullJet>) {
		return v.f;
	} else {
		return v;
	}
}

// Running sums of the sample. The value-only operands follow the jet operations'
// value entries: a + b, w * n + s and (1 - k c) * f.
template <class P>
struct Accumulator {
	Num<P> sum_w;
	Num<P> sum_hw;
	Num<P> sum_pos;
	Num<P> crest_product;
	bool all_occupied = true;

	explicit Accumulator(int size) {
		if constexpr (std::same_as<P, FullJet>) {
			sum_w = Jet::constant(0.0, size);
			sum_hw = Jet::constant(0.0, size);
			sum_pos = Jet::constant(0.0, size);
			crest_product = Jet::constant(1.0, size);
		} else {
			(void)size;
			sum_w = 0.0;
			sum_hw = 0.0;
			sum_pos = 0.0;
			crest_product = 1.0;
		}
	}

	void weigh(const Num<P> &w, double n) {
		if constexpr (std::same_as<P, FullJet>) {
			sum_w = Jet::add(sum_w, w);
			sum_hw = Jet::add(sum_hw, Jet::scale(w, n));
			if (n > 0.0) {
				sum_pos = Jet::add(sum_pos, w);
			} else {
				all_occupied = false;
			}
		} else {
			sum_w = sum_w + w;
			sum_hw = (n * w) + sum_hw;
			if (n > 0.0) {
				sum_pos = w + sum_pos;
			} else {
				all_occupied = false;
			}
		}
	}

	void crest_factor(const Num<P> &k, double c, int size) {
		if constexpr (std::same_as<P, FullJet>) {
			crest_product =
					Jet::mul(crest_product, Jet::sub(Jet::constant(1.0, size), Jet::scale(k, c)));
		} else {
			(void)size;
			crest_product = (1.0 - k * c) * crest_product;
		}
	}

	RangeSample<Num<P>> result(int size) const {
		if (!(value_of<P>(sum_w) > 0.0))
			throw_code("empty_range_support");
		RangeSample<Num<P>> r;
		r.all_occupied = all_occupied;
		if constexpr (std::same_as<P, FullJet>) {
			const J inv = Jet::reciprocal(sum_w);
			r.height = Jet::mul(sum_hw, inv);
			r.occupied = all_occupied ? Jet::constant(1.0, size) : Jet::mul(sum_pos, inv);
			r.crest = Jet::mul(r.occupied, Jet::sub(Jet::constant(1.0, size), crest_product));
		} else {
			(void)size;
			const double inv = 1.0 / sum_w;
			r.height = inv * sum_hw;
			r.occupied = all_occupied ? 1.0 : sum_pos * inv;
			r.crest = (1.0 - crest_product) * r.occupied;
		}
		return r;
	}
};

template <class P>
class RangeSampler {
public:
	RangeSampler(TypedContext<P> &ctx, double x, double z, int size, int halo) :
			ctx_(ctx), x_(x), z_(z), size_(size), halo_(halo) {}

	RangeSample<Num<P>> run() {
		// Flush between samples, never within one.
		if (ctx_.node_cache.size() > FLUSH_THRESHOLD || ctx_.edge_cache.size() > FLUSH_THRESHOLD) {
			ctx_.clear_range_caches();
		}
		const Node cell = ctx_.world_to_cell(x_, z_);
		check_halo_bound(cell);
		prepare_support(cell);

		Accumulator<P> acc(size_);
		const std::size_t count = ctx_.range_support_nodes.size();
		if (std::fabs(x_) < WINDOW_LIMIT && std::fabs(z_) < WINDOW_LIMIT) {
			// The point's offset from its cell's lowest node along the lattice axes.
			const WorldPoint base = ctx_.range_support_points[list_index(0, 0)];
			const Orientation &o = ctx_.orientation;
			const double gx = x_ - base.x;
			const double gz = z_ - base.z;
			const double pu = (o.m00 * gx) + (o.m10 * gz);
			const double pv = (o.m01 * gx) + (o.m11 * gz);
			const int lo_i = pu < SIDE_MARGIN ? 1 : 0;
			const int hi_i = pu > 1000.0 - SIDE_MARGIN ? 1 : 0;
			const int lo_j = pv < SIDE_MARGIN ? 1 : 0;
			const int hi_j = pv > 1000.0 - SIDE_MARGIN ? 1 : 0;
			for (int dj = -1 - lo_j; dj <= 2 + hi_j; ++dj) {
				for (int di = -1 - lo_i; di <= 2 + hi_i; ++di)
					weigh_node(acc, list_index(di, dj));
			}
			for (int dj = -2 - lo_j; dj <= 2 + hi_j; ++dj) {
				for (int di = -2 - lo_i; di <= 2 + hi_i; ++di)
					scan_cell(acc, list_index(di, dj));
			}
		} else {
			for (std::size_t k = 0; k < count; ++k)
				weigh_node(acc, k);
			for (std::size_t k = 0; k < count; ++k)
				scan_cell(acc, k);
		}
		return acc.result(size_);
	}

private:
	void check_halo_bound(Node cell) const {
		const std::int32_t reach = halo_ + 1;
		if constexpr (std::same_as<P, FullJet>) {
			(void)TypedContext<P>::off(cell, -reach, -reach);
			(void)TypedContext<P>::off(cell, reach, reach);
		} else {
			constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
			constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
			if (cell.i < lo + reach || cell.j < lo + reach)
				throw_code("lattice_halo_overflow");
			if (cell.i > hi - reach || cell.j > hi - reach)
				throw_code("lattice_halo_overflow");
		}
	}

	// Rebuilt only when the cell or the halo changes; rows of constant j.
	void prepare_support(Node cell) {
		if (ctx_.range_support_halo == halo_ && ctx_.range_support_cell == cell)
			return;
		// node_to_world is ((m00 X + origin_x) + m01 Y, (m10 X + origin_z) + m11 Y):
		// its column terms and row terms are formed once and summed per node, with
		// the same operations in the same order.
		const int side = 2 * halo_ + 1;
		const Orientation &m = ctx_.orientation;
		double col_x[21];
		double col_z[21];
		double row_x[21];
		double row_z[21];
		for (int k = 0; k < side; ++k) {
			const double X = static_cast<double>(cell.i + (k - halo_)) * 1000.0;
			const double Y = static_cast<double>(cell.j + (k - halo_)) * 1000.0;
			col_x[k] = (m.m00 * X) + ctx_.origin.x;
			col_z[k] = (m.m10 * X) + ctx_.origin.z;
			row_x[k] = m.m01 * Y;
			row_z[k] = m.m11 * Y;
		}
		const auto count = static_cast<std::size_t>(side * side);
		ctx_.range_support_nodes.resize(count);
		ctx_.range_support_points.resize(count);
		Node *nodes = ctx_.range_support_nodes.data();
		WorldPoint *points = ctx_.range_support_points.data();
		for (int dj = 0; dj < side; ++dj) {
			for (int di = 0; di < side; ++di) {
				const auto k = static_cast<std::size_t>(dj * side + di);
				nodes[k] = { cell.i + (di - halo_), cell.j + (dj - halo_) };
				points[k] = { col_x[di] + row_x[dj], col_z[di] + row_z[dj] };
			}
		}
		// A neighbourhood dropped with the maps takes the memo along.
		if (ctx_.range_support_halo < 0) {
			for (RangeSupportMemo::Slot &slot : ctx_.range_support_memo.slots)
				slot.used = false;
		}
		ctx_.range_support_halo = halo_;
		ctx_.range_support_cell = cell;
	}

	std::size_t list_index(int di, int dj) const {
		const int side = 2 * halo_ + 1;
		return static_cast<std::size_t>((dj + halo_) * side + (di + halo_));
	}

	// The memo slot of node k of the list, claimed for it if another node held it.
	RangeSupportMemo::Slot &slot(std::size_t k) {
		const Node n = ctx_.range_support_nodes[k];
		constexpr std::uint64_t mask = RangeSupportMemo::SIDE - 1;
		const auto index = static_cast<std::size_t>(
				(static_cast<std::uint64_t>(n.i) & mask) * RangeSupportMemo::SIDE +
				(static_cast<std::uint64_t>(n.j) & mask));
		RangeSupportMemo::Slot &s = ctx_.range_support_memo.slots[index];
		if (!s.used || s.node != n) {
			s.node = n;
			s.used = true;
			s.has_coefficient = false;
			s.edges_read = 0;
			s.crests = 0;
		}
		return s;
	}

	// Misses go to node() and roof(), kept out of line so the hot loops stay small.
	[[gnu::noinline]] void read_coefficient(RangeSupportMemo::Slot &s) {
		s.coefficient = ctx_.node(s.node);
		s.has_coefficient = true;
	}
	[[gnu::noinline]] void read_edge(RangeSupportMemo::Slot &s, int dir) {
		const Edge e = ctx_.roof(s.node, dir);
		s.edges[static_cast<std::size_t>(dir)] = e;
		s.edges_read = static_cast<std::uint8_t>(s.edges_read | (1u << dir));
		if (e.crest_weight != 0.0)
			s.crests = static_cast<std::uint8_t>(s.crests | (1u << dir));
	}

	[[gnu::always_inline]] void weigh_node(Accumulator<P> &acc, std::size_t k) {
		const WorldPoint pos = ctx_.range_support_points[k];
		const Num<P> w = kernel_at<P>(x_, z_, pos.x, pos.z, size_);
		if (value_of<P>(w) == 0.0)
			return; // a NaN weight is kept
		RangeSupportMemo::Slot &s = slot(k);
		if (!s.has_coefficient)
			read_coefficient(s);
		acc.weigh(w, s.coefficient);
	}

	[[gnu::always_inline]] void scan_cell(Accumulator<P> &acc, std::size_t k) {
		RangeSupportMemo::Slot &s = slot(k);
		// With all three edges known and none a crest, the cell adds no factor and
		// reads nothing new, within reach or not.
		if (s.edges_read == 7 && s.crests == 0)
			return;
		const WorldPoint pos = ctx_.range_support_points[k];
		const Orientation &o = ctx_.orientation;
		const double gx = x_ - pos.x;
		const double gz = z_ - pos.z;
		const double u = (o.m00 * gx) + (o.m10 * gz);
		const double v = (o.m01 * gx) + (o.m11 * gz);
		// Offset from the cell square [0, 1000]^2; a NaN stays NaN.
		const double du = u - std::min(std::max(u, 0.0), 1000.0);
		const double dv = v - std::min(std::max(v, 0.0), 1000.0);
		if ((du * du) + (dv * dv) >= REACH_BOUND)
			return;
		for (int dir = 0; dir < 3; ++dir) {
			if ((s.edges_read & (1u << dir)) == 0)
				read_edge(s, dir);
			if ((s.crests & (1u << dir)) == 0)
				continue; // crest weight exactly 0
			const Edge &e = s.edges[static_cast<std::size_t>(dir)];
			for (int q = 0; q < 3; ++q) {
				const double t = QUAD_T[q];
				const double qx = ((e.b_x - e.a_x) * t) + e.a_x;
				const double qz = ((e.b_z - e.a_z) * t) + e.a_z;
				const Num<P> kq = kernel_at<P>(x_, z_, qx, qz, size_);
				if (value_of<P>(kq) == 0.0)
					continue;
				acc.crest_factor(kq, e.crest_weight * QUAD_W[q], size_);
			}
		}
	}

	TypedContext<P> &ctx_;
	double x_;
	double z_;
	int size_;
	int halo_;
};

} // namespace

template <class P>
J TypedContext<P>::kernel(double x, double z, double px, double pz, int size) requires FullJetPolicy<P> {
	const double DX = x - px;
	const double DZ = z - pz;
	const double q = ((DX * DX) + (DZ * DZ)) / KERNEL_CUT;
	if (q >= 1.0)
		return Jet::constant(0.0, size);
	const J X = Jet::variable_x(DX, size);
	const J Z = Jet::variable_z(DZ, size);
	const J S = Jet::add(Jet::mul(X, X), Jet::mul(Z, Z));
	const J T = Jet::scale(S, KERNEL_FACTOR);
	const J U = Jet::sub(Jet::constant(1.0, size), T);
	return Jet::mul(Jet::mul(U, U), U);
}

template <class P>
RangeSample<J> TypedContext<P>::_range_sample(double x, double z, int size, int halo) requires FullJetPolicy<P> {
	if (size != 1 && size != 6)
		throw_code("jet_size");
	// Admits exactly 6 and 10: halo - 6 may only have the bit of value 4.
	if (((static_cast<std::uint32_t>(halo) - 6u) & ~4u) != 0)
		throw_code("unsupported_halo");
	return RangeSampler<P>(*this, x, z, size, halo).run();
}

template <class P>
RangeSample<Scalar> TypedContext<P>::_range_sample(double x, double z) requires ScalarJetPolicy<P> {
	return RangeSampler<P>(*this, x, z, 1, 6).run();
}

template J TypedContext<FullJet>::kernel(double, double, double, double, int);
template RangeSample<J> TypedContext<FullJet>::_range_sample(double, double, int, int);
template RangeSample<Scalar> TypedContext<ScalarJet>::_range_sample(double, double);

} // namespace terrain
