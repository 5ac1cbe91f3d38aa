// zq-adas as a user runs it: a raw luma sequence and a GPS file in, one CSV line per frame out,
// and clear refusals of what it cannot take.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"

#include "adas_fixture.h"

using namespace adastest;

namespace {

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

TEST(AdasTool, OneCsvLinePerFrameOfASequence) {
    testsupport::temp_dir dir("zq-adas-");
    road_scene s;
    std::vector<uint8_t> frame(size_t(s.width) * size_t(s.height));
    {
        std::ofstream seq(dir.path() + "/seq.y", std::ios::binary);
        for (int i = 0; i < 12; i++) {
            s.render(uint32_t(i) * 33, frame.data(), s.width);
            seq.write(reinterpret_cast<const char *>(frame.data()), std::streamsize(frame.size()));
        }
        std::ofstream gps(dir.path() + "/gps.txt");
        gps << "# time speed heading\n0 29.9 10\n200 60 12\n";
    }
    const std::string tool = ZQ4_ZQ_ADAS;
    const auto [rc, out] = testsupport::tool_output(tool + " --size 432x240 --scene 80,40,50 --gps " + dir.path() +
                                                     "/gps.txt " + dir.path() + "/seq.y 2>&1");
    ASSERT_EQ(rc, 0) << out;
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 13u) << out;
    EXPECT_EQ(lines[0].rfind("frame,time_ms,result,ldw_event,fcw_event,scene_valid,", 0), 0u) << lines[0];
    for (size_t i = 1; i < lines.size(); i++) {
        const std::vector<std::string> f = fields_of(lines[i]);
        ASSERT_EQ(f.size(), 22u) << lines[i];
        EXPECT_EQ(f[0], std::to_string(i - 1));
        EXPECT_EQ(f[1], std::to_string((i - 1) * 33));
        EXPECT_EQ(f[2], "0");
        EXPECT_EQ(f[5], "1");   // the scene given by hand
        EXPECT_EQ(f[6], "80.00");
        EXPECT_EQ(f[7], "40.00");
        EXPECT_EQ(f[8], "50.00");
    }

    struct refusal {
        std::string args;
        int rc;
        const char *says;
    } const refusals[] = {
        {"--size 640x100 " + dir.path() + "/seq.y", 1, "ivAdas_Init gives 4"},
        {"--size 432x240 --scene 80,79,50 " + dir.path() + "/seq.y", 1, "the scene is refused (2)"},
        {"--size 432x240 " + dir.path() + "/none.y", 2, "cannot open"},
        {"--size 432x240 --gps " + dir.path() + "/seq.y " + dir.path() + "/seq.y", 2, "want TIME_MS SPEED_KMH HEADING_DEG"},
        {"--size 432x240 --bogus " + dir.path() + "/seq.y", 2, "unknown option --bogus"},
        {dir.path() + "/seq.y", 2, "a sequence and --size are needed"},
    };
    for (const refusal &r : refusals) {
        const auto [code, text] = testsupport::tool_output(tool + " " + r.args + " 2>&1 >/dev/null");
        EXPECT_EQ(WEXITSTATUS(code), r.rc) << r.args << "\n" << text;
        EXPECT_NE(text.find(r.says), std::string::npos) << r.args << "\n" << text;
    }
}

}  // namespace
