// The application's card manager: card positions, per-card status, the active card and the
// CARD_STATUS check. The insertion sequence and the root set-up are in app_card_insert.cpp.
#include <string.h>

#include <core/print.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>

#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "app_card_local.h"

// Keeps a status record per card, plus the active card and the root slot that the insertion and
// check code share. A card is known by its index, its place in card_slots, while the storage layer
// speaks of slots, and the lookups here translate between the two. app_card_init registers a
// callback that turns storage notices into host messages, then probes the positions so that cards
// already there are announced the same way. Insertion fills the records and picks the active card,
// the setters here change single flags, app_card_status_check reads them, and app_card_remove
// wipes them.
app_card_status_rec app_card_status[APP_CARD_COUNT];
active_card_status_rec active_card_status = {APP_CARD_NONE, {0, 0, 0}, 0, 0};
app_card_mgr_rec app_card_mgr = {APP_CARD_NONE, 0, {0, 0}, APP_CARD_FREESPACE_MIN, {}};

namespace {

// The place in this table is the card index and also the priority, as searches run from index 0
// up. Slot 3 is index 0 and slot 4 is index 2. Reordering changes which card wins and shifts
// indexes written as literals, such as 0 and 2 in insert_steps.
constexpr int card_slots[APP_CARD_COUNT] = {3, 8, 4, 11, 12, 2, 0};
constexpr UW SLOT_SHIFT = 8;

// The pointer is kept, not a copy of the table, so the table must outlive its use. Without a
// table, or with a null entry, the lib_ wrappers log the name and return -1.
const app_card_lib_ops *lib_ops;

int not_built(const char *name)
{
    log_printf("%s not built", name);
    return -1;
}

}  // namespace

namespace appcard {

int index_of(int slot)
{
    for (UW i = 0; i < APP_CARD_COUNT; i++)
        if (card_slots[i] == slot)
            return static_cast<int>(i);
    return -1;
}

char letter_of(int slot) { return static_cast<char>('A' + slot); }

bool read_status(int slot, scardmgr_status *st)
{
    memset(st, 0, sizeof *st);
    return scardmgr_get_status(slot, st) == 0;
}

void clear(int index) { memset(&app_card_status[index], 0, sizeof app_card_status[index]); }

int active_slot()
{
    const UB a = active_card_status.active;
    return a < APP_CARD_COUNT ? card_slots[a] : -1;
}

int lib_dcf_mode()
{
    return lib_ops && lib_ops->dcf_mode ? lib_ops->dcf_mode() : not_built("app_dmf_get_root_type");
}
int lib_itm_enabled()
{
    return lib_ops && lib_ops->itm_enabled ? lib_ops->itm_enabled() : not_built("app_dmf_get_itm_enable");
}
int lib_set_dcf_drive(char drive)
{
    return lib_ops && lib_ops->set_dcf_drive ? lib_ops->set_dcf_drive(drive) : not_built("app_dmf_itm_set_db_name");
}
int lib_format_cmd_110c(UW type)
{
    return lib_ops && lib_ops->format_cmd_110c ? lib_ops->format_cmd_110c(type) : not_built("app_format_cmd_110c");
}
int lib_playlist_set_root(char drive)
{
    return lib_ops && lib_ops->playlist_set_root ? lib_ops->playlist_set_root(drive)
                                                 : not_built("app_playlist_set_root");
}

}  // namespace appcard

using namespace appcard;

extern "C" void app_card_set_lib_ops(const app_card_lib_ops *ops) { lib_ops = ops; }

extern "C" int app_card_init(void)
{
    memset(app_card_status, 0, sizeof app_card_status);
    active_card_status = active_card_status_rec{APP_CARD_NONE, {0, 0, 0}, 0, 0};
    app_card_mgr.root_slot = APP_CARD_NONE;
    app_card_mgr.inserting = 0;
    app_card_mgr.freespace_min = APP_CARD_FREESPACE_MIN;
    scardmgr_unregister_handler(app_card_monitor_cb);
    if (scardmgr_register_handler(app_card_monitor_cb) != 0)
        return -1;
    // The storage layer brings a card present at power-on up on its own, and a card that was
    // ready before this handler was there had its notice handed to nobody: every position is
    // asked once, in priority order, and a card that is present and ready is posted as an
    // insertion. (A notice that still comes for it only posts the same insertion again.)
    for (int i = 0; i < static_cast<int>(APP_CARD_COUNT); i++)
        app_card_probe(i);
    return 0;
}

extern "C" void app_card_monitor_cb(int slot, int event)
{
    // The slot goes into bits 8 and up of the message number and the event below it: slot 3 with
    // event 1 gives HMSG_STORAGE_BASE + 0x301. The callback just posts, so the long insertion work
    // does not run inside the storage layer's notice.
    app_sys_snd_msg(HMSG_STORAGE_BASE + (static_cast<UW>(slot) << SLOT_SHIFT) + static_cast<UW>(event),
                    static_cast<UW>(slot), static_cast<UW>(event));
}

extern "C" int app_card_slot_to_index(int slot)
{
    const int i = index_of(slot);
    if (i < 0)
        log_printf("[RiviZoz - Card] Slot %d is not implemented", slot);
    return i;
}

extern "C" int app_card_get_slot(int index)
{
    return index >= 0 && static_cast<UW>(index) < APP_CARD_COUNT ? card_slots[index] : -1;
}

extern "C" int app_card_letter_to_slot(char letter)
{
    int slot = -1;
    if (letter >= 'A' && letter <= 'Z') slot = letter - 'A';
    else if (letter >= 'a' && letter <= 'z') slot = letter - 'a';
    log_printf("[RiviZoz - Card] Get slot %d from MCHAR %c", slot, letter);
    return slot;
}

extern "C" int app_card_post_insert(int index)
{
    const int slot = app_card_get_slot(index);
    if (slot < 0)
        return -1;
    return app_sys_snd_msg(HMSG_STORAGE_BASE + HMSG_STORAGE_INSERT + (static_cast<UW>(slot) << SLOT_SHIFT),
                           static_cast<UW>(slot), HMSG_STORAGE_INSERT);
}

extern "C" int app_card_probe(int index)
{
    const int slot = app_card_get_slot(index);
    if (slot < 0)
        return -1;
    scardmgr_status st;
    memset(&st, 0, sizeof st);
    const int r = scardmgr_get_status(slot, &st);
    if (r < 0)
        return r;
    // Bit 0 of media_flags marks a memory card, and insert_steps refuses a card without it. A card
    // that is not ready is marked present but not posted, since its insertion would stop with -4.
    if (st.present && (st.media_flags & 1u)) {
        app_card_status[index].flags |= APP_CARD_F_PRESENT;
        if (st.fs_type != APP_CARD_FMT_NOT_READY)
            app_card_post_insert(index);
    }
    return r;
}

extern "C" int app_card_get_slot_state(int index)
{
    const int slot = app_card_get_slot(index);
    scardmgr_slot_info info;
    if (slot < 0 || scardmgr_get_slot_info(slot, &info) != 0)
        return -1;
    return info.letter;
}

extern "C" int app_card_get_active(void)
{
    return active_card_status.active < APP_CARD_COUNT ? active_card_status.active : -1;
}

extern "C" int app_card_get_active_slot(void) { return active_slot(); }

extern "C" int app_card_get_active_slot_status(void)
{
    const int a = app_card_get_active();
    return a < 0 ? -1 : app_card_get_slot_state(a);
}

extern "C" void app_card_set_root_slot(int slot) { app_card_mgr.root_slot = static_cast<UB>(slot); }

extern "C" int app_card_root_is_lower(void)
{
    if (app_card_mgr.root_slot == APP_CARD_NONE)
        return 0;
    // The answer is -1 for yes and 0 for no. Root slot 3 is index 0, so with card 2 active the
    // result is -1; a root slot outside the table gives 0.
    const int i = index_of(app_card_mgr.root_slot);
    return i >= 0 && i < static_cast<int>(active_card_status.active) ? -1 : 0;
}

extern "C" int app_card_get_insert_state(void)
{
    log_printf("[RiviZoz - Card] Card insert state: %d", app_card_mgr.inserting);
    return app_card_mgr.inserting;
}

namespace {

void set_flag(int slot, UB bit, bool on)
{
    const int i = app_card_slot_to_index(slot);
    if (i < 0)
        return;
    if (on) app_card_status[i].flags |= bit;
    else app_card_status[i].flags &= static_cast<UB>(~bit);
}

}  // namespace

extern "C" void app_card_set_refreshing(int on, int slot)
{
    log_printf("[RiviZoz - Card] Set refreshing: %d", on);
    // The stored bit has the opposite sense: on = 1 clears APP_CARD_F_REFRESHED and on = 0 sets
    // it. A freshly cleared record therefore counts as still refreshing, and the status check of
    // an active card says so until this is called with 0.
    set_flag(slot, APP_CARD_F_REFRESHED, on == 0);
}

extern "C" void app_card_set_index_refreshing(int on, int slot) { set_flag(slot, APP_CARD_F_INDEX_READY, on == 0); }

extern "C" void app_card_set_block_slot(int index, int enable)
{
    log_printf("[RiviZoz - Card] Set block slot: %d, en: %d", index, enable);
    if (index < 0 || static_cast<UW>(index) >= APP_CARD_COUNT)
        return;
    if (enable) app_card_status[index].flags |= APP_CARD_F_BLOCKED;
    else app_card_status[index].flags &= static_cast<UB>(~APP_CARD_F_BLOCKED);
}

extern "C" int app_card_get_blocked(void)
{
    int found = -1;
    // The scan stops at the lowest blocked index, which is the highest priority;
    // app_card_blocked_below_active relies on that.
    for (UW i = 0; i < APP_CARD_COUNT && found < 0; i++)
        if (app_card_status[i].flags & APP_CARD_F_BLOCKED)
            found = static_cast<int>(i);
    log_printf("[RiviZoz - Card] Check highest priority insert block cid: %d", found);
    return found;
}

extern "C" int app_card_is_blocked(int index)
{
    // 0 means blocked; -1 covers both an index out of range and a card that is not blocked.
    if (index < 0 || static_cast<UW>(index) >= APP_CARD_COUNT || !(app_card_status[index].flags & APP_CARD_F_BLOCKED))
        return -1;
    log_printf("[RiviZoz - Card] Check insert block cid: %d", index);
    return 0;
}

extern "C" void app_card_set_freespace_min(UW value) { app_card_mgr.freespace_min = value; }

extern "C" int app_card_update_freespace(void)
{
    const int slot = active_slot();
    const char path[3] = {slot < 0 ? 'X' : letter_of(slot), ':', 0};
    // With no active card the space is taken as 0 without asking, which is below any minimum above
    // 0. card_freespace holds a verdict, not an amount: 0 for enough, -1 for too little.
    const UW kb = slot < 0 ? 0 : static_cast<UW>(app_sys_cmd_1075(path));
    if (kb < app_card_mgr.freespace_min) {
        active_card_status.card_freespace = -1;
        log_printf("[RiviZoz - Card] Check freespace: CARD_STATUS_NOT_ENOUGH_SPACE");
    } else {
        active_card_status.card_freespace = 0;
        log_printf("[RiviZoz - Card] Check freespace: CARD_STATUS_ENOUGH_SPACE");
    }
    return 0;
}

extern "C" int app_card_get_freespace_flag(void)
{
    log_printf("app_card_get_freespace_flag: active_card_status.card_freespace = %d",
               static_cast<int>(active_card_status.card_freespace));
    return active_card_status.card_freespace;
}

extern "C" int app_card_set_size(UW size_mb)
{
    active_card_status.card_size = static_cast<INT>(size_mb);
    return 0;
}

extern "C" int app_card_check_size(void) { return active_card_status.card_size < APP_CARD_SIZE_MIN ? -1 : 0; }

extern "C" int app_card_nand_big_enough(void)
{
    scardmgr_status st;
    // The widening has to come before the multiplication: 16777216 sectors of 512 bytes are 8 GiB,
    // which would wrap to 0 in 32 bits. An unreadable status counts as 0 bytes.
    const uint64_t bytes = read_status(card_slots[APP_CARD_NAND], &st)
                               ? static_cast<uint64_t>(st.total_sectors) * st.sector_size
                               : 0;
    log_printf("[RiviZoz - Card] Nand size = %d (min = %d)", static_cast<int>(bytes > 0x7fffffffu ? 0x7fffffff : bytes),
               static_cast<int>(APP_CARD_NAND_MIN));
    return bytes >= APP_CARD_NAND_MIN ? 1 : 0;
}

extern "C" int app_card_find_next(void)
{
    // This is more than a lookup: a card marked present that the storage layer no longer reports
    // loses its flag on the way. The first survivor in index order wins, and the result is its
    // slot, not its index.
    for (UW i = 0; i < APP_CARD_COUNT; i++) {
        if (!(app_card_status[i].flags & APP_CARD_F_PRESENT))
            continue;
        scardmgr_status st;
        if (!read_status(card_slots[i], &st) || !st.present) {
            log_printf("[RiviZoz - Card] Card id  %d is not present anymore! ", static_cast<int>(i));
            app_card_status[i].flags &= static_cast<UB>(~APP_CARD_F_PRESENT);
            continue;
        }
        log_printf("[RiviZoz - Card] Found existing card: id = %d", static_cast<int>(i));
        return card_slots[i];
    }
    log_printf("[RiviZoz - Card] There are no other cards");
    return -1;
}

extern "C" int app_card_check_fragment(void)
{
    const int slot = active_slot();
    log_printf_color(5, "FRAGMT CHECK START");
    const int r = slot < 0 ? -1 : ff_improve_chk_frgmt(letter_of(slot));
    log_printf_color(5, "FRAGMT CHECK END");
    if (slot >= 0) {
        // A slot of 0 or more guarantees that active is a valid index here. Only a result of -1
        // sets the error; any other clears it.
        app_card_status_rec &s = app_card_status[active_card_status.active];
        if (r == -1) s.errors |= APP_CARD_E_FRAGMENT;
        else s.errors &= static_cast<UB>(~APP_CARD_E_FRAGMENT);
    }
    return r;
}

extern "C" int app_card_remove(int slot)
{
    log_printf_color(4, "[RiviZoz - Card] <app_card_remove> start: slot = %d", slot);
    const int i = app_card_slot_to_index(slot);
    if (i < 0) {
        log_printf("[RiviZoz - Card] No such card");
        return -1;
    }
    log_printf("Remove drive %c", letter_of(slot));
    // Wipes the whole record, including APP_CARD_F_TESTED, so the next insertion repeats the write
    // test. The identity in app_card_mgr.ids stays, which lets check_identity recognise the same
    // card when it comes back.
    clear(i);
    int r;
    // A result of 0 says that the active card went and storage is deselected, 1 that another card
    // went and the active one is untouched. No successor is chosen here.
    if (active_card_status.active == i) {
        log_printf("[RiviZoz - Card] Active slot %d is removed", slot);
        active_card_status.active = APP_CARD_NONE;
        app_sys_select_storage(-1);
        r = 0;
    } else {
        log_printf("[RiviZoz - Card] Non-active slot %d is removed", slot);
        r = 1;
    }
    log_printf("[RiviZoz - Card] <app_card_remove> end: rval = %d", r);
    return r;
}

// --- the application core's entries, by storage slot ------------------------------------------

extern "C" int app_card_set_blocked(int slot, int blocked)
{
    const int i = app_card_slot_to_index(slot);
    if (i < 0)
        return -1;
    app_card_set_block_slot(i, blocked);
    return 0;
}

extern "C" int app_card_set_busy(int slot, int busy)
{
    app_card_set_refreshing(busy, slot);
    return 0;
}

extern "C" int app_card_set_index_busy(int slot, int busy)
{
    app_card_set_index_refreshing(busy, slot);
    return 0;
}

extern "C" int app_card_blocked_below_active(void)
{
    // One comparison is enough because app_card_get_blocked returns the lowest blocked index: with
    // cards 0 and 5 blocked and card 2 active the result is 0, with only card 5 blocked it is -1.
    const int b = app_card_get_blocked();
    return b >= 0 && b < static_cast<int>(active_card_status.active) ? b : -1;
}

extern "C" int app_card_active(void) { return active_slot(); }

extern "C" int app_card_clear_root_slot(void)
{
    app_card_set_root_slot(APP_CARD_NONE);
    return 0;
}

extern "C" int app_card_insert_in_progress(void) { return app_card_get_insert_state(); }

extern "C" int app_card_clear_refreshing(int slot)
{
    app_card_set_refreshing(0, slot);
    return 0;
}
