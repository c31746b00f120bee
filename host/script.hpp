#pragma once
// The script host: runs calls given one JSON object per line and prints one
// JSON line per call, with the engine errors a call printed before its answer.
//
//   {"op":"init","entry":"talmor_noise_init"}       (default entry: the terrain one)
//   {"op":"new","class":"C","id":"h"}
//   {"op":"call","id":"h","method":"m","args":[...],"as":"h2","thread":"worker"}
//   {"op":"static","class":"C","method":"m","args":[...],"thread":"worker"}
//   {"op":"free","id":"h"}
//   {"op":"engine","remove_singleton":"OS"} / {"op":"engine","remove_utility":"sin"}
//   {"op":"engine","version":"4.4.0"}                (before the library is initialized)
// A line that cannot be carried out prints {"call_error":"..."} and the host
// goes on with the next line. Each line's answers are flushed before the next
// line is read.

#include <map>
#include <ostream>
#include <string>

#include "json_values.hpp"
#include "library.hpp"
#include <godot_cpp/variant/variant.hpp>

namespace host {

inline constexpr const char *DEFAULT_ENTRY = "talmor_terrain_candidate_init";

class ScriptRunner {
public:
	ScriptRunner(std::ostream &p_out, std::string p_library_path);
	~ScriptRunner();

	void run_line(const std::string &p_line);
	// Drops every handle, leaves the library's levels and unloads it.
	void finish();

private:
	void answer_line(const std::string &p_line);
	bool ensure_initialized(const std::string &p_entry, std::string &r_error);
	void op_call(const Json &p_line, bool p_static);
	void op_engine(const Json &p_line);
	void print_errors();
	void print_call_error(const std::string &p_message);
	void print_line(const std::string &p_text);

	std::ostream &out_;
	std::string library_path_;
	Library library_;
	bool init_attempted_ = false;
	std::string init_error_;
	std::map<std::string, godot::Variant> handles_;
};

} // namespace host
