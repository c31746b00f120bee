// The library's own sources reach the engine only through what the real
// bindings offer: their header paths, and none of the engine layer's extras
// (which exist for the host and its tests). A source that drifts from that
// would build here and fail against godot-cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE_ROOT = fs::path(TALMOR_TEST_DATA) / ".." / "..";

// Headers of godot-cpp 4.5 (hand-written and generated) that the library may name.
const std::set<std::string> BINDINGS_HEADERS = {
	"gdextension_interface.h",
	"godot_cpp/godot.hpp",
	"godot_cpp/classes/os.hpp",
	"godot_cpp/classes/ref.hpp",
	"godot_cpp/classes/ref_counted.hpp",
	"godot_cpp/core/class_db.hpp",
	"godot_cpp/core/defs.hpp",
	"godot_cpp/core/error_macros.hpp",
	"godot_cpp/variant/array.hpp",
	"godot_cpp/variant/dictionary.hpp",
	"godot_cpp/variant/packed_float64_array.hpp",
	"godot_cpp/variant/string.hpp",
	"godot_cpp/variant/string_name.hpp",
	"godot_cpp/variant/variant.hpp",
};

// Members and names that only the engine layer has.
const std::regex LAYER_ONLY(
		R"((\.|->|::)\s*(string_ref|string_name_ref|dictionary_ref|array_ref|packed_float64_ref|get_type_name|)"
		R"(float_to_int|key_at|value_at|is_same|std_str|string|is_ref_counted)\s*\(|\b(ObjectSlot|ArgCaster|ArgValue)\b)");

std::vector<fs::path> library_sources() {
	std::vector<fs::path> out;
	for (const char *dir : { "src/terrain", "src/owner", "src/noise" }) {
		for (const auto &entry : fs::recursive_directory_iterator(SOURCE_ROOT / dir)) {
			const std::string ext = entry.path().extension().string();
			if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) {
				out.push_back(entry.path());
			}
		}
	}
	return out;
}

std::string read(const fs::path &p_path) {
	std::ifstream in(p_path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

TEST(EngineBindingsSurface, LibrarySourcesNameOnlyTheBindingsHeaders) {
	const std::vector<fs::path> sources = library_sources();
	ASSERT_GT(sources.size(), 20u);
	const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
	int engine_includes = 0;
	for (const fs::path &path : sources) {
		std::istringstream lines(read(path));
		std::string line;
		while (std::getline(lines, line)) {
			std::smatch m;
			if (!std::regex_search(line, m, include_line)) {
				continue;
			}
			const std::string header = m[2];
			const bool engine = header.rfind("godot_cpp/", 0) == 0 || header.rfind("gdextension", 0) == 0 ||
					header.rfind("engine/", 0) == 0;
			if (!engine) {
				continue;
			}
			++engine_includes;
			EXPECT_EQ(m[1], "<") << path << ": " << line;
			EXPECT_TRUE(BINDINGS_HEADERS.count(header)) << path << " names a header the bindings lack: " << line;
		}
	}
	EXPECT_GT(engine_includes, 10);
}

TEST(EngineBindingsSurface, LibrarySourcesUseNoLayerExtras) {
	for (const fs::path &path : library_sources()) {
		const std::string text = read(path);
		std::smatch m;
		EXPECT_FALSE(std::regex_search(text, m, LAYER_ONLY)) << path << " uses the layer's own " << m.str(0);
		// The utility lookup takes a StringName pointer, never plain text.
		const size_t call = text.find("gdextension_interface_variant_get_ptr_utility_function(");
		if (call != std::string::npos) {
			EXPECT_NE(text.find("_native_ptr()", call), std::string::npos) << path;
		}
	}
}

} // namespace
