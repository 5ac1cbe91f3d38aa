// The card manager's insertion sequence (status, NAND size, format, first write access,
// mandatory folders, root, identity, fragmentation), the root set-up with its first-access test,
// formatting and the format checks. Run in the asynchronous operation manager's task.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <sd/sdmmc.h>
#include <storage/ff.h>
#include <storage/fsutil.h>
#include <storage/mwfio.h>

#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "app_card_local.h"

using namespace appcard;

namespace {

// Takes a card from its insertion message to being the active card and the root. app_card_insert
// brackets the run with the inserting flag while insert_steps works through the stages and may
// stop early: a negative result is a failure, 1 means that another card outranks this one. On the
// way card_set_root runs the write test, checks the folders and hands the drive to the system.
// Format, root and folder problems are left in the card's record, where app_card_status_check
// turns them into codes. app_card_format and card_check_format_param stand apart from that
// sequence.
constexpr UB supported_types[] = {0x01, 0x04, 0x05, 0x06, 0x07, 0x0b, 0x0c, 0x0e, 0x0f};
constexpr const char *mandatory_folders[] = {"DCIM", "MP_ROOT", "MISC", "MSSONY", "ORDER"};
constexpr UW SECTOR = 512;
constexpr UW MBR_TYPE_OFFSET = 450;   // the first partition entry's type byte
constexpr UW FAT_CACHE_BOOST = 8;
constexpr UW TEST_CHUNK = 4096;
constexpr UW TEST_FREE_KB_MIN = 128;
constexpr UB EXFAT_KIT_TYPE = 64;     // the kit's fat_type of an exFAT volume
constexpr UW VOLCFG_TEST_MODE = 0x01u;
constexpr UB CARD_TYPE_FAT32_SPC64 = 5;
constexpr UB CARD_TYPE_EXFAT = 7;
constexpr int IDENTITY_CARDS[] = {0, 2, 3};

const UB zeros[TEST_CHUNK] = {};

bool supported(int type)
{
    for (UB t : supported_types)
        if (type == t)
            return true;
    return false;
}

// A sector 0 that holds a boot sector itself (a card without a partition table).
bool is_boot_sector(const UB *b)
{
    // A FAT boot sector begins with a jump instruction, 0xeb or 0xe9, and ends in 0x55 0xaa just
    // as a partition table does, so the signature alone cannot tell them apart.
    return memcmp(b + 3, "EXFAT   ", 8) == 0 || b[0] == 0xeb || b[0] == 0xe9;
}

// "X:\NAME" for a drive, refused when it does not fit.
bool drive_path(char *out, size_t size, char drive, const char *name)
{
    const int n = snprintf(out, size, "%c:\\%s", drive, name);
    return n > 0 && static_cast<size_t>(n) < size;
}

int first_access_test(int slot, int index)
{
    const char drive = letter_of(slot);
    fs_fsi_enable(slot, 0);
    log_printf("[RiviZoz - Card] <card_1st_access_test> start: slot = %d", slot);
    PF_VOLCFG cfg;
    memset(&cfg, 0, sizeof cfg);
    ff_get_volcfg(drive, &cfg);
    cfg.volume_config |= VOLCFG_TEST_MODE;
    // ff_getdev runs with a FAT buffer eight times its configured size, and the size is put back
    // before the result is looked at, so the early return leaves it restored too: 32 becomes 256
    // and then 32 again.
    cfg.fat_buff_size *= FAT_CACHE_BOOST;
    ff_set_volcfg(drive, &cfg);
    ff_devinfo dev;
    const int dr = ff_getdev(drive, &dev);
    cfg.fat_buff_size /= FAT_CACHE_BOOST;
    ff_set_volcfg(drive, &cfg);
    if (dr != 0) {
        log_printf("drive is not valid");
        return -1;
    }
    const bool protect = app_card_status[index].write_protect != 0;
    // Exactly large enough: a drive letter, colon, backslash and .zzz make 7 characters, plus the
    // terminator. A longer test name needs a larger buffer, as the result of drive_path is not
    // looked at here.
    char path[8];
    drive_path(path, sizeof path, drive, ".zzz");
    ff_file *f = ff_fopen(path, "w+");
    if (!f) {
        log_printf("fopen %s error, %d", path, ff_get_errnum());
        return protect ? 0 : -6;
    }
    UW written = 0;
    while (written < APP_CARD_TEST_BYTES) {
        const UW n = ff_fwrite(zeros, 1, TEST_CHUNK, f);
        written += n;
        if (n != TEST_CHUNK)
            break;
    }
    int r = 0;
    if (written < APP_CARD_TEST_BYTES) {
        log_printf("fwrite fail %d", static_cast<int>(written));
        // A short write is a fault only if space was left. The figure is taken while the partial
        // file is still there, so a card that simply filled up shows less than 128 KB and passes.
        if (!protect && fs_get_free_space_kb(drive) >= TEST_FREE_KB_MIN)
            r = -2;
    }
    ff_fclose(f);
    const int rm = ff_remove(path);
    if (rm != 0)
        log_printf("ffremove fail %d", rm);
    return r;
}

// The mandatory folder names must be folders where they exist: 0, or -1 with folder_error.
int check_folders(int slot, int index)
{
    app_card_status_rec &s = app_card_status[index];
    s.errors &= static_cast<UB>(~APP_CARD_E_FOLDER);
    for (UW i = 0; i < sizeof mandatory_folders / sizeof mandatory_folders[0]; i++) {
        char path[16];
        if (!drive_path(path, sizeof path, letter_of(slot), mandatory_folders[i]))
            continue;
        ff_stat st;
        if (ff_fstat(path, &st) != 0 || (st.attr & FF_ATTR_DIR))
            continue;
        s.errors |= APP_CARD_E_FOLDER;
        log_printf_color(1, "FORMAT ERROR: Mandatory Folder checking fail.%d", static_cast<int>(i));
        return -1;
    }
    return 0;
}

void check_identity(int index, const scardmgr_status &st)
{
    bool known_card = false;
    for (int c : IDENTITY_CARDS) known_card |= c == index;
    if (!known_card || !st.cid)
        return;
    const sdmmc_cid *cid = static_cast<const sdmmc_cid *>(st.cid);
    app_card_identity &id = app_card_mgr.ids[index];
    app_card_status_rec &s = app_card_status[index];
    // The identities outlive the status record, so a card pulled and put back is recognised. The
    // first card seen at an index counts as changed, since known is still 0.
    if (id.known && id.oid == cid->oid && id.serial == cid->psn) {
        s.flags &= static_cast<UB>(~APP_CARD_F_ID_CHANGED);
        return;
    }
    s.flags |= APP_CARD_F_ID_CHANGED;
    id.known = 1;
    id.oid = cid->oid;
    id.serial = cid->psn;
}

int card_gone(int slot)
{
    scardmgr_status st;
    return !read_status(slot, &st) || !st.present;
}

int insert_steps(int slot, int index)
{
    if (index < 0) {
        log_printf("[RiviZoz - Card] No such card");
        return -1;
    }
    if (active_card_status.active == index) {
        log_printf("[RiviZoz - Card] Card already inserted");
        return 0;
    }
    log_printf("[RiviZoz - Card] <app_card_insert> status init stage start");
    scardmgr_status st;
    if (!read_status(slot, &st) || !st.present) {
        log_printf("[RiviZoz - Card] Card removed during card insert operation");
        clear(index);
        return -1;
    }
    app_card_status_rec &s = app_card_status[index];
    if (!(st.media_flags & 1u)) {
        log_printf("[RiviZoz - Card] It is not a memory card");
        clear(index);
        return -3;
    }
    if (st.fs_type == APP_CARD_FMT_NOT_READY) {
        log_printf("[RiviZoz - Card] Card init not ready");
        s.flags |= APP_CARD_F_PRESENT;
        return -4;
    }
    if (index == APP_CARD_NAND) {
        log_printf("[RiviZoz - Card] Check NAND storage");
        if (!app_card_nand_big_enough())
            return -2;
        if (st.fs_type == APP_CARD_FMT_NONE) {
            log_printf("[RiviZoz - Card] Format nand storage");
            ff_format('A', "FAT16,spc=64");
            read_status(slot, &st);
        }
    }
    // Has to come before app_card_find_next, which considers only cards marked present and would
    // otherwise pass over this one.
    s.flags |= APP_CARD_F_PRESENT | APP_CARD_F_STATUS_INIT;
    s.format = static_cast<B>(st.fs_type);
    s.write_protect = st.write_protected;
    log_printf("[RiviZoz - Card] <app_card_insert> status init stage end");

    // The card goes on only if it is the first present one and no lower index is active. Slot 4 is
    // index 2: with slot 3 also present, app_card_find_next gives 3 and the result is 1. The card
    // stays marked present, so a later search can find it once the other has gone.
    if (app_card_find_next() != slot ||
        (active_card_status.active != APP_CARD_NONE && active_card_status.active < index)) {
        log_printf("[RiviZoz - Card] Lower priority card");
        return 1;
    }
    log_printf("Insert drive %c", letter_of(slot));
    if (index == 0 || index == 2)
        cardv_card_inserted = 1;
    const bool nand_active = app_pref && app_pref[PREF_NAND_ACTIVE];
    // Set before the format tests, so that an unformatted or unsupported card is already the
    // active one and app_card_status_check can say what is wrong with it. With PREF_NAND_ACTIVE
    // set the NAND takes the place, whichever card came in.
    active_card_status.active = static_cast<UB>(nand_active ? APP_CARD_NAND : index);

    if (st.fs_type == APP_CARD_FMT_INIT_FAILED) {
        log_printf("[RiviZoz - Card] Card initialization failed: card_status.format = %d", static_cast<int>(st.fs_type));
        s.errors |= APP_CARD_E_FORMAT;
        return -5;
    }
    if (st.fs_type == APP_CARD_FMT_NONE) {
        log_printf("[RiviZoz - Card] Unformatted card: slot = %d", slot);
        s.errors |= APP_CARD_E_FORMAT;
        return -5;
    }
    if (check_format_type(slot, st) != 0) {
        s.format = APP_CARD_FMT_UNSUPPORTED;
        s.errors |= APP_CARD_E_FORMAT;
        return -5;
    }

    const int root_slot = nand_active ? app_card_get_slot(APP_CARD_NAND) : slot;
    lib_set_dcf_drive(letter_of(root_slot));
    app_card_set_root_slot(root_slot);
    if (card_set_root(root_slot) < 0) {
        s.errors |= APP_CARD_E_ROOT;
        return -6;
    }
    s.errors &= static_cast<UB>(~APP_CARD_E_ROOT);
    lib_format_cmd_110c(APP_CARD_MEDIA_IMAGE);
    if (lib_dcf_mode() == 1)
        check_identity(index, st);
    if (index != APP_CARD_NAND)
        app_card_check_fragment();
    ff_devinfo dev;
    if (ff_getdev(letter_of(slot), &dev) != 0) {
        log_printf("[RiviZoz - Card] ff_get_dev fail");
        if (card_gone(slot)) {
            log_printf("[RiviZoz - Card] Card Removed during card insert");
            clear(index);
            return -1;
        }
    }
    return 0;
}

}  // namespace

namespace appcard {

int check_format_type(int slot, const scardmgr_status &st)
{
    int type = st.fs_type;
    // The storage layer reports the volume's own type; a card with a partition table is
    // judged by the type its table gives the partition.
    UB sector[SECTOR];
    // A failed read, a missing signature or a boot sector leaves the volume's own type in force.
    // With a partition table, 0x0c in the type byte gives 0 and 0x83 gives -3. A type of 0 or less
    // from the storage layer gives -3 without a read.
    if (type > 0 && scardmgr_read_sectors(slot, sector, 0, 1) == 0 && sector[510] == 0x55 && sector[511] == 0xaa &&
        !is_boot_sector(sector))
        type = sector[MBR_TYPE_OFFSET];
    const int r = type > 0 && supported(type) ? 0 : -3;
    log_printf("[RiviZoz - Card] <card_check_format_type> rval = %d", r);
    return r;
}

}  // namespace appcard

extern "C" int card_set_root(int slot)
{
    log_printf_color(4, "[RiviZoz - Card] <card_set_root> start: slot = %d", slot);
    const int index = index_of(slot);
    if (index < 0)
        return -1;
    app_card_status_rec &s = app_card_status[index];
    int test = 0;
    // The write test is skipped once the card has passed; the flag lasts until clear wipes the
    // record.
    if (!(s.flags & APP_CARD_F_TESTED)) {
        test = first_access_test(slot, index);
        // A card that fails its write test does not become the root.
        if (test < 0)
            return test;
    }
    // A folder error does not keep the card from becoming the root, but it keeps APP_CARD_F_TESTED
    // from being set in this call, so a card not yet marked is tested again next time.
    if (lib_dcf_mode() == 1 && check_folders(slot, index) < 0)
        test = -1;
    if (test >= 0) {
        log_printf_color(4, "[RiviZoz - Card] <card_1st_access_test> end: rval = %d", test);
        s.flags |= APP_CARD_F_TESTED;
    }
    const char root[3] = {letter_of(slot), ':', 0};
    const int r = app_sys_set_root(root);
    if (r == -1 || r == -2) {
        log_printf("*************** Set root Fail **************");
        return -2;
    }
    lib_playlist_set_root(root[0]);
    log_printf("[RiviZoz - Card] <card_set_root> end: rval = %d", 0);
    return 0;
}

extern "C" int app_card_insert(int slot)
{
    log_printf_color(4, "[RiviZoz - Card] <app_card_insert> start: slot = %d", slot);
    // insert_steps has many exits, so the flag is set and dropped here, around the call. A return
    // added between the two would leave app_card_get_insert_state at 1.
    app_card_mgr.inserting = 1;
    const int index = app_card_slot_to_index(slot);
    const int r = insert_steps(slot, index);
    // Storage is deselected, but active keeps the index, which lets a later status check name the
    // fault. A result of 1 is not a failure and changes nothing here.
    if (index >= 0 && active_card_status.active == index && r < 0) {
        log_printf("RiviZoz - Card] Active card insert failed");
        app_sys_select_storage(-1);
    }
    app_card_mgr.inserting = 0;
    log_printf_color(4, "[RiviZoz - Card] <app_card_insert> end: rval = %d", r);
    return r;
}

extern "C" int app_card_format(int slot)
{
    scardmgr_status st;
    memset(&st, 0, sizeof st);
    const int r = scardmgr_get_status(slot, &st);
    if (r < 0 || !st.present || st.write_protected)
        return r < 0 ? r : -1;
    const char drive = letter_of(slot);
    if (drive == 'R')
        return -1;
    log_printf("[RiviZoz - Card] Start formatting %c", drive);
    if (drive == 'U')
        return 0;   // drive U: is left as it is
    return ff_format(drive, st.fs_type == CARD_TYPE_FAT32_SPC64 ? "FAT32,spc=64" : "");
}

extern "C" int card_check_format_param(int slot, char drive)
{
    log_printf_color(4, "[RiviZoz - Card] <card_check_format_param> start: slot = %d", slot);
    scardmgr_status st;
    memset(&st, 0, sizeof st);
    int r;
    ff_devinfo dev;
    if (scardmgr_get_status(slot, &st) < 0) {
        r = -3;
    } else if (ff_getdev(drive, &dev) != 0) {
        r = -2;
    } else if (st.fs_type == CARD_TYPE_EXFAT) {
        r = dev.kit.fat_type == EXFAT_KIT_TYPE ? 0 : -1;
    } else {
        // The size in MB comes from clusters, bytes per sector and sectors per cluster: 61000 *
        // 512 / 1024 * 64 / 1024 gives 1906.
        const uint64_t mb = dev.total_clusters * dev.bps / 1024 * dev.spc / 1024;
        // Above 1024 MB at least 64 sectors per cluster are wanted, so 1906 MB with 64 passes. Up
        // to 1024 MB it must be exactly 32, except below 17 MB, where any value passes.
        const bool right = mb <= 1024 ? (mb < 17 || dev.spc == 32) : dev.spc >= 64;
        r = right ? 0 : -1;
    }
    log_printf("[RiviZoz - Card] <card_check_format_param> end: rval= %d", r);
    return r;
}
