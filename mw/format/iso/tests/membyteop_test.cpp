// The memory byte-order writers, the stream readers, the memory stream, the TIFF helpers and
// the paced reads.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "mw/membyteop.h"

namespace {

// The failure lines need the print task: the cases run on the board.
class MemByteOp : public coretest::Core {
protected:
    void on_board(void (*body)()) { start(body); run_ms(100); }
};

TEST_F(MemByteOp, WritersAreBoundedAndWriteEveryBit)
{
    on_board([] {
    UB buf[16] = {};
    UB *p = buf;
    ASSERT_EQ(fmt_mem_put_be32(&p, buf, buf + 3, 0x01020304u), -1);   // three bytes left: nothing written
    EXPECT_EQ(p, buf);
    EXPECT_EQ(buf[0], 0);
    ASSERT_EQ(fmt_mem_put_le64(&p, buf, buf + 16, (1ull << 32) + 2), 0);
    ASSERT_EQ(fmt_mem_put_be64(&p, buf, buf + 16, 0x0102030405060708ull), 0);
    const UB want[16] = {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(buf, want, 16), 0);
    EXPECT_EQ(fmt_mem_put_u8(&p, buf, buf + 16, 1), -1);   // at the end
    UB *q = buf + 12;
    EXPECT_EQ(fmt_mem_put_data(&q, buf, buf + 16, 10, "abcdefghij"), 4);
    EXPECT_EQ(q, buf + 16);
    q = buf;
    EXPECT_EQ(fmt_mem_put_zeros(&q, buf, buf + 16, 17), -1);
    EXPECT_EQ(fmt_mem_put_le16(&q, buf, buf + 16, 0x1234), 0);
    EXPECT_EQ(buf[0], 0x34);
    });
}

TEST_F(MemByteOp, TiffHeadersAndEntries)
{
    on_board([] {
    struct { std::vector<UB> bytes; int result; } heads[] = {
        {{'I', 'I', 42, 0}, 1}, {{'M', 'M', 0, 42}, 0}, {{'M', 'M', 42, 0}, -1}, {{'M'}, -1}};
    for (auto &h : heads) {
        fmt_mem_stream s{h.bytes.data(), h.bytes.data(), h.bytes.data() + h.bytes.size(), nullptr, 0, 0, nullptr, nullptr};
        EXPECT_EQ(fmt_tiff_set_byte_order(&s), h.result);
    }
    // A SHORT with count 1 in a big-endian file: value bytes 00 07 00 00 read as 7.
    UB e[12] = {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 7, 0, 0};
    UB mm[4] = {'M', 'M', 0, 42};
    fmt_mem_stream s{mm, mm, mm + 4, nullptr, 0, 0, nullptr, nullptr};
    ASSERT_EQ(fmt_tiff_set_byte_order(&s), 0);
    fmt_mem_stream es{e, e, e + 12, nullptr, 0, 0, nullptr, nullptr};
    uint16_t tag = 0, type = 0;
    uint32_t count = 0, value = 0;
    ASSERT_EQ(fmt_tiff_get_ifd_entry(&es, &tag, &type, &count, &value), 0);
    EXPECT_EQ(tag, 0x0112);
    EXPECT_EQ(value, 7u);
    // Written back the same way in the same order.
    fmt_tiff_set_writers(1);
    UB out[12] = {};
    UB *p = out;
    ASSERT_EQ(fmt_tiff_put_ifd_entry(&p, out, out + 12, tag, type, count, value), 0);
    EXPECT_EQ(memcmp(out, e, 12), 0);
    EXPECT_EQ(fmt_tiff_put_ifd_entry(&p, out, out + 12, tag, type, count, value), -1);
    });
}

TEST_F(MemByteOp, MemoryStreamSeeksAndClamps)
{
    on_board([] {
    UB data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fmt_mem_stream s{data, data, data + 8, nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(fmt_mem_stream_seek(&s, 100, 0), 0);
    EXPECT_EQ(fmt_mem_stream_tell(&s), 8);
    EXPECT_EQ(fmt_mem_stream_seek(&s, 3, 2), 0);
    uint32_t v = 0;
    EXPECT_EQ(fmt_cb_get_be32(&s, &v), -1);   // only 3 bytes left
    EXPECT_EQ(v, 0u);
    fmt_mem_stream_seek(&s, 2, 0);
    EXPECT_EQ(fmt_cb_get_le32(&s, &v), 0);
    EXPECT_EQ(v, 0x06050403u);
    });
}

// A cached memory stream over a file stream: small reads are served from one block at a time,
// one backing read per block, and the backing stream's position is left where it was.
struct backing {
    static std::vector<UB> &bytes() { static std::vector<UB> b; return b; }
    static size_t &pos() { static size_t p; return p; }
    static int &reads() { static int n; return n; }
    static int read(stream_handle *, UW n, void *d)
    {
        reads()++;
        const size_t k = std::min<size_t>(n, bytes().size() - pos());
        memcpy(d, bytes().data() + pos(), k);
        pos() += k;
        return int(k);
    }
    static int seek(stream_handle *, int64_t o, int) { return pos() = size_t(o), 0; }
    static int64_t tell(stream_handle *) { return int64_t(pos()); }
};

TEST_F(MemByteOp, CachedStreamReadsOneBlockAtATime)
{
    on_board([] {
        backing::bytes().resize(3000);
        for (size_t i = 0; i < 3000; i++) backing::bytes()[i] = UB(i * 7);
        backing::pos() = 77, backing::reads() = 0;
        static const stream_io_ops ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, backing::read, nullptr, backing::seek, nullptr, backing::tell,
                                          nullptr};
        static UB cache[512];
        // Positions are file positions: start is a base address only, never dereferenced.
        UB *base = reinterpret_cast<UB *>(0x1000);
        fmt_mem_stream s{base, base, base + 3000, cache, ~0ull, 512, &ops, nullptr};
        ASSERT_EQ(fmt_mem_stream_seek(&s, 500, 0), 0);
        UB got[100];
        ASSERT_EQ(fmt_mem_stream_read(&s, 100, got), 100);   // across the first block's end
        for (size_t i = 0; i < 100; i++) ASSERT_EQ(got[i], UB((500 + i) * 7)) << i;
        uint16_t v = 0;
        ASSERT_EQ(fmt_cb_get_be16(&s, &v), 0);
        EXPECT_EQ(v, UW(UB(600 * 7)) << 8 | UB(601 * 7));
        EXPECT_EQ(backing::reads(), 2);   // blocks 0 and 1, the 16-bit read from the cache
        EXPECT_EQ(backing::pos(), 77u);
        ASSERT_EQ(fmt_mem_stream_seek(&s, 10, 2), 0);
        EXPECT_EQ(fmt_mem_stream_read(&s, 100, got), 10);   // clipped at the length
    });
}

// 2000 bytes at 1000 bytes/ms right after a reset: the read takes no virtual time, counts as
// 1 ms, and the caller is delayed to the 3 ms target.
TEST_F(MemByteOp, PacedReadIsDelayedToTheRate)
{
    start([] {
        static UB src[4000];
        static const stream_io_ops ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, [](stream_handle *, UW n, void *) { return int(n); },
                                          nullptr, nullptr, nullptr, nullptr, nullptr};
        fmt_rate_ctrl_read_clear();
        fmt_rate_ctrl_set_read_rate(1000);
        fmt_rate_ctrl_read_reset();
        SYSTIM t0{}, t1{};
        get_tim(&t0);
        EXPECT_EQ(rate_ctrl_read(&ops, nullptr, 2000, src), 2000);
        get_tim(&t1);
        EXPECT_EQ(t1.ltime - t0.ltime, 2u);
        EXPECT_EQ(fmt_rate_ctrl_get_read_rate(), 1000u);
        fmt_rate_ctrl_read_clear();
        EXPECT_EQ(fmt_rate_ctrl_get_read_rate(), 0u);
    });
    run_ms(1000);
}

}  // namespace
