#pragma once
// Printing engine errors and warnings.

#include <godot_cpp/variant/string.hpp>

namespace godot {

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_message,
		bool p_editor_notify = false, bool p_is_warning = false);
void _err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_message,
		bool p_editor_notify = false, bool p_is_warning = false);

} // namespace godot
