// The IDSP parameter printers against golden text that dump_judge.py generates from the raw bytes
// of each record, field by field (one table of records, from the edges of their fields' ranges).
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <zq4/byteorder.h>
#include <zq4/dsp_cmd_fields.h>

#include "idsp/fir.h"
#include "idsp/idsp_dump.h"
#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// Two lowercase digits a byte, high half first and no separators, so 0x3c 0x05 becomes "3c05" and
// a record stays one word on its line.
std::string hex(const void *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        const UB b = static_cast<const UB *>(p)[i];
        s += d[b >> 4], s += d[b & 15];
    }
    return s;
}

// The bytes are copied when the case is made, but print reads the live record later, so a record
// must not change once its case is in the list. Kind, title and bytes are written separated by
// blanks, so a title has to be one word; printers that take no title use "-".
struct dump_case {
    std::string kind, title;
    std::vector<UB> bytes;
    std::function<void()> print;
};

// The judge's lines of every case, by case number.
std::map<int, std::vector<std::string>> golden(const std::vector<dump_case> &cases, std::string &err)
{
    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::string path = ::testing::TempDir() + "idsp_dump_cases_" + std::to_string(getpid()) + ".txt";
    {
        // The inner block ends the stream's life, which flushes and closes the file before Python
        // reads it.
        std::ofstream f(path);
        for (const dump_case &c : cases) f << c.kind << ' ' << c.title << ' ' << hex(c.bytes.data(), c.bytes.size()) << '\n';
    }
    // Error output is merged into the pipe, so a Python traceback printed before the first case
    // ends up in err.
    const std::string cmd = "/usr/bin/python3 " IDSP_TEST_DIR "/dump_judge.py " + path + " 2>&1";
    std::map<int, std::vector<std::string>> out;
    FILE *p = popen(cmd.c_str(), "r");
    char line[1024];
    int n = -1;
    // A "== n" line opens case n and the lines after it belong to that case; whatever comes before
    // the first header goes to err. If the pipe could not be opened the loop is skipped and the
    // map stays empty, which the caller's size check catches. A line must stay below 1024
    // characters, or it would count as several.
    while (p && fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l.rfind("== ", 0) == 0) n = std::stoi(l.substr(3));
        else if (n >= 0) out[n].push_back(l);
        else err += l + "\n";
    }
    if (p) pclose(p);
    std::remove(path.c_str());
    return out;
}

// An array argument keeps its type here, so the 7x7 kernel gives all 25 values; a pointer would
// give only the bytes of the address.
template <typename T>
std::vector<UB> bytes_of(const T &v)
{
    const UB *b = reinterpret_cast<const UB *>(&v);
    return {b, b + sizeof v};
}

}  // namespace

TEST_F(Idsp, EachPrinterPrintsItsRecordFieldByFieldAsTheGoldenTextSays)
{
    // A fixed seed, with plain remainders in place of the library's distributions, gives the same
    // records on each run and with each standard library.
    std::mt19937 rng(67);
    std::vector<dump_case> cases;
    // ASF records of each FIR selector, with random strengths and signed coefficients.
    static hiso_asf asfs[4];
    for (int i = 0; i < 4; i++) {
        hiso_asf &a = asfs[i];
        // The selectors are 0, 1, 2 and 7, so a value beyond the first three is printed as well.
        a.fir_select = UB(i == 3 ? 7 : i);
        for (H &c : a.fir_coeff) c = H(int(rng() % 512) - 256);
        // The remainder by 257 lets 256 itself occur.
        for (int k = 0; k < 9; k++) a.dir_amounts[k] = UH(rng() % 257), a.dir_strengths[k] = UH(rng() % 257), a.iso_strengths[k] = UH(rng() % 257);
        a.dir_strength = UH(rng() % 257), a.iso_strength = UH(rng() % 257), a.max_change = UH(rng() % 256);
        a.wide_edge_detect = UB(rng() % 9);
        a.level_str_adjust = {UB(rng()), UB(rng() % 8), UB(rng() % 65), UB(rng() % 65), UB(rng()), UB(rng() % 8), UB(rng() % 65)};
        const std::string t = "asf" + std::to_string(i);
        // The record is captured by reference, which holds because asfs is static; the title is a
        // local of this pass and has to be copied.
        cases.push_back({"asf", t, bytes_of(a), [&a, t] { img_dump_asf(t.c_str(), &a); }});
    }
    static hiso_level lvl{255, 7, 64, 0, 1, 0, 33};
    cases.push_back({"lvl", "edge", bytes_of(lvl), [] { img_dump_idsp_level("edge", &lvl); }});
    // Command images: random bytes after the code word, the widest values included.
    static UB lc[32], cn[24], cfa[IDSP_DUMP_CFA_NOISE_SIZE], cfa_max[IDSP_DUMP_CFA_NOISE_SIZE];
    for (UB &b : lc) b = UB(rng());
    wr_le32(lc, dsp_wire::luma_sharpening_level_control::code);
    // This value reads 4294967280 unsigned and -16 signed, so a printer using the wrong sign is
    // caught. It is written after the random fill, as is the code word, or the fill would replace
    // it.
    wr_le32(lc + 8, 0xfffffff0u);
    for (UB &b : cn) b = UB(rng());
    wr_le32(cn, dsp_wire::chroma_noise_filter::code);
    for (UB &b : cfa) b = UB(rng());
    wr_le32(cfa, dsp_wire::cfa_noise_filter::code);
    memset(cfa_max, 0xff, sizeof cfa_max);
    cases.push_back({"lc", "level8", {lc, lc + 32}, [] { img_dump_level_control("level8", lc); }});
    cases.push_back({"cn", "cnf", {cn, cn + 24}, [] { img_dump_chroma_noise("cnf", cn); }});
    cases.push_back({"cfa", "cfa", {cfa, cfa + sizeof cfa}, [] { img_dump_cfa_noise("cfa", cfa); }});
    cases.push_back({"cfa", "cfa_max", {cfa_max, cfa_max + sizeof cfa_max}, [] { img_dump_cfa_noise("cfa_max", cfa_max); }});
    // FIR tables packed by the layer from kernels at their tap limits, and a 7x7 kernel.
    static UB fir[256];
    static W kernel[25];
    for (int d = 0; d < 9; d++) {
        W k[25];
        // Values from -15 to 15 fit even the narrowest tap of five bits. The two lines below then
        // drive the nine-bit centre and the eight-bit tap 17 to their ends, the lower for odd
        // directions and the upper for even ones.
        for (int i = 0; i < 25; i++) k[i] = W(int(rng() % (2 * 15 + 1)) - 15);
        k[24] = d % 2 ? -256 : 255;
        k[17] = d % 2 ? -128 : 127;
        img_util_set_fir(fir, d, UB(d % 8), k);
    }
    for (int i = 0; i < 25; i++) kernel[i] = W(int(rng() % 41) - 20);
    cases.push_back({"fir", "-", {fir, fir + 256}, [] { img_util_dump_fir(fir); }});
    cases.push_back({"fir7", "-", bytes_of(kernel), [] { img_util_print_fir_table(kernel); }});

    std::string err;
    const auto want = golden(cases, err);
    // Stopping here keeps want.at() below from throwing when the judge failed, and shows what it
    // said.
    ASSERT_EQ(want.size(), cases.size()) << err;
    std::vector<std::string> fails;
    run([&] {
        for (size_t i = 0; i < cases.size(); i++) {
            const std::vector<std::string> got = printed_by(cases[i].print);
            if (got != want.at(int(i)))
                fails.push_back(cases[i].kind + " " + cases[i].title + ": " + ::testing::PrintToString(got) + " want " +
                                ::testing::PrintToString(want.at(int(i))));
        }
    }, false);
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

// The high-ISO input listing: its three section lines in order, the six ASF records and four
// levels through their printers, and the parameter set's defaults in the chroma lines.
TEST_F(Idsp, TheHighIsoInputListingHoldsEveryRecordOfTheSet)
{
    std::vector<std::string> lines;
    run([&] {
        // The defaults have to be loaded first, as the chroma lines checked below hold their
        // values.
        img_high_iso_init_params();
        lines = printed_by([] { img_dump_high_iso_input(&hiso_params); });
    }, false);
    // A line that is not found gives lines.size(), which is beyond any real index, so a missing
    // line on the left of a "less than" check against multi fails it.
    auto at = [&](const std::string &l) { return int(std::find(lines.begin(), lines.end(), l) - lines.begin()); };
    const int start = at("-----   Dumping HighISO Input Params Start  ------"), multi = at("-----   Dumping Multiframe related Input Params ------"),
              end = at("-----   Dumping HighISO Input Params End  ------");
    EXPECT_EQ(start, 0);
    EXPECT_LT(multi, end);
    EXPECT_EQ(end, int(lines.size()) - 1);
    int asf = 0, lvl = 0;
    for (const std::string &l : lines) asf += l.rfind("---- Dump asf: ", 0) == 0, lvl += l.rfind("---- Dump idsp level: ", 0) == 0;
    EXPECT_EQ(asf, 6);
    // Each of the six ASF records prints its own level record, and four more stand alone: 6 + 4 =
    // 10.
    EXPECT_EQ(lvl, 10);
    EXPECT_LT(at("---- Dump asf: asf_info fullview ----"), at("---- Dump asf: chroma_asf_info ----"));
    EXPECT_LT(at("---- Dump idsp level: med_sharp_level_overall ----"), multi);
    EXPECT_LT(at("high_iso_chroma_filt = 25 25 50 50"), multi);
    EXPECT_LT(at("chroma_filter_med = 4 4 200 200 7 5"), multi);
    EXPECT_LT(at("chroma_filter_very_low = 2 2 220 220 255 255"), multi);
}
