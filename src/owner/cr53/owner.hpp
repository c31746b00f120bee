#pragma once
// The site-lattice owner model evaluated in exact binary64: the same constants
// and association order as the f64 model, every step one correctly rounded
// operation (sine and cosine included), so the two agree bit for bit wherever
// the f64 model's sine and cosine are correctly rounded.

#include <array>
#include <cstdint>

#include "owner/cr53/arithmetic.hpp"
#include "owner/cr53/enclosure.hpp"

namespace owner_cr53 {

// A jittered, weighted lattice site; id = (ix << 32) | (uint32)iz.
struct Site {
	std::int64_t id = 0;
	std::int64_t ix = 0;
	std::int64_t iz = 0;
	double x = 0.0; // lattice units
	double z = 0.0;
	double weight = 0.0; // additive power weight
};

// Power bisector between a site and one of its 24 neighbours.
struct Plane {
	double nx = 0.0; // unit normal towards the neighbour
	double nz = 0.0;
	double limit = 0.0; // distance from the site to the bisector along the normal
	double separation = 0.0; // distance between the two sites
	std::int64_t other = 0; // the neighbour's id
};

// Warped lattice coordinates.
struct Warped {
	double u = 0.0;
	double v = 0.0;
};

// Every operation needs an armed Scope on the calling thread and throws domain
// errors whose messages are reason codes. One thread at a time.
struct Owner {
	Owner(std::int64_t seed, double size_m, double phase) :
			seed(seed), size_m(size_m), phase(phase) {}

	Arithmetic arithmetic; // scratch for every operation
	std::int64_t seed; // only the low 32 bits are hashed
	double size_m; // owner size in metres
	double phase; // warp phase

	// unit_hash of (seed, ix, iz, salt): the hash over 4294967295.0, in [0, 1].
	double unit(std::int64_t ix, std::int64_t iz, std::int64_t salt);
	// Floor of x; "owner_stencil_domain" unless x is finite and in [-2^31, 2^31).
	std::int64_t floor(double x);
	// Continental grid corner value in [-1, 1]; the origin cell's corners are tied.
	double corner(std::int64_t i, std::int64_t j);
	// Continental weight at lattice point (x, z).
	double continental(double x, double z);
	// Site of cell (ix, iz); "owner_id_domain" outside the signed 32-bit range.
	Site site(std::int64_t ix, std::int64_t iz);
	// World metres to warped lattice units.
	Warped warp(double x, double z);
	// Power potential of `site` at warped (u, v).
	double potential(const Site &site, double u, double v);
	// The 24 bisector planes of `site`, neighbours dz = -2..2 outer, dx = -2..2 inner.
	std::array<Plane, 24> planes(const Site &site);

	// Proves that every point of the stretch [lo, hi] of segment (x0, z0)-(x1, z1)
	// belongs to owner_id, exactly and in the f64 model's evaluation, with the
	// lookup bin fixed over the stretch.
	Enclosure enclose(double x0, double z0, double x1, double z1, double lo, double hi,
			std::int64_t owner_id);
	// The same proof letting the bin vary within one cell of the owner's cell.
	BinUnionEnclosure enclose_bin_union(double x0, double z0, double x1, double z1, double lo,
			double hi, std::int64_t owner_id);

private:
	double add(double a, double b) { return arithmetic.eval(Op::add, a, b, MPFR_RNDN); }
	double sub(double a, double b) { return arithmetic.eval(Op::sub, a, b, MPFR_RNDN); }
	double mul(double a, double b) { return arithmetic.eval(Op::mul, a, b, MPFR_RNDN); }
	double div(double a, double b) { return arithmetic.eval(Op::div, a, b, MPFR_RNDN); }
	double sqrt(double a) { return arithmetic.eval(Op::sqrt, a, 0.0, MPFR_RNDN); }
	double sin(double a) { return arithmetic.eval(Op::sin, a, 0.0, MPFR_RNDN); }
	double cos(double a) { return arithmetic.eval(Op::cos, a, 0.0, MPFR_RNDN); }
	double pow2(double a) { return arithmetic.eval(Op::pow2, a, 0.0, MPFR_RNDN); }
	// 2U - 1 for the cell and salt.
	double signed_unit(std::int64_t ix, std::int64_t iz, std::int64_t salt);
};

} // namespace owner_cr53
