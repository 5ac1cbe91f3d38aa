// The EXIF editor: orientation in IFD0 alone or also in IFD1, maker data within its caller part,
// and the merge of JPEG files into an MPO file (judged by exiftool), with its refusals.
#include "exif_files.h"

namespace {

using namespace exiftest;

// The ops take pointers as 32-bit words. An address above 4 GB would lose its upper half here, so
// whatever is passed must lie below that.
uint32_t u(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Asks exiftool for the bare value of one tag: -s3 drops the name and -n keeps numbers as numbers,
// so an orientation reads "6" and not a phrase. A tag the file lacks gives an empty string, which
// the tests use to check absence. Trailing newlines and blanks are cut so that the result compares
// equal to a plain literal.
std::string tag(const std::string &path, const std::string &name) {
    std::string v = sh("(exiftool -s3 -n -a -" + name + " " + path + " 2>/dev/null)");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

class ExifEdit : public Still {
protected:
    void SetUp() override {
        Still::SetUp();
        hosttools::require({"exiftool", "cjpeg", "jpeginfo"});
    }
    // Registers the test's file operations as a stream; the command writes the new id through the
    // second pointer. A failed registration is reported but does not stop the test.
    static uint32_t backend() {
        UW id = 0;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(vfs_ops()), u(&id)), 0);
        return id;
    }
    // What value means depends on fn: the orientation number itself, or the 32-bit address of a
    // maker text or a merge list, which must stay alive until process returns. The request starts
    // zeroed and the copy stops one byte short of the field, so the name stays terminated.
    static int edit(uint32_t fn, uint32_t id, const char *name, uint32_t value) {
        exif_edit_req r{};
        r.strio_id = id;
        strncpy(r.name, name, sizeof r.name - 1);
        r.value = value;
        return fmt_exifedit_ops.process(nullptr, fn, u(&r), 0);
    }
};

TEST_F(ExifEdit, OrientationAndMakerData) {
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        const uint32_t id = backend();
        // Written before the IFD1 orientation and the maker text are set, and without a thumbnail,
        // so the edit of this file has only IFD0's orientation to change.
        ASSERT_EQ(mux_capture("D:\\NOT.JPG", EXIF_KIND_NO_THUMB, main, thumb, {}, 0, 0), 0);
        const exif_tag_param o1{0x0112, 1, 1, nullptr};
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_TAG_IFD1, u(&o1)), 0);
        const char maker[] = "0123456789abcdef";
        // The count of 16 leaves out the terminator of the 17-byte array. It is also the room that
        // the later maker update has to keep to.
        const exif_tag_param mk{0x927C, 16, 0, maker};
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SET_TAG, u(&mk)), 0);
        ASSERT_EQ(mux_capture("D:\\TH.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        EXPECT_EQ(edit(EXIFEDIT_ORIENTATION, id, "D:\\NOT.JPG", 6), 0);
        EXPECT_EQ(edit(EXIFEDIT_ORIENTATION, id, "D:\\TH.JPG", 8), 0);
        // EXIF orientations run from 1 to 8. The 8 read back further down shows that this refused
        // edit left the earlier value in place.
        EXPECT_EQ(edit(EXIFEDIT_ORIENTATION, id, "D:\\TH.JPG", 9), -1);
        EXPECT_EQ(edit(EXIFEDIT_ORIENTATION, id, "D:\\NONE.JPG", 3), -1);
        // Only the first 16 bytes, "a maker text lon", may go into the file; writing the rest
        // would run over the tail that follows the caller part.
        EXPECT_EQ(edit(EXIFEDIT_UPDATE_MAKER, id, "D:\\TH.JPG", u("a maker text longer than sixteen")), 0);
        EXPECT_EQ(edit(EXIFEDIT_UPDATE_MAKER, id, "D:\\NONE.JPG", u("x")), -1);   // not a silent 0
        // An unknown command answers 0, unlike a refused value or a file that does not exist.
        EXPECT_EQ(edit(0x77, id, "D:\\TH.JPG", 0), 0);
    });
    const std::string a = host_copy("D:\\NOT.JPG", "NOT.JPG"), b = host_copy("D:\\TH.JPG", "TH.JPG");
    EXPECT_EQ(tag(a, "IFD0:Orientation"), "6");
    // The edit must not add an IFD1 orientation to a file that had none.
    EXPECT_EQ(tag(a, "IFD1:Orientation"), "");
    EXPECT_EQ(tag(b, "IFD0:Orientation"), "8");
    EXPECT_EQ(tag(b, "IFD1:Orientation"), "8");
    const bytes f = files()["D:\\TH.JPG"];
    // A string built from the iterators keeps the NUL bytes, so the search covers the whole file
    // and does not end at the first zero.
    const std::string s(f.begin(), f.end());
    const size_t at = s.find("a maker text lon");
    ASSERT_NE(at, std::string::npos);
    // The length of 8 has to be given because the text begins with NULs. The escape ends after 40,
    // as Z is no hex digit, so the bytes are 00 00 00 40 and then ZELV.
    EXPECT_EQ(s.substr(at + 16, 8), std::string("\0\0\0\x40ZELV", 8));   // the tail is untouched
    int st = 0;
    sh("jpeginfo -c " + b, &st);
    EXPECT_EQ(st, 0);
}

TEST_F(ExifEdit, MergeThreeIntoMpo) {
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2),
                vga = make_jpeg(320, 240, "", 3), big = make_jpeg(64, 32, "", 4);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SCREENNAIL_MODE, 1), 0);
        const uint32_t id = backend();
        const char *names[3] = {"D:\\A.JPG", "D:\\B.JPG", "D:\\C.JPG"};
        for (const char *n : names) ASSERT_EQ(mux_capture(n, EXIF_KIND_SCREENNAIL, main, thumb, vga, 320, 240), 0);
        // a screennail whose SOF says 1440 x 1080 is accepted, 1920 x 1080 is not
        ASSERT_EQ(mux_capture("D:\\HD.JPG", EXIF_KIND_SCREENNAIL, main, thumb, big, 1440, 1080), 0);
        // Both captures carry the same 64 x 32 picture and differ in the declared size alone.
        // Writing the larger one succeeds; it is the merge that refuses it.
        ASSERT_EQ(mux_capture("D:\\FHD.JPG", EXIF_KIND_SCREENNAIL, main, thumb, big, 1920, 1080), 0);
        // The same bytes under a lower-case extension, so a refusal of this input can only come
        // from its name.
        files()["D:\\L.jpg"] = files()["D:\\A.JPG"];
        // Builds the input array and the list as locals; the list points into the array, and both
        // outlive the edit because it runs within the return expression. The file names travel in
        // the list, so the request's own name stays empty.
        auto merge = [&](std::vector<const char *> in, const char *out) {
            std::vector<exif_merge_input> e(in.size());
            for (size_t i = 0; i < in.size(); i++) {
                strncpy(e[i].name, in[i], sizeof e[i].name - 1);
                e[i].attribute = 0x03000000u | (i == 0 ? 5u : 0u);   // baseline primary; the first representative parent
            }
            exif_merge_list l{};
            l.count = uint8_t(in.size());
            l.inputs = e.data();
            strncpy(l.out, out, sizeof l.out - 1);
            return edit(EXIFEDIT_MERGE_MPO, id, "", u(&l));
        };
        EXPECT_EQ(merge({"D:\\A.JPG", "D:\\B.JPG", "D:\\C.JPG"}, "D:\\M.MPO"), 0);
        EXPECT_EQ(merge({"D:\\A.JPG", "D:\\HD.JPG"}, "D:\\H.MPO"), 0);
        EXPECT_EQ(merge({"D:\\A.JPG", "D:\\FHD.JPG"}, "D:\\F.MPO"), -1);
        // One picture is not enough for a merge; the smallest accepted case here has two inputs.
        EXPECT_EQ(merge({"D:\\A.JPG"}, "D:\\1.MPO"), -1);
        EXPECT_EQ(merge({"D:\\A.JPG", "D:\\L.jpg"}, "D:\\2.MPO"), -1);   // the merge wants "JPG" exactly
    });
    const std::string m = host_copy("D:\\M.MPO", "M.MPO");
    EXPECT_EQ(tag(m, "NumberOfImages"), "3");
    EXPECT_EQ(tag(m, "TotalFrames"), "3");
    const std::string all = sh("(exiftool -a -G1 -s -n " + m + " 2>/dev/null)");
    EXPECT_NE(all.find("[MPImage3]"), std::string::npos) << all;
    // No entry may name picture 1 as its dependent. The blanks are part of the match: exiftool
    // pads the tag name to a fixed column.
    EXPECT_EQ(all.find("DependentImage1EntryNumber      : 1"), std::string::npos);
    // Pictures 2 and 3 are cut out through their MP entries. The expected 640 x 480 shows that an
    // entry leads to a main picture and not to the 320 x 240 screennail stored with it.
    for (int i = 2; i <= 3; i++) {
        int st = 0;
        const std::string out = tmpdir() + "/mp" + std::to_string(i) + ".jpg";
        sh("(exiftool -b -MPImage" + std::to_string(i) + " " + m + " 2>/dev/null) > " + out, &st);
        const std::string ji = sh("jpeginfo -c " + out, &st);
        EXPECT_EQ(st, 0) << ji;
        EXPECT_NE(ji.find("640 x  480"), std::string::npos) << ji;
    }
}

// Inputs whose EXIF is little-endian ("II", as many phones write it) and big-endian ("MM"), in
// either order: the MP entries follow the byte order of the MPF header they sit under, so
// exiftool reaches every picture, and each one decodes.
TEST_F(ExifEdit, MergeOfLittleAndBigEndianInputs) {
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2);
    const std::string ii = tmpdir() + "/ii.jpg";
    write_file(ii, make_jpeg(320, 240, "", 5));
    int st = 0;
    const std::string o = sh("exiftool -q -n -overwrite_original -ExifByteOrder=II -Make=Phone -Model=II "
                             "-ExposureTime=0.004 -FNumber=2.8 -ISO=400 '" + ii + "' 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    const bytes le = read_file(ii);
    const std::string les(le.begin(), le.end());
    const size_t exif = les.find(std::string("Exif\0\0", 6));
    ASSERT_NE(exif, std::string::npos);
    // The byte order mark follows the six bytes of the Exif identifier. Without this check the
    // test could pass on a big-endian input and prove nothing.
    ASSERT_EQ(les.substr(exif + 6, 2), "II");
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        const uint32_t id = backend();
        ASSERT_EQ(mux_capture("D:\\MM.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        // This file enters the file table directly, so its EXIF is exiftool's and not the muxer's.
        files()["D:\\II.JPG"] = le;
        for (const bool ii_first : {true, false}) {
            exif_merge_input e[2]{};
            strcpy(e[0].name, ii_first ? "D:\\II.JPG" : "D:\\MM.JPG");
            strcpy(e[1].name, ii_first ? "D:\\MM.JPG" : "D:\\II.JPG");
            e[0].attribute = 0x03000000u | 5u, e[1].attribute = 0x03000000u;
            exif_merge_list l{};
            l.count = 2;
            l.inputs = e;
            strcpy(l.out, ii_first ? "D:\\IM.MPO" : "D:\\MI.MPO");
            EXPECT_EQ(edit(EXIFEDIT_MERGE_MPO, id, "", u(&l)), 0) << ii_first;
        }
        // our demuxer reaches the second picture of both, with its own picture information
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        for (const bool ii_first : {true, false}) {
            demux_run d(ii_first ? "D:\\IM.MPO" : "D:\\MI.MPO");
            ASSERT_EQ(d.open(), 0);
            ASSERT_EQ(fmt_exifdemux_ops.process(&d.ctx, FMT_OP_INFO, 0, 0), 0);
            const exif_image_info *im = d.info();
            EXPECT_EQ(im->mp_count, 2u);
            EXPECT_TRUE(im->mpo_main[0].found) << ii_first;
            // The flag describes the first picture's TIFF header, so it follows the order of the
            // inputs.
            EXPECT_EQ(im->tiff_le, ii_first ? 1 : 0);
            // The little-endian picture's facts sit in the file's own info when it comes first,
            // and in the first slot of the further pictures when it comes second.
            const exif_pic_info &ii_info = ii_first ? im->info : im->mpo_info[0];
            EXPECT_EQ(ii_first ? im->pic_info_found : im->mpo_info_found[0], 1) << ii_first;
            EXPECT_EQ(ii_info.iso, 400) << ii_first;
            // Cross-multiplied, so any equal fraction passes: 0.004 s may be stored as 1/250 or
            // 4/1000, and f/2.8 as 28/10 or 14/5.
            EXPECT_EQ(ii_info.exposure_time[0] * 250, ii_info.exposure_time[1]) << ii_first;
            EXPECT_EQ(ii_info.f_number[0] * 10, ii_info.f_number[1] * 28) << ii_first;
            EXPECT_EQ(im->mpo_info_found[0], 1) << ii_first;   // the MM picture has its facts too
            d.close();
        }
    });
    for (const char *name : {"IM.MPO", "MI.MPO"}) {
        const std::string m = host_copy(std::string("D:\\") + name, name);
        EXPECT_EQ(tag(m, "NumberOfImages"), "2") << name;
        const std::string all = sh("(exiftool -a -G1 -s -n " + m + " 2>&1)");
        EXPECT_NE(all.find("[MPImage2]"), std::string::npos) << name << all;
        const std::string out = tmpdir() + "/" + name + "2.jpg";
        sh("(exiftool -b -MPImage2 " + m + " 2>/dev/null) > " + out, &st);
        const std::string ji = sh("jpeginfo -c " + out, &st);
        EXPECT_EQ(st, 0) << name << ji;
        // The second picture is the one that was not first: the 640 x 480 capture in IM.MPO, the
        // 320 x 240 one in MI.MPO.
        EXPECT_NE(ji.find(strcmp(name, "IM.MPO") == 0 ? "640 x  480" : "320 x  240"), std::string::npos) << ji;
    }
}

}  // namespace
