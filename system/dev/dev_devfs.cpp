// The device file system mounted at "/dev", the read-only root "/" that lists the mounts, device
// registration and the kernel-side device calls.
#include <errno.h>
#include <string.h>

#include "dev_internal.h"

namespace devfw {

node *g_devfs_mount;

namespace {

// Directory handles of "/" and "/dev" (device handles are record addresses, never these).
constexpr UW root_dir_handle = 0x524f4f54u;
constexpr UW devfs_dir_handle = 0x44455653u;

// The part of a normalised path after "/dev": "" for "/dev" itself, else the device name; null
// when the path lies deeper than one name under "/dev".
const char *devfs_name(const char *path) {
    const char *p = path + 4;   // "/dev"
    if (*p == 0)
        return p;
    p++;
    return strchr(p, '/') ? nullptr : p;
}

node *device_of(UW handle) { return list_find_handle(g_devices, handle); }

// The device behind an open handle with a reference taken, so that it outlives a concurrent
// removal until node_put; nullptr for a handle that is not open.
node *device_hold(UW handle) {
    dev_lock();
    node *d = device_of(handle);
    if (d)
        d->refs++;
    dev_unlock();
    return d;
}

// A device whose driver refused an open: the open and the reference taken for it given back.
void open_undo(node *d) {
    dev_lock();
    if (d->opens)
        d->opens--;
    dev_unlock();
    node_put(d);
}

int driver_call(node *d, UW code, UW a, UW b, UW c, UW e1 = 0, UW e2 = 0, UW e3 = 0) {
    dev_req q{code, {d->attr, a, b, c, e1, e2, e3}};
    return d->handler(&q);
}

void stat_fill(dev_stat_t *st, UW mode, UW size) {
    memset(st, 0, sizeof *st);
    st->w[DEV_ST_MODE] = mode;
    st->w[DEV_ST_SIZE] = size;
}

UW device_mode(UW attr) {
    UW mode = (attr & DEV_ATTR_CHAR) ? 0x21b6u : 0x1b6u;
    if (attr & DEV_ATTR_BLOCK)
        mode |= 0x6000u;
    return mode;
}

// Fills whole 24-byte entries from the byte position on, as many as fit in *count bytes.
template <class NameAt>
void dir_page(UB *buf, UW *count, UW *pos, UW total, NameAt name_at) {
    UW first = *pos / sizeof(dev_dirent);
    UW room = *count / sizeof(dev_dirent);
    UW n = 0;
    for (UW i = first; i < total && n < room; i++, n++) {
        dev_dirent e{};
        e.reclen = sizeof(dev_dirent);
        const char *nm = name_at(i);
        size_t len = 0;
        while (len < 15 && nm[len])
            len++;
        memcpy(e.name, nm, len);
        e.name[len] = 0;
        memcpy(buf + n * sizeof e, &e, sizeof e);
    }
    *pos = (first + n) * sizeof(dev_dirent);
    *count = n * sizeof(dev_dirent);
}

}  // namespace

int devfs_device_attr(UW handle, UW *attr) {
    node *d = device_of(handle);
    if (!d)
        return DEV_EBADF;
    *attr = d->attr;
    return 0;
}

int devfs_handler(dev_req *q) {
    const UW *w = q->w;
    switch (q->code) {
    case DEV_REQ_OPEN: {
        const char *name = devfs_name(reinterpret_cast<const char *>(w[1]));
        if (!name)
            return DEV_ENOENT;
        UW flags = w[2];
        if (!name[0]) {
            if (flags & 0x302)
                return DEV_EROFS;
            *reinterpret_cast<UW *>(w[4]) = devfs_dir_handle;
            return 0;
        }
        dev_lock();
        node *d = list_find_name(g_devices, name);
        UW before = 0;
        if (d) {
            before = d->opens++;
            d->refs++;
        }
        dev_unlock();
        if (!d)
            return DEV_ENOENT;
        int e = driver_call(d, DEV_REQ_OPEN, flags, before, 0);
        if (e) {
            open_undo(d);
            return e;
        }
        *reinterpret_cast<UW *>(w[4]) = reinterpret_cast<UW>(d);
        return 0;
    }
    case DEV_REQ_CLOSE: {
        if (w[1] == devfs_dir_handle)
            return 0;
        dev_lock();
        node *d = device_of(w[1]);
        UW before = d ? d->opens : 0;
        if (d && d->opens)
            d->opens--;
        dev_unlock();
        if (!d)
            return DEV_EBADF;
        int e = before ? driver_call(d, DEV_REQ_CLOSE, w[2], before, 0) : 0;
        node_put(d);
        return e;
    }
    case DEV_REQ_READ:
    case DEV_REQ_WRITE:
    case DEV_REQ_IOCTL: {
        if (w[1] == devfs_dir_handle)
            return DEV_ENOTSUP;
        node *d = device_hold(w[1]);
        if (!d)
            return DEV_EBADF;
        int e = q->code == DEV_REQ_IOCTL ? driver_call(d, q->code, w[2], w[3], w[4], w[5], w[6])
                                         : driver_call(d, q->code, w[2], w[3], w[4]);
        node_put(d);
        return e;
    }
    case DEV_REQ_STAT:
    case DEV_REQ_FSTAT: {
        dev_stat_t *st = reinterpret_cast<dev_stat_t *>(w[2]);
        dev_lock();
        node *d = nullptr;
        bool dir;
        if (q->code == DEV_REQ_STAT) {
            const char *name = devfs_name(reinterpret_cast<const char *>(w[1]));
            if (!name) {
                dev_unlock();
                return DEV_ENOENT;
            }
            dir = !name[0];
            if (!dir)
                d = list_find_name(g_devices, name);
        } else {
            dir = w[1] == devfs_dir_handle;
            if (!dir)
                d = device_of(w[1]);
        }
        int e = 0;
        if (dir)
            stat_fill(st, 0x416d, g_devices.count * sizeof(dev_dirent));
        else if (d)
            stat_fill(st, device_mode(d->attr), 0);
        else
            e = q->code == DEV_REQ_STAT ? DEV_ENOENT : DEV_EBADF;
        dev_unlock();
        return e;
    }
    case DEV_REQ_ACCESS: {
        const char *name = devfs_name(reinterpret_cast<const char *>(w[1]));
        if (!name)
            return DEV_ENOENT;
        if (!name[0])
            return (w[2] & 2) ? DEV_EACCES : 0;
        dev_lock();
        bool known = list_find_name(g_devices, name) != nullptr;
        dev_unlock();
        return known ? 0 : DEV_ENOENT;
    }
    case DEV_REQ_READDIR: {
        if (w[1] != devfs_dir_handle)
            return DEV_ENOTDIR;
        dev_lock();
        dir_page(reinterpret_cast<UB *>(w[3]), reinterpret_cast<UW *>(w[4]), reinterpret_cast<UW *>(w[5]),
                 g_devices.count, [](UW i) {
                     node *n = g_devices.head;
                     while (i-- && n)
                         n = n->next;
                     return n ? n->name : "";
                 });
        dev_unlock();
        return 0;
    }
    case DEV_REQ_ISDIR:
        return strcmp(reinterpret_cast<const char *>(w[1]), "/dev") == 0 ? 0 : DEV_ENOTDIR;
    case DEV_REQ_MNTNAME:
        if (w[3] < 5)
            return DEV_E2SMALL;
        memcpy(reinterpret_cast<char *>(w[2]), "/dev", 5);
        return 0;
    case DEV_REQ_UNLINK: {
        const char *name = devfs_name(reinterpret_cast<const char *>(w[1]));
        if (!name)
            return DEV_ENOENT;
        if (!name[0])
            return DEV_EBADPATH;
        dev_lock();
        node *d = list_find_name(g_devices, name);
        if (d)
            list_remove(g_devices, d);
        dev_unlock();
        if (!d)
            return DEV_ENOENT;
        node_put(d);
        return 0;
    }
    default:
        return DEV_ENOTSUP;
    }
}

int rootfs_handler(dev_req *q) {
    const UW *w = q->w;
    auto is_root = [](UW p) { return strcmp(reinterpret_cast<const char *>(p), "/") == 0; };
    switch (q->code) {
    case DEV_REQ_OPEN:
        if (!is_root(w[1]))
            return DEV_ENOENT;
        if (w[2] & 0x302)
            return DEV_EROFS;
        *reinterpret_cast<UW *>(w[4]) = root_dir_handle;
        return 0;
    case DEV_REQ_CLOSE:
        return w[1] == root_dir_handle ? 0 : DEV_EBADF;
    case DEV_REQ_STAT:
    case DEV_REQ_FSTAT:
        if (q->code == DEV_REQ_STAT ? !is_root(w[1]) : w[1] != root_dir_handle)
            return q->code == DEV_REQ_STAT ? DEV_ENOENT : DEV_EBADF;
        dev_lock();
        stat_fill(reinterpret_cast<dev_stat_t *>(w[2]), 0x416d, (g_mounts.count - 1) * sizeof(dev_dirent));
        dev_unlock();
        return 0;
    case DEV_REQ_ACCESS:
        if (!is_root(w[1]))
            return DEV_ENOENT;
        return (w[2] & 2) ? DEV_EACCES : 0;
    case DEV_REQ_READDIR:
        if (w[1] != root_dir_handle)
            return DEV_EBADF;
        dev_lock();
        // Every mount but the root itself, named without its leading "/".
        dir_page(reinterpret_cast<UB *>(w[3]), reinterpret_cast<UW *>(w[4]), reinterpret_cast<UW *>(w[5]),
                 g_mounts.count - 1, [](UW i) {
                     for (node *n = g_mounts.head; n; n = n->next) {
                         if (strcmp(n->name, "/") == 0)
                             continue;
                         if (i-- == 0)
                             return static_cast<const char *>(n->name + 1);
                     }
                     return "";
                 });
        dev_unlock();
        return 0;
    case DEV_REQ_ISDIR:
        return is_root(w[1]) ? 0 : DEV_ENOTDIR;
    case DEV_REQ_MNTNAME:
        if (w[3] < 2)
            return DEV_E2SMALL;
        memcpy(reinterpret_cast<char *>(w[2]), "/", 2);
        return 0;
    default:
        return DEV_ENOTSUP;
    }
}

}  // namespace devfw

using namespace devfw;

extern "C" {

UW dev_register(const char *path, UW attr, dev_handler_fn handler) {
    if (!handler) {
        fail(DEV_EINVAL);
        return 0;
    }
    UW mh = 0;
    char *norm = nullptr;
    int e = dev_path_resolve(path, &mh, &norm);
    if (e) {
        fail(e == DEV_ENOENT ? DEV_EBADPATH : e);
        return 0;
    }
    node *m = reinterpret_cast<node *>(mh);
    const char *name = m == g_devfs_mount && m ? devfs_name(norm) : nullptr;
    node *d = nullptr;
    if (!name || !name[0]) {
        e = DEV_EBADPATH;
    } else if (strlen(name) >= 15) {
        e = DEV_ENAMETOOLONG;
    } else {
        dev_lock();
        if (list_find_name(g_devices, name))
            e = DEV_EEXIST;
        else if (!(d = node_new(g_devices, name, attr, handler)))
            e = DEV_ENOMEM;
        dev_unlock();
    }
    dev_mem_free(norm);
    node_put(m);
    if (e) {
        fail(e);
        return 0;
    }
    return reinterpret_cast<UW>(d);
}

UW dev_kopen(const char *name) {
    UW mh = 0;
    char *norm = nullptr;
    int e = dev_path_resolve(name, &mh, &norm);
    if (e) {
        fail(e);
        return 0;
    }
    node *m = reinterpret_cast<node *>(mh);
    const char *dn = m == g_devfs_mount ? devfs_name(norm) : nullptr;
    node *d = nullptr;
    UW after = 0;
    if (dn && dn[0]) {
        dev_lock();
        d = list_find_name(g_devices, dn);
        if (d) {
            after = ++d->opens;
            d->refs++;
        }
        dev_unlock();
    }
    dev_mem_free(norm);
    node_put(m);
    if (!d) {
        fail(DEV_ENOENT);
        return 0;
    }
    e = driver_call(d, DEV_REQ_OPEN, DEV_O_RDWR, after, 0);
    if (e) {
        open_undo(d);
        fail(e);
        return 0;
    }
    return reinterpret_cast<UW>(d);
}

int dev_kclose(UW handle) {
    dev_lock();
    node *d = device_of(handle);
    UW before = d ? d->opens : 0;
    if (d && d->opens)
        d->opens--;
    dev_unlock();
    if (!d)
        return fail(DEV_EBADF);
    int e = before ? driver_call(d, DEV_REQ_CLOSE, DEV_O_RDWR, before, 0) : 0;
    node_put(d);
    return e ? fail(e) : 0;
}

static int krw(UW handle, void *buf, int len, UW code) {
    if (len < 0)
        return fail(DEV_EINVAL);
    node *d = device_hold(handle);
    if (!d)
        return fail(DEV_EBADF);
    UW n = static_cast<UW>(len);
    int e = driver_call(d, code, DEV_O_RDWR, reinterpret_cast<UW>(buf), reinterpret_cast<UW>(&n));
    node_put(d);
    return e ? fail(e) : static_cast<int>(n);
}

int dev_kread(UW handle, void *buf, int len) { return krw(handle, buf, len, DEV_REQ_READ); }
int dev_kwrite(UW handle, const void *buf, int len) { return krw(handle, const_cast<void *>(buf), len, DEV_REQ_WRITE); }

int dev_kioctl(UW handle, UW cmd, UW arg) {
    node *d = device_hold(handle);
    if (!d)
        return fail(DEV_EBADF);
    int e = driver_call(d, DEV_REQ_IOCTL, DEV_O_RDWR, cmd, arg);
    node_put(d);
    return e ? fail(e) : 0;
}

}  // extern "C"
