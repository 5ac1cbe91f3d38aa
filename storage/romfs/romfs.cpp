// The ROMFS reader: loads the entry table of the image in the rom partition once, checks every
// field it will rely on (the image comes from flash and may be anything), builds the directory
// tree, and reads file data page by page through a 2 KB bounce buffer.
#include "storage/romfs.h"
#include "romfs_internal.h"

#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"

namespace {

// Loads a table of named entries from a paged medium on first use and serves lookups, sizes and
// file reads from it. Calls that need the table go through romfs_init, which reads the head page,
// validates the entries, indexes them and links their paths into a tree, or drops all of it on
// failure. State lives in one static record: the index points into the table buffer, and tree
// nodes carry index numbers. A medium must be set first, and a reset ends the life of node
// pointers handed out earlier.
constexpr UW HEAD_BYTES = 2048;
constexpr UW BUF_ALIGN = 32;

struct file_index {
    const UB *entry;   // in the table buffer
    UB located;
    UB pad[3];
    UW block, page;    // the file's first page, found on its first read
    UW access;         // reads of the file (statistics; not protected)
};
// 4 + 1 + 3 + 4 + 4 + 4 bytes, which holds only with four-byte pointers.
static_assert(sizeof(file_index) == 20, "file_index is 20 bytes");

struct reader {
    romfs_media media;
    UW have_media;
    UW pages_per_2k;
    UW block_size;
    UW table_pages;
    // 64 bits wide, because block size times block count can pass 4 GB.
    uint64_t part_bytes;
    // The aligned address is the one used; table_raw is the one handed back to the heap.
    UB *table;
    void *table_raw;
    file_index *index;
    INT count;
    ID mtx;
    UW mtx_created;
    UW initialised;
    romfs_node *root;
    romfs_node *cwd;   // the driver's current directory node
};

reader rd;


const char *entry_name(const file_index &f) { return reinterpret_cast<const char *>(f.entry); }
UW entry_offset(const file_index &f) { return rd_le32(f.entry + ROMFS_NAME_SIZE); }
UW entry_size(const file_index &f) { return rd_le32(f.entry + ROMFS_NAME_SIZE + 4); }

// Moves a partition position forward by `pages` pages, passing over bad blocks.
void advance(UW *block, UW *page, UW pages)
{
    const UW ppb = rd.media.pages_per_block;
    UW b = *block, p = *page + pages % ppb;
    UW blocks = pages / ppb + p / ppb;
    p %= ppb;
    while (blocks--) {
        ++b;
        while (rd.media.is_bad_block && rd.media.is_bad_block(b) && b < rd.media.start_block + rd.media.blocks) ++b;
    }
    *block = b;
    *page = p;
}

int read_pages(UW block, UW page, UW pages, void *buf)
{
    return rd.media.read_pages(block, page, pages, buf) < 0 ? -1 : 0;
}

// Loops over siblings and recurses only into children, so the depth follows the directory depth,
// not the file count. The sibling link is read before its node is freed.
void free_tree(romfs_node *n)
{
    while (n) {
        romfs_node *next = n->sibling;
        free_tree(n->child);
        fw_free(n);
        n = next;
    }
}

romfs_node *new_node(romfs_node *parent, const char *name, UW len, INT type, INT index)
{
    // Node and name share one allocation, so freeing the node frees its name too.
    romfs_node *n = static_cast<romfs_node *>(fw_malloc(sizeof(romfs_node) + len + 1));
    if (!n) return nullptr;
    char *copy = reinterpret_cast<char *>(n + 1);
    memcpy(copy, name, len);
    copy[len] = 0;
    // The root is its own parent, so climbing from it stays at the root.
    n->parent = parent ? parent : n;
    n->child = nullptr;
    n->sibling = nullptr;
    n->type = type;
    n->name = copy;
    n->index = index;
    if (parent) {   // new nodes go to the head of the parent's list
        n->sibling = parent->child;
        parent->child = n;
    }
    return n;
}

romfs_node *find_child(romfs_node *dir, const char *name, UW len)
{
    for (romfs_node *c = dir->child; c; c = c->sibling)
        if (strlen(c->name) == len && memcmp(c->name, name, len) == 0) return c;
    return nullptr;
}

// Splits each name at its slashes and creates missing directories on the way: "/a//b" yields
// directory a with file b, as the leading slash and empty parts are skipped. A name that ends in a
// slash fails the load. A partly built tree is left for drop_tables to free.
int build_tree()
{
    rd.root = new_node(nullptr, "", 0, ROMFS_NODE_DIR, -1);
    if (!rd.root) return -1;
    for (INT i = 0; i < rd.count; ++i) {
        const char *p = entry_name(rd.index[i]);
        if (*p == '/') ++p;
        romfs_node *dir = rd.root;
        for (;;) {
            const char *slash = strchr(p, '/');
            if (!slash) break;
            const UW len = static_cast<UW>(slash - p);
            if (len) {
                romfs_node *c = find_child(dir, p, len);
                if (c && c->type != ROMFS_NODE_DIR) return -1;   // a file named like a directory
                if (!c && !(c = new_node(dir, p, len, ROMFS_NODE_DIR, -1))) return -1;
                dir = c;
            }
            p = slash + 1;
        }
        if (!*p || !new_node(dir, p, static_cast<UW>(strlen(p)), ROMFS_NODE_FILE, i)) return -1;
    }
    return 0;
}

// Also runs after a load that failed halfway, so each pointer may still be null. The index lies in
// the table's allocation and needs no release of its own. The mutex is kept, since romfs_init
// still holds it when it calls this.
void drop_tables()
{
    free_tree(rd.root);
    rd.root = nullptr;
    rd.cwd = nullptr;
    if (rd.table_raw) rel_mpl_align_buf_heap(rd.table_raw, 1);
    rd.table_raw = nullptr;
    rd.table = nullptr;
    rd.index = nullptr;
    rd.count = 0;
    rd.initialised = 0;
}

// Every field the reader will trust later: the count must fit the partition, each entry must
// carry its magic, end its name inside the name field and keep its data inside the partition.
int check_entries(const UB *table, UW n)
{
    for (UW i = 0; i < n; ++i) {
        const UB *e = table + i * ROMFS_ENTRY_SIZE;
        if (rd_le32(e + ROMFS_NAME_SIZE + 8) != ROMFS_ENTRY_MAGIC) return -1;
        if (!memchr(e, 0, ROMFS_NAME_SIZE) || e[0] == 0) return -1;
        // Summed in 64 bits: offset 0xfffffff0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass the test.
        const uint64_t end = static_cast<uint64_t>(rd_le32(e + ROMFS_NAME_SIZE)) + rd_le32(e + ROMFS_NAME_SIZE + 4);
        if (end > rd.part_bytes) return -1;
    }
    return 0;
}

int load(UB *head)
{
    const romfs_media &m = rd.media;
    // Page size must divide 2048 so that the head is a whole number of pages, and neither divisor
    // used later may be zero.
    if (!rd.have_media || !m.read_pages || m.page_size == 0 || m.page_size > HEAD_BYTES ||
        HEAD_BYTES % m.page_size != 0 || m.pages_per_block == 0 || m.blocks == 0)
        return -1;
    rd.pages_per_2k = HEAD_BYTES / m.page_size;
    rd.block_size = m.page_size * m.pages_per_block;
    rd.part_bytes = static_cast<uint64_t>(rd.block_size) * m.blocks;
    if (rd.part_bytes < HEAD_BYTES) return -1;
    if (read_pages(m.start_block, m.start_page, rd.pages_per_2k, head) < 0) return -1;
    if (rd_le32(head + 4) != ROMFS_MAGIC) return -1;
    const UW n = rd_le32(head);
    if (static_cast<uint64_t>(n) * ROMFS_ENTRY_SIZE > rd.part_bytes - ROMFS_TABLE_OFFSET) return -1;
    // the table and its index are sized in 32 bits, even on a partition past 4 GB
    if (n > (0xffffffffu - 2 * HEAD_BYTES) / (ROMFS_ENTRY_SIZE + sizeof(file_index))) return -1;

    const UW table_bytes = n * ROMFS_ENTRY_SIZE;
    // Rounded up because the medium is read in whole pages, which must fit the buffer. The index
    // is rounded likewise: 100 entries take 2000 bytes, or 4 pages of 512.
    const UW table_pages = (table_bytes + m.page_size - 1) / m.page_size;
    const UW index_pages = (n * sizeof(file_index) + m.page_size - 1) / m.page_size;
    if (n) {
        void *aligned = nullptr, *raw = nullptr;
        const UW bytes = (table_pages + index_pages) * m.page_size;
        if (get_mpl_align_buf_heap(&aligned, &raw, bytes, BUF_ALIGN, 1) < 0 || !aligned) {
            log_printf("get_align_buf failed\n");
            return -1;
        }
        // Recorded before any check that can fail, so that drop_tables can release the buffer.
        rd.table_raw = raw;
        rd.table = static_cast<UB *>(aligned);
        // Also clears the index area, which starts each file as not located and with no accesses.
        memset(rd.table, 0, bytes);
        UW block = m.start_block, page = m.start_page;
        advance(&block, &page, rd.pages_per_2k);
        if (read_pages(block, page, table_pages, rd.table) < 0) return -1;
        if (check_entries(rd.table, n) < 0) return -1;
        rd.index = reinterpret_cast<file_index *>(rd.table + table_pages * m.page_size);
        for (UW i = 0; i < n; ++i) rd.index[i].entry = rd.table + i * ROMFS_ENTRY_SIZE;
    }
    rd.table_pages = table_pages;
    rd.count = static_cast<INT>(n);
    // An image with no entries skips the buffer and still gets a root node.
    return build_tree();
}

const file_index *file_at(int index)
{
    // The init call must come first: count is 0 until the table is loaded, and every index would
    // be refused.
    if (romfs_init() < 0 || index < 0 || index >= rd.count) return nullptr;
    return &rd.index[index];
}

}  // namespace

namespace romfs_impl {

ID mutex() { return rd.mtx_created ? rd.mtx : 0; }
void set_mutex(ID id) { rd.mtx = id; rd.mtx_created = 1; }
romfs_node *root() { return romfs_init() < 0 ? nullptr : rd.root; }
UW block_size() { return rd.block_size; }
romfs_node *cwd() { return rd.cwd; }
void set_cwd(romfs_node *n) { rd.cwd = n; }
UW total_blocks() { return rd.initialised ? rd.media.blocks : 0; }

}  // namespace romfs_impl

extern "C" {

// Copies the description and reads nothing yet. Tables already loaded stay in use until
// romfs_reset.
int romfs_set_media(const romfs_media *m)
{
    if (!m) return -1;
    rd.media = *m;
    rd.have_media = 1;
    return 0;
}

void romfs_reset(void)
{
    drop_tables();
    rd.have_media = 0;
    memset(&rd.media, 0, sizeof rd.media);
}

int romfs_init(void)
{
    if (rd.initialised) return 0;
    if (rd.mtx_created) loc_mtx(rd.mtx);
    int r = 0;
    // Tested again under the mutex, as another task may have finished the load while this one
    // waited.
    if (!rd.initialised) {
        void *aligned = nullptr, *raw = nullptr;
        if (get_mpl_align_buf_heap(&aligned, &raw, HEAD_BYTES, BUF_ALIGN, 1) < 0 || !aligned) {
            log_printf("get_align_buf failed\n");
            r = -1;
        } else {
            r = load(static_cast<UB *>(aligned));
            rel_mpl_align_buf_heap(raw, 1);
        }
        if (r == 0) {
            log_printf("ROMFS: initialized");
            rd.initialised = 1;
        } else {
            // initialised stays 0 after a failure, so the next call tries the load again.
            drop_tables();
            log_printf("ROMFS: failed to initialize!");
        }
    }
    if (rd.mtx_created) unl_mtx(rd.mtx);
    return r;
}

int romfs_is_initialized(void) { return rd.initialised ? 1 : 0; }

int romfs_get_file_count(void) { return romfs_init() < 0 ? -1 : rd.count; }

int romfs_get_file_name(int index, char *buf, UW size)
{
    const file_index *f = file_at(index);
    if (!f || !buf) return -1;
    const UW len = static_cast<UW>(strlen(entry_name(*f)));
    // The terminator must fit too: a 5-character name needs size 6. Names are refused, not cut
    // short.
    if (len + 1 > size) return -1;
    memcpy(buf, entry_name(*f), len + 1);
    return 0;
}

// Compares the stored name exactly, including case and any leading slash; the first of two equal
// names wins.
int romfs_lookup(const char *name)
{
    if (!name || romfs_init() < 0) return -1;
    for (INT i = 0; i < rd.count; ++i)
        if (strcmp(entry_name(rd.index[i]), name) == 0) return i;
    return -1;
}

int romfs_file_exists(const char *name) { return romfs_lookup(name) >= 0 ? 1 : 0; }

int romfs_get_size_by_index(int index)
{
    const file_index *f = file_at(index);
    return f ? static_cast<int>(entry_size(*f)) : -1;
}

// A failed lookup passes -1 on, which file_at refuses, so an unknown name gives -1.
int romfs_get_file_size(const char *name) { return romfs_get_size_by_index(romfs_lookup(name)); }

// Reads in up to three steps: the rest of a first partial page, whole pages straight into the
// caller's buffer, and a last partial page. With 512-byte pages and an aligned file, 2000 bytes
// from offset 700 come as 324 + 1536 + 140. Returns the bytes copied, which is fewer than asked at
// the file's end or after a failed page read.
int romfs_read_by_index(int index, void *buf, UW size, UW offset)
{
    if (!file_at(index) || !buf) return -1;
    file_index &f = rd.index[index];
    const UW fsize = entry_size(f);
    // Reading at or past the end gives 0, not an error, and keeps the subtraction below from
    // wrapping.
    if (offset >= fsize || size == 0) return 0;
    if (size > fsize - offset) size = fsize - offset;
    const UW ps = rd.media.page_size;
    // Finding the first page means walking from the partition start past bad blocks, so the result
    // is kept for later reads.
    if (!f.located) {
        UW block = rd.media.start_block, page = rd.media.start_page;
        advance(&block, &page, entry_offset(f) / ps);
        f.block = block;
        f.page = page;
        f.located = 1;
    }
    f.access++;
    // Offsets are page-aligned in a well-formed image; a stray one only shifts the first page.
    const UW at = entry_offset(f) % ps + offset;
    UW block = f.block, page = f.page;
    advance(&block, &page, at / ps);
    UW in_page = at % ps;

    void *aligned = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&aligned, &raw, HEAD_BYTES, BUF_ALIGN, 1) < 0 || !aligned) return 0;
    UB *bounce = static_cast<UB *>(aligned);
    UB *out = static_cast<UB *>(buf);
    UW done = 0;
    if (in_page) {
        if (read_pages(block, page, 1, bounce) < 0) goto out;
        const UW n = ps - in_page < size ? ps - in_page : size;
        memcpy(out, bounce + in_page, n);
        done = n;
        advance(&block, &page, 1);
    }
    if (size - done >= ps) {
        const UW pages = (size - done) / ps;
        if (read_pages(block, page, pages, out + done) < 0) goto out;
        done += pages * ps;
        advance(&block, &page, pages);
    }
    if (done < size) {
        if (read_pages(block, page, 1, bounce) < 0) goto out;
        memcpy(out + done, bounce, size - done);
        done = size;
    }
out:
    rel_mpl_align_buf_heap(raw, 1);
    return static_cast<int>(done);
}

int romfs_read_file(const char *name, void *buf, UW size, UW offset)
{
    return romfs_read_by_index(romfs_lookup(name), buf, size, offset);
}

int romfs_get_volume_info(int, romfs_volinfo *out)
{
    if (!out) return -1;
    memset(out, 0, sizeof *out);
    strcpy(out->label, "zelq_romfs\n");
    // The result is not checked: if loading fails, total_blocks is reported as 0 and the call
    // still succeeds.
    romfs_init();
    out->total_blocks = romfs_impl::total_blocks();
    out->free_blocks = 0;
    out->block_size = rd.block_size;
    out->one = 1;
    return 0;
}

const romfs_node *romfs_get_root(void) { return romfs_impl::root(); }

}  // extern "C"
