// Number types of the two evaluation policies, the fixed-capacity list, the jet
// operations and the checked lattice floor.
//
// Every grouping below decides result bits; the build forbids contraction into
// fused multiply-add, so each expression is rounded exactly as written.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

// Jet operations are a few flops each: inlining them lets constant sizes fold.
#define TERRAIN_JET_INLINE [[gnu::always_inline]] inline

namespace terrain {

// A second-order jet: value, gradient and second derivatives by world x and z.
// Entries at and beyond `size` are +0.0 in every J the model builds.
struct J {
	double f = 0.0;
	double f_x = 0.0;
	double f_z = 0.0;
	double f_xx = 0.0;
	double f_xz = 0.0;
	double f_zz = 0.0;
	std::int32_t size = 6;

	static constexpr std::array<double J::*, 6> entries{ &J::f, &J::f_x, &J::f_z,
		&J::f_xx, &J::f_xz, &J::f_zz };
	double &operator[](std::size_t i) { return this->*entries[i]; }
	const double &operator[](std::size_t i) const { return this->*entries[i]; }
};

using Scalar = double;

// A list of at most eight values held in place; slots at and beyond `size` stay zero.
template <class T, std::size_t N = 8>
struct FixedList {
	std::array<T, N> values{};
	std::uint64_t size = 0;

	constexpr FixedList() = default;
	constexpr FixedList(std::initializer_list<T> init) {
		if (init.size() > N)
			throw std::length_error("terrain_fixed_list_capacity");
		for (const T &v : init)
			values[size++] = v;
	}

	constexpr void push_back(const T &v) {
		if (size >= N)
			throw std::length_error("terrain_fixed_list_capacity");
		values[size++] = v;
	}
	constexpr T &operator[](std::size_t i) { return values[i]; }
	constexpr const T &operator[](std::size_t i) const { return values[i]; }
	constexpr bool empty() const { return size == 0; }
	constexpr const T *begin() const { return values.data(); }
	constexpr const T *end() const { return values.data() + size; }
	constexpr T *begin() { return values.data(); }
	constexpr T *end() { return values.data() + size; }
};

[[noreturn]] void throw_lattice_index_unrepresentable();
[[noreturn]] void throw_root_domain();

namespace detail {
// Applies op to entry e of r, a and b for every live entry e below n.
template <class Op>
TERRAIN_JET_INLINE void for_live(std::int32_t n, J &r, const J &a, const J &b, Op &&op) {
	if (n > 0)
		r.f = op(a.f, b.f);
	if (n > 1)
		r.f_x = op(a.f_x, b.f_x);
	if (n > 2)
		r.f_z = op(a.f_z, b.f_z);
	if (n > 3)
		r.f_xx = op(a.f_xx, b.f_xx);
	if (n > 4)
		r.f_xz = op(a.f_xz, b.f_xz);
	if (n > 5)
		r.f_zz = op(a.f_zz, b.f_zz);
}
} // namespace detail

struct Jet {
	TERRAIN_JET_INLINE static J constant(double k, std::int32_t n) {
		J r;
		r.f = k;
		r.size = n;
		return r;
	}

	// Seed jets of a coordinate: unit derivative along their own axis.
	TERRAIN_JET_INLINE static J variable_x(double v, std::int32_t n) {
		J r = constant(v, n);
		if (n != 1)
			r.f_x = 1.0;
		return r;
	}
	TERRAIN_JET_INLINE static J variable_z(double v, std::int32_t n) {
		J r = constant(v, n);
		if (n != 1)
			r.f_z = 1.0;
		return r;
	}

	TERRAIN_JET_INLINE static J add(J a, J b) {
		J r = a;
		detail::for_live(a.size, r, a, b, [](double u, double v) { return u + v; });
		return r;
	}

	// Entrywise scaling; not the product with a constant jet.
	TERRAIN_JET_INLINE static J scale(J a, double k) {
		J r = a;
		detail::for_live(a.size, r, a, a, [k](double u, double) { return u * k; });
		return r;
	}

	// b's live entries are negated first, then added over a's size, so that a
	// subtracted zero leaves an entry unchanged bit for bit.
	TERRAIN_JET_INLINE static J sub(J a, J b) {
		detail::for_live(b.size, b, b, b, [](double u, double) { return -u; });
		J r = a;
		detail::for_live(a.size, r, a, b, [](double u, double v) { return u + v; });
		return r;
	}

	// The product rule; the first operand fixes the size and the grouping.
	TERRAIN_JET_INLINE static J mul(J a, J b) {
		J r;
		r.size = a.size;
		r.f = a.f * b.f;
		if (a.size != 1) {
			r.f_x = a.f * b.f_x + a.f_x * b.f;
			r.f_z = a.f * b.f_z + a.f_z * b.f;
		}
		if (a.size == 6) {
			r.f_xx = ((a.f_x + a.f_x) * b.f_x + a.f_xx * b.f) + a.f * b.f_xx;
			r.f_xz = ((a.f_xz * b.f + a.f_x * b.f_z) + a.f_z * b.f_x) + a.f * b.f_xz;
			r.f_zz = ((a.f_z + a.f_z) * b.f_z + a.f_zz * b.f) + a.f * b.f_zz;
		}
		return r;
	}

	// Chain rule for g(y) given g, g' and g'' at y.f.
	TERRAIN_JET_INLINE static J apply(J y, double g0, double g1, double g2) {
		J r;
		r.size = y.size;
		r.f = g0;
		if (y.size != 1) {
			r.f_x = y.f_x * g1;
			r.f_z = y.f_z * g1;
		}
		if (y.size == 6) {
			r.f_xx = y.f_xx * g1 + (y.f_x * g2) * y.f_x;
			r.f_xz = y.f_xz * g1 + (y.f_x * g2) * y.f_z;
			r.f_zz = (g2 * y.f_z) * y.f_z + g1 * y.f_zz;
		}
		return r;
	}

	// Smootherstep between e0 < e1; a NaN value takes the interior branch.
	TERRAIN_JET_INLINE static J quintic(J x, double e0, double e1) {
		if (x.f <= e0)
			return constant(0.0, x.size);
		if (x.f >= e1)
			return constant(1.0, x.size);
		const double h = e1 - e0;
		const double t = (x.f - e0) / h;
		const double g0 = ((6.0 * t - 15.0) * t + 10.0) * ((t * t) * t);
		double g1 = 0.0;
		double g2 = 0.0;
		if (x.size != 1)
			g1 = ((((30.0 * t) * t) * (t - 1.0)) * (t - 1.0)) / h;
		if (x.size == 6)
			g2 = ((60.0 * t) * (((t + t) * t - 3.0 * t) + 1.0)) / (h * h);
		return apply(x, g0, g1, g2);
	}

	// The caller guarantees q.f > 0.
	static J sqrt(J q) {
		const double s = std::sqrt(q.f);
		return apply(q, s, 0.5 / s, -0.25 / ((s * s) * s));
	}

	// The caller checks the divisor.
	static J reciprocal(J y) {
		const double i = 1.0 / y.f;
		return apply(y, i, (-i) * i, ((i + i) * i) * i);
	}

	// Smooth |x| normalised to 0 at 0 and 1 at |x| = 1: (sqrt(x^2 + r^2) - r) / (sqrt(1 + r^2) - r).
	static J rounded_absolute(J x, double r) {
		const J q = add(mul(x, x), constant(r * r, x.size));
		if (!(q.f > 0.0))
			throw_root_domain();
		const double k = 1.0 / (std::sqrt((r * r) + 1.0) - r);
		return scale(sub(sqrt(q), constant(r, x.size)), k);
	}
};

// The value-only policy: plain doubles.
struct ScalarJet {
	using Number = Scalar;
	static Scalar quintic(Scalar x, double e0, double e1) {
		if (x <= e0)
			return 0.0;
		if (x >= e1)
			return 1.0;
		const double t = (x - e0) / (e1 - e0);
		return ((6.0 * t - 15.0) * t + 10.0) * ((t * t) * t);
	}
};

// The full-jet policy: second-order jets through the Jet operations.
struct FullJet {
	using Number = J;
};

namespace detail {
// floor(v) for v in [-2^63, 2^63) without a library call: truncation is exact in
// that range, and a negative value with a fraction steps down once. Outside the
// range and for not a number the caller decides.
inline bool in_index_range(double v) {
	return v >= -9223372036854775808.0 && v < 9223372036854775808.0;
}
inline std::int64_t floor_in_range(double v) {
	std::int64_t i = static_cast<std::int64_t>(v);
	if (static_cast<double>(i) > v)
		--i;
	return i;
}
} // namespace detail

// Exact floor of a lattice coordinate; refuses what no signed 64-bit index holds.
// floor(v) lies in [-2^63, 2^63) exactly when v does.
inline std::int64_t floori(double v) {
	if (!detail::in_index_range(v))
		throw_lattice_index_unrepresentable();
	return detail::floor_in_range(v);
}

} // namespace terrain
