// The class reference in doc_classes/ against the classes the library
// registers through the host: every registered method is documented once, with
// its arguments' names and types in order, its return type and its const or
// static mark, and nothing is documented that is not registered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.hpp"
#include "host_test_support.hpp"
#include "test_support.hpp"
#include <godot_cpp/variant/variant.hpp>

namespace {

namespace fs = std::filesystem;

// Parses each XML class reference with a small strict reader, reduces it to DocClass records and
// compares those with the host's class records, collecting mismatches as lines of text.
// ClassReference::check ties the steps together: parse_doc runs first, and differences runs only
// when the reference has a sound shape and the class is registered. The last test sends edited
// copies of real references through the same check, so the comparison is itself tested.
const fs::path kDocClasses = TALMOR_DOC_CLASSES;

// Just enough XML for the engine's class reference: a declaration, comments,
// elements with quoted attributes, text and the five predefined entities plus
// numeric ones. Anything else is an error, so a broken file fails loudly.
struct Element {
	std::string name;
	std::map<std::string, std::string> attributes;
	std::vector<Element> children;
	// Decoded text found directly inside the element, joined across children and without their
	// text: "a<b>x</b>c" gives "ac".
	std::string text;

	// The pointers refer into children, in document order, and become invalid when this element is
	// destroyed or its children vector changes.
	std::vector<const Element *> all(const std::string &tag) const {
		std::vector<const Element *> out;
		for (const Element &c : children)
			if (c.name == tag)
				out.push_back(&c);
		return out;
	}
	// Null means either absent or repeated, which is why callers report "no single" element.
	const Element *child(const std::string &tag) const {
		const auto found = all(tag);
		return found.size() == 1 ? found[0] : nullptr;
	}
	// A missing attribute reads as an empty one, so a method without qualifiers matches the empty
	// string that qualifiers_of returns.
	std::string attribute(const std::string &key) const {
		const auto it = attributes.find(key);
		return it == attributes.end() ? std::string() : it->second;
	}
};

// Recursive-descent reader over its own copy of the text, with one shared cursor. Each parsing
// helper starts at the cursor and leaves it just past what it consumed. Errors throw, so no
// partial tree reaches the caller. The cursor is not rewound, so a reader serves for one document.
class XmlReader {
public:
	explicit XmlReader(std::string text) :
			s_(std::move(text)) {}

	// The declaration is optional and its content is skipped unread. After the root element only
	// space and comments may follow, so a second root is an error.
	Element document() {
		skip_misc();
		if (starts("<?xml")) {
			const auto end = s_.find("?>", i_);
			if (end == std::string::npos)
				fail("unterminated declaration");
			i_ = end + 2;
		}
		skip_misc();
		Element root = element();
		skip_misc();
		if (i_ != s_.size())
			fail("content after the root element");
		return root;
	}

private:
	// The offset is the cursor's. For errors raised in decode that is the start of the text run,
	// or the opening quote of the attribute value, not the offending character.
	[[noreturn]] void fail(const std::string &what) const {
		throw std::runtime_error(what + " at offset " + std::to_string(i_));
	}
	// At the end of the text compare sees an empty remainder and the result is false, so callers
	// need no bounds check of their own.
	bool starts(const char *p) const { return s_.compare(i_, std::char_traits<char>::length(p), p) == 0; }
	void skip_space() {
		while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
			++i_;
	}
	// Loops because space and comments may alternate any number of times.
	void skip_misc() {
		for (;;) {
			skip_space();
			if (!starts("<!--"))
				return;
			const auto end = s_.find("-->", i_);
			if (end == std::string::npos)
				fail("unterminated comment");
			i_ = end + 3;
		}
	}
	std::string name() {
		const std::size_t start = i_;
		while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == ':' || s_[i_] == '-' || s_[i_] == '.'))
			++i_;
		if (i_ == start)
			fail("expected a name");
		return s_.substr(start, i_ - start);
	}
	// Works in a single pass and does not scan its own output again, so "&amp;lt;" becomes "&lt;"
	// and not "<".
	std::string decode(const std::string &raw) const {
		static const std::map<std::string, std::string> named = {
			{ "lt", "<" }, { "gt", ">" }, { "amp", "&" }, { "quot", "\"" }, { "apos", "'" }
		};
		std::string out;
		for (std::size_t k = 0; k < raw.size(); ++k) {
			if (raw[k] == '<')
				fail("'<' in text");
			if (raw[k] != '&') {
				out += raw[k];
				continue;
			}
			const auto semi = raw.find(';', k);
			if (semi == std::string::npos)
				fail("unterminated entity");
			const std::string entity = raw.substr(k + 1, semi - k - 1);
			if (named.count(entity)) {
				out += named.at(entity);
			} else if (entity.size() > 1 && entity[0] == '#') {
				// Both "&#65;" and "&#x41;" give "A". When there are no digits to read, stoul
				// throws, and parse_doc reports that like any other malformed input.
				const unsigned long code = entity[1] == 'x' ? std::stoul(entity.substr(2), nullptr, 16)
															: std::stoul(entity.substr(1));
				// Larger codes would need several UTF-8 bytes, while the cast below appends just
				// one char.
				if (code > 0x7f)
					fail("non-ASCII numeric entity");
				out += static_cast<char>(code);
			} else {
				fail("unknown entity &" + entity + ";");
			}
			// Moves to the semicolon; the loop's own increment then steps past it.
			k = semi;
		}
		return out;
	}
	// Expects the cursor on "<" and returns with it just past the element's end. The first loop
	// reads attributes up to ">" or "/>", the second reads content up to the matching end tag,
	// calling this method again for each nested element.
	Element element() {
		if (!starts("<"))
			fail("expected '<'");
		++i_;
		Element e;
		e.name = name();
		for (;;) {
			skip_space();
			if (starts("/>")) {
				i_ += 2;
				return e;
			}
			if (starts(">")) {
				++i_;
				break;
			}
			const std::string key = name();
			skip_space();
			if (!starts("="))
				fail("expected '=' after " + key);
			++i_;
			skip_space();
			if (!starts("\""))
				fail("expected a quoted value for " + key);
			const auto end = s_.find('"', i_ + 1);
			if (end == std::string::npos)
				fail("unterminated attribute " + key);
			// emplace does not overwrite, so a repeated attribute shows up as a failed insertion
			// instead of silently losing one value.
			if (!e.attributes.emplace(key, decode(s_.substr(i_ + 1, end - i_ - 1))).second)
				fail("attribute " + key + " given twice");
			i_ = end + 1;
		}
		for (;;) {
			const auto lt = s_.find('<', i_);
			if (lt == std::string::npos)
				fail("unterminated element " + e.name);
			// This slice ends at the next "<", so decode's check for that character matters for
			// attribute values, not here.
			e.text += decode(s_.substr(i_, lt - i_));
			i_ = lt;
			if (starts("<!--")) {
				// Space after the comment is skipped with it and does not reach the text: "a <!--
				// n --> b" yields "a b".
				skip_misc();
			} else if (starts("</")) {
				i_ += 2;
				if (name() != e.name)
					fail("mismatched end tag of " + e.name);
				skip_space();
				if (!starts(">"))
					fail("expected '>'");
				++i_;
				return e;
			} else if (starts("<!") || starts("<?")) {
				// CDATA sections and processing instructions end up here. The comment test must
				// come earlier, because "<!--" also begins with "<!".
				fail("unsupported markup");
			} else {
				e.children.push_back(element());
			}
		}
	}

	std::string s_;
	// Offset of the next unread character; it stays at or below the text's length, as compare in
	// starts requires.
	std::size_t i_ = 0;
};

std::string trimmed(const std::string &s) {
	const auto b = s.find_first_not_of(" \t\r\n");
	if (b == std::string::npos)
		return "";
	return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

struct DocParam {
	std::string name;
	std::string type;
};
struct DocMethod {
	std::string name;
	// Compared as one exact string, so the order of the words and the space between them matter.
	std::string qualifiers;
	std::string return_type;
	std::vector<DocParam> params;
	std::string description;
};
struct DocClass {
	std::string name;
	std::string inherits;
	std::string brief;
	std::string description;
	std::vector<DocMethod> methods;
};

// Reads one reference; problems of shape become entries of `problems`.
DocClass parse_doc(const std::string &text, std::vector<std::string> &problems) {
	DocClass doc;
	Element root;
	try {
		root = XmlReader(text).document();
	} catch (const std::exception &e) {
		// Without a tree nothing further can be checked, so the empty record goes back with this
		// single problem.
		problems.push_back(std::string("not well-formed: ") + e.what());
		return doc;
	}
	if (root.name != "class")
		problems.push_back("root element is <" + root.name + ">, not <class>");
	doc.name = root.attribute("name");
	doc.inherits = root.attribute("inherits");
	const Element *brief = root.child("brief_description");
	const Element *description = root.child("description");
	if (brief)
		doc.brief = trimmed(brief->text);
	if (description)
		doc.description = trimmed(description->text);
	if (doc.brief.empty())
		problems.push_back("no brief description");
	if (doc.description.empty())
		problems.push_back("no description");
	const Element *methods = root.child("methods");
	if (!methods) {
		problems.push_back("no single <methods> element");
		return doc;
	}
	for (const Element *m : methods->all("method")) {
		DocMethod dm;
		dm.name = m->attribute("name");
		dm.qualifiers = m->attribute("qualifiers");
		const Element *ret = m->child("return");
		if (ret) {
			dm.return_type = ret->attribute("type");
		} else {
			problems.push_back(dm.name + ": no single <return>");
		}
		const auto params = m->all("param");
		for (std::size_t k = 0; k < params.size(); ++k) {
			// The index is compared as text with the position counted from zero, so the third
			// param must carry exactly "2".
			if (params[k]->attribute("index") != std::to_string(k))
				problems.push_back(dm.name + ": param \"" + params[k]->attribute("name") + "\" at position " +
						std::to_string(k) + " has index \"" + params[k]->attribute("index") + "\"");
			dm.params.push_back({ params[k]->attribute("name"), params[k]->attribute("type") });
		}
		const Element *d = m->child("description");
		if (d)
			dm.description = trimmed(d->text);
		// Catches a missing or repeated description element as well as a blank one.
		if (dm.description.empty())
			problems.push_back(dm.name + ": no description");
		doc.methods.push_back(dm);
	}
	return doc;
}

// The reference's spelling of a registered Variant type.
std::string type_name(uint32_t type) {
	// A registered NIL type stands for a value of any type. A method without a result does not get
	// here, since differences tests has_return first.
	if (type == godot::Variant::NIL)
		return "Variant";
	return godot::Variant::get_type_name(static_cast<godot::Variant::Type>(type));
}

// Const comes before static with one space between them; a method with neither mark gives an empty
// string.
std::string qualifiers_of(const host::MethodRecord &m) {
	std::string q;
	if (m.is_const())
		q = "const";
	if (m.is_static())
		q += q.empty() ? "static" : " static";
	return q;
}

// Every way in which a reference differs from its registration; `known`
// answers whether a class name is registered (an object return names one).
std::vector<std::string> differences(const host::ClassRecord &reg, const DocClass &doc,
		const std::function<const host::ClassRecord *(const std::string &)> &known) {
	// Mismatches are gathered instead of stopping at the first, so one run shows the whole drift.
	// An empty list means a match.
	std::vector<std::string> out;
	if (doc.name != reg.name)
		out.push_back("class name \"" + doc.name + "\", registered \"" + reg.name + "\"");
	if (doc.inherits != reg.parent)
		out.push_back("inherits \"" + doc.inherits + "\", registered \"" + reg.parent + "\"");

	// Points into doc.methods. For a name documented twice the first entry stays and is the one
	// compared below; the second is only reported as a duplicate.
	std::map<std::string, const DocMethod *> documented;
	for (const DocMethod &m : doc.methods) {
		if (!documented.emplace(m.name, &m).second)
			out.push_back(m.name + ": documented twice");
	}
	// The engine's doc tool writes methods in name order.
	for (std::size_t k = 1; k < doc.methods.size(); ++k) {
		// Comparing neighbours is enough to detect unsorted names. Equal names pass here because
		// the loop above has already reported them.
		if (doc.methods[k - 1].name > doc.methods[k].name)
			out.push_back(doc.methods[k].name + ": out of name order after " + doc.methods[k - 1].name);
	}

	std::set<std::string> registered;
	for (const host::MethodRecord &m : reg.methods) {
		registered.insert(m.name);
		const auto it = documented.find(m.name);
		if (it == documented.end()) {
			out.push_back(m.name + ": registered but not documented");
			continue;
		}
		const DocMethod &d = *it->second;
		if (d.qualifiers != qualifiers_of(m))
			out.push_back(m.name + ": qualifiers \"" + d.qualifiers + "\", registered \"" + qualifiers_of(m) + "\"");
		// Three cases: no result must be documented as void; an object result may name any
		// registered class, because only the OBJECT tag is consulted here; any other type must be
		// spelled as type_name gives it.
		if (!m.has_return) {
			if (d.return_type != "void")
				out.push_back(m.name + ": returns " + d.return_type + ", registered void");
		} else if (m.return_type == godot::Variant::OBJECT) {
			if (!known(d.return_type))
				out.push_back(m.name + ": returns " + d.return_type + ", registered an object of a registered class");
		} else if (d.return_type != type_name(m.return_type)) {
			out.push_back(m.name + ": returns " + d.return_type + ", registered " + type_name(m.return_type));
		}
		if (d.params.size() != m.argument_names.size())
			out.push_back(m.name + ": " + std::to_string(d.params.size()) + " params, registered " +
					std::to_string(m.argument_names.size()));
		// The shorter length bounds the loop, so with 2 documented and 3 registered arguments the
		// count is reported once and pairs 0 and 1 are still compared. argument_types is read at
		// the same index and must run parallel to argument_names.
		for (std::size_t k = 0; k < std::min(d.params.size(), m.argument_names.size()); ++k) {
			const std::string at = m.name + ": param " + std::to_string(k);
			if (d.params[k].name != m.argument_names[k])
				out.push_back(at + " named \"" + d.params[k].name + "\", registered \"" + m.argument_names[k] + "\"");
			if (d.params[k].type != type_name(m.argument_types[k]))
				out.push_back(at + " of type " + d.params[k].type + ", registered " + type_name(m.argument_types[k]));
		}
	}
	// The reverse direction: the loop above starts from registered methods and cannot notice a
	// documented name that has no registration.
	for (const DocMethod &d : doc.methods) {
		if (!registered.count(d.name))
			out.push_back(d.name + ": documented but not registered");
	}

	// Cross-references in the texts must name what exists: [param p] an
	// argument of the method, [method m] or [method Class.m] a registered method.
	const auto method_exists = [&](const std::string &ref) {
		// A reference without a dot is looked up in this class. "TalmorNoiseNative.unit_hash"
		// splits at the dot into a class for known and a method name; an unknown class gives null
		// and counts as a missing method.
		const auto dot = ref.find('.');
		const host::ClassRecord *cls = dot == std::string::npos ? &reg : known(ref.substr(0, dot));
		return cls && cls->find_method(dot == std::string::npos ? ref : ref.substr(dot + 1)) != nullptr;
	};
	const std::regex method_ref(R"(\[method ([A-Za-z0-9_.]+)\])");
	const std::regex param_ref(R"(\[param ([A-Za-z0-9_]+)\])");
	const auto check_methods = [&](const std::string &where, const std::string &text) {
		for (std::sregex_iterator it(text.begin(), text.end(), method_ref), end; it != end; ++it) {
			if (!method_exists((*it)[1]))
				out.push_back(where + ": [method " + (*it)[1].str() + "] names no registered method");
		}
	};
	// The joined string is a temporary that lives until the call returns, long enough for the
	// regex iterators pointing into it.
	check_methods("class description", doc.brief + doc.description);
	for (const DocMethod &d : doc.methods) {
		check_methods(d.name, d.description);
		// Params are checked against the documented names of the same method; whether those names
		// match the registration was settled above.
		for (std::sregex_iterator it(d.description.begin(), d.description.end(), param_ref), end; it != end; ++it) {
			const std::string p = (*it)[1];
			if (std::none_of(d.params.begin(), d.params.end(), [&](const DocParam &q) { return q.name == p; }))
				out.push_back(d.name + ": [param " + p + "] is not one of its params");
		}
	}
	return out;
}

std::string joined(const std::vector<std::string> &lines) {
	std::string s;
	for (const std::string &l : lines)
		s += "\n  " + l;
	return s;
}

class ClassReference : public test_support::LoadedLibrary<test_support::TerrainLibrary> {
protected:
	// Null for an unknown name. Being static, it can also be handed to differences as its lookup
	// function without an object.
	static const host::ClassRecord *registered(const std::string &name) {
		return host::Engine::get().find_class(name);
	}
	// All differences of one reference text from the class its file names.
	static std::vector<std::string> check(const std::string &class_name, const std::string &text) {
		std::vector<std::string> problems;
		const DocClass doc = parse_doc(text, problems);
		const host::ClassRecord *reg = registered(class_name);
		if (!reg) {
			problems.push_back(class_name + " is not registered");
			return problems;
		}
		// Comparing an incomplete record would bury the cause: after unreadable XML, each
		// registered method would be listed as undocumented.
		if (!problems.empty())
			return problems;
		return differences(*reg, doc, registered);
	}
	// Returns the file's text by value, so a test can edit it without touching the file on disk.
	static std::string reference(const std::string &class_name) {
		return test_support::read_text(kDocClasses / (class_name + ".xml"));
	}
};

TEST_F(ClassReference, OneFilePerRegisteredClass) {
	std::set<std::string> files;
	for (const auto &entry : fs::directory_iterator(kDocClasses)) {
		if (entry.path().extension() == ".xml")
			files.insert(entry.path().stem().string());
	}
	const std::vector<std::string> names = host::Engine::get().class_names();
	// Comparing sets catches both directions, a class without a file and a file without a class.
	EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), files);
	// The fixed count fails when both sides are empty, and also when a name is listed twice, which
	// the set would hide. It has to change along with the number of registered classes.
	EXPECT_EQ(4u, names.size());
}

TEST_F(ClassReference, EveryReferenceMatchesItsRegistration) {
	for (const std::string &name : host::Engine::get().class_names()) {
		SCOPED_TRACE(name);
		const std::vector<std::string> diffs = check(name, reference(name));
		EXPECT_TRUE(diffs.empty()) << "doc_classes/" << name << ".xml differs from the registration:" << joined(diffs);
	}
}

// The check itself: each kind of drift, made by editing a copy of a real
// reference file, must be reported.
TEST_F(ClassReference, EveryKindOfDriftIsReported) {
	struct Case {
		const char *what;
		const char *cls;
		std::string from; // first occurrence replaced
		std::string to;
		// A substring of one report is enough, since an edit can cause several: renaming raw_jet
		// to raw_jet2 leaves one method undocumented and another unregistered.
		const char *expect; // a substring of some reported difference
	};
	// The expected report names the method that owns the first match, so the first float return in
	// TalmorNoiseNative.xml must belong to unit_hash. A new method sorted ahead of it with the
	// same return type would take the edit and make the expectation wrong.
	const Case cases[] = {
		{ "argument renamed", "TalmorTerrainNative", "name=\"x0\"", "name=\"x_start\"", "param 0 named \"x_start\"" },
		{ "arguments swapped", "TalmorNoiseNative",
				"<param index=\"4\" name=\"seed\" type=\"int\" />\n\t\t\t<param index=\"5\" name=\"gradients\"",
				"<param index=\"4\" name=\"gradients\" type=\"int\" />\n\t\t\t<param index=\"5\" name=\"seed\"",
				"noise_legacy: param 4 named \"gradients\"" },
		{ "argument dropped", "TalmorOwnerKernelCR53", "\t\t\t<param index=\"2\" name=\"t\" type=\"float\" />\n", "",
				"lerp: 2 params, registered 3" },
		{ "argument added", "TalmorCanonicalRuns", "<param index=\"1\" name=\"z\" type=\"float\" />",
				"<param index=\"1\" name=\"z\" type=\"float\" /><param index=\"2\" name=\"y\" type=\"float\" />",
				"scalar_packet: 3 params, registered 2" },
		{ "argument type", "TalmorOwnerKernelCR53", "name=\"owner_id\" type=\"int\"", "name=\"owner_id\" type=\"float\"",
				"param 4 of type float, registered int" },
		{ "index out of order", "TalmorTerrainNative", "<param index=\"1\" name=\"province_scale\"",
				"<param index=\"2\" name=\"province_scale\"", "has index \"2\"" },
		{ "return type", "TalmorNoiseNative", "<return type=\"float\" />", "<return type=\"int\" />",
				"unit_hash: returns int, registered float" },
		{ "void return", "TalmorCanonicalRuns", "<return type=\"void\" />", "<return type=\"bool\" />",
				"end_pull: returns bool, registered void" },
		{ "object return", "TalmorTerrainNative", "<return type=\"TalmorCanonicalRuns\" />",
				"<return type=\"TalmorRuns\" />", "open_canonical_runs: returns TalmorRuns" },
		{ "const mark lost", "TalmorOwnerKernelCR53", "<method name=\"identity\" qualifiers=\"const\">",
				"<method name=\"identity\">", "identity: qualifiers \"\", registered \"const\"" },
		{ "const mark added", "TalmorCanonicalRuns", "<method name=\"next_run\">",
				"<method name=\"next_run\" qualifiers=\"const\">", "next_run: qualifiers \"const\"" },
		{ "static mark lost", "TalmorTerrainNative", "<method name=\"reclaim_allocator\" qualifiers=\"static\">",
				"<method name=\"reclaim_allocator\">", "registered \"static\"" },
		{ "static for const", "TalmorNoiseNative", "<method name=\"noise_jet\" qualifiers=\"const\">",
				"<method name=\"noise_jet\" qualifiers=\"static\">", "noise_jet: qualifiers \"static\"" },
		{ "method missing", "TalmorTerrainNative", "<method name=\"raw_jet\">", "<method name=\"raw_jet2\">",
				"raw_jet: registered but not documented" },
		{ "method not registered", "TalmorOwnerKernelCR53", "<method name=\"warp\">", "<method name=\"warp_all\">",
				"warp_all: documented but not registered" },
		{ "method twice", "TalmorOwnerKernelCR53", "<method name=\"unwarp\">", "<method name=\"warp\">",
				"warp: documented twice" },
		{ "parent class", "TalmorNoiseNative", "inherits=\"RefCounted\"", "inherits=\"Object\"", "inherits \"Object\"" },
		{ "class name", "TalmorCanonicalRuns", "<class name=\"TalmorCanonicalRuns\"", "<class name=\"TalmorRuns\"",
				"class name \"TalmorRuns\"" },
		{ "unknown [param]", "TalmorTerrainNative", "[param spacing] finite", "[param step] finite",
				"raw_row: [param step] is not one of its params" },
		{ "unknown [method]", "TalmorCanonicalRuns", "[method end_pull].", "[method stop_pull].",
				"[method stop_pull] names no registered method" },
		{ "unknown [method Class.m]", "TalmorOwnerKernelCR53", "[method TalmorNoiseNative.unit_hash]",
				"[method TalmorNoiseNative.hash]", "[method TalmorNoiseNative.hash]" },
		{ "empty description", "TalmorCanonicalRuns",
				"Ends a pull: switches the planes cache off and forgets its contents. It changes nothing else, has no result and "
				"cannot fail.",
				"", "end_pull: no description" },
		{ "broken markup", "TalmorNoiseNative", "</methods>", "</method>", "not well-formed" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string text = reference(c.cls);
		const auto at = text.find(c.from);
		// A case whose text has gone from the reference would test nothing, and replace at npos
		// would throw. The assertion ends the whole test, so later cases do not run until the
		// stale one is updated.
		ASSERT_NE(std::string::npos, at) << "the case's text is not in " << c.cls << ".xml";
		text.replace(at, c.from.size(), c.to);
		const std::vector<std::string> diffs = check(c.cls, text);
		// Further differences are accepted, as long as the expected one is among them.
		EXPECT_TRUE(std::any_of(diffs.begin(), diffs.end(),
				[&](const std::string &d) { return d.find(c.expect) != std::string::npos; }))
				<< "expected a difference containing \"" << c.expect << "\", got:" << joined(diffs);
	}
}

} // namespace
