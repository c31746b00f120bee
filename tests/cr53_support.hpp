#pragma once
// Shared helpers of the exact owner kernel tests.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <mpfr.h>
#include <nlohmann/json.hpp>

#include "owner/cr53/owner.hpp"
#include "test_support.hpp"

namespace cr53_test {

// The scope arms only on the thread-safe 4.2.2 build the project ships.
inline bool mpfr_supported() {
	return std::strcmp(mpfr_get_version(), "4.2.2") == 0 && mpfr_buildopt_tls_p() != 0;
}

#define CR53_REQUIRE_MPFR()                                                                   \
	do {                                                                                      \
		if (!cr53_test::mpfr_supported())                                                     \
			GTEST_SKIP() << "needs the thread-safe MPFR 4.2.2, found " << mpfr_get_version(); \
	} while (0)

using test_support::bits;
using test_support::reason_of;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// The kernel's phase for a seed: unit_hash(seed, 0, 0, 0xa974982b) times 2 pi.
inline double kernel_phase(owner_cr53::Owner &o) {
	return o.arithmetic.eval(owner_cr53::Op::mul, o.unit(0, 0, 0xa974982b), 6.283185307179586, MPFR_RNDN);
}

// Doubles from every class that matters to rounding: normal over the whole
// exponent range, moderate, subnormal, near the overflow threshold, tiny
// normal, signed zeros and short integers.
class Doubles {
public:
	explicit Doubles(std::uint64_t seed) :
			rng_(seed) {}

	double any() {
		const std::uint64_t sign = (rng_() & 1u) << 63;
		const std::uint64_t mant = rng_() & ((1ull << 52) - 1);
		switch (rng_() % 8) {
			case 0:
				return make(sign, 1 + rng_() % 2046, mant);
			case 1:
				return make(sign, 1 + rng_() % 2, mant); // tiny normal
			case 2:
				return make(sign, 0, mant | 1u); // subnormal
			case 3:
				return make(sign, 2046 - rng_() % 3, mant); // huge
			case 4:
				return sign ? -0.0 : 0.0;
			case 5:
				return static_cast<double>(static_cast<std::int64_t>(rng_() % 64) - 32);
			default:
				return make(sign, 1023 - 40 + rng_() % 80, mant); // moderate
		}
	}

	// A partner for a: often close to +-a, so that sums cancel and products
	// land near the subnormal or overflow thresholds.
	double partner(double a) {
		double b = any();
		switch (rng_() % 4) {
			case 0:
				b = std::bit_cast<double>(bits(a) + rng_() % 5);
				break;
			case 1:
				b = -std::bit_cast<double>(bits(a) ^ (rng_() & 0xffu));
				break;
			default:
				break;
		}
		return std::isfinite(b) ? b : any();
	}

	std::uint64_t next() { return rng_(); }

private:
	static double make(std::uint64_t sign, std::uint64_t exp, std::uint64_t mant) {
		return std::bit_cast<double>(sign | (exp << 52) | mant);
	}
	std::mt19937_64 rng_;
};

} // namespace cr53_test

// ---- The kernel reference vectors, read at the model level ----------------

namespace cr53_test {

// One call of the kernel script on a configured kernel that had not failed
// before it, with the configuration it runs under and its expected result.
struct VectorCall {
	std::size_t line = 0; // 1-based line of the script
	std::string kernel;
	std::string method;
	std::int64_t seed = 0;
	double size_m = 0.0;
	nlohmann::json args;
	nlohmann::json result;
};

// A double argument or result: a number or {"float": "nan" | "inf" | "-inf"}.
inline double real(const nlohmann::json &j) {
	if (j.is_object()) {
		const std::string s = j.at("float");
		if (s == "nan")
			return std::nan("");
		return s == "inf" ? HUGE_VAL : -HUGE_VAL;
	}
	return j.get<double>();
}

// The repository's copy of the kernel vectors; empty when its files cannot be
// read, which the callers treat as a failure.
inline std::vector<VectorCall> kernel_vectors() {
	const std::string dir = std::string(TALMOR_TEST_DATA) + "/vectors";
	std::ifstream script(dir + "/kernel.jsonl");
	std::ifstream expected(dir + "/kernel.expected.jsonl");
	std::vector<VectorCall> out;
	if (!script || !expected)
		return out;
	struct State {
		bool configured = false, failed = false;
		std::int64_t seed = 0;
		double size_m = 0.0;
	};
	std::map<std::string, State> kernels;
	std::string line;
	std::size_t n = 0;
	while (std::getline(script, line)) {
		++n;
		const auto call = nlohmann::json::parse(line);
		if (call.at("op") != "call")
			continue;
		std::string res;
		std::getline(expected, res);
		const auto result = nlohmann::json::parse(res).at("result");
		State &k = kernels[call.at("id")];
		const std::string method = call.at("method");
		const bool ok = result.is_object() && result.value("ok", true);
		if (method == "configure" || method == "configure_bin_union") {
			if (ok && !k.configured && !k.failed) {
				k.configured = true;
				k.seed = call.at("args").at(0).get<std::int64_t>();
				k.size_m = real(call.at("args").at(1));
			} else if (!ok) {
				k.failed = true;
			}
			continue;
		}
		if (method == "identity")
			continue;
		if (k.configured && !k.failed) {
			out.push_back(VectorCall{ n, call.at("id"), method, k.seed, k.size_m, call.at("args"), result });
		}
		if (!ok)
			k.failed = true;
	}
	return out;
}

// The exact owner of each kernel of the vectors, made on its first call (inside
// the caller's arithmetic scope).
class VectorOwners {
public:
	owner_cr53::Owner &of(const VectorCall &c) {
		auto &slot = owners_[c.kernel];
		if (!slot) {
			slot = std::make_unique<owner_cr53::Owner>(c.seed, c.size_m, 0.0);
			slot->phase = kernel_phase(*slot);
		}
		return *slot;
	}

private:
	std::map<std::string, std::unique_ptr<owner_cr53::Owner>> owners_;
};

} // namespace cr53_test
