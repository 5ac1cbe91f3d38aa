// The sensor-image manager's IDSP configuration dump against the DSP model on a FAT32 card: the
// file the log names holds the section the DSP wrote (read back with mtools and parsed by numpy),
// fsck.fat finds the volume clean, and the ids and files that cannot be dumped fail as printed.
#include <gtest/gtest.h>

#include <string>

#include "aaa/is2.h"
#include "card_fixture.h"
#include "dsp/iav_imgproc.h"
#include "mwsys/registry.h"
#include "soc/bus.h"
#include "testsupport/tool_judge.h"
#include "vdsp_fixture.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

using namespace dsptest;

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

class Is2Dump : public Vdsp {
protected:
    testsupport::temp_dir tmp{"is2dump"};
    std::string img = tmp.path() + "/card.img";
    fatkit::file_disk disk[2];
    void SetUp() override
    {
        Vdsp::SetUp();
        for (const char *tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir"}) fattest::need_tool(tool);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        for (int i = 0; i < 2; i++) cardtest::slot(i) = cardtest::image_slot{};
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++)
            if (cardtest::slot(i).fd >= 0) close(cardtest::slot(i).fd);
        Vdsp::TearDown();
        fatkit::kit_reset();
    }
};

struct dump_case {
    const char *name;
    UW id;
    int result;
    const char *said;
};

TEST_F(Is2Dump, TheSectionTheDspWroteLandsInTheNamedFile)
{
    cardtest::make_pc_card(img, 64, "-F 32");
    static std::string slots[2];
    slots[0] = img, slots[1] = "";
    ASSERT_NO_FATAL_FAILURE(cardtest::open_slots(slots, 0x0c, 0x0c));
    static fatkit::file_disk *d;
    d = disk;
    static std::string said[5];
    static int results[5];
    go([this] {
        ASSERT_NO_FATAL_FAILURE(cardtest::mount_slots(slots, d));
        soc::dsp_vin_set_format({320, 240, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        mw_registry_reset();
        is2_reset();
        ASSERT_EQ(is2_register(), 0);
        // Two matrices (the second one is held) and the white-balance gains.
        UB m[31] = {};
        put16(m + 4, 306);
        ASSERT_EQ(set_rgb_to_yuv_params(m), 0);
        put16(m + 4, 511);
        ASSERT_EQ(set_rgb_to_yuv_params(m), 0);
        UB g[24] = {};   // the gains, the group index and its theme byte
        dsp_wr32(g, 70000), dsp_wr32(g + 4, 65536), dsp_wr32(g + 8, 65536), dsp_wr32(g + 12, 90000);
        ASSERT_EQ(set_rgb_gain(g), 0);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        const dump_case cases[] = {
            {"d:\\idsp_2.bin", 2, 0, "save sec 2 dump:d:\\idsp_2.bin size = 8208"},
            {"d:\\out_101.bin", 101, 0, "save id 101 dump:d:\\out_101.bin size = 8208"},
            {"d:\\x.bin", 8, -1, "is2_dsp_dump_cfg(): Unknown id 8"},
            {"e:\\nocard.bin", 1, -1, "is2_dump: ff_fopen fail."},
            {"d:\\ch1.bin", 2 | 1u << 16, -1, "is2_multi_channel_dump not built"},
        };
        for (int i = 0; i < 5; i++) {
            results[i] = VQP_sensor_img_cmd(IS2_CMD_IDSP_DUMP, addr(cases[i].name), cases[i].id);
            said[i] = log_tail(3);
            EXPECT_NE(said[i].find(cases[i].said), std::string::npos) << cases[i].name << "\n" << said[i];
        }
        cardtest::unmount_slots(slots, d);
        soc::dsp_vin_set_format({});
    });
    ASSERT_TRUE(coretest::body_done());
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], -1);
    EXPECT_EQ(results[4], -1);
    EXPECT_NE(said[0].find("idsp dump address is 0x"), std::string::npos) << said[0];
    cardtest::expect_clean_volume(img);
    const std::string m = "-i '" + img + "@@1M'";
    auto dir = fattest::run("mdir -b " + m + " ::/");
    EXPECT_EQ(dir.text.find("X.BIN"), std::string::npos) << dir.text;
    EXPECT_EQ(dir.text.find("CH1.BIN"), std::string::npos) << dir.text;
    // numpy reads each file: the head {section, kinds, slot size, 0} and the slots' codes and words.
    const std::string local = tmp.path() + "/s.bin";
    const struct {
        const char *file;
        UW section;
    } files[] = {{"IDSP_2.BIN", 2}, {"OUT_101.BIN", 101}};
    for (const auto &f : files) {
        auto cp = fattest::run("mcopy -n " + m + " ::/" + f.file + " '" + local + "'");
        ASSERT_EQ(cp.status, 0) << cp.text;
        const auto [rc, out] = testsupport::tool_output(
            "/usr/bin/python3 -c \"import numpy as np, sys\n"
            "b = open(sys.argv[1], 'rb').read()\n"
            "w = np.frombuffer(b, '<u4')\n"
            "print(len(b), *w[:4])\n"
            "for i in range(int(w[1])):\n"
            "    s = w[(16 + 128 * i) // 4:(16 + 128 * (i + 1)) // 4]\n"
            "    print(hex(int(s[0]) & 0xffffff), *s[1:5])\n"
            "assert not w[(16 + 128 * int(w[1])) // 4:].any(), 'unused slots not zero'\" '" +
            local + "' 2>&1");
        ASSERT_EQ(rc, 0) << out;
        // Its own section; then the kinds in their order of arrival, the last of each.
        const std::string head = "8208 " + std::to_string(f.section) + " ";
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_NE(out.find("0x9200a 0 511 0 0\n"), std::string::npos) << out;   // the record from the command's byte 8
        EXPECT_EQ(out.find("0x9200a 0 306"), std::string::npos) << out;
        EXPECT_NE(out.find("0x92005 70000 65536 65536 90000\n"), std::string::npos) << out;
        EXPECT_LT(out.find("0x9200a"), out.find("0x92005")) << out;
    }
}

}  // namespace
