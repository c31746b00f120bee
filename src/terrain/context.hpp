// The sampling context: one per evaluation policy and configured terrain object.
// It holds the seed, the gradient palette, the seed's lattice frame and the memo
// caches, and every stage of the height model is one of its members. Stage
// bodies live in one source file per stage group, each instantiating both
// policies; members that exist in one policy only are constrained to it.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "terrain/jet.hpp"
#include "terrain/lattice_noise.hpp"
#include "terrain/tuning.hpp"

namespace terrain {

// A lattice node or cell, compared i first.
struct Node {
	std::int64_t i = 0;
	std::int64_t j = 0;
	friend auto operator<=>(const Node &, const Node &) = default;
};

// A lattice edge owned by node (i, j) in direction dir, compared i, j, then dir.
struct EdgeKey {
	std::int64_t i = 0;
	std::int64_t j = 0;
	std::int32_t dir = 0;
	friend auto operator<=>(const EdgeKey &, const EdgeKey &) = default;
};

struct WorldPoint {
	double x = 0.0;
	double z = 0.0;
};

// Rotation or reflection of the lattice frame, rows (m00, m01) and (m10, m11).
struct Orientation {
	double m00 = 1.0;
	double m01 = 0.0;
	double m10 = 0.0;
	double m11 = 1.0;
};

// World position of lattice node (0, 0).
struct Origin {
	double x = 0.0;
	double z = 0.0;
};

// A memoised lattice edge: its world end points, crest weight and the roof
// slopes of its two adjacent triangles.
struct Edge {
	double a_x = 0.0;
	double a_z = 0.0;
	double b_x = 0.0;
	double b_z = 0.0;
	double crest_weight = 0.0;
	double slope_first = 0.0;
	double slope_second = 0.0;
};

// Slots 3 (range coefficient), 4 (ridge relief) and 5 (foothill relief) are read.
template <class N>
struct RangeRecipe {
	FixedList<N> recipe_values;
	std::array<N, 2> warped_point{};
};

// Node coefficients and edges that range samples have read, in a small table
// indexed by the low four bits of the node's i and j, so that samples about one
// place take them without map lookups. Every entry is a copy of what node() and
// roof() returned, so it is also held by node_cache or edge_cache; the table is
// dropped when a range sample finds the neighbourhood emptied with those maps.
struct RangeSupportMemo {
	static constexpr std::size_t SIDE = 16;
	struct Slot {
		Node node;
		bool used = false;
		bool has_coefficient = false;
		std::uint8_t edges_read = 0; // bit dir set once edge dir is held
		std::uint8_t crests = 0; // bit dir set when edge dir has a non-zero crest weight
		double coefficient = 0.0;
		std::array<Edge, 3> edges{};
	};
	std::array<Slot, SIDE * SIDE> slots{};
};

template <class N>
struct RangeSample {
	N height{};
	N occupied{};
	N crest{};
	bool all_occupied = false;
};

// Regional control fields by name.
template <class N>
using RegionalFields = std::map<std::string, N>;

// The three regional fields that the value-only raw height reads at a ring point.
struct RegionalHeightFields {
	double local_height = 0.0;
	double valley_floor = 0.0;
	double valley_blend = 0.0;
};

// Noise offsets of the seeded lattice noise, remembered by the word they are
// derived from. A slot is chosen by the low bits of the salt alone, so that the
// few salts a stage group uses with one seed keep their own slots; a slot taken
// by another word is derived again, never read.
struct NoiseOffsetMemo {
	static constexpr std::size_t SIZE = 256;
	struct Slot {
		std::uint64_t tag = 0; // word | 2^32 once filled
		NoiseOffset offset{};
	};
	std::array<Slot, SIZE> slots{};

	NoiseOffset get(std::int64_t salt, std::int64_t seed) {
		const std::uint32_t word = noise_offset_word(salt, seed);
		const std::uint64_t tag = (std::uint64_t{ 1 } << 32) | word;
		Slot &s = slots[u32(salt) & (SIZE - 1)];
		if (s.tag != tag) {
			s.offset = noise_offset_of_word(word);
			s.tag = tag;
		}
		return s.offset;
	}
};

// Octave k of regional layer i is seeded with the low 32 bits of
// context seed + salt + k and salt 0, so its seed and noise offset are fixed by
// the context seed: they are derived once with the context, not per evaluation.
struct RegionalOctave {
	std::int64_t seed = 0;
	NoiseOffset offset{};
};
constexpr std::size_t regional_max_octaves() {
	std::size_t most = 0;
	for (const DoubleList &row : REGIONAL_FIELD_SPECS) {
		most = std::max(most, static_cast<std::size_t>(row[2]));
	}
	return most;
}
using RegionalOctaves =
		std::array<std::array<RegionalOctave, regional_max_octaves()>, REGIONAL_FIELD_SPECS.size()>;
RegionalOctaves regional_octaves_for(std::int64_t seed);

// Salt of octave k: salt + k wrapping in 64 bits (only the low 32 bits are hashed).
constexpr std::int64_t salt_plus(std::int64_t salt, std::uint64_t k) {
	return static_cast<std::int64_t>(static_cast<std::uint64_t>(salt) + k);
}

// Orientation of the lattice frame for the seed's orientation hash in [0, 1].
Orientation frame_orientation(double orientation_hash);

template <class P>
concept FullJetPolicy = std::same_as<P, FullJet>;
template <class P>
concept ScalarJetPolicy = std::same_as<P, ScalarJet>;

// Carries a noise jet N, taken at the values of a warped point, through that
// point by the chain rule, so that its derivatives are by world x and z. Both
// the chained octave noise and the regional octaves use it.
J chain_through(const std::array<J, 2> &point, const J &N);

template <class P>
class TypedContext {
public:
	using Number = typename P::Number;

	explicit TypedContext(std::int64_t seed);
	TypedContext(const TypedContext &) = delete;
	TypedContext &operator=(const TypedContext &) = delete;

	// ---- fields ----
	std::int64_t seed;
	double province_scale;
	bool legacy;
	std::array<double, 32> palette; // pair k = entries 2k, 2k + 1
	std::map<std::int64_t, J> noise_offset_cache; // salt -> J {ox, oz} of size 2
	Orientation orientation;
	Origin origin;
	std::map<Node, double> node_cache;
	std::map<EdgeKey, Edge> edge_cache;
	Node range_support_cell;
	std::int32_t range_support_halo;
	std::vector<Node> range_support_nodes;
	std::vector<WorldPoint> range_support_points;
	RangeSupportMemo range_support_memo;
	RegionalOctaves regional_octaves;
	// Serves _seed_noise_jet, which is const: only ever holds derived values.
	mutable NoiseOffsetMemo seeded_offsets;

	// ---- tuning tables ----
	static constexpr const DoubleList &CONTINENT_SCALES = terrain::CONTINENT_SCALES;
	static constexpr const DoubleList &LOWLAND_SCALES = terrain::LOWLAND_SCALES;
	static constexpr const DoubleList &RAW_LOW_WEIGHTS = terrain::RAW_LOW_WEIGHTS;
	static constexpr const DoubleList &RECIPE_MAJOR_GATE = terrain::RECIPE_MAJOR_GATE;
	static constexpr const DoubleList &RECIPE_MINOR_SCALES = terrain::RECIPE_MINOR_SCALES;
	static constexpr const DoubleList &RECIPE_MINOR_GATE = terrain::RECIPE_MINOR_GATE;
	static constexpr const DoubleList &RAW_RIDGE_AMPLITUDES = terrain::RAW_RIDGE_AMPLITUDES;
	static constexpr const DoubleList &RAW_RIDGE_SCALES = terrain::RAW_RIDGE_SCALES;
	static constexpr const DoubleList &RAW_RIDGE_SALTS = terrain::RAW_RIDGE_SALTS;
	static constexpr const DoubleList &RAW_FOOT_AMPLITUDES = terrain::RAW_FOOT_AMPLITUDES;
	static constexpr const auto &REGIONAL_HEIGHT_KERNEL_OFFSETS =
			terrain::REGIONAL_HEIGHT_KERNEL_OFFSETS;
	static constexpr const auto &RECIPE_DIRECTION_AXES = terrain::RECIPE_DIRECTION_AXES;
	static constexpr const auto &REGIONAL_FIELD_SPECS = terrain::REGIONAL_FIELD_SPECS;

	// ---- lattice frame and caches (context.cpp) ----
	WorldPoint node_to_world(std::int64_t i, std::int64_t j) const;
	Node world_to_cell(double x, double z) const;
	void clear_range_caches();

	// Value-only noise with the per-salt offset taken from noise_offset_cache.
	double _noise_s(double x, double z, double scale, std::int64_t salt);
	// The lattice noise with the palette and the checked floor. The full-jet
	// context refuses sizes other than 1 and 6; the value-only one always
	// evaluates size 1 and returns the value.
	Number _seed_noise_jet(double x, double z, double scale, std::int64_t salt, int size,
			std::int64_t noise_seed) const;

	// ---- noise octaves (noise_octaves.cpp); value-only forms are inline in their callers ----
	std::array<J, 2> _warp_jet(double x, double z, const FixedList<double, 8> &scales,
			const FixedList<double, 8> &amplitudes, std::int64_t salt_x,
			std::int64_t salt_z, int size) const
			requires FullJetPolicy<P>;
	J _chain_jet(std::array<J, 2> point, double scale, std::int64_t salt) const
			requires FullJetPolicy<P>;
	J _fbm_jet(std::array<J, 2> point, const FixedList<double, 8> &scales, std::int64_t salt) const
			requires FullJetPolicy<P>;

	// ---- continent (continent.cpp) ----
	J _continent_jet(double x, double z, int size) const
			requires FullJetPolicy<P>;
	// Also in the full-jet context, whose node coefficients use it with that
	// context's own offset cache.
	double _continent_s(double x, double z);
	// The value-only context takes and returns a double.
	Number _continental_height_jet(Number c) const;

	// ---- recipe (recipe.cpp) ----
	FixedList<Number> _recipe_coarse_signals(std::array<Number, 2> p,
			const FixedList<double, 8> &scales,
			std::int64_t salt, double step, double eps,
			double min_scale) const;
	RangeRecipe<Number> _range_recipe(double x, double z, Number continent, double min_scale) const;
	J _ridge_parent_weight(J s) const
			requires FullJetPolicy<P>;
	double _coarse_range_sample(double x, double z) requires FullJetPolicy<P>;

	// ---- range lattice roof (range_roof.cpp) ----
	static Node off(Node p, std::int32_t di, std::int32_t dj);
	double node(Node p);
	Edge roof(Node p, int dir);

	// ---- range sample (range_sample.cpp) ----
	static J kernel(double x, double z, double px, double pz, int size) requires FullJetPolicy<P>;
	RangeSample<J> _range_sample(double x, double z, int size, int halo) requires FullJetPolicy<P>;
	RangeSample<Scalar> _range_sample(double x, double z) requires ScalarJetPolicy<P>;

	// ---- regional control fields (regional_fields.cpp) ----
	Number _regional_noise(std::array<Number, 2> point, int i) const;
	J _regional_positive(J a, double w) const
			requires FullJetPolicy<P>;
	J _regional_ecology_clamp(J a) const
			requires FullJetPolicy<P>;
	RegionalFields<J> _regional_fields(double x, double z, int size, bool ecology) requires FullJetPolicy<P>;
	// The value-only recipe, ecology off, for the fields the raw height reads.
	RegionalHeightFields _regional_fields(double x, double z) requires ScalarJetPolicy<P>;

	// ---- raw height (raw_height.cpp) ----
	std::pair<J, J> _regional_height_owner(double x, double z, int size) requires FullJetPolicy<P>;
	FixedList<Number> _raw_from_continent(double x, double z, Number continent, double min_scale,
			bool with_lowland);
};

// ---- small hot members, inline so that every stage group can inline them ----

template <class P>
inline WorldPoint TypedContext<P>::node_to_world(std::int64_t i, std::int64_t j) const {
	const double X = static_cast<double>(i) * 1000.0;
	const double Y = static_cast<double>(j) * 1000.0;
	const Orientation &m = orientation;
	return { ((m.m00 * X) + origin.x) + (m.m01 * Y), ((m.m10 * X) + origin.z) + (m.m11 * Y) };
}

// Every orientation is orthogonal, so the inverse uses the transposed matrix.
template <class P>
inline Node TypedContext<P>::world_to_cell(double x, double z) const {
	const double dx = x - origin.x;
	const double dz = z - origin.z;
	const Orientation &m = orientation;
	const std::int64_t i = floori(((m.m00 * dx) + (m.m10 * dz)) / 1000.0);
	const std::int64_t j = floori(((m.m01 * dx) + (m.m11 * dz)) / 1000.0);
	return { i, j };
}

template <class P>
inline double TypedContext<P>::_noise_s(double x, double z, double scale, std::int64_t salt) {
	auto it = noise_offset_cache.find(salt);
	if (it == noise_offset_cache.end()) {
		const NoiseOffset o = noise_offset(salt, seed);
		J entry = Jet::constant(0.0, 2);
		entry.f = o.ox;
		entry.f_x = o.oz;
		it = noise_offset_cache.emplace(salt, entry).first;
	}
	const double px = x / scale + it->second.f;
	const double pz = z / scale + it->second.f_x;
	return lattice_noise_value_at<CheckedFloor>(px, pz, salt, seed, palette);
}

template <class P>
inline typename TypedContext<P>::Number TypedContext<P>::_seed_noise_jet(
		double x, double z, double scale, std::int64_t salt, int size, std::int64_t noise_seed) const {
	if constexpr (std::same_as<P, FullJet>) {
		if (size != 1 && size != 6)
			throw std::domain_error("reference_assertion");
		return lattice_noise_with_offset<CheckedFloor>(seeded_offsets.get(salt, noise_seed), x, z,
				scale, salt, size, noise_seed, palette);
	} else {
		(void)size;
		const NoiseOffset o = seeded_offsets.get(salt, noise_seed);
		return lattice_noise_value_at<CheckedFloor>(o.ox + x / scale, o.oz + z / scale, salt,
				noise_seed, palette);
	}
}

} // namespace terrain
