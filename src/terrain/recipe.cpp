// The mountain-range recipe: the coarse ridge signals steered along the contour
// lines of a coarse field, and the recipe that combines range signals, continent
// gates, range strengths and ridge octaves into the range coefficient and the
// ridge and foothill reliefs. The value-only and full-jet bodies are written
// separately; the value-only one computes exactly the value entries of the other.
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "terrain/context.hpp"

namespace terrain {

namespace {

// A divisor of NaN compares unequal to 0, so the checks before these calls let it through and it
// spreads into the result; only an exact zero ends up here.
[[noreturn]] void throw_zero_divisor() {
	throw std::domain_error("zero_divisor");
}

// Coarse signals.
constexpr double AXIS_FLOOR = 0.025;
constexpr double OFFSET_SCALE = 12000.0;
constexpr std::int64_t OFFSET_SALT_X = 16000;
constexpr std::int64_t OFFSET_SALT_Z = 16100;
constexpr double OFFSET_ALONG = 1050.0;
constexpr double OFFSET_NOISE = 450.0;
// Not 1.0 / 1.5: this one is rounded up in the last bit (bits 0xBFE5555555555556).
constexpr double AXIS_COMPRESSION = -0.6666666666666667;
constexpr double RIDGE_SHAPING = 0.8838834764831844;

// Recipe.
constexpr DoubleList RECIPE_WARP_SCALES{ 24000.0, 12000.0 };
constexpr DoubleList RECIPE_WARP_AMPLITUDES{ 4000.0, 1500.0 };
constexpr std::int64_t RECIPE_WARP_SALT_X = 14000;
constexpr std::int64_t RECIPE_WARP_SALT_Z = 14100;
// These scales and MAJOR_SALT feed both the range threshold s_major and the coarse-signal
// gradient, so both must stay in step for the ridges to follow the range they stand on.
constexpr DoubleList MAJOR_SCALES{ 48000.0, 24000.0 };
constexpr std::int64_t MAJOR_SALT = 15000;
constexpr double MAJOR_OFFSET = 0.12;
constexpr std::int64_t MINOR_SALT = 15200;
constexpr double MINOR_OFFSET = 0.04;
constexpr double STRENGTH_SCALE = 96000.0;
constexpr std::int64_t STRENGTH_SALT_MAJOR = 19000;
constexpr std::int64_t STRENGTH_SALT_MINOR = 19100;
// Half the spacing of the central difference: the field is read at -4000 and +4000, and the
// difference is divided by 8000.
constexpr double MAJOR_STEP = 4000.0;
constexpr double MAJOR_EPS = 2.0833333333333333e-05; // nearest 1/48000
constexpr double MINOR_STEP = 1500.0;
constexpr double MINOR_EPS = 7.142857142857143e-05; // nearest 1/14000
// Rounds off the corner of |N| at 0. With the normaliser below, N = 0 gives 0 and |N| = 1 gives
// (sqrt(1.0625) - 0.25) * 1.2807764 = 1.
constexpr double FINE_RADIUS = 0.25;
// 1.0 / (sqrt(0.25 * 0.25 + 1.0) - 0.25), the rounded-absolute factor for FINE_RADIUS.
constexpr double FINE_NORMALISER = 1.2807764064044151;
constexpr double NODE_MIN_SCALE = 4000.0;

constexpr std::int64_t ridge_salt(std::uint64_t k) {
	return static_cast<std::int64_t>(RAW_RIDGE_SALTS[k]);
}

// g with every live entry negated.
J negated(J g) {
	// The lambda ignores its second operand; g fills that place as well. Since g is taken by
	// value, the caller's jet keeps its sign.
	detail::for_live(g.size, g, g, g, [](double u, double) { return -u; });
	return g;
}

// Equals 0.2 + 0.8 * (1 - (1 - s)^2): 0 gives 0.2, 0.5 gives 0.8 and 1 gives 1. For s in 0 to 1 a
// finer octave thus keeps at least a fifth of its strength. The grouping matches
// _ridge_parent_weight, and the two must change together.
double parent_weight(double s) {
	return ((s + s) - s * s) * 0.8 + 0.2;
}

} // namespace

// Returns two signals, one for each of the first two ridge scales. Each is a weighted mean of
// squared ridge noise over copies of p, one copy per direction axis, with the weights set by how
// well the axis follows the contour lines of the field given by scales and salt. An octave finer
// than min_scale yields 0 but keeps its place, so callers can index both entries.
template <class P>
FixedList<typename TypedContext<P>::Number> TypedContext<P>::_recipe_coarse_signals(
		std::array<Number, 2> p, const FixedList<double, 8> &scales, std::int64_t salt, double step,
		double eps, double min_scale) const {
	const double k2 = 1.0 / (step + step);
	if constexpr (std::same_as<P, FullJet>) {
		// Every constant below takes its size from p[0], so both coordinates must come in with the
		// same size.
		const int n = p[0].size;
		const auto k = [n](double v) { return Jet::constant(v, n); };

		// Gradient of the coarse field by central differences.
		const J F_xm = _fbm_jet({ Jet::add(p[0], k(-step)), p[1] }, scales, salt);
		const J F_xp = _fbm_jet({ Jet::add(p[0], k(step)), p[1] }, scales, salt);
		const J F_zm = _fbm_jet({ p[0], Jet::add(p[1], k(-step)) }, scales, salt);
		const J F_zp = _fbm_jet({ p[0], Jet::add(p[1], k(step)) }, scales, salt);
		const J g_x = Jet::scale(Jet::sub(F_xp, F_xm), k2);
		const J g_z = Jet::scale(Jet::sub(F_zp, F_zm), k2);
		// (-g_z, g_x) is the gradient turned by a right angle, hence the direction in which the
		// field does not change.
		const J neg_g_z = negated(g_z);

		// The eps term keeps the divisor above 0 where the field is flat. There each c falls
		// towards 0, each axis keeps only its floor, and the axes end up weighted evenly instead
		// of following a meaningless direction.
		const J L2 = Jet::add(Jet::add(Jet::mul(g_x, g_x), Jet::mul(g_z, g_z)), k(eps * eps));
		if (L2.f == 0.0)
			throw_zero_divisor();
		const J inv = Jet::reciprocal(L2);

		// Axes close to the contour direction (-g_z, g_x) weigh most.
		if (RECIPE_DIRECTION_AXES.size() == 0)
			throw_zero_divisor();
		// For an axis of unit length on a slope much steeper than eps, c is the squared cosine of
		// its angle to the contour, and squaring it again sharpens the choice. An aligned axis
		// gets 1.025 and a perpendicular one 0.025, a ratio of 41 to 1.
		FixedList<J> b;
		J sum = k(0.0);
		for (const DoubleList &a : RECIPE_DIRECTION_AXES) {
			const J d = Jet::add(Jet::scale(neg_g_z, a[0]), Jet::scale(g_x, a[1]));
			const J c = Jet::mul(Jet::mul(d, d), inv);
			const J bj = Jet::add(Jet::mul(c, c), k(AXIS_FLOOR));
			b.push_back(bj);
			sum = Jet::add(sum, bj);
		}
		if (sum.f == 0.0)
			throw_zero_divisor();
		const J inv_sum = Jet::reciprocal(sum);

		// Offset leaning along the contour direction.
		const J m_x = _chain_jet(p, OFFSET_SCALE, OFFSET_SALT_X);
		const J m_z = _chain_jet(p, OFFSET_SCALE, OFFSET_SALT_Z);
		// D holds one factor of the gradient length and the products below add another, so the
		// single division by L2 leaves the projection of (m_x, m_z) on the contour. Where the
		// slope is steep, a noise vector of length 1 along the contour moves the point 1050 + 450
		// = 1500 units, and one across it only 450.
		const J D = Jet::mul(Jet::add(Jet::mul(neg_g_z, m_x), Jet::mul(g_x, m_z)), inv);
		const J O_x = Jet::add(Jet::scale(Jet::mul(neg_g_z, D), OFFSET_ALONG),
				Jet::scale(m_x, OFFSET_NOISE));
		const J O_z = Jet::add(Jet::scale(Jet::mul(g_x, D), OFFSET_ALONG),
				Jet::scale(m_z, OFFSET_NOISE));

		// One copy of the point per axis, compressed along it, so that its noise is
		// stretched along the axis.
		std::array<std::array<J, 2>, RECIPE_DIRECTION_AXES.size()> q;
		std::array<J, RECIPE_DIRECTION_AXES.size()> w;
		for (std::size_t j = 0; j < RECIPE_DIRECTION_AXES.size(); ++j) {
			const DoubleList &a = RECIPE_DIRECTION_AXES[j];
			const J proj = Jet::add(Jet::scale(p[0], a[0]), Jet::scale(p[1], a[1]));
			// For a unit axis this leaves a third of the component along it: with axis (1, 0), the
			// point (3000, 600) becomes (1000, 600) before the offset is added.
			q[j][0] = Jet::add(Jet::add(Jet::scale(proj, a[0] * AXIS_COMPRESSION), p[0]), O_x);
			q[j][1] = Jet::add(Jet::add(Jet::scale(proj, a[1] * AXIS_COMPRESSION), p[1]), O_z);
			w[j] = Jet::mul(b[j], inv_sum);
		}

		FixedList<J> signals;
		// The ridge salts do not depend on the salt argument, so the major and minor calls read
		// the same ridge noise and differ only in where they read it and how they weigh it.
		for (std::uint64_t r = 0; r < 2; ++r) {
			const double lambda = RAW_RIDGE_SCALES[r];
			J S = k(0.0);
			if (lambda >= min_scale) {
				for (std::size_t j = 0; j < q.size(); ++j) {
					const J N = _chain_jet(q[j], lambda, ridge_salt(r));
					// Maps noise of -1, 0 and 1 to about 0.058, 0.5 and 0.942. Over that range the
					// value stays positive, so the squaring below never folds low noise back up.
					const J rj = Jet::scale(Jet::add(Jet::scale(N, RIDGE_SHAPING), k(1.0)), 0.5);
					S = Jet::add(S, Jet::mul(Jet::mul(rj, rj), w[j]));
				}
			}
			signals.push_back(S);
		}
		return signals;
	} else {
		const auto noise = [this](double x, double z, double scale, std::int64_t s) {
			return _seed_noise_jet(x, z, scale, s, 1, seed);
		};
		// Octave weights halve from 1, so two octaves give (n0 + 0.5 * n1) * (1 / 1.5).
		// Multiplying by the reciprocal can differ in the last bit from dividing, so it must not
		// be simplified.
		const auto fbm = [&](double x, double z) {
			double acc = 0.0;
			double w = 1.0;
			double sum = 0.0;
			for (std::uint64_t i = 0; i < scales.size; ++i) {
				acc = acc + noise(x, z, scales[i], salt_plus(salt, i)) * w;
				sum = sum + w;
				w = w * 0.5;
			}
			return acc * (1.0 / sum);
		};
		const double px = p[0];
		const double pz = p[1];

		const double F_xm = fbm(px - step, pz);
		const double F_xp = fbm(px + step, pz);
		const double F_zm = fbm(px, pz - step);
		const double F_zp = fbm(px, pz + step);
		const double g_x = (F_xp - F_xm) * k2;
		const double g_z = (F_zp - F_zm) * k2;

		const double L2 = (g_x * g_x + g_z * g_z) + eps * eps;
		if (L2 == 0.0)
			throw_zero_divisor();
		const double inv = 1.0 / L2;

		if (RECIPE_DIRECTION_AXES.size() == 0)
			throw_zero_divisor();
		FixedList<double> b;
		double sum = 0.0;
		for (const DoubleList &a : RECIPE_DIRECTION_AXES) {
			const double d = a[0] * (-g_z) + a[1] * g_x;
			const double c = (d * d) * inv;
			const double bj = c * c + AXIS_FLOOR;
			b.push_back(bj);
			sum = sum + bj;
		}
		// Every weight is at least the axis floor, so the sum cannot be zero.
		const double inv_sum = 1.0 / sum;

		const double m_x = noise(px, pz, OFFSET_SCALE, OFFSET_SALT_X);
		const double m_z = noise(px, pz, OFFSET_SCALE, OFFSET_SALT_Z);
		// The two products stand in the other order than in the jet form, which leaves a sum of
		// two terms unchanged. Sums of three or more terms must keep their grouping, or the last
		// bits can drift from the jet value.
		const double D = (g_x * m_z + (-g_z) * m_x) * inv;
		const double O_x = ((-g_z) * D) * OFFSET_ALONG + m_x * OFFSET_NOISE;
		const double O_z = (g_x * D) * OFFSET_ALONG + m_z * OFFSET_NOISE;

		std::array<std::array<double, 2>, RECIPE_DIRECTION_AXES.size()> q;
		std::array<double, RECIPE_DIRECTION_AXES.size()> w;
		for (std::size_t j = 0; j < RECIPE_DIRECTION_AXES.size(); ++j) {
			const DoubleList &a = RECIPE_DIRECTION_AXES[j];
			const double proj = px * a[0] + pz * a[1];
			q[j][0] = ((a[0] * AXIS_COMPRESSION) * proj + px) + O_x;
			q[j][1] = ((a[1] * AXIS_COMPRESSION) * proj + pz) + O_z;
			w[j] = b[j] * inv_sum;
		}

		FixedList<double> signals;
		for (std::uint64_t r = 0; r < 2; ++r) {
			const double lambda = RAW_RIDGE_SCALES[r];
			double S = 0.0;
			if (lambda >= min_scale) {
				for (std::size_t j = 0; j < q.size(); ++j) {
					const double N = noise(q[j][0], q[j][1], lambda, ridge_salt(r));
					const double rj = (N * RIDGE_SHAPING + 1.0) * 0.5;
					S = S + (rj * rj) * w[j];
				}
			}
			signals.push_back(S);
		}
		return signals;
	}
}

// The jet twin of parent_weight; the 0.2 enters as a constant and so adds nothing to the
// derivatives.
template <class P>
J TypedContext<P>::_ridge_parent_weight(J s) const
		requires FullJetPolicy<P> {
	return Jet::add(Jet::scale(Jet::sub(Jet::add(s, s), Jet::mul(s, s)), 0.8),
			Jet::constant(0.2, s.size));
}

// Warps the point, derives a major and a minor range from it, and lets their coarse signals weigh
// the finer octaves. Slot 3 of the result is the range coefficient, which _coarse_range_sample
// returns; slots 4 and 5 are the reliefs _raw_from_continent applies to the crest share and to the
// rest of the occupied share. The warped point is returned too, because the lowland noise is read
// there.
template <class P>
RangeRecipe<typename TypedContext<P>::Number> TypedContext<P>::_range_recipe(
		double x, double z, Number continent, double min_scale) const {
	const DoubleList &a = RAW_RIDGE_AMPLITUDES;
	const DoubleList &f = RAW_FOOT_AMPLITUDES;
	const double L = min_scale;
	// The major core counts the coarsest signal twice: once here at 0.8 and once in major.H at 1,
	// so X holds 1.8 * a[0] * S_major[0] plus the second octave.
	const double c0 = 0.8 * a[0];
	if constexpr (std::same_as<P, FullJet>) {
		const J &C = continent;
		const int n = C.size;
		const auto k = [n](double v) { return Jet::constant(v, n); };
		const auto wp = [this](J s) { return _ridge_parent_weight(s); };

		const std::array<J, 2> W = _warp_jet(x, z, RECIPE_WARP_SCALES, RECIPE_WARP_AMPLITUDES,
				RECIPE_WARP_SALT_X, RECIPE_WARP_SALT_Z, n);
		const J s_major = Jet::sub(_fbm_jet(W, MAJOR_SCALES, MAJOR_SALT), k(MAJOR_OFFSET));
		const J s_minor = Jet::sub(_fbm_jet(W, RECIPE_MINOR_SCALES, MINOR_SALT), k(MINOR_OFFSET));

		const J G_major = Jet::quintic(C, RECIPE_MAJOR_GATE[0], RECIPE_MAJOR_GATE[1]);
		const J G_minor = Jet::quintic(C, RECIPE_MINOR_GATE[0], RECIPE_MINOR_GATE[1]);

		const J q_a = Jet::quintic(_chain_jet(W, STRENGTH_SCALE, STRENGTH_SALT_MAJOR), -0.7, 0.7);
		const J q_b = Jet::quintic(_chain_jet(W, STRENGTH_SCALE, STRENGTH_SALT_MINOR), -0.7, 0.7);
		// The strength noise only scales a range and never switches it off: K_major runs from 0.55
		// * 2.9 = 1.595 to 2 * 2.9 = 5.8, K_minor from 1.43 to 4.16.
		const J K_major = Jet::scale(Jet::add(Jet::scale(Jet::mul(q_a, q_a), 1.45), k(0.55)), 2.9);
		const J K_minor = Jet::scale(Jet::add(Jet::scale(Jet::mul(q_b, q_b), 1.05), k(0.55)), 2.6);

		const J R_core = Jet::sub(k(1.0), Jet::quintic(s_major, 0.11, 0.32));
		// The wider ramp less the core leaves a band around the core: 0 up to s_major = 0.11,
		// where both terms are 1, and 0 again from 0.52 on. The wider ramp lags behind the core's
		// throughout, which keeps the band from going negative.
		const J R_flank = Jet::sub(Jet::sub(k(1.0), Jet::quintic(s_major, 0.17, 0.52)), R_core);
		const J M_minor = Jet::mul(G_minor, Jet::sub(k(1.0), Jet::quintic(s_minor, 0.06, 0.28)));

		const FixedList<J> S_major =
				_recipe_coarse_signals(W, MAJOR_SCALES, MAJOR_SALT, MAJOR_STEP, MAJOR_EPS, L);
		const FixedList<J> S_minor =
				_recipe_coarse_signals(W, RECIPE_MINOR_SCALES, MINOR_SALT, MINOR_STEP, MINOR_EPS, L);

		// Each ridge octave is weighted by the strength of the coarser one.
		struct Chain {
			J H;
			J U;
		};
		const auto chain = [&](const FixedList<J> &S) {
			// The coarsest octave has no parent, hence the factor 1. With both signals at 0.5,
			// rho1 is 0.5 * 0.8 = 0.4 and U, the weight handed to the finer octaves, is 0.712.
			const J rho0 = Jet::mul(S[0], k(1.0));
			const J rho1 = Jet::mul(S[1], wp(rho0));
			return Chain{ Jet::add(Jet::add(k(0.0), Jet::scale(rho0, a[0])), Jet::scale(rho1, a[1])),
				wp(rho1) };
		};
		const Chain major = chain(S_major);
		const Chain minor = chain(S_minor);

		std::array<J, 5> g;
		// Octaves 0 and 1 are already in the coarse signals, so g[0] and g[1] are never read.
		// These three sample the unwarped point, unlike the coarse ones.
		for (std::uint64_t r = 2; r < 5; ++r) {
			g[r] = k(0.0);
			if (RAW_RIDGE_SCALES[r] >= L) {
				const J N = _chain_jet({ Jet::variable_x(x, n), Jet::variable_z(z, n) },
						RAW_RIDGE_SCALES[r], ridge_salt(r));
				// Crests lie where the noise crosses 0: D is 1 there and falls to 0 at |N| = 1,
				// and the square narrows the crest.
				const J D = Jet::sub(k(1.0), Jet::rounded_absolute(N, FINE_RADIUS));
				g[r] = Jet::mul(D, D);
			}
		}

		const J U_mean = Jet::scale(Jet::add(major.U, minor.U), 0.5);
		// Each octave passes its own weighted strength on to the next. One skipped for its scale
		// gives 0, so the next runs at the floor weight of 0.2.
		const J V2 = Jet::mul(g[2], U_mean);
		const J V3 = Jet::mul(g[3], wp(V2));
		const J V4 = Jet::mul(g[4], wp(V3));

		const J ridge = Jet::add(
				Jet::add(Jet::add(k(0.0), Jet::scale(V2, a[2])), Jet::scale(V3, a[3])),
				Jet::scale(V4, a[4]));
		// The foothill relief takes the octaves without parent weights, so the coarse signals do
		// not affect it.
		const J foothill = Jet::add(
				Jet::add(Jet::add(k(0.0), Jet::scale(g[2], f[2])), Jet::scale(g[3], f[3])),
				Jet::scale(g[4], f[4]));

		const J X = Jet::add(Jet::scale(S_major[0], c0), major.H);
		const J T_core = Jet::mul(Jet::mul(G_major, R_core), Jet::mul(X, K_major));
		const J T_minor = Jet::mul(M_minor, Jet::mul(minor.H, K_minor));
		// The flank uses the plain second signal, not the one weighted by its parent, with a
		// foothill amplitude and 0.65 of the major strength.
		const J T_flank = Jet::mul(Jet::mul(G_major, R_flank),
				Jet::mul(Jet::scale(S_major[1], f[1]), Jet::scale(K_major, 0.65)));
		const J coefficient = Jet::add(Jet::add(T_core, T_minor), T_flank);

		// Slots 0 to 2 have no reader; they keep the read slots at 3 to 5.
		return { { k(0.0), k(0.0), k(0.0), coefficient, ridge, foothill }, W };
	} else {
		const double C = continent;
		const auto noise = [this](double px, double pz, double scale, std::int64_t s) {
			return _seed_noise_jet(px, pz, scale, s, 1, seed);
		};
		const auto fbm = [&](double px, double pz, const DoubleList &scales, std::int64_t salt) {
			double acc = 0.0;
			double w = 1.0;
			double sum = 0.0;
			for (std::uint64_t i = 0; i < scales.size; ++i) {
				acc = acc + noise(px, pz, scales[i], salt_plus(salt, i)) * w;
				sum = sum + w;
				w = w * 0.5;
			}
			return acc * (1.0 / sum);
		};

		// Every warp octave samples the unwarped point.
		double wx = x;
		double wz = z;
		// The amplitudes are matched to the scales by index, so both lists need the same length.
		for (std::uint64_t i = 0; i < RECIPE_WARP_SCALES.size; ++i) {
			wx = wx + noise(x, z, RECIPE_WARP_SCALES[i], salt_plus(RECIPE_WARP_SALT_X, i)) * RECIPE_WARP_AMPLITUDES[i];
			wz = wz + noise(x, z, RECIPE_WARP_SCALES[i], salt_plus(RECIPE_WARP_SALT_Z, i)) * RECIPE_WARP_AMPLITUDES[i];
		}
		const double s_major = fbm(wx, wz, MAJOR_SCALES, MAJOR_SALT) - MAJOR_OFFSET;
		const double s_minor = fbm(wx, wz, RECIPE_MINOR_SCALES, MINOR_SALT) - MINOR_OFFSET;

		const double G_major = ScalarJet::quintic(C, RECIPE_MAJOR_GATE[0], RECIPE_MAJOR_GATE[1]);
		const double G_minor = ScalarJet::quintic(C, RECIPE_MINOR_GATE[0], RECIPE_MINOR_GATE[1]);

		const double q_a =
				ScalarJet::quintic(noise(wx, wz, STRENGTH_SCALE, STRENGTH_SALT_MAJOR), -0.7, 0.7);
		const double q_b =
				ScalarJet::quintic(noise(wx, wz, STRENGTH_SCALE, STRENGTH_SALT_MINOR), -0.7, 0.7);
		const double K_major = ((q_a * q_a) * 1.45 + 0.55) * 2.9;
		const double K_minor = ((q_b * q_b) * 1.05 + 0.55) * 2.6;

		const double R_core = 1.0 - ScalarJet::quintic(s_major, 0.11, 0.32);
		const double R_flank = (1.0 - ScalarJet::quintic(s_major, 0.17, 0.52)) - R_core;
		const double M_minor = G_minor * (1.0 - ScalarJet::quintic(s_minor, 0.06, 0.28));

		const std::array<double, 2> W{ wx, wz };
		const FixedList<double> S_major =
				_recipe_coarse_signals(W, MAJOR_SCALES, MAJOR_SALT, MAJOR_STEP, MAJOR_EPS, L);
		const FixedList<double> S_minor =
				_recipe_coarse_signals(W, RECIPE_MINOR_SCALES, MINOR_SALT, MINOR_STEP, MINOR_EPS, L);

		struct Chain {
			double H;
			double U;
		};
		const auto chain = [&](const FixedList<double> &S) {
			const double rho0 = S[0] * 1.0;
			const double rho1 = S[1] * parent_weight(rho0);
			// The leading 0.0 mirrors the jet sum; it can only turn a negative zero into a
			// positive one.
			return Chain{ (0.0 + rho0 * a[0]) + rho1 * a[1], parent_weight(rho1) };
		};
		const Chain major = chain(S_major);
		const Chain minor = chain(S_minor);

		std::array<double, 5> g{};
		for (std::uint64_t r = 2; r < 5; ++r) {
			g[r] = 0.0;
			if (RAW_RIDGE_SCALES[r] >= L) {
				const double N = noise(x, z, RAW_RIDGE_SCALES[r], ridge_salt(r));
				const double q = N * N + FINE_RADIUS * FINE_RADIUS;
				// The squared radius keeps q at 0.0625 or more for every real N, so only a NaN
				// fails this test; written as q <= 0.0 it would let the NaN pass.
				if (!(q > 0.0))
					throw_root_domain();
				const double D = 1.0 - (std::sqrt(q) - FINE_RADIUS) * FINE_NORMALISER;
				g[r] = D * D;
			}
		}

		const double U_mean = (major.U + minor.U) * 0.5;
		const double V2 = g[2] * U_mean;
		const double V3 = g[3] * parent_weight(V2);
		const double V4 = g[4] * parent_weight(V3);

		const double ridge = ((0.0 + V2 * a[2]) + V3 * a[3]) + V4 * a[4];
		const double foothill = ((0.0 + g[2] * f[2]) + g[3] * f[3]) + g[4] * f[4];

		const double X = S_major[0] * c0 + major.H;
		const double T_core = (G_major * R_core) * (X * K_major);
		const double T_minor = M_minor * (minor.H * K_minor);
		const double T_flank = (G_major * R_flank) * ((S_major[1] * f[1]) * (K_major * 0.65));
		const double coefficient = (T_core + T_minor) + T_flank;

		return { { 0.0, 0.0, 0.0, coefficient, ridge, foothill }, W };
	}
}

// Gives the coefficient at one point through the full-jet recipe, at size 1 because only the value
// is read. At or below a continent value of 0 the recipe is skipped. The fine octaves do not enter
// slot 3, so the scale limit affects the result only through the two coarse ones.
template <class P>
double TypedContext<P>::_coarse_range_sample(double x, double z) requires FullJetPolicy<P> {
	const double C = _continent_s(x, z);
	if (C <= 0.0)
		return 0.0;
	return _range_recipe(x, z, Jet::constant(C, 1), NODE_MIN_SCALE).recipe_values[3].f;
}

// An explicit instantiation covers the members defined up to this point, so the definitions above
// must come before it; members whose requires clause the policy does not meet are left out.
template class TypedContext<ScalarJet>;
template class TypedContext<FullJet>;

} // namespace terrain
