// The mass-storage drives' board for the USB tests and the benchmark: a FAT card image (mkfs.fat,
// mcopy) behind the card manager's slot 3, mounted as D:, the USB start-up, and ZELV_USB
// registered as the application registers it; the PC's side is the scripted bulk-only host.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "bot_host.h"

#include "fatkit/kit.h"
#include <prfile2.h>
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "testsupport/temp_dir.h"
#include "usb/msc.h"
#include "usb/usb_class.h"
#include "usb/usb_mw.h"
#include "usb/uavc.h"
#include "usb/uvc_desc.h"

namespace usbtest {
namespace {

int card_fd = -1;
bool card_in = true;
int card_status(scardmgr_status *s) {
    *s = scardmgr_status{};
    s->present = card_in ? 1 : 0;
    s->media_flags = 1;
    s->fs_type = 0x06;
    s->sector_size = 512;
    s->total_sectors = UW(lseek(card_fd, 0, SEEK_END) / 512);
    return 0;
}
int card_read(void *buf, UW start, UW count) {
    return pread(card_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
uint32_t card_write_ms = 0;   // virtual time a card write takes (a slow card)
int card_write(const void *buf, UW start, UW count) {
    if (card_write_ms) dly_tsk(card_write_ms);
    return pwrite(card_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}

int usb_cmd(uint32_t cmd, uint32_t p1 = 0, uint32_t p2 = 0) { return VQP_usb_cmd(cmd, p1, p2); }

bool camera_opens(const char *path) {
    ff_file *f = ff_fopen(path, "rb");
    if (!f) return false;
    ff_fclose(f);
    return true;
}

class Drive : public BotHost {
protected:
    testsupport::temp_dir dir{"usb_drive_"};
    std::string img = dir / "card.img";
    fatkit::file_disk disk;
    scardmgr_drv drv{};

    void SetUp() override {
        BotHost::SetUp();
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        fatkit::kit_reset();
        card_in = true;
        card_write_ms = 0;
    }
    void TearDown() override {
        BotHost::TearDown();
        if (card_fd >= 0) close(card_fd);
        card_fd = -1;
    }

    // A FAT card with one file, as a user would make it.
    void make_card(unsigned kb) {
        ASSERT_EQ(sh("mkfs.fat -C -n ZELVCARD " + img + " " + std::to_string(kb)), 0);
        write_file(dir / "note.txt", bytes{'d', 'a', 's', 'h', 'c', 'a', 'm', '\n'});
        ASSERT_EQ(sh("mcopy -i " + img + " " + (dir / "note.txt") + " ::NOTE.TXT"), 0);
        card_fd = open(img.c_str(), O_RDWR);
        ASSERT_GE(card_fd, 0);
    }

    // In the scenario task: the board with the USB start-up, the card manager with the card in
    // slot 3 mounted as D:, and ZELV_USB registered by the application's command.
    void board_up() {
        periphtest::board_init();
        udc_set_reg_base(UDC_BASE);
        udc_register_event_table(event_table);
        ASSERT_EQ(usb_cable_detect_init(), 0);
        drv = scardmgr_drv{};
        drv.status = card_status;
        drv.read_sectors = card_read;
        drv.write_sectors = card_write;
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        ASSERT_EQ(pf_init_prfile2(), 0);
        ASSERT_EQ(fatkit::file_disk_open(&disk, img, false, 'D'), 0);
        PF_DRV_TBL *list[] = {&disk.drv, nullptr};
        ASSERT_EQ(pf_attach(list), 0);
        ASSERT_EQ(ff_init(), 0);
        ASSERT_EQ(scardmgr_mount(3), 0);
        ASSERT_TRUE(camera_opens("D:\\NOTE.TXT"));
        mw_registry_reset();
        ASSERT_GE(VQP_system_cmd(USB_MW_REGISTER_CMD, UW(uintptr_t(zelv_usb_ops())), 0), 0);
    }

    // In the scenario task: the board up, the mass-storage class started and the host served on
    // `sock` for a PC's tool, plugged at high speed and enumerated.
    void drive_on_socket(const std::string &sock) {
        ASSERT_NO_FATAL_FAILURE(board_up());
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
    }

    uint32_t card_sectors() const { return uint32_t(lseek(card_fd, 0, SEEK_END) / 512); }

    bytes capacity_of(uint8_t lun = 0) {
        const cmd_result r = command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true, {}, lun);
        EXPECT_EQ(r.csw.status, 0);
        return r.in;
    }
};

}  // namespace
}  // namespace usbtest
