// A still taken in video mode on the booted camera: the recording started by itself is stopped
// with the record key, and the calibration's bad-pixel capture asks the AV recorder's pipe for a
// still from its preview. The still runs the whole picture pipeline on the DSP model (raw, YUV,
// JPEG), its JPEG lands as a DCF-named file beside the clips (the pipe's still track), and the
// camera is back in preview at once; the record key then records a clip as before.
#include <regex>
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::sh;

class SimAvStill : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            hosttools::require({"mkfs.fat", "fsck.fat", "mdir", "mcopy", "ffprobe", "jpeginfo", "exiftool", "identify"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("avstill"));
        int st;
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::string img() const { return "'" + dir_ + "/card.img'"; }
    // The files of one extension under DCIM\100MEDIA, by their long names, in the listing's order.
    std::vector<std::string> files(const std::string &ext) const
    {
        const std::string list = sh("mdir -b -i " + img() + " ::DCIM/100MEDIA");
        std::vector<std::string> v;
        const std::regex re("([^/\n]+\\." + ext + ")\n");
        for (std::sregex_iterator it(list.begin(), list.end(), re), end; it != end; ++it) v.push_back((*it)[1]);
        return v;
    }
};

// The AV flow control's state changes from the line `from` on: {time in ms, state name}.
std::vector<std::pair<long, std::string>> states_after(const std::string &log, size_t from)
{
    std::vector<std::pair<long, std::string>> v;
    static const std::regex re(R"(\[(\d+)\] cur_state = (STM_[A-Z_]+))");
    for (std::sregex_iterator it(log.begin() + long(from), log.end(), re), end; it != end; ++it)
        v.push_back({std::stol((*it)[1]), (*it)[2]});
    return v;
}

}  // namespace

TEST_F(SimAvStill, AStillInVideoModeRunsThePicturePipelineAndTheRecordingGoesOnAfter)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim usb plug charger\n" + zq4sim_test::start_up_done +
                                       "@sim key rec tap\n@sim wait 3s\n"
                                       "t cal -mgr cmd FPN page_create 0 60000 0 BADPIXEL\n@sim wait 1s\n"
                                       "t cal -mgr cmd FPN badpixel 0 0 0 0 1 100 0 1 16 16 1 0 1000 hot\n"
                                       "@sim wait 70s\n@sim key rec tap\n@sim wait 6s\n@sim key rec tap\n@sim wait 5s\n"
                                       "@sim power cut\n");
    static const std::regex ask(R"(\[(\d+)\] \[AV_FCL\] : Rcv SMSG_CONFIG new_state: STM_CAPTURE cur_state: STM_PREVIEW)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, ask)) << out;
    const long asked = std::stol(m[1]);
    EXPECT_EQ(count(out, "recavfctl_preview_to_capture not built"), 0u);

    // The still's states in order, back in preview within two seconds; then the recording.
    const auto st = states_after(out, size_t(m.position(0)));
    const std::vector<std::string> want = {"STM_CAPTURE", "STM_CONCURRENT_PROC", "STM_RAW_PROC", "STM_YUV_PROC",
                                           "STM_FILE_FLUSH", "STM_PREVIEW", "STM_MRECORD"};
    ASSERT_GE(st.size(), want.size()) << out.substr(size_t(m.position(0)));
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(st[i].second, want[i]) << i;
    EXPECT_LT(st[5].first - asked, 2000) << "the still's return to preview";
    // The DSP model's JPEG came back for the still's one picture, and the capture was set up once.
    EXPECT_EQ(count(out, "[FCL] : Rcv JPEG_IMAGE_DATA_READY 0 1"), 1u);
    EXPECT_EQ(count(out, "[STM] : ALL pic reached STM_FILE_FLUSH"), 1u);
    EXPECT_EQ(count(out, "First_Shutter!!!!!!!!!!!!!!!!!!!"), 1u) << "one first exposure";
    EXPECT_EQ(count(out, "[AV_FCL] still capture set-up failed"), 0u);
    EXPECT_EQ(count(out, "[STM] STALL at STM_FILE_FLUSH"), 0u);

    // The clip recorded after the still: the last one on the card, about six seconds of H.264.
    // The still's JPEG: one DCF-named file that jpeginfo and exiftool accept, of the still mode's
    // size, a picture of the scene (not a flat frame).
    const std::vector<std::string> j = files("JPG");
    ASSERT_EQ(j.size(), 1u) << sh("mdir -/ -i " + img() + " ::");
    EXPECT_TRUE(std::regex_match(j[0], std::regex(R"(\d{8}_\d{4}\.JPG)"))) << j[0];
    int stj = 0;
    const std::string jpg = dir_ + "/still.jpg";
    sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + j[0] + "' '" + jpg + "'", &stj);
    ASSERT_EQ(stj, 0);
    const std::string ji = sh("jpeginfo -c '" + jpg + "'", &stj);
    EXPECT_EQ(stj, 0) << ji;
    const std::string ex = sh("exiftool -a -G1 '" + jpg + "' 2>&1", &stj);
    EXPECT_EQ(stj, 0) << ex;
    EXPECT_NE(ex.find("Date/Time Original"), std::string::npos) << ex;
    EXPECT_NE(ex.find("Thumbnail Image"), std::string::npos) << ex;
    EXPECT_EQ(sh("identify -format '%w %h' '" + jpg + "'"), "2688 1512");
    // The still's own exposure: the still AE's shutter the first shot set (a frame's time at
    // most), not the preview's nor an empty record's 8 s.
    std::smatch e;
    static const std::regex set(R"(Set sh_idx \d+ Exp (\d+)us)");
    ASSERT_TRUE(std::regex_search(out, e, set)) << out;
    const double shot_s = std::stod(e[1]) * 1e-6;
    EXPECT_LE(shot_s, 1.0 / 30);
    EXPECT_NEAR(std::stod(sh("exiftool -n -s3 -ExposureTime '" + jpg + "'")), shot_s, shot_s * 0.01);
    EXPECT_GT(std::stod(sh("identify -format '%[fx:standard_deviation]' '" + jpg + "'")), 0.02);

    const std::vector<std::string> c = files("MOV");
    ASSERT_GE(c.size(), 2u) << sh("mdir -/ -i " + img() + " ::");
    int stc = 0;
    sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + c.back() + "' '" + dir_ + "/last.mov'", &stc);
    ASSERT_EQ(stc, 0);
    const std::string probe = sh("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name:format=duration "
                                 "-of default=nw=1 '" + dir_ + "/last.mov'");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    static const std::regex dur(R"(duration=([0-9.]+))");
    std::smatch d;
    ASSERT_TRUE(std::regex_search(probe, d, dur)) << probe;
    EXPECT_GT(std::stod(d[1]), 4.0) << probe;
    EXPECT_LT(std::stod(d[1]), 8.0) << probe;
    int fsck = 0;
    const std::string f = sh("fsck.fat -n " + img(), &fsck);
    EXPECT_EQ(fsck, 0) << f;
}

// A photo taken in photo mode after an AV still: the raw functions the AV still's calibration left
// registered on both pipes are the recorder's own copies, so the photo pipe's raw callbacks call
// nothing stale; the photo is written beside the AV still's JPEG.
TEST_F(SimAvStill, APhotoAfterAnAvStillIsTakenAndWritten)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim usb plug charger\n" + zq4sim_test::start_up_done +
                                       "@sim key rec tap\n@sim wait 3s\n"
                                       "t cal -mgr cmd FPN page_create 0 60000 0 BADPIXEL\n@sim wait 1s\n"
                                       "t cal -mgr cmd FPN badpixel 0 0 0 0 1 100 0 1 16 16 1 0 1000 hot\n"
                                       "@sim wait 15s\n@sim key lock tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 8s\n"
                                       "@sim power cut\n");
    EXPECT_NE(out.find("[AV_FCL] : Rcv SMSG_CONFIG new_state: STM_CAPTURE cur_state: STM_PREVIEW"), std::string::npos) << out;
    EXPECT_EQ(count(out, "EXCEPTION"), 0u) << out;
    EXPECT_EQ(count(out, "Capture RAW picture ERROR"), 0u);
    // The photo pipe's capture after the AV still, through its raw's end.
    const size_t av = out.find("[AV_FCL] : Rcv SMSG_CONFIG new_state: STM_CAPTURE");
    const size_t photo = out.find("[PH_FCL] : Rcv state request new_state: STM_CAPTURE cur_state: STM_PREVIEW", av);
    ASSERT_NE(photo, std::string::npos) << out;
    EXPECT_NE(out.find("[FCL] : Rcv RAW_IMAGE_CAPTURE_COMPLETE 1 0", photo), std::string::npos) << out.substr(photo);
    // Two DCF-named JPEGs, the AV still's and the photo, both readable.
    const std::vector<std::string> j = files("JPG");
    ASSERT_EQ(j.size(), 2u) << sh("mdir -/ -i " + img() + " ::");
    for (const std::string &name : j) {
        int st = 0;
        const std::string jpg = dir_ + "/" + name;
        sh("mcopy -n -i " + img() + " '::DCIM/100MEDIA/" + name + "' '" + jpg + "'", &st);
        ASSERT_EQ(st, 0);
        const std::string ji = sh("jpeginfo -c '" + jpg + "'", &st);
        EXPECT_EQ(st, 0) << ji;
    }
    int fsck = 0;
    const std::string f = sh("fsck.fat -n " + img(), &fsck);
    EXPECT_EQ(fsck, 0) << f;
}
