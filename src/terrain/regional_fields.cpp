// Regional control fields: valley and floodplain masks, plateau and dramatic
// relief, the province value, the terrain-class weights of the range sample, the
// local height with its terraces and ridges, the valley floor and its blend, and
// on request the woodland and resources shares.
//
// The full-jet recipe builds every field as a jet; the value-only recipe below it
// repeats the same double operations on values for the three fields that the raw
// height reads, in the same order so that the first failure is the same one.
#include <cmath>

#include "terrain/context.hpp"

namespace terrain {

namespace {

// Per regional layer, fixed at load: the wavelength of octave k,
// 1 / (2^k * frequency) with the system pow (the layers' inner loops would
// otherwise spend a fifth of a raw sample in pow), and the normaliser
// 1 / (sum of the octave amplitudes), the sum formed octave by octave as the
// noise loop forms it.
constexpr std::size_t REGIONAL_MAX_OCTAVES = regional_max_octaves();
struct RegionalLayer {
	std::int64_t octaves = 0;
	std::array<double, REGIONAL_MAX_OCTAVES> wavelength{};
	double normaliser = 0.0;
};
const std::array<RegionalLayer, REGIONAL_FIELD_SPECS.size()> REGIONAL_LAYERS = [] {
	std::array<RegionalLayer, REGIONAL_FIELD_SPECS.size()> layers{};
	for (std::size_t i = 0; i < REGIONAL_FIELD_SPECS.size(); ++i) {
		RegionalLayer &l = layers[i];
		l.octaves = static_cast<std::int64_t>(REGIONAL_FIELD_SPECS[i][2]);
		double amp = 1.0;
		double sum = 0.0;
		for (std::int64_t k = 0; k < l.octaves; ++k) {
			l.wavelength[static_cast<std::size_t>(k)] =
					1.0 / (std::pow(2.0, static_cast<double>(k)) * REGIONAL_FIELD_SPECS[i][1]);
			sum = sum + amp;
			amp = amp * 0.5;
		}
		l.normaliser = 1.0 / sum;
	}
	return layers;
}();

// Octave k of a regional layer uses its own seed: the low 32 bits of
// seed + salt + k, wrapping in 64 bits.
std::int64_t octave_seed(std::int64_t seed, std::uint64_t salt, std::int64_t k) {
	const std::uint64_t s = static_cast<std::uint64_t>(seed) + salt + static_cast<std::uint64_t>(k);
	return static_cast<std::int64_t>(static_cast<std::uint32_t>(s));
}

} // namespace

RegionalOctaves regional_octaves_for(std::int64_t seed) {
	RegionalOctaves table{};
	for (std::size_t i = 0; i < REGIONAL_FIELD_SPECS.size(); ++i) {
		const std::uint64_t salt = static_cast<std::uint64_t>(REGIONAL_FIELD_SPECS[i][0]);
		const std::int64_t octaves = static_cast<std::int64_t>(REGIONAL_FIELD_SPECS[i][2]);
		for (std::int64_t k = 0; k < octaves; ++k) {
			RegionalOctave &o = table[i][static_cast<std::size_t>(k)];
			o.seed = octave_seed(seed, salt, k);
			o.offset = noise_offset(0, o.seed);
		}
	}
	return table;
}

namespace {

// Value of the smooth positive part with half-width w.
double positive_value(double a, double w) {
	if (a <= -w)
		return 0.0;
	if (a >= w)
		return a;
	const double t = (a + w) / (w + w);
	return ((std::pow(t, 6.0) - std::pow(t, 5.0) * 3.0) + 2.5 * std::pow(t, 4.0)) * (w + w);
}

J one_minus(const J &a) {
	return Jet::sub(Jet::constant(1.0, a.size), a);
}
J plus(const J &a, double k) {
	return Jet::add(a, Jet::constant(k, a.size));
}

} // namespace

template <class P>
[[gnu::flatten]] typename TypedContext<P>::Number TypedContext<P>::_regional_noise(std::array<Number, 2> point,
		int i) const {
	const RegionalLayer &params = REGIONAL_LAYERS[static_cast<std::size_t>(i)];
	const auto &layer = regional_octaves[static_cast<std::size_t>(i)];
	double amp = 1.0;
	if constexpr (std::same_as<P, FullJet>) {
		const std::int32_t n = point[0].size;
		J acc = Jet::constant(0.0, n);
		for (std::int64_t k = 0; k < params.octaves; ++k) {
			const double wavelength = params.wavelength[static_cast<std::size_t>(k)];
			const RegionalOctave &o = layer[static_cast<std::size_t>(k)];
			// The context's lattice noise, its size check included, with this
			// octave's derived offset.
			if (n != 1 && n != 6)
				throw std::domain_error("reference_assertion");
			J N = lattice_noise_with_offset<CheckedFloor>(o.offset, point[0].f, point[1].f, wavelength,
					0, n, o.seed, palette);
			if (n == 6)
				N = chain_through(point, N);
			acc = Jet::add(acc, Jet::scale(N, amp));
			amp = amp * 0.5;
		}
		return Jet::scale(acc, params.normaliser);
	} else {
		double acc = 0.0;
		for (std::int64_t k = 0; k < params.octaves; ++k) {
			const double wavelength = params.wavelength[static_cast<std::size_t>(k)];
			const RegionalOctave &o = layer[static_cast<std::size_t>(k)];
			// The value-only lattice noise with this octave's derived offset.
			const double N = lattice_noise_value_at<CheckedFloor>(
					o.offset.ox + point[0] / wavelength, o.offset.oz + point[1] / wavelength, 0, o.seed,
					palette);
			acc = acc + N * amp;
			amp = amp * 0.5;
		}
		return params.normaliser * acc;
	}
}

template <class P>
J TypedContext<P>::_regional_positive(J a, double w) const
		requires FullJetPolicy<P> {
	if (a.f <= -w)
		return Jet::constant(0.0, a.size);
	if (a.f >= w)
		return a;
	const double t = (a.f + w) / (w + w);
	const double g0 =
			((std::pow(t, 6.0) - std::pow(t, 5.0) * 3.0) + 2.5 * std::pow(t, 4.0)) * (w + w);
	const double g1 = ((6.0 * t - 15.0) * t + 10.0) * ((t * t) * t);
	const double g2 = ((((30.0 * t) * t) * (t - 1.0)) * (t - 1.0)) / (w + w);
	return Jet::apply(a, g0, g1, g2);
}

template <class P>
J TypedContext<P>::_regional_ecology_clamp(J a) const
		requires FullJetPolicy<P> {
	if (a.f <= 0.0)
		return Jet::constant(0.0, a.size);
	if (a.f >= 1.0)
		return Jet::constant(1.0, a.size);
	if (0.002 <= a.f && a.f <= 0.998)
		return a;
	// Within 0.002 of either end (or not a number): a quintic blend into the end.
	const double u = a.f >= 0.002 ? (1.0 - a.f) / 0.002 : a.f / 0.002;
	const double u3 = std::pow(u, 3.0);
	const double u4 = std::pow(u, 4.0);
	const double u5 = std::pow(u, 5.0);
	const double g = ((u3 * 6.0 - u4 * 8.0) + 3.0 * u5) * 0.002;
	const double g1 = (((18.0 * u) * u) - u3 * 32.0) + u4 * 15.0;
	double g2 = ((36.0 * u - (96.0 * u) * u) + u3 * 60.0) / 0.002;
	double value = g;
	if (a.f > 0.5) {
		value = 1.0 - g;
		g2 = -g2;
	}
	return Jet::apply(a, value, g1, g2);
}

template <class P>
RegionalFields<J> TypedContext<P>::_regional_fields(double x, double z, int size, bool ecology) requires FullJetPolicy<P> {
	const std::int32_t n = size;
	const J X = Jet::variable_x(x, n);
	const J Z = Jet::variable_z(z, n);

	// Regional warped point.
	const J N0a = _regional_noise({ X, Z }, 0);
	const J N0b = _regional_noise({ plus(X, 917.0), Jet::sub(Z, Jet::constant(613.0, n)) }, 0);
	const std::array<J, 2> W{ Jet::add(X, Jet::scale(N0a, 310.0)),
		Jet::add(Z, Jet::scale(N0b, 310.0)) };

	const J S = plus(Jet::scale(_regional_noise(W, 3), 0.5), 0.5);
	const J N1 = _regional_noise(W, 1);
	const J N2 = _regional_noise(W, 2);
	const double sigma = N2.f > 0.0 ? 1.0 : (N2.f < 0.0 ? -1.0 : 0.0);
	const J absN2 = Jet::scale(N2, sigma);

	const J D = one_minus(Jet::quintic(absN2, 0.075, 0.25));
	const J F = Jet::scale(Jet::quintic(one_minus(Jet::quintic(N1, -0.25, 0.45)), 0.35, 0.78), 0.72);
	const J V = Jet::add(F, _regional_positive(Jet::sub(D, F), 0.002));
	const J M = Jet::mul(Jet::quintic(S, 0.64, 0.82), one_minus(Jet::scale(D, 0.9)));
	const J Pl = Jet::mul(Jet::mul(Jet::quintic(S, 0.47, 0.68), one_minus(M)), one_minus(V));

	const J C = _chain_jet({ X, Z }, province_scale, 19601);
	const J R = plus(Jet::scale(C, 0.5), 0.5);

	const RangeSample<J> G = _range_sample(x, z, n, 6);
	const J H = Jet::sub(G.occupied, G.crest);

	const J P1 = _regional_positive(N1, 0.002);
	const J LH = Jet::add(plus(Jet::scale(N1, 72.0), 36.0), Jet::scale(Jet::mul(P1, P1), 95.0));

	const J N4 = Jet::mul(_regional_noise(W, 4), plus(Jet::scale(one_minus(Pl), 11.0), 7.0));

	// Terraces: a multiplication by the double nearest 1/11, not a division.
	const J T = Jet::scale(LH, 0.09090909090909091);
	const J phi = Jet::constant(std::floor(T.f), n);
	const J TL = Jet::add(Jet::scale(Jet::add(phi, Jet::quintic(Jet::sub(T, phi), 0.0, 0.32)), 11.0),
			Jet::scale(N4, 0.22));
	const J LN = Jet::add(LH, N4);
	const J L0 = Jet::add(LN, Jet::mul(Jet::scale(Pl, 0.82), Jet::sub(TL, LN)));

	// Ridge relief.
	const J RP = _regional_positive(one_minus(Jet::rounded_absolute(_regional_noise(W, 5), 0.25)),
			0.002);
	const double p07 = std::pow(RP.f, 0.7);
	const double p17 = std::pow(RP.f, 1.7);
	const double p27 = std::pow(RP.f, 2.7);
	const J E = Jet::apply(RP, p27, 2.7 * p17, p07 * 4.59);
	const J local_height = Jet::add(
			L0, Jet::mul(Jet::mul(G.crest, M), Jet::add(Jet::scale(E, 145.0), Jet::scale(N4, 1.6))));

	const J N1f = _regional_noise({ Jet::scale(W[0], 0.42), Jet::scale(W[1], 0.42) }, 1);
	const J valley_floor = Jet::add(plus(Jet::scale(N1f, 14.0), 10.0), Jet::scale(N4, 0.04));
	const J valley_blend = Jet::scale(Jet::quintic(V, 0.0, 1.0), 0.98);

	RegionalFields<J> fields;
	fields["contour_valley"] = D;
	fields["floodplain"] = F;
	fields["valley"] = V;
	fields["dramatic"] = M;
	fields["plateau"] = Pl;
	fields["province01"] = R;
	fields["plains_weight"] = one_minus(G.occupied);
	fields["foothills_weight"] = H;
	fields["mountains_weight"] = G.crest;
	fields["hills_weight"] = Jet::mul(H, one_minus(Pl));
	fields["plateau_weight"] = Jet::mul(H, Pl);
	fields["local_height"] = local_height;
	fields["valley_floor"] = valley_floor;
	fields["valley_blend"] = valley_blend;

	if (ecology) {
		const J E7 = plus(Jet::scale(_regional_noise(W, 7), 0.5), 0.5);
		const J E6 = plus(Jet::scale(_regional_noise(W, 6), 0.5), 0.5);
		const J inner = _regional_ecology_clamp(Jet::add(Jet::scale(E6, 0.84), Jet::scale(E7, 0.16)));
		fields["woodland"] = _regional_ecology_clamp(Jet::sub(
				Jet::sub(Jet::add(inner, Jet::scale(Pl, 0.1)), Jet::scale(V, 0.25)), Jet::scale(M, 0.18)));
		const J N8 = _regional_noise(
				{ Jet::sub(W[0], Jet::constant(431.0, n)), plus(W[1], 719.0) }, 8);
		fields["resources"] = _regional_ecology_clamp(plus(Jet::scale(N8, 0.5), 0.5));
	}
	return fields;
}

template <class P>
[[gnu::flatten]] RegionalHeightFields TypedContext<P>::_regional_fields(double x, double z) requires ScalarJetPolicy<P> {
	const double N0a = _regional_noise({ x, z }, 0);
	const double N0b = _regional_noise({ x + 917.0, z - 613.0 }, 0);
	const std::array<double, 2> W{ x + 310.0 * N0a, z + 310.0 * N0b };

	const double S = 0.5 * _regional_noise(W, 3) + 0.5;
	const double N1 = _regional_noise(W, 1);
	const double N2 = _regional_noise(W, 2);
	const double sigma = N2 > 0.0 ? 1.0 : (N2 < 0.0 ? -1.0 : 0.0);
	const double absN2 = sigma * N2;

	const double D = 1.0 - ScalarJet::quintic(absN2, 0.075, 0.25);
	const double F =
			0.72 * ScalarJet::quintic(1.0 - ScalarJet::quintic(N1, -0.25, 0.45), 0.35, 0.78);
	const double V = F + positive_value(D - F, 0.002);
	const double M = ScalarJet::quintic(S, 0.64, 0.82) * (1.0 - 0.9 * D);
	const double Pl = (ScalarJet::quintic(S, 0.47, 0.68) * (1.0 - M)) * (1.0 - V);

	// The province value is not read here. Its noise cannot refuse the point
	// either: the first warp noise at the same (x, z), with a wavelength twelve
	// times shorter, has already accepted it.

	const RangeSample<Scalar> G = _range_sample(x, z);

	const double P1 = positive_value(N1, 0.002);
	const double LH = (72.0 * N1 + 36.0) + 95.0 * (P1 * P1);
	const double N4 = _regional_noise(W, 4) * (11.0 * (1.0 - Pl) + 7.0);

	const double T = 0.09090909090909091 * LH;
	const double phi = std::floor(T);
	const double TL = 11.0 * (phi + ScalarJet::quintic(T - phi, 0.0, 0.32)) + 0.22 * N4;
	const double LN = LH + N4;
	const double L0 = LN + (0.82 * Pl) * (TL - LN);

	const double r = _regional_noise(W, 5);
	const double q = r * r + 0.0625;
	if (!(q > 0.0))
		throw_root_domain();
	const double RP = positive_value(1.0 - (std::sqrt(q) - 0.25) * 1.2807764064044151, 0.002);
	// Off the crests or without dramatic relief (most points) the ridge term is
	// a signed zero times a finite factor: with RP in [0, 1], E is finite and so
	// is 145 E + 1.6 N4 for any N4 short of overflow. Adding that zero leaves a
	// finite non-zero L0 unchanged, so the pow is not needed for the bits.
	const double crest_dramatic = G.crest * M;
	double local_height;
	if (crest_dramatic == 0.0 && RP >= 0.0 && RP <= 1.0 && std::abs(N4) < 1e300 &&
			std::isfinite(L0) && L0 != 0.0) {
		local_height = L0;
	} else {
		const double E = std::pow(RP, 2.7);
		local_height = L0 + crest_dramatic * (145.0 * E + 1.6 * N4);
	}

	const double N1f = _regional_noise({ 0.42 * W[0], 0.42 * W[1] }, 1);
	const double valley_floor = (14.0 * N1f + 10.0) + 0.04 * N4;
	const double valley_blend = 0.98 * ScalarJet::quintic(V, 0.0, 1.0);
	return { local_height, valley_floor, valley_blend };
}

template class TypedContext<ScalarJet>;
template class TypedContext<FullJet>;

} // namespace terrain
