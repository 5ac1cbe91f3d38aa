// The webcam of the simulated camera (zq4sim) in USB mode 7: the class starts at boot, a PC's UVC
// driver (zq-uvc) negotiates and commits the camera's MJPEG frame (848 x 480, the one its
// descriptors offer) and reads the PC-camera stream's pictures of the scene at that size, which
// ffprobe and ffmpeg decode; when the PC stops reading, the stream ends and the recorder goes
// back to its car preview.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::read_file;
using zq4sim_test::sh;

constexpr size_t PREF_USB_MODE = 0x48;
constexpr char USB_MODE_WEBCAM = 7;

class CardvWebcamSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        hosttools::require({"mkfs.fat", "mcopy", "ffprobe", "ffmpeg"});
        ASSERT_NO_FATAL_FAILURE(make_dir("cardv_webcam"));
        int st = 0;
        const std::string o = sh("cd '" + dir_ + "' && mkfs.fat -C -n ZELVCARD card.img 16384 >/dev/null", &st);
        ASSERT_EQ(st, 0) << o;
    }

    // The user preferences as the camera keeps them, with the USB mode set to the webcam, put on
    // the card as PREF.BIN (a first start writes the defaults; the console dumps them).
    void webcam_preferences_on_card()
    {
        run_on("--card card.img", zq4sim_test::start_up_done + "nvd load pref 0 d:\\pref.bin\n@sim wait 500ms\n");
        int st = 0;
        std::string o = sh("cd '" + dir_ + "' && mcopy -o -i card.img ::PREF.BIN pref.bin", &st);
        ASSERT_EQ(st, 0) << o << console();
        std::string pref = read_file(dir_ + "/pref.bin");
        ASSERT_EQ(pref.size(), 512u);
        pref[PREF_USB_MODE] = USB_MODE_WEBCAM;
        std::ofstream(dir_ + "/pref.bin", std::ios::binary) << pref;
        o = sh("cd '" + dir_ + "' && mcopy -o -i card.img pref.bin ::PREF.BIN", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

TEST_F(CardvWebcamSim, APcReadsTheSceneAsMjpegAndTheRecorderReturnsToItsPreview)
{
    ASSERT_NO_FATAL_FAILURE(webcam_preferences_on_card());
    const std::string sock = dir_ + "/usb.sock", out = dir_ + "/f.mjpeg";
    FILE *in = popen(("cd '" + dir_ + "' && exec timeout 400 '" ZQ4SIM_PATH "' --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full' > out.txt 2> err.txt").c_str(),
                     "w");
    ASSERT_NE(in, nullptr);
    const auto type = [&](const std::string &s) {
        fputs(s.c_str(), in);
        fflush(in);
    };
    // The preferences go in, then the reset starts the camera in webcam mode with the cable of a
    // PC already in.
    type(zq4sim_test::start_up_done + "nvd save pref 0 d:\\pref.bin\n@sim wait 500ms\n@sim reset\n@sim usb serve " + sock +
         "\n@sim usb plug\n");
    // The PC's driver starts once the camera has settled in its car preview.
    const auto settled = [&] {
        const std::string log = console();
        const size_t webcam = log.find("BULK native WEBCAM default.");
        return webcam != std::string::npos && log.find("cur_state = STM_PREVIEW", webcam) != std::string::npos &&
               access(sock.c_str(), F_OK) == 0;
    };
    for (int i = 0; i < 90 && !settled(); i++) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The PC asks for frame 3, which the camera does not offer: its probe keeps frame 1, and the
    // PC commits what the probe answered.
    int rc = -1;
    const std::string said = sh("timeout 60 " + std::string(ZQ_UVC_PATH) + " " + sock + " grab 30 " + out + " 3 333333 2>&1", &rc);
    // The PC has stopped reading: the stream's failed sends end it.
    for (int i = 0; i < 30 && console().find("[WEBCAM] stream stopped") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    type("@sim wait 1s\n");
    pclose(in);
    const std::string log = console();
    ASSERT_EQ(rc, 0) << said << log << read_file(dir_ + "/err.txt");
    EXPECT_NE(said.find("grabbed 30 frames"), std::string::npos) << said;
    EXPECT_NE(said.find("committed format 1 frame 1 interval 333333"), std::string::npos) << said;
    EXPECT_NE(log.find("[Warning] probe_control(): bFrameIndex(3) is not offered, keeps 1."), std::string::npos) << log;
    EXPECT_NE(log.find("process_mjpeg_resolution(): set MJPEG resolution to 848x480."), std::string::npos) << log;
    EXPECT_NE(log.find("BULK native WEBCAM default."), std::string::npos) << log;
    EXPECT_EQ(log.find("Initialize USB Mass Storage Class", log.find("BULK native WEBCAM default.")), std::string::npos)
        << "the card stays the camera's in webcam mode";
    EXPECT_EQ(count(log, "[WEBCAM] streaming to the host"), 1u) << log;

    const std::string probe = sh("ffprobe -v error -f mjpeg -count_frames -show_entries stream=codec_name,width,height,nb_read_frames "
                                 "-of csv=p=0 '" + out + "'");
    // The pictures have the committed size, not the sensor's (2560 x 1080).
    EXPECT_EQ(probe, "mjpeg,848,480,30\n");
    EXPECT_EQ(sh("ffmpeg -v error -f mjpeg -i '" + out + "' -f null - 2>&1"), "");
    // The quality the PC's probe asked for (10000, kept at the camera's 90) codes the pictures:
    // ImageMagick reads it back from the first picture's quantisation tables.
    EXPECT_NE(log.find("[Warning] config_uvc_probe_control(): mjpeg quality(100) > 90, set to 90."), std::string::npos) << log;
    EXPECT_NE(log.find("[WEBCAM] picture quality 90 for the host"), std::string::npos) << log;
    const std::string first = dir_ + "/first.jpg";
    EXPECT_EQ(sh("ffmpeg -v error -f mjpeg -i '" + out + "' -frames:v 1 -c copy -f mjpeg '" + first + "' 2>&1"), "");
    EXPECT_EQ(sh("identify -format '%Q' '" + first + "' 2>&1"), "90");
    // The pictures show the scene, not a flat or a garbled frame: across the last one, each of
    // three rows crosses its mean luma at the scene's diagonal stripes (about 40 of them across
    // the picture) and spans a clear range; the picture is neither black nor white.
    const std::string luma = sh("ffmpeg -v error -f mjpeg -i '" + out + "' -vf 'select=eq(n\\,29)' -frames:v 1 -f rawvideo -pix_fmt gray -");
    constexpr size_t W = 848, H = 480;
    ASSERT_EQ(luma.size(), W * H);
    double sum = 0;
    for (unsigned char c : luma) sum += c;
    const double mean = sum / luma.size();
    EXPECT_GT(mean, 20.0);
    EXPECT_LT(mean, 235.0);
    for (size_t y : {H / 4, H / 2, 3 * H / 4}) {
        const unsigned char *row = reinterpret_cast<const unsigned char *>(luma.data()) + y * W;
        double m = 0;
        for (size_t x = 0; x < W; x++) m += row[x];
        m /= W;
        unsigned crossings = 0, lo = 255, hi = 0;
        for (size_t x = 0; x < W; x++) {
            lo = std::min<unsigned>(lo, row[x]), hi = std::max<unsigned>(hi, row[x]);
            if (x && (row[x - 1] < m) != (row[x] < m)) crossings++;
        }
        EXPECT_GE(crossings, 60u) << "row " << y;
        EXPECT_GE(hi - lo, 40u) << "row " << y;
    }

    // The end of the stream brings the PC-camera recorder back to idle and the car preview back.
    const size_t stop = log.find("[WEBCAM] stream stopped");
    ASSERT_NE(stop, std::string::npos) << log;
    EXPECT_NE(log.rfind("USBMSG_STOP_ENCODE", stop), std::string::npos) << log;
    EXPECT_EQ(log.find("[WEBCAM] the PC-camera stream did not stop"), std::string::npos) << log;
    EXPECT_NE(log.rfind("cur_state = STM_PREVIEW", stop), std::string::npos) << log;
}

// A cable plugged in once the camera runs in webcam mode keeps the webcam (the card is not offered
// as a drive), and the PC reads pictures whose time stamps step by 1/30 s of the 48 MHz clock.
// A PC connected while the camera starts commits its stream before the recording application
// runs (the start-up application hears the start of streaming): the webcam serves it once the car
// preview is up, at the committed size.
TEST_F(CardvWebcamSim, APcConnectedDuringStartUpGetsItsPicturesOnceThePreviewRuns)
{
    ASSERT_NO_FATAL_FAILURE(webcam_preferences_on_card());
    const std::string sock = dir_ + "/usb.sock", out = dir_ + "/f.mjpeg";
    FILE *in = popen(("cd '" + dir_ + "' && exec timeout 400 '" ZQ4SIM_PATH "' --boot direct --card card.img"
                      " > out.txt 2> err.txt").c_str(),
                     "w");
    ASSERT_NE(in, nullptr);
    const auto type = [&](const std::string &s) {
        fputs(s.c_str(), in);
        fflush(in);
    };
    type(zq4sim_test::start_up_done + "nvd save pref 0 d:\\pref.bin\n@sim wait 500ms\n@sim reset\n@sim usb serve " + sock +
         "\n@sim usb plug\n");
    // The PC's driver starts as soon as the camera's port is there.
    for (int i = 0; i < 3000 && access(sock.c_str(), F_OK) != 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int rc = -1;
    const std::string said = sh("timeout 60 " + std::string(ZQ_UVC_PATH) + " " + sock + " grab 10 " + out + " 1 333333 2>&1", &rc);
    for (int i = 0; i < 30 && console().find("[WEBCAM] stream stopped") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    type("@sim wait 1s\n");
    pclose(in);
    const std::string log = console();
    ASSERT_EQ(rc, 0) << said << log << read_file(dir_ + "/err.txt");
    EXPECT_NE(said.find("grabbed 10 frames"), std::string::npos) << said;
    // The commit came before the car preview of the webcam start-up; the preview serves it.
    const size_t webcam = log.find("BULK native WEBCAM default.");
    ASSERT_NE(webcam, std::string::npos) << log;
    const size_t commit = log.find("process_mjpeg_resolution(): set MJPEG resolution to 848x480.", webcam);
    const size_t preview = log.find("cur_state = STM_PREVIEW", webcam);
    ASSERT_NE(commit, std::string::npos) << log;
    ASSERT_NE(preview, std::string::npos) << log;
    EXPECT_LT(commit, preview) << log;
    EXPECT_NE(log.find("[WEBCAM] the host asked for pictures during the start-up", preview), std::string::npos) << log;
    EXPECT_EQ(count(log, "[WEBCAM] streaming to the host"), 1u) << log;
    EXPECT_EQ(sh("ffprobe -v error -f mjpeg -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 '" + out + "'"),
              "848,480,10\n");
    EXPECT_EQ(sh("ffmpeg -v error -f mjpeg -i '" + out + "' -f null - 2>&1"), "");
}

TEST_F(CardvWebcamSim, ACablePluggedAfterStartUpKeepsTheWebcamAndPicturesCarryTheirTime)
{
    ASSERT_NO_FATAL_FAILURE(webcam_preferences_on_card());
    const std::string sock = dir_ + "/usb.sock", out = dir_ + "/f.mjpeg";
    FILE *in = popen(("cd '" + dir_ + "' && exec timeout 400 '" ZQ4SIM_PATH "' --boot direct --card card.img"
                      " > out.txt 2> err.txt").c_str(),
                     "w");
    ASSERT_NE(in, nullptr);
    const auto type = [&](const std::string &s) {
        fputs(s.c_str(), in);
        fflush(in);
    };
    type(zq4sim_test::start_up_done + "nvd save pref 0 d:\\pref.bin\n@sim wait 500ms\n@sim reset\n@sim usb serve " + sock + "\n");
    const auto seen_after = [&](const char *first, const char *then) {
        const std::string log = console();
        const size_t at = log.find(first);
        return at != std::string::npos && log.find(then, at) != std::string::npos;
    };
    for (int i = 0; i < 90 && !(seen_after("BULK native WEBCAM default.", "cur_state = STM_PREVIEW") && access(sock.c_str(), F_OK) == 0); i++)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    type("@sim usb plug\n@sim wait 1s\n");
    for (int i = 0; i < 30 && !seen_after("usb cable is inserted", "[WEBCAM] cable in: the webcam keeps the USB port"); i++)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    int rc = -1;
    const std::string said = sh("timeout 60 " + std::string(ZQ_UVC_PATH) + " " + sock + " grab 10 " + out + " 3 333333 2>&1", &rc);
    for (int i = 0; i < 30 && console().find("[WEBCAM] stream stopped") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    type("@sim wait 1s\n");
    pclose(in);
    const std::string log = console();
    ASSERT_EQ(rc, 0) << said << log << read_file(dir_ + "/err.txt");
    const size_t plugged = log.find("usb cable is inserted");
    ASSERT_NE(plugged, std::string::npos) << log;
    EXPECT_NE(log.find("[WEBCAM] cable in: the webcam keeps the USB port", plugged), std::string::npos) << log;
    EXPECT_EQ(log.find("Initialize USB Mass Storage Class", plugged), std::string::npos) << "no drive for the PC in webcam mode";
    EXPECT_NE(said.find("grabbed 10 frames"), std::string::npos) << said;
    EXPECT_EQ(sh("ffprobe -v error -f mjpeg -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + out + "'"), "10\n");
    // Each picture's PTS is 1/30 s after the one before.
    std::vector<uint64_t> pts;
    std::istringstream lines(said);
    for (std::string l; std::getline(lines, l);) {
        const size_t at = l.find(" pts ");
        if (l.rfind("frame ", 0) == 0 && at != std::string::npos) pts.push_back(std::stoull(l.substr(at + 5)));
    }
    ASSERT_EQ(pts.size(), 10u) << said;
    for (size_t i = 1; i < pts.size(); i++) EXPECT_EQ(uint32_t(pts[i] - pts[i - 1]), 1600000u) << i << "\n" << said;
}

}  // namespace
