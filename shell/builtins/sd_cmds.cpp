// The SD/MMC diagnostics of the "t" command ("t sd ..."): test mode (the card task held while a
// test drives the card), sector reads and writes through the storage slot, dumps of the MBR,
// the boot sector and the FS-info sector, erase, the command log, the time-outs, and the fronts
// of the SD bus profiler and of the write-interval adjuster. The writing tests destroy what the
// card holds: run them on a card image, never on a card that matters.
#include <stdlib.h>
#include <string.h>

#include <arch/hal.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/util.h>
#include <itron.h>
#include <zq4/io.h>
#include <zq4/regs/fio.h>
#include <zq4/regs/sd.h>

#include "core/byteorder.h"
#include "peripheral/uart.h"
#include "sd/sdmmc.h"
#include "storage/ff.h"
#include "shell/rtos_list.h"
#include "shell/shell.h"
#include "shell/zelqsh.h"
#include "fio_tests.h"
#include "storage/scardmgr.h"
#include "storage/storage.h"

namespace {

UW g_sd_test_mode;

struct card_sel {
    sd_host *host;
    sdmmc_card *card;
    int slot;   // the card manager's slot
};

// "sd1", "sd2", "sdio": host 0 card 0 (D:), host 1 card 0 (E:), host 0 card 1 (L:).
bool pick(const char *w, card_sel *s)
{
    UW host, pos;
    if (!w) return false;
    if (!strcmp(w, "sd1")) host = 0, pos = 0, s->slot = 3;
    else if (!strcmp(w, "sd2")) host = 1, pos = 0, s->slot = 4;
    else if (!strcmp(w, "sdio")) host = 0, pos = 1, s->slot = 11;
    else return false;
    s->host = sdmmc_get_slot(host);
    if (!s->host) return false;
    s->card = &s->host->card[pos];
    return true;
}

zelqsh_env *E(void *env) { return static_cast<zelqsh_env *>(env); }

void print_err(zelqsh_env *env, const card_sel &s, int code)
{
    static const char *const texts[] = {"SDMMC_ERR_TIMEOUT", "SDMMC_ERR_BADCRC", "SDMMC_ERR_FAILED", "SDMMC_ERR_INVALID",
                                        "SDMMC_ERR_UNUSABLE"};
    if (code <= -1 && code >= -5) zelqsh_printf(env, "<sd test> %s\n", texts[-code - 1]);
    zelqsh_printf(env, "<sd test> R1: 0x%x\n", (unsigned)s.card->last_status);
}

// Holds or releases the storage card task, so that a test driving the card does not race it.
void walk_card_task(zelqsh_env *env, bool hold)
{
    T_RTSK r;
    for (UINT i = 1; i <= rtos_max_id(0); i++) {
        const ID id = static_cast<ID>(i);
        if (ref_tsk(id, &r) != E_OK || (r.tskstat & TTS_DMT)) continue;
        const char *name = task_name_get(id);
        if (!name || strcmp(name, "stktask_func")) continue;
        if (hold) {
            if (r.tskstat & TTS_SUS) return;
            sus_tsk(id);
            zelqsh_printf(env, "suspended task NAME=%s ID=%d\n", name, (int)id);
        } else {
            rsm_tsk(id);
            zelqsh_printf(env, "resumed task NAME=%s ID=%d\n", name, (int)id);
        }
    }
}

// test_mode and normal_mode: the card task held or let go, so that the diagnostics own the card.
int switch_mode(void *env, int argc, char **argv, bool test, const char *done)
{
    if (argc != 1) {
        zelqsh_printf(E(env), "Usage: %s\n", argv[0]);
        return -1;
    }
    g_sd_test_mode = test ? 1 : 0;
    walk_card_task(E(env), test);
    zelqsh_printf(E(env), "%s\n", done);
    return 0;
}

int t_test_mode(void *env, int argc, char **argv)
{
    return switch_mode(env, argc, argv, true, "SD diagnostic commands ready to be used!");
}

int t_normal_mode(void *env, int argc, char **argv)
{
    return switch_mode(env, argc, argv, false, "SD diagnostic finished, resume normal operations");
}

UB *take(UW bytes)
{
    VP p = nullptr;
    return pget_mpl(MPL_ID_CACHED, bytes, &p) == E_OK ? static_cast<UB *>(p) : nullptr;
}

void give(UB *p) { rel_mpl(MPL_ID_CACHED, p); }

bool need_test_mode(zelqsh_env *env)
{
    if (g_sd_test_mode) return true;
    zelqsh_printf(env, "please enable SD test mode before proceeding!\n");
    return false;
}

int set_clock(zelqsh_env *e, const card_sel &s, UW khz)
{
    const UW base = s.host->base;
    if (!base) return -1;
    if (s.host->id == 0) writel(FIO_BASE + FIO_CTR, readl(FIO_BASE + FIO_CTR) & ~1u);
    writeb(base + SD_PWR_CTL, 9);
    writew(base + SD_CLK_CTL, static_cast<UH>(readw(base + SD_CLK_CTL) & ~SD_CLK_CARD_EN));
    const UW desired = khz * 1000u;
    const UW src = static_cast<UW>(hal_get_sd_clock_freq());
    UW div = 0, actual = src;
    while (actual > desired && div < 128) {
        div = div ? div * 2 : 1;
        actual = src / (2 * div);
    }
    const UH low = static_cast<UH>(readw(base + SD_CLK_CTL) & 0xffu);
    writew(base + SD_CLK_CTL, static_cast<UH>((div << SD_CLK_DIV_SHIFT) | low | SD_CLK_INT_EN));
    for (UW i = 0; i < 100000 && !(readw(base + SD_CLK_CTL) & SD_CLK_INT_STABLE); i++) {
    }
    zelqsh_printf(e, "SD/MMC desired clk = %d\n", (int)desired);
    zelqsh_printf(e, "SD/MMC actual clk  = %d\n", (int)actual);
    writew(base + SD_CLK_CTL, static_cast<UH>(readw(base + SD_CLK_CTL) | SD_CLK_CARD_EN));
    return 0;
}

// The card brought up command by command, each step named when it fails.
int step_init(zelqsh_env *e, const card_sel &s)
{
    sd_host *h = s.host;
    sdmmc_card *c = s.card;
    sd_ios ios = h->ios;
    ios.clock = 350;
    ios.power_mode = 2;
    if (!ios.vdd) ios.vdd = 23;
    h->ops.set_ios(h, &ios, c);
    c->bus_width = 1;
    int r = sdmmc_go_idle(h, c);
    if (r) {
        zelqsh_printf(e, "<sd test> failed at cmd0!\n");
        return r;
    }
    r = sdmmc_send_if_cond(h, c);
    const bool v2 = r == 0;
    if (!v2 && r != -5) sdmmc_go_idle(h, c);
    const UW cap = v2 ? 1u << 30 : 0;
    UW ocr = 0;
    r = sdmmc_sd_send_op_cond(h, c, cap | 0x00ff0000u, &ocr);
    for (int i = 0; r == 0 && !(ocr & 0x80000000u) && i < 1000; i++) {
        dly_tsk(1);
        r = sdmmc_sd_send_op_cond(h, c, (ocr & 0x00ffff80u) | cap, &ocr);
    }
    if (r || !(ocr & 0x80000000u)) {
        zelqsh_printf(e, "<sd test> failed at acmd41!\n");
        return r ? r : SDMMC_ERR_TIMEOUT;
    }
    for (UW b = 0; b < 24; b++)
        if (ocr & (1u << b)) {
            ios.vdd = static_cast<UH>(b);
            h->ops.set_ios(h, &ios, c);
            break;
        }
    c->block_addr = (ocr & (1u << 30)) ? 1 : 0;
    if ((r = sdmmc_all_send_cid(h, c))) {
        zelqsh_printf(e, "<sd test> failed at acmd41!\n");
        return r;
    }
    if ((r = sdmmc_send_rca(h, c, 0))) {
        zelqsh_printf(e, "<sd test> failed at cmd3!\n");
        return r;
    }
    if ((r = sdmmc_select_card(h, c))) {
        zelqsh_printf(e, "<sd test> failed at cmd7!\n");
        return r;
    }
    if ((r = sdmmc_set_bus_width(h, c, 2))) {
        zelqsh_printf(e, "<sd test> failed at acmd6!\n");
        return r;
    }
    if ((r = sdmmc_set_blocklen(h, c, 512))) {
        zelqsh_printf(e, "<sd test> failed at cmd16!\n");
        return r;
    }
    return 0;
}

bool init_and_clock(zelqsh_env *e, const card_sel &s, UW khz)
{
    const int r = step_init(e, s);
    if (r) {
        print_err(e, s, r);
        zelqsh_printf(e, "<sd test> sdmmc_init_card failed\n");
        return false;
    }
    return set_clock(e, s, khz) == 0;
}

// basic and vdata: "[KHz] [count] [sd1|sd2]", in test mode, the card initialised and clocked at
// KHz; false, with the failure shown, when any of it is not so.
bool clocked_card(zelqsh_env *e, int argc, char **argv, card_sel *s)
{
    if (argc != 4 || !pick(argv[3], s) || s->slot == 11) {
        zelqsh_printf(e, "Usage: %s [KHz] [count] [sd1|sd2]\n", argv[0]);
        return false;
    }
    return need_test_mode(e) && init_and_clock(e, *s, static_cast<UW>(atol(argv[1])));
}

int t_basic(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (!clocked_card(e, argc, argv, &s)) return -1;
    const long count = atol(argv[2]);
    for (long i = 0; count == 0 || i < count; i++) {
        UW st = 0;
        const int r = sdmmc_send_status(s.host, s.card, &st);
        if (r) {
            zelqsh_printf(e, "<sd test> cmd13 failed at %dth time\n", (int)i);
            print_err(e, s, r);
            return -1;
        }
        s.card->last_status = st;
        if (i % 100 == 0) zelqsh_printf(e, ".");
    }
    zelqsh_printf(e, "\r\n");
    zelqsh_printf(e, "done!\n");
    return 0;
}

int t_vdata(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (!clocked_card(e, argc, argv, &s)) return -1;
    int r = sdmmc_set_blocklen(s.host, s.card, 512);
    if (r) {
        zelqsh_printf(e, "<sd test> failed at cmd16\n");
        print_err(e, s, r);
        return -1;
    }
    constexpr UW blocks = 256;
    UB *buf = take(blocks * 512);
    if (!buf) {
        zelqsh_printf(e, "out of memory!\n");
        return -3;
    }
    zelqsh_printf(e, "Writing %d block(s) of data to card\nCard content *WILL* be destroyed!\nPlease reformat card before "
                     "normal use ...\n",
                  (int)blocks);
    const long count = atol(argv[2]);
    int result = 0;
    for (long i = 0; i < count && result == 0; i++) {
        for (UW j = 0; j < blocks * 512; j++) buf[j] = static_cast<UB>(j);
        if (scardmgr_write_sectors(s.slot, buf, 0, blocks) < 0) {
            zelqsh_printf(e, "failed in write (%d)\n", (int)i);
            result = -1;
            break;
        }
        memset(buf, 0, 4);
        if (scardmgr_read_sectors(s.slot, buf, 0, blocks) < 0) {
            zelqsh_printf(e, "failed in read (%d)\n", (int)i);
            result = -1;
            break;
        }
        for (UW j = 0; j < blocks * 512; j++)
            if (buf[j] != static_cast<UB>(j)) {
                zelqsh_printf(e, "verify failed at buf[%d] 0x%.2x != 0x%.2x\n", (int)j, buf[j], (unsigned)(j & 0xff));
                result = -1;
                break;
            }
    }
    give(buf);
    zelqsh_printf(e, "done!\n");
    return result;
}

// The SD clock straight through the host's registers: the nearest divider at or below the asked
// rate (1, 2, 4 ... 128 halve the controller clock twice each step), then the card clock on.
int t_clkon(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 3 || !pick(argv[2], &s) || s.slot == 11) {
        zelqsh_printf(e, "Usage: %s [KHz] [sd1|sd2]\n", argv[0]);
        return -1;
    }
    if (!need_test_mode(e)) return -1;
    return set_clock(e, s, static_cast<UW>(atol(argv[1])));
}

int t_clkoff(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 2 || !pick(argv[1], &s) || s.slot == 11) {
        zelqsh_printf(e, "Usage: %s [sd1|sd2]\n", argv[0]);
        return -1;
    }
    if (!need_test_mode(e)) return -1;
    const UW base = s.host->base;
    if (!base) return -1;
    writew(base + SD_CLK_CTL, static_cast<UH>(readw(base + SD_CLK_CTL) & ~(SD_CLK_INT_EN | SD_CLK_CARD_EN)));
    zelqsh_printf(e, "SDCLK turned off!\n");
    return 0;
}

int t_max_freq(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if ((argc != 2 && argc != 3) || !pick(argv[argc - 1], &s)) {
        zelqsh_printf(e, "Usage: %s [clk] [sd1|sd2|sdio]\nWhere [clk] is an option that means SD max freq in khz\n\n",
                      argv[0]);
        return -1;
    }
    if (argc == 3) {
        const long khz = atol(argv[1]);
        if (khz < 10000) {
            zelqsh_printf(e, "Must over 10000 khz\n");
            return -1;
        }
        s.host->max_clock_33 = static_cast<UW>(khz) * 1000u;
    }
    zelqsh_printf(e, "SD max freq = %d KHz\n", (int)(s.host->max_clock_33 / 1000u));
    return 0;
}

int t_dsr(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 4 || !pick(argv[1], &s) || s.slot == 11) {
        zelqsh_printf(e, "Usage: %s [sd1|sd2] [dsr1] [dsr2]\nDSR1                 3    2    1    0    (bit)\nTswitch-on max       "
                         "5    20   100  500  (ns)\nTswitch-on min       2    10   50   200  (ns)\nDSR2\nIpeak min            100  "
                         "20   5    1    (mA)\nIpeak max            200  50   10   2    (mA)\nTrise typ            5    20   100  "
                         "500  (ns)\n",
                      argv[0]);
        return -1;
    }
    if (!need_test_mode(e)) return -1;
    int r = sdmmc_send_csd(s.host, s.card);
    if (r) {
        zelqsh_printf(e, "<sd test> failed at cmd9\n");
        print_err(e, s, r);
        return -3;
    }
    if (!s.card->csd.dsr_imp) {
        zelqsh_printf(e, "csd is not implemented in sd card\n");
        return -4;
    }
    r = sdmmc_set_dsr(s.host, s.card, ((static_cast<UW>(atol(argv[2])) << 8) | static_cast<UW>(atol(argv[3]))) & 0xffffu);
    if (r) {
        zelqsh_printf(e, "<sd test> failed at cmd4\n");
        print_err(e, s, r);
        return -1;
    }
    return 0;
}

// The eMMC boot configuration in the card's EXT_CSD: reset function (byte 162), boot bus width
// (177), partition configuration (179), boot information (228).
int t_mmc_boot(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if ((argc != 3 && argc != 5) || !pick(argv[argc - 1], &s)) {
        zelqsh_printf(e, "Usage: %s [get] [sd1|sd2|sdio]\n\n", argv[0]);
        zelqsh_printf(e, "Usage: %s [reset] [sd1|sd2|sdio]\n\n", argv[0]);
        zelqsh_printf(e, "Usage: %s [access part] [boot part] [boot bus width] [sd1|sd2|sdio]\n[access part] -> [user| "
                         "bp1| bp2] \n[boot part] -> [user| bp1| bp2] \n[bus width]-> [1|4|8]\n\n",
                      argv[0]);
        return -1;
    }
    if (!s.card->mmc) {
        zelqsh_printf(e, "not a mmc card!\n");
        return -3;
    }
    if (argc == 3 && !strcmp(argv[1], "reset")) {
        const int r = sdmmc_mmc_switch(s.host, s.card, 3, 162, 1, 0);
        zelqsh_printf(e, r ? "Set boot config fail\n" : "Set boot config succesfully\n");
        return r ? -1 : 0;
    }
    if (argc == 3) {
        if (sdmmc_send_ext_csd(s.host, s.card)) {
            zelqsh_printf(e, "Get EXT_CSD failed\n");
            return -1;
        }
        const UB *x = s.card->ext_csd;
        zelqsh_printf(e, "H/W reset function: 0x%x\r\nBoot bus width: 0x%x\r\nPartition configuration: 0x%x\r\nBoot "
                         "information: 0x%x\r\n",
                      x[162], x[177], x[179], x[228]);
        return 0;
    }
    const char *ap = argv[1], *bp = argv[2], *bw = argv[3];
    const UW access = !strcmp(ap, "bp1") ? 1 : !strcmp(ap, "bp2") ? 2 : 0;
    const UW boot = !strcmp(bp, "user") ? 0x38 : !strcmp(bp, "bp1") ? 0x08 : !strcmp(bp, "bp2") ? 0x10 : 0;
    const UW width = !strcmp(bw, "4") ? 1 : !strcmp(bw, "8") ? 2 : 0;
    zelqsh_printf(e, "Set boot config = 0x%x\n", (unsigned)(access | boot));
    if (sdmmc_mmc_switch(s.host, s.card, 3, 179, access | boot, 0)) {
        zelqsh_printf(e, "Set boot config fail\n");
        return -1;
    }
    zelqsh_printf(e, "Set boot bus = 0x%x\n", (unsigned)width);
    if (sdmmc_mmc_switch(s.host, s.card, 3, 177, width, 0)) {
        zelqsh_printf(e, "Set boot config fail\n");
        return -1;
    }
    zelqsh_printf(e, "done!\n");
    return 0;
}

UB pattern_byte(const char *kind, UW j)
{
    if (!strcmp(kind, "inc")) return static_cast<UB>(j);
    if (!strcmp(kind, "dec")) return static_cast<UB>(255 - (j & 0xff));
    return 0;
}

// The sectors rs and ws name (argv[2] on, argv[3] of them) and a buffer for them: nullptr,
// with the failure shown and *err set to what the command returns, when it is no memory
// card or the buffer cannot be had.
UB *sector_buffer(zelqsh_env *e, const card_sel &s, char **argv, UW *sec, UW *cnt, int *err)
{
    if (!s.card->mmc && !s.card->sd) {
        zelqsh_printf(e, "not a memory card!\n");
        *err = -2;
        return nullptr;
    }
    *sec = static_cast<UW>(atol(argv[2]));
    *cnt = static_cast<UW>(atol(argv[3]));
    UB *buf = *cnt ? take(*cnt * 512) : nullptr;
    if (!buf) {
        zelqsh_printf(e, "out of memory!\n");
        *err = -3;
    }
    return buf;
}

int t_rs(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 5 || !pick(argv[4], &s)) {
        zelqsh_printf(e, "Usage: %s [rand|inc|dec|dump] [sec_num] [sec_cnt] [sd1|sd2|sdio]\n", argv[0]);
        return -1;
    }
    const char *kind = argv[1];
    UW sec, cnt;
    int err;
    UB *buf = sector_buffer(e, s, argv, &sec, &cnt, &err);
    if (!buf)
        return err;
    zelqsh_printf(e, "read from sector %d with %d sectors ... ", (int)sec, (int)cnt);
    int r = scardmgr_read_sectors(s.slot, buf, sec, cnt);
    if (r >= 0 && (!strcmp(kind, "inc") || !strcmp(kind, "dec"))) {
        for (UW j = 0; j < cnt * 512; j++)
            if (buf[j] != pattern_byte(kind, j)) {
                zelqsh_printf(e, "sector %d byte %d is 0x%x but should be 0x%x", (int)(j / 512), (int)(j % 512),
                              buf[j], pattern_byte(kind, j));
                r = -1;
                break;
            }
    } else if (r >= 0 && !strcmp(kind, "dump")) {
        zelqsh_printf(e, "\n");
        for (UW row = 0; row < cnt * 512; row += 16) {
            if (row % 512 == 0) {
                zelqsh_printf(e, "\n\tsector %d (0x%x)\n\t", (int)(sec + row / 512), (unsigned)(sec + row / 512));
                for (int k = 0; k < 16; k++) zelqsh_printf(e, "%02X ", k);
                zelqsh_printf(e, "\n\t");
                for (int k = 0; k < 16; k++) zelqsh_printf(e, "---");
                zelqsh_printf(e, "\n");
            }
            zelqsh_printf(e, "%4X\t", (unsigned)row);
            for (int k = 0; k < 16; k++) zelqsh_printf(e, "%02X ", buf[row + k]);
            zelqsh_printf(e, "\n");
        }
    }
    zelqsh_printf(e, r < 0 ? "failed!\n" : "success\n");
    give(buf);
    return r < 0 ? -1 : 0;
}

int t_ws(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 5 || !pick(argv[4], &s) || s.slot == 11) {
        zelqsh_printf(e, "Usage: %s [rand|inc|dec|zero] [sec_num] [sec_cnt] [sd1|sd2]\n", argv[0]);
        return -1;
    }
    const char *kind = argv[1];
    UW sec, cnt;
    int err;
    UB *buf = sector_buffer(e, s, argv, &sec, &cnt, &err);
    if (!buf)
        return err;
    UW seed = 0x2545f491u ^ sec;
    for (UW j = 0; j < cnt * 512; j++) {
        if (!strcmp(kind, "rand")) {
            seed = seed * 1103515245u + 12345u;
            buf[j] = static_cast<UB>(seed >> 16);
        } else if (!strcmp(kind, "inc") || !strcmp(kind, "dec") || !strcmp(kind, "zero")) {
            buf[j] = pattern_byte(kind, j);
        } else {
            buf[j] = static_cast<UB>(atol(kind));
        }
    }
    zelqsh_printf(e, "write to sector %d with %d sectors... ", (int)sec, (int)cnt);
    const int r = scardmgr_write_sectors(s.slot, buf, sec, cnt);
    zelqsh_printf(e, r < 0 ? "failed!\n" : "success\n");
    give(buf);
    return r < 0 ? -1 : 0;
}


int t_parse(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 3 || !pick(argv[2], &s) || (strcmp(argv[1], "mbr") && strcmp(argv[1], "bs") && strcmp(argv[1], "fs"))) {
        zelqsh_printf(e, "Usage: %s [mbr|bs|fs] [sd1|sd2|sdio]\n", argv[0]);
        return -1;
    }
    UB *b = take(512);
    if (!b) {
        zelqsh_printf(e, "out of memory!\n");
        return -3;
    }
    int r = scardmgr_read_sectors(s.slot, b, 0, 1);
    const bool sig = b[510] == 0x55 && b[511] == 0xaa;
    // sector 0 is either a partition table or (superfloppy) the boot sector itself
    const bool boot0 = sig && (b[0] == 0xeb || b[0] == 0xe9);
    const UW start = sig && !boot0 ? rd_le32(b + 454) : 0;
    if (r >= 0 && !strcmp(argv[1], "mbr")) {
        if (!sig) {
            zelqsh_printf(e, "no MBR on the media\n");
        } else {
            for (int i = 0; i < 4; i++) {
                const UB *p = b + 446 + 16 * i;
                zelqsh_printf(e, "Partition %d: boot 0x%x type 0x%x start %u sectors %u\n", i, p[0], p[4],
                              (unsigned)rd_le32(p + 8), (unsigned)rd_le32(p + 12));
            }
        }
    } else if (r >= 0) {
        const UW at = !strcmp(argv[1], "fs") ? start + 1 : start;
        if (!strcmp(argv[1], "fs")) zelqsh_printf(e, "Get FS info from sector %d\n", (int)at);
        UB *v = take(512);
        if (!v) {
            give(b);
            zelqsh_printf(e, "out of memory!\n");
            return -3;
        }
        r = scardmgr_read_sectors(s.slot, v, at, 1);
        if (r >= 0 && !strcmp(argv[1], "fs")) {
            if (v[510] != 0x55 || v[511] != 0xaa) {
                zelqsh_printf(e, "No FS Info\n\n");
            } else {
                zelqsh_printf(e, "Lead Signaure:\t\t%x %x %x %x\n", v[0], v[1], v[2], v[3]);
                zelqsh_printf(e, "Structure Signaure:\t%x %x %x %x\n", v[484], v[485], v[486], v[487]);
                zelqsh_printf(e, "Next Cluster Count:\t0x%x\n", (unsigned)rd_le32(v + 488));
                zelqsh_printf(e, "Next Free Cluster:\t0x%x\n", (unsigned)rd_le32(v + 492));
            }
        } else if (r >= 0) {
            char name[12] = {};
            memcpy(name, v + 3, 8);
            zelqsh_printf(e, "Jump Command:\t\t%x\n", v[0]);
            zelqsh_printf(e, "Create SYS ID:\t\t%s", name);
            zelqsh_printf(e, "\nSector Size:\t\t%d\n", (int)rd_le16(v + 11));
            zelqsh_printf(e, "Sector Per Cluster:\t%d\n", v[13]);
            zelqsh_printf(e, "Reserved Sec:\t\t%d\n", (int)rd_le16(v + 14));
            zelqsh_printf(e, "Numbers of FATS:\t%d\n", v[16]);
            zelqsh_printf(e, "Numbers of Root DIR:\t%d\n", (int)rd_le16(v + 17));
            zelqsh_printf(e, "Sectors Per FAT:\t%d\n", (int)rd_le16(v + 22));
            zelqsh_printf(e, "Numbers of Side:\t%d\n", (int)rd_le16(v + 24));
            zelqsh_printf(e, "Numbers of Hidden Sec:\t%d\n", (int)rd_le32(v + 28));
            zelqsh_printf(e, "Total Sectors:\t\t%d\n", (int)rd_le32(v + 32));
            if (rd_le16(v + 22)) {
                char fs[9] = {};
                memcpy(fs, v + 54, 8);
                zelqsh_printf(e, "volume SN:\t\t0x%x\n", (unsigned)rd_le32(v + 39));
                zelqsh_printf(e, "Phyical Disk Number:\t0x%x\n", v[36]);
                zelqsh_printf(e, "Extended BootSignature:\t0x%x\n", v[38]);
                zelqsh_printf(e, "File System type:\t%s\n", fs);
            } else {
                char fs[9] = {};
                memcpy(fs, v + 82, 8);
                zelqsh_printf(e, "Sector Per FAT32:\t%d\n", (int)rd_le32(v + 36));
                zelqsh_printf(e, "FS Verson:\t\t%d\n", (int)rd_le16(v + 42));
                zelqsh_printf(e, "Root Cluster:\t\t%d\n", (int)rd_le32(v + 44));
                zelqsh_printf(e, "FS Info:\t\t%d\n", (int)rd_le16(v + 48));
                zelqsh_printf(e, "Backup Boot Sector:\t%d\n", (int)rd_le16(v + 50));
                zelqsh_printf(e, "Phyical Disk Number:\t0x%x\n", v[64]);
                zelqsh_printf(e, "volume SN:\t\t0x%x\n", (unsigned)rd_le32(v + 67));
                zelqsh_printf(e, "File System type:\t%s\n", fs);
            }
        }
        give(v);
    }
    give(b);
    if (r < 0) zelqsh_printf(e, "\nfailed! rval = %d\n", r);
    else zelqsh_printf(e, "\nSuccess!\n");
    return r < 0 ? -1 : 0;
}

int t_erase(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    const bool all = argc == 3 && !strcmp(argv[1], "all");
    if (!(all || argc == 4) || !pick(argv[argc - 1], &s)) {
        zelqsh_printf(e, "Usage: %s [s_blk] [e_blk] [sd1|sd2][sdio]\nUsage: %s all [sd1|sd2][sdio]\n", argv[0], argv[0]);
        return -1;
    }
    const UW total = static_cast<UW>(s.card->capacity / 512);
    const UW first = all ? 0 : static_cast<UW>(atol(argv[1]));
    const UW last = all ? total - 1 : static_cast<UW>(atol(argv[2]));
    if (!total || last < first || last >= total) {
        zelqsh_printf(e, "Usage: %s [s_blk] [e_blk] [sd1|sd2][sdio]\n", argv[0]);
        return -1;
    }
    zelqsh_printf(e, "erase from sector %d to %d...", (int)first, (int)last);
    const UW a = s.card->block_addr ? first : first * 512, b = s.card->block_addr ? last : last * 512;
    if (s.card->mmc) zelqsh_printf(e, "\r\nMMC card only support erase all...");
    int r = s.card->mmc ? sdmmc_erase_group_start(s.host, s.card, a) : sdmmc_erase_start(s.host, s.card, a);
    if (r == 0) r = s.card->mmc ? sdmmc_erase_group_end(s.host, s.card, b) : sdmmc_erase_end(s.host, s.card, b);
    if (r == 0) r = sdmmc_erase(s.host, s.card);
    if (r != 0) print_err(e, s, r);
    zelqsh_printf(e, r ? "fail!\n" : "success!\n");
    return r ? -1 : 0;
}

int t_timeout(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    const UW idx = 0;
    if (argc == 3 && !strcmp(argv[1], "show") && pick(argv[2], &s)) {
        UW init = 0, tran = 0;
        const UW i = sdmmc_slot_index(s.host, s.card);
        sdmmc_get_timeout(i, 1, &init);
        sdmmc_get_timeout(i, 2, &tran);
        zelqsh_printf(e, "init timeout: %u ms\ntran timeout: %u ms\n", (unsigned)init, (unsigned)tran);
        return 0;
    }
    if (argc == 4 && pick(argv[3], &s) && (!strcmp(argv[2], "init") || !strcmp(argv[2], "tran"))) {
        (void)idx;
        const long ms = atol(argv[1]);
        if (ms > 0 && sdmmc_set_timeout(sdmmc_slot_index(s.host, s.card), argv[2][0] == 'i' ? 1 : 2, static_cast<UW>(ms)) == 0)
            return 0;
    }
    zelqsh_printf(e, "Usage: %s [show] [sd1|sd2|sdio]\nUsage: %s [timeout value] [init|tran] [sd1|sd2|sdio]\n", argv[0],
                  argv[0]);
    return -1;
}

int t_cmd_log(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    const bool en = argc == 4 && !strcmp(argv[1], "enable");
    const bool dis = argc == 3 && !strcmp(argv[1], "disable");
    const bool get = argc == 3 && !strcmp(argv[1], "get");
    if (!(en || dis || get) || !pick(argv[argc - 1], &s)) {
        zelqsh_printf(e, "Usage: %s [enable] [command] [sd1|sd2|sdio]\nUsage: %s [disable] [sd1|sd2|sdio]\nUsage: %s "
                         "[get] [sd1|sd2|sdio]\n\n",
                      argv[0], argv[0], argv[0]);
        return -1;
    }
    const UW i = sdmmc_slot_index(s.host, s.card);
    if (en) {
        const UW op = static_cast<UW>(atol(argv[2]));
        sdmmc_profile_set(i, 1, op);
        zelqsh_printf(e, "Start to log cmd %d\n\n", (int)op);
        return 0;
    }
    if (dis) return sdmmc_profile_set(i, 0, 0);
    sdmmc_profile p{};
    sdmmc_profile_get(i, &p);
    if (!p.enabled) {
        zelqsh_task_printf("please enable cmd_log first\n\n");
        return 0;
    }
    zelqsh_task_printf("command : \t%d\n", (int)p.opcode);
    zelqsh_task_printf("command count: \t%d\n", (int)p.count);
    zelqsh_task_printf("average : \t%f ms\n", p.count ? static_cast<double>(static_cast<float>(p.t_total) / p.count) : 0.0);
    zelqsh_task_printf("min time : \t%d ms\n", (int)p.t_min);
    zelqsh_task_printf("arg : \t\t0x%x\n", (unsigned)p.arg_fastest);
    zelqsh_task_printf("min blk cnt : \t0x%x\n", (unsigned)p.blk_fastest);
    zelqsh_task_printf("max time : \t%d ms\n", (int)p.t_max);
    zelqsh_task_printf("arg : \t\t0x%x\n", (unsigned)p.arg_slowest);
    zelqsh_task_printf("max blk cnt : \t0x%x\n", (unsigned)p.blk_slowest);
    zelqsh_task_printf("\n");
    return 0;
}

int t_prof(void *env, int argc, char **argv)
{
    (void)env;
    const char *op = argc > 1 ? argv[1] : "";
    const char *drive = argc > 2 ? argv[2] : "d";
    if (!strcmp(op, "start")) return iop_start(drive);
    if (!strcmp(op, "stop")) return iop_stop(drive);
    if (!strcmp(op, "show")) return iop_show(drive);
    if (!strcmp(op, "dump")) return iop_dump("d");
    if (!strcmp(op, "debug")) return iop_set_debug("d", argc > 2 ? static_cast<UW>(atol(argv[2])) : 1);
    iop_usage(argv[0]);
    return 0;
}

int t_adjust(void *env, int argc, char **argv)
{
    (void)env;
    if (argc < 2 || !strcmp(argv[1], "--help")) {
        io_adj_usage(argv[0]);
        return 1;
    }
    const char *w = argv[1];
    if (!strcmp(w, "show")) {
        if (io_adj_select(argc > 2 ? argv[2] : "d") != 0) return 1;
        return io_adj_show();
    }
    if (!strcmp(w, "debug")) return io_adj_set_debug(argc > 2 ? static_cast<UW>(atol(argv[2])) : 1);
    if (!strcmp(w, "dump")) return io_adj_dump();
    if (!strcmp(w, "pause") && argc == 4) {
        if (io_adj_select(argv[2]) != 0) return 1;
        return io_adj_set_pause(static_cast<UB>(atol(argv[3])));
    }
    if (argc >= 3 && io_adj_select(w) == 0)
        return io_adj_set(static_cast<INT>(atol(argv[2])), argc > 3 ? static_cast<INT>(atol(argv[3])) : 1024);
    io_adj_usage(argv[0]);
    return 0;
}

// Reads the volume's first sector of a card: sector 0, or the first partition's start. The
// start is returned in *start.
int read_layout(const card_sel &s, UB *mbr, UB *bs, UW *start, bool say, zelqsh_env *e)
{
    if (scardmgr_read_sectors(s.slot, mbr, 0, 1) < 0) return -1;
    *start = 0;
    const bool boot0 = mbr[510] == 0x55 && mbr[511] == 0xaa && (mbr[0] == 0xeb || mbr[0] == 0xe9);
    if (!boot0 && mbr[510] == 0x55 && mbr[511] == 0xaa) *start = rd_le32(mbr + 454);
    if (say) zelqsh_printf(e, "read BS from sector %d... \n\n", (int)*start);
    return scardmgr_read_sectors(s.slot, bs, *start, 1);
}

void cmp_line(const char *ok_fmt, const char *bad_fmt, UW got, UW want)
{
    if (got == want) zelqsh_task_printf(ok_fmt, (int)got);
    else zelqsh_task_printf(bad_fmt, (int)got, (int)want);
}

void cmp_line64(const char *ok_fmt, const char *bad_fmt, uint64_t got, uint64_t want)
{
    if (got == want) zelqsh_task_printf(ok_fmt, (long long)got);
    else zelqsh_task_printf(bad_fmt, (long long)got, (long long)want);
}

void cmp_linel(const char *ok_fmt, const char *bad_fmt, UW got, UW want)
{
    if (got == want) zelqsh_task_printf(ok_fmt, (long)got);
    else zelqsh_task_printf(bad_fmt, (long)got, (long)want);
}


int t_chk_fmt(void *env, int argc, char **argv)
{
    zelqsh_env *e = E(env);
    card_sel s;
    if (argc != 2 || !pick(argv[1], &s)) {
        zelqsh_printf(e, "Usage: %s [sd1|sd2][sdio]\n[Caution] Data on card would be lost!\n\n", argv[0]);
        return -1;
    }
    scardmgr_status st;
    if (scardmgr_get_status(s.slot, &st) < 0 || !st.present || (!s.card->sd && !s.card->mmc)) {
        zelqsh_printf(e, "not a memory card!\n");
        return -2;
    }
    zelqsh_printf(e, "Start to check format, please format SD card with SDA software and inserted into slot.\n[Caution] "
                     "Data on card would be lost!\npress any key to continue...\n");
    uart_read_char(0);
    UB *ref = take(1024), *mine = take(1024);
    if (!ref || !mine) {
        if (ref) give(ref);
        if (mine) give(mine);
        zelqsh_printf(e, "out of memory!\n");
        return -3;
    }
    UW ref_start = 0, my_start = 0;
    int r = read_layout(s, ref, ref + 512, &ref_start, true, e);
    const char letter = static_cast<char>('a' + s.slot);
    if (r >= 0) {
        zelqsh_printf(e, "Format device with ZELV formatter\n");
        if (ff_format(letter, "") < 0) {
            zelqsh_printf(e, "drive %c format fail!\n", letter);
            r = -1;
        }
    }
    if (r >= 0) r = read_layout(s, mine, mine + 512, &my_start, false, e);
    const UB *a = mine + 512, *b = ref + 512;
    if (r >= 0 && (a[510] != 0x55 || a[511] != 0xaa || b[510] != 0x55 || b[511] != 0xaa)) {
        zelqsh_task_printf("No BS Info\n\n");
    } else if (r >= 0 && memcmp(a + 3, "EXFAT   ", 8) == 0) {
        cmp_line64("Partition Offset:\t\t%lld\t\tok\n", "Partition Offset:\t\t%lld\t\tshould be %lld\n", rd_le64(a + 64), rd_le64(b + 64));
        cmp_line64("Volumn Length:\t\t\t%lld\tok\n", "Volumn Length:\t\t\t%lld\tshould be %lld\n", rd_le64(a + 72), rd_le64(b + 72));
        cmp_linel("exFAT Offset:\t\t\t%ld\t\tok\n", "exFAT Offset:\t\t\t%ld\t\tshould be %ld\n", rd_le32(a + 80), rd_le32(b + 80));
        cmp_linel("exFAT Length:\t\t\t%ld\t\tok\n", "exFAT Length:\t\t\t%ld\t\tshould be %ld\n", rd_le32(a + 84), rd_le32(b + 84));
        cmp_linel("Cluster Heap Offset:\t\t%ld\t\tok\n", "Cluster Heap Offset:\t\t%ld\t\tshould be %ld\n", rd_le32(a + 88),
                  rd_le32(b + 88));
        cmp_linel("Cluster Count:\t\t\t%ld\t\tok\n", "Cluster Count:\t\t\t%ld\t\tshould be %ld\n", rd_le32(a + 92), rd_le32(b + 92));
        cmp_linel("FirstCluster Of Root Directory:\t%ld\t\tok\n", "FirstCluster Of Root Directory:\t%ld\t\tshould be %ld\n",
                  rd_le32(a + 96), rd_le32(b + 96));
        cmp_line("File System Revision:\t\t%d\t\tok\n", "File System Revision:\t\t%d\t\tshould be %d\n", rd_le16(a + 104),
                 rd_le16(b + 104));
        cmp_line("Volume Flags:\t\t\t%d\t\tok\n", "Volume Flags:\t\t\t%d\t\tshould be %d\n", rd_le16(a + 106), rd_le16(b + 106));
        cmp_line("Bytes Per Sector Shift:\t\t%d\t\tok\n", "Bytes Per Sector Shift:\t\t%d\t\tshould be %d\n", a[108], b[108]);
        cmp_line("Sector Per Cluster Shift:\t%d\t\tok\n", "Sector Per Cluster Shift:\t%d\t\tshould be %d\n", a[109], b[109]);
        cmp_line("Number Of FATs:\t\t\t%d\t\tok\n", "Number Of FATs:\t\t\t%d\t\tshould be %d\n", a[110], b[110]);
        cmp_line("Drive Select:\t\t\t%d\t\tok\n", "Drive Select:\t\t\t%d\t\tshould be %d\n", a[111], b[111]);
        cmp_line("Percent In Use:\t\t\t%d\t\tok\n", "Percent In Use:\t\t\t%d\t\tshould be %d\n", a[112], b[112]);
    } else if (r >= 0) {
        cmp_line("\nSector Size:\t\t%d\tok\n", "Sector Size:\t\t%d\tshould be %d\n", rd_le16(a + 11), rd_le16(b + 11));
        cmp_line("Sector Per Cluster:\t%d\tok\n", "Sector Per Cluster:\t\t%d\tshould be %d\n", a[13], b[13]);
        cmp_line("Reserved Sec:\t\t%d\tok\n", "Reserved Sec:\t\t%d\tshould be %d\n", rd_le16(a + 14), rd_le16(b + 14));
        cmp_line("Numbers of FATS:\t%d\tok\n", "Numbers of FATS:\t\t%d\tshould be %d\n", a[16], b[16]);
        cmp_line("Numbers of Root DIR:\t%d\tok\n", "Numbers of Root DIR:\t\t%d\tshould be %d\n", rd_le16(a + 17), rd_le16(b + 17));
        cmp_line("Numbers of Side:\t%d\tok\n", "Numbers of Side:\t%d\tshould be %d\n", rd_le16(a + 24), rd_le16(b + 24));
        cmp_line("Numbers of Hidden Sec:\t%d\tok\n", "Numbers of Hidden Sec:\t%d\tshould be %d\n", rd_le32(a + 28), rd_le32(b + 28));
        cmp_line("Total Sectors:\t\t%d\tok\n", "Total Sectors:\t\t%d\tshould be %d\n", rd_le32(a + 32), rd_le32(b + 32));
        if (rd_le16(a + 22) == 0) {
            cmp_line("Sector Per FAT32:\t%d\tok\n", "Sector Per FAT32:\t%d\tshould be %d\n", rd_le32(a + 36), rd_le32(b + 36));
            cmp_line("Root Cluster:\t\t%d\tok\n", "Root Cluster:\t\t%d\tshould be %d\n", rd_le32(a + 44), rd_le32(b + 44));
            cmp_line("FS Info:\t\t%d\tok\n", "FS Info:\t\t%d\tshould be %d\n", rd_le16(a + 48), rd_le16(b + 48));
            cmp_line("Backup Boot Sector:\t%d\tok\n", "Backup Boot Sec:\t\t%d\tshould be %d\n", rd_le16(a + 50), rd_le16(b + 50));
        }
    }
    give(ref);
    give(mine);
    return r < 0 ? -1 : 0;
}

struct sd_row {
    const char *name;
    test_cmd_fn fn;
};

// Diagnostics that drive the card's clock, initialisation steps and delay lines register by
// register are not offered on this board.
constexpr sd_row rows[] = {
    {"test_mode", t_test_mode}, {"normal_mode", t_normal_mode}, {"clkon", t_clkon},     {"clkoff", t_clkoff},
    {"basic", t_basic},         {"vdata", t_vdata},
    {"rs", t_rs},               {"ws", t_ws},                   {"dsr", t_dsr},         {"mmc_boot", t_mmc_boot},
    {"max_freq", t_max_freq},
    {"parse", t_parse},         {"timeout", t_timeout},         {"erase", t_erase},     {"cmd_log", t_cmd_log},
    {"chk_fmt", t_chk_fmt},
    {"prof", t_prof},           {"adjust", t_adjust},           {nullptr, nullptr},
};

int t_sd(void *env, int argc, char **argv)
{
    if (argc < 2) {
        zelqsh_printf(E(env), "valid test targets for SD are:\n");
        for (const sd_row *r = rows; r->name && r->fn; r++) zelqsh_printf(E(env), "\t%s\n", r->name);
        return -1;
    }
    for (const sd_row *r = rows; r->name && r->fn; r++)
        if (!strcmp(r->name, argv[1])) return r->fn(env, argc - 1, argv + 1);
    zelqsh_printf(E(env), "valid test targets for SD are:\n");
    for (const sd_row *r = rows; r->name && r->fn; r++) zelqsh_printf(E(env), "\t%s\n", r->name);
    return -2;
}

}  // namespace

// The SD/MMC diagnostics, registered by the storage test list after the NAND tests.
extern "C" int test_sd(void *env, int argc, char **argv) { return t_sd(env, argc, argv); }
