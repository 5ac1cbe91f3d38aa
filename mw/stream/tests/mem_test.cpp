// The memory, null and discard back-ends: their rules, case by case.
#include <cstring>

#include "stream_fixture.h"

namespace {

using namespace streamtest;

class Small : public Streams {};

// One handle goes through three openings: a writer that fills its block, a reader on a fresh
// block, and a reader over the caller's memory. That makes the three closed messages counted at
// the end.
TEST_F(Small, MemoryStreams) {
    run([] {
        const UW id = reg(&str_mem_ops);
        const stream_io_ops *m = &str_mem_ops;
        stream_handle *h = handle();
        ASSERT_EQ(m->open(h, "x", "w"), 0);
        static UB buf[4096];
        // The pattern is non-zero so that the later check for zeros would catch data left over
        // from this opening.
        std::memset(buf, 0x5a, sizeof buf);
        UW total = 0;
        // 128 writes of 4096 bytes make exactly 524288, so the one-byte write that follows finds
        // no room.
        for (int i = 0; i < 128; i++) total += m->write(h, sizeof buf, buf);
        EXPECT_EQ(total, 524288u);
        EXPECT_EQ(m->write(h, 1, buf), 0);   // full
        EXPECT_EQ(m->getlen(h), 524288);
        EXPECT_EQ(m->eos(h), 1);
        // seeks are clamped to the data: the result is the new position
        EXPECT_EQ(m->seek(h, -1, 0), 0);
        EXPECT_EQ(m->seek(h, 600000, 0), 524288);
        // Origin 2 counts back from the end: 524288 - 24288 = 500000.
        EXPECT_EQ(m->seek(h, 24288, 2), 500000);
        EXPECT_EQ(m->tell(h), 500000);
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_GET_PENDING, id, u(h->ctx)), 0);
        EXPECT_EQ(m->close(h), 0);
        // a fresh block for a reader holds zeros, not what the last user of the pool left
        ASSERT_EQ(m->open(h, "x", "r"), 0);
        // The length is the whole block although nothing was written in this opening.
        EXPECT_EQ(m->getlen(h), 524288);
        static UB back[4096];
        ASSERT_EQ(m->seek(h, 4096, 0), 4096);
        ASSERT_EQ(m->read(h, sizeof back, back), 4096);
        for (UB b : back) ASSERT_EQ(b, 0);
        EXPECT_EQ(m->close(h), 0);
        // caller-supplied memory
        UW args[3] = {0, MW_STREAM_BUF_TOTAL, 0xffffffffu};
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_SET, id, u(args)), 0);
        ASSERT_EQ(m->open(h, "x", "r"), 0);
        static const char text[] = "supplied";
        EXPECT_EQ(m->set(h, MW_STREAM_BUF_ADDR, u(text)), 0);
        // Eight bytes leave out the terminator of the text, so the read of 20 stops at 8; the
        // zeroed ninth byte of got ends the string for the comparison.
        EXPECT_EQ(m->set(h, MW_STREAM_BUF_TOTAL, 8), 0);
        char got[9] = {};
        EXPECT_EQ(m->read(h, 20, got), 8);
        EXPECT_STREQ(got, "supplied");
        // This refusal posts the one parameter error counted below.
        EXPECT_EQ(m->set(h, MW_STREAM_SYNC_EN, 1), -1);
        EXPECT_EQ(m->close(h), 0);
        settle();
        EXPECT_EQ(count(MW_STREAM_MSG_CLOSED), 3);
        EXPECT_EQ(count(MW_STREAM_ERR_PARAM), 1);
    });
}

TEST_F(Small, NullAndDiscardStreams) {
    run([] {
        reg(&str_null_ops);
        const stream_io_ops *n = &str_null_ops;
        stream_handle *h = handle();
        struct step {
            const char *mode;
            int seek_result;
            int64_t len, pos;
        };
        // written 1000, sought to 5000, written 10
        for (const step &s : {step{"w", 0, 5010, 5010}, step{"r", -1, 1010, 1010}}) {
            ASSERT_EQ(n->open(h, "x", s.mode), 0);
            EXPECT_EQ(n->write(h, 1000, nullptr), 1000);
            // After "w" the seek moves past the 1000 bytes written, and the next write ends at
            // 5010. After "r" it is refused, the position stays at 1000 and the write ends at
            // 1010.
            EXPECT_EQ(n->seek(h, 5000, 0), s.seek_result) << s.mode;
            if (s.seek_result < 0) { EXPECT_EQ(n->tell(h), 1000); }
            EXPECT_EQ(n->write(h, 10, nullptr), 10);
            EXPECT_EQ(n->getlen(h), s.len) << s.mode;
            EXPECT_EQ(n->tell(h), s.pos) << s.mode;
            EXPECT_EQ(n->close(h), 0);
        }
        ASSERT_EQ(n->open(h, "x", "w"), 0);
        n->write(h, 1000, nullptr);
        EXPECT_EQ(n->seek(h, 100, 2), 0);
        EXPECT_EQ(n->tell(h), 900);
        EXPECT_EQ(n->eos(h), 0);
        // 1000 - 100 leaves the position at 900, so a read of 500 gets the last 100 bytes and
        // reaches the end.
        EXPECT_EQ(n->read(h, 500, nullptr), 100);
        EXPECT_EQ(n->eos(h), 1);
        UW pair[2] = {3, 17};
        EXPECT_EQ(n->func(MW_STREAM_INSERT_CLUSTERS, u(pair), 0), 17);
        EXPECT_EQ(n->close(h), 0);

        reg(&str_discard_ops);
        const stream_io_ops *d = &str_discard_ops;
        stream_handle a{}, b{}, c{};
        ASSERT_EQ(d->open(&a, "x", "w"), 0);
        ASSERT_EQ(d->open(&b, "x", "w"), 0);
        // Two streams may be open at once; c gets in further down only because a was closed, and
        // closing a twice fails without freeing another place.
        EXPECT_EQ(d->open(&c, "x", "w"), -1);   // a third
        EXPECT_EQ(d->write(&a, 12345, nullptr), 12345);
        EXPECT_EQ(d->eos(&a), 1);
        EXPECT_EQ(d->close(&a), 0);
        EXPECT_EQ(d->close(&a), -1);
        EXPECT_EQ(d->open(&c, "x", "w"), 0);
        // b and c are still open when this init is refused.
        EXPECT_EQ(d->init(), -1);
    });
}

}  // namespace
