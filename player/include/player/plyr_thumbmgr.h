// The thumbnail loading managers: two tasks that keep the playback GUI's page views supplied
// with file names while the user scrolls. Each list (a page view) shows a window of files from a
// cursor; its manager keeps a ring cache around the window, loads the window first and then, a
// step at a time, a margin before and after it. The page models (the application's) insert the
// entries and decode them; the managers only decide which file goes where, and when. The tasks
// exist once a manager's init has run.
#pragma once

#include "itron.h"

constexpr int THUMBMGR_COUNT = 2;            // the first and the second manager
constexpr int THUMBMGR_LISTS = 3;            // list numbers 1, 2 and 4 (bits 0, 1, 2 of a mask)
constexpr UW THUMBMGR_MSG_WINDOW = 0xc0000013u;   // a window complete for the first time
constexpr int THUMBMGR_NAME = 64;

// A page model's operations (what the application gives each list).
struct thumbmgr_page_ops {
    void (*reset)(int arg);
    void (*insert)(const char *name, W index, UW ring_pos);   // name "" and index -1: empty
    int (*check_one)(UW ring_pos);   // 0 when that entry's load is done
    int (*check_window)(void);       // positive when the whole window is done
    int (*poll)(void);               // nonzero while loads complete (one per call)
};

// Where the files come from and where the window message goes: the number of files of a list
// (list number, list id), the name of file n, and the application's message sink. Until they are
// set, a stand-in answers no files ("not built").
struct thumbmgr_services {
    int (*file_count)(int list_no, W list_id);
    int (*file_name)(int list_no, W list_id, UW index, char name[THUMBMGR_NAME]);
    void (*post)(UW msg);
};
void thumbmgr_set_services(const thumbmgr_services *s);   // nullptr: the stand-in
// The page model of list list_no (1, 2 or 4; the second manager has 1 and 2) of manager m.
int thumbmgr_set_page_model(int m, int list_no, const thumbmgr_page_ops *ops);

// The request of a list: mode (1 a report per entry, 0 one for the window), list id (negative
// switches the list off), cursor, window size.
struct thumbmgr_request {
    W mode, list_id, cursor, window;
};

// The operations of manager m (0: "App Thumbnail Loading Manager", 1: "...Manager2").
int thumbmgr_init_of(int m);
void thumbmgr_clear_of(int m);
int thumbmgr_set_request_of(int m, int list_no, const thumbmgr_request *req);
void thumbmgr_enable_of(int m, UW mask);
void thumbmgr_reset_of(int m, UW mask);
void thumbmgr_start_of(int m, UW mask, UW options);
void thumbmgr_stop_of(int m);
void thumbmgr_cursor_back_of(int m, UW mask, W n);
void thumbmgr_cursor_forward_of(int m, UW mask, W n);
W thumbmgr_window_pos_of(int m, int list_no);
// Whether manager m's task has nothing pending (the work bit clear).
bool thumbmgr_idle_of(int m);

// The first manager's operations under their own names.
inline int thumbmgr_init(void) { return thumbmgr_init_of(0); }
inline int thumbmgr_set_request(int list_no, const thumbmgr_request *req) { return thumbmgr_set_request_of(0, list_no, req); }
inline void thumbmgr_enable(UW mask) { thumbmgr_enable_of(0, mask); }
inline void thumbmgr_reset(UW mask) { thumbmgr_reset_of(0, mask); }
inline void thumbmgr_start(UW mask, UW options) { thumbmgr_start_of(0, mask, options); }
inline void thumbmgr_stop(void) { thumbmgr_stop_of(0); }
inline void thumbmgr_cursor_back(UW mask, W n) { thumbmgr_cursor_back_of(0, mask, n); }
inline void thumbmgr_cursor_forward(UW mask, W n) { thumbmgr_cursor_forward_of(0, mask, n); }
inline W thumbmgr_window_pos(int list_no) { return thumbmgr_window_pos_of(0, list_no); }
// The page-model lock of the first manager, with a nesting counter.
void thumbmgr_lock(void);
void thumbmgr_unlock(void);
