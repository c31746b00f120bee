// The f64 owner model with the C library's functions: pinned origin, tied
// corners, the id rule for equal potentials, agreement between lookup and the
// planes, and the reference probes of the shared vectors.

#include "owner/owner_f64.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

using owner_f64::Owner;
using owner_f64::Site;
using owner_f64::Utilities;

namespace {

const int64_t kSeeds[] = { 0, 1, -1, 12345, 4294967296, INT64_MIN, 0x7fffffff };

Owner make(int64_t seed, double size = 16000.0, double phase = 0.7) {
	return Owner(Utilities::c_library(), seed, size, phase);
}

} // namespace

TEST(OwnerModel, OriginSiteIsPinnedForEverySeed) {
	for (int64_t seed : kSeeds) {
		const Site s = make(seed).site(0, 0);
		EXPECT_EQ(s.id, 0);
		EXPECT_EQ(std::bit_cast<uint64_t>(s.x), std::bit_cast<uint64_t>(0.06));
		EXPECT_EQ(std::bit_cast<uint64_t>(s.z), std::bit_cast<uint64_t>(0.0));
		EXPECT_EQ(s.weight, 0.0814);
		// Its neighbours are jittered and weighted like any other site.
		const Site n = make(seed).site(1, 0);
		EXPECT_NE(n.x, 1.0);
		EXPECT_LE(std::fabs(n.x - 1.0), 0.18);
		EXPECT_LE(std::fabs(n.z), 0.18);
	}
}

TEST(OwnerModel, OriginCellCornersAreTiedAndOthersHashed) {
	for (int64_t seed : kSeeds) {
		const Owner o = make(seed);
		EXPECT_EQ(o.corner(0, 1), -o.corner(1, 0));
		EXPECT_EQ(o.corner(1, 1), -o.corner(0, 0));
		EXPECT_EQ(o.corner(0, 0), o.signed_unit(0, 0, 0xfa1));
		EXPECT_EQ(o.corner(1, 0), o.signed_unit(1, 0, 0xfa1));
		// Cells beside the origin cell are plain hashes (-1 read unsigned is not <= 1).
		for (auto [i, j] : { std::pair<int64_t, int64_t>{ -1, 0 }, { 0, -1 }, { 2, 1 }, { 1, 2 }, { -1, -1 } })
			EXPECT_EQ(o.corner(i, j), o.signed_unit(i, j, 0xfa1)) << i << "," << j;
	}
}

TEST(OwnerModel, SiteIdsAreSigned32Pairs) {
	const Owner o = make(7);
	EXPECT_EQ(o.site(-1, 0).id, -4294967296);
	EXPECT_EQ(o.site(-1, -1).id, -1);
	EXPECT_EQ(o.site(0, -1).id, 4294967295);
	EXPECT_EQ(o.site(2, 3).id, 2 * 4294967296 + 3);
	EXPECT_NO_THROW(o.site(INT32_MIN, INT32_MAX));
	for (auto [ix, iz] : { std::pair<int64_t, int64_t>{ int64_t{ INT32_MAX } + 1, 0 }, { 0, int64_t{ INT32_MIN } - 1 } }) {
		try {
			o.site(ix, iz);
			ADD_FAILURE() << "accepted " << ix << "," << iz;
		} catch (const std::domain_error &e) {
			EXPECT_STREQ(e.what(), "canonical_owner_id_domain");
		}
	}
}

namespace {
// Every square is zero and every interpolation yields zero, so all nine
// candidates of a lookup have the potential 0.0814 exactly.
void zero_fn(void *r, const void *const *, int32_t) {
	*static_cast<double *>(r) = 0.0;
}
} // namespace

TEST(OwnerModel, EqualPotentialsGoToTheSmallestSignedId) {
	Utilities fn = Utilities::c_library();
	fn.pow = zero_fn;
	fn.lerpf = zero_fn;
	const Owner o(fn, 99, 8000.0, 0.0);
	// Around the origin the stencil visits (-1,-1) (id -1) first, but (-1,0)
	// has the least signed id, -2^32.
	Site s = o.lookup(100.0, 100.0);
	EXPECT_EQ(s.ix, -1);
	EXPECT_EQ(s.iz, 0);
	EXPECT_EQ(s.id, -4294967296);
	// With only non-negative ix in the stencil, the least ix and then the least iz win.
	s = o.lookup(5.0 * 8000.0, 7.0 * 8000.0);
	EXPECT_EQ(s.ix, 4);
	EXPECT_EQ(s.iz, 6);
}

TEST(OwnerModel, NonFiniteLookupIsRefused) {
	const Owner o = make(3);
	try {
		o.lookup(std::nan(""), 0.0);
		ADD_FAILURE();
	} catch (const std::domain_error &e) {
		// NaN floors to the least int64, whose stencil is outside 32 bits.
		EXPECT_STREQ(e.what(), "canonical_owner_id_domain");
	}
	Utilities fn = Utilities::c_library();
	fn.pow = [](void *r, const void *const *, int32_t) { *static_cast<double *>(r) = INFINITY; };
	try {
		Owner(fn, 3, 8000.0, 0.0).lookup(10.0, 10.0);
		ADD_FAILURE();
	} catch (const std::domain_error &e) {
		EXPECT_STREQ(e.what(), "canonical_nonfinite_lookup");
	}
}

// The owner found among nine candidates must lie on its own side of all 24
// power bisectors, and a point on a bisector has margin zero there.
TEST(OwnerModel, LookupOwnerHasNonNegativeMarginsOverGeneratedPoints) {
	std::mt19937_64 rng(20240611);
	std::uniform_real_distribution<double> coord(-2.0e6, 2.0e6), size(8000.0, 32000.0), phase(0.0, 6.283185307179586);
	for (int n = 0; n < 3000; ++n) {
		const Owner o(Utilities::c_library(), static_cast<int64_t>(rng()), size(rng), phase(rng));
		const double x = coord(rng), z = coord(rng);
		const Site s = o.lookup(x, z);
		const auto w = o.warp(x, z);
		const auto planes = o.planes(s);
		const double m = o.least_margin(s, planes, w.u, w.v);
		ASSERT_GE(m, -1e-12) << "seed point " << n;
		ASSERT_LT(m, 1.5);
		// The margin equals the potential difference divided by twice the distance.
		int k = 0;
		for (int64_t dz = -2; dz <= 2; ++dz)
			for (int64_t dx = -2; dx <= 2; ++dx) {
				if (dx == 0 && dz == 0)
					continue;
				const Site nb = o.site(s.ix + dx, s.iz + dz);
				const double d = std::hypot(nb.x - s.x, nb.z - s.z);
				const double expect = (o.potential(nb, w.u, w.v) - o.potential(s, w.u, w.v)) / (d + d);
				ASSERT_NEAR(Owner::margin(planes[k], s, w.u, w.v), expect, 1e-9);
				++k;
			}
	}
}

// The probes of the shared cursor vectors, recomputed from the model alone.
TEST(OwnerModel, ReproducesReferenceScalarProbes) {
	const std::string dir = std::string(TALMOR_TEST_DATA) + "/vectors";
	std::ifstream script(dir + "/cursor.jsonl"), expected(dir + "/cursor.expected.jsonl");
	ASSERT_TRUE(script && expected);
	struct Params {
		int64_t seed;
		double size, phase;
	};
	std::map<std::string, Params> cursors;
	std::string line, out;
	int checked = 0;
	while (std::getline(script, line)) {
		const auto call = nlohmann::json::parse(line);
		if (call["op"] == "new" || call["op"] == "free")
			continue;
		ASSERT_TRUE(std::getline(expected, out));
		const std::string method = call.value("method", "");
		if (method == "open_canonical_runs" && call.contains("as")) {
			const auto &c = call["args"][0];
			if (c.is_object() && c.contains("seed") && c["seed"].is_number_integer() && c.contains("owner_size_m") &&
					c["owner_size_m"].is_number_float() && c.contains("warp_phase") && c["warp_phase"].is_number_float())
				cursors[call["as"]] = { c["seed"].get<int64_t>(), c["owner_size_m"].get<double>(),
					c["warp_phase"].get<double>() };
			continue;
		}
		if (method != "scalar_packet")
			continue;
		const auto r = nlohmann::json::parse(out)["result"];
		if (!r["ok"].get<bool>())
			continue;
		const Params p = cursors.at(call["id"]);
		const Owner o(Utilities::c_library(), p.seed, p.size, p.phase);
		const double x = call["args"][0].get<double>(), z = call["args"][1].get<double>();
		const Site s = o.lookup(x, z);
		const auto w = o.warp(x, z);
		const auto planes = o.planes(s);
		std::vector<double> v = { owner_f64::unit_hash(p.seed, s.ix, s.iz, 0x65),
			owner_f64::unit_hash(p.seed, s.ix, s.iz, 0x67), s.x, s.z, s.weight, w.u, w.v };
		for (const auto &pl : planes)
			v.insert(v.end(), { pl.nx, pl.nz, pl.limit });
		v.push_back(o.clearance(s, planes, w.u, w.v));
		EXPECT_EQ(s.id, r["owner_id"].get<int64_t>()) << line;
		const auto &ev = r["values"]["packed_f64"];
		ASSERT_EQ(ev.size(), v.size());
		for (size_t k = 0; k < v.size(); ++k)
			EXPECT_EQ(std::bit_cast<uint64_t>(v[k]), std::bit_cast<uint64_t>(ev[k].get<double>()))
					<< "value " << k << " of " << line;
		++checked;
	}
	EXPECT_GT(checked, 50);
}
