// The continent value (warped octave sum with coastal detail, in world height
// units) and the continental base height it implies, in both policies.
#include <cmath>

#include "terrain/context.hpp"

namespace terrain {

namespace {

// Amplitudes pair with scales by index and the warp loops run to WARP_SCALES.size, so keep both
// lists the same length; a missing amplitude would read as zero and silently drop its octave.
constexpr DoubleList WARP_SCALES{ 48000.0, 24000.0 };
constexpr DoubleList WARP_AMPLITUDES{ 8000.0, 3000.0 };
constexpr std::int64_t WARP_SALT_X = 11000;
constexpr std::int64_t WARP_SALT_Z = 11100;
constexpr std::int64_t OCTAVE_SALT = 12000;
constexpr std::int64_t DETAIL_SALT = 13000;
constexpr double LAND_BIAS = 0.125;
constexpr double COAST_NEAR = 0.12;
constexpr double COAST_FAR = 0.35;
constexpr int DETAIL_OCTAVES = 3;
constexpr double HEIGHT_SCALE = 24000.0;

constexpr double SEA_EXPONENT = 0.00014285714285714287; // 1/7000
constexpr double SEA_SCALE = 450.0;
constexpr double LAND_EXPONENT = -0.0008333333333333334; // -1/1200
constexpr double LAND_RISE = 6.0;
constexpr double INLAND_NEAR = 4000.0;
constexpr double INLAND_FAR = 24000.0;
constexpr double INLAND_HEIGHT = 300.0;
constexpr double SHORE_BLEND = 120.0;

// The exponential is its own first and second derivative, so one value serves as g, g' and g''.
J jet_exp(J a) {
	const double e = std::exp(a.f);
	return Jet::apply(a, e, e, e);
}

} // namespace

template <class P>
J TypedContext<P>::_continent_jet(double x, double z, int size) const
		requires FullJetPolicy<P> {
	const int n = size;
	const std::array<J, 2> W =
			_warp_jet(x, z, WARP_SCALES, WARP_AMPLITUDES, WARP_SALT_X, WARP_SALT_Z, n);
	const J c = Jet::add(_fbm_jet(W, CONTINENT_SCALES, OCTAVE_SALT), Jet::constant(LAND_BIAS, n));

	// Coast weight on |c|: 1 near the shore value 0, 0 far from it.
	const double s = c.f > 0.0 ? 1.0 : (c.f < 0.0 ? -1.0 : 0.0);
	// The thresholds apply before HEIGHT_SCALE: full detail up to |c| = 0.12 (2880 world units),
	// none from 0.35 (8400). At c = 0 the zero sign also clears the derivatives, harmlessly, since
	// quintic is constant there.
	const J cw = Jet::sub(Jet::constant(1.0, n), Jet::quintic(Jet::scale(c, s), COAST_NEAR, COAST_FAR));

	J detail = Jet::constant(0.0, n);
	for (int k = 0; k < DETAIL_OCTAVES; ++k) {
		const double octave = std::pow(2.0, static_cast<double>(k));
		const double amplitude = 0.02 / octave;
		const double wavelength = 6000.0 / octave;
		detail = Jet::add(detail, Jet::scale(_chain_jet(W, wavelength, DETAIL_SALT + k), amplitude));
	}
	return Jet::scale(Jet::add(c, Jet::mul(cw, detail)), HEIGHT_SCALE);
}

// Repeats the value steps of the jet form on doubles. Swapped operands of a sum or product give
// the same bits, but regrouping may not.
template <class P>
double TypedContext<P>::_continent_s(double x, double z) {
	double wx = x;
	double wz = z;
	// Both axes sample the unwarped x and z; feeding wx or wz back in would depart from _warp_jet.
	for (std::uint64_t i = 0; i < WARP_SCALES.size; ++i) {
		wx = wx + _noise_s(x, z, WARP_SCALES[i], salt_plus(WARP_SALT_X, i)) * WARP_AMPLITUDES[i];
		wz = wz + _noise_s(x, z, WARP_SCALES[i], salt_plus(WARP_SALT_Z, i)) * WARP_AMPLITUDES[i];
	}

	double acc = 0.0;
	double w = 1.0;
	double sum = 0.0;
	for (std::uint64_t i = 0; i < CONTINENT_SCALES.size; ++i) {
		acc = acc + _noise_s(wx, wz, CONTINENT_SCALES[i], salt_plus(OCTAVE_SALT, i)) * w;
		sum = sum + w;
		w = w * 0.5;
	}
	// Multiplying by the reciprocal matches _fbm_jet; acc / sum could round differently.
	const double c = (1.0 / sum) * acc + LAND_BIAS;

	// The last branch takes zero and NaN: 0.0 * c keeps a NaN, as scaling by a zero sign does in
	// the jet form.
	const double a = c > 0.0 ? c : (c < 0.0 ? -c : 0.0 * c);
	const double cw = 1.0 - ScalarJet::quintic(a, COAST_NEAR, COAST_FAR);

	double detail = 0.0;
	for (int k = 0; k < DETAIL_OCTAVES; ++k) {
		const double octave = std::pow(2.0, static_cast<double>(k));
		detail = detail + _noise_s(wx, wz, 6000.0 / octave, DETAIL_SALT + k) * (0.02 / octave);
	}
	return (detail * cw + c) * HEIGHT_SCALE;
}

// Uses the sea curve up to c = 0, the land curve from 120, and a blend between. At c = -7000 the
// sea gives 450 * (1/e - 1), about -284.5.
template <class P>
typename TypedContext<P>::Number TypedContext<P>::_continental_height_jet(Number c) const {
	if constexpr (std::same_as<P, FullJet>) {
		const int n = c.size;
		// The sea formula is formed for every input, before the first test.
		const J E = jet_exp(Jet::scale(c, SEA_EXPONENT));
		const J d = Jet::scale(Jet::sub(E, Jet::constant(1.0, n)), SEA_SCALE);
		if (c.f <= 0.0)
			return d;
		const J G = jet_exp(Jet::scale(c, LAND_EXPONENT));
		// Squaring q delays the inland rise: at c = 14000, q is 0.5 and adds 75 of the 300 units.
		const J q = Jet::quintic(c, INLAND_NEAR, INLAND_FAR);
		const J land = Jet::add(Jet::scale(Jet::sub(Jet::constant(1.0, n), G), LAND_RISE),
				Jet::scale(Jet::mul(q, q), INLAND_HEIGHT));
		if (c.f >= SHORE_BLEND)
			return land;
		// The step's first and second derivatives vanish at both ends, so the blend joins each
		// curve smoothly.
		const J t = Jet::quintic(c, 0.0, SHORE_BLEND);
		return Jet::add(d, Jet::mul(t, Jet::sub(land, d)));
	} else {
		const double d = (std::exp(SEA_EXPONENT * c) - 1.0) * SEA_SCALE;
		if (c <= 0.0)
			return d;
		const double q = ScalarJet::quintic(c, INLAND_NEAR, INLAND_FAR);
		const double land = LAND_RISE * (1.0 - std::exp(c * LAND_EXPONENT)) + (q * q) * INLAND_HEIGHT;
		if (c >= SHORE_BLEND)
			return land;
		const double t = ScalarJet::quintic(c, 0.0, SHORE_BLEND);
		return t * (land - d) + d;
	}
}

// The bodies above are visible only in this source file, so both policies must be instantiated
// here for other callers to link.
template class TypedContext<ScalarJet>;
template class TypedContext<FullJet>;

} // namespace terrain
