// The storage start-up of the booted board: the kernel command line's prf2=mixedvol, and the
// first-boot format of drive A:, which runs only when the NAND storage partition's sector 0 was
// read and carries no signature (a sector that cannot be read says nothing about the medium).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/boot.h"
#include "kernel/sim.h"
#include "nand_image.h"
#include "soc/clock.h"
#include "soc/nand.h"
#include "storage/storage.h"
#include "testsupport/temp_dir.h"

namespace {

struct mixedvol_case {
    const char *cmdline;
    int flag;
};

class MixedVolume : public ::testing::TestWithParam<mixedvol_case> {};

TEST_P(MixedVolume, CommandLineSetsTheKitsMixedVolumeFlag)
{
    host_boot::startup_options o;
    o.boot.cmdline = GetParam().cmdline;
    ASSERT_TRUE(host_boot::host_boot_run_startup(o).main_task_ended);
    EXPECT_EQ(fs_get_mixed_volume(), GetParam().flag);
}

const mixedvol_case mixedvol_cases[] = {
    {"osd=8bit prf2=mixedvol", 1},
    {"prf2=mixed", 0},
    {"osd=8bit osd=tv_full", 0},
};
INSTANTIATE_TEST_SUITE_P(Cmdline, MixedVolume, ::testing::ValuesIn(mixedvol_cases));

class DriveAFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        mknand::chip_spec spec;
        ASSERT_TRUE(mknand::chip_preset("hy27uf081g2a", &spec.geometry));
        spec.records = true;
        ASSERT_EQ(mknand::make_chip(dir_ + "/nand.img", spec), "");
    }
    void TearDown() override
    {
        kernel_sim::reset();
        soc::board_shutdown();
    }
    // The board from power-on (first) or from a reset, run past the card task's A: delay.
    std::string boot(bool first)
    {
        if (first) {
            host_boot::startup_options o;
            o.board.nand_image = dir_ + "/nand.img";
            auto r = host_boot::host_boot_run_startup(o);
            EXPECT_TRUE(r.main_task_ended);
            console_ = r.console;
        } else {
            EXPECT_TRUE(host_boot::host_boot_reset_and_run(host_boot::boot_params{}).main_task_ended);
        }
        kernel_sim::run_for(3 * soc::sec);
        return console_->take_output();
    }
    testsupport::temp_dir tmp_{"drivea"};
    std::string dir_ = tmp_.path();
    std::shared_ptr<soc::uart_queue_backend> console_;
};

TEST_F(DriveAFormat, BlankPartitionIsFormattedOnceAnUnreadableOneNever)
{
    const std::string format_line = "A drive is not formatted: format a";
    std::string out = boot(true);
    EXPECT_NE(out.find(format_line), std::string::npos) << out;
    // Every sector the format signed (sector 0 among them) gets two bit errors: the controller's
    // code corrects one, so these reads fail.
    const soc::nand_geometry &g = soc::nand_chip_geometry();
    std::vector<uint8_t> page(g.page_total());
    int spoilt = 0;
    for (uint64_t p = 0; p < g.pages(); p++) {
        ASSERT_TRUE(soc::nand_peek(p, page.data()));
        for (uint32_t s = 0; s < g.page / 512; s++) {
            const uint8_t *sec = page.data() + 512 * s;
            if (sec[510] == 0x55 && sec[511] == 0xaa) {
                soc::nand_flip_bit(p, 512 * s + 100, 1);
                soc::nand_flip_bit(p, 512 * s + 200, 2);
                spoilt++;
            }
        }
    }
    ASSERT_GT(spoilt, 0);
    out = boot(false);
    EXPECT_EQ(out.find(format_line), std::string::npos) << out;
}

}  // namespace
