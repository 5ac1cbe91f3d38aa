// The stream, index and format handles a media manager opens for a mux stream, made and undone
// through the stream, index and format managers.
#include "mmgr_internal.h"

namespace {

UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int mmgr_stream_create(const stream_io_ops **stream, stream_handle **handle, UW type)
{
    *stream = nullptr;
    *handle = nullptr;
    if (VQP_stream_cmd(MW_STREAM_CREATE, type, w(stream)) != 0 || !*stream) {
        MMGR_FAIL();
        return -1;
    }
    if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, w(handle)) != 0 || !*handle) {
        MMGR_FAIL();
        VQP_stream_cmd(MW_STREAM_DELETE, w(stream), 0);
        return -1;
    }
    if (!(*stream)->func || (*stream)->func(MW_STREAM_RESERVE, w(*handle), 0) != 0) {
        MMGR_FAIL();
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, w(*handle));
        VQP_stream_cmd(MW_STREAM_DELETE, w(stream), 0);
        *handle = nullptr;
        return -1;
    }
    return 0;
}

int mmgr_stream_delete(const stream_io_ops *stream, stream_handle *handle, UW type, const char *name)
{
    (void)type;
    int r = 0;
    // Every step runs, whatever failed before it.
    if (!stream || !stream->func || stream->func(MW_STREAM_UNRESERVE, w(handle), 0) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    if (!stream || !stream->func || stream->func(MW_STREAM_FLUSH, w(handle), w(name)) < 0) {
        MMGR_FAIL();
        r = -1;
    }
    const stream_io_ops *o = stream;
    if (VQP_stream_cmd(MW_STREAM_DELETE, w(&o), 0) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    if (VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, w(handle)) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    return r;
}

int mmgr_index_create(const idx_module_ops **index, idx_ctx **handle, UW type)
{
    *index = nullptr;
    *handle = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, type, w(index)) != 0 || !*index) {
        MMGR_FAIL();
        return -1;
    }
    if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, w(handle)) != 0 || !*handle) {
        MMGR_FAIL();
        VQP_index_cmd(MW_INDEX_DELETE, w(index), 0);
        *handle = nullptr;
        return -1;
    }
    return 0;
}

int mmgr_index_delete(const idx_module_ops *index, idx_ctx *handle)
{
    int r = 0;
    const idx_module_ops *o = index;
    if (VQP_index_cmd(MW_INDEX_DELETE, w(&o), 0) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    if (VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, w(handle)) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    return r;
}

int mmgr_format_open(mmgr_stream *s)
{
    s->format_ops = nullptr;
    s->format_ctx = nullptr;
    if (VQP_format_cmd(MW_FORMAT_CREATE, s->idx.fmt_id, w(&s->format_ops)) != 0 || !s->format_ops) {
        MMGR_FAIL();
        return -1;
    }
    fmt_ctx *c = nullptr;
    const UW type = s->ctx ? s->ctx->type : 0;
    if (VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, w(&c)) != 0 || !c) {
        MMGR_FAIL();
    } else if (type != FMT_MEDIA_MOVIE && type != FMT_MEDIA_SOUND && type != FMT_MEDIA_IMAGE) {
        MMGR_FAIL();
        VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, w(c));
    } else {
        c->media_type = type;
        c->media = s->ctx;
        s->format_ctx = c;
        return 0;
    }
    VQP_format_cmd(MW_FORMAT_DELETE, w(&s->format_ops), 0);
    s->format_ops = nullptr;
    return -1;
}

int mmgr_format_close(mmgr_stream *s)
{
    int r = 0;
    if (s->format_ctx && VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, w(s->format_ctx)) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    s->format_ctx = nullptr;
    if (s->format_ops && VQP_format_cmd(MW_FORMAT_DELETE, w(&s->format_ops), 0) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    s->format_ops = nullptr;
    return r;
}

int mmgr_stream_is_file(UW type, stream_handle *handle)
{
    UW v = 0;
    const UW a[3] = {w(handle), MW_STREAM_GET_INFO, w(&v)};
    if (VQP_stream_cmd(MW_STREAM_GET, type, w(a)) != 0) {
        MMGR_FAIL();
        return 0;
    }
    return v & 1u;
}
