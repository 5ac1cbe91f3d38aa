// The statistics reads and the near-black correction: a CFA block built by numpy from a synthetic
// Bayer frame carrying each exposure's black pedestal, corrected by the layer, against the block
// numpy corrects by the same rules (near_black_judge.py); the reads' tries and when they correct.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "dsp/aaa_stat.h"
#include "dsp/iavobj.h"
#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a script run that
// wrote nothing shows up only in the size checks of the tests.
std::vector<UB> load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// `in` and `want` are the CFA block before and after the script's correction, `in2` and `want2`
// the same for the second exposure's histograms kept outside the block. `out` is all the script
// printed and starts with "ok" when it succeeded.
struct judged {
    std::vector<UB> in, want, in2, want2;
    std::string out;
};

// Runs the script to its end and reads its four files back. `off0` and `off1` must each point to
// three offsets. The directory is named by process and position, so a later call with the same
// position uses the same name again; that works because each call removes its directory before it
// returns.
judged judge(int A, const W *off0, const W *off1, UW pos, UW awb_max, UW ae_max)
{
    // A directory of this run's own: the two tests (and other builds' runs) may run at once.
    const std::string dir = ::testing::TempDir() + "near_black_" + std::to_string(getpid()) + "_" + std::to_string(pos);
    // The script takes its arguments by place: directory, amount, three offsets of each exposure,
    // position, AWB maximum, AE maximum. A change of this order has to be made in the script too.
    std::string cmd = "mkdir -p " + dir + " && /usr/bin/python3 " IDSP_TEST_DIR "/near_black_judge.py " + dir + " " + std::to_string(A);
    for (int i = 0; i < 3; i++) cmd += " " + std::to_string(off0[i]);
    for (int i = 0; i < 3; i++) cmd += " " + std::to_string(off1[i]);
    // Joining stderr to the pipe brings a Python traceback into `out`, and so into the failure
    // message.
    cmd += " " + std::to_string(pos) + " " + std::to_string(awb_max) + " " + std::to_string(ae_max) + " 2>&1";
    judged j;
    FILE *p = popen(cmd.c_str(), "r");
    char line[256];
    while (p && fgets(line, sizeof line, p)) j.out += line;
    // pclose waits for the command to exit, so the files are complete when they are loaded below.
    if (p) pclose(p);
    j.in = load(dir + "/in.bin"), j.want = load(dir + "/want.bin");
    j.in2 = load(dir + "/in2.bin"), j.want2 = load(dir + "/want2.bin");
    // rmdir removes only an empty directory, so the files go first.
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

// Puts both exposures into a known state: the same amount for all three colours, but different
// gains, so that a mix-up of the exposures shows in the result.
void black_levels(H amount)
{
    const H a[3] = {amount, amount, amount};
    img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 1, a);
    img_dsp_set_default_black_level(IMG_ID_MAKE(0, 1, 0, 0), 1, a);
    // With an amount of -512 the tests expect an offset of 512 x (gain - 4096) / 4096: 8192 gives
    // 512, 6144 gives 256, 5120 gives 128, 4608 gives 64, and the unity gain 4096 gives 0.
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
    // Mismatches are collected here and reported together after the run. An ASSERT in the lambda
    // leaves only the lambda, so the final EXPECT is still reached.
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
        // Addresses are handled as 32-bit words here, as in the block's own address field, so the
        // buffer has to lie in the low 4 GB.
        UB *fifo = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_base(UW(obj))));
        ASSERT_NE(fifo, nullptr);
        UB *second = fifo + 4096;
        for (UW pos : {0u, 3u, 4u, 7u}) {
            // The script gets the offsets and maxima the layer itself holds, so this comparison is
            // about the correction alone; how the offsets follow from the gains is asserted above.
            const judged j = judge(-512, o0, o1, pos, in0->aaa_sent_awb_max, in0->aaa_sent_ae_max);
            const std::string w = "position " + std::to_string(pos) + ": ";
            // The sizes are those of a whole block and of one set of second histograms. Going on
            // with shorter files would make the comparisons below read past the vectors.
            if (j.out.rfind("ok", 0) != 0 || j.in.size() != 12672 || j.want2.size() != 1024) {
                fails.push_back(w + "judge: " + j.out);
                continue;
            }
            std::vector<UB> blk = j.in, want = j.want;
            // The script cannot know where the buffer lies. The address goes into the expected
            // block as well, because the comparison covers every byte, this field included.
            wr_le32(blk.data() + AAA_CFA_USER_ADDR, UW(uintptr_t(second)));
            wr_le32(want.data() + AAA_CFA_USER_ADDR, UW(uintptr_t(second)));
            // The layer corrects these histograms in place, so they are filled anew for each
            // position.
            memcpy(second, j.in2.data(), 1024);
            img_dsp_stat_near_black(blk.data(), pos);
            if (const int d = first_diff(blk.data(), want.data(), blk.size()); d >= 0)
                fails.push_back(w + "block differs at byte " + std::to_string(d));
            if (const int d = first_diff(second, j.want2.data(), 1024); d >= 0)
                fails.push_back(w + "second histograms differ at byte " + std::to_string(d));
            // Without this, a script and a layer that both did nothing would agree and pass.
            if (blk == j.in) fails.push_back(w + "nothing corrected");
        }
        // A second-exposure address outside the statistics memory is not followed; 0 means none.
        const judged j = judge(-512, o0, o1, 3, in0->aaa_sent_awb_max, in0->aaa_sent_ae_max);
        // The middle address starts inside the 16384-byte buffer, but 1024 bytes of histograms
        // from there would end 512 bytes past it, so checking the start alone is not enough.
        for (UW bad : {0u, UW(uintptr_t(fifo + 16384 - 512)), 0x1000u}) {
            // The expected block is still the corrected one: a refused address stops only the
            // second histograms, not the correction of the block itself.
            std::vector<UB> blk = j.in, want = j.want;
            wr_le32(blk.data() + AAA_CFA_USER_ADDR, bad), wr_le32(want.data() + AAA_CFA_USER_ADDR, bad);
            // The last 512 bytes of the buffer are what a correction that followed the middle
            // address would change first.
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
        // The correction call takes the override in from the block, and the gain call after it
        // works out the offsets, so the two must stay in this order.
        wr_le32(blk.data() + 88, 8192);
        img_dsp_stat_near_black(blk.data(), 0);
        idsp_wb_gain unity{4096, 4096, 4096};
        // The requested unity gain alone would give an offset of 0, so a red offset of 512 can
        // come only from the override of 8192.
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
        // The valid amount is put back so that the checks below do not end early at the refusal
        // just tested.
        const H back[3] = {-512, -512, -512};
        img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 1, back);
        // Counts the block has no room for are held to its tables (no write past the histograms),
        // and shifts no measurement gives leave the block as it is.
        {
            // The 64 bytes behind the block are a guard area: a write past the end changes the
            // fill value there and lowers the count below 64.
            std::vector<UB> big(AAA_CFA_SIZE + 64, 0x11);
            for (unsigned at : {48u, 50u, 52u, 54u, 56u, 58u}) wr_le16(big.data() + at, 0xffff);
            // Left at the fill value, these shifts would read 0x1111, that is 4369. Small ones are
            // written so that this case is about the counts.
            wr_le16(big.data() + 12, 7), wr_le16(big.data() + 28, 11), wr_le16(big.data() + 46, 11);
            wr_le32(big.data() + AAA_CFA_USER_ADDR, 0);
            img_dsp_stat_near_black(big.data(), 3);
            if (std::count(big.begin() + AAA_CFA_SIZE, big.end(), UB(0x11)) != 64) fails.push_back("huge counts: written past the block");
            std::vector<UB> shifted(AAA_CFA_SIZE, 0x22), keep = shifted;
            // `keep` is copied again after the shift is written; otherwise the test's own edit
            // would count as a change.
            wr_le16(shifted.data() + 12, 40), keep = shifted;
            img_dsp_stat_near_black(shifted.data(), 0);
            if (shifted != keep) fails.push_back("a shift of 40: block changed");
        }
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

// A still scene hands the correction the block of the frame before: what it gives must still be
// what a fresh correction of that block under the amounts of the moment gives.
TEST_F(Idsp, ABlockEqualToTheOneBeforeIsCorrectedAsAFreshOneWould)
{
    std::vector<std::string> fails;
    run([&] {
        black_levels(-512);
        idsp_input_param *in0;
        ASSERT_EQ(get_input_param(0, &in0, nullptr), 0);
        // One exposure's block (its histograms all in it).
        std::mt19937 rng(4242);
        std::vector<UB> base(AAA_CFA_SIZE);
        // The fixed seed gives the same bytes in every run. Header fields and tiles that need
        // sensible values are overwritten below.
        for (UB &b : base) b = UB(rng());
        wr_le32(base.data() + AAA_CFA_USER_ADDR, 0);
        // The counts match the tile loops below: 32 x 32 is 1024 AWB tiles, and 12 x 8 is 96 tiles
        // each for AE and AF.
        wr_le16(base.data() + 48, 32), wr_le16(base.data() + 50, 32), wr_le16(base.data() + 122, 32);
        wr_le16(base.data() + 52, 12), wr_le16(base.data() + 54, 8), wr_le16(base.data() + 56, 12), wr_le16(base.data() + 58, 8);
        // Tiles of 8 x 8 (AWB) and 4 x 4 pixels (AE, AF): some dark, some not.
        wr_le16(base.data() + 8, 8), wr_le16(base.data() + 10, 8), wr_le16(base.data() + 12, 3);
        wr_le16(base.data() + 22, 4), wr_le16(base.data() + 24, 4), wr_le16(base.data() + 28, 4);
        wr_le16(base.data() + 40, 4), wr_le16(base.data() + 42, 4), wr_le16(base.data() + 46, 2);
        // (the AE and AF columns from the sixth on the second exposure's, at positions that split)
        wr_le16(base.data() + 124, 6), wr_le16(base.data() + 126, 6);
        for (UW t = 0; t < 1024; t++) {
            UB *p = base.data() + AAA_CFA_AWB + 10 * t;
            for (int c = 0; c < 3; c++) wr_le16(p + 2 * c, UH(rng() % 40000));
            wr_le16(p + 6, UH(t % 3 ? 0 : rng() % 8)), wr_le16(p + 8, 0);
        }
        for (UW t = 0; t < 96; t++) wr_le16(base.data() + AAA_CFA_AE + 6 * t + 2, 0), wr_le16(base.data() + AAA_CFA_AE + 6 * t + 4, 0);
        // `in0` points at the layer's live record, so each change has to be undone from this copy.
        const idsp_input_param saved = *in0;
        // Each row alters one input of the correction: the parameters, the block or the position.
        // The lambdas capture nothing, which lets them convert to plain function pointers.
        // "nothing" must stay first, as the check on `changes[0]` exempts it.
        struct change {
            const char *what;
            void (*apply)(idsp_input_param &, std::vector<UB> &, UW &);
        } changes[] = {
            {"nothing", [](idsp_input_param &, std::vector<UB> &, UW &) {}},
            {"a red offset", [](idsp_input_param &p, std::vector<UB> &, UW &) { p.ch[0].gain_off[0] += 300; }},
            {"a second exposure's offset", [](idsp_input_param &p, std::vector<UB> &, UW &) { p.ch[1].gain_off[2] += 700; }},
            {"the AWB maximum", [](idsp_input_param &p, std::vector<UB> &, UW &) { p.aaa_sent_awb_max /= 3; }},
            {"the AE maximum", [](idsp_input_param &p, std::vector<UB> &, UW &) { p.aaa_sent_ae_max /= 5; }},
            {"the black level amount", [](idsp_input_param &p, std::vector<UB> &, UW &) { p.ch[0].def_blc_amount[0] = -1024; }},
            {"the position", [](idsp_input_param &, std::vector<UB> &, UW &pos) { pos = 0; }},
            {"an AWB tile", [](idsp_input_param &, std::vector<UB> &b, UW &) { b[AAA_CFA_AWB + 10 * 700 + 2] ^= 0x40; }},
            {"an AE tile", [](idsp_input_param &, std::vector<UB> &b, UW &) { b[AAA_CFA_AE + 6 * 50] ^= 0x01; }},
            {"an AF tile", [](idsp_input_param &, std::vector<UB> &b, UW &) { b[AAA_CFA_AF + 6 * 90 + 1] ^= 0x08; }},
            {"a histogram bin", [](idsp_input_param &, std::vector<UB> &b, UW &) { b[AAA_CFA_HIST + 1020] ^= 0x80; }},
            {"the AWB shift", [](idsp_input_param &, std::vector<UB> &b, UW &) { wr_le16(b.data() + 12, 1); }},
        };
        // The block corrected under those amounts right after another block (nothing kept applies).
        std::vector<UB> other = base;
        // One differing byte in AWB tile 5 is enough to make this block unequal to the one
        // corrected after it.
        other[AAA_CFA_AWB + 10 * 5] ^= 0x55;
        // Both corrections use whatever `*in0` holds at the time, so the caller sets the
        // parameters first.
        auto fresh = [&](const std::vector<UB> &blk, UW pos) {
            std::vector<UB> o = other, b = blk;
            img_dsp_stat_near_black(o.data(), pos);
            img_dsp_stat_near_black(b.data(), pos);
            return b;
        };
        constexpr UW POS = 3;   // (tiles of both exposures)
        for (const change &c : changes) {
            const std::string w = std::string(c.what) + ": ";
            *in0 = saved;
            const std::vector<UB> want_first = fresh(base, POS);
            // If the base block came back unchanged, the comparisons below would prove nothing.
            if (want_first == base) fails.push_back(w + "nothing corrected");
            std::vector<UB> changed = base;
            UW pos = POS;
            // The change is made on copies and starts from `saved`, so rows do not add up.
            idsp_input_param after = saved;
            c.apply(after, changed, pos);
            *in0 = after;
            const std::vector<UB> want = fresh(changed, pos);
            // Checks the row itself: where only parameters or position differ, the fresh result
            // must differ too, or a wrongly reused result would go unnoticed.
            if (&c != &changes[0] && changed == base && want == want_first) fails.push_back(w + "the change changes nothing");
            // The same two in a row: the first block, then the changed one.
            *in0 = saved;
            std::vector<UB> a = base;
            img_dsp_stat_near_black(a.data(), POS);
            if (a != want_first) fails.push_back(w + "first block");
            *in0 = after;
            // No other block comes between the two calls. With only the amount changed to -1024,
            // say, the block equals the one before, yet the first result must not be given again.
            std::vector<UB> b = changed;
            img_dsp_stat_near_black(b.data(), pos);
            if (const int d = first_diff(b.data(), want.data(), b.size()); d >= 0)
                fails.push_back(w + "second block differs at byte " + std::to_string(d));
        }
        *in0 = saved;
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
        // `answers` are the codes the reads return in turn, and an empty list stands for never
        // ready. In the raw read -1 means another try, up to ten; any other code ends it and is
        // returned. The video read tries once. The rows expect a correction for 0, 1 and 2, but
        // not for -1.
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
            // The answers and the read counter are shared by all rows, so both are set before each
            // call.
            read_answers() = r.answers;
            reads() = 0;
            blk = j.in;
            // 9 is no row's expected result, so a value that was never assigned is noticed.
            int rv = 9;
            const std::vector<std::string> lines = printed_by([&] { rv = r.raw ? img_dsp_get_raw_stat(rgb.data(), blk.data()) : img_dsp_get_aaa_stat(rgb.data(), blk.data()); });
            const std::string w = std::string(r.what) + ": ";
            if (rv != r.result) fails.push_back(w + "result " + std::to_string(rv));
            if (reads() != r.tries) fails.push_back(w + "tries " + std::to_string(reads()));
            const bool ok = std::find(lines.begin(), lines.end(), "Get RAW stat OK") != lines.end();
            if (ok != r.ok_line) fails.push_back(w + "the OK line");
            // Tested both ways: a block that was read must change, and one that was not must keep
            // its bytes.
            if ((blk != j.in) != r.corrected) fails.push_back(w + "corrected");
        }
        // Without a default black level the block is left as read.
        const H none[3] = {0, 0, 0};
        img_dsp_set_default_black_level(IMG_ID_MAKE(0, 0, 0, 0), 0, none);
        // The read itself succeeds here, so an unchanged block is due to the missing black level
        // and not to a failed read.
        read_answers() = {0};
        reads() = 0;
        blk = j.in;
        img_dsp_get_aaa_stat(rgb.data(), blk.data());
        if (blk != j.in) fails.push_back("no default black level: corrected");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}
