// The DCF engine of a booted camera with a card: the start-up registers it, the application
// configures its roots, and once the card is mounted the card's drive is refreshed and named
// clips in DCIM\100MEDIA. A binary of its own: the card stack does not come up again when the
// firmware is booted a second time in one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <dmf/dcf_types.h>
#include <dmf/dmf_dcf.h>
#include <storage/ff.h>
#include <soc/sd.h>

#include "firmware_task.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4test::addr;
using zq4test::run_in_firmware;

TEST(DcfBoot, CardDriveNamesTheFirstClipAfterBoot)
{
    const testsupport::temp_dir tmp("dcf-boot-");
    const std::string img = tmp / "card.img";
    ASSERT_TRUE(soc::sd_make_image(img, 64ull << 20));
    ASSERT_EQ(std::system(("mkfs.fat -F 32 '" + img + "' >/dev/null").c_str()), 0) << "mkfs.fat is needed";
    static int refreshed, created, objects;
    static char name[128];
    const std::string out = run_in_firmware([] {
        // The card task mounts D: and the application's start-up (behind the DSP's boot)
        // configures the DCF roots; the card's drive is then made the storage drive, as
        // the card handling of the car recorder does.
        for (int i = 0; i < 180 && !(G_dcf && G_dcf->root_created >= 20); i++)
            dly_tsk(100);
        dly_tsk(100);
        while (G_dcf && G_dcf->refresh_busy)
            dly_tsk(10);
        mw_set_active_slot(3);
        static char drive[] = "D:";
        const uint32_t card[2] = {3, 0};
        refreshed = mw_dmf_cmd(MW_DMF_REFRESH_SYNC, card, reinterpret_cast<uint32_t *>(drive));
        static UW rec[6] = {DCF_RTYPE_VIDEO, 0, addr("MP4"), addr(name), 0, 0};
        const uint32_t video[2] = {3, DCF_RTYPE_VIDEO};
        created = mw_dmf_cmd(MW_DMF_CREATE_FILE, video, rec);
        objects = G_dcf && G_dcf->act_slot >= 0 ? G_dcf->ctbl[G_dcf->act_slot].root[DCF_RTYPE_ALL]->root_fcount : -1;
    }, img, 20);
    EXPECT_EQ(out.find("DCF instance does not exist"), std::string::npos) << out;
    EXPECT_EQ(refreshed, 0) << out;
    EXPECT_GE(created, 0) << out;
    EXPECT_TRUE(std::regex_match(std::string(name),
                                 std::regex(R"(D:\\DCIM\\100MEDIA\\[01][0-9][0-3][0-9][0-2][0-9][0-5][0-9]_0001\.MP4)")))
        << name << "\n" << out;
    EXPECT_EQ(objects, 1);   // the clip just named is counted
    // The directory of the clip is on the card, as the PC sees it.
    const std::string listing = tmp / "dcim.txt";
    EXPECT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mdir -/ -b -i '" + img + "' ::/DCIM > '" + listing + "'").c_str()), 0);
    std::ifstream in(listing);
    const std::string dirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(dirs.find("::/DCIM/100MEDIA"), std::string::npos) << dirs;
    for (const char *fault : {"Fail to get mpl", "create dcfr fail", "Fail to init root group"})
        EXPECT_EQ(out.find(fault), std::string::npos) << fault << "\n" << out;
}

}  // namespace
