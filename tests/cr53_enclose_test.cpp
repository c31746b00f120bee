// Span certification: a certified stretch must belong to its owner at every
// point the f64 model looks up; stretches across an owner boundary are never
// certified; a stretch across a bin centre change needs the bin union.

#include <cmath>
#include <random>
#include <vector>

#include "cr53_support.hpp"
#include "owner/cr53/owner.hpp"
#include "owner/cr53/scope.hpp"
#include "owner/owner_f64.hpp"

using namespace owner_cr53;
using namespace cr53_test;

namespace {

// The segment point the cursor evaluates: A + (B - A) t in binary64.
struct Segment {
	double x0, z0, x1, z1;
	double x(double t) const { return x0 + (x1 - x0) * t; }
	double z(double t) const { return z0 + (z1 - z0) * t; }
};

// One seed's exact owner next to the f64 model with the C library's functions.
struct World {
	World(std::int64_t seed, double size) :
			exact(seed, size, 0.0) {
		Scope scope;
		exact.phase = kernel_phase(exact);
		f64 = owner_f64::Owner(owner_f64::Utilities::c_library(), seed, size, exact.phase);
	}
	std::int64_t owner_at(const Segment &s, double t) const { return f64.lookup(s.x(t), s.z(t)).id; }
	// The f64 model's owner at many points of [lo, hi], or nothing when it changes.
	bool single_owner(const Segment &s, double lo, double hi, std::int64_t id, int points = 64) const {
		for (int k = 0; k <= points; ++k) {
			const double t = k == points ? hi : lo + (hi - lo) * (static_cast<double>(k) / points);
			if (owner_at(s, t) != id)
				return false;
		}
		return true;
	}
	// A parameter where the f64 owner changes between a and b (owners differ there).
	double boundary(const Segment &s, double a, double b) const {
		const std::int64_t ida = owner_at(s, a);
		for (int k = 0; k < 60; ++k) {
			const double m = 0.5 * (a + b);
			(owner_at(s, m) == ida ? a : b) = m;
		}
		return a;
	}

	Owner exact;
	owner_f64::Owner f64;
};

bool all_zero(const Enclosure &e) {
	for (const I &i : e.margin)
		if (i.lo != 0.0 || i.hi != 0.0)
			return false;
	for (const I &i : e.pow_gap)
		if (i.lo != 0.0 || i.hi != 0.0)
			return false;
	return true;
}

} // namespace

TEST(Cr53Enclose, CertifiedStretchesBelongToTheirOwnerAndBoundariesAreNeverCertified) {
	CR53_REQUIRE_MPFR();
	std::mt19937_64 rng(0xe4c1);
	auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
	int certified = 0, union_certified = 0, crossings = 0, tries = 0, near_certified = 0;
	for (std::int64_t seed : { 0LL, 12345LL, -998999599539182717LL, 99LL }) {
		World w(seed, uniform(8000.0, 32000.0));
		for (int n = 0; n < 40; ++n) {
			const double x0 = uniform(-4e5, 4e5), z0 = uniform(-4e5, 4e5);
			const double len = std::ldexp(1.0, static_cast<int>(rng() % 14) + 3); // 8 m .. 64 km
			const double ang = uniform(0.0, 6.283185307179586);
			const Segment s{ x0, z0, x0 + len * std::cos(ang), z0 + len * std::sin(ang) };
			// A stretch around a random point, claimed by the f64 owner there.
			const double c = uniform(0.0, 1.0),
						 half = std::ldexp(uniform(0.0, 1.0), -static_cast<int>(rng() % 12));
			const double lo = std::max(0.0, c - half), hi = std::min(1.0, c + half);
			const std::int64_t id = w.owner_at(s, c);
			Enclosure e;
			BinUnionEnclosure b;
			{
				Scope scope;
				e = w.exact.enclose(s.x0, s.z0, s.x1, s.z1, lo, hi, id);
				b = w.exact.enclose_bin_union(s.x0, s.z0, s.x1, s.z1, lo, hi, id);
			}
			++tries;
			if (e.certified) {
				++certified;
				ASSERT_TRUE(w.single_owner(s, lo, hi, id, 200)) << "certified stretch with another owner";
				ASSERT_TRUE(b.certified) << b.reason; // the union of one bin is that bin
			}
			if (b.certified) {
				++union_certified;
				ASSERT_TRUE(w.single_owner(s, lo, hi, id, 200))
						<< "certified union stretch with another owner";
			}
			// Around an owner boundary of the f64 model no stretch is certified.
			if (w.owner_at(s, 0.0) != w.owner_at(s, 1.0)) {
				const double tb = w.boundary(s, 0.0, 1.0);
				for (double eps : { 1e-3, 1e-7, 1e-12 }) {
					const double blo = std::max(0.0, tb - eps), bhi = std::min(1.0, tb + eps);
					for (const std::int64_t claim : { w.owner_at(s, blo), w.owner_at(s, bhi) }) {
						Scope scope;
						const Enclosure be = w.exact.enclose(s.x0, s.z0, s.x1, s.z1, blo, bhi, claim);
						const BinUnionEnclosure bb =
								w.exact.enclose_bin_union(s.x0, s.z0, s.x1, s.z1, blo, bhi, claim);
						ASSERT_FALSE(be.certified) << tb;
						ASSERT_FALSE(bb.certified) << tb;
						if (bb.reason == "plane_not_strict") {
							EXPECT_EQ(bb.margin_count, bb.first_index + 1);
						}
						++crossings;
					}
				}
				// Stretches that end just short of the boundary, on either side:
				// when certified, the f64 owner must hold up to the near end.
				for (double d : { 1e-4, 1e-6, 1e-8 }) {
					for (const double sign : { 1.0, -1.0 }) {
						const double near = tb + sign * d, far = tb + sign * (d + 1e-3);
						const double slo = std::max(0.0, std::min(near, far)),
									 shi = std::min(1.0, std::max(near, far));
						const std::int64_t claim = w.owner_at(s, far);
						Enclosure ne;
						{
							Scope scope;
							ne = w.exact.enclose(s.x0, s.z0, s.x1, s.z1, slo, shi, claim);
						}
						if (ne.certified) {
							++near_certified;
							ASSERT_TRUE(w.single_owner(s, slo, shi, claim, 200));
							ASSERT_EQ(w.owner_at(s, near), claim);
						}
					}
				}
			}
		}
	}
	std::printf(
			"%d stretches: %d certified in one bin, %d by the bin union; %d boundary stretches refused; "
			"%d stretches ending next to a boundary certified\n",
			tries, certified, union_certified, crossings, near_certified);
	EXPECT_GT(near_certified, 20);
	EXPECT_GT(certified, tries / 4);
	EXPECT_GE(union_certified, certified);
	EXPECT_GT(crossings, 100);
}

TEST(Cr53Enclose, BinCentreChangeNeedsTheBinUnion) {
	CR53_REQUIRE_MPFR();
	std::mt19937_64 rng(0xb1c);
	auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
	int straddles = 0, union_certified = 0;
	for (std::int64_t seed : { 0LL, 5LL, -7LL }) {
		const double size = uniform(8000.0, 32000.0);
		World w(seed, size);
		const double f = w.exact.phase;
		for (int n = 0; n < 60; ++n) {
			// Aim at u = k + 0.5: unwarp p = u - 0.3 (sin(2q + f) - sin f) for a chosen z.
			const double k = std::floor(uniform(-30.0, 30.0)) + 0.5;
			const double z = uniform(-3e5, 3e5), q = z / size;
			const double x = size * (k - 0.3 * (std::sin(2.0 * q + f) - std::sin(f)));
			const double len = uniform(20.0, 400.0);
			const Segment s{ x - len, z, x + len, z };
			const owner_f64::Warped a = w.f64.warp(s.x0, s.z0), b = w.f64.warp(s.x1, s.z1);
			if (std::floor(0.5 + a.u) == std::floor(0.5 + b.u) ||
					std::floor(0.5 + a.v) != std::floor(0.5 + b.v))
				continue;
			const std::int64_t id = w.owner_at(s, 0.5);
			if (!w.single_owner(s, 0.0, 1.0, id, 400))
				continue;
			++straddles;
			Enclosure e;
			BinUnionEnclosure bu;
			{
				Scope scope;
				e = w.exact.enclose(s.x0, s.z0, s.x1, s.z1, 0.0, 1.0, id);
				bu = w.exact.enclose_bin_union(s.x0, s.z0, s.x1, s.z1, 0.0, 1.0, id);
			}
			EXPECT_EQ(e.reason, "rounded_bin_boundary");
			EXPECT_TRUE(all_zero(e));
			EXPECT_TRUE(bu.bins_known);
			EXPECT_EQ(bu.bins[1], bu.bins[0] + 1);
			if (bu.certified) {
				++union_certified;
				EXPECT_EQ(bu.reason, "complete_bin_union_strict");
				EXPECT_EQ(bu.candidate_count, 12); // four columns by three rows
				EXPECT_EQ(bu.margin_count, 24);
				EXPECT_EQ(bu.gap_count, bu.candidate_count - 1);
				// Competitors are the candidates in order, without the owner.
				int c = 0;
				for (int i = 0; i < bu.candidate_count; ++i) {
					if (i == bu.owner_index)
						continue;
					EXPECT_EQ(bu.competitor_ids[static_cast<std::size_t>(c++)],
							bu.candidate_ids[static_cast<std::size_t>(i)]);
				}
				EXPECT_EQ(bu.candidate_ids[static_cast<std::size_t>(bu.owner_index)], id);
				for (int g = 0; g < bu.gap_count; ++g)
					EXPECT_GT(bu.pow_gap[static_cast<std::size_t>(g)].lo, 0.0);
			}
		}
	}
	std::printf("%d bin centre changes, %d certified by the bin union\n", straddles, union_certified);
	EXPECT_GT(straddles, 30);
	EXPECT_GT(union_certified, straddles / 2);
}

TEST(Cr53Enclose, VerdictsOfTheDocumentedEdges) {
	CR53_REQUIRE_MPFR();
	World w(12345, 16000.0);
	Owner &o = w.exact;
	Scope scope;
	// A short segment well inside one cell: certified, also as a single point.
	const Site home = o.site(3, 2);
	const Warped target{ home.x, home.z };
	// Unwarp the site position to world metres (v first, then u).
	const double q = target.v - 0.3 * (std::sin(2.0 * target.u - o.phase) - std::sin(-o.phase));
	const double p = target.u - 0.3 * (std::sin(2.0 * q + o.phase) - std::sin(o.phase));
	const double x = p * o.size_m, z = q * o.size_m;
	ASSERT_EQ(w.f64.lookup(x, z).id, home.id);
	const Enclosure ok = o.enclose(x, z, x + 10.0, z - 10.0, 0.0, 1.0, home.id);
	ASSERT_TRUE(ok.certified) << ok.reason;
	EXPECT_EQ(ok.reason, "complete_fixed_bin_strict");
	EXPECT_EQ(ok.first_index, -1);
	for (const I &m : ok.margin)
		EXPECT_GT(m.lo, 0.0);
	for (const I &g : ok.pow_gap)
		EXPECT_GT(g.lo, 0.0);
	const Enclosure point = o.enclose(x, z, x + 10.0, z - 10.0, 0.5, 0.5, home.id);
	EXPECT_TRUE(point.certified) << point.reason;
	const BinUnionEnclosure bu = o.enclose_bin_union(x, z, x + 10.0, z - 10.0, 0.0, 1.0, home.id);
	EXPECT_TRUE(bu.certified) << bu.reason;
	EXPECT_EQ(bu.candidate_count, 9);
	EXPECT_EQ(bu.gap_count, 8);
	EXPECT_EQ(bu.owner_index, 4);
	EXPECT_EQ(bu.owner_ix, 3);
	EXPECT_EQ(bu.owner_iz, 2);
	EXPECT_EQ(bu.domain_reason, "complete_bin_union_domain");
	// The two variants form their enclosures by the same formulas.
	for (std::size_t j = 0; j < 24; ++j)
		EXPECT_EQ(bits(bu.margin[j].lo), bits(ok.margin[j].lo));
	for (std::size_t g = 0; g < 8; ++g)
		EXPECT_EQ(bits(bu.pow_gap[g].hi), bits(ok.pow_gap[g].hi));

	for (const auto &[lo, hi] :
			{ std::pair{ 0.5, 0.25 }, std::pair{ 0.0, 1.5 }, std::pair{ std::nan(""), 0.5 }, std::pair{ -0.1, 0.5 } }) {
		const Enclosure e = o.enclose(x, z, x + 10.0, z, lo, hi, home.id);
		EXPECT_EQ(e.reason, "interval_span_domain");
		EXPECT_EQ(e.first_index, -1);
		EXPECT_TRUE(all_zero(e));
		const BinUnionEnclosure b = o.enclose_bin_union(x, z, x + 10.0, z, lo, hi, home.id);
		EXPECT_EQ(b.reason, "interval_span_domain");
		EXPECT_FALSE(b.bins_known);
	}
	EXPECT_EQ(o.enclose(x, z, INFINITY, z, 0.0, 1.0, home.id).reason, "interval_nonfinite_constant");
	EXPECT_EQ(o.enclose(x, NAN, x, z, 0.0, 1.0, home.id).reason, "interval_nonfinite_constant");

	// An owner that is none of the nine candidates, or farther than one cell.
	const std::int64_t far = owner_f64::site_id(home.ix + 2, home.iz);
	EXPECT_EQ(o.enclose(x, z, x + 10.0, z, 0.0, 1.0, far).reason, "owner_not_in_fixed_bin");
	const BinUnionEnclosure nb = o.enclose_bin_union(x, z, x + 10.0, z, 0.0, 1.0, far);
	EXPECT_EQ(nb.reason, "owner_not_in_every_bin");
	EXPECT_EQ(nb.domain_reason, "owner_not_in_every_bin");
	EXPECT_TRUE(nb.bins_known);
	EXPECT_EQ(nb.bins[0], home.ix);
	EXPECT_EQ(nb.bins[2], home.iz);
	EXPECT_EQ(nb.candidate_count, 0);
	EXPECT_EQ(nb.owner_ix, home.ix + 2);
	EXPECT_FALSE(nb.domain_ok);

	// A neighbour claimed where the owner is the site itself: the plane to that
	// neighbour cannot be strict.
	const std::int64_t beside = owner_f64::site_id(home.ix + 1, home.iz);
	const Enclosure wrong = o.enclose(x, z, x + 10.0, z, 0.0, 1.0, beside);
	EXPECT_FALSE(wrong.certified);
	EXPECT_TRUE(wrong.reason == "plane_not_strict" || wrong.reason == "rounded_pow_gap_not_strict")
			<< wrong.reason;
	EXPECT_GE(wrong.first_index, 0);

	// Owners at the edge of the index range: their 5x5 neighbourhood does not fit.
	for (const std::int64_t edge : { 2147483646LL, -2147483647LL }) {
		const double ex = (static_cast<double>(edge) + 0.1) * o.size_m;
		const Warped wp = o.warp(ex, 0.0);
		const std::int64_t iu = static_cast<std::int64_t>(std::floor(wp.u + 0.5));
		const std::int64_t iv = static_cast<std::int64_t>(std::floor(wp.v + 0.5));
		ASSERT_LE(std::llabs(iu - edge), 1);
		const BinUnionEnclosure eb =
				o.enclose_bin_union(ex, 0.0, ex + 1.0, 0.0, 0.0, 1.0, owner_f64::site_id(iu, iv));
		EXPECT_EQ(eb.reason, "bin_union_plane_domain") << edge;
		EXPECT_TRUE(eb.bins_known);
		EXPECT_EQ(eb.candidate_count, 0);
	}
}

// The kernel's certifications in the reference vectors, every field bit for bit.
TEST(Cr53Enclose, ReproducesTheKernelVectors) {
	CR53_REQUIRE_MPFR();
	const auto calls = cr53_test::kernel_vectors();
	ASSERT_FALSE(calls.empty()) << "no kernel vectors in " TALMOR_TEST_DATA "/vectors";
	using cr53_test::real;
	using nlohmann::json;
	cr53_test::VectorOwners owners;
	Scope scope;
	auto expect_intervals = [](const json &want, const I *got, int count, std::size_t line) {
		const json &v = want.at("packed_f64");
		ASSERT_EQ(v.size(), static_cast<std::size_t>(2 * count)) << line;
		for (int k = 0; k < count; ++k) {
			EXPECT_EQ(bits(real(v[2 * k])), bits(got[k].lo)) << line << " interval " << k;
			EXPECT_EQ(bits(real(v[2 * k + 1])), bits(got[k].hi)) << line << " interval " << k;
		}
	};
	int checked = 0;
	for (const auto &c : calls) {
		if (c.method != "enclose_span" && c.method != "enclose_bin_union")
			continue;
		const json &r = c.result;
		if (!r.value("ok", false))
			continue; // argument checks of the kernel class
		Owner &o = owners.of(c);
		const json &a = c.args;
		const json &pa = a[0].at("packed_f64");
		const json &pb = a[1].at("packed_f64");
		const double x0 = real(pa[0]), z0 = real(pa[1]), x1 = real(pb[0]), z1 = real(pb[1]);
		const double lo = real(a[2]), hi = real(a[3]);
		const std::int64_t id = a[4].get<std::int64_t>();
		if (c.method == "enclose_span") {
			const Enclosure e = o.enclose(x0, z0, x1, z1, lo, hi, id);
			EXPECT_EQ(r.at("status"), e.certified ? "CERTIFIED_SINGLE_OWNER" : "UNPROVED") << c.line;
			EXPECT_EQ(r.at("reason"), e.reason) << c.line;
			EXPECT_EQ(r.at("first_index").get<int>(), e.first_index) << c.line;
			expect_intervals(r.at("margin_intervals"), e.margin.data(), 24, c.line);
			expect_intervals(r.at("pow_gap_intervals"), e.pow_gap.data(), 8, c.line);
		} else {
			const BinUnionEnclosure e = o.enclose_bin_union(x0, z0, x1, z1, lo, hi, id);
			EXPECT_EQ(r.at("status"), e.certified ? "CERTIFIED_SINGLE_OWNER" : "UNPROVED") << c.line;
			EXPECT_EQ(r.at("reason"), e.reason) << c.line;
			EXPECT_EQ(r.at("first_index").get<int>(), e.first_index) << c.line;
			EXPECT_EQ(r.at("bins_known").get<bool>(), e.bins_known) << c.line;
			if (e.bins_known) {
				EXPECT_EQ(r.at("bins"), json(std::vector<std::int64_t>(e.bins.begin(), e.bins.end())))
						<< c.line;
			}
			EXPECT_EQ(r.at("candidate_count").get<int>(), e.candidate_count) << c.line;
			EXPECT_EQ(r.at("candidate_ids"),
					json(std::vector<std::int64_t>(e.candidate_ids.begin(),
							e.candidate_ids.begin() + e.candidate_count)))
					<< c.line;
			EXPECT_EQ(r.at("competitor_ids"),
					json(std::vector<std::int64_t>(e.competitor_ids.begin(),
							e.competitor_ids.begin() + e.gap_count)))
					<< c.line;
			EXPECT_EQ(r.at("margin_count").get<int>(), e.margin_count) << c.line;
			EXPECT_EQ(r.at("gap_count").get<int>(), e.gap_count) << c.line;
			expect_intervals(r.at("margin_intervals"), e.margin.data(), e.margin_count, c.line);
			expect_intervals(r.at("pow_gap_intervals"), e.pow_gap.data(), e.gap_count, c.line);
		}
		++checked;
	}
	EXPECT_GT(checked, 70);
}
