// exFAT: the boot region, the allocation bitmap, the up-case table and directory entry sets.
// The rest of the engine sees exFAT through the same calls as FAT: the FAT holds every chain the
// engine follows (a "no FAT chain" file's contiguous run is entered into the FAT in memory when
// its entry is read, and written to the medium when its entry is), and "free" is the bitmap's.
#include <algorithm>
#include <cstring>

#include "fatkit/engine.h"
#include <zq4/byteorder.h>

namespace fatkit {

namespace {

// Mounts an exFAT volume in two steps, mount_exfat for the boot region and ex_load_tables for the
// tables the root points to, then finds, adds and rewrites directory entry sets. A set is a file
// entry, a stream entry and name entries in consecutive slots under one checksum, so changes to a
// set end in ex_write_set, which recomputes it. Reading entries also feeds shared state: the
// in-memory FAT, and dir_parent_, from which ex_grew and ex_parent find a directory's own entry.
constexpr uint8_t type_bitmap = 0x81, type_upcase = 0x82, type_label = 0x83, type_file = 0x85;
constexpr uint8_t type_stream = 0xc0, type_name = 0xc1;
constexpr uint8_t flag_alloc = 0x01, flag_no_fat_chain = 0x02;
constexpr uint32_t max_dir_entries = 65536 * 4;
constexpr uint16_t volume_dirty = 0x0002;

// Rotates the sum right by one bit and adds the next byte, over n entries of 32 bytes. Bytes 2 and
// 3 hold the stored checksum itself and are skipped, so one function serves both checking and
// writing. A set that starts 0x85, 0x02 gives 0x0085, then 0x8000 + 0x42 + 0x02 = 0x8044.
uint16_t set_checksum(const uint8_t *set, uint32_t n) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < n * 32; i++) {
        if (i == 2 || i == 3) continue;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    return sum;
}

}  // namespace

// On exFAT the bitmap decides: one bit a cluster, starting with cluster 2, lowest bit first.
// Cluster 13 has index 11, so it is bit 3 of byte 1. The range is not checked here; c must lie
// between 2 and clusters_ + 1.
bool volume::cluster_free(uint32_t c) const {
    if (!exfat()) return fat_get(c) == 0;
    uint32_t i = c - 2;
    return !(bitmap_[i / 8] & (1u << (i % 8)));
}

int volume::mount_exfat(const uint8_t *b) {
    if (b[108] != 9) return -PF_ERR_FORMAT;            // 512-byte sectors only
    if (b[109] > 16 || b[110] != 1) return -PF_ERR_FORMAT;
    // the boot region's checksum: sectors 0-10, the flags and percent-in-use bytes left out
    {
        std::vector<uint8_t> reg(12 * sector_size);
        if (raw_read(part_start_, 12, reg.data()) < 0) return -PF_ERR_IO;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 11 * sector_size; i++) {
            if (i == 106 || i == 107 || i == 112) continue;
            sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + reg[i];
        }
        for (uint32_t k = 0; k < sector_size; k += 4)
            if (rd_le32(&reg[11 * sector_size + k]) != sum) return -PF_ERR_FORMAT;
    }
    spc_ = 1u << b[109];
    reserved_ = rd_le32(b + 80);
    fat_sectors_ = rd_le32(b + 84);
    nfats_ = 1;
    data_start_ = rd_le32(b + 88);
    clusters_ = rd_le32(b + 92);
    root_cluster_ = rd_le32(b + 96);
    uint64_t len = rd_le64(b + 72);
    root_entries_ = root_sectors_ = root_start_ = 0;
    fsinfo_sector_ = 0;
    if (len > 0xffffffffull || clusters_ < 1 || fat_sectors_ == 0) return -PF_ERR_FORMAT;
    total_sectors_ = static_cast<uint32_t>(len);
    // FAT, cluster area and volume must nest. The sums are done in 64 bits so that large header
    // values cannot wrap and pass. The FAT has two entries before the first cluster's: 1000
    // clusters need 1002 * 4 = 4008 bytes, so 8 sectors.
    if (static_cast<uint64_t>(data_start_) + static_cast<uint64_t>(clusters_) * spc_ > total_sectors_ ||
        static_cast<uint64_t>(reserved_) + fat_sectors_ > data_start_ ||
        (static_cast<uint64_t>(clusters_) + 2) * 4 > static_cast<uint64_t>(fat_sectors_) * sector_size ||
        !valid_cluster(root_cluster_))
        return -PF_ERR_FORMAT;
    type_ = fat_type::exfat;
    ex_mounted_dirty_ = ex_dirty_ = rd_le16(b + 106) & volume_dirty;
    // Runs noted during an earlier mount must go, or materialize would skip a run that starts at
    // the same cluster on this medium.
    materialized_.clear();
    return 0;
}

// Writes the flag into the main boot sector only: the volume flags are left out of the boot
// region's checksum for this, and the backup's copy is not kept up to date.
int volume::ex_set_dirty(bool dirty) {
    uint8_t b[sector_size];
    if (int r = dev_->read(part_start_, 1, b); r < 0) return r;
    uint16_t flags = rd_le16(b + 106);
    flags = static_cast<uint16_t>(dirty ? flags | volume_dirty : flags & ~volume_dirty);
    wr_le16(b + 106, flags);
    if (int r = dev_->write(part_start_, 1, b); r < 0) {
        note_write_failed();
        return r;
    }
    ex_dirty_ = dirty;
    return 0;
}

// Points *p at one 32-byte slot inside its cached sector. A slot past the directory's end is
// -PF_ERR_FORMAT here, since callers ask for slots that ought to exist. A set may cross a sector
// or cluster boundary, so its slots are looked up one by one.
int volume::ex_slot(uint32_t dir, uint32_t index, uint8_t **p, bool for_write) {
    uint32_t lba, off;
    int r = dir_slot(dir, index, &lba, &off, false);
    if (r != 0) return r < 0 ? r : -PF_ERR_FORMAT;
    uint8_t *s;
    if (int x = cache_get(lba, &s, for_write); x < 0) return x;
    *p = s + off;
    return 0;
}

// Turns a contiguous run into an ordinary chain in the in-memory FAT. With 4096-byte clusters,
// first 10 and size 9000 give three clusters: 10 points to 11, 11 to 12, and 12 holds the end
// mark. A size of zero, a bad first cluster or a run past the last cluster changes nothing.
void volume::materialize(uint32_t first, uint64_t size) {
    uint64_t n64 = (size + cluster_bytes() - 1) / cluster_bytes();
    if (!valid_cluster(first) || n64 == 0 || first + n64 - 1 > clusters_ + 1ull) return;
    uint32_t n = static_cast<uint32_t>(n64);
    // Done once for each first cluster. An entry may be read again after its chain has grown in
    // memory, as ex_grew does; a second pass with the old size from the medium would cut the chain
    // back.
    if (!materialized_.insert(first).second) return;
    for (uint32_t i = 0; i < n; i++) {
        size_t o = static_cast<size_t>(first + i) * 4;
        wr_le32(&fat_[o], i + 1 < n ? first + i + 1 : 0xffffffffu);
    }
}

// Hashes the up-cased name, low byte of each character before the high one, so names that the
// table folds together hash alike. For "A" the steps are 0x0041, then 0x8000 + 0x20 + 0 = 0x8020.
uint16_t volume::name_hash(const std::u16string &name) const {
    uint16_t h = 0;
    for (char16_t c : name) {
        char16_t u = c < upcase_.size() ? upcase_[c] : c;
        for (int k = 0; k < 2; k++) {
            uint8_t byte = static_cast<uint8_t>(k ? u >> 8 : u & 0xff);
            h = static_cast<uint16_t>(((h & 1) ? 0x8000 : 0) + (h >> 1) + byte);
        }
    }
    return h;
}

// Finds the next valid entry set at or after slot `from`: 1 with *out filled, 0 at the end,
// negative on error. A set that fails a check is passed over slot by slot, so the sets behind it
// are still found. The caller gets more than *out: a contiguous run is entered into the FAT and a
// directory into dir_parent_.
int volume::ex_next_entry(uint32_t dir, uint32_t from, entry *out) {
    for (uint32_t i = from; i < max_dir_entries; i++) {
        uint32_t lba, off;
        int r = dir_slot(dir, i, &lba, &off, false);
        if (r < 0) return r;
        if (r == 1) return 0;
        uint8_t *s;
        if (int e = cache_get(lba, &s, false); e < 0) return e;
        uint8_t t = s[off];
        if (t == 0x00) return 0;
        if (t != type_file) continue;
        uint32_t sc = s[off + 1];
        // The least is a stream entry and one name entry; the most, 18 secondaries and the file
        // entry, just fills the 19 slots of set[].
        if (sc < 2 || sc > 18) continue;
        uint8_t set[19 * 32];
        std::memcpy(set, s + off, 32);
        bool ok = true;
        for (uint32_t k = 1; k <= sc && ok; k++) {
            uint8_t *p;
            if (int e = ex_slot(dir, i + k, &p, false); e < 0) return e == -PF_ERR_FORMAT ? 0 : e;
            std::memcpy(set + 32 * k, p, 32);
        }
        const uint8_t *st = set + 32;
        if (st[0] != type_stream || set_checksum(set, sc + 1) != rd_le16(set + 2)) continue;
        uint32_t nlen = st[3];
        // A name entry holds 15 characters: 15 need one entry, 16 need two. The stream entry takes
        // one of the sc secondaries, so sc - 1 are left for the name. This also keeps the loop
        // below inside set[].
        if (nlen == 0 || (nlen + 14) / 15 > sc - 1) continue;
        entry e;
        for (uint32_t k = 0; k < nlen; k++) {
            const uint8_t *ne = set + 64 + 32 * (k / 15);
            if (ne[0] != type_name) {
                ok = false;
                break;
            }
            e.long_name.push_back(rd_le16(ne + 2 + 2 * (k % 15)));
        }
        if (!ok) continue;
        e.attr = static_cast<uint8_t>(rd_le16(set + 4) & 0x3f);
        uint32_t ct = rd_le32(set + 8), mt = rd_le32(set + 12), at = rd_le32(set + 16);
        e.ctime = ct & 0xffff;
        e.cdate = ct >> 16;
        e.mtime = mt & 0xffff;
        e.mdate = mt >> 16;
        e.adate = at >> 16;
        e.ctime_ms = set[20];
        uint64_t len = rd_le64(st + 24);
        e.first_cluster = rd_le32(st + 20);
        e.no_fat_chain = st[1] & flag_no_fat_chain;
        e.size = len;
        e.dir_cluster = dir;
        e.index = i;
        // For exFAT lfn_count is the number of secondary entries; ex_write_set adds one to get the
        // set's length.
        e.lfn_count = sc;
        if (e.no_fat_chain) materialize(e.first_cluster, e.size);
        if (e.is_dir() && valid_cluster(e.first_cluster)) dir_parent_[e.first_cluster] = {dir, i};
        *out = e;
        return 1;
    }
    return 0;
}

// Writes the entry's fields into its set and the set's checksum. The chain is always written as
// a FAT chain: a file read as "no FAT chain" has its run entered into the FAT now.
int volume::ex_write_set(const entry &e) {
    uint32_t n = e.lfn_count + 1;
    uint8_t set[19 * 32];
    if (n < 3 || n > 19) return -PF_ERR_FORMAT;
    // The whole set is read first: parts that entry does not carry back, such as the name and its
    // hash, stay as they are and still count in the new checksum.
    for (uint32_t k = 0; k < n; k++) {
        uint8_t *p;
        if (int r = ex_slot(e.dir_cluster, e.index + k, &p, false); r < 0) return r;
        std::memcpy(set + 32 * k, p, 32);
    }
    if (set[0] != type_file || set[32] != type_stream) return -PF_ERR_FORMAT;
    wr_le16(set + 4, e.attr);
    wr_le32(set + 8, static_cast<uint32_t>(e.cdate) << 16 | e.ctime);
    wr_le32(set + 12, static_cast<uint32_t>(e.mdate) << 16 | e.mtime);
    wr_le32(set + 16, static_cast<uint32_t>(e.adate) << 16);
    set[20] = e.ctime_ms;
    set[21] = 0;
    uint8_t *st = set + 32;
    st[1] = e.first_cluster ? flag_alloc : 0;
    wr_le64(st + 8, e.size);
    wr_le32(st + 20, e.first_cluster);
    wr_le64(st + 24, e.size);
    wr_le16(set + 2, set_checksum(set, n));
    if (e.first_cluster) {
        // the FAT sectors of the chain reach the medium with the entry
        uint32_t c = e.first_cluster;
        for (uint32_t steps = 0; valid_cluster(c) && steps <= clusters_; steps++) {
            size_t o = static_cast<size_t>(c) * 4;
            fat_touch(o, o + 3);
            uint32_t v = fat_get(c);
            if (is_eoc(v)) break;
            c = v;
        }
    }
    for (uint32_t k = 0; k < n; k++) {
        uint8_t *p;
        if (int r = ex_slot(e.dir_cluster, e.index + k, &p, true); r < 0) return r;
        std::memcpy(p, set + 32 * k, 32);
    }
    return 0;
}

// Finds enough free slots in a row, writes types, name and hash there, and leaves the rest to
// ex_write_set, which refuses slots without these type bytes. Attributes, times, cluster and size
// must be in *t beforehand; position and name are filled in here. The length goes into one byte,
// so a name may have at most 255 characters.
int volume::ex_add_entry(uint32_t dir, const std::u16string &name, entry *t) {
    uint32_t nnames = static_cast<uint32_t>((name.size() + 14) / 15);
    uint32_t need = 2 + nnames;
    uint32_t start = 0, run = 0;
    for (uint32_t i = 0;; i++) {
        if (i >= max_dir_entries) return -PF_ERR_NOSPC;
        uint32_t lba, off;
        int r = dir_slot(dir, i, &lba, &off, false);
        if (r < 0) return r;
        bool free_slot;
        if (r == 1) {
            // At the end of its chain the directory gets another cluster, and its parent's entry
            // must learn the new size. The new slot counts as free, so a run begun in the old last
            // cluster can go on into the new one.
            if ((r = dir_slot(dir, i, &lba, &off, true)) < 0) return r;
            if ((r = ex_grew(dir)) < 0) return r;
            free_slot = true;
        } else {
            uint8_t *s;
            if (int e = cache_get(lba, &s, false); e < 0) return e;
            free_slot = !(s[off] & 0x80);
        }
        // A used slot starts the count again. With slots free, used, free, free, free and need 3,
        // start becomes 2.
        if (free_slot) {
            if (run == 0) start = i;
            if (++run >= need) break;
        } else {
            run = 0;
        }
    }
    for (uint32_t k = 0; k < need; k++) {
        uint8_t *p;
        if (int r = ex_slot(dir, start + k, &p, true); r < 0) return r;
        std::memset(p, 0, 32);
        if (k == 0) {
            p[0] = type_file;
            p[1] = static_cast<uint8_t>(need - 1);
        } else if (k == 1) {
            p[0] = type_stream;
            p[3] = static_cast<uint8_t>(name.size());
            wr_le16(p + 4, name_hash(name));
        } else {
            p[0] = type_name;
            for (uint32_t j = 0; j < 15; j++) {
                // Name entries begin at k = 2: characters 0 to 14 go there, 15 to 29 to k = 3.
                // Places behind the name's end keep the zeros from memset.
                size_t ci = (k - 2) * 15 + j;
                if (ci < name.size()) wr_le16(p + 2 + 2 * j, name[ci]);
            }
        }
    }
    t->dir_cluster = dir;
    t->index = start;
    t->lfn_count = need - 1;
    t->long_name = name;
    t->short_name.clear();
    if (t->is_dir() && t->first_cluster) dir_parent_[t->first_cluster] = {dir, start};
    return ex_write_set(*t);
}

// A directory got one more cluster: its size in its parent's entry follows.
int volume::ex_grew(uint32_t dir) {
    if (dir == root_cluster_) return 0;
    auto it = dir_parent_.find(dir);
    if (it == dir_parent_.end()) return -PF_ERR_FORMAT;
    entry e;
    // ex_next_entry skips a damaged set and returns a later one, so the index is compared: growing
    // the size of some other entry would be worse than failing.
    int r = ex_next_entry(it->second.first, it->second.second, &e);
    if (r < 0) return r;
    if (r == 0 || e.index != it->second.second) return -PF_ERR_FORMAT;
    e.size += cluster_bytes();
    return ex_write_set(e);
}

int volume::ex_parent(uint32_t dir, uint32_t *parent) {
    auto it = dir_parent_.find(dir);
    if (it == dir_parent_.end()) return -PF_ERR_FORMAT;
    *parent = it->second.first;
    return 0;
}

// Writes the changed bitmap sectors, following the bitmap's own chain one cluster for each `per`
// sectors. With 8 sectors to a cluster, sector 17 is sector 1 of the third cluster. A flag is
// cleared after its sector's write, and any_bitmap_dirty_ at the very end, so after an error
// another call carries on with what is left.
int volume::flush_bitmap() {
    if (!any_bitmap_dirty_) return 0;
    uint32_t per = cluster_bytes() / sector_size;
    uint32_t c = bitmap_first_;
    uint32_t sectors = static_cast<uint32_t>(bitmap_dirty_.size());
    for (uint32_t s = 0; s < sectors; s++) {
        if (s && s % per == 0) {
            uint32_t nx;
            if (next_cluster(c, &nx) != 0) return -PF_ERR_FORMAT;
            c = nx;
        }
        if (!bitmap_dirty_[s]) continue;
        uint8_t sec[sector_size] = {};
        size_t o = static_cast<size_t>(s) * sector_size;
        std::memcpy(sec, &bitmap_[o], std::min<size_t>(sector_size, bitmap_.size() - o));
        if (int r = raw_write(static_cast<uint32_t>(cluster_lba(c)) + s % per, 1, sec); r < 0) return r;
        bitmap_dirty_[s] = false;
    }
    any_bitmap_dirty_ = false;
    return 0;
}

// The label entry of the root: get (when get) or set (when set).
int volume::ex_label(std::string *get, const std::string *set) {
    for (uint32_t i = 0; i < max_dir_entries; i++) {
        uint32_t lba, off;
        int r = dir_slot(root_cluster_, i, &lba, &off, false);
        if (r < 0) return r;
        if (r == 1) break;
        uint8_t *s;
        if (int e = cache_get(lba, &s, false); e < 0) return e;
        uint8_t t = s[off];
        if (t == 0x00 && get) break;
        if (t == type_label && get) {
            get->clear();
            for (uint32_t k = 0; k < std::min<uint32_t>(s[off + 1], 11); k++) get->push_back(static_cast<char>(rd_le16(s + off + 2 + 2 * k)));
            return 0;
        }
        // 0x03 is a label entry with its in-use bit cleared, so a removed label's slot can be
        // filled again, as can the end marker's.
        if (set && (t == type_label || t == 0x03 || t == 0x00)) {
            if (int e = cache_get(lba, &s, true); e < 0) return e;
            uint8_t *p = s + off;
            std::memset(p, 0, 32);
            p[0] = type_label;
            p[1] = static_cast<uint8_t>(set->size());
            for (size_t k = 0; k < set->size(); k++) wr_le16(p + 2 + 2 * k, static_cast<unsigned char>((*set)[k]));
            return cache_flush();
        }
    }
    if (get) get->clear();
    return set ? -PF_ERR_NOSPC : 0;
}

// Second half of the exFAT mount, once the FAT is in memory: the bitmap and the up-case table
// that the root directory's entries point to.
int volume::ex_load_tables() {
    bool have_bitmap = false;
    upcase_.clear();
    for (uint32_t i = 0; i < 4096; i++) {
        uint8_t *p;
        if (int r = ex_slot(root_cluster_, i, &p, false); r < 0) return r;
        uint8_t t = p[0];
        if (t == 0x00) break;
        uint32_t first = rd_le32(p + 20);
        uint64_t len = rd_le64(p + 24);
        if (t == type_bitmap && !have_bitmap) {
            // There must be a bit for each cluster, 125 bytes for 1000 clusters; the upper limit
            // bounds the memory taken on the word of an on-disk length.
            if (len < (clusters_ + 7) / 8 || len > 0x1000000 || !valid_cluster(first)) return -PF_ERR_FORMAT;
            std::vector<uint8_t> data(static_cast<size_t>(len));
            if (int r = read_chain(first, data.data(), static_cast<uint32_t>(len)); r < 0) return r;
            bitmap_.assign(data.begin(), data.begin() + (clusters_ + 7) / 8);
            bitmap_dirty_.assign((bitmap_.size() + sector_size - 1) / sector_size, false);
            any_bitmap_dirty_ = false;
            bitmap_first_ = first;
            have_bitmap = true;
        } else if (t == type_upcase && upcase_.empty()) {
            if (len > 0x20000 || len % 2 || !valid_cluster(first)) return -PF_ERR_FORMAT;
            std::vector<uint8_t> data(static_cast<size_t>(len));
            if (int r = read_chain(first, data.data(), static_cast<uint32_t>(len)); r < 0) return r;
            // compressed form: 0xffff, n means "the next n characters map to themselves"
            upcase_.resize(0x10000);
            for (uint32_t c = 0; c < 0x10000; c++) upcase_[c] = static_cast<char16_t>(c);
            uint32_t c = 0;
            for (size_t k = 0; k + 1 < data.size() && c < 0x10000; k += 2) {
                uint16_t v = rd_le16(&data[k]);
                // With the words 0xffff, 0x0061, 0x0041, c jumps to 0x61 and that character then
                // maps to 0x41. An 0xffff in the last place has no count behind it and is stored
                // as a mapping.
                if (v == 0xffff && k + 3 < data.size()) {
                    c += rd_le16(&data[k + 2]);
                    k += 2;
                } else {
                    upcase_[c++] = v;
                }
            }
        }
    }
    if (!have_bitmap) return -PF_ERR_FORMAT;
    if (upcase_.empty()) {
        upcase_.resize(0x10000);
        for (uint32_t c = 0; c < 0x10000; c++) upcase_[c] = fold(static_cast<char16_t>(c));
    }
    return 0;
}

// Reads len bytes of a chain (for the bitmap and up-case table).
int volume::read_chain(uint32_t first, uint8_t *buf, uint32_t len) {
    uint32_t cb = cluster_bytes(), c = first;
    std::vector<uint8_t> tmp(cb);
    for (uint32_t done = 0; done < len;) {
        if (!valid_cluster(c)) return -PF_ERR_FORMAT;
        if (int r = raw_read(static_cast<uint32_t>(cluster_lba(c)), spc_, tmp.data()); r < 0) return r;
        uint32_t k = std::min(cb, len - done);
        std::memcpy(buf + done, tmp.data(), k);
        done += k;
        // The next link is followed while bytes are still due, so a chain that ends exactly at len
        // passes and a shorter one is an error.
        if (done < len) {
            uint32_t nx;
            if (next_cluster(c, &nx) != 0) return -PF_ERR_FORMAT;
            c = nx;
        }
    }
    return 0;
}

}  // namespace fatkit
