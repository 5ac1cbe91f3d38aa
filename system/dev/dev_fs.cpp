// The descriptor table, path resolution and the POSIX-style calls: every call resolves its path
// or descriptor to a mount and sends one request record to the mount's handler.
#include <errno.h>
#include <string.h>

#include <core/os.h>

#include "dev_internal.h"

namespace devfw {

node_list g_mounts;
node_list g_devices;

namespace {

constexpr UW slot_reserved = 0xffffffffu;
constexpr UW file_magic = 0xf11e0c4bu;

struct fd_table {
    UW owner;        // owner lock held while the current directory is read
    UW umask;
    char cwd[path_max];
    UW changes;
    UW slot[DEV_FD_MAX];
};

fd_table g_fds;
int g_ready;

dev_file *slot_file(UW s) { return (s == 0 || s == slot_reserved) ? nullptr : reinterpret_cast<dev_file *>(s & ~1u); }

// Under dev_lock: the open file of a descriptor, or null.
dev_file *fd_file(int fd) {
    if (fd < 0 || fd >= DEV_FD_MAX)
        return nullptr;
    dev_file *f = slot_file(g_fds.slot[fd]);
    if (f && f->check != (reinterpret_cast<UW>(f) ^ file_magic))
        return nullptr;
    return f;
}

// Reserves the lowest free slot at or above `from`; -1 when none.
int slot_reserve(int from) {
    for (int i = from; i < DEV_FD_MAX; i++) {
        if (g_fds.slot[i] == 0) {
            g_fds.slot[i] = slot_reserved;
            g_fds.changes++;
            return i;
        }
    }
    return -1;
}

struct file_ref {
    dev_file *f;
    node *m;
};

// Takes a reference on the open file of fd and on its mount; 0 or an error number.
int file_get(int fd, file_ref &r) {
    dev_lock();
    dev_file *f = fd_file(fd);
    if (!f) {
        dev_unlock();
        return DEV_EBADF;
    }
    node *m = list_find_handle(g_mounts, f->mount);
    if (!m) {
        dev_unlock();
        return DEV_ESTALE;
    }
    f->refs++;
    m->refs++;
    dev_unlock();
    r.f = f;
    r.m = m;
    return 0;
}

// Drops a reference on an open file; the last one closes it on its mount.
void file_put(dev_file *f) {
    dev_lock();
    bool last = --f->refs == 0;
    node *m = last ? list_find_handle(g_mounts, f->mount) : nullptr;
    if (m)
        m->refs++;
    dev_unlock();
    if (!last)
        return;
    if (m) {
        dev_req q{DEV_REQ_CLOSE, {f->mattr, f->handle, f->flags}};
        m->handler(&q);
        node_put(m);   // the reference taken here
        node_put(m);   // the open's reference
    }
    f->check = 0;
    dev_mem_free(f);
}

void file_ref_put(file_ref &r) {
    node_put(r.m);
    file_put(r.f);
}

int resolve(const char *path, node *&m, char *&norm) {
    UW h = 0;
    int e = dev_path_resolve(path, &h, &norm);
    m = reinterpret_cast<node *>(h);
    return e;
}

// Sends a path request (the path is the request's second word) and releases what resolve took.
int path_call(const char *path, dev_req &q, node **mount_out = nullptr) {
    node *m;
    char *norm;
    int e = resolve(path, m, norm);
    if (e)
        return e;
    q.w[0] = m->attr;
    q.w[1] = reinterpret_cast<UW>(norm);
    e = m->handler(&q);
    dev_mem_free(norm);
    node_put(m);
    return e;
}

// Normalises `in` (absolute, under path_max bytes) into `out`: no ".", no empty component, ".."
// removes the previous one (never above the root), no trailing "/". 0 or an error number.
int normalise(const char *in, char *out) {
    size_t o = 0;
    out[o++] = '/';
    const char *p = in;
    while (*p) {
        while (*p == '/')
            p++;
        const char *s = p;
        while (*p && *p != '/')
            p++;
        size_t len = static_cast<size_t>(p - s);
        if (len == 0 || (len == 1 && s[0] == '.'))
            continue;
        if (len == 2 && s[0] == '.' && s[1] == '.') {
            while (o > 1 && out[o - 1] != '/')
                o--;
            if (o > 1)
                o--;
            continue;
        }
        if (len > static_cast<size_t>(name_max))
            return DEV_ENAMETOOLONG;
        if (o > 1)
            out[o++] = '/';
        memcpy(out + o, s, len);
        o += len;
    }
    out[o] = 0;
    return 0;
}

}  // namespace

int fail(int e) {
    errno = e;
    return -1;
}

node *list_find_handle(node_list &l, UW handle) {
    for (node *n = l.head; n; n = n->next)
        if (reinterpret_cast<UW>(n) == handle && n->check == node_check(n))
            return n;
    return nullptr;
}

node *list_find_name(node_list &l, const char *name) {
    for (node *n = l.head; n; n = n->next)
        if (strcmp(n->name, name) == 0)
            return n;
    return nullptr;
}

node *node_new(node_list &l, const char *name, UW attr, dev_handler_fn handler) {
    node *n = static_cast<node *>(dev_mem_alloc(sizeof(node)));
    if (!n)
        return nullptr;
    memset(n, 0, sizeof *n);
    n->check = node_check(n);
    n->refs = 1;
    n->attr = attr;
    n->handler = handler;
    strncpy(n->name, name, name_max + 1);
    n->prev = l.tail;
    if (l.tail)
        l.tail->next = n;
    else
        l.head = n;
    l.tail = n;
    l.changes++;
    l.count++;
    return n;
}

void list_remove(node_list &l, node *n) {
    if (n->prev)
        n->prev->next = n->next;
    else
        l.head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        l.tail = n->prev;
    n->next = n->prev = nullptr;
    n->name[0] = 0;
    n->check = 0;
    l.changes++;
    l.count--;
}

void node_put(node *n) {
    dev_lock();
    bool last = n->refs != 0 && --n->refs == 0;
    dev_unlock();
    if (last)
        dev_mem_free(n);
}

}  // namespace devfw

using namespace devfw;

extern "C" {

int dev_path_resolve(const char *path, UW *mount, char **norm) {
    if (!path || !path[0])
        return DEV_ENOENT;
    char *joined = static_cast<char *>(dev_mem_alloc(path_max));
    char *out = static_cast<char *>(dev_mem_alloc(path_max));
    if (!joined || !out) {
        dev_mem_free(joined);
        dev_mem_free(out);
        return DEV_ENOMEM;
    }
    int e = 0;
    size_t plen = strlen(path);
    if (path[0] == '/') {
        if (plen >= static_cast<size_t>(path_max))
            e = DEV_ENAMETOOLONG;
        else
            memcpy(joined, path, plen + 1);
    } else {
        dev_owner_lock(&g_fds.owner);
        const char *base = g_fds.cwd[0] ? g_fds.cwd : "/";
        size_t blen = strlen(base);
        bool sep = !(blen == 1 && base[0] == '/');
        if (blen + (sep ? 1 : 0) + plen >= static_cast<size_t>(path_max)) {
            e = DEV_ENAMETOOLONG;
        } else {
            memcpy(joined, base, blen);
            if (sep)
                joined[blen++] = '/';
            memcpy(joined + blen, path, plen + 1);
        }
        dev_owner_unlock(&g_fds.owner);
    }
    if (!e)
        e = normalise(joined, out);
    dev_mem_free(joined);
    if (e) {
        dev_mem_free(out);
        return e;
    }
    // The first component names the mount.
    char name[name_max + 2];
    name[0] = '/';
    size_t n = 0;
    for (const char *p = out + 1; *p && *p != '/'; p++)
        name[1 + n++] = *p;
    name[1 + n] = 0;
    dev_lock();
    node *m = list_find_name(g_mounts, name);
    if (m)
        m->refs++;
    dev_unlock();
    if (!m) {
        dev_mem_free(out);
        return DEV_ENOENT;
    }
    *mount = reinterpret_cast<UW>(m);
    *norm = out;
    return 0;
}

void dev_mount_put(UW mount) { node_put(reinterpret_cast<node *>(mount)); }

int dev_syscall_init(void) {
    dev_lock();
    memset(&g_fds, 0, sizeof g_fds);
    g_ready = 1;
    dev_unlock();
    if (!dev_mount("/", DEV_MNT_RDONLY, rootfs_handler))
        return -1;
    if (!dev_mount("/dev", 0, devfs_handler))
        return -1;
    dev_lock();
    g_devfs_mount = list_find_name(g_mounts, "/dev");
    dev_unlock();
    if (!dev_register("/dev/null", DEV_ATTR_CHAR, dev_null_handler))
        return -1;
    return 0;
}

UW dev_mount(const char *path, UW attr, dev_handler_fn handler) {
    if (!path || !handler) {
        fail(DEV_EINVAL);
        return 0;
    }
    size_t len = strlen(path);
    if (len == 0) {
        fail(DEV_EINVAL);
        return 0;
    }
    if (len > static_cast<size_t>(name_max)) {
        fail(DEV_ENAMETOOLONG);
        return 0;
    }
    if (path[0] != '/') {
        fail(DEV_EBADPATH);
        return 0;
    }
    dev_lock();
    if (list_find_name(g_mounts, path)) {
        dev_unlock();
        fail(DEV_EEXIST);
        return 0;
    }
    node *n = node_new(g_mounts, path, attr, handler);
    dev_unlock();
    if (!n) {
        fail(DEV_ENOMEM);
        return 0;
    }
    return reinterpret_cast<UW>(n);
}

int dev_mount_count(void) { return static_cast<int>(g_mounts.count); }

UW dev_umask(UW mask) {
    dev_lock();
    UW old = g_fds.umask;
    g_fds.umask = mask & 0777;
    dev_unlock();
    return old;
}

int dev_open(const char *path, int flags, UW mode) {
    node *m;
    char *norm;
    int e = resolve(path, m, norm);
    if (e)
        return fail(e);
    if ((m->attr & DEV_MNT_RDONLY) && (flags & 0x302))
        e = DEV_EROFS;
    else if ((flags & DEV_O_ACCMODE) == 0)
        e = DEV_EINVAL;
    int fd = -1;
    if (!e) {
        dev_lock();
        fd = g_ready ? slot_reserve(0) : -1;
        dev_unlock();
        if (fd < 0)
            e = DEV_EMFILE;
    }
    dev_file *f = nullptr;
    if (!e) {
        f = static_cast<dev_file *>(dev_mem_alloc(sizeof(dev_file)));
        if (!f)
            e = DEV_ENOMEM;
    }
    if (!e) {
        memset(f, 0, sizeof *f);
        f->flags = static_cast<UH>(flags & 0xf0ff);
        f->refs = 1;
        f->mount = reinterpret_cast<UW>(m);
        f->mattr = m->attr;
        UW cmode = (flags & DEV_O_CREAT) ? ((mode & ~(g_fds.umask | 0xf000u)) | DEV_S_IFREG) : 0;
        dev_req q{DEV_REQ_OPEN, {m->attr, reinterpret_cast<UW>(norm), static_cast<UW>(flags), cmode,
                                 reinterpret_cast<UW>(&f->handle)}};
        e = m->handler(&q);
    }
    dev_mem_free(norm);
    dev_lock();
    if (e) {
        if (fd >= 0)
            g_fds.slot[fd] = 0;
        dev_unlock();
        dev_mem_free(f);
        node_put(m);
        return fail(e);
    }
    // The mount's reference taken by the resolution now belongs to the open file.
    f->check = reinterpret_cast<UW>(f) ^ file_magic;
    g_fds.slot[fd] = reinterpret_cast<UW>(f);
    g_fds.changes++;
    dev_unlock();
    return fd;
}

int dev_creat(const char *path, UW mode) { return dev_open(path, 0x302, mode); }

int dev_close(int fd) {
    dev_lock();
    dev_file *f = fd_file(fd);
    if (!f) {
        dev_unlock();
        return fail(DEV_EBADF);
    }
    g_fds.slot[fd] = 0;
    g_fds.changes++;
    dev_unlock();
    file_put(f);
    return 0;
}

static int rw(int fd, void *buf, int n, UW code, UW need) {
    file_ref r;
    int e = file_get(fd, r);
    if (e)
        return fail(e);
    if (!(r.f->flags & need))
        e = DEV_EACCES;
    else if (n < 0)
        e = DEV_EINVAL;
    UW len = static_cast<UW>(n);
    if (!e) {
        dev_req q{code, {r.f->mattr, r.f->handle, r.f->flags, reinterpret_cast<UW>(buf), reinterpret_cast<UW>(&len),
                         reinterpret_cast<UW>(&r.f->pos), 0}};
        e = r.m->handler(&q);
    }
    file_ref_put(r);
    return e ? fail(e) : static_cast<int>(len);
}

int dev_read(int fd, void *buf, int n) { return rw(fd, buf, n, DEV_REQ_READ, DEV_O_RDONLY); }
int dev_write(int fd, const void *buf, int n) { return rw(fd, const_cast<void *>(buf), n, DEV_REQ_WRITE, DEV_O_WRONLY); }

int dev_fstat(int fd, dev_stat_t *st) {
    if (!st)
        return fail(DEV_EINVAL);
    file_ref r;
    int e = file_get(fd, r);
    if (e)
        return fail(e);
    memset(st, 0, sizeof *st);
    dev_req q{DEV_REQ_FSTAT, {r.f->mattr, r.f->handle, reinterpret_cast<UW>(st)}};
    e = r.m->handler(&q);
    file_ref_put(r);
    return e ? fail(e) : 0;
}

int dev_lseek(int fd, int offset, int whence) {
    file_ref r;
    int e = file_get(fd, r);
    if (e)
        return fail(e);
    dev_stat_t st{};
    dev_req sq{DEV_REQ_FSTAT, {r.f->mattr, r.f->handle, reinterpret_cast<UW>(&st)}};
    e = r.m->handler(&sq);
    long long pos = -1;
    if (!e && (st.w[DEV_ST_MODE] & DEV_S_IFMT) == DEV_S_IFIFO)
        e = DEV_ESPIPE;
    if (!e) {
        dev_lock();
        if (whence == 0)
            pos = offset;
        else if (whence == 1)
            pos = static_cast<long long>(r.f->pos) + offset;
        else if (whence == 2)
            pos = static_cast<long long>(st.w[DEV_ST_SIZE]) + offset;
        if (pos < 0 || pos > 0x7fffffffLL)
            e = DEV_EINVAL;
        else
            r.f->pos = static_cast<UW>(pos);
        dev_unlock();
    }
    if (!e) {
        dev_req q{DEV_REQ_SEEK, {r.f->mattr, r.f->handle, reinterpret_cast<UW>(r.f)}};
        e = r.m->handler(&q);
        if (e == DEV_ENOTSUP)   // a mount that keeps no position of its own need not hear of it
            e = 0;
    }
    file_ref_put(r);
    return e ? fail(e) : static_cast<int>(pos);
}

int dev_fcntl(int fd, int cmd, int arg) {
    dev_lock();
    dev_file *f = fd_file(fd);
    if (!f) {
        dev_unlock();
        return fail(DEV_EBADF);
    }
    int res = 0, e = 0;
    switch (cmd) {
    case 0: {
        if (arg < 0 || arg > DEV_FD_MAX) {
            e = DEV_EINVAL;
            break;
        }
        int n = slot_reserve(arg);
        if (n < 0) {
            e = DEV_EMFILE;
            break;
        }
        f->refs++;
        g_fds.slot[n] = reinterpret_cast<UW>(f);   // close-on-exec clear on the copy
        res = n;
        break;
    }
    case 1:
        res = static_cast<int>(g_fds.slot[fd] & 1u);
        break;
    case 2:
        g_fds.slot[fd] = (g_fds.slot[fd] & ~1u) | (static_cast<UW>(arg) & 1u);
        g_fds.changes++;
        break;
    case 3:
        res = f->flags & 0x301f;
        break;
    case 4:
        res = f->flags & 0x301f;
        f->flags = static_cast<UH>((f->flags & ~DEV_O_STATUS) | (static_cast<UW>(arg) & DEV_O_STATUS));
        break;
    case 5:
    case 6:
    case 7:
        break;
    default:
        e = DEV_EINVAL;
    }
    dev_unlock();
    return e ? fail(e) : res;
}

int dev_dup(int fd) { return dev_fcntl(fd, 0, 0); }

int dev_stat(const char *path, dev_stat_t *st) {
    if (!st)
        return fail(DEV_EINVAL);
    memset(st, 0, sizeof *st);
    dev_req q{DEV_REQ_STAT, {0, 0, reinterpret_cast<UW>(st)}};
    int e = path_call(path, q);
    return e ? fail(e) : 0;
}

int dev_isatty(int fd) {
    dev_stat_t st;
    if (dev_fstat(fd, &st) != 0)
        return 0;
    if ((st.w[DEV_ST_MODE] & DEV_S_IFMT) != DEV_S_IFCHR)
        return 0;
    dev_lock();
    dev_file *f = fd_file(fd);
    UW attr = 0;
    bool dev = f && g_devfs_mount && f->mount == reinterpret_cast<UW>(g_devfs_mount) &&
               devfs_device_attr(f->handle, &attr) == 0;
    dev_unlock();
    return dev && (attr & DEV_ATTR_TTY) ? 1 : 0;
}

int dev_access(const char *path, int mode) {
    dev_req q{DEV_REQ_ACCESS, {0, 0, static_cast<UW>(mode)}};
    int e = path_call(path, q);
    return e ? fail(e) : 0;
}

int dev_mkdir(const char *path, UW mode) {
    dev_req q{DEV_REQ_MKDIR, {0, 0, mode & ~g_fds.umask & 0777u}};
    int e = path_call(path, q);
    return e ? fail(e) : 0;
}

int dev_rmdir(const char *path) {
    dev_stat_t st;
    if (dev_stat(path, &st) != 0)
        return -1;
    if ((st.w[DEV_ST_MODE] & DEV_S_IFMT) != DEV_S_IFDIR)
        return fail(DEV_ENOTDIR);
    dev_req q{DEV_REQ_RMDIR, {}};
    int e = path_call(path, q);
    return e ? fail(e) : 0;
}

int dev_unlink(const char *path) {
    dev_req q{DEV_REQ_UNLINK, {}};
    int e = path_call(path, q);
    return e ? fail(e) : 0;
}

int dev_rename(const char *oldpath, const char *newpath) {
    node *m1, *m2;
    char *n1, *n2;
    int e = resolve(oldpath, m1, n1);
    if (e)
        return fail(e);
    e = resolve(newpath, m2, n2);
    if (e) {
        dev_mem_free(n1);
        node_put(m1);
        return fail(e);
    }
    if (m1 != m2) {
        e = DEV_ESTALE;
    } else {
        dev_req q{DEV_REQ_RENAME, {m1->attr, reinterpret_cast<UW>(n1), reinterpret_cast<UW>(n2)}};
        e = m1->handler(&q);
    }
    dev_mem_free(n1);
    dev_mem_free(n2);
    node_put(m1);
    node_put(m2);
    return e ? fail(e) : 0;
}

int dev_utime(const char *path, const UW times[2]) {
    dev_req q{DEV_REQ_UTIME, {0, 0, reinterpret_cast<UW>(times)}};
    int e = path_call(path, q);
    return e ? fail(e) : 0;
}

dev_dir *dev_opendir(const char *path) {
    dev_stat_t st;
    if (dev_stat(path, &st) != 0)
        return nullptr;
    if ((st.w[DEV_ST_MODE] & DEV_S_IFMT) != DEV_S_IFDIR) {
        fail(DEV_ENOTDIR);
        return nullptr;
    }
    int fd = dev_open(path, DEV_O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    dev_fcntl(fd, 2, 1);
    dev_dir *d = static_cast<dev_dir *>(dev_mem_alloc(sizeof(dev_dir)));
    if (!d) {
        dev_close(fd);
        fail(DEV_ENOMEM);
        return nullptr;
    }
    memset(d, 0, sizeof *d);
    d->fd = fd;
    return d;
}

dev_dirent *dev_readdir(dev_dir *d) {
    if (!d) {
        fail(DEV_EBADF);
        return nullptr;
    }
    if (!d->entry) {
        d->entry = static_cast<dev_dirent *>(dev_mem_alloc(sizeof(dev_dirent)));
        if (!d->entry) {
            fail(DEV_ENOMEM);
            return nullptr;
        }
    }
    file_ref r;
    int e = file_get(d->fd, r);
    if (e) {
        fail(e);
        return nullptr;
    }
    UW count = sizeof(dev_dirent);
    dev_req q{DEV_REQ_READDIR, {r.f->mattr, r.f->handle, r.f->flags, reinterpret_cast<UW>(d->entry),
                                reinterpret_cast<UW>(&count), reinterpret_cast<UW>(&r.f->pos), 0}};
    e = r.m->handler(&q);
    file_ref_put(r);
    if (e) {
        fail(e);
        return nullptr;
    }
    return count >= sizeof(dev_dirent) ? d->entry : nullptr;
}

void dev_rewinddir(dev_dir *d) {
    if (d)
        dev_lseek(d->fd, 0, 0);
}

int dev_closedir(dev_dir *d) {
    if (!d)
        return fail(DEV_EBADF);
    int r = dev_close(d->fd);
    dev_mem_free(d->entry);
    dev_mem_free(d);
    return r;
}

}  // extern "C"
