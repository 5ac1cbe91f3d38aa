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
    if (int r = cdelete_resume(path, start, count); r != 1) return r;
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
    e.size -= cut;
    // The entry first (behind a cut of the tail its chain runs on past its size for a moment,
    // never short of it), then the link past the cut; the cut clusters are freed once the entry
    // and the chain no longer name them on the medium.
    if (int r = edit_store(e, n.get()); r < 0) return r;
    if (int r = commit_meta(); r < 0) return r;
    if (start > 0) {
        fat_set(chain[start - 1], after ? after : eoc());
        if (int r = commit_meta(); r < 0) return r;
    }
    for (uint32_t i = start; i < start + count; i++) fat_set(chain[i], 0);
    return static_cast<int>(count);
}

// Divide and combine move clusters between two entries, which the medium changes one sector at
// a time: the file's entry, the other entry and the FAT sector of the link. Their order keeps
// every byte named by an entry whatever the cut: the entry that is to hold the clusters names
// them first (for a moment two entries share them, or a chain runs on past its file's size),
// the entry that gives them up changes next, and the link last for a divide, first for a
// combine. The same call again after a cut finishes the operation (divide_resume,
// combine_resume); an edit keeps a journal of its calls for that.

// A cut of the file's tail whose entry is on the medium and whose chain still runs on: exactly
// `count` clusters past the `start` its size now needs. The chain is cut there and they are freed.
int volume::cdelete_resume(const std::u16string &path, uint32_t start, uint32_t count) {
    entry e;
    std::vector<uint32_t> chain;
    if (start == 0 || count == 0 || lookup(path, &e) < 0 || e.is_dir() || find_node(e.dir_cluster, e.index) ||
        chain_of(e.first_cluster, &chain) < 0)
        return 1;
    uint64_t need = (static_cast<uint64_t>(e.size) + cluster_bytes() - 1) / cluster_bytes();
    if (need != start || chain.size() != static_cast<uint64_t>(start) + count) return 1;
    if (read_only_) return -PF_ERR_ACCES;
    fat_set(chain[start - 1], eoc());
    if (int r = commit_meta(); r < 0) return r;
    for (uint32_t i = start; i < start + count; i++) fat_set(chain[i], 0);
    return static_cast<int>(count);
}

int volume::divide(const std::u16string &path, const std::u16string &new_path, uint32_t offset) {
    uint32_t parent;
    std::u16string last;
    entry t;
    int r = walk(new_path, &parent, &last, &t);
    if (r == 0) return divide_resume(path, t, offset);
    if (r < 0) return r;
    entry e;
    std::shared_ptr<node> n;
    std::vector<uint32_t> chain;
    if (int x = edit_target(path, &e, &n, &chain); x < 0) return x;
    if (e.is_dir()) return -PF_ERR_ACCES;
    uint32_t cb = cluster_bytes();
    if (offset == 0 || offset >= e.size || offset % cb) return -PF_ERR_INVAL;
    uint32_t k = offset / cb;
    uint32_t now = clock ? clock() : default_clock();
    t = entry{};
    t.attr = static_cast<uint8_t>((e.attr & (PF_ATTR_HIDDEN | PF_ATTR_SYSTEM)) | PF_ATTR_ARCH);
    t.ctime = t.mtime = now & 0xffff;
    t.cdate = t.mdate = t.adate = now >> 16;
    // The new entry first, empty: if the directory has no room, nothing else has changed. It
    // names the tail at once, while the file still holds it.
    if (int x = add_entry(parent, last, &t); x < 0) return x;
    t.first_cluster = chain[k];
    t.size = e.size - offset;
    if (int x = write_short(t); x < 0) return x;
    if (int x = commit_meta(); x < 0) return x;
    return divide_finish(e, n.get(), chain, k, offset);
}

// The file's shorter size, and then the cut of its chain.
int volume::divide_finish(entry &e, node *n, const std::vector<uint32_t> &chain, uint32_t k, uint32_t offset) {
    e.size = offset;
    if (int x = edit_store(e, n); x < 0) return x;
    if (int x = commit_meta(); x < 0) return x;
    fat_set(chain[k - 1], eoc());
    return 0;
}

// The tail's entry names the cluster at the offset of the file's chain (as the FAT has it) and
// holds the rest of that chain; the file's size is still the whole or already the offset. Any
// other existing entry is one the divide must not overwrite.
int volume::divide_resume(const std::u16string &path, const entry &t, uint32_t offset) {
    entry e;
    if (int r = lookup(path, &e); r < 0) return r;
    if (read_only_) return -PF_ERR_ACCES;
    uint32_t cb = cluster_bytes();
    std::vector<uint32_t> chain;
    if (e.is_dir() || t.is_dir() || t.first_cluster == 0 || t.size == 0 || offset == 0 || offset % cb ||
        (e.dir_cluster == t.dir_cluster && e.index == t.index) || find_node(e.dir_cluster, e.index) ||
        find_node(t.dir_cluster, t.index) || chain_of(e.first_cluster, &chain) < 0)
        return -PF_ERR_EXIST;
    uint32_t k = offset / cb;
    uint64_t tail = (static_cast<uint64_t>(t.size) + cb - 1) / cb;
    if (k >= chain.size() || chain[k] != t.first_cluster || chain.size() - k != tail ||
        (e.size != offset && e.size != offset + static_cast<uint64_t>(t.size)))
        return -PF_ERR_EXIST;
    return divide_finish(e, nullptr, chain, k, offset);
}

int volume::combine(const std::u16string &path1, const std::u16string &path2) {
    if (int r = combine_resume(path1, path2); r != 1) return r;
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
    // the link first (a's chain runs on into b's), then a's size, and only then b's entry goes
    if (b.first_cluster) {
        if (ca.empty()) a.first_cluster = b.first_cluster;
        else fat_set(ca.back(), b.first_cluster);
        if (int r = commit_meta(); r < 0) return r;
    }
    a.size += b.size;
    if (int r = edit_store(a, na.get()); r < 0) return r;
    if (int r = commit_meta(); r < 0) return r;
    return erase_entry_set(b);
}

// a's chain (as the FAT has it) runs on, from a whole cluster, into b's whole chain: the link is
// made and a's size is still its own (it grows by b's) or already the sum; b's entry goes.
int volume::combine_resume(const std::u16string &path1, const std::u16string &path2) {
    entry a, b;
    if (lookup(path1, &a) < 0 || lookup(path2, &b) < 0) return 1;
    if (a.is_dir() || b.is_dir() || b.first_cluster == 0 || (a.dir_cluster == b.dir_cluster && a.index == b.index))
        return 1;
    std::vector<uint32_t> ca, chain_b;
    if (chain_of(a.first_cluster, &ca) < 0 || chain_of(b.first_cluster, &chain_b) < 0) return 1;
    size_t j = 0;
    while (j < ca.size() && ca[j] != b.first_cluster) j++;
    if (j == ca.size()) return 1;
    if (read_only_) return -PF_ERR_ACCES;
    if (find_node(a.dir_cluster, a.index) || find_node(b.dir_cluster, b.index)) return -PF_ERR_BUSY;
    uint64_t own = static_cast<uint64_t>(j) * cluster_bytes();
    if (ca.size() - j != chain_b.size() || (a.size != own && a.size != own + b.size)) return -PF_ERR_FORMAT;
    if (a.size == own) {
        a.size = own + b.size;
        if (int r = edit_store(a, nullptr); r < 0) return r;
        if (int r = commit_meta(); r < 0) return r;
    }
    return erase_entry_set(b);
}

}  // namespace fatkit
