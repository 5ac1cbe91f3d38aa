// The firmware as shipped: the agent's tasks get no stacks and the debug channel stays empty, so
// nothing of the host link can be reached; the standard streams find no memory either.
#include <gtest/gtest.h>

#include <string>

#include <core/os.h>
#include <host/boot.h>

#include "agent/console.h"
#include "agent/link.h"
#include "agent/msg.h"

TEST(AgentProduct, NoAgentTaskAndNoTransport) {
    host_boot::startup_options o;
    const host_boot::startup_result r = host_boot::host_boot_run_startup(o);
    ASSERT_TRUE(r.main_task_ended);
    // abs_cre_tsk names every task it creates; none of the five came into being.
    for (ID id = 1; id <= TASK_NAME_SLOTS; id++)
        EXPECT_NE(std::string(task_name_get(id)), "abs_prktask") << "task " << id;
    // No service port exists, the channel is the empty one, the console is closed.
    for (UW port : {1u, 2u, 4u})
        EXPECT_EQ(msg_port_find(port, nullptr), 0u) << port;
    EXPECT_EQ(link_channel_get(), &link_channel_none);
    EXPECT_EQ(vtty_console_connected(), 0);
}
