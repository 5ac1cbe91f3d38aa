// The car recorder's file layer (see car_dcf.h): two date-sorted lists of the NORMAL and EVENT
// folders, date-time names, the read-only attribute as the lock, and the DMF commands over them.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <dmf/dmf_dcf.h>
#include <mw/dmf.h>
#include <mwsys/msgmgr.h>
#include <peripheral/rtc.h>
#include <storage/ff.h>
#include <system/cmdline.h>

#include "app3/app_dmf.h"
#include "app3/app_msg.h"
#include "app3/applib.h"
#include "cardv/car_dcf.h"

namespace {

constexpr UB TYPES = 2;
constexpr size_t PATH_LEN = APP_DMF_NAME_LEN;   // full paths handed to callers
constexpr unsigned VARIANTS = 99;
constexpr char CAR_DCF_CARD_DRIVE = 'D';               // "_1" .. "_99"

// A record links to its neighbours by index within its list's array. Slot 0 is no recording but
// the head of a ring: its next is the oldest record, its prev the newest, and a link of 0 means
// the end.
struct rec {
    // File date in the high 16 bits and time in the low 16, so comparing two keys as plain numbers
    // compares date first, then time.
    UW key;
    char name[CAR_DCF_NAME_LEN];
    UH next;
    UH prev;
    UB kind;
    // 0 for a file directly in the folder, otherwise the index in list::sub plus one.
    UB subdir;
};

struct list {
    rec *r;
    // Usable slots, 1 to cap; the array itself has one more for the head.
    UH cap;
    UH count;
    // Index of the current record, 0 when there is none.
    UH cur;
    UB nsub;
    // Each name holds up to 8 characters and its NUL. The records refer to these entries by
    // position, so an entry must not move while the list is filled.
    char sub[CAR_DCF_SUBDIRS][9];
    char folder[9];
};

// One element more than the limit, because slot 0 is the ring's head.
rec normal_recs[CAR_DCF_NORMAL_MAX + 1];
rec event_recs[CAR_DCF_EVENT_MAX + 1];
list lists[TYPES] = {
    {normal_recs, CAR_DCF_NORMAL_MAX, 0, 0, 0, {}, "NORMAL"},
    {event_recs, CAR_DCF_EVENT_MAX, 0, 0, 0, {}, "EVENT"},
};

// Declared ahead because scan_folder uses it before its definition.
int insert(int type, UW key, const char *name, UB kind, UB subdir);

int active;
// While this is 0 the guard does nothing, so calls made before registration run unlocked.
ID layer_mutex;   // 0 until the layer is chosen
// Once set, it takes the place of the date-time names in create_file. It runs with the guard held.
app_dcf_naming_cb naming_cb;
char last_name[64];
int last_type = -1;   // the folder type of last_name
// Shared by the scans, so a search must end before the next begins: scan_folder notes subfolders
// and refresh opens them afterwards.
ff_find finder;   // large: one search at a time

constexpr UW DMF_CMD_LAYER_NONE_A = MW_DMF_CREATE_COR_FILE;   // refused without a message
constexpr UW DMF_CMD_LAYER_NONE_B = MW_DMF_GET_SPLIT_FILE;

// DMF parameters are 32-bit words that carry addresses; the step through uintptr_t gives the word
// pointer width before it becomes a pointer.
template <typename T> T *ptr(uint32_t w) { return reinterpret_cast<T *>(static_cast<uintptr_t>(w)); }

// The application task and the asynchronous operation manager's task (its deletions) both come
// here: one of them at a time.
struct guard {
    // Taken once at an outer entry point. The functions inside call insert() and func() directly
    // rather than their exported wrappers, so the mutex is not requested a second time by the task
    // that holds it.
    guard() { if (layer_mutex > 0) loc_mtx(layer_mutex); }
    ~guard() { if (layer_mutex > 0) unl_mtx(layer_mutex); }
    guard(const guard &) = delete;
    guard &operator=(const guard &) = delete;
};

// Bounded copy: always NUL-terminated; -1 when `src` did not fit.
int copy(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return -1;
    const size_t n = strlen(src);
    // The NUL needs a place too: with size 9 the longest text that fits is 8 characters. A longer
    // one leaves dst empty, not cut short, so no wrong name can result.
    if (n >= size) {
        dst[0] = 0;
        return -1;
    }
    memcpy(dst, src, n + 1);
    return 0;
}

char drive_letter()
{
    const int d = app_sys_get_storage();
    // Storage 0 gives 'A', 1 gives 'B'; a number outside 0 to 25 falls back to 3, which is 'D'.
    return static_cast<char>('A' + (d >= 0 && d < 26 ? d : 3));
}

// The layer's directory type of a DMF root type: 5 NORMAL, 6 EVENT; others pass through.
int dir_of_root(UW root) { return root == CAR_DCF_ROOT_NORMAL ? 0 : root == CAR_DCF_ROOT_EVENT ? 1 : static_cast<int>(root); }

// Zeroing is what makes a list empty: a head whose next and prev are 0 is an empty ring, and
// insert() recognizes free slots by their zero links. The folder names and capacities survive.
void reset_lists()
{
    for (auto &l : lists) {
        memset(l.r, 0, sizeof(rec) * (l.cap + 1u));
        l.count = 0;
        l.cur = 0;
        l.nsub = 0;
        memset(l.sub, 0, sizeof l.sub);
    }
}

const char *base_of(const char *path)
{
    const char *s = strrchr(path, '\\');
    return s ? s + 1 : path;
}

// Compares without regard to ASCII case. When one string ends first, the last test sees its NUL
// against a character, so "AB" and "ABC" differ.
bool ieq(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// Compares the first n characters of a with the whole of b. The piece is copied to get its own
// NUL, hence the limit of 15 characters; folder and subfolder names have at most 8, so the limit
// refuses no name that could match.
bool ieqn(const char *a, const char *b, size_t n)
{
    char x[16] = "";
    if (n >= sizeof x)
        return false;
    memcpy(x, a, n);
    x[n] = 0;
    return ieq(x, b);
}

// The directory type and subfolder index of a path "X:\FOLDER\[SUB\]NAME": 0 and the index, or
// -1 (bad folder) / -2 (bad subfolder). A bare name gives -1.
int parse_path(const char *path, int *type, UB *sub)
{
    if (!path || strlen(path) < 4 || path[1] != ':' || path[2] != '\\')
        return -1;
    const char *f = path + 3;
    const char *e = strchr(f, '\\');
    if (!e)
        return -1;
    *type = -1;
    for (int t = 0; t < TYPES; t++)
        if (ieqn(f, lists[t].folder, static_cast<size_t>(e - f)))
            *type = t;
    if (*type < 0)
        return -1;
    *sub = 0;
    const char *s = e + 1;
    const char *e2 = strchr(s, '\\');
    if (!e2)
        return 0;
    const list &l = lists[*type];
    for (UB i = 0; i < l.nsub; i++)
        if (ieqn(s, l.sub[i], static_cast<size_t>(e2 - s))) {
            *sub = static_cast<UB>(i + 1);
            return 0;
        }
    return -2;
}

// Builds the path from the current drive letter and folder name, since the record holds only the
// bare name and the subfolder number. A path that does not fit leaves out empty and returns -1.
int full_path(int type, const rec &r, char *out, size_t size)
{
    const list &l = lists[type];
    int n;
    if (r.subdir)
        n = snprintf(out, size, "%c:\\%s\\%s\\%s", drive_letter(), l.folder, l.sub[r.subdir - 1], r.name);
    else
        n = snprintf(out, size, "%c:\\%s\\%s", drive_letter(), l.folder, r.name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size)
            out[0] = 0;
        return -1;
    }
    return 0;
}

// The record of a name (a full path, or a bare name searched in both lists): its index, the
// type in `*type`; 0 when not listed.
UH find(const char *name, int *type)
{
    if (!name || !name[0])
        return 0;
    int t = -1;
    UB sub = 0;
    const bool has_path = parse_path(name, &t, &sub) == 0;
    const char *b = base_of(name);
    for (int k = 0; k < TYPES; k++) {
        if (has_path && k != t)
            continue;
        const list &l = lists[k];
        for (UH i = l.r[0].next; i; i = l.r[i].next)
            if ((!has_path || l.r[i].subdir == sub) && ieq(l.r[i].name, b)) {
                *type = k;
                return i;
            }
    }
    return 0;
}

// A stat that fails for whatever reason counts as absent.
bool exists(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0;
}

// The date-time name of a new recording, unique on the card and in the lists.
int date_time_name(int type, const char *ext, int secondary, char *path, size_t size)
{
    char base[CAR_DCF_NAME_LEN];
    const char *dot = strrchr(last_name, '.');
    if (secondary == 1 && last_type == type && dot && !strstr(last_name, "-SEC")) {
        // The secondary stream's file pairs with the primary file just named (its stem, the
        // variant included), whichever second the clock shows now.
        snprintf(base, sizeof base, "%.*s", static_cast<int>(dot - last_name), last_name);
    } else {
        rtc_tm tm{};
        if (rtc_get_tm(&tm) != 0)
            return -1;
        snprintf(base, sizeof base, "%d-%d-%d-%d-%d-%d", tm.year, tm.mon + 1, tm.mday, tm.hour, tm.min, tm.sec);
    }
    // The first round tries the name without a suffix, the following ones "_1" to "_99"; the
    // longest suffix with its NUL just fills variant's 4 bytes.
    for (unsigned v = 0; v <= VARIANTS; v++) {
        char name[CAR_DCF_NAME_LEN];
        char variant[4] = "";
        if (v)
            snprintf(variant, sizeof variant, "_%u", v);
        const int n = snprintf(name, sizeof name, "%s%s%s.%s", base, variant, secondary == 1 ? "-SEC" : "", ext);
        if (n < 0 || static_cast<size_t>(n) >= sizeof name)
            return -1;
        const int m = snprintf(path, size, "%c:\\%s\\%s", drive_letter(), lists[type].folder, name);
        if (m < 0 || static_cast<size_t>(m) >= size)
            return -1;
        int t;
        // The card and the list are both asked, since either may know a name the other lacks.
        if (!exists(path) && !find(path, &t)) {
            copy(last_name, sizeof last_name, name);
            last_type = type;
            return 0;
        }
    }
    log_printf_color(COLOR_RED, "c_dcf_create_file: no free name for %s", base);
    return -1;
}

// Chooses a path for a new recording but neither creates the file nor lists it; the record is
// added when the file is closed (MW_DMF_CLOSE_OBJECT). Without a naming callback the date-time
// name is used, otherwise the callback supplies the name and perhaps a subfolder.
int create_file(int type, UW data, char *path, size_t size, const char *ext, int secondary)
{
    if (!path || type < 0 || type >= TYPES)
        return -1;
    // Emptied first, so that an early refusal leaves no old path with the caller.
    path[0] = 0;
    if (!ext || !ext[0])
        ext = "MP4";
    if (!naming_cb)
        return date_time_name(type, ext, secondary, path, size);
    char name[64] = "";
    char sub[9] = "";
    if (naming_cb(type, name, sizeof name, data, sub, secondary) < 0 || !name[0])
        return -1;
    // The callback fills both buffers, so their last bytes are forced to NUL before they are used
    // as strings.
    name[sizeof name - 1] = 0;
    sub[sizeof sub - 1] = 0;
    list &l = lists[type];
    const char letter = drive_letter();
    if (sub[0]) {
        bool known = false;
        for (UB i = 0; i < l.nsub; i++)
            known = known || ieq(l.sub[i], sub);
        // A new subfolder must enter the table as well as the card: parse_path refuses a path
        // whose subfolder is not in it, and the closed file could then not be listed.
        if (!known) {
            if (l.nsub >= CAR_DCF_SUBDIRS) {
                log_printf("DIR MEMORY FULL!!");
                return -1;
            }
            char dir[32];
            snprintf(dir, sizeof dir, "%c:\\%s\\%s", letter, l.folder, sub);
            ff_mkdir(dir);
            copy(l.sub[l.nsub++], sizeof l.sub[0], sub);
        }
    }
    const int n = sub[0] ? snprintf(path, size, "%c:\\%s\\%s\\%s", letter, l.folder, sub, name)
                         : snprintf(path, size, "%c:\\%s\\%s", letter, l.folder, name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        path[0] = 0;
        return -1;
    }
    // The callback's name is taken as it is: no variants are tried, and an existing file means
    // refusal.
    if (exists(path)) {
        log_printf_color(COLOR_RED, "c_dcf_create_file: %s exists", path);
        path[0] = 0;
        return -1;
    }
    copy(last_name, sizeof last_name, name);
    return 0;
}

// Takes a listed record out of the ring; i must not be 0. Slot 0 is part of the ring, so the first
// and last records need no special case: removing the only record, whose links are both 0, sets
// the head's next and prev to 0.
void unlink_rec(list &l, UH i)
{
    rec &r = l.r[i];
    l.r[r.prev].next = r.next;
    l.r[r.next].prev = r.prev;
    // The current file moves on to the next newer one, or to none after the last. This must come
    // before the record is cleared, because it reads r.next.
    if (l.cur == i)
        l.cur = r.next;
    // Cleared links mark the slot as free for insert().
    r = rec{};
    l.count--;
}

// Decides by the text from the last dot, ignoring case; a name without a dot is not a video.
bool is_video(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot && (ieq(dot, ".MP4") || ieq(dot, ".MOV"));
}

// Lists the videos of one folder. With sub 0 it also collects the subfolder names, up to
// CAR_DCF_SUBDIRS of at most 8 characters each; directories found inside a subfolder are ignored,
// so the search goes one level deep.
void scan_folder(int type, const char *dir, UB sub)
{
    char pat[48];
    snprintf(pat, sizeof pat, "%s\\*.*", dir);
    list &l = lists[type];
    for (int e = ff_fsfirst(pat, FF_ATTR_RDONLY | FF_ATTR_HIDDEN | FF_ATTR_SYSTEM | FF_ATTR_DIR | FF_ATTR_ARCH, &finder);
         e == 0; e = ff_fsnext(&finder)) {
        // The short name stands in when the entry has no long one.
        const char *name = finder.long_name.s[0] ? finder.long_name.s : finder.short_name.s;
        if (finder.attr & FF_ATTR_VOLUME)
            continue;
        if (finder.attr & FF_ATTR_DIR) {
            if (sub == 0 && strcmp(name, ".") && strcmp(name, "..") && strlen(name) < 9 && l.nsub < CAR_DCF_SUBDIRS)
                copy(l.sub[l.nsub++], sizeof l.sub[0], name);
            continue;
        }
        if (!is_video(name) || strlen(name) >= CAR_DCF_NAME_LEN)
            continue;
        // The directory may come in any order, because insert() sorts by key. Its result is
        // ignored: when the list is full, the remaining files stay unlisted and the scan goes on.
        insert(type, static_cast<UW>(finder.date) << 16 | finder.time, name, CAR_DCF_KIND_VIDEO, sub);
    }
}

}  // namespace

extern "C" int c_dcf_dump_list(int type)
{
    if (type < 0 || type >= TYPES)
        return -1;
    const list &l = lists[type];
    // The count bounds the walk as well as the 0 link, so the dump ends even if the links form a
    // loop.
    for (UH i = l.r[0].next, n = 0; i != 0 && n < l.count; i = l.r[i].next, n++) {
        const rec &r = l.r[i];
        log_printf("[%2d] date:0x%8x,[%s],n:%2d,p:%2d,obj=%d,subdir=%d", i, static_cast<unsigned>(r.key), r.name, r.next,
                   r.prev, r.kind, r.subdir);
    }
    log_printf("DONE!!");
    return 0;
}

namespace {

int refresh()
{
    // Announced as the DCF engine does, with the drive letter: the application marks that
    // drive's slot busy, and its card is ready when the same slot turns idle.
    const char letter = drive_letter();
    mw_msgmgr_post(HMSG_DCF_SLOT_BUSY, static_cast<UW>(letter), 0);
    // The old records go before the scan, otherwise files still on the card would be listed twice;
    // scan_folder does not look for duplicates.
    reset_lists();
    for (int t = 0; t < TYPES; t++) {
        char dir[16];
        snprintf(dir, sizeof dir, "%c:\\%s", letter, lists[t].folder);
        ff_mkdir(dir);   // an existing folder is fine
        scan_folder(t, dir, 0);
        // The first scan has filled sub[] by now, and scans with a non-zero sub add nothing to it,
        // so the bound stays fixed during this loop. Subfolder numbers start at 1, hence s + 1.
        for (UB s = 0; s < lists[t].nsub; s++) {
            char subdir[32];
            snprintf(subdir, sizeof subdir, "%s\\%s", dir, lists[t].sub[s]);
            scan_folder(t, subdir, static_cast<UB>(s + 1));
        }
    }
#ifdef CAR_DCF_DEBUG_DUMP
    for (int t = 0; t < TYPES; t++)
        c_dcf_dump_list(t);
#endif
    mw_msgmgr_post(HMSG_DCF_SLOT_IDLE, static_cast<UW>(letter), 0);
    return 0;
}

// parse_path with the caller's error lines: 0, or -1 after the line.
int parse_or_say(const char *path, int *type, UB *sub, const char *bad_dir, const char *bad_sub)
{
    const int r = parse_path(path, type, sub);
    if (r != 0)
        log_printf("%s", r == -2 ? bad_sub : bad_dir);
    return r == 0 ? 0 : -1;
}

// Enters a finished file under the date and time the card reports, not those in its name. Closing
// a listed file again succeeds without a second record. Names other than .MP4 and .MOV are listed
// as photos.
int insert_closed(const char *path)
{
    int type = -1;
    UB sub = 0;
    if (parse_or_say(path, &type, &sub, "c_dcf_insert_closed_file: Error dir type!!",
                     "c_dcf_insert_closed_file: Error subdir type!!") != 0)
        return -1;
    ff_stat st{};
    if (ff_fstat(path, &st) != 0)
        return -1;
    int t;
    if (find(path, &t))
        return 0;   // listed already
    return insert(type, static_cast<UW>(st.date) << 16 | st.time, base_of(path),
                  is_video(path) ? CAR_DCF_KIND_VIDEO : CAR_DCF_KIND_PHOTO, sub);
}

// The file goes first and the record after it, so a refused removal leaves both in place. The path
// must pass parse_path here, although find() alone would also accept a bare name.
int delete_file(const char *path)
{
    int type = -1;
    UB sub = 0;
    if (parse_or_say(path, &type, &sub, "c_dcf_delete_file: ERROR dir type!!", "c_dcf_delete_file: ERROR subdir!!") != 0)
        return -1;
    int t;
    const UH i = find(path, &t);
    if (!i)
        return -1;   // not listed: nothing deleted
    char full[PATH_LEN];
    if (full_path(t, lists[t].r[i], full, sizeof full) != 0)
        return -1;
    const int rm = ff_remove(full);
    // A failed removal of a file that is no longer on the card still drops the record, so the list
    // does not keep an entry for a missing file.
    if (rm != 0 && exists(full))
        return -1;   // still on the card (read-only, open): kept listed
    unlink_rec(lists[t], i);
    return 0;
}

// Mode 1 is the read-only attribute.
int get_mode(const char *name, UW *mode)
{
    if (!mode)
        return -1;
    int t;
    const UH i = find(name, &t);
    if (!i)
        return -1;
    char full[PATH_LEN];
    ff_stat st{};
    if (full_path(t, lists[t].r[i], full, sizeof full) != 0 || ff_fstat(full, &st) != 0)
        return -1;
    *mode = (st.attr & FF_ATTR_RDONLY) ? 1u : 0u;
    return 0;
}

int set_mode(const char *name, UW mode)
{
    int t;
    const UH i = find(name, &t);
    if (!i || mode > 1)
        return -1;
    char full[PATH_LEN];
    ff_stat st{};
    if (full_path(t, lists[t].r[i], full, sizeof full) != 0 || ff_fstat(full, &st) != 0)
        return -1;
    // Starts from the present attributes so that locking or unlocking changes the read-only bit
    // alone; the mask below passes just the four file attributes, not the directory bit.
    const UW attr = mode ? (st.attr | FF_ATTR_RDONLY) : (st.attr & ~FF_ATTR_RDONLY);
    return ff_chmod(full, attr & (FF_ATTR_RDONLY | FF_ATTR_HIDDEN | FF_ATTR_SYSTEM | FF_ATTR_ARCH)) == 0 ? 0 : -1;
}

int file_size(const char *name, uint64_t *size)
{
    int t;
    const UH i = find(name, &t);
    char full[PATH_LEN];
    ff_stat st{};
    // The order matters: i is tested before full_path reads t, which find() sets on a hit only.
    if (!size || !i || full_path(t, lists[t].r[i], full, sizeof full) != 0 || ff_fstat(full, &st) != 0)
        return -1;
    *size = st.size;
    return 0;
}

// The total size of the type's files whose mode is `mode` (2: all files).
int total_size(int type, UW mode, uint64_t *out)
{
    if (!out || type < 0 || type >= TYPES)
        return -1;
    uint64_t sum = 0;
    const list &l = lists[type];
    for (UH i = l.r[0].next; i; i = l.r[i].next) {
        char full[PATH_LEN];
        ff_stat st{};
        // A file that cannot be examined adds nothing, and the total of the others is still
        // returned.
        if (full_path(type, l.r[i], full, sizeof full) != 0 || ff_fstat(full, &st) != 0)
            continue;
        const UW m = (st.attr & FF_ATTR_RDONLY) ? 1u : 0u;
        if (mode > 1 || m == mode)
            sum += st.size;
    }
    *out = sum;
    return 0;
}

// Index 0 means no such record: an empty list, no current file, or a step past either end. It
// gives -1 and leaves buf as it was.
int answer(int type, UH i, char *buf, UW size)
{
    if (!buf || !i)
        return -1;
    return full_path(type, lists[type].r[i], buf, size);
}

// The result is always 0 or 1. The two root types translate directly, and 0 and 1 pass as they
// are. Other values go through app_dcf_map_root_type: 4 becomes EVENT and so 1, while 9 becomes
// NORMAL and so 0.
int type_of(uint32_t root, const char *name = nullptr)
{
    int t;
    if (name && find(name, &t))
        return t;
    int d = dir_of_root(root);
    if (d < 0 || d >= TYPES) {
        // The wrappers that do not remap (mode, size, totals) send the record library's root.
        UW r = root;
        app_dcf_map_root_type(&r);
        d = dir_of_root(r);
    }
    return d;
}

// Counts from 1 at the oldest file. The number holds only until the next insertion or deletion,
// since it comes from walking the ring.
int position(const char *name)
{
    int t;
    const UH i = find(name, &t);
    if (!i)
        return -1;
    int pos = 1;
    for (UH k = lists[t].r[0].next; k && k != i; k = lists[t].r[k].next)
        pos++;
    return pos;
}

// The inverse of position(): 1 is the oldest file and count the newest. An empty list refuses each
// position, since count is 0.
int at_position(int type, int pos, char *buf, UW size)
{
    if (type < 0 || type >= TYPES || pos < 1 || pos > lists[type].count) {
        log_printf("Invalid pos = %d!!", pos);
        return -1;
    }
    UH i = lists[type].r[0].next;
    for (int p = 1; p < pos; p++)
        i = lists[type].r[i].next;
    return answer(type, i, buf, size);
}

// Only checks the record and stores nothing, so default_config answers the same before and after
// it.
int check_config(const car_dcf_config *c)
{
    if (!c)
        return -1;
    if (c->max_file_num == 0 || c->max_file_num > CAR_DCF_NORMAL_MAX) {
        log_printf("invalid max_file_num = %d", c->max_file_num);
        return -1;
    }
    if (c->max_dir_num == 0 || c->max_dir_num > 999) {
        log_printf("invalid max_dir_num = %d", c->max_dir_num);
        return -1;
    }
    if (c->min_dir_num < 1) {
        log_printf("invalid min_dir_num");
        return -1;
    }
    if (c->file_pfix_mode > 4) {
        log_printf("invalid file_pfix_mode");
        return -1;
    }
    return 0;
}

int default_config(car_dcf_config *c)
{
    if (!c)
        return -1;
    *c = car_dcf_config{0, CAR_DCF_NORMAL_MAX, 1, 1, 1, 0, 0, {0, 0}};
    return 0;
}

// The layer keeps no state per instance, so these four only report success; op_get leaves its
// output word unwritten.
int op_create(const dmf_instance_rec *) { return 0; }
int op_release() { return 0; }
int op_set(uint32_t, uint32_t) { return 0; }
int op_get(uint32_t, uint32_t *) { return 0; }

// The layer's operations record, registered for both DMF module slots.
const dmf_ops layer_ops = {
    .init = app_dcf_init,
    .create = op_create,
    .release = op_release,
    .set = op_set,
    .get = op_get,
    .func = app_dcf_func,
};
// app_dcf_init tells the two module slots apart by the addresses of these bytes, so each
// registration must pass its own element.
uint8_t layer_id[2] = {0xff, 0xff};

}  // namespace

extern "C" int app_dcf_is_active(void) { return active; }
extern "C" void app_dcf_set_active(int on) { active = on; }

// Leaves the layer's two root types alone, turns 4 into the EVENT root and everything else into
// the NORMAL root.
extern "C" void app_dcf_map_root_type(UW *root)
{
    if (*root == 4)
        *root = CAR_DCF_ROOT_EVENT;
    else if (*root != CAR_DCF_ROOT_NORMAL && *root != CAR_DCF_ROOT_EVENT)
        *root = CAR_DCF_ROOT_NORMAL;
}

// Null is refused, so a callback can be replaced but not taken away again.
extern "C" int app_dcf_set_naming_cb(app_dcf_naming_cb cb)
{
    if (!cb)
        return -1;
    naming_cb = cb;
    return 0;
}

// The limit of 8 characters matches the 9-byte field. Records hold no folder name, so a change
// applies at once to the paths of files already listed; set the name before the refresh that fills
// the list.
extern "C" int app_dcf_set_folder_name(int type, const char *name)
{
    if (type < 0 || type >= TYPES || !name || !name[0] || strlen(name) > 8)
        return -1;
    copy(lists[type].folder, sizeof lists[type].folder, name);
    return 0;
}

extern "C" int app_dcf_init(uint8_t *id)
{
    log_printf("[%s,%d]=========", "app_dcf_init", __LINE__);
    // The address decides which slot is meant; the byte's old value plays no part.
    if (id == &layer_id[0]) {
        *id = 0;
        return 0;
    }
    if (id == &layer_id[1]) {
        *id = 2;
        return 0;
    }
    return -1;
}

namespace {

// Keeps the ring in ascending key order. A key equal to existing ones goes in front of them: with
// 10, 20, 20 listed, a new 20 lands right after the 10. Duplicate names are not looked for here;
// insert_closed checks before calling. Callers hold the guard.
int insert(int type, UW key, const char *name, UB kind, UB subdir)
{
    if (type < 0 || type >= TYPES || !name || strlen(name) >= CAR_DCF_NAME_LEN)
        return -1;
    list &l = lists[type];
    if (l.count >= l.cap) {
        log_printf("MEMORY Full!!");
        return -1;
    }
    UH at = l.r[0].next;
    while (at && l.r[at].key < key)
        at = l.r[at].next;
    UH f = 1;
    // A slot is in use if either link is set. A sole record has both links 0, so it is recognized
    // by the head pointing at it; without that test the second insertion would overwrite the first
    // record.
    while (f <= l.cap && (l.r[f].next || l.r[f].prev || l.r[0].next == f))
        f++;
    if (f > l.cap)
        return -1;
    rec &r = l.r[f];
    r.key = key;
    copy(r.name, sizeof r.name, name);
    r.kind = kind;
    r.subdir = subdir;
    // Example: slot 1 has key 10, slot 2 key 20, and key 15 goes into slot 3. Then before is 2 and
    // after is 1; slot 3 links to both, slot 1's next and slot 2's prev become 3. In an empty list
    // both are 0, and the head's two links become the new slot.
    const UH before = at;                 // 0: append after the last
    const UH after = l.r[before].prev;    // the head's prev is the last
    r.next = before;
    r.prev = after;
    l.r[after].next = f;
    l.r[before].prev = f;
    l.count++;
    // The record just added becomes the current file, so after a refresh that is the last one
    // inserted, not necessarily the newest.
    l.cur = f;
    return 0;
}

int func(uint32_t cmd, uint32_t *p);

}  // namespace

extern "C" int c_dcf_insert(int type, UW key, const char *name, UB kind, UB subdir)
{
    guard g;
    return insert(type, key, name, kind, subdir);
}

extern "C" int app_dcf_func(uint32_t cmd, uint32_t *p)
{
    guard g;
    return func(cmd, p);
}

namespace {

// The meaning of p depends on the command: mostly an array of 32-bit words holding numbers or
// addresses, sometimes a configuration record, once a plain number. Runs with the guard held by
// app_dcf_func.
int func(uint32_t cmd, uint32_t *p)
{
    switch (cmd) {
    case MW_DMF_SET_CUR_FILE: {
        int t;
        const UH i = p ? find(ptr<const char>(p[1]), &t) : 0;
        if (!i) {
            log_printf("c_dcf_get_file_index:ERROR dir type!!");
            return -1;
        }
        lists[t].cur = i;
        return 0;
    }
    case MW_DMF_GET_CUR_FILE: {
        const int t = p ? type_of(p[0]) : -1;
        if (t < 0)
            return -1;
        const int r = answer(t, lists[t].cur, ptr<char>(p[1]), p[2]);
        if (r == 0)
            log_printf("c_dcf_get_cur_file fn=%s", ptr<char>(p[1]));
        return r;
    }
    case MW_DMF_GET_NEXT_FILE:
    case MW_DMF_GET_PREV_FILE: {
        if (!p || !ptr<char>(p[1]))
            return -1;
        int t;
        // p[1] is input and output: the name is looked up first, then the neighbour's path
        // overwrites it. At either end of the list the caller's name stays unchanged and the
        // result is -1.
        const UH i = find(ptr<const char>(p[1]), &t);
        if (!i)
            return -1;
        const UH k = cmd == MW_DMF_GET_NEXT_FILE ? lists[t].r[i].next : lists[t].r[i].prev;
        const int r = answer(t, k, ptr<char>(p[1]), p[2]);
        if (r == 0 && cmd == MW_DMF_GET_NEXT_FILE)
            log_printf("c_dcf_get_next_file fn=%s", ptr<char>(p[1]));
        return r;
    }
    case MW_DMF_GET_FIRST_FILE:
    case MW_DMF_GET_LAST_FILE: {
        const int t = p ? type_of(p[0]) : -1;
        if (t < 0)
            return -1;
        // The head's next is the oldest record and its prev the newest; in an empty list both are
        // 0, which answer() refuses.
        return answer(t, cmd == MW_DMF_GET_FIRST_FILE ? lists[t].r[0].next : lists[t].r[0].prev, ptr<char>(p[1]), p[2]);
    }
    case MW_DMF_SET_FILE_MODE:
        return p ? set_mode(ptr<const char>(p[1]), p[2]) : -1;
    case MW_DMF_GET_FILE_MODE:
        return p ? get_mode(ptr<const char>(p[1]), ptr<UW>(p[2])) : -1;
    case MW_DMF_GET_FILE_SIZE:
        return p ? file_size(ptr<const char>(p[1]), ptr<uint64_t>(p[2])) : -1;
    case MW_DMF_GET_TOTAL_FSIZE:
        return p ? total_size(type_of(p[0]), p[1], ptr<uint64_t>(p[2])) : -1;
    case MW_DMF_GET_FILE_POS:
        return p ? position(ptr<const char>(p[1])) : -1;
    case MW_DMF_DEL_FILE:
        return p ? delete_file(ptr<const char>(p[1])) : -1;
    case MW_DMF_GET_FILE_AMOUNT: {
        // Here p is not an address: the pointer value itself is the root type.
        const int t = type_of(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
        return t < 0 ? -1 : lists[t].count;
    }
    case MW_DMF_CREATE_FILE: {
        if (!p)
            return -1;
        // Roots 0 to 3 mean NORMAL here. The mapping comes first because type_of would take a 1 as
        // the EVENT list.
        const UW root = p[0] <= 3 ? CAR_DCF_ROOT_NORMAL : p[0];
        // The secondary stream's file: the flag word, or the mux manager's creation types of the
        // secondary stream's files (its small file, first or split).
        const bool secondary = (p[4] & 0xffff) == 1 || p[1] == DMF_CREATE_SMALL_FILE || p[1] == DMF_CREATE_SMALL_SPLIT_FILE;
        // p[1] also reaches the naming callback as its data word. The buffer at p[3] has no size
        // word, so the caller must provide PATH_LEN bytes.
        return create_file(type_of(root), p[1], ptr<char>(p[3]), PATH_LEN, ptr<const char>(p[2]), secondary ? 1 : 0);
    }
    case DMF_CMD_LAYER_NONE_A:
    case DMF_CMD_LAYER_NONE_B:
        return -1;
    case MW_DMF_GET_SEGMENT_NUM:
    case MW_DMF_SYNC_INFO:
        return 0;
    case MW_DMF_GET_IDX_FILE: {
        char *buf = p ? ptr<char>(p[0]) : nullptr;
        const char *path = p ? ptr<const char>(p[2]) : nullptr;
        if (!buf || !path || p[1] == 0)
            return -1;
        const char *dot = strrchr(path, '.');
        // A dot in a folder name does not count as an extension, so the last dot must lie behind
        // the last backslash.
        if (!dot || dot < base_of(path)) {
            log_printf("c_dcf_get_tmp_file: invalid filename (1)");
            return -1;
        }
        const size_t stem = static_cast<size_t>(dot - path);
        // The 5 bytes are ".IDX" and its NUL. "D:\NORMAL\A.MP4" has a stem of 11 characters, so
        // the buffer must hold at least 16 bytes.
        if (stem == 0 || stem + 5 > p[1]) {
            log_printf("c_dcf_get_tmp_file: invalid filename (2)");
            return -1;
        }
        memcpy(buf, path, stem);
        memcpy(buf + stem, ".IDX", 5);
        return 0;
    }
    case MW_DMF_REFRESH:
        return refresh();
    case MW_DMF_SET_CONFIG:
        return check_config(reinterpret_cast<const car_dcf_config *>(p));
    case MW_DMF_GET_CONFIG:
        return default_config(reinterpret_cast<car_dcf_config *>(p));
    case MW_DMF_GET_FILE_AT_POS:
        return p ? at_position(type_of(p[0]), static_cast<int>(p[1]), ptr<char>(p[2]), p[3]) : -1;
    case MW_DMF_CLOSE_OBJECT:
        // This is where a finished recording enters the list.
        return p ? insert_closed(ptr<const char>(p[1])) : -1;
    default:
        log_printf_color(COLOR_RED, "app_dcf_func: cmd(0x%x) doesn't support.", static_cast<unsigned>(cmd));
        return -1;
    }
}

}  // namespace

// Names a clip without a DMF command. out must hold PATH_LEN bytes; second is handed to the naming
// callback as its data and is not used for date-time names.
extern "C" int c_dcf_name_clip(int kind, const char *ext, char *out, UW second, UW, int stream)
{
    if (!out || (kind != CAR_DCF_NORMAL && kind != CAR_DCF_EVENT))
        return -1;
    guard g;
    return create_file(kind, second, out, PATH_LEN, ext, stream == 1 ? 1 : 0);
}

extern "C" int c_dcf_classify_path(const char *path)
{
    int t = -1;
    UB sub = 0;
    const int r = parse_path(path, &t, &sub);
    // An unknown subfolder (-2) still tells the folder: "D:\EVENT\NEW\A.MP4" gives 1 even if NEW
    // is not in the table.
    return r == 0 || r == -2 ? t : -1;
}

extern "C" int app_register_dmf_modules(void)
{
    // Without the command line option the car layer stays inactive and the middleware's own
    // selection is used.
    if (cmdline_exists("c_dcf", "enable") != 1)
        return mw_dcf_select();
    app_dcf_set_active(1);
    const T_CMTX cmtx = {TA_TFIFO, 0};
    // Created before the registration, because commands may arrive as soon as the operations are
    // registered, and the guard locks nothing while layer_mutex is 0.
    const ER_ID m = acre_mtx(&cmtx);
    if (m <= 0) {
        log_printf("app_register_dmf_modules: cannot create the car file layer's mutex");
        return -1;
    }
    layer_mutex = static_cast<ID>(m);
    log_printf("STDCF_sample=0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&layer_ops)));
    log_printf("STUSER=0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&layer_ops)));
    // Both slots share one operations record; only the id byte's address differs, and app_dcf_init
    // answers by it.
    for (int i = 0; i < 2; i++) {
        layer_id[i] = 0xff;
        uint32_t p[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&layer_ops)),
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&layer_id[i]))};
        if (mw_dmf_cmd(MW_DMF_REGISTER, nullptr, p) != 0)
            return -1;
    }
    // The layer's two roots on the SD card's drive (the DMF entry holds 20 instances: the
    // application's roots of the other drives take the rest).
    for (UW root = CAR_DCF_ROOT_NORMAL; root <= CAR_DCF_ROOT_EVENT; root++)
        if (app_config_dmf(APP_DMF_STYPE_DCF, static_cast<int>(root), CAR_DCF_CARD_DRIVE, nullptr) != 0)
            return -1;
    return 0;
}
