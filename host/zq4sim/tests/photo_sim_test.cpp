// Photos on the booted camera: with a card and a charger the recording starts by itself; the
// record key stops it, the mode key gives photo mode (the photo pipe's preview) and the record
// key in photo mode takes a picture through the photo recorder, the shutter controller and the
// DSP's paced still capture. Each picture is a DCF-named JPEG on the card that exiftool,
// djpeg, ImageMagick and ffprobe accept, with the EXIF 3A data of its exposure and an embedded
// thumbnail; the card stays sound.
#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

constexpr int kDimLux = 100;   // the grey chart this dim needs more than the frame time: gain

using zq4sim_test::count;
using zq4sim_test::read_file;
using zq4sim_test::sh;

class SimPhoto : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require(
            {"mkfs.fat", "fsck.fat", "mdir", "mcopy", "exiftool", "djpeg", "identify", "ffprobe", "jpeginfo"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("photo"));
        int st;
        const std::string o =
            sh("cd '" + dir_ + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::string img() const { return "'" + dir_ + "/card.img'"; }
    void still_frame_has_record_0(const std::string &scene, bool need_gain, double exif_rows);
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
    // The lens focus display that the photo-mode switch starts reads the AF tile set-up of the
    // statistics and the AF tiles' focus values: no stand-in answers, no empty set-up, and the
    // focus values of the scene rather than the empty statistics' 500.
    EXPECT_EQ(count(out, "JPGBRC: The active width"), 0u) << out;
    EXPECT_EQ(count(out, "JPGBRC: The tiles number"), 0u) << out;
    EXPECT_EQ(count(out, "not built (cmd 0xc50010b4)"), 0u);
    EXPECT_EQ(count(out, "IS2 command 0xb600104b not built"), 0u);
    static const std::regex fv("fv: (\\d+), fv_max: (\\d+)");
    std::vector<long> fvs;
    for (std::sregex_iterator it(out.begin(), out.end(), fv), end; it != end; ++it) fvs.push_back(std::stol((*it)[1]));
    ASSERT_GE(fvs.size(), 8u) << out;
    EXPECT_GT(std::count_if(fvs.begin(), fvs.end(), [](long v) { return v != 500 && v > 0; }), long(fvs.size()) / 2);
    // The image algorithm's still mode ends the raw source's wait at once: each raw starts
    // within 200 ms of virtual time of its capture request (the still exposure is measured on
    // the still mode's first frame, and the first shot sets the sensor for it and waits for the
    // DSP's frames: up to six frames), never after the 10 s limit.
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
        EXPECT_LE(started[i] - asked[i], 200) << "picture " << i;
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
        // Every group's tags: the camera's model in IFD0 and the time it was taken in the Exif IFD.
        const std::string groups = sh("exiftool -a -G1 -s '" + local + "'");
        EXPECT_TRUE(std::regex_search(groups, std::regex("\\[IFD0\\] +Model +: Zelvarine QX-7\n"))) << groups;
        EXPECT_TRUE(std::regex_search(groups, std::regex("\\[ExifIFD\\] +DateTimeOriginal +: \\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d\n")))
            << groups;
        const std::string check = sh("jpeginfo -c '" + local + "'", &st);
        EXPECT_EQ(st, 0) << check;
        EXPECT_TRUE(std::regex_search(check, std::regex(" OK\\s*$"))) << check;   // not WARNING or ERROR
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

// The shot callbacks the photo library registers run from the shutter controller: the first shot
// reads the still AE's saved record 0 (the image algorithm prints it), sets the sensor to its
// shutter and gain (changing the sensor to the still's mode) and then starts the DSP's still
// capture. The frame the raw is taken from (the last one the sensor began before the raw's start)
// carries that exposure, within one exposure
// row, and the record's gain within 2 %; the photo's EXIF data tells the same record.
// `scene` sets the scene before the boot; `exif_rows` is how far the EXIF time may lie from the
// frame's, in exposure rows (the EXIF rational of a time off the frame's row grid is at most 1 %
// off it: then 0 takes that). With `need_gain` the scene needs gain above unity.
void SimPhoto::still_frame_has_record_0(const std::string &scene, bool need_gain, double exif_rows) {
    const std::string out = run(scene + "@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n"
                                "@sim wait 5s\n@sim key rec tap\n@sim wait 8s\n@sim ov4689 frames before 120\n"
                                "@sim power cut\n");
    std::smatch m;
    static const std::regex rec0("Get predicted AE info: ae_idx:0, ev=\\d+, shutter=(\\d+), agc=(\\d+)");
    ASSERT_TRUE(std::regex_search(out, m, rec0)) << out;
    const int shutter = std::stoi(m[1]), agc = std::stoi(m[2]);
    EXPECT_GT(shutter, 0) << "an empty record (8 s)";
    const double record_gain = std::pow(2.0, (380 - agc) / 64.0);   // index 380 unity, 64 steps a doubling
    if (need_gain) {
        EXPECT_GT(record_gain, 1.05) << "the dim grey chart needs gain";
    }
    static const std::regex set("Set sh_idx (\\d+) Exp (\\d+)us");
    ASSERT_TRUE(std::regex_search(out, m, set)) << out;
    EXPECT_EQ(std::stoi(m[1]), shutter);
    const double shot_s = std::stod(m[2]) * 1e-6;
    static const std::regex raw("\\[PH_FCL\\] Rcv RAW_IMAGE_CAPTURE_START 0 at (\\d+) ms");
    ASSERT_TRUE(std::regex_search(out, m, raw)) << out;
    const unsigned long long raw_ns = std::stoull(m[1]) * 1000000ull;
    EXPECT_EQ(count(out, "--- ARM RESET EXCEPTION ---"), 0u) << "a call through a null pointer";
    // The sensor's frames around the capture: those of its still mode's stream (the sensor has
    // restarted in the preview's mode since).
    const std::string mon = read_file(dir_ + "/err.txt");
    static const std::regex frame("ov4689 frame \\d+ (\\d+) (\\d+) ([0-9.]+) ([0-9.]+)\n");
    double exposed = 0, gain = 0, row = 0;
    for (std::sregex_iterator it(mon.begin(), mon.end(), frame), end; it != end; ++it) {
        if (std::stoull((*it)[1]) > raw_ns) break;
        exposed = std::stod((*it)[3]), gain = std::stod((*it)[4]);
        row = exposed / std::stod((*it)[2]);
    }
    ASSERT_GT(exposed, 0) << mon;
    EXPECT_NEAR(exposed, shot_s, row) << "the still frame's exposure is the still AE's shutter";
    EXPECT_NEAR(gain, record_gain, record_gain * 0.02) << "the still frame's gain is the still AE's AGC";
    const std::vector<std::string> files = stills();
    ASSERT_EQ(files.size(), 1u) << sh("mdir -/ -i " + img() + " ::");
    const std::string local = dir_ + "/" + files[0];
    int st;
    sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + files[0] + "' '" + local + "'", &st);
    ASSERT_EQ(st, 0);
    std::istringstream n(sh("exiftool -n -s3 -ExposureTime -ISO '" + local + "'"));
    double t = 0, iso = 0;
    n >> t >> iso;
    EXPECT_NEAR(t, shot_s, shot_s * 0.01);
    EXPECT_NEAR(t, exposed, exif_rows > 0 ? exif_rows * row : exposed * 0.01 + row);
    EXPECT_NEAR(iso, 100 * gain, 100 * gain * 0.1);
}

// With "dump_still=1" on the kernel command line the photo library's raw dump writes each photo's
// raw beside its JPEG, under the JPEG's DCF name: raw pitch x height bytes of the sensor's picture
// (a scene, not a flat frame), and the card stays sound.
TEST_F(SimPhoto, WithDumpStillEachPhotosRawLiesBesideItsJpeg) {
    const std::string out = run_on("--card card.img --cmdline 'osd=8bit osd=tv_full dump_still=1'",
                                   "@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n@sim wait 3s\n"
                                   "@sim key lock tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 15s\n@sim power cut\n");
    static const std::regex said(R"(photo_dump_still_raw\[0\] 0x[0-9a-f]+ (\d+)\*(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, said)) << out;
    const size_t want = std::stoul(m[1]) * std::stoul(m[2]);
    const std::vector<std::string> j = stills();
    ASSERT_EQ(j.size(), 1u) << sh("mdir -/ -i " + img() + " ::");
    const std::string raw = j[0].substr(0, j[0].size() - 3) + "RAW";
    const std::string path = dir_ + "/still.raw";
    int st = 0;
    sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + raw + "' '" + path + "'", &st);
    ASSERT_EQ(st, 0) << sh("mdir -/ -i " + img() + " ::");
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes.size(), want);
    std::vector<bool> seen(65536);
    size_t distinct = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (!seen[v]) seen[v] = true, distinct++;
    }
    EXPECT_GT(distinct, 100u) << "a picture of the scene";
    const std::string f = sh("fsck.fat -n " + img(), &st);
    EXPECT_EQ(st, 0) << f;
}

TEST_F(SimPhoto, TheStillFrameHasTheStillAesExposureAndTheExifTellsIt) {
    still_frame_has_record_0("", false, 1);
}

// On the grey chart in dim light the preview converges on gain above unity: the still frame has the
// record's gain (2 %) as well as its exposure.
TEST_F(SimPhoto, OnTheDimGreyChartTheStillFrameHasTheRecordsExposureAndGain) {
    still_frame_has_record_0("@sim scene chart grey\n@sim scene light " + std::to_string(kDimLux) + "\n", true, 0);
}

namespace {

// The synthetic scene's stripes per pixel along a row and down a column of the picture, by the
// crossings of the line's mean: equal for the stripes at 45 degrees the sensor sees; a still of the
// 2560 x 1080 video window stretched to 2688 x 1512 has about 1.36 times as many along the row.
double stripe_ratio(const std::string &jpg)
{
    auto density = [&jpg](const std::string &crop) {
        const std::string v = sh("convert '" + jpg + "' -colorspace gray -crop " + crop + " -depth 8 gray:-");
        if (v.size() < 2) return 0.0;
        double mean = 0;
        for (unsigned char c : v) mean += c;
        mean /= double(v.size());
        size_t n = 0;
        for (size_t i = 1; i < v.size(); i++)
            if ((static_cast<unsigned char>(v[i]) > mean) != (static_cast<unsigned char>(v[i - 1]) > mean)) n++;
        return double(n) / double(v.size());
    };
    const double row = density("2688x1+0+756"), col = density("1x1512+1344+0");
    return col > 0 ? row / col : 0;
}

}  // namespace

// A photo is taken in the sensor's still mode: at the capture the sensor changes from the
// preview's mode (20, the default record resolution's) to the still mode 3, its whole 2688 x 1512
// window, with the still's exposure, and goes back to mode 20 once the raw is in. The JPEG shows the scene unstretched
// and its EXIF data tells the exposure the shot set; a second photo runs the same way.
TEST_F(SimPhoto, APhotoIsTakenInTheSensorsStillWindowAndThePreviewModeComesBack) {
    const std::string out = run("@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n"
                                "@sim wait 5s\n@sim key rec tap\n@sim wait 8s\n@sim key rec tap\n@sim wait 8s\n@sim power cut\n");
    static const std::regex cap(R"(\[PH_FCL\] : Rcv state request new_state: STM_CAPTURE cur_state: STM_PREVIEW)");
    std::vector<size_t> at;
    for (std::sregex_iterator it(out.begin(), out.end(), cap), end; it != end; ++it) at.push_back(size_t(it->position(0)));
    ASSERT_EQ(at.size(), 2u) << out;
    for (size_t k = 0; k < at.size(); k++) {
        SCOPED_TRACE(k);
        const size_t still = out.find(" Sensor mode: 0x3,", at[k]);
        const size_t back = out.find("[PH_FCL] sensor back to the preview mode 20", at[k]);
        const size_t video = back == std::string::npos ? back : out.find(" Sensor mode: 0x14,", back);
        ASSERT_NE(still, std::string::npos) << out.substr(at[k]);
        EXPECT_NE(out.find("SSR init, mode(3)", at[k]), std::string::npos);
        ASSERT_NE(back, std::string::npos) << out.substr(at[k]);
        ASSERT_NE(video, std::string::npos) << out.substr(at[k]);
        EXPECT_LT(still, back);
        EXPECT_LT(back, video);
        if (k + 1 < at.size()) {
            EXPECT_LT(video, at[k + 1]) << "the preview's mode before the next photo";
        }
    }
    EXPECT_EQ(count(out, "EXCEPTION"), 0u);
    EXPECT_EQ(count(out, "sensor mode 6 refused"), 0u);
    std::smatch m;
    static const std::regex set("Set sh_idx \\d+ Exp (\\d+)us");
    ASSERT_TRUE(std::regex_search(out, m, set)) << out;
    const double shot_s = std::stod(m[1]) * 1e-6;
    const std::vector<std::string> files = stills();
    ASSERT_EQ(files.size(), 2u) << sh("mdir -/ -i " + img() + " ::");
    const std::string local = dir_ + "/" + files[0];
    int st;
    sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + files[0] + "' '" + local + "'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(sh("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + local + "'"), "2688,1512\n");
    EXPECT_NEAR(stripe_ratio(local), 1.0, 0.03) << "the whole sensor window, not the video window stretched";
    EXPECT_NEAR(std::stod(sh("exiftool -n -s3 -ExposureTime '" + local + "'")), shot_s, shot_s * 0.01);
}
