// The USB download mode command on the camera's own NAND chip: the main firmware, on the chip of
// a simulated camera's state folder, writes the boot loader's usbdl_mode through ZELV_USB; the
// camera reset with the cable in then enters the boot loader's USB download in that mode, where
// before the command it booted the firmware.
#include <gtest/gtest.h>

#include <string.h>

#include "host_tools.h"
#include "nand_fixture.h"

#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "storage/smedia.h"
#include "usb/usb_mw.h"

namespace {

class UsbdlMode : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"usbdl_mode_"};
    std::string dir = tmp.path();

    // The camera powered on from the state folder, the cable put in a host once it is up and the
    // camera reset, for a few seconds of virtual time; what its console printed.
    std::string reset_with_cable(int *st, size_t *reset) {
        const std::string o = hosttools::sh("cd '" + dir + "' && printf '@sim usb plug high\\n@sim reset\\n' | timeout 120 '" ZQ4SIM_PATH
                             "' --fast --run-for 6s --state state 2>&1", st);
        *reset = o.find("zq4sim: on-chip ROM", o.find("the boot loader started the main firmware"));
        return o;
    }
};

TEST_F(UsbdlMode, WrittenByTheFirmwareAndTakenByTheBootLoaderAtTheNextReset) {
    int st = -1;
    size_t reset = 0;
    const std::string first = reset_with_cable(&st, &reset);
    ASSERT_EQ(st, 0) << first;
    if (first.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << first.substr(0, first.find('\n'));
    ASSERT_NE(reset, std::string::npos) << first;
    EXPECT_EQ(first.find("Entered USB download mode"), std::string::npos) << first;
    EXPECT_NE(first.find("the boot loader started the main firmware", reset), std::string::npos) << first;

    // The firmware's side on the same chip, the application's command played by the test.
    ASSERT_EQ(soc::nand_attach(dir + "/state/nand.img"), "");
    static UB before[PTB_SIZE], after[PTB_SIZE];
    int result = -1;
    start([&] {
        ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
        ASSERT_EQ(flash_host_init(), 0);
        ASSERT_EQ(flprog_get_ptb(before), 0);
        mw_registry_reset();
        zelv_usb_reset();
        ASSERT_GE(VQP_system_cmd(USB_MW_REGISTER_CMD, UW(uintptr_t(zelv_usb_ops())), 0), 0);
        result = VQP_usb_cmd(USB_CMD_SET_USBDL_MODE, 0x107, 0);   // the low byte is the mode
        ASSERT_EQ(flprog_get_ptb(after), 0);
    });
    run_ms(60000);
    ASSERT_EQ(soc::nand_attach(""), "");
    EXPECT_EQ(result, 0);
    constexpr size_t at = offsetof(ptb_table, env) + offsetof(ptb_env, usbdl_mode);
    EXPECT_EQ(before[at], 0);
    EXPECT_EQ(after[at], 7);
    after[at] = before[at];
    EXPECT_EQ(memcmp(before, after, sizeof(ptb_table)), 0) << "only usbdl_mode changed";

    size_t at_reset = 0;
    const std::string second = reset_with_cable(&st, &at_reset);
    EXPECT_EQ(st, 0) << second;
    ASSERT_NE(at_reset, std::string::npos) << second;
    EXPECT_EQ(second.find("Entered USB download mode"), second.find("Entered USB download mode", at_reset)) << "not without the cable";
    EXPECT_NE(second.find("Entered USB download mode (07)...\r\n", at_reset), std::string::npos) << second;
    EXPECT_EQ(second.find("the boot loader started the main firmware", at_reset), std::string::npos) << second;
}

}  // namespace
