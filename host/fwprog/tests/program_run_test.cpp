// zq4-program from the command line: a programmer file made by the image tools over a blank and
// then a used chip image; the console report, the result record it writes out, the partition
// table left in the image file; and files that are no programmer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "boot_file.h"
#include "nand_board.h"
#include "soc/nand.h"
#include "testsupport/temp_dir.h"
#include "zq4/image_id.h"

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
    static bytes image_at(const bytes &data, uint32_t mem_addr) {
        bytes img;
        EXPECT_EQ(mkfw::make_image(data, {0x00010000, 0x07ea0c1b, mem_addr, 0}, img), "");
        return img;
    }
    // The boot chain's images as the factory chip has them (the main firmware is this board's
    // simulator program: its partition carries the identity the boot loader's jump checks).
    static std::vector<mkfw::part_input> chain_parts() {
        bytes bst, bld, hal, pri;
        EXPECT_EQ(mkfw::make_bootstrap(0x000332d4u, bst), "");
        EXPECT_EQ(mkfw::make_payload(IMAGE_KIND_BLD, 0x000332d4u, 0, bld), "");
        EXPECT_EQ(mkfw::make_payload(IMAGE_KIND_HAL, 0x000332d4u, 0, hal), "");
        EXPECT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, 0x000332d4u, 4096, pri), "");
        return {{"bst", image_at(bst, 0)}, {"bld", image_at(bld, 0xc0000000u)}, {"hal", image_at(hal, 0xc00a0000u)},
                {"pri", image_at(pri, 0xc0080000u)}};
    }
    std::string file_of(const std::string &name, const std::vector<mkfw::part_input> &parts, const std::string &model = "") {
        bytes f;
        mkfw::fw_spec spec;
        spec.model_name = model;
        EXPECT_EQ(mkfw::build_programmer(parts, spec, 1, f), "");
        return put(name, f);
    }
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

// A file the programmer cannot program whole is refused before anything is erased: the chip
// keeps every byte of the firmware it had (truncated files, damaged images, an image larger than
// its partition, another camera's model).
TEST_F(ProgramRun, RefusedFilesLeaveTheChipAsItWas) {
    ASSERT_EQ(run(file_of("good.bin", chain_parts())), 0) << out;
    ASSERT_EQ(std::system(("cp --sparse=always " + dir + "/nand.img " + dir + "/before.img").c_str()), 0);
    const bytes good = get("good.bin");
    auto damaged = [&](size_t at) {
        bytes b = good;
        b[begin_of_pri(b) + at] ^= 1;
        return b;
    };
    struct refusal {
        const char *what;
        std::string file;
        const char *line;
    } cases[] = {
        {"truncated", put("t.bin", bytes(good.begin(), good.begin() + 40000)), "firmware header is illegal!\r\n"},
        {"pri crc", put("crc.bin", damaged(256 + 100)), " failed!\r\n"},
        {"pri magic", put("magic.bin", damaged(24)), "wrong magic!\r\n"},
        {"pri length", put("len.bin", damaged(14)), "pri length is bigger than its image\r\n"},
        {"hal over its slot", file_of("big.bin", {chain_parts()[0], {"hal", image_of(bytes(300 * 1024, 7))}}),
         "hal length is bigger than partition\r\n"},
        {"model", file_of("model.bin", chain_parts(), "ZQ9"), "firmware model name doesn't match!\r\n"},
    };
    for (const refusal &c : cases) {
        EXPECT_EQ(run(c.file), 1) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find("firmware file refused: nothing was erased or written\r\n"), std::string::npos) << c.what;
        if (std::string(c.what).rfind("pri", 0) == 0) {
            EXPECT_NE(out.find("pri:\t*** FAILED! ***\r\n"), std::string::npos) << c.what << "\n" << out;
        }
        EXPECT_EQ(out.find("erase all"), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(std::system(("cmp -s " + dir + "/nand.img " + dir + "/before.img").c_str()), 0) << c.what << ": the chip changed";
    }
}

#ifdef ZQ4SIM_PATH
// A chip the programmer wrote starts through its own chain, every step told on stderr; one whose
// chain it left out does not start (the simulator does not hand over in its place).
TEST_F(ProgramRun, ProgrammedChipBootsThroughItsChain) {
    const std::string sim = std::string(ZQ4SIM_PATH) + " --fast --run-for 2s --state " + dir + "/state";
    int s = std::system((sim + " --program " + file_of("good.bin", chain_parts()) + " < /dev/null > " + dir +
                         "/sim.txt 2> " + dir + "/err.txt").c_str());
    bytes c = get("err.txt");
    std::string err(c.begin(), c.end());
    // an instrumented simulator's own image can cover the DRAM the boot chain needs
    if (err.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << err;
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << err;
    size_t at = 0;
    for (const char *line : {"zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1\n",
                             "zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 2\n",
                             "zq4sim: the bootstrap loaded the boot loader and started it at 0xc0000000\n",
                             "zq4sim: the boot loader started the main firmware at "}) {
        const size_t f = err.find(line, at);
        ASSERT_NE(f, std::string::npos) << line << "\n" << err;
        at = f;
    }
    EXPECT_EQ(err.find("hands over"), std::string::npos) << err;

    s = std::system((sim + " --program " + file_of("halonly.bin", {chain_parts()[2]}) + " < /dev/null > " + dir +
                     "/sim.txt 2> " + dir + "/err.txt").c_str());
    c = get("err.txt");
    err.assign(c.begin(), c.end());
    c = get("sim.txt");
    const std::string console(c.begin(), c.end());
    ASSERT_TRUE(WIFEXITED(s));
    EXPECT_EQ(WEXITSTATUS(s), 1) << err;
    EXPECT_NE(err.find("zq4sim: on-chip ROM: no bootstrap in NAND block 0: the camera does not start\n"), std::string::npos) << err;
    EXPECT_EQ(console.find("ZQ4 dash camera firmware"), std::string::npos) << console;
}

// The power cut at points all through a programmer run (zq4-program --power-cut-after): the next
// power-on boots a whole firmware through the chain, stops in the boot loader's console, or, when
// the cut took the bootstrap, the boot loader's place or the HAL, does not start and names what
// it could not start; the simulator never hands over in the chain's place, and no run ends
// without a line. After the whole-device erase the sweep cuts every other operation until the
// chain's images and tables are written.
TEST_F(ProgramRun, PowerCutsWhileProgrammingNeverEndInAHandOver) {
    const std::string good = file_of("good.bin", chain_parts());
    std::map<std::string, unsigned> seen;
    std::vector<unsigned> cuts = {1u, 2u, 700u, 1023u};
    for (unsigned cut = 1024; cut <= 1064; cut += 2) cuts.push_back(cut);
    for (unsigned cut : {1072u, 1090u, 1130u, 1200u}) cuts.push_back(cut);
    // what a stopped chain names
    const char *const stops[] = {"the camera does not start: no bootstrap in NAND block 0",
                                 "the boot chain stopped: halted: bootstrap: the boot loader's ",
                                 "the boot chain stopped: halted: HAL is not present in system!"};
    std::map<std::string, unsigned> stopped_by;
    for (unsigned cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string state = dir + "/s" + std::to_string(cut);
        const std::string sim = std::string(ZQ4SIM_PATH) + " --fast --run-for 2s --state " + state;
        // a camera as it leaves the factory, then the cut programming of its chip
        ASSERT_EQ(std::system((sim + " --run-for 1ms < /dev/null > /dev/null 2>&1").c_str()), 0);
        const int p = std::system((std::string(ZQ4_PROGRAM_PATH) + " --nand " + state + "/nand.img --power-cut-after " +
                                   std::to_string(cut) + " " + good + " > /dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(p) && WEXITSTATUS(p) != 1);
        std::system((sim + " < /dev/null > " + dir + "/sim.txt 2> " + dir + "/err.txt").c_str());
        bytes c = get("err.txt");
        const std::string err(c.begin(), c.end());
        if (err.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << err.substr(0, err.find('\n'));
        c = get("sim.txt");
        const std::string console(c.begin(), c.end());
        EXPECT_EQ(err.find("hands over"), std::string::npos) << err;
        if (err.find("the boot loader started the main firmware") != std::string::npos) seen["firmware"]++;
        else if (console.find("zelqboot>") != std::string::npos) seen["console"]++;
        else if (err.find("the camera does not start") != std::string::npos || err.find("the boot chain stopped") != std::string::npos) {
            seen["stopped"]++;
            const char *named = nullptr;
            for (const char *w : stops)
                if (err.find(w) != std::string::npos) named = w;
            if (named) stopped_by[named]++;
            else ADD_FAILURE() << "a stop that names nothing it could not start\n" << err;
        } else ADD_FAILURE() << "no outcome\n" << err << console;
    }
    for (const char *w : stops) EXPECT_GT(stopped_by[w], 0u) << w;
    EXPECT_GT(seen["firmware"] + seen["console"], 0u);
}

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
