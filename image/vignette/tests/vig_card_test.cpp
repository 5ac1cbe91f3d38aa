// The vignette calibration dump on a FAT32 card: the raw and text tables and the info file, read
// back with mtools, the text tables parsed by Python, the volume checked by fsck.fat.
#include <fstream>
#include <string>
#include <vector>

#include "host_tools.h"
#include "mwsys/syscmd.h"
#include "sd_card.h"
#include "testsupport/tool_judge.h"
#include "vig_test_util.h"

namespace {

// Holds the four loaded gain maps by channel. The boot body fills them, and the checks after it
// read them as the expected contents of the dumped files, so the function-local static has to
// outlive that body.
std::vector<UH> &saved_map(int c)
{
    static std::vector<UH> m[4];
    return m[c];
}

class VigCard : public sdcard::OnSd {};

}  // namespace

TEST_F(VigCard, CalibrationDumpOnTheCard)
{
    boot([] {
        UW slot = 3;   // the system's active card: D:
        VQP_system_cmd(MW_SYS_ACTIVE_SLOT_SET, vigtest::addr(&slot), 0);
        vigtest::sensor() = vigtest::fake_sensor{};
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_SENSOR_IMG, &vigtest::fake_ops, &idx), 0);
        img_vignette_core_reset();
        img_vignette_reset();
        ASSERT_EQ(img_vignette_init(), 0);
        static vig_cal_storage s;
        const std::vector<UH> g[4] = {vigtest::model_gains(0, 1), vigtest::model_gains(1, 1), vigtest::model_gains(2, 1),
                                      vigtest::model_gains(3, 1)};
        vigtest::make_storage(s, 1, vig_geo{0, 0, 2688, 1520, 1}, g);
        vig_storage_set set{};
        set.count = 1;
        // 256 is full weight: a single storage at this ratio loads into the map unchanged.
        set.ratio[0] = 256;
        set.storage[0] = vigtest::addr(&s);
        ASSERT_EQ(img_vignette_cmd(3, vigtest::addr(&set)), 0);
        // Copy the maps right after the load. The dumps below are made from these tables, so the
        // copies are what each file must contain.
        for (int c = 0; c < 4; c++) {
            const UH *t = img_vignette_map_table(0, c);
            saved_map(c).assign(t, t + VIG_MAP_TABLE);
        }
        const vig_calib_rec rec{{64, 65, 66, 67}, 7, 0, 90, 160};
        // The entry answers -1 for the dump whatever its outcome; the dump itself succeeds.
        EXPECT_EQ(img_vignette_cmd(9, vigtest::addr(&rec)), -1);
        EXPECT_EQ(img_vignette_save_calib(&rec), 0);   // a second set, counter 1
    });
    // An ASSERT inside the boot lambda leaves just the lambda, so check that the body ran to its
    // end before judging the card.
    ASSERT_TRUE(coretest::body_done());
    int st = 0;
    // With -n the check writes nothing to the image; a nonzero status means the dump left the
    // volume inconsistent.
    const std::string fsck = hosttools::sh("fsck.fat -n '" + img + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
    // The channels in the file names' order: R, B, Ge, Go.
    const char *tags[4] = {"R", "B", "Ge", "Go"};
    // Maps a file tag to its channel index: k = 1 is the tag B, whose gains are in saved_map(3).
    const int chan[4] = {0, 3, 1, 2};
    for (int k = 0; k < 4; k++) {
        // n is the counter in the file name. Both sets were dumped from the same loaded map, so
        // both compare with the same tables.
        for (int n = 0; n < 2; n++) {
            const std::string stem = std::string("vigcal_gain_") + tags[k] + "_" + std::to_string(n);
            const std::string raw = dir + "/" + stem + ".bin", txt = dir + "/" + stem + ".txt";
            // mcopy prints nothing when it succeeds, so an empty output is the success test and a
            // failure shows its message.
            ASSERT_EQ(hosttools::sh("mcopy -n -i '" + img + "' ::/" + stem + ".bin '" + raw + "' 2>&1", &st), "");
            ASSERT_EQ(hosttools::sh("mcopy -n -i '" + img + "' ::/" + stem + ".txt '" + txt + "' 2>&1", &st), "");
            std::ifstream f(raw, std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            ASSERT_EQ(bytes.size(), size_t(2 * VIG_MAP_TABLE)) << stem;
            // The raw entries are 16-bit, low byte first: the bytes 0x2c 0x01 read as 300. The
            // shift binds tighter than the or.
            for (int i = 0; i < VIG_MAP_TABLE; i++)
                ASSERT_EQ(bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8, saved_map(chan[k])[size_t(i)]) << stem << " " << i;
            // Python reads the text table: 49 rows of 65 tab-separated integers, the map's grid.
            std::string want;
            // The text file carries the VIG_MAP_ENTRIES grid values, whereas the raw file was
            // checked over VIG_MAP_TABLE entries.
            for (int i = 0; i < VIG_MAP_ENTRIES; i++) want += std::to_string(saved_map(chan[k])[size_t(i)]) + " ";
            {
                // The inner scope closes the stream, so the expected values are on disk before
                // Python opens them.
                std::ofstream w(txt + ".want");
                w << want;
            }
            // A tab follows each cell, the last one too, so splitting a row of 65 values gives 66
            // cells with an empty one at the end. A failed assert makes the exit code nonzero.
            const auto [rc, out] = testsupport::tool_output(
                "python3 -c \"import sys\n"
                "rows = open(sys.argv[1]).read().split('\\n')\n"
                "assert rows[-1] == '', 'no newline at the end'\n"
                "rows = rows[:-1]\n"
                "assert len(rows) == 49, len(rows)\n"
                "vals = []\n"
                "for r in rows:\n"
                "    cells = r.split('\\t')\n"
                "    assert cells[-1] == '' and len(cells) == 66, len(cells)\n"
                "    vals += [int(c) for c in cells[:-1]]\n"
                "want = [int(v) for v in open(sys.argv[2]).read().split()]\n"
                "assert vals == want, 'tables differ'\n"
                "print('ok')\" '" +
                txt + "' '" + txt + ".want' 2>&1");
            EXPECT_EQ(rc, 0) << out;
            EXPECT_EQ(out, "ok\n") << stem;
        }
    }
    const std::string info = hosttools::sh("mtype -i '" + img + "' ::/vigcal_info_0.txt 2>&1", &st);
    // The width and gain shift come from the storage, the ratio 160 and the fourth blc value 67
    // from rec. The newline in each needle keeps a longer number such as 10 from passing for 1.
    EXPECT_NE(info.find("Vignette geometry width: 2688\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Vignette gain shift: 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Vignette max_min_ratio: 160\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Vignette calibration blc B: 67\n"), std::string::npos) << info;
}
