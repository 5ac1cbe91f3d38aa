// The NVD stores' backup around a firmware update: each store's objects go into a file on the
// card ("nvd_0.bin", "nvd_1.bin" beside the firmware file) before programming and come back
// into a store whose partition the new firmware placed elsewhere. The backup files stay until
// every restore has succeeded.
#include "storage/fwprog.h"

#include <stdio.h>
#include <string.h>

#include "core/heap.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "storage/ff.h"
#include "storage/smedia.h"

#include "storage/flnand.h"
#include "fw_nand.h"

namespace {

constexpr UW STORE_RECORD = FLPROG_BACKUP_RECORD_SIZE / NVD_STORES;
static_assert(STORE_RECORD == 580, "a store's backup record is 580 bytes");
constexpr int STORE_PART[NVD_STORES] = {PART_PRF, PART_CAL};

UB rec_buf[FLPROG_BACKUP_DATA] __attribute__((aligned(32)));
UB hdr_buf[FW_HEADER_SIZE] __attribute__((aligned(32)));

char drive_of(const char *fw_path)
{
    if (fw_path && fw_path[0] && fw_path[1] == ':') return fw_path[0] >= 'A' && fw_path[0] <= 'Z' ? char(fw_path[0] + 32) : fw_path[0];
    return char('a' + ff_get_cur_drive());
}

void backup_path(char *out, UW size, char drive, int id) { snprintf(out, size, "%c:\\%s%d.bin", drive, "nvd_", id); }

// At least 32 bytes, so an empty store still has a buffer to read into.
bool get_buf(heap_buf &b, UW size) { return b.get(size ? size : 32); }

int backup_store(flprog_nvd_store &s, int id, char drive)
{
    nvd_info info;
    memset(&s, 0, sizeof s);
    backup_path(s.path, sizeof s.path, drive, id);
    if (nvd_get_info(id, &info) != 0) {
        // A store whose partition the layout left out holds nothing to lose: the update may
        // go on, and may well be what gives the store its place.
        if (flprog_store_unplaced(id)) {
            log_printf("%s has no partition: nothing to back up", nvd_name(id));
            s.path[0] = 0;   // no file
            return 0;
        }
        return FLPROG_ERR_NVD;
    }
    s.objects = info.max_objects;
    UW at = FLPROG_BACKUP_DATA;
    for (UW i = 0; i < info.max_objects; i++) {
        if (!info.obj[i].size) continue;
        s.offset[i] = at;
        s.size[i] = info.obj[i].size;
        at += info.obj[i].size;
        s.total += info.obj[i].size;
        if (info.obj[i].size > s.largest) s.largest = info.obj[i].size;
        s.saved++;
    }
    ff_devinfo dev{};
    if (ff_getdev(drive, &dev) != 0 ||
        dev.free_clusters * dev.spc * dev.bps < uint64_t(s.total) + FLPROG_BACKUP_DATA) {
        log_printf("not enough space in %c to backup pref and calib data", drive);
        return FLPROG_ERR_NO_SPACE;
    }
    heap_buf buf;
    if (!get_buf(buf, s.largest)) return FLPROG_ERR_NVD;
    ff_file *f = ff_fopen(s.path, "w");
    if (f == nullptr) return FLPROG_ERR_NVD;
    int rc = 0;
    memset(rec_buf, 0, sizeof rec_buf);
    if (ff_fwrite(rec_buf, 1, FLPROG_BACKUP_DATA, f) != FLPROG_BACKUP_DATA) rc = FLPROG_ERR_NVD;
    for (UW i = 0; i < info.max_objects && rc == 0; i++) {
        if (!s.size[i]) continue;
        if (nvd_load(id, int(i), buf.p, s.size[i]) != 0) {
            log_printf("%s object %d load", nvd_name(id), int(i));
            rc = FLPROG_ERR_NVD;
            break;
        }
        const UW n = ff_fwrite(buf.p, 1, s.size[i], f);
        if (n != s.size[i]) {
            log_printf("ff_fwrite only (%d) but should be (%d)", int(n), int(s.size[i]));
            rc = FLPROG_ERR_NVD;
        }
    }
    if (rc == 0) {
        flprog_backup_pack(&s, rec_buf);
        if (ff_fseek(f, 0, 0) != 0 || ff_fwrite(rec_buf, 1, STORE_RECORD, f) != STORE_RECORD) rc = FLPROG_ERR_NVD;
    }
    if (ff_fclose(f) != 0) rc = FLPROG_ERR_NVD;
    return rc;
}

int restore_store(const flprog_nvd_store &s, int id)
{
    ff_stat st{};
    if (ff_fstat(s.path, &st) != 0 || st.size != uint64_t(s.total) + FLPROG_BACKUP_DATA) {
        log_printf("fopen '%s' failed", s.path);
        return FLPROG_ERR_NVD;
    }
    heap_buf buf;
    if (!get_buf(buf, s.largest)) return FLPROG_ERR_NVD;
    ff_file *f = ff_fopen(s.path, "r");
    if (f == nullptr) {
        log_printf("fopen '%s' failed", s.path);
        return FLPROG_ERR_NVD;
    }
    int rc = 0;
    for (UW i = 0; i < s.objects && rc == 0; i++) {
        if (!s.size[i]) continue;
        UW n = 0;
        if (ff_fseek(f, int64_t(s.offset[i]), 0) != 0 || (n = ff_fread(buf.p, 1, s.size[i], f)) != s.size[i]) {
            log_printf("ff_fread only (%d) but should be (%d)", int(n), int(s.size[i]));
            rc = FLPROG_ERR_NVD;
        } else if (nvd_save(id, int(i), buf.p, s.size[i]) != 0) {
            log_printf("%s object %d save", nvd_name(id), int(i));
            rc = FLPROG_ERR_NVD;
        }
    }
    ff_fclose(f);
    return rc;
}

// Whether the new firmware places the store's partition differently from the medium's table.
bool store_moved(const fw_header &h, int id)
{
    const int p = STORE_PART[id];
    return (h.size[p] + SM_SECTOR_SIZE - 1) / SM_SECTOR_SIZE != sm_get_part_sectors(p);
}

// The stores back after an update. relayout: the flash now holds the new firmware, so its
// layout decides where the stores' partitions go; a run refused before its first write leaves
// every partition where it was.
int restore_nvd(const char *fw_path, flprog_nvd_backup *rec, bool relayout)
{
    bool moved[NVD_STORES] = {};
    if (relayout && sm_is_initialized()) {
        ff_file *f = ff_fopen(fw_path, "r");
        fw_header h;
        const bool ok = f != nullptr && ff_fread(hdr_buf, 1, FW_HEADER_SIZE, f) == FW_HEADER_SIZE &&
                        fw_header_parse(hdr_buf, &h) == 0 && h.magic == META_MAGIC;
        if (f) ff_fclose(f);
        if (!ok) {
            log_printf("Wrong SM partition configuration.");
            return FLPROG_ERR_NVD;
        }
        for (int id = 0; id < NVD_STORES; id++) moved[id] = store_moved(h, id);
    }
    int rc = 0;
    // On NAND the stores move with the NFTL partitions the new firmware places elsewhere; a store
    // that came up again in its new place gets its objects back even when another step failed.
    if (relayout && !sm_is_initialized() && flnand_is_boot_device() && flprog_nand_post_process(fw_path, moved) != 0)
        rc = FLPROG_ERR_NVD;
    for (int id = 0; id < NVD_STORES; id++) {
        if (!moved[id]) continue;
        const flprog_nvd_store &s = rec->store[id];
        if (s.saved == 0) {
            log_printf("%s no object save", nvd_name(id));
            continue;
        }
        const int r = restore_store(s, id);
        log_printf("%s restore %s", nvd_name(id), r == 0 ? "success" : "failed");
        if (r != 0) rc = FLPROG_ERR_NVD;
    }
    // The backups are the only copy of objects that did not come back: they stay.
    if (rc == 0)
        for (int id = 0; id < NVD_STORES; id++)
            if (!rec->store[id].keep && rec->store[id].path[0] && ff_remove(rec->store[id].path) != 0)
                log_printf("remove %s failed", rec->store[id].path);
    return rc;
}

}  // namespace

extern "C" {

void flprog_backup_pack(const flprog_nvd_store *s, UB *out)
{
    memset(out, 0, STORE_RECORD);
    memcpy(out, s->path, sizeof s->path);
    UW at = sizeof s->path;
    auto put = [&](UW v) {
        fwrec_put_u32(out + at, v);
        at += 4;
    };
    put(s->objects);
    put(s->saved);
    for (UW v : s->offset) put(v);
    for (UW v : s->size) put(v);
    put(s->total);
    put(s->largest);
    put(s->keep);
}

int flprog_backup_parse(const UB *in, int id, UW file_size, flprog_nvd_store *s)
{
    memset(s, 0, sizeof *s);
    memcpy(s->path, in, sizeof s->path);
    UW at = sizeof s->path;
    auto get = [&]() {
        const UW v = fwrec_get_u32(in + at);
        at += 4;
        return v;
    };
    s->objects = get();
    s->saved = get();
    for (UW &v : s->offset) v = get();
    for (UW &v : s->size) v = get();
    s->total = get();
    s->largest = get();
    s->keep = get();
    // Nothing of the record is used before it has been found to describe this very file.
    if (memchr(s->path, 0, sizeof s->path) == nullptr) return -1;
    if (id < 0 || id >= NVD_STORES || s->objects != UW(nvd_max_objects(id))) return -1;
    UW at_data = FLPROG_BACKUP_DATA, saved = 0, largest = 0;
    for (UW i = 0; i < NVD_MAX_ENTRIES; i++) {
        if (s->size[i] == 0) continue;
        if (i >= s->objects || s->offset[i] != at_data || s->size[i] > file_size - at_data) return -1;
        at_data += s->size[i];
        saved++;
        if (s->size[i] > largest) largest = s->size[i];
    }
    if (saved != s->saved || largest != s->largest || at_data - FLPROG_BACKUP_DATA != s->total || at_data != file_size)
        return -1;
    return 0;
}

int flprog_backup_nvd(flprog_nvd_backup *rec, const char *fw_path)
{
    const char drive = drive_of(fw_path);
    for (int id = 0; id < NVD_STORES; id++) {
        const int rc = backup_store(rec->store[id], id, drive);
        log_printf("%s backup %s", nvd_name(id), rc == 0 ? "success" : "failed");
        if (rc != 0) return rc;
    }
    return 0;
}

int flprog_restore_nvd(const char *fw_path, flprog_nvd_backup *rec) { return restore_nvd(fw_path, rec, true); }

int flprog_restore_from_files(const char *fw_path)
{
    static flprog_nvd_backup rec;
    const char drive = drive_of(fw_path);
    for (int id = 0; id < NVD_STORES; id++) {
        char path[48];
        backup_path(path, sizeof path, drive, id);
        ff_stat st{};
        ff_file *f = ff_fstat(path, &st) == 0 && st.size <= 0xffffffffu ? ff_fopen(path, "r") : nullptr;
        if (f == nullptr) {
            log_printf("%s: fopen failed", path);
            return -1;
        }
        const bool read = ff_fread(rec_buf, 1, STORE_RECORD, f) == STORE_RECORD;
        if (ff_fclose(f) != 0) log_printf("%s: fclose failed", path);
        if (!read || flprog_backup_parse(rec_buf, id, UW(st.size), &rec.store[id]) != 0 ||
            strcmp(rec.store[id].path, path) != 0) {
            log_printf("%s: not a backup of %s", path, nvd_name(id));
            return -1;
        }
        rec.store[id].keep = 1;
    }
    return flprog_restore_nvd(fw_path, &rec);
}

int flprog_preprocess(const char *path)
{
    static flprog_nvd_backup rec;
    return flprog_backup_nvd(&rec, path);
}

int flprog_postprocess(const char *path) { return flprog_restore_from_files(path); }

int flprog_program_file(const char *path, UW mode, flprog_progress cb, void *arg)
{
    static flprog_nvd_backup rec;
    memset(&rec, 0, sizeof rec);
    ff_stat st{};
    if (ff_fstat(path, &st) != 0) {
        log_printf("can't stat firmware file(%s)", path);
        return -9;
    }
    const bool backed_up = sm_is_initialized() || flnand_is_boot_device();
    if (backed_up) {
        if (flprog_backup_nvd(&rec, path) != 0) {
            log_printf("%s failure\n", "nvd backup");
            return FLPROG_ERR_NVD;
        }
        log_printf("%s success\n", "nvd backup");
    }
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf("%s: fopen failed", path);
        return -1;
    }
    const UW size = st.size > 0xffffffffu ? 0xffffffffu : UW(st.size);
    int rc = flprog_program_firmware(f, size, mode, cb, arg);
    if (rc != 0) log_printf("%s: firmware program failed", path);
    if (backed_up) {
        const int r = restore_nvd(path, &rec, flprog_run_wrote());
        log_printf("%s %s", "nvd restore", r == 0 ? "success" : "failure");
        if (rc == 0) rc = r;
    }
    if (ff_fclose(f) != 0) log_printf("%s: fclose failed", path);
    return rc;
}

int fw_program_from_file(const char *path, UW value)
{
    ff_stat st{};
    if (ff_fstat(path, &st) != 0) {
        log_printf("can't stat firmware file(%s)", path);
        return -9;
    }
    return flprog_program_file(path, value == 0x40000 ? 0 : 12, nullptr, nullptr);
}

int nvd_export(int id, int obj, UW size, ff_file *file)
{
    return nvd_export_to(id, obj, size, [](const void *data, UW n, void *f) {
        return ff_fwrite(data, 1, n, static_cast<ff_file *>(f)) == n ? 0 : -1;
    }, file);
}

}  // extern "C"
