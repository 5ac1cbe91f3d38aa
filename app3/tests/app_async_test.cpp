// The asynchronous operation manager: requests run in order in their own task and answer with
// code | 0x8000; the slots run out at 16; an unknown operation answers -1.
#include "app_fixture.h"
#include "dmf_fake.h"

using namespace apptest;

namespace {

class AppAsync : public App {};

std::vector<testsupport::mw_call> results()
{
    std::vector<testsupport::mw_call> v;
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        v.push_back({m->msg_id, m->param[0], m->param[1]});
        mq_msg_rel(m);
    }
    return v;
}

}  // namespace

TEST_F(AppAsync, SeventeenthDeletionIsRefused)
{
    run([&] {
        ASSERT_EQ(app_async_init(), 0);
        dmf_fake &dmf = dmf_fake::get();
        dmf.install({5});
        dmf.record_words[MW_DMF_DEL_FILE] = 2;
        // the manager (priority 88) runs only when the scenario waits
        for (int i = 0; i < APP_ASYNC_SLOTS; i++) EXPECT_EQ(app_async_dmf_delete(5, "D:\\NORMAL\\A.MP4"), i);
        EXPECT_EQ(app_async_dmf_delete(5, "D:\\NORMAL\\B.MP4"), -1);
        EXPECT_EQ(app_async_remove_file("D:\\X"), -1);   // every path slot is taken
        dly_tsk(50);
        const auto r = results();
        ASSERT_EQ(r.size(), static_cast<size_t>(APP_ASYNC_SLOTS));
        for (const auto &m : r) EXPECT_EQ(m, (testsupport::mw_call{0xe801800au, 0, 0}));
        ASSERT_EQ(dmf.of(MW_DMF_DEL_FILE).size(), static_cast<size_t>(APP_ASYNC_SLOTS));
        for (const dmf_call &c : dmf.of(MW_DMF_DEL_FILE)) EXPECT_EQ(c.word[0], 5u);
        // freed again
        EXPECT_EQ(app_async_dmf_delete(5, "D:\\NORMAL\\C.MP4"), 0);
        dly_tsk(10);
        results();
    });
}

TEST_F(AppAsync, ResultsOfEachKind)
{
    run([&] {
        ASSERT_EQ(app_async_init(), 0);
        dmf_fake::get().install({5});
        dmf_fake::get().results[MW_DMF_DEL_FILE] = -7;
        ASSERT_EQ(app_async_dmf_delete(5, "D:\\NORMAL\\A.MP4"), 0);
        ASSERT_EQ(app_async_req(0xe801000eu, 1, 2), 0);    // no such operation
        ASSERT_EQ(app_async_remove_file("A:\\none.txt"), 1);   // slot 0 is the deletion's
        ASSERT_EQ(app_async_calib(4), 0);                   // calibration not built
        ASSERT_EQ(app_async_card_insert(3), 0);            // no card in slot 3
        EXPECT_EQ(app_async_remove_file(""), -1);
        EXPECT_EQ(app_async_copy_file("A:\\a", nullptr), -1);
        const std::string long_path(80, 'x');
        EXPECT_EQ(app_async_remove_file(long_path.c_str()), -1);   // would not fit its slot
        dly_tsk(50);
        const std::vector<testsupport::mw_call> want = {
            {0xe801800au, static_cast<UW>(-7), 0},
            {0xe801800eu, static_cast<UW>(-1), 0},   // never ran: not reported as success
            {0xe8018007u, static_cast<UW>(-1), 0},
            {0xe801800cu, static_cast<UW>(-1), 4},
            {0xe8018003u, static_cast<UW>(-1), 3},
        };
        EXPECT_EQ(results(), want);
        EXPECT_TRUE(logged_has("[Async] Async manager ready"));
        EXPECT_TRUE(logged_has("calib_apply_sites not built"));
        EXPECT_TRUE(logged_has("[RiviZoz - Card] Card removed during card insert operation"));
    });
}
