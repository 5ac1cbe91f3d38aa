// The statistics reads and the near-black correction: a CFA block built by numpy from a synthetic
// Bayer frame carrying each exposure's black pedestal, corrected by the layer, against the block
// numpy corrects by the same rules (near_black_judge.py); the reads' tries and when they correct.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "dsp/aaa_stat.h"
#include "dsp/iavobj.h"
#include "idsp_fixture.h"

using namespace idsptest;

namespace {

std::vector<UB> load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct judged {
    std::vector<UB> in, want, in2, want2;
    std::string out;
};

judged judge(int A, const W *off0, const W *off1, UW pos, UW awb_max, UW ae_max)
{
    // A directory of this run's own: the two tests (and other builds' runs) may run at once.
    const std::string dir = ::testing::TempDir() + "near_black_" + std::to_string(getpid()) + "_" + std::to_string(pos);
    std::string cmd = "mkdir -p " + dir + " && /usr/bin/python3 " IDSP_TEST_DIR "/near_black_judge.py " + dir + " " + std::to_string(A);
    for (int i = 0; i < 3; i++) cmd += " " + std::to_string(off0[i]);
    for (int i = 0; i < 3; i++) cmd += " " + std::to_string(off1[i]);
    cmd += " " + std::to_string(pos) + " " + std::to_string(awb_max) + " " + std::to_string(ae_max) + " 2>&1";
    judged j;
    FILE *p = popen(cmd.c_str(), "r");
    char line[256];
    while (p && fgets(line, sizeof line, p)) j.out += line;
    if (p) pclose(p);
    j.in = load(dir + "/in.bin"), j.want = load(dir + "/want.bin");
    j.in2 = load(dir + "/in2.bin"), j.want2 = load(dir + "/want2.bin");
    for (const char *f : {"/in.bin", "/want.bin", "/in2.bin", "/want2.bin"}) std::remove((dir + f).c_str());
    rmdir(dir.c_str());
    return j;
}

// The first differing byte of two blocks, or -1.
int first_diff(const UB *a, const UB *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return int(i);
    return -1;
}

void black_levels(H amount)
{
    const H a[3] = {amount, amount, amount};
    img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 1, a);
    img_dsp_set_default_black_level(IMG_ID_MAKE(0, 1, 0, 0), 1, a);
    idsp_wb_gain g0{8192, 4096, 6144}, g1{5120, 4608, 4096};
    img_dsp_set_wb_gain(IMG_ID_MAKE(0, 0, 0, 0), &g0);
    img_dsp_set_wb_gain(IMG_ID_MAKE(0, 1, 0, 0), &g1);
    idsp_aaa_stat_info w{};
    w.awb_pix_max = 16383, w.ae_pix_max = 16383;
    img_dsp_set_aaa_statistics_info(0, &w);
}

}  // namespace

TEST_F(Idsp, TheNearBlackCorrectionRemovesEachExposuresPedestalFromTheStatistics)
{
    std::vector<std::string> fails;
    run([&] {
        black_levels(-512);
        idsp_input_param *in0;
        ASSERT_EQ(get_input_param(0, &in0, nullptr), 0);
        const W *o0 = in0->ch[0].gain_off, *o1 = in0->ch[1].gain_off;
        ASSERT_EQ(o0[0], 512);
        ASSERT_EQ(o0[2], 256);
        ASSERT_EQ(o1[0], 128);
        ASSERT_EQ(o1[1], 64);
        // The second exposure's histograms lie in the statistics memory: the CFA object's FIFO.
        cre_iav_buf();
        const int obj = iavobj_create(16384, 64);
        ASSERT_GT(obj, 0);
        img_dsp_set_aaa_statistics_buffers(0, UW(obj));
        UB *fifo = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_base(UW(obj))));
        ASSERT_NE(fifo, nullptr);
        UB *second = fifo + 4096;
        for (UW pos : {0u, 3u, 4u, 7u}) {
            const judged j = judge(-512, o0, o1, pos, in0->aaa_sent_awb_max, in0->aaa_sent_ae_max);
            const std::string w = "position " + std::to_string(pos) + ": ";
            if (j.out.rfind("ok", 0) != 0 || j.in.size() != 12672 || j.want2.size() != 1024) {
                fails.push_back(w + "judge: " + j.out);
                continue;
            }
            std::vector<UB> blk = j.in, want = j.want;
            wr_le32(blk.data() + AAA_CFA_USER_ADDR, UW(uintptr_t(second)));
            wr_le32(want.data() + AAA_CFA_USER_ADDR, UW(uintptr_t(second)));
            memcpy(second, j.in2.data(), 1024);
            img_dsp_stat_near_black(blk.data(), pos);
            if (const int d = first_diff(blk.data(), want.data(), blk.size()); d >= 0)
                fails.push_back(w + "block differs at byte " + std::to_string(d));
            if (const int d = first_diff(second, j.want2.data(), 1024); d >= 0)
                fails.push_back(w + "second histograms differ at byte " + std::to_string(d));
            if (blk == j.in) fails.push_back(w + "nothing corrected");
        }
        // A second-exposure address outside the statistics memory is not followed; 0 means none.
        const judged j = judge(-512, o0, o1, 3, in0->aaa_sent_awb_max, in0->aaa_sent_ae_max);
        for (UW bad : {0u, UW(uintptr_t(fifo + 16384 - 512)), 0x1000u}) {
            std::vector<UB> blk = j.in, want = j.want;
            wr_le32(blk.data() + AAA_CFA_USER_ADDR, bad), wr_le32(want.data() + AAA_CFA_USER_ADDR, bad);
            std::vector<UB> keep(fifo + 16384 - 512, fifo + 16384);
            img_dsp_stat_near_black(blk.data(), 3);
            if (first_diff(blk.data(), want.data(), blk.size()) >= 0) fails.push_back("bad address: the block");
            if (!std::equal(keep.begin(), keep.end(), fifo + 16384 - 512)) fails.push_back("bad address: memory written");
        }
        // The six header words are kept; the override gains then steer the video offsets (8192
        // for red gives 512), and all ones leave the requested gain.
        UW words[6];
        img_dsp_get_stat_header_words(words);
        if (words[0] != 11 || words[2] != 33 || words[3] != 0xffffffffu) fails.push_back("header words");
        std::vector<UB> blk = j.in;
        wr_le32(blk.data() + 88, 8192);
        img_dsp_stat_near_black(blk.data(), 0);
        idsp_wb_gain unity{4096, 4096, 4096};
        img_dsp_set_wb_gain(IMG_ID_MAKE(0, 0, 0, 0), &unity);
        if (in0->ch[0].gain_off[0] != 512 || in0->ch[0].gain_off[1] != 0) fails.push_back("override: video offsets");
        img_dsp_set_wb_gain(IMG_ID_MAKE(0, 0, 0, 1), &unity);
        if (in0->ch[0].gain_off[0] != 0) fails.push_back("override: a still mode takes the requested gains");
        // An amount that is not a multiple of 512 is refused with its line, the tiles untouched.
        img_dsp_get_stat_header_words(words);
        const H odd[3] = {-500, -500, -500};
        img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 1, odd);
        blk = j.in;
        const std::vector<std::string> lines = printed_by([&] { img_dsp_stat_near_black(blk.data(), 0); });
        if (lines != std::vector<std::string>{"Error: Undefined chroma near black setting"}) fails.push_back("odd amount: " + ::testing::PrintToString(lines));
        if (blk != j.in) fails.push_back("odd amount: block changed");
        const H back[3] = {-512, -512, -512};
        img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 1, back);
        // Counts the block has no room for are held to its tables (no write past the histograms),
        // and shifts no measurement gives leave the block as it is.
        {
            std::vector<UB> big(AAA_CFA_SIZE + 64, 0x11);
            for (unsigned at : {48u, 50u, 52u, 54u, 56u, 58u}) wr_le16(big.data() + at, 0xffff);
            wr_le16(big.data() + 12, 7), wr_le16(big.data() + 28, 11), wr_le16(big.data() + 46, 11);
            wr_le32(big.data() + AAA_CFA_USER_ADDR, 0);
            img_dsp_stat_near_black(big.data(), 3);
            if (std::count(big.begin() + AAA_CFA_SIZE, big.end(), UB(0x11)) != 64) fails.push_back("huge counts: written past the block");
            std::vector<UB> shifted(AAA_CFA_SIZE, 0x22), keep = shifted;
            wr_le16(shifted.data() + 12, 40), keep = shifted;
            img_dsp_stat_near_black(shifted.data(), 0);
            if (shifted != keep) fails.push_back("a shift of 40: block changed");
        }
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

TEST_F(Idsp, TheStatisticsReadsTryAsTheySayAndCorrectOnlyWhatWasRead)
{
    std::vector<std::string> fails;
    run([&] {
        black_levels(-512);
        idsp_input_param *in0;
        get_input_param(0, &in0, nullptr);
        const judged j = judge(-512, in0->ch[0].gain_off, in0->ch[1].gain_off, 0, in0->aaa_sent_awb_max, in0->aaa_sent_ae_max);
        ASSERT_EQ(j.in.size(), 12672u) << j.out;
        std::vector<UB> rgb(AAA_RGB_SIZE), blk;
        struct row {
            const char *what;
            bool raw;
            std::vector<int> answers;
            int result, tries;
            bool ok_line, corrected;
        } rows[] = {
            {"raw: ready at the third try", true, {-1, -1, 0}, 0, 3, true, true},
            {"raw: never ready", true, {}, -1, 10, false, false},
            {"raw: a code other than 0", true, {-1, 2}, 2, 2, false, true},
            {"video: one try, not ready", false, {}, -1, 1, false, false},
            {"video: mode 1", false, {1}, 1, 1, false, true},
        };
        for (const row &r : rows) {
            read_answers() = r.answers;
            reads() = 0;
            blk = j.in;
            int rv = 9;
            const std::vector<std::string> lines = printed_by([&] { rv = r.raw ? img_dsp_get_raw_stat(rgb.data(), blk.data()) : img_dsp_get_aaa_stat(rgb.data(), blk.data()); });
            const std::string w = std::string(r.what) + ": ";
            if (rv != r.result) fails.push_back(w + "result " + std::to_string(rv));
            if (reads() != r.tries) fails.push_back(w + "tries " + std::to_string(reads()));
            const bool ok = std::find(lines.begin(), lines.end(), "Get RAW stat OK") != lines.end();
            if (ok != r.ok_line) fails.push_back(w + "the OK line");
            if ((blk != j.in) != r.corrected) fails.push_back(w + "corrected");
        }
        // Without a default black level the block is left as read.
        const H none[3] = {0, 0, 0};
        img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 0, none);
        read_answers() = {0};
        reads() = 0;
        blk = j.in;
        img_dsp_get_aaa_stat(rgb.data(), blk.data());
        if (blk != j.in) fails.push_back("no default black level: corrected");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}
