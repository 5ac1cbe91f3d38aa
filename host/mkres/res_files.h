// The GUI resource files as the PC side builds and reads them: bitmaps.bin (format 0x0200 and
// 0x0300), strings.bin, fonts.bin and RPNG animations, the pixel codings of the bitmaps, and the
// PNG files their art comes from. Every number in the files is little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mkres {

using bytes = std::vector<uint8_t>;

enum class coding { rle, esc, plain, anim };

// A picture: one value per pixel (palette index, or 0xAARRGGBB for colour pictures), with the
// palette of an indexed PNG (0xAARRGGBB per entry) when it had one.
struct picture {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    std::vector<uint32_t> palette;
    bool indexed = false;
};

std::string read_png(const std::string &path, picture &out);
std::string write_png(const std::string &path, const picture &pic);
std::string read_file(const std::string &path, bytes &out);
std::string write_file(const std::string &path, const bytes &data);

// One bitmap record's header fields and its coded pixel data.
struct bitmap {
    uint8_t flags = 0;
    uint8_t bpp = 8;
    uint16_t w = 0, h = 0;
    uint8_t fmt = 0;
    uint32_t key = 0;
    bytes data;
};
#define MKRES_BMP_RLE 0x01u
#define MKRES_BMP_ESC 0x02u
#define MKRES_BMP_ANIM 0x04u
#define MKRES_BMP_KEY 0x80u

// Run-length pairs (count - 1, value), runs of at most 128 that never cross a row.
bytes code_rle(const std::vector<uint32_t> &px, uint32_t w, uint32_t h);
// Escape-coded runs (the run-length coding of presentation-graphics objects), one row each.
bytes code_esc(const std::vector<uint32_t> &px, uint32_t w, uint32_t h);
// Plain rows at bpp bits per pixel (8: the low byte, 16: RGB565 from 0xAARRGGBB, 24: RGB888,
// 32: ARGB8888).
bytes code_plain(const std::vector<uint32_t> &px, uint32_t bpp);
// The pixels of a record back (as values of bpp bits); empty with *err when it does not decode
// to exactly w × h pixels.
std::vector<uint32_t> decode(const bitmap &b, std::string *err);

// A bitmap from a picture: rle and esc need 8-bit values (an indexed or grey picture).
std::string make_bitmap(const picture &pic, coding c, uint32_t bpp, std::optional<uint32_t> key, uint8_t fmt,
                        bitmap &out);

// bitmaps.bin: groups of bitmaps by id, all groups padded to the largest (empty slots have an
// entry of offset 0 and size 0).
struct bitmap_file {
    uint16_t version = 0x0300;
    uint16_t fmt = 0;
    std::vector<std::vector<std::optional<bitmap>>> groups;
};
bytes build_bitmaps(const bitmap_file &f);
std::string parse_bitmaps(const bytes &file, bitmap_file &out);

// strings.bin: per language, per id, a text or none.
using string_table = std::vector<std::vector<std::optional<std::u16string>>>;
bytes build_strings(const string_table &t);
std::string parse_strings(const bytes &file, string_table &out);
std::u16string utf8_to_utf16(const std::string &s, std::string *err);
std::string utf16_to_utf8(const std::u16string &s);

// fonts.bin: fonts of glyph ranges; a range's strip holds its glyphs side by side, 2 bits per
// pixel (values 0 to 3), glyph c at columns xoff[c - first] to xoff[c - first + 1] - 1.
struct glyph_range {
    uint16_t first = 0, last = 0;
    std::vector<uint16_t> xoff;   // last - first + 2 entries
    uint32_t w = 0, h = 0;        // the strip in pixels
    std::vector<uint8_t> px;      // w × h values 0-3
};
struct font {
    uint16_t id = 0;
    std::vector<glyph_range> ranges;
};
bytes build_fonts(const std::vector<font> &fonts, std::string *err);
std::string parse_fonts(const bytes &file, std::vector<font> &out);
// A range rendered on the PC from a TrueType font: text pixels 1, their outline 2 (when edge).
std::string render_ttf(const std::string &ttf, uint32_t px_size, uint16_t first, uint16_t last, bool edge,
                       glyph_range &out);

// RPNG: the frames' PNG files, each shown for delay_ms.
struct rpng_frame {
    bytes png;
    uint32_t w = 0, h = 0;
    uint32_t delay_ms = 100;
};
bytes build_rpng(const std::vector<rpng_frame> &frames, uint32_t plays);
std::string parse_rpng(const bytes &file, std::vector<rpng_frame> &out, uint32_t *plays);

}  // namespace mkres
