// The FPN site's pages and maps: page creation and reset in the site image, the bounds of stored
// records, the 1-bit bitmap form of a map, its 180-degree turn and the walk over its set bits.
#include <stdio.h>
#include <string.h>

#include "core/print.h"
#include "fpn_internal.h"

namespace {

struct page_type {
    const char *keyword;
    UW type;
};
// The keyword is matched exactly, including case, and the number is what goes into the page entry.
// The bad-pixel readers below accept only type 1.
constexpr page_type page_types[] = {{"BADPIXEL", 1}, {"BADCOLUMN", 2}, {"COMPLEXCOLUMN", 3}};

// Bytes left for page data after the image's header; page offsets count from the end of that
// header.
constexpr UW page_room = CAL_FPN_SIZE - CAL_FPN_HEADER;

// Maps keep the leftmost pixel of a byte in bit 0, bitmaps in bit 7. Swapping nibbles, then bit
// pairs, then single bits converts either way: 0x01 becomes 0x10, 0x40 and finally 0x80.
UB reverse_bits(UB b)
{
    b = UB((b & 0xf0u) >> 4 | (b & 0x0fu) << 4);
    b = UB((b & 0xccu) >> 2 | (b & 0x33u) << 2);
    return UB((b & 0xaau) >> 1 | (b & 0x55u) << 1);
}

// Bitmap rows are padded to 4 bytes: 33 pixels need 5 bytes but take 8.
UW bmp_row_bytes(UW width) { return (width + 31u) / 32u * 4u; }

int page_out_of_range(int page, char *reply)
{
    if (page >= 0 && page <= FPN_PAGE_MAX) return 0;
    snprintf(reply, CAL_REPLY_LEN, "ERROR !!! Bad pixel page invalid, it should be between 0 to %d", FPN_PAGE_MAX);
    return -3;
}

}  // namespace

// All checks come before the first write, so a refused request leaves the image as it was.
// Creating a page that already exists replaces its entry without clearing its data.
int fpn_page_create(UB *img, int page, long size, long offset, const char *type, char *reply)
{
    if (const int r = page_out_of_range(page, reply)) return r;
    const page_type *t = nullptr;
    for (const page_type &p : page_types)
        if (strcmp(p.keyword, type) == 0) t = &p;
    if (!t) {
        snprintf(reply, CAL_REPLY_LEN, "Unsupport page type: %s", type);
        return -1;
    }
    if (size < 0 || offset < 0) {
        snprintf(reply, CAL_REPLY_LEN, "Error !!! Page size %ld, offset %ld invalid", size, offset);
        return -1;
    }
    // Every valid page other than the one being created must lie wholly before or after it.
    for (int j = 0; j < CAL_FPN_PAGES; j++) {
        // The page's own old entry is skipped so that it can be created again with another size or
        // offset.
        if (j == page || !rd_le32(img + CAL_FPN_PAGE_VALID(j))) continue;
        const long long o = rd_le32(img + CAL_FPN_NAND_PAGE_OFFSET(j)), s = rd_le32(img + CAL_FPN_PAGE_SIZE(j));
        // The ranges are half-open, so pages may touch: with one at offset 0 and size 4096, a new
        // page at 4096 passes and one at 4095 overlaps. Empty pages overlap nothing. The sums are
        // 64-bit so that large stored values can't wrap.
        if (size > 0 && s > 0 && offset < o + s && o < offset + (long long)size) {
            snprintf(reply, CAL_REPLY_LEN, "Error !!! Page Overlapping");
            return -1;
        }
    }
    // The end includes the header because CAL_FPN_SIZE covers the whole image; a page ending
    // exactly there is accepted.
    const long long end = (long long)size + offset + CAL_FPN_HEADER;
    if (end > CAL_FPN_SIZE) {
        snprintf(reply, CAL_REPLY_LEN, "Error !!! Page size %lld > CAL_FPN_SIZE %d", end, int(CAL_FPN_SIZE));
        return -1;
    }
    wr_le32(img + CAL_FPN_PAGE_VALID(page), 1);
    wr_le32(img + CAL_FPN_PAGE_SIZE(page), UW(size));
    wr_le32(img + CAL_FPN_NAND_PAGE_OFFSET(page), UW(offset));
    wr_le32(img + CAL_FPN_PAGE_TYPE(page), t->type);
    snprintf(reply, CAL_REPLY_LEN, "page_create, page=%d, size=%ld, offset=%ld, type=%d", page, size, offset, int(t->type));
    return 0;
}

int fpn_page_reset(UB *img, int page, char *reply)
{
    if (const int r = page_out_of_range(page, reply)) return r;
    // The data is cleared first, since its size and offset come from the entry that is wiped
    // afterwards. An entry not marked valid is wiped without touching page data.
    if (rd_le32(img + CAL_FPN_PAGE_VALID(page))) {
        const UW size = rd_le32(img + CAL_FPN_PAGE_SIZE(page)), offset = rd_le32(img + CAL_FPN_NAND_PAGE_OFFSET(page));
        // A record pointing outside the image has no data of its own to clear.
        if (offset <= page_room && size <= page_room - offset) memset(img + CAL_FPN_HEADER + offset, 0, size);
    }
    memset(img + CAL_FPN_PAGE_VALID(page), 0, 16);
    snprintf(reply, CAL_REPLY_LEN, "page_reset, page=%d", page);
    return 0;
}

size_t fpn_bmp_size(UW width, UW height) { return FPN_BMP_HEADER + size_t(bmp_row_bytes(width)) * height; }

// The caller provides fpn_bmp_size(width, height) bytes at bmp.
void fpn_bmp_encode(const UB *map, UW width, UW height, UB *bmp)
{
    const UW row = bmp_row_bytes(width), map_row = fpn_map_pitch(width) / 8u, image = row * height;
    // Zeroing first supplies the header fields not written below, the black palette entry and the
    // row padding.
    memset(bmp, 0, fpn_bmp_size(width, height));
    bmp[0] = 'B';
    bmp[1] = 'M';
    wr_le32(bmp + 2, FPN_BMP_HEADER + image);
    wr_le32(bmp + 10, FPN_BMP_HEADER);
    wr_le32(bmp + 14, 40);
    wr_le32(bmp + 18, width);
    wr_le32(bmp + 22, UW(-int(height)));  // rows top-down
    wr_le16(bmp + 26, 1);
    wr_le16(bmp + 28, 1);
    wr_le32(bmp + 34, image);
    wr_le32(bmp + 58, 0xffffffu);  // palette: 0 black, 1 white
    bmp[61] = 0;
    // Bitmap and map rows are padded differently, so each has its own stride and the copy stops at
    // the shorter one. At width 2688 that is 336 of the map's 352 bytes.
    for (UW y = 0; y < height; y++)
        for (UW i = 0; i < row && i < map_row; i++) bmp[FPN_BMP_HEADER + y * row + i] = reverse_bits(map[y * map_row + i]);
}

// The whole header is checked before the map is cleared, so a refused bitmap leaves the old map
// intact.
int fpn_bmp_decode(const UB *bmp, size_t len, UW width, UW height, UB *map)
{
    // The length test must come first: the header reads that follow all lie within these 62 bytes.
    if (len < FPN_BMP_HEADER || bmp[0] != 'B' || bmp[1] != 'M' || rd_le16(bmp + 28) != 1) return -1;
    const UW file_size = rd_le32(bmp + 2), data = rd_le32(bmp + 10);
    const int h = int(rd_le32(bmp + 22));
    const UW row = bmp_row_bytes(width), map_row = fpn_map_pitch(width) / 8u;
    // The sizes in the file are checked in sequence: the file fits in len, the pixel data starts
    // inside the file, and the image size fills the rest exactly. The later subtraction therefore
    // can't wrap.
    if (file_size > len || data > file_size || rd_le32(bmp + 34) != file_size - data) return -1;
    if (rd_le32(bmp + 18) != width || UW(h < 0 ? -h : h) != height || row > map_row) return -1;
    if (size_t(row) * height > file_size - data) return -1;
    memset(map, 0, fpn_mask_size(width, height));
    // Bits past the width in the last byte of a row are padding, not pixels.
    const UW tail = width % 8u;
    // Index of the byte that holds the last, partial pixels. For width 20, whole is 2 and tail is
    // 4, so byte 2 is masked with 0x0f.
    const UW whole = width / 8u;
    for (UW r = 0; r < height; r++) {
        // A negative height means rows stored top-down. With a positive one the file's first row
        // is the bottom row of the map.
        const UW y = h < 0 ? r : height - 1 - r;
        for (UW i = 0; i < row && i * 8u < width; i++) {
            UB b = reverse_bits(bmp[data + r * row + i]);
            if (i == whole && tail) b &= UB((1u << tail) - 1u);
            map[y * map_row + i] = b;
        }
    }
    return 0;
}

// Reversing the order of the bytes and the bits within each moves bit k to size x 8 - 1 - k, which
// turns the full padded rows end for end.
void fpn_map_reverse(UB *map, UW size)
{
    // The condition compares before it decrements j, so j is the matching index from the end
    // inside the loop. For size 3 the pairs are (0, 2) and (1, 1); the middle byte meets itself
    // and must be reversed just once. Size 0 does nothing.
    for (UW i = 0, j = size; i < j--; i++) {
        const UB a = reverse_bits(map[i]);
        map[i] = i == j ? a : reverse_bits(map[j]);
        if (i != j) map[j] = a;
    }
}

// Visits bits row by row, left to right. A null fn just counts; pitch must not be zero once a bit
// is set.
UW fpn_map_walk(const UB *map, UW size, UW pitch, fpn_bit_fn fn, void *ctx)
{
    UW count = 0;
    for (UW i = 0; i < size; i++) {
        if (!map[i]) continue;
        for (UW b = 0; b < 8; b++) {
            if (!(map[i] >> b & 1u)) continue;
            // With a pitch of 256, bit 2 of byte 33 is bit 266, which is x = 10, y = 1.
            const UW bit = i * 8u + b;
            count++;
            if (fn) fn(ctx, bit % pitch, bit / pitch);
        }
    }
    return count;
}

int fpn_badpixel_rec_check(const UB *rec, UW page_size, UW buf_size, char *reply)
{
    // Bit 0x01 marks the first map as present and 0x10 the second; the size and offset tests apply
    // only to maps that are present.
    const UW which = rd_le32(rec + FPN_BP_VALID) & 0x11u;
    const UW mask = rd_le32(rec + FPN_BP_MASK_SIZE);
    const UW room = page_size < FPN_REC_HEADER ? 0 : page_size - FPN_REC_HEADER;
    if (page_size < FPN_REC_HEADER) {
        snprintf(reply, CAL_REPLY_LEN, "[FPN APP] page size %u too small for a bad pixel record", unsigned(page_size));
        return -11;
    }
    // Two maps of equal size must fit the buffer together. Subtracting avoids the overflow of mask
    // x 2: with mask 600 and a buffer of 1000, 600 is over the remaining 400.
    if (mask > buf_size || (which & 0x10u && mask > buf_size - mask)) {
        snprintf(reply, CAL_REPLY_LEN, "[FPN APP] stored map size %u over the buffer size %u", unsigned(mask), unsigned(buf_size));
        return -11;
    }
    if (which & 0x01u && rd_le32(rec + FPN_BP_PACKED) > room) {
        snprintf(reply, CAL_REPLY_LEN, "[FPN APP] packed map size %u over the page size %u", unsigned(rd_le32(rec + FPN_BP_PACKED)), unsigned(page_size));
        return -11;
    }
    if (which & 0x10u) {
        const UW off = rd_le32(rec + FPN_BP_OFFSET2), packed = rd_le32(rec + FPN_BP_PACKED2);
        // The offset is tested before the packed size because room - off would wrap for an offset
        // beyond room.
        if (off > room) {
            snprintf(reply, CAL_REPLY_LEN, "[FPN APP] second map offset %u outside the page size %u", unsigned(off), unsigned(page_size));
            return -11;
        }
        if (packed > room - off) {
            snprintf(reply, CAL_REPLY_LEN, "[FPN APP] packed map size %u over the page size %u", unsigned(packed), unsigned(page_size));
            return -11;
        }
    }
    return 0;
}

int fpn_badcolumn_rec_check(const UB *rec, UW page_size, char *reply)
{
    const UW n = rd_le32(rec + FPN_BC_COUNT);
    // Limiting the count first keeps 2 x n from wrapping in the next test. Entries take 2 bytes,
    // so a full list of 256 needs a page of 64 + 512 = 576 bytes.
    if (n > FPN_BADCOLUMN_MAX) {
        snprintf(reply, CAL_REPLY_LEN, "[FPN APP] bad column number %u over %u", unsigned(n), unsigned(FPN_BADCOLUMN_MAX));
        return -11;
    }
    if (page_size < FPN_REC_HEADER || 2u * n > page_size - FPN_REC_HEADER) {
        snprintf(reply, CAL_REPLY_LEN, "[FPN APP] bad column list of %u over the page size %u", unsigned(n), unsigned(page_size));
        return -11;
    }
    return 0;
}

int fpn_page_bad_pixels(const UB *img, int page)
{
    if (page < 0 || page > FPN_PAGE_MAX || !rd_le32(img + CAL_FPN_PAGE_VALID(page)) ||
        rd_le32(img + CAL_FPN_PAGE_TYPE(page)) != 1)
        return 0;
    const UW size = rd_le32(img + CAL_FPN_PAGE_SIZE(page)), offset = rd_le32(img + CAL_FPN_NAND_PAGE_OFFSET(page));
    // Written as a subtraction so that a large stored offset plus size can't wrap past the limit.
    // The record's header must also fit before it is read.
    if (offset > page_room || size > page_room - offset || size < FPN_REC_HEADER) return 0;
    const UB *rec = img + CAL_FPN_HEADER + offset;
    const UW magic = rd_le32(rec + FPN_BP_MAGIC);
    if ((magic != FPN_BADPIXEL_MAGIC && magic != FPN_BADPIXEL_MAGIC_ALT) || !(rd_le32(rec + FPN_BP_VALID) & 1u)) return 0;
    return int(rd_le32(rec + FPN_BP_COUNT));
}

// Searches pages in ascending order, so the lowest usable page for the mode wins. The results
// point into img without copying, and are left unset when -1 is returned.
int fpn_page_packed_map(const UB *img, UW mode, const UB **packed, UW *packed_size, UW *map_size)
{
    char reply[CAL_REPLY_LEN];
    for (int page = 0; page <= FPN_PAGE_MAX; page++) {
        if (!rd_le32(img + CAL_FPN_PAGE_VALID(page)) || rd_le32(img + CAL_FPN_PAGE_TYPE(page)) != 1) continue;
        const UW size = rd_le32(img + CAL_FPN_PAGE_SIZE(page)), offset = rd_le32(img + CAL_FPN_NAND_PAGE_OFFSET(page));
        if (offset > page_room || size > page_room - offset || size < FPN_REC_HEADER) continue;
        const UB *rec = img + CAL_FPN_HEADER + offset;
        const UW magic = rd_le32(rec + FPN_BP_MAGIC);
        if ((magic != FPN_BADPIXEL_MAGIC && magic != FPN_BADPIXEL_MAGIC_ALT) || !(rd_le32(rec + FPN_BP_VALID) & 1u)) continue;
        if (rd_le32(rec + FPN_BP_MODE) != mode) continue;
        // No unpack buffer is known here, so the largest size is passed, while the packed data is
        // still held to the page. A record that fails is logged and the search goes on.
        if (fpn_badpixel_rec_check(rec, size, 0xffffffffu, reply) != 0) {
            log_printf("%s", reply);
            continue;
        }
        *packed = rec + FPN_REC_HEADER;
        *packed_size = rd_le32(rec + FPN_BP_PACKED);
        *map_size = rd_le32(rec + FPN_BP_MASK_SIZE);
        return 0;
    }
    return -1;
}
