#include "script.hpp"

#include <thread>
#include <vector>

#include "engine.hpp"
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>

namespace host {

using godot::Variant;

namespace {

bool string_field(const Json &p_line, const char *p_key, std::string &r_value) {
	auto it = p_line.find(p_key);
	if (it == p_line.end() || !it->is_string()) {
		return false;
	}
	r_value = it->get<std::string>();
	return true;
}

bool parse_version(const std::string &p_text, uint32_t &r_major, uint32_t &r_minor, uint32_t &r_patch) {
	unsigned major = 0, minor = 0, patch = 0;
	char tail = 0;
	const int n = std::sscanf(p_text.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &tail);
	if (n != 3) {
		return false;
	}
	r_major = major;
	r_minor = minor;
	r_patch = patch;
	return true;
}

} // namespace

ScriptRunner::ScriptRunner(std::ostream &p_out, std::string p_library_path) :
		out_(p_out), library_path_(std::move(p_library_path)) {}

ScriptRunner::~ScriptRunner() {
	finish();
}

void ScriptRunner::print_line(const std::string &p_text) {
	out_ << p_text << '\n';
}

void ScriptRunner::print_errors() {
	for (const CapturedError &e : Engine::get().take_errors()) {
		std::string line = e.warning ? "{\"engine_warning\":{\"function\":" : "{\"engine_error\":{\"function\":";
		append_json_string(line, e.function);
		line += ",\"file\":";
		append_json_string(line, e.file);
		line += ",\"line\":" + std::to_string(e.line) + ",\"text\":";
		append_json_string(line, e.text);
		line += "}}";
		print_line(line);
	}
}

void ScriptRunner::print_call_error(const std::string &p_message) {
	std::string line = "{\"call_error\":";
	append_json_string(line, p_message);
	line += '}';
	print_line(line);
}

bool ScriptRunner::ensure_initialized(const std::string &p_entry, std::string &r_error) {
	if (!init_attempted_) {
		init_attempted_ = true;
		if (library_.open(library_path_, init_error_)) {
			library_.initialize(p_entry, init_error_);
		}
		print_errors();
	}
	if (!library_.is_initialized()) {
		r_error = "library not initialized: " + init_error_;
		return false;
	}
	return true;
}

void ScriptRunner::run_line(const std::string &p_line) {
	answer_line(p_line);
	// Answers leave at once, so that nothing that happens later can lose them.
	out_.flush();
}

void ScriptRunner::answer_line(const std::string &p_line) {
	if (p_line.find_first_not_of(" \t\r\n") == std::string::npos) {
		return;
	}
	Json line;
	const LineRead read = read_line(p_line, line);
	if (read == LineRead::TOO_DEEP) {
		print_call_error("script line nested deeper than " + std::to_string(MAX_LINE_DEPTH) + " levels");
		return;
	}
	if (read != LineRead::OK || !line.is_object()) {
		print_call_error("malformed script line");
		return;
	}
	std::string op;
	if (!string_field(line, "op", op)) {
		print_call_error("script line without an op");
		return;
	}
	std::string error;
	if (op == "init") {
		std::string entry = DEFAULT_ENTRY;
		if (line.contains("entry") && !string_field(line, "entry", entry)) {
			print_call_error("entry must be a string");
			return;
		}
		if (init_attempted_) {
			print_call_error("library already initialized");
			return;
		}
		if (!ensure_initialized(entry, error)) {
			print_call_error(error);
		}
		return;
	}
	if (op == "engine") {
		op_engine(line);
		return;
	}
	if (op == "new") {
		std::string cls, id;
		if (!string_field(line, "class", cls) || !string_field(line, "id", id)) {
			print_call_error("new needs a class and an id");
			return;
		}
		if (!ensure_initialized(DEFAULT_ENTRY, error)) {
			print_call_error(error);
			return;
		}
		CallResult made = Engine::get().create(cls);
		print_errors();
		if (!made.ok) {
			print_call_error(made.error);
			return;
		}
		handles_[id] = made.value;
		return;
	}
	if (op == "free") {
		std::string id;
		if (!string_field(line, "id", id)) {
			print_call_error("free needs an id");
			return;
		}
		auto it = handles_.find(id);
		if (it == handles_.end()) {
			print_call_error("unknown handle: " + id);
			return;
		}
		handles_.erase(it);
		print_errors();
		return;
	}
	if (op == "call" || op == "static") {
		op_call(line, op == "static");
		return;
	}
	print_call_error("unknown op: " + op);
}

void ScriptRunner::op_call(const Json &p_line, bool p_static) {
	std::string method, target;
	if (!string_field(p_line, "method", method) || !string_field(p_line, p_static ? "class" : "id", target)) {
		print_call_error(p_static ? "static needs a class and a method" : "call needs an id and a method");
		return;
	}
	std::string as;
	if (p_line.contains("as") && !string_field(p_line, "as", as)) {
		print_call_error("as must be a string");
		return;
	}
	bool worker = false;
	if (p_line.contains("thread")) {
		std::string thread;
		if (!string_field(p_line, "thread", thread) || thread != "worker") {
			print_call_error("thread must be \"worker\"");
			return;
		}
		worker = true;
	}
	std::vector<Variant> args;
	if (p_line.contains("args")) {
		const Json &list = p_line["args"];
		if (!list.is_array()) {
			print_call_error("args must be an array");
			return;
		}
		for (const auto &item : list) {
			Variant v;
			std::string error;
			if (!json_to_variant(item, v, error)) {
				print_call_error(error);
				return;
			}
			args.push_back(std::move(v));
		}
	}
	std::string error;
	if (!ensure_initialized(DEFAULT_ENTRY, error)) {
		print_call_error(error);
		return;
	}
	Variant self;
	if (!p_static) {
		auto it = handles_.find(target);
		if (it == handles_.end()) {
			print_call_error("unknown handle: " + target);
			return;
		}
		self = it->second;
	}

	CallResult result;
	auto run = [&] {
		result = p_static ? Engine::get().call_static(target, method, args) : Engine::get().call(self, method, args);
	};
	if (worker) {
		std::thread thread(run);
		thread.join();
	} else {
		run();
	}
	print_errors();
	if (!result.ok) {
		print_call_error(result.error);
		return;
	}
	const bool keep = !as.empty() && result.value.get_type() == Variant::OBJECT;
	std::string text = "{\"result\":";
	append_variant(text, result.value, keep ? as : "");
	text += '}';
	if (keep) {
		handles_[as] = result.value;
	}
	// Dropping the answer may destroy objects, whose errors follow the line.
	result.value = Variant();
	print_line(text);
	print_errors();
}

void ScriptRunner::op_engine(const Json &p_line) {
	std::string name;
	if (string_field(p_line, "remove_singleton", name)) {
		Engine::get().remove_singleton(name);
	} else if (string_field(p_line, "remove_utility", name)) {
		Engine::get().remove_utility(name);
	} else if (string_field(p_line, "version", name)) {
		uint32_t major, minor, patch;
		if (init_attempted_) {
			print_call_error("the engine version is fixed once the library is initialized");
		} else if (!parse_version(name, major, minor, patch)) {
			print_call_error("version must be major.minor.patch");
		} else {
			Engine::get().set_version(major, minor, patch);
		}
	} else {
		print_call_error("unknown engine op");
	}
}

void ScriptRunner::finish() {
	handles_.clear();
	library_.deinitialize();
	library_.close();
	print_errors();
	out_.flush();
}

} // namespace host
