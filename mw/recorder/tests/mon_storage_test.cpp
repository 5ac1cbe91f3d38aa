// The storage monitor on a FAT32 card image: the warning at the reserve's edge, once, and again
// only after the recorder acknowledged it; a drive it cannot read never warns.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "log_text.h"
#include "mon_fake.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

using namespace rectest;

namespace {

class RecStorageMon : public cardtest::Card {};

TEST_F(RecStorageMon, ExactlyReservePlusUnsavedDoesNotWarnOneKbLessWarnsOnceUntilAcknowledged)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    UW free_kb = 0;
    std::vector<size_t> warnings;   // 0xba00001a posted so far, after each check
    bool line = false, figures = false;
    run_card(img, [&] {
        mon_up();
        mw_set_active_slot(3);
        free_kb = fs_get_free_space_kb('D');
        ASSERT_GT(free_kb, 20000u);
        mon_impl &m = mon_impl::get();
        const UW u1 = 3u << 20, u2 = 100u << 10, async = 2u << 20;   // 3 MB + 100 KB + 2 MB unsaved
        m.results[REC_CMD_UNSAVED_VIDEO] = static_cast<int>(u1);
        m.results[REC_CMD_UNSAVED_SOUND] = static_cast<int>(u2);
        m.results[REC_CMD_UNSAVED_ASYNC] = static_cast<int>(async);
        const UW unsaved_kb = (u1 + u2 + async) >> 10;
        const UW reserve_kb = free_kb - unsaved_kb;   // R + 10240
        m.results[REC_CMD_RESERVED_KB] = static_cast<int>(reserve_kb - REC_STORAGE_RESERVE_EXTRA_KB);
        testsupport::msg_recorder &msgs = testsupport::msg_recorder::get();
        const auto check = [&] {
            rec_storage_mon_check();
            dly_tsk(5);   // the Message Manager delivers
            warnings.push_back(msgs.count(HMSG_STORAGE_FULL));
        };
        rec_storage_mon_init();
        check();   // exactly at the edge: no warning
        m.results[REC_CMD_RESERVED_KB]++;   // one KB short
        check();   // warns
        check();   // outstanding: no second warning
        line = logtext::printed("STORAGE_MON: The memory space is running out!");
        figures = logtext::printed("Freespace: " + std::to_string(free_kb) + ", Reservspace: " +
                                   std::to_string(reserve_kb + 1) + ", Asyncunsaved: 2048, Unsaved: 3172");
        m.results[REC_CMD_STORAGE_WARN_ACK] = 1;
        check();   // acknowledged: may warn again (nothing posted yet)
        m.results[REC_CMD_STORAGE_WARN_ACK] = 0;
        check();   // warns again
        mw_set_active_slot(-1);   // no drive: free space 0 never warns
        rec_storage_mon_init();
        check();
    });
    EXPECT_EQ(warnings, (std::vector<size_t>{0, 1, 1, 1, 2, 2}));
    EXPECT_TRUE(line);
    EXPECT_TRUE(figures);
}

}  // namespace
