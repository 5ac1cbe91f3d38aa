// The on-disk FAT12/16/32 engine with VFAT long names, below the kit's pf_ API. It knows nothing
// of tasks, drive letters or drivers: it works on a block_device, so tests run it on an image
// file directly. Every call returns 0 (or a count) or -PF_ERR_x.
//
// What it keeps in memory: the whole first FAT (decoded on demand from its raw bytes, written
// back by dirty sector to every FAT copy), a small write-back sector cache for directory and
// partial data sectors, and the open-file nodes. Whole-sector data transfers bypass the cache.
// Write-back order, so that a power cut at any point leaves at worst lost clusters: a chain
// (every FAT copy, the exFAT bitmap) reaches the medium before any entry naming it, and an entry
// that stops naming clusters reaches it before they are freed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "prfile2.h"

namespace fatkit {

constexpr uint32_t sector_size = 512;

// Sectors of the whole medium; the engine adds the partition start itself.
class block_device {
public:
    virtual ~block_device() = default;
    virtual int read(uint32_t lba, uint32_t count, uint8_t *buf) = 0;          // 0 or -PF_ERR_IO
    virtual int write(uint32_t lba, uint32_t count, const uint8_t *buf) = 0;   // 0 or -PF_ERR_IO
    virtual uint32_t sector_count() const = 0;
    virtual bool write_protected() const { return false; }
};

// An image file (pread/pwrite), for tests and the benchmark. Counts the sectors written so a
// test can prove that nothing was.
class image_device : public block_device {
public:
    explicit image_device(const std::string &path, bool read_only = false);
    ~image_device() override;
    bool ok() const { return fd_ >= 0; }
    int read(uint32_t lba, uint32_t count, uint8_t *buf) override;
    int write(uint32_t lba, uint32_t count, const uint8_t *buf) override;
    uint32_t sector_count() const override { return sectors_; }
    bool write_protected() const override { return read_only_; }
    uint64_t sectors_written() const { return written_; }

private:
    int fd_ = -1;
    uint32_t sectors_ = 0;
    bool read_only_ = false;
    uint64_t written_ = 0;
};

enum class fat_type { fat12 = 12, fat16 = 16, fat32 = 32, exfat = 64 };

// One directory entry as found (the short entry and its long name).
struct entry {
    std::u16string long_name;     // empty when the entry has none
    std::u16string short_name;    // "NAME.EXT", NT lower-case flags applied
    uint8_t raw_short[11] = {};
    uint8_t attr = 0;
    uint8_t nt_flags = 0;
    uint8_t ctime_ms = 0;
    uint16_t ctime = 0, cdate = 0, adate = 0, mtime = 0, mdate = 0;
    uint32_t first_cluster = 0;
    uint64_t size = 0;            // FAT: 32-bit on the medium; exFAT: 64-bit
    // where it lives
    uint32_t dir_cluster = 0;     // 0: the fixed root of FAT12/16
    uint32_t index = 0;           // of the short entry in its directory
    uint32_t lfn_count = 0;       // long-name entries right before it (exFAT: secondary
                                  // entries right after it; index is the file entry's)
    bool no_fat_chain = false;    // exFAT: contiguous, its FAT entries not kept
    const std::u16string &name() const { return long_name.empty() ? short_name : long_name; }
    bool is_dir() const { return attr & PF_ATTR_DIR; }
};

// An open file's shared state: every handle on one directory entry shares one node.
struct node {
    uint32_t dir_cluster = 0, index = 0;
    uint32_t first_cluster = 0;
    uint64_t size = 0;
    uint8_t attr = 0;
    bool dirty = false;           // the directory entry needs writing
    int refs = 0;
    // the last cluster reached, for sequential access
    uint32_t cur_index = 0, cur_cluster = 0;
    uint32_t last_cluster = 0;    // of the chain, 0 unknown
};

struct file {
    std::shared_ptr<node> n;
    uint64_t pos = 0;
    uint32_t mode = 0;            // PF_OPEN_ bits
};

class volume {
public:
    volume() = default;
    volume(const volume &) = delete;
    volume &operator=(const volume &) = delete;

    // Mounts partition part_no (0-3 of an MBR, or 0 for a volume at sector 0). Reads only.
    int mount(block_device *dev, unsigned part_no = 0);
    // Writes what is held (unless `discard`: the medium is gone) and forgets the volume.
    int unmount(bool discard = false);
    bool mounted() const { return dev_ != nullptr; }
    int sync(bool write_fsinfo);

    // FAT date/time source: (date << 16) | time.
    std::function<uint32_t()> clock;
    // Fresh free count (the kit's hook); negative answers mean "count yourself".
    std::function<int32_t()> free_count_hook;
    bool trust_fsinfo = true;
    bool write_through = false;

    // Geometry
    fat_type type() const { return type_; }
    uint32_t cluster_count() const { return clusters_; }
    uint32_t sectors_per_cluster() const { return spc_; }
    uint32_t cluster_bytes() const { return spc_ * sector_size; }
    // The largest file size the format records: 4 GB - 1 on FAT; on exFAT the whole cluster heap
    // (its 64-bit size field never limits a file before the heap does).
    uint64_t max_file_size() const {
        return exfat() ? static_cast<uint64_t>(clusters_) * cluster_bytes() : 0xffffffffull;
    }
    uint32_t partition_start() const { return part_start_; }
    uint32_t free_clusters();
    int recount_free();
    int write_fsinfo();
    void group_info(uint32_t *per_group, uint32_t *empty_groups);
    bool read_only() const { return read_only_; }
    // A write the medium refused since the mount: what is held in memory may be ahead of it.
    bool write_failed() const { return write_failed_; }
    // Writes refused on any volume so far: a caller that found no volume failed at a count need
    // not look again until it moves.
    static uint32_t write_failures();
    bool dirty_at_mount() const { return ex_mounted_dirty_; }
    uint32_t id() const { return id_; }

    // Paths are relative to the root, parts separated by '\' or '/', "." and ".." already
    // resolved by the caller.
    int lookup(const std::u16string &path, entry *out);
    int open(const std::u16string &path, uint32_t mode, bool create, bool truncate, file *out);
    void close(file &f);
    int read(file &f, uint8_t *buf, uint32_t n);                // bytes read or -err
    int write(file &f, const uint8_t *buf, uint32_t n);         // bytes written or -err
    int flush(node &n);
    int64_t append(file &f, uint64_t size);                     // bytes granted or -err
    int remove(const std::u16string &path);
    int mkdir(const std::u16string &path);
    int rmdir(const std::u16string &path);
    int rename(const std::u16string &from, const std::u16string &to);
    int set_attr(const std::u16string &path, uint8_t attr, bool want_dir);
    int set_attr_at(uint32_t dir_cluster, uint32_t index, uint8_t attr, entry *out);
    int delete_tree(const std::u16string &path);
    int delete_entry(const entry &e);                           // file entry + chain
    // Cluster operations (semantics in prfile2.h, pf_cinsert ...). Results: a count or 0, or -err;
    // a refused operation changes nothing.
    int cinsert(const std::u16string &path, uint32_t offset, uint32_t count);
    int cdelete(const std::u16string &path, uint32_t start, uint32_t count);
    int divide(const std::u16string &path, const std::u16string &new_path, uint32_t offset);
    int combine(const std::u16string &path1, const std::u16string &path2);

    // Directory listing: fn returns false to stop. "." and ".." are listed.
    int list(uint32_t dir_cluster, const std::function<bool(const entry &)> &fn);
    // The entry at or after index `from` (short-entry index); 1 found, 0 end, -err.
    int next_entry(uint32_t dir_cluster, uint32_t from, entry *out);
    int get_label(std::string *label);
    int set_label(const std::string &label);
    // The directory cluster of a path naming a directory (0 for a FAT12/16 root).
    int dir_of(const std::u16string &path, uint32_t *cluster);
    bool has_open_below(uint32_t dir_cluster);

private:
    friend struct dir_writer;
    // FAT
    uint32_t fat_get(uint32_t c) const;
    void fat_set(uint32_t c, uint32_t v);
    void fat_poke(uint32_t c, uint32_t v);   // the bytes only, marked dirty
    void fat_touch(size_t first, size_t last);   // FAT bytes about to change: their sectors dirty
    void fat_entry_span(uint32_t c, size_t *o, size_t *len) const;
    uint32_t fat_medium_get(uint32_t c) const;   // the entry as the medium has it
    bool valid_cluster(uint32_t c) const { return c >= 2 && c <= clusters_ + 1; }
    bool is_eoc(uint32_t v) const;
    uint32_t eoc() const;
    int next_cluster(uint32_t c, uint32_t *next);   // 0 next valid, 1 end of chain, -err
    int alloc_cluster(uint32_t prev, uint32_t *out, bool zero);
    int free_chain(uint32_t first);      // for clusters no entry on the medium names
    int release_chain(uint32_t first);   // commits the held metadata first, then frees
    int flush_fat();
    int write_dirty_fat();
    uint64_t cluster_lba(uint32_t c) const;
    // sector cache
    int cache_get(uint32_t lba, uint8_t **p, bool for_write);
    // The same for a sector of file data read in order: a miss also reads the sectors after it up
    // to `ahead_end` (the end of its cluster), in one transfer, as far as none of them is cached.
    int cache_get_ahead(uint32_t lba, uint32_t ahead_end, uint8_t **p);
    int cache_flush();
    int write_cached(uint32_t lba, const uint8_t *data);   // the FAT first
    int commit_meta();                                      // FAT, then the cached sectors
    int cache_flush_range(uint32_t lba, uint32_t count, bool drop);
    int raw_read(uint32_t lba, uint32_t count, uint8_t *buf);
    int raw_write(uint32_t lba, uint32_t count, const uint8_t *buf);
    // directories
    int dir_slot(uint32_t dir_cluster, uint32_t index, uint32_t *lba, uint32_t *off, bool extend);
    // Names as the volume compares them: trailing dots and spaces dropped (FAT never stores
    // them), then character by character through the up-case table (exFAT: the volume's own).
    bool same_name(const std::u16string &a, const std::u16string &b) const;
    int find_in(uint32_t dir_cluster, const std::u16string &name, entry *out);
    int walk(const std::u16string &path, uint32_t *parent, std::u16string *last, entry *e);
    int add_entry(uint32_t dir_cluster, const std::u16string &name, entry *tmpl,
                  const std::u16string *ignore_short = nullptr);
    int erase_entry_set(const entry &e);
    int write_short(const entry &e);
    int dir_is_empty(uint32_t cluster);
    int chain_cluster(node &n, uint32_t index, bool extend, uint32_t *out);
    int zero_cluster(uint32_t c);
    int update_dotdot(uint32_t dir, uint32_t new_parent);
    std::shared_ptr<node> find_node(uint32_t dir_cluster, uint32_t index);
    // exFAT
    bool exfat() const { return type_ == fat_type::exfat; }
    bool cluster_free(uint32_t c) const;
    int mount_exfat(const uint8_t *boot);
    int mount_tail(block_device *dev, uint32_t fat_bits);
    int ex_slot(uint32_t dir, uint32_t index, uint8_t **p, bool for_write);
    int ex_next_entry(uint32_t dir, uint32_t from, entry *out);
    int ex_write_set(const entry &e);
    int ex_add_entry(uint32_t dir, const std::u16string &name, entry *t);
    int ex_grew(uint32_t dir);
    int ex_parent(uint32_t dir, uint32_t *parent);
    int ex_label(std::string *get, const std::string *set);
    int flush_bitmap();
    int ex_set_dirty(bool dirty);
    int ex_load_tables();
    int read_chain(uint32_t first, uint8_t *buf, uint32_t len);
    void materialize(uint32_t first, uint64_t size);
    uint16_t name_hash(const std::u16string &name) const;
    int chain_of(uint32_t first, std::vector<uint32_t> *out);
    int edit_target(const std::u16string &path, entry *e, std::shared_ptr<node> *n,
                    std::vector<uint32_t> *chain);
    int edit_store(entry &e, node *n);
    // A divide, combine or cut of a file's tail cut off by a power loss, taken up again by the
    // same call (1: there is none to take up).
    int cdelete_resume(const std::u16string &path, uint32_t start, uint32_t count);
    int divide_resume(const std::u16string &path, const entry &tail, uint32_t offset);
    int divide_finish(entry &e, node *n, const std::vector<uint32_t> &chain, uint32_t k, uint32_t offset);
    int combine_resume(const std::u16string &path1, const std::u16string &path2);

    block_device *dev_ = nullptr;
    bool read_only_ = false;
    bool write_failed_ = false;
    void note_write_failed();
    fat_type type_ = fat_type::fat16;
    uint32_t id_ = 0;
    uint32_t part_start_ = 0, total_sectors_ = 0;
    uint32_t spc_ = 0, reserved_ = 0, nfats_ = 0, fat_sectors_ = 0;
    uint32_t root_entries_ = 0, root_start_ = 0, root_sectors_ = 0;
    uint32_t data_start_ = 0, clusters_ = 0, root_cluster_ = 0;
    uint32_t fsinfo_sector_ = 0;
    std::vector<uint8_t> fat_;
    std::vector<bool> fat_dirty_;
    bool any_fat_dirty_ = false;
    // Dirty FAT sectors as the medium has them (from the first change to the write).
    std::map<uint32_t, std::vector<uint8_t>> fat_before_;
    int64_t free_ = -1;            // -1 unknown
    uint32_t next_free_ = 2;
    bool fsinfo_dirty_ = false;
    // The sector cache: a fixed set of entries (made at its first use), found by sector number
    // through an open-addressing index and kept in the order of use (least recent first) for the
    // replacement: a look-up, a replacement and a new entry each take constant time.
    struct cached {
        uint8_t data[sector_size];
        bool dirty;
        uint32_t lba;
        cached *older, *newer;
    };
    std::vector<cached> cache_pool_;
    std::vector<cached *> cache_free_;    // entries of the pool holding no sector
    std::vector<cached *> cache_index_;   // by hash of the sector number, nullptr for none
    cached *lru_oldest_ = nullptr, *lru_newest_ = nullptr;
    void cache_clear();
    void lru_unlink(cached &c);
    void lru_push_newest(cached &c);
    cached *cache_find(uint32_t lba) const;
    void cache_index_insert(cached &c);
    void cache_index_erase(const cached &c);
    int cache_take(uint32_t lba, cached **out);
    void cache_erase(cached &c);
    // The held sectors in [lba, lba + count), dirty only or all, in order of sector number.
    std::vector<cached *> cache_held_in(uint32_t lba, uint64_t count, bool dirty_only);
    std::map<std::pair<uint32_t, uint32_t>, std::weak_ptr<node>> nodes_;
    // exFAT: the allocation bitmap (written back by dirty sector), the up-case table, and where
    // each directory met so far has its entry (for its size when it grows, and for "..")
    std::vector<uint8_t> bitmap_;
    std::vector<bool> bitmap_dirty_;
    bool any_bitmap_dirty_ = false;
    uint32_t bitmap_first_ = 0;
    std::vector<char16_t> upcase_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> dir_parent_;
    // exFAT's VolumeDirty flag (boot sector byte 106, bit 1): set before the first write, cleared
    // when a sync or the unmount has written everything, unless it was set when the volume was
    // mounted (a check tool has to see that volume first).
    bool ex_dirty_ = false, ex_mounted_dirty_ = false;
    // first clusters of the "no FAT chain" runs already entered into the in-memory FAT: the
    // chain may have grown since, and re-reading the old entry must not cut it again
    std::set<uint32_t> materialized_;
};

// Name helpers shared by the engine and the kit.
// 8-bit paths and names of the kit are UTF-8 (a byte that is not UTF-8 is its Latin-1 character).
std::u16string widen(const char *s);
std::string narrow(const std::u16string &s);
// narrow into a buffer of `size` bytes, cut before the first character that does not fit whole.
void narrow_into(char *dst, size_t size, const std::u16string &s);
char16_t fold(char16_t c);                     // upper case for comparisons
bool name_equal(const std::u16string &a, const std::u16string &b);
bool pattern_match(const std::u16string &pattern, const std::u16string &name);
uint8_t lfn_checksum(const uint8_t short_name[11]);

}  // namespace fatkit
