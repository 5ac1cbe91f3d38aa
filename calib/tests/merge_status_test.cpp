// "t cal -merge_bin" and "-gen_status": the table files and STATUS images read back field by
// field by the test's own reader.
#include <gtest/gtest.h>

#include <map>

#include "calib/tcal_cmd.h"
#include "core/byteorder.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// A source table file: an 8-byte header, then a 12388-byte record filled from `seed`.
std::string source(int seed)
{
    std::string s = "HEADER!!";
    for (int i = 0; i < 12388; i++) s += char((i * 7 + seed * 31) & 0xff);
    return s;
}
UW word(const std::string &s, size_t at) { return rd_le32(reinterpret_cast<const UB *>(s.data()) + at); }

class MergeStatus : public Tcal {};

TEST_F(MergeStatus, TableFilesHoldTheRecordsInOrder)
{
    put("a.bin", source(1));
    put("b.bin", source(2));
    put("ca0.bin", source(10));
    put("ca1.bin", source(11));
    put("ca2.bin", source(12));
    put("calib6.bin", "an earlier table file");
    struct c {
        std::string line, file;
        int result;
        std::vector<int> seeds;   // records expected, in order; empty: the file as it was
        const char *msg;
    } cases[] = {
        {"cal -merge_bin warp d:\\a.bin d:\\b.bin", "calib6.bin", 0, {1, 2}, nullptr},
        {"cal -merge_bin ca merge d:\\ca 3", "calib16.bin", 0, {10, 11, 12}, nullptr},
        {"cal -merge_bin warp repeat 4 d:\\b.bin", "calib6.bin", 0, {2, 2, 2, 2}, nullptr},
        {"cal -merge_bin xyz d:\\a.bin", "", -1, {}, "unknow format"},
        {"cal -merge_bin warp repeat 6 d:\\a.bin", "calib6.bin", -1, {2, 2, 2, 2}, "6 records refused"},
        {"cal -merge_bin warp", "calib6.bin", -1, {2, 2, 2, 2}, "t cal -merge_bin [ca/warp] [filename]"},
        {"cal -merge_bin warp merge d:\\ca", "calib6.bin", -1, {2, 2, 2, 2}, "t cal -merge_bin [ca/warp] [filename]"},
        {"cal -merge_bin ca d:\\a.bin d:\\none.bin", "", -1, {}, "Can't open the file d:\\none.bin"},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        run(test_cal, k.line);
        EXPECT_EQ(result, k.result);
        if (k.msg) { EXPECT_NE((log_text() + shell_out()).find(k.msg), std::string::npos) << log_text() << shell_out(); }
        if (k.file.empty()) continue;
        const std::string f = get(k.file);
        ASSERT_EQ(f.size(), 65536u);
        EXPECT_EQ(word(f, 0), 1u);
        ASSERT_EQ(word(f, 4), UW(k.seeds.size()));
        for (size_t i = 0; i < k.seeds.size(); i++) EXPECT_EQ(f.substr(8 + i * 12388, 12388), source(k.seeds[i]).substr(8)) << i;
        EXPECT_EQ(f.find_first_not_of('\0', 8 + k.seeds.size() * 12388), std::string::npos);
    }
}

TEST_F(MergeStatus, StatusImagesMarkTheChosenSites)
{
    run(test_cal, "cal -gen_status 0 1 0 0 0 1 1");
    ASSERT_EQ(result, 0) << log_text();
    std::string img = get("calib0.bin");
    ASSERT_EQ(img.size(), 4096u);
    const std::map<int, UW> marked = {{1, 0x20091005u}, {5, 0x20091011u}, {6, 0x20100209u}};
    for (int id = 0; id < 32; id++) {
        SCOPED_TRACE(id);
        const auto it = marked.find(id);
        EXPECT_EQ(word(img, id * 128), it == marked.end() ? 0u : it->second);
        EXPECT_EQ(word(img, id * 128 + 4), it == marked.end() ? 0u : 0x55ff55ffu);
        EXPECT_EQ(word(img, id * 128 + 8), it == marked.end() ? 0u : 0x55ff55ffu);
        EXPECT_EQ(img.find_first_not_of('\0', id * 128 + 12) >= size_t(id * 128 + 128), true);
    }
    run(test_cal, "cal -gen_status site 16 d:\\calib0.bin 1");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(word(get("calib0.bin"), 16 * 128), 0x20101015u);
    run(test_cal, "cal -gen_status site 16 d:\\calib0.bin 0");
    ASSERT_EQ(result, 0);
    img = get("calib0.bin");
    EXPECT_EQ(img.size(), 4096u);
    EXPECT_EQ(word(img, 16 * 128), 0u);
    EXPECT_EQ(word(img, 16 * 128 + 4), 0u);
    EXPECT_EQ(word(img, 6 * 128), 0x20100209u);   // the others as they were
    for (const char *bad : {"cal -gen_status site 32 d:\\calib0.bin 1", "cal -gen_status site 3 d:\\calib0.bin"}) {
        SCOPED_TRACE(bad);
        run(test_cal, bad);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(get("calib0.bin"), img);   // nothing written past the 32 records
    }
    run(test_cal, "cal -gen_status site 3 d:\\none.bin 1");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("Can't open the file d:\\none.bin")) << log_text();
}

}  // namespace
