// The CA site with the image-algorithm fake: the site init, one table or a weighted pair handed
// to the CA control (the requests, pairs and 15-word descriptors with the two scales as the fake
// reads them when each arrives), and the 16-bit image of a signed scale.
#include <gtest/gtest.h>

#include <string.h>

#include "calib/calib_ca.h"
#include "calib/tcal_codes.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// Requests carry addresses as UW words, so this widens one through uintptr_t before casting it to
// a pointer. It works only for objects whose address fits in a UW.
template <typename T> T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// One request copied out at the moment it arrives. desc and vec grow together, one entry per pair
// present, so index t in both means the same table.
struct seen_req {
    UW enable, weight, decay;
    std::vector<std::vector<UW>> desc;
    std::vector<UW> vec;
};
std::vector<seen_req> g_seen;

void watch_ca_control()
{
    g_seen.clear();
    img_algo_fake::get().on(IMG_CA_LOAD, [](UW p1, UW) {
        const ca_req *r = at<ca_req>(p1);
        seen_req s{r->enable, r->weight, r->decay, {}, {}};
        // A zero pair address means no table. A request with both at zero still gets recorded,
        // with empty desc and vec.
        for (UW pair : {r->pair0, r->pair1}) {
            if (!pair) continue;
            const ca_pair *p = at<ca_pair>(pair);
            s.desc.emplace_back(at<UW>(p->desc), at<UW>(p->desc) + CA_DESC_WORDS);
            s.vec.push_back(p->vectors);
        }
        g_seen.push_back(s);
        return 0;
    });
}

ca_site g_buf;
cal_site g_site;
// Each value is offset by the table index, so a descriptor built from the wrong table cannot
// match: table 4 has tile_x 68, cols 14 and blue scale -104. Only table 0's enable varies.
void fill_site(UW enable, UB table0_enable)
{
    memset(&g_buf, 0, sizeof g_buf);
    g_buf.enable = enable;
    g_buf.count = 5;
    for (int i = 0; i < CA_SITE_TABLES; i++) {
        ca_table &t = g_buf.table[i];
        t.version = CA_TABLE_VERSION;
        t.enable = i == 0 ? table0_enable : 1;
        t.tile_x = UB(64 + i), t.tile_y = UB(32 + i), t.cols = UB(10 + i), t.rows = UB(7 + i);
        t.x = UW(100 + i), t.y = UW(200 + i), t.width = UW(3000 + i), t.height = UW(2000 + i), t.sampling = UW(0x11 + i);
        t.red_scale = CA_SCALE_OWN, t.blue_scale = -100 - i;
    }
    g_site = cal_site{};
    // The site points at g_buf itself, so a later fill_site rewrites the tables in place under the
    // addresses an earlier init took.
    g_site.dram_shadow = reinterpret_cast<UB *>(&g_buf);
}
// Builds the expected descriptor from g_buf as it is now, so call it before the tables are
// refilled with other values. Width and height appear twice, word 11 is zero, and the signed
// scales become unsigned words, so -100 is 0xffffff9c.
std::vector<UW> desc_of(int i)
{
    const ca_table &t = g_buf.table[i];
    return {t.version, t.cols,     t.rows, t.tile_x, t.tile_y, t.width, t.height, t.x, t.y, t.width, t.height, 0,
            t.sampling, UW(-256), UW(-100 - i)};
}
UW vec_of(int i) { return static_cast<UW>(reinterpret_cast<uintptr_t>(g_buf.table[i].vec)); }

class CaSite : public Tcal {};

TEST_F(CaSite, SiteInitAppliesTableZeroOnlyWhenPresent)
{
    // The body passed to run captures nothing, so it can reach only statics; they are cleared
    // first because they outlive one run of the test.
    static std::vector<size_t> sent;
    static ca_state st;
    sent.clear();
    run(
        [](void *, int, char **) {
            watch_ca_control();
            fill_site(0, 1);   // no calibration data: nothing set up, nothing applied
            EXPECT_EQ(calib_ca_site_init(&g_site), 0);
            EXPECT_EQ(calib_ca_get_enable(), 0);
            // g_seen is not cleared between the steps, so these are running totals: 0, 0, 2 means
            // the third init alone sent two requests.
            sent.push_back(g_seen.size());
            fill_site(1, 0);   // data, table 0 disabled: the pointers only
            EXPECT_EQ(calib_ca_site_init(&g_site), 0);
            // Read after the second init, so the table addresses checked below were set up while
            // table 0 was disabled.
            calib_ca_get_state(&st);
            sent.push_back(g_seen.size());
            fill_site(1, 1);   // table 0 enabled: table 0 alone
            EXPECT_EQ(calib_ca_site_init(&g_site), 0);
            EXPECT_EQ(calib_ca_get_enable(), 1);
            sent.push_back(g_seen.size());
            return 0;
        },
        "cal");
    EXPECT_TRUE(logged("cal_init_ca.enable 0"));
    EXPECT_TRUE(logged("cal_init_ca.enable 1"));
    EXPECT_EQ(sent, (std::vector<size_t>{0, 0, 2}));
    EXPECT_EQ(st.enable, 1u);
    EXPECT_EQ(st.count, 5u);
    for (int i = 0; i < CA_SITE_TABLES; i++) EXPECT_EQ(st.table[i], static_cast<UW>(reinterpret_cast<uintptr_t>(&g_buf.table[i])));
    ASSERT_EQ(g_seen.size(), 2u);
    for (size_t k = 0; k < 2; k++) {
        EXPECT_EQ(g_seen[k].enable, UW(k)) << k;   // enable word 0, then 1
        EXPECT_EQ(g_seen[k].weight, 0x10000u);
        EXPECT_EQ(g_seen[k].decay, 0u);
        ASSERT_EQ(g_seen[k].desc.size(), 1u);
        EXPECT_EQ(g_seen[k].desc[0], desc_of(0));
        EXPECT_EQ(g_seen[k].vec[0], vec_of(0));
    }
}

TEST_F(CaSite, ApplySendsOneTableOrAWeightedPair)
{
    // A negative result means no request at all, while an empty tables list with result 0 still
    // means two requests, both without pairs.
    struct apply_case {
        UW enable, id0, id1, weight, decay;
        int result;
        std::vector<int> tables;
    };
    static const std::vector<apply_case> cases = {
        {1, 3, 3, 0x10000, 0, 0, {3}},         // one table: a single pair
        {1, 1, 4, 0x4000, 0x8000, 0, {1, 4}},  // a weighted pair
        {0, 3, 4, 0x10000, 7, 0, {}},          // off: no tables
        {1, 5, 0, 0x10000, 0, -1, {}},         // no such slot: nothing sent
        {1, 0, 5, 0x10000, 0, -1, {}},
    };
    static std::vector<std::vector<seen_req>> got;
    got.clear();
    run(
        [](void *, int, char **) {
            watch_ca_control();
            // Table 0 is disabled here, so the init only provides the table addresses that
            // calib_ca_apply looks up by id.
            fill_site(1, 0);
            calib_ca_site_init(&g_site);
            for (const apply_case &c : cases) {
                g_seen.clear();
                EXPECT_EQ(calib_ca_apply(c.enable, c.id0, c.id1, c.weight, c.decay), c.result);
                got.push_back(g_seen);
            }
            return 0;
        },
        "cal");
    ASSERT_EQ(got.size(), cases.size());
    for (size_t k = 0; k < cases.size(); k++) {
        const apply_case &c = cases[k];
        if (c.result < 0) {
            EXPECT_TRUE(got[k].empty()) << k;
            continue;
        }
        ASSERT_EQ(got[k].size(), 2u) << k;
        for (size_t n = 0; n < 2; n++) {
            const seen_req &s = got[k][n];
            // The enable word follows the request's position, not c.enable: even the off case ends
            // with enable 1, but with no pairs.
            EXPECT_EQ(s.enable, UW(n)) << k;
            EXPECT_EQ(s.weight, c.weight) << k;
            EXPECT_EQ(s.decay, c.decay) << k;
            ASSERT_EQ(s.desc.size(), c.tables.size()) << k;
            for (size_t t = 0; t < c.tables.size(); t++) {
                EXPECT_EQ(s.desc[t], desc_of(c.tables[t])) << k;
                EXPECT_EQ(s.vec[t], vec_of(c.tables[t])) << k;
            }
        }
    }
    EXPECT_TRUE(logged("CA table 5 or 0 not loaded"));
}

TEST(CaScale, SignedScalesWrapToTheir16BitImage)
{
    // Negative values gain 65536, so -256 gives 65280 and the lowest, -32768, gives 32768; zero
    // and positive values stay as they are.
    const W cases[][2] = {{-256, 65280}, {-1, 65535}, {0, 0}, {256, 256}, {-32768, 32768}};
    for (const auto &c : cases) EXPECT_EQ(calib_u16_wrap(c[0]), c[1]) << c[0];
}

}  // namespace
