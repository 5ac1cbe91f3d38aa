// Small services that other layers call; see shell/services.h for who relies on each.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <dsp/dsp.h>

#include "shell/services.h"

namespace {

// Indexed by partition number; fwprog_default_part_sizes() copies the whole table out, so the
// caller's array needs FW_PART_COUNT entries.
constexpr UW DEFAULT_PART_SIZES[FW_PART_COUNT] = {
    2048, 262144, 524288, 262144, 0, 9437184, 0, 0, 0, 15728640, 4718592, 0, 0, 0, 0,
};

// Filled at start from the boot device; a non-zero entry is a medium fixed for that partition.
int medium_table[BOOT_MEDIUM_ENTRIES];

// The middleware registration slot: 0 open and empty, -1 closed. The latched value is kept
// as the value plus one, so that the zeroed area reads "nothing latched yet".
int mw_slot;
// A latched 5 is stored as 6 and read back as 5. Latching an empty slot stores -1 plus one, which
// is 0, so mw_slot_get() still reports -1.
UW mw_latched_plus1;

// A slot ties a value to a cyclic handler and to the data queue of the task that owns it; an id of
// 0 means that none is attached.
struct app_timer_slot {
    int value;
    ID cycid;
    ID owner_dtq;
};
app_timer_slot app_timers[APP_TIMER_SLOTS];

// Shared between the setters below and consumers that reach it through param_stage_ref() and
// param_stage_chan_ref(). A raised flag says that its block has been copied in full.
param_stage stage;

// Four stream numbers per capture channel; the last channel has three.
constexpr UB STREAM_CHANNEL[PARAM_STAGE_STREAMS] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2};

// Blocks are copied with the CPU locked so that a consumer in a handler or a higher-priority
// task never sees half a block with its flag raised.
struct cpu_lock {
    // True when this object took the lock itself. A nested cpu_lock finds the CPU locked already
    // and leaves it so, which lets param_stage_set_enc_cfg() hold the lock across put().
    bool mine;
    cpu_lock() : mine(!sns_loc()) { if (mine) loc_cpu(); }
    ~cpu_lock() { if (mine) unl_cpu(); }
};

// Copies the block and raises its flag under one lock. The source must hold n readable bytes; null
// is sorted out by the callers.
int put(UB *dst, UB *flag, const void *src, size_t n)
{
    cpu_lock l;
    memcpy(dst, src, n);
    *flag = 1;
    return 0;
}

}  // namespace

extern "C" {

void clk_set_core_freq(UW) {}
void clk_set_idsp_freq(UW) {}
void clk_set_dram_freq(UW) {}

void fwprog_default_part_sizes(UW sizes[FW_PART_COUNT])
{
    if (sizes != nullptr)
        memcpy(sizes, DEFAULT_PART_SIZES, sizeof DEFAULT_PART_SIZES);
}

// Several bits may be set, so the order of the tests decides: 0x101 gives NAND because bit 0 comes
// first, and 0x102 gives SPI because bit 8 is tested before bit 1.
int boot_medium_from_device(UW d)
{
    if (d & 1u) return BOOT_MEDIUM_NAND;
    if (d & 0xf0u) return BOOT_MEDIUM_SD;
    if (d & (1u << 8)) return BOOT_MEDIUM_SPI;
    if (d & (1u << 9)) return BOOT_MEDIUM_EMMC;
    if (d & (1u << 16)) return BOOT_MEDIUM_SD;
    if (d & (1u << 1)) return BOOT_MEDIUM_NOR;
    return BOOT_MEDIUM_NONE;
}

void boot_medium_table_fill(UW device)
{
    // The device word is decoded once, and entries that already hold a medium keep it.
    const int code = boot_medium_from_device(device);
    for (int &e : medium_table)
        if (e == 0)
            e = code;
}

void boot_medium_table_init(void) { boot_medium_table_fill(hal_get_boot_device()); }

int boot_medium_get(int part_id)
{
    if (part_id < 0 || part_id >= BOOT_MEDIUM_ENTRIES)
        return -1;
    return medium_table[part_id];
}

int fwprog_media_total_size(int medium) { return medium == BOOT_MEDIUM_NAND ? -1 : 0; }
int fwprog_media_block_size(int medium) { return medium == BOOT_MEDIUM_NAND ? -1 : 0; }
int flash_kind_init_hook(int kind) { return kind == 3 ? -1 : 0; }
void stg_init_hook(void) {}

// Until the latch a later registration replaces the earlier one; after it the slot stays closed
// and the call fails.
int mw_slot_register(int value)
{
    if (mw_slot == -1)
        return -1;
    mw_slot = value;
    return 0;
}

int mw_slot_get(int *out)
{
    if (out == nullptr)
        return -1;
    *out = mw_latched_plus1 == 0 ? -1 : static_cast<int>(mw_latched_plus1 - 1);
    return 0;
}

int mw_slot_latch(void)
{
    // A second latch finds the slot closed and keeps what the first one took.
    if (mw_slot != -1) {
        // An empty slot latches as -1, the same answer mw_slot_get() gives before a latch.
        const int v = mw_slot == 0 ? -1 : mw_slot;
        mw_latched_plus1 = static_cast<UW>(v) + 1;
        mw_slot = -1;
    }
    return 0;
}

// Encode and decode mode both wait on video capture; in another mode the call returns -1 at once
// without waiting.
int dsp_wait_frames(int count, TMO tmout)
{
    switch (get_dsp_operation_mode()) {
    case DSP_MODE_ENCODE:
    case DSP_MODE_DECODE: return iav_wait_vcap(count, tmout);
    default: return -1;
    }
}

int os_is_locked(void) { return sns_loc() ? 1 : 0; }

int app_timer_slot_attach(int index, ID cycid, ID owner_dtq)
{
    if (index < 0 || index >= APP_TIMER_SLOTS)
        return -1;
    app_timers[index].cycid = cycid;
    app_timers[index].owner_dtq = owner_dtq;
    return 0;
}

int app_timer_slot_set(int index, int value)
{
    if (index < 0 || index >= APP_TIMER_SLOTS)
        return -1;
    app_timer_slot &s = app_timers[index];
    s.value = value;
    // A value of 0 ends the timer. The id is cleared after the deletion, so a second 0 neither
    // deletes again nor sends another message.
    if (value == 0 && s.cycid != 0) {
        // The owner learns that the slot's timer is gone even when its queue is full.
        del_cyc(s.cycid);
        s.cycid = 0;
        if (s.owner_dtq != 0)
            fsnd_dtq(s.owner_dtq, static_cast<VP_INT>((static_cast<UW>(index) << 16) | 1u));
    }
    return 0;
}

int app_timer_slot_get(int index, int *value)
{
    if (index < 0 || index >= APP_TIMER_SLOTS || value == nullptr)
        return -1;
    *value = app_timers[index].value;
    return 0;
}

// Counts the zero bits among the first nbits. For 40 bits, word 0 goes through the popcount and
// the low 8 bits of word 1 are tested singly; with a multiple of 32 no further word is read.
UW bitmap_count_clear(const UW *bitmap, UW nbits)
{
    if (bitmap == nullptr)
        return 0;
    UW zeros = 0;
    const UW whole = nbits / 32;
    for (UW w = 0; w < whole; w++)
        zeros += static_cast<UW>(32 - __builtin_popcount(bitmap[w]));
    for (UW b = 0; b < nbits % 32; b++)
        if (!(bitmap[whole] & (1u << b)))
            zeros++;
    return zeros;
}

// Logs each differing byte with its neighbours from both buffers and returns how many differ: 0
// for equal buffers, -1 for a null pointer.
int buf_compare_dump(const UB *src, const UB *dst, UW len)
{
    if (src == nullptr || dst == nullptr)
        return -1;
    // Neighbours outside the buffers read as 0: the first and last bytes have only one.
    auto at = [len](const UB *b, UW i, int d) -> unsigned {
        // Widened to a signed type so that index 0 with offset -1 becomes -1 and not a huge
        // unsigned index.
        const long j = static_cast<long>(i) + d;
        return j < 0 || j >= static_cast<long>(len) ? 0u : b[j];
    };
    int count = 0;
    for (UW i = 0; i < len; i++) {
        if (src[i] == dst[i])
            continue;
        count++;
        log_printf("\nsrc 0x%.2x: 0x%.2x [0x%.2x] 0x%.2x", static_cast<unsigned>(i), at(src, i, -1),
                   at(src, i, 0), at(src, i, 1));
        log_printf("dst 0x%.2x: 0x%.2x [0x%.2x] 0x%.2x", static_cast<unsigned>(i), at(dst, i, -1),
                   at(dst, i, 0), at(dst, i, 1));
    }
    if (count)
        log_printf("(data error byte counts %d)", count);
    return count;
}

int param_stage_set_rec_cfg(const void *b)
{
    return b ? put(stage.rec_cfg, &stage.rec_cfg_set, b, sizeof stage.rec_cfg) : -1;
}

int param_stage_set_value(UW v) { return put(reinterpret_cast<UB *>(&stage.value), &stage.value_set, &v, 4); }

int param_stage_set_words(UW w0, UW w1, UW w2)
{
    const UW w[3] = {w0, w1, w2};
    return put(reinterpret_cast<UB *>(stage.words), &stage.words_set, w, sizeof w);
}

int param_stage_set_bytes(UB b0, UB b1, UB b2)
{
    const UB b[3] = {b0, b1, b2};
    return put(stage.bytes, &stage.bytes_set, b, sizeof b);
}

int param_stage_set_enc_cfg(const void *b, UB extra)
{
    if (b == nullptr)
        return -1;
    // Held around both steps so that a consumer cannot see the new extra byte beside the old
    // block; the lock inside put() then does nothing.
    cpu_lock l;
    stage.enc_cfg_extra = extra;
    return put(stage.enc_cfg, &stage.enc_cfg_set, b, sizeof stage.enc_cfg);
}

int param_stage_set_res(const void *b) { return b ? put(stage.res, &stage.res_set, b, sizeof stage.res) : -1; }

int param_stage_set_aaa(const void *b) { return b ? put(stage.aaa, &stage.aaa_set, b, sizeof stage.aaa) : -1; }

int param_stage_set_still(const void *b)
{
    // Null withdraws the block: bytes and flag are cleared together under the lock.
    if (b != nullptr)
        return put(stage.still, &stage.still_set, b, sizeof stage.still);
    cpu_lock l;
    memset(stage.still, 0, sizeof stage.still);
    stage.still_set = 0;
    return 0;
}

// Stream 5 gives channel 1 and stream 10 channel 2. A number out of range gives channel 0, not an
// error, so the setters below then write to channel 0.
int param_stage_channel_of(int stream)
{
    return stream >= 0 && stream < PARAM_STAGE_STREAMS ? STREAM_CHANNEL[stream] : 0;
}

int param_stage_set_chan(int stream, const void *vin, const void *mode, const void *gain,
                         const void *shutter)
{
    cpu_lock l;
    // Four nulls clear these blocks on all channels; the stream number plays no part.
    if (!vin && !mode && !gain && !shutter) {
        for (param_stage_chan &c : stage.chan) {
            memset(c.vin_cfg, 0, sizeof c.vin_cfg);
            memset(c.sensor_mode, 0, sizeof c.sensor_mode);
            memset(c.gain_limits, 0, sizeof c.gain_limits);
            memset(c.shutter_limits, 0, sizeof c.shutter_limits);
            c.set = 0;
        }
        return 0;
    }
    // A partial set would raise the flag over blocks the caller never gave.
    if (!vin || !mode || !gain || !shutter)
        return -1;
    // The four blocks share one flag, so they are copied under a single lock and the flag is
    // raised last.
    param_stage_chan &c = stage.chan[param_stage_channel_of(stream)];
    memcpy(c.vin_cfg, vin, sizeof c.vin_cfg);
    memcpy(c.sensor_mode, mode, sizeof c.sensor_mode);
    memcpy(c.gain_limits, gain, sizeof c.gain_limits);
    memcpy(c.shutter_limits, shutter, sizeof c.shutter_limits);
    c.set = 1;
    return 0;
}

int param_stage_set_hdr(int stream, const void *b)
{
    if (b != nullptr) {
        param_stage_chan &c = stage.chan[param_stage_channel_of(stream)];
        return put(c.hdr, &c.hdr_set, b, sizeof c.hdr);
    }
    // Null clears the block on all channels, whichever stream was given.
    cpu_lock l;
    for (param_stage_chan &c : stage.chan) {
        memset(c.hdr, 0, sizeof c.hdr);
        c.hdr_set = 0;
    }
    return 0;
}

// Returns the word without looking at value_set, so it reads 0 before the first set.
UW param_stage_word(void) { return stage.value; }

// Hands out the live area, not a copy; a caller that needs a block and its flag to agree has to
// keep the setters out while it reads.
param_stage *param_stage_ref(void) { return &stage; }

param_stage_chan *param_stage_chan_ref(int channel)
{
    return channel >= 0 && channel < PARAM_STAGE_CHANNELS ? &stage.chan[channel] : nullptr;
}

// Lowers the flag and leaves the block's bytes in place.
void param_stage_clear_flag(UB *flag)
{
    if (flag != nullptr)
        *flag = 0;
}

}  // extern "C"
