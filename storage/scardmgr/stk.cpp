// The storage card task ("stktask_func"): takes the insert and eject requests of the media
// (A: the NAND storage partition, D: and E: the SD hosts, Z: the ROMFS), brings the medium up or
// down, prepares its file system and tells the card manager the outcome as a card event. The
// application always learns what happened: a failed preparation still posts its event, with the
// reason in the medium's file-system type.
#include "storage/scardmgr.h"
#include "storage/storage.h"

#include <string.h>

#include <prfile2.h>

#include "core/os.h"
#include "core/print.h"
#include "sd/sdmmc.h"
#include "sdprf/sdprf.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace {

constexpr PRI TASK_PRI = 50;
constexpr UINT QUEUE_DEPTH = 10;
constexpr UW CODE_INSERT = STK_REQ_INSERT, CODE_EJECT = STK_REQ_EJECT;
constexpr UW DRIVES = 13;
constexpr UW A_DELAY_MS = 850;
constexpr int MIN_FREE_KB = 10240;
constexpr UW DATA_TIMEOUT = 2;   // the command layer's data time-out kind

struct stk_record {
    UW stack[16384 / sizeof(UW)];
    ID queue;
    UW running;
    ID a_timer;
    UW a_timer_fired;
    INT mount_delay[DRIVES];   // ms, by drive index
    UB fsi_sync;
    UB asked[DRIVES];          // by drive index: a request was sent since the start
    UB up[DRIVES];             // by drive index: the first of them was served
};

stk_record stk;
VP_INT queue_words[QUEUE_DEPTH];

bool served(int drive) { return drive == 0 || drive == 3 || drive == 4 || drive == 11 || drive == 25; }

VP_INT request(int drive, UW code) { return static_cast<VP_INT>((static_cast<UW>(drive) << 16) | code); }

void note_sent(int drive)
{
    if (drive >= 0 && drive < static_cast<int>(DRIVES)) stk.asked[drive] = 1;
}

int send(int drive, UW code)
{
    if (!stk.queue || !served(drive)) return -1;
    if (fsnd_dtq(stk.queue, request(drive, code)) != E_OK) return -1;
    note_sent(drive);
    return 0;
}

int isend(int drive, UW code)
{
    if (!stk.queue || !served(drive)) return -1;
    if (ifsnd_dtq(stk.queue, request(drive, code)) != E_OK) return -1;
    note_sent(drive);
    return 0;
}

// The senders the drivers' requests reach through the card manager (stk_set_requests).
const stk_requests card_task_requests = {send, isend};

// The drives are attached by the file-system start-up, which runs later than this task starts:
// no medium is handed to the kit before that.
void wait_fs_started()
{
    while (!fs_init_done()) dly_tsk(10);
}

void drop_handles(int drive) { ff_drop_drive_handles(drive); }

bool fat_drive(int drive) { return ff_get_fs_type(drive) == FF_FS_PRFILE2; }

void a_timer_handler(VP_INT)
{
    stk.a_timer_fired = 1;
    isend(0, CODE_INSERT);
}

// ---- A: the NAND storage partition ----

void nand_request()
{
    if (flash_dev_get_flags() & 1u) {
        scardmgr_send_event(0, 6);
        return;
    }
    if (!flash_dev_stg_present()) {
        flprf_media_changed(0);
        if (nftl_api_deinit(NFTL_STG) != 0) log_printf("nftl deinit stg partition fail");
        drop_handles(0);
        scardmgr_send_event(0, SCARDMGR_EV_GONE);
        return;
    }
    // The NAND comes up a little after the card, so a card present at start is served first.
    // (only the first bring-up waits: once the timer has fired, later requests go on at once)
    if (stk.mount_delay[0] != 0 && (stk.a_timer || !stk.a_timer_fired)) {
        if (!stk.a_timer) {
            T_CCYC c{};
            c.cycatr = TA_HLNG | TA_STA;
            c.cychdr = reinterpret_cast<FP>(a_timer_handler);
            c.cyctim = c.cycphs = static_cast<RELTIM>(stk.mount_delay[0]);
            ER_ID id = acre_cyc(&c);
            if (id > 0) {
                stk.a_timer = static_cast<ID>(id);
                return;
            }
        } else {
            del_cyc(stk.a_timer);
            stk.a_timer = 0;
        }
    }
    if (nftl_api_init(NFTL_STG, 1) != 0) {
        log_printf("nftl init stg partition fail");
        scardmgr_send_event(0, SCARDMGR_EV_READY);
        return;
    }
    wait_fs_started();
    flprf_media_changed(0);
    const int cd = pf_chdir("a:");
    const INT state = flash_dev_get_fs_type();
    if (state == 0) {
        flash_dev_set_fs_type(-1);
        // A blank partition is formatted, but only one whose sector 0 was read and carries no
        // signature: a sector that could not be read says nothing about the medium, and
        // formatting then would wipe a volume that is merely unreadable for the moment.
        static UB sec[512];
        if (scardmgr_read_sectors(0, sec, 0, 1) == 0 && !(sec[510] == 0x55 && sec[511] == 0xaa)) {
            if (ff_format('a', "ll1") == 0) log_printf("A drive is not formatted: format a");
        }
    } else if (state > 0 && fat_drive(0) && cd != 0) {
        flash_dev_set_fs_type(-3);
    }
    scardmgr_send_event(0, SCARDMGR_EV_READY);
}

// ---- D: and E: the SD card sockets ----

struct sd_drive {
    int drive;
    UW host;
    int blk;               // the SD block driver's index
    const char *fail;      // printed when the card does not initialise
    const char *root;
};
constexpr sd_drive sd_drives[] = {
    {3, 0, 0, "sdmmc_init_card - SD_CARD fail", "d:"},
    {4, 1, 1, "sd2mmc_init_card fail", "e:"},
};

void sd_tear_down(const sd_drive &d, sd_host *h, sdmmc_card *c)
{
    sdmmc_card_reset(h, c);   // also forgets the card-detect result
    wait_fs_started();
    sdprf_card_changed(d.blk);
    drop_handles(d.drive);
    scardmgr_send_event(d.drive, SCARDMGR_EV_GONE);
}

void sd_request(const sd_drive &d, UW code)
{
    sd_host *h = sdmmc_get_slot(d.host);
    if (!h) return;
    sdmmc_card *c = &h->card[0];
    const UB cd = h->ops.get_cd(h, c) ? 1 : 0;
    const bool boot = fio_boot_device() == d.drive;
    // A removal always tears the medium down, even when the socket reads full again by now: a
    // card swapped faster than this task runs is another card, and must not inherit the old
    // one's volume.
    if (code == CODE_EJECT || !cd) {
        if (code == CODE_EJECT || c->last_cd || c->initialised) sd_tear_down(d, h, c);
        return;
    }
    if (boot) {
        c->last_cd = cd;
        return;
    }
    // An insert while the card is already up may be another card put in faster than this task
    // ran (cards of one make can even share a CID): the old volume is let go and the card is
    // brought up afresh.
    if (c->last_cd || c->initialised) sd_tear_down(d, h, c);
    c->last_cd = cd;
    if (d.drive == 4 || !(h->slots > 1 && h->card[1].busy)) h->ops.power_on(h, c);
    const UW slot_index = sdmmc_slot_index(h, c);
    sdmmc_set_timeout(slot_index, DATA_TIMEOUT, 250);
    if (sdmmc_init_card(h, c, 20, 0) != 0) {
        log_printf("%s", d.fail);
        c->fs_type = -2;
        scardmgr_send_event(d.drive, SCARDMGR_EV_READY);
        return;
    }
    sdmmc_set_timeout(slot_index, DATA_TIMEOUT, 1500);
    wait_fs_started();
    sdprf_card_changed(d.blk);
    const int r = pf_chdir(d.root);
    if (c->fs_type > 0 && fat_drive(d.drive) && r != 0) c->fs_type = -3;
    if (r == 0 && fs_check_left_space(d.drive, MIN_FREE_KB) == 1) {
        scardmgr_send_event(d.drive, SCARDMGR_CARD_CHK_LEFT_SPACE);
        const storage_app_hooks *app = storage_app_hooks_get();
        if (app != nullptr && app->left_space_done != nullptr)
            app->left_space_done((static_cast<UW>(d.drive) << 8) | SCARDMGR_CARD_CHK_LEFT_SPACE);
    }
    scardmgr_send_event(d.drive, SCARDMGR_EV_READY);
}

// ---- Z: the ROMFS ----

void romfs_request()
{
    scardmgr_status st;
    if (scardmgr_get_status(25, &st) == 0 && st.present) {
        wait_fs_started();
        scardmgr_send_event(25, SCARDMGR_EV_READY);
    } else {
        scardmgr_send_event(25, SCARDMGR_EV_GONE);
    }
}

void stktask_func(VP_INT)
{
    while (stk.running) {
        VP_INT w;
        if (rcv_dtq(stk.queue, &w) != E_OK) continue;
        const UW req = static_cast<UW>(w);
        const int drive = static_cast<int>(req >> 16);
        const UW code = req & 0xffffu;
        switch (drive) {
        case 0: nand_request(); break;
        case 3: sd_request(sd_drives[0], code); break;
        case 4: sd_request(sd_drives[1], code); break;
        case 25: romfs_request(); break;
        default: break;   // L: (11) is accepted and has nothing to prepare
        }
        // A:'s first request only arms its mount-delay timer, which sends it again.
        if (drive < static_cast<int>(DRIVES) && !(drive == 0 && stk.a_timer != 0)) stk.up[drive] = 1;
    }
    ext_tsk();
}

}  // namespace

extern "C" {

int stk_init(void)
{
    log_printf("Initialize STK task");
    for (int i = 0; i < 5; i++)
        if (nftl_api_init_lock(i) != 0) log_printf("nftl_api_init_lock(%d) failure", i);
    for (int i = 0; i < 2; i++)
        if (nvd_init_lock(i) != 0) log_printf("nvd_init_lock(%d) failure", i);
    memset(&stk, 0, sizeof stk);
    stk.mount_delay[0] = stk.mount_delay[6] = A_DELAY_MS;
    T_CDTQ q = {TA_TFIFO, QUEUE_DEPTH, queue_words};
    ER_ID qid = acre_dtq(&q);
    if (qid < 0) return -1;
    stk.queue = static_cast<ID>(qid);
    stk_set_requests(&card_task_requests);
    stk.running = 1;
    T_CTSK t{};
    t.tskatr = TA_HLNG | TA_ACT;
    t.task = reinterpret_cast<FP>(stktask_func);
    t.itskpri = TASK_PRI;
    t.stksz = sizeof stk.stack;
    t.stk = stk.stack;
    ER_ID tid = acre_tsk(&t);
    if (tid < 0) return -1;
    task_name_set(static_cast<ID>(tid), "stktask_func");
    return 0;
}

INT *stk_mount_delay_table(void) { return stk.mount_delay; }

int stk_drive_starting(int drive)
{
    if (!stk.running || drive < 0 || drive >= static_cast<int>(DRIVES)) return 0;
    return stk.asked[drive] && !stk.up[drive] ? 1 : 0;
}

}  // extern "C"
