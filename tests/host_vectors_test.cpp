// Runs talmor-host on each reference script and compares its output with the
// expected lines: the same JSON structure, floats by bit pattern, INT and FLOAT
// distinct, key order significant. Keys whose values depend on the machine or
// the build are compared for presence and position only.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

const std::set<std::string> masked_keys = { "reference_fingerprint", "mpfr_version", "gmp_version", "duration_ns",
	"thread_caller_id", "return", "errno" };

// Scripts whose classes are not built yet; remove a name once its class lands.
const std::set<std::string> pending = {};

std::vector<std::string> read_lines(const std::string &p_path) {
	std::ifstream in(p_path);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);) {
		lines.push_back(line);
	}
	return lines;
}

// The host's output lines; r_status is its exit status (non-zero after a crash
// or a sanitizer report, which goes to the test's own error output).
std::vector<std::string> run_host(const std::string &p_script, int &r_status) {
	r_status = -1;
	const std::string command = std::string("'") + TALMOR_HOST_EXE + "' '" + p_script + "'";
	FILE *pipe = popen(command.c_str(), "r");
	std::vector<std::string> lines;
	if (!pipe) {
		return lines;
	}
	std::string current;
	std::array<char, 65536> buffer;
	size_t n;
	while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
		current.append(buffer.data(), n);
	}
	r_status = pclose(pipe);
	std::istringstream stream(current);
	for (std::string line; std::getline(stream, line);) {
		lines.push_back(line);
	}
	return lines;
}

// Empty when equal; otherwise where and how the values differ.
std::string compare(const Json &p_got, const Json &p_want, const std::string &p_path) {
	if (p_got.type() != p_want.type()) {
		return p_path + ": type " + p_got.type_name() + " vs " + p_want.type_name() + " (" + p_got.dump() + " vs " +
				p_want.dump() + ")";
	}
	switch (p_want.type()) {
		case Json::value_t::object: {
			if (p_got.size() != p_want.size()) {
				return p_path + ": " + std::to_string(p_got.size()) + " keys vs " + std::to_string(p_want.size());
			}
			auto g = p_got.begin();
			for (auto w = p_want.begin(); w != p_want.end(); ++w, ++g) {
				if (g.key() != w.key()) {
					return p_path + ": key \"" + g.key() + "\" where \"" + w.key() + "\" is expected";
				}
				if (masked_keys.count(w.key())) {
					continue;
				}
				std::string diff = compare(g.value(), w.value(), p_path + "." + w.key());
				if (!diff.empty()) {
					return diff;
				}
			}
			return "";
		}
		case Json::value_t::array: {
			if (p_got.size() != p_want.size()) {
				return p_path + ": " + std::to_string(p_got.size()) + " items vs " + std::to_string(p_want.size());
			}
			for (size_t i = 0; i < p_want.size(); ++i) {
				std::string diff = compare(p_got[i], p_want[i], p_path + "[" + std::to_string(i) + "]");
				if (!diff.empty()) {
					return diff;
				}
			}
			return "";
		}
		case Json::value_t::number_float:
			if (std::bit_cast<uint64_t>(p_got.get<double>()) != std::bit_cast<uint64_t>(p_want.get<double>())) {
				return p_path + ": " + p_got.dump() + " vs " + p_want.dump();
			}
			return "";
		default:
			return p_got == p_want ? "" : p_path + ": " + p_got.dump() + " vs " + p_want.dump();
	}
}

class VectorScript : public testing::TestWithParam<std::string> {};

TEST_P(VectorScript, OutputMatchesExpectedLines) {
	const std::string name = GetParam();
	if (pending.count(name)) {
		GTEST_SKIP() << name << ".jsonl is pending: its classes are not all built yet";
	}
	const std::string dir = std::string(TALMOR_TEST_DATA) + "/vectors/";
	const std::vector<std::string> want = read_lines(dir + name + ".expected.jsonl");
	ASSERT_FALSE(want.empty()) << "no expected lines for " << name;
	int status = 0;
	const std::vector<std::string> got = run_host(dir + name + ".jsonl", status);
	EXPECT_EQ(status, 0) << "talmor-host did not exit cleanly";

	size_t mismatches = 0;
	std::string first;
	const size_t n = std::max(got.size(), want.size());
	for (size_t i = 0; i < n; ++i) {
		std::string diff;
		if (i >= got.size()) {
			diff = "missing line";
		} else if (i >= want.size()) {
			diff = "extra line: " + got[i].substr(0, 200);
		} else {
			const Json g = Json::parse(got[i], nullptr, false);
			const Json w = Json::parse(want[i], nullptr, false);
			diff = g.is_discarded() ? "unparsable output: " + got[i].substr(0, 200) : compare(g, w, "$");
		}
		if (!diff.empty()) {
			if (mismatches < 5) {
				first += "\n  line " + std::to_string(i + 1) + ": " + diff;
			}
			++mismatches;
		}
	}
	EXPECT_EQ(got.size(), want.size()) << "line count";
	EXPECT_EQ(mismatches, 0u) << mismatches << " of " << want.size() << " lines differ; first:" << first;
}

INSTANTIATE_TEST_SUITE_P(Reference, VectorScript, testing::Values("noise", "terrain", "cursor", "kernel"),
		[](const testing::TestParamInfo<std::string> &p_info) { return p_info.param; });

// The repository's copy must stay the shared one.
TEST(VectorFiles, CopyMatchesSharedVectors) {
	for (const char *name : { "noise", "terrain", "cursor", "kernel" }) {
		for (const char *suffix : { ".jsonl", ".expected.jsonl" }) {
			const std::string file = std::string(name) + suffix;
			std::ifstream shared(std::string(TALMOR_SHARED_VECTORS) + "/" + file, std::ios::binary);
			if (!shared) {
				GTEST_SKIP() << "shared vectors not present";
			}
			std::ifstream local(std::string(TALMOR_TEST_DATA) + "/vectors/" + file, std::ios::binary);
			std::stringstream a, b;
			a << shared.rdbuf();
			b << local.rdbuf();
			EXPECT_TRUE(a.str() == b.str()) << file << " differs from the shared copy";
		}
	}
}

} // namespace
