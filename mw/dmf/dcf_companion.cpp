// The files that share an object's number: thumbnails and information files, synonym images,
// split parts of long clips, the temporary files an interrupted recording leaves behind, and
// the file prefix and prefix filter the scan applies.

#include <string.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "mw/format.h"
#include "storage/ff.h"

using namespace dcf;

namespace {

// Name buffers of the DMF commands hold a full path.
constexpr size_t name_size = 128;
// A longer list is refused by set_prefix_filter before a stored filter is touched, so a refusal
// leaves the old filter in force.
constexpr int filter_items = 5;
// Size of one item with its terminator, equal to the row size of the items parameter of
// set_prefix_filter, so at most 15 characters of an item are kept.
constexpr size_t filter_len = 16;

// Returns a pointer into p, not a copy, so base_of(path) - path is the length of the directory
// part including its closing separator. Without a separator the result is p itself; after a
// trailing separator it is the empty string.
const char *base_of(const char *p)
{
    const char *b = p;
    for (const char *q = p; *q; q++)
        if (*q == '\\' || *q == '/')
            b = q + 1;
    return b;
}

bool has_sep(const char *p) { return strchr(p, '\\') || strchr(p, '/'); }

// Writes path with its extension (after the last "." of the base name) replaced by ext.
int with_ext(char *buf, size_t size, const char *path, const char *ext)
{
    // Searching the base name alone keeps a "." in a directory name from being taken for the start
    // of the extension.
    const char *dot = strrchr(base_of(path), '.');
    if (!dot)
        return -1;
    const size_t stem = (size_t)(dot - path);
    // Stem, ".", extension and terminator must all fit. For "X\AB.JPG" and "THM" the stem is 4, so
    // 4 + 1 + 3 + 1 = 9 bytes are needed. Both refusals come before the first write, so a failure
    // leaves buf as it was.
    if (stem + 1 + strlen(ext) + 1 > size)
        return -1;
    memcpy(buf, path, stem);
    buf[stem] = '.';
    strcpy(buf + stem + 1, ext);
    return 0;
}

// Prefers the long name and falls back to the short one. The pointer leads into the search record,
// so it is good only until the next search step or the release of that record.
const char *entry_name(const ff_find &f) { return f.long_name.s[0] ? f.long_name.s : f.short_name.s; }

// A search record in non-cached memory, released with the object.
struct find_buf {
    // mem is the 32-byte aligned address to work with; raw is the one the pool wants back, so both
    // have to be kept.
    void *raw = nullptr, *mem = nullptr;
    ff_find *fd = nullptr;
    bool get()
    {
        if (get_mpl_align_buf(&mem, &raw, sizeof(ff_find), 32, MPL_ID_NCACHED) != 0 || !mem) {
            DCF_MSG("Cannot get FF_DTA buffer!!");
            return false;
        }
        fd = static_cast<ff_find *>(mem);
        return true;
    }
    // Releasing here lets the searches below return from any point without a clean-up of their
    // own. After a failed get() raw may still be null, hence the test.
    ~find_buf()
    {
        if (raw)
            rel_mpl_align_buf(raw, MPL_ID_NCACHED);
    }
};

// Null when there is no active context or when it has no video root; the callers test the result
// before use.
dcfr *video_root()
{
    dcf_ctx *c = dcfu_get_active_ctx();
    return c ? c->root[DCF_RTYPE_VIDEO] : nullptr;
}

// Null marks a type without a companion name here. search_cor_files keeps its own mapping, which
// knows type 5 but not type 6.
const char *cor_ext(int ctype) { return ctype == 2 ? "IFO" : ctype == 6 ? "THM" : nullptr; }

// The stored synonym extension without its optional ".".
const char *syno_entry(const dcfr *r, int i, char (&out)[6])
{
    // The stored bytes need not end in a terminator, so five are copied and the sixth is set to
    // zero. The result points into out, which must therefore outlive it.
    memcpy(out, r->syno_ext[i], 5);
    out[5] = 0;
    return out[0] == '.' ? out + 1 : out;
}

// Compares without regard to case and with or without a leading "." on either side. An empty slot
// is passed over, so an unconfigured entry can't match an empty extension.
bool is_syno_ext(const dcfr *r, const char *ext)
{
    if (ext[0] == '.')
        ext++;
    for (int i = 0; i < 2; i++) {
        char e[6];
        const char *s = syno_entry(r, i, e);
        if (*s && ieq(s, ext))
            return true;
    }
    return false;
}

// The image root of a main image name, with the object's index.
dcfr *image_root_of(const char *path, int32_t *index)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    // Only types 0 to 2 have an image root to look in. For another type the function returns null
    // before it writes *index, so callers preset it.
    const int t = dcfu_get_ftype(path);
    dcfr *r = (c && t >= 0 && t < 3) ? c->root[t] : nullptr;
    if (!r)
        return nullptr;
    *index = dcfu_fn_to_index_chk(r, path);
    // An index of zero or below is refused here, though *index has been written by then.
    return *index > 0 ? r : nullptr;
}

bool in_table(dcfr *r, int32_t index)
{
    // When the directory's table is already held and has a file bitmap, one bit gives the answer.
    // Otherwise the slower look-up through get_ele_info decides.
    dcft *t = dcf_find_held_table(r, dcf_index_dnum(index));
    if (t && t->fidx_tbls)
        return dcf_bm_test(t->fidx_tbls, dcf_index_fnum(index)) != 0;
    ele_info e;
    return get_ele_info(r, &e, index, nullptr) == 0;
}

// Deletes the leftovers of one interrupted recording whose temporary file is tmp (a full path).
void clean_tmp(const char *dir, const char *tmp)
{
    const char *base = base_of(tmp);
    const char *dot = strrchr(base, '.');
    if (!dot) {
        DCF_MSG("%d: Found invalid tmp file", __LINE__);
        return;
    }
    char pat[DCF_ROOT_PATH_LEN];
    // The pattern takes in every file with the stem of the temporary one: for "X0001.IFO" it is
    // "X0001.*" in the same directory. A pattern that would be cut short is not searched, since it
    // could match other objects.
    if (fmt(pat, sizeof pat, "%s%.*s.*", dir, (int)(dot - base), base) >= (int)sizeof pat)
        return;
    find_buf fb;
    if (!fb.get())
        return;
    char ref[DCF_ROOT_PATH_LEN] = "";
    uint64_t ref_size = 0;
    int found = 0;
    for (int e = ff_fsfirst(pat, 0x21, fb.fd); e == 0; e = ff_fsnext(fb.fd)) {
        const char *nm = entry_name(*fb.fd);
        const char *d = strrchr(nm, '.');
        if (!d)
            continue;
        // The temporary file matches its own pattern and is counted too, so a count of zero means
        // that not even that file was found.
        found++;
        // Temporary files have extensions starting with "I" (".IFO", ".IDX"); the first other
        // file is the recording they belong to.
        if (up(d[1]) != 'I' && !ref[0] && fmt(ref, sizeof ref, "%s%s", dir, nm) < (int)sizeof ref)
            ref_size = fb.fd->size;
    }
    if (!found) {
        DCF_MSG("%d: Could not find tmp ref file", __LINE__);
        return;
    }
    // Without a recording beside it the temporary file is left in place. search_cor_files notices
    // that it still exists and passes over it from then on.
    if (!ref[0])
        return;
    // Only an empty recording is deleted, first as an object so that the engine's records go with
    // it. One that holds data stays.
    if (ref_size == 0 && dmf_dcf_del_file(DCF_RTYPE_VIDEO, ref) != 0) {
        // Not an object of the tables: the empty file goes all the same.
        if (ff_remove(ref) != 0)
            DCF_MSG("dmf_dcf_check_tmp_file: Invalid Ref_File");
    }
    // Reached whether the recording was empty or not, so a recording with data loses only its
    // temporary file.
    ff_remove(tmp);
}

}  // namespace

extern "C" {

// Builds a name and doesn't touch the card. A null ext means "IDX", and a leading "." is dropped
// before the length is checked, so ".ABCDEF" passes and "ABCDEFG" doesn't. On failure buf is all
// zero.
int dcf_make_ext_name(char *buf, const char *ext, int size, const char *path)
{
    if (!buf || size <= 0)
        return -1;
    // The buffer is cleared before path is read, so path must not lie in buf.
    memset(buf, 0, (size_t)size);
    if (!ext)
        ext = "IDX";
    if (ext[0] == '.')
        ext++;
    if (strlen(ext) > 6) {
        DCF_MSG("Extension too long. Maximal length is 6 chars");
        return -1;
    }
    if (!path || with_ext(buf, (size_t)size, path, ext) != 0) {
        memset(buf, 0, (size_t)size);
        return -1;
    }
    return 0;
}

// Only makes the companion's name; no file is created. buf must have room for 128 bytes, as its
// size is not passed in, and must not be the buffer that holds path, because it is emptied first.
int dmf_dcf_create_cor_file(int ctype, char *buf, const char *path)
{
    if (!buf || !path) {
        DCF_MSG("dmf_dcf_create_cor_file: invalid filename (1)");
        return -1;
    }
    buf[0] = 0;
    dcfr *r = video_root();
    const char *base = base_of(path);
    // Companions belong to the main file of an object, so the name of an ancillary or split file
    // is refused as a starting point.
    if (!r || dcfu_is_ancilla(base) || dcfu_is_split_file(r, base)) {
        DCF_MSG("dmf_dcf_create_cor_file: invalid filename (1)");
        return -1;
    }
    const char *ext = cor_ext(ctype);
    if (!ext) {
        DCF_MSG("dmf_dcf_create_cor_file: Not Support\n");
        return -1;
    }
    if (with_ext(buf, name_size, path, ext) != 0) {
        buf[0] = 0;
        DCF_MSG("dmf_dcf_create_cor_file: invalid filename (2)");
        return -1;
    }
    return 0;
}

// Unlike dmf_dcf_create_cor_file, this one looks on the card and succeeds only when the companion
// is there. buf then has the caller's directory followed by the name as the card spells it, and
// stays empty on failure.
int dmf_dcf_get_cor_file(int ctype, char *buf, const char *path)
{
    if (!buf || !path) {
        DCF_MSG("dmf_dcf_get_cor_file: NULL filename");
        return -1;
    }
    buf[0] = 0;
    // The search runs in the directory part of path, so a bare file name gives it nowhere to look.
    if (!has_sep(path)) {
        DCF_MSG("dmf_dcf_get_cor_file: Without full path");
        return -1;
    }
    if (!strrchr(base_of(path), '.')) {
        DCF_MSG("dmf_dcf_get_cor_file: Without extention");
        return -1;
    }
    const char *ext = cor_ext(ctype);
    if (!ext) {
        DCF_MSG("dmf_dcf_get_cor_file: FTYPE Not Support\n");
        return -1;
    }
    // The card's search matches the extension whatever its case.
    char want[name_size];
    if (with_ext(want, sizeof want, path, ext) != 0)
        return -1;
    find_buf fb;
    if (!fb.get())
        return -1;
    // Counts the closing separator, so the found name can be appended at this offset directly.
    const size_t dir_len = (size_t)(base_of(path) - path);
    int rv = -1;
    for (int e = ff_fsfirst(want, 0x21, fb.fd); e == 0; e = ff_fsnext(fb.fd)) {
        const char *nm = entry_name(*fb.fd);
        // The entry must equal the wanted base name apart from case. The length test leaves room
        // for the terminator: directory and name together may have at most 127 characters.
        if (ieq(nm, base_of(want)) && dir_len + strlen(nm) < name_size) {
            memcpy(buf, path, dir_len);
            strcpy(buf + dir_len, nm);
            rv = 0;
            break;
        }
    }
    return rv;
}

// Registers the extension with the chosen root on every drive that has a context, not just the
// active one. At most four characters are allowed after an optional ".", and each root has two
// slots.
int dmf_dcf_config_synonym_file(int type, const char *ext)
{
    if (!ext || !ext[0] || strlen(ext[0] == '.' ? ext + 1 : ext) > 4 || type < 0 || type > 3) {
        DCF_MSG("dmf_dcf_config_synonym_file: invalid exention name");
        return -1;
    }
    const char *e = ext[0] == '.' ? ext + 1 : ext;
    for (int s = 0; s < DCF_DRIVES; s++) {
        dcf_ctx *c = &G_dcf->ctbl[s];
        dcfr *r = c->slot >= 0 ? c->root[type] : nullptr;
        if (!r)
            continue;
        // An extension that is already registered is no error: the drive is skipped and the others
        // are still served.
        if (is_syno_ext(r, e)) {
            DCF_MSG("dmf_dcf_config_synonym_file: synon file already exist");
            continue;
        }
        int free_i = -1;
        for (int i = 0; i < 2 && free_i < 0; i++)
            if (!r->syno_ext[i][0])
                free_i = i;
        // Stops at the first drive whose two slots are taken. Drives handled before it keep the
        // new extension.
        if (free_i < 0) {
            DCF_MSG("dmf_dcf_config_synonym_file: syno_ext full in slot(%d)", s);
            return -1;
        }
        // The extension is stored without its "." and without relying on a terminator; syno_entry
        // adds one when it reads the slot.
        memset(r->syno_ext[free_i], 0, sizeof r->syno_ext[free_i]);
        memcpy(r->syno_ext[free_i], e, strlen(e));
    }
    return 0;
}

// Gives the name for a synonym of an existing image and writes no file. The main object must
// already be in the tables and the extension must have been registered through
// dmf_dcf_config_synonym_file. buf must hold 128 bytes and must not be the buffer of path.
int dmf_dcf_create_synonym_file(const char *ext, char *buf, const char *path)
{
    if (buf)
        buf[0] = 0;
    if (cfg()->syno_mode != 1) {
        DCF_MSG("dmf_dcf_create_synonym_file: Syno_file is disable");
        return -1;
    }
    if (!ext || !ext[0]) {
        DCF_MSG("dmf_dcf_create_synonym_file: Null extension");
        return -1;
    }
    if (!buf || !path) {
        DCF_MSG("dmf_dcf_create_synonym_file: Null filename");
        return -1;
    }
    int32_t idx = -1;
    dcfr *r = image_root_of(path, &idx);
    if (!r || !in_table(r, idx)) {
        DCF_MSG("dmf_dcf_create_synonym_file: Should create main file first");
        return -1;
    }
    if (!is_syno_ext(r, ext)) {
        DCF_MSG("dmf_dcf_create_synonym_file: Extension dismatch");
        return -1;
    }
    if (with_ext(buf, name_size, path, ext[0] == '.' ? ext + 1 : ext) != 0) {
        buf[0] = 0;
        DCF_MSG("dmf_dcf_create_synonym_file: invalid filename");
        return -1;
    }
    // The file about to be written is not in the file system's search cache yet.
    r->pbc_ctrl_flags |= 1;
    return 0;
}

// Returns 1, not 0, when the synonym exists on the card, and -1 otherwise. The main image is not
// looked up in the tables, only its name and the extension are checked.
int dmf_dcf_get_synonym_file(const char *ext, char *buf, const char *path)
{
    if (buf)
        buf[0] = 0;
    if (cfg()->syno_mode != 1) {
        DCF_MSG("dmf_dcf_get_synonym_file: Syno_file is disable");
        return -1;
    }
    if (!buf || !path || !ext) {
        DCF_MSG("dmf_dcf_get_synonym_file: NULL filename");
        return -1;
    }
    if (!has_sep(path)) {
        DCF_MSG("dmf_dcf_get_synonym_file: Should be full path");
        return -1;
    }
    if (!strrchr(base_of(path), '.')) {
        DCF_MSG("dmf_dcf_get_synonym_file: Without extention");
        return -1;
    }
    int32_t idx = -1;
    dcfr *r = image_root_of(path, &idx);
    if (!r || !is_syno_ext(r, ext)) {
        DCF_MSG("dmf_dcf_get_synonym_file: syno_ext dismatch");
        return -1;
    }
    char want[name_size];
    // The name is built in a local buffer, so buf stays empty until the file has been found to
    // exist.
    if (with_ext(want, sizeof want, path, ext[0] == '.' ? ext + 1 : ext) != 0 || dcfu_file_exist(want) != 1) {
        DCF_MSG("dmf_dcf_get_synonym_file: can not search syno_file");
        return -1;
    }
    strcpy(buf, want);
    return 1;
}

// Turns a main file's name into that of one of its parts, or of that part's ancillary file. buf is
// emptied at the start, so it must not be the buffer of path, and it needs 128 bytes.
int dmf_dcf_get_split_part(int type, int part, char *buf, const char *path, int ancillary)
{
    if (buf)
        buf[0] = 0;
    const int d = cfg()->split_digitals;
    dcf_ctx *c = dcfu_get_active_ctx();
    dcfr *r = (c && type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!buf || !path || !r || d < 1 || d > 2)
        return -1;
    // The configured number of split digits selects the limit, so valid parts run from 0 to one
    // below it.
    if (part < 0 || part >= (int)pow10[d]) {
        DCF_MSG("dmf_dcf_get_split_file: idx(%d) exceed Max split number limit ", part);
        return -1;
    }
    const int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0 || dcfu_check_index_bound(r, idx) != 0) {
        DCF_MSG("dmf_dcf_get_split_file: invalid filename");
        return -1;
    }
    if (!in_table(r, idx)) {
        DCF_MSG("dmf_dcf_get_split_file: file not exist in table");
        return -1;
    }
    const char *base = base_of(path);
    // Part names are derived from the main name alone. The length test also protects the copy into
    // the local buffer that follows.
    if (dcfu_is_ancilla(base) || !dcfu_is_main_file(r, base) || strlen(path) >= name_size) {
        DCF_MSG("dmf_dcf_get_split_file: an invalid main filename type");
        return -1;
    }
    char name[name_size];
    // A local copy is needed because dmf_dcf_get_split_file takes the main name and hands back the
    // part name in the same buffer.
    strcpy(name, path);
    // Part 0 is the main file itself.
    if (part > 0 && dmf_dcf_get_split_file(r, part, name) != 0)
        return -1;
    if (ancillary) {
        if (dcfu_get_ancilla_name(name, buf, (int)name_size) != 0) {
            buf[0] = 0;
            DCF_MSG15("dmf_dcf_get_split_file: an invalid ancilla filename type");
            return -1;
        }
        return 0;
    }
    strcpy(buf, name);
    return 0;
}

// Counts the parts on the card by searching, so the result follows the directory and not the
// tables. Needs the path of a main file below the root.
int dmf_dcf_get_segment_num(int type, const char *path)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c) {
        DCF_MSG("dmf_dcf_get_segment_num: Invalid active slot");
        return -1;
    }
    dcfr *r = (type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r) {
        DCF_MSG("dmf_dcf_get_segment_num: Invalid dcf root");
        return -1;
    }
    const size_t rl = slen(r->root_path, DCF_ROOT_PATH_LEN);
    const int32_t idx = path ? dcfu_fn_to_index_chk(r, path) : -1;
    // The path has to begin with the root's own path, in any case, so a file of another drive or
    // tree with a valid looking number is not counted.
    if (!path || !ieqn(path, r->root_path, rl) || idx <= 0 || !dcfu_is_main_file(r, base_of(path))) {
        DCF_MSG("dmf_dcf_get_segment_num: invalid file index");
        return -1;
    }
    if (dcfu_is_ancilla(base_of(path)))   // a small file has no parts of its own
        return -1;
    if (!has_sep(path)) {
        DCF_MSG("dmf_dcf_get_segment_num: invalid filename (2)");
        return -1;
    }
    // Parts are the main file and its split files; companions and ancillary streams are not.
    char pat[DCF_ROOT_PATH_LEN], dir[DCF_ROOT_PATH_LEN];
    if (dcfu_get_search_pattern(r, idx, pat, dir) != 0)
        return -1;
    find_buf fb;
    if (!fb.get())
        return -1;
    // A counted name has its first "." right after prefix and number: with a prefix of 4 and 4
    // digits, at offset 8. It must also be of the same file type as path, which keeps out a
    // thumbnail with the same number.
    const int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN - 1);
    int parts = 0;
    for (int e = ff_fsfirst(pat, 0x21, fb.fd); e == 0; e = ff_fsnext(fb.fd)) {
        const char *nm = entry_name(*fb.fd);
        const char *dot = strchr(nm, '.');
        if (!dot || dot - nm != plen + r->file_num_len || dcfu_get_ftype(nm) != dcfu_get_ftype(path))
            continue;
        if (dcfu_is_split_file(r, nm) || dcfu_is_main_file(r, nm))
            parts++;
    }
    // Finding nothing is reported as -1, so a caller never sees a count of zero.
    return parts > 0 ? parts : -1;
}

// Only a file whose format can hold parts has split files worth counting; the format framework
// says so for the path (answer 1). Anything else, a refusal included, is one part.
int dcf_get_segment_num_checked(int type, const char *path)
{
    // Preset to 0 so that a command which succeeds without writing an answer counts as "no parts".
    // Both pointers travel as 32-bit values.
    uint32_t answer = 0;
    if (VQP_format_cmd(MW_FORMAT_PROBE, (uint32_t)(uintptr_t)&answer, (uint32_t)(uintptr_t)path) < 0 ||
        answer != 1)
        return 1;
    return dmf_dcf_get_segment_num(type, path);
}

// Cleans up after each temporary file of one directory. dir must end in a separator, since names
// are appended to it directly. Type 2 looks for ".IFO" and type 5 for ".IDX"; others are refused.
int search_cor_files(dcfr *r, const char *dir, int ctype, const char *postfix)
{
    (void)postfix;
    if (!r || !dir)
        return -1;
    const char *ext = ctype == 2 ? "IFO" : ctype == 5 ? "IDX" : nullptr;
    if (!ext) {
        DCF_MSG("search_cor_files: Not support ftype-%d", ctype);
        return -1;
    }
    char pat[DCF_ROOT_PATH_LEN];
    if (fmt(pat, sizeof pat, "%s*.%s", dir, ext) >= (int)sizeof pat)
        return -1;
    // Each clean-up changes the directory, so the search starts again after it; a temporary
    // file that stays (one without a recording beside it) is passed over.
    char kept[8][24] = {};
    int nkept = 0;
    // The bound ends the work even if the directory keeps offering new names.
    for (int round = 0; round < 256; round++) {
        char tmp[DCF_ROOT_PATH_LEN] = "";
        {
            // The inner block releases this search record before clean_tmp asks the pool for one
            // of its own.
            find_buf fb;
            if (!fb.get())
                return -1;
            for (int e = ff_fsfirst(pat, 0x21, fb.fd); e == 0 && !tmp[0]; e = ff_fsnext(fb.fd)) {
                const char *nm = entry_name(*fb.fd);
                bool seen = false;
                for (int k = 0; k < nkept && !seen; k++)
                    seen = ieq(kept[k], nm);
                // A name that would not fit is blanked again, which lets the loop go on to the
                // next entry instead of working on a cut path.
                if (!seen && fmt(tmp, sizeof tmp, "%s%s", dir, nm) >= (int)sizeof tmp)
                    tmp[0] = 0;
            }
        }
        if (!tmp[0])
            return 0;
        clean_tmp(dir, tmp);
        // A file that is still there would be found first again in each round. Its name is
        // remembered instead, for up to eight files of at most 23 characters; beyond that the
        // search ends without an error.
        if (dcfu_file_exist(tmp) == 1) {
            if (nkept == 8)
                return 0;
            const char *b = base_of(tmp);
            if (strlen(b) < sizeof kept[0])
                strcpy(kept[nkept++], b);
            else
                return 0;
        }
    }
    return 0;
}

// The path only selects the mode. Without a directory number in it the root itself is searched for
// ".IDX"; otherwise all directories in use are searched for ".IFO", not just the one in path.
int dmf_dcf_check_tmp_file(int type, const char *path)
{
    (void)type;
    dcfr *r = video_root();
    dcf_root_group *g = r ? dcfu_get_group(r) : nullptr;
    if (!r || !g || !path) {
        DCF_MSG("dmf_dcf_check_tmp_file: Invalid Ref_File");
        return -1;
    }
    char dir[DCF_ROOT_PATH_LEN];
    if (dcfu_get_dir_num(r, path) == 0) {
        if (fmt(dir, sizeof dir, "%s%c", r->root_path, r->slash[0]) >= (int)sizeof dir)
            return -1;
        return search_cor_files(r, dir, 5, nullptr);
    }
    int rv = 0;
    for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
        if (!dcf_dir_bm_test(g->dir_sequence, d))
            continue;
        char name[DCF_ROOT_PATH_LEN];
        // Called for the directory string it fills in. File number 1 only serves to form a valid
        // index, and the name is not used.
        if (dcfu_get_filename(r, dcf_make_index(d, 1), ".IFO", name, (int)sizeof name, dir) != 0)
            continue;
        char bare[DCF_ROOT_PATH_LEN];
        strcpy(bare, dir);
        bare[strlen(bare) - 1] = 0;   // without its closing separator
        if (dcfu_dir_exist(bare) != 1) {
            DCF_MSG("(%s:%d)Could not find the Dir\n", "dcf_v2", __LINE__);
            rv = -1;
            continue;
        }
        // A failure is remembered but the remaining directories are still cleaned.
        if (search_cor_files(r, dir, 2, g->dir_postfix[d - DCF_MIN_DIR]) != 0)
            rv = -1;
    }
    return rv;
}

int dmf_dcf_set_file_prefix(int type, const char *prefix)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    dcfr *r = (c && type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r || !prefix)
        return -1;
    const size_t n = strlen(prefix);
    // The new prefix must be as long as the present one, because positions in a file name are
    // computed from that length, as in dmf_dcf_get_segment_num.
    if (n != slen(r->file_prefix, DCF_PREFIX_LEN) || n >= DCF_PREFIX_LEN) {
        DCF_MSG("dmf_dcf_set_file_prefix: Invalid Prefix.");
        DCF_MSG("It should be the same length as system configured.");
        return -1;
    }
    for (int t = 0; t < DCF_ROOT_TYPES; t++) {
        dcfr *x = c->root[t];
        if (!x || (t != type && type != DCF_RTYPE_ALL))
            continue;
        // The prefix is cleared and rewritten under the root's lock, so others who take the lock
        // can't meet a half-written one.
        lock(x);
        memset(x->file_prefix, 0, sizeof x->file_prefix);
        memcpy(x->file_prefix, prefix, n);
        unlock(x);
    }
    return 0;
}

// Replaces the filter of one type, or of all three when type is 3. A count of 0 is allowed, even
// with null items, and empties the filter.
int set_prefix_filter(int type, const char (*items)[16], int count)
{
    if (!G_dcf || type < 0 || type > 3 || count < 0 || (count > 0 && !items))
        return -1;
    if (count > filter_items) {
        DCF_MSG("set_prefix_filter: too many prefix items!!");
        DCF_MSG("Only %d items are allowed.", filter_items);
        return -1;
    }
    for (int t = 0; t < 3; t++) {
        if (type != 3 && t != type)
            continue;
        // Clearing the whole row first leaves empty entries after a shorter new list and
        // terminates each item copied below.
        memset(G_dcf->prefix_filter[t], 0, sizeof G_dcf->prefix_filter[t]);
        // Items are kept terminated: the scan compares over their string length.
        for (int i = 0; i < count; i++)
            memcpy(G_dcf->prefix_filter[t][i], items[i], slen(items[i], filter_len - 1));
    }
    return 0;
}

int dcf_clear_prefix_filter(int type)
{
    if (!G_dcf || type < 0 || type > 3)
        return -1;
    for (int t = 0; t < 3; t++)
        if (type == 3 || t == type)
            memset(G_dcf->prefix_filter[t], 0, sizeof G_dcf->prefix_filter[t]);
    return 0;
}

}  // extern "C"
