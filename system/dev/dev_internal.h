// Records shared by the framework's files: mount and device records, the lists that hold them,
// the descriptor table.
#pragma once

#include "dev/dev.h"

namespace devfw {

constexpr int name_max = 14;   // bytes of a mount name or a path component
constexpr int path_max = 256;  // bytes of a normalised path, terminating zero included

// A mount or a device. Records are reference counted; a handle is the record's address, accepted
// only while the record is still on its list and its check word matches.
struct node {
    node *next;
    node *prev;
    UW check;
    UH opens;      // devices only
    UH refs;
    UW attr;
    dev_handler_fn handler;
    char name[name_max + 2];
    UW spare[6];
};
static_assert(sizeof(node) == 64, "mount and device records are 64 bytes");

struct node_list {
    node *head;
    node *tail;
    UW changes;
    UW count;
};

constexpr UW node_magic = 0x4e0de5a1u;
inline UW node_check(const node *n) { return reinterpret_cast<UW>(n) ^ node_magic; }

extern node_list g_mounts;
extern node_list g_devices;

// Under dev_lock: the record of a handle on a list, or null.
node *list_find_handle(node_list &l, UW handle);
node *list_find_name(node_list &l, const char *name);
node *node_new(node_list &l, const char *name, UW attr, dev_handler_fn handler);
// Drops one reference; the last one frees the record (which must be off its list by then).
void node_put(node *n);
void list_remove(node_list &l, node *n);

// The device file system's and the root's handlers, and the device file system's mount.
int devfs_handler(dev_req *req);
int rootfs_handler(dev_req *req);
extern node *g_devfs_mount;
int devfs_device_attr(UW handle, UW *attr);
int dev_null_handler(dev_req *req);

int fail(int e);   // stores e in errno, returns -1

}  // namespace devfw

#if defined(ZQ4_TARGET)
// The C library's standard output and error made unbuffered (dev_syscalls_target.cpp).
extern "C" void dev_stdio_unbuffer(void);
#endif
