// Byte-order helpers: the case-insensitive compare, write sizes and byte orders, a short read.
#include <gtest/gtest.h>

#include "core_fixture.h"

#include "mw/byteop.h"
#include "vec_stream.h"

namespace {

// The helpers log through the print layer, which runs on the board.
class ByteOpT : public coretest::Core {
protected:
    void go(std::function<void()> body) {
        start(body);
        run_ms(1000);
    }
};

using vecstream::ops;
using vecstream::st;

TEST_F(ByteOpT, CaseInsensitiveCompare) {
    go([&] {
        struct row {
            const char *a, *b;
            int want;
        } rows[] = {
            {"MP4", "mp4", 0}, {"", "", 0}, {"", "A", -1}, {"A", "", 1}, {"A", "B", -1}, {"b", "A", 1},
            // a string that ends first is not equal to a longer one: ".M" and ".AVIX" are no ".MP4", ".AVI"
            {"MP4", "MP", 1}, {"MP", "MP4", -1}, {"AVIX", "avi", 1}, {"avi", "AVI", 0},
        };
        for (const row &r : rows) EXPECT_EQ(mw_stricmp(r.a, r.b), r.want) << r.a << " / " << r.b;
    });
}

TEST_F(ByteOpT, WritesAndReads) {
    go([&] {
        vecstream::reset();
        stream_handle h{};
        EXPECT_EQ(fmt_put_zeros(ops(), &h, 1025), 1025);
        EXPECT_EQ(st().write_sizes, (std::vector<UW>{512, 512, 1}));
        EXPECT_EQ(fmt_put_zeros(ops(), &h, 0), 0);
        vecstream::reset();
        ASSERT_EQ(fmt_put_be64(ops(), &h, 0x12345678u), 0);
        ASSERT_EQ(fmt_put_le64(ops(), &h, 0x12345678u), 0);
        ASSERT_EQ(fmt_put_le16(ops(), &h, 0xabcd), 0);
        ASSERT_EQ(fmt_put_be16(ops(), &h, 0xabcd), 0);
        EXPECT_EQ(st().bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0,
                                                    0xcd, 0xab, 0xab, 0xcd}));
        EXPECT_EQ(st().write_sizes, (std::vector<UW>{4, 4, 4, 4, 2, 2}));
        st().pos = 0;
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        ASSERT_EQ(fmt_get_be64(ops(), &h, &v64), 0);
        EXPECT_EQ(v64, 0x12345678ull);
        ASSERT_EQ(fmt_get_le32(ops(), &h, &v32), 0);
        EXPECT_EQ(v32, 0x12345678u);
        st().pos = st().bytes.size() - 1;
        uint16_t v16 = 0x5555;
        EXPECT_EQ(fmt_get_le16(ops(), &h, &v16), -1);
        EXPECT_EQ(v16, 0x5555);   // left as it was
        EXPECT_EQ(fmt_bswap32(0x11223344u), 0x44332211u);
        EXPECT_EQ(fmt_bswap64(0x1122334455667788ull), 0x8877665544332211ull);
    });
}

}  // namespace
