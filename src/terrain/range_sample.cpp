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

constexpr double KERNEL_CUT = 4000000.0;     // squared radius: 2000 world units
constexpr double KERNEL_FACTOR = 2.5e-07;    // 1 / KERNEL_CUT as a product
constexpr double REACH_BOUND = 4000000.0;    // squared distance to a node's cell
constexpr std::size_t FLUSH_THRESHOLD = 4096;
constexpr double QUAD_T[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
constexpr double QUAD_W[3] = {0.2777777777777778, 0.4444444444444444, 0.2777777777777778};

// Below this magnitude every rounding in the node positions and offsets stays
// under one world unit, so nodes more than three index steps from the cell are
// provably outside the kernel (3000 - 1 > 2000) and beyond the reach bound of
// their cells; only the 7 x 7 block about the cell needs looking at. Farther out
// the rounding is coarser and every node of the list is tested as it stands.
constexpr double WINDOW_LIMIT = 281474976710656.0;  // 2^48
// Index offsets from the cell: kernel weights can be non-zero for -2 .. +3 (a
// margin of one over the exact -1 .. +2), edges within reach for -3 .. +3.
constexpr int NODE_LO = -2;
constexpr int NODE_HI = 3;
constexpr int ROOF_LO = -RangeSupportMemo::REACH;
constexpr int ROOF_HI = RangeSupportMemo::REACH;

[[noreturn]] void throw_code(const char* code) { throw std::domain_error(code); }

double kernel_value(double x, double z, double px, double pz) {
  const double DX = x - px;
  const double DZ = z - pz;
  const double d = (DX * DX) + (DZ * DZ);
  if (d / KERNEL_CUT >= 1.0) return 0.0;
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
double value_of(const Num<P>& v) {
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

  void weigh(const Num<P>& w, double n) {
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

  void crest_factor(const Num<P>& k, double c, int size) {
    if constexpr (std::same_as<P, FullJet>) {
      crest_product =
          Jet::mul(crest_product, Jet::sub(Jet::constant(1.0, size), Jet::scale(k, c)));
    } else {
      (void)size;
      crest_product = (1.0 - k * c) * crest_product;
    }
  }

  RangeSample<Num<P>> result(int size) const {
    if (!(value_of<P>(sum_w) > 0.0)) throw_code("empty_range_support");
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
  RangeSampler(TypedContext<P>& ctx, double x, double z, int size, int halo)
      : ctx_(ctx), x_(x), z_(z), size_(size), halo_(halo), acc_(size) {}

  RangeSample<Num<P>> run() {
    // Flush between samples, never within one.
    if (ctx_.node_cache.size() > FLUSH_THRESHOLD || ctx_.edge_cache.size() > FLUSH_THRESHOLD) {
      ctx_.clear_range_caches();
    }
    const Node cell = ctx_.world_to_cell(x_, z_);
    check_halo_bound(cell);
    prepare_support(cell);

    const std::size_t count = ctx_.range_support_nodes.size();
    if (std::fabs(x_) < WINDOW_LIMIT && std::fabs(z_) < WINDOW_LIMIT) {
      for (int dj = NODE_LO; dj <= NODE_HI; ++dj) {
        for (int di = NODE_LO; di <= NODE_HI; ++di) weigh_node(list_index(di, dj), memo_index(di, dj));
      }
      for (int dj = ROOF_LO; dj <= ROOF_HI; ++dj) {
        for (int di = ROOF_LO; di <= ROOF_HI; ++di) scan_cell(list_index(di, dj), memo_index(di, dj));
      }
    } else {
      for (std::size_t k = 0; k < count; ++k) weigh_node(k, -1);
      for (std::size_t k = 0; k < count; ++k) scan_cell(k, -1);
    }
    return acc_.result(size_);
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
      if (cell.i < lo + reach || cell.j < lo + reach) throw_code("lattice_halo_overflow");
      if (cell.i > hi - reach || cell.j > hi - reach) throw_code("lattice_halo_overflow");
    }
  }

  // Rebuilt only when the cell or the halo changes; rows of constant j.
  void prepare_support(Node cell) {
    if (ctx_.range_support_halo == halo_ && ctx_.range_support_cell == cell) return;
    ctx_.range_support_nodes.clear();
    ctx_.range_support_points.clear();
    for (std::int64_t dj = -halo_; dj <= halo_; ++dj) {
      for (std::int64_t di = -halo_; di <= halo_; ++di) {
        const Node n{cell.i + di, cell.j + dj};
        ctx_.range_support_nodes.push_back(n);
        ctx_.range_support_points.push_back(ctx_.node_to_world(n.i, n.j));
      }
    }
    RangeSupportMemo& memo = ctx_.range_support_memo;
    memo.coefficient.fill(std::numeric_limits<double>::quiet_NaN());
    memo.edges_read.fill(0);
    ctx_.range_support_halo = halo_;
    ctx_.range_support_cell = cell;
  }

  std::size_t list_index(int di, int dj) const {
    const int side = 2 * halo_ + 1;
    return static_cast<std::size_t>((dj + halo_) * side + (di + halo_));
  }
  static int memo_index(int di, int dj) {
    return (dj + RangeSupportMemo::REACH) * RangeSupportMemo::WIDTH + (di + RangeSupportMemo::REACH);
  }

  double coefficient(std::size_t k, int m) {
    if (m < 0) return ctx_.node(ctx_.range_support_nodes[k]);
    double& slot = ctx_.range_support_memo.coefficient[static_cast<std::size_t>(m)];
    if (std::isnan(slot)) slot = ctx_.node(ctx_.range_support_nodes[k]);  // never NaN once read
    return slot;
  }

  const Edge& edge(std::size_t k, int m, int dir) {
    if (m < 0) {
      scratch_ = ctx_.roof(ctx_.range_support_nodes[k], dir);
      return scratch_;
    }
    const auto mi = static_cast<std::size_t>(m);
    RangeSupportMemo& memo = ctx_.range_support_memo;
    const auto bit = static_cast<std::uint8_t>(1u << dir);
    if ((memo.edges_read[mi] & bit) == 0) {
      memo.edges[mi][static_cast<std::size_t>(dir)] = ctx_.roof(ctx_.range_support_nodes[k], dir);
      memo.edges_read[mi] = static_cast<std::uint8_t>(memo.edges_read[mi] | bit);
    }
    return memo.edges[mi][static_cast<std::size_t>(dir)];
  }

  void weigh_node(std::size_t k, int m) {
    const WorldPoint pos = ctx_.range_support_points[k];
    const Num<P> w = kernel_at<P>(x_, z_, pos.x, pos.z, size_);
    if (value_of<P>(w) == 0.0) return;  // a NaN weight is kept
    acc_.weigh(w, coefficient(k, m));
  }

  void scan_cell(std::size_t k, int m) {
    const WorldPoint pos = ctx_.range_support_points[k];
    const Orientation& o = ctx_.orientation;
    const double gx = x_ - pos.x;
    const double gz = z_ - pos.z;
    const double u = (o.m00 * gx) + (o.m10 * gz);
    const double v = (o.m01 * gx) + (o.m11 * gz);
    // Offset from the cell square [0, 1000]^2; a NaN stays NaN.
    const double du = u - std::min(std::max(u, 0.0), 1000.0);
    const double dv = v - std::min(std::max(v, 0.0), 1000.0);
    if ((du * du) + (dv * dv) >= REACH_BOUND) return;
    for (int dir = 0; dir < 3; ++dir) {
      const Edge& e = edge(k, m, dir);
      if (e.crest_weight == 0.0) continue;
      for (int q = 0; q < 3; ++q) {
        const double t = QUAD_T[q];
        const double qx = ((e.b_x - e.a_x) * t) + e.a_x;
        const double qz = ((e.b_z - e.a_z) * t) + e.a_z;
        const Num<P> kq = kernel_at<P>(x_, z_, qx, qz, size_);
        if (value_of<P>(kq) == 0.0) continue;
        acc_.crest_factor(kq, e.crest_weight * QUAD_W[q], size_);
      }
    }
  }

  TypedContext<P>& ctx_;
  double x_;
  double z_;
  int size_;
  int halo_;
  Accumulator<P> acc_;
  Edge scratch_{};
};

}  // namespace

template <class P>
J TypedContext<P>::kernel(double x, double z, double px, double pz, int size)
  requires FullJetPolicy<P>
{
  const double DX = x - px;
  const double DZ = z - pz;
  const double q = ((DX * DX) + (DZ * DZ)) / KERNEL_CUT;
  if (q >= 1.0) return Jet::constant(0.0, size);
  const J X = Jet::variable_x(DX, size);
  const J Z = Jet::variable_z(DZ, size);
  const J S = Jet::add(Jet::mul(X, X), Jet::mul(Z, Z));
  const J T = Jet::scale(S, KERNEL_FACTOR);
  const J U = Jet::sub(Jet::constant(1.0, size), T);
  return Jet::mul(Jet::mul(U, U), U);
}

template <class P>
RangeSample<J> TypedContext<P>::_range_sample(double x, double z, int size, int halo)
  requires FullJetPolicy<P>
{
  if (size != 1 && size != 6) throw_code("jet_size");
  // Admits exactly 6 and 10: halo - 6 may only have the bit of value 4.
  if (((static_cast<std::uint32_t>(halo) - 6u) & ~4u) != 0) throw_code("unsupported_halo");
  return RangeSampler<P>(*this, x, z, size, halo).run();
}

template <class P>
RangeSample<Scalar> TypedContext<P>::_range_sample(double x, double z)
  requires ScalarJetPolicy<P>
{
  return RangeSampler<P>(*this, x, z, 1, 6).run();
}

template J TypedContext<FullJet>::kernel(double, double, double, double, int);
template RangeSample<J> TypedContext<FullJet>::_range_sample(double, double, int, int);
template RangeSample<Scalar> TypedContext<ScalarJet>::_range_sample(double, double);

}  // namespace terrain
