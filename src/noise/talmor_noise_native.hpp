// TalmorNoiseNative: the lattice hash and the seeded lattice noise for scripts.
// Stateless; any number of threads may call it at once. Bad arguments print an
// engine error and answer an empty array instead of a reason code.
#pragma once

#include <cstdint>

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/packed_float64_array.hpp>

class TalmorNoiseNative : public godot::RefCounted {
	GDCLASS(TalmorNoiseNative, godot::RefCounted)

public:
	double unit_hash(int64_t seed, int64_t ix, int64_t iz, int64_t salt) const;
	// The noise jet of `size` entries (1: value; 6: value, gradient, second derivatives).
	godot::PackedFloat64Array noise_jet(double x, double z, double wavelength, int64_t salt,
			int64_t size, int64_t seed,
			const godot::PackedFloat64Array &gradients) const;
	// Value and gradient in the older grouping, without jets.
	godot::PackedFloat64Array noise_legacy(double x, double z, double wavelength, int64_t salt,
			int64_t seed,
			const godot::PackedFloat64Array &gradients) const;

protected:
	static void _bind_methods();
};
