// The system commands that the start-up's services serve, on the booted firmware: the clock, the
// event-bit pool, the DMA copies and the file services answer for real (no command that does
// nothing answers 0).
#include <gtest/gtest.h>

#include <cstring>

#include <kernel/sim.h>
#include <mwsys/syscmd.h>
#include <peripheral/rtc.h>
#include <soc/clock.h>

#include "boot_fixture.h"
#include "firmware_task.h"

namespace {

using zq4test::addr;
using zq4test::run_in_firmware;

TEST(SysCmdServices, ClockEventPoolAndDmaCopies)
{
    const std::string out = run_in_firmware([] {
        // The clock: set, then read back; a second later the time has moved on by one second.
        rtc_tm set = {30, 15, 10, 2, 4, 2021, 0, 0, 0}, got{};
        EXPECT_EQ(VQP_system_cmd(0xb0001062u, addr(&set), 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001061u, addr(&got), 0), 0);
        EXPECT_EQ(got.year, 2021);
        EXPECT_EQ(got.min, 15);
        dly_tsk(1000);
        EXPECT_EQ(VQP_system_cmd(0xb0001061u, addr(&got), 0), 0);
        EXPECT_EQ(got.sec, 31);

        // The event-bit pool: allocate, set, poll, free.
        const int e = VQP_system_cmd(0xb0001161u, 0, 0);
        ASSERT_GE(e, 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001164u, e, 0), -1);
        EXPECT_EQ(VQP_system_cmd(0xb0001165u, e, 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001164u, e, 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001163u, 300, 0), -1);
        EXPECT_EQ(VQP_system_cmd(0xb0001162u, e, 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001160u, 1, 0), e);   // the freed one again

        // A DMA copy of 3 argument words {dst, src, len}.
        static UB src[256] __attribute__((aligned(32))), dst[256] __attribute__((aligned(32)));
        for (int i = 0; i < 256; i++)
            src[i] = static_cast<UB>(i * 3);
        std::memset(dst, 0, sizeof dst);
        const UW args[3] = {addr(dst), addr(src), 256};
        EXPECT_EQ(VQP_system_cmd(0xb0001094u, addr(args), 0), 0);
        EXPECT_EQ(std::memcmp(src, dst, 256), 0);

        // File services on a slot without a card: they answer with a failure of their own.
        EXPECT_LT(VQP_system_cmd(0xb0001073u, 'D', 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001088u, 3, 0), 0);   // not FAT32: nothing to sync
        EXPECT_EQ(VQP_system_cmd(0xb0001085u, 0, 0), 0);   // a null file: nothing to link
        EXPECT_LT(VQP_system_cmd(0xb0001120u, addr("d:\\nosuch.bin"), 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001099u, 0, 0), -1);
    });
    EXPECT_NE(out.find("mw_fsi_sync(): NOT FAT32. fsi_sync() were not executed."), std::string::npos) << out;
    EXPECT_NE(out.find("mw_dump_dsp_log: No DSP driver log was registered."), std::string::npos);
    // Every other service was there.
    EXPECT_EQ(out.find("was registered."), out.find("No DSP driver log was registered.") + 18);
}

}  // namespace
