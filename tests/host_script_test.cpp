// The script host from outside: talmor-host runs a script against the fixture
// extension, and every line, good or bad, gets its one answer.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json_values.hpp"

namespace {

// The host's answers to a script; the host must exit with p_status.
std::vector<std::string> run_script(const std::string &p_script, const std::string &p_options = "", int p_status = 0) {
	char path[] = "/tmp/host_script_test_XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0) {
		return {};
	}
	{
		std::ofstream out(path);
		out << p_script;
	}
	close(fd);
	const std::string command = std::string("'") + TALMOR_HOST_EXE + "' --library '" + TALMOR_FIXTURE_LIBRARY + "' " +
			p_options + " '" + path + "'";
	FILE *pipe = popen(command.c_str(), "r");
	std::string text;
	std::array<char, 4096> buffer;
	size_t n;
	while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
		text.append(buffer.data(), n);
	}
	if (pipe) {
		const int status = pclose(pipe);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == p_status) << "talmor-host ended with status " << status;
	}
	unlink(path);
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);) {
		lines.push_back(line);
	}
	return lines;
}

std::string nested(int p_levels, const std::string &p_open, const std::string &p_close) {
	std::string text;
	for (int i = 0; i < p_levels; ++i) {
		text += p_open;
	}
	for (int i = 0; i < p_levels; ++i) {
		text += p_close;
	}
	return text;
}

// The fixture's terminator reports each level as it leaves, last to first.
const std::vector<std::string> terminate_lines = {
	R"({"engine_warning":{"function":"terminate","file":"tests/fixture","line":2,"text":"terminate"}})",
	R"({"engine_warning":{"function":"terminate","file":"tests/fixture","line":1,"text":"terminate"}})",
	R"({"engine_warning":{"function":"terminate","file":"tests/fixture","line":0,"text":"terminate"}})",
};

TEST(ScriptHost, EveryLineGetsItsAnswerAndTheHostGoesOn) {
	const std::string script = R"({"op":"init","entry":"host_fixture_init"}
{"op":
{"op":"dance"}
{"op":"new","class":"Nope","id":"x"}
{"op":"new","class":"FixtureProbe","id":"p"}
{"op":"call","id":"q","method":"bump","args":[]}
{"op":"call","id":"p","method":"bump","args":[]}
{"op":"call","id":"p","method":"nope","args":[]}
{"op":"call","id":"p","method":"typed","args":[1,2]}
{"op":"call","id":"p","method":"typed","args":["1",2.0,true,"s","n"]}
{"op":"call","id":"p","method":"bump","args":[9223372036854775808]}
{"op":"call","id":"p","method":"bump","args":[],"thread":"sideways"}
{"op":"call","id":"p","method":"fail","args":["boom \"quoted\""]}
{"op":"call","id":"p","method":"any","args":[{"b":1,"a":[1.0,-0.0,{"float":"nan"},{"string_name":"s"},{"packed_f64":[1e300,{"float":"-inf"},5e-324,2]}],"c":null,"d":"t\n"}]}
{"op":"call","id":"p","method":"any","args":[[0.1,1e16,1e-5,123456789012345.6,1,100.0,1.5e-7,0.0001,-2.5e-300,1.7976931348623157e308]]}
{"op":"call","id":"p","method":"make_child","args":[],"as":"c"}
{"op":"call","id":"p","method":"make_child","args":[]}
{"op":"call","id":"p","method":"child_text","args":[null]}
{"op":"free","id":"c"}
{"op":"free","id":"c"}
{"op":"call","id":"c","method":"text","args":[]}
{"op":"static","class":"FixtureProbe","method":"bump","args":[]}
{"op":"engine","remove_utility":"sin"}
{"op":"static","class":"FixtureProbe","method":"utility","args":["sin",2140049587,{"packed_f64":[0.5]}]}
{"op":"static","class":"FixtureProbe","method":"utility","args":["minf",92296394,{"packed_f64":[0.5,-1.0]}]}
{"op":"call","id":"p","method":"any","args":[[-9223372036854775808,9223372036854775807]]}
{"op":"call","id":"p","method":"any","args":[-9223372036854775809]}
{"op":"call","id":"p","method":"any","args":[[1,{"x":18446744073709551616}]]}
{"op":"call","id":"p","method":"any","args":[{"packed_f64":[-9223372036854775809,18446744073709551615,18446744073709551616]}]}
{"op":"call","id":"p","method":"any","args":[{"float":[-99999999999999999999]}]}
{"op":"call","id":"p","method":"any","args":[)" +
			nested(254, "[", "]") + R"(]}
{"op":"call","id":"p","method":"any","args":[)" +
			nested(255, "[", "]") + R"(],"thread":"worker"}
{"op":"call","id":"p","method":"any","args":[)" +
			nested(100000, "{\"a\":", "}") + R"(]}
{"op":"call","id":"p","method":"any","as":)" +
			nested(100000, "[", "]") + R"(}
{"op":"call","id":"p","method":"bump","args":[]}
{"op":"engine","version":"4.4.0"}
{"op":"init"}
)";
	const std::vector<std::string> want = {
		R"({"call_error":"malformed script line"})",
		R"({"call_error":"unknown op: dance"})",
		R"({"call_error":"unknown class: Nope"})",
		R"({"call_error":"unknown handle: q"})",
		R"({"result":41})",
		R"({"call_error":"unknown method: FixtureProbe.nope"})",
		R"({"call_error":"FixtureProbe.typed takes 5 arguments, got 2"})",
		R"({"call_error":"invalid argument 1 (i) of FixtureProbe.typed: expected int, got String"})",
		R"({"call_error":"integer out of the int64 range: 9223372036854775808"})",
		R"({"call_error":"thread must be \"worker\""})",
		R"({"engine_error":{"function":"fail","file":"tests/fixture","line":12,"text":"boom \"quoted\""}})",
		R"({"result":1})",
		R"({"result":{"b":1,"a":[1.0,-0.0,{"float":"nan"},{"string_name":"s"},{"packed_f64":[1e+300,{"float":"-inf"},5e-324,2.0]}],"c":null,"d":"t\n"}})",
		R"({"result":[0.1,1e+16,1e-05,123456789012345.6,1,100.0,1.5e-07,0.0001,-2.5e-300,1.7976931348623157e+308]})",
		R"({"result":{"object":"FixtureChild","handle":"c"}})",
		R"({"result":{"object":"FixtureChild","handle":null}})",
		R"({"result":"null"})",
		R"({"call_error":"unknown handle: c"})",
		R"({"call_error":"unknown handle: c"})",
		R"({"call_error":"not a static method: FixtureProbe.bump"})",
		R"({"result":null})",
		R"({"result":-1.0})",
		R"({"result":[-9223372036854775808,9223372036854775807]})",
		R"({"call_error":"integer out of the int64 range: -9223372036854775809"})",
		R"({"call_error":"integer out of the int64 range: 18446744073709551616"})",
		R"({"result":{"packed_f64":[-9.223372036854776e+18,1.8446744073709552e+19,1.8446744073709552e+19]}})",
		R"({"call_error":"bad float: [-99999999999999999999]"})",
		"{\"result\":" + nested(254, "[", "]") + "}",
		R"({"call_error":"script line nested deeper than 256 levels"})",
		R"({"call_error":"script line nested deeper than 256 levels"})",
		R"({"call_error":"script line nested deeper than 256 levels"})",
		R"({"result":42})",
		R"({"call_error":"the engine version is fixed once the library is initialized"})",
		R"({"call_error":"library already initialized"})",
		terminate_lines[0],
		terminate_lines[1],
		terminate_lines[2],
	};
	const std::vector<std::string> got = run_script(script);
	ASSERT_EQ(got.size(), want.size());
	for (size_t i = 0; i < want.size(); ++i) {
		EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
	}
}

// Answers already given survive the process ending abruptly on a later line.
TEST(ScriptHost, AnswersLeaveBeforeTheNextLine) {
	const std::vector<std::string> got = run_script(R"({"op":"init","entry":"host_fixture_init"}
{"op":"new","class":"FixtureProbe","id":"p"}
{"op":"call","id":"p","method":"bump","args":[]}
{"op":"call","id":"p","method":"fail","args":["last words"]}
{"op":"call","id":"p","method":"vanish","args":[]}
{"op":"call","id":"p","method":"bump","args":[]}
)",
			"", 3);
	EXPECT_EQ(got, (std::vector<std::string>{
						   R"({"result":41})",
						   R"({"engine_error":{"function":"fail","file":"tests/fixture","line":12,"text":"last words"}})",
						   R"({"result":1})",
				   }));
}

TEST(ScriptHost, WorkerThreadsHandlesAndTheOSSingleton) {
	const std::vector<std::string> got = run_script(R"({"op":"init","entry":"host_fixture_init"}
{"op":"new","class":"FixtureProbe","id":"p"}
{"op":"static","class":"FixtureProbe","method":"thread_ids","args":[]}
{"op":"static","class":"FixtureProbe","method":"thread_ids","args":[],"thread":"worker"}
{"op":"call","id":"p","method":"make_child","args":[],"as":"c","thread":"worker"}
{"op":"call","id":"c","method":"text","args":[]}
{"op":"engine","remove_singleton":"OS"}
{"op":"call","id":"p","method":"thread_ids","args":[]}
)");
	ASSERT_EQ(got.size(), 5u + terminate_lines.size());
	auto ids = [](const std::string &p_line) {
		const host::Json j = host::Json::parse(p_line);
		return std::make_pair(j["result"][0].get<int64_t>(), j["result"][1].get<int64_t>());
	};
	const auto main_ids = ids(got[0]);
	const auto worker_ids = ids(got[1]);
	EXPECT_EQ(main_ids.first, main_ids.second);
	EXPECT_EQ(worker_ids.second, main_ids.second);
	EXPECT_NE(worker_ids.first, main_ids.first);
	EXPECT_EQ(got[2], R"({"result":{"object":"FixtureChild","handle":"c"}})");
	EXPECT_EQ(got[3].rfind(R"({"result":"<FixtureChild#)", 0), 0u) << got[3];
	EXPECT_EQ(got[4], R"({"result":null})");
}

TEST(ScriptHost, RefusedLoadsAnswerEveryCall) {
	const std::string probe = "{\"op\":\"new\",\"class\":\"FixtureProbe\",\"id\":\"p\"}\n";
	EXPECT_EQ(run_script(probe), (std::vector<std::string>{ R"({"call_error":"library not initialized: no entry symbol talmor_terrain_candidate_init"})" }));
	const std::string old = "{\"op\":\"init\",\"entry\":\"host_fixture_init\"}\n" + probe;
	const std::vector<std::string> refused = {
		R"({"call_error":"library not initialized: entry host_fixture_init refused to load"})",
		R"({"call_error":"library not initialized: entry host_fixture_init refused to load"})",
	};
	EXPECT_EQ(run_script(old, "--engine-version 4.4.9"), refused);
	EXPECT_EQ(run_script("{\"op\":\"engine\",\"version\":\"4.4.9\"}\n" + old), refused);
	EXPECT_EQ(run_script("{\"op\":\"engine\",\"version\":\"4.5.0\"}\n" + old), terminate_lines);
}

TEST(ScriptHost, FloatsReadBackBitForBitAndStayFloats) {
	std::mt19937_64 rng(12345);
	for (int i = 0; i < 20000; ++i) {
		double d = std::bit_cast<double>(rng());
		if (!std::isfinite(d)) {
			continue;
		}
		if (i % 3 == 0) {
			d = static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 8.0;
		}
		const std::string text = host::format_double(d);
		ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
		ASSERT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<uint64_t>(d)) << text;
		const host::Json j = host::Json::parse(text);
		ASSERT_TRUE(j.is_number_float()) << text;
	}
	EXPECT_EQ(host::format_double(1e16), "1e+16");
	EXPECT_EQ(host::format_double(9999999999999998.0), "9999999999999998.0");
	EXPECT_EQ(host::format_double(0.0001), "0.0001");
	EXPECT_EQ(host::format_double(0.00012), "0.00012");
	EXPECT_EQ(host::format_double(-1.5e-5), "-1.5e-05");
}

} // namespace
