// The EXIF muxer: files of every picture-set kind written from DSP-layout stills and judged by
// exiftool, exiv2, jpeginfo and djpeg; the head's kilobyte padding and the thumbnail that does not
// fit; the ISO rounding table; the ExifVersion rule; APP2 pieces of an exact multiple; the tag
// commands and the instance limit.
#include "exif_files.h"

#include <regex>
#include <set>

// Where the DSP left the encoder's and the raw picture: the test's planes (0: the IAV layer's answer).
struct dsp_pictures {
    // Addresses are 32-bit words like those the real calls hand out. A width of 0 means that no
    // test pictures are set.
    UW y = 0, uv = 0, raw = 0, w = 0, h = 0, pitch = 0;
};
// Shared by both wrappers and the dump test. It has to be cleared after use, or later captures
// would be given addresses of buffers that no longer exist.
dsp_pictures g_pics;
// The names follow the linker's --wrap option: a call to get_encode_pic_info lands in the __wrap_
// function, and __real_ reaches the wrapped one. C linkage keeps the names unmangled, which the
// option depends on.
extern "C" int __real_get_encode_pic_info(UW *, UW *, UW *, UW *, UW *);
extern "C" int __wrap_get_encode_pic_info(UW *y, UW *uv, UW *pitch, UW *w, UW *h)
{
    if (!g_pics.w) return __real_get_encode_pic_info(y, uv, pitch, w, h);
    *y = g_pics.y, *uv = g_pics.uv, *pitch = g_pics.pitch, *w = g_pics.w, *h = g_pics.h;
    return 0;
}
extern "C" int __real_get_raw_pic_info(UW *, UW *, UW *, UW *);
extern "C" int __wrap_get_raw_pic_info(UW *a, UW *pitch, UW *w, UW *rows)
{
    // The raw picture has two bytes per sample, so its pitch is twice that of the planes, 48 for a
    // pitch of 24, while the width stays in samples.
    if (!g_pics.w) return __real_get_raw_pic_info(a, pitch, w, rows);
    *a = g_pics.raw, *pitch = g_pics.pitch * 2, *w = g_pics.w, *rows = g_pics.h;
    return 0;
}

namespace {

using namespace exiftest;

// Takes one still through the muxer by hand: open the instance, open the output file, process,
// then close both. The muxer writes through a handle the caller has opened, so the file must be
// open before process runs. The result is that of process alone; the other steps are checked on
// the spot.
struct mux_run {
    fmt_ctx ctx{};
    int process(still_double &d, uint32_t kind) {
        ctx.instance = &d.s;
        EXPECT_EQ(fmt_exifmux_ops.open(&ctx), 0);
        EXPECT_EQ(vfs_ops()->open(d.s.h, d.s.name, "w"), 0);
        const int r = fmt_exifmux_ops.process(&ctx, kind, 0, 0);
        vfs_ops()->close(d.s.h);
        EXPECT_EQ(fmt_exifmux_ops.close(&ctx), 0);
        return r;
    }
};

// exiftool's warnings of a file, less the ones this layout causes on purpose.
std::vector<std::string> warnings(const std::string &path) {
    const std::string out = sh("exiftool -a -G1 -s -validate -warning " + path);
    static const std::set<std::string> expected = {
        // IFD0 keeps PrintImageMatching before the Exif and GPS pointers
        "Entries in IFD0 are out of order",
        "Tag ID 0x8769 ExifOffset out of sequence in IFD0",
        "Tag ID 0x8825 GPSInfo out of sequence in IFD0",
        // the maker note is this camera's own
        "[minor] Unrecognized MakerNotes",
    };
    // What remains after the known texts are removed. They are compared whole, so a warning that
    // differs in a single character is kept and reported.
    std::vector<std::string> left;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The first ": " ends exiftool's padded name column. All behind it is the warning text,
        // even if that holds further colons.
        const auto c = line.find(": ");
        if (line.find("Warning") == std::string::npos || c == std::string::npos) continue;
        if (line.find("Warnings (") != std::string::npos) continue;   // the summary line
        const std::string w = line.substr(c + 2);
        if (!expected.count(w)) left.push_back(w);
    }
    return left;
}

// Each validator looks at another side of the file: jpeginfo checks the JPEG data, exiv2 parses
// the metadata, djpeg decodes the picture, and exiftool validates the structure. None of the
// checks ends the function, so one bad file shows all its complaints, with a separate failure for
// each unexpected warning.
void judge(const std::string &path) {
    int st = 0;
    const std::string ji = sh("jpeginfo -c " + path, &st);
    EXPECT_EQ(st, 0) << ji;
    EXPECT_NE(ji.find(" OK"), std::string::npos) << ji;
    sh("exiv2 -pa " + path, &st);
    EXPECT_EQ(st, 0);
    sh("djpeg -outfile /dev/null " + path, &st);
    EXPECT_EQ(st, 0);
    for (const std::string &w : warnings(path)) ADD_FAILURE() << path << ": " << w;
}

// There is no -n here, so exiftool's readable form comes back: a stored N reads "North". A missing
// tag gives an empty string.
std::string tag(const std::string &path, const std::string &name) {
    std::string v = sh("(exiftool -s3 -a -" + name + " " + path + " 2>/dev/null)");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// An embedded picture that djpeg decodes, of the given size.
void extracted_decodes(const std::string &path, const std::string &what, int w, int h) {
    // Hashing the tag name gives pictures taken from one file separate outputs, and keeps the
    // colon of a name such as "MPImage2:PreviewImage" out of the path.
    const std::string out = path + "." + std::to_string(std::hash<std::string>()(what)) + ".jpg";
    int st = 0;
    sh("(exiftool -b -" + what + " " + path + " 2>/dev/null) > " + out, &st);
    ASSERT_EQ(st, 0);
    const std::string ji = sh("jpeginfo -c " + out, &st);
    EXPECT_EQ(st, 0) << what << ": " << ji;
    // The pattern allows for jpeginfo's padding before the height. The blanks at both ends stop
    // 320 x 240 from matching inside 1320 or 2400.
    EXPECT_TRUE(std::regex_search(ji, std::regex(" " + std::to_string(w) + " x +" + std::to_string(h) + " ")))
        << what << ": " << ji;
    sh("djpeg -outfile /dev/null " + out, &st);
    EXPECT_EQ(st, 0) << what;
}

class ExifMux : public Still {
protected:
    void SetUp() override {
        Still::SetUp();
        hosttools::require({"exiftool", "exiv2", "jpeginfo", "djpeg", "cjpeg"});
    }
};

TEST_F(ExifMux, KindsJudgedByTheValidators) {
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2),
                scr = make_jpeg(320, 240, "", 3);
    // One output file, with the picture-set kind handed to process and the screennail mode set
    // before it.
    struct kase {
        const char *file;
        uint32_t kind, mode;
    };
    const kase kases[] = {{"D:\\K2.JPG", 2, 1}, {"D:\\K9.JPG", 9, 1}, {"D:\\K10M1.JPG", 10, 1},
                          {"D:\\K10M2.MPO", 10, 2}, {"D:\\K10M3.JPG", 10, 3}};
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        EXPECT_EQ(fmt_exifmux_ops.init(), -1);   // once only
        for (const kase &k : kases) {
            still_double d;
            d.name(k.file);
            d.s.main_w = 640; d.s.main_h = 480; d.s.thumb_w = 160; d.s.thumb_h = 120; d.s.scr_w = 320; d.s.scr_h = 240;
            // the main picture wraps round the ring's end
            d.add(main, EXIF_PIC_MAIN, d.ring.size() - 5000);
            // The offsets must leave room for what lies before them: the main picture starts 5000
            // bytes before the ring's end and goes on from its beginning, so it may take up to
            // 105000 bytes before it would meet the thumbnail.
            d.add(thumb, EXIF_PIC_THUMB, 100000);
            if (k.kind == 10) d.add(scr, EXIF_PIC_SCREENNAIL, 200000);
            // The mode is set with no context, so it belongs to no instance and is set anew before
            // each file is written.
            ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SCREENNAIL_MODE, k.mode), 0);
            mux_run m;
            EXPECT_EQ(m.process(d, k.kind), 0) << k.file;
            // Each picture queued must have been handed back once the file is written.
            EXPECT_EQ(d.released, int(d.pics.size()));
        }
    });
    for (const kase &k : kases) {
        SCOPED_TRACE(k.file);
        // Skips the three characters of the drive prefix, so "D:\K2.JPG" becomes "K2.JPG" on the
        // host.
        const std::string p = host_copy(k.file, std::string(k.file + 3));
        judge(p);
        EXPECT_EQ(tag(p, "Make"), "Zelvarine");
        EXPECT_EQ(tag(p, "ExifVersion"), "0230");
        EXPECT_EQ(tag(p, "DateTimeOriginal"), "2026:12:24 17:30:05");
        EXPECT_EQ(tag(p, "ImageWidth"), "640");
        if (k.kind != 2) extracted_decodes(p, "ThumbnailImage", 160, 120);
        // In mode 2 the screennail is the second picture of an MP file; in modes 1 and 3 exiftool
        // finds it as a preview image.
        if (k.kind == 10 && k.mode == 2) {
            EXPECT_EQ(tag(p, "NumberOfImages"), "2");
            extracted_decodes(p, "MPImage2:PreviewImage", 320, 240);
        }
        if (k.kind == 10 && k.mode != 2) extracted_decodes(p, "PreviewImage", 320, 240);
    }
}


// The segments of a JPEG up to its SOS: marker and length.
std::vector<std::pair<uint8_t, uint32_t>> segments(const bytes &j) {
    std::vector<std::pair<uint8_t, uint32_t>> v;
    // Starts behind the two bytes of SOI. A segment's length counts its own two bytes but not the
    // marker, hence the step of 2 + len: a DQT of 0x84 is passed in 134 bytes. The walk ends at
    // SOS because the scan data behind it carries no lengths.
    for (size_t i = 2; i + 4 <= j.size();) {
        const uint32_t len = uint32_t(j[i + 2]) << 8 | j[i + 3];
        v.emplace_back(j[i + 1], len);
        if (j[i + 1] == 0xDA) break;
        i += 2 + len;
    }
    return v;
}

// The bytes are widened before the shift, since a first byte of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t be32(const bytes &b, size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; }
uint16_t be16(const bytes &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// The 80 MCUs come from 16 x 16 pixel blocks: 160 / 16 gives 10 in a row and 120 / 16 rounds up to
// 8 rows, so a restart after every row but the last makes 7 markers.
TEST_F(ExifMux, HeadLayoutPaddingAndThumbnailBudget) {
    // 80 MCUs: an interval of 200 puts no restart marker into the scan, one of a row puts 7
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "-restart 200B", 2),
                rst = make_jpeg(160, 120, "-restart 1", 2), fat = make_jpeg(640, 480, "-quality 100 -sample 1x1", 7);
    // A segment's length field ends at 65535, so a thumbnail above 65536 bytes cannot fit into
    // APP1 whatever else is in there.
    ASSERT_GT(fat.size(), 65536u);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(mux_capture("D:\\PLAIN.JPG", EXIF_KIND_NO_THUMB, main, thumb, {}, 0, 0), 0);
        ASSERT_EQ(mux_capture("D:\\DRI.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        ASSERT_EQ(mux_capture("D:\\RST.JPG", EXIF_KIND_THUMB, main, rst, {}, 0, 0), 0);
        ASSERT_EQ(mux_capture("D:\\FAT.JPG", EXIF_KIND_THUMB, main, fat, {}, 0, 0), 0);
    });
    // every optional part off: SOI, APP1 with 12 IFD0 entries, then the compacted picture
    const bytes p = files()["D:\\PLAIN.JPG"];
    auto seg = segments(p);
    ASSERT_GE(seg.size(), 4u);
    EXPECT_EQ(seg[0].first, 0xE1);
    // The 4 stands for the SOI and the APP1 marker, which the length does not count. A length of
    // 2044, for instance, ends the head at byte 2048.
    EXPECT_EQ((seg[0].second + 4) % 1024, 0u);   // A + B - 4, both whole kilobytes
    // 0x84 is 132: two for the length and 65 for each of two 8-bit tables, so both quantization
    // tables share one segment.
    EXPECT_EQ(seg[1], std::make_pair(uint8_t(0xDB), 0x84u));
    // Offset 20 is SOI, marker and length (6 bytes), the Exif identifier (6) and the TIFF header
    // (8). The entries start at 22 with 12 bytes each, so the link to the next IFD stands at 22 +
    // 144 = 166.
    EXPECT_EQ(be16(p, 20), 12);                   // IFD0's entries
    EXPECT_EQ(be32(p, 22 + 12 * 12), 0u);         // no IFD1
    // The 36 bytes the main picture loses are its SOI (2), the JFIF APP0 (18), and the headers
    // saved by joining two DQT segments into one (4) and four DHT segments into one (12).
    EXPECT_EQ(p.size(), seg[0].second + 4 + main.size() - 36);
    // a thumbnail with a DRI segment is embedded without it; the main picture keeps its own
    const bytes d = files()["D:\\DRI.JPG"];
    const std::string dp = host_copy("D:\\DRI.JPG", "DRI.JPG");
    // An embedded thumbnail keeps its SOI, so compaction takes 34 bytes and not 36. The other 6
    // are the dropped DRI segment: marker, length and interval.
    EXPECT_EQ(tag(dp, "ThumbnailLength"), std::to_string(thumb.size() - 34 - 6));
    judge(dp);
    // one whose scan has restart markers keeps its DRI, and the thumbnail decodes
    const std::string rp = host_copy("D:\\RST.JPG", "RST.JPG");
    EXPECT_EQ(tag(rp, "ThumbnailLength"), std::to_string(rst.size() - 34));
    judge(rp);
    for (const std::string &f : {dp, rp}) {
        const std::string t = f + ".thm.jpg";
        int st = 0;
        sh("exiftool -q -q -b -ThumbnailImage '" + f + "' 2>/dev/null > '" + t + "'", &st);
        ASSERT_EQ(st, 0);
        const std::string ji = sh("jpeginfo -c '" + t + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << ji;
        EXPECT_EQ(ji.find("WARNING"), std::string::npos) << ji;
        // djpeg can complain about damaged data and still write a picture, so its messages are
        // caught too and must be empty.
        EXPECT_EQ(sh("djpeg -outfile /dev/null '" + t + "' 2>&1", &st), "") << f;
        EXPECT_EQ(st, 0);
    }
    // a thumbnail that would pass 65533 bytes is left out with IFD1
    const bytes f = files()["D:\\FAT.JPG"];
    seg = segments(f);
    // Leaving the thumbnail out must not upset the padding: the head still ends on a whole
    // kilobyte.
    EXPECT_EQ((seg[0].second + 4) % 1024, 0u);
    const std::string fp = host_copy("D:\\FAT.JPG", "FAT.JPG");
    EXPECT_EQ(tag(fp, "ThumbnailImage"), "");
    judge(fp);
}

TEST_F(ExifMux, IsoRoundingAndExifVersion) {
    const bytes main = make_jpeg(64, 48, "", 1), thumb = make_jpeg(32, 24, "", 2);
    // Pairs of the ISO given and the ISO expected in the file. 160 goes up to 200 and 1000 down to
    // 800, while 30 and 60000, below and above the other entries, come back unchanged.
    const std::pair<uint16_t, uint16_t> table[] = {{75, 100}, {140, 100}, {160, 200}, {30, 30}, {60000, 60000},
                                                   {50, 50}, {51200, 51200}, {300, 400}, {1000, 800}};
    std::vector<uint16_t> got;
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifmux_ops.init(), -1);
        // Switched on with no context, so the setting holds for all the captures that follow in
        // this test.
        ASSERT_EQ(fmt_exifmux_ops.set(nullptr, EXIFMUX_ISO_ROUNDING, 1), 0);
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        for (const auto &t : table) {
            still_double s;
            s.name("D:\\ISO.JPG");
            s.s.main_w = 64; s.s.main_h = 48;
            s.s.info.iso = t.first;
            s.add(main, EXIF_PIC_MAIN, 0);
            // Each pass overwrites the same file, so the value has to be read back before the next
            // one.
            ASSERT_EQ(mux_file(s, EXIF_KIND_NO_THUMB), 0);
            demux_run d("D:\\ISO.JPG");
            ASSERT_EQ(d.open(), 0);
            EXPECT_EQ(fmt_exifdemux_ops.process(&d.ctx, FMT_OP_INFO, 0, 0), 0);
            got.push_back(d.info()->info.iso);
            d.close();
        }
        // The four characters are packed into the value word, first character in the top byte: 30
        // 32 32 30. The tag is set after the table loop so that those files keep the default
        // version.
        const exif_tag_param v{0x9000, 4, 0x30323230, nullptr};   // "0220"
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_TAG, uint32_t(uintptr_t(&v))), 0);
        ASSERT_EQ(mux_capture("D:\\V220.JPG", EXIF_KIND_NO_THUMB, main, thumb, {}, 0, 0), 0);
    });
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], table[i].second) << table[i].first;
    const std::string p = host_copy("D:\\V220.JPG", "V220.JPG");
    EXPECT_EQ(tag(p, "ExifVersion"), "0220");
    // SensitivityType and ISOSpeed came with EXIF 2.3, so a file that declares 0220 must not hold
    // them; the plain ISO tag stays.
    EXPECT_EQ(tag(p, "SensitivityType"), "");
    EXPECT_EQ(tag(p, "ISOSpeed"), "");
    EXPECT_EQ(tag(p, "ISO"), "100");
    judge(p);
}

// Values of odd length (a 7-byte Artist, a 5-byte Copyright) leave every later value at an even
// offset: exiftool finds no odd offset, and the texts read back whole.
TEST_F(ExifMux, OddLengthValuesArePaddedToEvenOffsets) {
    const bytes main = make_jpeg(64, 48, "", 1), thumb = make_jpeg(32, 24, "", 2);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        // The counts include the terminator: six letters and a NUL make 7, four and a NUL make 5.
        // Both exceed the four bytes an entry can hold itself, so the texts go to the value area,
        // where an unpadded odd length would shift what follows.
        const exif_tag_param artist{0x013B, 7, 0, "Artist"}, copyright{0x8298, 5, 0, "Zelv"};
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_TAG, uint32_t(uintptr_t(&artist))), 0);
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_TAG, uint32_t(uintptr_t(&copyright))), 0);
        ASSERT_EQ(mux_capture("D:\\ODD.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
    });
    const std::string p = host_copy("D:\\ODD.JPG", "ODD.JPG");
    EXPECT_EQ(tag(p, "Artist"), "Artist");
    EXPECT_EQ(tag(p, "Copyright"), "Zelv");
    judge(p);
    const std::string all = sh("exiftool -a -validate -warning " + p + " 2>&1");
    EXPECT_EQ(all.find("Odd offset"), std::string::npos) << all;
}

TEST_F(ExifMux, ExactScreennailMultipleEndsWithAnEmptyPiece) {
    const bytes main = make_jpeg(64, 48, "", 1), thumb = make_jpeg(32, 24, "", 2);
    bytes scr = make_jpeg(320, 240, "", 3);
    // 65533 is the most one APP2 segment can carry, as its length field of at most 65535 counts
    // its own two bytes. The resize is meant to lengthen, so the encoded picture has to be shorter
    // than 131066 bytes.
    scr.resize(65533 * 2, 0);   // bytes behind the EOI: the pieces carry them as they are
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(mux_capture("D:\\EXACT.JPG", EXIF_KIND_SCREENNAIL, main, thumb, scr, 320, 240), 0);
    });
    const auto seg = segments(files()["D:\\EXACT.JPG"]);
    std::vector<uint32_t> app2;
    for (const auto &s : seg)
        if (s.first == 0xE2) app2.push_back(s.second);
    // Two full pieces and then one of length 2, which holds nothing but the length field itself.
    EXPECT_EQ(app2, (std::vector<uint32_t>{65535, 65535, 2}));
}

// With save_yuv and save_raw on, a kind-9 file is followed by the encoder's planes and the raw
// picture in files named after it (rows of the width, read at the pitch); an address the DSP
// marks as none writes nothing, and another kind dumps nothing.
TEST_F(ExifMux, DebugDumpsAfterAThumbnailFile) {
    const bytes main = make_jpeg(64, 48, "", 1), thumb = make_jpeg(32, 24, "", 2);
    // The pitch is wider than the width on purpose: a dump that copied whole lines would take in 8
    // extra bytes per row and fail the comparison.
    constexpr UW W = 16, H = 4, P = 24;
    bytes y(P * H), uv(P * H), raw(2 * P * H);
    // 96 bytes per plane, so no value repeats within a plane and a row taken from the wrong offset
    // shows up.
    for (size_t i = 0; i < y.size(); i++) y[i] = uint8_t(i), uv[i] = uint8_t(255 - i);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 3);
    // The expected dump: the first width bytes of each of the H lines, with the rest of the pitch
    // left out.
    const auto rows = [](const bytes &b, UW width, UW pitch) {
        bytes r;
        for (UW k = 0; k < H; k++) r.insert(r.end(), b.begin() + k * pitch, b.begin() + k * pitch + width);
        return r;
    };
    const auto at = [](const bytes &b) { return UW(reinterpret_cast<uintptr_t>(b.data())); };
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifmux_ops.set(nullptr, EXIFMUX_SAVE_YUV, 1), 0);
        ASSERT_EQ(fmt_exifmux_ops.set(nullptr, EXIFMUX_SAVE_RAW, 1), 0);
        // From here on the wrappers answer with these buffers, which must outlive the captures
        // below.
        g_pics = {at(y), at(uv), at(raw), W, H, P};
        ASSERT_EQ(mux_capture("D:\\DUMP.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        // Kind 10 runs with both switches on and the planes in place, so the missing SCR.Y is due
        // to the kind alone.
        ASSERT_EQ(mux_capture("D:\\SCR.JPG", EXIF_KIND_SCREENNAIL, main, thumb, main, 64, 48), 0);
        // Only the encoder's address is marked as none. The raw address stays valid, so NONE.RAW
        // must still be written.
        g_pics = {0xDEADBEEFu, 0, at(raw), W, H, P};
        ASSERT_EQ(mux_capture("D:\\NONE.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        // Cleared before the buffers go out of scope, which hands both calls back to the real
        // functions.
        g_pics = {};
        ASSERT_EQ(fmt_exifmux_ops.set(nullptr, EXIFMUX_SAVE_YUV, 0), 0);
        ASSERT_EQ(fmt_exifmux_ops.set(nullptr, EXIFMUX_SAVE_RAW, 0), 0);
    });
    EXPECT_EQ(files()["D:\\DUMP.Y"], rows(y, W, P));
    EXPECT_EQ(files()["D:\\DUMP.UV"], rows(uv, W, P));
    EXPECT_EQ(files()["D:\\DUMP.RAW"], rows(raw, 2 * W, 2 * P));
    EXPECT_FALSE(files().count("D:\\SCR.Y"));
    EXPECT_FALSE(files().count("D:\\NONE.Y") || files().count("D:\\NONE.UV"));
    // Two bytes per sample without the pitch: 2 * 16 * 4 = 128.
    EXPECT_EQ(files()["D:\\NONE.RAW"].size(), 2 * W * H);
}

TEST_F(ExifMux, CommandsInstancesAndRefusedCaptures) {
    const bytes main = make_jpeg(64, 48, "", 1), thumb = make_jpeg(32, 24, "", 2);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        still_double a, b, c;
        fmt_ctx ca{}, cb{}, cc{};
        ca.instance = &a.s; cb.instance = &b.s; cc.instance = &c.s;
        EXPECT_EQ(fmt_exifmux_ops.open(&ca), 0);
        EXPECT_EQ(fmt_exifmux_ops.open(&cb), 0);
        EXPECT_EQ(fmt_exifmux_ops.open(&cc), -1);   // two instances by default
        EXPECT_EQ(fmt_exifmux_ops.close(&ca), 0);
        EXPECT_EQ(fmt_exifmux_ops.close(&cb), 0);
        // The probe goes by the extension and accepts lower case.
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, MW_FMT_PROBE, uint32_t(uintptr_t("D:\\A.mpo"))), 2);
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, MW_FMT_PROBE, uint32_t(uintptr_t("D:\\A.AVI"))), -1);
        // a GPS entry set with another count than its fixed one changes nothing and is no error
        const exif_tag_param on{0x8825, 1, 0, nullptr};
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_TAG, uint32_t(uintptr_t(&on))), 0);
        // A latitude reference has a count of 2, the letter and its NUL, so a count of 3 does not
        // fit. The letter sits in the top byte of the value word.
        const exif_tag_param bad{1, 3, 0x4E000000, nullptr};
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_GPS, uint32_t(uintptr_t(&bad))), 0);
        const exif_tag_param ref{1, 2, 0x4E000000, nullptr};   // "N"
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_GPS, uint32_t(uintptr_t(&ref))), 0);
        // Three fractions: 52/1 degrees, 3012/100 minutes and 0/1 seconds. The 0.12 minute is 7.2
        // seconds, which is why exiftool later prints 52 deg 30' 7.20".
        const uint32_t lat[6] = {52, 1, 3012, 100, 0, 1};
        const exif_tag_param latv{2, 3, 0, lat};
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_GPS, uint32_t(uintptr_t(&latv))), 0);
        const exif_tag_param mk{0x927C, 0, 0, nullptr};
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_DISABLE_TAG, uint32_t(uintptr_t(&mk))), 0);
        const exif_tag_param locked{0x011A, 0, 0, nullptr};
        // 0x011A is XResolution, an entry that cannot be switched off, unlike the maker note just
        // before it.
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_DISABLE_TAG, uint32_t(uintptr_t(&locked))), -1);
        // The tag word holds the record in its high byte and the data set in its low byte. The
        // count of 7 is the text without its terminator.
        const exif_tag_param iptc{0x0205, 7, 0, "Dashcam"};   // 2:5 Object Name
        EXPECT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_IPTC, uint32_t(uintptr_t(&iptc))), 0);
        EXPECT_EQ(mux_capture("D:\\GPS.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        // the demuxer reads the GPS facts back
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        demux_run g("D:\\GPS.JPG");
        ASSERT_EQ(g.open(), 0);
        ASSERT_EQ(fmt_exifdemux_ops.process(&g.ctx, FMT_OP_INFO, 0, 0), 0);
        EXPECT_EQ(g.info()->gps.version, 0x02020000u);
        EXPECT_EQ(g.info()->gps.lat_ref[0], 'N');
        EXPECT_EQ(g.info()->gps.lat[2], 3012u);
        EXPECT_EQ(g.info()->gps.lat[3], 100u);
        g.close();
        // kind 10 without a screennail, kind 28 refused by the state word, an unknown kind
        still_double k10;
        k10.name("D:\\K10.JPG");
        k10.add(main, EXIF_PIC_MAIN, 0);
        k10.add(thumb, EXIF_PIC_THUMB, 100000);
        // A second thumbnail brings the number of pictures to the three this kind needs, so the
        // refusal is about the missing screennail and not about the count.
        k10.add(thumb, EXIF_PIC_THUMB, 200000);
        EXPECT_EQ(mux_file(k10, EXIF_KIND_SCREENNAIL), -1);
        EXPECT_EQ(k10.released, 3);
        still_double k28;
        k28.name("D:\\K28.MPO");
        k28.s.state = 3;
        // Two sets of main, thumbnail and screennail, 256 KB apart in the ring. Adding i % 3
        // relies on the three picture constants being consecutive.
        for (int i = 0; i < 6; i++) k28.add(i % 3 == 1 ? thumb : main, EXIF_PIC_MAIN + i % 3, size_t(i) << 18);
        EXPECT_EQ(mux_file(k28, EXIF_KIND_STEREO), -1);
        EXPECT_EQ(k28.released, 6);   // the recorder's queue is not left holding them
        // Uses the same still again, whose pictures were already handed back; only the kind
        // matters here.
        EXPECT_EQ(mux_file(k28, 77), -1);
        still_double none;
        none.name("D:\\NONE.JPG");
        EXPECT_EQ(mux_file(none, EXIF_KIND_THUMB), -1);
    });
    EXPECT_EQ(posts(MW_FMT_ERR_TOO_MANY), 1);
    // Four captures above were refused, yet three data and unsupported posts are expected in all,
    // so a refusal does not always bring one of these two.
    EXPECT_EQ(posts(MW_FMT_ERR_DATA), 2);
    EXPECT_EQ(posts(MW_FMT_ERR_UNSUPPORTED), 1);
    const std::string p = host_copy("D:\\GPS.JPG", "GPS.JPG");
    EXPECT_EQ(tag(p, "GPSLatitudeRef"), "North");
    EXPECT_EQ(tag(p, "GPSVersionID"), "2.2.0.0");
    EXPECT_EQ(tag(p, "GPS:GPSLatitude"), "52 deg 30' 7.20\"");
    EXPECT_EQ(tag(p, "IPTC:ObjectName"), "Dashcam");
    const std::string all = sh("(exiftool -a -G1 -s -v3 " + p + " 2>/dev/null)");
    // The maker note is still present although its tag was disabled above, and the search below
    // finds its fixed tail as well.
    EXPECT_NE(all.find("MakerNoteUnknown"), std::string::npos);
    EXPECT_NE(all.find("ExifVersion = 0230"), std::string::npos);
    const bytes f = files()["D:\\GPS.JPG"];
    const std::string s(f.begin(), f.end());
    EXPECT_NE(s.find(std::string("\0\0\0\x40ZELV\x11\x22\x33\x44", 12)), std::string::npos);   // the 64-byte tail
    judge(p);
}

TEST_F(ExifMux, StereoMpo) {
    // The two views differ in their main pictures alone; the thumbnail and the screennail are the
    // same for both.
    const bytes l = make_jpeg(640, 480, "", 1), r = make_jpeg(640, 480, "", 4), t = make_jpeg(160, 120, "", 2),
                s = make_jpeg(320, 240, "", 3);
    bytes got_main, got_thumb, got_scr;
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        still_double d;
        d.name("D:\\S.MPO");
        d.s.main_w = 640; d.s.main_h = 480; d.s.thumb_w = 160; d.s.thumb_h = 120; d.s.scr_w = 320; d.s.scr_h = 240;
        // The left view's main, thumbnail and screennail come first, then the right view's in the
        // same order.
        const bytes *pics[6] = {&l, &t, &s, &r, &t, &s};
        for (int i = 0; i < 6; i++) d.add(*pics[i], EXIF_PIC_MAIN + i % 3, size_t(i) * 300000);
        EXPECT_EQ(mux_file(d, EXIF_KIND_STEREO), 0);
        // the demuxer finds the right view's pictures
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        demux_run dm("D:\\S.MPO");
        ASSERT_EQ(dm.open(), 0);
        // Index 1 asks for the second view, so its main picture has to decode to r and not to l.
        got_main = dm.picture(EXIFDEMUX_MPO_MAIN, 1);
        got_thumb = dm.picture(EXIFDEMUX_MPO_THUMB, 1);
        got_scr = dm.picture(EXIFDEMUX_MPO_SCREENNAIL, 1);
        // Four entries for two views: each main picture is followed by its screennail, while the
        // thumbnails get no entry of their own. This is the order the extractions at the end rely
        // on.
        EXPECT_EQ(dm.info()->mp_count, 4u);
        EXPECT_EQ(dm.info()->mpo_disparity, 1);
        dm.close();
    });
    // Decoded pixels are compared, not file bytes, because the muxer rewrites a picture's header
    // segments and leaves the image as it was.
    EXPECT_TRUE(djpeg(got_main) == djpeg(r));
    EXPECT_TRUE(djpeg(got_thumb) == djpeg(t));
    EXPECT_TRUE(djpeg(got_scr) == djpeg(s));
    const std::string p = host_copy("D:\\S.MPO", "S.MPO");
    judge(p);
    EXPECT_EQ(tag(p, "NumberOfImages"), "4");
    EXPECT_EQ(tag(p, "TotalFrames"), "2");
    extracted_decodes(p, "MPImage2:PreviewImage", 320, 240);
    extracted_decodes(p, "MPImage3", 640, 480);
    extracted_decodes(p, "MPImage4", 320, 240);
}

}  // namespace
