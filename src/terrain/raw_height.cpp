// Raw height: the continental base height, plus on land, faded in over the first
// 1000 units of continent value, the mountain-range height, the lowland noise and
// the regional height averaged over a ring of twelve points.
//
// The value-only composition writes the value entry of every full-jet operation
// with the same operands and grouping, so both give the same value bits.
#include "terrain/context.hpp"

namespace terrain {

namespace {

constexpr double RING_RADIUS = 320.0;
// The weight of each ring point is this double, not 1 divided by the count.
constexpr double RING_WEIGHT = 0.08333333333333333;
constexpr double LOWLAND_AMPLITUDE = 70.0;
constexpr std::int64_t LOWLAND_SALT = 18000;
constexpr int RANGE_HALO = 6;

J one_minus(const J &a) {
	return Jet::sub(Jet::constant(1.0, a.size), a);
}

} // namespace

template <class P>
std::pair<J, J> TypedContext<P>::_regional_height_owner(double x, double z, int size) requires FullJetPolicy<P> {
	J regional_height = Jet::constant(0.0, size);
	J valley_openness = Jet::constant(0.0, size);
	for (const DoubleList &o : REGIONAL_HEIGHT_KERNEL_OFFSETS) {
		const double px = (RING_RADIUS * o[0]) + x;
		const double pz = (RING_RADIUS * o[1]) + z;
		const RegionalFields<J> F = _regional_fields(px, pz, size, false);
		const J &vb = F.at("valley_blend");
		const J &vf = F.at("valley_floor");
		const J &lh = F.at("local_height");
		regional_height = Jet::add(regional_height,
				Jet::scale(Jet::add(lh, Jet::mul(vb, Jet::sub(vf, lh))), RING_WEIGHT));
		valley_openness = Jet::add(valley_openness, Jet::scale(one_minus(vb), RING_WEIGHT));
	}
	return { regional_height, valley_openness };
}

template <class P>
FixedList<typename TypedContext<P>::Number> TypedContext<P>::_raw_from_continent(
		double x, double z, Number c, double min_scale, bool with_lowland) {
	if constexpr (std::same_as<P, FullJet>) {
		const std::int32_t n = c.size;
		const J continental_height = _continental_height_jet(c);
		// A continent value that is not a number takes the land path.
		if (!(c.f > 0.0))
			return FixedList<J>{ continental_height };

		const RangeRecipe<J> R = _range_recipe(x, z, c, min_scale);
		const std::array<J, 2> &W = R.warped_point;
		const RangeSample<J> S = _range_sample(x, z, n, RANGE_HALO);
		const J range_height =
				Jet::add(S.height, Jet::add(Jet::mul(S.crest, R.recipe_values[4]), Jet::mul(Jet::sub(S.occupied, S.crest), R.recipe_values[5])));

		J lowland_term = Jet::constant(0.0, n);
		if (with_lowland) {
			J acc = Jet::constant(0.0, n);
			for (std::uint64_t i = 0; i < LOWLAND_SCALES.size; ++i) {
				acc = Jet::add(acc, Jet::scale(_chain_jet(W, LOWLAND_SCALES[i], salt_plus(LOWLAND_SALT, i)), RAW_LOW_WEIGHTS[i]));
			}
			lowland_term = Jet::mul(
					Jet::mul(one_minus(S.occupied),
							Jet::scale(Jet::quintic(c, 0.0, 4000.0), LOWLAND_AMPLITUDE)),
					acc);
		}

		const auto [regional_height, valley_openness] = _regional_height_owner(x, z, n);
		const J body =
				Jet::add(Jet::add(regional_height, Jet::mul(valley_openness, lowland_term)), range_height);
		const J land_fade = Jet::quintic(c, 0.0, 1000.0);
		return FixedList<J>{ Jet::add(continental_height, Jet::mul(land_fade, body)) };
	} else {
		const double continental_height = _continental_height_jet(c);
		if (!(c > 0.0))
			return FixedList<double>{ continental_height };

		const RangeRecipe<double> R = _range_recipe(x, z, c, min_scale);
		const std::array<double, 2> &W = R.warped_point;
		const RangeSample<double> S = _range_sample(x, z);
		const double range_height =
				(((S.occupied - S.crest) * R.recipe_values[5]) + (R.recipe_values[4] * S.crest)) +
				S.height;

		double lowland_term = 0.0;
		if (with_lowland) {
			// The lowland noise derives its offsets on every call, as the jet form does.
			double acc = 0.0;
			for (std::uint64_t i = 0; i < LOWLAND_SCALES.size; ++i) {
				const double N =
						_seed_noise_jet(W[0], W[1], LOWLAND_SCALES[i], salt_plus(LOWLAND_SALT, i), 1, seed);
				acc = (N * RAW_LOW_WEIGHTS[i]) + acc;
			}
			lowland_term =
					((ScalarJet::quintic(c, 0.0, 4000.0) * LOWLAND_AMPLITUDE) * (1.0 - S.occupied)) * acc;
		}

		double regional_height = 0.0;
		double valley_openness = 0.0;
		for (const DoubleList &o : REGIONAL_HEIGHT_KERNEL_OFFSETS) {
			const RegionalHeightFields F =
					_regional_fields((RING_RADIUS * o[0]) + x, (RING_RADIUS * o[1]) + z);
			const double lh = F.local_height;
			regional_height =
					((((F.valley_floor - lh) * F.valley_blend) + lh) * RING_WEIGHT) + regional_height;
			valley_openness = ((1.0 - F.valley_blend) * RING_WEIGHT) + valley_openness;
		}

		const double land_fade = ScalarJet::quintic(c, 0.0, 1000.0);
		return FixedList<double>{
			((range_height + ((lowland_term * valley_openness) + regional_height)) * land_fade) +
			continental_height
		};
	}
}

template class TypedContext<ScalarJet>;
template class TypedContext<FullJet>;

} // namespace terrain
