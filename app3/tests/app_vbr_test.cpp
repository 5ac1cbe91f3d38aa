// The VBR calibration files and the HDR pass dump on a card image (D:, storage 3): the rate
// lines and the header as mtools reads them, the classification's edges, the bisection and the
// sweep, the averaging over the first pass (short and malformed lines refused), a clip of no
// length skipped, and the six dump files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "card_drive.h"
#include "log_text.h"

#include "app3/app_format.h"
#include "app3/app_video.h"
#include "app3/app_vbr.h"

namespace {

// Runs the VBR calibration steps and the HDR pass dump against a card image, with storage, clip,
// sensor and recorder calls answered by the __wrap_ functions. The g_ variables join the two
// sides: a test sets the clip to be measured, and the wraps record the requests they get. The code
// under test runs inside with_card(), and the files it wrote are read back with mtype() after that
// call returns. tuning() gives a test a fresh search or sweep, while calls within one test build
// on the state left by the one before.
struct clip {
    uint64_t size = 0;
    UW ms = 0;
    int dmf = 0;
} g_clip;
std::vector<std::pair<UW, UW>> g_simg;   // (cmd, p1)
std::vector<std::vector<UW>> g_dump;     // the words of each HDR dump request
// Handed out by the sensor wrap, so the expected dump sizes are 4 lines times the pitch. SetUp()
// does not restore it, so a test that changes it must put it back.
UW g_hdr_height = 4;

}  // namespace

// The GNU linker sends calls here only when the program is linked with --wrap for this symbol.
// extern "C" keeps the name in the plain form that option expects.
extern "C" int __wrap_app_sys_get_storage(void) { return 3; }
extern "C" int __wrap_app_dmf_get_cur_file(UW, char *buf, UW size)
{
    // The path is filled in even when g_clip.dmf reports a failure, so a caller has to go by the
    // return value.
    snprintf(buf, size, "D:\\DCIM\\100MEDIA\\ABCD0001.MP4");
    return g_clip.dmf;
}
extern "C" int __wrap_app_format_get_media_info2(const char *, UB info[APP_MEDIA_INFO_BYTES])
{
    memset(info, 0, APP_MEDIA_INFO_BYTES);
    // The size takes 8 bytes from offset 8 and the length in ms 4 bytes from offset 24. These
    // offsets must match what the measuring code reads, and the rest stays zero.
    memcpy(info + 8, &g_clip.size, 8);
    memcpy(info + 24, &g_clip.ms, 4);
    return 0;
}
extern "C" int __wrap_VQP_sensor_img_cmd(UW cmd, UW p1, UW p2)
{
    g_simg.push_back({cmd, p1});
    // Done for any command, so p2 must be the address of at least four writable bytes.
    memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(p2)), &g_hdr_height, 4);
    return 0;
}
extern "C" int __wrap_VQP_recorder_cmd(UW cmd, UW, UW arg)
{
    if (cmd == 0xba001138u) {
        const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(arg));
        // Thirteen words are copied out: word 0 is the argument of the dump, 1 to 6 are buffer
        // addresses, 7 to 12 their sizes in bytes.
        g_dump.emplace_back(w, w + 13);
        // Buffer 0 is filled with 'a', buffer 5 with 'f', so a file written from the wrong buffer
        // shows the wrong letter.
        for (int i = 0; i < 6; i++)   // the recorder fills each buffer
            memset(reinterpret_cast<void *>(static_cast<uintptr_t>(w[1 + i])), 'a' + i, w[7 + i]);
    }
    return 0;
}

namespace {

class Vbr : public cardtest::CardDrive {
protected:
    void SetUp() override
    {
        CardDrive::SetUp();
        make_card("-F 16", 16 * 1024);
        // These globals outlive a test, so a clip or a recorded request would otherwise leak into
        // the next one.
        g_clip = clip{};
        g_simg.clear();
        g_dump.clear();
    }
    static void tuning(UB mode, UB low, UB high, float target, float tol)
    {
        // The resets come first, so that they cannot wipe the values set below.
        app_video_tuning_reset(0);
        app_vbr_reset();
        video_tuning_setting.tuning_mode = mode;
        video_tuning_setting.low_point = low;
        video_tuning_setting.high_point = high;
        video_tuning_setting.target_rate = target;
        video_tuning_setting.tolerance = tol;
    }
};

// 27 bytes with the line end, the same as a rate line, so the file consists of records of one
// length.
const std::string header = "calibration     avg brate\r\n";
// Four blanks, three digits, ten blanks, six characters of rate, two blanks and the line end make
// 27. A point of four digits would make 3 - size() wrap around and the string constructor throw.
std::string line(int point, const char *rate) { return "    " + std::string(3 - std::to_string(point).size(), '0') + std::to_string(point) + "          " + rate + "  \r\n"; }

TEST_F(Vbr, LinesHeaderAndMeasuredClips)
{
    with_card([] {
        tuning(2, 10, 20, 8.0f, 0.5f);
        EXPECT_EQ(app_vbr_write_line(APP_VBR_FIRST, 0.0f), 0);   // the header
        video_tuning_setting.point = 7;
        // Written with three decimals and rounded: 12.3456 becomes 12.346.
        EXPECT_EQ(app_vbr_write_line(APP_VBR_FIRST, 12.3456f), 0);
        video_tuning_setting.point = 12;
        // 10000000 bytes x 8 bits over 10000 ms is 8000 bits per ms, that is 8 Mbit/s.
        g_clip.size = 10000000, g_clip.ms = 10000;   // 8 Mbit/s
        EXPECT_EQ(app_vbr_measure(), 0);
        EXPECT_FLOAT_EQ(app_vbr_state.last_rate, 8.0f);
        g_clip.ms = 0;                                 // no length: skipped, nothing written
        EXPECT_EQ(app_vbr_measure(), -1);
        video_tuning_setting.tuning_mode = 1;          // the range pass
        // Twice the length for the same size halves the rate to 4. The point is still 12, and mode
        // 1 sends the line to the range file.
        g_clip.ms = 20000;
        EXPECT_EQ(app_vbr_measure(), 0);
        EXPECT_EQ(app_vbr_write_line(3, 1.0f), -1);
    });
    EXPECT_EQ(mtype("VBR_BRATE.TXT"), header + line(7, "12.346") + line(12, "08.000"));
    // No header here: it is written by a call of its own, which this test makes for the first file
    // alone. The refused selector 3 left no line either.
    EXPECT_EQ(mtype("VBR_RANGE_BRATE.TXT"), line(12, "04.000"));
    EXPECT_EQ(header.size(), 27u);
    EXPECT_EQ(line(7, "12.346").size(), 27u);
}

TEST_F(Vbr, ClassifyEdgesAndSearchStates)
{
    with_card([] {
        struct row {
            float rate;
            int result;
        };
        // target 8, tolerance 0.5
        const row rows[] = {{7.49f, 0}, {7.5f, 1}, {7.99f, 1}, {8.0f, 2}, {8.5f, 2}, {8.5001f, 3}};
        // Below 7.5 is 0, from 7.5 up to but not including 8 is 1, from 8 to 8.5 inclusive is 2,
        // above that 3. Set up again per row, because classifying also moves the search state.
        for (const row &r : rows) {
            tuning(1, 0, 255, 8.0f, 0.5f);
            app_vbr_state.last_rate = r.rate;
            EXPECT_EQ(app_vbr_classify(), r.result) << r.rate;
            EXPECT_EQ(video_tuning_setting.last_result, r.result);
        }
        // the high search: 0 -> 1, 1 finds it; then the low search: 2 finds it
        tuning(1, 0, 255, 8.0f, 0.5f);
        video_tuning_setting.point = 40;
        app_vbr_state.last_rate = 7.0f;
        app_vbr_classify();
        // The upper four bits hold the state of the high search, the lower four that of the low
        // search. A rate of 7.0 is result 0 and puts the high search into state 1.
        EXPECT_EQ(video_tuning_setting.search_state, 0x10);
        app_vbr_state.last_rate = 7.7f;
        app_vbr_classify();
        // 7.7 is result 1, which ends the high search: its half becomes 3 and the current point 40
        // is taken as the high point.
        EXPECT_EQ(video_tuning_setting.search_state, 0x30);
        EXPECT_EQ(video_tuning_setting.high_point, 40);
        EXPECT_TRUE(logtext::printed("HIGH POINT DONE, point = 40"));
        video_tuning_setting.point = 30;
        app_vbr_state.last_rate = 9.0f;
        app_vbr_classify();
        // With the upper half at 3 the results now steer the low search: 9.0 is result 3 and gives
        // state 2. 8.2 is then result 2 and ends it at point 30.
        EXPECT_EQ(video_tuning_setting.search_state, 0x32);
        app_vbr_state.last_rate = 8.2f;
        app_vbr_classify();
        EXPECT_EQ(video_tuning_setting.search_state, 0x33);
        EXPECT_EQ(video_tuning_setting.low_point, 30);
        EXPECT_TRUE(logtext::printed("LOW POINT DONE, point = 30"));
    });
}

TEST_F(Vbr, BisectionAndSweepPoints)
{
    with_card([] {
        tuning(1, 0, 100, 8.0f, 0.5f);
        ASSERT_EQ(app_vbr_next_point(), 0);   // state 0: the middle
        EXPECT_EQ(video_tuning_setting.point, 50);
        EXPECT_EQ(app_vbr_state.middle, 50);
        // The move uses the middle left by the previous call: the high point drops from 100 to 50,
        // and the next point is (0 + 50) / 2 = 25.
        video_tuning_setting.search_state = 0x10, video_tuning_setting.last_result = 0;
        ASSERT_EQ(app_vbr_next_point(), 0);   // state 1, result 0: the high point moves down
        EXPECT_EQ(video_tuning_setting.high_point, 50);
        EXPECT_EQ(video_tuning_setting.point, 25);
        // The low point rises to the last middle, 25, and the next point is (25 + 50) / 2 = 37,
        // rounded down.
        video_tuning_setting.search_state = 0x20, video_tuning_setting.last_result = 3;
        ASSERT_EQ(app_vbr_next_point(), 0);   // state 2, result 3: the low point moves up
        EXPECT_EQ(video_tuning_setting.low_point, 25);
        EXPECT_EQ(video_tuning_setting.point, 37);
        video_tuning_setting.search_state = 0x33;
        EXPECT_EQ(app_vbr_next_point(), -1);
        // An interval with no point inside ends both searches at once, so the state becomes 0x33
        // as if they had finished.
        tuning(1, 10, 11, 8.0f, 0.5f);        // nothing strictly between
        EXPECT_EQ(app_vbr_next_point(), -1);
        EXPECT_EQ(video_tuning_setting.search_state, 0x33);

        // The sweep takes in both ends. After the -1 that stops the loop its counter is back at 0,
        // ready for another sweep.
        tuning(3, 10, 12, 8.0f, 0.5f);
        std::vector<int> pts;
        while (app_vbr_next_point() == 0) pts.push_back(video_tuning_setting.point);
        EXPECT_EQ(pts, (std::vector<int>{10, 11, 12}));
        EXPECT_EQ(app_vbr_state.sweep, 0);
    });
}

TEST_F(Vbr, AveragesWithTheFirstPass)
{
    with_card([] {
        tuning(2, 10, 12, 8.0f, 0.5f);
        EXPECT_EQ(app_vbr_average(10, 4.0f), -1);   // no first pass
        EXPECT_TRUE(logtext::printed("VBR tuning file not exist"));
        app_vbr_write_line(APP_VBR_FIRST, 0.0f);
        for (int p : {10, 11, 12}) {
            video_tuning_setting.point = static_cast<UB>(p);
            // The first pass gets 6, 7 and 8 for points 10, 11 and 12. Averaged with 2.0 below
            // they give 4, 4.5 and 5.
            app_vbr_write_line(APP_VBR_FIRST, 6.0f + static_cast<float>(p - 10));
        }
        // The order matters: the rate file stays open between calls and is read on line by line
        // until the high point, 12, closes it.
        for (int p : {10, 11, 12}) EXPECT_EQ(app_vbr_average(p, 2.0f), 0) << p;
        EXPECT_EQ(app_vbr_state.rate_file, nullptr);   // closed at the high point
        // a malformed line, then a short one: -1, and the file is not read on
        ff_file *f = ff_fopen("D:\\vbr_brate.txt", "w");
        // The bad line keeps the full 27 bytes, so its rate digits alone make it malformed.
        const std::string bad = header + "    010          xx.000  \r\n" + "    011   ";
        ff_fwrite(bad.data(), 1, static_cast<UW>(bad.size()), f);
        // Closed before the average opens the same file, so that the data is on the card by then.
        ff_fclose(f);
        EXPECT_EQ(app_vbr_average(10, 2.0f), -1);
        EXPECT_EQ(app_vbr_average(11, 2.0f), -1);   // nothing open any more
        f = ff_fopen("D:\\vbr_brate.txt", "w");
        // Ten bytes where a record has 27, so the read comes up short.
        const std::string shrt = header + "    010   ";
        ff_fwrite(shrt.data(), 1, static_cast<UW>(shrt.size()), f);
        ff_fclose(f);
        EXPECT_EQ(app_vbr_average(10, 2.0f), -1);
    });
    EXPECT_EQ(mtype("VBR_BRATE_AVG.TXT"), line(10, "04.000") + line(11, "04.500") + line(12, "05.000"));
}

TEST_F(Vbr, HdrPassDumpWritesSixFiles)
{
    with_card([] {
        // mtype() looks for the dump files in the card's root, so the dump runs with that as its
        // current directory.
        ASSERT_EQ(ff_chdir("D:\\"), 0);
        EXPECT_EQ(app_video_dump_hdr_passes(0), 0);
        EXPECT_TRUE(logtext::printed("HDR window compress info : pitch=1632,height=4"));
        EXPECT_EQ(app_video_dump_hdr_passes(1), 0);
        EXPECT_TRUE(logtext::printed("HDR window uncompress info : pitch=3840,height=4"));
    });
    ASSERT_EQ(g_dump.size(), 2u);
    EXPECT_EQ(g_dump[1][0], 1u);
    // The pitch 0xf00 is 3840, so 4 lines make 15360 bytes. The last size word, 0xae40, belongs to
    // the sixth buffer, a configuration block.
    EXPECT_EQ(g_dump[1][7], 4u * 0xf00);
    EXPECT_EQ(g_dump[1][12], 0xae40u);
    EXPECT_EQ(g_simg[0], (std::pair<UW, UW>{0xb6001443u, 2}));
    // Both dumps use the same names, so the sizes are those of the second, uncompressed one.
    // Anything left of the first would break the comparison.
    const std::map<std::string, std::pair<char, size_t>> files = {
        {"A_HDR.RAW", {'a', 4 * 0xf00}}, {"A_CFA.RAW", {'b', 4 * 0xf00}}, {"B_HDR.RAW", {'c', 4 * 0xf00}},
        {"B_CFA.RAW", {'d', 4 * 0xf00}}, {"A_IDSP_CFG.BIN", {'e', 0xae40}}, {"B_IDSP_CFG.BIN", {'f', 0xae40}},
    };
    for (const auto &[name, want] : files) EXPECT_EQ(mtype(name), std::string(want.second, want.first)) << name;
}

}  // namespace
