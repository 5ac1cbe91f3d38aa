// The sub-commands of the shell's "t" command: the records built into the image, then the ones
// registered at run time (newest first), ending at the anchor, which has no magic.
#include <string.h>

#include "core/heap.h"
#include "core/util.h"
#include "core_lock.h"

namespace {

// Sub-commands built into the image; the table ends at the first record without the magic.
test_cmd g_static_cmds[] = {
    {0, nullptr, nullptr, nullptr},
};

test_cmd g_anchor = {0, nullptr, nullptr, nullptr};
// Zero-initialised, so that every start (which clears that area) begins with an empty chain: a
// pointer kept in initialised data would survive a restart and lead into the old heap.
test_cmd *g_newest_rec;
test_cmd *g_last_static;

test_cmd *newest() { return g_newest_rec ? g_newest_rec : &g_anchor; }

}  // namespace

extern "C" {

void test_cmd_link_static(void) {
    core::cpu_lock l = core::cpu_lock_enter();
    test_cmd *last = nullptr;
    for (test_cmd *c = g_static_cmds; c->magic == TEST_CMD_MAGIC; c++) {
        c->next = c + 1;
        last = c;
    }
    // Sub-commands registered before the static ones were linked stay reachable.
    if (last && g_newest_rec)
        last->next = g_newest_rec;
    g_last_static = last;
    core::cpu_lock_leave(l);
}

int test_cmd_register(const char *name, test_cmd_fn handler) {
    if (!name)
        return -1;
    if (!handler)
        return -2;
    test_cmd *rec = static_cast<test_cmd *>(fw_malloc(sizeof(test_cmd)));
    if (!rec)
        return -3;
    size_t n = strlen(name) + 1;
    char *copy = static_cast<char *>(fw_malloc(n));
    if (!copy) {
        fw_free(rec);
        return -3;
    }
    memcpy(copy, name, n);
    rec->magic = TEST_CMD_MAGIC;
    rec->name = copy;
    rec->handler = handler;

    core::cpu_lock l = core::cpu_lock_enter();
    rec->next = newest();
    if (!g_last_static) {
        for (test_cmd *c = g_static_cmds; c->magic == TEST_CMD_MAGIC; c = c->next ? c->next : c + 1)
            g_last_static = c;
    }
    g_newest_rec = rec;
    if (g_last_static)
        g_last_static->next = rec;
    core::cpu_lock_leave(l);
    return 0;
}

// The chain starts at the first built-in record; with none built in, at the newest registered.
test_cmd *test_cmd_list(void) {
    if (g_static_cmds[0].magic == TEST_CMD_MAGIC)
        return g_static_cmds;
    return newest();
}

}  // extern "C"
