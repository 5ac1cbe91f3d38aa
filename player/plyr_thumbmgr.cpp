// The thumbnail loading managers (plyr_thumbmgr.h): per list a loader over a ring cache, the
// window step, the margin plan and its execution, in a task per manager.
#include "player/plyr_thumbmgr.h"

#include <cstdio>
#include <cstring>

#include "core/os.h"
#include "core/print.h"

namespace {

// Keeps a ring of thumbnail entries filled around a moving window, for up to three lists per
// manager. Callers store a request and set the work bit; the manager's task takes the requests
// over, fills the window, then plans and inserts a margin on both sides in capped batches, round
// after round until the active lists are done. One event flag per manager holds the work bit and
// four locks, where a set bit means free. Init comes first, then the request and the enable, then
// the start.
constexpr FLGPTN CFG_LOCK = 0x1, STEP_LOCK = 0x2, PAGE_LOCK = 0x4, REQ_LOCK = 0x100, WORK = 0x10000;
constexpr UW F_ENABLED = 1, F_RESET = 2, F_LOADED = 4, F_STOP_AFTER = 8;
constexpr UW STACK = 8192;

struct list_cfg {
    int list_no;
    UW ring, cap;
    bool wrap;   // file indexes wrap around the number of files
};

// The cached entries lie in the ring as before-margin, window and after-margin. cursor is a file
// index while start, before_pos and after_end are ring positions, so a move shifts cursor and
// start by the same amount.
struct loader {
    UW flags;
    W mode, list_id, cursor, window;
    W loads, inserted;
    UW start;          // ring position of the window's first entry
    W target;          // margin wanted on each side
    W before;          // entries loaded before the window
    UW before_pos;     // ring position of the first of them
    W after;
    UW after_end;      // ring position of the last after-entry
};

struct plan {
    W before_n, before_first, before_skips;
    UW before_pos;
    W after_n, after_first, after_valid;
    UW after_pos;
};

struct manager {
    const char *name;
    PRI pri;
    int lists;
    list_cfg cfg[THUMBMGR_LISTS];
    ID task, flag;
    UB mask, abort, busy;
    UH loaded;
    thumbmgr_request req[THUMBMGR_LISTS];
    loader ld[THUMBMGR_LISTS];
    plan pl[THUMBMGR_LISTS];
    const thumbmgr_page_ops *page[THUMBMGR_LISTS];
    UW stack[STACK / 4];
};

manager mgrs[THUMBMGR_COUNT] = {
    {"App Thumbnail Loading Manager", 89, 3, {{1, 75, 15, false}, {2, 5, 1, true}, {4, 15, 3, false}}, 0, 0, 0, 0, 0, 0,
     {}, {}, {}, {}, {}},
    {"App Thumbnail Loading Manager2", 90, 2, {{1, 75, 15, false}, {2, 5, 1, true}, {}}, 0, 0, 0, 0, 0, 0, {}, {}, {}, {},
     {}},
};
int page_nesting;

int no_files(int, W)
{
    log_printf("thumbnail loading manager: file service not built");
    return -1;
}
int no_name(int, W, UW, char *name)
{
    name[0] = 0;
    return -1;
}
void no_post(UW) { log_printf("thumbnail loading manager: application messages not built"); }
const thumbmgr_services stand_in = {no_files, no_name, no_post};
const thumbmgr_services *svc = &stand_in;

manager *of(int m) { return m >= 0 && m < THUMBMGR_COUNT ? &mgrs[m] : nullptr; }
int index_of(const manager &g, int list_no)
{
    for (int i = 0; i < g.lists; i++)
        if (g.cfg[i].list_no == list_no) return i;
    return -1;
}
UW bit(int i) { return 1u << i; }
// The remainder of a negative value is negative, so ring is added before the second modulo: with a
// ring of 75, -15 gives 60 and 80 gives 5. ring must not be 0.
UW ring_mod(W v, UW ring) { return UW(((v % W(ring)) + W(ring)) % W(ring)); }

// Waits for the bits of b to be set, then clears them so that the next taker waits. clr_flg keeps
// the bits given to it, hence ~b.
void take(const manager &g, FLGPTN b)
{
    FLGPTN got = 0;
    wai_flg(g.flag, b, TWF_ANDW, &got);
    clr_flg(g.flag, ~b);
}
void give(const manager &g, FLGPTN b) { set_flg(g.flag, b); }

void page_reset(const manager &g, int i)
{
    if (g.page[i] && g.page[i]->reset) g.page[i]->reset(0);
}

int files_of(const manager &g, int i, W list_id)
{
    const int n = svc->file_count(g.cfg[i].list_no, list_id);
    return n > 0 ? n : 0;
}

// Inserts the file at index idx (or an empty entry when it does not exist) at ring position pos.
void insert(const manager &g, int i, W idx, W files, UW pos, bool valid)
{
    if (!g.page[i] || !g.page[i]->insert) return;
    char name[THUMBMGR_NAME] = {};
    // Folds the index of a wrapping list: with 5 files, -1 becomes 4 and 6 becomes 1.
    if (valid && files > 0 && g.cfg[i].wrap) idx = W(ring_mod(idx, UW(files)));
    if (valid && idx >= 0 && idx < files && svc->file_name(g.cfg[i].list_no, g.ld[i].list_id, UW(idx), name) == 0) {
        g.page[i]->insert(name, idx, pos);
        return;
    }
    g.page[i]->insert("", -1, pos);
}

void drop_cache(manager &g, int i)
{
    loader &l = g.ld[i];
    l.loads = l.inserted = l.before = l.after = 0;
    // The window keeps its place and the margins become empty. With start 0, window 15 and ring
    // 75, after_end is 14, so the next batches of 15 go to 60..74 and 15..29.
    l.before_pos = l.start;
    l.after_end = ring_mod(W(l.start) + l.window - 1, g.cfg[i].ring);
    l.flags &= ~F_LOADED;
    page_reset(g, i);
}

// Step 2: the requests taken over by the loaders.
void take_requests(manager &g)
{
    take(g, REQ_LOCK);
    for (int i = 0; i < g.lists; i++) {
        loader &l = g.ld[i];
        const thumbmgr_request &r = g.req[i];
        if (!(g.mask & bit(i)) || !(l.flags & F_ENABLED)) continue;
        if (r.list_id < 0) {
            l.flags &= ~F_ENABLED;
            continue;
        }
        const UW ring = g.cfg[i].ring;
        if ((l.flags & F_RESET) || r.list_id != l.list_id) {
            l.flags &= ~(F_RESET | F_LOADED);
            l.mode = r.mode, l.list_id = r.list_id, l.cursor = r.cursor, l.window = r.window;
            // What the window leaves of the ring is shared by both sides: ring 75 and window 15
            // give 30 each.
            l.target = (W(ring) - r.window) / 2;
            if (l.target < 0) l.target = 0;
            l.start = 0;
            drop_cache(g, i);
            continue;
        }
        const W d = r.cursor - l.cursor;
        if (d != 0) {
            if ((d < 0 && -d > l.before) || (d > 0 && d > l.after)) {
                l.cursor = r.cursor;
                drop_cache(g, i);
            } else {
                l.cursor = r.cursor;
                // A move within the margins reloads nothing. From 30 and 30, a move of +5 gives 35
                // before and 25 after, and the next plan adds 5 after.
                l.start = ring_mod(W(l.start) + d, ring);
                l.before += d;
                l.after -= d;
            }
        }
        if (r.window != l.window) {
            l.window = r.window;
            if (l.inserted > l.window) l.inserted = l.window;
            l.after_end = ring_mod(W(l.start) + l.window + l.after - 1, ring);
        }
    }
    give(g, REQ_LOCK);
}

bool any_enabled(const manager &g)
{
    for (int i = 0; i < g.lists; i++)
        if ((g.mask & bit(i)) && (g.ld[i].flags & F_ENABLED)) return true;
    return false;
}

// Step 4: the window entries of each list.
void window_step(manager &g)
{
    for (int i = 0; i < g.lists; i++) {
        loader &l = g.ld[i];
        if (!(g.mask & bit(i)) || !(l.flags & F_ENABLED)) continue;
        const UW ring = g.cfg[i].ring;
        if (l.inserted < l.window) {
            const W files = files_of(g, i, l.list_id);
            for (W k = l.inserted; k < l.window; k++) {
                const UW pos = ring_mod(W(l.start) + k, ring);
                insert(g, i, l.cursor + k, files, pos, true);
                // Mode 1 checks each entry as it goes in, other modes check the whole window once.
                // The page lock covers only the check, so thumbmgr_lock can get in between
                // entries.
                if (l.mode == 1 && g.page[i] && g.page[i]->check_one) {
                    take(g, PAGE_LOCK);
                    if (g.page[i]->check_one(pos) == 0) l.loads++, g.loaded++;
                    give(g, PAGE_LOCK);
                }
            }
            l.inserted = l.window;
            if (l.mode != 1 && g.page[i] && g.page[i]->check_window) {
                take(g, PAGE_LOCK);
                if (g.page[i]->check_window() > 0) l.loads++, g.loaded++;
                give(g, PAGE_LOCK);
            }
        }
        // The window is whole: the application hears of it once.
        if (!(l.flags & F_LOADED)) svc->post(THUMBMGR_MSG_WINDOW);
        l.flags |= F_LOADED;
        if (l.flags & F_STOP_AFTER) clr_flg(g.flag, ~WORK);
    }
}

// Step 5: what each list loads before and after its window in this step.
void plan_step(manager &g)
{
    for (int i = 0; i < g.lists; i++) {
        loader &l = g.ld[i];
        plan &p = g.pl[i];
        // Wiped before the tests below, or run_plans could repeat the last batch for a list
        // skipped here.
        p = plan{};
        if (!(g.mask & bit(i)) || !(l.flags & F_ENABLED) || l.inserted < l.window || (l.flags & F_STOP_AFTER)) continue;
        const W files = files_of(g, i, l.list_id);
        if (files == 0) continue;   // no files: an empty plan
        const list_cfg &c = g.cfg[i];
        W n = l.target - l.before;
        if (n > W(c.cap)) n = W(c.cap);
        if (n > 0) {
            p.before_n = n;
            p.before_first = l.cursor - l.before - n;
            // With cursor 3, no margin yet and a batch of 15, before_first is -12: 12 blanks, then
            // files 0 to 2.
            p.before_skips = p.before_first < 0 && !c.wrap ? (-p.before_first < n ? -p.before_first : n) : 0;
            p.before_pos = ring_mod(W(l.before_pos) - n, c.ring);
        }
        n = l.target - l.after;
        if (n > W(c.cap)) n = W(c.cap);
        if (n > 0) {
            p.after_n = n;
            p.after_first = l.cursor + l.window + l.after;
            W left = c.wrap ? n : files - p.after_first;
            // With 25 files and a batch of 15 starting at 18, 7 entries are real and 8 blank; a
            // start past the end gives 0.
            p.after_valid = left < 0 ? 0 : left > n ? n : left;
            p.after_pos = ring_mod(W(l.after_end) + 1, c.ring);
        }
    }
}

// Step 6: the plans carried out.
void run_plans(manager &g)
{
    bool all_done = true, any = false;
    for (int i = 0; i < g.lists; i++) {
        loader &l = g.ld[i];
        const plan &p = g.pl[i];
        if (!(g.mask & bit(i)) || !(l.flags & F_ENABLED)) continue;
        any = true;
        const UW ring = g.cfg[i].ring;
        const W files = files_of(g, i, l.list_id);
        for (W k = 0; k < p.before_n; k++)
            insert(g, i, p.before_first + k, files, ring_mod(W(p.before_pos) + k, ring), k >= p.before_skips);
        // Blanks count as loaded, so the margin reaches its target at the ends of a list and the
        // work can finish.
        if (p.before_n) l.before += p.before_n, l.before_pos = p.before_pos;
        for (W k = 0; k < p.after_n; k++)
            insert(g, i, p.after_first + k, files, ring_mod(W(p.after_pos) + k, ring), k < p.after_valid);
        if (p.after_n) l.after += p.after_n, l.after_end = ring_mod(W(p.after_pos) + p.after_n - 1, ring);
        // Such a list gets no margin, so a whole window is enough; waiting for the target would
        // keep the work bit set for good.
        const bool empty = (files == 0 || (l.flags & F_STOP_AFTER)) && l.inserted >= l.window;
        if (!empty && (l.inserted < l.window || l.before < l.target || l.after < l.target)) all_done = false;
    }
    if (any && all_done) clr_flg(g.flag, ~WORK);
}

void poll_pages(manager &g)
{
    take(g, PAGE_LOCK);
    for (int i = 0; i < g.lists; i++) {
        if (!(g.mask & bit(i)) || !(g.ld[i].flags & F_ENABLED) || !g.page[i] || !g.page[i]->poll) continue;
        for (int n = 0; n < 1000 && g.page[i]->poll(); n++) g.ld[i].loads++, g.loaded++;
    }
    give(g, PAGE_LOCK);
}

// The step lock is given back between steps so that thumbmgr_stop_of can get in and set abort,
// which skips the remaining steps of the round but not the poll. The config lock spans the request
// and window steps, so enable and start wait for both.
void run(manager &g)
{
    for (;;) {
        FLGPTN got = 0;
        wai_flg(g.flag, WORK, TWF_ORW, &got);
        g.busy = 1;
        take(g, CFG_LOCK);
        take(g, STEP_LOCK);
        if (!g.abort) take_requests(g);
        if (!any_enabled(g)) {
            clr_flg(g.flag, ~WORK);
            g.abort = 1;
        }
        give(g, STEP_LOCK);
        take(g, STEP_LOCK);
        if (!g.abort) window_step(g);
        give(g, CFG_LOCK);
        if (!g.abort) plan_step(g);
        give(g, STEP_LOCK);
        take(g, STEP_LOCK);
        if (!g.abort) run_plans(g);
        give(g, STEP_LOCK);
        take(g, STEP_LOCK);
        poll_pages(g);
        g.abort = 0;
        g.busy = 0;
        give(g, STEP_LOCK);
        dly_tsk(1);
    }
}

void task0(VP_INT) { run(mgrs[0]); }
void task1(VP_INT) { run(mgrs[1]); }

}  // namespace

void thumbmgr_set_services(const thumbmgr_services *s) { svc = s ? s : &stand_in; }

// Keeps the pointer, so the table must outlive its use. A null ops is allowed: inserts and checks
// are skipped while the margins are still counted as loaded.
int thumbmgr_set_page_model(int m, int list_no, const thumbmgr_page_ops *ops)
{
    manager *g = of(m);
    const int i = g ? index_of(*g, list_no) : -1;
    if (i < 0) return -1;
    g->page[i] = ops;
    return 0;
}

// Forgets the ids without deleting the kernel objects, so the next init creates new ones. The
// stack is wiped, so the task must not be running on it.
void thumbmgr_clear_of(int m)
{
    manager *g = of(m);
    if (!g) return;
    std::memset(g->stack, 0, sizeof g->stack);
    g->task = g->flag = 0;
    g->mask = g->abort = g->busy = 0;
    g->loaded = 0;
}

int thumbmgr_init_of(int m)
{
    manager *g = of(m);
    if (!g) return -1;
    if (g->flag <= 0) {
        const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
        const ER_ID f = acre_flg(&cf);
        if (f <= 0) return -1;
        g->flag = f;
    }
    if (g->task <= 0) {
        // TA_ACT makes the task ready at once and run waits on g->flag, so the flag must exist by
        // now.
        const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(m == 0 ? task0 : task1), g->pri, STACK, g->stack};
        const ER_ID t = acre_tsk(&ct);
        if (t <= 0) return -1;
        g->task = t;
        task_name_set(t, g->name);
    }
    // A new flag has all bits clear, which means every lock is taken; this opens them.
    give(*g, CFG_LOCK | STEP_LOCK | PAGE_LOCK | REQ_LOCK);
    g->mask = g->abort = 0;
    g->loaded = 0;
    if (m == 0) page_nesting = 0;
    for (int i = 0; i < g->lists; i++) {
        page_reset(*g, i);
        g->ld[i] = loader{};
        g->ld[i].list_id = -1;
        g->req[i] = thumbmgr_request{0, -1, 0, 0};
        g->pl[i] = plan{};
    }
    return 0;
}

// Replaces a request not yet taken over. A working task sees it in its next round; an idle one
// needs thumbmgr_start_of.
int thumbmgr_set_request_of(int m, int list_no, const thumbmgr_request *req)
{
    manager *g = of(m);
    const int i = g ? index_of(*g, list_no) : -1;
    if (i < 0 || req == nullptr || g->flag <= 0) return -1;
    take(*g, REQ_LOCK);
    g->req[i] = *req;
    give(*g, REQ_LOCK);
    return 0;
}

// Mask bits go by position in cfg, not by list number: bit 2 of manager 0 is list 4. A 0 bit
// disables its list.
void thumbmgr_enable_of(int m, UW mask)
{
    manager *g = of(m);
    if (!g || g->flag <= 0) return;
    take(*g, CFG_LOCK);
    for (int i = 0; i < g->lists; i++) {
        if (mask & bit(i)) g->ld[i].flags |= F_ENABLED;
        else g->ld[i].flags &= ~F_ENABLED;
    }
    give(*g, CFG_LOCK);
}

void thumbmgr_reset_of(int m, UW mask)
{
    manager *g = of(m);
    if (!g) return;
    for (int i = 0; i < g->lists; i++)
        if (mask & bit(i)) g->ld[i].flags |= F_RESET;
}

void thumbmgr_start_of(int m, UW mask, UW options)
{
    manager *g = of(m);
    if (!g || g->flag <= 0) return;
    take(*g, CFG_LOCK);
    g->mask = UB(mask);
    for (int i = 0; i < g->lists; i++) {
        loader &l = g->ld[i];
        if (!(mask & bit(i)) || !(l.flags & F_ENABLED)) continue;
        l.flags &= ~(F_LOADED | F_STOP_AFTER);
        // Both low option bits are needed: 1 or 2 alone still loads the margins.
        if ((options & 1) && (options & 2)) l.flags |= F_STOP_AFTER;
    }
    set_flg(g->flag, WORK);
    give(*g, CFG_LOCK);
}

// Does not wait for the round under way; thumbmgr_idle_of tells when it is over.
void thumbmgr_stop_of(int m)
{
    manager *g = of(m);
    if (!g || g->flag <= 0) return;
    take(*g, STEP_LOCK);
    clr_flg(g->flag, ~WORK);
    if (g->busy) g->abort = 1;
    give(*g, STEP_LOCK);
}

namespace {
void move_cursor(int m, UW mask, W n)
{
    manager *g = of(m);
    if (!g || g->flag <= 0) return;
    take(*g, REQ_LOCK);
    for (int i = 0; i < g->lists; i++) {
        if (!(mask & bit(i))) continue;
        thumbmgr_request &r = g->req[i];
        W c = r.cursor + n;
        // A list without wrap folds the cursor here: 10 files, cursor 8 and +3 give 1. A wrapping
        // list lets it run past the last file, since insert folds the index; going from 4 to 5
        // with 5 files then stays a move of 1 and can keep the cache.
        if (!g->cfg[i].wrap) {
            const W files = files_of(*g, i, r.list_id);
            if (files > 0) c = W(ring_mod(c, UW(files)));
        } else if (c < 0) {
            c = 0;
        }
        r.cursor = c;
    }
    give(*g, REQ_LOCK);
}
}  // namespace

void thumbmgr_cursor_back_of(int m, UW mask, W n) { move_cursor(m, mask, -n); }
void thumbmgr_cursor_forward_of(int m, UW mask, W n) { move_cursor(m, mask, n); }

W thumbmgr_window_pos_of(int m, int list_no)
{
    manager *g = of(m);
    const int i = g ? index_of(*g, list_no) : -1;
    return i < 0 ? -1 : W(g->ld[i].start);
}

// A round can go on after the work bit is cleared, so busy counts too.
bool thumbmgr_idle_of(int m)
{
    manager *g = of(m);
    if (!g || g->flag <= 0) return true;
    T_RFLG r{};
    ref_flg(g->flag, &r);
    return (r.flgptn & WORK) == 0 && !g->busy;
}

// Shares the page lock with the checks and polls of manager 0, which wait while a caller holds it.
// The lock is not recursive: a task that locks twice waits for itself, and the log line only
// announces that.
void thumbmgr_lock(void)
{
    manager &g = mgrs[0];
    if (g.flag <= 0) return;
    if (page_nesting > 0) log_printf_color(COLOR_RED, "Trying to lock again! Dead end!");
    take(g, PAGE_LOCK);
    page_nesting++;
}

void thumbmgr_unlock(void)
{
    manager &g = mgrs[0];
    if (g.flag <= 0) return;
    if (page_nesting > 0) page_nesting--;
    give(g, PAGE_LOCK);
}
