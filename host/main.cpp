// talmor-host: loads the extension library the way the engine does and runs a
// script of calls (a file, or standard input), one JSON line per call.
//
//   talmor-host [--library PATH] [--engine-version X.Y.Z] [SCRIPT.jsonl]

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "engine.hpp"
#include "script.hpp"

int main(int argc, char **argv) {
	host::Engine &engine = host::Engine::get(); // this thread is the engine's main thread
	std::string library = TALMOR_LIBRARY_PATH;
	std::string script;
	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		if (arg == "--library" && i + 1 < argc) {
			library = argv[++i];
		} else if (arg == "--engine-version" && i + 1 < argc) {
			unsigned major = 0, minor = 0, patch = 0;
			if (std::sscanf(argv[++i], "%u.%u.%u", &major, &minor, &patch) != 3) {
				std::cerr << "talmor-host: --engine-version wants major.minor.patch\n";
				return 2;
			}
			engine.set_version(major, minor, patch);
		} else if (!arg.empty() && arg[0] == '-' && arg != "-") {
			std::cerr << "usage: talmor-host [--library PATH] [--engine-version X.Y.Z] [SCRIPT.jsonl]\n";
			return 2;
		} else {
			script = arg;
		}
	}
	std::ifstream file;
	if (!script.empty() && script != "-") {
		file.open(script);
		if (!file) {
			std::cerr << "talmor-host: cannot read " << script << "\n";
			return 2;
		}
	}
	std::istream &in = file.is_open() ? static_cast<std::istream &>(file) : std::cin;
	std::ios::sync_with_stdio(false);
	host::ScriptRunner runner(std::cout, library);
	std::string line;
	while (std::getline(in, line)) {
		runner.run_line(line);
	}
	runner.finish();
	return 0;
}
