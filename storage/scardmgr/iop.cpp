// SD bus profiling: hooks around every request of a card measure how long each request holds
// the bus, how busy the bus is and how many requests come in short bursts.
#include "storage/scardmgr.h"
#include "storage/storage.h"

#include <string.h>

#include "core/print.h"
#include "sd/sdmmc.h"

namespace {

struct iop_record {
    UW start, stop;
    UW t4, t5;
    UB t45;         // the last duration's low byte, as the dump has always shown it
    UB on, debug;
    UB pad;
    UW small_idle;
    UW sum, count, min, max;   // over the full durations
    UW burst_rw;
    sdmmc_hook t4_hook, t5_hook;
};

iop_record recs[3];   // host 0 slot 0 (D:), host 1 slot 0 (E:), host 0 slot 1 (L:)
sd_host *sel_host;
sdmmc_card *sel_card;
iop_record *sel_iop;

constexpr const char *GREEN = "\x1b[0;32m";
constexpr const char *PLAIN = "\x1b[0m";

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

// The record and slot number of a card.
iop_record *rec_of(sdmmc_card *c, int *slot)
{
    for (UW i = 0; i < 3; i++) {
        sd_host *h = sdmmc_get_slot(i == 1 ? 1 : 0);
        if (h && c == &h->card[i == 2 ? 1 : 0]) {
            if (slot) *slot = static_cast<int>(c->slot);
            return &recs[i];
        }
    }
    return nullptr;
}

void pre_request(sdmmc_card *c, sdmmc_req *)
{
    int slot = 0;
    iop_record *r = rec_of(c, &slot);
    if (!r) return;
    const UW now = now_ms();
    r->t4 = now;
    const UW gap = now - r->t5;
    if (r->debug && gap > 128) log_printf_notime_nonl(" %u ", (unsigned)gap);
    if (gap < 10) {
        r->small_idle++;
    } else {
        if (r->small_idle > 3) r->burst_rw++;
        r->small_idle = 0;
    }
    if (r->debug) log_printf_notime_nonl("%c", 'a' + slot);
}

void post_request(sdmmc_card *c, sdmmc_req *)
{
    int slot = 0;
    iop_record *r = rec_of(c, &slot);
    if (!r) return;
    if (r->debug) log_printf_notime_nonl("%c", 'A' + slot);
    const UW now = now_ms();
    r->t5 = now;
    if (static_cast<INT>(now - r->t4) < 0) {
        log_printf("%s err %d<%d", "iop_txy_record", (int)now, (int)r->t4);
        return;
    }
    const UW d = now - r->t4;
    r->count++;
    r->t45 = static_cast<UB>(d);
    r->sum += d;
    if (d > r->max) r->max = d;
    if (d < r->min) r->min = d;
}

// Selects the context of a drive letter (none: D:); false for a letter without an SD card.
bool select(const char *drive)
{
    const char c = drive && drive[0] ? drive[0] : 'd';
    UW i;
    switch (c) {
    case 'd': case 'D': i = 0; break;
    case 'e': case 'E': i = 1; break;
    case 'l': case 'L': i = 2; break;
    default: return false;
    }
    sel_host = sdmmc_get_slot(i == 1 ? 1 : 0);
    sel_card = sel_host ? &sel_host->card[i == 2 ? 1 : 0] : nullptr;
    sel_iop = &recs[i];
    return sel_card != nullptr;
}

}  // namespace

extern "C" {

int iop_start(const char *drive)
{
    if (!select(drive)) return 1;
    iop_record &r = *sel_iop;
    if (r.on) {
        log_printf("please stop first\n");
        return 0;
    }
    r.t4 = r.t5 = 0;
    r.t45 = 0;
    r.sum = r.count = r.burst_rw = r.max = r.small_idle = 0;
    r.min = 0xffffffffu;
    r.on = 1;
    r.stop = 0;
    r.start = now_ms();
    if (!sel_card->pre_hook) {
        sel_card->pre_hook = r.t4_hook = pre_request;
        log_printf("t4_hook_ \n");
    }
    if (!sel_card->post_hook) {
        sel_card->post_hook = r.t5_hook = post_request;
        log_printf("t5_hook_ \n");
    }
    return 0;
}

int iop_stop(const char *drive)
{
    if (!select(drive)) return 1;
    iop_record &r = *sel_iop;
    r.on = 0;
    r.stop = now_ms();
    if (sel_card->pre_hook == pre_request) sel_card->pre_hook = nullptr;
    if (sel_card->post_hook == post_request) sel_card->post_hook = nullptr;
    r.t4_hook = r.t5_hook = nullptr;
    return 0;
}

int iop_show(const char *drive)
{
    if (!select(drive)) return 1;
    const iop_record &r = *sel_iop;
    const UW end = r.on ? now_ms() : r.stop;
    const UW elapsed = r.start || r.on ? end - r.start : 0;
    log_printf(" Duration of SD Bus Profiling: %s%u%s seconds", GREEN, (unsigned)(elapsed / 1000), PLAIN);
    log_printf(" average of non-zero samples=%s%u/%u=%u%s", GREEN, (unsigned)r.sum, (unsigned)r.count,
               (unsigned)(r.count ? r.sum / r.count : 0), PLAIN);
    log_printf("[last sample: %s%u%s] [max sample: %s%u%s] [min sample: %s%u%s]", GREEN,
               (unsigned)(r.count ? r.t5 - r.t4 : 0), PLAIN, GREEN, (unsigned)r.max, PLAIN, GREEN,
               (unsigned)(r.count ? r.min : 0), PLAIN);
    const double ratio = elapsed ? static_cast<double>(r.sum) / elapsed : 0.0;
    log_printf(" SD Bus Utilization=%s%u/%u=%.2f%s", GREEN, (unsigned)r.sum, (unsigned)elapsed, ratio, PLAIN);
    log_printf("Number of Small burst requests = %u\n", (unsigned)r.burst_rw);
    log_printf("%s", "");
    return 0;
}

int iop_dump(const char *drive)
{
    if (!select(drive)) return 1;
    const iop_record &r = *sel_iop;
    log_printf("adj_hostp = %p", static_cast<void *>(sel_host));
    log_printf("adj_cardp = %p", static_cast<void *>(sel_card));
    log_printf("adj_iop = %p", static_cast<const void *>(&r));
    log_printf("start = %d", (int)r.start);
    log_printf("stop = %d", (int)r.stop);
    log_printf("t4 = %d", (int)r.t4);
    log_printf("t5 = %d", (int)r.t5);
    log_printf("t45 = %d", (int)r.t45);
    log_printf("on = %d", (int)r.on);
    log_printf("debug = %d", (int)r.debug);
    log_printf("small_idle = %d", (int)r.small_idle);
    log_printf("s_t45 = %d", (int)r.sum);
    log_printf("n_t45 = %d", (int)r.count);
    log_printf("t45_min = %d", (int)r.min);
    log_printf("t45_max = %d", (int)r.max);
    log_printf("burst_rw = %d", (int)r.burst_rw);
    log_printf("t4_hook = %p", reinterpret_cast<void *>(r.t4_hook));
    log_printf("t5_hook = %p", reinterpret_cast<void *>(r.t5_hook));
    return 0;
}

int iop_set_debug(const char *drive, UW value)
{
    if (!select(drive)) return 1;
    sel_iop->debug = value ? 1 : 0;
    return 0;
}

int iop_get(const char *drive, UW *sum, UW *count, UW *min, UW *max, UB *last_byte)
{
    if (!select(drive)) return 1;
    const iop_record &r = *sel_iop;
    if (sum) *sum = r.sum;
    if (count) *count = r.count;
    if (min) *min = r.min;
    if (max) *max = r.max;
    if (last_byte) *last_byte = r.t45;
    return 0;
}

void iop_usage(const char *prog)
{
    log_printf("Usage: \n \t\t%s start e: start profiling for e drive \n \t\t%s stop e: stop profiling for e drive \n "
               "\t\t%s show e: show current result for e drive \n \t\t%s dump: dump structure content\n \t\t%s "
               "debug 1: turn on debug \n",
               prog, prog, prog, prog, prog);
}

}  // extern "C"
