// Bad-pixel calibration on the booted camera: the sensor driver ties its full window to FPN mode 0,
// so the map buffer exists from start-up; "badpixel_from_raw" finds the sensor's hot pixels and
// then its dead ones in raw frames of the full window on the card, the map (dumped to the card)
// holds exactly the seeded defects, and once saved the DSP's correction takes them out of the
// picture.
#include <cstdio>
#include <regex>
#include <vector>

#include "sim_card_dir.h"
#include "soc/dsp_model.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

// The sensor's full window (FPN mode 0) and where the booted video window (the picture) lies in it:
// the default record resolution streams the whole window (1920 x 1080 at 30 frames from mode 20).
constexpr uint32_t FULL_W = 2688, FULL_H = 1512, PIC_W = 2688, PIC_H = 1512, WIN_X = 0, WIN_Y = 0;
constexpr uint32_t MAP_PITCH = 2816 / 8, MAP_SIZE = MAP_PITCH * FULL_H;
constexpr uint32_t DEFECTS = 12, SEED = 5;

// A raw frame of the full window at a mid level with a little noise: the hot pixels bright, the
// dead ones dim, where the picture shows them.
std::vector<uint16_t> full_frame(const std::vector<soc::dsp_vin_defect> &defects)
{
    std::vector<uint16_t> f(size_t(FULL_W) * FULL_H);
    uint32_t s = 12345;
    for (uint16_t &p : f) {
        s = s * 1664525u + 1013904223u;
        p = uint16_t(2000 + int((s >> 16) % 41) - 20);
    }
    for (const soc::dsp_vin_defect &d : defects) f[size_t(d.y + WIN_Y) * FULL_W + d.x + WIN_X] = d.hot ? 4000 : 200;
    return f;
}

std::vector<uint8_t> expected_map(const std::vector<soc::dsp_vin_defect> &defects)
{
    std::vector<uint8_t> m(MAP_SIZE);
    for (const soc::dsp_vin_defect &d : defects) {
        const uint32_t x = d.x + WIN_X, y = d.y + WIN_Y;
        m[size_t(y) * MAP_PITCH + x / 8] |= uint8_t(1u << (x % 8));
    }
    return m;
}

class FpnSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("fpn"));
        soc::dsp_vin_set_sensor_defects(DEFECTS, SEED);
        defects_ = soc::dsp_vin_sensor_defects(PIC_W, PIC_H);
        soc::dsp_vin_set_sensor_defects(0, 0);
        const std::vector<uint16_t> f = full_frame(defects_);
        std::FILE *out = std::fopen((dir_ + "/mode0_0.raw").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(f.data(), 2, f.size(), out), f.size());
        std::fclose(out);
        int st = 0;
        const std::string o =
            sh("cd '" + dir_ + "' && mkfs.fat -C -n ZELVCARD card.img 65536 >/dev/null && mcopy -i card.img mode0_0.raw ::", &st);
        ASSERT_EQ(st, 0) << o;
    }
    void live_badpixel(const std::string &keys, bool av);
    std::vector<soc::dsp_vin_defect> defects_;
};

// The "sensor defects show" lines: {visible, correction on}.
std::vector<std::pair<int, bool>> shows(const std::string &err)
{
    std::vector<std::pair<int, bool>> out;
    const std::regex re(R"(sensor defects \d+ in 2688x1512, visible (\d+), correction (on|off))");
    for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
        out.push_back({std::stoi((*it)[1]), (*it)[2] == "on"});
    return out;
}

}  // namespace

TEST_F(FpnSim, TheBootedCameraFindsTheSensorsDefectsInCardFramesAndItsPictureLosesThem)
{
    const std::string con = run_on("--card card.img",
                                   "@sim sensor defects 12 5\n" + zq4sim_test::start_up_done +
                                       "@sim sensor defects show\n"
                                       "t cal -mgr cmd FPN page_create 0 60000 0 BADPIXEL\n@sim wait 1s\n"
                                       "t cal -mgr cmd FPN badpixel_from_raw 0 0 0 0 1 100 0 1 16 16 1 0 1000 hot\n@sim wait 4s\n"
                                       "t cal -mgr cmd FPN badpixel_from_raw 0 0 0 1 1 150 0 1 16 16 0 1 1000 all\n@sim wait 4s\n"
                                       "@sim sensor defects show\n");
    const std::string err = read_file(dir_ + "/err.txt");
    uint32_t hot = 0;
    for (const soc::dsp_vin_defect &d : defects_) hot += d.hot ? 1 : 0;
    ASSERT_EQ(defects_.size(), DEFECTS);
    ASSERT_GT(hot, 0u);
    EXPECT_EQ(con.find("Sensor driver didn't report FPN Mode0"), std::string::npos) << "the buffer of the full window";
    // The frames from the card lie in the DSP memory the recorder reserves at the top, the image
    // pipeline keeping the rest; only while the sensor-image service takes no frame-buffer set do
    // they go to the heap.
    const std::string both = con + err;
    EXPECT_EQ(both.find("cmd ba0010eb not built"), std::string::npos);
    EXPECT_EQ(both.find("cmd ba0010ec not built"), std::string::npos);
    EXPECT_NE(both.find("Internal Get 8MB Remain: 117MB"), std::string::npos);
    const bool frame_buffer_set = both.find("IS2 command 0xb6001022 not built") == std::string::npos;
    EXPECT_EQ(both.find("no DSP memory for the raw frame") == std::string::npos, frame_buffer_set);
    if (frame_buffer_set) {
        EXPECT_NE(both.find("Got internal memory start: 0xCF"), std::string::npos);
    }
    EXPECT_NE(con.find("FPN Mode0 badpixel, num_badpixel=" + std::to_string(hot)), std::string::npos) << con;
    EXPECT_NE(con.find("FPN Mode0 badpixel, num_badpixel=" + std::to_string(DEFECTS)), std::string::npos) << con;
    // The map after the dead pixels were added, dumped to the card: exactly the seeded set.
    int st = 0;
    sh("cd '" + dir_ + "' && mcopy -o -i card.img ::all_0.bin map.bin", &st);
    ASSERT_EQ(st, 0);
    const std::string got = read_file(dir_ + "/map.bin");
    ASSERT_GE(got.size(), size_t(MAP_SIZE));
    const std::vector<uint8_t> want = expected_map(defects_);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t *>(got.data())));
    EXPECT_EQ(sh("cd '" + dir_ + "' && fsck.fat -n card.img 2>&1 >/dev/null", &st), "");
    // Before: the picture shows the defects with the correction off; after the map is saved, none.
    const auto l = shows(err);
    ASSERT_EQ(l.size(), 2u) << err;
    EXPECT_GT(l[0].first, 0);
    EXPECT_FALSE(l[0].second);
    EXPECT_EQ(l[1].first, 0);
    EXPECT_TRUE(l[1].second);
}

// A map calibrated and saved to the NAND is in force after a power cycle: the FPN task loads it at
// start-up and the correction is switched on without a new calibration.
TEST_F(FpnSim, ASavedMapCorrectsThePictureAfterAPowerCycle)
{
    const std::string con = run_on("--card card.img",
                                   "@sim sensor defects 12 5\n" + zq4sim_test::start_up_done +
                                       "@sim sensor defects show\n"
                                       "t cal -mgr cmd FPN page_create 0 60000 0 BADPIXEL\n@sim wait 1s\n"
                                       "t cal -mgr cmd FPN badpixel_from_raw 0 0 0 0 1 100 0 1 16 16 1 0 1000 hot\n@sim wait 4s\n"
                                       "t cal -mgr cmd FPN badpixel_from_raw 0 0 0 1 1 150 0 1 16 16 0 1 1000 all\n@sim wait 4s\n"
                                       "t cal -mgr cmd _calib_save 7 partial\n@sim wait 1s\n"
                                       "t cal -mgr cmd _calib_save 0\n@sim wait 1s\n"
                                       "@sim power cut\n@sim power on\n@sim sensor defects 12 5\n" + zq4sim_test::start_up_done +
                                       "@sim sensor defects show\n");
    const std::string err = read_file(dir_ + "/err.txt");
    EXPECT_NE(con.find("FPN Mode0 badpixel, num_badpixel=" + std::to_string(DEFECTS)), std::string::npos) << con;
    EXPECT_NE(con.find("Save calib 7 to NAND"), std::string::npos) << con;
    // The same sensor after the power cycle (the model forgets its defects: seeded again); the
    // picture loses them.
    const auto l = shows(err);
    ASSERT_EQ(l.size(), 2u) << err;
    const std::regex twelve("sensor defects 12 in 2688x1512");
    EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), twelve), std::sregex_iterator()), 2) << err;
    EXPECT_GT(l[0].first, 0);
    EXPECT_FALSE(l[0].second);
    EXPECT_EQ(l[1].first, 0);
    EXPECT_TRUE(l[1].second);
    EXPECT_NE(con.find("Site FPN 7 partial_id 0 load success"), std::string::npos) << con;
}

// The live "badpixel" in photo mode: with the lens in the dark, the calibration takes a still
// through the photo pipe, whose raw hook hands it the raw the DSP wrote into the buffer the
// capture named; the hot pixels found lie in the mode's map where the picture's window lies in
// the full window, exactly the sensor's hot ones, and the saved map corrects the picture.
// The live bad-pixel run after `keys` (the recording stopped; then photo mode, or video mode as
// it is): the still's raw reaches the calibration through the pipe's raw functions.
void FpnSim::live_badpixel(const std::string &keys, bool av)
{
    const std::string con = run_on("--card card.img",
                                   "@sim sensor defects 12 5\n@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n"
                                   "@sim wait 3s\n" + keys + "@sim scene light 0\n@sim wait 2s\n"
                                   "@sim sensor defects show\n"
                                   "t cal -mgr cmd FPN page_create 0 60000 0 BADPIXEL\n@sim wait 1s\n"
                                   "t cal -mgr cmd FPN badpixel 0 0 0 0 1 100 0 1 16 16 1 1 1000 hot\n@sim wait 10s\n"
                                   "@sim sensor defects show\n");
    const std::string err = read_file(dir_ + "/err.txt");
    std::vector<soc::dsp_vin_defect> hot;
    for (const soc::dsp_vin_defect &d : defects_)
        if (d.hot) hot.push_back(d);
    ASSERT_GT(hot.size(), 0u);
    // The still came from the pipe of the mode: the AV recorder's preview in video mode.
    EXPECT_EQ(con.find("[AV_FCL] : Rcv SMSG_CONFIG new_state: STM_CAPTURE cur_state: STM_PREVIEW") != std::string::npos, av);
    // The still names a raw buffer; the hooks were registered once and not refused for want of room.
    EXPECT_NE(con.find("Got internal memory start: 0x"), std::string::npos) << con;
    EXPECT_EQ(con.find("too many postproc functions"), std::string::npos);
    EXPECT_EQ(con.find("Capture RAW picture ERROR"), std::string::npos) << con;
    EXPECT_NE(con.find("[FPN APP] frame 0: " + std::to_string(hot.size()) + " pixels beyond the limits"), std::string::npos)
        << con;
    EXPECT_NE(con.find("FPN Mode0 badpixel, num_badpixel=" + std::to_string(hot.size())), std::string::npos) << con;
    // The map the calibration dumped: exactly the hot pixels, at their place in the full window.
    int st = 0;
    sh("cd '" + dir_ + "' && mcopy -o -i card.img ::hot_0.bin map.bin", &st);
    ASSERT_EQ(st, 0);
    const std::string got = read_file(dir_ + "/map.bin");
    ASSERT_GE(got.size(), size_t(MAP_SIZE));
    const std::vector<uint8_t> want = expected_map(hot);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t *>(got.data())));
    // The raw the map was found in is the sensor's dark frame of the still's window: the picture's
    // (video) window in video mode, the sensor's whole still window in photo mode.
    sh("cd '" + dir_ + "' && mcopy -o -i card.img ::hot_0.raw raw.bin", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(read_file(dir_ + "/raw.bin").size(), av ? size_t(PIC_W) * PIC_H * 2 : size_t(FULL_W) * FULL_H * 2);
    // Before: the hot pixels show in the dark picture; after the map is saved, none.
    const auto l = shows(err);
    ASSERT_EQ(l.size(), 2u) << err;
    EXPECT_GT(l[0].first, 0);
    EXPECT_FALSE(l[0].second);
    EXPECT_EQ(l[1].first, 0);
    EXPECT_TRUE(l[1].second);
}

TEST_F(FpnSim, TheLiveBadpixelInPhotoModeFindsTheSensorsHotPixelsInAStill) { live_badpixel("@sim key lock tap\n@sim wait 5s\n", false); }

// In video mode the still comes from the AV recorder's preview: its raw goes through the AV
// pipe's raw functions as the photo pipe's does.
TEST_F(FpnSim, TheLiveBadpixelInVideoModeFindsTheSensorsHotPixelsInAnAvStill) { live_badpixel("", true); }
