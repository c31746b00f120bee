#pragma once
// Values of the script format, both ways. null NIL; true/false BOOL; a number
// without '.' or exponent INT, with one FLOAT; {"float":"nan"|"inf"|"-inf"};
// a string String; {"string_name":s} StringName; an array Array;
// {"packed_f64":[...]} PackedFloat64Array; any other object a Dictionary with
// its key order; an object result {"object":class,"handle":h}.
//
// An integer literal outside the int64 range is read as a binary value holding
// its text: a Variant refuses it, a packed array takes its nearest double.

#include <string>

#include <nlohmann/json.hpp>

#include <godot_cpp/variant/variant.hpp>

namespace host {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects in a script line, the line's own object
// included. Converting, copying, printing and dropping values recurse once per
// level; the sanitizer build runs out of stack near 1,500 levels.
inline constexpr int MAX_LINE_DEPTH = 256;

enum class LineRead { OK,
	MALFORMED,
	TOO_DEEP };

// Reads one script line without recursion, and stops at the first level past
// MAX_LINE_DEPTH.
LineRead read_line(const std::string &p_text, Json &r_line);

// False with a message when the value has no Variant form.
bool json_to_variant(const Json &p_json, godot::Variant &r_value, std::string &r_error);

// The shortest text that reads back as the same double, always with a '.' or
// an exponent; exponent form below 1e-4 and from 1e16 on.
std::string format_double(double p_value);

// Appends the JSON text of a value; an object is shown with p_handle as its
// handle (null when empty).
void append_variant(std::string &r_out, const godot::Variant &p_value, const std::string &p_handle = "");

void append_json_string(std::string &r_out, const std::string &p_text);

} // namespace host
