// The VIGNETTE site: the packing of the gain planes, the requests the vignette control receives
// for every way of applying tables, the flat-field computation and calibration on frames with a
// planted fall-off, the LOAD_RAW form, and the table from a lens specification. The frames are
// made and the tables judged by numpy (vignette_judge.py).
#include <gtest/gtest.h>

#include <string.h>

#include <random>

#include "aaa/lens.h"
#include "app3/app.h"
#include "app3/applib.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "cal_fixture.h"
#include "app3/app_image.h"
#include "calib/calib_ae.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_vignette.h"
#include "tcal_fixture.h"
#include "core/byteorder.h"
#include "dmf/dcf_table.h"
#include "imgvig/vignette.h"
#include "dmf/dcf_util.h"
#include "dmf/dmf_dcf.h"
#include "mqueue/mqueue.h"
#include "mw/dmf.h"
#include "mwsys/msgmgr.h"

using namespace caltest;

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// One request the vignette control received, decoded.
// what a request asked for: a 2D set or a 3D pair
enum { VIG_KIND_3D = 0, VIG_KIND_2D = 1 };
struct vig_req {
    UW op;
    UW mode = 0;
    int count = 0, kind = -1;
    W decay = 0;
    std::vector<int> weights, sides;
    std::vector<UW> tables;
};
std::vector<vig_req> &vig_reqs()
{
    static std::vector<vig_req> v;
    return v;
}
void record_vignette_control()
{
    vig_reqs().clear();
    img_algo_fake::get().on(IMG_VIG_CTRL, [](UW op, UW p2) {
        // the control's own forms: the mode itself, a storage set, a stereo descriptor
        vig_req r{op};
        if (op == VIG_OP_MODE) {
            r.mode = p2;
        } else if (op == VIG_OP_SET) {
            const vig_storage_set *q = ptr<vig_storage_set>(p2);
            r.count = q->count, r.kind = VIG_KIND_2D, r.decay = W(q->reduction);
            for (int i = 0; i < q->count && i < VIG_STORAGE_MAX; i++) {
                r.weights.push_back(q->ratio[i]);
                r.tables.push_back(q->storage[i]);
            }
        } else if (op == VIG_OP_3D) {
            const vig_multi_desc *q = ptr<vig_multi_desc>(p2);
            r.count = q->count, r.kind = q->selector == 0 ? VIG_KIND_3D : -1;
            for (int i = 0; i < q->count && i < VIG_STORAGE_MAX; i++) {
                r.sides.push_back(q->e[i].side);
                r.weights.push_back(q->e[i].ratio);
                r.tables.push_back(q->e[i].storage);
            }
        }
        vig_reqs().push_back(r);
        return 0;
    });
}

// The still geometry the sensor-image fake reports.
void answer_geometry(UW x, UW y, UW w, UW h, UW sampling)
{
    sensor_img_fake::get().on(SIMG_STILL_GEO, [=](UW, UW p2) {
        UW *res = ptr<UW>(ptr<UW>(p2)[2]);
        res[0] = x, res[1] = y, res[2] = w, res[3] = h, res[4] = 0, res[5] = sampling;
        return 0;
    });
}

// The recorder's DSP memory reservation, from a host buffer (refused when `refuse`).
std::vector<UB> &dsp_mem()
{
    static std::vector<UB> m;
    return m;
}
void answer_dsp_memory(bool refuse)
{
    app_dsp_mem_util_reset();
    app_dsp_mem_util_set_unit(APP_DSP_MEM_UNIT_KB);
    static UW reserved;
    reserved = 0;
    rec_fake &r = rec_fake::get();
    r.on(0xba0010ebu, [refuse](UW, UW p2) {
        if (refuse) return -1;
        const app_dsp_mem_slot *s = ptr<app_dsp_mem_slot>(p2);
        reserved = s->size;
        if (dsp_mem().size() < size_t(reserved) * 1024u) dsp_mem().assign(size_t(reserved) * 1024u, 0);
        return 0;
    });
    r.on(0xba0010ecu, [](UW, UW p2) {
        app_dsp_mem_slot *s = ptr<app_dsp_mem_slot>(p2);
        s->size = reserved, s->unit = APP_DSP_MEM_UNIT_KB, s->addr = reserved ? u(dsp_mem().data()) : 0;
        return 0;
    });
}

class Vignette : public tcaltest::Tcal {
protected:
    void SetUp() override
    {
        tcaltest::Tcal::SetUp();
        smtest::format(8192, cal_layout());
        card_run_to_body_end = true;
    }
    void on_card(std::function<void()> body)
    {
        console->take_output();
        logged.clear();
        static std::function<void()> b;
        b = std::move(body);
        tcaltest::Tcal::on_card([] {
            ASSERT_NO_FATAL_FAILURE(capture_world_up());
            calib_vig_state_reset();
            ASSERT_EQ(calib_framework_init(), 0);
            record_vignette_control();
            b();
        });
    }
    std::string logged;
    const std::string &log_text()
    {
        log_flush();
        logged += console->take_output();
        return logged;
    }
    int count(const std::string &s)
    {
        const std::string &t = log_text();
        int n = 0;
        for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) n++;
        return n;
    }
    std::string judge(const std::string &args, int *status = nullptr)
    {
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/vignette_judge.py " + args + " 2>&1", &st);
        if (status) *status = st;
        else EXPECT_EQ(st, 0) << o;
        return o;
    }
    // A planted frame made by the judge, read back as samples at the line pitch.
    std::vector<UH> frame(const std::string &name, int w, int h, const std::string &kind, int zoom, int seed)
    {
        const std::string path = dir + "/" + name;
        judge("gen " + path + " " + std::to_string(w) + " " + std::to_string(h) + " " + kind + " " + std::to_string(zoom) +
              " " + std::to_string(seed));
        const std::string b = tcaltest::read_host(path);
        std::vector<UH> v(b.size() / 2);
        memcpy(v.data(), b.data(), v.size() * 2);
        EXPECT_EQ(v.size(), size_t((w + 15) & ~15) * size_t(h));
        return v;
    }
    void save(const std::string &name, const UB *p, size_t n)
    {
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        fwrite(p, 1, n, f);
        fclose(f);
    }
};

UB *site_buf() { return calib_get_site(CAL_SITE_VIGNETTE)->dram_shadow; }
UB *slot(int i) { return site_buf() + VIG_TABLE_AT(i); }

}  // namespace

TEST(VignettePacking, PlanesPackEightGainsIntoFiveWords)
{
    std::vector<UH> g(VIG_GRID_N, 128);
    std::vector<UB> plane(VIG_PLANE_BYTES, 0xee);
    vig_pack_plane(g.data(), plane.data());
    const UH group[5] = {0x0080, 0x0802, 0x8020, 0x0200, 0x2008};
    for (UW w = 0; w < 1990; w++) ASSERT_EQ(rd_le16(plane.data() + 2 * w), group[w % 5]) << w;
    EXPECT_EQ(rd_le16(plane.data() + 2 * 1990), 0x0080);
    for (UW b = 2 * 1991; b < VIG_PLANE_BYTES; b++) EXPECT_EQ(plane[b], 0) << b;

    // random gains come back through an unpacker of the test's own
    std::mt19937 rng(7);
    for (UH &v : g) v = UH(rng() & 0x3ff);
    vig_pack_plane(g.data(), plane.data());
    // five words hold a group's 80 bits: gain k of a group starts at bit 10k of the group
    for (int i = 0; i < VIG_GRID_N; i++) {
        const UW gb = UW(i % 8) * 10, at = UW(i / 8) * 5 + gb / 16;
        const UW two = rd_le16(plane.data() + 2 * at) | UW(rd_le16(plane.data() + 2 * at + 2)) << 16;
        ASSERT_EQ((two >> (gb % 16)) & 0x3ff, g[size_t(i)]) << i;
    }
}

TEST(VignettePacking, GridPointsSitOnEvenRawPositions)
{
    // (c x width + 32) / 64 made even; the last point on the last pixel made even
    struct c_case {
        int index, last;
        UW side, want;
    };
    for (const c_case &c : std::vector<c_case>{{0, 64, 4000, 0},
                                                {1, 64, 4000, 62},
                                                {32, 64, 4000, 2000},
                                                {63, 64, 4000, 3938},
                                                {64, 64, 4000, 3998},
                                                {64, 64, 1001, 1000},
                                                {1, 48, 3000, 62},
                                                {47, 48, 3000, 2938},
                                                {48, 48, 3000, 2998},
                                                {3, 64, 1001, 46}})
        EXPECT_EQ(vig_grid_pos(c.index, c.last, c.side), c.want) << c.index << " " << c.side;
}

TEST_F(Vignette, RequestsOfTheSiteInitTheBlendAndThe3DPair)
{
    on_card([&] {
        cal_site *s = calib_get_site(CAL_SITE_VIGNETTE);
        UB *img = s->dram_shadow;
        // byte 0 is 0: no mode request, the pointers set, slot 0 disabled applies nothing
        memset(img, 0, s->size);
        EXPECT_EQ(calib_vig_site_init(s), 0);
        EXPECT_TRUE(vig_reqs().empty());
        W w[10] = {128, 128};
        slot(0)[VIG_T_SIDE] = 0, slot(1)[VIG_T_SIDE] = 1;
        ASSERT_EQ(calib_vig_apply_blend(w, 100), 0);
        ASSERT_EQ(vig_reqs().size(), 1u);
        const vig_req &r = vig_reqs()[0];
        EXPECT_EQ(r.op, VIG_OP_SET);
        EXPECT_EQ(r.count, 10);
        EXPECT_EQ(r.decay, 100);
        EXPECT_EQ(r.weights, (std::vector<int>{128, 128, 0, 0, 0, 0, 0, 0, 0, 0}));
        for (int i = 0; i < 10; i++) EXPECT_EQ(r.tables[size_t(i)], u(slot(i)));
        // the tables in RAM are unchanged by a blend
        EXPECT_EQ(slot(0)[VIG_T_3D], 0);
        EXPECT_EQ(slot(1)[VIG_T_3D], 0);

        // 128 + 127: refused, nothing sent
        vig_reqs().clear();
        w[1] = 127;
        EXPECT_EQ(calib_vig_apply_blend(w, 0), -1);
        EXPECT_TRUE(vig_reqs().empty());
        EXPECT_EQ(count("Error! App vignette blend ratio not sum to 256"), 1);

        // decay ratios: 65536 used, 65537 falls back to the last one of its kind, -1 sent as -1
        struct decay_case {
            W in, sent;
        };
        w[1] = 128;
        for (const decay_case &c : std::vector<decay_case>{{65536, 65536}, {65537, 65536}, {-1, -1}, {-5, 65536}, {7, 7}}) {
            vig_reqs().clear();
            ASSERT_EQ(calib_vig_apply_blend(w, c.in), 0);
            ASSERT_EQ(vig_reqs().size(), 1u);
            EXPECT_EQ(vig_reqs()[0].decay, c.sent) << c.in;
        }
        EXPECT_EQ(count("decay_ratio should be smaller than 65536, system will use previous decay ratio"), 2);

        // site enabled, slot 0 a 2D table: mode 3, then slot 0 alone
        vig_reqs().clear();
        img[VIG_SITE_ENABLE] = 1, img[VIG_SITE_COUNT] = 2;
        slot(0)[VIG_T_ENABLE] = 1;
        EXPECT_EQ(calib_vig_site_init(s), 0);
        ASSERT_EQ(vig_reqs().size(), 2u);
        EXPECT_EQ(vig_reqs()[0].op, VIG_OP_MODE);
        EXPECT_EQ(vig_reqs()[0].mode, VIG_MODE_ON);
        EXPECT_EQ(vig_reqs()[1].kind, VIG_KIND_2D);
        EXPECT_EQ(vig_reqs()[1].weights[0], 256);
        EXPECT_EQ(vig_reqs()[1].decay, 0);

        // 3D: two left tables and no right one are refused; with several right ones the lowest wins
        vig_reqs().clear();
        for (int i : {0, 1, 2}) slot(i)[VIG_T_ENABLE] = 1, slot(i)[VIG_T_3D] = 1, slot(i)[VIG_T_SIDE] = 1;
        EXPECT_EQ(calib_vig_apply_3d(0), -1);
        EXPECT_EQ(count("Error! App 3D vignette tables are not feasible!"), 1);
        EXPECT_TRUE(vig_reqs().empty());
        for (int i : {3, 5, 7}) slot(i)[VIG_T_ENABLE] = 1, slot(i)[VIG_T_3D] = 1, slot(i)[VIG_T_SIDE] = 0;
        slot(3)[VIG_T_ENABLE] = 0;   // a disabled table does not count
        EXPECT_EQ(calib_vig_apply_3d(300), 0);
        ASSERT_EQ(vig_reqs().size(), 1u);
        EXPECT_EQ(vig_reqs()[0].op, VIG_OP_3D);
        EXPECT_EQ(vig_reqs()[0].kind, VIG_KIND_3D);
        EXPECT_EQ(vig_reqs()[0].weights, (std::vector<int>{256, 0, 0, 0, 0, 256, 0, 0, 0, 0}));
        EXPECT_EQ(vig_reqs()[0].sides, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
        // only the chosen tables are handed over: the control takes every valid table of a side
        EXPECT_EQ(vig_reqs()[0].tables, (std::vector<UW>{u(slot(0)), 0, 0, 0, 0, u(slot(5)), 0, 0, 0, 0}));
        // -1 is the last 3D ratio, silently (the stereo load carries none)
        vig_reqs().clear();
        EXPECT_EQ(calib_vig_apply_3d(-1), 0);
        EXPECT_EQ(count("decay_ratio should be smaller than 65536"), 2);
        // the site init takes the 3D path when slot 0 is a 3D table
        vig_reqs().clear();
        EXPECT_EQ(calib_vig_site_init(s), 0);
        ASSERT_EQ(vig_reqs().size(), 2u);
        EXPECT_EQ(vig_reqs()[1].kind, VIG_KIND_3D);

        // the selection by sides and weights
        UB sides[10];
        for (int i = 0; i < 10; i++) sides[i] = slot(i)[VIG_T_SIDE];
        const W sel[10] = {100, 156, 0, 999, 0, 200, 0, 56, 0, 0};
        vig_reqs().clear();
        EXPECT_EQ(app_select_3d_vignette_table(sides, sel), 0);
        ASSERT_EQ(vig_reqs().size(), 1u);
        EXPECT_EQ(vig_reqs()[0].weights, (std::vector<int>{100, 156, 0, 0, 0, 200, 0, 56, 0, 0}));
        const W bad[10] = {100, 100, 0, 0, 0, 200, 0, 56, 0, 0};
        EXPECT_EQ(app_select_3d_vignette_table(sides, bad), -1);
        EXPECT_EQ(count("Error! app_select_3d_vignette_table fail! 1 1 200 256"), 1);
        sides[4] = 1;
        EXPECT_EQ(app_select_3d_vignette_table(sides, sel), -1);
        EXPECT_EQ(count("Error! 3D Vignette table VIN mismatch!"), 1);

        // the blend command: weights from the 1/65536 blend, the mode by enable
        struct cmd_case {
            int enable, id1, id2, blend;
            UW mode;
            std::vector<int> weights;
        };
        for (const cmd_case &c : std::vector<cmd_case>{{1, 2, 2, 0, VIG_MODE_ON, {0, 0, 256, 0, 0, 0, 0, 0, 0, 0}},
                                                       {4, 0, 3, 0x4000, VIG_MODE_ALT, {64, 0, 0, 192, 0, 0, 0, 0, 0, 0}},
                                                       {1, 9, 1, 0x8000, VIG_MODE_ON, {0, 128, 0, 0, 0, 0, 0, 0, 0, 128}}}) {
            vig_reqs().clear();
            EXPECT_EQ(calib_vig_blend_cmd(c.enable, c.id1, c.id2, c.blend, 0), 0);
            ASSERT_EQ(vig_reqs().size(), 2u);
            EXPECT_EQ(vig_reqs()[0].mode, c.mode);
            EXPECT_EQ(vig_reqs()[1].weights, c.weights);
        }
        // enable 0: mode off, all weights 0, the blend refused
        vig_reqs().clear();
        EXPECT_EQ(calib_vig_blend_cmd(0, 0, 1, 0, 0), 0);
        ASSERT_EQ(vig_reqs().size(), 1u);
        EXPECT_EQ(vig_reqs()[0].mode, VIG_MODE_OFF);
        // an id outside the ten tables is refused before anything is sent
        vig_reqs().clear();
        EXPECT_EQ(calib_vig_blend_cmd(1, 10, 0, 0, 0), -1);
        EXPECT_TRUE(vig_reqs().empty());
    });
}

namespace {

// A frame of two levels: `left` on the left half, `right` on the right half.
std::vector<UH> two_level(int w, int h, UH left, UH right)
{
    const int p = (w + 15) & ~15;
    std::vector<UH> v(size_t(p) * size_t(h), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) v[size_t(y * p + x)] = x < w / 2 ? left : right;
    return v;
}

// The gains of plane p of a table.
std::vector<int> gains(const UB *t, int p)
{
    std::vector<int> g;
    const UB *pl = t + VIG_T_PLANE(p);
    for (int i = 0; i < VIG_GRID_N; i++) {
        const UW gb = UW(i % 8) * 10, at = UW(i / 8) * 5 + gb / 16;
        const UW two = rd_le16(pl + 2 * at) | (at + 1 < 2000 ? UW(rd_le16(pl + 2 * at + 2)) << 16 : 0);
        g.push_back(int((two >> (gb % 16)) & 0x3ff));
    }
    return g;
}

struct compute_case {
    const char *name, *file;   // the judge's frame ("" judged here)
    std::vector<UH> *raw;
    int w, h, bayer, black, shift, comp, dark, thresh;
    int result;
    int plant_zoom;   // >= 0: judged against the planted shading too
};

}  // namespace

TEST_F(Vignette, ComputedGainsEqualNumpyPointByPoint)
{
    const int FW = 640, FH = 480, PW = 2000, PH = 1500;
    std::vector<UH> z0 = frame("z0.raw", PW, PH, "shade", 0, 1), z1 = frame("z1.raw", PW, PH, "shade", 1, 2),
                    z2 = frame("z2.raw", PW, PH, "shade", 2, 3), dk = frame("dark.raw", PW, PH, "dark", 0, 1),
                    sat = frame("sat.raw", FW, FH, "saturated", 0, 4), flat = frame("flat.raw", FW, FH, "flat", 0, 0),
                    odd = frame("odd.raw", 1001, 601, "shade", 1, 5);
    std::vector<UH> r2048 = two_level(FW, FH, 8000, 4000), r4096 = two_level(FW, FH, 8000, 2000),
                    r4095 = two_level(FW, FH, 8191, 2048);
    const std::vector<compute_case> cases = {
        {"z0", "z0", &z0, PW, PH, 0, 0, 255, 1024, 0, 0, 0, 0},
        {"z1", "z1", &z1, PW, PH, 1, 0, 255, 1024, 0, 0, 0, 1},
        {"z2", "z2", &z2, PW, PH, 2, 0, 255, 1024, 0, 0, 0, 2},
        {"black", "z1", &z1, PW, PH, 3, -64, 255, 700, 0, 0, 0, -1},
        {"odd", "odd", &odd, 1001, 601, 0, 0, 1, 1024, 0, 0, 0, -1},
        {"dark", "dark", &dk, PW, PH, 0, 0, 255, 1024, 15, 0, 0, -1},
        {"undarkened", "dark", &dk, PW, PH, 0, 0, 255, 1024, 0, 0, 0, -1},
        {"sat", "", &sat, FW, FH, 0, 0, 255, 1024, 0, 0, VIG_E_SATURATED, -1},
        {"flat", "", &flat, FW, FH, 0, 0, 1, 500, 0, 0, 0, -1},
        {"comp0", "z2", &z2, PW, PH, 0, 0, 255, 0, 0, 0, 0, -1},
        {"r2048", "", &r2048, FW, FH, 0, 0, 255, 1024, 0, 2048, VIG_E_RATIO, -1},
        {"r2048ok", "", &r2048, FW, FH, 0, 0, 255, 1024, 0, 2049, 0, -1},
        {"r4096", "", &r4096, FW, FH, 0, 0, 255, 1024, 0, 0, 0, -1},
        {"r4095", "", &r4095, FW, FH, 0, 0, 255, 1024, 0, 0, 0, -1},
    };
    std::vector<std::vector<UB>> tables(cases.size(), std::vector<UB>(CAL_VIG_TABLE_SIZE, 0));
    std::vector<UW> ratios(cases.size());
    on_card([&] {
        for (size_t i = 0; i < cases.size(); i++) {
            const compute_case &c = cases[i];
            tables[i][VIG_T_ENABLE] = 1;
            vig_calib_ctx ctx{};
            ctx.raw = c.raw->data();
            ctx.width = UH(c.w), ctx.height = UH(c.h), ctx.bayer = UB(c.bayer);
            for (H &b : ctx.black) b = H(c.black);
            ctx.gain_shift = UB(c.shift), ctx.compensation_ratio = UH(c.comp), ctx.dark_corner = UB(c.dark);
            ctx.threshold = UH(c.thresh), ctx.table = tables[i].data();
            char reply[CAL_REPLY_LEN] = {};
            EXPECT_EQ(calib_vig_compute(&ctx, reply), c.result) << c.name << " " << reply;
            ratios[i] = ctx.max_ratio;
        }
        EXPECT_EQ(count("ERR:raw data max val in channel[0][0] = 16383, please decrease the AE target or decrease strength the "
                        "light source"),
                  1);
        EXPECT_EQ(count("Calibration fail: Max/Min ratio exceed threshold 2048"), 1);
    });
    for (size_t i = 0; i < cases.size(); i++) {
        const compute_case &c = cases[i];
        if (c.result != 0) continue;
        save(std::string(c.name) + ".tab", tables[i].data(), tables[i].size());
        if (!c.file[0]) continue;
        std::string args = "table " + dir + "/" + c.file + ".raw";
        args += " " + std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.bayer) + " " +
                std::to_string(c.black) + " " + std::to_string(c.shift) + " " + std::to_string(c.comp) + " " +
                std::to_string(c.dark) + " " + std::to_string(c.thresh) + " " + dir + "/" + c.name + ".tab";
        if (c.plant_zoom >= 0) args += " plant " + std::to_string(c.plant_zoom);
        const std::string o = judge(args);
        EXPECT_NE(o.find("ok"), std::string::npos) << c.name << "\n" << o;
        EXPECT_NE(o.find("ratio " + std::to_string(ratios[i])), std::string::npos) << c.name << "\n" << o;
    }
    auto at = [&](const char *name) -> const std::vector<UB> & {
        for (size_t i = 0; i < cases.size(); i++)
            if (strcmp(cases[i].name, name) == 0) return tables[i];
        return tables[0];
    };
    // a flat frame: 2^(7 + shift) everywhere whatever the compensation ratio
    for (int p = 0; p < 4; p++)
        for (int g : gains(at("flat").data(), p)) ASSERT_EQ(g, 256);
    // compensation 0: unity everywhere at the chosen shift
    const int unity = 128 << at("comp0")[VIG_T_SHIFT];
    for (int p = 0; p < 4; p++)
        for (int g : gains(at("comp0").data(), p)) ASSERT_EQ(g, unity);
    // the ratio threshold clears the table's enable byte; one above the ratio passes
    EXPECT_EQ(at("r2048")[VIG_T_ENABLE], 0);
    EXPECT_EQ(at("r2048ok")[VIG_T_ENABLE], 1);
    // gain shift 255 by the measured ratio
    EXPECT_EQ(at("r2048ok")[VIG_T_SHIFT], 1);
    EXPECT_EQ(at("r4096")[VIG_T_SHIFT], 0);
    EXPECT_EQ(at("r4095")[VIG_T_SHIFT], 1);
    EXPECT_EQ(ratios[12], 4096u);
    EXPECT_EQ(ratios[13], 4095u);
    // the dark corner repaired: the corner's gains near those of the frame without the patch, not
    // the gains of the black patch
    const std::vector<int> rep = gains(at("dark").data(), 0), raw_dark = gains(at("undarkened").data(), 0),
                           clean = gains(at("z0").data(), 0);
    const int shift_rep = at("dark")[VIG_T_SHIFT], shift_clean = at("z0")[VIG_T_SHIFT];
    const double rep0 = double(rep[0]) / (128 << shift_rep), clean0 = double(clean[0]) / (128 << shift_clean);
    EXPECT_NEAR(rep0 / clean0, 1.0, 0.2) << rep[0] << " " << clean[0];
    EXPECT_GT(double(raw_dark[0]) / (128 << at("undarkened")[VIG_T_SHIFT]), 2 * clean0);
    // the flat field's colour ratios (the judge checked them exactly): green above red and blue
    const UB *t = at("z0").data();
    EXPECT_GT(rd_le32(t + VIG_T_G_R), 4096u);
    EXPECT_GT(rd_le32(t + VIG_T_G_B), rd_le32(t + VIG_T_G_R));
}

namespace {

// The calibration's 26 arguments (argument 0 the site's name).
std::vector<std::string> vig_args(int sub, int s3d, int shift, int thresh, int comp, int flicker, int start, int steps,
                                  std::vector<int> zoom, int ae = 0, int dump_gain = 0, int dump_raw = 0)
{
    std::vector<std::string> a = {"VIGNETTE", std::to_string(sub), std::to_string(s3d), std::to_string(dump_gain),
                                  std::to_string(dump_raw),
                                  std::to_string(shift), std::to_string(thresh), std::to_string(comp), std::to_string(ae),
                                  std::to_string(flicker), "3", "4", "5", "0", std::to_string(start), std::to_string(steps)};
    zoom.resize(10, zoom.empty() ? 0 : zoom.back());
    for (int z : zoom) a.push_back(std::to_string(z));
    return a;
}
int calibrate(std::vector<std::string> a, char *reply)
{
    std::vector<char *> argv;
    for (std::string &s : a) argv.push_back(s.data());
    cal_site *s = calib_get_site(CAL_SITE_VIGNETTE);
    return s->calibrate(int(argv.size()), argv.data(), reply, calib_get_status(CAL_SITE_VIGNETTE), s);
}

// The zoom lens: its zoom point moved by the steps asked, the points it was moved to.
struct lens_model {
    UW point = 0;
    std::vector<UW> visited;
    int focus_moves = 0;
    static lens_model &get()
    {
        static lens_model m;
        return m;
    }
    static int info(UB *i)
    {
        memset(i, 0, LENS_INFO_BYTES);
        i[LENS_INFO_CAPS] = 3;
        return 0;
    }
    static int zoom_status(lens_zoom_status *z)
    {
        *z = lens_zoom_status{};
        z->point = get().point, z->speed = 8;
        return 0;
    }
    static int zoom_in(UW, UW steps)
    {
        get().point += steps;
        get().visited.push_back(get().point);
        return 0;
    }
    static int zoom_out(UW, UW steps)
    {
        get().point -= steps;
        get().visited.push_back(get().point);
        return 0;
    }
    static int focus_status(lens_focus_status *f)
    {
        *f = lens_focus_status{};
        return 0;
    }
    static int focus_far(UW, UW)
    {
        get().focus_moves++;
        return 0;
    }
    void install()
    {
        *this = lens_model{};
        static lens_drv_ops ops{};
        ops.get_info = info, ops.get_zoom_status = zoom_status, ops.zoom_in = zoom_in, ops.zoom_out = zoom_out;
        ops.get_focus_status = focus_status, ops.focus_far = focus_far;
        lens_register_driver(&ops);
    }
};

}  // namespace

TEST_F(Vignette, ArgumentChecksOfTheCalibration)
{
    struct arg_case {
        const char *what;
        std::vector<std::string> args;
        int result;
        const char *reply;
    };
    std::vector<int> ten = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    const std::vector<arg_case> cases = {
        // accepted: the run goes on to the capture, which the recorder does not answer here
        {"start 0, 10 steps", vig_args(0, 0, 255, 0, 1024, 50, 0, 10, ten), VIG_E_CAPTURE, "Vignette calibration NG: Raw capture error"},
        {"start 1, 10 steps", vig_args(1, 0, 255, 0, 1024, 50, 1, 10, ten), VIG_E_STEPS,
         "Vignette calibration NG: cal_start_id (1) + cal_step_num (10) exceeds limit (10)"},
        {"11 steps", vig_args(0, 0, 255, 0, 1024, 50, 0, 11, ten), VIG_E_STEPS,
         "Vignette calibration NG: cal_start_id (0) + cal_step_num (11) exceeds limit (10)"},
        {"zoom 100 100 200", vig_args(0, 0, 255, 0, 1024, 60, 0, 3, {100, 100, 200}), VIG_E_CAPTURE,
         "Vignette calibration NG: Raw capture error"},
        {"zoom 100 90", vig_args(0, 0, 255, 0, 1024, 60, 0, 2, {100, 90}), VIG_E_ZOOM,
         "Vignette calibration NG: vignette calibration ozoom step must be increasing"},
        {"sub-site", vig_args(1, 0, 255, 0, 1024, 50, 0, 1, {0}), VIG_E_SUB_SITE,
         "Vignette calibration NG: cal_sub_site_id (1)!= cal_step_start_offset(0)"},
        {"flicker", vig_args(0, 0, 255, 0, 1024, 55, 0, 1, {0}), VIG_E_FLICKER,
         "Vignette calibration NG: vignette calibration flicker mode (55) must be 50 or 60"},
        {"gain shift", vig_args(0, 0, 4, 0, 1024, 50, 0, 1, {0}), VIG_E_SHIFT,
         "Vignette calibration NG: Unknown gain shift value(4),it should be 0/1/2/3/255 "},
        {"25 arguments", std::vector<std::string>(25, "0"), VIG_E_ARGS, "Vignette calibration NG: calibration paramter number(24) != 25"},
        {"LOAD_RAW with 10 arguments", {"VIGNETTE", "LOAD_RAW", "640", "480", "255", "0", "0", "1024", "0", "0"}, VIG_E_LOAD_ARGS,
         "Vignette calibration NG:LOAD_RAW witdh height gain_shift threshold debug compensation_ratio black_level s3d_cal_info bayer"},
    };
    on_card([&] {
        calib_set_capture_timeout(100);
        UB *st = calib_get_status(CAL_SITE_VIGNETTE);
        for (const arg_case &c : cases) {
            // the operation word of the record's sub-site (0 for the other forms)
            const UW op = CAL_ST_OPERATION + 4u * UW(c.args.size() == 26 ? atoi(c.args[1].c_str()) : 0);
            wr_le32(st + CAL_ST_STATUS, 0x1234), wr_le32(st + op, 0x1234);
            char reply[CAL_REPLY_LEN] = {};
            EXPECT_EQ(calibrate(c.args, reply), c.result) << c.what;
            EXPECT_STREQ(reply, c.reply) << c.what;
            // a failure leaves both status words 0 and prints the banner
            EXPECT_EQ(rd_le32(st + CAL_ST_STATUS), 0u) << c.what;
            EXPECT_EQ(rd_le32(st + op), 0u) << c.what;
        }
        EXPECT_EQ(count("************************************************************"), int(2 * cases.size()));
    });
}

// The exposure records of a run: the AE parameter record written back with its AE enable byte
// (byte 16) cleared, or with the AE target (first 16 bits) and target-mode byte (byte 10) set and
// then restored; the still exposure index record built from the video one.
TEST_F(Vignette, ExposureRecordsOfFixedAndAutomaticExposure)
{
    static std::vector<std::vector<UB>> ae_sets;
    static std::vector<UB> still;
    static UB params[CAL_AE_PARAM_SIZE];
    for (UW i = 0; i < CAL_AE_PARAM_SIZE; i++) params[i] = UB(0x40 + i);
    struct exp_case {
        int ae;
        UH sht, agc, iris;
    };
    // fixed: shutter, gain and iris from arguments 11, 10 and 12; automatic: from the video record
    const exp_case cases[] = {{0, 4, 3, 5}, {80, 300, 40, 2}};
    for (const exp_case &c : cases) {
        ae_sets.clear(), still.clear();
        on_card([&] {
            calib_set_capture_timeout(100);
            img_algo_fake::get().on(IMG_CMD_AE_GET, [](UW p1, UW) {
                memcpy(ptr<UB>(p1), params, sizeof params);
                return 0;
            });
            img_algo_fake::get().on(IMG_CMD_AE_SET, [](UW p1, UW) {
                ae_sets.emplace_back(ptr<UB>(p1), ptr<UB>(p1) + CAL_AE_PARAM_SIZE);
                return 0;
            });
            img_algo_fake::get().on(IMG_AE_INFO_GET, [](UW, UW p2) {
                ae_exp_record video{};
                video.ev = 7, video.nf = 55, video.shutter = 300, video.agc = 40, video.iris = 2;
                video.dgain = 2048, video.iso = 400, video.flash = 1, video.mode = 9;
                memcpy(ptr<UB>(p2), &video, sizeof video);
                return 0;
            });
            img_algo_fake::get().on(IMG_STILL_AE_SET, [](UW, UW p2) {
                still.assign(ptr<UB>(p2), ptr<UB>(p2) + sizeof(ae_exp_record));
                return 0;
            });
            char reply[CAL_REPLY_LEN] = {};
            EXPECT_EQ(calibrate(vig_args(0, 0, 255, 0, 1024, 50, 0, 1, {0}, c.ae), reply), VIG_E_CAPTURE) << reply;
        });
        std::vector<UB> want(params, params + CAL_AE_PARAM_SIZE);
        if (c.ae == 0) {
            ASSERT_EQ(ae_sets.size(), 1u);
            want[16] = 0;
            EXPECT_EQ(ae_sets[0], want);
        } else {
            ASSERT_EQ(ae_sets.size(), 2u);
            std::vector<UB> target = want;
            target[0] = UB(c.ae), target[1] = 0, target[10] = 1;
            EXPECT_EQ(ae_sets[0], target);
            EXPECT_EQ(ae_sets[1], want);
        }
        // the video record's ev, noise filter, ISO and flash do not pass to the still one
        std::vector<UB> want_still(sizeof(ae_exp_record), 0);
        wr_le16(&want_still[4], c.sht), wr_le16(&want_still[6], c.agc), wr_le16(&want_still[8], c.iris);
        wr_le32(&want_still[12], 4096), wr_le16(&want_still[20], 2);
        EXPECT_EQ(still, want_still) << c.ae;
    }
}

TEST_F(Vignette, LoadRawGivesTheTableOfTheLiveFrame)
{
    const int w = 1001, h = 601;
    const std::vector<UH> raw = frame("vig.raw", w, h, "shade", 1, 9);
    put("vig.raw", tcaltest::read_host(dir + "/vig.raw"));
    std::vector<UB> direct(CAL_VIG_TABLE_SIZE, 0), loaded;
    on_card([&] {
        std::vector<UH> copy = raw;
        vig_calib_ctx ctx{};
        ctx.raw = copy.data(), ctx.width = w, ctx.height = h, ctx.bayer = 2, ctx.gain_shift = 255;
        ctx.compensation_ratio = 1024, ctx.table = direct.data();
        char reply[CAL_REPLY_LEN] = {};
        ASSERT_EQ(calib_vig_compute(&ctx, reply), 0);

        answer_dsp_memory(false);
        UB *img = site_buf();
        memset(img, 0, VIG_SITE_SIZE);
        EXPECT_EQ(calibrate({"VIGNETTE", "LOAD_RAW", "1001", "601", "255", "0", "0", "1024", "0", "0", "2"}, reply), 0);
        EXPECT_EQ(std::string(reply), "Vignette calibration OK: Max shading ratio(" + std::to_string(ctx.max_ratio) + ")");
        EXPECT_EQ(img[VIG_SITE_ENABLE], 1);
        EXPECT_EQ(img[VIG_SITE_COUNT], 1);
        loaded.assign(slot(0), slot(0) + CAL_VIG_TABLE_SIZE);
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_VIGNETTE) + CAL_ST_STATUS), CAL_STATUS_OK);
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_VIGNETTE) + CAL_ST_OPERATION), CAL_STATUS_OK);
        EXPECT_EQ(count("RAW data addr:0x"), 1);
        // the DSP memory went back
        EXPECT_EQ(app_dsp_mem_util.used_num, 0);

        // a refused DSP memory request, and no file
        answer_dsp_memory(true);
        EXPECT_EQ(calibrate({"VIGNETTE", "LOAD_RAW", "1001", "601", "255", "0", "0", "1024", "0", "0", "2"}, reply), VIG_E_DSP_MEM);
        EXPECT_STREQ(reply, "Vignette calibration NG: DSP memory utility get error");
        // a file shorter than the frame at its pitch: refused, the memory given back
        answer_dsp_memory(false);
        ff_file *f = ff_fopen("D:\\VIG.RAW", "w");
        ASSERT_NE(f, nullptr);
        ff_fwrite(copy.data(), 1, 1000, f);
        ff_fclose(f);
        EXPECT_EQ(calibrate({"VIGNETTE", "LOAD_RAW", "1001", "601", "255", "0", "0", "1024", "0", "0", "2"}, reply), VIG_E_NO_RAW);
        EXPECT_STREQ(reply, "Vignette calibration NG: raw image of 1000 bytes, 1211616 expected");
        EXPECT_EQ(app_dsp_mem_util.used_num, 0);
        ASSERT_EQ(ff_remove("D:\\VIG.RAW"), 0);
        EXPECT_EQ(calibrate({"VIGNETTE", "LOAD_RAW", "1001", "601", "255", "0", "0", "1024", "0", "0", "2"}, reply), VIG_E_NO_RAW);
        EXPECT_STREQ(reply, "Vignette calibration NG:open raw image fail");
    });
    // the loaded table has the raw file's own header; its gains and ratios are the live frame's
    ASSERT_EQ(loaded.size(), direct.size());
    EXPECT_EQ(rd_le32(loaded.data() + VIG_T_W), UW(w));
    EXPECT_EQ(rd_le32(loaded.data() + VIG_T_H), UW(h));
    EXPECT_EQ(rd_le32(loaded.data() + VIG_T_SAMPLING), 0x00010101u);
    EXPECT_EQ(rd_le32(loaded.data() + VIG_T_STEPS), 1u);
    EXPECT_TRUE(std::equal(direct.begin() + VIG_T_G_R, direct.end(), loaded.begin() + VIG_T_G_R));
    EXPECT_EQ(direct[VIG_T_SHIFT], loaded[VIG_T_SHIFT]);
}

TEST_F(Vignette, CalibrationOverThreeZoomStepsSavedAndAppliedAgain)
{
    static constexpr int w = 2000, h = 1500;
    std::vector<std::vector<UH>> frames = {frame("s0.raw", w, h, "shade", 0, 11), frame("s1.raw", w, h, "shade", 1, 12),
                                           frame("s2.raw", w, h, "shade", 2, 13)};
    std::vector<std::vector<UB>> tables;
    std::vector<UW> zooms;
    std::string reply_text;
    on_card([&] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        lens_model::get().install();
        answer_geometry(16, 8, w, h, 0x01010101u);
        static std::vector<std::vector<UH>> *fr;
        static int step;
        fr = &frames, step = 0;
        img_algo_fake::get().on(IMG_STILL_AE_SET, [](UW, UW) {
            calib_pic_info &ri = recorder().raw;
            ri = calib_pic_info{};
            ri.raw_addr[0] = u((*fr)[size_t(step++ % 3)].data());
            for (int k = 1; k < CALCAP_RAW_BUFS; k++) ri.raw_addr[k] = CALCAP_NO_BUF;
            ri.buf_id_base = CALCAP_BUF_ID_BASE;
            ri.raw_pitch = UH(w * 2), ri.raw_width = UH(w), ri.raw_height = UH(h);
            return 0;
        });
        memset(site_buf(), 0, VIG_SITE_SIZE);
        char reply[CAL_REPLY_LEN] = {};
        int flag = 0;
        std::string line = "VIGNETTE";
        // the gain-table dump on: each new table applied alone, the context handed to the debug
        // operation, and the pipeline's tables written to d:\vig00.bin
        sensor_img_fake::get().on(SIMG_VIG_TABLES, [](UW p1, UW) {
            const UB *req = ptr<UB>(p1);
            for (int k = 0; k < 4; k++) memset(ptr<UB>(rd_le32(req + 4 + 4 * k)), 0x20 + k, VIG_RAWENC_TABLE);
            return 0;
        });
        for (const std::string &a : vig_args(0, 0, 255, 0, 1024, 50, 0, 3, {100, 150, 220}, 0, 1))
            line += a == "VIGNETTE" ? "" : " " + a;
        EXPECT_EQ(calib_mgr_cli(line.c_str(), reply, &flag), 0) << reply;
        reply_text = reply;
        UB *st = calib_get_status(CAL_SITE_VIGNETTE);
        EXPECT_EQ(rd_le32(st + CAL_ST_STATUS), CAL_STATUS_OK);
        EXPECT_EQ(rd_le32(st + CAL_ST_OPERATION), CAL_STATUS_OK);
        EXPECT_EQ(site_buf()[VIG_SITE_ENABLE], 1);
        EXPECT_EQ(site_buf()[VIG_SITE_COUNT], 3);
        int singles = 0, debugs = 0;
        for (const vig_req &r : vig_reqs()) singles += r.op == VIG_OP_SET, debugs += r.op == VIG_OP_DEBUG;
        EXPECT_EQ(singles, 6);   // by the computation and by the dump, each step
        EXPECT_EQ(debugs, 3);
        EXPECT_EQ(sensor_img_fake::get().count(SIMG_VIG_TABLES), 3u);
        zooms = lens_model::get().visited;
        EXPECT_EQ(lens_model::get().focus_moves, 3);
        for (int i = 0; i < 3; i++) tables.emplace_back(slot(i), slot(i) + CAL_VIG_TABLE_SIZE);
        EXPECT_EQ(calib_mgr_cli("_calib_save 5 partial", reply, &flag), 0) << reply;
        // the paged save marks the status record; the STATUS site keeps it over the power cycle
        EXPECT_EQ(calib_mgr_cli("_calib_save 0", reply, &flag), 0) << reply;
    });
    EXPECT_EQ(zooms, (std::vector<UW>{100, 150, 220}));
    const std::string dump = get("VIG00.BIN");
    ASSERT_EQ(dump.size(), 4u * VIG_RAWENC_TABLE);
    for (int k = 0; k < 4; k++) EXPECT_EQ(dump[size_t(k) * VIG_RAWENC_TABLE + 7], char(0x20 + k));
    ASSERT_EQ(tables.size(), 3u);
    UW largest = 0;
    for (int i = 0; i < 3; i++) {
        const UB *t = tables[size_t(i)].data();
        EXPECT_EQ(rd_le32(t + VIG_T_ZOOM), UW(std::vector<int>{100, 150, 220}[size_t(i)]));
        EXPECT_EQ(rd_le32(t + VIG_T_STEPS), 3u);
        EXPECT_EQ(rd_le32(t + VIG_T_X), 16u);
        EXPECT_EQ(rd_le32(t + VIG_T_SAMPLING), 0x01010101u);
        const std::string name = "step" + std::to_string(i) + ".tab";
        save(name, t, CAL_VIG_TABLE_SIZE);
        const std::string o = judge("table " + dir + "/s" + std::to_string(i) + ".raw 2000 1500 0 0 255 1024 0 0 " + dir + "/" +
                                    name + " plant " + std::to_string(i));
        EXPECT_NE(o.find("ok"), std::string::npos) << o;
        const size_t at = o.find("ratio ");
        if (at != std::string::npos) largest = std::max<UW>(largest, UW(atoi(o.c_str() + at + 6)));
    }
    EXPECT_EQ(reply_text, "Vignette calibration OK: Max shading ratio(" + std::to_string(largest) + ")");

    // a power cycle: the tables come back from the store and are applied again
    std::vector<UB> back;
    on_card([&] {
        calib_vig_state_reset();
        record_vignette_control();
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        back.assign(site_buf(), site_buf() + VIG_TABLE_AT(3));
        bool blend = false, mode = false;
        for (const vig_req &r : vig_reqs()) {
            if (r.op == VIG_OP_MODE && r.mode == VIG_MODE_ON) mode = true;
            if (r.op == VIG_OP_SET && r.weights[0] == 256 && r.tables[0] == u(slot(0))) blend = true;
        }
        EXPECT_TRUE(mode);
        EXPECT_TRUE(blend);
    });
    ASSERT_EQ(back.size(), size_t(VIG_TABLE_AT(3)));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(std::equal(tables[size_t(i)].begin(), tables[size_t(i)].end(), back.begin() + VIG_TABLE_AT(i))) << i;
}

namespace {

struct spec_case {
    const char *name;
    int cx, cy, thresh, strength;
    std::vector<double> d, r, gr, gb, b;
    double pixel;
    int result, shift;
};

std::string joined(const std::vector<double> &v)
{
    std::string s;
    for (double x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

}  // namespace

TEST_F(Vignette, TablesFromALensSpecificationFollowTheFormulas)
{
    const std::vector<double> two = {0, 400}, flat = {100, 100}, half = {100, 50};
    const std::vector<spec_case> cases = {
        {"unity", 0, 0, 4096, 100, two, flat, flat, flat, flat, 1.0, 1, 2},
        {"unity below 1024", 0, 0, 1000, 100, two, flat, flat, flat, flat, 1.0, 1, 3},
        {"half", 0, 0, 4096, 100, two, half, half, half, half, 1.0, 1, 1},
        {"strength 0", 0, 0, 4096, 0, two, half, half, half, half, 1.0, 1, 1},
        {"strength 50", 0, 0, 4096, 50, two, half, half, half, half, 1.0, 1, 1},
        {"channels apart", 0, 0, 8192, 100, {0, 100, 250, 400, 500}, {100, 96, 80, 62, 55}, {100, 97, 85, 70, 66},
         {100, 97, 84, 69, 65}, {100, 95, 78, 58, 50}, 1.0, 1, 1},
        {"millimetres", 0, 0, 8192, 80, {0, 0.6, 1.4}, {100, 82, 51}, {100, 85, 60}, {100, 84, 58}, {100, 80, 48}, 0.0014, 1, 1},
        {"centre at 3/8", 240, 180, 4096, 100, {0, 300, 600}, {100, 75, 50}, {100, 75, 50}, {100, 75, 50}, {100, 75, 50}, 1.0, 1, 1},
        {"centre one pixel less", 239, 179, 4096, 100, {0, 300, 600}, {100, 75, 50}, {100, 75, 50}, {100, 75, 50},
         {100, 75, 50}, 1.0, 1, 1},
        {"distances from 10", 0, 0, 4096, 100, {10, 400}, half, half, half, half, 1.0, -1, 0},
        {"one point", 0, 0, 4096, 100, {0}, {100}, {100}, {100}, {100}, 1.0, -1, 0},
        {"a value of 0", 0, 0, 4096, 100, two, {100, 0}, half, half, half, 1.0, -1, 0},
        {"equal distances", 0, 0, 4096, 100, {0, 0, 400}, {100, 90, 50}, {100, 90, 50}, {100, 90, 50}, {100, 90, 50}, 1.0, -1, 0},
        {"pixel size 0", 0, 0, 4096, 100, two, half, half, half, half, 0.0, -1, 0},
    };
    std::vector<std::vector<UB>> tables(cases.size(), std::vector<UB>(CAL_VIG_TABLE_SIZE, 0xa5));
    std::string site_file, rawenc, txt[4];
    std::vector<std::string> listing;
    on_card([&] {
        answer_geometry(8, 4, 640, 480, 0x01010101u);
        // the pipeline's own tables: a pattern per buffer
        sensor_img_fake::get().on(SIMG_VIG_TABLES, [](UW p1, UW) {
            const UB *req = ptr<UB>(p1);
            for (int k = 0; k < 4; k++) memset(ptr<UB>(rd_le32(req + 4 + 4 * k)), 0x10 + k, VIG_RAWENC_TABLE);
            return 0;
        });
        for (size_t i = 0; i < cases.size(); i++) {
            const spec_case &c = cases[i];
            vig_reqs().clear();
            const int n = int(c.d.size());
            EXPECT_EQ(vnc_by_spec(0, int(i), 0, 0, c.cx, c.cy, c.pixel, c.d.data(), c.r.data(), c.gr.data(), c.gb.data(),
                                  c.b.data(), c.thresh, c.strength, 70, n, 0, tables[i].data()),
                      c.result)
                << c.name;
            if (c.result == 1) {
                // applied at once, alone
                ASSERT_EQ(vig_reqs().size(), 1u) << c.name;
                EXPECT_EQ(vig_reqs()[0].op, VIG_OP_SET);
                EXPECT_EQ(vig_reqs()[0].weights[0], 256);
                EXPECT_EQ(vig_reqs()[0].tables[0], u(tables[i].data()));
            } else {
                EXPECT_TRUE(vig_reqs().empty()) << c.name;
            }
        }
        EXPECT_EQ(count("Not found interval for r 0.000000,a 10.000000, b 400.000000, x 32, y 24, i 1"), 1);
        EXPECT_EQ(count(" GRID_H 49, GRID_W 65, TILE_W 10, TILE_H 10"), 1);
        EXPECT_EQ(count("Error : CENTER_X out of the range ((IMG_W*3/8) < CENTER_X < (IMG_W*5/8)) "), 1);
        EXPECT_EQ(count("Error : CENTER_Y out of the range ((IMG_H*3/8) < CENTER_Y < (IMG_H*5/8))"), 1);
        EXPECT_EQ(count("table_0  vnc_by_spec succeed."), 1);

        // the files of table 3
        std::vector<UB> t(CAL_VIG_TABLE_SIZE);
        const spec_case &c = cases[5];
        ASSERT_EQ(vnc_by_spec(1, 3, 0, 0, 0, 0, c.pixel, c.d.data(), c.r.data(), c.gr.data(), c.gb.data(), c.b.data(), c.thresh,
                              c.strength, 70, int(c.d.size()), 0, t.data()),
                  1);
        tables.push_back(t);
    });
    for (size_t i = 0; i < cases.size(); i++) {
        const spec_case &c = cases[i];
        if (c.result != 1) continue;
        const UB *t = tables[i].data();
        EXPECT_EQ(t[VIG_T_SHIFT], c.shift) << c.name;
        EXPECT_EQ(t[VIG_T_ENABLE], 1);
        EXPECT_EQ(rd_le32(t + VIG_T_X), 8u);
        EXPECT_EQ(rd_le32(t + VIG_T_W), 640u);
        EXPECT_EQ(rd_le32(t + VIG_T_SAMPLING), 1u);
        EXPECT_EQ(t[VIG_T_3D], 0);
        EXPECT_EQ(rd_le32(t + VIG_T_ZOOM), 70u);
        const std::string name = "spec" + std::to_string(i) + ".tab";
        save(name, t, CAL_VIG_TABLE_SIZE);
        const std::string o = judge("spec " + dir + "/" + name + " 640 480 " + std::to_string(c.cx) + " " + std::to_string(c.cy) +
                                    " " + std::to_string(c.pixel) + " " + std::to_string(c.thresh) + " " +
                                    std::to_string(c.strength) + " " + joined(c.d) + " " + joined(c.r) + " " + joined(c.gr) +
                                    " " + joined(c.gb) + " " + joined(c.b));
        EXPECT_NE(o.find("ok"), std::string::npos) << c.name << "\n" << o;
    }
    // unity everywhere at 100 %, and the 50 % corner at 512 (strength 100), 384 (strength 50)
    for (int g : gains(tables[0].data(), 0)) ASSERT_EQ(g, 512);
    for (int g : gains(tables[1].data(), 3)) ASSERT_EQ(g, 1000);   // unity 1024 limited by the threshold
    EXPECT_EQ(gains(tables[2].data(), 0)[0], 512);
    EXPECT_EQ(gains(tables[2].data(), 1)[VIG_GRID_N - 1], 512);
    EXPECT_EQ(gains(tables[2].data(), 2)[32 + 24 * 65], 256);
    EXPECT_EQ(tables[3], tables[2]);
    EXPECT_EQ(gains(tables[4].data(), 0)[0], 384);

    // the site image: one table in slot 0, a table count of 0
    const std::string img = get("VIGCAL_3.BIN");
    ASSERT_EQ(img.size(), size_t(VIG_SITE_SIZE));
    EXPECT_EQ(UB(img[0]), 1);
    EXPECT_EQ(UB(img[1]), 0);
    EXPECT_EQ(memcmp(img.data() + 4, tables.back().data(), CAL_VIG_TABLE_SIZE), 0);
    EXPECT_EQ(rd_le32(reinterpret_cast<const UB *>(img.data()) + 32), 70u);
    EXPECT_EQ(img.find_first_not_of('\0', 4 + CAL_VIG_TABLE_SIZE), std::string::npos);
    // the pipeline's four tables in plane order
    const std::string enc = get("VIG_RAWENC_3.BIN");
    ASSERT_EQ(enc.size(), 4u * VIG_RAWENC_TABLE);
    for (int k = 0; k < 4; k++) EXPECT_EQ(enc[size_t(k) * VIG_RAWENC_TABLE + 100], char(0x10 + k));
    // the text files: 49 rows of 65 tab-ended gains, the gains of their plane
    const char *const files[4] = {"VIGCAL__R_3.TXT", "VIGCAL__GR_3.TXT", "VIGCAL__GB_3.TXT", "VIGCAL__B_3.TXT"};
    for (int p = 0; p < 4; p++) {
        std::istringstream in(get(files[p]));
        std::vector<int> vals;
        std::string line;
        int rows = 0;
        while (std::getline(in, line)) {
            rows++;
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line.back(), '\t');
            std::istringstream ls(line);
            int v, cols = 0;
            while (ls >> v) vals.push_back(v), cols++;
            EXPECT_EQ(cols, 65);
        }
        EXPECT_EQ(rows, 49) << files[p];
        EXPECT_EQ(vals, gains(tables.back().data(), p)) << files[p];
    }
}

TEST_F(Vignette, RawDumpsDarkCornerSwitchAndSensorInputOfAStep)
{
    static constexpr int w = 640, h = 480;
    static std::vector<UH> raw;
    raw = frame("d.raw", w, h, "dark", 1, 21);
    std::vector<UB> table;
    on_card([&] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        answer_geometry(0, 0, w, h, 1);
        img_algo_fake::get().on(IMG_STILL_AE_SET, [](UW, UW) {
            calib_pic_info &ri = recorder().raw;
            ri = calib_pic_info{};
            ri.raw_addr[0] = u(raw.data());
            for (int k = 1; k < CALCAP_RAW_BUFS; k++) ri.raw_addr[k] = CALCAP_NO_BUF;
            ri.buf_id_base = CALCAP_BUF_ID_BASE;
            ri.raw_pitch = UH(w * 2), ri.raw_width = UH(w), ri.raw_height = UH(h);
            return 0;
        });
        char reply[CAL_REPLY_LEN] = {};
        // dark-corner check on (bit 7), the left sensor input: a one-input sensor gives a 2D table
        ASSERT_EQ(calibrate(vig_args(2, 0x81, 255, 0, 1024, 50, 2, 1, {0}, 0, 0, 1), reply), 0) << reply;
        EXPECT_EQ(slot(2)[VIG_T_SIDE], 1);
        EXPECT_EQ(slot(2)[VIG_T_3D], 0);
        EXPECT_EQ(app_get_vin_mode(), 1);
        EXPECT_EQ(count("Vignette 2D calibration"), 1);
        EXPECT_EQ(count("dark corner size = 15"), 1);
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_VIGNETTE) + CAL_ST_OPERATION + 8), CAL_STATUS_OK);
        table.assign(slot(2), slot(2) + CAL_VIG_TABLE_SIZE);
        // a dump file that cannot be made is reported and the calibration goes on; the counter moves on
        ASSERT_EQ(ff_mkdir("D:\\VIGCAL_2.RAW"), 0);
        ASSERT_EQ(calibrate(vig_args(2, 0x81, 255, 0, 1024, 50, 2, 1, {0}, 0, 0, 1), reply), 0) << reply;
        EXPECT_EQ(count("the raw frame is not dumped"), 1);
        ASSERT_EQ(calibrate(vig_args(2, 0x02, 255, 0, 1024, 50, 2, 1, {0}, 0, 0, 1), reply), 0) << reply;
        EXPECT_EQ(count("dark corner size = 0"), 1);
    });
    const std::string want(reinterpret_cast<const char *>(raw.data()), raw.size() * 2);
    EXPECT_TRUE(get("VIGCAL_1.RAW") == want);
    EXPECT_TRUE(get("VIGCAL_3.RAW") == want);
    save("d.tab", table.data(), table.size());
    const std::string o = judge("table " + dir + "/d.raw 640 480 0 0 255 1024 15 0 " + dir + "/d.tab");
    EXPECT_NE(o.find("ok"), std::string::npos) << o;
}

namespace {

// "t cal -vigtool" on the card: the script, the raw frame as "d:\vig.raw", the DSP memory of the
// recorder pipe (its size recorded), the 3A switch record kept by the fake.
struct vigtool_run {
    int result = 0;
    std::string out;
    UW asked_kb = 0;                 // the DSP memory the recorder was asked for
    std::vector<std::vector<UB>> aaa_sets;
    std::vector<std::vector<UW>> windows;   // the table dumps' windows
    std::vector<UB> dump_shift;
};
const UB SAVED_AAA[8] = {1, 1, 0, 1, 0, 0, 0, 0};

vigtool_run vigtool(const std::string &script_path, bool refuse_memory = false)
{
    vigtool_run v;
    app_pipe_handles[APP_PH_CURRENT] = app_pipe_handles[APP_PH_AV];   // the present set-up records video
    answer_dsp_memory(refuse_memory);
    static UW *asked, held_kb;
    asked = &v.asked_kb, held_kb = 0;
    rec_fake::get().on(0xba0010ebu, [refuse_memory](UW, UW p2) {
        if (refuse_memory) return -1;
        held_kb = ptr<app_dsp_mem_slot>(p2)->size;   // 0 when all of it goes back
        if (held_kb) *asked = held_kb;
        if (dsp_mem().size() < size_t(held_kb) * 1024u) dsp_mem().assign(size_t(held_kb) * 1024u, 0);
        return 0;
    });
    rec_fake::get().on(0xba0010ecu, [](UW, UW p2) {
        app_dsp_mem_slot *s = ptr<app_dsp_mem_slot>(p2);
        s->size = held_kb, s->unit = APP_DSP_MEM_UNIT_KB, s->addr = held_kb ? u(dsp_mem().data()) : 0;
        return 0;
    });
    static vigtool_run *cur;
    cur = &v;
    img_algo_fake::get().answer(IMG_AAA_SWITCH_GET, 0, SAVED_AAA, 8, 1);
    img_algo_fake::get().on(IMG_AAA_SWITCH_SET, [](UW p1, UW) {
        cur->aaa_sets.emplace_back(ptr<UB>(p1), ptr<UB>(p1) + 8);
        return 0;
    });
    sensor_img_fake::get().on(SIMG_VIG_TABLES, [](UW p1, UW p2) {
        const UB *req = ptr<UB>(p1);
        cur->dump_shift.push_back(req[1]);
        for (int k = 0; k < 4; k++) memset(ptr<UB>(rd_le32(req + 4 + 4 * k)), 0x30 + k, VIG_RAWENC_TABLE);
        cur->windows.emplace_back(ptr<UW>(p2), ptr<UW>(p2) + 5);
        return 0;
    });
    zelqsh_env env{};
    env.io.out_flags = ZELQSH_IO_CONSOLE;
    env.io.putc = tcaltest::shell_putc;
    tcaltest::shell_out().clear();
    std::string a0 = "cal", a1 = "-vigtool", a2 = script_path;
    char *argv[3] = {a0.data(), a1.data(), a2.data()};
    v.result = test_cal_vigtool(&env, script_path.empty() ? 2 : 3, argv);
    v.out = tcaltest::shell_out();
    return v;
}

}  // namespace

// The tool's table equals the computation's for the same frame and settings (the threshold
// lowered to the gain shift's ceiling, the black level on all four channels, the dark-corner
// size from the script's bit 7); the table is applied alone, its four pipeline tables dumped for
// the script's still window, and the 3A switch record is back. The GEO lines of one run do not
// pair with the other line of a later run.
TEST_F(Vignette, VigtoolScriptGivesTheComputedTableAndItsPipelineTables)
{
    const int w = 1001, h = 601;
    const std::vector<UH> raw = frame("vig.raw", w, h, "shade", 1, 9);
    put("vig.raw", tcaltest::read_host(dir + "/vig.raw"));
    put("vt.txt", "VIGNETTE 1001 601 1 6000 0 1024 -64 0 2\n\nGEO_CAL 1001 601 0 0\nGEO_STILL 1920 1080 64 32\n");
    put("cal.txt", "GEO_CAL 900 500 8 4\nVIGNETTE 1001 601 255 0 0 1024 0 0 2\n");
    put("still.txt", "VIGNETTE 1001 601 255 0 0 1024 0 0 2\nGEO_STILL 640 480 2 2\n");
    put("dark.txt", "VIGNETTE 1001 601 0 0 0 1024 0 128 2\n");
    std::vector<UB> direct(CAL_VIG_TABLE_SIZE, 0), dark_direct(CAL_VIG_TABLE_SIZE, 0), tool, dark_tool;
    std::string rawenc;
    int direct_r = 0, dark_r = 0;
    on_card([&] {
        std::vector<UH> copy = raw;
        vig_calib_ctx ctx{};
        ctx.raw = copy.data(), ctx.width = w, ctx.height = h, ctx.bayer = 2, ctx.gain_shift = 1, ctx.threshold = 5120;
        ctx.compensation_ratio = 1024, ctx.table = direct.data();
        for (H &b : ctx.black) b = -64;
        char reply[CAL_REPLY_LEN] = {};
        direct_r = calib_vig_compute(&ctx, reply);
        copy = raw;
        ctx = vig_calib_ctx{};
        ctx.raw = copy.data(), ctx.width = w, ctx.height = h, ctx.bayer = 2, ctx.gain_shift = 0, ctx.dark_corner = 15;
        ctx.compensation_ratio = 1024, ctx.table = dark_direct.data();
        dark_r = calib_vig_compute(&ctx, reply);
        vig_reqs().clear();

        memset(site_buf(), 0, VIG_SITE_SIZE);
        EXPECT_EQ(direct_r, 0);
        vigtool_run v = vigtool("D:\\vt.txt");
        EXPECT_EQ(v.result, direct_r == 0 ? 0 : -1) << log_text();
        tool.assign(slot(0), slot(0) + CAL_VIG_TABLE_SIZE);
        for (const char *line : {"[VIG_CAL PARAM] lookup_shift: 1", "[VIG_CAL PARAM] threshold: 6000",
                                 "[VIG_CAL PARAM] compensate_ratio: 1024", "[VIG_CAL PARAM] manual_black_level: -64",
                                 "s3d_cal_info= 0 DARK_CORNER_CHECK = 128", "set calibration geometry from the script",
                                 "set still geometry from the script"})
            EXPECT_EQ(count(line), 1) << line;
        EXPECT_EQ(count("geo_from_script = 3"), 3);
        // the 608-sample pitch x 601 rows x 2 bytes fit 2 MiB: asked for in the utility's KiB
        EXPECT_EQ(v.asked_kb, 2048u);
        EXPECT_EQ(app_dsp_mem_util.used_num, 0);
        ASSERT_EQ(v.windows.size(), 1u);
        EXPECT_EQ(v.windows[0], (std::vector<UW>{64, 32, 1920, 1080, 1}));
        EXPECT_EQ(v.dump_shift, (std::vector<UB>{tool[VIG_T_SHIFT]}));
        ASSERT_EQ(vig_reqs().size(), 1u);
        EXPECT_EQ(vig_reqs()[0].op, VIG_OP_SET);
        EXPECT_EQ(vig_reqs()[0].weights[0], 256);
        EXPECT_EQ(vig_reqs()[0].tables[0], u(slot(0)));
        ASSERT_EQ(v.aaa_sets.size(), 2u);
        EXPECT_EQ(v.aaa_sets[0], std::vector<UB>(8, 0));
        EXPECT_EQ(v.aaa_sets[1], std::vector<UB>(SAVED_AAA, SAVED_AAA + 8));
        // the site's enable and count are not touched: nothing is stored by the tool
        EXPECT_EQ(site_buf()[VIG_SITE_ENABLE], 0);
        EXPECT_EQ(site_buf()[VIG_SITE_COUNT], 0);

        // a run with GEO_CAL only, then one with GEO_STILL only: both windows the default ones
        v = vigtool("D:\\cal.txt");
        EXPECT_EQ(rd_le32(slot(0) + VIG_T_W), UW(w));
        EXPECT_EQ(rd_le32(slot(0) + VIG_T_X), 0u);
        v = vigtool("D:\\still.txt");
        EXPECT_EQ(rd_le32(slot(0) + VIG_T_W), UW(w));
        EXPECT_EQ(rd_le32(slot(0) + VIG_T_H), UW(h));
        ASSERT_EQ(v.windows.size(), 1u);
        EXPECT_EQ(v.windows[0], (std::vector<UW>{0, 0, UW(w), UW(h), 1}));
        EXPECT_EQ(count("set still geometry with default setting start_x 0"), 2);

        v = vigtool("D:\\dark.txt");
        EXPECT_EQ(v.result, dark_r == 0 ? 0 : -1);
        EXPECT_EQ(count("s3d_cal_info= 128 DARK_CORNER_CHECK = 128"), 1);
        dark_tool.assign(slot(0), slot(0) + CAL_VIG_TABLE_SIZE);
    });
    rawenc = get("vig00.bin");
    ASSERT_EQ(rawenc.size(), 4u * VIG_RAWENC_TABLE);
    for (int k = 0; k < 4; k++) EXPECT_EQ(UB(rawenc[size_t(k) * VIG_RAWENC_TABLE + 7]), 0x30 + k);
    // gains, ratios and shift as the computation gave them; the window is the script's GEO_CAL
    ASSERT_EQ(tool.size(), direct.size());
    EXPECT_TRUE(std::equal(direct.begin() + VIG_T_G_R, direct.end(), tool.begin() + VIG_T_G_R));
    EXPECT_EQ(direct[VIG_T_SHIFT], tool[VIG_T_SHIFT]);
    EXPECT_EQ(rd_le32(tool.data() + VIG_T_W), UW(w));
    EXPECT_EQ(rd_le32(tool.data() + VIG_T_STEPS), 1u);
    EXPECT_TRUE(std::equal(dark_direct.begin() + VIG_T_G_R, dark_direct.end(), dark_tool.begin() + VIG_T_G_R));
}

// Each refusal says why, returns -1 and leaves the 3A switch record and the DSP memory as they
// were; nothing is written before the raw frame is read.
TEST_F(Vignette, VigtoolRefusals)
{
    put("shift.txt", "VIGNETTE 640 480 4 0 0 1024 0 0 0\n");
    put("big.txt", "VIGNETTE 4000 3000 255 0 0 1024 0 0 0\n");
    put("ok.txt", "VIGNETTE 640 480 255 0 0 1024 0 0 0\n");
    put("vig.raw", std::string(1000, '\0'));
    struct refusal {
        const char *name, *script;
        bool raw_present, refuse_memory;
        const char *said;
        UW asked_kb;
    };
    const refusal cases[] = {
        {"no script argument", "", true, false, "t cal -vigtool script_name", 0},
        {"missing script", "D:\\none.txt", true, false, "ff_fopen D:\\none.txt fail.", 0},
        {"gain shift 4", "D:\\shift.txt", false, false, "", 0},
        {"missing raw", "D:\\ok.txt", false, false, "ff_fopen D:\\vig.raw vig_raw  fail", 0},
        {"refused DSP memory", "D:\\ok.txt", true, true, "t cal -vigtool: no DSP memory for a 640 x 480 frame", 0},
        // 4000 x 3000 x 2 bytes: 23 MiB rounded up to 24 MiB; the file is too short
        {"short raw", "D:\\big.txt", true, false, "t cal -vigtool: D:\\vig.raw holds 1000 bytes of the 24000000", 24576},
    };
    on_card([&] {
        for (const refusal &c : cases) {
            if (!c.raw_present) ff_remove("D:\\VIG.RAW");
            else if (ff_file *f = ff_fopen("D:\\VIG.RAW", "w")) {
                char z[1000] = {};
                ff_fwrite(z, 1, sizeof z, f);
                ff_fclose(f);
            }
            logged.clear();
            vigtool_run v = vigtool(c.script, c.refuse_memory);
            EXPECT_EQ(v.result, -1) << c.name;
            if (*c.said) {
                EXPECT_NE((log_text() + v.out).find(c.said), std::string::npos) << c.name << "\n" << log_text() << v.out;
            }
            EXPECT_EQ(log_text().find("RAW data addr"), std::string::npos) << c.name;
            EXPECT_TRUE(v.windows.empty()) << c.name;
            EXPECT_EQ(v.asked_kb, c.asked_kb) << c.name;
            EXPECT_EQ(app_dsp_mem_util.used_num, 0) << c.name;
            if (!v.aaa_sets.empty()) {
                EXPECT_EQ(v.aaa_sets.back(), std::vector<UB>(SAVED_AAA, SAVED_AAA + 8)) << c.name;
            }
            EXPECT_EQ(v.aaa_sets.size(), std::string(c.name) == "no script argument" || std::string(c.name) == "missing script" ? 0u : 2u)
                << c.name;
        }
    });
    EXPECT_FALSE(exists("vig00.bin"));
}

// The "t cal -vnc_spec" output is a whole VIGNETTE site image: stored as the site's object, it
// loads at the next start and the site applies its table 0 alone.
TEST_F(Vignette, ASiteImageFromALensSpecificationLoadsAtTheNextStart)
{
    put("vig.txt", "sensor 4608 3456 6.2\ndistance 0 1.0 2.0 3.0\nr_value 100 95 83 66\ngr_value 100 96 85 70\n"
                   "gb_value 100 96 84 69\nb_value 100 93 80 61\nCompensate_ratio 100\n");
    run(test_cal_vnc_spec, "cal -vnc_spec 0 d:\\vig.txt", [] { tcaltest::answer_still_geo(16, 8); });
    ASSERT_EQ(result, 0) << tcaltest::Tcal::log_text();
    const std::string image = get("vig_cal.bin");
    ASSERT_EQ(image.size(), size_t(VIG_SITE_SIZE));
    on_card([&] {
        calib_apply_sites(0);   // a fresh store: the STATUS object is made
        memcpy(site_buf(), image.data(), VIG_SITE_SIZE);
        char reply[CAL_REPLY_LEN] = {};
        int flag = 0;
        EXPECT_EQ(calib_mgr_cli("_calib_save 5", reply, &flag), 0) << reply;
        // its status record marked as a calibration leaves it (what "t cal -gen_status" writes);
        // the STATUS site keeps it over the power cycle
        UB *st = calib_get_status(CAL_SITE_VIGNETTE);
        wr_le32(st + CAL_ST_VERSION, calib_get_site(CAL_SITE_VIGNETTE)->version);
        wr_le32(st + CAL_ST_STATUS, CAL_STATUS_OK);
        EXPECT_EQ(calib_mgr_cli("_calib_save 0", reply, &flag), 0) << reply;
    });
    // a power cycle: the start-up stages read the object back and the site init applies it
    on_card([&] {
        memset(site_buf(), 0, VIG_SITE_SIZE);
        record_vignette_control();
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        EXPECT_EQ(memcmp(site_buf(), image.data(), VIG_SITE_SIZE), 0);
        bool on = false, table0 = false;
        for (const vig_req &r : vig_reqs()) {
            on = on || (r.op == VIG_OP_MODE && r.mode == VIG_MODE_ON);
            table0 = table0 || (r.op == VIG_OP_SET && r.weights[0] == 256 && r.tables[0] == u(slot(0)));
        }
        EXPECT_TRUE(on) << log_text();
        EXPECT_TRUE(table0) << log_text();
    });
}
