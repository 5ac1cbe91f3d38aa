// CRC-32, the reflected 0xedb88320 form (zlib's), over buffers and parts of files.
#include "core/heap.h"
#include "core/util.h"
#include "hooks_internal.h"

namespace {

constexpr UW make_entry(UW n) {
    UW c = n;
    for (int k = 0; k < 8; k++)
        c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    return c;
}

struct crc_table {
    UW v[256];
};

constexpr crc_table make_table() {
    crc_table t{};
    for (UW n = 0; n < 256; n++)
        t.v[n] = make_entry(n);
    return t;
}

constexpr crc_table g_table = make_table();
constexpr UW file_piece = 65536;

}  // namespace

extern "C" {

UW crc32_update(const void *data, UW len, UW crc) {
    const UB *p = static_cast<const UB *>(data);
    if (!p)
        return crc;
    while (len--)
        crc = g_table.v[(crc ^ *p++) & 0xffu] ^ (crc >> 8);
    return crc;
}

UW crc32_invert(UW crc) { return ~crc; }

UW crc32_calc(const void *data, UW len) { return ~crc32_update(data, len, 0xffffffffu); }

UW crc32_file(ff_file *f, UW offset, UW len) {
    const core_file_ops *fs = core_file_api();
    if (!f || !fs)
        return 0xffffffffu;
    void *buf = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&buf, &raw, file_piece, 32, 1) != 0)
        return 0xffffffffu;
    UW crc = 0xffffffffu;
    bool ok = fs->seek(f, static_cast<int64_t>(offset), 0) == 0;
    while (ok && len > 0) {
        UW n = len < file_piece ? len : file_piece;
        if (fs->read(buf, 1, n, f) != n) {
            ok = false;
            break;
        }
        crc = crc32_update(buf, n, crc);
        len -= n;
    }
    rel_mpl_align_buf_heap(raw, 1);
    return ok ? ~crc : 0xffffffffu;
}

}  // extern "C"
