// The device framework: a process-wide table of 64 file descriptors over a list of mounts ("/",
// "/dev" and any remote mount), the device file system with its character devices, and the port
// services the framework and the host agent run on (memory, one global lock, owner locks, error
// number translation).
//
// Every call returns -1 (or a null pointer) on failure and leaves the reason in the calling
// task's errno, using the numbers below. The calls carry a dev_ prefix: in the host build the
// firmware shares its process with the host C library, whose open/read/write must go on serving
// the host side; the target's C library system layer calls them by these names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- error numbers (the POSIX numbers plus 100; EDOM 1 and ERANGE 2 as the C library has them) ----
#define DEV_EDOM 1
#define DEV_ERANGE 2
#define DEV_E2SMALL 2        // buffer too small (get mount name)
#define DEV_EBADPATH 101
#define DEV_ENOENT 102
#define DEV_ESHORT 105       // short write of a result file; also a console or port transfer that failed
#define DEV_ESTALE 106       // mount gone, or a rename across mounts
#define DEV_EBADF 109
#define DEV_ENOMEM 112
#define DEV_EACCES 113
#define DEV_EBUSY 116
#define DEV_EEXIST 117
#define DEV_ENOTDIR 120
#define DEV_EISDIR 121
#define DEV_EINVAL 122
#define DEV_EMFILE 124
#define DEV_ESPIPE 129
#define DEV_EROFS 130
#define DEV_ENAMETOOLONG 151
#define DEV_ENOTSUP 154

// ---- port services ----
void *dev_mem_alloc(UW size);
int dev_mem_free(void *p);
void *dev_mem_realloc(void *p, UW size);
void dev_lock(void);
void dev_unlock(void);
// An owner lock is one word: the owning task's id, 0 when free.
int dev_owner_lock(UW *lock);
int dev_owner_unlock(UW *lock);
typedef struct dev_guard_buf {
    UB *base;
    UB *end;
    UW size;
} dev_guard_buf;
int buf_guard_fill(dev_guard_buf *buf);
#define DEV_ERRNO_TO_POSIX 1
#define DEV_ERRNO_FROM_POSIX 2
int dev_map_errno(int number, int direction);

// ---- open flags and modes ----
#define DEV_O_RDONLY 1
#define DEV_O_WRONLY 2
#define DEV_O_RDWR 3
#define DEV_O_ACCMODE 3
#define DEV_O_CREAT 0x100
#define DEV_O_TRUNC 0x200
#define DEV_O_STATUS 0x301c    // the flags fcntl may change
#define DEV_S_IFMT 0xf000
#define DEV_S_IFIFO 0x1000
#define DEV_S_IFCHR 0x2000
#define DEV_S_IFDIR 0x4000
#define DEV_S_IFBLK 0x6000
#define DEV_S_IFREG 0x8000

// Status record: ten words; word 2 the mode, word 6 the size.
typedef struct dev_stat_t {
    UW w[10];
} dev_stat_t;
static_assert(sizeof(dev_stat_t) == 40, "status record is ten words");
#define DEV_ST_MODE 2
#define DEV_ST_SIZE 6

typedef struct dev_dirent {
    UW ino;
    UH reclen;
    char name[18];
} dev_dirent;
static_assert(sizeof(dev_dirent) == 24, "directory entry is 24 bytes");

typedef struct dev_dir {
    int fd;
    UW zero[2];
    dev_dirent *entry;
} dev_dir;

// ---- requests to mount handlers and device drivers ----
// Mount requests: code, then the words listed per code (w[0] is always the mount's attributes).
enum {
    DEV_REQ_OPEN = 0,      // path, flags, mode, UW *handle_out
    DEV_REQ_CLOSE = 1,     // handle, flags
    DEV_REQ_READ = 2,      // handle, flags, buffer, UW *length, UW *position, 0
    DEV_REQ_WRITE = 3,     // as read
    DEV_REQ_IOCTL = 4,     // handle, flags, command, three words
    DEV_REQ_STAT = 5,      // path, dev_stat_t *
    DEV_REQ_FSTAT = 6,     // handle, dev_stat_t *
    DEV_REQ_ACCESS = 7,    // path, access mode
    DEV_REQ_READDIR = 8,   // handle, flags, buffer, UW *count, UW *position, 0
    DEV_REQ_ISDIR = 9,     // path
    DEV_REQ_MNTNAME = 10,  // handle, buffer, size
    DEV_REQ_UNLINK = 14,   // path
    DEV_REQ_RENAME = 15,   // old path, new path
    DEV_REQ_UTIME = 19,    // path, UW times[2]
    DEV_REQ_MKDIR = 20,    // path, mode
    DEV_REQ_RMDIR = 21,    // path
    DEV_REQ_SEEK = 22,     // handle, open file
};
typedef struct dev_req {
    UW code;
    UW w[8];
} dev_req;
typedef int (*dev_handler_fn)(dev_req *req);

// Device requests (from the device file system to a driver): code, the device's attributes, then
//  open/close: flags, open count before the call; read/write: flags, buffer, UW *length;
//  control: flags, command, three words.
#define DEV_ATTR_BLOCK 1
#define DEV_ATTR_CHAR 2
#define DEV_ATTR_TTY 4
#define DEV_MNT_RDONLY 1

// The open file a descriptor slot refers to (handlers see it in the position-changed request).
typedef struct dev_file {
    UW pos;
    UW check;
    UH flags;
    UH refs;
    UW handle;
    UW mount;
    UW mattr;
    UW spare[2];
} dev_file;
static_assert(sizeof(dev_file) == 32, "open file is 32 bytes");

// ---- the framework ----
#define DEV_FD_MAX 64
int dev_syscall_init(void);     // process context, "/", "/dev", "/dev/null"
int dev_open(const char *path, int flags, UW mode);
int dev_creat(const char *path, UW mode);
int dev_close(int fd);
int dev_read(int fd, void *buf, int n);
int dev_write(int fd, const void *buf, int n);
int dev_lseek(int fd, int offset, int whence);
int dev_fcntl(int fd, int cmd, int arg);
int dev_dup(int fd);
int dev_fstat(int fd, dev_stat_t *st);
int dev_stat(const char *path, dev_stat_t *st);
int dev_isatty(int fd);
int dev_access(const char *path, int mode);
int dev_mkdir(const char *path, UW mode);
int dev_rmdir(const char *path);
int dev_unlink(const char *path);
int dev_rename(const char *oldpath, const char *newpath);
int dev_utime(const char *path, const UW times[2]);
UW dev_umask(UW mask);
dev_dir *dev_opendir(const char *path);
dev_dirent *dev_readdir(dev_dir *dir);
void dev_rewinddir(dev_dir *dir);
int dev_closedir(dev_dir *dir);

UW dev_mount(const char *path, UW attr, dev_handler_fn handler);
UW dev_register(const char *path, UW attr, dev_handler_fn handler);
int dev_mount_count(void);

// Kernel-side access to a device without a descriptor.
UW dev_kopen(const char *name);
int dev_kclose(UW handle);
int dev_kread(UW handle, void *buf, int len);
int dev_kwrite(UW handle, const void *buf, int len);
int dev_kioctl(UW handle, UW cmd, UW arg);

// Path resolution: the mount (reference held; dev_mount_put drops it) and a 256-byte buffer with
// the normalised absolute path (dev_mem_free it). 0 or an error number.
int dev_path_resolve(const char *path, UW *mount, char **norm);
void dev_mount_put(UW mount);

// ---- readiness waits (pipe-like objects) ----
typedef struct dev_waiter {
    struct dev_waiter *next;
    struct dev_waiter *prev;
    ID task;
    UW kind;      // 1 to 4; 0 once woken
    UW object;
} dev_waiter;
static_assert(sizeof(dev_waiter) == 20, "waiter is 20 bytes");
// Sleeps until woken for (kind, object): 0, -1 after the time-out, or an error number.
int dev_wait_sleep(UW kind, const void *object, TMO timeout);
// Wakes every waiter for (kind, object); the number woken.
int dev_wait_wake(UW kind, const void *object);

// ---- devices and start-up ----
int dev_vtty_register(void);
int dev_stdio_open(void);
int dev_serial_register(void);
#define DEV_VTTY_LINE 80

// The console agent's entry for "/dev/vtty" (its request record is followed by the data).
typedef struct vtty_request {
    UW kind;        // 1 write, 2 read
    UW task;
    int *length;    // in: requested, out: moved
    UB *buffer;
} vtty_request;
static_assert(sizeof(vtty_request) == 16, "console request head is 16 bytes");
#define VTTY_REQ_WRITE 1
#define VTTY_REQ_READ 2
#define VTTY_RESULT_OK 3
#define VTTY_RESULT_READ_FAIL 4
#define VTTY_RESULT_FAIL 5
// The console agent sits above the device framework: it hands its entry to "/dev/vtty" when it
// starts (vtty_console_init). Until then a line fails with VTTY_RESULT_FAIL.
typedef int (*vtty_console_fn)(vtty_request *request, UB *buffer);
void dev_vtty_set_console(vtty_console_fn fn);

#ifdef __cplusplus
}
#endif
