// The whole firmware boots with the real Message Manager: its task runs, the host control
// manager's listener is registered and the application queue exists.
#include <gtest/gtest.h>

#include <string>

#include <app3/app.h>
#include <core/os.h>
#include <host/boot.h>
#include <mwsys/msgmgr.h>

TEST(MsgMgrBoot, StartUpStartsTheManagerAndTheApplicationListener) {
    host_boot::startup_options o;
    o.boot.cmdline = "";
    const host_boot::startup_result r = host_boot::host_boot_run_startup(o);
    ASSERT_TRUE(r.main_task_ended);
    bool named = false;
    for (ID t = 1; t <= TASK_NAME_SLOTS; t++)
        named = named || std::string(task_name_get(t)) == "Message Manager";
    EXPECT_TRUE(named);
    ASSERT_EQ(mw_msgmgr_listener_count(), 1u);
    const mw_msgmgr_listener *l = mw_msgmgr_listener_get(0);
    EXPECT_EQ(l->version, 2);
    EXPECT_EQ(l->group, 0xff);
    EXPECT_EQ(l->sub_mask, MSGMGR_SUB_ANY);
    EXPECT_EQ(l->callback2, app_msgq_send);
    EXPECT_GT(hcm.msgq, 0);
    EXPECT_EQ(G_mq_mem.count, 0);
}
