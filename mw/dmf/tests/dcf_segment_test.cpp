// The guarded part count: split parts are counted only for a file whose format the format
// framework says can hold them. The framework's answer is played by the test (--wrap).

#include "dcf_engine_fixture.h"
#include "mw/format.h"

using namespace dcfeng;

namespace {

int g_answer;        // what the framework writes into the answer word
int g_result;        // what it returns
std::string g_path;  // the path it was asked about

}  // namespace

extern "C" int __real_VQP_format_cmd(uint32_t cmd, uint32_t p1, uint32_t p2);
extern "C" int __wrap_VQP_format_cmd(uint32_t cmd, uint32_t p1, uint32_t p2)
{
    if (cmd != MW_FORMAT_PROBE || g_answer < 0)
        return __real_VQP_format_cmd(cmd, p1, p2);
    g_path = reinterpret_cast<const char *>(p2);
    if (g_result >= 0)
        *reinterpret_cast<uint32_t *>(p1) = (uint32_t)g_answer;
    return g_result;
}

namespace {

TEST_F(Engine, GuardedPartCountAsksTheFormatFramework)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZE010001.MP4", 10},
                            {"100ZELIV/ZE020001.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        const char *clip = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4";
        const struct { int answer; int result; int parts; } cases[] = {
            {1, 0, 3},    // a format with parts: counted on the card
            {0, 0, 1},    // no module accepts the file
            {2, 0, 1},    // another kind of answer
            {1, -1, 1},   // the framework refuses
            {-1, 0, 1},   // the framework as built: no module registered
        };
        for (auto c : cases) {
            g_answer = c.answer;
            g_result = c.result;
            g_path.clear();
            EXPECT_EQ(dcf_get_segment_num_checked(2, clip), c.parts) << c.answer << "/" << c.result;
            if (c.answer >= 0) {
                EXPECT_EQ(g_path, clip);
            }
        }
        g_answer = 1;
        g_result = 0;
        EXPECT_EQ(dcf_get_segment_num_checked(2, "E:\\DCIM\\100ZELIV\\ZELI0001.MP4"), -1);
    });
}

}  // namespace
