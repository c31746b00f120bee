// The owner kernel when memory runs out: an allocation refused at any point of
// a configuration or a query becomes the kernel's lasting failure (or, for the
// configuration's final answer, leaves a healthy configured kernel), and the
// arithmetic scope is closed afterwards.

#include "owner/cr53/talmor_owner_kernel_cr53.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "owner/cr53/scope.hpp"

namespace {
// Counts allocations down while positive; the one that reaches zero fails.
thread_local long countdown = 0;
} // namespace

void *operator new(std::size_t p_size) {
	if (countdown > 0 && --countdown == 0) {
		throw std::bad_alloc();
	}
	if (void *p = std::malloc(p_size ? p_size : 1)) {
		return p;
	}
	throw std::bad_alloc();
}
// The pair replaces the library's new and delete, so malloc and free match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept {
	std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
	std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using godot::Dictionary;
using godot::String;

std::string text(const godot::Variant &v) {
	return static_cast<String>(v).std_str();
}

// Runs `call` on fresh kernels with the 1st, 2nd, ... allocation refused until
// one run allocates less than that; answers how many runs hit a refusal.
int sweep(bool p_configure_first, const std::function<Dictionary(TalmorOwnerKernelCR53 &)> &p_call) {
	for (long n = 1;; ++n) {
		TalmorOwnerKernelCR53 k;
		if (p_configure_first) {
			EXPECT_TRUE(static_cast<bool>(k.configure(3, 16000.0)["ok"]));
		}
		Dictionary d;
		bool escaped = false;
		countdown = n;
		try {
			d = p_call(k);
		} catch (const std::bad_alloc &) {
			escaped = true;
		}
		const bool refused = countdown == 0;
		countdown = 0;
		EXPECT_FALSE(owner_cr53::active) << "allocation " << n;
		const Dictionary id = k.identity();
		if (!refused) {
			EXPECT_TRUE(static_cast<bool>(d["ok"]));
			return static_cast<int>(n - 1);
		}
		if (escaped) {
			// Only the configuration's final identity answer lies outside its catch.
			EXPECT_FALSE(p_configure_first) << "allocation " << n;
			EXPECT_TRUE(static_cast<bool>(id["configured"]));
			EXPECT_EQ(text(id["failure"]), "");
			continue;
		}
		EXPECT_EQ(d.size(), 2) << "allocation " << n;
		EXPECT_EQ(text(d["reason"]), "std::bad_alloc") << "allocation " << n;
		EXPECT_EQ(text(id["failure"]), "std::bad_alloc") << "allocation " << n;
		EXPECT_EQ(text(k.lerp(0.0, 1.0, 0.5)["reason"]), "std::bad_alloc");
	}
}

TEST(KernelAllocation, EveryRefusalIsTheLastingFailure) {
	const godot::PackedFloat64Array a{ 100.0, 200.0 }, b{ 300.0, 250.0 };
	EXPECT_GT(sweep(false, [](TalmorOwnerKernelCR53 &k) { return k.configure(3, 16000.0); }), 2);
	EXPECT_GT(sweep(false, [](TalmorOwnerKernelCR53 &k) { return k.configure_bin_union(3, 16000.0); }), 2);
	EXPECT_GT(sweep(true, [](TalmorOwnerKernelCR53 &k) { return k.site(4, -2); }), 2);
	const Dictionary origin = TalmorOwnerKernelCR53::site_value({ 0, 0, 0, 0.06, 0.0, 0.0814 });
	EXPECT_GT(sweep(true, [&](TalmorOwnerKernelCR53 &k) { return k.planes(origin); }), 24);
	EXPECT_GT(sweep(true, [&](TalmorOwnerKernelCR53 &k) { return k.enclose_span(a, b, 0.0, 1.0, 0); }), 2);
}

TEST(KernelAllocation, BinUnionCertificationRefusals) {
	const godot::PackedFloat64Array a{ 100.0, 200.0 }, b{ 300.0, 250.0 };
	EXPECT_GT(sweep(false, [&](TalmorOwnerKernelCR53 &k) {
		Dictionary c = k.configure_bin_union(3, 16000.0);
		if (!static_cast<bool>(c["ok"]))
			return c;
		return k.enclose_bin_union(a, b, 0.0, 1.0, 0);
	}),
			10);
}

} // namespace
