// The RPNG demuxer on animations built here byte by byte: frame facts and durations, frame
// selection by number, a reopened animation, and files it must refuse (no frames, a frame
// number past the last, records cut short).
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <functional>
#include <vector>

#include "mw/format_api.h"
#include "mw/rpng.h"
#include "mwsys/msgmgr.h"

namespace {

// A stream over one host vector, with open and close counted.
struct animation {
    std::vector<UB> bytes;
    size_t pos = 0;
    int opens = 0, closes = 0;
};
animation &file() {
    static animation a;
    return a;
}
int op_open(stream_handle *, const char *, const char *) { return file().opens++, file().pos = 0, 0; }
int op_close(stream_handle *) { return file().closes++, 0; }
int op_read(stream_handle *, UW n, void *b) {
    animation &a = file();
    const size_t k = std::min<size_t>(n, a.bytes.size() - std::min(a.pos, a.bytes.size()));
    if (k) memcpy(b, a.bytes.data() + a.pos, k);
    a.pos += k;
    return int(k);
}
int op_seek(stream_handle *, int64_t o, int origin) {
    animation &a = file();
    const int64_t base = origin == 1 ? int64_t(a.pos) : origin == 2 ? int64_t(a.bytes.size()) : 0;
    if (base + o < 0) return -1;
    a.pos = size_t(base + o);
    return 0;
}
const stream_io_ops io = {
    .open = op_open,
    .close = op_close,
    .read = op_read,
    .seek = op_seek,
};

void le(std::vector<UB> &v, uint32_t x, int n) {
    for (int i = 0; i < n; i++) v.push_back(UB(x >> (8 * i)));
}
struct frame {
    UW w, h, x, y;
    uint16_t mul;
    UW base;
    UB dispose, blend;
    UW size;
};
std::vector<UB> build(UW count, const std::vector<frame> &frames) {
    std::vector<UB> v;
    le(v, count, 4), le(v, 3, 4);   // three plays
    UW seq = 0;
    for (const frame &f : frames) {
        le(v, seq++, 4), le(v, f.w, 4), le(v, f.h, 4), le(v, f.x, 4), le(v, f.y, 4);
        le(v, f.mul, 2), le(v, f.base, 4), v.push_back(f.dispose), v.push_back(f.blend);
        le(v, seq++, 4), le(v, f.size, 4);
        for (UW i = 0; i < f.size; i++) v.push_back(UB(seq + i));
    }
    return v;
}

std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
void on_message(UW id, UW, UW) { posted().push_back(id); }

class Rpng : public coretest::Core {
protected:
    std::vector<UB> movie = std::vector<UB>(FMT_MOVIE_SIZE);
    stream_handle h{};
    fmt_ctx c{};
    fmt_media_ctx *m() { return reinterpret_cast<fmt_media_ctx *>(movie.data()); }
    void go(std::function<void()> body) {
        file() = animation{};
        start([body] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            posted().clear();
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            ASSERT_EQ(fmt_rpng_demux_ops.init(), 0);
            body();
        });
        run_ms(10000);
    }
    int open(const char *name, bool fresh = true) {
        if (fresh) {
            m()->type = FMT_MEDIA_MOVIE;
            fmt_reset_media_context(m(), name);
        }
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, UW(reinterpret_cast<uintptr_t>(&io)));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, UW(reinterpret_cast<uintptr_t>(&h)));
        c = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        return fmt_rpng_demux_ops.open(&c);
    }
    UW at(UW off) { return fmt_mc_u32(m(), off); }
};

const std::vector<frame> three = {{64, 32, 0, 0, 1, 100000, 0, 0, 10},
                                  {16, 8, 4, 2, 2, 333333, 1, 1, 7},
                                  {8, 8, 65535, 7, 0, 1000, 2, 0, 0}};

// Each frame's geometry, duration, data size and data position; the durations are the
// multiplier times the base in thousandths, truncated (100 and 666).
TEST_F(Rpng, SelectsEachFrameWithItsFacts) {
    go([&] {
        file().bytes = build(3, three);
        ASSERT_EQ(open("Z:\\ANIM\\WAIT.rpng"), 0);
        ASSERT_EQ(fmt_rpng_demux_ops.process(&c, 0, 0, 0), 0);
        EXPECT_EQ(m()->parsed, 1);
        EXPECT_EQ(m()->valid, 1);
        EXPECT_EQ(at(FMT_MV_RPNG_FRAMES), 3u);
        EXPECT_EQ(at(FMT_MV_RPNG_PLAYS), 3u);
        EXPECT_EQ(at(FMT_MV_RPNG_DATA_POS), 8u + 36u);
        struct want { UW duration, w, h, x, y, dispose, blend, size, seq, pos; };
        const want table[] = {{100, 64, 32, 0, 0, 0, 0, 10, 1, 44},
                              {666, 16, 8, 4, 2, 1, 1, 7, 3, 44 + 10 + 36},
                              {0, 8, 8, 65535, 7, 2, 0, 0, 5, 44 + 10 + 36 + 7 + 36}};
        for (UW i : {2u, 0u, 1u, 2u}) {
            SCOPED_TRACE(i);
            ASSERT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, i, 0), 0);
            const want &w = table[i];
            EXPECT_EQ(at(FMT_MV_RPNG_DURATION), w.duration);
            EXPECT_EQ(at(FMT_MV_RPNG_WIDTH), w.w);
            EXPECT_EQ(at(FMT_MV_RPNG_HEIGHT), w.h);
            EXPECT_EQ(fmt_mc_u16(m(), FMT_MV_RPNG_X), w.x);
            EXPECT_EQ(fmt_mc_u16(m(), FMT_MV_RPNG_Y), w.y);
            EXPECT_EQ(*fmt_mc_at(m(), FMT_MV_RPNG_DISPOSE), w.dispose);
            EXPECT_EQ(*fmt_mc_at(m(), FMT_MV_RPNG_BLEND), w.blend);
            EXPECT_EQ(at(FMT_MV_RPNG_DATA_SIZE), w.size);
            EXPECT_EQ(at(FMT_MV_RPNG_SEQ), w.seq);
            EXPECT_EQ(at(FMT_MV_RPNG_DATA_POS), w.pos);
            // the position is the picture's first byte
            if (w.size) {
                EXPECT_EQ(file().bytes[w.pos], UB(w.seq + 1));
            }
        }
        // A frame number past the last is refused and the current frame stays.
        EXPECT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, 3, 0), -1);
        EXPECT_EQ(at(FMT_MV_RPNG_WIDTH), 8u);
        EXPECT_EQ(fmt_rpng_demux_ops.close(&c), 0);
        EXPECT_EQ(file().closes, 1);

        // Reopened under the same name, the parsed facts stay and frames can still be selected.
        ASSERT_EQ(open("Z:\\ANIM\\WAIT.rpng", false), 0);
        EXPECT_EQ(m()->parsed, 1);
        EXPECT_EQ(at(FMT_MV_RPNG_FRAMES), 3u);
        ASSERT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, 1, 0), 0);
        EXPECT_EQ(at(FMT_MV_RPNG_DURATION), 666u);
        EXPECT_EQ(fmt_rpng_demux_ops.close(&c), 0);
    });
}

// One frame: a table of one entry and frame 0 right behind the header.
TEST_F(Rpng, OneFrameAnimation) {
    go([&] {
        file().bytes = build(1, {three[1]});
        ASSERT_EQ(open("a.RPNG"), 0);
        ASSERT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, 0, 0), 0);
        EXPECT_EQ(at(FMT_MV_RPNG_DATA_POS), 44u);
        EXPECT_EQ(*fmt_mc_at(m(), FMT_MV_RPNG_BLEND0), 1);
        EXPECT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, 1, 0), -1);
        EXPECT_EQ(fmt_rpng_demux_ops.close(&c), 0);
    });
}

// Files that are no animation: parsed, not valid, every process call -1.
TEST_F(Rpng, RefusesFilesWithoutFramesOrCutShort) {
    go([&] {
        std::vector<UB> cut = build(3, three);
        cut.resize(8 + 36 + 10 + 20);   // the second frame's control record cut short
        std::vector<UB> huge = build(1, {three[0]});
        huge[0] = huge[1] = huge[2] = huge[3] = 0xff;   // more frames than any file holds
        const std::vector<std::vector<UB>> files = {build(0, {}), cut, huge, {1, 0}};
        for (const auto &f : files) {
            file().bytes = f;
            ASSERT_EQ(open("x.rpng"), 0);
            EXPECT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, 0, 0), -1);
            EXPECT_EQ(m()->parsed, 1);
            EXPECT_EQ(m()->valid, 0);
            EXPECT_EQ(fmt_rpng_demux_ops.process(&c, 0, 0, 0), -1);
            EXPECT_EQ(fmt_rpng_demux_ops.close(&c), 0);
        }
    });
}

// The module-wide commands, a missing context and a file that cannot be opened.
TEST_F(Rpng, ModuleCommandsAndFailures) {
    go([&] {
        const struct { const char *name; int want; } probes[] = {
            {"Z:\\A.RPNG", 1}, {"b.rpng", 1}, {"c.png", -1}, {"rpng", -1}};
        for (const auto &p : probes)
            EXPECT_EQ(fmt_rpng_demux_ops.func(nullptr, MW_FMT_PROBE, UW(reinterpret_cast<uintptr_t>(p.name))), p.want)
                << p.name;
        EXPECT_EQ(fmt_rpng_demux_ops.func(nullptr, MW_FMT_GET_KIND, 0), FMT_KIND_DEMUXER);
        EXPECT_EQ(fmt_rpng_demux_ops.func(nullptr, 0xb3001299u, 0), -1);
        EXPECT_EQ(fmt_rpng_demux_ops.open(nullptr), -1);
        fmt_ctx none{FMT_MEDIA_MOVIE, nullptr, nullptr};
        EXPECT_EQ(fmt_rpng_demux_ops.close(&none), -1);
        m()->type = FMT_MEDIA_MOVIE;
        fmt_reset_media_context(m(), "gone.rpng");
        c = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        EXPECT_EQ(fmt_rpng_demux_ops.open(&c), -1);   // no stream bound
        EXPECT_EQ(m()->error, 1);
        EXPECT_EQ(fmt_rpng_demux_ops.process(&c, RPNG_OP_SELECT, 0, 0), -1);
        dly_tsk(10);
        const std::vector<UW> want = {MW_FMT_ERR_UNSUPPORTED, MW_FMT_ERR_NULL_CONTEXT, MW_FMT_ERR_NULL_CONTEXT,
                                      MW_FMT_ERR_OPEN};
        EXPECT_EQ(posted(), want);
    });
}

}  // namespace
