#include <godot_cpp/core/error_macros.hpp>

#include <cstdio>

#include <godot_cpp/godot.hpp>

namespace godot {

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_message,
		bool p_editor_notify, bool p_is_warning) {
	auto print = p_is_warning ? internal::gdextension_interface_print_warning : internal::gdextension_interface_print_error;
	if (print) {
		print(p_message, p_function, p_file, p_line, p_editor_notify);
		return;
	}
	// No engine attached: the message must not be lost.
	std::fprintf(stderr, "%s: %s (%s:%d)\n", p_is_warning ? "WARNING" : "ERROR", p_message, p_file, p_line);
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_message,
		bool p_editor_notify, bool p_is_warning) {
	_err_print_error(p_function, p_file, p_line, p_message.utf8().get_data(), p_editor_notify, p_is_warning);
}

} // namespace godot
