// "t": the test sub-commands that drivers and middleware register at start.
#include <string.h>

#include <core/util.h>

#include "builtins.h"

namespace {

// The system core keeps its list newest first; "t" shows the sub-commands in the order they
// were registered, so the walk prints on the way back. It stops at a record without the magic.
void list_oldest_first(zelqsh_env *env, const test_cmd *c)
{
    if (c == nullptr || c->magic != TEST_CMD_MAGIC)
        return;
    list_oldest_first(env, c->next);
    zelqsh_printf(env, "\t%s\n", c->name);
}

}  // namespace

extern "C" int cmd_t(zelqsh_env *env, int argc, char **argv)
{
    test_cmd *head = test_cmd_list();
    if (argc == 1)
        zelqsh_printf(env, "supported test commands:\n");
    // The list begins with the built-in "help" record, which the system core does not carry:
    // it is answered here. A list holding nothing else is neither listed nor searched.
    const bool any = head != nullptr && head->magic == TEST_CMD_MAGIC;
    if (any) {
        if (argc == 1) {
            zelqsh_printf(env, "\t%s\n", "help");
        } else if (strcmp(argv[1], "help") == 0) {
            zelqsh_printf(env, "The 't' command is a collection of unit tests.\n");
            return 0;
        }
        if (argc == 1)
            list_oldest_first(env, head);
        for (test_cmd *c = head; argc > 1 && c != nullptr && c->magic == TEST_CMD_MAGIC; c = c->next)
            if (strcmp(argv[1], c->name) == 0)
                return c->handler(env, argc - 1, argv + 1);
    }
    if (argc > 1)
        zelqsh_printf(env, "%s: test command not found!\n", argv[1]);
    return 0;
}
