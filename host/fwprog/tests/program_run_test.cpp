// zq4-program from the command line: a programmer file made by the image tools over a blank and
// then a used chip image; the console report, the result record it writes out, the partition
// table left in the image file; and files that are no programmer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot_file.h"
#include "nand_board.h"
#include "soc/nand.h"
#include "testsupport/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

struct ProgramRun : ::testing::Test {
    testsupport::temp_dir tmp{"zq4prog"};
    std::string dir = tmp.path();
    std::string out;

    void SetUp() override {
        // 2048-byte pages, 64 pages per block, 2048 blocks
        ASSERT_TRUE(soc::nand_make_image(dir + "/nand.img", nand_geometry_of(*G_nand_db[2], 1)));
    }
    static bytes image_of(const bytes &data) {
        bytes img;
        EXPECT_EQ(mkfw::make_image(data, {0x00010000, 0x07ea0c1b, 0xc0100000, 0}, img), "");
        return img;
    }
    std::string put(const std::string &name, const bytes &b) {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        return dir + "/" + name;
    }
    bytes get(const std::string &name) {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        return bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    int run(const std::string &file) {
        const std::string cmd = std::string(ZQ4_PROGRAM_PATH) + " --nand " + dir + "/nand.img --result " + dir +
                                "/result.bin " + file + " > " + dir + "/console.txt 2>&1";
        const int s = std::system(cmd.c_str());
        const bytes c = get("console.txt");
        out.assign(c.begin(), c.end());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    static uint32_t word(const bytes &b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    // Where the pri image starts in a programmer file (from its trailing header).
    static uint32_t begin_of_pri(const bytes &file) { return word(file, file.size() - 2048 + 4 * 5); }
    std::string programmer(uint32_t pri_len) {
        bytes bst, pri(pri_len, 0x5a), f;
        EXPECT_EQ(mkfw::make_bootstrap(1, bst), "");
        EXPECT_EQ(mkfw::build_programmer({{"bst", image_of(bst)}, {"pri", image_of(pri)}}, {}, 1, f), "");
        return put("prog.bin", f);
    }
};

TEST_F(ProgramRun, BlankThenUsedChip) {
    for (uint32_t pri_len : {200u * 1024, 500u * 1024}) {
        ASSERT_EQ(run(programmer(pri_len)), 0) << out;
        EXPECT_NE(out.find("------ Report ------\r\nbst:\tsuccess\r\npri:\tsuccess\r\n\r\n\t- Program Terminated -\r\n"),
                  std::string::npos)
            << out;
        const bytes rec = get("result.bin");
        ASSERT_EQ(rec.size(), 88u);
        EXPECT_EQ(word(rec, 0), 0xb0329ac3u);
        EXPECT_EQ(word(rec, 4), 0u);
        EXPECT_EQ(word(rec, 4 * 7), 256 + pri_len);
        // pri's entry in the partition table at block 1 of the image file (2112-byte pages, the
        // cells stored complemented).
        bytes entry(28);
        std::ifstream chip(dir + "/nand.img", std::ios::binary);
        chip.seekg(std::streamoff(64) * 2112 + 28 * 5);
        chip.read(reinterpret_cast<char *>(entry.data()), 28);
        EXPECT_EQ(~word(entry, 12), pri_len);
        EXPECT_EQ(~word(entry, 24), 0x8732dfe6u);
    }
}

TEST_F(ProgramRun, FilesThatAreNoProgrammerAreRefused) {
    bytes fw;
    EXPECT_EQ(mkfw::build({{"pri", image_of(bytes(4096, 1))}}, {}, fw), "");   // a firmware file, no stub
    EXPECT_EQ(run(put("fw.bin", fw)), 2);
    EXPECT_NE(out.find("no flash programmer file"), std::string::npos) << out;
    EXPECT_EQ(run(dir + "/missing.bin"), 2);
}

#ifdef ZQ4SIM_PATH
// zq4sim --program: the programmer runs over the state folder's chip before the board powers on;
// a programming that fails leaves the board off.
TEST_F(ProgramRun, Zq4simProgramsBeforePowerOn) {
    const std::string good = programmer(100 * 1024);
    const std::string sim = std::string(ZQ4SIM_PATH) + " --fast --run-for 100ms --state " + dir + "/state";
    int s = std::system((sim + " --program " + good + " < /dev/null > " + dir + "/sim.txt 2>&1").c_str());
    bytes c = get("sim.txt");
    std::string text(c.begin(), c.end());
    EXPECT_EQ(text.rfind("\033[4l\r\n", 0), 0u) << text;
    const size_t report = text.find("------ Report ------\r\nbst:\tsuccess\r\npri:\tsuccess\r\n\r\n\t- Program Terminated -\r\n");
    EXPECT_NE(report, std::string::npos) << text;
    (void)s;

    bytes broken = get("prog.bin");
    broken[begin_of_pri(broken) + 24] ^= 1;   // the pri image's magic
    const std::string bad = put("bad.bin", broken);
    s = std::system((sim + " --program " + bad + " < /dev/null > " + dir + "/sim.txt 2>&1").c_str());
    c = get("sim.txt");
    text.assign(c.begin(), c.end());
    ASSERT_TRUE(WIFEXITED(s));
    EXPECT_EQ(WEXITSTATUS(s), 1) << text;
    EXPECT_NE(text.find("pri:\t*** FAILED! ***\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("the board is not powered on"), std::string::npos) << text;
}
#endif

}  // namespace
