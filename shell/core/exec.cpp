// The executor: walks a parse tree in a job, running simple commands and groups as jobs and
// deciding if, while, until and loop by the status of what ran.
#include <stdlib.h>

#include "shell/zelqsh.h"
#include "shell_internal.h"

namespace {

int exec_list(zelqsh_env *env, zelqsh_node *n, zelqsh_node *root);

// The count of a loop: the first word of the count list's first command, in decimal.
int loop_count(const zelqsh_node *list)
{
    if (list == nullptr || list->type != ZELQSH_NODE_CMD || list->argc == 0)
        return 0;
    return atoi(list->words[0]);
}

// Ctrl-C is counted by the interactive shell that watches the console; a compound command
// that sees the count move while one of its parts ran stops there.
UW ctrlc_count(const zelqsh_env *env)
{
    while (env->parent != nullptr)
        env = env->parent;
    return env->ctrlc_count;
}

int exec_node(zelqsh_env *env, zelqsh_node *n, zelqsh_node *root)
{
    if (n->type == ZELQSH_NODE_CMD)
        return zelqsh::run_simple(env, n, root, 0);
    const UW before = ctrlc_count(env);
    auto stopped = [&](int st) { return st == ZELQSH_INTERRUPTED || ctrlc_count(env) != before; };
    int st = 0;
    switch (n->type) {
    case ZELQSH_NODE_IF:
        st = exec_list(env, n->branch[0], root);
        if (stopped(st))
            return ZELQSH_INTERRUPTED;
        if (st == 0)
            st = exec_list(env, n->branch[1], root);
        else
            st = n->branch[2] != nullptr ? exec_list(env, n->branch[2], root) : 0;
        return stopped(st) ? ZELQSH_INTERRUPTED : st;
    case ZELQSH_NODE_WHILE:
    case ZELQSH_NODE_UNTIL:
        for (;;) {
            const int cond = exec_list(env, n->branch[0], root);
            if (stopped(cond))
                return ZELQSH_INTERRUPTED;
            if ((n->type == ZELQSH_NODE_WHILE) != (cond == 0))
                return st;
            st = exec_list(env, n->branch[1], root);
            if (stopped(st))
                return ZELQSH_INTERRUPTED;
        }
    case ZELQSH_NODE_LOOP: {
        const int count = loop_count(n->branch[0]);
        for (int i = 0; i < count; i++) {
            st = exec_list(env, n->branch[1], root);
            if (stopped(st))
                return ZELQSH_INTERRUPTED;
        }
        return st;
    }
    default:
        return -1;
    }
}

int exec_list(zelqsh_env *env, zelqsh_node *n, zelqsh_node *root)
{
    int st = 0;
    for (; n != nullptr; n = n->next) {
        st = exec_node(env, n, root);
        env->status = st;
    }
    return st;
}

}  // namespace

extern "C" int zelqsh_exec(zelqsh_env *env, zelqsh_node *tree)
{
    if (env == nullptr || tree == nullptr)
        return -1;
    const int st = exec_list(env, tree, env->tree != nullptr ? env->tree : tree);
    env->status = st;
    if (env->io.out_flags & ZELQSH_IO_CONSOLE)
        zelqsh_flush(env);
    return st;
}
