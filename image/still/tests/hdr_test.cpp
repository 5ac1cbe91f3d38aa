// The HDR algorithms: the tone curve against scipy's natural cubic spline, the smart-HDR decision,
// the setters' ranges, the frame buffers and their failures, the exposure helpers.
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "../hdr_internal.h"
#include "core_fixture.h"
#include "imgstill/hdr.h"
#include "imgstill/mf_search.h"
#include "imgwarp/warp_core.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "multi_judge.h"

namespace {

// The sensor-image and image-algorithm managers of the test: they answer the queries and
// record what was sent.
struct fake_managers {
    // Sensor-image commands that do not return early in simg_cmd. Only the crop command,
    // IMG_WARP_CMD_SET_ZF, carries its words; the others have an empty list.
    std::vector<std::pair<UW, std::vector<UW>>> simg;
    std::vector<std::pair<UW, UW>> trace;   // every (command, p1) of both managers
    std::vector<img_hdr_exp_rec> exposures; // the records 0xb6001108 installed
    std::vector<img_hdr_exp_rec> sent;      // the records 0xb6001421 sent
    // With mode 0x6a each completed still pass sends 0xb6001521 and flips the toggle. Tests that
    // need the same behaviour on each pass set 0x60.
    UW aaa_mode = 0x6a;
    // Returned whole as the still exposure record; the still tests set byte 20 to 3 for high ISO.
    UB aaa_record[32] = {};
    UW frame_count_asked = 0;               // what 0xb6001523 writes into the frame record
    std::vector<UW> algo;
    UW width = 1920, height = 1080;
    // 1.0 in 16.16. A test raises it to 2.0 to make the crop zoom fall below the limit.
    W min_zoom = 0x10000;
    UW ae_target = 1500, ae_value = 800;
    W ae_step = 64;
};
fake_managers &fake()
{
    // One static object, because the manager callbacks are plain functions with no context
    // argument. Hdr::run replaces it with a fresh one before each body.
    static fake_managers f;
    return f;
}

int simg_cmd(UW cmd, UW p1, UW p2)
{
    // Formed for every command, though p1 may be a plain number such as 3 or 0x703. It must be
    // dereferenced only in the cases where p1 is an address.
    UW *r = reinterpret_cast<UW *>(uintptr_t(p1));
    fake().trace.push_back({cmd, p1});
    switch (cmd) {
    case imghdr::SIMG_EXPOSURE_SET:
        // Such a call returns before p2 is read and is not counted as an installed exposure,
        // though it does appear in the trace.
        if (p1 < 0x700) return 0;   // the refresh of the high-ISO settings
        fake().exposures.push_back(*reinterpret_cast<const img_hdr_exp_rec *>(uintptr_t(p2))); return 0;
    case imghdr::SIMG_CA_RECORD: fake().sent.push_back(*reinterpret_cast<const img_hdr_exp_rec *>(uintptr_t(p2))); return 0;
    case imghdr::SIMG_HDR_FRAMES:
        // Answers once and then clears itself, so the requested count reaches just the first query
        // after a test sets it.
        if (fake().frame_count_asked) r[0] = fake().frame_count_asked, fake().frame_count_asked = 0;
        return 0;
    case IMG_WARP_CMD_GET_INFO: r[1] = r[2] = UW(fake().min_zoom); break;
    case IMG_WARP_CMD_MAIN_WIN_GET: r[1] = fake().width, r[2] = fake().height; break;
    // The eight words are copied during the call, so the check does not depend on the caller's
    // buffer living on.
    case IMG_WARP_CMD_SET_ZF: fake().simg.push_back({cmd, std::vector<UW>(r, r + 8)}); return 0;
    default: break;
    }
    // Queries land here too, after their answer is written. A decision that sends its crop
    // therefore leaves three entries, and one that does not leaves two.
    fake().simg.push_back({cmd, {}});
    return 0;
}

int algo_cmd(UW cmd, UW p1, UW p2)
{
    fake().algo.push_back(cmd);
    fake().trace.push_back({cmd, p1});
    UW *out = reinterpret_cast<UW *>(uintptr_t(p2));
    switch (cmd) {
    // The mode is the command's return value, not something written through p2.
    case imghdr::IMG_ALGO_AAA_MODE: return W(fake().aaa_mode);
    case imghdr::IMG_ALGO_AAA_RECORD:
        // the still exposure record (p1 1) into p2, as the 3A store answers
        if (p1 != 1 || !p2) return -1;
        memcpy(out, fake().aaa_record, sizeof fake().aaa_record);
        return 0;
    // The same 3 appears as p1 in still_frame_trace, so the two must change together.
    case imghdr::IMG_ALGO_VIDEO_PIPE: return 3;
    case imghdr::IMG_ALGO_WORD_SEL:
    case imghdr::IMG_ALGO_WORD_SET: return 0;
    case imghdr::IMG_ALGO_AE_TARGET_GET: *out = fake().ae_target; return 0;
    case imghdr::IMG_ALGO_AE_VALUE_GET: *out = fake().ae_value; return 0;
    case imghdr::IMG_ALGO_AE_STEP_GET: *out = UW(fake().ae_step); return 0;
    // An unknown query fails instead of being answered, yet it is already in the trace and can be
    // found there.
    default: return -1;
    }
}

int fake_init() { return 0; }
const mw_component_ops simg_ops = {fake_init, nullptr, nullptr, nullptr, nullptr, simg_cmd, nullptr};
const mw_component_ops algo_ops = {fake_init, nullptr, nullptr, nullptr, nullptr, algo_cmd, nullptr};

std::vector<UW> &stat_hist()
{
    static std::vector<UW> h(HDR_HIST_BINS);
    return h;
}
int stat_ready(UW hist[HDR_HIST_BINS])
{
    // The histogram is read at call time, so a test may change stat_hist() after installing this
    // source.
    std::copy(stat_hist().begin(), stat_hist().end(), hist);
    return 0;
}

class Hdr : public coretest::Core {
protected:
    // Runs the body between two full resets, so neither the test before nor the one after shares
    // its state. An ASSERT that fails inside the body leaves only the body, and the clean-up below
    // still runs.
    void run(std::function<void()> body)
    {
        start([body] {
            fake() = fake_managers{};
            mw_registry_reset();
            int idx = -1;
            // The managers go in after the registry reset, which would otherwise drop them, and
            // before the HDR code is reset and used.
            mw_role_register(MW_ROLE_SENSOR_IMG, &simg_ops, &idx);
            mw_role_register(MW_ROLE_IMG_ALGO, &algo_ops, &idx);
            img_hdr_reset();
            util_mfhiso_reset();
            img_hdr_set_raw_stat_source(nullptr);
            body();
            img_hdr_set_raw_stat_source(nullptr);
            img_hdr_reset();
            util_mfhiso_reset();
            mw_registry_reset();
        });
        // Tests read the variables their body captured once run() returns, so a body has to finish
        // within this time.
        run_ms(100);
    }
};

// The 64-bin histogram of a dark room with a bright window about 200 times brighter: most of the
// picture near black, the window near the top of the range.
std::vector<UW> window_hist()
{
    // Bins 0 to 11 hold the room, 12 to 49 a thin floor of 120 to 160 counts (bin 13 gets 150),
    // and 50 to 63 the window. The last bin's 4000 stands for clipped highlights.
    std::vector<UW> h(HDR_HIST_BINS, 0);
    const UW room[] = {9000, 30000, 52000, 41000, 22000, 11000, 6000, 3500, 2000, 1200, 800, 500};
    for (UW i = 0; i < 12; i++) h[i] = room[i];
    for (UW i = 12; i < 50; i++) h[i] = 120 + (i % 5) * 10;
    const UW window[] = {900, 2500, 6000, 9000, 11000, 9000, 6000, 3000, 1500, 900, 700, 400, 300, 4000};
    for (UW i = 0; i < 14; i++) h[50 + i] = window[i];
    return h;
}

void put_tone(std::ostream &out, const UW *h, const UH *c)
{
    const img_hdr_param *p = img_hdr_params();
    const img_hdr_tone *t = img_hdr_working_tone();
    // One line for each case: level count, shift, the triple, the histogram bins, then one channel
    // of the curve. The judge reads the fields by position, so their order matters.
    out << "tone " << p->num_tone_level << ' ' << p->cum_shift << ' ' << t->alpha << ' ' << t->low << ' ' << t->high;
    for (int i = 0; i < HDR_HIST_BINS; i++) out << ' ' << h[i];
    for (int i = 0; i < HDR_CURVE_LEN; i++) out << ' ' << c[i];
    out << '\n';
}

}  // namespace

TEST_F(Hdr, TheToneCurveIsScipysNaturalSplineThroughTheSplitKnots)
{
    std::string lines;
    int count = 0;
    run([&] {
        // The fixed seed makes a failing case come back on the next run.
        std::mt19937 rng(164);
        std::ostringstream out;
        // Three channels of 256 entries, one after another.
        std::vector<UH> curve(3 * HDR_CURVE_LEN);
        auto one = [&](const std::vector<UW> &h, UW levels, UW shift, img_hdr_tone tone) {
            img_hdr_params()->num_tone_level = levels;
            img_hdr_params()->cum_shift = shift;
            *img_hdr_working_tone() = tone;
            std::ostringstream before;
            // Saved because the call may change the working triple: from {0, 0, 0} it sets alpha
            // to 5.
            const img_hdr_tone t = *img_hdr_working_tone();
            // A failed ASSERT leaves only this lambda; the remaining cases still run, and the
            // failed one is neither printed nor counted.
            ASSERT_EQ(img_dynamic_tone_curve(curve.data(), h.data()), 0);
            // The three channels carry the same curve.
            for (int i = 0; i < HDR_CURVE_LEN; i++) {
                ASSERT_EQ(curve[i], curve[i + 256]);
                ASSERT_EQ(curve[i], curve[i + 512]);
            }
            // The judge starts from the triple the call saw.
            const img_hdr_tone after = *img_hdr_working_tone();
            *img_hdr_working_tone() = t;
            // put_tone reads the working triple, so the saved one is put back for the print and
            // the call's own result restored afterwards.
            put_tone(out, h.data(), curve.data());
            *img_hdr_working_tone() = after;
            count++;
        };
        const std::vector<UW> win = window_hist();
        // These eight cases, the three below and the forty random ones make 51 lines for the
        // judge.
        for (UW levels = 1; levels <= 8; levels++) one(win, levels, 8, {0, 0, 0});
        one(win, 3, 4, {0, 0, 0});
        one(win, 3, 8, {10, 0, 63});
        one(win, 4, 8, {2, 3, 60});
        for (int t = 0; t < 40; t++) {
            std::vector<UW> h(HDR_HIST_BINS);
            // The kind follows t modulo 4 and the automatic triple t modulo 3, so across the forty
            // cases each kind meets both an automatic and a set triple.
            const int kind = t % 4;
            for (UW i = 0; i < HDR_HIST_BINS; i++) {
                UW v = rng() % 3000;
                if (kind == 1 && i > 20) v /= 50;     // mostly dark
                if (kind == 2 && i < 40) v /= 50;     // mostly bright
                // Keeps bins 0, 9, 18 and so on up to 63, eight in all, leaving long empty runs in
                // the cumulative sum.
                if (kind == 3 && i % 9 != 0) v = 0;   // sparse
                h[i] = v;
            }
            // Bins 5 and 55 were emptied above, so each now holds exactly 1000 and a sparse
            // histogram cannot sum to zero.
            if (kind == 3) h[5] += 1000, h[55] += 1000;
            // Alpha is 0 to 10, low 0 to 19 and high 40 to 64, so low stays below high and no
            // zero-width interval arises here; ToneCurveEdges covers that one.
            const img_hdr_tone tone = t % 3 == 0 ? img_hdr_tone{0, 0, 0} : img_hdr_tone{W(rng() % 11), W(rng() % 20), W(40 + rng() % 25)};
            // One to eight levels, and a shift from 4 to 9.
            one(h, 1 + rng() % 8, 4 + rng() % 6, tone);
        }
        lines = out.str();
    });
    // Called after run() has returned, with the number of lines the judge should find.
    multitest::judge(lines, count);
}

TEST_F(Hdr, ToneCurveEdges)
{
    run([] {
        // Filled with 7 so that entries the call left untouched would show up in the checks of
        // both ends below.
        std::vector<UH> curve(3 * HDR_CURVE_LEN, 7);
        // No curve: refused.
        EXPECT_EQ(img_dynamic_tone_curve(nullptr, window_hist().data()), -1);
        EXPECT_TRUE(logtext::printed("[img_dynamic_tone_curve]Error tone curve pointer!!"));
        // A zero-width knot interval: told, and the curve still never falls.
        *img_hdr_working_tone() = {5, 30, 30};
        // Low and high are both 30, which makes two knots coincide. The call must still succeed.
        ASSERT_EQ(img_dynamic_tone_curve(curve.data(), window_hist().data()), 0);
        bool told = false;
        // Searched as part of a line among the last 64, since other messages may surround it.
        for (const std::string &s : logtext::last(64)) told |= s.find("Bad xa input to routine splint") != std::string::npos;
        EXPECT_TRUE(told);
        for (int i = 1; i < HDR_CURVE_LEN; i++) ASSERT_GE(curve[i], curve[i - 1]) << i;
        EXPECT_EQ(curve[0], 0);
        EXPECT_EQ(curve[255], 1023);
        // G_alpha 0 with both preset indices 0: the automatic range, and G_alpha becomes 5.
        *img_hdr_working_tone() = {0, 0, 0};
        // Start values outside any valid range, so an output the call did not write fails the
        // checks.
        W lo = -1, hi = -1;
        img_hdr_hist_range(window_hist().data(), &lo, &hi);
        EXPECT_EQ(img_hdr_working_tone()->alpha, 5);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 64);
        EXPECT_TRUE(logtext::printed("cum_shift=8"));
        EXPECT_TRUE(logtext::printed("low_idx = 0, high_idx = 64"));
        // A set triple keeps its own range.
        *img_hdr_working_tone() = {3, 4, 50};
        img_hdr_hist_range(window_hist().data(), &lo, &hi);
        EXPECT_EQ(lo, 4);
        EXPECT_EQ(hi, 50);
        EXPECT_EQ(img_hdr_working_tone()->alpha, 3);

        // Without statistics the update fills 4 x i.
        UH *c = img_hdr_update_tone_curve();
        for (int i = 0; i < HDR_CURVE_LEN; i++) {
            // The fallback is a straight ramp: entry 255 is 4 x 255 = 1020, the value the log line
            // below shows for all three channels.
            ASSERT_EQ(c[i], 4 * i);
            ASSERT_EQ(c[i + 512], 4 * i);
        }
        EXPECT_TRUE(logtext::printed("[1020 1020 1020]"));
        // With them, the dynamic curve.
        stat_hist() = window_hist();
        img_hdr_set_raw_stat_source(stat_ready);
        *img_hdr_working_tone() = {0, 0, 0};
        c = img_hdr_update_tone_curve();
        // The update has already turned alpha into 5, so the triple is set back to zeros; only
        // then does the direct call start from the same state and give a comparable curve.
        std::vector<UH> want(3 * HDR_CURVE_LEN);
        *img_hdr_working_tone() = {0, 0, 0};
        ASSERT_EQ(img_dynamic_tone_curve(want.data(), window_hist().data()), 0);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), c));
        // 256 is what the ramp would hold at entry 64, so this shows that the statistics were
        // really used.
        EXPECT_NE(c[64], 256);
    });
}

TEST_F(Hdr, TheDecisionWeighsTheTailsThenTheSteadiness)
{
    run([] {
        // 5 % of the pixels in bins 0-3 and 4 % in 60-63 under a threshold of 10 %: HDR not needed.
        std::vector<UW> h(HDR_HIST_BINS, 0);
        // Dark tail 4 x 125 = 500, bright tail 4 x 100 = 400. The other 9100 spread over 56 bins
        // as 162 each, 9072 in all, and bin 30 takes the remaining 28, so the total is exactly
        // 10000.
        for (int i = 0; i < 4; i++) h[i] = 125, h[60 + i] = 100;
        for (int i = 4; i < 60; i++) h[i] = (10000 - 900) / 56;
        h[30] += (10000 - 900) % 56;
        stat_hist() = h;
        img_hdr_set_raw_stat_source(stat_ready);
        // Fetches the histogram the next decision works on, so it is called again after each
        // change of stat_hist() or of the source.
        EXPECT_EQ(get_normal_frame_raaa(), 0);
        EXPECT_TRUE(logtext::printed("[get_normal_frame_raaa] 0"));
        // Each entry is a frame number followed by its x and y motion.
        const img_hdr_gmv_entry mv[3] = {{0, 0, 0}, {1, 6, -2}, {2, -10, 4}};
        // 2 means HDR is not needed, 1 that it is useful but the burst is not steady, and 0 that
        // it can go ahead.
        EXPECT_EQ(img_hdr_smart_decision(mv), 2);
        EXPECT_EQ(img_hdr_decision(), 2u);
        EXPECT_EQ(img_hdr_gmv()->max_x, 0);   // cleared
        // 15 % in the dark tail: HDR is useful; the motion search has no results: not steady.
        h[0] += 1000;
        stat_hist() = h;
        get_normal_frame_raaa();
        EXPECT_EQ(img_hdr_smart_decision(mv), 1);
        // No histogram: straight to the motion test.
        img_hdr_set_raw_stat_source(nullptr);
        // Without a source the fetch fails, and the decision reports the missing histogram before
        // it tests the motion.
        EXPECT_EQ(get_normal_frame_raaa(), -1);
        EXPECT_EQ(img_hdr_smart_decision(mv), 1);
        EXPECT_TRUE(logtext::printed("[SMART HDR]No raw2raw histogram for hdr decision!!!!"));

        // A steady burst: decision 0 and the crop zoom that hides the largest offset.
        const mfhiso_hist_param hp = {6, 0, 3};
        const mfhiso_stripe_param sp = {1, 1, 1};
        ASSERT_EQ(util_mfhiso_set_param(&hp, &sp), 0);
        std::vector<UW> proj(64);
        // A gentle ramp from 100 to 163 with a block of 90000 on positions 28 to 35, which gives
        // the search two strong edges.
        for (UW i = 0; i < 64; i++) proj[i] = 100 + i + (i >= 28 && i < 36 ? 90000 : 0);
        W x;
        ASSERT_EQ(util_mfhiso_search_gmv(UW(uintptr_t(proj.data())), &x, nullptr, 0), 0);
        UW n = 0;
        mfhiso_result *t = util_mfhiso_results(&n);
        // The search has filled the results; x_edge is then set by hand in each one, so the steady
        // verdict does not hang on this made-up projection.
        for (UW i = 0; i < n; i++) t[i].x_edge = 800;
        // Cleared so that the count below covers this one decision.
        fake().simg.clear();
        EXPECT_EQ(img_hdr_smart_decision(mv), 0);
        EXPECT_TRUE(logtext::printed("global_motion_vector[0] = (6, 2)"));
        EXPECT_TRUE(logtext::printed("global_motion_vector[1] = (0, 4)"));
        EXPECT_TRUE(logtext::printed("global_motion_vector[2] = (10, 0)"));
        W fx, fy;
        EXPECT_EQ(img_hdr_get_frame_order(2, &fx, &fy), 0);
        EXPECT_EQ(fx, 10);
        EXPECT_EQ(fy, 0);
        // Three frames give orders 0 to 2, so 3 is the first one refused.
        EXPECT_EQ(img_hdr_get_frame_order(3, &fx, &fy), -1);
        EXPECT_TRUE(logtext::printed("[HDR]Wrong process order 3"));
        // Two queries, for the zoom limit and the main window, then the crop itself at index 2.
        ASSERT_EQ(fake().simg.size(), 3u);
        EXPECT_EQ(fake().simg[2].first, 0xb6001442u);
        const std::vector<UW> &z = fake().simg[2].second;
        // The offsets 10 and 4 are the largest x and y printed above. They are taken from sizes in
        // 16.16, so both quotients come out as 65536, exactly 1.0, which just meets the default
        // smallest zoom.
        const UW zx = UW((uint64_t(1920) << 32) / ((uint64_t(1920) << 16) - 10));
        const UW zy = UW((uint64_t(1080) << 32) / ((uint64_t(1080) << 16) - 4));
        // The larger of the two zooms is used for both axes, which keeps the picture's
        // proportions.
        EXPECT_EQ(z, (std::vector<UW>{1, std::max(zx, zy), std::max(zx, zy), UW(-6), UW(-3), 0, 0, 0}));
        // Below the smallest zoom the crop is not sent.
        fake().min_zoom = 0x20000;
        fake().simg.clear();
        EXPECT_EQ(img_hdr_smart_decision(mv), 0);
        // Only the two queries remain. The decision is still 0, so leaving out the crop does not
        // turn HDR down.
        EXPECT_EQ(fake().simg.size(), 2u);
    });
}

TEST_F(Hdr, SettersRefuseWhatIsOutOfRange)
{
    run([] {
        struct {
            W alpha;
            int result;
            W stored;
        } alphas[] = {{5, 0, 5}, {0, 0, 0}, {10, 0, 10}, {11, -1, 10}, {-1, -1, 10}};
        // The rows depend on their order: the two refused values must leave the 10 that the third
        // row stored. Zero is accepted as well, and together with zero indices it selects the
        // automatic range.
        for (const auto &a : alphas) {
            EXPECT_EQ(img_hdr_set_alpha(a.alpha), a.result) << a.alpha;
            EXPECT_EQ(img_hdr_working_tone()->alpha, a.stored) << a.alpha;
        }
        EXPECT_TRUE(logtext::printed("[dynamic_tone_curve]The alpha should be in range[1~10], suggest value is 5"));
        EXPECT_TRUE(logtext::printed("old_G_alpha=0"));
        EXPECT_TRUE(logtext::printed("new_G_alpha=10"));
        EXPECT_EQ(img_hdr_set_strength(14), 0);
        EXPECT_TRUE(logtext::printed("pre_strength=10"));
        EXPECT_TRUE(logtext::printed("new_strength=14"));
        // The factor is 1000 x 2^(step / 2), rounded down: step 3 gives 2828. Steps outside 1 to 3
        // are stored as 2.
        const struct {
            UW step;
            UB stored;
            UW factor;
        } steps[] = {{1, 1, 1414}, {2, 2, 2000}, {3, 3, 2828}, {0, 2, 2000}, {4, 2, 2000}};
        for (const auto &s : steps) {
            img_hdr_set_ev_step(s.step);
            EXPECT_EQ(img_hdr_ev_step(), s.stored);
            EXPECT_EQ(img_hdr_ev_factor(), s.factor);
        }
        EXPECT_EQ(img_hdr_get_param(0, 0), 1);
        EXPECT_EQ(img_hdr_get_param(1, 0), 2);
        EXPECT_EQ(img_hdr_get_param(1, 2), 0);
        EXPECT_EQ(img_hdr_get_param(1, 3), 0);   // past the three entries
        EXPECT_TRUE(logtext::printed("[HDR]Invalid get order mode[3]"));
        EXPECT_EQ(img_hdr_get_param(5, 0), 0);
        EXPECT_TRUE(logtext::printed("[HDR]Invalid get order mode[5]"));
    });
}

TEST_F(Hdr, FrameBuffersTakeTwoToTenFramesAndFreeAllOnFailure)
{
    run([] {
        // One below the range, one above it, and zero.
        for (UW n : {1u, 11u, 0u}) {
            EXPECT_EQ(img_hdr_alloc_frames(n), -1);
            EXPECT_TRUE(logtext::printed("[HDR] Error: HDR number of frames " + std::to_string(n) + " out of [2,10] range"));
        }
        EXPECT_EQ(img_hdr_frame_record()->le_info, nullptr);
        for (UW n = 2; n <= 10; n++) {
            // There is no free between the rounds, so each allocation has to take the place of the
            // one before it.
            ASSERT_EQ(img_hdr_alloc_frames(n), 0) << n;
            EXPECT_EQ(img_hdr_frame_record()->count, n);
        }
        const img_hdr_frames *r = img_hdr_frame_record();
        for (const void *p : {(const void *)r->le_info, (const void *)r->exp, (const void *)r->mixer, (const void *)r->gmv,
                              (const void *)r->curve, (const void *)r->le_a, (const void *)r->le_b, (const void *)r->valid}) {
            ASSERT_NE(p, nullptr);
            // Each buffer must start on an 8-byte boundary.
            EXPECT_EQ(uintptr_t(p) % 8, 0u);
        }
        img_hdr_free();
        // The record itself outlives the free, so the pointer taken earlier may still be read; its
        // count and buffer pointers are cleared.
        EXPECT_EQ(r->count, 0u);
        EXPECT_EQ(r->valid, nullptr);

        // Fill the cached heap but for one block: the first buffers fit, a later one does not.
        std::vector<void *> held;
        for (;;) {
            void *raw = nullptr, *p = nullptr;
            if (get_mpl_align_buf_heap(&p, &raw, 2048, 8, 1) != 0 || !p) break;
            // The raw pointer is kept because the release call takes that one, not the aligned
            // address.
            held.push_back(raw);
        }
        ASSERT_FALSE(held.empty());
        // Gives back one block, so the allocation gets some way before it runs out.
        rel_mpl_align_buf_heap(held.back(), 1);
        held.pop_back();
        EXPECT_EQ(img_hdr_alloc_frames(3), -1);
        // Which buffer fails depends on the sizes and the order in which they are taken; changing
        // either in the allocator changes this message.
        EXPECT_TRUE(logtext::printed("[HDR] hdr_gmv_info memory allocation failed!!!"));
        EXPECT_EQ(r->le_info, nullptr);
        EXPECT_EQ(r->curve, nullptr);
        // Everything it took went back: the block is there again.
        void *raw = nullptr, *p = nullptr;
        // The same size that was released before must fit again, which it could not if the failed
        // allocation had kept anything.
        EXPECT_EQ(get_mpl_align_buf_heap(&p, &raw, 2048, 8, 1), 0);
        if (raw) rel_mpl_align_buf_heap(raw, 1);
        for (void *b : held) rel_mpl_align_buf_heap(b, 1);
        // With the heap free again the same request succeeds, so the earlier failure left nothing
        // behind that blocks it.
        EXPECT_EQ(img_hdr_alloc_frames(3), 0);
    });
}

TEST_F(Hdr, ExposureStepsBetweenTheFrames)
{
    run([] {
        struct {
            // Frame 0 multiplies by the factor over 1000, frame 2 divides by it, and frame 1 is
            // unchanged. With step 1, 10000 becomes 14140 for frame 0 and 10000 x 1000 / 1414 =
            // 7072 for frame 2. Index 3 fails and leaves the values alone.
            UW step, idx;
            UW want[3];
            int result;
        } rows[] = {
            {1, 0, {1414, 2828, 14140}, 0}, {1, 2, {707, 1414, 7072}, 0}, {2, 0, {2000, 4000, 20000}, 0},
            {2, 2, {500, 1000, 5000}, 0},   {3, 0, {2828, 5656, 28280}, 0}, {3, 2, {353, 707, 3536}, 0},
            {2, 1, {1000, 2000, 10000}, 0}, {2, 3, {1000, 2000, 10000}, -1},
        };
        for (const auto &r : rows) {
            img_hdr_set_ev_step(r.step);
            UW e[3] = {1000, 2000, 10000};
            EXPECT_EQ(img_hdr_scale_exposure(r.idx, e), r.result);
            EXPECT_EQ(std::vector<UW>(e, e + 3), std::vector<UW>(r.want, r.want + 3)) << r.step << " " << r.idx;
        }
        EXPECT_TRUE(logtext::printed("Wrong raw_idx number!!!!"));

        // The AE target: up by the step for the bright frame, down for the dark one, or the second
        // value by step / 32 when the target is already low.
        struct {
            // The AE step of 64 is scaled by the EV step over 2, so frame 0 adds 32, 64 or 96 to
            // the target. For the dark frame a target of 1500 drops to 1436, while 1100 stays and
            // the second value falls by 64 / 32 = 2, from 800 to 798.
            UW step, idx, target;
            UW want[2];
        } ae[] = {
            {2, 0, 1500, {1564, 800}}, {1, 0, 1500, {1532, 800}}, {3, 0, 1500, {1596, 800}},
            {2, 2, 1500, {1436, 800}}, {2, 2, 1100, {1100, 798}}, {2, 1, 1500, {1500, 800}},
        };
        for (const auto &a : ae) {
            img_hdr_set_ev_step(a.step);
            fake().ae_target = a.target;
            UW rec[2] = {};
            EXPECT_EQ(img_hdr_adjust_ae_target(a.idx, rec), 0);
            EXPECT_EQ(rec[0], a.want[0]) << a.step << " " << a.idx;
            EXPECT_EQ(rec[1], a.want[1]) << a.step << " " << a.idx;
        }
    });
}

namespace {

// The commands of one frame's programming on the still path (pipeline mode 3, frame path 0x703).
std::vector<std::pair<UW, UW>> still_frame_trace()
{
    // Pairs of command and p1 in sending order. Many come as couples: a command to pipeline mode
    // 3, then the code one below it to the frame path 0x703. The whole trace is compared, so
    // adding, dropping or moving a command in the frame's programming means changing this list.
    return {
        {0xb6001101u, 3}, {0xb6001100u, 0x703}, {0xb6001107u, 3}, {0xb6001106u, 0x703}, {0xb6001401u, 1},
        {0xb600110cu, 0x703}, {0xb600111fu, 3}, {0xb600111eu, 0x703}, {0xb6001105u, 3}, {0xb6001104u, 0x703},
        {0xb6001112u, 0x703}, {0xb6001108u, 0x703}, {0xb6001413u, 1}, {0xb6001111u, 3}, {0xb6001110u, 0x703},
        {0xb6001119u, 3}, {0xb6001118u, 0x703}, {0xb6001425u, 0x703}, {0xb6001421u, 10}, {0xb6001115u, 3},
        {0xb6001114u, 0x703}, {0xb6001045u, 3}, {0xb6001044u, 0x703}, {0xb600112eu, 0x703}, {0xc50010a4u, 3},
        {0xc50010a3u, 0x703}, {0xb6001082u, 0x703},
    };
}

std::vector<UW> shadow_hist(UW shadow_percent)
{
    std::vector<UW> h(HDR_HIST_BINS, 0);
    // Four bins of percent x 25 make percent x 100 out of 10000 pixels. For 10 % that is 250 in
    // each bin, 1000 in all, with the other 9000 in bin 40.
    for (int i = 0; i < 4; i++) h[i] = shadow_percent * 25;
    for (int i = 4; i < HDR_HIST_BINS; i++) h[i] = 0;
    h[40] = 10000 - shadow_percent * 100;
    return h;
}

}  // namespace

TEST_F(Hdr, TheStillCycleProgramsEachFrameInTurn)
{
    run([] {
        fake().aaa_record[20] = 3;   // high ISO
        stat_hist() = shadow_hist(10);
        img_hdr_set_raw_stat_source(stat_ready);
        // State carries over between the passes on purpose: each completed pass flips the toggle,
        // so the steps alternate between the two forms of programming.
        for (UW step = 1; step <= 3; step++) {
            img_hdr_set_ev_step(step);
            const UW f = img_hdr_ev_factor();
            for (UW i = 0; i < 3; i++) {
                img_hdr_exp_rec *e = img_hdr_still_exposure(i);
                *e = {};
                e->shutter = 20000, e->gain = 512, e->dgain = 4096;
                // Takes the address of the shutter and scales three words in a row, so shutter,
                // gain and dgain must stay next to each other in the record.
                img_hdr_scale_exposure(i, &e->shutter);
                // Marks the exposure as waiting; the cycle clears the mark once it has used the
                // record, as checked below.
                e->pending = 1;
            }
            fake().trace.clear();
            fake().exposures.clear();
            fake().sent.clear();
            // Read before the cycles, because completing the pass flips it.
            const bool toggled = img_hdr_toggle();
            for (UW i = 0; i < 3; i++) {
                EXPECT_EQ(img_hdr_frame_index(), i);
                img_hdr_still_cycle();
            }
            ASSERT_EQ(fake().exposures.size(), 3u);
            // Bright, normal, dark. With step 2 the shutters are 40000, 20000 and 10000, and the
            // dark frame's dgain is 2048.
            EXPECT_EQ(fake().exposures[0].shutter, 20000u * f / 1000);
            EXPECT_EQ(fake().exposures[1].shutter, 20000u);
            EXPECT_EQ(fake().exposures[2].shutter, 20000u * 1000 / f);
            EXPECT_EQ(fake().exposures[2].dgain, 4096u * 1000 / f);
            EXPECT_EQ(img_hdr_still_exposure(0)->pending, 0);
            // Per frame: the 3A mode, the 3A record, then the frame's programming in order.
            std::vector<std::pair<UW, UW>> want;
            for (UW i = 0; i < 3; i++) {
                want.push_back({0xc500102au, 0});
                want.push_back({0xc500105au, 1});
                for (const auto &c : still_frame_trace()) want.push_back(c);
            }
            want.push_back({0xb6001521u, img_hdr_get_table_addr()});   // the pass completed in mode 0x6a
            // The exact order is compared only without the toggle, since the toggled pass sends
            // further commands of its own.
            if (!toggled) {
                EXPECT_EQ(fake().trace, want);
                ASSERT_EQ(fake().sent.size(), 3u);
                EXPECT_EQ(fake().sent[1].gain, 512u);
            } else {
                // With the toggle set the high-ISO settings come again first, and each frame's gain
                // word is set from the 3A gain frame 0 read: (g << 4, 2, 0) - 1.
                ASSERT_FALSE(fake().trace.empty());
                EXPECT_EQ(fake().trace[0], (std::pair<UW, UW>{0xb6001117u, 3}));
                ASSERT_EQ(fake().sent.size(), 3u);
                // The toggled pass is the one with step 2, so g is 512 x 2 = 1024 and the three
                // gain words are 16383, 4095 and 1023.
                const UW g = 512u * f / 1000;   // frame 0's (bright) gain word
                EXPECT_EQ(fake().sent[0].gain, (g << 4) - 1);
                EXPECT_EQ(fake().sent[1].gain, (g << 2) - 1);
                EXPECT_EQ(fake().sent[2].gain, g - 1);
            }
            // Mixers: frame 0 the defaults; 1 and 2 valid (10 % shadow against 5 %) with their defaults.
            const img_hdr_frames *r = img_hdr_frame_record();
            EXPECT_EQ(r->mixer[0].threshold, 0);
            if (!toggled) {
                EXPECT_EQ(r->mixer[1].threshold, 512);
                EXPECT_EQ(r->mixer[1].thresh_delta, 10);
                EXPECT_EQ(r->mixer[2].threshold, 4096);
                EXPECT_EQ(r->mixer[2].thresh_delta, 13);
                EXPECT_EQ(r->mixer[2].radius, 5);
            }
            // The next cycle ends the pass: the preset and the tone curve for the high-ISO chain.
            fake().trace.clear();
            // This fourth call programs no frame, so a full pass takes four calls. It also brings
            // the index back to 0 for the next step of the loop.
            img_hdr_still_cycle();
            EXPECT_EQ(img_hdr_working_tone()->alpha, 5);
            EXPECT_EQ(img_hdr_working_tone()->high, 63);
            ASSERT_FALSE(fake().trace.empty());
            EXPECT_EQ(fake().trace.back().first, 0xb6001360u);
        }
        // The three passes toggled, so the second ran with the toggle set.
        EXPECT_EQ(img_hdr_toggle(), 1);
    });
}

TEST_F(Hdr, FrameValidityAndTheMarkedFrame)
{
    run([] {
        fake().aaa_record[20] = 3;
        fake().aaa_mode = 0x60;   // no toggling
        img_hdr_set_raw_stat_source(stat_ready);
        struct {
            UW shadow;
            UH valid;
            UH threshold1;
        } rows[] = {{10, 1, 512}, {5, 1, 512}, {4, 0, 0}, {0, 0, 0}};
        for (const auto &r : rows) {
            stat_hist() = shadow_hist(r.shadow);
            for (UW i = 0; i < 3; i++) img_hdr_still_cycle();
            // Read before the closing cycle, while the record still describes the frames just
            // programmed.
            const img_hdr_frames *rec = img_hdr_frame_record();
            EXPECT_EQ(rec->valid[1], r.valid) << r.shadow;
            EXPECT_EQ(rec->valid[2], r.valid) << r.shadow;
            EXPECT_EQ(rec->mixer[1].threshold, r.threshold1) << r.shadow;
            img_hdr_still_cycle();   // the pass's end
        }
        // A frame marked 2 passes its mark on and mixes with the threshold 16500.
        stat_hist() = shadow_hist(10);
        img_hdr_still_cycle();
        // Set after the first cycle has handled frame 0 and before the next two, so that frames 1
        // and 2 both find the mark.
        img_hdr_frame_record()->valid[0] = 2;
        img_hdr_still_cycle();
        img_hdr_still_cycle();
        EXPECT_EQ(img_hdr_frame_record()->mixer[1].threshold, 16500);
        EXPECT_EQ(img_hdr_frame_record()->mixer[1].thresh_delta, 0);
        EXPECT_EQ(img_hdr_frame_record()->mixer[2].threshold, 16500);
    });
}

TEST_F(Hdr, TheVideoCycleTakesItsToneFromTheSensorLayerAndTheFrameCountFromTheRecord)
{
    run([] {
        fake().aaa_mode = 0x60;
        img_hdr_set_raw_stat_source(stat_ready);
        stat_hist() = shadow_hist(10);
        // Answered once by the fake, during the first cycle, where the frame count is settled for
        // the whole pass.
        fake().frame_count_asked = 5;
        img_hdr_video_cycle();
        EXPECT_TRUE(logtext::printed("[HDR] Desired frame count(3) is less than tunivo file input frame count(5)", 200));
        // The record grew from the three frames wanted to the five the record asked for.
        EXPECT_EQ(img_hdr_frame_record()->count, 5u);
        // Four more cycles complete the five frames, and the index wraps to 0.
        for (UW i = 1; i < 5; i++) img_hdr_video_cycle();
        EXPECT_EQ(img_hdr_frame_index(), 0u);
        fake().trace.clear();
        img_hdr_video_cycle();   // the pass's end
        EXPECT_TRUE(logtext::printed("alpha = 0, low = 0, high = 0", 400));
        // The closing cycle asks the sensor layer first and hands the curve to the high-ISO chain
        // last, so the two ends of the trace are enough to check.
        EXPECT_EQ(fake().trace.front().first, 0xb6001527u);
        EXPECT_EQ(fake().trace.back().first, 0xb6001360u);
        // A smaller count keeps three.
        img_hdr_reset();
        fake().frame_count_asked = 2;
        img_hdr_video_cycle();
        EXPECT_TRUE(logtext::printed("[HDR] Desired frame count(3) is larger than tunivo file input frame count(2)", 200));
        EXPECT_EQ(img_hdr_frame_record()->count, 3u);
    });
}
