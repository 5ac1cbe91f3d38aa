// The record library's muxer set-up: the movie muxers of a container with the event muxers of
// the overlapped pre-record, the thumbnail track and the audio set-up; the still, sound,
// PC-camera and playback-capture muxers; the muxer reset; the recording changes through the
// asynchronous operation manager (event-muxer switch, delayed muxer, split); the null muxers.
#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_video.h"
#include "app3/applib.h"

namespace {

// These three records are shared state, not private to this code. The muxer ids written into ev
// here are the ones stream_of compares when the naming callback must tell which stream a clip
// belongs to, so a muxer switched without updating them would have its clips matched to no stream
// or to the wrong one.
app_rec_state_rec &st = app_rec_state;
app_rec_settings_rec &rs = app_rec_settings;
app_rec_event_state_rec &ev = app_rec_event_state;

// The muxer configuration is the recorder's record, field for field.
static_assert(sizeof(app_muxer_cfg) == sizeof(rec_muxer_cfg), "the muxer configuration is the recorder's");
// Equal size alone would not show two fields that had changed places, so the offsets of the fields
// are compared too.
static_assert(offsetof(app_muxer_cfg, fmt_module) == offsetof(rec_muxer_cfg, fmt_module) &&
                  offsetof(app_muxer_cfg, ext_tag) == offsetof(rec_muxer_cfg, ext_tag) &&
                  offsetof(app_muxer_cfg, naming_cb) == offsetof(rec_muxer_cfg, naming_cb) &&
                  offsetof(app_muxer_cfg, muxer_id) == offsetof(rec_muxer_cfg, muxer_id) &&
                  offsetof(app_muxer_cfg, mux_size_word) == offsetof(rec_muxer_cfg, mux_size_word),
              "the muxer configuration's fields lie where the recorder reads them");

// Marks a container for which the 200B setting is skipped; the 3GP row uses it.
constexpr UW NOT_SENT = 0xffffffffu;
constexpr UW PREREC_KIND = 3;
constexpr UW PREREC_TIME = 300000;

// One row ties a container code to its format slot, its extension tag and the values of three
// recorder settings. When file_stream is false the muxers get -1 in place of the file stream id.
struct container {
    UW code;
    UW fmt_slot;
    char tag[5];          // up to four characters, NUL-padded
    bool file_stream;
    UW set_200b, set_2002, set_2003;
};
// The table has static storage, which matters because muxer configurations and track records carry
// the address of a tag, not its characters. Codes may share a tag and still differ in slot and
// settings: both MP4 rows say "MP4", but one uses slot 6 and the other slot 8.
constexpr container containers[] = {
    {APP_MUX_MP4, 6, "MP4", true, 1, 3, 3},      {APP_MUX_MOV, 9, "MOV", true, 0, 1, 1},
    {APP_MUX_MP4_B, 8, "MP4", true, 0, 1, 1},    {APP_MUX_3GP, 10, "3GP", true, NOT_SENT, 1, 1},
    {APP_MUX_264, 0, "264", false, 0, 1, 1},     {APP_MUX_AVI, 0x11, "AVI", true, 0, 1, 1},
    {APP_MUX_MOV_B, 7, "MOV", true, 1, 3, 3},    {APP_MUX_TS, 3, "TS", false, 0, 1, 1},
    {APP_MUX_MTS, 1, "MTS", true, 0, 1, 1},
};

// Linear search; an unknown code gives a null pointer, which the caller must test before reading
// the row.
const container *container_of(UW code)
{
    for (const container &c : containers)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Both types give the normal muxers the pre-record fields. Type 1 also brings in the two event
// muxers, while type 2 puts the delay into the normal muxers themselves.
bool prerec() { return st.precmux_type == 1 || st.precmux_type == 2; }
// The clips named by this library's file callback: with pre-recording; in editor mode, whose
// emergency cut takes the clip being recorded as its source; and in lock-file mode, whose lock
// check must know the clip being recorded (and when it closes) so as to lock the one before it
// and never the open one. The mux manager's own naming keeps the name to itself.
bool own_clip_naming()
{
    const UB type = app_video_get_emergency_type();
    return prerec() || type == EMERGENCY_EDITOR || type == EMERGENCY_LOCK_FILE;
}
// In encoder mode 1 this is what turns the secondary muxer on; in mode 0 that muxer is on
// regardless.
bool dual_vin2() { return app_video_get_enc_mode() == 1 && app_get_vin_mode() == 2; }

// One muxer configuration, filled field by field.
app_muxer_cfg muxer(UB slot, UB id, UH source, bool enable, INT module, INT file_stream, const char *tag = nullptr)
{
    // The whole record is cleared first, so the fields not set here, such as the naming callback,
    // the pre-record kinds and the delay, stay zero unless with_prerec fills them.
    app_muxer_cfg c;
    memset(&c, 0, sizeof c);
    c.slot = slot;
    c.enable = enable ? 1 : 0;
    c.source = source;
    c.fmt_module = module;
    c.index_stream = app_lib_ext->stream_id(APP_STREAM_ASYNC);
    app_lib_ext->mw_handles(&c.dmf_handle, &c.fmgr_handle);
    c.file_stream = file_stream;
    c.ext_tag = tag;
    c.muxer_id = id;
    c.mux_size_word = st.mux_size_word;
    return c;
}

// The pre-record fields of a normal muxer.
void with_prerec(app_muxer_cfg &c)
{
    // The callback has a wider condition than the rest: the editor and lock-file modes need it
    // without pre-recording, and then the function stops at the next test. With type 1 the kinds
    // become 3 and the time 300000 while delay_ms stays 0; with type 2 delay_ms also takes the
    // stored delay.
    if (own_clip_naming())
        c.naming_cb = app_rec_muxer_dcf_callback;
    if (!prerec())
        return;
    c.prerec_kind = c.prerec_kind2 = PREREC_KIND;
    c.prerec_time = PREREC_TIME;
    c.naming_cb = app_rec_muxer_dcf_callback;
    if (st.precmux_type == 2)
        c.delay_ms = st.delayed_mux_ms;
}

// Callers pass a local or a temporary, so the address handed over is good only until this call
// returns.
int send_muxer(const app_muxer_cfg &c) { return app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_MUXER_CFG, &c); }

int send_block(UW slot, UW size, UW count)
{
    const UW rec[3] = {slot, size, count};
    return app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_BS_BLOCK, rec);
}

// A track's format and stream (recorder commands 0xba001067 and 0xba00106f).
int track_format(UW bits, UW kind, INT module, const char *tag)
{
    // The tag travels as an address in one word, so it must point to storage that outlives the
    // call, as the literals and the container table do.
    const UW rec[4] = {kind, static_cast<UW>(module), 0, static_cast<UW>(reinterpret_cast<uintptr_t>(tag))};
    return app_rec_to_pipe_ptr(bits, REC_CMD_SET_FILE_FORMAT, rec);
}
int track_stream(UW bits, UW kind, INT stream)
{
    // The stream id is placed in both the second and the fourth word of the record.
    const UW rec[4] = {kind, static_cast<UW>(stream), 0, static_cast<UW>(stream)};
    return app_rec_to_pipe_ptr(bits, REC_CMD_SET_STREAM, rec);
}

// The audio record of 0xba001068.
struct audio_rec {
    UW format, word, rate, board;
    UB flag, b10;
    UH frame;
    UW bitrate;
};
static_assert(sizeof(audio_rec) == sizeof(rec_audio_record) && offsetof(audio_rec, rate) == offsetof(rec_audio_record, sample_rate) &&
                  offsetof(audio_rec, frame) == offsetof(rec_audio_record, frame) &&
                  offsetof(audio_rec, bitrate) == offsetof(rec_audio_record, bit_rate),
              "the audio record is the recorder's");

// Starts from a default frame of 0x400 and adjusts it by the first case that matches, so format
// 0x60 takes precedence over the MOV_B case. For 0x60 the rate decides: 8000 gives 0x200, 16000 up
// to just below 32000 keeps 0x400, and 48000 gives 0x800. The flag stays 0 on that path even in a
// MOV_B container.
int setup_audio(UW mux_format, UW audio_format)
{
    // The values are matched to the members by position, so reordering audio_rec would silently
    // shift them; the checks above cover the rate, frame and bitrate offsets.
    audio_rec a{audio_format, rs.audio_word, rs.audio_rate, 2, 0, 0x10, 0x400, rs.audio_bitrate};
    if ((mux_format == APP_MUX_TS || mux_format == APP_MUX_MTS) && audio_format == 0) {
        a.flag = 1;
        a.frame = 0xf0;
    } else if (audio_format == 0x60) {
        if (rs.audio_rate < 16000)
            a.frame = 0x200;
        else if (rs.audio_rate >= 32000)
            a.frame = 0x800;
    } else if (mux_format == APP_MUX_MOV_B) {
        a.frame = 0x3e9;
        a.flag = 1;
    }
    return app_rec_to_pipe_ptr(APP_PIPE_REC_AV, REC_CMD_AUDIO_SETTINGS, &a);
}

// The event muxers of the overlapped pre-record (slots 3 and 4).
void setup_event_muxers(bool enable_pri, bool enable_sec)
{
    const INT module = app_lib_ext->format_mux_id(APP_FMT_SLOT_PREREC);
    const INT null_id = app_lib_ext->stream_id(APP_STREAM_NULL);
    send_muxer(muxer(3, 4, 1, enable_pri, module, null_id));
    send_muxer(muxer(4, 5, 2, enable_sec, module, null_id));
    const UW p[3] = {0, APP_FMT_PARAM_DELAY, st.delayed_mux_ms};
    app_lib_ext->format_cmd(static_cast<UW>(module), APP_FMT_CMD_SET, p);
}

// Sends the primary as slot 0, id 1 and the secondary as slot 1, id 2. With pre-recording the
// tracked ids are put back to 1 and 2 as well, which undoes an earlier swap to 4 or 5 and keeps
// stream_of in step with the muxers just configured.
void setup_normal_muxers(INT module, INT file_stream, const char *tag)
{
    app_muxer_cfg p = muxer(0, 1, 1, true, module, file_stream, tag);
    with_prerec(p);
    if (prerec())
        ev.pri_muxer_id = 1;
    send_muxer(p);
    // The secondary configuration is sent even when the stream is off; its enable field then
    // carries 0.
    app_muxer_cfg s = muxer(1, 2, 2, app_video_get_enc_mode() == 0 || dual_vin2(), module, file_stream, tag);
    with_prerec(s);
    if (prerec())
        ev.sec_muxer_id = 2;
    send_muxer(s);
}

}  // namespace

// Settings 2002 and 2003 go to 1 first and get the container's own values only once the container
// has been accepted, so a refusal leaves them at 1 and sends no muxer. After that the normal
// muxers, their blocks, the event muxers, the thumbnail track and the audio follow. The value
// returned on that path is the result of the audio set-up alone.
extern "C" int app_rec_setup_av_muxers(UW mux_format, UW audio_format)
{
    rs.event_flag = 0;
    app_rec_fw_set(APP_RSET_2002, 1);
    app_rec_fw_set(APP_RSET_2003, 1);
    const container *c = container_of(mux_format);
    if (!c) {
        log_printf("Recorder does not support this mux_format");
        return -1;
    }
    // A -1 here means the recorder refuses the container, and the function leaves before any muxer
    // is configured.
    if (c->set_200b != NOT_SENT && app_rec_fw_set(APP_RSET_200B, c->set_200b) == -1) {
        log_printf("Recorder does not support this mux_format");
        return -1;
    }
    app_rec_fw_set(APP_RSET_2002, c->set_2002);
    app_rec_fw_set(APP_RSET_2003, c->set_2003);
    const INT module = app_lib_ext->format_mux_id(c->fmt_slot);
    rs.movie_fmt_module = static_cast<UW>(module);
    const UW fp[3] = {0, APP_FMT_PARAM_2001, 2};
    app_lib_ext->format_cmd(static_cast<UW>(module), APP_FMT_CMD_SET, fp);
    const UW sp[3] = {0, APP_STREAM_PARAM_200E, 2};
    app_lib_ext->stream_cmd(APP_STREAM_ASYNC, APP_STREAM_CMD_SET, sp);
    // For the 264 and TS rows this is -1, and the same value goes to the thumbnail track below.
    const INT file_stream = c->file_stream ? app_lib_ext->stream_id(APP_STREAM_FILE) : -1;
    // Primary and secondary muxers with their bit-stream blocks.
    const bool big = dual_vin2() && prerec();
    setup_normal_muxers(module, file_stream, c->tag);
    // The large blocks need dual_vin2 and pre-recording together, and apply in stream mode 0 only;
    // in the other modes the sizes are fixed.
    if (st.stream_mode == 0) {
        send_block(0, big ? 0x400000 : 0x80000, big ? 8 : 4);
        send_block(1, big ? 0x400000 : 0x40000, big ? 8 : 2);
    } else {
        log_printf_color(COLOR_BLUE, "Set 512K Block for Pri.");
        send_block(0, 0x100000, 2);
        log_printf_color(COLOR_BLUE, "Set 256K Block for Sec.");
        send_block(1, 0x80000, 2);
    }
    // Only type 1 has separate event muxers. The primary one is enabled without condition, the
    // secondary one only when dual_vin2 holds.
    if (st.precmux_type == 1)
        setup_event_muxers(true, dual_vin2());
    // Thumbnail track.
    const bool mts = mux_format == APP_MUX_MTS;
    const char *thm_tag = mts ? "TDT" : "THM";
    track_format(APP_PIPE_REC_AV, 8, app_lib_ext->format_mux_id(mts ? 2 : 0xc), thm_tag);
    track_stream(APP_PIPE_REC_AV, 8, file_stream);
    return setup_audio(mux_format, audio_format);
}

// Sets the still track, kind 2, on each open photo or recording pipe, then kinds 7, 4 and 9 on the
// AV pipe, and last the naming callback. The result is that of the last stream command, the one
// for kind 9.
extern "C" int app_rec_setup_photo_muxers(UW still_fmt_index)
{
    const char *tag = rs.still_container == 2 ? "MPO" : rs.still_container == 3 ? "RAF" : "JPG";
    const INT module = app_lib_ext->format_mux_id(still_fmt_index);
    const INT file = app_lib_ext->stream_id(APP_STREAM_FILE);
    for (UW bits : {APP_PIPE_REC_PHOTO, APP_PIPE_REC_AV, APP_PIPE_REC_AV2}) {
        // A pipe that is not open is passed over, and the others are still set up.
        if (app_rec_pipe(bits) < 0)
            continue;
        track_format(bits, 2, module, tag);
        track_stream(bits, 2, file);
    }
    int r = -1;
    const UB sm = st.stream_mode;
    // Kind 7 is the one whose destination depends on the stream mode: the file stream in mode 0,
    // the USB JPEG stream in mode 4 and stream 10 in the rest. Kinds 4 and 9 go to the file stream
    // in every mode.
    const INT kind7 = sm == 0 ? file : app_lib_ext->stream_id(sm == 4 ? APP_STREAM_USB_JPEG : 10);
    for (UW kind : {7u, 4u, 9u}) {
        track_format(APP_PIPE_REC_AV, kind, module, tag);
        r = track_stream(APP_PIPE_REC_AV, kind, kind == 7 ? kind7 : file);
    }
    if (sm != 4) {
        app_rec_clear_naming_cb();
    } else {
        const UW cb = app_lib_ext->streaming_naming_cb();
        for (UW bits : {APP_PIPE_REC_AV, APP_PIPE_REC_PHOTO})
            app_rec_to_pipe(bits, APP_RCMD_NAMING_CB, cb);
        // Each pair gives a track kind its naming id, which is the kind plus 0x10: kind 7 gets
        // 0x17.
        const UW pairs[4][2] = {{2, 0x12}, {7, 0x17}, {4, 0x14}, {9, 0x19}};
        for (UW bits : {APP_PIPE_REC_AV, APP_PIPE_REC_PHOTO})
            for (const auto &p : pairs)
                app_rec_to_pipe_ptr(bits, APP_RCMD_NAMING_ID, p);
    }
    // This must stay after the branch above, which either clears the naming callback or installs
    // the streaming one; run earlier, it would be undone. It touches the AV pipe only, so in mode
    // 4 the photo pipe keeps the streaming callback.
    if (own_clip_naming())
        app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_NAMING_CB, static_cast<UW>(reinterpret_cast<uintptr_t>(app_rec_muxer_dcf_callback)));
    return r;
}

// The audio format picks both slot and tag, and an unknown one returns -1 before anything is sent.
// The track is written to the asynchronous stream, not to the file stream used for stills.
extern "C" int app_rec_setup_sound_muxer(UW audio_format)
{
    UW slot;
    const char *tag;
    switch (audio_format) {
    case 8: slot = 0x10; tag = "AAC"; break;
    case 10: slot = 0xf; tag = "AAC"; break;
    case 0x16: slot = 0x10; tag = "WAV"; break;
    default:
        log_printf("Recorder no support this mux_format");
        return -1;
    }
    track_format(APP_PIPE_REC_VOICE, 5, app_lib_ext->format_mux_id(slot), tag);
    return track_stream(APP_PIPE_REC_VOICE, 5, app_lib_ext->stream_id(APP_STREAM_ASYNC));
}

// Each part runs only if its setting is nonzero, so zero means that kind of muxer is left alone.
// The result is that of the last part that ran, or 0 if none did.
extern "C" int app_rec_setup_muxers(UW still_fmt_index)
{
    int r = 0;
    if (rs.mux_format)
        r = app_rec_setup_av_muxers(rs.mux_format, rs.audio_format);
    if (rs.still_container)
        r = app_rec_setup_photo_muxers(still_fmt_index);
    if (rs.sound_mux_on)
        r = app_rec_setup_sound_muxer(rs.audio_format);
    return r;
}

// Kind 8 sets a format but no stream; kinds 0xf and 0x2001 set both, each with its own slot and
// stream. Any other kind returns -1 before a format or audio record is sent.
extern "C" int app_rec_setup_pccam_muxers(UW kind)
{
    app_rec_fw_set(APP_RSET_2002, 1);
    app_rec_fw_set(APP_RSET_2003, 1);
    if (kind == 8) {
        track_format(APP_PIPE_REC_PCCAM, 1, app_lib_ext->format_mux_id(0), "RAW");
    } else if (kind == 0xf || kind == 0x2001) {
        if (app_rec_fw_set(APP_RSET_200B, 0) == -1) {
            log_printf("Recorder no support this mux_format");
            return -1;
        }
        track_format(APP_PIPE_REC_PCCAM, 3, app_lib_ext->format_mux_id(kind == 0xf ? 0xb : 0x12), "EXT");
        track_stream(APP_PIPE_REC_PCCAM, 3, app_lib_ext->stream_id(kind == 0xf ? APP_STREAM_USB_PCCAM : 5));
    } else {
        log_printf("Recorder no support this mux_format");
        return -1;
    }
    // The rate is fixed at 48000 here whatever the recording settings hold; the bit rate is the
    // one value taken from them.
    const audio_rec a{0, 0, 48000, 2, 0, 0x10, 0x400, rs.audio_bitrate};
    return app_rec_to_pipe_ptr(APP_PIPE_REC_PCCAM, REC_CMD_AUDIO_SETTINGS, &a);
}

// Any kind other than 0x1003 and 0x10 falls through to the JPG tag with slot 0xc.
extern "C" int app_rec_setup_plyrphoto_muxers(UW kind)
{
    const UW slot = kind == 0x1003 ? 2 : kind == 0x10 ? 0 : 0xc;
    const char *tag = kind == 0x1003 ? "TDT" : kind == 0x10 ? "THM" : "JPG";
    track_format(APP_PIPE_REC_PBCAP, 6, app_lib_ext->format_mux_id(slot), tag);
    return track_stream(APP_PIPE_REC_PBCAP, 6, app_lib_ext->stream_id(APP_STREAM_FILE));
}

// Zero brings back the muxers of the configured container; any other value moves both normal
// muxers to the pre-record format on the null stream. That value is stored but does not choose a
// format here.
extern "C" int app_rec_reset_muxers_format(UW mux_format)
{
    st.reset_mux_format = mux_format;
    if (mux_format == 0) {
        // Without pre-recording a zero request changes nothing but the stored value.
        if (!prerec())
            return 0;
        const container *c = container_of(rs.mux_format);
        const bool known = c && (c->code == APP_MUX_3GP || c->code == APP_MUX_MOV || c->code == APP_MUX_MP4_B ||
                                 c->code == APP_MUX_AVI || c->code == APP_MUX_TS);
        if (!known)
            log_printf("[app_rec_reset_muxers_format] Recorder does not support this mux_format");
        const INT module = c ? app_lib_ext->format_mux_id(c->fmt_slot) : -1;
        // Going through setup_normal_muxers also returns the tracked ids to 1 and 2. The stream
        // here is the asynchronous one, whichever the container's file_stream says.
        setup_normal_muxers(module, app_lib_ext->stream_id(APP_STREAM_ASYNC), c ? c->tag : nullptr);
        if (st.precmux_type == 1)
            setup_event_muxers(true, dual_vin2());
        return 0;
    }
    const INT pre = app_lib_ext->format_mux_id(APP_FMT_SLOT_PREREC);
    const INT null_id = app_lib_ext->stream_id(APP_STREAM_NULL);
    app_muxer_cfg p = muxer(0, 1, 1, true, pre, null_id);
    with_prerec(p);
    send_muxer(p);
    app_muxer_cfg s = muxer(1, 2, 2, app_video_get_enc_mode() == 0 || dual_vin2(), pre, null_id);
    with_prerec(s);
    send_muxer(s);
    const UW fp[3] = {0, APP_FMT_PARAM_DELAY, st.delayed_mux_ms};
    app_lib_ext->format_cmd(static_cast<UW>(pre), APP_FMT_CMD_SET, fp);
    // In type 1 the event muxers are sent again with enable 0, so they stay off until the zero
    // request above enables them.
    if (st.precmux_type == 1) {
        send_muxer(muxer(3, 4, 1, false, pre, null_id));
        send_muxer(muxer(4, 5, 2, false, pre, null_id));
    }
    return 0;
}

// --- recording changes ----------------------------------------------------------------------

namespace {

constexpr UW MUX_OP_CHANGE = 3;
constexpr UW MUX_OP_CHANGE_B = 6;
constexpr UW MUX_OP_DELAY = 4;
constexpr UW MUX_OP_SPLIT = 5;

// The callers below do not look at the result, so the id they return does not tell whether the
// operation was accepted.
int post(UW op, UW id, UW a, UW b = 0) { return app_async_recorder_cmd(op, id, a, b); }

UW pre_module() { return static_cast<UW>(app_lib_ext->format_mux_id(APP_FMT_SLOT_PREREC)); }
UW null_stream() { return static_cast<UW>(app_lib_ext->stream_id(APP_STREAM_NULL)); }
UW index_stream() { return static_cast<UW>(app_lib_ext->stream_id(APP_STREAM_ASYNC)); }

}  // namespace

// The argument packs three bytes: the stream in bits 0 to 7, the muxer id in bits 8 to 15 and the
// operation in bits 16 to 23. For example 0x040100 means primary stream, muxer 1, operation 4:
// muxer 1 goes to the null stream, the tracked id becomes 4, muxer 4 takes the movie format, and 4
// is returned.
extern "C" int app_rec_switch_event_muxer(UW packed)
{
    const UB which = packed & 0xff;
    // This is a reference into the shared event state, so each assignment to id below is also what
    // the naming callback sees.
    INT &id = which == 0 ? ev.pri_muxer_id : ev.sec_muxer_id;
    id = static_cast<INT>((packed >> 8) & 0xff);
    const UB op = (packed >> 16) & 0xff;
    switch (op) {
    // These operations park the muxer: pre-record format, null stream. Operation 2 posts it as the
    // first kind of change, 8 and 9 as the second.
    case 2: case 8: case 9:
        post(op == 2 ? MUX_OP_CHANGE : MUX_OP_CHANGE_B, static_cast<UW>(id), pre_module(), null_stream());
        break;
    // The reverse direction: the muxer takes the movie format chosen by the last
    // app_rec_setup_av_muxers and the asynchronous stream.
    case 3: case 5: case 7:
        post(op == 7 ? MUX_OP_CHANGE_B : MUX_OP_CHANGE, static_cast<UW>(id), rs.movie_fmt_module, index_stream());
        break;
    case 4: case 6: {
        // The swap needs a known stream to find the partner; other stream numbers post nothing and
        // return the id given. The other operations treat any nonzero stream as the secondary.
        if (which != 0 && which != 1)
            break;
        // Posted before the id changes, since it must name the old muxer; the second post then
        // names its partner. Swapping is symmetric, 1 with 4 and 2 with 5, so a second call with
        // the new id leads back.
        post(MUX_OP_CHANGE, static_cast<UW>(id), pre_module(), null_stream());
        if (which == 0)
            id = id == 1 ? 4 : id == 4 ? 1 : id;
        else
            id = id == 2 ? 5 : id == 5 ? 2 : id;
        post(MUX_OP_CHANGE, static_cast<UW>(id), rs.movie_fmt_module, index_stream());
        break;
    }
    default:
        log_printf("Something error when muxers format change.");
        return -1;
    }
    return id;
}

// The argument has the layout used by app_rec_switch_event_muxer, but its id byte is ignored and
// the tracked id is used. Operation 0 only stores the delay, which takes effect at the next muxer
// set-up or reset; operation 1 posts it for the current muxer. The product is a 32-bit word, so
// seconds above 4294967 wrap.
extern "C" int app_rec_set_delayed_muxer(UW packed, UW seconds)
{
    const UB which = packed & 0xff;
    const INT id = which == 0 ? ev.pri_muxer_id : ev.sec_muxer_id;
    switch ((packed >> 16) & 0xff) {
    case 0:
        st.delayed_mux_ms = seconds * 1000;
        return id;
    case 1:
        post(MUX_OP_DELAY, static_cast<UW>(id), seconds * 1000);
        return id;
    default:
        log_printf("The precmux_type=%d does not support delayed muxer", st.precmux_type);
        return -1;
    }
}

// Operation 10 passes the value as it is, while 11 and 12 multiply it by 1000: a value of 60 is
// posted as 60 or as 60000.
extern "C" int app_rec_set_muxer_split_time(UW packed, UW value)
{
    const UB which = packed & 0xff;
    const INT id = which == 0 ? ev.pri_muxer_id : ev.sec_muxer_id;
    switch ((packed >> 16) & 0xff) {
    case 10: post(MUX_OP_SPLIT, static_cast<UW>(id), value); break;
    case 11: post(MUX_OP_SPLIT, static_cast<UW>(id), value * 1000); break;
    case 12:
        // Both muxers of the pair get the time, whichever is tracked now, so the split time still
        // holds after a swap between them.
        post(MUX_OP_SPLIT, which == 0 ? 1 : 2, value * 1000);
        post(MUX_OP_SPLIT, which == 0 ? 4 : 5, value * 1000);
        break;
    default:
        log_printf("Something wrong? Please check func %s:%d", "app_rec_set_muxer_split_time", __LINE__);
        return -1;
    }
    return id;
}

// A negative null stream id is returned before any muxer is touched. The secondary muxer is
// changed first, and only in the modes tested below; its failure is logged and the primary is
// still changed. The result reports the primary alone.
extern "C" int app_rec_set_null_muxers(void)
{
    const int null_id = app_lib_ext->stream_id(APP_STREAM_NULL);
    if (null_id < 0) {
        log_printf("===>>> Cannot get NULL stream id");
        return null_id;
    }
    const UB et = app_video_get_emergency_type();
    if (et == EMERGENCY_PREC_NON_OVERLAPPED || (app_video_get_sec_stream_mode() && et == EMERGENCY_LOCK_FILE)) {
        // The second word of the record selects the muxer: 2 here for the secondary, 1 below for
        // the primary.
        const UW rec[4] = {1, 2, static_cast<UW>(null_id), 0};
        if (app_rec_cmd_ptr(APP_RCMD_MUXER_CHANGE, 0, rec) < 0)
            log_printf("===>>> Fail to change 2nd muxer as NULL stream");
    }
    const UW rec[4] = {1, 1, static_cast<UW>(null_id), 0};
    const int r = app_rec_cmd_ptr(APP_RCMD_MUXER_CHANGE, 0, rec);
    if (r < 0)
        log_printf("===>>> Fail to change Primary muxer as NULL stream");
    return r;
}
