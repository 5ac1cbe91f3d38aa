// Files: open nodes, the cluster chain cursor, reads and writes (whole sectors straight to the
// device, in runs of consecutive clusters), gaps filled with zeros, pre-allocation.
#include <algorithm>
#include <cstring>

#include "fatkit/engine.h"

namespace fatkit {

namespace {
// Opens, reads, writes, pre-allocates and closes files. Opens of the same directory entry share
// one node, which holds the size, first cluster and chain cursor, while position and mode belong
// to each file. read and write get from a position to a cluster through chain_cluster, and write
// has it allocate what is missing. Changes of size and chain stay in the node, marked dirty, until
// flush copies them into the directory entry. Timestamps come from clock when it is set, else from
// a fixed midnight of 1 January 2024.
uint32_t default_clock() { return ((44u << 9 | 1u << 5 | 1u) << 16); }
constexpr uint32_t max_run = 2048;   // sectors in one device transfer
}  // namespace

int volume::open(const std::u16string &path, uint32_t mode, bool create, bool truncate, file *out) {
    uint32_t parent;
    std::u16string last;
    entry e;
    int r = walk(path, &parent, &last, &e);
    if (r < 0) return r;
    bool writing = mode & (PF_OPEN_WRITE | PF_OPEN_APPEND);
    if (writing && read_only_) return -PF_ERR_ACCES;
    if (r == 1) {
        if (!create) return -PF_ERR_NOENT;
        uint32_t now = clock ? clock() : default_clock();
        e = entry{};
        e.attr = PF_ATTR_ARCH;
        e.ctime = e.mtime = now & 0xffff;
        e.cdate = e.mdate = e.adate = now >> 16;
        if (int x = add_entry(parent, last, &e); x < 0) return x;
    } else {
        if (e.attr & (PF_ATTR_DIR | PF_ATTR_VOLUME)) return -PF_ERR_ACCES;
        if (writing && (e.attr & PF_ATTR_RDONLY)) return -PF_ERR_ACCES;
    }
    // A file that is open already keeps its node, so its holders see one size and one chain, and
    // the chain check is not repeated.
    auto n = find_node(e.dir_cluster, e.index);
    if (!n) {
        // The chain must end, and not before the size does: a loop or a cut chain is found here
        // rather than in the middle of a transfer.
        if (e.first_cluster) {
            uint32_t c = e.first_cluster, len = 1;
            if (!valid_cluster(c)) return -PF_ERR_FORMAT;
            for (;; len++) {
                if (len > clusters_) return -PF_ERR_FORMAT;
                uint32_t nx;
                int x = next_cluster(c, &nx);
                if (x < 0) return x;
                if (x == 1) break;
                c = nx;
            }
            // With 4096-byte clusters and a size of 9000, two clusters are too few and three pass.
            // A chain longer than the size needs is accepted.
            if (static_cast<uint64_t>(len) * cluster_bytes() < e.size) return -PF_ERR_FORMAT;
        } else if (e.size) {
            return -PF_ERR_FORMAT;
        }
        n = std::make_shared<node>();
        n->dir_cluster = e.dir_cluster;
        n->index = e.index;
        n->first_cluster = e.first_cluster;
        n->size = e.size;
        n->attr = e.attr;
        nodes_[{e.dir_cluster, e.index}] = n;
    }
    if (truncate && (n->first_cluster || n->size)) {
        uint32_t first = n->first_cluster;
        n->first_cluster = 0;
        n->size = 0;
        n->cur_index = n->cur_cluster = n->last_cluster = 0;
        n->dirty = true;
        // The entry is written without a cluster before the chain is released. The other way
        // round, a failure in between would leave an entry pointing to clusters that another file
        // may be given.
        if (first) {
            if (int x = flush(*n); x < 0) return x;
            if (int x = release_chain(first); x < 0) return x;
        }
    }
    n->refs++;
    out->n = n;
    out->pos = 0;
    out->mode = mode;
    return 0;
}

void volume::close(file &f) {
    if (f.n) {
        // the last holder may be this one: the entry must be written before the node goes
        if (dev_ && !read_only_) flush(*f.n);
        f.n->refs--;
    }
    f.n.reset();
}

// Reads the entry back and changes just cluster, size, attributes and times, so names and creation
// time stay. The slot must still hold an entry, or the result is -PF_ERR_FORMAT. dirty is cleared
// last, so the next flush tries again after a failed write.
int volume::flush(node &n) {
    if (!n.dirty || !dev_) return 0;
    entry e;
    int r = next_entry(n.dir_cluster, n.index, &e);
    if (r < 0) return r;
    if (r == 0 || e.index != n.index) return -PF_ERR_FORMAT;
    uint32_t now = clock ? clock() : default_clock();
    e.first_cluster = n.first_cluster;
    e.size = n.size;
    e.attr = static_cast<uint8_t>(n.attr | PF_ATTR_ARCH);
    e.mtime = now & 0xffff;
    e.mdate = e.adate = now >> 16;
    if (int x = write_short(e); x < 0) return x;
    n.attr = e.attr;
    n.dirty = false;
    return 0;
}

// Cluster number `index` of the node's chain; with `extend`, missing clusters are allocated.
int volume::chain_cluster(node &n, uint32_t index, bool extend, uint32_t *out) {
    if (n.first_cluster == 0) {
        if (!extend) return -PF_ERR_FORMAT;   // a size without clusters
        uint32_t c;
        if (int r = alloc_cluster(0, &c, false); r < 0) return r;
        n.first_cluster = c;
        n.cur_index = 0;
        n.cur_cluster = c;
        n.last_cluster = c;
        n.dirty = true;
    }
    uint32_t i = 0, c = n.first_cluster;
    // The cursor saves walking from the start for reads in order. Standing at cluster number 5, a
    // request for 7 follows two links; one for 3 starts again at the first cluster and follows
    // three.
    if (n.cur_cluster && n.cur_index <= index) {
        i = n.cur_index;
        c = n.cur_cluster;
    }
    if (!valid_cluster(c)) return -PF_ERR_FORMAT;
    while (i < index) {
        uint32_t nx;
        int r = next_cluster(c, &nx);
        if (r < 0) return r;
        if (r == 1) {
            if (!extend) return -PF_ERR_FORMAT;   // the chain ends before the size says
            if (int x = alloc_cluster(c, &nx, false); x < 0) return x;
            n.last_cluster = nx;
        }
        c = nx;
        i++;
    }
    n.cur_index = i;
    n.cur_cluster = c;
    *out = c;
    return 0;
}

// Returns the bytes read, fewer than len near the end of the file and 0 at or past it. Whole
// sectors go directly into buf, the rest through the cache: 1000 bytes from position 100 are 412
// cached, 512 direct and 76 cached.
int volume::read(file &f, uint8_t *buf, uint32_t len) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    node &n = *f.n;
    if (f.pos >= n.size) return 0;
    len = static_cast<uint32_t>(std::min<uint64_t>(len, n.size - f.pos));
    uint32_t cb = cluster_bytes(), done = 0;
    // Cluster sizes are powers of two: the position's cluster and offset without a 64-bit
    // division for each small read (one for any other size).
    const bool cb_pow2 = (cb & (cb - 1)) == 0;
    const unsigned cb_shift = cb ? static_cast<unsigned>(__builtin_ctz(cb)) : 0;
    while (done < len) {
        uint32_t c;
        const uint32_t index = static_cast<uint32_t>(cb_pow2 ? f.pos >> cb_shift : f.pos / cb);
        if (int r = chain_cluster(n, index, false, &c); r < 0) return done ? static_cast<int>(done) : r;
        uint32_t in = static_cast<uint32_t>(cb_pow2 ? f.pos & (cb - 1) : f.pos % cb);
        uint32_t lba = static_cast<uint32_t>(cluster_lba(c)) + in / sector_size;
        uint32_t so = in % sector_size;
        if (so == 0 && len - done >= sector_size) {
            // whole sectors: to the end of this cluster, then on through following clusters
            // while they are consecutive
            uint32_t secs = std::min((cb - in) / sector_size, (len - done) / sector_size);
            uint32_t cur = c;
            // Goes on at a cluster's end while the next cluster is the neighbour. With 8 sectors
            // to a cluster, 20480 bytes wanted and the chain 10, 11, 12, 14, secs grows 8, 16, 24
            // and stops at 14, which the outer loop reads as a transfer of its own.
            while (secs < max_run && (len - done) / sector_size > secs && (in + secs * sector_size) % cb == 0) {
                uint32_t nx;
                if (next_cluster(cur, &nx) != 0 || nx != cur + 1) break;
                cur = nx;
                secs = std::min(secs + spc_, (len - done) / sector_size);
            }
            secs = std::min(secs, max_run);
            // The transfer goes past the cache, so changed sectors still waiting there have to be
            // on the device first.
            if (int r = cache_flush_range(lba, secs, false); r < 0) return r;
            if (int r = raw_read(lba, secs, buf + done); r < 0) return done ? static_cast<int>(done) : r;
            done += secs * sector_size;
            f.pos += secs * sector_size;
            // the cursor moves to the last cluster touched
            uint32_t dummy;
            // The position is one past the last byte read. Without the minus one, a read that ends
            // on a cluster boundary at the end of the file would ask for a cluster beyond the
            // chain.
            chain_cluster(n, static_cast<uint32_t>((f.pos - 1) / cb), false, &dummy);
        } else {
            // Part of a sector (small reads in order above all): the cache reads on to the end
            // of the cluster, or of the file when that comes first.
            uint8_t *s;
            // Counts the file's sectors from the start of this cluster. With size 5000, 4096-byte
            // clusters and position 4100, the cluster starts at 4096, and (904 + 511) / 512 = 2
            // sectors hold file data, so reading ahead stops there instead of after 8.
            const uint64_t file_end = (n.size - (f.pos - in) + sector_size - 1) / sector_size;
            const uint32_t ahead_end = static_cast<uint32_t>(cluster_lba(c)) +
                                       static_cast<uint32_t>(std::min<uint64_t>(spc_, file_end));
            if (int r = cache_get_ahead(lba, ahead_end, &s); r < 0) return done ? static_cast<int>(done) : r;
            uint32_t k = std::min(sector_size - so, len - done);
            std::memcpy(buf + done, s + so, k);
            done += k;
            f.pos += k;
        }
    }
    return static_cast<int>(done);
}

// A write that would pass max_file_size is cut short, and -PF_ERR_NOSPC is returned when not one
// byte fits. An error after part of the data gives the count stored so far, not the error.
int volume::write(file &f, const uint8_t *buf, uint32_t len) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (read_only_) return -PF_ERR_ACCES;
    node &n = *f.n;
    if (f.mode & PF_OPEN_APPEND) f.pos = n.size;
    if (f.pos > n.size) {
        // the gap between the end and the position reads as zeros
        static const uint8_t zeros[64 * sector_size] = {};
        uint64_t target = f.pos;
        f.pos = n.size;
        uint32_t saved = f.mode;
        f.mode &= ~PF_OPEN_APPEND;
        // The inner call starts with the position at the size, so it finds no gap of its own. From
        // size 1000 to position 100000 there are three blocks of 32768 zeros and one of 696.
        while (f.pos < target) {
            uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(target - f.pos, sizeof zeros));
            int r = write(f, zeros, k);
            if (r < 0) {
                f.mode = saved;
                return r;
            }
        }
        f.mode = saved;
    }
    uint64_t room = f.pos < max_file_size() ? max_file_size() - f.pos : 0;
    bool cut = len > room;
    if (cut) len = static_cast<uint32_t>(room);
    uint32_t cb = cluster_bytes(), done = 0;
    int err = 0;
    while (done < len) {
        uint32_t c;
        if (int r = chain_cluster(n, static_cast<uint32_t>(f.pos / cb), true, &c); r < 0) {
            err = r;
            break;
        }
        uint32_t in = static_cast<uint32_t>(f.pos % cb);
        uint32_t lba = static_cast<uint32_t>(cluster_lba(c)) + in / sector_size;
        uint32_t so = in % sector_size;
        if (so == 0 && len - done >= sector_size) {
            uint32_t secs = std::min((cb - in) / sector_size, (len - done) / sector_size);
            uint32_t cur = c, ci = static_cast<uint32_t>(f.pos / cb);
            while (secs < max_run && (len - done) / sector_size > secs && (in + secs * sector_size) % cb == 0) {
                uint32_t nx;
                // Measuring the run also allocates it. A new cluster that is not the neighbour
                // stays in the chain, and the next pass of the outer loop writes to it. An error
                // just ends the run here and is met again when that pass asks for the cluster.
                if (chain_cluster(n, ci + 1, true, &nx) < 0 || nx != cur + 1) break;
                cur = nx;
                ci++;
                secs = std::min(secs + spc_, (len - done) / sector_size);
            }
            secs = std::min(secs, max_run);
            if (int r = cache_flush_range(lba, secs, true); r < 0) {
                err = r;
                break;
            }
            if (int r = raw_write(lba, secs, buf + done); r < 0) {
                err = r;
                break;
            }
            done += secs * sector_size;
            f.pos += secs * sector_size;
        } else {
            uint8_t *s;
            if (int r = cache_get(lba, &s, true); r < 0) {
                err = r;
                break;
            }
            uint32_t k = std::min(sector_size - so, len - done);
            std::memcpy(s + so, buf + done, k);
            done += k;
            f.pos += k;
        }
        if (f.pos > n.size) n.size = f.pos;
        n.dirty = true;
    }
    if (f.pos > n.size) n.size = f.pos;
    if (done) n.dirty = true;
    if (write_through) {
        if (int r = flush(n); r < 0 && !err) err = r;
        if (int r = sync(false); r < 0 && !err) err = r;
    }
    if (done == 0 && (err || cut)) return err ? err : -PF_ERR_NOSPC;
    return static_cast<int>(done);
}

// Reserves one run of consecutive clusters and grows the size to its end, in whole clusters. At
// size 5000 with 4096-byte clusters, asking for 1 byte grants 4096 and the size becomes 12288. The
// run may be shorter than asked for, so callers must look at the result; 0 means that nothing was
// added.
int64_t volume::append(file &f, uint64_t size) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (read_only_) return -PF_ERR_ACCES;
    node &n = *f.n;
    uint32_t cb = cluster_bytes();
    uint64_t limit = max_file_size();
    uint64_t room = n.size < limit ? limit - n.size : 0;
    uint64_t want64 = (std::min<uint64_t>(size, room) + cb - 1) / cb;
    // the file's clusters must end exactly at its size for the new ones to follow on
    uint32_t have = static_cast<uint32_t>((static_cast<uint64_t>(n.size) + cb - 1) / cb);
    if (static_cast<uint64_t>(have + want64) * cb - n.size > room) want64 = (room + n.size) / cb - have;
    uint32_t want = static_cast<uint32_t>(want64);
    if (want == 0) return 0;
    uint32_t last = 0;
    if (have) {
        if (int r = chain_cluster(n, have - 1, false, &last); r < 0) return r;
        uint32_t nx;
        int r = next_cluster(last, &nx);
        if (r < 0) return r;
        if (r == 0) return -PF_ERR_FORMAT;   // the chain is longer than the size
    } else if (n.first_cluster) {
        return -PF_ERR_FORMAT;
    }
    uint32_t max = clusters_ + 1;
    auto run_at = [&](uint32_t s) {
        uint32_t k = 0;
        while (s + k <= max && k < want && cluster_free(s + k)) k++;
        return k;
    };
    uint32_t best = 0, best_len = 0;
    if (last && last < max) {
        best_len = run_at(last + 1);
        best = last + 1;
    }
    if (best_len < want) {
        // Takes the first run that is long enough, else the longest; a tie keeps the earlier find.
        // Wanting 4 with clusters 10-11 and 20-25 free, it notes 2 at cluster 10, then gets 4 at
        // cluster 20 and stops.
        for (uint32_t c = 2; c <= max;) {
            if (!cluster_free(c)) {
                c++;
                continue;
            }
            uint32_t k = run_at(c);
            if (k > best_len) {
                best = c;
                best_len = k;
                if (k >= want) break;
            }
            c += k;
        }
    }
    if (best_len == 0) return 0;
    // The run is linked and ended before the old last cluster points to it, so the file's chain is
    // not joined to an unfinished one.
    for (uint32_t i = 0; i < best_len; i++) fat_set(best + i, i + 1 < best_len ? best + i + 1 : eoc());
    if (last) fat_set(last, best);
    else n.first_cluster = best;
    n.last_cluster = best + best_len - 1;
    uint64_t granted = static_cast<uint64_t>(best_len) * cb;
    // the size grows to the end of the last new cluster
    n.size = std::min<uint64_t>(static_cast<uint64_t>(have + best_len) * cb, limit);
    n.dirty = true;
    return static_cast<int64_t>(granted);
}

}  // namespace fatkit
