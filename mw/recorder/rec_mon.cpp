// The recording monitors (see recorder/rec_mon.h): the storage check every second and the VBR
// and proportional bit-rate steps every six, each run by the timer-based monitor's task.
#include "recorder/rec_mon.h"

#include <algorithm>

#include <core/print.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <storage/ff.h>
#include <storage/fsutil.h>

#include "rec_internal.h"

// Periodic checks keep their state here between calls, and each init function resets its own part
// before the matching check runs. The storage check weighs free space against data still to be
// written. The VBR steps move a per-stream level up or down, and the proportional step scales
// stream 0's average rate. Both kinds measure by subtracting the encoder's previous byte total
// from the present one, and pass new rates on through send_rate.
rec_mon_state G_rec_mon = {0, {2, 2}, {REC_VBR_NONE_SAVED, REC_VBR_NONE_SAVED}, 0, 0, {0, 0}, 0};

// rec_mon_item indexes this table directly with a rec_mon_kind, so the entries must stay in the
// order of that enumeration.
timerbase_handle G_rec_mon_items[REC_MON_ITEMS] = {
    {.start = rec_storage_mon_init, .callback = rec_storage_mon_check, .enabled = 0, .period_ms = REC_STORAGE_MON_PERIOD_MS},
    {.start = rec_vbr_mon_init, .callback = rec_vbr_mon_check, .enabled = 0, .period_ms = REC_BRATE_MON_PERIOD_MS},
    {.start = rec_vbr_mon2_init, .callback = rec_vbr_mon2_check, .enabled = 0, .period_ms = REC_BRATE_MON_PERIOD_MS},
    {.start = rec_brate_mon_init, .callback = rec_brate_mon_check, .enabled = 0, .period_ms = REC_BRATE_MON_PERIOD_MS},
};

namespace {

constexpr UB VBR_LEVEL_AVERAGE = 2;
// The ladder goes on above the maximum 5 % a level; the byte stops short of the "none" mark.
constexpr UB VBR_LEVEL_TOP = REC_VBR_NONE_SAVED - 1;

// Command parameters are single words, so this conversion relies on addresses fitting in a UW.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// A quantity the recorder answers as a command result (a failure counts as none).
UW rec_quantity(UW cmd)
{
    const int r = VQP_recorder_cmd(cmd, 0, 0);
    return r > 0 ? static_cast<UW>(r) : 0;
}

rec_brate_settings brate_settings(UW stream)
{
    rec_brate_settings s{};
    s.stream = static_cast<UB>(stream);
    VQP_recorder_cmd(REC_CMD_BRATE_SETTINGS, 0, addr(&s));
    return s;
}

// The record starts zeroed: if the command fills nothing in, period_ms stays 0 and the calling
// step is skipped instead of dividing by it.
rec_vbr_mon_settings vbr_settings(UW stream)
{
    rec_vbr_mon_settings s{};
    s.stream = static_cast<UB>(stream);
    VQP_recorder_cmd(REC_CMD_VBR_MON_SETTINGS, 0, addr(&s));
    return s;
}

uint64_t enc_bytes(UW stream)
{
    rec_enc_bytes b{};
    b.stream = stream;
    VQP_recorder_cmd(REC_CMD_ENC_BYTES, 0, addr(&b));
    return b.total;
}

void send_rate(UW stream, UW rate)
{
    rec_brate_request q{};
    q.stream = stream;
    q.rate = rate;
    VQP_recorder_cmd(REC_CMD_SET_BRATE_RT, 0, addr(&q));
}

// One stream's VBR step.
void vbr_step(UW s)
{
    rec_mon_state &m = G_rec_mon;
    const rec_vbr_mon_settings cfg = vbr_settings(s);
    const uint64_t now = enc_bytes(s), last = m.vbr_last_bytes[s];
    // Stored before any early return, so that the next step always measures from this call's
    // total. A previous total of 0 means there is no baseline yet.
    m.vbr_last_bytes[s] = now;
    if (last == 0 || now <= last)
        return;
    if (cfg.period_ms == 0) {
        log_printf("VBRMON: stream %u has a period of 0, step skipped", static_cast<unsigned>(s));
        return;
    }
    // 3,000,000 new bytes over a period of 6000 ms give 500,000 bytes per second. The configured
    // rates are in bits, hence the shifts by 3 below.
    const uint64_t B = (now - last) * 1000 / cfg.period_ms;   // bytes per second
    const auto bytes_of = [s](UB level) { return uint64_t(rec_vbr_level_rate(level, s) >> 3); };
    const rec_brate_settings br = brate_settings(s);
    const uint64_t average = br.average >> 3;
    const auto raise = [&] {
        if (m.vbr_level[s] >= VBR_LEVEL_TOP)
            return;
        m.vbr_level[s]++;
        send_rate(s, rec_vbr_level_rate(m.vbr_level[s], s));
    };
    // Only the first of several raises saves the level, so restore goes back to the level from
    // before the whole series.
    const auto raise_and_save = [&] {
        if (m.vbr_saved[s] == REC_VBR_NONE_SAVED)
            m.vbr_saved[s] = m.vbr_level[s];
        raise();
    };
    const auto restore = [&] {
        m.vbr_level[s] = m.vbr_saved[s];
        m.vbr_saved[s] = REC_VBR_NONE_SAVED;
        send_rate(s, rec_vbr_level_rate(m.vbr_level[s], s));
    };
    if (cfg.zoom_check) {
        UW dz = 0;
        if (VQP_sensor_img_cmd(SIMG_CMD_DZOOM_STATUS, 0, addr(&dz)) < 0) {
            log_printf("get dz status fail!!");
            log_printf("VBRMON: failed to get dz status");
            return;
        }
        // The zoom factor is 16.16 fixed point: 131072 is 2.0. A raise or restore here ends the
        // step; otherwise the luminance and range checks still get their turn.
        if (static_cast<float>(dz) / 65536.0f > cfg.zoom_threshold) {
            if (average > B)
                return raise_and_save();
            if (m.vbr_saved[s] != REC_VBR_NONE_SAVED)
                return restore();
        }
    }
    if (cfg.lum_check) {
        UH lum = 0;
        if (VQP_img_algo_cmd(IMG_CMD_LUMINANCE, 0, addr(&lum)) < 0) {
            log_printf("VBRMON: failed to get luminance");
            return;
        }
        // Dark scenes are held to at least the average rate, middling ones to level 3, halfway
        // between average and maximum. A bright scene undoes an earlier raise.
        if (lum < cfg.lum_low) {
            if (average > B)
                return raise_and_save();
        } else if (lum < cfg.lum_high) {
            if (bytes_of(3) > B)
                return raise_and_save();
        } else if (m.vbr_saved[s] != REC_VBR_NONE_SAVED) {
            return restore();
        }
    }
    // Reached only when zoom and luminance changed nothing. The level moves one place per step,
    // and the test for a level above 0 keeps the byte from wrapping.
    if ((br.minimum >> 3) > B) {
        raise();
    } else if (B > (br.maximum >> 3) && m.vbr_level[s] > 0) {
        m.vbr_level[s]--;
        send_rate(s, rec_vbr_level_rate(m.vbr_level[s], s));
    }
}

void vbr_init(UW s)
{
    G_rec_mon.vbr_level[s] = VBR_LEVEL_AVERAGE;
    G_rec_mon.vbr_saved[s] = REC_VBR_NONE_SAVED;
    G_rec_mon.vbr_last_bytes[s] = 0;
}

}  // namespace

// Returns the shared table entry itself, or null for an unknown kind. A non-zero period stays in
// the table for later callers; the storage check keeps its fixed period.
timerbase_handle *rec_mon_item(rec_mon_kind which, UW stream_period_ms)
{
    if (which >= REC_MON_ITEMS)
        return nullptr;
    timerbase_handle &h = G_rec_mon_items[which];
    if (which != REC_MON_STORAGE && stream_period_ms != 0)
        h.period_ms = stream_period_ms;
    return &h;
}

// The settings are read afresh on each call. With a minimum, average and maximum of 4, 8 and 12
// Mbit/s, levels 0 to 4 give 4, 6, 8, 10 and 12, and level 5 gives 12.6.
extern "C" UW rec_vbr_level_rate(UB level, UW stream)
{
    const rec_brate_settings s = brate_settings(stream);
    switch (level) {
    case 0: return s.minimum;
    case 1: return static_cast<UW>((uint64_t(s.minimum) + s.average) / 2);
    case 2: return s.average;
    case 3: return static_cast<UW>((uint64_t(s.average) + s.maximum) / 2);
    case 4: return s.maximum;
    default: {
        // 105 % of the maximum at level 5, 5 % more each level (kept within the word).
        const uint64_t r = uint64_t(s.maximum) * (5u * level + 80u) / 100u;
        return static_cast<UW>(std::min<uint64_t>(r, UINT32_MAX));
    }
    }
}

extern "C" void rec_storage_mon_init(void) { G_rec_mon.storage_low = 0; }

extern "C" void rec_storage_mon_check(void)
{
    const int slot = mw_get_active_slot();
    const UW F = slot >= 0 ? fs_get_free_space_kb(static_cast<char>('A' + slot)) : 0;
    const UW U1 = rec_quantity(REC_CMD_UNSAVED_VIDEO), U2 = rec_quantity(REC_CMD_UNSAVED_SOUND);
    const UW R = rec_quantity(REC_CMD_RESERVED_KB), A = rec_quantity(REC_CMD_UNSAVED_ASYNC);
    const uint64_t reserve = uint64_t(R) + REC_STORAGE_RESERVE_EXTRA_KB;
    // The unsaved amounts are in bytes and the shift makes them KB, to match the free space. A
    // free space of 0, also used when no slot is active, raises no warning.
    const uint64_t need = ((uint64_t(U1) + U2 + A) >> 10) + reserve;
    if (F == 0 || F >= need)
        return;
    // The flag limits the message to one post while it stays set. A non-zero answer to the
    // acknowledge command clears it, so the next low check posts again.
    if (G_rec_mon.storage_low == 0) {
        G_rec_mon.storage_low = 1;
        mw_msgmgr_post(HMSG_STORAGE_FULL, 0, 0);
    }
    if (VQP_recorder_cmd(REC_CMD_STORAGE_WARN_ACK, 0, 0) != 0)
        G_rec_mon.storage_low = 0;
    log_printf("STORAGE_MON: The memory space is running out!");
    log_printf("Freespace: %d, Reservspace: %d, Asyncunsaved: %d, Unsaved: %d", static_cast<int>(F),
               static_cast<int>(reserve), static_cast<int>(A >> 10), static_cast<int>((uint64_t(U1) + U2) >> 10));
}

extern "C" void rec_vbr_mon_init(void) { vbr_init(0); }
extern "C" void rec_vbr_mon_check(void) { vbr_step(0); }
extern "C" void rec_vbr_mon2_init(void) { vbr_init(1); }
extern "C" void rec_vbr_mon2_check(void) { vbr_step(1); }

extern "C" void rec_brate_mon_init(void)
{
    const rec_brate_settings s = brate_settings(0);
    G_rec_mon.brate_base = s.average;
    // KB per second times 64: 8,000,000 b/s gives 976 * 64 = 62464. An average below 8192 gives 0,
    // which the check must reject because it divides by this.
    G_rec_mon.brate_scale = (s.average >> 13) << 6;
    G_rec_mon.brate_last_bytes = 0;
}

extern "C" void rec_brate_mon_check(void)
{
    rec_mon_state &m = G_rec_mon;
    const rec_vbr_mon_settings cfg = vbr_settings(0);
    const uint64_t now = enc_bytes(0), last = m.brate_last_bytes;
    m.brate_last_bytes = now;
    // A count that went back belongs to a new recording: it only starts the next step.
    if (last == 0 || now < last)
        return;
    if (m.brate_scale == 0) {
        log_printf("BRATEMON: average %u b/s below 8192, step skipped", static_cast<unsigned>(m.brate_base));
        return;
    }
    if (cfg.period_ms == 0) {
        log_printf("BRATEMON: a period of 0, step skipped");
        return;
    }
    const int64_t D = static_cast<int64_t>((now - last) >> 10);
    const int64_t P = cfg.period_ms / 1000;
    // The expected KB for the period, with 128,000 b/s allowed on top of the average: at 8,000,000
    // b/s over 6 s this is 5953.
    const int64_t E = ((int64_t(m.brate_base) + 128000) * P) >> 13;
    const int64_t e = D - E;
    // The factor is in 256ths. With 6929 KB coded against 5953 expected, e is 976 and f is 252, so
    // 7,875,000 b/s is sent. Each correction starts from the base rate, not from the last rate
    // sent.
    int64_t f = e > 0 ? 256 - (e * 256) / m.brate_scale : 256 + (-e * 256) / m.brate_scale;
    // Limits the result to between about 39 % and 200 % of the base rate.
    f = std::clamp<int64_t>(f, 100, 512);
    if (f != 256)
        send_rate(0, static_cast<UW>((uint64_t(m.brate_base) * uint64_t(f)) >> 8));
}
