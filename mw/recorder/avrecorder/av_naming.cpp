// The file naming of the glue's movie streams: the recorder callback hands each request of the
// movie stream to the naming callback that recorder command 0xba001102 installed for the
// instance's muxers (the application's clip naming), or, with none installed, to the mux
// manager's own DCF naming.
#include <string.h>

#include <dmf/dmf_dcf.h>

#include "recorder/av_mux.h"

namespace {

UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The recorder pipe of an instance (its context id), 0 when the instance is not there.
UW pipe_of(UW inst)
{
    const av_instance *in = av_inst(inst);
    return in && in->used ? in->ctx_id : 0;
}

// The name a request of the sequence end or a close refers to: its own, or the clip's.
char *name_or_clip(char *name, fmt_media_ctx *ctx)
{
    return name && name[0] ? name : ctx ? ctx->name : name;
}

// The naming record of a request, and the media record beside it.
void naming_record(UW cmd, const mmgr_stream *s, const mmgr_dmf_req &req, UW *rec, av_naming_media *media)
{
    rec[0] = req.flags;
    rec[1] = w(req.name);
    rec[2] = 0;
    rec[3] = 0;
    switch (cmd) {
    case MMGR_CB_NAME:
        // Each clip, the first and every later one, is a main file of the DCF engine.
        rec[2] = DMF_CREATE_MAIN_FILE;
        rec[3] = req.value;   // the later-clip flag
        break;
    case MMGR_CB_SECOND_NAME: rec[2] = w(s && s->ctx ? s->ctx->name : ""); break;
    case MMGR_CB_CLOSED: rec[2] = req.data, rec[3] = req.value; break;
    default: break;
    }
    memset(media, 0, sizeof *media);
    if (!s) return;
    media->type = s->media_type;
    memcpy(media->name, s->ext, sizeof s->ext);
    media->desc_first = s->src.stream_kind != 0 && !req.option ? 1u : 0u;
    media->desc_flag = s->split_marker;
}

}  // namespace

extern "C" int av_mux_set_naming(UW inst, UW cb)
{
    av_mux_settings *st = av_mux_settings_of(inst);
    if (!st) return -1;
    st->naming_cb = cb;
    return 0;
}

extern "C" int av_mux_file_callback(UW cmd, UB, UW stream_id, fmt_media_ctx *ctx, mmgr_dmf_req *req)
{
    mmgr_stream *s = ctx ? mmgr_stream_of(ctx) : nullptr;
    if (!req) return -1;
    mmgr_dmf_req r = *req;
    if (cmd == MMGR_CB_SEQ_END || cmd == MMGR_CB_CLOSED) r.name = name_or_clip(r.name, ctx);
    const UW inst = s ? s->instance : 0;
    const UW pipe = pipe_of(inst);
    const av_mux_settings *st = av_mux_settings_of(inst);
    const av_naming_cb named = st ? reinterpret_cast<av_naming_cb>(static_cast<uintptr_t>(st->naming_cb)) : nullptr;
    if (!named) {
        const int k = mmgr_dmf_name_request(cmd, pipe, stream_id, s, &r);
        if (cmd == MMGR_CB_SECOND_NAME && k != 0 && req->name) req->name[0] = 0;
        return k;
    }
    UW rec[AV_NAMING_WORDS];
    av_naming_media media;
    naming_record(cmd, s, r, rec, &media);
    const int k = named(cmd, pipe, stream_id, &media, rec);
    if (k != 0) return -1;
    // A created file is this stream's until it writes to it (a name handed back empties it).
    if (cmd == MMGR_CB_NAME && s && req->name) {
        memcpy(s->created, req->name, MMGR_NAME_LEN);
        s->created_written = 0;
    }
    return 0;
}
