// The file-manager requests of a mux stream: naming the next file of a class (or a companion
// file of the last main one) through the DCF engine, closing and synchronising DCF objects, and
// deleting a file.
#include <string.h>

#include <initializer_list>

#include <dmf/dmf_dcf.h>
#include <mw/dmf.h>
#include <mw/format_api.h>
#include <storage/ff.h>

#include "mmgr_internal.h"
#include "recorder/movie_stream.h"

namespace {

// The last main file created in each class: bit 0x4000, bit 0x2000, the others.
char names[3][MMGR_NAME_LEN];

constexpr UW CLASS_IMAGE = 0x4000u, CLASS_SOUND = 0x2000u, CLASS_DCF = 0x0800u;
constexpr UW CLASS_THUMB_MOVIE = 0x8005u, CLASS_THUMB_IMAGE = 0x4007u, CLASS_INDEX = 0x800bu;
constexpr UW CLASS_MOVIE_SMALL = 0x8003u, CLASS_MOVIE_LATER = 0x8402u, CLASS_MOVIE_SPLIT = 0x8404u;
constexpr UW CREATABLE[] = {0x240au, 0x2809u, 0x4806u, CLASS_MOVIE_SMALL, CLASS_MOVIE_LATER, CLASS_MOVIE_SPLIT, 0x8801u};

char *name_of_class(UW flags)
{
    return flags & CLASS_IMAGE ? names[1] : flags & CLASS_SOUND ? names[2] : names[0];
}

// The drive number of a name's letter ('a' or 'A' is 0); -1 without one.
int drive_of(const char *name)
{
    if (!name) return -1;
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int dmf(UW cmd, int drive, int mode, std::initializer_list<UW> words)
{
    UW block[8] = {};
    UW i = 0;
    for (UW v : words) block[i++] = v;
    const UW id[2] = {static_cast<UW>(drive), static_cast<UW>(mode)};
    return mw_dmf_cmd(cmd, id, block);
}

bool creatable(UW flags)
{
    for (UW f : CREATABLE)
        if (f == flags) return true;
    return false;
}

int mode_of(UW flags)
{
    int mode = -1;
    if (fmt_get_mode_from_flags(flags, &mode) != 0 || mode < 0) return -1;
    return mode;
}

}  // namespace

const char *mmgr_last_name(UW flags) { return name_of_class(flags); }
void mmgr_names_clear() { memset(names, 0, sizeof names); }

int mmgr_dmf_create(UW flags, const char *ext, UW value, char *name_out, UW data)
{
    const int mode = mode_of(flags);
    if (mode < 0 || !name_out) {
        MMGR_FAIL();
        return -1;
    }
    if (flags == CLASS_THUMB_MOVIE || flags == CLASS_THUMB_IMAGE) {
        if (dmf(MW_DMF_CREATE_COR_FILE, drive_of(names[0]), mode, {6, w(name_out), MMGR_NAME_LEN, w(names[0])}) != 0) {
            MMGR_FAIL();
            return -1;
        }
        return 0;
    }
    if (flags == CLASS_INDEX) {
        if (dmf(MW_DMF_GET_IDX_FILE, drive_of(ext), mode, {w(name_out), MMGR_NAME_LEN, w(ext)}) != 0) {
            MMGR_FAIL();
            return -1;
        }
        return 0;
    }
    if (!creatable(flags)) {
        MMGR_FAIL();
        return -1;
    }
    const int drive = flags & CLASS_DCF ? mw_get_active_slot() : drive_of(name_of_class(flags));
    // The DCF engine's creation record: root type, creation type (the value word), extension,
    // the name out, the option word, and the word that says the record carries the value.
    char made[MMGR_NAME_LEN] = {};
    // The value's low half is the DCF creation type; its high half (the recorder's file sequence
    // of a movie) is not the engine's to read.
    if (dmf(MW_DMF_CREATE_FILE, drive, mode, {static_cast<UW>(mode), value & 0xffffu, w(ext), w(made), data, DCF_KEEP_OPEN}) != 0 ||
        !made[0]) {
        MMGR_FAIL();
        return -1;
    }
    made[MMGR_NAME_LEN - 1] = 0;
    memcpy(name_out, made, MMGR_NAME_LEN);
    // A later clip of a recording is its class's last main file too, so that its companions are
    // named after it (small and split-part files are not).
    if (flags & CLASS_DCF || flags == CLASS_MOVIE_LATER)
        memcpy(name_of_class(flags), made, MMGR_NAME_LEN);
    return 0;
}

int mmgr_dmf_request(UW type, UW pipe, UW stream_no, mmgr_stream *s, mmgr_dmf_req *req)
{
    if (!req) return -1;
    switch (type) {
    case MMGR_DMF_CREATE_MOVIE: {
        UW flags = req->flags, value = req->value;
        if (s && s->media_type == FMT_MEDIA_IMAGE) {
            // A still names its file in the class it asked for (0x4806): the clip classes below
            // are a movie's.
        } else if (s && s->media_type == FMT_MEDIA_MOVIE && (s->src.stream_kind == 0 || req->option)) {
            const int seq = mw_recorder_cmd(REC_CMD_FILE_SEQUENCE, pipe, 0);
            value = static_cast<UW>(seq) << 16 | (s->split_marker != 1 ? 1u : 0u);
        } else if (s && s->split_marker == 1) {
            flags = CLASS_MOVIE_SMALL;
            value = DMF_CREATE_SMALL_FILE;
        } else {
            flags = CLASS_MOVIE_SPLIT;
            value = DMF_CREATE_SMALL_SPLIT_FILE;
        }
        const int r = mmgr_dmf_create(flags, s ? s->ext : "", value, req->name, req->data);
        if (r == 0 && s) {
            memcpy(s->created, req->name, MMGR_NAME_LEN);
            s->created_written = 0;
        }
        return r;
    }
    case MMGR_DMF_CREATE_OTHER: {
        const int r = mmgr_dmf_create(req->flags, s && s->ctx ? s->ctx->name : "", req->value, req->name, req->data);
        if (r == 0 && s) {
            memcpy(s->created, req->name, MMGR_NAME_LEN);
            s->created_written = 0;
        }
        return r;
    }
    case MMGR_DMF_DELETE: {
        const int mode = mode_of(req->flags);
        if (mode < 0 || !req->name || !req->name[0]) {
            MMGR_FAIL();
            return -1;
        }
        // Only a file this stream has just created and never written to is emptied first (it
        // holds nothing); any other file is deleted as it is, and stays whole when the delete
        // fails.
        const bool fresh = s && !s->created_written && strncmp(s->created, req->name, MMGR_NAME_LEN) == 0;
        if (fresh) {
            ff_file *f = ff_fopen(req->name, "w");
            if (f) ff_fclose(f);
        }
        if (dmf(MW_DMF_DEL_FILE, drive_of(req->name), mode, {static_cast<UW>(mode), w(req->name)}) != 0) {
            MMGR_FAIL();
            return -1;
        }
        if (fresh) s->created[0] = 0;
        return 0;
    }
    case MMGR_DMF_CLEAR:
        req->flags = 0;
        return 0;
    case MMGR_DMF_COMPLETE: {
        if (!(req->flags & CLASS_DCF) && !(req->flags == CLASS_MOVIE_LATER && req->value == 1)) return 0;
        const int mode = mode_of(req->flags);
        if (mode < 0 || dmf(MW_DMF_CLOSE_OBJECT, drive_of(req->name), mode, {static_cast<UW>(mode), w(req->name)}) != 0) {
            MMGR_FAIL();
            return -1;
        }
        return 0;
    }
    case MMGR_DMF_SYNC: {
        if (!(req->flags & CLASS_DCF) && req->flags != CLASS_MOVIE_LATER) return 0;
        const int mode = mode_of(req->flags);
        if (mode < 0 || dmf(MW_DMF_SYNC_INFO, drive_of(req->name), mode, {static_cast<UW>(mode), 0}) != 0) {
            MMGR_FAIL();
            return -1;
        }
        return 0;
    }
    default:
        (void)stream_no;
        return 0;
    }
}

int mmgr_dmf_name_request(UW cmd, UW pipe, UW stream_no, mmgr_stream *s, const mmgr_dmf_req *req)
{
    if (!req) return -1;
    mmgr_dmf_req r = *req;
    switch (cmd) {
    case MMGR_CB_NAME: return mmgr_dmf_request(MMGR_DMF_CREATE_MOVIE, pipe, stream_no, s, &r);
    case MMGR_CB_SECOND_NAME: return mmgr_dmf_request(MMGR_DMF_CREATE_OTHER, pipe, stream_no, s, &r);
    case MMGR_CB_UNUSED_NAME: return mmgr_dmf_request(MMGR_DMF_DELETE, pipe, stream_no, s, &r);
    case MMGR_CB_CLOSED: return mmgr_dmf_request(MMGR_DMF_COMPLETE, pipe, stream_no, s, &r);
    case MMGR_CB_SEQ_END: return mmgr_dmf_request(MMGR_DMF_SYNC, pipe, stream_no, s, &r);
    default: return -1;
    }
}
