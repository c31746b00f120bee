#pragma once
// Helpers of the tests that build engine values: the terrain's gradient palette
// and the owner partition contract as the engine classes receive them.

#include <cstdint>

#include "terrain/tuning.hpp"
#include "test_support.hpp"
#include <godot_cpp/variant/variant.hpp>

namespace test_support {

// The only palette configure accepts (compared bit for bit).
inline godot::PackedFloat64Array palette() {
	godot::PackedFloat64Array p;
	for (double v : terrain::PALETTE_BITS)
		p.push_back(v);
	return p;
}

// The partition contract that opening the crossing-run cursor checks.
inline godot::Dictionary contract(std::int64_t seed, double size, double phase) {
	godot::Dictionary d;
	d["partition"] = "catchment-power-v1";
	d["owner_id"] = "signed32-pair";
	d["seed"] = seed;
	d["owner_size_m"] = size;
	d["warp_phase"] = phase;
	d["sea_level_m"] = 0.0;
	d["relief_spacing_m"] = 32.0;
	return d;
}

} // namespace test_support
