// mkfw: the file layout it writes, and the inputs it refuses without writing anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "fw_file.h"
#include "storage/fwrec.h"
#include "testsupport/temp_dir.h"

namespace {

struct Mkfw : ::testing::Test {
    testsupport::temp_dir tmp{"mkfw"};
    std::string dir = tmp.path();
    void SetUp() override
    {
    }
    std::string put(const std::string &name, const mkfw::bytes &b)
    {
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        return dir + "/" + name;
    }
    int run(const std::string &args) { return system((std::string(MKFW_PATH) + " " + args + " 2>/dev/null").c_str()); }
    bool exists(const std::string &name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }
};

TEST_F(Mkfw, FileLocatesEachImageAfterTheHeader)
{
    // The two lengths differ, so swapped images would show in the offsets: pri takes 2048 to 2604
    // and dsp 2604 to 3860, the file's end.
    mkfw::bytes dsp(1000, 0x5a), pri(300, 0x11), a, b, fw;
    ASSERT_EQ(mkfw::make_image(dsp, {0x10002, 0x7ea0c15, 0xc3000000, 0}, a), "");
    ASSERT_EQ(mkfw::make_image(pri, {0x10000, 0x7ea0c15, 0xc0100000, 0}, b), "");
    // given out of order: the file holds them in id order
    ASSERT_EQ(mkfw::build({{"dsp", a}, {"pri", b}}, {"ZQ4", "osd=8bit"}, fw), "");
    fw_header h;
    ASSERT_EQ(fw_header_parse(fw.data(), &h), 0);
    EXPECT_EQ(h.begin[PART_PRI], 2048u);
    EXPECT_EQ(h.end[PART_PRI], 2048u + 256 + 300);
    EXPECT_EQ(h.begin[PART_DSP], h.end[PART_PRI]);
    EXPECT_EQ(h.end[PART_DSP], fw.size());
    // A partition without an image has an empty range: its begin equals its end.
    EXPECT_EQ(h.begin[PART_ROM], h.end[PART_ROM]);
    EXPECT_EQ(h.magic, META_MAGIC);
    // The size table is filled in for partitions that got no image too; here cal has 512 KiB.
    EXPECT_EQ(h.size[PART_CAL], 512u * 1024);
    EXPECT_STREQ(h.model_name, "ZQ4");
    EXPECT_STREQ(h.cmdline, "osd=8bit");
    part_image_header ih;
    part_image_header_parse(&fw[h.begin[PART_DSP]], &ih);
    // The check gets the header and the data right behind it, and returns 0 when they agree.
    EXPECT_EQ(part_image_check(&ih, &fw[h.begin[PART_DSP] + 256], 1000), 0);
    EXPECT_EQ(ih.mem_addr, 0xc3000000u);
}

TEST_F(Mkfw, ToolBuildsImagesAndFile)
{
    const std::string raw = put("dsp.raw", mkfw::bytes(700, 3));
    ASSERT_EQ(run("image " + dir + "/dsp.img " + raw + " --ver 1.2 --date 2026/12/21 --addr 0xc3000000"), 0);
    ASSERT_EQ(run("fw " + dir + "/fw.bin --model ZQ4 dsp=" + dir + "/dsp.img"), 0);
    std::ifstream f(dir + "/fw.bin", std::ios::binary);
    mkfw::bytes fw{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // Fatal, because the header is parsed at offset 2048 next and a shorter file would be read
    // past its end.
    ASSERT_EQ(fw.size(), 2048u + 256 + 700);
    part_image_header ih;
    part_image_header_parse(&fw[2048], &ih);
    // The major number sits in the upper 16 bits and the minor in the lower: 1.2 becomes 0x10002.
    EXPECT_EQ(ih.ver_num, 0x10002u);
    // Year, month and day pack to 0x07ea0c15, the date the other tests here pass as a literal.
    EXPECT_EQ(ih.ver_date, (2026u << 16) | (12 << 8) | 21);
}

TEST_F(Mkfw, BadInputIsRefusedAndNothingWritten)
{
    mkfw::bytes good;
    ASSERT_EQ(mkfw::make_image(mkfw::bytes(100, 1), {1, 0x7ea0c15, 0, 0}, good), "");
    mkfw::bytes past = good;
    fwrec_put_u32(&past[12], 101);   // length past the data
    mkfw::bytes ver0 = good;
    fwrec_put_u32(&ver0[4], 0);
    mkfw::bytes date0 = good;
    fwrec_put_u32(&date0[8], 0);
    mkfw::bytes trailing = good;
    // The reverse of the case above: the header says 100 bytes and 101 follow it.
    trailing.push_back(0);
    mkfw::bytes crc = good;
    // Byte 300 lies in the data, 44 bytes behind the 256-byte header, so the data no longer
    // matches the stored CRC.
    crc[300] ^= 1;
    // The remaining cases are about the argument, not the image: ptb takes no image, xyz is no
    // partition, dsp may be given once, and a named file must exist.
    const std::string cases[] = {
        "dsp=" + put("past", past), "dsp=" + put("ver0", ver0), "dsp=" + put("date0", date0),
        "dsp=" + put("trailing", trailing), "dsp=" + put("crc", crc), "ptb=" + put("good", good),
        "xyz=" + put("good", good), "dsp=" + put("good", good) + " dsp=" + dir + "/good",
        "dsp=" + dir + "/missing"};
    for (const std::string &c : cases) {
        EXPECT_NE(run("fw " + dir + "/out.bin " + c), 0) << c;
        EXPECT_FALSE(exists("out.bin")) << c;
    }
    const std::string raw = put("r", mkfw::bytes(10, 0));
    // Version 0.0 packs to zero, the value refused in an image header above; the date 0/0/0 does
    // the same.
    EXPECT_NE(run("image " + dir + "/o.img " + raw + " --ver 0.0 --date 2026/1/1"), 0);
    EXPECT_NE(run("image " + dir + "/o.img " + raw + " --ver 1.0 --date 0/0/0"), 0);
    // The date has no default: leaving it out is refused.
    EXPECT_NE(run("image " + dir + "/o.img " + raw + " --ver 1.0"), 0);
    // Month 13, month 0, 31 April, 29 February in a year that is not a leap year, and day 0.
    for (const char *date : {"2026/13/45", "2026/0/10", "2026/4/31", "2026/2/29", "2026/1/0"})
        EXPECT_NE(run("image " + dir + "/o.img " + raw + " --ver 1.0 --date " + date), 0) << date;
    EXPECT_NE(run("image " + dir + "/o.img " + put("empty", {}) + " --ver 1.0 --date 2026/1/1"), 0);
    // Must stay ahead of the loop below, whose accepted runs create o.img.
    EXPECT_FALSE(exists("o.img"));
    // the last days of months and a leap day are dates
    for (const char *date : {"2024/2/29", "2026/12/31", "2000/2/29"}) {
        // 2000 is a leap year because 400 divides it, although 100 does too.
        EXPECT_EQ(run("image " + dir + "/o.img " + raw + " --ver 1.0 --date " + date), 0) << date;
        EXPECT_TRUE(exists("o.img")) << date;
    }
}

}  // namespace
