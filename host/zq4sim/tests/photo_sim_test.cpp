// Photos on the booted camera: with a card and a charger the recording starts by itself; the
// record key stops it, the mode key gives photo mode (the photo pipe's preview) and the record
// key in photo mode takes a picture through the photo recorder, the shutter controller and the
// DSP's paced still capture. Each picture is a DCF-named JPEG on the card that exiftool,
// djpeg, ImageMagick and ffprobe accept, with the EXIF 3A data of its exposure and an embedded
// thumbnail; the card stays sound.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::read_file;
using zq4sim_test::sh;

class SimPhoto : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require(
            {"mkfs.fat", "fsck.fat", "mdir", "mcopy", "exiftool", "djpeg", "identify", "ffprobe"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("photo"));
        int st;
        const std::string o =
            sh("cd '" + dir_ + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::string img() const { return "'" + dir_ + "/card.img'"; }
    // The still files under DCIM\100MEDIA, by their long names.
    std::vector<std::string> stills() const {
        const std::string list = sh("mdir -b -i " + img() + " ::DCIM/100MEDIA");
        std::vector<std::string> v;
        static const std::regex jpg("([^/\n]+\\.JPG)\n");
        for (std::sregex_iterator it(list.begin(), list.end(), jpg), end; it != end; ++it) v.push_back((*it)[1]);
        return v;
    }
};

}  // namespace

// With the sensor streaming, the raw-capture monitor sees each raw's first lines as the DSP's
// message tells of it: each picture still starts once, and the second shutter's capture is a
// picture of its own (not the first one's echo waiting for a still that never comes).
TEST_F(SimPhoto, TheShutterInPhotoModeWritesADcfJpegWithItsExposureData) {
    const std::string out = run_on("--card card.img --cmdline 'osd=8bit osd=tv_full'", "@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n@sim wait 3s\n"
                                "@sim key lock tap\n@sim wait 5s\n"
                                "@sim key rec tap\n@sim wait 15s\n@sim key rec tap\n@sim wait 15s\n@sim power cut\n");
    // The photo pipe took over the preview; each picture ran from the capture request through
    // its raw and its JPEG back to the preview.
    EXPECT_EQ(count(out, "[PH_FCL] : Rcv state request new_state: STM_PREVIEW cur_state: STM_IDLE"), 1u) << out;
    EXPECT_EQ(count(out, "[PH_FCL] : Rcv state request new_state: STM_CAPTURE cur_state: STM_PREVIEW"), 2u) << out;
    EXPECT_EQ(count(out, "[PH_FCL] Rcv RAW_IMAGE_CAPTURE_START"), 2u) << out;
    EXPECT_EQ(count(out, "no photo pipe"), 0u);
    // The image algorithm's still mode ends the raw source's wait at once: each raw starts
    // within 100 ms of virtual time of its capture request, never after the 10 s limit.
    EXPECT_EQ(count(out, "img_ia wait flag failed"), 0u);
    static const std::regex cap("\\[(\\d+)\\] \\[PH_FCL\\] : Rcv state request new_state: STM_CAPTURE"),
        raw("\\[PH_FCL\\] Rcv RAW_IMAGE_CAPTURE_START \\d+ at (\\d+) ms");
    std::vector<long> asked, started;
    for (std::sregex_iterator it(out.begin(), out.end(), cap), end; it != end; ++it) asked.push_back(std::stol((*it)[1]));
    for (std::sregex_iterator it(out.begin(), out.end(), raw), end; it != end; ++it) started.push_back(std::stol((*it)[1]));
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_EQ(started.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_GE(started[i], asked[i]);
        EXPECT_LE(started[i] - asked[i], 100) << "picture " << i;
    }
    const std::vector<std::string> files = stills();
    ASSERT_EQ(files.size(), 2u) << sh("mdir -/ -i " + img() + " ::");
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(std::regex_match(f, std::regex("[0-9]{8}_[0-9]{4}\\.JPG")));   // the DCF name of the clips' form
        EXPECT_NE(out.find("D:\\DCIM\\100MEDIA\\" + f + " opened"), std::string::npos);
        const std::string local = dir_ + "/" + f;
        int st;
        sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + f + "' '" + local + "'", &st);
        ASSERT_EQ(st, 0);
        sh("djpeg '" + local + "' > /dev/null", &st);
        EXPECT_EQ(st, 0) << "djpeg refused it";
        EXPECT_EQ(sh("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + local + "'"),
                  "mjpeg,2688,1512\n");
        const std::string exif = sh("exiftool -s3 -Make -FNumber -ExposureProgram -MeteringMode "
                                    "-Flash -WhiteBalance -ExifImageWidth -InteropIndex '" + local + "'");
        EXPECT_EQ(exif, "Zelvarine\n3.6\nProgram AE\nCenter-weighted average\nNo flash function\nAuto\n2688\n"
                        "R98 - DCF basic file (sRGB)\n") << exif;
        // The exposure the still AE chose for the streaming sensor (judged against the sensor's
        // frame in the test below): a frame's time, never the empty record's 8 s.
        const std::string t = sh("exiftool -n -s3 -ExposureTime '" + local + "'");
        EXPECT_GT(std::stod(t), 1.0 / 8000) << t;
        EXPECT_LE(std::stod(t), 1.0 / 30) << t;
        EXPECT_EQ(sh("exiftool -b -ThumbnailImage '" + local + "' | identify -format '%w x %h' -"), "160 x 120");
        EXPECT_EQ(sh("exiftool -b -PreviewImage '" + local + "' | identify -format '%w x %h' -"), "960 x 540");
        // The scene, not an empty picture.
        const std::string sd = sh("identify -format '%[fx:standard_deviation]' '" + local + "'");
        EXPECT_GT(std::stod(sd), 0.05) << sd;
    }
    EXPECT_NE(files[0], files[1]);
    int st;
    const std::string fsck = sh("fsck.fat -n " + img(), &st);
    EXPECT_EQ(st, 0) << fsck;
}

// With the sensor streaming (the default), the still AE runs at the capture on the preview's
// statistics and chooses the exposure of the converged preview again: the photo's EXIF data
// tells the time of the sensor's last preview frame (ExposureTime within 3 %, the shutter speed
// value, APEX Tv that exiftool gives in seconds, consistent with it) and the ISO of its gain
// (100 at unity, within 10 %), never the empty record's ISO 0 and 8 s.
TEST_F(SimPhoto, APhotosExifDataTellsTheExposureTheStillAeChose) {
    run("@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n"
        "@sim ov4689 frames 1\n@sim key rec tap\n@sim wait 10s\n@sim power cut\n");
    const std::string mon = read_file(dir_ + "/err.txt");
    static const std::regex frame("ov4689 frame \\d+ \\d+ \\d+ ([0-9.]+) ([0-9.]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mon, m, frame)) << mon;
    const double exposed = std::stod(m[1]), gain = std::stod(m[2]);
    const std::vector<std::string> files = stills();
    ASSERT_EQ(files.size(), 1u) << sh("mdir -/ -i " + img() + " ::");
    const std::string local = dir_ + "/" + files[0];
    int st;
    sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + files[0] + "' '" + local + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string exif = sh("exiftool -n -s3 -ExposureTime -ShutterSpeedValue -ISO '" + local + "'");
    std::istringstream n(exif);
    double t = 0, tv = 0, iso = 0;
    n >> t >> tv >> iso;
    EXPECT_NEAR(t, exposed, exposed * 0.03) << exif;
    EXPECT_NEAR(tv, t, t * 0.03) << exif;
    EXPECT_NEAR(iso, 100 * gain, 100 * gain * 0.1) << exif;
}
