// The DCF engine on the booted camera: the whole firmware starts on the simulated board with a
// card a PC formatted, then a task plays the application's start-up (it selects and registers the
// DCF engine, creates its root on D: and applies the application's configuration) and the
// recorder's part (new clips and a photo through the DMF command entry, written and closed).
// The card image afterwards holds what the engine named, and a PC finds it clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board_card.h"
#include "dmf/dmf_dcf.h"
#include "host/boot.h"
#include "kernel/sim.h"
#include "mw/dmf.h"
#include "soc/clock.h"
#include "storage/ff.h"
#include "storage/mwfio.h"
#include "testsupport/temp_dir.h"

namespace {

using hosttools::sh;

// What the application task saw; checked by the test once the board has run.
struct app_log {
    int select = 1, create = 1, get_config = 1, set_config = 1, refresh = 1;
    int root_number = -1;
    int objects = -1;
    bool extra_table = false, card_seen = false, done = false;
    std::vector<std::string> names;
};
app_log g_log;

uint32_t w(const void *p) { return (uint32_t)(uintptr_t)p; }

int dmf(uint32_t code, int type, uint32_t *block)
{
    const uint32_t id[2] = {0, (uint32_t)type};
    return mw_dmf_cmd(code, id, block);
}

// A new object of a root type named by the engine, written as the recorder writes it and closed.
void record(int type, const char *ext, size_t bytes)
{
    static char name[128];
    uint32_t p[6] = {(uint32_t)type, 0, w(ext), w(name), 0, 0};
    if (dmf(MW_DMF_CREATE_FILE, type, p) < 0 || !name[0]) {
        g_log.names.push_back("(create failed)");
        return;
    }
    g_log.names.push_back(name);
    if (ff_file *f = ff_fopen(name, "w")) {
        std::string data(bytes, 'c');
        ff_fwrite(data.data(), 1, (UW)bytes, f);
        ff_fclose(f);
    }
    uint32_t c[2] = {(uint32_t)type, 0};
    dmf(MW_DMF_CLOSE_OBJECT, type, c);
}

// The application's DCF start-up, then four recordings.
extern "C" void dcf_app_task(VP_INT)
{
    // The card task mounts the card shortly after start-up.
    ff_devinfo dev{};
    for (int i = 0; i < 500 && !g_log.card_seen; i++) {
        g_log.card_seen = ff_getdev('d', &dev) == 0;
        if (!g_log.card_seen)
            dly_tsk(10);
    }
    if (!g_log.card_seen) {
        g_log.done = true;
        ext_tsk();
    }
    // The application's card handler makes the card the drive recordings go to.
    mw_set_active_slot(3);
    g_log.select = mw_dcf_select();
    // app_config_dmf: one root of every type on D:, DCF naming.
    static const dcf_mode_strings strings = {nullptr, nullptr, "ZELIV", "ZELI", nullptr};
    static dmf_instance_rec rec = {'d', {0, 0, 0}, DCF_RTYPE_ALL, 0, &strings};
    static int32_t out = -1;
    uint32_t cp[2] = {w(&rec), w(&out)};
    g_log.create = mw_dmf_cmd(MW_DMF_CREATE, nullptr, cp);
    g_log.root_number = out;
    // app_dmf_apply_config with the index database off and the numbering switch 0.
    static dmf_dcf_config cfg;
    g_log.get_config = dmf(MW_DMF_GET_CONFIG, 3, reinterpret_cast<uint32_t *>(&cfg));
    cfg.dupli_forbid = 3;
    cfg.config_flags &= ~0x200u;
    g_log.set_config = dmf(MW_DMF_SET_CONFIG, 3, reinterpret_cast<uint32_t *>(&cfg));
    record(DCF_RTYPE_VIDEO, "MP4", 3000);
    record(DCF_RTYPE_VIDEO, "MP4", 2000);
    record(DCF_RTYPE_VIDEO, "MP4", 1000);
    record(DCF_RTYPE_IMAGE, "JPG", 500);
    // A fresh look at the card gives the same picture.
    g_log.refresh = dmf(MW_DMF_REFRESH_SYNC, 3, reinterpret_cast<uint32_t *>(const_cast<char *>("D:")));
    dcfr *all = G_dcf ? G_dcf->ctbl[G_dcf->act_slot].root[DCF_RTYPE_ALL] : nullptr;
    g_log.objects = all ? all->root_fcount : -1;
    g_log.extra_table = all && all->dcft_extra;
    // As before the card leaves the camera: everything written, the FS-info sector too.
    ff_sync('d', 0);
    fsi_sync(3);
    g_log.done = true;
    ext_tsk();
}

class DcfBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        hosttools::require({"mkfs.fat", "mdir", "fsck.fat"});
        img_ = dir_ + "/card.img";
        ASSERT_TRUE(boardcard::pc_card(img_, 64));
    }

    testsupport::temp_dir tmp_{"dcfboard"};
    std::string dir_ = tmp_.path(), img_;
};

TEST_F(DcfBoard, ApplicationStartUpNamesTheRecordingsOnTheCard)
{
    g_log = app_log{};
    host_boot::startup_options o;
    o.board.sd_card_image = img_;
    host_boot::startup_result r = host_boot::host_boot_run_startup(o);
    ASSERT_TRUE(r.main_task_ended);
    T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(dcf_app_task), 40, 16384, nullptr};
    ASSERT_GT(kernel_sim::create_task(t, "dcf_app_task"), 0);
    for (int i = 0; i < 300 && !g_log.done; i++)
        ASSERT_NE(kernel_sim::run_for(100 * soc::ms), kernel_sim::run_result::stopped) << kernel_sim::stop_text();
    ASSERT_TRUE(g_log.done);
    ASSERT_TRUE(g_log.card_seen);
    EXPECT_EQ(g_log.select, 0);
    EXPECT_EQ(g_log.create, 0);
    EXPECT_EQ(g_log.root_number, 0);
    EXPECT_EQ(g_log.get_config, 0);
    EXPECT_EQ(g_log.set_config, 0);
    const std::vector<std::string> want = {
        "D:\\DCIM\\100ZELIV\\ZELI0001.MP4", "D:\\DCIM\\100ZELIV\\ZELI0002.MP4",
        "D:\\DCIM\\100ZELIV\\ZELI0003.MP4", "D:\\DCIM\\100ZELIV\\ZELI0004.JPG"};
    EXPECT_EQ(g_log.names, want);
    EXPECT_EQ(g_log.refresh, 0);
    EXPECT_EQ(g_log.objects, 4);
    // The memory map the reset code filled says 256 MiB: the engine keeps its extra table.
    EXPECT_TRUE(g_log.extra_table);

    int st;
    const std::string listing = sh("mdir -/ -b -i '" + img_ + "@@1M' ::/DCIM", &st);
    EXPECT_EQ(st, 0) << listing;
    for (const char *f : {"100ZELIV/ZELI0001.MP4", "100ZELIV/ZELI0002.MP4", "100ZELIV/ZELI0003.MP4",
                          "100ZELIV/ZELI0004.JPG"})
        EXPECT_NE(listing.find(f), std::string::npos) << f << "\n" << listing;
    const std::string fsck = boardcard::fsck_partition(img_, &st);
    EXPECT_EQ(st, 0) << fsck;
}

}  // namespace
