// On the target the C library's system layer (what its standard streams call) goes to the device
// framework. In the host build the firmware shares the process with the host C library, whose
// system calls must keep serving the host side; there the firmware calls dev_open and friends.
#if defined(ZQ4_TARGET)
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "dev/dev.h"

namespace {

// The C library's open flags to the framework's: access mode + 1, creation and truncation bits.
int flags_in(int f) {
    int r = (f & O_ACCMODE) + 1;
    if (f & O_CREAT)
        r |= DEV_O_CREAT;
    if (f & O_TRUNC)
        r |= DEV_O_TRUNC;
    return r;
}

}  // namespace

extern "C" {
// Standard output and error go out as they are written.
void dev_stdio_unbuffer(void) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
}

int _open(const char *name, int flags, int mode) { return dev_open(name, flags_in(flags), static_cast<UW>(mode)); }
int _close(int fd) { return dev_close(fd); }
int _read(int fd, char *buf, int n) { return dev_read(fd, buf, n); }
int _write(int fd, const char *buf, int n) { return dev_write(fd, buf, n); }
int _lseek(int fd, int offset, int whence) { return dev_lseek(fd, offset, whence); }
int _isatty(int fd) { return dev_isatty(fd); }
int _fstat(int fd, struct stat *st) {
    dev_stat_t s;
    if (dev_fstat(fd, &s) != 0)
        return -1;
    *st = {};
    st->st_mode = static_cast<mode_t>(s.w[DEV_ST_MODE]);
    st->st_size = static_cast<off_t>(s.w[DEV_ST_SIZE]);
    return 0;
}
}
#endif
