// The muxer file callback: the DCF name of each normal clip, the composed names of event and
// emergency clips in the event folders, the move of a marked clip into the event folder when it
// closes, deletion, and the DCF information sync; the per-stream event state kept in step.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <dmf/dmf_dcf.h>
#include <storage/ff.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/applib.h"

namespace {

constexpr UW EVENT_COUNT_WRAP = 10000;   // the four-digit field

app_rec_state_rec &st = app_rec_state;
app_rec_event_state_rec &ev = app_rec_event_state;

template <typename T>
T *ptr(UW w)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(w));
}
UW word(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The record type of a file type code (2 movie, 0 image, 1 sound, -1 other), or -2 for none.
int rtype_of(UW code)
{
    if (code & APP_FT_MOVIE) return DCF_RTYPE_VIDEO;
    if (code & APP_FT_IMAGE) return DCF_RTYPE_IMAGE;
    if (code & APP_FT_SOUND) return DCF_RTYPE_AUDIO;
    if (code & APP_FT_OTHER) return -1;
    return -2;
}
// The index of the class's last name (movie, image, sound).
int class_of(int rtype) { return rtype == DCF_RTYPE_VIDEO ? 0 : rtype == DCF_RTYPE_IMAGE ? 1 : rtype == DCF_RTYPE_AUDIO ? 2 : -1; }

int drive_index(char letter) { return letter >= 'a' ? letter - 'a' : letter - 'A'; }
int dcf_drive_index() { return app_sys_get_storage(); }

int dmf(UW cmd, int drive, int rtype, std::initializer_list<UW> words)
{
    UW block[8] = {};
    int i = 0;
    for (UW v : words)
        block[i++] = v;
    const UW id[2] = {static_cast<UW>(drive), static_cast<UW>(rtype)};
    return mw_dmf_cmd(cmd, id, block);
}

void copy_name(char *dst, const char *src)
{
    strncpy(dst, src, APP_REC_NAME_LEN - 1);
    dst[APP_REC_NAME_LEN - 1] = 0;
}

int stream_of(UW muxer_id)
{
    if (static_cast<INT>(muxer_id) == ev.pri_muxer_id) return 0;
    if (static_cast<INT>(muxer_id) == ev.sec_muxer_id) return 1;
    return -1;
}
UW &state_of(int stream) { return stream == 0 ? ev.pri_event : ev.sec_event; }

bool is_clip_code(UW c) { return c == 0x8003 || c == 0x8402 || c == 0x8404 || c == 0x8801; }

bool exists(const char *path)
{
    ff_stat s;
    return ff_fstat(path, &s) == 0;
}

// The next event or emergency name from `clip`: the counter rises by one, keeping four digits
// (modulo 10000) and passing over names that exist. 0, or -1 with the counter unchanged.
int next_event_name(const char *clip, int emergency, char *out, size_t size)
{
    UW &count = emergency ? st.emergency_count : st.event_count;
    for (UW i = 1; i <= EVENT_COUNT_WRAP; i++) {
        const UW c = count + i;
        if (app_rec_compose_event_name(clip, emergency, c, out, size) != 0)
            return -1;
        if (!exists(out)) {
            count = c;
            return 0;
        }
    }
    out[0] = 0;
    return -1;
}

int create_dcf(UW code, int rtype, const char *name_area, char *out, UW second, UW value)
{
    const bool dcf_drive = code & APP_FT_DCF_DRIVE;
    const int cls = class_of(rtype);
    const char *last = cls >= 0 ? st.last_name[cls] : "";
    const int drive = dcf_drive || !last[0] ? dcf_drive_index() : drive_index(last[0]);
    const int r = dmf(MW_DMF_CREATE_FILE, drive, rtype,
                      {static_cast<UW>(rtype), second, word(name_area), word(out), value, DCF_KEEP_OPEN});
    if (r < 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - record] DMF create file failed. %s:%d", "app_rec_create_dcf_file", __LINE__);
        return -1;
    }
    // A later clip of a recording too (not a small file): its companions are named after it.
    if ((dcf_drive || code == 0x8402) && cls >= 0)
        copy_name(st.last_name[cls], out);
    return 0;
}

// A clip named outside the DCF creation (an event name, the car file layer's) is the last movie all
// the same.
void note_clip(const char *name)
{
    if (name && name[0])
        copy_name(st.last_name[class_of(DCF_RTYPE_VIDEO)], name);
}

int create_clip(UW code, int rtype, UW muxer_id, const char *name_area, char *out, UW second, UW value)
{
    const int s = stream_of(muxer_id);
    if (s >= 0 && (state_of(s) == APP_REC_EVENT_CLIP || state_of(s) == APP_REC_EVENT_EMERGENCY)) {
        const bool event = ev.pri_event == APP_REC_EVENT_CLIP || ev.sec_event == APP_REC_EVENT_CLIP;
        char name[APP_REC_NAME_LEN];
        if (next_event_name(st.last_clip_name[s], event ? 0 : 1, name, sizeof name) == 0) {
            log_printf(event ? "The event clip filename is %s" : "The emergency event clip filename is %s", name);
            copy_name(out, name);
            note_clip(out);
            return 0;
        }
        // No last clip name to build on, or the name does not fit: the clip takes its DCF name.
        log_printf_color(COLOR_RED, "[RiviZoz - record] Cannot compose the %s clip name from \"%s\"",
                         event ? "event" : "emergency", st.last_clip_name[s]);
    }
    const int r = create_dcf(code, rtype, name_area, out, second, value);
    if (s >= 0) {
        copy_name(st.last_clip_name[s], out);
        log_printf("The clip filename is %s", out);
        st.clip_count++;
    }
    return r;
}

// Car road: the car file layer names normal and event clips.
int create_car_clip(UW muxer_id, const char *name_area, char *out, UW second, UW value)
{
    const int s = stream_of(muxer_id);
    if (s < 0)
        return -1;
    if (state_of(s) == APP_REC_EVENT_CLIP) {
        c_dcf_name_clip(1, name_area, out, second, value, s);
        log_printf(s == 0 ? "EVENT 0 clip filename[%s]" : "EVENT 1 clip filename[%s]", out);
        note_clip(out);
        return 0;
    }
    const int r = c_dcf_name_clip(0, name_area, out, second, value, s);
    if (r == 0)
        note_clip(out);
    log_printf(s == 0 ? "NORMAL 0 clip filename[%s]" : "NORMAL 1 clip filename[%s]", out);
    return r;
}

int create_file(UW code, UW muxer_id, const char *name_area, UW *naming, UW value)
{
    const int rtype = rtype_of(code);
    if (rtype == -2) {
        log_printf("Got error at %s[%d]", "app_stream_mtype_to_rtype", __LINE__);
        return -1;
    }
    char *out = ptr<char>(naming[1]);
    if (!out)
        return -1;
    const UW second = naming[2];
    if (is_clip_code(code))
        return app_dcf_is_active() ? create_car_clip(muxer_id, name_area, out, second, value)
                                   : create_clip(code, rtype, muxer_id, name_area, out, second, value);
    switch (code) {
    case 0x2809: case 0x4806:
        return create_dcf(code, rtype, name_area, out, second, value);
    case 0x4007: case 0x8005: {
        const int r = dmf(MW_DMF_CREATE_COR_FILE, dcf_drive_index(), rtype,
                          {6, word(out), APP_REC_NAME_LEN, word(st.last_name[0])});
        if (r < 0)
            log_printf_color(COLOR_RED, "[RiviZoz - record] DMF create file failed. %s:%d", "app_rec_create_dcf_file", __LINE__);
        return r < 0 ? -1 : 0;
    }
    case 0x800b: {
        // The engine answers the name of the given file's index companion.
        const int r = dmf(MW_DMF_GET_IDX_FILE, dcf_drive_index(), rtype, {word(out), APP_REC_NAME_LEN, second});
        if (r < 0)
            log_printf_color(COLOR_RED, "[RiviZoz - record] DMF create file failed. %s:%d", "app_rec_create_dcf_file", __LINE__);
        return r < 0 ? -1 : 0;
    }
    default:
        return -1;
    }
}

int del_file(UW *naming)
{
    const char *path = ptr<const char>(naming[1]);
    if (!path || !path[0])
        return -1;
    const int rtype = rtype_of(naming[0] & 0xffff);
    // The file is emptied first: deletion was asked for, so a failed delete leaves no clip data.
    if (exists(path))
        if (ff_file *f = ff_fopen(path, "w"))
            ff_fclose(f);
    if (dmf(MW_DMF_DEL_FILE, drive_index(path[0]), rtype, {static_cast<UW>(rtype), word(path)}) < 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - record] DMF del file failed. %s:%d", "app_rec_del_dcf_file", __LINE__);
        return -1;
    }
    return 0;
}

// The move of a clip marked with state 2 into the event folder at its close.
void move_marked(const char *path, int rtype)
{
    if (ev.pri_event != APP_REC_EVENT_MOVE && ev.sec_event != APP_REC_EVENT_MOVE)
        return;
    const UW flush[3] = {word(path), 0, 0};
    app_lib_ext->stream_cmd(APP_STREAM_ASYNC, APP_STREAM_CMD_FLUSH, flush);
    char name[APP_REC_NAME_LEN];
    if (next_event_name(path, 0, name, sizeof name) != 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - record] Cannot compose the event clip name from \"%s\"", path);
    } else {
        log_printf("The event clip filename is %s", name);
        if (ff_move(path, name) == 0) {
            // The DCF object goes with an empty stand-in at the old name.
            if (ff_file *f = ff_fopen(path, "w+"))
                ff_fclose(f);
            dmf(MW_DMF_DEL_FILE, drive_index(path[0]), rtype, {static_cast<UW>(rtype), word(path)});
        } else {
            // The clip stays whole at its DCF name, with its DCF object.
            log_printf_color(COLOR_RED, "[RiviZoz - record] Move of %s to %s failed: the clip stays", path, name);
        }
    }
    if (ev.pri_event == APP_REC_EVENT_MOVE)
        ev.pri_event = APP_REC_EVENT_NONE;
    else
        ev.sec_event = APP_REC_EVENT_NONE;
}

int close_object(UW muxer_id, UW *naming)
{
    const UW code = naming[0] & 0xffff;
    if (!(code & APP_FT_DCF_DRIVE) && !(code == 0x8402 && naming[3] == 1))
        return 0;
    const char *path = ptr<const char>(naming[1]);
    if (!path)
        return -1;
    const int rtype = rtype_of(code);
    int r;
    if (dmf(MW_DMF_CLOSE_OBJECT, drive_index(path[0]), rtype, {static_cast<UW>(rtype), word(path)}) == 0) {
        log_printf("[RiviZoz - record] DMF close object passed.");
        r = 0;
    } else {
        const int s = stream_of(muxer_id);
        if (s >= 0 && (state_of(s) == APP_REC_EVENT_CLIP || state_of(s) == APP_REC_EVENT_EMERGENCY)) {
            if (st.keep_event_state != 1)
                state_of(s) = APP_REC_EVENT_NONE;
            if (s == 0 && path[0] && st.clip_count > 0)
                st.clip_count--;
            r = 0;
        } else {
            log_printf_color(COLOR_RED, "[RiviZoz - record] DMF close object failed. %s:%d", "app_rec_close_dcf_object", __LINE__);
            r = -1;
        }
    }
    move_marked(path, rtype);
    return r;
}

// Car road: the layer lists the closed clip; a clip outside NORMAL ends its stream's event.
int close_car_object(UW muxer_id, UW *naming)
{
    const UW code = naming[0] & 0xffff;
    const char *path = ptr<const char>(naming[1]);
    if (!path || !path[0])
        return -1;
    // Every clip closes here, not only the DCF-drive codes: the layer's lists learn each one.
    if (!is_clip_code(code) && !(code & APP_FT_DCF_DRIVE))
        return 0;
    const int rtype = rtype_of(code);
    dmf(MW_DMF_CLOSE_OBJECT, drive_index(path[0]), rtype, {static_cast<UW>(rtype), word(path)});
    int r = 0;
    if (c_dcf_classify_path(path) != 0) {
        const int s = stream_of(muxer_id);
        if (s >= 0 && state_of(s) == APP_REC_EVENT_CLIP) {
            if (st.keep_event_state == 0)
                state_of(s) = APP_REC_EVENT_NONE;
        } else {
            log_printf_color(COLOR_RED, "[RiviZoz - record] DMF close object failed. %s:%d", "app_rec_close_c_dcf_object", __LINE__);
            r = -1;
        }
    }
    move_marked(path, rtype);
    return r;
}

int sync_info(UW *naming)
{
    const UW code = naming[0] & 0xffff;
    if (!(code & APP_FT_DCF_DRIVE) && code != 0x8402)
        return 0;
    const char *path = ptr<const char>(naming[1]);
    const int drive = path && path[0] ? drive_index(path[0]) : dcf_drive_index();
    const int rtype = rtype_of(code);
    if (dmf(MW_DMF_SYNC_INFO, drive, rtype, {static_cast<UW>(rtype), 0}) < 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - record] DMF sync dcf info failed. %s:%d", "app_rec_sync_dcf_info", __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

// Without the car recorder's file layer (a program that does not link it): a naming that fails.
// The layer's own definitions take their place; whether it is active is asked of the DMF side's
// answer (app_dmf.cpp).
extern "C" __attribute__((weak)) int c_dcf_name_clip(int, const char *, char *out, UW, UW, int)
{
    if (out)
        out[0] = 0;
    log_printf("c_dcf_name_clip not built");
    return -1;
}
extern "C" __attribute__((weak)) int c_dcf_classify_path(const char *)
{
    log_printf("c_dcf_classify_path not built");
    return -1;
}

extern "C" int app_rec_compose_event_name(const char *clip, int emergency, UW count, char *out, size_t size)
{
    if (!clip || !out || size == 0)
        return -1;
    out[0] = 0;
    const char *slash = strrchr(clip, '\\');
    const char *dot = strrchr(clip, '.');
    if (!slash || !dot || dot < slash)
        return -1;
    const int letter = app_lib_ext->card_drive();
    if (letter < 'A' || letter > 'z')
        return -1;
    const int n = snprintf(out, size, "%c:\\%s\\%.*s_E%04u%s", letter, emergency ? "EMERGENCY_EVENT" : "EVENT",
                           static_cast<int>(dot - slash - 1), slash + 1, static_cast<unsigned>(count % EVENT_COUNT_WRAP), dot);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

namespace {

// The car recorder's current-file-closed flag follows the primary stream's clips, whatever the
// naming road: open from the clip's creation, closed when the muxer reports it closed.
void track_current_clip(UW event, UW muxer_id, const UW *naming)
{
    if (stream_of(muxer_id) != 0 || !is_clip_code(naming[0] & 0xffff))
        return;
    if (event == APP_MUX_EV_CREATE) {
        app_status.cur_file_closed = 0;
        app_status.clips_created++;
    } else if (event == APP_MUX_EV_CLOSED)
        app_status.cur_file_closed = 1;
}

}  // namespace

extern "C" int app_rec_muxer_dcf_callback(UW event, UW handle, UW muxer_id, void *media, UW *naming)
{
    if (!naming)
        return -1;
    track_current_clip(event, muxer_id, naming);
    app_rec_media *m = static_cast<app_rec_media *>(media);
    switch (event) {
    case APP_MUX_EV_CREATE: {
        UW code = naming[0] & 0xffff;
        UW value = 0;
        if (m && m->type == APP_MEDIA_MOVIE) {
            const UW count = static_cast<UW>(app_rec_cmd(APP_RCMD_CLIP_COUNT, handle, 0));
            if (m->desc_first == 0) {
                value = (count << 16) + (m->desc_flag == 1 ? 0 : 1);
            } else {
                code = m->desc_flag == 1 ? 0x8003 : 0x8404;
                value = m->desc_flag == 1 ? 2 : 3;
            }
        }
        return create_file(code, muxer_id, m ? m->name : "", naming, value);
    }
    case APP_MUX_EV_CREATE_MORE:
        return create_file(naming[0] & 0xffff, muxer_id, m ? m->name : "", naming, 0);
    case APP_MUX_EV_DELETE:
        return del_file(naming);
    case APP_MUX_EV_FORGET:
        naming[0] = 0;
        return 0;
    case APP_MUX_EV_CLOSED:
        return app_dcf_is_active() ? close_car_object(muxer_id, naming) : close_object(muxer_id, naming);
    case APP_MUX_EV_SYNC:
        return sync_info(naming);
    default:
        return 0;
    }
}
