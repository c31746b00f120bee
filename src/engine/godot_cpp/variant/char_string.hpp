#pragma once
// UTF-8 text handed out by String::utf8().

#include <cstdint>
#include <string>

namespace godot {

class CharString {
	std::string data_;

public:
	CharString() = default;
	explicit CharString(std::string p_data) :
			data_(std::move(p_data)) {}
	const char *get_data() const { return data_.c_str(); }
	int64_t length() const { return static_cast<int64_t>(data_.size()); }
};

} // namespace godot
