/*
 * Evaluates the site-lattice owner model in plain doubles, calling sine, cosine, floor and the
 * like through a table of function pointers that c_library() can fill from the C library. A hash
 * of seed and cell gives each site its jitter, and the continental grid gives its weight. A lookup
 * warps the world point, then takes the site of least potential among nine cells, while planes()
 * and the margins measure how far a point is from the borders. The order of operations is part of
 * the result, since regrouping a sum can change its last bit.
 */
#include "owner/owner_f64.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace owner_f64 {

namespace {

// Arguments arrive as an array of untyped pointers, and slot k has to point at a double.
double arg(const void *const *p, int k) {
	return *static_cast<const double *>(p[k]);
}
void put(void *r, double v) {
	*static_cast<double *>(r) = v;
}

void c_sin(void *r, const void *const *p, int32_t) {
	put(r, std::sin(arg(p, 0)));
}
void c_cos(void *r, const void *const *p, int32_t) {
	put(r, std::cos(arg(p, 0)));
}
void c_sqrt(void *r, const void *const *p, int32_t) {
	put(r, std::sqrt(arg(p, 0)));
}
void c_floori(void *r, const void *const *p, int32_t) {
	const double f = std::floor(arg(p, 0));
	// Out of range or NaN converts to the least int64, as the engine does here.
	const bool fits = f >= -9223372036854775808.0 && f < 9223372036854775808.0;
	*static_cast<int64_t *>(r) = fits ? static_cast<int64_t>(f) : std::numeric_limits<int64_t>::min();
}
// The model relies on pow(d, 2.0) being d * d rounded once; the C library's pow
// misses that in about one square in a thousand, so squares are formed directly.
void c_pow(void *r, const void *const *p, int32_t) {
	// Other exponents still go to std::pow.
	const double base = arg(p, 0), exponent = arg(p, 1);
	put(r, exponent == 2.0 ? base * base : std::pow(base, exponent));
}
void c_lerpf(void *r, const void *const *p, int32_t) {
	const double from = arg(p, 0), to = arg(p, 1), weight = arg(p, 2);
	put(r, from + (to - from) * weight);
}
void c_minf(void *r, const void *const *p, int32_t) {
	// The comparison is false when either value is NaN, so b is the answer then.
	const double a = arg(p, 0), b = arg(p, 1);
	put(r, a < b ? a : b);
}

bool fits_int32(int64_t v) {
	return v >= INT32_MIN && v <= INT32_MAX;
}

// Index offsets wrap instead of overflowing; the site check refuses the result.
int64_t offset(int64_t i, int64_t d) {
	return static_cast<int64_t>(static_cast<uint64_t>(i) + static_cast<uint64_t>(d));
}

} // namespace

Utilities Utilities::c_library() {
	Utilities u;
	u.sin = c_sin;
	u.cos = c_cos;
	u.sqrt = c_sqrt;
	u.floori = c_floori;
	u.pow = c_pow;
	u.lerpf = c_lerpf;
	u.minf = c_minf;
	return u;
}

double Owner::signed_unit(int64_t ix, int64_t iz, uint32_t salt) const {
	// Maps the hash from [0, 1] to [-1, 1]; 0.25 becomes -0.5.
	const double u = unit_hash(seed_, ix, iz, salt);
	return (u + u) - 1.0;
}

double Owner::corner(int64_t i, int64_t j) const {
	// The four corners of the cell at the origin are tied so that the
	// continental weight is odd there.
	if ((static_cast<uint64_t>(i) | static_cast<uint64_t>(j)) <= 1) {
		// The unsigned test above admits only i and j of 0 or 1, as a negative index turns huge.
		// The row j = 1 mirrors the row j = 0 with its sign changed: corner (0, 1) is minus corner
		// (1, 0), and (1, 1) is minus (0, 0).
		if (j == 0)
			return signed_unit(i, 0, SALT_CONTINENTAL);
		return -signed_unit(1 - i, 0, SALT_CONTINENTAL);
	}
	return signed_unit(i, j, SALT_CONTINENTAL);
}

double Owner::continental(double x, double z) const {
	// The shift by 0.5 puts lattice point (0, 0) in the middle of the origin cell. The tied
	// corners cancel there, so the weight comes out at about 0.0814, the value pinned for the
	// origin site.
	const double a = 0.5 + x / 12.566370614359172;
	const double b = 0.5 + z / 12.566370614359172;
	const int64_t i = fn_.call_floori(a);
	const int64_t j = fn_.call_floori(b);
	// A cosine fade from 0 to 1 across the cell, flat at both ends, so neighbouring cells join
	// without a crease.
	const double wa = (1.0 - fn_.call_cos(3.141592653589793 * (a - static_cast<double>(i)))) * 0.5;
	const double wb = (1.0 - fn_.call_cos(3.141592653589793 * (b - static_cast<double>(j)))) * 0.5;
	const int64_t i1 = offset(i, 1), j1 = offset(j, 1);
	const double r0 = fn_.call_lerpf(corner(i, j), corner(i1, j), wa);
	const double r1 = fn_.call_lerpf(corner(i, j1), corner(i1, j1), wa);
	const double r = fn_.call_lerpf(r0, r1, wb);
	return 0.0814 + r * 1.2;
}

Site Owner::site(int64_t ix, int64_t iz) const {
	Site s;
	s.ix = ix;
	s.iz = iz;
	if (ix == 0 && iz == 0) {
		// The origin site is pinned, whatever the seed.
		s.x = 0.06;
		s.z = 0.0;
		s.weight = 0.0814;
	} else {
		if (!fits_int32(ix) || !fits_int32(iz))
			throw std::domain_error("canonical_owner_id_domain");
		const double ux = unit_hash(seed_, ix, iz, SALT_JITTER_X);
		const double uz = unit_hash(seed_, ix, iz, SALT_JITTER_Z);
		// Jitter stays within 0.18 of the cell's index: for ix = 3 a hash of 0.75 gives 0.5 * 0.18
		// + 3 = 3.09.
		s.x = ((ux + ux) - 1.0) * 0.18 + static_cast<double>(ix);
		s.z = ((uz + uz) - 1.0) * 0.18 + static_cast<double>(iz);
		// Taken at the jittered position, so x and z have to be set first.
		s.weight = continental(s.x, s.z);
	}
	s.id = site_id(ix, iz);
	return s;
}

Warped Owner::warp(double x, double z) const {
	const double p = x / size_;
	const double q = z / size_;
	Warped w;
	w.u = (fn_.call_sin((q + q) + phase_) - fn_.call_sin(phase_)) * 0.3 + p;
	// Uses the u just computed, not p, so the two steps cannot be swapped. Subtracting the sine of
	// the phase in each step keeps the world origin at (0, 0).
	w.v = (fn_.call_sin((w.u + w.u) - phase_) - fn_.call_sin(-phase_)) * 0.3 + q;
	return w;
}

double Owner::potential(const Site &s, double u, double v) const {
	// The weight is added, so a heavier site wins less ground.
	return (fn_.call_square(u - s.x) + fn_.call_square(v - s.z)) + s.weight;
}

Site Owner::lookup(double x, double z) const {
	const Warped w = warp(x, z);
	const int64_t cx = fn_.call_floori(0.5 + w.u);
	const int64_t cz = fn_.call_floori(0.5 + w.v);
	double best = std::numeric_limits<double>::infinity();
	Site result;
	for (int64_t dz = -1; dz <= 1; ++dz) {
		for (int64_t dx = -1; dx <= 1; ++dx) {
			const Site c = site(offset(cx, dx), offset(cz, dz));
			const double p = potential(c, w.u, w.v);
			// Equal potentials go to the smaller signed id, so the winner does
			// not depend on the visiting order; a NaN is never taken.
			if (best > p || (p == best && c.id < result.id)) {
				result = c;
				best = p;
			}
		}
	}
	// Still infinite when no candidate had a finite potential, in which case `result` is only a
	// default site.
	if (!std::isfinite(best))
		throw std::domain_error("canonical_nonfinite_lookup");
	return result;
}

Planes Owner::planes(const Site &s) const {
	Planes out;
	int k = 0;
	for (int64_t dz = -2; dz <= 2; ++dz) {
		for (int64_t dx = -2; dx <= 2; ++dx) {
			if (dx == 0 && dz == 0)
				continue;
			const Site n = site(offset(s.ix, dx), offset(s.iz, dz));
			const double DX = n.x - s.x;
			const double DZ = n.z - s.z;
			const double xx = DX * DX;
			const double zz = DZ * DZ;
			// Cannot be zero for a site of this lattice: jitter brings neighbours no closer than
			// about 0.64 along an axis where their indices differ.
			const double D = fn_.call_sqrt(xx + zz);
			Plane &p = out[k++];
			p.nx = DX / D;
			p.nz = DZ / D;
			// The point at distance t along the normal where both potentials agree, from t * t +
			// s.weight = (t - D) * (t - D) + n.weight. With D = 1 and equal weights it is 0.5; a
			// neighbour heavier by 0.2 moves it out to 0.6.
			p.limit = ((D * D + n.weight) - s.weight) / (D + D);
		}
	}
	return out;
}

double Owner::margin(const Plane &p, const Site &s, double u, double v) {
	const double du = u - s.x;
	const double dv = v - s.z;
	// Positive on the site's side of the bisector, zero on it and negative beyond.
	return (p.limit - du * p.nx) - dv * p.nz;
}

double Owner::least_margin(const Site &s, const Planes &planes, double u, double v) const {
	const double du = u - s.x;
	const double dv = v - s.z;
	// Starting from infinity lets the first plane set the minimum.
	double m = std::numeric_limits<double>::infinity();
	for (const Plane &p : planes)
		m = fn_.call_minf(m, (p.limit - du * p.nx) - dv * p.nz);
	return m;
}

double Owner::clearance(const Site &s, const Planes &planes, double u, double v) const {
	return clearance_of_margin(least_margin(s, planes, u, v));
}

} // namespace owner_f64
