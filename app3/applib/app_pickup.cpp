// The pickup file list (see app3/app_pickup.h).
#include "app3/app_pickup.h"

#include <string.h>

#include <core/print.h>
#include "app3/app_name.h"

pickup_ctrl_rec pickup_ctrl;
pickup_block pickup_blocks[APP_PICKUP_BLOCKS];

namespace {

constexpr int EMPTY = -3;

pickup_entry &entry(int index) { return pickup_blocks[index / APP_PICKUP_SLOTS].entry[index % APP_PICKUP_SLOTS]; }

int lowest_clear(UB usage)
{
    for (int s = 0; s < APP_PICKUP_SLOTS; s++)
        if (!(usage & (1u << s))) return s;
    return -1;
}

// Appends the entry that fill() completes: its index, or -1 when the list is full.
template <typename Fill>
int append(Fill fill)
{
    pickup_ctrl_rec &c = pickup_ctrl;
    if (c.count == 0) app_pickup_reset();
    const int e = app_pickup_alloc();
    if (e < 0) return -1;
    if (c.count == 0) c.head = e;
    else entry(c.tail).next = e;
    fill(entry(e));
    pickup_blocks[e / APP_PICKUP_SLOTS].usage |= static_cast<UB>(1u << (e % APP_PICKUP_SLOTS));
    c.tail = e;
    c.count++;
    return e;
}

// The first entry from head on that matches: its index with cursor on it and prev before it, or -1.
template <typename Match>
int search(Match match)
{
    pickup_ctrl_rec &c = pickup_ctrl;
    c.prev = -1;
    c.cursor = c.head;
    for (int i = 0; i < c.count; i++) {
        if (match(entry(c.cursor))) return c.cursor;
        c.prev = c.cursor;
        c.cursor = entry(c.cursor).next;
    }
    return -1;
}

template <typename Match>
int remove(Match match)
{
    pickup_ctrl_rec &c = pickup_ctrl;
    const int e = search(match);
    if (e < 0) return -1;
    if (c.count == 1) return app_pickup_reset();
    if (e == c.head) c.head = entry(e).next;
    else if (e == c.tail) c.tail = c.prev;
    else entry(c.prev).next = entry(e).next;
    entry(e) = pickup_entry{};
    const int block = e / APP_PICKUP_SLOTS;
    pickup_blocks[block].usage &= static_cast<UB>(~(1u << (e % APP_PICKUP_SLOTS)));
    c.count--;
    if (c.cur_block > block) c.cur_block = block;
    return 0;
}

// Steps cursor to the next entry: its index, -1 at the last, -3 on an empty list.
int step()
{
    pickup_ctrl_rec &c = pickup_ctrl;
    if (c.count == 0) return EMPTY;
    if (c.cursor == c.tail) return -1;
    c.cursor = entry(c.cursor).next;
    return c.cursor;
}

}  // namespace

extern "C" int app_pickup_reset(void)
{
    memset(&pickup_ctrl, 0, sizeof pickup_ctrl);
    memset(pickup_blocks, 0, sizeof pickup_blocks);
    return 0;
}

extern "C" int app_pickup_alloc(void)
{
    pickup_ctrl_rec &c = pickup_ctrl;
    if (c.blocks == 0) c.blocks = 1;
    for (int b = c.cur_block; b < c.blocks; b++) {
        const int s = lowest_clear(pickup_blocks[b].usage);
        if (s >= 0) {
            c.cur_block = b;
            return b * APP_PICKUP_SLOTS + s;
        }
    }
    if (c.blocks < APP_PICKUP_BLOCKS) {
        c.cur_block = c.blocks++;
        return c.cur_block * APP_PICKUP_SLOTS;
    }
    log_printf_color(COLOR_RED, "[RiviZoz - Pickup] Pickup file list is full !");
    return -1;
}

// The names come from the card: one that does not fit the entry is refused, not cut.
extern "C" int app_pickup_add_name(const char *name)
{
    if (!app_name_fits(name, APP_PICKUP_NAME_LEN)) {
        log_printf_color(COLOR_RED, "[RiviZoz - Pickup] File name too long for the pickup list");
        return -1;
    }
    return append([name](pickup_entry &e) { strcpy(e.name, name); }) < 0 ? -1 : 0;
}

extern "C" int app_pickup_find_name(const char *name)
{
    return search([name](const pickup_entry &e) { return name && strcmp(e.name, name) == 0; });
}

extern "C" int app_pickup_remove_name(const char *name)
{
    return remove([name](const pickup_entry &e) { return name && strcmp(e.name, name) == 0; });
}

extern "C" int app_pickup_get_first_name(char out[APP_PICKUP_NAME_LEN])
{
    if (pickup_ctrl.count == 0) return EMPTY;
    pickup_ctrl.cursor = pickup_ctrl.head;
    strcpy(out, entry(pickup_ctrl.head).name);
    return 0;
}

extern "C" int app_pickup_get_next_name(char out[APP_PICKUP_NAME_LEN])
{
    const int e = step();
    if (e < 0) return e;
    strcpy(out, entry(e).name);
    return 0;
}

extern "C" int app_pickup_add_num(UH number)
{
    return append([number](pickup_entry &e) { e.num = number; }) < 0 ? -1 : 0;
}

extern "C" int app_pickup_remove_num(UH number)
{
    return remove([number](const pickup_entry &e) { return e.num == number; });
}

extern "C" int app_pickup_get_first_num(void)
{
    if (pickup_ctrl.count == 0) return EMPTY;
    pickup_ctrl.cursor = pickup_ctrl.head;
    return entry(pickup_ctrl.head).num;
}

extern "C" int app_pickup_get_next_num(void)
{
    const int e = step();
    return e < 0 ? e : entry(e).num;
}
