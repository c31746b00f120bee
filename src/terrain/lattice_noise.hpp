// The lattice hash and the seeded gradient noise shared by the terrain model and
// the noise class. The routine takes its gradient table and its floor policy as
// parameters: the terrain refuses unrepresentable cells, the noise class maps
// them to the least index and carries on.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "terrain/jet.hpp"

namespace terrain {

// Low 32 bits of a signed 64-bit value; all hashing wraps in unsigned arithmetic.
constexpr std::uint32_t u32(std::int64_t v) {
	return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}

constexpr std::uint32_t hash32(std::uint32_t v) {
	v ^= v >> 13;
	v *= 1274126177u;
	v ^= v >> 16;
	return v;
}

constexpr std::uint32_t HASH_X = 374761393u;
constexpr std::uint32_t HASH_Z = 668265263u;

// A double in [0, 1], both ends reachable.
inline double unit_hash(std::int64_t seed, std::int64_t ix, std::int64_t iz, std::int64_t salt) {
	const std::uint32_t key = (u32(ix) * HASH_X) ^ (u32(iz) * HASH_Z) ^ u32(seed) ^ u32(salt);
	return static_cast<double>(hash32(key)) / 4294967295.0;
}

// Per-salt shift of the lattice, 32 x unit_hash of cells (0, 0) and (1, 0) with salt + 100000.
struct NoiseOffset {
	double ox;
	double oz;
};

// The offset depends on salt and seed only through this word.
inline std::uint32_t noise_offset_word(std::int64_t salt, std::int64_t seed) {
	return static_cast<std::uint32_t>(static_cast<std::uint64_t>(salt) + 100000u) ^ u32(seed);
}

inline NoiseOffset noise_offset_of_word(std::uint32_t e) {
	return { (static_cast<double>(hash32(e)) / 4294967295.0) * 32.0,
		(static_cast<double>(hash32(e ^ HASH_X)) / 4294967295.0) * 32.0 };
}

inline NoiseOffset noise_offset(std::int64_t salt, std::int64_t seed) {
	return noise_offset_of_word(noise_offset_word(salt, seed));
}

// Entry of the sixteen gradients for a corner hash; 15 when the hash is exactly 1.0.
inline int gradient_index(double u) {
	const int k = static_cast<int>(u * 16.0);
	return k < 15 ? k : 15;
}

using GradientTable = std::span<const double, 32>;

// Floor policies. The terrain's refuses with "lattice_index_unrepresentable".
struct CheckedFloor {
	static std::int64_t apply(double p) { return floori(p); }
};
// The noise class's: not a number or outside [-2^63, 2^63) becomes -2^63.
struct UncheckedFloor {
	static std::int64_t apply(double p) {
		if (!detail::in_index_range(p))
			return std::numeric_limits<std::int64_t>::min();
		return detail::floor_in_range(p);
	}
};

namespace detail {
struct Corners {
	std::uint32_t hx0, hx1, hz0, hz1, base;
	std::uint32_t key(int i, int j) const { return (i ? hx1 : hx0) ^ (j ? hz1 : hz0) ^ base; }
};
inline Corners corners(std::int64_t ix, std::int64_t iz, std::int64_t seed, std::int64_t salt) {
	// ix + 1 is taken in 64 bits and cut to 32: the same as adding 1 modulo 2^32.
	return { u32(ix) * HASH_X, (u32(ix) + 1u) * HASH_X, u32(iz) * HASH_Z, (u32(iz) + 1u) * HASH_Z,
		u32(seed) ^ u32(salt) };
}
// gradient_index(hash32(key) / 4294967295.0) in integers: with h the hash and
// M = 2^32 - 1, 16h/M is either an integer or at least 1/M away from one, far
// more than the rounding of the quotient, so the truncation equals 16h div M.
inline int corner_gradient(std::uint32_t key) {
	const std::uint64_t k = (std::uint64_t{ hash32(key) } * 16u) / 4294967295u;
	return k < 15 ? static_cast<int>(k) : 15;
}
} // namespace detail

// Value of the noise at lattice coordinates (px, pz), offset already applied.
template <class Floor>
inline double lattice_noise_value_at(double px, double pz, std::int64_t salt, std::int64_t seed,
		GradientTable g) {
	const std::int64_t ix = Floor::apply(px);
	const std::int64_t iz = Floor::apply(pz);
	const double tx = px - static_cast<double>(ix);
	const double tz = pz - static_cast<double>(iz);
	const double sx = ScalarJet::quintic(tx, 0.0, 1.0);
	const double sz = ScalarJet::quintic(tz, 0.0, 1.0);
	const detail::Corners c = detail::corners(ix, iz, seed, salt);
	const int k00 = detail::corner_gradient(c.key(0, 0));
	const int k10 = detail::corner_gradient(c.key(1, 0));
	const int k01 = detail::corner_gradient(c.key(0, 1));
	const int k11 = detail::corner_gradient(c.key(1, 1));
	const double tx1 = tx - 1.0;
	const double tz1 = tz - 1.0;
	const double wx0 = 1.0 - sx;
	const double wz0 = 1.0 - sz;
	const double t00 = ((g[2 * k00] * tx + g[2 * k00 + 1] * tz) * wx0) * wz0;
	const double t10 = ((g[2 * k10] * tx1 + g[2 * k10 + 1] * tz) * sx) * wz0;
	const double t01 = ((g[2 * k01] * tx + g[2 * k01 + 1] * tz1) * wx0) * sz;
	const double t11 = ((g[2 * k11] * tx1 + g[2 * k11 + 1] * tz1) * sx) * sz;
	return ((((0.0 + t00) + t10) + t01) + t11) * 1.6;
}

// Value-only noise at world (x, z) with wavelength `scale`.
template <class Floor>
inline double lattice_noise_value(double x, double z, double scale, std::int64_t salt,
		std::int64_t seed, GradientTable g) {
	const NoiseOffset o = noise_offset(salt, seed);
	return lattice_noise_value_at<Floor>(o.ox + x / scale, o.oz + z / scale, salt, seed, g);
}

namespace detail {
// The jet routine after the offset. Always inlined, so that a constant size lets
// every size test of the jet operations fold away; the operations and their
// grouping stay the general ones.
template <class Floor>
[[gnu::always_inline]] inline J lattice_noise_sized(double px, double pz, double scale,
		std::int64_t salt, std::int32_t N,
		std::int64_t seed, GradientTable g) {
	const std::int64_t ix = Floor::apply(px);
	const std::int64_t iz = Floor::apply(pz);
	const double tx = px - static_cast<double>(ix);
	const double tz = pz - static_cast<double>(iz);
	// Derivatives by lattice units until the end.
	const J X = Jet::variable_x(tx, N);
	const J Z = Jet::variable_z(tz, N);
	const J SX = Jet::quintic(X, 0.0, 1.0);
	const J SZ = Jet::quintic(Z, 0.0, 1.0);
	const J ONE = Jet::constant(1.0, N);
	const Corners c = corners(ix, iz, seed, salt);
	J total = Jet::constant(0.0, N);
	for (int j = 0; j < 2; ++j) {
		for (int i = 0; i < 2; ++i) {
			const int k = corner_gradient(c.key(i, j));
			const double gx = g[2 * k];
			const double gz = g[2 * k + 1];
			const J dX = Jet::sub(X, Jet::constant(static_cast<double>(i), N));
			const J dZ = Jet::sub(Z, Jet::constant(static_cast<double>(j), N));
			const J D = Jet::add(Jet::scale(dX, gx), Jet::scale(dZ, gz));
			const J WX = i == 1 ? SX : Jet::sub(ONE, SX);
			const J WZ = j == 1 ? SZ : Jet::sub(ONE, SZ);
			total = Jet::add(total, Jet::mul(Jet::mul(D, WX), WZ));
		}
	}
	J r = Jet::scale(total, 1.6);
	if (N == 6) {
		r.f_x = r.f_x / scale;
		r.f_z = r.f_z / scale;
		const double q = scale * scale;
		r.f_xx = r.f_xx / q;
		r.f_xz = r.f_xz / q;
		r.f_zz = r.f_zz / q;
	}
	return r;
}
} // namespace detail

// The noise as a jet of size n by world x and z, with the offset of (salt, seed)
// already derived. Size 1 is the value form, whose bits equal the value entry of
// every larger size.
template <class Floor>
inline J lattice_noise_with_offset(NoiseOffset o, double x, double z, double scale,
		std::int64_t salt, std::int32_t n, std::int64_t seed,
		GradientTable g) {
	const double px = o.ox + x / scale;
	const double pz = o.oz + z / scale;
	switch (n) {
		case 1:
			return Jet::constant(lattice_noise_value_at<Floor>(px, pz, salt, seed, g), 1);
		case 6:
			return detail::lattice_noise_sized<Floor>(px, pz, scale, salt, 6, seed, g);
		default:
			return detail::lattice_noise_sized<Floor>(px, pz, scale, salt, n, seed, g);
	}
}

template <class Floor>
inline J lattice_noise(double x, double z, double scale, std::int64_t salt, std::int32_t n,
		std::int64_t seed, GradientTable g) {
	return lattice_noise_with_offset<Floor>(noise_offset(salt, seed), x, z, scale, salt, n, seed, g);
}

} // namespace terrain
