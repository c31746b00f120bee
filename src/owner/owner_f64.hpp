#pragma once
// The site-lattice owner partition in plain binary64.
//
// A world point is warped into lattice units and owned by the site of least
// power potential among the nine around it. Every sine, cosine, square root,
// floor, square, interpolation and minimum goes through a table of the
// engine's utility functions, so the walk computes exactly what a script
// calling those functions would; tests plug in the C library instead. The
// exact MPFR model repeats these steps one rounding per step, so the order of
// every operation below is part of the result.

#include <array>
#include <cstdint>

namespace owner_f64 {

// Engine ptrcall convention: arguments and result point at double for float
// and at int64_t for int.
using UtilityFn = void (*)(void *r_return, const void *const *p_args, int32_t p_argument_count);

struct Utilities {
	UtilityFn sin = nullptr;
	UtilityFn cos = nullptr;
	UtilityFn sqrt = nullptr;
	UtilityFn floori = nullptr;
	UtilityFn pow = nullptr;
	UtilityFn lerpf = nullptr;
	UtilityFn minf = nullptr;

	// The same functions from the host's C library, as the engine provides them
	// (squares as d * d), for tests and benchmarks.
	static Utilities c_library();

	double call_sin(double d) const { return call1(sin, d); }
	double call_cos(double d) const { return call1(cos, d); }
	double call_sqrt(double d) const { return call1(sqrt, d); }
	int64_t call_floori(double d) const {
		int64_t r = 0;
		const void *args[1] = { &d };
		floori(&r, args, 1);
		return r;
	}
	double call_square(double d) const { return call2(pow, d, 2.0); }
	double call_lerpf(double from, double to, double weight) const {
		double r = 0.0;
		const void *args[3] = { &from, &to, &weight };
		lerpf(&r, args, 3);
		return r;
	}
	double call_minf(double a, double b) const { return call2(minf, a, b); }

private:
	static double call1(UtilityFn f, double a) {
		double r = 0.0;
		const void *args[1] = { &a };
		f(&r, args, 1);
		return r;
	}
	static double call2(UtilityFn f, double a, double b) {
		double r = 0.0;
		const void *args[2] = { &a, &b };
		f(&r, args, 2);
		return r;
	}
};

// Field order is fixed: id, ix, iz, x, z, weight.
struct Site {
	int64_t id = 0;
	int64_t ix = 0;
	int64_t iz = 0;
	double x = 0.0;
	double z = 0.0;
	double weight = 0.0;
};

// Unit normal from a site towards one neighbour and the site's distance to
// their power bisector along it.
struct Plane {
	double nx = 0.0;
	double nz = 0.0;
	double limit = 0.0;
};

using Planes = std::array<Plane, 24>;

struct Warped {
	double u = 0.0;
	double v = 0.0;
};

inline constexpr uint32_t SALT_JITTER_X = 0x65;
inline constexpr uint32_t SALT_JITTER_Z = 0x67;
inline constexpr uint32_t SALT_CONTINENTAL = 0xfa1;
// Largest coordinate magnitude the cursor accepts: 2^36 - 256.
inline constexpr double COORDINATE_LIMIT = 68719476480.0;

inline uint32_t hash32(uint32_t v) {
	v ^= v >> 13;
	v *= 1274126177u;
	v ^= v >> 16;
	return v;
}

// Only the low 32 bits of the seed, the cell indices and the salt enter.
inline double unit_hash(int64_t seed, int64_t ix, int64_t iz, int64_t salt) {
	const uint32_t h = (static_cast<uint32_t>(ix) * 374761393u) ^
			(static_cast<uint32_t>(iz) * 668265263u) ^
			static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(salt);
	return static_cast<double>(hash32(h)) / 4294967295.0;
}

// ix in the high 32 bits, iz as an unsigned 32-bit value in the low ones.
inline int64_t site_id(int64_t ix, int64_t iz) {
	return static_cast<int64_t>((static_cast<uint64_t>(ix) << 32) |
			static_cast<uint64_t>(static_cast<uint32_t>(iz)));
}

class Owner {
public:
	Owner() = default;
	Owner(const Utilities &fn, int64_t seed, double owner_size_m, double warp_phase) :
			fn_(fn), seed_(seed), size_(owner_size_m), phase_(warp_phase) {}

	// Signed unit value 2U - 1, rounded once (the doubling is exact).
	double signed_unit(int64_t ix, int64_t iz, uint32_t salt) const;
	double corner(int64_t i, int64_t j) const;
	double continental(double x, double z) const;
	// Throws "canonical_owner_id_domain" for indices outside signed 32 bits.
	Site site(int64_t ix, int64_t iz) const;
	Warped warp(double x, double z) const;
	double potential(const Site &s, double u, double v) const;
	// Throws "canonical_owner_id_domain" or "canonical_nonfinite_lookup".
	Site lookup(double x, double z) const;
	// Throws "canonical_owner_id_domain".
	Planes planes(const Site &s) const;
	static double margin(const Plane &p, const Site &s, double u, double v);
	// Least margin over the 24 planes, in warped lattice units.
	double least_margin(const Site &s, const Planes &p, double u, double v) const;
	// Least margin in metres, shrunk by the warp's largest stretch.
	double clearance(const Site &s, const Planes &p, double u, double v) const;
	double clearance_of_margin(double m) const { return (m * size_) / 1.81; }

	const Utilities &functions() const { return fn_; }
	int64_t seed() const { return seed_; }
	double owner_size_m() const { return size_; }
	double warp_phase() const { return phase_; }

private:
	Utilities fn_;
	int64_t seed_ = 0;
	double size_ = 0.0;
	double phase_ = 0.0;
};

} // namespace owner_f64
