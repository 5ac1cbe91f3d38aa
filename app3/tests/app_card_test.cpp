// The card manager on the SD card model: card images made by mkfs.fat (behind a PC's partition
// table), brought up by the storage start-ups as on the camera, the storage events reaching the
// application queue through the card monitor, and the card judged by fsck.fat afterwards. The
// NAND storage and the slot-8 card are status-only slots of the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <soc/sd.h>
#include <storage/ff.h>
#include <storage/fsutil.h>
#include <storage/scardmgr.h>
#include <storage/storage.h>

#include "board_fixture.h"
#include "fatkit/kit.h"
#include "host_tools.h"
#include "pc_mbr.h"
#include "testsupport/temp_dir.h"

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"

extern "C" int __real_mw_dmf_cmd(uint32_t cmd, const uint32_t *id_param, uint32_t *param);
// The DCF engine is not started here: its drive refresh (the root set-up's) answers 0.
extern "C" int __wrap_mw_dmf_cmd(uint32_t, const uint32_t *, uint32_t *) { return 0; }

namespace {

struct host_msg {
    UW id, p1, p2;
    bool operator==(const host_msg &) const = default;
};

// What reached the application queue since the last call.
std::vector<host_msg> take_msgs()
{
    std::vector<host_msg> v;
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        v.push_back({m->msg_id, m->param[0], m->param[1]});
        mq_msg_rel(m);
        m = nullptr;
    }
    return v;
}

bool has(const std::vector<host_msg> &v, host_msg m)
{
    for (const host_msg &x : v)
        if (x == m) return true;
    return false;
}

int dcf_on() { return 1; }
int lib_ok(char) { return 0; }
int lib_ok_type(UW) { return 0; }
const app_card_lib_ops dcf_ops = {
    .dcf_mode = dcf_on, .itm_enabled = nullptr, .set_dcf_drive = lib_ok, .format_cmd_110c = lib_ok_type,
    .playlist_set_root = lib_ok};
const app_card_lib_ops itm_ops = {
    .dcf_mode = dcf_on, .itm_enabled = dcf_on, .set_dcf_drive = lib_ok, .format_cmd_110c = lib_ok_type,
    .playlist_set_root = lib_ok};

// A status-only slot (the NAND storage, the slot-8 card).
struct fake_slot {
    UW sectors = 0;
    UB present = 1;
    UB protect = 0;
    INT type = 0x06;
    int fd = -1;
    scardmgr_drv drv{};
};
fake_slot &fake(int i)
{
    static fake_slot s[2];
    return s[i];
}
template <int I> int fake_status(scardmgr_status *s)
{
    *s = scardmgr_status{};
    s->present = fake(I).present;
    s->media_flags = 1;
    s->fs_type = fake(I).type;
    s->total_sectors = fake(I).sectors;
    s->sector_size = 512;
    s->write_protected = fake(I).protect;
    return 0;
}
template <int I> int fake_read(void *buf, UW start, UW count)
{
    const ssize_t n = ssize_t(count) * 512;
    return pread64(fake(I).fd, buf, size_t(n), off64_t(start) * 512) == n ? 0 : -1;
}
template <int I> int fake_write(const void *buf, UW start, UW count)
{
    const ssize_t n = ssize_t(count) * 512;
    return pwrite64(fake(I).fd, buf, size_t(n), off64_t(start) * 512) == n ? 0 : -1;
}
template <int I> void register_fake(int slot, UW sectors, INT type, int fd = -1)
{
    fake(I) = fake_slot{};
    fake(I).fd = fd;
    if (fd >= 0) {
        fake(I).drv.read_sectors = fake_read<I>;
        fake(I).drv.write_sectors = fake_write<I>;
    }
    fake(I).sectors = sectors;
    fake(I).type = type;
    fake(I).drv.status = fake_status<I>;
    scardmgr_unregister_slot(slot);
    ASSERT_EQ(scardmgr_register_slot(slot, &fake(I).drv), 0);
}

constexpr UW SD = 3;
constexpr UW MIB = 64;
constexpr UW PART_START = 2048;
constexpr UW INSERTED_SD = HMSG_STORAGE_BASE + (SD << 8) + HMSG_STORAGE_INSERT;
constexpr UW REMOVED_SD = HMSG_STORAGE_BASE + (SD << 8) + HMSG_STORAGE_REMOVE;

UW free_kb(char drive) { return fs_get_free_space_kb(drive); }

class CardMgr : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"appcard"};
    std::string dir = tmp.path();
    std::string logged;

    void SetUp() override
    {
        periphtest::Periph::SetUp();
        fatkit::kit_reset();
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy"}));
    }
    std::string path(const std::string &n) const { return dir + "/" + n; }

    // A 64 MiB card as a PC formats it (partition 1 of `type` from sector 2048); `fat` false
    // leaves it blank, `serial` names the card in its side file.
    std::string card(const std::string &name, bool fat = true, UB type = 0x0c, UW serial = 0)
    {
        const std::string img = path(name);
        EXPECT_TRUE(soc::sd_make_image(img, uint64_t(MIB) << 20));
        if (fat) {
            int st = 0;
            const std::string out = hosttools::sh("mkfs.fat -F 32 --offset=" + std::to_string(PART_START) + " '" + img +
                                                  "' " + std::to_string((MIB - 1) * 1024), &st);
            EXPECT_EQ(st, 0) << out;
            EXPECT_TRUE(cardtest::write_pc_mbr(img, PART_START, (MIB - 1) * 2048, type));
        }
        if (serial) {
            FILE *f = std::fopen((img + ".card").c_str(), "w");
            std::fprintf(f, "serial=%u\n", static_cast<unsigned>(serial));
            std::fclose(f);
        }
        return img;
    }
    static void expect_clean(const std::string &img)
    {
        const std::string vol = img + ".part";
        hosttools::sh("dd if='" + img + "' of='" + vol + "' bs=512 skip=" + std::to_string(PART_START) + " status=none");
        int st = 0;
        const std::string out = hosttools::sh("fsck.fat -n '" + vol + "'", &st);
        EXPECT_EQ(st, 0) << out;
        std::remove(vol.c_str());
    }
    std::string log_text()
    {
        log_flush();
        logged += console->take_output();
        return logged;
    }
    bool logged_has(const std::string &s) { return log_text().find(s) != std::string::npos; }

    // body with `img` in the socket (none: ""), the card manager's monitor registered before the
    // storage start-up (`monitor_late`: once the storage start-up has brought the card up), and
    // the storage events of the start-up taken from the queue (`start_msgs`).
    std::vector<host_msg> start_msgs;
    void boot(const std::string &img, std::function<void()> body, bool monitor_late = false)
    {
        if (!img.empty()) {
            ASSERT_EQ(soc::sd_card_insert(img), "");
        }
        static std::function<void()> b;
        static std::vector<host_msg> *msgs;
        static bool late;
        b = std::move(body);
        msgs = &start_msgs;
        late = monitor_late;
        start([] {
            periphtest::board_init();
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            mw_registry_reset();
            static mw_sys_services svc{};
            svc.free_kb = free_kb;
            mw_sys_register_services(&svc);
            hcm.msgq = mq_cre(HCM_QUEUE_CAPACITY);
            ASSERT_GT(hcm.msgq, 0);
            memset(&app_status, 0, sizeof app_status);
            app_status.busy_slot = APP_BUSY_SLOT_NONE;
            memset(card_init_freespace_flags, 0, sizeof card_init_freespace_flags);
            ASSERT_EQ(scardmgr_init(), 0);
            if (!late) {
                ASSERT_EQ(app_card_init(), 0);
            }
            app_card_set_lib_ops(&dcf_ops);
            ASSERT_EQ(storage_init(), 0);
            ASSERT_GE(fs_init(), 0);
            dly_tsk(3000);
            if (late) {
                ASSERT_EQ(app_card_init(), 0);
                dly_tsk(100);
            }
            *msgs = take_msgs();
            b();
            app_card_set_lib_ops(nullptr);
            mw_sys_register_services(nullptr);
            pf_unmount('D', 1);
        });
        for (int t = 0; t < 600 && !coretest::body_done(); t++) run_ms(1000);
    }
    // The socket changes as a person changes the card, and the card task has seen it.
    static std::vector<host_msg> swap_card(const std::string &img)
    {
        soc::sd_card_eject();
        dly_tsk(2000);
        std::vector<host_msg> v = take_msgs();
        if (!img.empty()) {
            EXPECT_EQ(soc::sd_card_insert(img), "");
            dly_tsk(3000);
            for (const host_msg &m : take_msgs()) v.push_back(m);
        }
        return v;
    }
};

// A formatted FAT32 card: the insertion event reaches the application queue, the insertion
// gives 0 and makes it the active card, the first-access test file is gone afterwards and the
// card is clean; the check waits for the DCF refresh, then says the card is usable.
TEST_F(CardMgr, Fat32CardBecomesTheActiveCard)
{
    const std::string img = card("fat32.img");
    static int inserted, refreshing, usable, space, short_space, zzz, itm_busy, itm_ready;
    boot(img, [] {
        inserted = app_card_insert(SD);
        zzz = [] { ff_stat st; return ff_fstat("D:\\.zzz", &st); }();
        refreshing = app_card_status_check(CARD_CHECK_FORMAT);
        app_card_set_refreshing(0, SD);   // the DCF layer's slot idle
        usable = app_card_status_check(CARD_CHECK_FORMAT);
        space = app_card_status_check(CARD_CHECK_SPACE);
        app_card_set_freespace_min(1u << 20);   // 1 GB wanted
        short_space = app_card_status_check(CARD_CHECK_SPACE);
        app_card_set_lib_ops(&itm_ops);   // with the index database on
        itm_busy = app_card_status_check(CARD_CHECK_FORMAT);
        app_card_set_index_refreshing(0, SD);
        itm_ready = app_card_status_check(CARD_CHECK_FORMAT);
    });
    EXPECT_TRUE(has(start_msgs, {INSERTED_SD, SD, 1})) << log_text();
    EXPECT_EQ(inserted, 0) << log_text();
    EXPECT_EQ(active_card_status.active, APP_CARD_SD);
    EXPECT_EQ(app_card_status[APP_CARD_SD].flags & (APP_CARD_F_PRESENT | APP_CARD_F_STATUS_INIT | APP_CARD_F_TESTED),
              APP_CARD_F_PRESENT | APP_CARD_F_STATUS_INIT | APP_CARD_F_TESTED);
    EXPECT_EQ(app_card_status[APP_CARD_SD].errors, 0);
    EXPECT_EQ(cardv_card_inserted, 1);
    EXPECT_LT(zzz, 0);
    EXPECT_EQ(refreshing, CARD_STATUS_REFRESHING);
    EXPECT_EQ(usable, CARD_STATUS_OK);
    EXPECT_EQ(space, CARD_STATUS_OK);
    EXPECT_EQ(short_space, CARD_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(itm_busy, CARD_STATUS_ITM_REFRESHING);
    EXPECT_EQ(itm_ready, CARD_STATUS_OK);
    EXPECT_TRUE(logged_has("[RiviZoz - Card] <card_1st_access_test> end: rval = 0"));
    EXPECT_TRUE(logged_has("[RiviZoz - Card] <app_card_insert> end: rval = 0"));
    int st = 0;
    const std::string dir = hosttools::sh("mdir -a -i '" + img + "@@1M' ::/", &st);
    EXPECT_EQ(dir.find("zzz"), std::string::npos) << dir;
    expect_clean(img);
}

// Cards that cannot be recorded on: the insertion result and what the check says afterwards.
TEST_F(CardMgr, CardsThatCannotBeRecordedOn)
{
    struct c {
        const char *what;
        bool fat;
        UB type;
        bool protect;
        bool dcim_file;
        int inserted;
        int check;
        UB errors;
    };
    const c cases[] = {
        {"unformatted", false, 0x0c, false, false, -5, CARD_STATUS_UNFORMAT_CARD, APP_CARD_E_FORMAT},
        {"MBR type 0x83", true, 0x83, false, false, -5, CARD_STATUS_INVALID_FORMAT_CARD, APP_CARD_E_FORMAT},
        // The SD socket reads no write-protect switch: the card refuses the writes, and the
        // first-access test fails.
        {"protected in the SD socket", true, 0x0c, true, false, -6, CARD_STATUS_INVALID_CARD, APP_CARD_E_ROOT},
        {"a file named DCIM", true, 0x0c, false, true, 0, CARD_STATUS_ERROR_FORMAT, APP_CARD_E_FOLDER},
    };
    std::vector<std::string> imgs;
    for (const c &k : cases) {
        imgs.push_back(card(std::string("c") + std::to_string(imgs.size()) + ".img", k.fat, k.type));
        if (k.dcim_file) {
            const std::string f = path("DCIM");
            hosttools::sh("echo x > '" + f + "' && mcopy -i '" + imgs.back() + "@@1M' '" + f + "' ::/DCIM");
        }
    }
    static std::vector<int> inserted, checked;
    static std::vector<UB> errors;
    static std::vector<const c *> todo;
    static std::vector<std::string> images;
    inserted.clear();
    checked.clear();
    errors.clear();
    todo.clear();
    for (const c &k : cases) todo.push_back(&k);
    images = imgs;
    boot(imgs[0], [] {
        for (size_t i = 0; i < todo.size(); i++) {
            if (i > 0) {
                app_card_remove(SD);
                soc::sd_card_eject();
                dly_tsk(2000);
                soc::sd_card_protect(false);
                EXPECT_EQ(soc::sd_card_insert(images[i]), "");
                soc::sd_card_protect(todo[i]->protect);
                dly_tsk(3000);
            }
            inserted.push_back(app_card_insert(SD));
            app_card_set_refreshing(0, SD);
            checked.push_back(app_card_status_check(CARD_CHECK_FORMAT));
            errors.push_back(app_card_status[APP_CARD_SD].errors);
        }
    });
    ASSERT_EQ(inserted.size(), std::size(cases)) << log_text();
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(inserted[i], cases[i].inserted) << cases[i].what;
        EXPECT_EQ(checked[i], cases[i].check) << cases[i].what;
        EXPECT_EQ(errors[i] & cases[i].errors, cases[i].errors) << cases[i].what;
    }
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Unformatted card: slot = 3"));
    EXPECT_TRUE(logged_has("[RiviZoz - Card] <card_check_format_type> rval = -3"));
    EXPECT_TRUE(logged_has("FORMAT ERROR: Mandatory Folder checking fail.0"));
    EXPECT_TRUE(logged_has("Card] Active card insert failed"));
    for (size_t i = 1; i < imgs.size(); i++) expect_clean(imgs[i]);
}

// A card without 20 MiB in one run is reported by the space check as too fragmented.
TEST_F(CardMgr, FragmentedCard)
{
    const std::string img = card("frag.img");
    const std::string big = path("big.bin");
    hosttools::sh("truncate -s 46M '" + big + "' && mcopy -i '" + img + "@@1M' '" + big + "' ::/BIG.BIN");
    static int inserted, space, format;
    boot(img, [] {
        inserted = app_card_insert(SD);
        app_card_set_refreshing(0, SD);
        app_card_set_freespace_min(1024);
        space = app_card_status_check(CARD_CHECK_SPACE);
        format = app_card_status_check(CARD_CHECK_FORMAT);
    });
    EXPECT_EQ(inserted, 0) << log_text();
    EXPECT_EQ(space, CARD_STATUS_CHK_FRGMT_FAIL);
    EXPECT_EQ(format, CARD_STATUS_OK);
    EXPECT_TRUE(logged_has("FRAGMT CHECK END"));
    expect_clean(img);
}

// Formatting a card (the file system's defaults for a FAT32 card), and the format checks of a
// card formatted by a PC.
TEST_F(CardMgr, FormatAndFormatChecks)
{
    const std::string img = card("fmt.img");
    static int before, formatted, no_status;
    boot(img, [] {
        before = card_check_format_param(SD, 'D');   // 63 MB in clusters of one sector
        no_status = card_check_format_param(5, 'F');
        formatted = app_card_format(SD);
    });
    EXPECT_EQ(before, -1);
    EXPECT_EQ(no_status, -3);
    EXPECT_EQ(formatted, 0) << log_text();
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Start formatting D"));
    expect_clean(img);
}

// The same card again leaves id_changed clear; another card (another serial number) sets it.
TEST_F(CardMgr, CardIdentity)
{
    const std::string a = card("a.img", true, 0x0c, 0x1111), b = card("b.img", true, 0x0c, 0x2222);
    static std::vector<int> changed;
    static std::vector<host_msg> swapped;
    static std::string second;
    changed.clear();
    second = b;
    static std::string first;
    first = a;
    boot(a, [] {
        EXPECT_EQ(app_card_insert(SD), 0);
        changed.push_back(app_card_status_check(CARD_CHECK_ID_CHANGE));   // first seen
        for (const std::string *img : {&first, &second}) {
            swapped = swap_card(*img);
            EXPECT_TRUE(has(swapped, {REMOVED_SD, SD, 2}));
            EXPECT_TRUE(has(swapped, {INSERTED_SD, SD, 1}));
            EXPECT_EQ(app_card_remove(SD), 0);
            EXPECT_EQ(app_card_status_check(CARD_CHECK_ID_CHANGE), CARD_STATUS_NO_CARD);
            EXPECT_EQ(app_card_insert(SD), 0);
            changed.push_back(app_card_status_check(CARD_CHECK_ID_CHANGE));
        }
    });
    EXPECT_EQ(changed, (std::vector<int>{APP_CARD_F_ID_CHANGED, 0, APP_CARD_F_ID_CHANGED})) << log_text();
}

// The NAND storage below 12 582 912 bytes is refused, and the any-card check finds nothing.
TEST_F(CardMgr, SmallNandStorage)
{
    static int inserted, any_small, any_big;
    boot("", [] {
        register_fake<0>(0, APP_CARD_NAND_MIN / 512 - 1, 0x06);
        inserted = app_card_insert(0);
        any_small = app_card_status_check(CARD_CHECK_ANY);
        fake(0).sectors = APP_CARD_NAND_MIN / 512;
        app_card_status[APP_CARD_NAND].flags |= APP_CARD_F_PRESENT;
        any_big = app_card_status_check(CARD_CHECK_ANY);
    });
    EXPECT_EQ(inserted, -2);
    EXPECT_EQ(any_small, CARD_STATUS_NO_CARD);
    EXPECT_EQ(any_big, CARD_STATUS_OK);
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Nand size = 12582400 (min = 12582912)"));
}

// A card that reports its write protection (in slot 4, E:, read-only behind the kit): it passes
// the first-access test, and the write check says it is protected.
TEST_F(CardMgr, WriteProtectedCardPassesTheFirstAccessTest)
{
    const std::string img = card("wp.img");
    static std::string image;
    image = img;
    static int inserted, checked, space_only;
    static UB flags;
    boot("", [] {
        static fatkit::file_disk disk;
        const int fd = open(image.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        register_fake<1>(4, MIB * 2048, 0x0c, fd);
        fake(1).protect = 1;
        ASSERT_EQ(fatkit::file_disk_open(&disk, image, true, 'E'), 0);
        PF_DRV_TBL *list[] = {&disk.drv, nullptr};
        pf_detach('E');   // the second SD host's empty drive
        ASSERT_EQ(pf_attach(list), 0);
        inserted = app_card_insert(4);
        flags = app_card_status[2].flags;
        app_card_set_refreshing(0, 4);
        checked = app_card_status_check(CARD_CHECK_FORMAT);
        space_only = app_card_status_check(CARD_CHECK_ID_CHANGE);
        pf_unmount('E', 1);
        fatkit::file_disk_close(&disk);
        close(fd);
    });
    EXPECT_EQ(inserted, 0) << log_text();
    EXPECT_EQ(flags & APP_CARD_F_TESTED, APP_CARD_F_TESTED);
    EXPECT_EQ(checked, CARD_STATUS_WP_CARD);
    EXPECT_EQ(space_only, 0);
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Check: CARD_STATUS_WP_CARD"));
    EXPECT_TRUE(logged_has("fopen E:\\.zzz error"));
    expect_clean(img);
}

// A card whose status gives card type 5 is formatted FAT32 with clusters of 64 sectors (on
// E:, a writable kit disk behind a status-only slot); a protected one is not formatted.
TEST_F(CardMgr, CardTypeFiveFormatsFat32WithClustersOf64Sectors)
{
    // big enough for FAT32 in clusters of 32 KiB; a volume without a partition table
    const std::string img = path("type5.img");
    ASSERT_TRUE(soc::sd_make_image(img, 2600ull << 20));
    int made = 0;
    const std::string out = hosttools::sh("mkfs.fat -F 32 '" + img + "'", &made);
    ASSERT_EQ(made, 0) << out;
    static std::string image;
    image = img;
    static int formatted, refused;
    boot("", [] {
        static fatkit::file_disk disk;
        const int fd = open64(image.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        register_fake<1>(4, 2600u * 2048, 0x05, fd);
        ASSERT_EQ(fatkit::file_disk_open(&disk, image, false, 'E'), 0);
        PF_DRV_TBL *list[] = {&disk.drv, nullptr};
        pf_detach('E');
        ASSERT_EQ(pf_attach(list), 0);
        formatted = app_card_format(4);
        fake(1).protect = 1;
        refused = app_card_format(4);
        pf_unmount('E', 1);
        fatkit::file_disk_close(&disk);
        close(fd);
    });
    EXPECT_EQ(formatted, 0) << log_text();
    EXPECT_EQ(refused, -1);
    // The formatter lays the card out as a PC does: a partition table, then the volume.
    int st = 0;
    const std::string start = hosttools::sh("od -An -tu4 -j454 -N4 '" + img + "'", &st);
    ASSERT_EQ(st, 0);
    const unsigned long part = std::stoul(start);
    ASSERT_GT(part, 0u) << start;
    const std::string vol = img + ".part";
    hosttools::sh("dd if='" + img + "' of='" + vol + "' bs=1M iflag=skip_bytes skip=" + std::to_string(part * 512) +
                  " conv=sparse status=none");
    const std::string fsck = hosttools::sh("fsck.fat -n '" + vol + "'", &st);
    EXPECT_EQ(st, 0) << fsck;
    const std::string info = hosttools::sh("od -An -tu1 -j13 -N1 '" + vol + "'", &st);
    EXPECT_EQ(std::stoi(info), 64) << info;
    const std::string fat = hosttools::sh("od -An -c -j82 -N5 '" + vol + "'", &st);
    std::remove(vol.c_str());
    EXPECT_NE(fat.find("F   A   T   3   2"), std::string::npos) << fat;
}

// The card manager set up only after the storage start-up has brought the card up (a slow
// application start-up): the card's notice went to nobody, yet its insertion reaches the
// application queue once, and the insertion makes it the active card.
TEST_F(CardMgr, ACardUpBeforeTheMonitorIsRegisteredIsStillPosted)
{
    static int inserted;
    boot(card("late.img"), [] { inserted = app_card_insert(SD); }, true);
    EXPECT_EQ(start_msgs, (std::vector<host_msg>{{INSERTED_SD, SD, HMSG_STORAGE_INSERT}}));
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(active_card_status.active, APP_CARD_SD);
}

// A card in slot 8 while the SD card is active: a lower-priority card, the SD card stays.
TEST_F(CardMgr, LowerPriorityCard)
{
    const std::string img = card("sd.img");
    static int sd, lower;
    boot(img, [] {
        sd = app_card_insert(SD);
        register_fake<1>(8, 131072, 0x0c);
        lower = app_card_insert(8);
    });
    EXPECT_EQ(sd, 0);
    EXPECT_EQ(lower, 1);
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Lower priority card"));
    EXPECT_EQ(active_card_status.active, APP_CARD_SD);
    EXPECT_EQ(app_card_status[1].flags & APP_CARD_F_PRESENT, APP_CARD_F_PRESENT);
}

// The card is pulled out between its insertion event and the insertion: the insertion in the
// background task says so and ends, and the framework hears its result.
TEST_F(CardMgr, EjectDuringInsertion)
{
    const std::string img = card("pulled.img");
    static std::vector<host_msg> after;
    static int state;
    boot(img, [] {
        ASSERT_EQ(app_async_init(), 0);
        app_sys_select_storage(-1);
        app_handle_msg(INSERTED_SD, SD, 1);   // queues the insertion
        soc::sd_card_eject();
        dly_tsk(100);
        after = take_msgs();
        state = app_card_get_insert_state();
    });
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Card removed during card insert operation")) << log_text();
    EXPECT_TRUE(has(after, {0xe8018003u, static_cast<UW>(-1), SD}));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(active_card_status.active, APP_CARD_NONE);
    EXPECT_EQ(app_card_status[APP_CARD_SD].flags, 0);
}

// Slots, letters and the flag setters.
TEST_F(CardMgr, SlotsAndFlags)
{
    boot("", [] {
        const int slots[] = {3, 8, 4, 11, 12, 2, 0};
        for (int i = 0; i < 7; i++) {
            EXPECT_EQ(app_card_get_slot(i), slots[i]);
            EXPECT_EQ(app_card_slot_to_index(slots[i]), i);
        }
        EXPECT_EQ(app_card_get_slot(7), -1);
        EXPECT_EQ(app_card_slot_to_index(5), -1);
        EXPECT_EQ(app_card_letter_to_slot('d'), 3);
        EXPECT_EQ(app_card_letter_to_slot('D'), 3);
        EXPECT_EQ(app_card_letter_to_slot('1'), -1);
        EXPECT_EQ(app_card_insert(5), -1);
        EXPECT_EQ(app_card_remove(5), -1);
        EXPECT_EQ(app_card_get_blocked(), -1);
        app_card_set_block_slot(4, 1);
        app_card_set_block_slot(2, 1);
        EXPECT_EQ(app_card_get_blocked(), 2);
        EXPECT_EQ(app_card_is_blocked(4), 0);
        EXPECT_EQ(app_card_is_blocked(3), -1);
        EXPECT_EQ(app_card_blocked_below_active(), 2);   // no active card
        EXPECT_EQ(app_card_status_check(CARD_CHECK_FORMAT), CARD_STATUS_NO_CARD);
        EXPECT_EQ(app_card_status_check(CARD_CHECK_ANY), CARD_STATUS_NO_CARD);
        app_card_set_size(3499);
        EXPECT_EQ(app_card_check_size(), -1);
        app_card_set_size(3500);
        EXPECT_EQ(app_card_check_size(), 0);
        EXPECT_EQ(app_card_format(5), -1);
        EXPECT_EQ(app_card_format(3), -1);   // no card in the socket
        // a card found present by the probe posts its insertion, as the card monitor does
        take_msgs();
        register_fake<1>(8, 131072, 0x0c);
        EXPECT_EQ(app_card_probe(1), 0);
        EXPECT_EQ(app_card_status[1].flags & APP_CARD_F_PRESENT, APP_CARD_F_PRESENT);
        EXPECT_EQ(app_card_post_insert(1), 0);
        const host_msg ins = {HMSG_STORAGE_BASE + (8u << 8) + HMSG_STORAGE_INSERT, 8, 1};
        EXPECT_EQ(take_msgs(), (std::vector<host_msg>{ins, ins}));
        fake(1).type = APP_CARD_FMT_NOT_READY;   // not ready yet: marked, not posted
        EXPECT_EQ(app_card_probe(1), 0);
        EXPECT_TRUE(take_msgs().empty());
        EXPECT_EQ(app_card_get_slot_state(1), 'I');
        EXPECT_EQ(app_card_get_active_slot_status(), -1);
        EXPECT_EQ(app_card_root_is_lower(), 0);
        app_card_monitor_cb(4, 2);
        EXPECT_EQ(take_msgs(), (std::vector<host_msg>{{HMSG_STORAGE_BASE + (4u << 8) + 2, 4, 2}}));
        // The record library names event clips on the active card's drive, as the framework
        // wires it.
        active_card_status.active = 1;
        app_lib_wire();
        char name[64];
        EXPECT_EQ(app_rec_compose_event_name("D:\\DCIM\\100MEDIA\\ABC0042.MP4", 0, 7, name, sizeof name), 0);
        EXPECT_STREQ(name, "I:\\EVENT\\ABC0042_E0007.MP4");
        active_card_status.active = APP_CARD_NONE;
        EXPECT_EQ(app_rec_compose_event_name("D:\\DCIM\\100MEDIA\\ABC0042.MP4", 0, 7, name, sizeof name), -1);
        app_lib_ext_register(nullptr);
    });
    EXPECT_TRUE(logged_has("[RiviZoz - Card] Slot 5 is not implemented"));
}

}  // namespace
