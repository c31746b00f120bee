/*
 * Registers each Object with the engine on construction and unregisters it on destruction, using
 * the instance id as the link between the two.
 */
#include <godot_cpp/classes/object.hpp>

#include <godot_cpp/godot.hpp>

namespace godot {

namespace {

uint64_t register_instance(Object *p_object) {
	auto fn = internal::gdextension_interface_object_register_instance;
	// Before the engine services are fetched the id is 0, which the destructor takes to mean
	// nothing was registered.
	return fn ? fn(p_object) : 0;
}

} // namespace

Object::Object() :
		instance_id_(register_instance(this)) {}

Object::Object(bool p_ref_counted) :
		instance_id_(register_instance(this)), ref_counted_(p_ref_counted) {}

Object::~Object() {
	auto fn = internal::gdextension_interface_object_unregister_instance;
	if (fn && instance_id_ != 0) {
		fn(instance_id_);
	}
}

String Object::to_string() const {
	return String("<") + get_class().string() + "#" + String::num_uint64(instance_id_) + ">";
}

} // namespace godot
