// The EXIF muxer: files of every picture-set kind written from DSP-layout stills and judged by
// exiftool, exiv2, jpeginfo and djpeg; the head's kilobyte padding and the thumbnail that does not
// fit; the ISO rounding table; the ExifVersion rule; APP2 pieces of an exact multiple; the tag
// commands and the instance limit.
#include "exif_fixture.h"

#include <regex>
#include <set>

namespace {

using namespace exiftest;

uint32_t u(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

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
    std::vector<std::string> left;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto c = line.find(": ");
        if (line.find("Warning") == std::string::npos || c == std::string::npos) continue;
        if (line.find("Warnings (") != std::string::npos) continue;   // the summary line
        const std::string w = line.substr(c + 2);
        if (!expected.count(w)) left.push_back(w);
    }
    return left;
}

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

std::string tag(const std::string &path, const std::string &name) {
    std::string v = sh("exiftool -s3 -a -" + name + " " + path);
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// An embedded picture that djpeg decodes, of the given size.
void extracted_decodes(const std::string &path, const std::string &what, int w, int h) {
    const std::string out = path + "." + std::to_string(std::hash<std::string>()(what)) + ".jpg";
    int st = 0;
    sh("(exiftool -b -" + what + " " + path + " 2>/dev/null) > " + out, &st);
    ASSERT_EQ(st, 0);
    const std::string ji = sh("jpeginfo -c " + out, &st);
    EXPECT_EQ(st, 0) << what << ": " << ji;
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
            d.add(thumb, EXIF_PIC_THUMB, 100000);
            if (k.kind == 10) d.add(scr, EXIF_PIC_SCREENNAIL, 200000);
            ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SCREENNAIL_MODE, k.mode), 0);
            mux_run m;
            EXPECT_EQ(m.process(d, k.kind), 0) << k.file;
            EXPECT_EQ(d.released, int(d.pics.size()));
        }
    });
    for (const kase &k : kases) {
        SCOPED_TRACE(k.file);
        const std::string p = host_copy(k.file, std::string(k.file + 3));
        judge(p);
        EXPECT_EQ(tag(p, "Make"), "Zelvarine");
        EXPECT_EQ(tag(p, "ExifVersion"), "0230");
        EXPECT_EQ(tag(p, "DateTimeOriginal"), "2026:12:24 17:30:05");
        EXPECT_EQ(tag(p, "ImageWidth"), "640");
        if (k.kind != 2) extracted_decodes(p, "ThumbnailImage", 160, 120);
        if (k.kind == 10 && k.mode == 2) {
            EXPECT_EQ(tag(p, "NumberOfImages"), "2");
            extracted_decodes(p, "MPImage2:PreviewImage", 320, 240);
        }
        if (k.kind == 10 && k.mode != 2) extracted_decodes(p, "PreviewImage", 320, 240);
    }
}

}  // namespace
