// The exact owner model against the f64 model: equal bit for bit when the f64
// model's sine, cosine and pow(d, 2.0) are correctly rounded, and with the C
// library's equal except where that library misrounds one of the calls.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "cr53_support.hpp"
#include "owner/cr53/owner.hpp"
#include "owner/cr53/scope.hpp"
#include "owner/owner_f64.hpp"

using namespace owner_cr53;
using namespace cr53_test;

namespace {

// Sine, cosine and the square pow(d, 2.0) for the f64 model: the C library's,
// with every call that the C library rounds differently from MPFR counted, or
// MPFR's correctly rounded ones.
Arithmetic *g_exact = nullptr;
// Set to zero before each run with the C library's functions, so it counts the misrounded calls of
// that one run.
int g_misrounded = 0;
int g_misrounded_pow = 0; // over the whole run

// The f64 model passes operands as an array of pointers and receives the result through r, so
// operands must be read back as doubles.
double arg0(const void *const *p) {
	return *static_cast<const double *>(p[0]);
}
// Needs g_exact to point at a live Arithmetic and a Scope to be active, as arranged in the loop of
// the comparison test.
double correct(Op op, double a) {
	return g_exact->eval(op, a, 0.0, MPFR_RNDN);
}
// Hands back the C library's result unchanged and only counts the disagreement. The comparison is
// by bits, so a wrong sign of zero counts as well.
void checked_sin(void *r, const void *const *p, int32_t) {
	const double a = arg0(p), got = std::sin(a);
	g_misrounded += bits(got) != bits(correct(Op::sin, a));
	*static_cast<double *>(r) = got;
}
void checked_cos(void *r, const void *const *p, int32_t) {
	const double a = arg0(p), got = std::cos(a);
	g_misrounded += bits(got) != bits(correct(Op::cos, a));
	*static_cast<double *>(r) = got;
}
void checked_pow(void *r, const void *const *p, int32_t) {
	const double a = arg0(p), y = *static_cast<const double *>(p[1]), got = std::pow(a, y);
	// Only the square has a correctly rounded reference here, so a call with any other exponent
	// counts as misrounded without being evaluated by MPFR.
	const bool wrong = y != 2.0 || bits(got) != bits(correct(Op::pow2, a));
	g_misrounded += wrong;
	g_misrounded_pow += wrong;
	*static_cast<double *>(r) = got;
}
void exact_sin(void *r, const void *const *p, int32_t) {
	*static_cast<double *>(r) = correct(Op::sin, arg0(p));
}
void exact_cos(void *r, const void *const *p, int32_t) {
	*static_cast<double *>(r) = correct(Op::cos, arg0(p));
}
void exact_pow(void *r, const void *const *p, int32_t) {
	// An exponent other than 2.0 yields NaN instead of a result that could pass unchecked.
	const double a = arg0(p);
	*static_cast<double *>(r) = *static_cast<const double *>(p[1]) == 2.0 ? correct(Op::pow2, a) : NAN;
}

// Starts from the C library's table, so the utilities other than these three stay the same in both
// f64 owners.
owner_f64::Utilities with(owner_f64::UtilityFn s, owner_f64::UtilityFn c, owner_f64::UtilityFn pw) {
	owner_f64::Utilities u = owner_f64::Utilities::c_library();
	u.sin = s;
	u.cos = c;
	u.pow = pw;
	return u;
}

// Doubles are compared by bits: 0.0 and -0.0 count as different, which == would hide.
bool same(const Site &a, const owner_f64::Site &b) {
	return a.id == b.id && a.ix == b.ix && a.iz == b.iz && bits(a.x) == bits(b.x) && bits(a.z) == bits(b.z) &&
			bits(a.weight) == bits(b.weight);
}

// Compares one exact value with the f64 model twice: with correctly rounded
// sine, cosine and square (must match) and with the C library's (may differ
// only when one of its calls was misrounded).
class CrossCheck {
public:
	// The exact callable takes no argument, while the f64 callable takes the model, so the same
	// expression runs on cr and then on libm.
	template <class Exact, class F64>
	void value(const char *what, Exact exact, F64 f64) {
		const auto e = exact();
		const auto c = f64(cr);
		// The reset has to sit directly before the libm run; otherwise misrounded calls from an
		// earlier value could excuse a mismatch in this one.
		g_misrounded = 0;
		const auto l = f64(libm);
		++compared;
		// A failed ASSERT returns from this method only, so the calling test goes on to its next
		// value.
		ASSERT_TRUE(equal(e, c)) << what << " differs from the f64 model with correctly rounded functions";
		if (!equal(e, l)) {
			++libm_mismatches;
			ASSERT_GT(g_misrounded, 0) << what << " differs while the C library rounded every call correctly";
		}
	}

	// The test fills these two by brace initialisation in declaration order. They have the same
	// type, so swapping them would still compile but exchange the two roles.
	owner_f64::Owner cr, libm;
	int compared = 0, libm_mismatches = 0;

private:
	static bool equal(double a, double b) { return bits(a) == bits(b); }
	static bool equal(const Site &a, const owner_f64::Site &b) { return same(a, b); }
	static bool equal(const Warped &a, const owner_f64::Warped &b) {
		return bits(a.u) == bits(b.u) && bits(a.v) == bits(b.v);
	}
	// Covers the normal and the limit of each plane; separation and other are checked in the tests
	// further down.
	static bool equal(const std::array<Plane, 24> &a, const owner_f64::Planes &b) {
		for (std::size_t k = 0; k < 24; ++k) {
			if (bits(a[k].nx) != bits(b[k].nx) || bits(a[k].nz) != bits(b[k].nz) ||
					bits(a[k].limit) != bits(b[k].limit))
				return false;
		}
		return true;
	}
};

} // namespace

TEST(Cr53Owner, EqualsTheF64ModelBitForBit) {
	CR53_REQUIRE_MPFR();
	std::mt19937_64 rng(0x0c53);
	auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
	// Draws from -r to r inclusive: for r = 3 the remainder is 0 to 6, and subtracting 3 gives -3
	// to 3.
	auto index = [&](std::int64_t r) { return static_cast<std::int64_t>(rng() % (2 * r + 1)) - r; };
	const std::int64_t seeds[] = { 0,
		12345,
		-998999599539182717LL,
		7,
		static_cast<std::int64_t>(rng()),
		static_cast<std::int64_t>(rng()) };
	int total = 0, mismatches = 0;
	for (std::size_t n = 0; n < std::size(seeds); ++n) {
		const double size = n == 0 ? 32000.0 : uniform(8000.0, 32000.0);
		// The phase starts at 0.0 and is set below, because kernel_phase takes the owner itself as
		// its argument.
		Owner exact(seeds[n], size, 0.0);
		Scope scope;
		g_exact = &exact.arithmetic;
		// Half the configurations use the kernel's own phase, the others any phase.
		exact.phase = n % 2 == 0 ? kernel_phase(exact) : uniform(0.0, 6.283185307179586);
		// Must follow the assignment of exact.phase, since both f64 owners receive its value in
		// their constructors.
		CrossCheck check{
			owner_f64::Owner(with(exact_sin, exact_cos, exact_pow), seeds[n], size, exact.phase),
			owner_f64::Owner(with(checked_sin, checked_cos, checked_pow), seeds[n], size, exact.phase)
		};
		for (int k = 0; k < 400; ++k) {
			// Near the origin, in the bulk and at the ends of the index range.
			std::int64_t ix = index(3), iz = index(3);
			if (k % 3 == 1)
				ix = index(100000), iz = index(100000);
			if (k % 10 == 2)
				ix = k % 20 ? 2147483647 - index(2) - 2 : -2147483648LL + index(2) + 2;
			check.value(
					"site", [&] { return exact.site(ix, iz); }, [&](auto &m) { return m.site(ix, iz); });
			// Every fourth point sits close to a continental cell edge.
			const double x = uniform(-1e4, 1e4);
			// Shifting the index by one half puts z within 1e-9 of an edge: index 1 gives about
			// 6.283185307179586. There a tiny rounding difference can decide which cell is chosen,
			// and the models must still agree.
			const double z =
					k % 4 ? uniform(-1e4, 1e4)
						  : (static_cast<double>(index(100)) - 0.5) * 12.566370614359172 + uniform(-1e-9, 1e-9);
			check.value(
					"continental", [&] { return exact.continental(x, z); },
					[&](auto &m) { return m.continental(x, z); });
			const double wx = k % 5 ? uniform(-1e6, 1e6) : uniform(-6.8e10, 6.8e10);
			const double wz = k % 5 ? uniform(-1e6, 1e6) : uniform(-6.8e10, 6.8e10);
			check.value(
					"warp", [&] { return exact.warp(wx, wz); }, [&](auto &m) { return m.warp(wx, wz); });
			const Site s = exact.site(index(50), index(50));
			// Both models get the same site values, so a difference in potential or planes cannot
			// come from the site computation.
			const owner_f64::Site fs{ s.id, s.ix, s.iz, s.x, s.z, s.weight };
			const double u = s.x + uniform(-1.5, 1.5), v = s.z + uniform(-1.5, 1.5);
			check.value(
					"potential", [&] { return exact.potential(s, u, v); },
					[&](auto &m) { return m.potential(fs, u, v); });
			if (k % 5 == 0) {
				check.value(
						"planes", [&] { return exact.planes(s); }, [&](auto &m) { return m.planes(fs); });
			}
		}
		total += check.compared;
		mismatches += check.libm_mismatches;
		// The pointer refers into exact, which is destroyed at the end of this pass.
		g_exact = nullptr;
	}
	// Each seed compares 4 values in each of 400 passes and the planes in 80 of them, 1680 in all.
	// Six seeds make 10080, so hardly any comparison may be dropped.
	EXPECT_GT(total, 10000);
	// The number of mismatches depends on the C library in use, so it is reported and not
	// asserted.
	RecordProperty("libm_mismatches", mismatches);
	std::printf(
			"compared %d values; %d differ through a misrounded C library sine, cosine or pow "
			"(%d misrounded pow calls seen)\n",
			total, mismatches, g_misrounded_pow);
}

TEST(Cr53Owner, SitesPlanesAndFloors) {
	CR53_REQUIRE_MPFR();
	Owner o(12345, 16000.0, 0.0);
	Scope scope;
	// The site at index (0, 0) is the same for different seeds, sizes and phases.
	for (std::int64_t seed : { 0LL, 12345LL, -1LL }) {
		Owner any(seed, 8000.0, 1.0);
		const Site origin = any.site(0, 0);
		EXPECT_EQ(origin.id, 0);
		EXPECT_EQ(origin.x, 0.06);
		EXPECT_EQ(bits(origin.z), bits(0.0));
		EXPECT_EQ(origin.weight, 0.0814);
	}
	// Indices must fit a signed 32-bit integer. These two lie one step beyond either end, while
	// corner_site below uses both ends themselves.
	EXPECT_EQ(reason_of([&] { o.site(2147483648LL, 0); }), "owner_id_domain");
	EXPECT_EQ(reason_of([&] { o.site(0, -2147483649LL); }), "owner_id_domain");
	const Site corner_site = o.site(-2147483648LL, 2147483647);
	// The id holds ix in its upper 32 bits and iz in its lower 32, so ix = -2147483648 gives
	// 0x80000000 and iz = 2147483647 gives 0x7fffffff. A negative ix therefore makes the id
	// negative.
	EXPECT_EQ(corner_site.id, static_cast<std::int64_t>(0x800000007fffffffULL));
	EXPECT_LT(o.site(-1, 5).id, 0);

	// Rounds toward minus infinity, where a plain integer cast would give 0.
	EXPECT_EQ(o.floor(-0.5), -1);
	EXPECT_EQ(o.floor(2147483647.5), 2147483647);
	EXPECT_EQ(o.floor(-2147483648.0), -2147483648LL);
	EXPECT_EQ(reason_of([&] { o.floor(2147483648.0); }), "owner_stencil_domain");
	EXPECT_EQ(reason_of([&] { o.floor(NAN); }), "owner_stencil_domain");
	EXPECT_EQ(reason_of([&] { o.floor(-INFINITY); }), "owner_stencil_domain");
	// At the edge spacing of 12.566370614359172 used above, 3e10 lies about 2.39e9 cells out,
	// beyond 2147483647.
	EXPECT_EQ(reason_of([&] { o.continental(3e10, 0.0); }), "owner_stencil_domain");
	// The reason is the evaluator's and not floor's, so the arithmetic rejects the NaN before a
	// cell index is formed.
	EXPECT_EQ(reason_of([&] { o.continental(NAN, 0.0); }), "owner_kernel_nonfinite_input");
	EXPECT_EQ(reason_of([&] { o.warp(INFINITY, 0.0); }), "owner_kernel_nonfinite_input");

	// Opposite corners of a cell carry opposite values. The third line checks that two unrelated
	// corners are not tied in this way.
	EXPECT_EQ(o.corner(0, 1), -o.corner(1, 0));
	EXPECT_EQ(o.corner(1, 1), -o.corner(0, 0));
	EXPECT_NE(o.corner(-1, 0), -o.corner(2, 1));

	// Planes: the 5x5 neighbours in order, unit normals, and separations that
	// are the distances between the sites.
	const Site s = o.site(3, -4);
	const auto ps = o.planes(s);
	std::size_t k = 0;
	// The order is dz outside and dx inside, with the site itself skipped: for site (3, -4), entry
	// 0 is neighbour (1, -6) and entry 23 is (5, -2).
	for (std::int64_t dz = -2; dz <= 2; ++dz) {
		for (std::int64_t dx = -2; dx <= 2; ++dx) {
			if (dx == 0 && dz == 0)
				continue;
			const Site n = o.site(3 + dx, -4 + dz);
			EXPECT_EQ(ps[k].other, n.id);
			EXPECT_NEAR(std::hypot(ps[k].nx, ps[k].nz), 1.0, 1e-15);
			EXPECT_NEAR(ps[k].separation, std::hypot(n.x - s.x, n.z - s.z), 1e-14);
			// On the bisector the two potentials agree.
			const double u = s.x + ps[k].nx * ps[k].limit, v = s.z + ps[k].nz * ps[k].limit;
			// The limit is the distance from s along the normal to the bisector. The test point
			// and both potentials are rounded, hence a tolerance instead of equality.
			EXPECT_NEAR(o.potential(s, u, v), o.potential(n, u, v), 1e-12);
			++k;
		}
	}
	// The site itself is valid, but its neighbour two columns on would have ix = 2147483648.
	EXPECT_EQ(reason_of([&] { o.planes(o.site(2147483646, 0)); }), "owner_id_domain");
}

TEST(Cr53Owner, NeedsAnArmedScope) {
	Owner o(1, 8000.0, 0.0);
	EXPECT_EQ(reason_of([&] { o.site(1, 1); }), "owner_kernel_scope_missing");
	EXPECT_EQ(reason_of([&] { o.warp(1.0, 1.0); }), "owner_kernel_scope_missing");
	EXPECT_EQ(reason_of([&] { o.potential(Site{}, 0.0, 0.0); }), "owner_kernel_scope_missing");
}

// The kernel's model-level answers in the reference vectors: sites, weights,
// warps, unit hashes, potentials, planes and the exact lookup built from them.
TEST(Cr53Owner, ReproducesTheKernelVectors) {
	CR53_REQUIRE_MPFR();
	const auto calls = cr53_test::kernel_vectors();
	// Stops with a clear message when no vectors were loaded, since the loop below would then
	// check nothing.
	ASSERT_FALSE(calls.empty()) << "no kernel vectors in " TALMOR_TEST_DATA "/vectors";
	using cr53_test::real;
	using nlohmann::json;
	cr53_test::VectorOwners owners;
	Scope scope;
	auto site_of = [](const json &d) {
		return Site{ d.at("id").get<std::int64_t>(),
			d.at("ix").get<std::int64_t>(),
			d.at("iz").get<std::int64_t>(),
			real(d.at("x")),
			real(d.at("z")),
			real(d.at("weight")) };
	};
	// ix and iz are not compared separately because the id is built from both.
	auto expect_site = [](const json &d, const Site &s, std::size_t line) {
		EXPECT_EQ(d.at("id").get<std::int64_t>(), s.id) << line;
		EXPECT_EQ(bits(real(d.at("x"))), bits(s.x)) << line;
		EXPECT_EQ(bits(real(d.at("z"))), bits(s.z)) << line;
		EXPECT_EQ(bits(real(d.at("weight"))), bits(s.weight)) << line;
	};
	int checked = 0;
	for (const auto &c : calls) {
		Owner &o = owners.of(c);
		const json &a = c.args;
		const bool ok = c.result.value("ok", false);
		// Holds the expected value of a successful call or the expected reason of a failed one. A
		// result without an ok field counts as failed.
		const json want = ok ? c.result.value("value", json()) : json(c.result.at("reason"));
		std::string why;
		if (c.method == "site") {
			Site s;
			why = reason_of([&] { s = o.site(a[0].get<std::int64_t>(), a[1].get<std::int64_t>()); });
			if (ok) {
				expect_site(want, s, c.line);
			}
		} else if (c.method == "continental") {
			double w = 0.0;
			why = reason_of([&] { w = o.continental(real(a[0]), real(a[1])); });
			if (ok) {
				EXPECT_EQ(bits(real(want)), bits(w)) << c.line;
			}
		} else if (c.method == "warp") {
			Warped w;
			why = reason_of([&] { w = o.warp(real(a[0]), real(a[1])); });
			if (ok) {
				EXPECT_EQ(bits(real(want.at("packed_f64")[0])), bits(w.u)) << c.line;
				EXPECT_EQ(bits(real(want.at("packed_f64")[1])), bits(w.v)) << c.line;
			}
		} else if (c.method == "unit") {
			double u = 0.0;
			why = reason_of([&] {
				u = o.unit(a[0].get<std::int64_t>(), a[1].get<std::int64_t>(), a[2].get<std::int64_t>());
			});
			if (ok) {
				EXPECT_EQ(bits(real(want)), bits(u)) << c.line;
			}
		} else if (c.method == "potential" && ok) {
			// The site comes from the vector and is not recomputed, so this checks potential
			// alone. Failed potential and planes calls reach the final else and are skipped.
			EXPECT_EQ(bits(real(want)), bits(o.potential(site_of(a[0]), real(a[1]), real(a[2])))) << c.line;
		} else if (c.method == "planes" && ok) {
			const auto ps = o.planes(site_of(a[0]));
			// Checked before the loop, which indexes 24 entries.
			ASSERT_EQ(want.size(), 24u) << c.line;
			for (std::size_t k = 0; k < 24; ++k) {
				EXPECT_EQ(bits(real(want[k].at("nx"))), bits(ps[k].nx)) << c.line;
				EXPECT_EQ(bits(real(want[k].at("nz"))), bits(ps[k].nz)) << c.line;
				EXPECT_EQ(bits(real(want[k].at("limit"))), bits(ps[k].limit)) << c.line;
				EXPECT_EQ(bits(real(want[k].at("separation"))), bits(ps[k].separation)) << c.line;
				EXPECT_EQ(want[k].at("other").get<std::int64_t>(), ps[k].other) << c.line;
			}
		} else if (c.method == "lookup") {
			// The exact twin of the f64 lookup, from the model's operations.
			auto add = [&](double x, double y) { return o.arithmetic.eval(Op::add, x, y, MPFR_RNDN); };
			Site best_site;
			Warped w;
			// Starting at infinity lets the first finite potential become the best.
			double best = HUGE_VAL;
			why = reason_of([&] {
				// A true third argument means the coordinates are already warped and are used as
				// they are.
				w = a[2].get<bool>() ? Warped{ real(a[0]), real(a[1]) } : o.warp(real(a[0]), real(a[1]));
				// Adding 0.5 before floor picks the nearest index: u = 2.6 becomes 3.1 and then 3,
				// so columns 2 to 4 are searched. The sum goes through the evaluator to fix its
				// rounding.
				const std::int64_t cx = o.floor(add(w.u, 0.5)), cz = o.floor(add(w.v, 0.5));
				for (std::int64_t iz = cz - 1; iz <= cz + 1; ++iz) {
					for (std::int64_t ix = cx - 1; ix <= cx + 1; ++ix) {
						const Site s = o.site(ix, iz);
						const double p = o.potential(s, w.u, w.v);
						// On equal potentials the smaller id wins, so the result does not depend
						// on the order of the search.
						if (p < best || (p == best && s.id < best_site.id)) {
							best_site = s;
							best = p;
						}
					}
				}
			});
			if (ok) {
				expect_site(want, best_site, c.line);
				EXPECT_EQ(bits(real(want.at("potential"))), bits(best)) << c.line;
				EXPECT_EQ(bits(real(want.at("u"))), bits(w.u)) << c.line;
				EXPECT_EQ(bits(real(want.at("v"))), bits(w.v)) << c.line;
			}
		} else {
			// Skips the count as well, so checked covers only the calls handled above.
			continue;
		}
		// A failure the model itself raises must carry the expected reason.
		if (!ok && !why.empty()) {
			EXPECT_EQ(why, want.get<std::string>()) << c.line;
		}
		if (ok) {
			EXPECT_EQ(why, "") << c.line;
		}
		++checked;
	}
	// Guards against vectors that load but mostly fall into the skipped kinds.
	EXPECT_GT(checked, 140);
}
