// The DSP driver message log (see drvmsg.h).
#include "dsp/drvmsg.h"

#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/hooks.h>
#include <core/print.h>
#include <system/cmdline.h>

#include "dsp_lock.h"

// Keeps driver messages in a ring of fixed-size entries holding the format pointer and three raw
// words, so a stored message becomes text only when the ring is dumped. Two independent category
// masks steer each message: the log mask stores it, the show mask prints it at once.
// dsp_drvmsg_init has to succeed first, because the ring pointer is what the other calls test for
// readiness. Bit 0 of the flags gates both paths, and the dump clears it while it walks the ring.
static_assert(sizeof(drvmsg_entry) == DRVMSG_ENTRY_SIZE, "a driver log entry is 20 bytes");
static_assert(sizeof(drvmsg_rec) == 24, "the driver log record is 24 bytes");

namespace {

drvmsg_rec drvmsg;
void *drvmsg_raw;

const char *const drvmsg_prefix[16] = {
    "IAV ",     "IAV_ERR ", "IAV_WR  ", "IAV_ISR ", "IAV_FZ  ", "IAV_PARSE ", "IAV_IDSP ", "IAV_AAA ",
    "IAV_VOUT ", "IAV_OBJ ", "IAV_PH  ", "IAV_API ", "IAV_DBG ", "IAV_MSG ", "IAV_VBS ", "IAV_vHDR ",
};

// Stored categories run up to 32 but there are 16 prefixes, so category 20, for example, prints
// with the plain "IAV " one.
const char *prefix_of(UINT category) { return category < 16 ? drvmsg_prefix[category] : drvmsg_prefix[0]; }

// Category 0 and categories above 32 have no mask bit: no mask selects them.
UW mask_bit(UINT category) { return category >= 1 && category <= 32 ? UW(1) << (category - 1) : 0; }

// The prefix and the formatted message, cut at DRVMSG_LINE_MAX characters.
void format_line(char *line, UINT category, const char *fmt, const UW *arg)
{
    const int n = snprintf(line, DRVMSG_LINE_MAX + 1, "%s", prefix_of(category));
    // The stored words go out as the 32-bit values the formats expect.
    snprintf(line + n, size_t(DRVMSG_LINE_MAX + 1 - n), fmt, unsigned(arg[0]), unsigned(arg[1]), unsigned(arg[2]));
}

bool ready()
{
    if (drvmsg.ring) return true;
    log_printf("[IAV]Err: drvmsg not ready.");
    return false;
}

}  // namespace

// Only the pointer to the format is stored, so the text must stay valid and unchanged until a
// later dump reads it.
extern "C" void iav_drvmsg_printf(UINT category, const char *fmt, UW a, UW b, UW c)
{
    if (!drvmsg.ring || !(drvmsg.flags & 1) || !fmt) return;
    const UW bit = mask_bit(category);
    if (drvmsg.log_mode & bit) {
        // Taking the entry and advancing the index is one step for tasks and handlers alike.
        dsp::cpu_guard lock;
        drvmsg_entry &e = drvmsg.ring[drvmsg.wr];
        // The time keeps its low 24 bits and the category takes the top byte: time 0x12345678 with
        // category 3 gives 0x03345678. The stored time therefore wraps after about 4.6 hours.
        e.time_cat = (dsp::now_ms() & 0xffffffu) | UW(category & 0xff) << 24;
        e.fmt = fmt;
        e.arg[0] = a;
        e.arg[1] = b;
        e.arg[2] = c;
        drvmsg.wr = (drvmsg.wr + 1) % drvmsg.entries;
    }
    // The guard's scope has ended here, so the slow formatting and printing do not extend the
    // locked stretch.
    if (drvmsg.show_mode & bit) {
        char line[DRVMSG_LINE_MAX + 1];
        const UW arg[3] = {a, b, c};
        format_line(line, category, fmt, arg);
        log_printf("%s", line);
    }
}

extern "C" int dsp_drvmsg_init(void)
{
    // The ring pointer is saved before the record is wiped. Until it is put back below, it reads
    // as null and messages are dropped, and it stays null if the allocation fails.
    drvmsg_entry *ring = drvmsg.ring;
    drvmsg = drvmsg_rec{};
    drvmsg.flags = cmdline_exists("drvmsg", "on") ? 1 : 0;
    drvmsg.entries = DRVMSG_ENTRIES;
    const UW size = DRVMSG_ENTRIES * DRVMSG_ENTRY_SIZE;
    if (!ring) {
        // A second start keeps the ring it already has.
        void *p = nullptr;
        if (get_mpl_align_buf_heap(&p, &drvmsg_raw, size, 32, 1) != 0) {
            log_printf("[IAV] locate 0x%x byte non-cache memory for dsp driver debug msg failed", unsigned(size));
            return -1;
        }
        ring = static_cast<drvmsg_entry *>(p);
    }
    memset(ring, 0, size);
    log_printf("[IAV] dsp_drv_msg:(0x%p, 0x%x)", static_cast<void *>(ring), unsigned(size));
    drvmsg.ring = ring;
    drvmsg.show_mode = DRVMSG_SHOW_START;
    drvmsg.log_mode = DRVMSG_LOG_START;
    return 0;
}

extern "C" void set_dsp_drvmsg_mode(int selector, UW value)
{
    if (!ready()) return;
    switch (selector) {
    case 0:
        if (value >= 1) {
            drvmsg.flags |= 1;
            // The ON message goes out after the flag is set and the OFF message before it is
            // cleared, since the printf drops everything while the flag is clear.
            iav_drvmsg_printf(IAV_MSG, "drvmsg: ON");
        } else {
            iav_drvmsg_printf(IAV_MSG, "drvmsg: OFF");
            drvmsg.flags &= UB(~1u);
        }
        break;
    case 1:
        // Reported before the change, so the old mask still decides whether this message is kept.
        iav_drvmsg_printf(IAV_MSG, "drvmsg.log_mode:%d->%d", drvmsg.log_mode, value);
        drvmsg.log_mode = value;
        break;
    case 2:
        iav_drvmsg_printf(IAV_MSG, "drvmsg.show_mode:%d->%d", drvmsg.show_mode, value);
        drvmsg.show_mode = value;
        break;
    default:
        break;
    }
}

extern "C" UW get_dsp_drvmsg_mode(int selector)
{
    if (!ready()) return 0;
    switch (selector) {
    case 0: return drvmsg.flags & 1;
    case 1: return drvmsg.log_mode;
    case 2: return drvmsg.show_mode;
    default:
        log_printf("get_dsp_drvmsg_mode API, wrong mode:%d", selector);
        return 0;
    }
}

extern "C" void dsp_drvmsg_set_masks(UW value)
{
    // Both 0 and 1 select categories 1 to 4 (mask 15), so this call cannot empty the masks;
    // set_dsp_drvmsg_mode can.
    const UW m = value <= 1 ? 15u : value;
    drvmsg.log_mode = m;
    drvmsg.show_mode = m;
}

extern "C" void dsp_drvmsg_set_masks_all(UW value)
{
    const UW m = value == 0 ? 15u : value == 1 ? 0xffffu : value;
    drvmsg.log_mode = m;
    drvmsg.show_mode = m;
}

extern "C" UW dsp_drvmsg_show_mask4(void) { return drvmsg.show_mode & 0xfu; }
extern "C" UW dsp_drvmsg_show_mask16(void) { return drvmsg.show_mode & 0xffffu; }

extern "C" int iav_drvmsg_dump(const char *file)
{
    if (!drvmsg.ring) {
        log_printf("[IAV] dsp driver message not initialized");
        return -1;
    }
    const core_file_ops *fs = core_file_api();
    ff_file *f = fs ? fs->open(file, "w") : nullptr;
    if (!f) {
        log_printf("[IAV] dsp driver message %s file open failed", file);
        return -1;
    }
    const UB on = drvmsg.flags & 1;
    // With the flag clear, new messages are turned away, so the write index does not move on while
    // the entries are read.
    drvmsg.flags &= UB(~1u);
    int rv = 0;
    // Oldest first: the entry at the write index is the oldest once the ring has wrapped.
    for (UW i = 0; i < drvmsg.entries; i++) {
        // With 8 entries and a write index of 5, the order is 5, 6, 7, 0 and so on up to 4. Before
        // the first wrap, the untouched slots come first and are skipped as category 0.
        const drvmsg_entry &e = drvmsg.ring[(drvmsg.wr + i) % drvmsg.entries];
        const UINT cat = e.time_cat >> 24;
        if (cat == 0 || !e.fmt) continue;
        char line[DRVMSG_LINE_MAX + 40];
        int n = snprintf(line, 24, "[%u]", unsigned(e.time_cat & 0xffffffu));
        format_line(line + n, cat, e.fmt, e.arg);
        n += int(strlen(line + n));
        line[n++] = '\r';
        line[n++] = '\n';
        if (fs->write(line, 1, UW(n), f) != UW(n)) {
            rv = -1;
            break;
        }
    }
    if (fs->close(f) != 0) rv = -1;
    // Or-ing the saved bit back restores an enabled log and leaves a disabled one off, unless it
    // was switched on during the dump.
    drvmsg.flags = UB(drvmsg.flags | on);
    return rv;
}
