// The multi-frame motion search: shifted profiles give their shifts back, the steadiness check's
// counting, the reference positions, the refusals (null parameters, a frame index past the count,
// a flat profile), the statistics routines against numpy, and the stabiliser's histogram ring.
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "core_fixture.h"
#include "imgstill/mf_search.h"
#include "log_text.h"
#include "multi_judge.h"

namespace {

class MfSearch : public coretest::Core {
protected:
    void run(std::function<void()> body)
    {
        start([body] {
            util_mfhiso_reset();
            body();
            util_mfhiso_reset();
        });
        run_ms(100);
    }
};

void set(UW k, UW frames, UW half = 0)
{
    const mfhiso_hist_param h = {k, half, frames};
    const mfhiso_stripe_param s = {4, 64, 16};
    ASSERT_EQ(util_mfhiso_set_param(&h, &s), 0);
}

// A profile of n column (or row) sums: a dark room with a bright window of width `w` whose left
// edge is at centre + shift, on a slight slope so that no two entries tie.
std::vector<UW> window_profile(UW n, int shift, UW w = 24)
{
    std::vector<UW> p(n);
    const int left = int(n / 2) + shift - int(w / 2);
    for (UW i = 0; i < n; i++) p[i] = 1000 + i + (int(i) >= left && int(i) < left + int(w) ? 200000u : 0u);
    return p;
}

UW addr(const std::vector<UW> &v) { return UW(uintptr_t(v.data())); }

std::string hex(UW v)
{
    char b[16];
    snprintf(b, sizeof b, "%x", unsigned(v));
    return b;
}

}  // namespace

TEST_F(MfSearch, ShiftedProfilesGiveTheirShiftsAndASteadyBurst)
{
    run([] {
        const UW n = 256;
        set(8, 3);
        // Fine shifts; the coarse projection's bins are four fine bins wide.
        const int shifts[3][2] = {{0, 0}, {8, -4}, {-12, 16}};
        auto both = [n](int sx, int sy, UW scale) {
            std::vector<UW> proj = window_profile(n, sx / int(scale), 24 / scale);
            const std::vector<UW> rows = window_profile(n, sy / int(scale), 24 / scale);
            proj.insert(proj.end(), rows.begin(), rows.end());
            return proj;
        };
        for (UW f = 0; f < 3; f++) {
            const std::vector<UW> coarse = both(shifts[f][0], shifts[f][1], 4), fine = both(shifts[f][0], shifts[f][1], 1);
            W x = 99, y = 99;
            ASSERT_EQ(util_mfhiso_search_gmv(addr(coarse), &x, &y, f), 0);
            EXPECT_EQ(util_mfhiso_phase(), 1);
            EXPECT_NEAR(x, shifts[f][0] / 4, 1) << f;
            EXPECT_NEAR(y, shifts[f][1] / 4, 1) << f;
            ASSERT_EQ(util_mfhiso_search_gmv(addr(fine), &x, &y, f), 0);
            EXPECT_EQ(util_mfhiso_phase(), 2);
            EXPECT_NEAR(x, shifts[f][0], 1) << f;
            EXPECT_NEAR(y, shifts[f][1], 1) << f;
        }
        UW frames = 0;
        const mfhiso_result *t = util_mfhiso_results(&frames);
        ASSERT_EQ(frames, 3u);
        EXPECT_NE(UW(t[0].x_ref), MFHISO_INVALID);
        for (UW f = 0; f < 3; f++) {
            EXPECT_GT(t[f].x_edge, 500u) << f;   // the window's edges are sharp
            EXPECT_GT(t[f].y_edge, 500u) << f;
        }
        EXPECT_EQ(util_mfhiso_gmv_check(), 0);
        // The statistics words the search forced.
        const mfhiso_stat_setup *s = util_mfhiso_stat_setup();
        EXPECT_EQ(s->bin_x >> 28, 8u);
        EXPECT_EQ(s->stat_x >> 28, 0xfu);
        EXPECT_EQ(s->stat_y >> 28, 0xfu);
        EXPECT_EQ(s->stripe_cnt, 4);
    });
}

TEST_F(MfSearch, TheCheckCountsWeakEdgesBeforeTheLastFrame)
{
    run([] {
        set(6, 4);
        const std::vector<UW> proj = window_profile(64, 0, 8);
        W x;
        ASSERT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 0), 0);   // clears and takes the table
        struct {
            UW sums[4];
            int steady;
        } rows[] = {
            {{300, 800, 700, 0}, 0},
            {{300, 800, 700, 100}, 0},   // frame 3 is not looked at
            {{300, 400, 700, 9000}, -1},
            {{499, 500, 500, 0}, 0},
            {{100, 100, 100, 100}, -1},
        };
        UW frames = 0;
        mfhiso_result *t = util_mfhiso_results(&frames);
        ASSERT_EQ(frames, 4u);
        for (const auto &r : rows) {
            for (int i = 0; i < 4; i++) {
                t[i].x_edge = r.sums[i] / 2;
                t[i].y_edge = r.sums[i] - r.sums[i] / 2;
            }
            EXPECT_EQ(util_mfhiso_gmv_check(), r.steady) << r.sums[0] << " " << r.sums[1] << " " << r.sums[2];
        }
        t[0].x_ref = W(MFHISO_INVALID);
        EXPECT_EQ(util_mfhiso_gmv_check(), -1);
    });
}

TEST_F(MfSearch, TheCoarsePassStoresTheReferenceFromTheMedianOffset)
{
    run([] {
        const UW n = 256;
        set(8, 1);
        struct {
            int shift;
            W ref;
        } rows[] = {
            {60, 128 + 200}, {-60, 128 - 200}, {3, 128 + 16}, {-3, 128 - 16}, {0, 128}, {1, 136}, {50, 128 + 200},
        };
        for (const auto &r : rows) {
            const std::vector<UW> proj = window_profile(n, r.shift, 4);
            W x = 0;
            ASSERT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 0), 0);
            const mfhiso_result *t = util_mfhiso_results(nullptr);
            // The median lies at the window's centre: shift, within one bin.
            EXPECT_NEAR(x, r.shift, 1) << r.shift;
            const W m = x;
            const W want = m > 50 ? 328 : m < -50 ? -72 : m >= 1 ? 128 + 8 * ((m + 1) / 2) : 128 - 8 * ((1 - m) / 2);
            EXPECT_EQ(t[0].x_ref, want) << r.shift;
            if (r.shift == 60 || r.shift == -60) {
                EXPECT_EQ(t[0].x_ref, r.ref);
            }
            ASSERT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 0), 0);   // back to phase 2
        }
    });
}

TEST_F(MfSearch, RefusalsAndInvalidResults)
{
    run([] {
        const mfhiso_stripe_param s = {1, 2, 3};
        const mfhiso_hist_param h = {6, 0, 0};
        EXPECT_EQ(util_mfhiso_set_param(nullptr, &s), -1);
        EXPECT_TRUE(logtext::printed("[util_mfhiso_set_param]Error input parameter pointer"));
        EXPECT_EQ(util_mfhiso_set_param(&h, &s), 0);   // the count stays
        EXPECT_TRUE(logtext::printed("[util_mfhiso_set_param]Error MFHISO total frame count Zero!!!!!!!!"));
        EXPECT_TRUE(logtext::printed("stripe_cnt = 1, stripe_max_w = 2, stripe_min_w = 3"));
        const mfhiso_hist_param z = {0, 0, 2};
        EXPECT_EQ(util_mfhiso_set_param(&z, &s), 0);
        EXPECT_TRUE(logtext::printed("[util_mfhiso_set_param]Error MFHISO hist bin size"));

        set(6, 2);
        const std::vector<UW> proj = window_profile(64, 2, 8);
        W x;
        EXPECT_EQ(util_mfhiso_search_gmv(0, &x, nullptr, 0), -1);
        EXPECT_EQ(util_mfhiso_search_gmv(addr(proj), nullptr, nullptr, 0), -1);
        // A frame index past the count writes nothing past the table.
        EXPECT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 2), -1);
        EXPECT_EQ(util_mfhiso_results(nullptr), nullptr);
        // A larger count takes a larger table.
        ASSERT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 1), 0);
        set(6, 6);
        ASSERT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 5), 0);
        UW frames = 0;
        util_mfhiso_results(&frames);
        EXPECT_EQ(frames, 6u);

        // A flat profile has no edge: the fine pass marks the result invalid, the burst not steady.
        set(6, 2);
        const std::vector<UW> flat(64, 500);
        ASSERT_EQ(util_mfhiso_search_gmv(addr(flat), &x, nullptr, 0), 0);
        EXPECT_EQ(util_mfhiso_phase(), 1);
        ASSERT_EQ(util_mfhiso_search_gmv(addr(flat), &x, nullptr, 0), 0);
        EXPECT_EQ(UW(util_mfhiso_results(nullptr)[0].x_ref), MFHISO_INVALID);
        EXPECT_EQ(util_mfhiso_gmv_check(), -1);
        // The coarse pass of frame 0 starts a valid table again.
        ASSERT_EQ(util_mfhiso_search_gmv(addr(proj), &x, nullptr, 0), 0);
        EXPECT_NE(UW(util_mfhiso_results(nullptr)[0].x_ref), MFHISO_INVALID);
        // A peak outside the window around the reference invalidates the result.
        const std::vector<UW> moved = window_profile(64, -25, 4);
        ASSERT_EQ(util_mfhiso_search_gmv(addr(moved), &x, nullptr, 0), 0);
        EXPECT_EQ(UW(util_mfhiso_results(nullptr)[0].x_ref), MFHISO_INVALID);
    });
}

TEST_F(MfSearch, InterleavedHalvesAreSeparatedFirst)
{
    run([] {
        set(6, 1);
        const std::vector<UW> plain = window_profile(64, 9, 6);
        std::vector<UW> mixed(64);
        for (UW j = 0; j < 32; j++) {
            mixed[2 * j] = plain[j];
            mixed[2 * j + 1] = plain[32 + j];
        }
        W a = 0, b = 0;
        ASSERT_EQ(util_mfhiso_search_gmv(addr(plain), &a, nullptr, 0), 0);
        ASSERT_EQ(util_mfhiso_search_gmv(addr(plain), &a, nullptr, 0), 0);
        util_mfhiso_set_format(MFHISO_FMT_INTERLEAVED);
        ASSERT_EQ(util_mfhiso_search_gmv(addr(mixed), &b, nullptr, 0), 0);
        EXPECT_EQ(a, b);
        EXPECT_NEAR(b, 9, 1);
    });
}

TEST_F(MfSearch, SmoothingMedianAndModeAgreeWithNumpy)
{
    std::string lines;
    int count = 0;
    run([&] {
        std::mt19937 rng(131);
        std::ostringstream out;
        for (int t = 0; t < 60; t++) {
            const UW taps = 1 + t % 9;
            const UW n = 10 + rng() % 50;
            std::vector<W> k(taps);
            for (UW j = 0; j < taps; j++) k[j] = W(rng() % 7);
            for (UW j = 0; j < taps / 2; j++) k[taps - 1 - j] = k[j];   // symmetric
            std::vector<UW> v(n), o;
            for (UW &x : v) x = rng() % 100000;
            o = v;
            img_util_smooth(o.data(), n, k.data(), taps);
            out << "smooth " << taps;
            for (W x : k) out << ' ' << x;
            out << ' ' << n;
            for (UW x : v) out << ' ' << x;
            for (UW x : o) out << ' ' << x;
            out << '\n';
            count++;
        }
        // A tap count of 10 (or 0, or no kernel) takes 1, 2, 1.
        const W ones[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        std::vector<UW> v(20), a, b, c;
        for (UW &x : v) x = rng() % 1000;
        a = b = c = v;
        img_util_smooth(a.data(), 20, ones, 10);
        img_util_smooth(b.data(), 20, nullptr, 5);
        const W k121[3] = {1, 2, 1};
        img_util_smooth(c.data(), 20, k121, 3);
        EXPECT_EQ(a, c);
        EXPECT_EQ(b, c);
        out << "smooth 3 1 2 1 20";
        for (UW x : v) out << ' ' << x;
        for (UW x : a) out << ' ' << x;
        out << '\n';
        count++;
        for (int t = 0; t < 80; t++) {
            const UW n = 4 + rng() % 125;
            std::vector<UW> h(n);
            UW total = 0;
            for (UW &x : h) {
                x = rng() % (t % 3 == 0 ? 5 : 5000);   // some with many equal and empty bins
                total += x;
            }
            out << "median " << n << ' ' << total;
            for (UW x : h) out << ' ' << x;
            out << ' ' << img_util_hist_median(h.data(), total, n) << '\n';
            count++;
        }
        for (int t = 0; t < 40; t++) {
            const UW n = 2 + rng() % 127;
            std::vector<UW> h(n), idx(n);
            for (UW i = 0; i < n; i++) h[i] = i * 7 + 3;
            std::shuffle(h.begin(), h.end(), rng);   // distinct values
            out << "mode " << n;
            for (UW x : h) out << ' ' << x;
            std::vector<UW> s = h;
            const W m = img_util_hist_mode(s.data(), idx.data(), n);
            out << ' ' << m << '\n';
            EXPECT_TRUE(std::is_sorted(s.rbegin(), s.rend()));
            count++;
        }
        lines = out.str();
    });
    multitest::judge(lines, count);
}

TEST_F(MfSearch, TheStabiliserReadsItsHistogramRing)
{
    run([] {
        // A ring of four records in the cached heap; the last record that fits before the end
        // less two records is the third.
        void *raw = nullptr, *p = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&p, &raw, 4 * DIS_REC_SIZE, 32, 1), 0);
        UB *ring = static_cast<UB *>(p);
        memset(ring, 0, 4 * DIS_REC_SIZE);
        const UW start = UW(uintptr_t(ring));
        img_dis_set_ring(start, start + 4 * DIS_REC_SIZE);
        EXPECT_EQ(img_dis_analyse_hist(), 0);   // nothing ready
        auto fill = [&](UW at, int peak_x, int peak_y, UW shift) {
            UW *h = reinterpret_cast<UW *>(ring + at);
            for (UW i = 0; i < DIS_HIST_X; i++) h[i] = 10;
            for (UW i = 0; i < DIS_HIST_Y; i++) h[DIS_HIST_X + i] = 10;
            h[64 + peak_x] = 5000;
            h[DIS_HIST_X + 32 + peak_y] = 5000;
            const UW one = 1;
            memcpy(ring + at + DIS_REC_READY, &one, 4);
            memcpy(ring + at + DIS_REC_SHIFT, &shift, 4);
        };
        fill(0, 3, -2, 0);
        fill(DIS_REC_SIZE, 6, 4, 0x1f);   // horizontal shift -1, vertical +1
        img_dis_set_debug(1);
        W x, y;
        EXPECT_EQ(img_dis_analyse_hist(), 1);
        img_dis_get_motion(&x, &y);
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, -2);
        EXPECT_TRUE(logtext::printed("mode=  3,med=  3"));
        EXPECT_EQ(img_dis_ring_pos(), start + DIS_REC_SIZE);
        EXPECT_EQ(img_dis_analyse_hist(), 1);
        img_dis_get_motion(&x, &y);
        EXPECT_EQ(x, 3);   // 6 >> 1
        EXPECT_EQ(y, 8);   // 4 << 1
        EXPECT_TRUE(logtext::printed("mode=     8,med=     8"));
        // Past the end less two records: back to the start.
        EXPECT_EQ(img_dis_ring_pos(), start);
        img_dis_set_debug(0);
        // A ring too small for the wrap's room is refused: nothing is read.
        img_dis_set_ring(start, start + 2 * DIS_REC_SIZE);
        EXPECT_TRUE(logtext::printed("[DIS] statistics ring 0x" + hex(start) + "-0x" + hex(start + 2 * DIS_REC_SIZE) +
                                     " holds fewer than three records"));
        EXPECT_EQ(img_dis_analyse_hist(), 0);
        img_dis_set_ring(0, 0);
        rel_mpl_align_buf_heap(raw, 1);
    });
}
