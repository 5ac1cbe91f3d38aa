// echo, true, false and help.
#include <string.h>

#include "builtins.h"

extern "C" {

int cmd_echo(zelqsh_env *env, int argc, char **argv)
{
    // Word by word: the text is never a format, and a long line is never cut.
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            zelqsh_write(env, " ", 1);
        zelqsh_write(env, argv[i], static_cast<int>(strlen(argv[i])));
    }
    zelqsh_write(env, "\n", 1);
    return 0;
}

int cmd_true(zelqsh_env *, int, char **) { return 0; }
int cmd_false(zelqsh_env *, int, char **) { return -1; }

int cmd_help(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "supported built-in commands:\n");
    int n = 0;
    for (zelqsh_cmd *c = zelqsh_cmd_list(); c != nullptr && c->magic == ZELQSH_CMD_MAGIC; c = c->next) {
        zelqsh_printf(env, "\t%s%s", c->name, strlen(c->name) < 8 ? "\t" : "");
        if (++n % 4 == 0)
            zelqsh_printf(env, "\n");
    }
    zelqsh_printf(env, "\n");
    return 0;
}

}  // extern "C"
