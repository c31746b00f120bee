#include "json_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine.hpp"
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>

namespace host {

using godot::Variant;

namespace {

// Builds the line's value from the parser's events (the parser itself keeps its
// own stack, so neither reading nor dropping a value recurses).
class LineBuilder {
public:
	explicit LineBuilder(Json &r_root) :
			root_(r_root) {}

	bool too_deep() const { return too_deep_; }

	bool null() { return put(Json(nullptr)); }
	bool boolean(bool p_value) { return put(Json(p_value)); }
	bool number_integer(Json::number_integer_t p_value) { return put(Json(p_value)); }
	bool number_unsigned(Json::number_unsigned_t p_value) {
		if (p_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
			return put(out_of_range(std::to_string(p_value)));
		}
		return put(Json(p_value));
	}
	bool number_float(Json::number_float_t p_value, const std::string &p_text) {
		// The parser takes an integer literal it cannot hold as a float.
		if (p_text.find_first_of(".eE") == std::string::npos) {
			return put(out_of_range(p_text));
		}
		return put(Json(p_value));
	}
	bool string(std::string &p_value) { return put(Json(std::move(p_value))); }
	bool binary(Json::binary_t &) { return false; } // not in JSON text
	bool start_object(std::size_t) { return open(Json::object()); }
	bool start_array(std::size_t) { return open(Json::array()); }
	bool end_object() { return close(); }
	bool end_array() { return close(); }
	bool key(std::string &p_key) {
		key_ = &(*open_.back())[p_key];
		return true;
	}
	bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
	static Json out_of_range(const std::string &p_text) {
		return Json::binary(Json::binary_t::container_type(p_text.begin(), p_text.end()));
	}

	// The slot the next value goes to: the root, the key just read, or the end
	// of the open array.
	Json *put_slot(Json p_value) {
		if (open_.empty()) {
			root_ = std::move(p_value);
			return &root_;
		}
		Json &parent = *open_.back();
		if (parent.is_object()) {
			*key_ = std::move(p_value);
			return key_;
		}
		parent.push_back(std::move(p_value));
		return &parent.back();
	}
	bool put(Json p_value) {
		put_slot(std::move(p_value));
		return true;
	}
	bool open(Json p_value) {
		if (open_.size() >= static_cast<std::size_t>(MAX_LINE_DEPTH)) {
			too_deep_ = true;
			return false;
		}
		open_.push_back(put_slot(std::move(p_value)));
		return true;
	}
	bool close() {
		open_.pop_back();
		return true;
	}

	Json &root_;
	std::vector<Json *> open_;
	Json *key_ = nullptr;
	bool too_deep_ = false;
};

bool out_of_range_literal(const Json &p_json, std::string &r_text) {
	if (!p_json.is_binary()) {
		return false;
	}
	const auto &bytes = p_json.get_binary();
	r_text.assign(bytes.begin(), bytes.end());
	return true;
}

// JSON text of a value for a message, with out-of-range literals as written.
std::string json_text(const Json &p_json) {
	std::string text;
	if (out_of_range_literal(p_json, text)) {
		return text;
	}
	if (!p_json.is_structured()) {
		return p_json.dump();
	}
	const bool object = p_json.is_object();
	text = object ? "{" : "[";
	for (auto it = p_json.begin(); it != p_json.end(); ++it) {
		if (it != p_json.begin()) {
			text += ',';
		}
		if (object) {
			text += Json(it.key()).dump() + ':';
		}
		text += json_text(it.value());
	}
	return text + (object ? "}" : "]");
}

bool special_float(const Json &p_json, double &r_value) {
	if (!p_json.is_string()) {
		return false;
	}
	const auto &s = p_json.get_ref<const std::string &>();
	if (s == "nan") {
		r_value = std::numeric_limits<double>::quiet_NaN();
	} else if (s == "inf") {
		r_value = std::numeric_limits<double>::infinity();
	} else if (s == "-inf") {
		r_value = -std::numeric_limits<double>::infinity();
	} else {
		return false;
	}
	return true;
}

bool json_to_double(const Json &p_json, double &r_value) {
	if (p_json.is_number_float()) {
		r_value = p_json.get<double>();
		return true;
	}
	if (p_json.is_number_integer()) {
		// Integers inside a packed array are taken as the nearest double.
		r_value = p_json.is_number_unsigned() ? static_cast<double>(p_json.get<uint64_t>())
											  : static_cast<double>(p_json.get<int64_t>());
		return true;
	}
	if (p_json.is_object() && p_json.size() == 1 && p_json.contains("float")) {
		return special_float(p_json["float"], r_value);
	}
	std::string text;
	if (out_of_range_literal(p_json, text)) {
		r_value = std::strtod(text.c_str(), nullptr);
		return true;
	}
	return false;
}

} // namespace

LineRead read_line(const std::string &p_text, Json &r_line) {
	r_line = Json();
	LineBuilder builder(r_line);
	if (Json::sax_parse(p_text, &builder)) {
		return LineRead::OK;
	}
	r_line = Json();
	return builder.too_deep() ? LineRead::TOO_DEEP : LineRead::MALFORMED;
}

bool json_to_variant(const Json &p_json, Variant &r_value, std::string &r_error) {
	switch (p_json.type()) {
		case Json::value_t::null:
			r_value = Variant();
			return true;
		case Json::value_t::boolean:
			r_value = Variant(p_json.get<bool>());
			return true;
		case Json::value_t::number_integer:
			r_value = Variant(p_json.get<int64_t>());
			return true;
		case Json::value_t::number_unsigned: {
			const uint64_t u = p_json.get<uint64_t>();
			if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
				r_error = "integer out of the int64 range: " + p_json.dump();
				return false;
			}
			r_value = Variant(static_cast<int64_t>(u));
			return true;
		}
		case Json::value_t::number_float:
			r_value = Variant(p_json.get<double>());
			return true;
		case Json::value_t::string:
			r_value = Variant(godot::String(p_json.get_ref<const std::string &>()));
			return true;
		case Json::value_t::array: {
			godot::Array array;
			for (const auto &item : p_json) {
				Variant v;
				if (!json_to_variant(item, v, r_error)) {
					return false;
				}
				array.push_back(v);
			}
			r_value = Variant(array);
			return true;
		}
		case Json::value_t::object: {
			if (p_json.size() == 1) {
				const auto first = p_json.begin();
				const std::string &key = first.key();
				const Json &inner = first.value();
				if (key == "float") {
					double d;
					if (!special_float(inner, d)) {
						r_error = "bad float: " + json_text(inner);
						return false;
					}
					r_value = Variant(d);
					return true;
				}
				if (key == "string_name") {
					if (!inner.is_string()) {
						r_error = "bad string_name: " + json_text(inner);
						return false;
					}
					r_value = Variant(godot::StringName(inner.get_ref<const std::string &>()));
					return true;
				}
				if (key == "packed_f64") {
					if (!inner.is_array()) {
						r_error = "bad packed_f64: " + json_text(inner);
						return false;
					}
					godot::PackedFloat64Array packed;
					for (const auto &item : inner) {
						double d;
						if (!json_to_double(item, d)) {
							r_error = "bad packed_f64 entry: " + json_text(item);
							return false;
						}
						packed.push_back(d);
					}
					r_value = Variant(std::move(packed));
					return true;
				}
			}
			godot::Dictionary dict;
			for (const auto &[key, inner] : p_json.items()) {
				Variant v;
				if (!json_to_variant(inner, v, r_error)) {
					return false;
				}
				dict[Variant(godot::String(key))] = v;
			}
			r_value = Variant(dict);
			return true;
		}
		case Json::value_t::binary:
			r_error = "integer out of the int64 range: " + json_text(p_json);
			return false;
		default:
			r_error = "unsupported JSON value";
			return false;
	}
}

std::string format_double(double p_value) {
	if (p_value == 0.0) {
		return std::signbit(p_value) ? "-0.0" : "0.0";
	}
	// Shortest round-trip digits, then laid out by the decimal exponent.
	char buffer[64];
	const auto res = std::to_chars(buffer, buffer + sizeof(buffer), p_value, std::chars_format::scientific);
	const std::string sci(buffer, res.ptr);
	const size_t e_pos = sci.find('e');
	std::string mantissa = sci.substr(0, e_pos);
	const int exponent = std::atoi(sci.c_str() + e_pos + 1);
	std::string sign;
	if (mantissa[0] == '-') {
		sign = "-";
		mantissa.erase(0, 1);
	}
	std::string digits;
	for (char c : mantissa) {
		if (c != '.') {
			digits += c;
		}
	}
	const int n = static_cast<int>(digits.size());
	if (exponent < -4 || exponent >= 16) {
		std::string out = sign + digits.substr(0, 1);
		if (n > 1) {
			out += "." + digits.substr(1);
		}
		char exp_text[16];
		std::snprintf(exp_text, sizeof(exp_text), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
		return out + exp_text;
	}
	if (exponent < 0) {
		return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
	}
	const int int_digits = exponent + 1;
	if (n <= int_digits) {
		return sign + digits + std::string(static_cast<size_t>(int_digits - n), '0') + ".0";
	}
	return sign + digits.substr(0, static_cast<size_t>(int_digits)) + "." + digits.substr(static_cast<size_t>(int_digits));
}

void append_json_string(std::string &r_out, const std::string &p_text) {
	r_out += '"';
	for (unsigned char c : p_text) {
		switch (c) {
			case '"':
				r_out += "\\\"";
				break;
			case '\\':
				r_out += "\\\\";
				break;
			case '\b':
				r_out += "\\b";
				break;
			case '\f':
				r_out += "\\f";
				break;
			case '\n':
				r_out += "\\n";
				break;
			case '\r':
				r_out += "\\r";
				break;
			case '\t':
				r_out += "\\t";
				break;
			default:
				if (c < 0x20) {
					char esc[8];
					std::snprintf(esc, sizeof(esc), "\\u%04x", c);
					r_out += esc;
				} else {
					r_out += static_cast<char>(c);
				}
		}
	}
	r_out += '"';
}

namespace {

void append_double(std::string &r_out, double p_value) {
	if (std::isnan(p_value)) {
		r_out += "{\"float\":\"nan\"}";
	} else if (std::isinf(p_value)) {
		r_out += p_value > 0 ? "{\"float\":\"inf\"}" : "{\"float\":\"-inf\"}";
	} else {
		r_out += format_double(p_value);
	}
}

} // namespace

void append_variant(std::string &r_out, const Variant &p_value, const std::string &p_handle) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			r_out += "null";
			break;
		case Variant::BOOL:
			r_out += static_cast<bool>(p_value) ? "true" : "false";
			break;
		case Variant::INT:
			r_out += std::to_string(static_cast<int64_t>(p_value));
			break;
		case Variant::FLOAT:
			append_double(r_out, static_cast<double>(p_value));
			break;
		case Variant::STRING:
			append_json_string(r_out, p_value.string_ref().std_str());
			break;
		case Variant::STRING_NAME:
			r_out += "{\"string_name\":";
			append_json_string(r_out, p_value.string_name_ref().string().std_str());
			r_out += '}';
			break;
		case Variant::OBJECT: {
			const auto *object = static_cast<godot::Object *>(p_value);
			r_out += "{\"object\":";
			append_json_string(r_out, Engine::get().class_of(object));
			r_out += ",\"handle\":";
			if (p_handle.empty()) {
				r_out += "null";
			} else {
				append_json_string(r_out, p_handle);
			}
			r_out += '}';
			break;
		}
		case Variant::DICTIONARY: {
			const godot::Dictionary &dict = p_value.dictionary_ref();
			r_out += '{';
			for (int64_t i = 0; i < dict.size(); ++i) {
				if (i > 0) {
					r_out += ',';
				}
				// JSON keys are text; a non-text key is written as its text form.
				append_json_string(r_out, static_cast<godot::String>(dict.key_at(i)).std_str());
				r_out += ':';
				append_variant(r_out, dict.value_at(i));
			}
			r_out += '}';
			break;
		}
		case Variant::ARRAY: {
			const godot::Array &array = p_value.array_ref();
			r_out += '[';
			for (int64_t i = 0; i < array.size(); ++i) {
				if (i > 0) {
					r_out += ',';
				}
				append_variant(r_out, array[i]);
			}
			r_out += ']';
			break;
		}
		case Variant::PACKED_FLOAT64_ARRAY: {
			const godot::PackedFloat64Array &packed = p_value.packed_float64_ref();
			r_out += "{\"packed_f64\":[";
			for (int64_t i = 0; i < packed.size(); ++i) {
				if (i > 0) {
					r_out += ',';
				}
				append_double(r_out, packed[i]);
			}
			r_out += "]}";
			break;
		}
		default:
			r_out += "null";
	}
}

} // namespace host
