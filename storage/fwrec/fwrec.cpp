// Packing and parsing of the boot chain's records, field by field at their byte offsets, and the
// clean-up rules that writers of the partition table apply.
#include "storage/fwrec.h"

#include <string.h>

#include "core/byteorder.h"
#include "core/util.h"

extern "C" {

// Converts the boot chain's records between structs and fixed little-endian byte layouts, and
// applies the rules for checking images and repairing the partition table. An exported pack or
// parse call hands a walk function to the matching template, which runs it with a cursor; the
// cursor's template flag sets the direction and its offset moves on with each field. The checks
// and clean-up rules work on parsed structs, while the meta CRC is computed over packed bytes, so
// sealing has to follow packing. Nothing here keeps writable state: callers supply the buffers,
// which must hold the record's full size.
const char *const g_part_str[PART_ALL + 1] = {
    "bst", "ptb", "bld", "hal", "pba", "pri", "sec", "bak", "rmd", "rom", "dsp",
    "lnx", "swp", "add", "adc", "raw", "stg2", "stg", "prf", "cal", "all"};

const char *const g_part_dev_str[6] = {"DEFAULT", "NAND", "NOR", "SM", "ONENAND", "SNOR"};

// Indexed by partition id in the order of g_part_str: entry 5, "pri", is 9 * 1024 * 1024 and entry
// 4, "pba", is 0.
const UW g_default_part_sizes[PART_MAX] = {
    2048, 256 * 1024, 512 * 1024, 256 * 1024, 0, 9 * 1024 * 1024, 0, 0, 0, 15 * 1024 * 1024,
    4608 * 1024, 0, 0, 0, 0, 6 * 1024 * 1024, 0, 0, 256 * 1024, 512 * 1024};

// Texts 1 to 5 follow the negated results of part_image_check, so -3 pairs with the CRC32 text;
// keep that order.
const char *const flprog_err_text[12] = {
    "program ok", "wrong magic number", "invalid length", "invalid CRC32 code",
    "invalid version number", "invalid version date", "program image failed", "get ptb failed",
    "set ptb failed", "can't access firmware file", "incorrect firmware prog flag",
    "out of memory"};

int part_id_of(const char *name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i <= PART_ALL; i++)
        if (strcmp(name, g_part_str[i]) == 0) return i;
    return -1;
}

UW fwrec_get_u32(const UB *p) { return rd_le32(p); }

void fwrec_put_u32(UB *p, UW v) { wr_le32(p, v); }

}  // extern "C"

namespace {

// One walk over a record: packing and parsing share the field order, so they cannot drift.
template <bool Packing>
struct cursor {
    UB *out;         // packing into this, or
    const UB *in;    // parsing from this
    UW at;

    void u32(UW &v)
    {
        if constexpr (Packing) fwrec_put_u32(out + at, v);
        else v = fwrec_get_u32(in + at);
        at += 4;
    }
    void s32(INT &v)
    {
        // Going through an unsigned copy keeps the bit pattern: -1 is stored as four 0xff bytes.
        // When packing, u32 leaves w alone and v gets its own value back.
        UW w = UW(v);
        u32(w);
        v = INT(w);
    }
    void bytes(void *p, UW n)
    {
        if constexpr (Packing) memcpy(out + at, p, n);
        else memcpy(p, in + at, n);
        at += n;
    }
    void u8(UB &v) { bytes(&v, 1); }
    void skip(UW n)
    {
        // Parsing passes over these bytes unread, so whatever the input held there becomes zero on
        // the next pack.
        if constexpr (Packing) memset(out + at, 0, n);
        at += n;
    }
};

// There is no padding step at the end: seven words take 28 bytes and extra must fill the other 228
// of the 256.
template <typename C>
void walk_image_header(C &c, part_image_header &h)
{
    c.u32(h.crc32);
    c.u32(h.ver_num);
    c.u32(h.ver_date);
    c.u32(h.img_len);
    c.u32(h.mem_addr);
    c.u32(h.flag);
    c.u32(h.magic);
    c.bytes(h.extra, sizeof h.extra);
}

template <typename C>
void walk_fw_header(C &c, fw_header &h)
{
    for (UW &w : h.begin) c.u32(w);
    for (UW &w : h.end) c.u32(w);
    c.u32(h.magic);
    for (UW &w : h.size) c.u32(w);
    for (UW &w : h.zonet) c.u32(w);
    for (UW &w : h.rb_pzt) c.u32(w);
    for (UW &w : h.mrb_pz) c.u32(w);
    for (UW &w : h.trlb) c.u32(w);
    c.bytes(h.cmdline, sizeof h.cmdline);
    c.bytes(h.model_name, sizeof h.model_name);
    // Pads to the full record size. The difference is unsigned, so the fields above must not
    // outgrow FW_HEADER_SIZE, or it would wrap to a huge count.
    c.skip(FW_HEADER_SIZE - c.at);
}

template <typename C>
void walk_entry(C &c, fw_part_entry &e)
{
    c.u32(e.crc32);
    c.u32(e.ver_num);
    c.u32(e.ver_date);
    c.u32(e.img_len);
    c.u32(e.mem_addr);
    c.u32(e.flag);
    c.u32(e.magic);
}

template <typename C>
void walk_net(C &c, ptb_net &n)
{
    c.bytes(n.mac, sizeof n.mac);
    c.u32(n.ip);
    c.u32(n.mask);
    c.u32(n.gw);
}

// Fields follow each other without gaps, so resizing one shifts all those after it, including the
// magic that marks the environment as valid.
template <typename C>
void walk_env(C &c, ptb_env &e)
{
    c.bytes(e.sn, sizeof e.sn);
    c.u8(e.usbdl_mode);
    c.u8(e.auto_boot);
    c.bytes(e.cmdline, sizeof e.cmdline);
    c.bytes(e.reserved0, sizeof e.reserved0);
    for (ptb_net &n : e.eth) walk_net(c, n);
    for (ptb_net &n : e.wifi) walk_net(c, n);
    for (ptb_net &n : e.usb_eth) walk_net(c, n);
    c.u8(e.auto_dl);
    c.u32(e.tftpd);
    c.u32(e.pri_addr);
    c.bytes(e.pri_file, sizeof e.pri_file);
    c.u8(e.pri_comp);
    c.u32(e.rmd_addr);
    c.bytes(e.rmd_file, sizeof e.rmd_file);
    c.u8(e.rmd_comp);
    c.u32(e.dsp_addr);
    c.bytes(e.dsp_file, sizeof e.dsp_file);
    c.u8(e.dsp_comp);
    c.bytes(e.reserved1, sizeof e.reserved1);
    c.u32(e.magic);
    c.bytes(e.reserved2, sizeof e.reserved2);
}

template <typename C>
void walk_ptb(C &c, ptb_table &t)
{
    for (fw_part_entry &e : t.part) walk_entry(c, e);
    walk_env(c, t.env);
    c.skip(PTB_SIZE - c.at);
}

template <typename C>
void walk_meta(C &c, meta_table &m)
{
    for (meta_part_entry &p : m.part) {
        c.u32(p.sblk);
        c.u32(p.nblk);
        c.bytes(p.name, sizeof p.name);
    }
    c.u32(m.magic);
    for (UW &w : m.part_dev) c.u32(w);
    c.bytes(m.model_name, sizeof m.model_name);
    for (auto &s : m.sm_stg) {
        c.u32(s[0]);
        c.u32(s[1]);
    }
    // Packs whatever value the struct holds; meta_seal overwrites it in the packed bytes.
    c.u32(m.crc32);
    c.skip(META_SIZE - c.at);
}

template <typename C>
void walk_log(C &c, fw_prog_log &l)
{
    c.u32(l.pba_flag);
    c.bytes(l.last_fw, sizeof l.last_fw);
    c.bytes(l.last_msg, sizeof l.last_msg);
    for (fw_prog_log_entry &e : l.entry) {
        c.u32(e.last_prog);
        c.s32(e.status);
        c.u32(e.failed_count);
        c.bytes(e.name, sizeof e.name);
    }
    c.skip(FW_PROG_LOG_SIZE - c.at);
}

using packer = cursor<true>;
using parser = cursor<false>;

template <typename R>
void pack(void (*walk)(packer &, R &), const R *r, UB *out)
{
    // The walk takes a mutable record because parsing writes through the same references; the copy
    // keeps the caller's const record untouched, at the cost of sizeof(R) on the stack.
    R copy = *r;
    packer c{out, nullptr, 0};
    walk(c, copy);
}

template <typename R>
void parse(void (*walk)(parser &, R &), const UB *in, R *r)
{
    // Gives struct padding, which no cursor step writes, a defined value too.
    memset(r, 0, sizeof *r);
    parser c{nullptr, in, 0};
    walk(c, *r);
}

// Terminates a text field within its size; 0 when it already was.
int terminate(char *s, UW size)
{
    // The search stops at size, so a field filled to its last byte is not read past its end. Such
    // a field loses its last character to the terminator.
    if (memchr(s, 0, size) != nullptr) return 0;
    s[size - 1] = 0;
    return -1;
}

// max leaves out the terminator, so dst needs max + 1 bytes. Bytes after the terminator keep their
// old content.
void copy_text(char *dst, const char *src, UW max)
{
    UW n = 0;
    while (n < max && src[n]) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = 0;
}

void default_env(ptb_env &e)
{
    memset(&e, 0, sizeof e);
    e.auto_boot = 1;
    copy_text(e.cmdline, DEFAULT_CMDLINE, PTB_CMDLINE_MAX - 1);
    e.magic = PTB_MAGIC;
}

// The zeroed CRC makes ptb_entry_has_image report no image, while the magic marks the entry as
// usable.
void set_magic_entry(fw_part_entry &e)
{
    memset(&e, 0, sizeof e);
    e.magic = PTB_MAGIC;
}

}  // namespace

extern "C" {

void part_image_header_pack(const part_image_header *h, UB *out) { pack(walk_image_header<packer>, h, out); }
void part_image_header_parse(const UB *in, part_image_header *h) { parse(walk_image_header<parser>, in, h); }
void fw_header_pack(const fw_header *h, UB *out) { pack(walk_fw_header<packer>, h, out); }

int fw_header_parse(const UB *in, fw_header *h)
{
    parse(walk_fw_header<parser>, in, h);
    int rc = terminate(h->cmdline, PTB_CMDLINE_MAX);
    // Both fields are terminated whatever the first one gave, so the header can be used as strings
    // even when -1 is returned.
    if (terminate(h->model_name, sizeof h->model_name) != 0) rc = -1;
    return rc;
}

void fw_part_entry_pack(const fw_part_entry *e, UB *out) { pack(walk_entry<packer>, e, out); }
void fw_part_entry_parse(const UB *in, fw_part_entry *e) { parse(walk_entry<parser>, in, e); }
void ptb_pack(const ptb_table *t, UB *out) { pack(walk_ptb<packer>, t, out); }
void ptb_parse(const UB *in, ptb_table *t) { parse(walk_ptb<parser>, in, t); }
void meta_pack(const meta_table *m, UB *out) { pack(walk_meta<packer>, m, out); }
void meta_parse(const UB *in, meta_table *m) { parse(walk_meta<parser>, in, m); }
void fw_prog_log_pack(const fw_prog_log *l, UB *out) { pack(walk_log<packer>, l, out); }
void fw_prog_log_parse(const UB *in, fw_prog_log *l) { parse(walk_log<parser>, in, l); }

// The CRC covers the bytes before its own word. Any later change to them calls for sealing again.
void meta_seal(UB *packed) { fwrec_put_u32(packed + META_CRC_SPAN, crc32_calc(packed, META_CRC_SPAN)); }
int meta_valid(const meta_table *m) { return m->magic == META_MAGIC; }
int meta_crc_ok(const UB *packed)
{
    return fwrec_get_u32(packed + META_CRC_SPAN) == crc32_calc(packed, META_CRC_SPAN);
}

// Returns the first failure found. Both version fields are tested before the length, and the
// length before the CRC, so that the CRC never reads beyond avail bytes of data.
int part_image_check(const part_image_header *h, const UB *data, UW avail)
{
    if (h->magic != PART_IMAGE_MAGIC) return -1;
    if (h->ver_num == 0) return -4;
    if (h->ver_date == 0) return -5;
    if (h->img_len > avail) return -2;
    if (crc32_calc(data, h->img_len) != h->crc32) return -3;
    return 0;
}

// Swaps in the second CRC and length kept at bytes 4 and 8 of extra, but only when both are
// nonzero. The header is changed in place, so it has to run before part_image_check if the check
// is to use them.
int part_image_choose_bst(part_image_header *h)
{
    const UW crc = fwrec_get_u32(h->extra + 4), len = fwrec_get_u32(h->extra + 8);
    if (crc == 0 || len == 0) return 0;
    h->crc32 = crc;
    h->img_len = len;
    return 1;
}

// Repairs piece by piece: a bad environment gets defaults and a bad entry is emptied, while valid
// neighbours stay. Entries from PART_FW_MAX up are left alone.
void ptb_sanitize(ptb_table *t)
{
    if (t->env.magic != PTB_MAGIC) default_env(t->env);
    for (int i = 0; i < PART_FW_MAX; i++)
        if (t->part[i].magic != PTB_MAGIC) set_magic_entry(t->part[i]);
}

// Returns 1 when the table was outdated and had to be cleared, else 0. An id outside the firmware
// range changes nothing and also gives 0.
int ptb_record_image(ptb_table *t, int id, const part_image_header *h)
{
    if (id < 0 || id >= PART_FW_MAX) return 0;
    int outdated = 0;
    for (int i = 0; i < PART_FW_MAX; i++)
        if (t->part[i].magic != PTB_MAGIC) outdated = 1;
    if (outdated) {
        // Read before any clearing, so a valid environment keeps its serial number and network
        // settings.
        const bool keep_env = t->env.magic == PTB_MAGIC;
        // One bad firmware entry drops all the entries, those from PART_FW_MAX up included, unlike
        // ptb_sanitize.
        memset(t->part, 0, sizeof t->part);
        if (!keep_env) memset(&t->env, 0, sizeof t->env);
        for (int i = 0; i < PART_FW_MAX; i++) t->part[i].magic = PTB_MAGIC;
    }
    fw_part_entry &e = t->part[id];
    e.crc32 = h->crc32;
    e.ver_num = h->ver_num;
    e.ver_date = h->ver_date;
    e.img_len = h->img_len;
    e.mem_addr = h->mem_addr;
    e.flag = h->flag;
    e.magic = PTB_MAGIC;
    // Boot settings are reset on each recorded image, even in a valid environment: a custom
    // command line is replaced by the default.
    t->env.auto_boot = 1;
    memset(t->env.cmdline, 0, sizeof t->env.cmdline);
    copy_text(t->env.cmdline, DEFAULT_CMDLINE, PTB_CMDLINE_MAX - 1);
    return outdated;
}

// A CRC of 0 is a cleared entry and all ones an erased one; neither counts as an image.
int ptb_entry_has_image(const fw_part_entry *e) { return e->crc32 != 0 && e->crc32 != 0xffffffffu; }

}  // extern "C"

static_assert(sizeof(part_image_header) == PART_IMAGE_HEADER_SIZE, "image header is 256 bytes");
static_assert(sizeof(fw_part_entry) == PTB_ENTRY_SIZE, "PTB entry is 28 bytes");
