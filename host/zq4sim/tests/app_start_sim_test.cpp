// The application's start-up on the simulated camera with a card: the stream back-ends and the
// DCF engine are registered before the DCF configuration of the main function asks for them.
#include <gtest/gtest.h>

#include <string>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::sh;

class SimAppStart : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("appstart"));
        int st = -1;
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

// Without a DCF engine behind the DMF entry the configuration record cannot be read ("DCF
// instance does not exist"); with it, the main function's get and set of the record are answered.
// No stream type the start-up registers is reported missing.
TEST_F(SimAppStart, DcfEngineAndStreamsAnswerAfterBoot) {
    const std::string out = run("@sim wait 2s\n");
    ASSERT_NE(out.find("Application inititialization starts"), std::string::npos) << out;
    ASSERT_NE(out.find("========== MEMORY POOL STATISTICS ========="), std::string::npos) << out;
    EXPECT_EQ(count(out, "DCF instance does not exist"), 0u) << out;
    EXPECT_EQ(count(out, "Fail to app_dmf_get_dcf_config"), 0u) << out;
    EXPECT_EQ(count(out, "Fail to MW_DMF_GET_CONFIG"), 0u) << out;
    EXPECT_EQ(count(out, "Fail to MW_DMF_SET_CONFIG"), 0u) << out;
    EXPECT_EQ(count(out, "was not registered successfully"), 0u) << out;
}

}  // namespace
