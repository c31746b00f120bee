// Tuning tables of the terrain model: constants fixed at load, shared by both
// evaluation policies. Decimal values are the nearest doubles to the numbers written.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "terrain/jet.hpp"

namespace terrain {

using DoubleList = FixedList<double>;

inline constexpr DoubleList CONTINENT_SCALES{ 96000.0, 48000.0, 24000.0, 12000.0 };
inline constexpr DoubleList LOWLAND_SCALES{ 4000.0, 2000.0, 1000.0, 500.0 };
inline constexpr DoubleList RAW_LOW_WEIGHTS{ 0.3, 0.33, 0.17, 0.1 };
inline constexpr DoubleList RECIPE_MAJOR_GATE{ 1000.0, 7000.0 };
inline constexpr DoubleList RECIPE_MINOR_SCALES{ 14000.0, 7000.0 };
inline constexpr DoubleList RECIPE_MINOR_GATE{ 250.0, 4500.0 };
inline constexpr DoubleList RAW_RIDGE_AMPLITUDES{ 200.0, 90.0, 90.0, 70.0, 60.0 };
inline constexpr DoubleList RAW_RIDGE_SCALES{ 8000.0, 4000.0, 2000.0, 1000.0, 500.0 };
inline constexpr DoubleList RAW_RIDGE_SALTS{ 17000.0, 17001.0, 17002.0, 17003.0, 17004.0 };
inline constexpr DoubleList RAW_FOOT_AMPLITUDES{ 0.0, 40.0, 40.0, 30.0, 25.0 };

namespace detail {
inline constexpr double RING_C = 0.8660254037844386; // cos 30 degrees
inline constexpr double AXIS_R = 0.7071067811865476; // cos 45 degrees
} // namespace detail

// Unit offsets at 30-degree steps counter-clockwise from (1, 0).
inline constexpr std::array<DoubleList, 12> REGIONAL_HEIGHT_KERNEL_OFFSETS{
	DoubleList{ 1.0, 0.0 },
	DoubleList{ detail::RING_C, 0.5 },
	DoubleList{ 0.5, detail::RING_C },
	DoubleList{ 0.0, 1.0 },
	DoubleList{ -0.5, detail::RING_C },
	DoubleList{ -detail::RING_C, 0.5 },
	DoubleList{ -1.0, 0.0 },
	DoubleList{ -detail::RING_C, -0.5 },
	DoubleList{ -0.5, -detail::RING_C },
	DoubleList{ 0.0, -1.0 },
	DoubleList{ 0.5, -detail::RING_C },
	DoubleList{ detail::RING_C, -0.5 },
};

inline constexpr std::array<DoubleList, 4> RECIPE_DIRECTION_AXES{
	DoubleList{ 1.0, 0.0 },
	DoubleList{ detail::AXIS_R, detail::AXIS_R },
	DoubleList{ 0.0, 1.0 },
	DoubleList{ -detail::AXIS_R, detail::AXIS_R },
};

// Rows of (salt, frequency in cycles per world unit, octaves).
inline constexpr std::array<DoubleList, 9> REGIONAL_FIELD_SPECS{
	DoubleList{ 1709.0, 0.00016, 2.0 },
	DoubleList{ 1721.0, 0.00022, 3.0 },
	DoubleList{ 1741.0, 0.00048, 2.0 },
	DoubleList{ 1753.0, 0.00031, 2.0 },
	DoubleList{ 1777.0, 0.00135, 3.0 },
	DoubleList{ 1789.0, 0.00105, 3.0 },
	DoubleList{ 1811.0, 0.00028, 2.0 },
	DoubleList{ 1823.0, 0.00085, 2.0 },
	DoubleList{ 1847.0, 0.00042, 2.0 },
};

namespace detail {
inline constexpr std::uint64_t SIGN = 0x8000000000000000ull;
inline constexpr std::uint64_t ONE = 0x3ff0000000000000ull;
inline constexpr std::uint64_t MAG_A = 0x3fed906bcf328d46ull; // 0.9238795325112867
inline constexpr std::uint64_t MAG_B = 0x3fd87de2a6aea963ull; // 0.3826834323650898
inline constexpr std::uint64_t MAG_H = 0x3fe6a09e667f3bcdull; // 0.7071067811865476
inline constexpr std::uint64_t ZERO = 0x0000000000000000ull;
constexpr double bits(std::uint64_t b) {
	return std::bit_cast<double>(b);
}
constexpr double neg(std::uint64_t b) {
	return std::bit_cast<double>(b | SIGN);
}
} // namespace detail

// Sixteen unit gradients at 22.5-degree steps counter-clockwise from (1, 0), as
// (gx, gz) pairs. Fixed bit patterns: cosine and sine differ in the last bit for
// several entries.
inline constexpr std::array<double, 32> PALETTE_BITS{
	detail::bits(detail::ONE), detail::bits(detail::ZERO), // 0
	detail::bits(detail::MAG_A), detail::bits(detail::MAG_B), // 1
	detail::bits(detail::MAG_H), detail::bits(detail::MAG_H), // 2
	detail::bits(detail::MAG_B), detail::bits(detail::MAG_A), // 3
	detail::bits(detail::ZERO), detail::bits(detail::ONE), // 4
	detail::neg(detail::MAG_B), detail::bits(detail::MAG_A), // 5
	detail::neg(detail::MAG_H), detail::bits(detail::MAG_H), // 6
	detail::neg(detail::MAG_A), detail::bits(detail::MAG_B), // 7
	detail::neg(detail::ONE), detail::bits(detail::ZERO), // 8
	detail::neg(detail::MAG_A), detail::neg(detail::MAG_B), // 9
	detail::neg(detail::MAG_H), detail::neg(detail::MAG_H), // 10
	detail::neg(detail::MAG_B), detail::neg(detail::MAG_A), // 11
	detail::bits(detail::ZERO), detail::neg(detail::ONE), // 12
	detail::bits(detail::MAG_B), detail::neg(detail::MAG_A), // 13
	detail::bits(detail::MAG_H), detail::neg(detail::MAG_H), // 14
	detail::bits(detail::MAG_A), detail::neg(detail::MAG_B), // 15
};

} // namespace terrain
