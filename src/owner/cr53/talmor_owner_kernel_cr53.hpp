#pragma once
// TalmorOwnerKernelCR53: the exact owner model for scripts. One object holds at
// most one owner (a seed and an owner size), computes every query in correctly
// rounded binary64 inside an arithmetic scope, and answers with a Dictionary.
//
// The object serves only the thread that created it: its MPFR working numbers
// are scratch shared by every query. Its first failure is kept for ever and
// answers every later call, so a script can never read a value computed after
// something went wrong.

#include <pthread.h>

#include <cstdint>
#include <memory>

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/packed_float64_array.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/variant.hpp>

#include "owner/cr53/owner.hpp"

class TalmorOwnerKernelCR53 : public godot::RefCounted {
	GDCLASS(TalmorOwnerKernelCR53, godot::RefCounted)

public:
	TalmorOwnerKernelCR53();

	godot::Dictionary configure(int64_t seed, double size_m);
	godot::Dictionary configure_bin_union(int64_t seed, double size_m);
	godot::Dictionary identity() const;

	godot::Dictionary lerp(double a, double b, double t);
	godot::Dictionary scalar(const godot::String &operation, double a, double b);
	godot::Dictionary unit(int64_t x, int64_t z, int64_t salt);
	godot::Dictionary continental(double x, double z);
	godot::Dictionary site(int64_t x, int64_t z);
	godot::Dictionary warp(double x, double z);
	godot::Dictionary unwarp(double x, double z);
	godot::Dictionary jacobian(double x, double z);
	godot::Dictionary lookup(double x, double z, bool warped);
	godot::Dictionary potential(const godot::Dictionary &site, double u, double v);
	godot::Dictionary planes(const godot::Dictionary &site);
	godot::Dictionary clearance(const godot::Array &planes, double u, double v);
	godot::Dictionary enclose_span(const godot::PackedFloat64Array &a, const godot::PackedFloat64Array &b, double lo,
			double hi, int64_t owner_id);
	godot::Dictionary enclose_bin_union(const godot::PackedFloat64Array &a, const godot::PackedFloat64Array &b,
			double lo, double hi, int64_t owner_id);

	// True when a scope could arm on this thread as far as the thread's
	// floating-point state, the MPFR build and the incoming exponent range go.
	// Only reads; opens no scope.
	static bool environment_supported();

	// The site Dictionary of a site, and the site a Dictionary describes
	// (throws the reason code when it is not one).
	static godot::Dictionary site_value(const owner_cr53::Site &s);
	static owner_cr53::Site read_site(const godot::Dictionary &d);

protected:
	static void _bind_methods();

private:
	// The failure answer; on the creator thread the first code ever given is
	// recorded and is the one answered.
	godot::Dictionary bad(const godot::String &code);
	static godot::Dictionary value(const godot::Variant &v);
	// Throws unless this is the creator thread and the kernel is configured and healthy.
	void ready() const;
	bool on_creator_thread() const;
	// Builds, checks and phases a new owner; the configuration's shared steps.
	godot::Dictionary install(int64_t seed, double size_m);
	// The common frame of every query: ready, an armed scope around the body and
	// the building of its answer, and every standard exception made the failure.
	template <class Body>
	godot::Dictionary query(Body &&body);

	std::unique_ptr<owner_cr53::Owner> owner;
	godot::String failure;
	bool bin_union = false;
	pthread_t creator_thread;
};
