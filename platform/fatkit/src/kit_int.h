// The kit's state and the helpers of kit.cpp that its file and directory calls (kit_files.cpp)
// use: the drive table, handles, the server call and the path and error helpers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "fatkit/engine.h"
#include "fatkit/kit.h"
#include "itron.h"

struct pdm_disk {
    bool open = false;
    bool medium = false;          // present until an eject notification
    PDM_DISK_TBL tbl{};
};

struct pdm_partition {
    bool open = false;
    pdm_disk *disk = nullptr;
    PF_U16 part_no = 0;
};

namespace fatkit_kit {

using fatkit::volume;
constexpr int max_disks = 16;

// The kit's view of a disk as a block device: the driver's physical read and write.
class disk_dev : public fatkit::block_device {
public:
    pdm_disk *d = nullptr;
    uint32_t sectors = 0;
    bool wp = false;
    int read(uint32_t lba, uint32_t count, uint8_t *buf) override {
        if (!d || !d->open || !d->tbl.p_func || !d->tbl.p_func->physical_read) return -PF_ERR_IO;
        PF_U32 done = 0;
        int r = d->tbl.p_func->physical_read(d, buf, lba, count, &done);
        return r < 0 || done != count ? -PF_ERR_IO : 0;
    }
    int write(uint32_t lba, uint32_t count, const uint8_t *buf) override {
        if (!d || !d->open || !d->tbl.p_func || !d->tbl.p_func->physical_write) return -PF_ERR_IO;
        PF_U32 done = 0;
        int r = d->tbl.p_func->physical_write(d, buf, lba, count, &done);
        return r < 0 || done != count ? -PF_ERR_IO : 0;
    }
    uint32_t sector_count() const override { return sectors; }
    bool write_protected() const override { return wp; }
};

struct drive {
    bool attached = false;
    PF_DRV_TBL *tbl = nullptr;
    pdm_partition *part = nullptr;
    disk_dev dev;
    volume vol;
    PF_VOLCFG cfg{};
    PF_U32 write_mode = 0;
    bool trust_fsinfo = true;
};

struct handle {
    bool used = false;
    int drive = -1;
    uint32_t vol_id = 0;
    fatkit::file f;
};

struct task_ctx {
    PF_S32 errnum = 0;
    int drive = 0;
    std::u16string cwd;           // below the root, parts joined by '\'
};

// The work of one call, borrowed for as long as the call runs: no copy and no allocation, which
// a call per 256-byte read would otherwise pay.
class call_fn {
public:
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, call_fn>)
    call_fn(F &&f) : obj_(const_cast<void *>(static_cast<const void *>(&f))), run_([](void *o) -> int { return (*static_cast<std::remove_reference_t<F> *>(o))(); }) {}
    int operator()() const { return run_(obj_); }

private:
    void *obj_;
    int (*run_)(void *);
};

struct request {
    T_MSG msg;                    // first: the mailbox links requests through it
    const call_fn *fn;
    int result;
    ID caller;
    ID sem;
};

struct kit_state {
    pdm_disk disks[max_disks];
    pdm_partition parts[max_disks * 4];
    drive drives[PF_MAX_DRIVES];
    PF_FILE files[PF_MAX_FILES];
    handle handles[PF_MAX_FILES];
    std::map<ID, task_ctx> ctx;
    std::map<ID, ID> sems;
    ID server = 0, mbx = 0;
    ID caller = 0;                // the task whose request runs now
    int depth = 0;                // requests running (a driver may call the kit inside one)
    uint32_t failures_clean = UINT32_MAX;   // refused-write count at which no volume was left failed
    PF_FREE_CLUSTER_HOOK hook = nullptr;
    void *hook_arg = nullptr;
    PF_MOUNT_GATE mount_gate = nullptr;
    PF_CLOCK_HOOK clock = nullptr;
    bool dm_ready = false;
};

extern kit_state *g;
task_ctx &ctx();
int fail(int negerr);

// A change of names or attributes reaches the medium before the call returns: a write the medium
// refuses (a protected card) fails the call, and a power cut afterwards cannot lose it.
int committed(drive &d, int r);

// Runs fn as the caller's request: in the server task when it runs and the caller is another
// task, else right here (before pf_init_prfile2, outside tasks, and for the driver's own calls
// back into the kit from inside a request).
int call(call_fn fn);

// The drive of a call, mounted on demand when its medium is there.
int use_drive(int di, drive **out);

// Splits "d:\a\..\b" into the drive and the path below the root, "." and ".." resolved.
int resolve(const std::u16string &in, int *di, std::u16string *out);

// Resolves a path and readies its drive.
int path_drive(const std::u16string &path, drive **d, std::u16string *rel, int *di_out = nullptr);
std::u16string wide(const PF_WCHAR *s);
handle *get_handle(PF_FILE *f, drive **d);
void sync_public(PF_FILE *f, handle &h);
int search_next(PF_DTA *t);
int search_first(const std::u16string &pattern, PF_U32 mask, PF_DTA *t);

// Entries of a directory matching a pattern and a mask ("." and ".." never).
int matching(const std::u16string &dirpath, const std::u16string &pat, PF_U32 mask, drive **dout, std::vector<fatkit::entry> *out);
uint8_t apply_op(uint8_t cur, PF_U32 op, PF_U32 attr);
int op_fopen(const std::u16string &path, const char *mode, PF_FILE **out);
int op_fstat_entry(const fatkit::entry &e, fatkit::volume &v, PF_STAT *st);
int wrap(int r);

}  // namespace fatkit_kit
