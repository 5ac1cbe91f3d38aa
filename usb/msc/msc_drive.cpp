// The mass-storage drives over the card manager: the drive records, the mount table, the
// logical units handed to the kit's mass-storage class and the rule that a medium is either the
// PC's or the camera's file system's, never both.
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "usb/msc.h"
#include "usb/udc.h"
#include "usb/usb_class.h"
#include "usbkit.h"

namespace {

constexpr int romfs_slot = 25;
constexpr uint8_t default_mounts[] = {2, 3};

struct drive_rec {
    uint32_t flags;
    uint32_t options;
};

struct msc_state {
    drive_rec drive[MSC_DRIVES];
    bool locked;
    uint32_t count;
    uint8_t list[MSC_DRIVES];   // mounted drives in mount order; logical unit n is list[n]
    ID sem;
    bool luns[MSC_DRIVES];      // logical unit n attached
    bool chosen;                // the application set the mount table since the last class finish
} s = [] {
    msc_state v{};
    for (drive_rec &d : v.drive) d.options = MSC_OPTION_DEFAULT;
    return v;
}();

int slot_of(uint32_t drive) { return drive == MSC_DRIVES - 1 ? romfs_slot : int(drive); }

int position(uint32_t drive)
{
    for (uint32_t i = 0; i < s.count; i++)
        if (s.list[i] == drive) return int(i);
    return -1;
}

bool usable(uint32_t drive)
{
    return drive < MSC_DRIVES && (s.drive[drive].flags & MSC_DRIVE_PRESENT) && !(s.drive[drive].flags & MSC_DRIVE_HELD);
}

bool medium_present(int slot)
{
    scardmgr_status st{};
    return scardmgr_get_status(slot, &st) == 0 && st.present;
}

uint32_t capacity(int slot)
{
    scardmgr_status st{};
    return scardmgr_get_status(slot, &st) == 0 && st.present ? st.total_sectors : 0;
}

// ---- the kit's callbacks, by logical unit ----
int lun_read(uint32_t lun, void *buf, uint32_t sector, uint32_t count)
{
    return lun < s.count && msc_drive_read(s.list[lun], buf, sector, count) >= 0 ? 0 : -1;
}
int lun_write(uint32_t lun, const void *buf, uint32_t sector, uint32_t count)
{
    return lun < s.count && msc_drive_write(s.list[lun], buf, sector, count) >= 0 ? 0 : -1;
}
int lun_medium(uint32_t lun) { return lun < s.count && usable(s.list[lun]) ? 1 : 0; }
const usbkit_msc_lun_ops lun_ops = {.read = lun_read, .write = lun_write, .medium = lun_medium};

// ---- the mass-storage descriptor block ----
constexpr uint16_t msc_product_id = 0x1000;
uint8_t device_desc[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, uint8_t(USB_VENDOR_ID), uint8_t(USB_VENDOR_ID >> 8),
                           uint8_t(msc_product_id), uint8_t(msc_product_id >> 8), 0x00, 0x01, 0, 0, 0, 1};
const uint8_t qualifier_desc[10] = {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
// One bulk-only SCSI interface with its two bulk endpoints (0x81 IN, 0x01 OUT).
#define MSC_CONFIG(mps_lo, mps_hi) \
    {9, 2, 32, 0, 1, 1, 0, 0xc0, 50, 9, 4, 0, 0, 2, 0x08, 0x06, 0x50, 0, \
     7, 5, 0x81, 0x02, mps_lo, mps_hi, 0, 7, 5, 0x01, 0x02, mps_lo, mps_hi, 0}
uint8_t config_hs[32] = MSC_CONFIG(0x00, 0x02);
uint8_t config_fs[32] = MSC_CONFIG(64, 0);
#undef MSC_CONFIG
usb_desc_block block;

void block_init()
{
    block.device = device_desc;
    block.config_hs = config_hs;
    block.config_fs = config_fs;
    block.table[USBKIT_DESC_DEVICE] = {device_desc, sizeof device_desc};
    block.table[USBKIT_DESC_CONFIG_HS] = {config_hs, sizeof config_hs};
    block.table[USBKIT_DESC_CONFIG_FS] = {config_fs, sizeof config_fs};
    block.table[USBKIT_DESC_QUALIFIER] = {qualifier_desc, sizeof qualifier_desc};
}

// A drive's option bits as the kit's unit takes them: bit 1 removable medium (the default), bit 0
// write protected, bit 2 passed as it is.
uint32_t kit_options(uint32_t options)
{
    return ((options >> 1) & 1u) | ((options & 1u) << 1) | (options & 4u);
}

// The PC takes the medium: its volume leaves the camera's file system and the card manager keeps
// it out (the camera's file calls fail, a card inserted meanwhile is not mounted) until the
// medium is handed back.
void unmount_from_camera(uint32_t drive)
{
    scardmgr_hold(slot_of(drive), 1);
}

void return_to_camera(uint32_t drive)
{
    scardmgr_hold(slot_of(drive), 0);
    if (medium_present(slot_of(drive))) scardmgr_mount(slot_of(drive));
}

}  // namespace

extern "C" int msc_drive_slot(uint32_t drive) { return drive < MSC_DRIVES ? slot_of(drive) : -1; }
extern "C" uint32_t msc_drive_flags(uint32_t drive) { return drive < MSC_DRIVES ? s.drive[drive].flags : 0; }

extern "C" int msc_drive_mount(uint32_t drive)
{
    if (s.locked) {
        log_printf("[msc] mount table is locked...");
        return -1;
    }
    if (s.count >= MSC_DRIVES) {
        log_printf("[msc] mount table is full...");
        return -1;
    }
    scardmgr_slot_info info{};
    if (drive >= MSC_DRIVES || scardmgr_get_slot_info(slot_of(drive), &info) != 0) {
        log_printf("[msc] drive %d is not valid...", int(drive));
        return -1;
    }
    if (position(drive) >= 0) {
        log_printf("[msc] drive %d has mounted...", int(drive));
        return -1;
    }
    s.list[s.count++] = uint8_t(drive);
    s.chosen = true;
    return 0;
}

extern "C" int msc_drive_unmount(uint32_t drive)
{
    if (s.locked) {
        log_printf("[msc] mount table is locked...");
        return -1;
    }
    const int at = position(drive);
    if (at < 0) {
        log_printf("[msc] drive %d is not mounted...", int(drive));
        return -1;
    }
    memmove(&s.list[at], &s.list[at + 1], s.count - uint32_t(at) - 1);
    s.count--;
    s.chosen = true;
    return 0;
}

extern "C" int msc_drive_is_mounted(uint32_t drive) { return position(drive) >= 0 ? 1 : 0; }

extern "C" int msc_mount_table_clear(void)
{
    if (s.locked) {
        log_printf("[msc] mount table is locked...");
        return -1;
    }
    s.count = 0;
    s.chosen = true;
    return 0;
}

extern "C" uint32_t msc_mounted_mask(void)
{
    uint32_t m = 0;
    for (uint32_t i = 0; i < s.count; i++) m |= 1u << s.list[i];
    return m;
}

extern "C" int msc_drive_read(uint32_t drive, void *buf, uint32_t sector, uint32_t count)
{
    if (!usable(drive)) return -1;
    return scardmgr_read_sectors(slot_of(drive), buf, sector, count);
}

extern "C" int msc_drive_write(uint32_t drive, const void *buf, uint32_t sector, uint32_t count)
{
    if (!usable(drive)) return -1;
    return scardmgr_write_sectors(slot_of(drive), buf, sector, count);
}

extern "C" int msc_drive_get_status(uint32_t drive, scardmgr_status *out)
{
    if (drive >= MSC_DRIVES || !out) return -1;
    memset(out, 0, sizeof *out);
    if (!usable(drive)) return -1;
    return scardmgr_get_status(slot_of(drive), out);
}

extern "C" void msc_lock(void)
{
    if (s.sem > 0) wai_sem(s.sem);
}
extern "C" void msc_unlock(void)
{
    if (s.sem > 0) sig_sem(s.sem);
}

extern "C" int msc_drive_set_held(uint32_t drive, int held)
{
    if (drive >= MSC_DRIVES) return -1;
    msc_lock();
    drive_rec &d = s.drive[drive];
    int r = 0;
    if (held) {
        d.flags |= MSC_DRIVE_HELD;
        scardmgr_hold(slot_of(drive), 0);
        if (d.flags & MSC_DRIVE_PRESENT) r = scardmgr_mount(slot_of(drive));
    } else {
        d.flags &= ~MSC_DRIVE_HELD;
        // Kept from the camera only while the PC sees the drive: the class finish hands back
        // what it listed.
        if (s.locked && position(drive) >= 0) r = scardmgr_hold(slot_of(drive), 1);
        else if (d.flags & MSC_DRIVE_PRESENT) r = scardmgr_unmount(slot_of(drive));
    }
    msc_unlock();
    return r;
}

extern "C" int msc_drive_set_option(uint32_t drive, uint32_t bit, int value)
{
    if (drive >= MSC_DRIVES || bit > 2) return -1;
    s.drive[drive].options = value ? s.drive[drive].options | (1u << bit) : s.drive[drive].options & ~(1u << bit);
    return 0;
}

extern "C" int msc_drive_set_flag(uint32_t drive, uint32_t bit, int value)
{
    if (drive >= MSC_DRIVES || bit > 2) return -1;
    s.drive[drive].flags = value ? s.drive[drive].flags | (1u << bit) : s.drive[drive].flags & ~(1u << bit);
    return 0;
}

extern "C" uint32_t msc_drive_get_state(uint32_t drive, uint8_t identity[8])
{
    if (identity) memset(identity, 0, 8);
    if (drive >= MSC_DRIVES) return 0;
    const char *strings[4] = {};
    if (identity && usb_drive_strings_get(drive, strings) == 0 && strings[0])
        strncpy(reinterpret_cast<char *>(identity), strings[0], 8);
    return s.drive[drive].flags;
}

extern "C" void msc_card_event(int slot, int event)
{
    for (uint32_t lun = 0; lun < s.count; lun++) {
        const uint32_t drive = s.list[lun];
        if (slot_of(drive) != slot) continue;
        drive_rec &d = s.drive[drive];
        if (event == SCARDMGR_EV_READY) {
            d.flags |= MSC_DRIVE_PRESENT;
            if (!(d.flags & MSC_DRIVE_HELD)) unmount_from_camera(drive);
            // The PC must not keep what it cached of the card before: the unit reports the change.
            if (s.luns[lun]) usbkit_msc_medium_changed(lun, capacity(slot));
        } else if (event == SCARDMGR_EV_GONE) {
            d.flags &= ~MSC_DRIVE_PRESENT;
        }
    }
}

extern "C" void msc_luns_configure(const uint8_t *list, uint32_t count)
{
    for (uint32_t lun = 0; lun < count; lun++) {
        const uint32_t drive = list[lun];
        scardmgr_slot_info info{};
        const char *strings[4] = {};
        if (scardmgr_get_slot_info(slot_of(drive), &info) != 0 || usb_drive_strings_get(drive, strings) != 0) {
            log_printf("[msc] fail to mount %d...", int(drive));
            continue;
        }
        unmount_from_camera(drive);
        const usbkit_msc_lun unit = {
            .sectors = capacity(slot_of(drive)),
            .vendor = strings[0] ? strings[0] : "Zelvarin",
            .product = strings[1] ? strings[1] : info.name,
            .revision = strings[2] ? strings[2] : "1.00",
            .options = kit_options(s.drive[drive].options),
        };
        if (usbkit_msc_attach_lun(lun, &unit) == 0) s.luns[lun] = true;
    }
}

extern "C" int msc_class_kit_start(void)
{
    block_init();
    usb_desc_reset(USB_CLASS_MSC, &block);
    device_desc[8] = uint8_t(usb_vendor_id), device_desc[9] = uint8_t(usb_vendor_id >> 8);
    device_desc[10] = uint8_t(msc_product_id), device_desc[11] = uint8_t(msc_product_id >> 8);
    if (usb_desc_set_of(USB_CLASS_MSC)) usb_desc_apply(USB_CLASS_MSC, &block);
    if (usbkit_msc_init(&lun_ops) != 0 || usbkit_msc_start(block.table) != 0) return -1;
    return usbkit_class_manager_start();
}

extern "C" int msc_class_kit_stop(void) { return usbkit_msc_stop(); }

extern "C" int msc_class_start(void)
{
    if (s.sem <= 0) {
        const T_CSEM c{TA_TPRI, 1, 1};
        const ER_ID id = acre_sem(&c);
        if (id > 0) s.sem = id;
    }
    for (uint32_t drive = 0; drive < MSC_DRIVES; drive++) {
        s.drive[drive].flags = medium_present(slot_of(drive)) ? MSC_DRIVE_PRESENT : 0;
    }
    scardmgr_register_handler(msc_card_event);
    usbkit_msc_clear_luns();
    for (bool &l : s.luns) l = false;
    // The default drives only when the application chose no units itself (an empty table it
    // cleared is its choice too: the class then runs without a unit).
    if (!s.chosen) {
        s.count = 0;
        for (uint8_t d : default_mounts) msc_drive_mount(d);
        s.chosen = false;
    }
    s.locked = true;
    msc_luns_configure(s.list, s.count);
    return msc_class_kit_start();
}

extern "C" void msc_media_return(void)
{
    for (uint32_t lun = 0; lun < s.count; lun++) {
        const uint32_t drive = s.list[lun];
        if (s.luns[lun]) usbkit_msc_detach_lun(lun);
        s.luns[lun] = false;
        return_to_camera(drive);
    }
}

extern "C" int msc_class_finish(void)
{
    msc_class_kit_stop();
    msc_media_return();
    usbkit_msc_clear_luns();
    scardmgr_unregister_handler(msc_card_event);
    if (s.sem > 0) del_sem(s.sem);
    s.sem = 0;
    s.locked = false;
    s.chosen = false;
    return 0;
}

extern "C" void msc_scardmgr_sync(uint32_t)
{
    log_printf("[usb] msc_scardmgr_sync is obselete...");
}
