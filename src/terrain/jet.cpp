#include "terrain/jet.hpp"

namespace terrain {

// Out of line so that the hot inline paths carry no exception set-up.
void throw_lattice_index_unrepresentable() {
	throw std::domain_error("lattice_index_unrepresentable");
}

void throw_root_domain() {
	throw std::domain_error("root_domain");
}

} // namespace terrain
