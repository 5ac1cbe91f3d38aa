// The GUI resource files on the PC: building and reading bitmaps.bin, strings.bin, fonts.bin and
// RPNG animations, the bitmap codings, PNG input and output, and glyphs rendered by FreeType.
#include "res_files.h"

#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/byteorder.h"

namespace mkres {

namespace {

// Overwrites two bytes that must exist already, without a bounds check; the builders use it to
// fill in headers and index entries whose place was reserved with zeros.
void put16(bytes &b, size_t at, uint32_t v) { wr_le16(b.data() + at, v); }
void put32(bytes &b, size_t at, uint32_t v) { wr_le32(b.data() + at, v); }
void app16(bytes &b, uint32_t v)
{
    b.resize(b.size() + 2);
    wr_le16(b.data() + b.size() - 2, v);
}
void app32(bytes &b, uint32_t v)
{
    b.resize(b.size() + 4);
    wr_le32(b.data() + b.size() - 4, v);
}
uint32_t get16(const bytes &b, size_t at) { return rd_le16(b.data() + at); }
uint32_t get32(const bytes &b, size_t at) { return rd_le32(b.data() + at); }

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

}  // namespace

std::string read_file(const std::string &path, bytes &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? "cannot read " + path : "";
}

std::string write_file(const std::string &path, const bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    // Closing before the test pushes out buffered data, so a full disk is noticed here. The file
    // is removed on failure, so that no half-written one is left.
    out.close();
    if (!out) {
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    return "";
}

// ---- PNG ----

std::string read_png(const std::string &path, picture &out)
{
    file_ptr f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return "cannot read " + path;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    std::vector<png_bytep> rows;
    std::vector<uint8_t> buf;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return path + ": not a PNG file that can be read";
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    picture p;
    p.w = w, p.h = h;
    int channels;
    // Palette pictures and grey ones of up to 8 bits keep their raw sample values as indices,
    // which is what the 8-bit codings need. 16-bit grey and true colour go to the other branch and
    // become colours.
    if (type == PNG_COLOR_TYPE_PALETTE || (type == PNG_COLOR_TYPE_GRAY && depth <= 8)) {
        p.indexed = true;
        if (depth < 8) png_set_packing(png);
        if (type == PNG_COLOR_TYPE_PALETTE) {
            png_colorp pal = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &pal, &n);
            png_bytep trns = nullptr;
            int nt = 0;
            png_get_tRNS(png, info, &trns, &nt, nullptr);
            for (int i = 0; i < n; i++)
                p.palette.push_back(uint32_t(i < nt ? trns[i] : 255) << 24 | uint32_t(pal[i].red) << 16 |
                                    uint32_t(pal[i].green) << 8 | pal[i].blue);
        } else {
            // Spreads the grey levels over 0-255: depth 2 has a scale of 255 / 3 = 85 and gives 0,
            // 85, 170, 255. The factor 0x010101 copies the level into red, green and blue, so 85
            // becomes 0xff555555.
            const uint32_t scale = 255 / ((1u << depth) - 1);
            for (uint32_t i = 0; i < (1u << depth); i++) p.palette.push_back(0xff000000u | (i * scale) * 0x010101u);
        }
        channels = 1;
    } else {
        // These steps bring the remaining types to four bytes R, G, B, A: tRNS becomes alpha, 16
        // bits shrink to 8, grey is tripled, and pictures without alpha get 0xff. The size of buf
        // relies on this.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        channels = 4;
    }
    // Puts the chosen conversions into effect; it has to come after them and before the first row
    // is read, as rows are w * channels bytes long from here.
    png_read_update_info(png, info);
    buf.resize(size_t(w) * h * channels);
    rows.resize(h);
    for (uint32_t y = 0; y < h; y++) rows[y] = buf.data() + size_t(y) * w * channels;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    p.px.resize(size_t(w) * h);
    for (size_t i = 0; i < p.px.size(); i++) {
        const uint8_t *s = buf.data() + i * channels;
        p.px[i] = channels == 1 ? s[0] : uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    }
    out = std::move(p);
    return "";
}

// Writes 8-bit palette or RGBA files. An index is cut to its low byte, and colours are expected as
// 0xAARRGGBB, the form read_png delivers. The pixel count must match the size, since the row loop
// reads w * h values.
std::string write_png(const std::string &path, const picture &pic)
{
    if (!pic.w || !pic.h || pic.px.size() != size_t(pic.w) * pic.h) return "no picture to write";
    file_ptr f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return "cannot write " + path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        f.reset();
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    png_init_io(png, f.get());
    const int channels = pic.indexed ? 1 : 4;
    png_set_IHDR(png, info, pic.w, pic.h, 8, pic.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (pic.indexed) {
        // All 256 entries are written, so each 8-bit index has a colour even when the given
        // palette is shorter; the rest is an opaque grey ramp, in which index 128 becomes
        // 0xff808080.
        std::vector<png_color> pal(256);
        std::vector<png_byte> trns(256, 255);
        bool any_trns = false;
        for (uint32_t i = 0; i < 256; i++) {
            const uint32_t c = i < pic.palette.size() ? pic.palette[i] : 0xff000000u | i * 0x010101u;
            pal[i] = {png_byte(c >> 16), png_byte(c >> 8), png_byte(c)};
            trns[i] = png_byte(c >> 24);
            any_trns = any_trns || trns[i] != 255;
        }
        png_set_PLTE(png, info, pal.data(), 256);
        if (any_trns) png_set_tRNS(png, info, trns.data(), 256, nullptr);
    }
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(pic.w) * channels);
    for (uint32_t y = 0; y < pic.h; y++) {
        for (uint32_t x = 0; x < pic.w; x++) {
            const uint32_t v = pic.px[size_t(y) * pic.w + x];
            if (pic.indexed) {
                row[x] = uint8_t(v);
            } else {
                uint8_t *d = row.data() + x * 4;
                d[0] = uint8_t(v >> 16), d[1] = uint8_t(v >> 8), d[2] = uint8_t(v), d[3] = uint8_t(v >> 24);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes may still be in the stdio buffer; without this flush a full disk could pass
    // as success.
    if (std::fflush(f.get()) != 0) {
        f.reset();
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    return "";
}

// ---- bitmap codings ----

bytes code_rle(const std::vector<uint32_t> &px, uint32_t w, uint32_t h)
{
    bytes out;
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t *row = px.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w;) {
            // A run is two bytes, length minus one and index, and at most 128 long so that the
            // length fits seven bits. It stops at the end of the row, as decode demands. The row 5
            // 5 5 7 becomes 02 05 00 07.
            uint32_t n = 1;
            while (x + n < w && n < 128 && row[x + n] == row[x]) n++;
            out.push_back(uint8_t(n - 1));
            out.push_back(uint8_t(row[x]));
            x += n;
        }
    }
    return out;
}

// Codes a row as literal bytes and escapes that start with 0: 00 and a count for zeros, 00 and a
// count and an index for other runs, 00 00 for the end of the row. The row 0 0 5 5 5 5 becomes 00
// 02 00 84 05 00 00.
bytes code_esc(const std::vector<uint32_t> &px, uint32_t w, uint32_t h)
{
    bytes out;
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t *row = px.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w;) {
            const uint8_t v = uint8_t(row[x]);
            uint32_t n = 1;
            while (x + n < w && n < 0x3fff && uint8_t(row[x + n]) == v) n++;
            x += n;
            // One or two equal pixels cost less as literals than the three bytes of a run. Zero
            // cannot be a literal, so even a single one is written as 00 01.
            if (v != 0 && n < 3) {
                for (uint32_t i = 0; i < n; i++) out.push_back(v);
            } else if (v == 0) {
                out.push_back(0);
                // Bit 0x40 says that a second length byte follows: 300 zeros are 0x12c and become
                // 00 41 2c. n is at least 1, so the byte after the escape is not 0 and cannot be
                // mistaken for the end of the row.
                if (n < 64) {
                    out.push_back(uint8_t(n));
                } else {
                    out.push_back(uint8_t(0x40 | n >> 8));
                    out.push_back(uint8_t(n));
                }
            } else {
                out.push_back(0);
                // Bit 0x80 says that an index follows the length, so 300 pixels of 7 become 00 c1
                // 2c 07.
                if (n < 64) {
                    out.push_back(uint8_t(0x80 | n));
                } else {
                    out.push_back(uint8_t(0xc0 | n >> 8));
                    out.push_back(uint8_t(n));
                }
                out.push_back(v);
            }
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

namespace {

// Takes 0xAARRGGBB. For 16 bits the top 5, 6 and 5 bits of red, green and blue are kept:
// 0xffff8000 has 31, 32 and 0, which gives 0xfc00. For 8 bits the value is an index.
uint32_t to_bpp(uint32_t v, uint32_t bpp)
{
    switch (bpp) {
    case 8: return v & 0xff;
    case 16: return ((v >> 19) & 0x1f) << 11 | ((v >> 10) & 0x3f) << 5 | ((v >> 3) & 0x1f);
    case 24: return v & 0xffffff;
    default: return v;
    }
}

}  // namespace

// The pixels follow one another without padding at the end of a row, each with its low byte first:
// 0xff102030 in 24 bits becomes 30 20 10.
bytes code_plain(const std::vector<uint32_t> &px, uint32_t bpp)
{
    bytes out;
    for (uint32_t v : px) {
        const uint32_t c = to_bpp(v, bpp);
        for (uint32_t i = 0; i < bpp / 8; i++) out.push_back(uint8_t(c >> (8 * i)));
    }
    return out;
}

// Undoes the three codings and checks the data against b.w and b.h on the way. On failure the
// result is empty and the reason is in err, if the caller gave one. 8-bit pixels come back as
// indices, others as the stored colour code, which cmd_list_extract widens.
std::vector<uint32_t> decode(const bitmap &b, std::string *err)
{
    std::vector<uint32_t> px;
    const size_t total = size_t(b.w) * b.h;
    auto fail = [&](const std::string &why) {
        if (err) *err = why;
        return std::vector<uint32_t>();
    };
    const bytes &d = b.data;
    size_t i = 0;
    if (b.flags & MKRES_BMP_ANIM) return fail("an animation has no pixels of its own");
    if (b.flags & MKRES_BMP_RLE) {
        for (uint32_t y = 0; y < b.h; y++) {
            uint32_t x = 0;
            while (x < b.w) {
                if (i + 2 > d.size()) return fail("the run-length data ends inside row " + std::to_string(y));
                const uint32_t n = (d[i] & 0x7fu) + 1;
                // Refusing such a run also bounds the output: damaged data cannot make px larger
                // than w * h.
                if (x + n > b.w) return fail("a run crosses the end of row " + std::to_string(y));
                px.insert(px.end(), n, d[i + 1]);
                x += n, i += 2;
            }
        }
    } else if (b.flags & MKRES_BMP_ESC) {
        for (uint32_t y = 0; y < b.h; y++) {
            uint32_t x = 0;
            // The row ends at its 00 00 mark and not when x reaches the width, so the mark is
            // consumed before the next row begins.
            for (;;) {
                if (i >= d.size()) return fail("the escape-coded data ends inside row " + std::to_string(y));
                uint32_t n = 1, v = d[i++];
                if (v == 0) {
                    if (i >= d.size()) return fail("the escape-coded data ends inside row " + std::to_string(y));
                    const uint32_t c = d[i++];
                    if (c == 0) break;
                    // The flag bits are independent: the low six bits are the length, 0x40 adds a
                    // low byte, 0x80 brings an index; without 0x80, v keeps the 0 it has here.
                    // After 00 the bytes c1 2c 07 give n = 1 << 8 | 0x2c = 300 and v = 7.
                    n = c & 0x3f;
                    if (c & 0x40) {
                        if (i >= d.size()) return fail("a run is cut short");
                        n = n << 8 | d[i++];
                    }
                    if (c & 0x80) {
                        if (i >= d.size()) return fail("a run is cut short");
                        v = d[i++];
                    }
                }
                if (x + n > b.w) return fail("a run crosses the end of row " + std::to_string(y));
                px.insert(px.end(), n, v);
                x += n;
            }
            if (x != b.w) return fail("row " + std::to_string(y) + " is short");
        }
    } else {
        const uint32_t n = b.bpp / 8;
        if (d.size() < total * n) return fail("the plain pixels are cut short");
        for (size_t k = 0; k < total; k++) {
            uint32_t v = 0;
            for (uint32_t j = 0; j < n; j++) v |= uint32_t(d[k * n + j]) << (8 * j);
            px.push_back(v);
        }
    }
    if (px.size() != total) return fail("the pixels do not fill the bitmap");
    return px;
}

std::string make_bitmap(const picture &pic, coding c, uint32_t bpp, std::optional<uint32_t> key, uint8_t fmt,
                        bitmap &out)
{
    if (pic.w > 0xffff || pic.h > 0xffff) return "a bitmap is at most 65535 pixels wide and high";
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return "bits per pixel are 8, 16, 24 or 32";
    bitmap b;
    b.bpp = uint8_t(bpp);
    b.w = uint16_t(pic.w), b.h = uint16_t(pic.h);
    b.fmt = fmt;
    if (key) b.flags |= MKRES_BMP_KEY, b.key = *key;
    // These forms store an index in one byte, and a picture read as colours has none to give.
    if ((c == coding::rle || c == coding::esc || bpp == 8) && !pic.indexed)
        return "8-bit and run-coded bitmaps are made from indexed or grey PNG files";
    if ((c == coding::rle || c == coding::esc) && bpp != 8) return "run-coded bitmaps have 8 bits per pixel";
    switch (c) {
    case coding::rle: b.flags |= MKRES_BMP_RLE, b.data = code_rle(pic.px, pic.w, pic.h); break;
    case coding::esc: b.flags |= MKRES_BMP_ESC, b.data = code_esc(pic.px, pic.w, pic.h); break;
    case coding::plain: b.data = code_plain(pic.px, bpp); break;
    case coding::anim: return "an animation is made from an RPNG file";
    }
    out = std::move(b);
    return "";
}

// ---- bitmaps.bin ----

bytes build_bitmaps(const bitmap_file &f)
{
    // The index is a rectangle, so each group gets as many entries as the longest one has; the
    // surplus stays zero, which parse_bitmaps reads as no bitmap.
    size_t n = 0;
    for (const auto &g : f.groups) n = std::max(n, g.size());
    const size_t groups = f.groups.size();
    bytes out(32 + groups * n * 16, 0);
    put16(out, 0, 0x2345), put16(out, 2, f.version), put16(out, 4, 32), put16(out, 6, 16);
    put16(out, 8, uint32_t(groups)), put16(out, 10, uint32_t(n)), put16(out, 12, f.fmt);
    for (size_t g = 0; g < groups; g++)
        for (size_t i = 0; i < f.groups[g].size(); i++) {
            const auto &b = f.groups[g][i];
            if (!b) continue;
            while (out.size() % 4) out.push_back(0);
            // The entry lies at a fixed place: with 10 ids per group, bitmap 1/3 has entry 13 at
            // 32 + 13 * 16 = 240. The padding above has brought the start of the block to a
            // multiple of 4.
            const size_t at = out.size(), e = 32 + (g * n + i) * 16;
            put32(out, e, uint32_t(at));
            put32(out, e + 4, uint32_t(16 + b->data.size()));
            // The fields from here to the data size make up the 16 bytes counted in the entry's
            // size. Their order must match the offsets that parse_bitmaps reads.
            out.push_back(b->flags), out.push_back(b->bpp);
            app16(out, b->w), app16(out, b->h);
            out.push_back(b->fmt), out.push_back(0);
            app32(out, b->key), app32(out, uint32_t(b->data.size()));
            out.insert(out.end(), b->data.begin(), b->data.end());
        }
    return out;
}

std::string parse_bitmaps(const bytes &file, bitmap_file &out)
{
    if (file.size() < 32) return "too short for a bitmaps.bin header";
    bitmap_file f;
    f.version = uint16_t(get16(file, 2));
    f.fmt = uint16_t(get16(file, 12));
    const size_t groups = get16(file, 8), n = get16(file, 10);
    // Tested before the table is allocated, so a damaged count cannot ask for more entries than
    // the file has room for.
    if (32 + groups * n * 16 > file.size()) return "the index runs past the end of the file";
    f.groups.assign(groups, std::vector<std::optional<bitmap>>(n));
    for (size_t g = 0; g < groups; g++)
        for (size_t i = 0; i < n; i++) {
            const size_t e = 32 + (g * n + i) * 16;
            const uint32_t off = get32(file, e), size = get32(file, e + 4);
            if (!off && !size) continue;
            // off is compared first, so file.size() - off cannot wrap; adding off and size in 32
            // bits could. A block below 16 bytes would not hold its own header.
            if (size < 16 || off > file.size() || size > file.size() - off)
                return "bitmap " + std::to_string(g) + "/" + std::to_string(i) + " lies outside the file";
            bitmap b;
            b.flags = file[off], b.bpp = file[off + 1];
            b.w = uint16_t(get16(file, off + 2)), b.h = uint16_t(get16(file, off + 4));
            b.fmt = file[off + 6];
            b.key = get32(file, off + 8);
            b.data.assign(file.begin() + off + 16, file.begin() + off + size);
            f.groups[g][i] = std::move(b);
        }
    out = std::move(f);
    return "";
}

// ---- strings.bin ----

std::u16string utf8_to_utf16(const std::string &s, std::string *err)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp, n;
        // The lead byte gives the length of the sequence and its first bits; n = 0 marks a byte
        // that cannot lead one. c3 a9 has n = 2 and cp = 3, and the loop below makes 3 << 6 | 0x29
        // = 0xe9.
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xe0) == 0xc0) cp = c & 0x1f, n = 2;
        else if ((c & 0xf0) == 0xe0) cp = c & 0x0f, n = 3;
        else if ((c & 0xf8) == 0xf0) cp = c & 0x07, n = 4;
        else n = 0, cp = 0;
        if (!n || i + n > s.size()) {
            if (err) *err = "not UTF-8 at byte " + std::to_string(i);
            return {};
        }
        for (uint32_t k = 1; k < n; k++) {
            if ((uint8_t(s[i + k]) & 0xc0) != 0x80) {
                if (err) *err = "not UTF-8 at byte " + std::to_string(i);
                return {};
            }
            cp = cp << 6 | (uint8_t(s[i + k]) & 0x3f);
        }
        i += n;
        // Codes above 0xffff become a surrogate pair: U+1F600 leaves 0xf600, whose upper bits 0x3d
        // give 0xd83d and whose lower ten, 0x200, give 0xde00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 | cp >> 10));
            out.push_back(char16_t(0xdc00 | (cp & 0x3ff)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string utf16_to_utf8(const std::u16string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t cp = s[i];
        // A high half is joined with the unit after it if that is a low half, and ++i passes over
        // the second one. A half that stands alone is written as a three-byte sequence, which
        // utf8_to_utf16 turns back into the same unit.
        if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000)
            cp = 0x10000 + ((cp - 0xd800) << 10 | (s[++i] - 0xdc00));
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xc0 | cp >> 6), out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | cp >> 12), out += char(0x80 | (cp >> 6 & 0x3f)), out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | cp >> 18), out += char(0x80 | (cp >> 12 & 0x3f));
            out += char(0x80 | (cp >> 6 & 0x3f)), out += char(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

bytes build_strings(const string_table &t)
{
    // Languages may differ in length; all get as many offsets as the longest one, and the ids a
    // language lacks count as missing.
    size_t s = 0;
    for (const auto &l : t) s = std::max(s, l.size());
    const size_t langs = t.size();
    bytes out(32 + langs * 8, 0);
    put16(out, 0, 0x3456), put16(out, 2, 0x0100), put16(out, 4, 32);
    put16(out, 6, uint32_t(langs)), put16(out, 8, uint32_t(s));
    for (size_t l = 0; l < langs; l++) {
        const size_t block = out.size();
        // Offsets count from the start of the language's data, which comes after its offset table,
        // so both are collected apart and joined at the end. Hi, a missing string and A give the
        // offsets 0, 0xffffffff and 6, and 10 bytes of data with the closing zeros.
        bytes offs, data;
        for (size_t i = 0; i < s; i++) {
            const std::optional<std::u16string> *str = i < t[l].size() ? &t[l][i] : nullptr;
            if (!str || !*str) {
                app32(offs, 0xffffffffu);
                continue;
            }
            app32(offs, uint32_t(data.size()));
            for (char16_t c : **str) app16(data, c);
            app16(data, 0);
        }
        put32(out, 32 + l * 4, uint32_t(data.size()));
        put32(out, 32 + (langs + l) * 4, uint32_t(block));
        out.insert(out.end(), offs.begin(), offs.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::string parse_strings(const bytes &file, string_table &out)
{
    if (file.size() < 32) return "too short for a strings.bin header";
    const size_t langs = get16(file, 6), s = get16(file, 8);
    if (32 + langs * 8 > file.size()) return "the language table runs past the end of the file";
    string_table t(langs, std::vector<std::optional<std::u16string>>(s));
    for (size_t l = 0; l < langs; l++) {
        const size_t size = get32(file, 32 + l * 4), block = get32(file, 32 + (langs + l) * 4);
        // size is the data alone, so the 4 * s bytes of the offset table are added. Testing block
        // first keeps the subtraction from wrapping.
        if (block > file.size() || 4 * s + size > file.size() - block)
            return "language " + std::to_string(l) + " lies outside the file";
        const size_t data = block + 4 * s;
        for (size_t i = 0; i < s; i++) {
            const uint32_t o = get32(file, block + 4 * i);
            if (o == 0xffffffffu) continue;
            if (o >= size || (o & 1)) return "string " + std::to_string(l) + "/" + std::to_string(i) + " lies outside its language";
            std::u16string str;
            size_t k = data + o;
            // Runs to the zero unit but not past the language's data; if k got to the end, no zero
            // was found and the string is refused.
            for (; k + 1 < data + size && get16(file, k); k += 2) str.push_back(char16_t(get16(file, k)));
            if (k + 1 >= data + size) return "string " + std::to_string(l) + "/" + std::to_string(i) + " has no end";
            t[l][i] = std::move(str);
        }
    }
    out = std::move(t);
    return "";
}

// ---- fonts.bin ----

bytes build_fonts(const std::vector<font> &fonts, std::string *err)
{
    size_t nr = 0;
    for (const font &f : fonts) nr += f.ranges.size();
    const size_t nf = fonts.size();
    bytes out(146 + nf * 48 + nr * 24, 0);
    put16(out, 0, 0x4567), put16(out, 2, 0x0100);
    put16(out, 128, uint32_t(nr)), put16(out, 132, uint32_t(nf));
    // k numbers the ranges through all fonts, since they share one table and each record names its
    // first and last index in it. The last index is inclusive, so a record has no way to name zero
    // ranges.
    size_t k = 0;
    for (size_t i = 0; i < nf; i++) {
        const font &f = fonts[i];
        if (f.ranges.empty()) {
            if (err) *err = "font " + std::to_string(f.id) + " has no glyph range";
            return {};
        }
        const size_t rec = 146 + i * 48;
        uint32_t lo = 0xffff, hi = 0;
        for (const glyph_range &r : f.ranges) lo = std::min<uint32_t>(lo, r.first), hi = std::max<uint32_t>(hi, r.last);
        put16(out, rec, f.id), put16(out, rec + 2, uint32_t(k)), put16(out, rec + 4, uint32_t(k + f.ranges.size() - 1));
        put16(out, rec + 6, lo), put16(out, rec + 8, hi);
        for (const glyph_range &r : f.ranges) {
            const size_t count = size_t(r.last) - r.first + 2;
            // The packing below relies on w * h pixels being there. Glyphs are cut out at the
            // offsets, which must therefore not fall and must stay within the strip.
            if (r.last < r.first || r.xoff.size() != count || r.px.size() != size_t(r.w) * r.h ||
                r.xoff.back() > r.w || !std::is_sorted(r.xoff.begin(), r.xoff.end())) {
                if (err) *err = "glyph range " + std::to_string(r.first) + "-" + std::to_string(r.last) + " of font " +
                                std::to_string(f.id) + " is not sound";
                return {};
            }
            const uint32_t pitch = (r.w + 3) / 4;
            while (out.size() % 4) out.push_back(0);
            const size_t at = out.size(), e = 146 + nf * 48 + k * 24;
            for (uint16_t x : r.xoff) app16(out, x);
            bytes strip(size_t(pitch) * r.h, 0);
            // Four pixels share a byte, the leftmost in the top two bits: 1, 2, 0, 3 become binary
            // 01100011, which is 0x63.
            for (uint32_t y = 0; y < r.h; y++)
                for (uint32_t x = 0; x < r.w; x++)
                    strip[size_t(y) * pitch + x / 4] |= uint8_t((r.px[size_t(y) * r.w + x] & 3) << (6 - 2 * (x % 4)));
            out.insert(out.end(), strip.begin(), strip.end());
            out[e] = 0x02, out[e + 3] = 1;
            put16(out, e + 4, pitch), put16(out, e + 6, r.first), put16(out, e + 8, r.last);
            // The size covers the offsets and the strip together. The height is not stored;
            // parse_fonts works it out from this size, so nothing else may be appended in between.
            put32(out, e + 12, uint32_t(at)), put32(out, e + 20, uint32_t(out.size() - at));
            k++;
        }
    }
    return out;
}

std::string parse_fonts(const bytes &file, std::vector<font> &out)
{
    if (file.size() < 146) return "too short for a fonts.bin header";
    const size_t nr = get16(file, 128), nf = get16(file, 132);
    if (146 + nf * 48 + nr * 24 > file.size()) return "the font records and ranges run past the end of the file";
    std::vector<font> fonts;
    for (size_t i = 0; i < nf; i++) {
        const size_t rec = 146 + i * 48;
        font f;
        f.id = uint16_t(get16(file, rec));
        const size_t a = get16(file, rec + 2), b = get16(file, rec + 4);
        if (a > b || b >= nr) return "font " + std::to_string(f.id) + " names ranges outside the file";
        for (size_t k = a; k <= b; k++) {
            const size_t e = 146 + nf * 48 + k * 24;
            glyph_range r;
            const uint32_t pitch = get16(file, e + 4);
            r.first = uint16_t(get16(file, e + 6)), r.last = uint16_t(get16(file, e + 8));
            const size_t off = get32(file, e + 12), size = get32(file, e + 20);
            const size_t count = r.last >= r.first ? size_t(r.last) - r.first + 2 : 0;
            // count is 0 for a range whose last code is below its first. The size must hold all
            // the offsets, or the difference that gives the height below would wrap.
            if (!count || off > file.size() || size > file.size() - off || size < 2 * count)
                return "glyph range " + std::to_string(k) + " lies outside the file";
            for (size_t j = 0; j < count; j++) r.xoff.push_back(uint16_t(get16(file, off + 2 * j)));
            // The exact width is not in the file, so w comes back rounded up to a multiple of 4;
            // the last offset tells where the glyphs end.
            r.w = pitch * 4;
            // Three characters have 4 offsets in 8 bytes; a size of 56 and a pitch of 3 then give
            // (56 - 8) / 3 = 16 rows. A pitch of 0 is kept away from the division.
            r.h = pitch ? uint32_t((size - 2 * count) / pitch) : 0;
            r.px.resize(size_t(r.w) * r.h);
            for (uint32_t y = 0; y < r.h; y++)
                for (uint32_t x = 0; x < r.w; x++)
                    r.px[size_t(y) * r.w + x] = (file[off + 2 * count + size_t(y) * pitch + x / 4] >> (6 - 2 * (x % 4))) & 3;
            f.ranges.push_back(std::move(r));
        }
        fonts.push_back(std::move(f));
    }
    out = std::move(fonts);
    return "";
}

// Loads the glyphs and lays them side by side first, then paints them into the strip and draws the
// outlines. The strip's width is not known until all are loaded, so their coverage is kept until
// then.
std::string render_ttf(const std::string &ttf, uint32_t px_size, uint16_t first, uint16_t last, bool edge,
                       glyph_range &out)
{
    if (last < first) return "the range's last code is below its first";
    if (!px_size || px_size > 512) return "a pixel size from 1 to 512";
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return "FreeType does not start";
    // Shuts FreeType down on each return from here, which also frees a face that is still open.
    std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)> keep(lib, FT_Done_FreeType);
    FT_Face face;
    if (FT_New_Face(lib, ttf.c_str(), 0, &face)) return "cannot read the font " + ttf;
    if (FT_Set_Pixel_Sizes(face, 0, px_size)) return "the font has no size " + std::to_string(px_size);
    const int asc = int(face->size->metrics.ascender >> 6), desc = int(-(face->size->metrics.descender >> 6));
    const int pad = edge ? 1 : 0;
    glyph_range r;
    r.first = first, r.last = last;
    r.h = uint32_t(asc + desc + 2 * pad);
    struct placed {
        // A copy, because the next FT_Load_Char overwrites the bitmap in the face's glyph slot.
        std::vector<uint8_t> cov;
        int w, h, left, top, x;
    };
    std::vector<placed> gl;
    int x = 0;
    for (uint32_t c = first; c <= last; c++) {
        placed p{};
        p.x = x;
        int adv = 0;
        // A character the font lacks, or one that fails to load, keeps the advance 0 and gets a
        // cell of no width, so later offsets still line up with the codes.
        if (FT_Get_Char_Index(face, c) && !FT_Load_Char(face, c, FT_LOAD_RENDER)) {
            const FT_Bitmap &b = face->glyph->bitmap;
            p.w = int(b.width), p.h = int(b.rows), p.left = face->glyph->bitmap_left, p.top = face->glyph->bitmap_top;
            for (int yy = 0; yy < p.h; yy++)
                for (int xx = 0; xx < p.w; xx++) p.cov.push_back(b.buffer[yy * b.pitch + xx]);
            adv = int(face->glyph->advance.x >> 6);
        }
        r.xoff.push_back(uint16_t(x));
        // The outline needs a column on each side, so an advance of 9 takes 11 columns with edge.
        x += adv ? adv + 2 * pad : 0;
        if (x > 0xffff) {
            FT_Done_Face(face);
            return "the range is too wide for one strip";
        }
        gl.push_back(std::move(p));
    }
    r.xoff.push_back(uint16_t(x));
    FT_Done_Face(face);
    r.w = uint32_t(x);
    r.px.assign(size_t(r.w) * r.h, 0);
    for (size_t i = 0; i < gl.size(); i++) {
        const placed &p = gl[i];
        const int x1 = r.xoff[i + 1];
        for (int yy = 0; yy < p.h; yy++)
            for (int xx = 0; xx < p.w; xx++) {
                // top counts up from the baseline, which lies asc rows below the padding: pad 1,
                // asc 15 and top 12 put the glyph's first row at 4.
                const int px = p.x + pad + p.left + xx, py = pad + asc - p.top + yy;
                // Parts that reach out of the cell are cut off, so that they do not show up in the
                // neighbouring glyph.
                if (px < p.x || px >= x1 || py < 0 || py >= int(r.h)) continue;
                if (p.cov[size_t(yy) * p.w + xx] >= 128) r.px[size_t(py) * r.w + px] = 1;
            }
        if (!edge) continue;
        // the outline: empty pixels of the glyph's cell that touch a text pixel
        for (int py = 0; py < int(r.h); py++)
            for (int px = p.x; px < x1; px++) {
                if (r.px[size_t(py) * r.w + px]) continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; dy++)
                    for (int dx = -1; dx <= 1 && !near; dx++) {
                        const int qx = px + dx, qy = py + dy;
                        // The test is for 1 and not for non-zero, or the outline would grow from
                        // its own pixels set a moment before. Staying within the cell keeps a
                        // neighbour's text from adding an edge here.
                        near = qx >= p.x && qx < x1 && qy >= 0 && qy < int(r.h) && r.px[size_t(qy) * r.w + qx] == 1;
                    }
                if (near) r.px[size_t(py) * r.w + px] = 2;
            }
    }
    out = std::move(r);
    return "";
}

// ---- RPNG ----

bytes build_rpng(const std::vector<rpng_frame> &frames, uint32_t plays)
{
    bytes out;
    app32(out, uint32_t(frames.size())), app32(out, plays);
    // Each frame takes two numbers from one sequence, one for its description and one for its
    // data: 0 and 1 for the first frame, 2 and 3 for the second.
    uint32_t seq = 0;
    for (const rpng_frame &f : frames) {
        app32(out, seq++), app32(out, f.w), app32(out, f.h), app32(out, 0), app32(out, 0);
        // parse_rpng multiplies the delay by the value after it and divides by 1000, so 100 ms
        // comes back as 100 * 1000 / 1000 = 100. The delay has 16 bits here, which the limit on
        // --delay in cmd_rpng matches.
        app16(out, f.delay_ms), app32(out, 1000);
        out.push_back(0), out.push_back(0);
        app32(out, seq++), app32(out, uint32_t(f.png.size()));
        out.insert(out.end(), f.png.begin(), f.png.end());
    }
    return out;
}

std::string parse_rpng(const bytes &file, std::vector<rpng_frame> &out, uint32_t *plays)
{
    if (file.size() < 8) return "too short for an RPNG header";
    const uint32_t n = get32(file, 0);
    if (plays) *plays = get32(file, 4);
    std::vector<rpng_frame> frames;
    size_t at = 8;
    for (uint32_t i = 0; i < n; i++) {
        // at stays within the file after each frame, so the subtraction cannot wrap. The 36 bytes
        // are the fixed part that build_rpng writes ahead of the PNG data.
        if (file.size() - at < 36) return "frame " + std::to_string(i) + " is cut short";
        rpng_frame f;
        f.w = get32(file, at + 4), f.h = get32(file, at + 8);
        const uint32_t base = get32(file, at + 22);
        // The product is formed in 64 bits, as a 16-bit delay times a 32-bit factor can pass 32
        // bits.
        f.delay_ms = uint32_t(uint64_t(get16(file, at + 20)) * base / 1000);
        const size_t size = get32(file, at + 32);
        at += 36;
        if (size > file.size() - at) return "frame " + std::to_string(i) + " is cut short";
        f.png.assign(file.begin() + at, file.begin() + at + size);
        at += size;
        frames.push_back(std::move(f));
    }
    out = std::move(frames);
    return "";
}

}  // namespace mkres
