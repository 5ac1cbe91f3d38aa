// The file API's shared state and path helpers, between its source files.
#pragma once

#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace ffi {

// A path made absolute ("d:\..."): in the form the kit gets (8-bit n, or UTF-16 w when wide),
// and always narrowed into n (for the ROMFS reader and for messages).
struct fpath {
    int wide;
    int drive;
    char n[FF_PATH_LEN];
    UH w[FF_PATH_LEN];
};

extern ff_drive g_drives[FF_DRIVES];
extern ff_file g_files[FF_MAX_FILES];
extern const ff_romfs_ops *g_romfs;

int caller_mode();
int letter_index(int c);
int cur_drive();
void narrow(char *dst, const UH *src, UW cap);
// NULL or empty: -2; no drive or too long for FF_PATH_LEN: -1.
int resolve(const char *path, fpath *p);
// resolve, then the drive's type: 1 or 3, or negative (-5 for an unserved type).
int resolve_served(const char *path, fpath *p);
int served_type(int drive);
int drive_served(char drive);

template <class C> UW slen(const C *s)
{
    UW n = 0;
    while (s[n]) n++;
    return n;
}
template <class C> void scopy(C *d, const C *s)
{
    while ((*d++ = *s++)) {
    }
}
template <class C> int find_star(const C *s)
{
    for (int i = 0; s[i]; i++)
        if (s[i] == C('*')) return i;
    return -1;
}
template <class C> int dir_len(const C *s)
{
    int n = 0;
    for (int i = 0; s[i]; i++)
        if (s[i] == C('\\')) n = i + 1;
    return n;
}

}  // namespace ffi
