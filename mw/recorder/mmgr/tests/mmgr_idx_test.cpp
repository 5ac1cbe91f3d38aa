// The index-buffer pool and the per-group frame budgets, over an index module and a muxer that
// answer the group's sizes and each movie's index needs from the test's script.
#include <gtest/gtest.h>

#include <map>

#include "mmgr_fixture.h"
#include "mw/index.h"

using namespace mmgrtest;

namespace {

inline UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The index group: its total and per-file overhead.
struct group_script {
    UW total = 0, overhead = 0;
} group;

int idx_init() { return 0; }
int idx_get(idx_ctx *, UW id, UW *out)
{
    switch (id) {
    case MW_INDEX_CAPACITY: *out = group.total; return 0;
    case MW_INDEX_HEADER_SIZE: *out = group.overhead; return 0;
    default: return -1;
    }
}
const idx_module_ops fake_index = {.init = idx_init, .get = idx_get};

// The muxer's answer to the index-size request, per movie.
struct need_script {
    isomux_index_budget need;
    int result;
};
std::map<const fmt_media_ctx *, need_script> &needs()
{
    static std::map<const fmt_media_ctx *, need_script> m;
    return m;
}
int fmt_init() { return 0; }
int fmt_func(fmt_ctx *, uint32_t cmd, uint32_t arg)
{
    if (cmd != ISOMUX_CMD_INDEX_SIZE) return -1;
    isomux_index_budget *r = reinterpret_cast<isomux_index_budget *>(static_cast<uintptr_t>(arg));
    auto it = needs().find(r->movie);
    if (it == needs().end()) return -1;
    fmt_media_ctx *movie = r->movie;
    *r = it->second.need;
    r->movie = movie;
    return it->second.result;
}
const fmt_module_ops fake_muxer = {.init = fmt_init, .func = fmt_func};

struct movie {
    fmt_media_ctx ctx{};
    mmgr_idx_client c{};
};

class MmgrIdx : public Mmgr {
protected:
    UW fmt_id = 0, group_id = 0;

    void services()
    {
        up(false);
        needs().clear();
        group = {};
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(&fake_index), u(&group_id)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fake_muxer), u(&fmt_id)), 0);
        ASSERT_EQ(mmgr_idx_init(MMGR_IDX_RECORDER_BUFFERS), 0);
    }

    // A movie whose index unit is `ticks` of a 90 kHz clock, `frames` frames and `bytes` bytes.
    void make(movie &m, UW ticks, UW frames, UW bytes, UW fixed = 0, int result = 0)
    {
        m.c.movie = &m.ctx;
        m.c.fmt_id = fmt_id;
        m.c.idx_group = group_id;
        m.c.time_scale = 90000;
        m.c.frame_tick = 3003;
        needs()[&m.ctx] = {isomux_index_budget{nullptr, fixed, bytes, ticks, 90000, frames}, result};
    }

    static UW budget_of(const movie &m)
    {
        for (UW g = 0; g < MMGR_IDX_GROUPS; g++)
            for (UW i = 0; i < MMGR_IDX_GROUP_ENTRIES; i++)
                if (mmgr_idx_entry_at(g, i)->client == &m.c) return mmgr_idx_entry_at(g, i)->max_frames;
        return 0xdeadu;
    }
};

TEST_F(MmgrIdx, LeastCommonMultiples)
{
    struct {
        std::vector<uint64_t> v;
        uint64_t lcm;
    } cases[] = {
        {{30000, 15000}, 30000},       {{90000, 48000}, 720000}, {{7}, 7},
        {{1001, 3003, 30000}, 1001ull * 3 * 10000}, {{0, 5}, 0},  {{1ull << 40, 3}, 3ull << 40},
    };
    for (auto &c : cases)
        EXPECT_EQ(rec_lcm64(c.v.data(), UW(c.v.size())), c.lcm);
}

TEST_F(MmgrIdx, SharesFollowEachMoviesIndexBytesPerSecond)
{
    start([&] {
        services();
        struct {
            UB reserve_a;
            UW frames_a, frames_b;
        } cases[] = {
            // 30 fps (a 15-frame unit every half second) and 15 fps (every second), equal bytes per
            // unit: twice the share, and both budgets last 10 s.
            {0, 300, 150},
            // Two units reserved for the first come out of the total and are added back to it.
            {MMGR_IDX_RESERVE, 300, 135},
        };
        for (auto &c : cases) {
            mmgr_idx_clear();
            movie a, b;
            make(a, 45000, 15, 1000);
            make(b, 90000, 15, 1000);
            group = {30000 + 500, 500};   // one file's overhead for the second movie
            ASSERT_EQ(mmgr_idx_register(&a.c, c.reserve_a), 0);
            ASSERT_EQ(mmgr_idx_register(&b.c, 0), 0);
            ASSERT_EQ(mmgr_idx_compute(), 0);
            EXPECT_EQ(budget_of(a), c.frames_a) << int(c.reserve_a);
            EXPECT_EQ(budget_of(b), c.frames_b) << int(c.reserve_a);
            EXPECT_TRUE(printed("0x" + [&] { char t[16]; snprintf(t, sizeof t, "%08x", u(&a.c)); return std::string(t); }() +
                                " : max_vcfno = " + std::to_string(c.frames_a)));
            ASSERT_EQ(mmgr_idx_refresh(&a.c), 0);
            EXPECT_EQ(a.c.split_budget, c.frames_a);
        }
    });
    run_ms(100);
}

// The Part's unsigned total wrapped around when the reserves exceeded it: budgets of billions of
// frames, no index-driven split, an index overflow.
TEST_F(MmgrIdx, ReservesBeyondTheTotalGiveBudgetZero)
{
    start([&] {
        services();
        movie a, b;
        make(a, 45000, 15, 1000, 20000);
        make(b, 90000, 15, 1000, 20000);
        group = {30000, 500};
        ASSERT_EQ(mmgr_idx_register(&a.c, MMGR_IDX_RESERVE), 0);
        ASSERT_EQ(mmgr_idx_register(&b.c, 0), 0);
        ASSERT_EQ(mmgr_idx_compute(), 0);
        EXPECT_EQ(budget_of(a), 2u * 15);   // only its two reserved units
        EXPECT_EQ(budget_of(b), 0u);
        EXPECT_TRUE(printed("mmgr_idx_compute: group " + std::to_string(group_id) + " reserves exceed its 30000 index bytes"));
    });
    run_ms(100);
}

// The Part kept the entry's result 0 when the muxer could not size the index: the movie was told
// it had a budget and recorded without one.
TEST_F(MmgrIdx, ARegistrationTheMuxerCannotSizeFails)
{
    start([&] {
        services();
        movie a, b, c;
        make(a, 45000, 15, 1000, 0, -1);
        EXPECT_EQ(mmgr_idx_register(&a.c, 0), -1);
        EXPECT_EQ(mmgr_idx_entry_at(group_id, 0)->client, nullptr);
        EXPECT_EQ(mmgr_idx_refresh(&a.c), -1);
        EXPECT_EQ(a.c.split_budget, MMGR_NO_BUDGET);
        // A format id nobody registered fails too.
        make(b, 45000, 15, 1000);
        b.c.fmt_id = 7;
        EXPECT_EQ(mmgr_idx_register(&b.c, 0), -1);
        // The group takes as many movies as there are index buffers.
        movie m[MMGR_IDX_RECORDER_BUFFERS];
        for (movie &x : m) {
            make(x, 45000, 15, 1000);
            EXPECT_EQ(mmgr_idx_register(&x.c, 0), 0);
        }
        make(c, 45000, 15, 1000);
        EXPECT_EQ(mmgr_idx_register(&c.c, 0), -1);
        // A split hands the entry and its budget to the next file's record.
        group = {100000, 0};
        ASSERT_EQ(mmgr_idx_compute(), 0);
        const UW before = budget_of(m[0]);
        EXPECT_EQ(mmgr_idx_replace(&c.c, &m[0].c), 0);
        EXPECT_EQ(c.c.split_budget, before);
        EXPECT_EQ(budget_of(c), before);
    });
    run_ms(100);
}

TEST_F(MmgrIdx, TheSplitTimeLowersTheBudget)
{
    start([&] {
        services();
        struct {
            UW group_total;   // 0: no entry
            UW split_ms;
            UW budget;
            int result;
        } cases[] = {
            {0, 0, MMGR_NO_BUDGET, -1},
            {0, 60000, 1798, -1},          // 60000 x 90000 / 3003 / 1000
            {1000000, 60000, 1798, 0},     // below the index budget
            {10000, 60000, 150, 0},        // the index budget is smaller
        };
        for (auto &c : cases) {
            mmgr_idx_clear();
            movie a;
            make(a, 45000, 15, 1000);
            a.c.split_ms = c.split_ms;
            if (c.group_total) {
                group = {c.group_total, 0};
                ASSERT_EQ(mmgr_idx_register(&a.c, 0), 0);
                ASSERT_EQ(mmgr_idx_compute(), 0);
            }
            EXPECT_EQ(mmgr_idx_refresh(&a.c), c.result) << c.group_total;
            EXPECT_EQ(a.c.split_budget, c.budget) << c.group_total;
        }
    });
    run_ms(100);
}

TEST_F(MmgrIdx, BuffersAreHandedOutWholeAndTakenBackOnlyAtTheirStart)
{
    start([&] {
        services();
        EXPECT_EQ(mmgr_idx_count(), MMGR_IDX_RECORDER_BUFFERS);
        std::vector<UB *> got;
        while (void *p = mmgr_idx_alloc())
            got.push_back(static_cast<UB *>(p));
        ASSERT_EQ(got.size(), MMGR_IDX_RECORDER_BUFFERS);
        EXPECT_EQ(got[1] - got[0], static_cast<ptrdiff_t>(MMGR_IDX_BUFFER_BYTES));
        EXPECT_EQ(u(got[0]) % 32, 0u);
        EXPECT_EQ(mmgr_idx_free(got[2] + 48), -1);
        EXPECT_EQ(mmgr_idx_free(got[0] - MMGR_IDX_BUFFER_BYTES), -1);
        EXPECT_EQ(mmgr_idx_free(got[2]), 0);
        EXPECT_EQ(mmgr_idx_alloc(), got[2]);
        // A smaller count keeps the pool; a larger one than the pool can give leaves it empty.
        EXPECT_EQ(mmgr_idx_init(3), 0);
        EXPECT_EQ(mmgr_idx_count(), MMGR_IDX_RECORDER_BUFFERS);
        EXPECT_EQ(mmgr_idx_alloc(), got[0]);   // the used marks were cleared
        EXPECT_EQ(mmgr_idx_init(MMGR_IDX_MAX_BUFFERS + 1), -1);
    });
    run_ms(100);
}

}  // namespace

namespace {

TEST_F(MmgrIdx, StreamIndexAndFormatHandlesAreMadeAndUndoneWhole)
{
    start([&] {
        services();
        UW null_id = 99;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_null_ops), u(&null_id)), 0);
        // Every handle made is given back: the pool serves as many again afterwards.
        for (int round = 0; round < 2 * STREAM_HANDLES; round++) {
            const stream_io_ops *st = nullptr;
            stream_handle *h = nullptr;
            ASSERT_EQ(mmgr_stream_create(&st, &h, null_id), 0) << round;
            EXPECT_EQ(st, &str_null_ops);
            EXPECT_EQ(mmgr_stream_delete(st, h, null_id, "D:\\A.MP4"), 0);
        }
        const stream_io_ops *st = nullptr;
        stream_handle *h = nullptr;
        EXPECT_EQ(mmgr_stream_create(&st, &h, 9), -1);   // no such back-end
        EXPECT_EQ(st, nullptr);
        EXPECT_EQ(h, nullptr);
        for (int round = 0; round < 2 * IDX_CONTEXTS; round++) {
            const idx_module_ops *ix = nullptr;
            idx_ctx *c = nullptr;
            ASSERT_EQ(mmgr_index_create(&ix, &c, group_id), 0) << round;
            EXPECT_EQ(ix, &fake_index);
            EXPECT_EQ(mmgr_index_delete(ix, c), 0);
        }
        // The format: the module and a context naming the stream's media context.
        struct {
            UW media;
            int result;
        } cases[] = {{FMT_MEDIA_MOVIE, 0}, {FMT_MEDIA_SOUND, 0}, {FMT_MEDIA_IMAGE, 0}, {0x20009u, -1}};
        for (auto &c : cases) {
            for (int round = 0; round < 20; round++) {
                mmgr_stream s{};
                fmt_media_ctx m{};
                m.type = c.media;
                s.ctx = &m;
                s.idx.fmt_id = fmt_id;
                ASSERT_EQ(mmgr_format_open(&s), c.result) << std::hex << c.media;
                if (c.result == 0) {
                    EXPECT_EQ(s.format_ops, &fake_muxer);
                    EXPECT_EQ(s.format_ctx->media, &m);
                    EXPECT_EQ(s.format_ctx->media_type, c.media);
                } else {
                    EXPECT_EQ(s.format_ops, nullptr);
                    EXPECT_EQ(s.format_ctx, nullptr);
                }
                EXPECT_EQ(mmgr_format_close(&s), 0);
            }
        }
        mmgr_stream s{};
        s.idx.fmt_id = 7;   // nobody's
        EXPECT_EQ(mmgr_format_open(&s), -1);
    });
    run_ms(100);
}

}  // namespace
