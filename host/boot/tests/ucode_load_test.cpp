// The DSP microcode loaded at start-up by the firmware-load task, on the booted board: from the
// NAND's "dsp" partition in the flash stage order, each stage loading its part of the synthetic
// images, and from the card's u_code_release folder only under ucode=disable, in the card order,
// with the card's files checked before the DSP runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board_card.h"
#include "dsp/fwld.h"
#include "host/boot.h"
#include "kernel/sim.h"
#include "nand_image.h"
#include "testsupport/temp_dir.h"
#include "soc/clock.h"
#include "soc/dram.h"
#include "soc/dsp_model.h"
#include "ucode_image.h"
#include "zq4/dsp_ucode.h"

namespace {

using hosttools::sh;

struct stage_load {
    int stage;
    UW main_loaded, me_loaded;
};

class UcodeLoad : public ::testing::Test {
protected:
    void TearDown() override
    {
        kernel_sim::reset();
        soc::board_shutdown();
    }

    // A chip with the partition records, and the microcode of `s` in its dsp partition when `dsp`.
    void make_nand(bool dsp, const mkucode::spec &s = mkucode::spec{})
    {
        mknand::chip_spec spec;
        ASSERT_TRUE(mknand::chip_preset("hy27uf081g2a", &spec.geometry));
        spec.records = true;
        if (dsp) {
            mkucode::images img;
            ASSERT_EQ(mkucode::make_images(s, &img), "");
            spec.dsp = mkucode::make_partition(s, img);
        }
        ASSERT_EQ(mknand::make_chip(dir_ + "/nand.img", spec), "");
        nand_ = true;
    }

    // A PC-formatted card with the microcode folder; `edit` may change the files first.
    void make_card(const std::function<void(mkucode::images &)> &edit = nullptr)
    {
        hosttools::require({"mkfs.fat", "mcopy", "mmd"});
        card_ = dir_ + "/card.img";
        ASSERT_TRUE(boardcard::pc_card(card_, 64));
        mkucode::images img;
        ASSERT_EQ(mkucode::make_images(mkucode::spec{}, &img), "");
        if (edit) edit(img);
        const std::pair<const char *, const mkucode::bytes *> files[] = {
            {"orccode.bin", &img.main}, {"orcme.bin", &img.me}, {"default_binary.bin", &img.defbin}};
        int st;
        const std::string vol = "-i '" + card_ + "@@1048576' ";
        ASSERT_EQ((sh("mmd " + vol + "::u_code_release", &st), st), 0);
        for (const auto &[name, data] : files) {
            const std::string path = dir_ + "/" + name;
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data->data()),
                                                        std::streamsize(data->size()));
            ASSERT_EQ((sh("mcopy " + vol + "'" + path + "' ::u_code_release/" + name, &st), st), 0);
        }
    }

    // Power-on with `cmdline`, then `after` of virtual time; the console.
    std::string boot(const std::string &cmdline, uint64_t after = 8 * soc::sec)
    {
        host_boot::startup_options o;
        o.boot.cmdline = cmdline;
        if (nand_) o.board.nand_image = dir_ + "/nand.img";
        if (!card_.empty()) o.board.sd_card_image = card_;
        o.limit_ns = 30 * soc::sec;
        soc::dram_power_loss();   // no code of an earlier test in DRAM
        auto r = host_boot::host_boot_run_startup(o);
        EXPECT_TRUE(r.main_task_ended);
        kernel_sim::run_for(after);
        return r.console->take_output();
    }

    static std::vector<stage_load> loads()
    {
        fwld_done_rec r[FWLD_STAGES];
        const int n = fwld_done_order(r, FWLD_STAGES);
        std::vector<stage_load> v;
        for (int i = 0; i < n; i++) v.push_back({r[i].stage, r[i].main_loaded, r[i].me_loaded});
        return v;
    }

    static std::vector<int> order()
    {
        std::vector<int> v;
        for (const stage_load &l : loads()) v.push_back(l.stage);
        return v;
    }

    // The DSP runs on what was loaded: in VOUT-only mode, or in encode mode once the recording
    // application's preview took it there (the model enters a mode only with that mode's part of
    // the microcode loaded, and reports an error otherwise).
    static bool dsp_runs_clean()
    {
        const auto &st = soc::dsp_model_state();
        return st.running && (st.mode == DSP_OP_VOUT_ONLY || st.mode == DSP_OP_ENCODE) &&
               soc::dsp_model_errors().empty();
    }

    testsupport::temp_dir tmp_{"ucode"};
    std::string dir_ = tmp_.path(), card_;
    bool nand_ = false;
};

const std::vector<int> flash_order = {1, 6, 2, 7, 8, 3, 9, 4, 5, 10};
const std::vector<int> card_order = {1, 2, 3, 4, 6, 7, 8, 9, 5, 10};

// The plan by build date, through the whole loader: what each microcode stage has loaded when it
// is done.
struct date_case {
    const char *name;
    UW date;
    mkucode::code_spec main, me;
    stage_load at6, at7, at8;
    const char *line;
};

class UcodeDates : public UcodeLoad, public ::testing::WithParamInterface<date_case> {};

TEST_P(UcodeDates, EachStageLoadsItsPartOfTheImagesFromTheFlashInTheFlashOrder)
{
    const date_case &c = GetParam();
    mkucode::spec s;
    s.date = c.date;
    s.main = c.main;
    s.me = c.me;
    ASSERT_NO_FATAL_FAILURE(make_nand(true, s));
    const std::string out = boot("osd=8bit");
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find("**** FWLD DONE"), std::string::npos) << out;
    EXPECT_EQ(out.find("ucode load from card"), std::string::npos) << out;
    const std::vector<stage_load> l = loads();
    std::vector<int> ids;
    for (const stage_load &x : l) ids.push_back(x.stage);
    ASSERT_EQ(ids, flash_order);
    const stage_load want[] = {c.at6, c.at7, c.at8, {10, c.main.size, c.me.size}};
    const int at[] = {1, 3, 4, 9};   // stages 6, 7, 8 and 10 in the flash order
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(l[at[i]].main_loaded, want[i].main_loaded) << "stage " << l[at[i]].stage;
        EXPECT_EQ(l[at[i]].me_loaded, want[i].me_loaded) << "stage " << l[at[i]].stage;
    }
    // The VOUT-only part was in before stage 6 was done; the encode part came later.
    EXPECT_LT(l[1].main_loaded, l[4].main_loaded);
    EXPECT_TRUE(dsp_runs_clean()) << out;
    EXPECT_EQ(dsp_get_chip_id(), 70);
    EXPECT_EQ(fwld_status() & (FWLD_ALL_DONE | FWLD_FAST_BOOT | FWLD_LAST_STAGE),
              FWLD_ALL_DONE | FWLD_FAST_BOOT | FWLD_LAST_STAGE);
}

constexpr UW date(UW y, UW m, UW d) { return y << 16 | m << 8 | d; }

const date_case date_cases[] = {
    {"WithPhotoLiveView", date(2013, 5, 20), {0x10000, 0x2000, 0xc000, 0x4000}, {0x4000, 0x400, 0x2000, 0x800},
     {6, 0x2000, 0x400}, {7, 0x4000, 0x800}, {8, 0xc000, 0x2000},
     "[UCLD] Orccode partial1 size : 0x00002000 (PLVIEW - VOUTONLY)"},
    {"WithoutPhotoLiveView", date(2012, 6, 1), {0x10000, 0x2000, 0xc000, 0x2000}, {0x4000, 0x400, 0x2000, 0x400},
     {6, 0x2000, 0x400}, {7, 0x2000, 0x400}, {8, 0xc000, 0x2000},
     "[UCLD] Orccode partial1 size : 0x0000A000 (ENCODE - VOUTONLY)"},
    // the built-in plan: code 0xb000 / 0x200000, motion estimation 0x200 / 0x51000
    {"OlderSetting", date(2012, 4, 13), {0x210000, 0xb000, 0x20b000, 0xb000}, {0x60000, 0x200, 0x51200, 0x200},
     {6, 0xb000, 0x200}, {7, 0xb000, 0x200}, {8, 0x20b000, 0x51200}, "[UCLD] Using older partial_load setting"},
};
INSTANTIATE_TEST_SUITE_P(Plans, UcodeDates, ::testing::ValuesIn(date_cases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(UcodeLoad, AMainOffsetOtherThan0x800StopsTheLoaderAndTheDspStaysOff)
{
    mkucode::spec s;
    s.main_offset = 0x1000;
    ASSERT_NO_FATAL_FAILURE(make_nand(true, s));
    const std::string out = boot("osd=8bit", 12 * soc::sec);
    EXPECT_NE(out.find("ERR: main offset ERR"), std::string::npos) << out;
    EXPECT_NE(out.find("fwld_task() : fwld_load_all() failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("**** FWLD DONE"), std::string::npos) << out;
    EXPECT_EQ(order(), std::vector<int>{1});
    // The start-up went on all the same; the VOUT-only boot found no code.
    EXPECT_FALSE(soc::dsp_model_state().running);
    ASSERT_FALSE(soc::dsp_model_errors().empty());
    EXPECT_NE(soc::dsp_model_errors()[0].find("mode 2 refused"), std::string::npos);
}

// The card as the source: the files run only under ucode=disable, and only when they hold.
struct card_case {
    const char *name;
    bool flash_ucode;   // the dsp partition holds microcode too
    const char *cmdline;
    std::function<void(mkucode::images &)> edit;
    std::vector<int> order;
    bool dsp_runs;
    std::vector<const char *> lines;
    std::vector<const char *> absent;
};

class UcodeCard : public UcodeLoad, public ::testing::WithParamInterface<card_case> {};

TEST_P(UcodeCard, CardMicrocodeRunsOnlyWhenAskedForAndSound)
{
    const card_case &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_nand(c.flash_ucode));
    ASSERT_NO_FATAL_FAILURE(make_card(c.edit));
    const std::string out = boot(c.cmdline, 20 * soc::sec);
    EXPECT_EQ(order(), c.order) << out;
    EXPECT_EQ(dsp_runs_clean(), c.dsp_runs) << out;
    for (const char *l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    for (const char *l : c.absent) EXPECT_EQ(out.find(l), std::string::npos) << l << "\n" << out;
    soc::dsp_model_errors_clear();
}

void spoil_encode_part(mkucode::images &img) { img.main[0x8000] ^= 0x55; }   // in [E3, E2)
void oversize_me(mkucode::images &img) { img.me.resize(0xa0001, 0); }

const card_case card_cases[] = {
    {"FromTheCardUnderUcodeDisable", false, "osd=8bit ucode=disable", nullptr, card_order, true,
     {"ucode load from card or JTAG", "UCLD: WARNING: ucode=disable", "[HCMGR] Waiting ucode loading from storage",
      "Load orccode.bin to 0xc7e00000 successful, size = 8192", "**** FWLD DONE"},
     {}},
    {"UcodeDisableBeatsTheFlash", true, "osd=8bit ucode=disable", nullptr, card_order, true,
     {"Load orcme.bin to 0xc8200000 successful, size = 1024"}, {}},
    {"NotWithoutUcodeDisable", false, "osd=8bit", nullptr, {1}, false,
     {"card microcode needs ucode=disable"}, {"Load orccode.bin", "ucode load from card"}},
    {"AFileWithAPartThatFailsItsCheckIsNotRun", false, "osd=8bit ucode=disable", spoil_encode_part, {1, 2, 3, 4},
     false, {"UCLD: ERR orccode.bin part 2 fails its check value", "fwld_task() : fwld_load_all() failed"},
     {"Load orccode.bin"}},
    {"AFileAboveItsPartsMaximumIsRefused", false, "osd=8bit ucode=disable", oversize_me, {1, 2, 3, 4}, false,
     {"UCLD: ERR ucode size(655361) is larger than defined size(655360)"}, {"Load orccode.bin"}},
};
INSTANTIATE_TEST_SUITE_P(Sources, UcodeCard, ::testing::ValuesIn(card_cases),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
