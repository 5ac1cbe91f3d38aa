// Cluster operations: clusters inserted into or cut out of a file's chain, a file divided in two
// and two files joined, all by relinking the FAT without moving data. Every check comes before
// the first change, and the FAT is only changed in memory until the next flush, so a refused
// operation leaves the volume as it was.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fatkit/engine.h"

namespace fatkit {

namespace {
uint32_t default_clock() { return ((44u << 9 | 1u << 5 | 1u) << 16); }
}  // namespace

int volume::chain_of(uint32_t first, std::vector<uint32_t> *out) {
    out->clear();
    for (uint32_t c = first; c;) {
        if (!valid_cluster(c) || out->size() >= clusters_) return -PF_ERR_FORMAT;
        out->push_back(c);
        uint32_t nx;
        int r = next_cluster(c, &nx);
        if (r < 0) return r;
        if (r == 1) break;
        c = nx;
    }
    return 0;
}

// The entry to edit with its current chain; an open file's node holds the newest size and first
// cluster. A file's chain must be exactly as long as its size needs.
int volume::edit_target(const std::u16string &path, entry *e, std::shared_ptr<node> *n,
                        std::vector<uint32_t> *chain) {
    if (int r = lookup(path, e); r < 0) return r;
    if (read_only_) return -PF_ERR_ACCES;
    if ((e->attr & (PF_ATTR_VOLUME | PF_ATTR_RDONLY)) || e->short_name == u"." || e->short_name == u"..")
        return -PF_ERR_ACCES;
    *n = find_node(e->dir_cluster, e->index);
    if (*n) {
        e->first_cluster = (*n)->first_cluster;
        e->size = (*n)->size;
    }
    if (int r = chain_of(e->first_cluster, chain); r < 0) return r;
    if (!e->is_dir()) {
        uint64_t need = (static_cast<uint64_t>(e->size) + cluster_bytes() - 1) / cluster_bytes();
        if (chain->size() != need) return -PF_ERR_FORMAT;
    } else if (e->first_cluster == 0) {
        return -PF_ERR_FORMAT;
    }
    return 0;
}

int volume::edit_store(entry &e, node *n) {
    if (n) {
        n->first_cluster = e.first_cluster;
        n->size = e.size;
        n->cur_index = n->cur_cluster = n->last_cluster = 0;   // the cursor's chain changed
        n->dirty = true;
        return flush(*n);
    }
    uint32_t now = clock ? clock() : default_clock();
    e.mtime = now & 0xffff;
    e.mdate = e.adate = now >> 16;
    if (!e.is_dir()) e.attr |= PF_ATTR_ARCH;
    return write_short(e);
}

int volume::cinsert(const std::u16string &path, uint32_t offset, uint32_t count) {
    entry e;
    std::shared_ptr<node> n;
    std::vector<uint32_t> chain;
    if (int r = edit_target(path, &e, &n, &chain); r < 0) return r;
    if (offset > chain.size()) return -PF_ERR_INVAL;
    // a directory's first cluster is named by its "." and its children's ".." entries
    if (e.is_dir() && offset == 0) return -PF_ERR_INVAL;
    if (count == 0) return 0;
    uint32_t cb = cluster_bytes();
    uint64_t size = e.size;
    if (!e.is_dir()) {
        size = offset < chain.size() ? size + static_cast<uint64_t>(count) * cb
                                     : (static_cast<uint64_t>(chain.size()) + count) * cb;
        if (size > max_file_size()) return -PF_ERR_NOSPC;
    } else if (exfat()) {
        size += static_cast<uint64_t>(count) * cb;   // an exFAT directory's size is its clusters'
    }
    if (e.is_dir() && offset < chain.size()) {
        // an entry set that runs over the boundary would be torn apart
        uint32_t at = offset * (cb / 32);
        bool torn = false;
        int r = list(e.first_cluster, [&](const entry &x) {
            if (exfat() ? x.index < at && x.index + x.lfn_count >= at : x.index - x.lfn_count < at && x.index >= at)
                torn = true;
            return !torn && x.index < at;
        });
        if (r < 0) return r;
        if (torn) return -PF_ERR_INVAL;
    }
    if (count > free_clusters()) return -PF_ERR_NOSPC;
    uint32_t first = 0, last = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c;
        if (int r = alloc_cluster(last, &c, false); r < 0) {
            if (first) free_chain(first);
            return r;
        }
        if (!first) first = c;
        last = c;
    }
    if (e.is_dir()) {
        // Clusters after the directory's last one may hold the end mark (zeros); clusters in the
        // middle hold free entries, so that the entries after them stay visible.
        std::vector<uint8_t> fill(cb, 0);
        if (offset < chain.size())
            for (uint32_t k = 0; k < cb; k += 32) fill[k] = exfat() ? 0x05 : 0xe5;
        for (uint32_t c = first;;) {
            uint32_t lba = static_cast<uint32_t>(cluster_lba(c));
            int r = cache_flush_range(lba, spc_, true);
            if (r == 0) r = raw_write(lba, spc_, fill.data());
            if (r < 0) {
                free_chain(first);
                return r;
            }
            if (c == last) break;
            uint32_t nx;
            if (next_cluster(c, &nx) != 0) break;
            c = nx;
        }
    }
    fat_set(last, offset < chain.size() ? chain[offset] : eoc());
    if (offset == 0) e.first_cluster = first;
    else fat_set(chain[offset - 1], first);
    e.size = size;
    if (int r = edit_store(e, n.get()); r < 0) return r;
    return static_cast<int>(count);
}

int volume::cdelete(const std::u16string &path, uint32_t start, uint32_t count) {
    entry e;
    std::shared_ptr<node> n;
    std::vector<uint32_t> chain;
    if (int r = edit_target(path, &e, &n, &chain); r < 0) return r;
    if (e.is_dir()) return -PF_ERR_ACCES;   // its entries would go with the clusters
    if (static_cast<uint64_t>(start) + count > chain.size()) return -PF_ERR_INVAL;
    if (count == 0) return 0;
    uint32_t cb = cluster_bytes();
    uint64_t end = std::min<uint64_t>(e.size, static_cast<uint64_t>(start + count) * cb);
    uint64_t cut = end - static_cast<uint64_t>(start) * cb;
    uint32_t after = start + count < chain.size() ? chain[start + count] : 0;
    if (start == 0) e.first_cluster = after;
    else fat_set(chain[start - 1], after ? after : eoc());
    e.size -= cut;
    if (int r = edit_store(e, n.get()); r < 0) return r;
    // the cut clusters are freed once the entry no longer names them on the medium
    if (int r = commit_meta(); r < 0) return r;
    for (uint32_t i = start; i < start + count; i++) fat_set(chain[i], 0);
    return static_cast<int>(count);
}

int volume::divide(const std::u16string &path, const std::u16string &new_path, uint32_t offset) {
    entry e;
    std::shared_ptr<node> n;
    std::vector<uint32_t> chain;
    if (int r = edit_target(path, &e, &n, &chain); r < 0) return r;
    if (e.is_dir()) return -PF_ERR_ACCES;
    uint32_t cb = cluster_bytes();
    if (offset == 0 || offset >= e.size || offset % cb) return -PF_ERR_INVAL;
    uint32_t parent;
    std::u16string last;
    entry t;
    int r = walk(new_path, &parent, &last, &t);
    if (r == 0) return -PF_ERR_EXIST;
    if (r < 0) return r;
    uint32_t k = offset / cb;
    uint32_t now = clock ? clock() : default_clock();
    t = entry{};
    t.attr = static_cast<uint8_t>((e.attr & (PF_ATTR_HIDDEN | PF_ATTR_SYSTEM)) | PF_ATTR_ARCH);
    t.ctime = t.mtime = now & 0xffff;
    t.cdate = t.mdate = t.adate = now >> 16;
    // The new entry first, empty: if the directory has no room, nothing else has changed. Then
    // the old entry's new size, the cut of its chain, and only then the new entry names the
    // tail, so that no two entries on the medium ever share a cluster.
    if (int x = add_entry(parent, last, &t); x < 0) return x;
    uint64_t tail = e.size - offset;
    e.size = offset;
    if (int x = edit_store(e, n.get()); x < 0) return x;
    if (int x = commit_meta(); x < 0) return x;
    fat_set(chain[k - 1], eoc());
    t.first_cluster = chain[k];
    t.size = tail;
    return write_short(t);
}

int volume::combine(const std::u16string &path1, const std::u16string &path2) {
    entry a, b;
    std::shared_ptr<node> na, nb;
    std::vector<uint32_t> ca, cb_chain;
    if (int r = edit_target(path1, &a, &na, &ca); r < 0) return r;
    if (int r = edit_target(path2, &b, &nb, &cb_chain); r < 0) return r;
    if (a.is_dir() || b.is_dir()) return -PF_ERR_ACCES;
    if (a.dir_cluster == b.dir_cluster && a.index == b.index) return -PF_ERR_INVAL;
    if (nb) return -PF_ERR_BUSY;   // its entry goes away
    if (a.size % cluster_bytes()) return -PF_ERR_INVAL;
    if (a.size + b.size > max_file_size()) return -PF_ERR_NOSPC;
    // b's entry leaves the medium before its chain joins a's: a cut between leaves lost
    // clusters, never two entries on one chain
    if (int r = erase_entry_set(b); r < 0) return r;
    if (int r = commit_meta(); r < 0) return r;
    if (b.first_cluster) {
        if (ca.empty()) a.first_cluster = b.first_cluster;
        else fat_set(ca.back(), b.first_cluster);
    }
    a.size += b.size;
    return edit_store(a, na.get());
}

}  // namespace fatkit
