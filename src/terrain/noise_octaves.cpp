// Domain warp, chained noise and octave sum of the full-jet context. The
// value-only stages evaluate the same steps on doubles inline.
#include "terrain/context.hpp"

namespace terrain {

template <class P>
std::array<J, 2> TypedContext<P>::_warp_jet(double x, double z, const FixedList<double, 8> &scales,
		const FixedList<double, 8> &amplitudes,
		std::int64_t salt_x, std::int64_t salt_z,
		int size) const
		requires FullJetPolicy<P> {
	std::array<J, 2> w{ Jet::variable_x(x, size), Jet::variable_z(z, size) };
	// Every octave samples the unwarped input; the octaves do not feed each other.
	for (std::uint64_t i = 0; i < scales.size; ++i) {
		const J nx = _seed_noise_jet(x, z, scales[i], salt_plus(salt_x, i), size, seed);
		w[0] = Jet::add(w[0], Jet::scale(nx, amplitudes[i]));
		const J nz = _seed_noise_jet(x, z, scales[i], salt_plus(salt_z, i), size, seed);
		w[1] = Jet::add(w[1], Jet::scale(nz, amplitudes[i]));
	}
	return w;
}

J chain_through(const std::array<J, 2> &point, const J &N) {
	const J &A = point[0];
	const J &B = point[1];
	const double Nu = N.f_x;
	const double Nw = N.f_z;
	const double Nuu = N.f_xx;
	const double Nuw = N.f_xz;
	const double Nww = N.f_zz;
	const double Nuw2 = Nuw + Nuw;
	J R;
	R.size = 6;
	R.f = N.f;
	R.f_x = A.f_x * Nu + B.f_x * Nw;
	R.f_z = A.f_z * Nu + B.f_z * Nw;
	R.f_xx = ((((A.f_x * Nuw2) * B.f_x + (A.f_x * Nuu) * A.f_x) + (B.f_x * Nww) * B.f_x) +
					 A.f_xx * Nu) +
			B.f_xx * Nw;
	R.f_xz = ((((A.f_x * B.f_z + A.f_z * B.f_x) * Nuw + (A.f_x * Nuu) * A.f_z) +
					  (B.f_x * Nww) * B.f_z) +
					 A.f_xz * Nu) +
			B.f_xz * Nw;
	R.f_zz = ((((A.f_z * Nuw2) * B.f_z + (A.f_z * Nuu) * A.f_z) + (B.f_z * Nww) * B.f_z) +
					 A.f_zz * Nu) +
			B.f_zz * Nw;
	return R;
}

template <class P>
J TypedContext<P>::_chain_jet(std::array<J, 2> point, double scale, std::int64_t salt) const
		requires FullJetPolicy<P> {
	const J N = _seed_noise_jet(point[0].f, point[1].f, scale, salt, point[0].size, seed);
	if (point[0].size == 1)
		return N;
	return chain_through(point, N);
}

template <class P>
J TypedContext<P>::_fbm_jet(std::array<J, 2> point, const FixedList<double, 8> &scales,
		std::int64_t salt) const
		requires FullJetPolicy<P> {
	J acc = Jet::constant(0.0, point[0].size);
	double w = 1.0;
	double sum = 0.0;
	for (std::uint64_t i = 0; i < scales.size; ++i) {
		acc = Jet::add(acc, Jet::scale(_chain_jet(point, scales[i], salt_plus(salt, i)), w));
		sum = sum + w;
		w = w * 0.5;
	}
	// The normaliser is applied as a product with its reciprocal, never a division.
	return Jet::scale(acc, 1.0 / sum);
}

template class TypedContext<ScalarJet>;
template class TypedContext<FullJet>;

} // namespace terrain
