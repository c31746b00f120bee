/*
 * Gives scripts the terrain library's lattice hash and two forms of its noise. Both noise calls
 * check their arguments first, so a rejected call never reaches the gradient array or the division
 * by the wavelength. noise_jet then hands the work to terrain::lattice_noise, while noise_legacy
 * sums the four cell corners itself and shares only the offset, the corner hash and the gradient
 * choice. No call keeps anything for the next one.
 */
#include "noise/talmor_noise_native.hpp"

#include <span>

#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/error_macros.hpp>

#include "terrain/lattice_noise.hpp"

using godot::PackedFloat64Array;

namespace {

// The length is fixed at 32, sixteen (x, z) pairs, and is not checked here, so callers must have
// tested gradients.size() first.
terrain::GradientTable table(const PackedFloat64Array &gradients) {
	return terrain::GradientTable(gradients.ptr(), 32);
}

} // namespace

double TalmorNoiseNative::unit_hash(int64_t seed, int64_t ix, int64_t iz, int64_t salt) const {
	return terrain::unit_hash(seed, ix, iz, salt);
}

PackedFloat64Array TalmorNoiseNative::noise_jet(double x, double z, double wavelength,
		int64_t salt, int64_t size, int64_t seed,
		const PackedFloat64Array &gradients) const {
	// The message reproduces the engine's own condition report, which scripts may match.
	if ((size != 1 && size != 6) || gradients.size() != 32 || wavelength <= 0.0) {
		godot::_err_print_error(
				"noise_jet", "src/noise", 46,
				"Condition \"(size!=1&&size!=6)||g.size()!=32||wavelength<=0.0\" is true. Returning: "
				"PackedFloat64Array()");
		return PackedFloat64Array();
	}
	// The narrowing loses nothing: only 1 and 6 get past the check.
	const int32_t n = static_cast<int32_t>(size);
	const terrain::J jet = terrain::lattice_noise<terrain::UncheckedFloor>(x, z, wavelength, salt, n,
			seed, table(gradients));
	PackedFloat64Array out;
	out.resize(n);
	for (int32_t k = 0; k < n; ++k)
		out.set(k, jet[k]);
	return out;
}

PackedFloat64Array TalmorNoiseNative::noise_legacy(double x, double z, double wavelength,
		int64_t salt, int64_t seed,
		const PackedFloat64Array &gradients) const {
	if (gradients.size() != 32 || wavelength <= 0.0) {
		godot::_err_print_error(
				"noise_legacy", "src/noise", 57,
				"Condition \"g.size()!=32||wavelength<=0.0\" is true. Returning: PackedFloat64Array()");
		return PackedFloat64Array();
	}
	const terrain::GradientTable g = table(gradients);
	const terrain::NoiseOffset o = terrain::noise_offset(salt, seed);
	const double px = o.ox + x / wavelength;
	const double pz = o.oz + z / wavelength;
	const int64_t ix = terrain::UncheckedFloor::apply(px);
	const int64_t iz = terrain::UncheckedFloor::apply(pz);
	const double tx = px - static_cast<double>(ix);
	const double tz = pz - static_cast<double>(iz);
	// The fades are not clamped: inside a cell they equal the clamped ones.
	const double sx = ((tx * 6.0 - 15.0) * tx + 10.0) * ((tx * tx) * tx);
	const double sz = ((tz * 6.0 - 15.0) * tz + 10.0) * ((tz * tz) * tz);
	// Derivative of the fade, 30 t^2 (t - 1)^2. It is 0 at both cell edges, so the gradient joins
	// between cells; at t = 0.5 it is 1.875 and the fade is 0.5.
	const double dsx = (((tx * 30.0) * tx) * (tx - 1.0)) * (tx - 1.0);
	const double dsz = (((tz * 30.0) * tz) * (tz - 1.0)) * (tz - 1.0);
	const terrain::detail::Corners c = terrain::detail::corners(ix, iz, seed, salt);
	double v = 0.0;
	double dx = 0.0;
	double dz = 0.0;
	for (int j = 0; j < 2; ++j) {
		for (int i = 0; i < 2; ++i) {
			const int k = terrain::detail::corner_gradient(c.key(i, j));
			const double gx = g[2 * k];
			const double gz = g[2 * k + 1];
			// Offset from this corner, not from the cell's origin: tx = 0.25 is -0.75 as seen from
			// corner i = 1.
			const double ox = i == 1 ? tx - 1.0 : tx;
			const double oz = j == 1 ? tz - 1.0 : tz;
			const double dot = gx * ox + gz * oz;
			const double wx = i == 1 ? sx : 1.0 - sx;
			const double wz = j == 1 ? sz : 1.0 - sz;
			const double dwx = i == 1 ? dsx : -dsx;
			const double dwz = j == 1 ? dsz : -dsz;
			v = (dot * wx) * wz + v;
			// Product rule in tx: wz does not depend on tx and stays a plain factor. The next line
			// does the same for tz with wx.
			dx = (gx * wx + dwx * dot) * wz + dx;
			dz = (gz * wz + dwz * dot) * wx + dz;
		}
	}
	PackedFloat64Array out;
	out.resize(3);
	out.set(0, v * 1.6);
	// One unit of x moves tx by 1 / wavelength, hence the chain-rule division. The factor 1.6 must
	// match the one on the value, or the gradient would belong to another function.
	out.set(1, (dx * 1.6) / wavelength);
	out.set(2, (1.6 * dz) / wavelength);
	return out;
}

void TalmorNoiseNative::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	// Arguments arrive by position, so the names listed must keep the order of the C++ parameters.
	ClassDB::bind_method(D_METHOD("unit_hash", "seed", "ix", "iz", "salt"),
			&TalmorNoiseNative::unit_hash);
	ClassDB::bind_method(
			D_METHOD("noise_jet", "x", "z", "wavelength", "salt", "size", "seed", "gradients"),
			&TalmorNoiseNative::noise_jet);
	ClassDB::bind_method(D_METHOD("noise_legacy", "x", "z", "wavelength", "salt", "seed", "gradients"),
			&TalmorNoiseNative::noise_legacy);
}
