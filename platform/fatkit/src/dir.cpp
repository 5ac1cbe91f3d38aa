// Directories: entry slots, long-name sets, lookup by path, creating and erasing entries,
// short-name generation, labels and the directory-changing operations.
#include <algorithm>
#include <cstring>
#include <set>

#include "fatkit/engine.h"
#include <zq4/byteorder.h>

namespace fatkit {

namespace {

// A directory holds at most 65536 entries (2 MB); this also bounds a walk of a looping chain.
constexpr uint32_t max_dir_entries = 65536;

// Lower case, space and dot are refused here, which is why a name like "readme.txt" fails
// fits_short and takes the long-name path in add_entry.
bool short_char_ok(char16_t c) {
    if (c >= u'A' && c <= u'Z') return true;
    if (c >= u'0' && c <= u'9') return true;
    return std::u16string_view(u"!#$%&'()-@^_`{}~").find(c) != std::u16string_view::npos;
}

bool long_char_ok(char16_t c) {
    return c >= 0x20 && std::u16string_view(u"\"*/:<>?\\|").find(c) == std::u16string_view::npos;
}

// "NAME.EXT" that is already a valid upper-case short name: stored as is, with no long name.
bool fits_short(const std::u16string &n, uint8_t raw[11]) {
    // The split is at the first dot. A second dot lands in the extension and fails short_char_ok,
    // so "A.B.C" is refused although its extension "B.C" has three characters. raw is written only
    // once all checks have passed.
    if (n.empty() || n == u"." || n == u"..") return false;
    size_t dot = n.find(u'.');
    std::u16string base = n.substr(0, dot), ext = dot == std::u16string::npos ? u"" : n.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::u16string::npos && ext.empty()) return false;
    for (char16_t c : base + ext)
        if (!short_char_ok(c)) return false;
    // The raw form is two fields padded with spaces and has no dot: "A.TXT" becomes "A", seven
    // spaces, "TXT".
    std::memset(raw, ' ', 11);
    for (size_t i = 0; i < base.size(); i++) raw[i] = static_cast<uint8_t>(base[i]);
    for (size_t i = 0; i < ext.size(); i++) raw[8 + i] = static_cast<uint8_t>(ext[i]);
    return true;
}

// Builds the readable form that lookups compare against from the 11 raw bytes and the case flags
// at byte 12 of the entry.
std::u16string short_display(const uint8_t *raw, uint8_t nt) {
    std::u16string base, ext;
    for (int i = 0; i < 8; i++) base.push_back(raw[i]);
    for (int i = 8; i < 11; i++) ext.push_back(raw[i]);
    // A stored first byte of 0x05 stands for 0xe5, because 0xe5 itself in that place marks a free
    // slot.
    if (!base.empty() && base[0] == 0x05) base[0] = 0xe5;
    while (!base.empty() && base.back() == u' ') base.pop_back();
    while (!ext.empty() && ext.back() == u' ') ext.pop_back();
    auto lower = [](std::u16string &s) {
        for (auto &c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    };
    // Bit 0x08 shows the base in lower case and bit 0x10 the extension, so "README  TXT" with
    // flags 0x18 reads as "readme.txt".
    if (nt & 0x08) lower(base);
    if (nt & 0x10) lower(ext);
    return ext.empty() ? base : base + u"." + ext;
}

// Both separators count and empty parts are dropped: "\a//b\" gives a and b, and "/" gives no
// parts at all, which the callers must handle as the root.
void split(const std::u16string &path, std::vector<std::u16string> *parts) {
    std::u16string cur;
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!cur.empty()) parts->push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts->push_back(cur);
}

// The date is in the upper 16 bits and the time in the lower 16, the packing the callers undo with
// now >> 16 and now & 0xffff. The year counts from 1980, hence 44.
uint32_t default_clock() { return ((44u << 9 | 1u << 5 | 1u) << 16); }   // 2024-01-01 00:00:00

}  // namespace

// Strips what Windows strips (trailing spaces and dots) and checks the characters.
static int clean_name(const std::u16string &in, std::u16string *out) {
    std::u16string n = in;
    while (!n.empty() && (n.back() == u' ' || n.back() == u'.')) n.pop_back();
    // A name of nothing but dots and spaces is empty by now, so "." and ".." are refused here too.
    // On failure the caller's string is left as it was.
    if (n.empty()) return -PF_ERR_INVAL;
    if (n.size() > PF_MAX_NAME) return -PF_ERR_NAMETOOLONG;
    for (char16_t c : n)
        if (!long_char_ok(c)) return -PF_ERR_INVAL;
    *out = n;
    return 0;
}

// Turns an entry index into the sector and the byte offset that hold it. Returns 0 when the slot
// exists, 1 when the index lies past the end of the directory, or a negative error. With extend
// the end is no answer: the chain grows until the slot exists, or the call fails.
int volume::dir_slot(uint32_t dir, uint32_t index, uint32_t *lba, uint32_t *off, bool extend) {
    if (dir == 0) {
        if (type_ == fat_type::fat32) return -PF_ERR_FORMAT;
        // Directory 0 is the fixed root area of FAT12 and FAT16, which has no chain and cannot
        // grow. A sector holds 16 entries of 32 bytes, so index 35 is the third sector of the
        // area, offset 96.
        if (index >= root_entries_) return extend ? -PF_ERR_NOSPC : 1;
        *lba = part_start_ + root_start_ + index / 16;
        *off = (index % 16) * 32;
        return 0;
    }
    if (index >= max_dir_entries) return extend ? -PF_ERR_NOSPC : 1;
    // Entries per cluster. With 4096-byte clusters this is 128: index 300 follows two links,
    // leaves 44 in the third cluster, and so lands in its sector 2 at offset 384.
    uint32_t per = cluster_bytes() / 32;
    uint32_t c = dir;
    if (!valid_cluster(c)) return -PF_ERR_FORMAT;
    // The chain is followed from its start on each call, so the cost of a call grows with the
    // index.
    for (uint32_t i = 0; i < index / per; i++) {
        uint32_t n;
        int r = next_cluster(c, &n);
        if (r < 0) return r;
        if (r == 1) {
            if (!extend) return 1;
            // The new cluster must be zeroed, because a first byte of 0x00 is what ends a
            // directory scan; old data there would be read as entries.
            if (int e = alloc_cluster(c, &n, true); e < 0) return e;
        }
        c = n;
    }
    uint32_t in = index % per;
    *lba = static_cast<uint32_t>(cluster_lba(c)) + in / 16;
    *off = (in % 16) * 32;
    return 0;
}

// Finds the first live entry at or after from: 1 with *out filled, 0 at the end of the directory,
// negative on error. Starting in the middle of a long-name set still finds its short entry, but
// without the long name. On FAT the index returned is the short entry's, the last slot of the set.
int volume::next_entry(uint32_t dir, uint32_t from, entry *out) {
    if (exfat()) return ex_next_entry(dir, from, out);
    std::u16string lfn;
    int expect = 0;          // the next sequence number expected, 0 when no set is open
    uint8_t sum = 0;
    uint32_t lfn_n = 0;
    for (uint32_t i = from;; i++) {
        uint32_t lba, off;
        int r = dir_slot(dir, i, &lba, &off, false);
        if (r < 0) return r;
        if (r == 1) return 0;
        uint8_t *s;
        if (int e = cache_get(lba, &s, false); e < 0) return e;
        const uint8_t *b = s + off;
        // A zero first byte is the end mark: nothing behind it is looked at, even if the chain
        // goes on.
        if (b[0] == 0x00) return 0;
        // A deleted slot between the pieces breaks the set, so the pieces gathered so far no
        // longer count.
        if (b[0] == 0xe5) {
            expect = 0;
            continue;
        }
        // Read-only, hidden, system and volume set together mark a long-name piece. This test
        // comes before the entry is decoded, since such a slot would otherwise pass for a volume
        // label.
        if ((b[11] & 0x3f) == 0x0f) {
            int seq = b[0] & 0x1f;
            // The set is stored last piece first, and 0x40 marks that piece. Its sequence number
            // therefore gives the size of the whole name: 3 makes room for 39 characters. The
            // limit of 20 pieces bounds the buffer at 260.
            if (b[0] & 0x40) {
                if (seq == 0 || seq > 20) {
                    expect = 0;
                    continue;
                }
                lfn.assign(static_cast<size_t>(seq) * 13, u'\0');
                sum = b[13];
                expect = seq;
                lfn_n = 0;
            } else if (expect == 0 || seq != expect || b[13] != sum) {
                expect = 0;
                continue;
            }
            // Byte offsets of the 13 UTF-16 units of a piece. They come in runs of five, six and
            // two, around the attribute, checksum and cluster fields.
            static constexpr int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            // Piece seq covers the characters from (seq - 1) * 13 on, so piece 2 fills positions
            // 13 to 25. The checks above keep seq within the size the first piece set.
            for (int k = 0; k < 13; k++) lfn[(seq - 1) * 13 + k] = rd_le16(b + pos[k]);
            expect = seq - 1;
            lfn_n++;
            if (expect == 0) expect = -1;   // complete: the short entry must follow now
            continue;
        }
        entry e;
        std::memcpy(e.raw_short, b, 11);
        e.attr = b[11];
        e.nt_flags = b[12];
        e.ctime_ms = b[13];
        e.ctime = rd_le16(b + 14);
        e.cdate = rd_le16(b + 16);
        e.adate = rd_le16(b + 18);
        e.mtime = rd_le16(b + 22);
        e.mdate = rd_le16(b + 24);
        // The upper half of the cluster number at byte 20 is taken on FAT32 alone; on FAT12 and
        // FAT16 it is left out, and write_short stores 0 there.
        e.first_cluster = rd_le16(b + 26) | (type_ == fat_type::fat32 ? rd_le16(b + 20) << 16 : 0);
        e.size = rd_le32(b + 28);
        e.short_name = short_display(b, e.nt_flags);
        e.dir_cluster = dir;
        e.index = i;
        // A long name belongs to this entry only when the whole set came right before it and
        // its checksum is this short name's; anything else is an orphan and is ignored.
        if (expect == -1 && sum == lfn_checksum(b)) {
            // The name ends at the first zero unit, which also cuts off the 0xffff padding. A name
            // that fills its last piece exactly has no zero; find then gives npos and substr keeps
            // the whole string.
            size_t end = lfn.find(u'\0');
            e.long_name = lfn.substr(0, end);
            e.lfn_count = lfn_n;
        }
        *out = e;
        return 1;
    }
}

// Calls fn for the entries in order until it returns false. An early stop and the end of the
// directory both return 0, so callers record what they found in a captured variable.
int volume::list(uint32_t dir, const std::function<bool(const entry &)> &fn) {
    entry e;
    for (uint32_t i = 0;;) {
        int r = next_entry(dir, i, &e);
        if (r <= 0) return r;
        if (!fn(e)) return 0;
        i = e.index + 1;
    }
}

// Compares without case and without trailing spaces and dots, so "foo. " finds "foo", matching
// what clean_name stores.
bool volume::same_name(const std::u16string &a, const std::u16string &b) const {
    auto stored = [](const std::u16string &n) {
        // The two dot names keep their length; stripped like other names they would both become
        // empty and match each other.
        if (n == u"." || n == u"..") return n.size();
        size_t len = n.size();
        while (len && (n[len - 1] == u' ' || n[len - 1] == u'.')) len--;
        return len;
    };
    const size_t la = stored(a), lb = stored(b);
    if (la != lb) return false;
    for (size_t i = 0; i < la; i++) {
        char16_t x = a[i], y = b[i];
        // The volume's own table decides case on exFAT. It is indexed by the code unit itself, so
        // a table that is not empty must cover whatever unit a name can hold.
        if (exfat() && !upcase_.empty()) {
            x = upcase_[x];
            y = upcase_[y];
        } else {
            x = fold(x);
            y = fold(y);
        }
        if (x != y) return false;
    }
    return true;
}

int volume::find_in(uint32_t dir, const std::u16string &name, entry *out) {
    bool found = false;
    int r = list(dir, [&](const entry &e) {
        // The volume label is an entry of the root as well; skipping it keeps a path from matching
        // the label's text.
        if (e.attr & PF_ATTR_VOLUME) return true;
        if (same_name(name, e.short_name) || (!e.long_name.empty() && same_name(name, e.long_name))) {
            *out = e;
            found = true;
            return false;
        }
        return true;
    });
    if (r < 0) return r;
    return found ? 0 : -PF_ERR_NOENT;
}

// 0: found (e filled); 1: all but the last part found (parent, last set); negative: error.
int volume::walk(const std::u16string &path, uint32_t *parent, std::u16string *last, entry *e) {
    // Goes down one directory per part. For "a/b/c", a missing c returns 1 with the cluster of b
    // as parent and "c" as last, which is what creating calls need; a missing b is a plain
    // PF_ERR_NOENT. When 1 is returned, e is not filled.
    if (!dev_) return -PF_ERR_NOTMOUNT;
    std::vector<std::u16string> parts;
    split(path, &parts);
    uint32_t root = root_cluster_;
    uint32_t cur = root;
    if (parts.empty()) return -PF_ERR_INVAL;   // the root itself has no entry
    for (size_t i = 0; i < parts.size(); i++) {
        if (parts[i].size() > PF_MAX_NAME) return -PF_ERR_NAMETOOLONG;
        entry f;
        int r = find_in(cur, parts[i], &f);
        if (r == -PF_ERR_NOENT && i + 1 == parts.size()) {
            *parent = cur;
            *last = parts[i];
            return 1;
        }
        if (r < 0) return r;
        if (i + 1 == parts.size()) {
            *parent = cur;
            *last = parts[i];
            *e = f;
            return 0;
        }
        if (!f.is_dir()) return -PF_ERR_NOENT;
        // A ".." entry stores 0 for a parent that is the root, so 0 is mapped back to the root's
        // cluster before the search goes on.
        cur = f.first_cluster ? f.first_cluster : root;
    }
    return -PF_ERR_NOENT;
}

int volume::lookup(const std::u16string &path, entry *out) {
    uint32_t parent;
    std::u16string last;
    int r = walk(path, &parent, &last, out);
    return r == 1 ? -PF_ERR_NOENT : r;
}

int volume::dir_of(const std::u16string &path, uint32_t *cluster) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    std::vector<std::u16string> parts;
    split(path, &parts);
    uint32_t root = root_cluster_;
    // The root has to be answered here, because walk refuses a path without parts.
    if (parts.empty()) {
        *cluster = root;
        return 0;
    }
    entry e;
    if (int r = lookup(path, &e); r < 0) return r;
    if (!e.is_dir()) return -PF_ERR_NOENT;
    *cluster = e.first_cluster ? e.first_cluster : root;
    return 0;
}

// Rewrites the whole 32-byte entry at e.dir_cluster and e.index; the long-name slots before it
// stay untouched. The slot must exist already, since the directory is not extended here. The
// change is made in the cache and reaches the medium with a later flush.
int volume::write_short(const entry &e) {
    if (exfat()) return ex_write_set(e);
    uint32_t lba, off;
    int r = dir_slot(e.dir_cluster, e.index, &lba, &off, false);
    if (r != 0) return r < 0 ? r : -PF_ERR_FORMAT;
    uint8_t *s;
    if (int x = cache_get(lba, &s, true); x < 0) return x;
    uint8_t *b = s + off;
    std::memcpy(b, e.raw_short, 11);
    b[11] = e.attr;
    b[12] = e.nt_flags;
    b[13] = e.ctime_ms;
    wr_le16(b + 14, e.ctime);
    wr_le16(b + 16, e.cdate);
    wr_le16(b + 18, e.adate);
    wr_le16(b + 20, type_ == fat_type::fat32 ? e.first_cluster >> 16 : 0);
    wr_le16(b + 22, e.mtime);
    wr_le16(b + 24, e.mdate);
    wr_le16(b + 26, e.first_cluster & 0xffff);
    wr_le32(b + 28, static_cast<uint32_t>(e.size));
    return 0;
}

// The caller fills in attributes, times, first cluster and size of t; the names and the place are
// filled in here. Whether the name exists already is not checked, so callers run walk first.
// ignore_short names an entry that is about to go away, whose short name may be taken again.
int volume::add_entry(uint32_t dir, const std::u16string &in_name, entry *t,
                      const std::u16string *ignore_short) {
    if (read_only_) return -PF_ERR_ACCES;
    std::u16string name;
    if (int r = clean_name(in_name, &name); r < 0) return r;
    if (name == u"." || name == u"..") return -PF_ERR_INVAL;
    if (exfat()) return ex_add_entry(dir, name, t);
    uint8_t raw[11];
    bool need_lfn = true;
    if (fits_short(name, raw)) {
        need_lfn = false;
    } else {
        // Short-name basis: upper case, no spaces or leading dots, others '_'; the extension
        // after the last dot.
        std::u16string up;
        for (char16_t c : name) up.push_back(fold(c));
        // clean_name leaves a last character that is not a dot, so lead is a valid index. For
        // ".profile" lead is 1 and the dot at 0 comes before it, so there is no extension and the
        // base is "PROFILE".
        size_t lead = up.find_first_not_of(u'.');
        size_t dot = up.rfind(u'.');
        if (dot != std::u16string::npos && dot < lead) dot = std::u16string::npos;
        std::u16string base, ext;
        auto conv = [](char16_t c, std::u16string &to) {
            if (c == u' ' || c == u'.') return;
            to.push_back(short_char_ok(c) ? c : u'_');
        };
        for (size_t i = lead; i < up.size() && i != dot; i++) conv(up[i], base);
        if (dot != std::u16string::npos)
            for (size_t i = dot + 1; i < up.size(); i++) conv(up[i], ext);
        // Nothing may be left once spaces are dropped: " .txt" has an empty base and becomes "_"
        // with extension "TXT".
        if (base.empty()) base = u"_";
        if (ext.size() > 3) ext.resize(3);
        // The short names in use, as raw 11-byte strings, so the tail search below reads the
        // directory once rather than once per candidate.
        std::set<std::string> taken;
        int r = list(dir, [&](const entry &e) {
            // In a rename to another form of the same name the old entry is still in the
            // directory; not counting it lets the new entry keep the short name without a "~1"
            // tail.
            if (!(ignore_short && name_equal(*ignore_short, e.short_name)))
                taken.insert(std::string(reinterpret_cast<const char *>(e.raw_short), 11));
            return true;
        });
        if (r < 0) return r;
        // No tail when the upper-cased name is itself a short name (it only differs in case).
        bool plain = fits_short(up, raw) && !taken.count(std::string(reinterpret_cast<char *>(raw), 11));
        for (uint32_t n = 1; !plain; n++) {
            if (n > 999999) return -PF_ERR_EXIST;
            // The base gives way to the tail: "LONGFILENAME" is tried as "LONGFI~1" and, at n =
            // 10, as "LONGF~10". At the limit of 999999 the tail takes seven characters and one of
            // the base remains.
            std::u16string tail = u"~" + widen(std::to_string(n).c_str());
            std::u16string b = base.substr(0, 8 - tail.size()) + tail;
            std::memset(raw, ' ', 11);
            for (size_t i = 0; i < b.size(); i++) raw[i] = static_cast<uint8_t>(b[i]);
            for (size_t i = 0; i < ext.size(); i++) raw[8 + i] = static_cast<uint8_t>(ext[i]);
            if (!taken.count(std::string(reinterpret_cast<char *>(raw), 11))) break;
        }
        if (raw[0] == 0xe5) raw[0] = 0x05;
    }
    // Thirteen characters go in a piece, rounded up: 13 characters need one piece, 14 need two.
    // With the short entry that makes runs of 2 and 3 slots.
    uint32_t nlfn = need_lfn ? static_cast<uint32_t>((name.size() + 12) / 13) : 0;
    uint32_t need = nlfn + 1;

    // A run of free slots, growing the directory when it ends.
    uint32_t start = 0, run = 0;
    for (uint32_t i = 0;; i++) {
        uint32_t lba, off;
        int r = dir_slot(dir, i, &lba, &off, false);
        if (r < 0) return r;
        bool free_slot;
        if (r == 1) {
            r = dir_slot(dir, i, &lba, &off, true);   // a new zeroed cluster
            if (r < 0) return r;
            free_slot = true;
        } else {
            uint8_t *s;
            if (int e = cache_get(lba, &s, false); e < 0) return e;
            free_slot = s[off] == 0x00 || s[off] == 0xe5;
            // Deleted slots just before the end mark still count. With need at 3, slots 5 and 6
            // deleted and the mark in slot 7, start stays 5 and the run is complete at once.
            if (s[off] == 0x00) {
                // everything from the end marker on is free
                if (run == 0) start = i;
                run = need;
            }
        }
        if (free_slot) {
            if (run == 0) start = i;
            if (run < need) run++;
            if (run >= need) break;
        } else {
            // The set must lie in consecutive slots, so a used slot throws away the run gathered
            // so far.
            run = 0;
        }
    }
    // Make sure the slots exist (the end-marker shortcut may reach past the last cluster).
    for (uint32_t i = start; i < start + need; i++) {
        // Running out of space shows up here, before the first byte of the set is written.
        uint32_t lba, off;
        if (int r = dir_slot(dir, i, &lba, &off, true); r < 0) return r;
    }
    // next_entry compares this checksum with the short name, so it must be taken from the final
    // raw bytes, tail included.
    uint8_t sum = lfn_checksum(raw);
    static constexpr int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Piece 1 goes right before the short entry and the last piece comes first, marked with 0x40.
    // With start 10 and two pieces, piece 1 is in slot 11, piece 2 in slot 10 with first byte
    // 0x42, and the short entry in slot 12.
    for (uint32_t k = 1; k <= nlfn; k++) {
        uint32_t lba, off;
        if (int r = dir_slot(dir, start + nlfn - k, &lba, &off, false); r != 0) return r < 0 ? r : -PF_ERR_FORMAT;
        uint8_t *s;
        if (int e = cache_get(lba, &s, true); e < 0) return e;
        uint8_t *b = s + off;
        std::memset(b, 0, 32);
        b[0] = static_cast<uint8_t>(k | (k == nlfn ? 0x40 : 0));
        b[11] = 0x0f;
        b[13] = sum;
        for (int j = 0; j < 13; j++) {
            size_t ci = (k - 1) * 13 + j;
            // One zero ends the name and 0xffff fills the rest. A name of 14 characters puts one
            // character, the zero and 11 fillers in its second piece; a name of 13 has no zero at
            // all.
            uint16_t ch = ci < name.size() ? name[ci] : ci == name.size() ? 0x0000 : 0xffff;
            wr_le16(b + pos[j], ch);
        }
    }
    std::memcpy(t->raw_short, raw, 11);
    // No case flags are needed: a name with lower-case letters has a long name that keeps them.
    t->nt_flags = 0;
    t->dir_cluster = dir;
    t->index = start + nlfn;
    t->lfn_count = nlfn;
    t->short_name = short_display(raw, 0);
    t->long_name = need_lfn ? name : u"";
    return write_short(*t);
}

// Removes the entry alone; its clusters stay allocated, which lets rename use it after the new
// entry names them. The index is the first slot of a set on exFAT and the last on FAT, so the two
// loops run in different directions from it.
int volume::erase_entry_set(const entry &e) {
    if (read_only_) return -PF_ERR_ACCES;
    if (exfat()) {
        // a set is deleted by clearing the in-use bit of each of its entries
        for (uint32_t i = e.index; i <= e.index + e.lfn_count; i++) {
            uint8_t *p;
            if (int r = ex_slot(e.dir_cluster, i, &p, true); r < 0) return r;
            p[0] &= 0x7f;
        }
        // The map is keyed by first cluster, a number that another directory may be given later.
        if (e.is_dir()) dir_parent_.erase(e.first_cluster);
        return 0;
    }
    for (uint32_t i = e.index - e.lfn_count; i <= e.index; i++) {
        uint32_t lba, off;
        int r = dir_slot(e.dir_cluster, i, &lba, &off, false);
        if (r != 0) return r < 0 ? r : -PF_ERR_FORMAT;
        uint8_t *s;
        if (int x = cache_get(lba, &s, true); x < 0) return x;
        s[off] = 0xe5;
    }
    return 0;
}

// Returns 1 for empty, 0 for not empty, negative on error, so a caller has to test for the error
// before using it as a truth value.
int volume::dir_is_empty(uint32_t cluster) {
    bool empty = true;
    int r = list(cluster, [&](const entry &e) {
        if (e.short_name == u"." || e.short_name == u"..") return true;
        empty = false;
        return false;
    });
    if (r < 0) return r;
    return empty ? 1 : 0;
}

// Open files are keyed by the place of their entry, not by name, which is why remove and rename
// refuse an entry that has a node. The map holds weak references; one whose last handle is gone is
// dropped when it is looked up.
std::shared_ptr<node> volume::find_node(uint32_t dir, uint32_t index) {
    auto it = nodes_.find({dir, index});
    if (it == nodes_.end()) return nullptr;
    auto n = it->second.lock();
    if (!n) nodes_.erase(it);
    return n;
}

int volume::delete_entry(const entry &e) {
    // The entry goes first, so that no step leaves an entry naming clusters already given up. An
    // empty file has first cluster 0 and nothing to release.
    if (int r = erase_entry_set(e); r < 0) return r;
    if (e.first_cluster) return release_chain(e.first_cluster);
    return 0;
}

int volume::remove(const std::u16string &path) {
    entry e;
    if (int r = lookup(path, &e); r < 0) return r;
    if (read_only_ || e.is_dir() || (e.attr & (PF_ATTR_RDONLY | PF_ATTR_VOLUME))) return -PF_ERR_ACCES;
    if (find_node(e.dir_cluster, e.index)) return -PF_ERR_BUSY;
    return delete_entry(e);
}

int volume::mkdir(const std::u16string &path) {
    uint32_t parent;
    std::u16string last;
    entry e;
    int r = walk(path, &parent, &last, &e);
    if (r == 0) return -PF_ERR_EXIST;
    if (r < 0) return r;
    if (read_only_) return -PF_ERR_ACCES;
    uint32_t c;
    // The cluster is taken and zeroed before the parent is touched, so a full volume fails with
    // the parent unchanged. The zeros also serve as the end mark of the new directory.
    if (int x = alloc_cluster(0, &c, true); x < 0) return x;
    uint32_t now = clock ? clock() : default_clock();
    entry t;
    t.attr = PF_ATTR_DIR;
    t.ctime = t.mtime = now & 0xffff;
    t.cdate = t.mdate = t.adate = now >> 16;
    t.first_cluster = c;
    if (exfat()) {
        // no "." and "..": the directory is its zeroed cluster, its size that cluster's
        t.size = cluster_bytes();
        if (int x = add_entry(parent, last, &t); x < 0) {
            free_chain(c);
            return x;
        }
        return 0;
    }
    // "." and ".." (0 for a parent that is the root, FAT32 included)
    uint8_t *s;
    uint32_t lba = static_cast<uint32_t>(cluster_lba(c));
    if (int x = cache_get(lba, &s, true); x < 0) return x;
    // The copy brings the directory attribute, the times and the directory's own first cluster,
    // which is what "." must name.
    entry dot = t;
    std::memset(dot.raw_short, ' ', 11);
    dot.raw_short[0] = '.';
    // Setting the place to the new cluster makes write_short put these two entries in its slots 0
    // and 1, where update_dotdot and the upward walks expect "..".
    dot.dir_cluster = c;
    dot.index = 0;
    if (int x = write_short(dot); x < 0) return x;
    dot.raw_short[1] = '.';
    dot.index = 1;
    uint32_t root = root_cluster_;
    dot.first_cluster = parent == root ? 0 : parent;
    if (int x = write_short(dot); x < 0) return x;
    // the new directory's own entries (and its cluster in the FAT) before its parent names it
    if (int x = cache_flush_range(lba, 1, false); x < 0) return x;
    if (int x = add_entry(parent, last, &t); x < 0) {
        cache_flush_range(lba, spc_, true);
        free_chain(c);
        return x;
    }
    return 0;
}

int volume::rmdir(const std::u16string &path) {
    entry e;
    if (int r = lookup(path, &e); r < 0) return r;
    if (!e.is_dir() || e.short_name == u"." || e.short_name == u"..") return -PF_ERR_ACCES;
    if (read_only_ || (e.attr & PF_ATTR_RDONLY)) return -PF_ERR_ACCES;
    // A first cluster of 0 must not go on to dir_is_empty, where 0 means the fixed root.
    if (e.first_cluster == 0) return -PF_ERR_FORMAT;
    int em = dir_is_empty(e.first_cluster);
    if (em < 0) return em;
    if (!em) return -PF_ERR_NOTEMPTY;
    return delete_entry(e);
}

// Changes just the cluster number of slot 1, and only after checking that the slot really holds
// "..". A directory moved directly under the root gets 0 there, even when the root has a cluster
// number of its own.
int volume::update_dotdot(uint32_t dir, uint32_t new_parent) {
    if (exfat()) return 0;   // the parent is known from the entry's place
    uint32_t lba, off;
    int r = dir_slot(dir, 1, &lba, &off, false);
    if (r != 0) return r < 0 ? r : -PF_ERR_FORMAT;
    uint8_t *s;
    if (int x = cache_get(lba, &s, true); x < 0) return x;
    uint8_t *b = s + off;
    if (b[0] != '.' || b[1] != '.') return -PF_ERR_FORMAT;
    uint32_t root = root_cluster_;
    uint32_t v = new_parent == root ? 0 : new_parent;
    wr_le16(b + 20, type_ == fat_type::fat32 ? v >> 16 : 0);
    wr_le16(b + 26, v & 0xffff);
    return 0;
}

int volume::rename(const std::u16string &from, const std::u16string &to) {
    entry e;
    if (int r = lookup(from, &e); r < 0) return r;
    if (e.short_name == u"." || e.short_name == u"..") return -PF_ERR_INVAL;
    uint32_t parent;
    std::u16string last;
    entry t;
    int r = walk(to, &parent, &last, &t);
    if (r < 0) return r;
    // t is filled only when walk returned 0, so r is tested first. The same place means the new
    // name differs merely in form, such as its case, and that is allowed; another entry of that
    // name is not.
    bool same = r == 0 && t.dir_cluster == e.dir_cluster && t.index == e.index;
    if (r == 0 && !same) return -PF_ERR_EXIST;
    if (read_only_) return -PF_ERR_ACCES;
    if (find_node(e.dir_cluster, e.index)) return -PF_ERR_BUSY;
    uint32_t root = root_cluster_;
    if (e.is_dir() && parent != e.dir_cluster) {
        // not into itself: walk up from the new parent
        uint32_t c = parent;
        for (int depth = 0; c != root; depth++) {
            // Moving /a to /a/b/c starts at the cluster of b and next reaches a, the directory
            // being moved, so it is refused; otherwise the tree would be cut off from the root.
            // The depth limit ends a climb through links that form a loop.
            if (c == e.first_cluster || depth > 256) return -PF_ERR_INVAL;
            if (exfat()) {
                if (int x = ex_parent(c, &c); x < 0) return x;
                continue;
            }
            entry dd;
            if (int x = next_entry(c, 1, &dd); x <= 0) return x < 0 ? x : -PF_ERR_FORMAT;
            if (dd.short_name != u"..") return -PF_ERR_FORMAT;
            c = dd.first_cluster ? dd.first_cluster : root;
        }
    }
    // The copy keeps attributes, times, size and first cluster; add_entry replaces its names and
    // place. The new entry is made before the old one is erased, so if there is no room the file
    // still has its old name.
    entry n = e;
    if (int x = add_entry(parent, last, &n, same ? &e.short_name : nullptr); x < 0) return x;
    if (int x = erase_entry_set(e); x < 0) return x;
    // A move within one directory leaves ".." correct; a move to another parent has to rewrite it.
    if (e.is_dir() && parent != e.dir_cluster && e.first_cluster) return update_dotdot(e.first_cluster, parent);
    return 0;
}

int volume::set_attr_at(uint32_t dir, uint32_t index, uint8_t attr, entry *out) {
    entry e;
    int r = next_entry(dir, index, &e);
    if (r < 0) return r;
    // next_entry skips free slots, so it may return a later entry than the one asked for;
    // comparing the index keeps the attributes from landing on that one.
    if (r == 0 || e.index != index) return -PF_ERR_NOENT;
    if (read_only_) return -PF_ERR_ACCES;
    if (e.short_name == u"." || e.short_name == u"..") return -PF_ERR_ACCES;
    // The directory and volume bits are kept from the entry and the other four come from the
    // caller: a directory 0x10 given 0x01 becomes 0x11, and a file given 0x10 does not turn into a
    // directory.
    e.attr = static_cast<uint8_t>((e.attr & (PF_ATTR_DIR | PF_ATTR_VOLUME)) |
                                  (attr & (PF_ATTR_RDONLY | PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_ARCH)));
    // An open file's node has its own copy of the attributes, which must agree with the entry.
    if (auto n = find_node(dir, index)) n->attr = e.attr;
    if (out) *out = e;
    return write_short(e);
}

int volume::set_attr(const std::u16string &path, uint8_t attr, bool want_dir) {
    entry e;
    if (int r = lookup(path, &e); r < 0) return r;
    if (want_dir && !e.is_dir()) return -PF_ERR_ACCES;
    return set_attr_at(e.dir_cluster, e.index, attr, nullptr);
}

// Climbs from the directory of each open file towards the root and looks for dir on the way; a
// file directly in dir counts, as the first comparison is with its own directory. The limit of 256
// steps ends a looping climb.
bool volume::has_open_below(uint32_t dir) {
    uint32_t root = root_cluster_;
    for (auto &[k, w] : nodes_) {
        if (w.expired()) continue;
        uint32_t c = k.first;
        for (int depth = 0; depth < 256; depth++) {
            if (c == dir) return true;
            if (c == root) break;
            if (exfat()) {
                if (ex_parent(c, &c) < 0) break;
                continue;
            }
            entry dd;
            if (next_entry(c, 1, &dd) <= 0 || dd.short_name != u"..") break;
            c = dd.first_cluster ? dd.first_cluster : root;
        }
    }
    return false;
}

int volume::delete_tree(const std::u16string &path) {
    entry top;
    if (int r = lookup(path, &top); r < 0) return r;
    if (!top.is_dir() || top.first_cluster == 0) return -PF_ERR_ACCES;
    if (read_only_) return -PF_ERR_ACCES;
    if (has_open_below(top.first_cluster)) return -PF_ERR_BUSY;
    // Depth-first; a directory met twice (a corrupt, looping tree) stops the walk. The chains
    // are freed only once the top entry is gone from the medium.
    std::set<uint32_t> seen;
    std::vector<uint32_t> chains;
    // Only gathers the first clusters of what lies below and changes nothing, so an error anywhere
    // in the tree returns before the first change.
    std::function<int(uint32_t, int)> walk_tree = [&](uint32_t dir, int depth) -> int {
        if (depth > 128 || !seen.insert(dir).second) return -PF_ERR_FORMAT;
        std::vector<entry> subs;
        int r = list(dir, [&](const entry &e) {
            // Following these two would lead back to a directory already seen and end the walk
            // with an error.
            if (e.short_name == u"." || e.short_name == u"..") return true;
            if (e.is_dir()) subs.push_back(e);
            else if (e.first_cluster) chains.push_back(e.first_cluster);
            return true;
        });
        if (r < 0) return r;
        for (auto &s : subs) {
            if (s.first_cluster == 0) return -PF_ERR_FORMAT;
            if (int x = walk_tree(s.first_cluster, depth + 1); x < 0) return x;
            chains.push_back(s.first_cluster);
        }
        return 0;
    };
    if (int r = walk_tree(top.first_cluster, 0); r < 0) return r;
    // Erasing the top entry is enough to remove the tree: the entries below are not touched and go
    // with the clusters that hold them.
    if (int r = erase_entry_set(top); r < 0) return r;
    if (int r = commit_meta(); r < 0) return r;
    for (uint32_t c : chains)
        if (int x = free_chain(c); x < 0) return x;
    return free_chain(top.first_cluster);
}

int volume::get_label(std::string *label) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (exfat()) return ex_label(label, nullptr);
    uint32_t root = root_cluster_;
    bool found = false;
    int r = list(root, [&](const entry &e) {
        // The label is an entry of the root with the volume bit and without the directory bit. Its
        // 11 bytes are one string, so no dot is put in after the eighth.
        if ((e.attr & PF_ATTR_VOLUME) && !(e.attr & PF_ATTR_DIR)) {
            *label = std::string(reinterpret_cast<const char *>(e.raw_short), 11);
            found = true;
            return false;
        }
        return true;
    });
    if (r < 0) return r;
    if (!found) {
        uint8_t b[sector_size];
        if (int x = raw_read(part_start_, 1, b); x < 0) return x;
        // Without a label entry the copy in the boot sector is used, at byte 71 on FAT32 and byte
        // 43 on FAT12 and FAT16. "NO NAME" there stands for no label and is returned as an empty
        // string.
        const uint8_t *l = b + (type_ == fat_type::fat32 ? 71 : 43);
        label->assign(reinterpret_cast<const char *>(l), 11);
        if (*label == "NO NAME    ") label->clear();
    }
    while (!label->empty() && label->back() == ' ') label->pop_back();
    return 0;
}

int volume::set_label(const std::string &in) {
    if (!dev_) return -PF_ERR_NOTMOUNT;
    if (read_only_) return -PF_ERR_ACCES;
    if (in.size() > 11) return -PF_ERR_NAMETOOLONG;
    uint8_t raw[11];
    std::memset(raw, ' ', 11);
    for (size_t i = 0; i < in.size(); i++) {
        // The cast keeps bytes from 0x80 up from turning negative before they are widened. Letters
        // become upper case; spaces are allowed inside a label, though not in a short name.
        char16_t c = fold(static_cast<unsigned char>(in[i]));
        if (c != u' ' && !short_char_ok(c)) return -PF_ERR_INVAL;
        raw[i] = static_cast<uint8_t>(c);
    }
    // An empty string or one of spaces alone means the label is to be removed.
    bool empty = in.find_first_not_of(' ') == std::string::npos;
    if (exfat()) {
        std::string l(reinterpret_cast<const char *>(raw), 11);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return ex_label(nullptr, &l);
    }
    uint32_t root = root_cluster_;
    entry old;
    bool have = false;
    int r = list(root, [&](const entry &e) {
        if ((e.attr & PF_ATTR_VOLUME) && !(e.attr & PF_ATTR_DIR)) {
            old = e;
            have = true;
            return false;
        }
        return true;
    });
    if (r < 0) return r;
    uint32_t now = clock ? clock() : default_clock();
    if (have) {
        if (empty) {
            if (int x = erase_entry_set(old); x < 0) return x;
        } else {
            // An existing label is renamed in its own slot, keeping its attributes and needing no
            // free entry.
            std::memcpy(old.raw_short, raw, 11);
            old.mtime = now & 0xffff;
            old.mdate = now >> 16;
            if (int x = write_short(old); x < 0) return x;
        }
    } else if (!empty) {
        // one free slot of the root
        for (uint32_t i = 0;; i++) {
            uint32_t lba, off;
            int x = dir_slot(root, i, &lba, &off, false);
            if (x < 0) return x;
            // Past the end of the root the directory grows by a zeroed cluster, so the test below
            // succeeds on that slot. The fixed root of FAT12 and FAT16 cannot grow and gives
            // PF_ERR_NOSPC when full.
            if (x == 1 && (x = dir_slot(root, i, &lba, &off, true)) < 0) return x;
            uint8_t *s;
            if (int y = cache_get(lba, &s, false); y < 0) return y;
            if (s[off] == 0x00 || s[off] == 0xe5) {
                entry t;
                std::memcpy(t.raw_short, raw, 11);
                t.attr = PF_ATTR_VOLUME;
                t.mtime = now & 0xffff;
                t.mdate = now >> 16;
                t.dir_cluster = root;
                t.index = i;
                if (int y = write_short(t); y < 0) return y;
                break;
            }
        }
    }
    uint8_t b[sector_size];
    if (int x = raw_read(part_start_, 1, b); x < 0) return x;
    // The boot sector's copy follows the root entry, with "NO NAME" written for a removed label,
    // so that get_label's fallback does not bring back the old one.
    std::memcpy(b + (type_ == fat_type::fat32 ? 71 : 43), empty ? reinterpret_cast<const uint8_t *>("NO NAME    ") : raw, 11);
    if (int x = raw_write(part_start_, 1, b); x < 0) return x;
    // The root entry has been changed in the cache alone until here; the flush writes it out
    // before the call returns.
    return cache_flush();
}

}  // namespace fatkit
