/*
 * Computes the seeded sites, the warp and the separating planes through the correctly rounded
 * operations. A site comes from hashing its cell indices with the seed: two salts shift its
 * position and a third feeds the corner values from which continental makes its weight. planes
 * calls site for each neighbour, and span certification builds on the results, so the order of
 * operations in these formulas is part of the result.
 */
#include "owner/cr53/owner.hpp"

#include <cmath>
#include <limits>

#include "owner/cr53/require.hpp"
#include "owner/owner_f64.hpp"

namespace owner_cr53 {

namespace {
constexpr std::int64_t kIndexMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIndexMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kSaltJitterX = 0x65;
constexpr std::int64_t kSaltJitterZ = 0x67;
constexpr std::int64_t kSaltCorner = 0xfa1;
constexpr double kHashScale = 4294967295.0;
constexpr double kFourPi = 12.566370614359172; // the double nearest 4 pi
constexpr double kPi = 3.141592653589793;

bool fits_index(std::int64_t v) {
	return v >= kIndexMin && v <= kIndexMax;
}

// Keeps the value modulo 2^32, so negative indices hash by their bit pattern: -1 becomes
// 0xFFFFFFFF.
std::uint32_t low32(std::int64_t v) {
	return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}

} // namespace

double Owner::unit(std::int64_t ix, std::int64_t iz, std::int64_t salt) {
	const std::uint32_t h = owner_f64::hash32((low32(ix) * 374761393u) ^ (low32(iz) * 668265263u) ^
			low32(seed) ^ low32(salt));
	// The divisor is the largest hash, so both ends are reached: 0 gives 0 and 4294967295 gives 1.
	return div(static_cast<double>(h), kHashScale);
}

double Owner::signed_unit(std::int64_t ix, std::int64_t iz, std::int64_t salt) {
	return sub(mul(unit(ix, iz, salt), 2.0), 1.0);
}

std::int64_t Owner::floor(double x) {
	// Checked before the cast, which is undefined for values that do not fit; a NaN fails the
	// comparisons too.
	require(std::isfinite(x) && x >= -2147483648.0 && x < 2147483648.0, "owner_stencil_domain");
	return static_cast<std::int64_t>(std::floor(x));
}

double Owner::corner(std::int64_t i, std::int64_t j) {
	// True only when both indices are 0 or 1: a negative index turns into a huge unsigned number.
	if ((static_cast<std::uint64_t>(i) | static_cast<std::uint64_t>(j)) <= 1u) {
		// The origin cell's corners are tied so that its values cancel in pairs.
		const double c00 = signed_unit(0, 0, kSaltCorner);
		const double c10 = signed_unit(1, 0, kSaltCorner);
		if (i == 0 && j == 0)
			return c00;
		if (i == 1 && j == 0)
			return c10;
		if (i == 0)
			return -c10;
		return -c00;
	}
	return signed_unit(i, j, kSaltCorner);
}

// Blends four corner values with cosine weights. At x = z = 0 both a and b are 0.5 and both
// weights about 0.5, so the tied corners c00, c10, -c10, -c00 average out and leave about 0.0814.
double Owner::continental(double x, double z) {
	const double a = add(div(x, kFourPi), 0.5);
	const double b = add(div(z, kFourPi), 0.5);
	const std::int64_t i = floor(a);
	const std::int64_t j = floor(b);
	const double wa = mul(sub(1.0, cos(mul(kPi, sub(a, static_cast<double>(i))))), 0.5);
	const double wb = mul(sub(1.0, cos(mul(kPi, sub(b, static_cast<double>(j))))), 0.5);
	const double c00 = corner(i, j);
	const double c10 = corner(i + 1, j);
	const double c01 = corner(i, j + 1);
	const double c11 = corner(i + 1, j + 1);
	const double r0 = add(c00, mul(sub(c10, c00), wa));
	const double r1 = add(c01, mul(sub(c11, c01), wa));
	const double r = add(r0, mul(sub(r1, r0), wb));
	return add(0.0814, mul(1.2, r));
}

Site Owner::site(std::int64_t ix, std::int64_t iz) {
	require(fits_index(ix), "owner_id_domain");
	require(fits_index(iz), "owner_id_domain");
	Site s;
	s.id = owner_f64::site_id(ix, iz);
	s.ix = ix;
	s.iz = iz;
	// The jitter is at most 0.18 either way along each axis.
	s.x = add(static_cast<double>(ix), mul(signed_unit(ix, iz, kSaltJitterX), 0.18));
	s.z = add(static_cast<double>(iz), mul(signed_unit(ix, iz, kSaltJitterZ), 0.18));
	// Taken at the shifted position, so x and z must be set first.
	s.weight = continental(s.x, s.z);
	if (ix == 0 && iz == 0) {
		// The origin site is pinned, whatever the seed.
		s.x = 0.06;
		s.z = 0.0;
		s.weight = 0.0814;
	}
	return s;
}

Warped Owner::warp(double x, double z) {
	const double p = div(x, size_m);
	const double q = div(z, size_m);
	const double sf = sin(phase);
	// Subtracting the sine of the phase keeps the origin fixed: x = z = 0 gives u = 0, and then v
	// = 0.
	const double u = add(p, mul(0.3, sub(sin(add(mul(2.0, q), phase)), sf)));
	const double sn = sin(-phase);
	const double v = add(q, mul(0.3, sub(sin(sub(mul(2.0, u), phase)), sn)));
	return Warped{ u, v };
}

double Owner::potential(const Site &site, double u, double v) {
	const double dz2 = pow2(sub(v, site.z));
	const double dx2 = pow2(sub(u, site.x));
	return add(add(dx2, dz2), site.weight);
}

// Each plane is where the site and a neighbour have equal potential, measured from the site along
// the unit normal. With d = 1 and equal weights the limit is 0.5; a neighbour heavier by 0.2 moves
// it out to 0.6.
std::array<Plane, 24> Owner::planes(const Site &site) {
	std::array<Plane, 24> out{};
	int k = 0;
	for (std::int64_t dz = -2; dz <= 2; ++dz) {
		for (std::int64_t dx = -2; dx <= 2; ++dx) {
			if (dx == 0 && dz == 0)
				continue;
			std::int64_t nix = 0;
			std::int64_t niz = 0;
			// An index that does not even fit 64 bits is outside the 32-bit range too.
			require(!__builtin_add_overflow(site.ix, dx, &nix), "owner_id_domain");
			require(!__builtin_add_overflow(site.iz, dz, &niz), "owner_id_domain");
			const Site n = this->site(nix, niz);
			const double ddx = sub(n.x, site.x);
			const double ddz = sub(n.z, site.z);
			const double zz = mul(ddz, ddz);
			const double xx = mul(ddx, ddx);
			// Cannot be zero: neighbouring cells differ by at least 1 on some axis and jitter
			// takes away at most 0.36, which leaves about 0.64 for the divisions below.
			const double d = sqrt(add(xx, zz));
			const double w = mul(2.0, d);
			Plane &p = out[static_cast<std::size_t>(k++)];
			p.limit = div(sub(add(mul(d, d), n.weight), site.weight), w);
			p.nx = div(ddx, d);
			p.nz = div(ddz, d);
			p.separation = d;
			p.other = n.id;
		}
	}
	return out;
}

} // namespace owner_cr53
