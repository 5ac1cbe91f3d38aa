// Mounting, the FAT, cluster allocation, the sector cache and FSInfo.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fatkit/engine.h"
#include <zq4/byteorder.h>

namespace fatkit {

// ---- image_device ---------------------------------------------------------------------------

image_device::image_device(const std::string &path, bool read_only) : read_only_(read_only) {
    fd_ = ::open(path.c_str(), read_only ? O_RDONLY : O_RDWR);
    if (fd_ < 0) return;
    struct stat st;
    if (fstat(fd_, &st) == 0) sectors_ = static_cast<uint32_t>(st.st_size / sector_size);
}

image_device::~image_device() {
    if (fd_ >= 0) ::close(fd_);
}

int image_device::read(uint32_t lba, uint32_t count, uint8_t *buf) {
    if (fd_ < 0 || static_cast<uint64_t>(lba) + count > sectors_) return -PF_ERR_IO;
    size_t len = static_cast<size_t>(count) * sector_size;
    ssize_t r = pread(fd_, buf, len, static_cast<off_t>(lba) * sector_size);
    return r == static_cast<ssize_t>(len) ? 0 : -PF_ERR_IO;
}

int image_device::write(uint32_t lba, uint32_t count, const uint8_t *buf) {
    if (fd_ < 0 || read_only_ || static_cast<uint64_t>(lba) + count > sectors_) return -PF_ERR_IO;
    size_t len = static_cast<size_t>(count) * sector_size;
    ssize_t r = pwrite(fd_, buf, len, static_cast<off_t>(lba) * sector_size);
    written_ += count;
    return r == static_cast<ssize_t>(len) ? 0 : -PF_ERR_IO;
}

// ---- mount ----------------------------------------------------------------------------------

namespace {

uint32_t next_volume_id = 1;
uint32_t refused_writes = 0;

// A boot sector as FAT defines it: a jump, 512-byte sectors, a power-of-two cluster size, at
// least one reserved sector and one FAT, and a size.
bool plausible_boot_sector(const uint8_t *b) {
    if (!(b[0] == 0xeb || b[0] == 0xe9)) return false;
    if (b[510] != 0x55 || b[511] != 0xaa) return false;
    uint32_t spc = b[13];
    if (spc == 0 || (spc & (spc - 1)) != 0) return false;
    if (rd_le16(b + 14) == 0 || b[16] == 0) return false;
    if (rd_le16(b + 19) == 0 && rd_le32(b + 32) == 0) return false;
    return true;
}

}  // namespace

uint32_t volume::write_failures() { return refused_writes; }

void volume::note_write_failed() {
    write_failed_ = true;
    refused_writes++;
}

int volume::mount(block_device *dev, unsigned part_no) {
    if (dev_) return -PF_ERR_INVAL;
    uint8_t b[sector_size];
    if (dev->read(0, 1, b) < 0) return -PF_ERR_IO;
    uint32_t start = 0;
    // The sectors the volume may use: the whole medium, or its partition's extent.
    uint64_t room = dev->sector_count();
    auto is_exfat = [](const uint8_t *x) { return std::memcmp(x + 3, "EXFAT   ", 8) == 0 && x[510] == 0x55 && x[511] == 0xaa; };
    if (is_exfat(b)) {
        if (part_no != 0) return -PF_ERR_NOENT;
    } else if (plausible_boot_sector(b) && rd_le16(b + 11) == sector_size) {
        if (part_no != 0) return -PF_ERR_NOENT;
    } else {
        if (b[510] != 0x55 || b[511] != 0xaa || part_no > 3) return -PF_ERR_FORMAT;
        const uint8_t *pe = b + 446 + 16 * part_no;
        if (pe[4] == 0) return -PF_ERR_NOENT;
        start = rd_le32(pe + 8);
        room = rd_le32(pe + 12);
        if (start == 0 || room == 0 || start + room > dev->sector_count()) return -PF_ERR_FORMAT;
        if (dev->read(start, 1, b) < 0) return -PF_ERR_IO;
        if (!is_exfat(b) && !plausible_boot_sector(b)) return -PF_ERR_FORMAT;
    }
    if (is_exfat(b)) {
        dev_ = dev;   // for the boot-region read
        part_start_ = start;
        int r = mount_exfat(b);
        dev_ = nullptr;
        if (r < 0) return r;
        if (total_sectors_ > room) return -PF_ERR_FORMAT;
        return mount_tail(dev, 32);
    }
    if (rd_le16(b + 11) != sector_size) return -PF_ERR_FORMAT;   // only 512-byte sectors

    spc_ = b[13];
    reserved_ = rd_le16(b + 14);
    nfats_ = b[16];
    root_entries_ = rd_le16(b + 17);
    total_sectors_ = rd_le16(b + 19) ? rd_le16(b + 19) : rd_le32(b + 32);
    fat_sectors_ = rd_le16(b + 22) ? rd_le16(b + 22) : rd_le32(b + 36);
    if (fat_sectors_ == 0) return -PF_ERR_FORMAT;
    root_sectors_ = (root_entries_ * 32 + sector_size - 1) / sector_size;
    uint64_t meta = static_cast<uint64_t>(reserved_) + static_cast<uint64_t>(nfats_) * fat_sectors_ +
                    root_sectors_;
    if (meta >= total_sectors_) return -PF_ERR_FORMAT;
    if (total_sectors_ > room) return -PF_ERR_FORMAT;   // it would write past its partition
    root_start_ = reserved_ + nfats_ * fat_sectors_;
    data_start_ = static_cast<uint32_t>(meta);
    clusters_ = (total_sectors_ - data_start_) / spc_;
    if (clusters_ < 1) return -PF_ERR_FORMAT;
    // The FAT type follows from the cluster count alone.
    if (clusters_ < 4085) type_ = fat_type::fat12;
    else if (clusters_ < 65525) type_ = fat_type::fat16;
    else type_ = fat_type::fat32;

    uint64_t fat_bits = type_ == fat_type::fat12 ? 12 : type_ == fat_type::fat16 ? 16 : 32;
    if ((static_cast<uint64_t>(clusters_) + 2) * fat_bits > static_cast<uint64_t>(fat_sectors_) * sector_size * 8)
        return -PF_ERR_FORMAT;
    if (type_ == fat_type::fat32) {
        if (root_entries_ != 0) return -PF_ERR_FORMAT;
        root_cluster_ = rd_le32(b + 44);
        fsinfo_sector_ = rd_le16(b + 48);
        if (root_cluster_ < 2 || root_cluster_ > clusters_ + 1) return -PF_ERR_FORMAT;
    } else {
        if (root_entries_ == 0) return -PF_ERR_FORMAT;
        root_cluster_ = 0;
        fsinfo_sector_ = 0;
    }
    part_start_ = start;
    return mount_tail(dev, static_cast<uint32_t>(fat_bits));
}

int volume::mount_tail(block_device *dev, uint32_t fat_bits) {
    // Only the FAT sectors the clusters need are kept.
    uint32_t need = static_cast<uint32_t>(((static_cast<uint64_t>(clusters_) + 2) * fat_bits + 4095) / 4096);
    need = std::min(need, fat_sectors_);
    fat_.assign(static_cast<size_t>(need) * sector_size, 0);
    fat_dirty_.assign(need, false);
    any_fat_dirty_ = false;
    fat_before_.clear();
    for (uint32_t s = 0; s < need;) {
        uint32_t n = std::min<uint32_t>(need - s, 256);
        if (dev->read(part_start_ + reserved_ + s, n, fat_.data() + static_cast<size_t>(s) * sector_size) < 0)
            return -PF_ERR_IO;
        s += n;
    }
    dev_ = dev;
    read_only_ = dev->write_protected();
    write_failed_ = false;
    cache_clear();
    nodes_.clear();
    id_ = next_volume_id++;
    free_ = -1;
    next_free_ = 2;
    fsinfo_dirty_ = false;
    dir_parent_.clear();
    if (exfat()) {
        if (int r = ex_load_tables(); r < 0) {
            dev_ = nullptr;
            return r;
        }
        // chains of the bitmap, up-case table and root are kept in the FAT
        free_ = -1;
    }

    if (type_ == fat_type::fat32 && fsinfo_sector_ != 0 && fsinfo_sector_ < reserved_) {
        uint8_t fi[sector_size];
        if (raw_read(part_start_ + fsinfo_sector_, 1, fi) == 0 && rd_le32(fi) == 0x41615252 &&
            rd_le32(fi + 484) == 0x61417272) {
            uint32_t cnt = rd_le32(fi + 488), nxt = rd_le32(fi + 492);
            if (trust_fsinfo && cnt <= clusters_) free_ = cnt;
            if (valid_cluster(nxt)) next_free_ = nxt;
        }
    }
    if (free_count_hook) {
        int32_t n = free_count_hook();
        if (n >= 0 && static_cast<uint32_t>(n) <= clusters_) free_ = n;
    }
    return 0;
}

int volume::unmount(bool discard) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    int r = 0;
    if (!discard && !read_only_) {
        for (auto &[k, w] : nodes_)
            if (auto n = w.lock()) {
                int e = flush(*n);
                if (e < 0 && r == 0) r = e;
            }
        int e = sync(true);
        if (e < 0 && r == 0) r = e;
    }
    dev_ = nullptr;
    cache_clear();
    nodes_.clear();
    fat_.clear();
    fat_dirty_.clear();
    fat_before_.clear();
    return r;
}

int volume::sync(bool fsinfo) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (read_only_) return 0;
    for (auto &[k, w] : nodes_)
        if (auto n = w.lock())
            if (int e = flush(*n); e < 0) return e;
    if (int e = flush_fat(); e < 0) return e;
    if (int e = cache_flush(); e < 0) return e;
    if (fsinfo && fsinfo_dirty_)
        if (int e = write_fsinfo(); e < 0) return e;
    if (exfat() && ex_dirty_ && !ex_mounted_dirty_)
        if (int e = ex_set_dirty(false); e < 0) return e;
    return 0;
}

// ---- FAT ------------------------------------------------------------------------------------

uint32_t volume::fat_get(uint32_t c) const {
    switch (type_) {
    case fat_type::fat12: {
        size_t o = c + c / 2;
        if (o + 1 >= fat_.size()) return 0xfff7;
        uint32_t v = fat_[o] | (fat_[o + 1] << 8);
        return c & 1 ? v >> 4 : v & 0xfff;
    }
    case fat_type::fat16: {
        size_t o = static_cast<size_t>(c) * 2;
        if (o + 1 >= fat_.size()) return 0xfff7;
        return rd_le16(&fat_[o]);
    }
    case fat_type::fat32: {
        size_t o = static_cast<size_t>(c) * 4;
        if (o + 3 >= fat_.size()) return 0x0ffffff7;
        return rd_le32(&fat_[o]) & 0x0fffffff;
    }
    default: {
        size_t o = static_cast<size_t>(c) * 4;
        if (o + 3 >= fat_.size()) return 0xfffffff7;
        return rd_le32(&fat_[o]);
    }
    }
}

void volume::fat_touch(size_t first, size_t last) {
    for (size_t s = first / sector_size; s <= last / sector_size; s++) {
        // a sector's bytes as the medium has them, kept from its first change to its write
        if (!fat_dirty_[s] && !fat_before_.count(static_cast<uint32_t>(s)))
            fat_before_.emplace(static_cast<uint32_t>(s),
                                std::vector<uint8_t>(fat_.begin() + static_cast<std::ptrdiff_t>(s * sector_size),
                                                     fat_.begin() + static_cast<std::ptrdiff_t>((s + 1) * sector_size)));
        fat_dirty_[s] = true;
    }
    any_fat_dirty_ = true;
}

void volume::fat_entry_span(uint32_t c, size_t *o, size_t *len) const {
    switch (type_) {
    case fat_type::fat12: *o = c + c / 2, *len = 2; break;
    case fat_type::fat16: *o = static_cast<size_t>(c) * 2, *len = 2; break;
    default: *o = static_cast<size_t>(c) * 4, *len = 4; break;
    }
}

uint32_t volume::fat_medium_get(uint32_t c) const {
    size_t o, len;
    fat_entry_span(c, &o, &len);
    if (o + len > fat_.size()) return fat_get(c);
    uint8_t b[4] = {};
    for (size_t i = 0; i < len; i++) {
        auto it = fat_before_.find(static_cast<uint32_t>((o + i) / sector_size));
        b[i] = it != fat_before_.end() ? it->second[(o + i) % sector_size] : fat_[o + i];
    }
    switch (type_) {
    case fat_type::fat12: {
        uint32_t v = b[0] | (b[1] << 8);
        return c & 1 ? v >> 4 : v & 0xfff;
    }
    case fat_type::fat16: return rd_le16(b);
    case fat_type::fat32: return rd_le32(b) & 0x0fffffff;
    default: return rd_le32(b);
    }
}

void volume::fat_poke(uint32_t c, uint32_t v) {
    size_t o = 0, len = 4;
    fat_entry_span(c, &o, &len);
    fat_touch(o, o + len - 1);
    switch (type_) {
    case fat_type::fat12: {
        o = c + c / 2;
        len = 2;
        uint32_t w = fat_[o] | (fat_[o + 1] << 8);
        if (c & 1) w = (w & 0x000f) | ((v & 0xfff) << 4);
        else w = (w & 0xf000) | (v & 0xfff);
        fat_[o] = w & 0xff;
        fat_[o + 1] = (w >> 8) & 0xff;
        break;
    }
    case fat_type::fat16:
        o = static_cast<size_t>(c) * 2;
        len = 2;
        wr_le16(&fat_[o], v);
        break;
    case fat_type::fat32:
        o = static_cast<size_t>(c) * 4;
        // the top four bits are reserved and kept
        wr_le32(&fat_[o], (rd_le32(&fat_[o]) & 0xf0000000u) | (v & 0x0fffffffu));
        break;
    default:
        o = static_cast<size_t>(c) * 4;
        wr_le32(&fat_[o], v);
        break;
    }
}

void volume::fat_set(uint32_t c, uint32_t v) {
    uint32_t old = fat_get(c);
    fat_poke(c, v);
    if (exfat()) {
        // the bitmap says what is free; a freed cluster's FAT entry is left at 0
        uint32_t i = c - 2;
        bool was_free = !(bitmap_[i / 8] & (1u << (i % 8)));
        if (v) bitmap_[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        else bitmap_[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
        bitmap_dirty_[i / 8 / sector_size] = true;
        any_bitmap_dirty_ = true;
        if (free_ >= 0) {
            if (was_free && v) free_--;
            else if (!was_free && !v) free_++;
        }
        return;
    }
    if (free_ >= 0) {
        if (old == 0 && v != 0) free_--;
        else if (old != 0 && v == 0) free_++;
    }
    fsinfo_dirty_ = true;
}

bool volume::is_eoc(uint32_t v) const {
    switch (type_) {
    case fat_type::fat12: return v >= 0xff8;
    case fat_type::fat16: return v >= 0xfff8;
    case fat_type::fat32: return v >= 0x0ffffff8;
    default: return v >= 0xfffffff8;
    }
}

uint32_t volume::eoc() const {
    return type_ == fat_type::fat12 ? 0xfff : type_ == fat_type::fat16 ? 0xffff : type_ == fat_type::fat32 ? 0x0fffffff : 0xffffffff;
}

int volume::next_cluster(uint32_t c, uint32_t *next) {
    if (!valid_cluster(c)) return -PF_ERR_FORMAT;
    uint32_t v = fat_get(c);
    if (is_eoc(v)) return 1;
    if (!valid_cluster(v)) return -PF_ERR_FORMAT;   // free, reserved, bad or past the end
    *next = v;
    return 0;
}

uint64_t volume::cluster_lba(uint32_t c) const {
    return part_start_ + data_start_ + static_cast<uint64_t>(c - 2) * spc_;
}

int volume::flush_fat() {
    if (exfat())
        if (int r = flush_bitmap(); r < 0) return r;
    if (!any_fat_dirty_) return 0;
    // One sector reaches the medium whole: a link and the clusters it leads to written in one
    // FAT sector go together (a file growing inside a sector is never left with clusters of its
    // own that nothing leads to). A link into a cluster whose entry changed in another sector
    // waits for that sector: first the FAT with such links as the medium has them (a cluster new
    // to a chain ends it for the moment), then the links, so a cut inside the write never leaves
    // a chain running into a cluster still free.
    std::vector<std::pair<uint32_t, uint32_t>> held;   // cluster, its value in memory
    const uint32_t per_sector = type_ == fat_type::fat12 ? 0 : type_ == fat_type::fat16 ? sector_size / 2 : sector_size / 4;
    auto sector_of = [&](uint32_t c, size_t *first, size_t *last) {
        size_t o, len;
        fat_entry_span(c, &o, &len);
        *first = o / sector_size;
        *last = (o + len - 1) / sector_size;
    };
    for (const auto &[sec, bytes] : fat_before_) {
        (void)bytes;
        // the clusters whose entry starts in this sector
        uint32_t lo, hi;
        if (per_sector) {
            lo = sec * per_sector;
            hi = lo + per_sector - 1;
        } else {
            lo = (sec * sector_size * 2 + 2) / 3;
            hi = ((sec + 1) * sector_size * 2 + 2) / 3 - 1;
        }
        lo = std::max<uint32_t>(lo, 2);
        hi = std::min<uint32_t>(hi, clusters_ + 1);
        for (uint32_t c = lo; c <= hi; c++) {
            const uint32_t now = fat_get(c), was = fat_medium_get(c);
            if (now == was || !valid_cluster(now) || fat_get(now) == fat_medium_get(now)) continue;
            size_t c0, c1, n0, n1;
            sector_of(c, &c0, &c1);
            sector_of(now, &n0, &n1);
            if (c0 == c1 && n0 == n1 && c0 == n0) continue;   // one sector holds both
            held.emplace_back(c, now);
        }
    }
    if (!held.empty()) {
        for (auto &[c, now] : held) {
            (void)now;
            const uint32_t was = fat_medium_get(c);
            // a cluster new to the chain (or whose old successor is freed) ends it for the moment
            fat_poke(c, was == 0 || (valid_cluster(was) && fat_get(was) == 0) ? eoc() : was);
        }
        int r = write_dirty_fat();
        for (auto &[c, now] : held) fat_poke(c, now);
        if (r < 0) return r;
    }
    if (int r = write_dirty_fat(); r < 0) return r;
    // The free count in FSInfo follows the FAT to the medium: a cut after any FAT write leaves a
    // volume whose count a PC's check finds right.
    return fsinfo_dirty_ && !read_only_ ? write_fsinfo() : 0;
}

int volume::write_dirty_fat() {
    if (!any_fat_dirty_) return 0;
    // Runs of dirty sectors go to every copy of the FAT.
    uint32_t n = static_cast<uint32_t>(fat_dirty_.size());
    for (uint32_t s = 0; s < n;) {
        if (!fat_dirty_[s]) {
            s++;
            continue;
        }
        uint32_t e = s;
        while (e < n && fat_dirty_[e] && e - s < 256) e++;
        for (uint32_t k = 0; k < nfats_; k++)
            if (int r = raw_write(part_start_ + reserved_ + k * fat_sectors_ + s, e - s,
                                  fat_.data() + static_cast<size_t>(s) * sector_size);
                r < 0)
                return r;
        for (uint32_t i = s; i < e; i++) {
            fat_dirty_[i] = false;
            fat_before_.erase(i);
        }
        s = e;
    }
    any_fat_dirty_ = false;
    return 0;
}

int volume::alloc_cluster(uint32_t prev, uint32_t *out, bool zero) {
    if (read_only_) return -PF_ERR_ACCES;
    uint32_t max = clusters_ + 1;
    uint32_t start = prev && prev < max ? prev + 1 : next_free_;
    if (start < 2 || start > max) start = 2;
    uint32_t c = start;
    for (uint32_t i = 0; i < clusters_; i++) {
        if (cluster_free(c)) {
            if (zero)
                if (int r = zero_cluster(c); r < 0) return r;
            fat_set(c, eoc());
            if (prev) fat_set(prev, c);
            next_free_ = c + 1 > max ? 2 : c + 1;
            *out = c;
            return 0;
        }
        c = c == max ? 2 : c + 1;
    }
    free_ = 0;
    return -PF_ERR_NOSPC;
}

int volume::free_chain(uint32_t first) {
    uint32_t c = first;
    for (uint32_t steps = 0; c != 0; steps++) {
        if (!valid_cluster(c) || steps > clusters_) return -PF_ERR_FORMAT;
        uint32_t v = fat_get(c);
        if (v == 0 || cluster_free(c)) return -PF_ERR_FORMAT;   // already free: a cross-link or a loop
        fat_set(c, 0);
        if (is_eoc(v)) break;
        c = v;
    }
    return 0;
}

// Freeing runs the other way: the entries that named the chain (already changed in the cache)
// reach the medium first, so that neither the medium nor a later allocation ever sees the
// clusters free while an entry on the medium still names them.
int volume::release_chain(uint32_t first) {
    if (int r = commit_meta(); r < 0) return r;
    return free_chain(first);
}

int volume::zero_cluster(uint32_t c) {
    std::vector<uint8_t> z(cluster_bytes(), 0);
    uint64_t lba = cluster_lba(c);
    if (int r = cache_flush_range(static_cast<uint32_t>(lba), spc_, true); r < 0) return r;
    return raw_write(static_cast<uint32_t>(lba), spc_, z.data());
}

uint32_t volume::free_clusters() {
    if (free_ < 0) recount_free();
    return free_ < 0 ? 0 : static_cast<uint32_t>(free_);
}

int volume::recount_free() {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (free_count_hook) {
        // the hook reads the FAT from the medium: it must see what we hold
        if (!read_only_) flush_fat();
        int32_t n = free_count_hook();
        if (n >= 0 && static_cast<uint32_t>(n) <= clusters_) {
            free_ = n;
            fsinfo_dirty_ = true;
            return 0;
        }
    }
    uint32_t n = 0;
    for (uint32_t c = 2; c <= clusters_ + 1; c++)
        if (cluster_free(c)) n++;
    free_ = n;
    fsinfo_dirty_ = true;
    return 0;
}

void volume::group_info(uint32_t *per_group, uint32_t *empty) {
    uint32_t g = type_ == fat_type::fat12 ? 1024 : type_ == fat_type::fat16 ? 256 : exfat() ? 4096 : 128;
    uint32_t groups = 0;
    for (uint32_t base = 0; base < clusters_ + 2; base += g) {
        bool all = true;
        for (uint32_t c = std::max<uint32_t>(base, 2); c < std::min(base + g, clusters_ + 2); c++)
            if (!cluster_free(c)) {
                all = false;
                break;
            }
        if (all) groups++;
    }
    *per_group = g;
    *empty = groups;
}

int volume::write_fsinfo() {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (read_only_) return -PF_ERR_ACCES;
    if (type_ != fat_type::fat32 || fsinfo_sector_ == 0 || fsinfo_sector_ >= reserved_) {
        fsinfo_dirty_ = false;
        return 0;
    }
    uint8_t fi[sector_size];
    if (int r = raw_read(part_start_ + fsinfo_sector_, 1, fi); r < 0) return r;
    if (rd_le32(fi) != 0x41615252 || rd_le32(fi + 484) != 0x61417272) {
        std::memset(fi, 0, sizeof fi);
        wr_le32(fi, 0x41615252);
        wr_le32(fi + 484, 0x61417272);
        wr_le32(fi + 508, 0xaa550000);
    }
    wr_le32(fi + 488, free_ >= 0 ? static_cast<uint32_t>(free_) : 0xffffffffu);
    wr_le32(fi + 492, next_free_);
    if (int r = raw_write(part_start_ + fsinfo_sector_, 1, fi); r < 0) return r;
    fsinfo_dirty_ = false;
    return 0;
}

// ---- sector cache ---------------------------------------------------------------------------

int volume::raw_read(uint32_t lba, uint32_t count, uint8_t *buf) { return dev_->read(lba, count, buf); }

int volume::raw_write(uint32_t lba, uint32_t count, const uint8_t *buf) {
    if (read_only_) return -PF_ERR_ACCES;
    if (exfat() && !ex_dirty_)
        if (int r = ex_set_dirty(true); r < 0) return r;
    int r = dev_->write(lba, count, buf);
    if (r < 0) note_write_failed();
    return r;
}

// A cached sector (a directory's above all) reaches the medium only after the FAT and the exFAT
// bitmap as held: an entry on the medium never names clusters the medium still has as free,
// which a later file could be given after a power cut. Clusters allocated whose entry a cut
// never wrote are only lost space.
int volume::write_cached(uint32_t lba, const uint8_t *data) {
    if (int r = flush_fat(); r < 0) return r;
    return raw_write(lba, 1, data);
}

int volume::commit_meta() {
    if (int r = flush_fat(); r < 0) return r;
    return cache_flush();
}

namespace {
constexpr size_t cache_limit = 256;   // sectors held
constexpr uint32_t ahead_max = 64;     // sectors one read-ahead brings in
// Where a read-ahead lands: static, so that on the board it lies in DRAM, where the card's DMA
// reaches it (a buffer outside would be moved a sector at a time through the driver's bounce
// buffer), and aligned to its size so that it never straddles a DMA window. One is enough: the
// kit's calls are served one at a time.
alignas(ahead_max * sector_size) uint8_t g_ahead[ahead_max * sector_size];
}  // namespace

// The index has twice as many slots as the cache has entries (a power of two), so that a probe
// ends after a slot or two; sector numbers are spread by Fibonacci hashing, which sends the
// consecutive sectors of a read-ahead to different slots.
namespace {
constexpr unsigned index_bits = 9;
constexpr size_t index_slots = size_t(1) << index_bits;
static_assert(index_slots >= 2 * cache_limit, "the index keeps at least half of its slots empty");
inline size_t index_home(uint32_t lba) { return (lba * 0x9e3779b1u) >> (32 - index_bits); }
inline size_t index_next(size_t i) { return (i + 1) & (index_slots - 1); }
}  // namespace

void volume::cache_clear() {
    if (!cache_pool_.empty()) {
        std::fill(cache_index_.begin(), cache_index_.end(), nullptr);
        cache_free_.clear();
        for (cached &c : cache_pool_) cache_free_.push_back(&c);
    }
    lru_oldest_ = lru_newest_ = nullptr;
}

void volume::lru_unlink(cached &c) {
    (c.older ? c.older->newer : lru_oldest_) = c.newer;
    (c.newer ? c.newer->older : lru_newest_) = c.older;
    c.older = c.newer = nullptr;
}

void volume::lru_push_newest(cached &c) {
    c.older = lru_newest_;
    c.newer = nullptr;
    (lru_newest_ ? lru_newest_->newer : lru_oldest_) = &c;
    lru_newest_ = &c;
}

volume::cached *volume::cache_find(uint32_t lba) const {
    if (cache_index_.empty()) return nullptr;
    for (size_t i = index_home(lba);; i = index_next(i)) {
        cached *c = cache_index_[i];
        if (!c || c->lba == lba) return c;
    }
}

void volume::cache_index_insert(cached &c) {
    size_t i = index_home(c.lba);
    while (cache_index_[i]) i = index_next(i);
    cache_index_[i] = &c;
}

// Linear probing without tombstones: the entries after the hole that may move into it do.
void volume::cache_index_erase(const cached &c) {
    size_t hole = index_home(c.lba);
    while (cache_index_[hole] != &c) hole = index_next(hole);
    cache_index_[hole] = nullptr;
    for (size_t j = index_next(hole); cache_index_[j]; j = index_next(j)) {
        const size_t home = index_home(cache_index_[j]->lba);
        // The entry at j can fill the hole unless its home lies after the hole, up to j.
        if (((j - home) & (index_slots - 1)) >= ((j - hole) & (index_slots - 1))) {
            cache_index_[hole] = cache_index_[j];
            cache_index_[j] = nullptr;
            hole = j;
        }
    }
}

void volume::cache_erase(cached &c) {
    lru_unlink(c);
    cache_index_erase(c);
    cache_free_.push_back(&c);
}

// A new entry for lba (not held), the most recently used, clean, its data to be filled in. With
// the cache full, the least recently used sector gives up its place (written back first when
// dirty).
int volume::cache_take(uint32_t lba, cached **out) {
    if (cache_pool_.empty()) {
        cache_pool_.resize(cache_limit);
        cache_index_.assign(index_slots, nullptr);
        for (cached &c : cache_pool_) cache_free_.push_back(&c);
    }
    cached *c;
    if (!cache_free_.empty()) {
        c = cache_free_.back();
        cache_free_.pop_back();
    } else {
        c = lru_oldest_;
        if (c->dirty)
            if (int r = write_cached(c->lba, c->data); r < 0) return r;
        lru_unlink(*c);
        cache_index_erase(*c);
    }
    c->dirty = false;
    c->lba = lba;
    cache_index_insert(*c);
    lru_push_newest(*c);
    *out = c;
    return 0;
}

int volume::cache_get(uint32_t lba, uint8_t **p, bool for_write) {
    if (for_write && read_only_) return -PF_ERR_ACCES;
    cached *c;
    if (lru_newest_ && lru_newest_->lba == lba) {
        c = lru_newest_;   // the sector used last, used again: small pieces of one sector
    } else if ((c = cache_find(lba))) {
        lru_unlink(*c);
        lru_push_newest(*c);
    } else {
        if (int r = cache_take(lba, &c); r < 0) return r;
        if (int r = raw_read(lba, 1, c->data); r < 0) {
            cache_erase(*c);
            return r;
        }
    }
    if (for_write) c->dirty = true;
    *p = c->data;
    return 0;
}

int volume::cache_get_ahead(uint32_t lba, uint32_t ahead_end, uint8_t **p) {
    if (lru_newest_ && lru_newest_->lba == lba) {
        *p = lru_newest_->data;   // the rest of the sector read last
        return 0;
    }
    if (cached *c = cache_find(lba)) {
        // held (brought in by the read-ahead before, above all): looked up once, not again below
        lru_unlink(*c);
        lru_push_newest(*c);
        *p = c->data;
        return 0;
    }
    if (ahead_end > lba + 1) {
        // The run: up to the first sector already held (a held copy may be newer than the
        // medium's), at most a quarter of the cache. A run that fails is left to the
        // single-sector read below, so that a bad sector further on does not fail this one.
        uint32_t n = std::min(ahead_end - lba, ahead_max);
        for (uint32_t k = 1; k < n; k++)
            if (cache_find(lba + k)) n = k;
        if (n > 1 && raw_read(lba, n, g_ahead) == 0) {
            // Last first: the sector asked for ends up the most recently used, its followers behind.
            for (uint32_t k = n; k-- > 0;) {
                cached *c;
                if (int r = cache_take(lba + k, &c); r < 0) return r;
                std::memcpy(c->data, g_ahead + static_cast<size_t>(k) * sector_size, sector_size);
            }
        }
    }
    return cache_get(lba, p, false);
}

std::vector<volume::cached *> volume::cache_held_in(uint32_t lba, uint64_t count, bool dirty_only) {
    std::vector<cached *> v;
    if (count <= index_slots) {
        // A short range: each of its sectors looked up, in order.
        for (uint64_t k = 0; k < count; k++)
            if (cached *c = cache_find(static_cast<uint32_t>(lba + k)); c && (c->dirty || !dirty_only))
                v.push_back(c);
        return v;
    }
    for (cached *c = lru_oldest_; c; c = c->newer)
        if (c->lba >= lba && c->lba - lba < count && (c->dirty || !dirty_only)) v.push_back(c);
    std::sort(v.begin(), v.end(), [](const cached *a, const cached *b) { return a->lba < b->lba; });
    return v;
}

int volume::cache_flush() {
    for (cached *c : cache_held_in(0, uint64_t(1) << 32, true)) {
        if (int r = write_cached(c->lba, c->data); r < 0) return r;
        c->dirty = false;
    }
    return 0;
}

int volume::cache_flush_range(uint32_t lba, uint32_t count, bool drop) {
    for (cached *c : cache_held_in(lba, count, !drop)) {
        if (c->dirty && !drop) {
            if (int r = write_cached(c->lba, c->data); r < 0) return r;
            c->dirty = false;
        }
        if (drop) cache_erase(*c);
    }
    return 0;
}

}  // namespace fatkit
