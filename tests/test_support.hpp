#pragma once
// Small helpers shared by the tests. Plain C++ only: the engine-facing ones are
// in engine_test_support.hpp.

#include <bit>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

// The bit pattern of d: equal bits tell -0.0 from 0.0 and compare NaNs.
inline std::uint64_t bits(double d) {
	return std::bit_cast<std::uint64_t>(d);
}

// Runs f and answers the message of the E it throws, or `none` when it returns.
// Anything else it throws passes through and fails the test.
template <class E, class F>
std::string message_of(F &&f, const char *none) {
	try {
		f();
	} catch (const E &e) {
		return e.what();
	}
	return none;
}

// The reason code f refuses with (a std::domain_error), or "none".
template <class F>
std::string thrown(F &&f) {
	return message_of<std::domain_error>(f, "none");
}

// The reason code f refuses with (a std::domain_error), or "" when it returns.
template <class F>
std::string reason_of(F &&f) {
	return message_of<std::domain_error>(f, "");
}

// The message of any standard exception f throws, or "".
template <class F>
std::string any_thrown(F &&f) {
	return message_of<std::exception>(f, "");
}

// The whole file at path; "" when it cannot be read.
inline std::string read_text(const std::filesystem::path &path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

} // namespace test_support
