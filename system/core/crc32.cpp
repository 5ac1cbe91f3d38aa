// CRC-32, the reflected 0xedb88320 form (zlib's), over buffers and parts of files.
#include "core/byteorder.h"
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

// Eight tables: v[0] the byte table, v[k] a byte's effect k bytes further on, so that eight
// bytes take eight independent look-ups instead of a chain of eight.
struct crc_table {
    UW v[8][256];
};

constexpr crc_table make_table() {
    crc_table t{};
    for (UW n = 0; n < 256; n++)
        t.v[0][n] = make_entry(n);
    for (int k = 1; k < 8; k++)
        for (UW n = 0; n < 256; n++)
            t.v[k][n] = (t.v[k - 1][n] >> 8) ^ t.v[0][t.v[k - 1][n] & 0xffu];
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
    const auto &t = g_table.v;
    for (; len >= 8; p += 8, len -= 8) {
        crc ^= rd_le32(p);
        crc = t[7][crc & 0xffu] ^ t[6][(crc >> 8) & 0xffu] ^ t[5][(crc >> 16) & 0xffu] ^ t[4][crc >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    while (len--)
        crc = t[0][(crc ^ *p++) & 0xffu] ^ (crc >> 8);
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
