// The playback colour tables: loaded from the ROMFS drive and handed to the DSP's colour
// correction; a missing table is logged and never sent.
#include <string>
#include <vector>

#include "dsp/idsp_batch.h"
#include "dsp_fixture.h"
#include "log_text.h"
#include "player/plyr_api.h"
#include "romfs_drive.h"
#include "romfs_image.h"

using namespace dsptest;
using logtext::printed;

namespace {

// Byte i is i * mul + 1 cut to 8 bits, so with mul 13 the bytes run 1, 14, 27 and byte 20 is 261 -
// 256 = 5. Different multipliers give tables that cannot pass for each other.
std::vector<uint8_t> pattern(size_t n, int mul) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * mul + 1);
    return v;
}

class PlyrColor : public Dsp {
protected:
    // Installs the image before the board task starts. If the build fails, the assertion returns
    // from here and the body never runs. The body is kept in a static because the lambda given to
    // go captures nothing.
    void with_rom(std::vector<mkromfs::file> files, std::function<void()> body) {
        std::vector<uint8_t> img;
        std::string err;
        ASSERT_TRUE(mkromfs::build_image(files, img, err)) << err;
        romfstest::set_image(std::move(img));
        static std::function<void()> b;
        b = std::move(body);
        go([] {
            // Zeroed before the body, since plyr_init_cc_table keeps a table address it already
            // has and would otherwise skip loading from this image.
            std::memset(&G_plyr_api, 0, sizeof G_plyr_api);
            ASSERT_EQ(romfstest::mount_image(), 0);
            queues_up();
            ASSERT_EQ(idsp_batch_init(), 0);
            b();
        });
    }
};

const std::vector<uint8_t> cc3d = pattern(16384, 13), ccin = pattern(2304, 7);

// Turns the DSP's address into the ARM's before comparing, and checks exactly as many bytes as the
// expected table holds.
bool same(UW dsp_address, const std::vector<uint8_t> &want) {
    return std::memcmp(reinterpret_cast<const void *>(uintptr_t(dsp_arm_addr(dsp_address))), want.data(),
                       want.size()) == 0;
}

}  // namespace

TEST_F(PlyrColor, TablesLoadOnceAndReachTheDspsColourCorrection) {
    with_rom({{"dec_cc_3D", cc3d}, {"dec_cc_in", ccin}, {"other", {1, 2, 3}}}, [] {
        ASSERT_EQ(plyr_init_cc_table(), 0);
        ASSERT_NE(G_plyr_api.cc3d_table, 0u);
        ASSERT_NE(G_plyr_api.cc_in_table, 0u);
        EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(uintptr_t(G_plyr_api.cc3d_table)), cc3d.data(), cc3d.size()), 0);
        EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(uintptr_t(G_plyr_api.cc_in_table)), ccin.data(), ccin.size()), 0);
        char line[80];
        std::snprintf(line, sizeof line, "plyr_init_cc_table: load cc3d table @ 0x%x", G_plyr_api.cc3d_table);
        EXPECT_TRUE(printed(line));
        std::snprintf(line, sizeof line, "plyr_init_cc_table: load lut @ 0x%x", G_plyr_api.cc_in_table);
        EXPECT_TRUE(printed(line));

        // A second init keeps the tables it has.
        const UW first = G_plyr_api.cc3d_table;
        ASSERT_EQ(plyr_init_cc_table(), 0);
        EXPECT_EQ(G_plyr_api.cc3d_table, first);

        // Loading alone queues no DSP command; the single one counted below comes from
        // plyr_apply_color_correction.
        ASSERT_EQ(area_num(), 0u);
        EXPECT_EQ(plyr_apply_color_correction(), 0);
        ASSERT_EQ(area_num(), 1u);
        EXPECT_EQ(area_word(0, 0), 0x92009u);
        EXPECT_EQ(area_cmd(0)[8], 1);    // enabled
        EXPECT_EQ(area_cmd(0)[10], 1);   // 4:2:2
        EXPECT_EQ(area_word(0, 3), 0x8000u);
        EXPECT_EQ(area_word(0, 5), 0x8000u);
        EXPECT_TRUE(same(area_word(0, 6), ccin));
        EXPECT_TRUE(same(area_word(0, 7), cc3d));
        EXPECT_EQ(area_word(0, 8), 1u);   // output table bypassed
        EXPECT_EQ(area_word(0, 9), 0u);
    });
}

TEST_F(PlyrColor, AMissingOrEmptyTableIsLoggedAndNothingReachesTheDsp) {
    // The third case has the file present but zero bytes long, which must give the same line as an
    // absent file.
    struct C { std::vector<mkromfs::file> files; const char *line; } cases[] = {
        {{{"dec_cc_in", ccin}}, "plyr_init_cc_table: cannot load z:\\dec_cc_3D"},
        {{{"dec_cc_3D", cc3d}}, "plyr_init_cc_table: cannot load z:\\dec_cc_in"},
        {{{"dec_cc_3D", {}}, {"dec_cc_in", ccin}}, "plyr_init_cc_table: cannot load z:\\dec_cc_3D"},
    };
    for (C &c : cases) {
        static const char *want;
        // Assigned apart from the declaration, because a static's initializer runs once and would
        // keep the first case's line for all three.
        want = c.line;
        with_rom(c.files, [] {
            ASSERT_EQ(plyr_init_cc_table(), 0);
            EXPECT_TRUE(printed(want));
            // One table may well have loaded, yet the correction needs both: it still answers 0,
            // but sends nothing.
            EXPECT_EQ(plyr_apply_color_correction(), 0);
            EXPECT_TRUE(printed("plyr_apply_color_correction: no colour table loaded"));
            EXPECT_EQ(area_num(), 0u);
        });
        // Gives the next case a fresh fixture. The closing SetUp also pairs with the TearDown that
        // the test framework runs after the last case.
        TearDown();
        SetUp();
    }
}
