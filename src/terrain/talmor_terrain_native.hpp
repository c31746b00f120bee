// TalmorTerrainNative: a one-shot configuration, an identity, the allocator
// reclaim, and the sampling methods over the height model's two contexts. It
// validates, calls the model and packs Dictionaries; the model does the rest.
//
// An object serves one caller at a time: sampling fills the contexts' caches
// without locks. reclaim_allocator touches no object and may run on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/packed_float64_array.hpp>
#include <godot_cpp/variant/string.hpp>

#include "terrain/context.hpp"

class TalmorCanonicalRuns;

class TalmorTerrainNative : public godot::RefCounted {
	GDCLASS(TalmorTerrainNative, godot::RefCounted)

public:
	using ScalarContext = terrain::TypedContext<terrain::ScalarJet>;
	using FullContext = terrain::TypedContext<terrain::FullJet>;

	TalmorTerrainNative();
	~TalmorTerrainNative() override;

	godot::Dictionary configure(int64_t seed, double province_scale, bool legacy,
			const godot::String &profile,
			const godot::PackedFloat64Array &palette);
	godot::Dictionary identity() const;
	static godot::Dictionary reclaim_allocator();

	godot::Dictionary raw_sample(double x, double z);
	godot::Dictionary raw_jet(double x, double z);
	godot::Dictionary raw_row(double x0, double z, int64_t count, double spacing);
	godot::Dictionary controls(double x, double z, int64_t size);
	godot::Dictionary range_geometry(double x, double z, int64_t size, int64_t halo);
	void clear_cache();
	// A crossing-run cursor seeded with this object's seed, or null before configure.
	godot::Ref<TalmorCanonicalRuns> open_canonical_runs(const godot::Dictionary &partition,
			const godot::PackedFloat64Array &a_f64,
			const godot::PackedFloat64Array &b_f64,
			double length_f64, int64_t crossing_intervals);

	// Result builders shared by the sampling methods.
	static godot::Dictionary fail(const godot::String &reason);
	// The J's live entries, or "nonfinite_output" at the first one that is not finite.
	static godot::Dictionary output(const terrain::J &jet);
	// Throws std::domain_error with the reason code when (x, z) cannot be sampled.
	void valid(double x, double z) const;

	// The value-only context, or null before configure.
	const ScalarContext *scalar() const { return scalar_context.get(); }

protected:
	static void _bind_methods();

private:
	// The full-jet context, created from the value-only one's seed on first use.
	FullContext &full();

	// Declared in this order so that destruction frees full_context first.
	std::unique_ptr<ScalarContext> scalar_context;
	std::unique_ptr<FullContext> full_context;
};
