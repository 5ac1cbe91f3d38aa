// The VIN sequences: invalid -> changed -> valid, plain and parallel, in the order the component
// sends its commands to the sensor-image manager, the zoom and stabilisation components, 3A and
// exposure, the FPN and vignette operations and the warp.
#include "img_fixture.h"

using namespace imgtest;

namespace {

// One expected call: the component it goes to and the command. Arguments are not compared, so
// tests that care about them look into the trace themselves.
struct step {
    const char *who;
    UW cmd;
};

// Each step is found in the trace after the one before it.
void expect_in_order(const img_fakes &fk, const std::vector<step> &steps, size_t from = 0)
{
    // Callers pass the trace length taken before their command as the start, so that calls from an
    // earlier phase cannot satisfy a step.
    size_t at = from;
    for (const step &s : steps) {
        const int i = fk.index_of(s.who, s.cmd, at);
        // A failed ASSERT leaves just this helper. The callers wrap it in ASSERT_NO_FATAL_FAILURE
        // so that the test stops as well. Without the ASSERT a negative index would be turned into
        // a huge start position below.
        ASSERT_GE(i, 0) << s.who << " 0x" << std::hex << s.cmd << " missing or out of order";
        // Going one past the match makes a repeated step need a second call, as with
        // AAA_CHANNEL_SETUP, listed twice running for an invalid VIN. Other calls may lie between
        // two steps.
        at = size_t(i) + 1;
    }
}

const std::vector<step> invalid_steps = {
    {"eis", 0x11004}, {"3a", img_fakes::AAA_VIN_INVALID}, {"dzoom", 0x1000c}, {"dzoom", 0x10010},
    {"simg", 0xb6001093}, {"simg", 0xb6001057}, {"simg", 0xb6001092}, {"3A control", 0xc5001053},
    {"simg", 0xb6001147}, {"simg", 0xb6001152}, {"3a", img_fakes::AAA_CHANNEL_SETUP},
    {"3a", img_fakes::AAA_CHANNEL_SETUP}, {"rec", 0xba001105},
};
// The head of a VIN change (steps 1 to 5), in the caller or the task; the sensor information
// goes to 3A (0xb6001024) unless the mode argument is 1.
const std::vector<step> changed_head = {
    {"simg", 0xb6001010}, {"simg", 0xb6001024}, {"3a", img_fakes::AAA_LENS_RATE}, {"adjustment tables", 0xc5001e25},
    {"simg", 0xb600108d}, {"simg", 0xb6001445}, {"simg", 0xb6001070}, {"simg", 0xb600108d}, {"simg", 0xb6001445},
    {"simg", 0xb6001073}, {"simg", 0xb6001072},
};
// Equal to changed_head except for 0xb6001024, which is left out. Since expect_in_order()
// tolerates extra calls, the test that uses this list checks the absence separately.
const std::vector<step> changed_head_p1 = {
    {"simg", 0xb6001010}, {"3a", img_fakes::AAA_LENS_RATE}, {"adjustment tables", 0xc5001e25},
    {"simg", 0xb600108d}, {"simg", 0xb6001445}, {"simg", 0xb6001070}, {"simg", 0xb600108d}, {"simg", 0xb6001445},
    {"simg", 0xb6001073}, {"simg", 0xb6001072},
};
// Follows the exposure in the plain change. The warp 0xb6001435 comes directly before the zoom
// command 0x10009, which depends on its result.
const std::vector<step> changed_tail = {
    {"FPN", 0xc5001070}, {"vignette", 0xc5001071}, {"simg", 0xb6001435}, {"dzoom", 0x10009},
    {"simg", 0xb6001037}, {"simg", 0xb600104f}, {"simg", 0xb6001039}, {"simg", 0xb6001038},
};
// Here 0xb6001024 sends the sensor information again, between the adjustment control and the
// vignette.
const std::vector<step> valid_steps = {
    {"3a", img_fakes::AAA_VIN_VALID_PREP}, {"adjustment control", 0xc5001061}, {"simg", 0xb6001024},
    {"vignette", 0xc5001071}, {"3a", img_fakes::AAA_VIN_VALID}, {"eis", 0x11004},
};

}  // namespace

TEST_F(Img, VinSequenceInvalidChangedValid)
{
    run([this] {
        const img_vin_status st{1920, 1080, 30000, 1001, 0, 0, 3, 0};
        // Set before the first command, since the change reads the sensor status from this answer.
        fk.answer("simg", 0xb6001010, 0, &st, sizeof st);
        EXPECT_EQ(img_algo_func(IMG_CMD_VIN_INVALID, 0, 0), 0);
        ASSERT_NO_FATAL_FAILURE(expect_in_order(fk, invalid_steps));
        // The stabilisation, 3A and zoom components have already been called for the invalid VIN,
        // so the search for the change has to start behind those calls.
        const size_t changed_at = fk.trace.size();
        EXPECT_EQ(img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0), 0);
        ASSERT_NO_FATAL_FAILURE(expect_in_order(fk, changed_head, changed_at));
        // Stabilisation, then exposure, then the tail.
        const int eis = fk.index_of("eis", 0x11007, changed_at);
        const int reset = fk.index_of("3a", img_fakes::AAA_EXP_RESET, changed_at);
        const int send = fk.index_of("3a", img_fakes::AAA_EXP_SEND, changed_at);
        const int fpn = fk.index_of("FPN", 0xc5001070, changed_at);
        // A missing call has a negative index and breaks the chain: with reset at -1, eis < reset
        // is false. Index 0 is out of the question for eis, as the invalid sequence fills the
        // trace first.
        EXPECT_TRUE(eis > 0 && eis < reset && reset < send && send < fpn);
        ASSERT_NO_FATAL_FAILURE(expect_in_order(fk, changed_tail, size_t(send)));
        // The very first 3A call resets the tables, ahead of the AAA_VIN_INVALID step found
        // earlier.
        EXPECT_EQ(fk.calls_of("3a")[0].cmd, UW(img_fakes::AAA_RESET_TABLES));
        const auto lens = fk.count("3a", img_fakes::AAA_LENS_RATE);
        EXPECT_EQ(lens, 1u);
        // 30000 / 1001 is 29.97, so the rate is rounded to the nearest whole number; cutting it
        // off would give 29.
        EXPECT_EQ(fk.trace[fk.index_of("3a", img_fakes::AAA_LENS_RATE)].p1, 30u) << "30000/1001 gives 30 fps";
        const size_t valid_at = fk.trace.size();
        EXPECT_EQ(img_algo_func(IMG_CMD_VIN_VALID, 0, 0), 0);
        ASSERT_NO_FATAL_FAILURE(expect_in_order(fk, valid_steps, valid_at));
        img_ia_state s{};
        img_ia_state_get(&s);
        // Both valid words have to be set once the last of the three commands has run.
        EXPECT_EQ(s.aaa_valid, 1);
        EXPECT_EQ(s.vin_valid, 1);
    });
}

TEST_F(Img, FailingWarpSkipsTheZoomAndFailsTheChange)
{
    run([this] {
        // Makes the warp command fail with -3. The caller of the change sees -1, and the original
        // code appears in the log alone.
        fk.answer("simg", 0xb6001435, -3);
        const size_t at = fk.trace.size();
        EXPECT_EQ(img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0), -1);
        EXPECT_TRUE(printed("Cannot set warp info. r -3"));
        // A negative index means that the call is absent. In a change that succeeds, this zoom
        // command comes right after the warp.
        EXPECT_LT(fk.index_of("dzoom", 0x10009, at), 0);
        EXPECT_GE(fk.index_of("simg", 0xb6001038, at), 0) << "the sequence goes on";
    });
}

TEST_F(Img, ParallelVinChangeRunsInTheTask)
{
    run([this] {
        img_algo_func(IMG_CMD_VIN_INVALID, 0, 0);
        // The first field is the parallel field, and it also serves as the mode argument of the
        // head.
        const img_vin_change_rec rec{1};
        const size_t at = fk.trace.size();
        // ASSERT, because the command below waits for the task that this post sets going.
        ASSERT_EQ(img_algo_post_vin_changed(&rec), 0);
        // With a change posted, the command does not run the head itself. It waits for the task to
        // finish and then does the remaining part, the exposure.
        EXPECT_EQ(img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0), 0);
        EXPECT_TRUE(printed("IA.vin_changed_parallel"));
        EXPECT_TRUE(printed("~IA_VIN_CHANGED_PARALLEL_FINISH"));
        ASSERT_NO_FATAL_FAILURE(expect_in_order(fk, changed_head_p1, at));
        EXPECT_LT(fk.index_of("simg", 0xb6001024, at), 0) << "the recorder's parallel field 1 skips the 3A information";
        ASSERT_NO_FATAL_FAILURE(expect_in_order(fk, changed_tail, at));
        // 0xb6001090 is a call from the task's run and serves as the mark that the exposure has to
        // follow.
        const int done = fk.index_of("simg", 0xb6001090, at);
        const int send = fk.index_of("3a", img_fakes::AAA_EXP_SEND, at);
        EXPECT_TRUE(done >= 0 && send > done) << "the command sends the exposure after the task's run";
        // No task run: the wait gives up after 30 ms of virtual time.
        const UW t0 = ms();
        // Nothing has been posted since the last run, so the finish the command waits for does not
        // come. The first command must have used up the earlier one, or this one would return at
        // once.
        EXPECT_EQ(img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0), -1);
        EXPECT_EQ(ms() - t0, 30u);
        EXPECT_TRUE(printed("img_ia wait flag failed ErrorCode: -50 80"));
    });
}
