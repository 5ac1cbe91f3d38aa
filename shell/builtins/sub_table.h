// Built-in commands that carry a table of sub-commands: the first argument picks the entry,
// which gets the rest of the line; without one, or with a word the table does not hold, the
// command's header line and the entries' names are printed and the result is -1.
#pragma once

#include <string.h>

#include "shell/zelqsh.h"

namespace zqsub {

struct entry {
    const char *name;
    int (*fn)(zelqsh_env *env, int argc, char **argv);
};

template <size_t N>
int dispatch(zelqsh_env *env, int argc, char **argv, const char *header, const entry (&table)[N])
{
    if (argc >= 2)
        for (const entry &e : table)
            if (strcmp(argv[1], e.name) == 0) return e.fn(env, argc - 1, argv + 1);
    zelqsh_printf(env, "%s", header);
    for (const entry &e : table) zelqsh_printf(env, "\t%s\n", e.name);
    return -1;
}

// The driver tests' target tables: the same, but a word the table does not hold gives -2.
template <size_t N>
int dispatch_targets(zelqsh_env *env, int argc, char **argv, const char *header, const entry (&table)[N])
{
    const int r = argc < 2 ? -1 : -2;
    if (argc >= 2)
        for (const entry &e : table)
            if (strcmp(argv[1], e.name) == 0) return e.fn(env, argc - 1, argv + 1);
    zelqsh_printf(env, "%s", header);
    for (const entry &e : table) zelqsh_printf(env, "\t%s\n", e.name);
    return r;
}

}  // namespace zqsub
