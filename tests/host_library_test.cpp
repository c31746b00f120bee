// The built library as a file and as a loaded module: what it exports, where
// it finds its shared dependencies, and which MPFR it ends up with.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;

const fs::path kLibrary = TALMOR_LIBRARY_PATH;

struct DynamicInfo {
	std::set<std::string> exported; // defined global, weak or unique symbols
	std::vector<std::string> needed;
	std::vector<std::string> runpath;
	std::vector<std::string> rpath;
};

// Reads the dynamic symbol table and dynamic section straight from the ELF
// file, so the check does not depend on which tools are installed.
DynamicInfo read_dynamic_info(const fs::path &path) {
	std::ifstream in(path, std::ios::binary);
	std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	DynamicInfo info;
	if (bytes.size() < sizeof(Elf64_Ehdr)) {
		ADD_FAILURE() << "not an ELF file: " << path;
		return info;
	}
	auto at = [&](std::size_t offset, std::size_t size) -> const char * {
		if (offset > bytes.size() || size > bytes.size() - offset)
			throw std::runtime_error("truncated ELF");
		return bytes.data() + offset;
	};
	Elf64_Ehdr eh;
	std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
	EXPECT_EQ(0, std::memcmp(eh.e_ident, ELFMAG, SELFMAG));
	EXPECT_EQ(ELFCLASS64, eh.e_ident[EI_CLASS]);
	std::vector<Elf64_Shdr> sections(eh.e_shnum);
	for (std::size_t i = 0; i < sections.size(); ++i)
		std::memcpy(&sections[i], at(eh.e_shoff + i * eh.e_shentsize, sizeof(Elf64_Shdr)), sizeof(Elf64_Shdr));
	auto string_at = [&](const Elf64_Shdr &table, std::size_t index) {
		const char *s = at(table.sh_offset + index, 1);
		return std::string(s, strnlen(s, table.sh_size - index));
	};
	auto split = [](const std::string &s) {
		std::vector<std::string> parts;
		std::size_t start = 0;
		for (std::size_t colon; (colon = s.find(':', start)) != std::string::npos; start = colon + 1)
			parts.push_back(s.substr(start, colon - start));
		parts.push_back(s.substr(start));
		return parts;
	};
	for (const Elf64_Shdr &sh : sections) {
		if (sh.sh_link >= sections.size())
			continue;
		const Elf64_Shdr &strings = sections[sh.sh_link];
		if (sh.sh_type == SHT_DYNSYM) {
			for (std::size_t off = sizeof(Elf64_Sym); off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
				Elf64_Sym sym;
				std::memcpy(&sym, at(sh.sh_offset + off, sizeof sym), sizeof sym);
				unsigned bind = ELF64_ST_BIND(sym.st_info);
				if (sym.st_shndx == SHN_UNDEF || bind == STB_LOCAL || sym.st_name == 0)
					continue;
				info.exported.insert(string_at(strings, sym.st_name));
			}
		} else if (sh.sh_type == SHT_DYNAMIC) {
			for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
				Elf64_Dyn dyn;
				std::memcpy(&dyn, at(sh.sh_offset + off, sizeof dyn), sizeof dyn);
				if (dyn.d_tag == DT_NEEDED)
					info.needed.push_back(string_at(strings, dyn.d_un.d_val));
				if (dyn.d_tag == DT_RUNPATH)
					info.runpath = split(string_at(strings, dyn.d_un.d_val));
				if (dyn.d_tag == DT_RPATH)
					info.rpath = split(string_at(strings, dyn.d_un.d_val));
			}
		}
	}
	return info;
}

TEST(Library, ExportsExactlyTheTwoEntries) {
	DynamicInfo info = read_dynamic_info(kLibrary);
	EXPECT_EQ(info.exported, (std::set<std::string>{ "talmor_noise_init", "talmor_terrain_candidate_init" }));
}

TEST(Library, FindsItsDependenciesBesideItself) {
	DynamicInfo info = read_dynamic_info(kLibrary);
	EXPECT_EQ(info.runpath, std::vector<std::string>{ "$ORIGIN" });
	EXPECT_TRUE(info.rpath.empty());
	for (const char *soname : { "libmpfr.so.6", "libgmp.so.10" }) {
		EXPECT_NE(std::find(info.needed.begin(), info.needed.end(), soname), info.needed.end()) << soname;
		EXPECT_TRUE(fs::is_regular_file(kLibrary.parent_path() / soname)) << soname;
	}
}

// Every file the engine's extension configuration names is in the addon folder,
// and its entry symbol is one the library exports.
TEST(Library, AddonConfigurationMatchesTheFolder) {
	const fs::path addon = kLibrary.parent_path().parent_path();
	std::ifstream in(addon / "talmor_terrain.gdextension");
	ASSERT_TRUE(in) << addon;
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

	std::smatch m;
	ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(entry_symbol\s*=\s*"([^"]+)\")")));
	EXPECT_EQ(m[1], "talmor_terrain_candidate_init");
	EXPECT_TRUE(read_dynamic_info(kLibrary).exported.count(m[1]));
	EXPECT_TRUE(std::regex_search(text, std::regex(R"(compatibility_minimum\s*=\s*"4\.5")")));

	std::set<std::string> named;
	const std::regex res(R"re("res://addons/talmor_terrain/([^"]+)")re");
	for (auto it = std::sregex_iterator(text.begin(), text.end(), res); it != std::sregex_iterator(); ++it)
		named.insert((*it)[1]);
	EXPECT_EQ(named, (std::set<std::string>{ "bin/" + kLibrary.filename().string(), "bin/libmpfr.so.6", "bin/libgmp.so.10" }));
	for (const std::string &file : named)
		EXPECT_TRUE(fs::is_regular_file(addon / file)) << file;
}

// The addon carries the library's own licence and, for the LGPL libraries in
// bin/, a notice and the licence texts it refers to.
TEST(Library, AddonShipsTheLicences) {
	const fs::path addon = kLibrary.parent_path().parent_path();
	const struct {
		const char *file;
		const char *names; // a line the right text has
	} kTexts[] = {
		{ "LICENSE", "Copyright (c) 2027 the talmor_terrain developers" },
		{ "licenses/LGPL-3.txt", "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007" },
		{ "licenses/GPL-3.txt", "GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007" },
		{ "licenses/GPL-2.txt", "GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991" },
		{ "licenses/NOTICE.txt", "bin/libmpfr.so.6 - GNU MPFR" },
	};
	for (const auto &t : kTexts) {
		EXPECT_NE(read_text(addon / t.file).find(t.names), std::string::npos) << t.file;
	}
	EXPECT_NE(read_text(addon / "LICENSE").find("Permission is hereby granted, free of charge"), std::string::npos);

	// The notice names the versions of the libraries actually shipped, so it
	// cannot go stale unnoticed when the machine's GMP changes.
	const std::string notice = read_text(addon / "licenses/NOTICE.txt");
	void *handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(handle, nullptr) << dlerror();
	auto mpfr_version = reinterpret_cast<const char *(*)()>(dlsym(handle, "mpfr_get_version"));
	auto gmp_version = static_cast<const char *const *>(dlsym(handle, "__gmp_version"));
	ASSERT_NE(mpfr_version, nullptr);
	ASSERT_NE(gmp_version, nullptr);
	EXPECT_NE(notice.find("bin/libmpfr.so.6 - GNU MPFR " + std::string(mpfr_version()) + "\n"), std::string::npos)
			<< mpfr_version();
	EXPECT_NE(notice.find("bin/libgmp.so.10 - GNU MP (GMP) " + std::string(*gmp_version) + "\n"), std::string::npos)
			<< *gmp_version;
	dlclose(handle);
}

// Loaded the way the engine loads it, without any library path in the
// environment, the library brings in the thread-safe MPFR shipped beside it.
TEST(Library, LoadsTheShippedThreadSafeMpfr) {
	void *handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(handle, nullptr) << dlerror();
	EXPECT_NE(dlsym(handle, "talmor_terrain_candidate_init"), nullptr);
	EXPECT_NE(dlsym(handle, "talmor_noise_init"), nullptr);

	auto get_version = reinterpret_cast<const char *(*)()>(dlsym(handle, "mpfr_get_version"));
	auto tls_p = reinterpret_cast<int (*)()>(dlsym(handle, "mpfr_buildopt_tls_p"));
	ASSERT_NE(get_version, nullptr);
	ASSERT_NE(tls_p, nullptr);
	EXPECT_STREQ(get_version(), "4.2.2");
	EXPECT_NE(tls_p(), 0);

	Dl_info where{};
	ASSERT_NE(dladdr(reinterpret_cast<void *>(get_version), &where), 0);
	EXPECT_EQ(fs::canonical(where.dli_fname), fs::canonical(kLibrary.parent_path() / "libmpfr.so.6"));
	dlclose(handle);
}

} // namespace
