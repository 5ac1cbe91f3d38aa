// mkres: builds the GUI resource files from PNG art, UTF-8 texts and fonts, and shows and takes
// apart what such a file holds.
//   mkres bitmaps OUT [--version 0x200|0x300] [--format CODE] MANIFEST
//       MANIFEST lines: GROUP ID SOURCE CODING [bpp=8|16|24|32] [key=VALUE] [fmt=CODE]
//       SOURCE is a PNG file (an RPNG file for CODING anim) or box:WxH:BORDER:FILL (a framed
//       box of palette indices); CODING is rle, esc, plain or anim. Paths are taken from the
//       manifest's folder.
//   mkres strings OUT LANG.txt...
//       one UTF-8 file per language, one string per line (line n is id n); \n stands for a
//       line feed, \\ for a backslash, a line that is just \0 for a string the language lacks.
//   mkres fonts OUT MANIFEST
//       MANIFEST lines: FONT strip FIRST LAST PNG cell=W|widths=W,W,...
//                       FONT ttf FIRST LAST FILE.ttf PIXELS [edge]
//       (a strip PNG holds values 0-3: 1 text, 2 edge; its glyphs stand side by side)
//   mkres rpng OUT [--plays N] [--delay MS] FRAME.png...
//   mkres list FILE
//   mkres extract FILE FOLDER [--palette PNG]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "res_files.h"

using namespace mkres;

namespace {

// Returning 2 sets a command line of the wrong shape apart from the 1 that fail gives for a bad
// value, file or manifest.
int usage()
{
    std::fprintf(stderr,
                 "usage: mkres bitmaps OUT [--version 0x200|0x300] [--format CODE] MANIFEST\n"
                 "       mkres strings OUT LANG.txt...\n"
                 "       mkres fonts OUT MANIFEST\n"
                 "       mkres rpng OUT [--plays N] [--delay MS] FRAME.png...\n"
                 "       mkres list FILE\n"
                 "       mkres extract FILE FOLDER [--palette PNG]\n");
    return 2;
}

int fail(const std::string &why)
{
    std::fprintf(stderr, "mkres: %s\n", why.c_str());
    return 1;
}

// Base 0 lets strtoull take decimal, 0x and octal spellings: 0x200 gives 512 and 010 gives 8. The
// whole word must be a number, so 12a is refused at the a. A value past 64 bits comes back as the
// largest one and so fails the max test, as -1 does. On failure out keeps its old value.
bool number(const std::string &s, uint32_t &out, uint32_t max = 0xffffffffu)
{
    if (s.empty()) return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (!end || *end || v > max) return false;
    out = uint32_t(v);
    return true;
}

// The slash stays on the result, so that from can join by plain appending: art/gui.txt gives art/.
// A bare file name gives an empty string, which leaves paths relative to the working folder.
std::string folder_of(const std::string &path)
{
    const size_t s = path.rfind('/');
    return s == std::string::npos ? "" : path.substr(0, s + 1);
}
std::string from(const std::string &dir, const std::string &p) { return !p.empty() && p[0] == '/' ? p : dir + p; }

// The manifest's lines split into words, without comments and empty lines, with their numbers.
std::string manifest(const std::string &path, std::vector<std::pair<int, std::vector<std::string>>> &out)
{
    std::ifstream in(path);
    if (!in) return "cannot read " + path;
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        // A # cuts the line wherever it stands, so a file name in a manifest cannot hold one; nor
        // can it hold a space, since the words are split at white space below.
        if (const size_t h = line.find('#'); h != std::string::npos) line.resize(h);
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string x; ws >> x;) w.push_back(x);
        if (!w.empty()) out.push_back({n, w});
    }
    return "";
}

// box:WxH:BORDER:FILL
std::string box(const std::string &spec, picture &pic)
{
    uint32_t w, h, b, f;
    unsigned a[4];
    // tail catches whatever follows the fourth number: box:8x8:1:2 converts four fields, while
    // box:8x8:1:2z converts five and is refused.
    char tail;
    if (std::sscanf(spec.c_str(), "box:%ux%u:%u:%u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4)
        return "a box is box:WxH:BORDER:FILL";
    w = a[0], h = a[1], b = a[2], f = a[3];
    if (!w || !h || w > 4096 || h > 4096 || b > 255 || f > 255) return "a box of 1 to 4096 pixels in indices 0-255";
    pic = picture{};
    pic.w = w, pic.h = h, pic.indexed = true;
    // The frame is one pixel thick. A box of 4x3 with border 1 and fill 2 gives the rows 1111,
    // 1221, 1111; one that is just 2 wide or high is all border.
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) pic.px.push_back(x == 0 || y == 0 || x == w - 1 || y == h - 1 ? b : f);
    return "";
}

// Reads the whole manifest into a bitmap_file, where each line fills one slot of
// groups[group][id], and writes OUT after the last line has been accepted. A bad line therefore
// leaves an existing OUT untouched.
int cmd_bitmaps(int argc, char **argv)
{
    bitmap_file f;
    std::string out, man;
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        uint32_t v;
        if (a == "--version" && i + 1 < argc) {
            if (!number(argv[++i], v) || (v != 0x200 && v != 0x300)) return fail("the version is 0x200 or 0x300");
            f.version = uint16_t(v);
        } else if (a == "--format" && i + 1 < argc) {
            if (!number(argv[++i], v, 0xffff)) return fail("bad colour format code");
            f.fmt = uint16_t(v);
        } else if (out.empty()) {
            out = a;
        } else if (man.empty()) {
            man = a;
        } else {
            return usage();
        }
    }
    if (out.empty() || man.empty()) return usage();
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (std::string e = manifest(man, lines); !e.empty()) return fail(e);
    const std::string dir = folder_of(man);
    for (const auto &[n, w] : lines) {
        const std::string at = man + ":" + std::to_string(n) + ": ";
        uint32_t g, id;
        // The upper bounds matter for memory too: the tables below grow to the largest group and
        // id named, so one line with a huge id would make a huge index.
        if (w.size() < 4 || !number(w[0], g, 255) || !number(w[1], id, 19999))
            return fail(at + "GROUP ID SOURCE CODING [bpp=N] [key=V] [fmt=C]");
        uint32_t bpp = 8, fmt = 0;
        std::optional<uint32_t> key;
        for (size_t k = 4; k < w.size(); k++) {
            uint32_t v;
            const std::string &o = w[k];
            if (o.rfind("bpp=", 0) == 0 && number(o.substr(4), v)) bpp = v;
            else if (o.rfind("key=", 0) == 0 && number(o.substr(4), v)) key = v;
            else if (o.rfind("fmt=", 0) == 0 && number(o.substr(4), v, 255)) fmt = v;
            else return fail(at + "unknown option " + o);
        }
        bitmap b;
        const std::string &c = w[3];
        if (c == "anim") {
            bytes data;
            std::vector<rpng_frame> frames;
            // The animation goes into the resource byte for byte. It is parsed just to check that
            // its frame table holds together and to learn the first frame's size, which stands for
            // the whole bitmap.
            if (std::string e = read_file(from(dir, w[2]), data); !e.empty()) return fail(at + e);
            if (std::string e = parse_rpng(data, frames, nullptr); !e.empty()) return fail(at + w[2] + ": " + e);
            if (frames.empty()) return fail(at + w[2] + " has no frames");
            // An animation carries the RLE flag beside ANIM, though its data is an RPNG file. Code
            // that picks by flag has to test ANIM first, as coding_name and decode do.
            b.flags = MKRES_BMP_RLE | MKRES_BMP_ANIM | (key ? MKRES_BMP_KEY : 0);
            b.bpp = 8, b.w = uint16_t(frames[0].w), b.h = uint16_t(frames[0].h), b.fmt = uint8_t(fmt);
            b.key = key.value_or(0);
            b.data = std::move(data);
        } else {
            coding cd;
            if (c == "rle") cd = coding::rle;
            else if (c == "esc") cd = coding::esc;
            else if (c == "plain") cd = coding::plain;
            else return fail(at + "the coding is rle, esc, plain or anim");
            picture pic;
            const std::string e = w[2].rfind("box:", 0) == 0 ? box(w[2], pic) : read_png(from(dir, w[2]), pic);
            if (!e.empty()) return fail(at + e);
            if (std::string e2 = make_bitmap(pic, cd, bpp, key, uint8_t(fmt), b); !e2.empty()) return fail(at + e2);
        }
        // Groups and ids may come in any order and with gaps: the tables grow as needed, and slots
        // that no line fills stay empty and become absent entries.
        if (f.groups.size() <= g) f.groups.resize(g + 1);
        if (f.groups[g].size() <= id) f.groups[g].resize(id + 1);
        if (f.groups[g][id]) return fail(at + "bitmap " + w[0] + "/" + w[1] + " is given twice");
        f.groups[g][id] = std::move(b);
    }
    if (f.groups.empty()) return fail(man + " names no bitmap");
    return write_file(out, build_bitmaps(f)).empty() ? 0 : fail("cannot write " + out);
}

// argv[0] is OUT and each further argument one language, numbered from 0 in the order given.
// Nothing is written until all the files have been read without error.
int cmd_strings(int argc, char **argv)
{
    if (argc < 2) return usage();
    string_table t;
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) return fail(std::string("cannot read ") + argv[i]);
        std::vector<std::optional<std::u16string>> lang;
        std::string line;
        // Each line adds one entry to lang, be it text, an empty string or a missing one; ids
        // follow from the position, so a skipped line would shift the ids after it.
        for (int n = 1; std::getline(in, line); n++) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Tested on the raw line before the escapes are undone, because \0 inside a longer
            // line is no valid escape and is refused below.
            if (line == "\\0") {
                lang.push_back(std::nullopt);
                continue;
            }
            std::string s;
            // Escapes are undone from left to right, with ++k passing over the second character.
            // So a line with two backslashes and an n gives a backslash and an n, not a line feed.
            for (size_t k = 0; k < line.size(); k++) {
                if (line[k] != '\\') {
                    s += line[k];
                } else if (k + 1 < line.size() && (line[k + 1] == 'n' || line[k + 1] == '\\')) {
                    s += line[++k] == 'n' ? '\n' : '\\';
                } else {
                    return fail(std::string(argv[i]) + ":" + std::to_string(n) + ": a backslash stands before n or \\");
                }
            }
            std::string e;
            // An empty result may be an empty string as well as a failure, so e is what tells them
            // apart.
            std::u16string u = utf8_to_utf16(s, &e);
            if (!e.empty()) return fail(std::string(argv[i]) + ":" + std::to_string(n) + ": " + e);
            lang.push_back(std::move(u));
        }
        t.push_back(std::move(lang));
    }
    return write_file(argv[0], build_strings(t)).empty() ? 0 : fail(std::string("cannot write ") + argv[0]);
}

int cmd_fonts(int argc, char **argv)
{
    if (argc != 2) return usage();
    const std::string man = argv[1], dir = folder_of(man);
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (std::string e = manifest(man, lines); !e.empty()) return fail(e);
    std::vector<font> fonts;
    for (const auto &[n, w] : lines) {
        const std::string at = man + ":" + std::to_string(n) + ": ";
        uint32_t id, first, last;
        if (w.size() < 6 || !number(w[0], id, 0xffff) || !number(w[2], first, 0xffff) || !number(w[3], last, 0xffff) ||
            last < first)
            return fail(at + "FONT strip|ttf FIRST LAST FILE ...");
        glyph_range r;
        if (w[1] == "strip") {
            picture pic;
            if (std::string e = read_png(from(dir, w[4]), pic); !e.empty()) return fail(at + e);
            if (!pic.indexed) return fail(at + "a glyph strip is an indexed or grey PNG of values 0-3");
            r.first = uint16_t(first), r.last = uint16_t(last), r.w = pic.w, r.h = pic.h;
            for (uint32_t v : pic.px) {
                if (v > 3) return fail(at + "a glyph strip holds values 0-3 only");
                r.px.push_back(uint8_t(v));
            }
            // xoff holds the left edge of each glyph and, at the end, the right edge of the last
            // one. For 0x30-0x32 with cell=10 it becomes 0, 10, 20, 30.
            uint32_t x = 0, v;
            r.xoff.push_back(0);
            if (w[5].rfind("cell=", 0) == 0 && number(w[5].substr(5), v, 0xffff)) {
                // c is wider than a character code, so the loop ends for last = 0xffff too, where
                // a 16-bit counter would wrap to 0.
                for (uint32_t c = first; c <= last; c++) r.xoff.push_back(uint16_t(x += v));
            } else if (w[5].rfind("widths=", 0) == 0) {
                std::istringstream ws(w[5].substr(7));
                for (std::string t; std::getline(ws, t, ',');) {
                    if (!number(t, v, 0xffff)) return fail(at + "bad width " + t);
                    r.xoff.push_back(uint16_t(x += v));
                }
            } else {
                return fail(at + "a strip gives cell=W or widths=W,W,...");
            }
            // Three characters need four edges, hence the 2 added to last - first. The cell= loop
            // meets this by itself; a widths= list has to bring the right number of entries.
            if (r.xoff.size() != size_t(last - first) + 2) return fail(at + "one width per character of the range");
            if (x > pic.w) return fail(at + "the glyphs are wider than the strip");
        } else if (w[1] == "ttf") {
            uint32_t px;
            if (!number(w[5], px)) return fail(at + "bad pixel size");
            const bool edge = w.size() > 6 && w[6] == "edge";
            if (std::string e = render_ttf(from(dir, w[4]), px, uint16_t(first), uint16_t(last), edge, r); !e.empty())
                return fail(at + e);
        } else {
            return fail(at + "a range is strip or ttf");
        }
        // A font collects the ranges of consecutive lines with its id. The lines of a font have to
        // stand together, as an id that comes back after another one opens a new record.
        if (fonts.empty() || fonts.back().id != id) fonts.push_back(font{uint16_t(id), {}});
        fonts.back().ranges.push_back(std::move(r));
    }
    std::string e;
    const bytes out = build_fonts(fonts, &e);
    if (!e.empty()) return fail(e);
    return write_file(argv[0], out).empty() ? 0 : fail(std::string("cannot write ") + argv[0]);
}

int cmd_rpng(int argc, char **argv)
{
    std::string out;
    uint32_t plays = 0, delay = 100;
    std::vector<rpng_frame> frames;
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--plays" && i + 1 < argc) {
            if (!number(argv[++i], plays)) return fail("bad play count");
        } else if (a == "--delay" && i + 1 < argc) {
            if (!number(argv[++i], delay, 0xffff)) return fail("a delay of 0 to 65535 ms");
        } else if (out.empty()) {
            out = a;
        } else {
            rpng_frame f;
            picture pic;
            // Decoding the frame checks that it is a readable PNG and gives its size; what is
            // stored is the file itself, read a second time as bytes.
            if (std::string e = read_png(a, pic); !e.empty()) return fail(e);
            if (std::string e = read_file(a, f.png); !e.empty()) return fail(e);
            f.w = pic.w, f.h = pic.h, f.delay_ms = delay;
            frames.push_back(std::move(f));
        }
    }
    if (out.empty() || frames.empty()) return usage();
    return write_file(out, build_rpng(frames, plays)).empty() ? 0 : fail("cannot write " + out);
}

enum class kind { bitmaps, strings, fonts, rpng };

// Bitmap and string files are known by their first two bytes, low byte first: 45 23 gives 0x2345.
// An RPNG file begins with its frame count and has no such mark, so the file name's ending
// decides. Whatever is left is taken for fonts.
kind kind_of(const std::string &path, const bytes &d)
{
    const uint32_t magic = d.size() >= 2 ? d[0] | uint32_t(d[1]) << 8 : 0;
    if (magic == 0x2345) return kind::bitmaps;
    if (magic == 0x3456) return kind::strings;
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    if (ext == ".rpng" || ext == ".RPNG") return kind::rpng;
    return kind::fonts;
}

const char *coding_name(uint8_t flags)
{
    if (flags & MKRES_BMP_ANIM) return "anim";
    if (flags & MKRES_BMP_RLE) return "rle";
    if (flags & MKRES_BMP_ESC) return "esc";
    return "plain";
}

// Listing and extracting share one pass: an empty dir means list, and the listing is printed in
// both cases. Files written before an error stay in the folder.
int cmd_list_extract(const std::string &path, const std::string &dir, const std::string &palette)
{
    bytes d;
    if (std::string e = read_file(path, d); !e.empty()) return fail(e);
    const bool ex = !dir.empty();
    // The result is not looked at, as the folder may exist already; a folder that cannot be made
    // shows up when the first file is written.
    if (ex) mkdir(dir.c_str(), 0777);
    std::vector<uint32_t> pal;
    if (!palette.empty()) {
        picture p;
        if (std::string e = read_png(palette, p); !e.empty()) return fail(e);
        if (!p.indexed) return fail(palette + " is no indexed PNG");
        pal = p.palette;
    }
    std::string e;
    switch (kind_of(path, d)) {
    case kind::bitmaps: {
        bitmap_file f;
        if (!(e = parse_bitmaps(d, f)).empty()) return fail(path + ": " + e);
        const size_t n = f.groups.empty() ? 0 : f.groups[0].size();
        std::printf("bitmaps: version 0x%04x, %zu groups of %zu, colour format %u\n", f.version, f.groups.size(), n,
                    f.fmt);
        for (size_t g = 0; g < f.groups.size(); g++)
            for (size_t i = 0; i < f.groups[g].size(); i++) {
                const auto &b = f.groups[g][i];
                if (!b) continue;
                std::printf("%zu %zu %ux%u %s bpp=%u flags=0x%02x fmt=%u key=0x%x bytes=%zu\n", g, i, b->w, b->h,
                            coding_name(b->flags), b->bpp, b->flags, b->fmt, b->key, b->data.size());
                if (!ex) continue;
                const std::string base = dir + "/" + std::to_string(g) + "_" + std::to_string(i);
                if (b->flags & MKRES_BMP_ANIM) {
                    if (!(e = write_file(base + ".rpng", b->data)).empty()) return fail(e);
                    continue;
                }
                picture pic;
                pic.w = b->w, pic.h = b->h;
                std::string why;
                std::vector<uint32_t> px = decode(*b, &why);
                if (px.empty()) return fail(base + ": " + why);
                pic.indexed = b->bpp == 8;
                // Without --palette this is empty, and write_png falls back to a grey ramp, so
                // each index shows as its own grey.
                pic.palette = pal;
                // write_png expects 0xAARRGGBB. 16-bit pixels are widened so that full scale stays
                // full scale: 0xf800 has red 31, and 31 * 255 / 31 = 255 gives 0xffff0000. 24-bit
                // pixels lack alpha and are made opaque; 32-bit ones keep what they hold, and
                // 8-bit ones stay indices.
                for (uint32_t &v : px)
                    if (b->bpp == 16)
                        v = 0xff000000u | ((v >> 11) & 0x1f) * 255 / 31 << 16 | ((v >> 5) & 0x3f) * 255 / 63 << 8 |
                            (v & 0x1f) * 255 / 31;
                    else if (b->bpp == 24)
                        v |= 0xff000000u;
                pic.px = std::move(px);
                if (!(e = write_png(base + ".png", pic)).empty()) return fail(e);
            }
        return 0;
    }
    case kind::strings: {
        string_table t;
        if (!(e = parse_strings(d, t)).empty()) return fail(path + ": " + e);
        std::printf("strings: %zu languages of %zu\n", t.size(), t.empty() ? size_t(0) : t[0].size());
        for (size_t l = 0; l < t.size(); l++) {
            size_t have = 0;
            std::string text;
            for (const auto &s : t[l]) {
                have += s.has_value();
                if (!s) {
                    text += "\\0\n";
                    continue;
                }
                // This reverses the unescaping in cmd_strings, so the text file can be fed back to
                // it. Going byte by byte works because the bytes of longer UTF-8 sequences are all
                // 0x80 or above and cannot look like a line feed or a backslash.
                for (char c : utf16_to_utf8(*s)) text += c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
                text += '\n';
            }
            std::printf("%zu: %zu strings%s%s\n", l, have, t[l].empty() || !t[l][0] ? "" : ", ",
                        t[l].empty() || !t[l][0] ? "" : utf16_to_utf8(*t[l][0]).c_str());
            if (ex && !(e = write_file(dir + "/" + std::to_string(l) + ".txt", bytes(text.begin(), text.end()))).empty())
                return fail(e);
        }
        return 0;
    }
    case kind::fonts: {
        std::vector<font> fonts;
        if (!(e = parse_fonts(d, fonts)).empty()) return fail(path + ": " + e);
        std::printf("fonts: %zu\n", fonts.size());
        for (const font &f : fonts)
            for (const glyph_range &r : f.ranges) {
                // The last offset is the width the glyphs use; r.w is the stored width, rounded up
                // to four pixels.
                std::printf("%u 0x%04x-0x%04x %ux%u\n", f.id, r.first, r.last, unsigned(r.xoff.back()), r.h);
                if (!ex) continue;
                picture pic;
                pic.w = r.w, pic.h = r.h, pic.indexed = true;
                // One colour for each two-bit value: black for empty, white for text, grey for the
                // edge, and red for 3, which render_ttf does not produce.
                pic.palette = {0xff000000u, 0xffffffffu, 0xff808080u, 0xffff0000u};
                pic.px.assign(r.px.begin(), r.px.end());
                char name[64];
                std::snprintf(name, sizeof name, "/%u_%04x.png", f.id, r.first);
                // write_png refuses an empty picture, so a range without pixels is passed over
                // rather than ending the run.
                if (pic.w && pic.h && !(e = write_png(dir + name, pic)).empty()) return fail(e);
            }
        return 0;
    }
    case kind::rpng: {
        std::vector<rpng_frame> frames;
        uint32_t plays = 0;
        if (!(e = parse_rpng(d, frames, &plays)).empty()) return fail(path + ": " + e);
        std::printf("rpng: %zu frames, %u plays\n", frames.size(), plays);
        for (size_t i = 0; i < frames.size(); i++) {
            std::printf("%zu %ux%u %u ms\n", i, frames[i].w, frames[i].h, frames[i].delay_ms);
            if (ex && !(e = write_file(dir + "/" + std::to_string(i) + ".png", frames[i].png)).empty()) return fail(e);
        }
        return 0;
    }
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return usage();
    const std::string c = argv[1];
    if (c == "bitmaps") return cmd_bitmaps(argc - 2, argv + 2);
    if (c == "strings") return cmd_strings(argc - 2, argv + 2);
    if (c == "fonts") return cmd_fonts(argc - 2, argv + 2);
    if (c == "rpng") return cmd_rpng(argc - 2, argv + 2);
    if (c == "list" && argc == 3) return cmd_list_extract(argv[2], "", "");
    if (c == "extract" && (argc == 4 || (argc == 6 && std::string(argv[4]) == "--palette")))
        return cmd_list_extract(argv[2], argv[3], argc == 6 ? argv[5] : "");
    return usage();
}
