// The AV recorder's answers to the recording monitors (see recorder/av_mon.h): the unsaved byte
// counts of the encoder's objects and of the movie files' writers, the reserve and its
// acknowledgement, the streams' bit-rate and VBR-monitor settings, the encoded byte counts and the
// new target rates; and the switches that register the monitor items with the instance's
// timer-based monitor and enable them.
#include "recorder/av_mon.h"

#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "av_internal.h"
#include "recorder/av_movie.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_sound.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp_mon.h"
#include "dsp/iav_preview.h"
#include "dsp/iavobj.h"

namespace {

// Command parameters arrive as a UW even when they carry an address. Going through uintptr_t first
// brings the value to pointer width before the cast.
template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

// The monitor handle is kept beside the slot because the off command doesn't use its parameter: it
// disables and unregisters with the handle stored here.
struct item_state {
    UW monitor;   // the timer-based monitor's handle
    INT slot;     // -1: off
};
item_state items[AV_MAX_INSTANCES][REC_MON_ITEMS];
// Set by an acknowledgement and cleared by the command that reads it, so several acknowledgements
// between two reads count as one.
UB warn_ack[AV_MAX_INSTANCES];
bool items_ready;

// Slot 0 counts as a registered item, so the zeroed static table would read as "everything on".
// This has to run before the first look at a slot. Later calls return at once and leave registered
// items alone.
void items_init()
{
    if (items_ready)
        return;
    for (auto &inst : items)
        for (item_state &i : inst)
            i = {0, -1};
    items_ready = true;
}

// A stream's bit-rate settings with the defaults filled in.
rec_brate_settings brate_of(const av_instance &in, UW stream)
{
    // Works on a copy, so zeros in the configuration stay zeros and follow a later change of the
    // stream's bit rate. The caller must have checked the stream, as the pointer isn't tested
    // here.
    rec_brate_settings b = av_mon_cfg_of(in.index, stream)->brate;
    // The average is settled first because the two limits fall back to it: with a stream rate of
    // 16000000 and settings average 0, maximum 0, minimum 4000000, the result is 16000000,
    // 16000000, 4000000.
    if (!b.average)
        b.average = in.stream[stream]->bit_rate;
    if (!b.maximum)
        b.maximum = b.average;
    if (!b.minimum)
        b.minimum = b.average;
    return b;
}

// The object a stream's frames go to while recording (0: none).
UW video_obj_of(UW index, UW stream)
{
    const rec_movie_pipe *p = av_movie_pipe(index);
    if (!p)
        return 0;
    // Without a second object, stream 1 shares the first one, and only the stream number passed
    // along tells them apart.
    if (stream == 1 && p->video_obj2 > 0)
        return static_cast<UW>(p->video_obj2);
    return p->video_obj > 0 ? static_cast<UW>(p->video_obj) : 0;
}

int set_rate(UW index, const rec_brate_request *q)
{
    const rec_movie_pipe *p = av_movie_pipe(index);
    if (!q || q->stream >= AV_STREAMS || !p)
        return -1;
    if (!p->running) {
        log_printf("rec_set_video_brate_realtime: VIDEO is not encoding!");
        return -1;
    }
    // The stream number sits above the low byte, which stays 0: stream 2 gives 0x200.
    const UW req[2] = {q->stream << 8, q->rate};
    return set_rate_modify(req);
}

int enc_bytes(UW index, rec_enc_bytes *b)
{
    if (!b || b->stream >= AV_STREAMS)
        return -1;
    // Having no video object isn't an error: the total is 0 and the command succeeds.
    const UW obj = video_obj_of(index, b->stream);
    b->total = obj ? iavobj_get_accumulate_enc_bytes(obj, b->stream) : 0;
    return 0;
}

int unsaved_sound(UW index)
{
    const rec_movie_pipe *p = av_movie_pipe(index);
    if (!p || p->sound.obj <= 0)
        return 0;
    // The frame the encoder is filling counts too.
    const int n = check_unsaved_encoded_data_size(static_cast<UW>(p->sound.obj));
    // A negative count gives 0 altogether, without the frame being filled.
    return n < 0 ? 0 : n + static_cast<int>(rec_audio_enc_needed_size(&p->sound.audio));
}

struct switch_row {
    UW on, off;
    rec_mon_kind which;
    // This picks the stream configuration only; the item's state is kept by kind.
    UW stream;   // whose configured period the item takes
};
constexpr switch_row switches[] = {
    {.on = REC_CMD_STORAGE_MON_ON, .off = REC_CMD_STORAGE_MON_OFF, .which = REC_MON_STORAGE, .stream = 0},
    {.on = REC_CMD_VBR_MON_ON, .off = REC_CMD_VBR_MON_OFF, .which = REC_MON_VBR0, .stream = 0},
    {.on = REC_CMD_VBR2_MON_ON, .off = REC_CMD_VBR2_MON_OFF, .which = REC_MON_VBR1, .stream = 1},
    {.on = REC_CMD_BRATE_MON_ON, .off = REC_CMD_BRATE_MON_OFF, .which = REC_MON_BRATE, .stream = 0},
};

int not_on()
{
    log_printf("timerbase monitor not yet turn on");
    return -1;
}

int monitor_on(const av_instance &in, const switch_row &row, UW monitor)
{
    item_state &st = items[in.index][row.which];
    // A second "on" succeeds without effect: the item stays with its first monitor and period,
    // even if another handle is passed.
    if (st.slot >= 0)
        return 0;
    timerbase_handle *item = rec_mon_item(row.which, av_mon_cfg_of(in.index, row.stream)->vbr.period_ms);
    const int slot = item ? mw_monitor_cmd(MON_REGISTER, monitor, static_cast<UW>(reinterpret_cast<uintptr_t>(item))) : -1;
    if (slot < 0)
        return not_on();
    // The slot is recorded only once enabling has worked; until then a failure must unregister it
    // here, since nothing else would know of it.
    if (mw_monitor_cmd(MON_ENABLE, monitor, static_cast<UW>(slot)) != 0) {
        mw_monitor_cmd(MON_UNREGISTER, monitor, static_cast<UW>(slot));
        return not_on();
    }
    st = {monitor, slot};
    return 0;
}

int monitor_off(const av_instance &in, const switch_row &row)
{
    item_state &st = items[in.index][row.which];
    if (st.slot < 0)
        return not_on();
    const int r = mw_monitor_cmd(MON_DISABLE, st.monitor, static_cast<UW>(st.slot));
    // Done even when disabling failed, so the item ends up off either way and only the result
    // reports the failure.
    mw_monitor_cmd(MON_UNREGISTER, st.monitor, static_cast<UW>(st.slot));
    st.slot = -1;
    return r == 0 ? 0 : -1;
}

}  // namespace

// Points into the instance's own encoder parameter storage, so writes through it change the
// configuration. Null for an unknown instance or stream.
av_mon_cfg *av_mon_cfg_of(UW index, UW stream)
{
    av_instance *in = av_inst(index);
    return in && stream < AV_STREAMS ? reinterpret_cast<av_mon_cfg *>(in->enc_param[stream]) : nullptr;
}

void av_storage_warn_ack(UW index)
{
    if (index < AV_MAX_INSTANCES)
        warn_ack[index] = 1;
}

// Returns 1 when the command was one of these, with its result in *r, and 0 otherwise, leaving *r
// untouched.
int av_mon_command(UW index, UW c, UW param, int *r)
{
    av_instance *in = av_inst(index);
    if (!in)
        return 0;
    items_init();
    switch (c) {
    case REC_CMD_SET_BRATE_RT: *r = set_rate(index, ptr<rec_brate_request>(param)); return 1;
    case REC_CMD_ENC_BYTES: *r = enc_bytes(index, ptr<rec_enc_bytes>(param)); return 1;
    case REC_CMD_RESERVED_KB: *r = static_cast<int>(av_mux_cfg_of(index)->reserve_kb); return 1;
    case REC_CMD_UNSAVED_ASYNC: *r = static_cast<int>(av_movie_pending_bytes(index)); return 1;
    case REC_CMD_UNSAVED_SOUND: *r = unsaved_sound(index); return 1;
    case REC_CMD_STORAGE_WARN_ACK:
        *r = warn_ack[index];
        warn_ack[index] = 0;
        return 1;
    // Finishing a deletion also sets the storage warning's acknowledgement; beginning one only
    // answers 0.
    case REC_CMD_CARD_DELETION:
        if (param == REC_CARD_DELETION_DONE)
            av_storage_warn_ack(index);
        *r = param == REC_CARD_DELETION_BEGIN || param == REC_CARD_DELETION_DONE ? 0 : -1;
        return 1;
    case REC_CMD_BRATE_SETTINGS: {
        rec_brate_settings *b = ptr<rec_brate_settings>(param);
        if (!b || b->stream >= AV_STREAMS) {
            *r = -1;
            return 1;
        }
        // The stream is both input and part of the record about to be overwritten, so it is saved
        // and put back.
        const UB stream = b->stream;
        *b = brate_of(*in, stream);
        b->stream = stream;
        *r = 0;
        return 1;
    }
    case REC_CMD_VBR_MON_SETTINGS: {
        rec_vbr_mon_settings *v = ptr<rec_vbr_mon_settings>(param);
        if (!v || v->stream >= AV_STREAMS) {
            *r = -1;
            return 1;
        }
        const UB stream = v->stream;
        *v = av_mon_cfg_of(index, stream)->vbr;
        v->stream = stream;
        *r = 0;
        return 1;
    }
    default: break;
    }
    // For an "on" command, param is the monitor's handle.
    for (const switch_row &row : switches) {
        if (c == row.on) {
            *r = monitor_on(*in, row, param);
            return 1;
        }
        if (c == row.off) {
            *r = monitor_off(*in, row);
            return 1;
        }
    }
    return 0;
}
