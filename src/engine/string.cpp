/*
 * Turns integers into text by repeated division; num_int64 adds the sign and leaves the digits to
 * num_uint64.
 */
#include <godot_cpp/variant/string.hpp>

namespace godot {

String String::num_uint64(uint64_t p_num, int p_base, bool p_capitalize_hex) {
	if (p_base < 2 || p_base > 36) {
		p_base = 10;
	}
	const char *digits = p_capitalize_hex ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
	std::string out;
	do {
		// Digits emerge lowest first, so each goes in front: 254 in base 16 gives "e", then "fe".
		// Testing after the body lets 0 produce "0".
		out.insert(out.begin(), digits[p_num % static_cast<uint64_t>(p_base)]);
		p_num /= static_cast<uint64_t>(p_base);
	} while (p_num != 0);
	return String(std::move(out));
}

String String::num_int64(int64_t p_num, int p_base, bool p_capitalize_hex) {
	if (p_num >= 0) {
		return num_uint64(static_cast<uint64_t>(p_num), p_base, p_capitalize_hex);
	}
	// Negate in unsigned arithmetic so that the least int64 is representable.
	return String("-") + num_uint64(0 - static_cast<uint64_t>(p_num), p_base, p_capitalize_hex);
}

} // namespace godot
