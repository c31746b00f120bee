#include "terrain/context.hpp"

#include <algorithm>

namespace terrain {

// The eight lattice frames: four rotations by multiples of 90 degrees, and their
// mirror images for u > 3. u is 8 only when the hash is exactly 1.0.
Orientation frame_orientation(double orientation_hash) {
	const int u = static_cast<int>(orientation_hash * 8.0);
	Orientation m;
	switch (std::min(7, u) % 4) {
		case 0:
			m = { 1.0, 0.0, 0.0, 1.0 };
			break;
		case 1:
			m = { 0.0, -1.0, 1.0, 0.0 };
			break;
		case 2:
			m = { -1.0, 0.0, 0.0, -1.0 };
			break;
		default:
			m = { 0.0, 1.0, -1.0, 0.0 };
			break;
	}
	if (u > 3) {
		m.m00 = -m.m00;
		m.m10 = -m.m10;
	}
	return m;
}

template <class P>
TypedContext<P>::TypedContext(std::int64_t seed_value) :
		seed(seed_value),
		province_scale(75000.0),
		legacy(false),
		palette(PALETTE_BITS),
		orientation(frame_orientation(unit_hash(seed_value, 0, 0, 0x4caf))),
		origin{ (unit_hash(seed_value, 0, 0, 0x4cb0) + (-0.5)) * 1000.0,
			(unit_hash(seed_value, 0, 0, 0x4cb1) + (-0.5)) * 1000.0 },
		range_support_cell{ 0, 0 },
		range_support_halo(-1),
		regional_octaves(regional_octaves_for(seed_value)) {}

template <class P>
void TypedContext<P>::clear_range_caches() {
	node_cache.clear();
	edge_cache.clear();
	range_support_nodes.clear();
	range_support_points.clear();
	range_support_halo = -1;
}

template class TypedContext<ScalarJet>;
template class TypedContext<FullJet>;

} // namespace terrain
