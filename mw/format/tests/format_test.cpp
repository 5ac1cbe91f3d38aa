// The format manager on a card: module registration and lookup, the 32 format contexts, the
// cache's set-up, an entry parsed once and again after its file grew, a cache whose entries
// are all busy, a busy entry taken over after its waits (the old holder's late release then
// changes nothing), and the unit calculation.
#include <functional>

#include "card_drive.h"
#include "dsp/iavobj.h"
#include "zq4/dsp_bits.h"
#include "mw/format.h"
#include "mw/format_api.h"
#include "mw/stream.h"
#include "storage/cfs.h"
#include "storage/ff.h"

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// A demuxer of ".tst" files whose information read counts itself.
int parses;
int zero() { return 0; }
int bad() { return -1; }
int set0(fmt_ctx *, uint32_t, uint32_t) { return 0; }
int get0(fmt_ctx *, uint32_t, uint32_t *) { return 0; }
int ctx0(fmt_ctx *) { return 0; }
int tst_func(fmt_ctx *, uint32_t cmd, uint32_t arg) {
    if (cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    const char *n = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    const char *dot = n ? strrchr(n, '.') : nullptr;
    return dot && strcmp(dot, ".tst") == 0 ? 1 : -1;
}
int any_func(fmt_ctx *, uint32_t cmd, uint32_t) { return cmd == MW_FMT_GET_KIND ? FMT_KIND_DEMUXER : 5; }
int tst_process(fmt_ctx *c, uint32_t mode, uint32_t, uint32_t) {
    if (mode != FMT_OP_INFO) return -1;
    parses++;
    c->media->parsed = c->media->valid = 1;
    if (c->media_type == FMT_MEDIA_MOVIE) {
        fmt_mc_set_u32(c->media, FMT_MV_WIDTH, 1920);
        fmt_mc_set_u32(c->media, FMT_MV_DURATION, 100 * parses);
        fmt_mc_set_u32(c->media, FMT_MV_SCALE, 30000);
        fmt_mc_set_u32(c->media, FMT_MV_FRAME_DUR, 1001);
    }
    if (c->media_type == FMT_MEDIA_SOUND) {   // a sound whose decoder type is its name's digit
        const char *digit = strpbrk(c->media->name, "0123456789");
        fmt_mc_set_u32(c->media, 260, digit ? 0x10u + UW(*digit - '0') : 0x20u);
        fmt_mc_set_u32(c->media, 232, 2), fmt_mc_set_u32(c->media, 236, 48000), fmt_mc_set_u32(c->media, 240, 16);
        fmt_mc_set_u32(c->media, 228, 3000);
        *fmt_mc_at(c->media, 244) = 7, *fmt_mc_at(c->media, 360) = 9;
    }
    return 0;
}
// A demuxer's table: its init, func and process, the other operations doing nothing.
constexpr fmt_module_ops demuxer(int (*init)(void), int (*func)(fmt_ctx *, uint32_t, uint32_t),
                                 int (*process)(fmt_ctx *, uint32_t, uint32_t, uint32_t)) {
    return {.init = init, .lock = zero, .unlock = zero, .set = set0, .get = get0, .func = func, .info = ctx0,
            .open = ctx0, .close = ctx0, .process = process};
}
const fmt_module_ops tst = demuxer(zero, tst_func, tst_process);
const fmt_module_ops greedy = demuxer(zero, any_func, tst_process);
const fmt_module_ops broken = demuxer(bad, tst_func, tst_process);

class Format : public cardtest::CardDrive {
protected:
    void run(std::function<void()> body) {
        make_card("-F 16 -s 8", 64 * 1024);
        with_card([&] {
            ASSERT_EQ(cfs_init(), 0);
            parses = 0;
            body();
        });
    }
    static void write_file(const char *name, UW bytes) {
        ff_file *f = ff_fopen(name, "a");
        ASSERT_NE(f, nullptr);
        static char b[4096];
        ASSERT_EQ(ff_fwrite(b, 1, bytes, f), bytes);
        ff_fclose(f);
    }
    static fmt_create_rec record(const char *name, const fmt_module_ops *m, const stream_io_ops *io) {
        fmt_create_rec r{};
        strncpy(r.name, name, sizeof r.name - 1);
        r.p_fmt = m;
        r.strio[0] = io;
        return r;
    }
};

TEST_F(Format, RegistryContextsAndUnits) {
    run([] {
        int answer = 9;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_PROBE, u(&answer), u("d:\\a.tst")), 0);
        EXPECT_EQ(answer, 0);   // no module: the answer the file management expects
        UW id = 77;
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&broken), u(&id)), -1);
        EXPECT_EQ(id, 77u);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&id)), 0);
        EXPECT_EQ(id, 0u);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&greedy), u(&id)), 0);
        EXPECT_EQ(id, 1u);
        // the first registered demuxer that takes the name reads it
        UW found = 9;
        int probe = 0;
        UW out[2] = {u(&found), u(&probe)};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_FIND_DEMUX, u("d:\\a.tst"), u(out)), 0);
        EXPECT_EQ(found, 0u);
        EXPECT_EQ(probe, 1);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_FIND_DEMUX, u("d:\\a.mp4"), u(out)), 0);
        EXPECT_EQ(found, 1u);
        EXPECT_EQ(probe, 5);
        EXPECT_EQ(VQP_format_cmd(0xb3000999u, 0, 0), -1);
        EXPECT_EQ(VQP_format_cmd(0xb30011ffu, 0, 0), -1);

        fmt_ctx *c[33];
        for (int i = 0; i < 32; i++) ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&c[i])), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&c[32])), -1);
        fmt_ctx mine{};
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(&mine)), -1);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(c[7])), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&c[32])), 0);
        EXPECT_EQ(c[32], c[7]);

        const UB sizes[3] = {8, 0, 4};
        UB got[3] = {};
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_CACHE_SIZE, u(got), 0), -1);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, u(sizes), 0), 0);
        const UB again[3] = {1, 1, 1};
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, u(again), 0), -1);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_CACHE_SIZE, u(got), 0), 0);
        EXPECT_EQ(got[0], 8);
        EXPECT_EQ(got[1], 64);
        EXPECT_EQ(got[2], 4);

        struct row {
            uint16_t a, b;
            uint32_t c, d, want;
        } rows[] = {
            {10, 0, 0, 256, 1},  {10, 0, 0, 2560, 10}, {20, 0, 0, 2560, 10}, {15, 0, 0, 2560, 15},
            {3, 20, 4, 2560, 20}, {3, 10, 16, 2560, 16}, {3, 10, 4, 2560, 12},
        };
        for (const row &r : rows) {
            UB arg[12];
            memcpy(arg, &r.a, 2);
            memcpy(arg + 2, &r.b, 2);
            memcpy(arg + 4, &r.c, 4);
            memcpy(arg + 8, &r.d, 4);
            UW res = 0;
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CALC_UNIT, u(&res), u(arg)), 0);
            EXPECT_EQ(res, r.want) << r.a << " " << r.b << " " << r.c << " " << r.d;
        }
    });
}

TEST_F(Format, CacheParsesOnceAndAgainAfterTheFileGrew) {
    run([] {
        UW sid = 0, fid = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&fid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        write_file("d:\\a.tst", 1000);
        fmt_create_rec r = record("d:\\a.tst", &tst, &str_fio_ops);
        fmt_media_ctx *m = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&r)), 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(parses, 1);
        EXPECT_EQ(fmt_mc_u64(m, FMT_MC_FILE_SIZE), 1000u);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m), FMT_CACHE_PARSED), 0);
        fmt_media_ctx *m2 = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m2), u(&r)), 0);
        EXPECT_EQ(m2, m);
        EXPECT_EQ(parses, 1);   // unchanged file: the cached information
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m2), FMT_CACHE_PARSED), 0);
        write_file("d:\\a.tst", 500);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m2), u(&r)), 0);
        EXPECT_EQ(parses, 2);
        EXPECT_EQ(fmt_mc_u64(m2, FMT_MC_FILE_SIZE), 1500u);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m2), FMT_CACHE_PARSED), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m2) + 4, FMT_CACHE_PARSED), -1);
        // an entry without a module: by name, and flushed away
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&m2), u("d:\\a.tst")), 0);
        EXPECT_EQ(m2, m);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_FLUSH_CACHE, 0, FMT_MEDIA_MOVIE), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m2), u(&r)), 0);
        EXPECT_EQ(parses, 3);
    });
}

TEST_F(Format, AllEntriesBusyRefusesANewName) {
    run([] {
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        char name[32];
        for (int i = 0; i < 64; i++) {
            snprintf(name, sizeof name, "d:\\f%d.tst", i);
            fmt_create_rec r = record(name, nullptr, nullptr);
            fmt_media_ctx *m = nullptr;
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&r)), 0) << i;
        }
        fmt_create_rec r = record("d:\\new.tst", nullptr, nullptr);
        fmt_media_ctx *m = nullptr;
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&r)), -1);
        // an entry left busy without parsed information is never taken over
        fmt_create_rec same = record("d:\\f3.tst", nullptr, nullptr);
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&same)), -1);
        EXPECT_EQ(coretest::now_ms() - t0, 8000u);   // four waits of 2000 ms
    });
}

TEST_F(Format, ABusyEntryIsTakenOverAndItsOldHoldersReleaseChangesNothing) {
    static fmt_media_ctx *mine, *theirs;
    static int their_result;
    run([this] {
        UW sid = 0, fid = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&fid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        write_file("d:\\b.tst", 100);
        static fmt_create_rec r = record("d:\\b.tst", &tst, &str_fio_ops);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&mine), u(&r)), 0);
        their_result = 1;
        spawn(9, [] { their_result = VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&theirs), u(&r)); });
        dly_tsk(7000);
        EXPECT_EQ(their_result, 1);   // still waiting
        dly_tsk(2000);
        ASSERT_EQ(their_result, 0);   // taken over after 4 x 2000 ms
        EXPECT_EQ(theirs, mine);
        // the late release of the first holder leaves the entry busy for the second
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(mine), FMT_CACHE_PARSED), 0);
        fmt_create_rec other = r;
        fmt_media_ctx *m = nullptr;
        const uint32_t t0 = coretest::now_ms();
        spawn(9, [] { VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(theirs), FMT_CACHE_PARSED); });
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&other)), 0);
        EXPECT_EQ(coretest::now_ms(), t0);   // released by its real holder: no wait
        EXPECT_EQ(m, mine);
    });
}

TEST_F(Format, MediaContextWithItsStreamsCreatedAndUndone) {
    run([] {
        UW sid = 0, fid = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&fid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        write_file("d:\\c.tst", 10);
        EXPECT_EQ(fmt_create_with_streams(FMT_MEDIA_MOVIE, "d:\\c.mp4", sid, 0xffffffffu, 0), nullptr);   // no demuxer
        fmt_media_ctx *m = fmt_create_with_streams(FMT_MEDIA_MOVIE, "d:\\c.tst", sid, sid, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(parses, 1);
        EXPECT_EQ(fmt_mc_u32(m, FMT_MV_STREAM0), u(&str_fio_ops));
        EXPECT_NE(fmt_mc_u32(m, FMT_MV_STREAM0 + 4), 0u);
        EXPECT_NE(fmt_mc_u32(m, FMT_MV_STREAM1 + 4), 0u);
        ASSERT_EQ(fmt_delete_with_streams(m), 0);
        EXPECT_EQ(fmt_mc_u32(m, FMT_MV_STREAM0), 0u);
        // every handle and format context is back, and the entry is no longer busy
        stream_handle *h[STREAM_HANDLES];
        for (auto &x : h) ASSERT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&x)), 0);
        for (auto &x : h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(x));
        fmt_ctx *c[32];
        for (auto &x : c) ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&x)), 0);
        for (auto &x : c) VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(x));
        const uint32_t t0 = coretest::now_ms();
        fmt_media_ctx *again = fmt_create_on_streams(FMT_MEDIA_MOVIE, "d:\\c.tst", &str_fio_ops, nullptr, 0);
        EXPECT_EQ(again, m);
        EXPECT_EQ(coretest::now_ms(), t0);
        EXPECT_EQ(parses, 1);
        EXPECT_EQ(fmt_delete_on_streams(again), 0);
    });
}

// A demuxer whose ".lnk" files name a linked file that the ".tst" demuxer reads.
int lnk_func(fmt_ctx *, uint32_t cmd, uint32_t arg) {
    if (cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    const char *dot = strrchr(reinterpret_cast<const char *>(static_cast<uintptr_t>(arg)), '.');
    return dot && strcmp(dot, ".lnk") == 0 ? 1 : -1;
}
int lnk_process(fmt_ctx *c, uint32_t, uint32_t, uint32_t) {
    c->media->parsed = c->media->valid = 1;
    fmt_mc_set_u32(c->media, FMT_MV_LINKED, 1);
    fmt_mc_set_u32(c->media, FMT_MV_LINK_DATA, 100);
    strcpy(reinterpret_cast<char *>(fmt_mc_at(c->media, FMT_MV_LINK_NAME)), "x.tst");
    return 0;
}
const fmt_module_ops lnk = demuxer(zero, lnk_func, lnk_process);

TEST_F(Format, ALinkedFileGetsASubEntryReachedOnlyThroughItsParent) {
    run([] {
        UW sid = 0, fid = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&lnk), u(&fid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&fid)), 0);
        const UB sizes[3] = {4, 1, 1};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, u(sizes), 0), 0);
        write_file("d:\\a.lnk", 10);
        fmt_create_rec r = record("d:\\a.lnk", &lnk, &str_fio_ops);
        fmt_media_ctx *m = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&r)), 0);
        fmt_media_ctx *sub;
        memcpy(&sub, fmt_mc_at(m, FMT_MV_SUB), sizeof sub);
        ASSERT_NE(sub, nullptr);
        EXPECT_NE(sub, m);
        EXPECT_EQ(fmt_mc_u32(sub, FMT_MV_PARENT), 112u);
        EXPECT_EQ(parses, 1);   // the linked file, by the ".tst" demuxer
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m), FMT_CACHE_PARSED), 0);
        fmt_media_ctx *byname = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&byname), u("d:\\a.lnk")), 0);
        EXPECT_EQ(byname, m);   // never the sub-entry of the same name
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&m), u(&r)), 0);
        // released free, the parent takes its sub-entry along: all four entries serve new names
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m), FMT_CACHE_FREE), 0);
        for (int i = 0; i < 4; i++) {
            char name[16];
            snprintf(name, sizeof name, "d:\\n%d", i);
            fmt_create_rec n = record(name, nullptr, nullptr);
            fmt_media_ctx *e = nullptr;
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&e), u(&n)), 0) << i;
        }
    });
}

// Two movies the application links: the second becomes the first's sub-entry, found by its name
// no more, and goes with the first when that is released free; a link that is not one level deep
// (an entry with itself, a sub-entry, a busy entry, an unparsed one) is refused.
TEST_F(Format, TwoMoviesLinkedByTheApplication) {
    run([] {
        UW sid = 0, fid = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&fid)), 0);
        const UB sizes[3] = {4, 1, 1};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, u(sizes), 0), 0);
        write_file("d:\\a.tst", 10);
        write_file("d:\\b.tst", 20);
        write_file("d:\\c.tst", 30);
        fmt_create_rec ra = record("d:\\a.tst", &tst, &str_fio_ops), rb = record("d:\\b.tst", &tst, &str_fio_ops);
        fmt_create_rec rc = record("d:\\c.tst", &tst, &str_fio_ops);
        fmt_media_ctx *a = nullptr, *b = nullptr, *c = nullptr, *blank = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&a), u(&ra)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&b), u(&rb)), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(a), u(b)), -1);   // b is held
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(b), FMT_CACHE_PARSED), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(a), u(a)), -1);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&blank), u("d:\\none.tst")), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(a), u(blank)), -1);   // not parsed
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(a), u(b)), 0);
        fmt_media_ctx *sub = nullptr;
        memcpy(&sub, fmt_mc_at(a, FMT_MV_SUB), sizeof sub);
        EXPECT_EQ(sub, b);
        EXPECT_NE(fmt_mc_u32(b, FMT_MV_PARENT), 0u);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(a), u(b)), -1);   // linked already
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&c), u(&rc)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(c), FMT_CACHE_PARSED), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(b), u(c)), -1);   // b is a sub-entry
        // by name, b is a new entry now: parsed again
        const int before = parses;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_MOVIE_CTX, u(&blank), u(&rb)), 0);
        EXPECT_NE(blank, b);
        EXPECT_EQ(parses, before + 1);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(blank), FMT_CACHE_FREE), 0);
        // a released free takes b along: its entry is empty
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(a), FMT_CACHE_FREE), 0);
        EXPECT_EQ(b->name[0], 0);
    });
}

int parts_count(const char *) { return 3; }
int part_name(const char *, int n, char *out, uint32_t size) { return snprintf(out, size, "d:\\p%d.tst", n) > 0 ? 0 : -1; }
const fmt_dcf_parts parts = {
    .count = parts_count,
    .name_of = part_name,
};

// The file stream and the ".tst" demuxer registered, the cache set up, D: the active card.
void info_services(UW *sid) {
    UW fid = 0;
    ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(sid)), 0);
    ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&tst), u(&fid)), 0);
    ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
    mw_set_active_slot(3);
}

TEST_F(Format, MediaInformationSumsTheDurationsOfTheDcfObject) {
    run([] {
        UW sid = 0;
        ASSERT_NO_FATAL_FAILURE(info_services(&sid));
        for (const char *n : {"d:\\main.tst", "d:\\p2.tst", "d:\\p3.tst"}) write_file(n, 10);
        uint8_t info[144] = {1};
        UW args[4] = {u(&tst), u("d:\\main.tst"), u(info), sid};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0), 0);
        uint32_t w, d;
        double rate;
        memcpy(&w, info + 16, 4);
        memcpy(&d, info + 24, 4);
        memcpy(&rate, info + 32, 8);
        EXPECT_EQ(w, 1920u);
        EXPECT_EQ(d, 100u);   // without the DCF layer: the file alone
        EXPECT_NEAR(rate, 29.97, 0.01);
        fmt_set_dcf_parts(&parts);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_FLUSH_CACHE, 0, FMT_MEDIA_MOVIE), 0);
        parses = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0), 0);
        memcpy(&d, info + 24, 4);
        EXPECT_EQ(d, 100u + 200u + 300u);
        fmt_set_dcf_parts(nullptr);
        // a movie that is not on the active card, and an unknown kind
        UW other[4] = {u(&tst), u("e:\\main.tst"), u(info), sid};
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(other), 0), -1);
        info[0] = 7;
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0), -1);
    });
}

// The media information of a sound asks the audio layer whether it decodes the sound's type:
// refused while no audio layer registered its check, refused for a type it does not decode
// (nothing written into the record), filled from the sound's fields otherwise.
int decodes_all_but_0x11(uint32_t t) { return t == 0x11 ? -1 : 0; }
TEST_F(Format, MediaInformationOfASoundNeedsTheAudioLayersCheck) {
    run([] {
        UW sid = 0;
        ASSERT_NO_FATAL_FAILURE(info_services(&sid));
        for (const char *n : {"d:\\aac.tst", "d:\\adpcm1.tst"}) write_file(n, 10);
        uint8_t info[144] = {3};
        UW aac[4] = {u(&tst), u("d:\\aac.tst"), u(info), sid}, adpcm[4] = {u(&tst), u("d:\\adpcm1.tst"), u(info), sid};
        fmt_set_sound_dectype_check(nullptr);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(aac), 0), -1);
        EXPECT_EQ(parses, 0);
        fmt_set_sound_dectype_check(decodes_all_but_0x11);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(adpcm), 0), -1);
        EXPECT_EQ(info[8], 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(aac), 0), 0);
        uint32_t w[5];
        memcpy(w, info + 8, sizeof w);
        EXPECT_EQ(w[0], 0x20u);
        EXPECT_EQ(w[1], 2u);
        EXPECT_EQ(w[2], 48000u);
        EXPECT_EQ(w[3], 16u);
        EXPECT_EQ(w[4], 3000u);
        EXPECT_EQ(info[28], 7);
        EXPECT_EQ(info[29], 9);
        fmt_set_sound_dectype_check(nullptr);
    });
}

// MW_FORMAT_PAD_BITS: zeros at an IAV object's bit-stream write pointer up to the next multiple
// of the alignment, the pointer moved past them; an alignment that is not a power of two, or an
// object that does not exist, is refused.
TEST_F(Format, PadBitsAndTheDemuxersNalsGoIntoTheIavRing) {
    run([] {
        ASSERT_GT(cre_iav_buf(), 0);
        const int id = iavobj_create(4096, 16 * BITS_INFO_SIZE);
        ASSERT_GT(id, 0);
        ASSERT_EQ(iavobj_set_ext_use_mode(UW(id)), 0);
        const UW base = iavobj_get_bitsbuffer_base(UW(id));
        ASSERT_EQ(base % 32, 0u);
        UB *ring = reinterpret_cast<UB *>(static_cast<uintptr_t>(base));
        memset(ring, 0xAA, 4096);
        ASSERT_EQ(iavobj_update_bits_buffer_wp(UW(id), 5), 0);   // five bytes written
        ASSERT_EQ(iavobj_get_bitsbuffer_wp(UW(id)), base + 5);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_PAD_BITS, UW(id), 32), 0);
        EXPECT_EQ(iavobj_get_bitsbuffer_wp(UW(id)), base + 32);
        for (UW i = 0; i < 5; i++) EXPECT_EQ(ring[i], 0xAA) << i;
        for (UW i = 5; i < 32; i++) EXPECT_EQ(ring[i], 0) << i;
        EXPECT_EQ(ring[32], 0xAA);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_PAD_BITS, UW(id), 32), 0);   // aligned already: nothing
        EXPECT_EQ(iavobj_get_bitsbuffer_wp(UW(id)), base + 32);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_PAD_BITS, UW(id), 24), -1);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_PAD_BITS, 99, 32), -1);
        // up to the ring's end: the pointer wraps to its start
        ASSERT_EQ(iavobj_update_bits_buffer_wp(UW(id), 4096 - 32 - 8), 0);
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_PAD_BITS, UW(id), 16), 0);
        EXPECT_EQ(iavobj_get_bitsbuffer_wp(UW(id)), base);
        for (UW i = 4096 - 8; i < 4096; i++) EXPECT_EQ(ring[i], 0) << i;
        EXPECT_EQ(ring[0], 0xAA);
        // the demuxers' NALs at the movie's video object: the time NAL leaves the pointer where
        // the picture is to follow, the end of sequence moves it on
        std::vector<UB> movie(FMT_MOVIE_SIZE);
        fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(movie.data());
        m->type = FMT_MEDIA_MOVIE;
        fmt_mc_set_u32(m, FMT_MV_VIDEO_OBJ, UW(id));
        fmt_mc_set_u32(m, FMT_MV_SCALE, 30000);
        fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, 1001);
        UB want[22];
        ASSERT_EQ(fmt_put_pts_nal(m, 0, 1, 3, 15, 3003, want), 0);
        EXPECT_EQ(fmt_demux_put_pts_nal(m, 0, 1, 3, 15, 0, 3003), 0);
        EXPECT_EQ(iavobj_get_bitsbuffer_wp(UW(id)), base);
        EXPECT_EQ(memcmp(ring, want, 22), 0);
        EXPECT_EQ(fmt_demux_put_eos_nal(m), 0);
        EXPECT_EQ(iavobj_get_bitsbuffer_wp(UW(id)), base + 5);
        const UB eos[5] = {0, 0, 0, 1, 0x0a};
        EXPECT_EQ(memcmp(ring, eos, 5), 0);
        fmt_mc_set_u32(m, FMT_MV_VIDEO_OBJ, 77);
        EXPECT_EQ(fmt_demux_put_eos_nal(m), -1);
    });
}

}  // namespace
