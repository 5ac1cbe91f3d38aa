// The file-backed test driver and the memory block driver (see fatkit/kit.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fatkit/kit.h"

namespace fatkit {

namespace {

// Backs PDM disks with either an image file or a caller's memory block, both addressed in 512-byte
// sectors. Opening a disk passes the address of its state struct through the PDM layer as the ext
// value, and the callbacks turn that value back into the struct, which must therefore stay at the
// same address while the disk is in use. The file variant also counts transferred sectors, so a
// test can make reads or writes fail at a chosen point.
file_disk *fdisk(PDM_DISK *d) { return reinterpret_cast<file_disk *>(pdm_disk_get_ext(d)); }
mem_disk *mdisk(PDM_DISK *d) { return reinterpret_cast<mem_disk *>(pdm_disk_get_ext(d)); }

int ok_nonnull(PDM_DISK *d) { return d ? 0 : -1; }
int ignore(PDM_DISK *) { return 0; }

int f_format(PDM_DISK *d, const char *param) {
    file_disk *f = fdisk(d);
    std::string cmd = "mkfs.fat ";
    // The parameter string is left unquoted so the shell can split it into several options; null
    // adds none.
    cmd += param ? param : "";
    cmd += " '" + f->path + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? 0 : -1;
}

int f_read(PDM_DISK *d, PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done) {
    file_disk *f = fdisk(d);
    *done = 0;
    // Widening to 64 bits keeps the sum from wrapping: sector 0xFFFFFFFF with count 1 would become
    // 0 in 32 bits and pass the check.
    if (static_cast<uint64_t>(sector) + count > f->sectors) return -1;
    // The request that would cross the read limit fails whole, and lifting the limit makes this a
    // one-time error, so a retry can succeed.
    if (f->sectors_read + count > f->fail_after_reads) {
        f->fail_after_reads = UINT64_MAX;
        return -1;
    }
    ssize_t len = static_cast<ssize_t>(count) * 512;
    if (pread(f->fd, buf, len, static_cast<off_t>(sector) * 512) != len) return -1;
    f->sectors_read += count;
    *done = count;
    return 0;
}

int f_write(PDM_DISK *d, const PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done) {
    file_disk *f = fdisk(d);
    *done = 0;
    if (f->read_only || static_cast<uint64_t>(sector) + count > f->sectors) return -1;
    // Unlike the read limit, this one stays in force after it trips, as if power had been lost.
    // With a limit of 10, 8 sectors written and a count of 4, room is 2: two sectors reach the
    // file, done becomes 2 and the call still fails. The next write finds room 0 and stores
    // nothing.
    if (f->sectors_written + count > f->fail_after_writes) {
        const uint64_t room = f->fail_after_writes > f->sectors_written ? f->fail_after_writes - f->sectors_written : 0;
        if (room && pwrite(f->fd, buf, static_cast<size_t>(room) * 512, static_cast<off_t>(sector) * 512) ==
                        static_cast<ssize_t>(room * 512)) {
            f->sectors_written += room;
            *done = static_cast<PF_U32>(room);
        }
        if (f->on_cut) {
            void (*cut)(void *) = f->on_cut;
            // Cleared before the call so the callback runs once, even if it writes to the disk
            // itself.
            f->on_cut = nullptr;
            cut(f->cut_user);
        }
        return -1;
    }
    ssize_t len = static_cast<ssize_t>(count) * 512;
    if (pwrite(f->fd, buf, len, static_cast<off_t>(sector) * 512) != len) return -1;
    f->sectors_written += count;
    *done = count;
    // Runs only after a complete write, never for one that was cut short.
    if (f->on_write) f->on_write(f->write_user, count);
    return 0;
}

int f_info(PDM_DISK *d, PDM_DISK_INFO *info) {
    file_disk *f = fdisk(d);
    struct stat st;
    // Picks up a size change in the image since opening; if fstat fails, the earlier count stands.
    if (fstat(f->fd, &st) == 0) f->sectors = static_cast<uint32_t>(st.st_size / 512);
    info->total_sectors = f->sectors;
    info->heads = 255;
    info->sectors_per_track = 63;
    // Division drops a partial cylinder: 20000 sectors over 16065 per cylinder gives 1.
    info->cylinders = static_cast<PF_U16>(f->sectors / (255 * 63));
    info->bytes_per_sector = 512;
    info->media_attr = PDM_MEDIA_REMOVABLE | (f->read_only ? PDM_MEDIA_WRITE_PROTECT : 0);
    return 0;
}

const PDM_FUNCTBL file_ops = {
    .init = ignore,
    .finalize = ignore,
    .mount = ok_nonnull,
    .unmount = ok_nonnull,
    .format = f_format,
    .physical_read = f_read,
    .physical_write = f_write,
    .get_disk_info = f_info,
};

int f_init_tbl(PDM_DISK_TBL *t, PF_U32 ext) {
    t->p_func = &file_ops;
    t->ui_ext = ext;
    return 0;
}

int m_read(PDM_DISK *d, PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done) {
    mem_disk *m = mdisk(d);
    *done = 0;
    if (static_cast<uint64_t>(sector) + count > m->sectors) return -1;
    std::memcpy(buf, m->buf + static_cast<size_t>(sector) * 512, static_cast<size_t>(count) * 512);
    *done = count;
    return 0;
}

int m_write(PDM_DISK *d, const PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done) {
    mem_disk *m = mdisk(d);
    *done = 0;
    if (static_cast<uint64_t>(sector) + count > m->sectors) return -1;
    std::memcpy(m->buf + static_cast<size_t>(sector) * 512, buf, static_cast<size_t>(count) * 512);
    *done = count;
    return 0;
}

int m_info(PDM_DISK *d, PDM_DISK_INFO *info) {
    mem_disk *m = mdisk(d);
    info->total_sectors = m->sectors;
    info->heads = 16;
    info->sectors_per_track = 63;
    info->cylinders = static_cast<PF_U16>(m->sectors / (16 * 63));
    info->bytes_per_sector = 512;
    return 0;
}

// Formatting always fails here, since mkfs.fat in the file variant needs a path to work on.
int m_format(PDM_DISK *, const char *) { return -1; }

const PDM_FUNCTBL mem_ops = {
    .init = ignore,
    .finalize = ignore,
    .mount = ok_nonnull,
    .unmount = ok_nonnull,
    .format = m_format,
    .physical_read = m_read,
    .physical_write = m_write,
    .get_disk_info = m_info,
};

int m_init_tbl(PDM_DISK_TBL *t, PF_U32 ext) {
    t->p_func = &mem_ops;
    t->ui_ext = ext;
    return 0;
}

}  // namespace

int file_disk_open(file_disk *f, const std::string &path, bool read_only, char letter) {
    f->path = path;
    f->read_only = read_only;
    f->fd = ::open(path.c_str(), read_only ? O_RDONLY : O_RDWR);
    if (f->fd < 0) return -1;
    struct stat st;
    fstat(f->fd, &st);
    // Trailing bytes short of a full sector are ignored, so 1300 bytes give 2 sectors. The count
    // is set before the disk is opened because the read and write callbacks check against it.
    f->sectors = static_cast<uint32_t>(st.st_size / 512);
    if (pdm_open_disk(f_init_tbl, reinterpret_cast<PF_U32>(f), &f->disk) < 0) return -1;
    if (pdm_open_partition(f->disk, 0, &f->part) < 0) return -1;
    f->drv = PF_DRV_TBL{f->part, &f->cache, letter, 0, {0, 0}};
    return 0;
}

void file_disk_close(file_disk *f) {
    // The disk goes first, while its callbacks still have a valid descriptor. Resetting both
    // fields afterwards makes a second close do nothing.
    if (f->disk) pdm_close_disk(f->disk);
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
    f->disk = nullptr;
}

int mem_disk_open(mem_disk *m, uint8_t *buf, uint32_t sectors, char letter) {
    // The buffer is borrowed, not copied: it must hold sectors * 512 bytes and outlive the disk,
    // and writes change it directly.
    m->buf = buf;
    m->sectors = sectors;
    if (pdm_open_disk(m_init_tbl, reinterpret_cast<PF_U32>(m), &m->disk) < 0) return -1;
    if (pdm_open_partition(m->disk, 0, &m->part) < 0) return -1;
    m->drv = PF_DRV_TBL{m->part, nullptr, letter, 0, {0, 0}};
    return 0;
}

}  // namespace fatkit
