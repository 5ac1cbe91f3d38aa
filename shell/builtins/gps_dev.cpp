// The GPS receiver device table. Probe functions (none in this firmware) fill a slot and return
// its index; the probe asks the slot's detect operation, lists what it found and frees the slot
// again. Indexes from callers are checked against the four slots and five callbacks first.
#include <stdint.h>
#include <string.h>

#include <core/heap.h>

#include "shell/gps_dev.h"
#include "shell/shell.h"

namespace {

gps_dev_desc g_slots[GPS_DEV_SLOTS];
gps_dev_cb g_cbs[GPS_DEV_CALLBACKS];
gps_dev_entry *g_head;

typedef int (*probe_fn)(void);
// Null-terminated; no receiver driver registers a probe in this firmware.
const probe_fn k_probes[] = {nullptr};

bool slot_ok(int slot) { return slot >= 0 && slot < GPS_DEV_SLOTS; }
bool cb_ok(int index) { return index >= 0 && index < GPS_DEV_CALLBACKS; }

int probe(int no_memory)
{
    for (const probe_fn *p = k_probes; *p != nullptr; p++) {
        const int slot = (*p)();
        if (!slot_ok(slot))
            continue;
        gps_dev_desc &d = g_slots[slot];
        if (d.detect != nullptr && d.detect(slot) != 0) {
            gps_dev_entry *e = static_cast<gps_dev_entry *>(fw_malloc(sizeof(gps_dev_entry)));
            if (e == nullptr)
                return no_memory;
            memset(e, 0, sizeof *e);
            memcpy(e->name, d.name, sizeof e->name);
            e->attr0 = d.attr0;
            e->attr1 = d.attr1;
            gps_dev_entry **tail = &g_head;
            while (*tail != nullptr)
                tail = &(*tail)->next;
            *tail = e;
        }
        memset(&d, 0, sizeof d);
    }
    return 0;
}

}  // namespace

extern "C" {

int gps_dev_probe(void)
{
    g_head = nullptr;
    memset(g_slots, 0, sizeof g_slots);
    memset(g_cbs, 0, sizeof g_cbs);
    return probe(E_NOMEM);
}

int gps_dev_probe_keep(void) { return probe(-10); }

int gps_dev_register(const gps_dev_desc *desc)
{
    if (desc == nullptr)
        return -1;
    for (int i = 0; i < GPS_DEV_SLOTS; i++)
        if (g_slots[i].read == nullptr) {
            g_slots[i] = *desc;
            return i;
        }
    return -1;
}

int gps_dev_clear_slot(int slot)
{
    if (!slot_ok(slot))
        return -2;
    memset(&g_slots[slot], 0, sizeof g_slots[slot]);
    return 0;
}

int gps_dev_open(const char *name)
{
    if (name == nullptr)
        return -1;
    const size_t n = strlen(name);
    for (const probe_fn *p = k_probes; *p != nullptr; p++) {
        const int slot = (*p)();
        if (!slot_ok(slot) || strncmp(g_slots[slot].name, name, n) != 0)
            continue;
        gps_dev_desc &d = g_slots[slot];
        if (d.init == nullptr || d.open == nullptr)
            return -1;
        d.init(slot);
        return d.open(slot);
    }
    return -1;
}

// The index is checked before the slot's operation is looked at.
int gps_dev_remove(int slot)
{
    if (!slot_ok(slot))
        return -2;
    if (g_slots[slot].remove == nullptr)
        return -1;
    g_slots[slot].remove(slot);
    memset(&g_slots[slot], 0, sizeof g_slots[slot]);
    return 0;
}

int gps_dev_read(int slot, void *buf)
{
    if (!slot_ok(slot) || g_slots[slot].read == nullptr)
        return -1;
    return g_slots[slot].read(slot, buf);
}

gps_dev_entry *gps_dev_list_head(void) { return g_head; }

int gps_dev_set_cb(int index, gps_dev_cb cb)
{
    if (!cb_ok(index))
        return -1;
    const bool replaced = g_cbs[index] != nullptr;
    g_cbs[index] = cb;
    return replaced ? -8 : 0;
}

int gps_dev_clear_cb(int index)
{
    if (!cb_ok(index))
        return -1;
    if (g_cbs[index] == nullptr)
        return -9;
    g_cbs[index] = nullptr;
    return 0;
}

int gps_dev_call_cb(int index, UW a, UW b)
{
    if (!cb_ok(index) || g_cbs[index] == nullptr)
        return -4;
    g_cbs[index](a, b);
    return 0;
}

// The peripheral start-up's probe of the receivers, just before the driver tests register.
void drv_probe_list_build(void) { gps_dev_probe(); }

}  // extern "C"
