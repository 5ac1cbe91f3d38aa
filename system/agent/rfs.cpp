// The remote file system: host directories mounted into the device framework, each request a
// message to the host's file service; and the executor of host file commands on local paths.
#include <errno.h>
#include <string.h>

#include <core/os.h>

#include "agent/console.h"
#include "agent/msg.h"

namespace {

constexpr int rfs_mounts = 1;   // one remote mount at most

struct rfs_mount {
    UW host_id;
    UW flags;
    UW path_len;
    char path[16];
};

struct rfs_state {
    rfs_mount mount[rfs_mounts];
    UW used;
    ID sem;
    UW initialised;
    UW busy;
    UB msg[RFS_MSG_MAX];
    UB answer[RFS_MSG_MAX];
};
rfs_state g_rfs;

const remote_mount_entry default_list[] = {{"/host", 0, 0}, {nullptr, 0, 0}};

void rfs_lock() {
    if (!g_rfs.sem) {
        ER_ID s = abs_cre_sem(1, 1);
        if (s > 0)
            g_rfs.sem = static_cast<ID>(s);
    }
    if (g_rfs.sem)
        abs_wai_sem(g_rfs.sem);
}
void rfs_unlock() {
    if (g_rfs.sem)
        abs_sig_sem(g_rfs.sem);
}

// A message of words followed by an optional zero-terminated path (or two), rounded up to
// words. Returns its length, or 0 when it does not fit.
UW build(const UW *words, UW nw, const char *path = nullptr, const char *path2 = nullptr) {
    UW len = nw * 4;
    memcpy(g_rfs.msg, words, len);
    const char *paths[2] = {path, path2};
    for (const char *p : paths) {
        if (!p)
            continue;
        UW n = static_cast<UW>(strlen(p)) + 1;
        if (len + n > RFS_MSG_MAX)
            return 0;
        memcpy(g_rfs.msg + len, p, n);
        len += n;
    }
    len = (len + 3) & ~3u;
    return len <= RFS_MSG_MAX ? len : 0;
}

// Calls the host file service; 0 or a framework error number. The answer is in g_rfs.answer.
int host_call(UW len) {
    if (!len)
        return DEV_ENAMETOOLONG;
    memset(g_rfs.answer, 0, 8);
    int r = msg_call(MSG_DEST(MSG_GROUP_HOST, RFS_HOST_PORT), g_rfs.msg, len, g_rfs.answer, sizeof g_rfs.answer);
    if (r < 4)
        return DEV_ESHORT;
    UW err;
    memcpy(&err, g_rfs.answer, 4);
    return err ? dev_map_errno(static_cast<int>(err), DEV_ERRNO_FROM_POSIX) : 0;
}

UW answer_word(int i) {
    UW w;
    memcpy(&w, g_rfs.answer + 4 * i, 4);
    return w;
}

// The request's path after the mount's own prefix ("" for the mount itself).
const char *sub_path(const rfs_mount &m, UW path) {
    const char *p = reinterpret_cast<const char *>(path);
    return strlen(p) >= m.path_len ? p + m.path_len : "";
}

int announce(const char *path, UW flags, UW *host_id) {
    UW w[2] = {RFS_OP_MOUNT, flags};
    UW len = static_cast<UW>(strlen(path)) + 9;
    if (len > RFS_MSG_MAX)
        return -1;
    int e = host_call(build(w, 2, path));
    if (e)
        return -1;
    *host_id = answer_word(1);
    return 0;
}

int rw(const rfs_mount &m, dev_req *q, bool write) {
    const UW *w = q->w;
    UB *buf = reinterpret_cast<UB *>(w[3]);
    UW *len = reinterpret_cast<UW *>(w[4]);
    UW *pos = reinterpret_cast<UW *>(w[5]);
    const UW want = *len;
    const UW piece = write ? RFS_MSG_MAX - 24 : RFS_MSG_MAX - 8;
    UW done = 0;
    int e = 0;
    while (done < want) {
        UW n = want - done < piece ? want - done : piece;
        UW head[6] = {write ? static_cast<UW>(RFS_OP_WRITE) : static_cast<UW>(RFS_OP_READ), m.host_id, w[1], w[2],
                      *pos + done, n};
        memcpy(g_rfs.msg, head, sizeof head);
        if (write)
            memcpy(g_rfs.msg + sizeof head, buf + done, n);
        e = host_call(sizeof head + (write ? ((n + 3) & ~3u) : 0));
        if (e)
            break;
        UW moved = answer_word(1);
        if (moved > n)
            moved = n;
        if (!write)
            memcpy(buf + done, g_rfs.answer + 8, moved);
        done += moved;
        if (moved < n)
            break;   // the end of the file, or the host took less
    }
    *len = done;
    *pos += done;
    return done ? 0 : e;
}

int request(const rfs_mount &m, dev_req *q) {
    const UW *w = q->w;
    const UW id = m.host_id;
    switch (q->code) {
    case DEV_REQ_OPEN: {
        UW msg[4] = {RFS_OP_OPEN, id, w[2], w[3]};
        int e = host_call(build(msg, 4, sub_path(m, w[1])));
        if (!e)
            *reinterpret_cast<UW *>(w[4]) = answer_word(1);
        return e;
    }
    case DEV_REQ_CLOSE: {
        UW msg[4] = {RFS_OP_CLOSE, id, w[1], w[2]};
        return host_call(build(msg, 4));
    }
    case DEV_REQ_READ:
        return rw(m, q, false);
    case DEV_REQ_WRITE:
        return rw(m, q, true);
    case DEV_REQ_STAT:
    case DEV_REQ_FSTAT: {
        UW msg[3] = {q->code == DEV_REQ_STAT ? static_cast<UW>(RFS_OP_STAT) : static_cast<UW>(RFS_OP_FSTAT), id, w[1]};
        int e = q->code == DEV_REQ_STAT ? host_call(build(msg, 2, sub_path(m, w[1]))) : host_call(build(msg, 3));
        if (!e)
            memcpy(reinterpret_cast<void *>(w[2]), g_rfs.answer + 4, sizeof(dev_stat_t));
        return e;
    }
    case DEV_REQ_ACCESS: {
        UW msg[3] = {RFS_OP_ACCESS, id, w[2]};
        return host_call(build(msg, 3, sub_path(m, w[1])));
    }
    case DEV_REQ_READDIR: {
        UW *count = reinterpret_cast<UW *>(w[4]);
        UW *pos = reinterpret_cast<UW *>(w[5]);
        UW n = *count < RFS_MSG_MAX - 12 ? *count : RFS_MSG_MAX - 12;
        UW msg[6] = {RFS_OP_READDIR, id, w[1], w[2], *pos, n};
        int e = host_call(build(msg, 6));
        if (e)
            return e;
        UW got = answer_word(1);
        if (got > n)
            got = n;
        memcpy(reinterpret_cast<void *>(w[3]), g_rfs.answer + 12, got);
        *count = got;
        *pos = answer_word(2);
        return 0;
    }
    case DEV_REQ_ISDIR:
    case DEV_REQ_UNLINK:
    case DEV_REQ_RMDIR: {
        UW op = q->code == DEV_REQ_ISDIR ? RFS_OP_ISDIR : q->code == DEV_REQ_UNLINK ? RFS_OP_UNLINK : RFS_OP_RMDIR;
        UW msg[2] = {op, id};
        return host_call(build(msg, 2, sub_path(m, w[1])));
    }
    case DEV_REQ_MKDIR: {
        UW msg[3] = {RFS_OP_MKDIR, id, w[2]};
        return host_call(build(msg, 3, sub_path(m, w[1])));
    }
    case DEV_REQ_RENAME: {
        UW msg[2] = {RFS_OP_RENAME, id};
        return host_call(build(msg, 2, sub_path(m, w[1]), sub_path(m, w[2])));
    }
    case DEV_REQ_UTIME: {
        const UW *t = reinterpret_cast<const UW *>(w[2]);
        UW msg[4] = {RFS_OP_UTIME, id, t ? t[0] : 0, t ? t[1] : 0};
        return host_call(build(msg, 4, sub_path(m, w[1])));
    }
    case DEV_REQ_MNTNAME: {
        if (w[3] < m.path_len + 1)
            return DEV_E2SMALL;
        memcpy(reinterpret_cast<char *>(w[2]), m.path, m.path_len + 1);
        return 0;
    }
    case DEV_REQ_SEEK:
        return 0;   // the position travels with each read and write
    default:
        return DEV_ENOTSUP;
    }
}

// ---- host file commands ----

int g_result_fd = -1;

int copy_file(const char *from, const char *to) {
    dev_stat_t st;
    if (dev_stat(from, &st) != 0)
        return errno;
    if ((st.w[DEV_ST_MODE] & DEV_S_IFMT) == DEV_S_IFDIR)
        return DEV_EISDIR;
    int in = dev_open(from, DEV_O_RDONLY, 0);
    if (in < 0)
        return errno;
    int out = dev_open(to, DEV_O_WRONLY | DEV_O_CREAT | DEV_O_TRUNC, 0777);
    if (out < 0) {
        int e = errno;
        dev_close(in);
        return e;
    }
    UB *buf = static_cast<UB *>(dev_mem_alloc(RFS_MSG_MAX));
    int e = buf ? 0 : DEV_ENOMEM;
    while (!e) {
        int n = dev_read(in, buf, RFS_MSG_MAX);
        if (n < 0)
            e = errno;
        if (n <= 0)
            break;
        if (dev_write(out, buf, n) != n)
            e = n < 0 ? errno : DEV_ESHORT;
    }
    dev_mem_free(buf);
    dev_close(in);
    dev_close(out);
    return e;
}

// The result file: opened once, rewound for each later result.
int result_open(const char *path) {
    if (g_result_fd < 0) {
        g_result_fd = dev_open(path, DEV_O_RDWR | DEV_O_CREAT | DEV_O_TRUNC, 0777);
        if (g_result_fd < 0)
            return errno;
    } else {
        dev_lseek(g_result_fd, 0, 0);
    }
    return 0;
}

int result_write(const void *data, int n) {
    if (dev_write(g_result_fd, data, n) != n) {
        dev_close(g_result_fd);
        g_result_fd = -1;
        return DEV_ESHORT;
    }
    return 0;
}

// "/a/b" -> "/a"; a top-level entry's parent is "/".
void parent_of(const char *path, char *out) {
    strcpy(out, path);
    char *slash = strrchr(out, '/');
    if (!slash || slash == out)
        strcpy(out, "/");
    else
        *slash = 0;
}

int list_dir(const char *dir, const char *result) {
    if (strlen(dir) >= 256 || strlen(result) >= 256)
        return DEV_ENAMETOOLONG;
    dev_dir *d = dev_opendir(dir);
    if (!d)
        return errno;
    int e = result_open(result);
    UB *block = static_cast<UB *>(dev_mem_alloc(RFS_MSG_MAX));
    char *path = static_cast<char *>(dev_mem_alloc(512));
    if (!block || !path)
        e = DEV_ENOMEM;
    UW used = 0;
    bool dot = false, dotdot = false;
    auto add = [&](const char *name, const char *stat_path) {
        dev_stat_t st;
        if (dev_stat(stat_path, &st) != 0) {
            memset(&st, 0, sizeof st);
            st.w[0] = 0xffffffffu;
        }
        UW n = static_cast<UW>(strlen(name)) + 1;
        if (used + n + sizeof st > RFS_MSG_MAX) {
            if (!e)
                e = result_write(block, static_cast<int>(used));
            used = 0;
        }
        memcpy(block + used, name, n);
        memcpy(block + used + n, &st, sizeof st);
        used += n + sizeof st;
    };
    while (!e) {
        dev_dirent *ent = dev_readdir(d);
        if (!ent)
            break;
        if (!strcmp(ent->name, "."))
            dot = true;
        if (!strcmp(ent->name, ".."))
            dotdot = true;
        if (!strcmp(ent->name, ".") || !strcmp(ent->name, "..")) {
            if (!strcmp(ent->name, "."))
                strcpy(path, dir);
            else
                parent_of(dir, path);
        } else {
            strcpy(path, dir);
            if (strcmp(dir, "/") != 0)
                strcat(path, "/");
            strcat(path, ent->name);
        }
        add(ent->name, path);
    }
    if (!e && !dot)
        add(".", dir);
    if (!e && !dotdot) {
        parent_of(dir, path);
        add("..", path);
    }
    if (!e && used)
        e = result_write(block, static_cast<int>(used));
    dev_mem_free(block);
    dev_mem_free(path);
    dev_closedir(d);
    return e;
}

}  // namespace

extern "C" {

int remote_mount(const remote_mount_entry *list) {
    loc_cpu();
    bool inside = g_rfs.busy != 0;
    g_rfs.busy = 1;
    unl_cpu();
    if (inside) {
        errno = DEV_EBUSY;
        return DEV_EBUSY;
    }
    if (!list)
        list = default_list;
    int res = 0;
    rfs_lock();
    g_rfs.initialised = 1;
    for (const remote_mount_entry *e = list; e->path; e++) {
        if (e->path[0] != '/')
            continue;
        int idx = -1;
        for (UW i = 0; i < g_rfs.used; i++)
            if (!strcmp(g_rfs.mount[i].path, e->path))
                idx = static_cast<int>(i);
        UW host_id = 0;
        if (idx >= 0) {
            if (announce(e->path, e->flags, &host_id) == 0) {
                g_rfs.mount[idx].host_id = host_id;
                g_rfs.mount[idx].flags = e->flags;
            } else {
                res = -1;
            }
            continue;
        }
        const UW len = static_cast<UW>(strlen(e->path));
        if (g_rfs.used >= rfs_mounts || len >= sizeof g_rfs.mount[0].path) {
            res = -1;
            continue;
        }
        if (announce(e->path, e->flags, &host_id) != 0) {
            res = -1;
            continue;
        }
        rfs_mount &m = g_rfs.mount[g_rfs.used];
        m.host_id = host_id;
        m.flags = e->flags;
        m.path_len = len;
        memcpy(m.path, e->path, len + 1);
        const UW attr = (g_rfs.used << 8) | (e->flags & 0xff);
        rfs_unlock();   // the framework may call back into the table while it mounts
        UW h = dev_mount(e->path, attr, remote_fs_request);
        rfs_lock();
        if (h)
            g_rfs.used++;
        else
            res = -1;
    }
    rfs_unlock();
    g_rfs.busy = 0;
    return res;
}

int remote_fs_request(dev_req *q) {
    if (!q)
        return DEV_ENOTSUP;
    const UW idx = q->w[0] >> 8;
    rfs_lock();
    int e = idx < g_rfs.used ? request(g_rfs.mount[idx], q) : DEV_ESTALE;
    rfs_unlock();
    return e;
}

int host_file_command(int command, const char *path1, const char *path2, UW value1, UW value2) {
    auto need = [](const char *p) { return p != nullptr; };
    auto call = [](int r) { return r == 0 ? 0 : errno; };
    switch (command) {
    case 0:
        g_result_fd = -1;
        return 0;
    case 1: {
        if (!need(path1))
            return DEV_EINVAL;
        int fd = dev_creat(path1, 0777);
        if (fd < 0)
            return errno;
        dev_close(fd);
        return 0;
    }
    case 2:
        return need(path1) ? call(dev_mkdir(path1, 0777)) : DEV_EINVAL;
    case 3:
        return need(path1) ? call(dev_unlink(path1)) : DEV_EINVAL;
    case 4:
        return need(path1) ? call(dev_rmdir(path1)) : DEV_EINVAL;
    case 5:
        return need(path1) && need(path2) ? call(dev_rename(path1, path2)) : DEV_EINVAL;
    case 6: {
        if (!need(path1))
            return DEV_EINVAL;
        UW t[2] = {value1, value2};
        return call(dev_utime(path1, t));
    }
    case 7:
        return need(path1) && need(path2) ? copy_file(path1, path2) : DEV_EINVAL;
    case 8: {
        if (!need(path1) || !need(path2))
            return DEV_EINVAL;
        dev_stat_t st;
        if (dev_stat(path1, &st) != 0)
            return errno;
        if ((st.w[DEV_ST_MODE] & DEV_S_IFMT) == DEV_S_IFDIR)
            return DEV_EISDIR;
        int e = result_open(path2);
        return e ? e : result_write(&st, sizeof st);
    }
    case 9:
        return need(path1) && need(path2) ? list_dir(path1, path2) : DEV_EINVAL;
    case 10: {
        if (!need(path1))
            return DEV_EINVAL;
        dev_stat_t st;
        if (dev_stat(path1, &st) != 0)
            return errno;
        return (st.w[DEV_ST_MODE] & DEV_S_IFMT) == DEV_S_IFDIR ? 0 : DEV_ENOTDIR;
    }
    case 11:
        return errno;
    case 12:
        return remote_mount(nullptr) == 0 ? 0 : (errno ? errno : DEV_ENOENT);
    default:
        return DEV_ENOTSUP;
    }
}

}  // extern "C"
