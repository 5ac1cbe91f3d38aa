// The calibration manager: the site table, the status records in the STATUS image, whole and
// paged save and load through the calibration store, reset, the factory table files, the site
// entry of start-up and of the command interface, and the three start-up stages.
#include <stdio.h>
#include <string.h>

#include "calib/calib.h"
#include "calib/calib_capture.h"
#include "calib/calib_gyro.h"
#include "calib/tunivo.h"
#include "core/print.h"
#include "storage/ff.h"
#include "storage/nvd.h"
#include "storage/scardmgr.h"

namespace {

// Used only by calib_load_table_file, which asks for this slot's drive letter and falls back to
// 'z' when the query fails.
constexpr int romfs_slot = 25;

// Indexed by site id. An id nobody registered has a zeroed entry, so its dram_shadow is null and
// its enable is 0, and the functions below test those fields instead of keeping a separate
// "registered" flag.
cal_site site_table[CAL_SITE_MAX];

// Per-site storage: source (0 store, 1 table file, 2 store then file tables), the object of page
// 0 and the number of page objects.
constexpr UB cal_source[CAL_BUILTIN_SITES] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool paged(int id) { return id == CAL_SITE_VIGNETTE || id == CAL_SITE_FPN; }
int first_page_obj(int id)
{
    return id == CAL_SITE_VIGNETTE ? CAL_VIG_FIRST_PAGE_OBJ : id == CAL_SITE_FPN ? CAL_FPN_FIRST_PAGE_OBJ : 0;
}
// A site that is not paged counts as one page. Callers that must tell the two kinds apart ask
// paged() first.
int page_count(int id) { return id == CAL_SITE_VIGNETTE ? CAL_VIG_TABLES : id == CAL_SITE_FPN ? CAL_FPN_PAGES : 1; }
// Ids from CAL_BUILTIN_SITES up have no entry in cal_source and are treated as store sites.
int source_of(int id) { return id < CAL_BUILTIN_SITES ? cal_source[id] : 0; }

// Loaded-table flags of the table-file sites and of the FPN header.
UB vig_loaded[CAL_VIG_TABLES], warp_loaded[CAL_WARP_TABLES], ca_loaded[CAL_CA_TABLES];
// Set once the FPN header is in the image and its page valid words have been cleared. Later page
// loads then skip the header read, which would wipe the marks of pages already loaded.
UB fpn_header_loaded;

// Returns null and a count of 0 for a site without a table file. calib_is_table_loaded and
// calib_load_table_file both rely on that null.
UB *loaded_flags(int id, int *n)
{
    switch (id) {
    case CAL_SITE_VIGNETTE: *n = CAL_VIG_TABLES; return vig_loaded;
    case CAL_SITE_WARP: *n = CAL_WARP_TABLES; return warp_loaded;
    case CAL_SITE_CA: *n = CAL_CA_TABLES; return ca_loaded;
    default: *n = 0; return nullptr;
    }
}

// Table files: name, header size, table-count byte, table size.
struct table_file {
    const char *name;
    // count_at is the offset, inside the header, of the single byte that holds the number of
    // tables. Tables follow the header back to back, so table i starts at header + i * table.
    UW header, count_at, table;
};
// The descriptors are static, so the returned pointer stays valid after the call. Null means that
// the site has no table file.
const table_file *table_file_of(int id)
{
    static constexpr table_file vig = {"calib5.bin", 4, 1, CAL_VIG_TABLE_SIZE};
    static constexpr table_file warp = {"calib6.bin", 8, 4, 12388};
    static constexpr table_file ca = {"calib16.bin", 8, 4, 12388};
    switch (id) {
    case CAL_SITE_VIGNETTE: return &vig;
    case CAL_SITE_WARP: return &warp;
    case CAL_SITE_CA: return &ca;
    default: return nullptr;
    }
}

bool valid_id(int id) { return id >= 0 && id < CAL_SITE_MAX; }

// Gives 0 both for a cleared record and for a site without one, so callers see "not calibrated" in
// either case. Before the STATUS image is loaded the word says nothing about the store.
UW status_word(int id)
{
    const UB *st = calib_get_status(id);
    return st ? rd_le32(st + CAL_ST_STATUS) : 0;
}

// The store's object must be exactly `size` bytes.
bool object_fits(int obj, UW size)
{
    // An absent object reports size 0 and an error reports a negative one, so neither fits a site
    // with a non-empty image. The sign is tested before the cast, which would turn -1 into a huge
    // unsigned size.
    const int n = nvd_get_obj_size(CAL_NVD_ID, obj);
    return n >= 0 && UW(n) == size;
}

// Where the status record keeps the store's check value of a page object (and of the FPN
// header), so that a load can tell pages of another save from the ones the record describes: a
// power cut between two page saves leaves such a mix.
UW page_crc_at(int id, int page) { return id == CAL_SITE_FPN ? CAL_ST_PAGE_CRC + 4 + 4 * UW(page) : CAL_ST_PAGE_CRC + 4 * UW(page); }
// FPN has one more object than it has pages. The header's check value takes the first word, and
// page 0 follows 4 bytes later, whereas vignette page 0 uses the first word itself.
constexpr UW fpn_header_crc_at = CAL_ST_PAGE_CRC;

UW object_crc(int obj)
{
    // Static storage keeps the table off the stack but makes the function non-reentrant. The table
    // is read afresh on each call, so a value asked for right after a save belongs to the new
    // object. A failed read or an object number out of range gives 0.
    static nvd_info info;
    return nvd_get_info(CAL_NVD_ID, &info) == 0 && obj >= 0 && obj < NVD_MAX_ENTRIES ? info.obj[obj].crc : 0;
}

// A page object that is not the one the status record was saved with.
bool page_mismatch(const cal_site *s, const UB *st, UW at, int obj)
{
    // A recorded value of 0 means that none was kept for this object, and the load goes on without
    // the comparison.
    const UW want = rd_le32(st + at);
    if (want == 0 || want == object_crc(obj)) return false;
    log_printf("[CAL] Site %s %d object %d is not the saved one, load fail", s->name, int(s->id), obj);
    return true;
}

// Turns any negative store result into -1. The second number in the log is the object, which for a
// page differs from the site id.
int save_object(const cal_site *s, int obj, const UB *data, UW size)
{
    const int r = nvd_save(CAL_NVD_ID, obj, data, size);
    if (r < 0) {
        log_printf("[CAL] Site %s %d save fail, size=%d", s->name, obj, int(size));
        return -1;
    }
    log_printf("[CAL] Site %s %d save success, size=%d", s->name, obj, int(size));
    return 0;
}

// FPN page i's record, bounded: its data lies inside the image.
bool fpn_page_fits(const UB *img, int i, UW *size, UW *offset)
{
    *size = rd_le32(img + CAL_FPN_PAGE_SIZE(i));
    *offset = rd_le32(img + CAL_FPN_NAND_PAGE_OFFSET(i));
    // Offsets count from the end of the header. Comparing offset with room - size, after size is
    // known to be at most room, avoids the wrap that offset + size could have. With room 100, size
    // 60 and offset 50, the test is 50 <= 40 and the page is refused. Both outputs are filled in
    // even then, and save_fpn_pages logs them.
    const UW room = CAL_FPN_SIZE - CAL_FPN_HEADER;
    return *size <= room && *offset <= room - *size;
}

int load_vignette_page(cal_site *s, UB *st, int i)
{
    const int obj = CAL_VIG_FIRST_PAGE_OBJ + i;
    UB *img = s->dram_shadow;
    // The page objects hold tables only. The two leading bytes of the image come from the status
    // record, where save_vignette_pages put them.
    img[0] = st[CAL_ST_VIG_HEADER];
    img[1] = st[CAL_ST_VIG_COUNT];
    if (!object_fits(obj, CAL_VIG_TABLE_SIZE)) {
        log_printf("[CAL] NVD size mismatch, load fail");
        return -1;
    }
    // Tested before the read, so a page of another save does not overwrite the table in the image.
    if (page_mismatch(s, st, page_crc_at(CAL_SITE_VIGNETTE, i), obj)) return -1;
    if (nvd_load(CAL_NVD_ID, obj, img + CAL_VIG_HEAD + UW(i) * CAL_VIG_TABLE_SIZE, CAL_VIG_TABLE_SIZE) < 0) {
        log_printf("[CAL] Site %s %d partial_id %dload fail, size=%d", s->name, int(s->id), i, int(CAL_VIG_TABLE_SIZE));
        return -1;
    }
    log_printf("[CAL] Site %s %d partial_id %d load success, size=%d", s->name, int(s->id), i, int(CAL_VIG_TABLE_SIZE));
    return 0;
}

// The header sits in the object numbered like the site itself. calib_load_pages has already made
// sure that the status record and the image exist, so neither pointer is tested here.
int load_fpn_header(cal_site *s)
{
    UB *img = s->dram_shadow;
    const UB *st = calib_get_status(CAL_SITE_FPN);
    if (page_mismatch(s, st, fpn_header_crc_at, CAL_SITE_FPN)) return -1;
    if (!object_fits(CAL_SITE_FPN, CAL_FPN_HEADER) || nvd_load(CAL_NVD_ID, CAL_SITE_FPN, img, CAL_FPN_HEADER) < 0) {
        log_printf("[CAL] Site %s %d header load fail, size=%d", s->name, int(s->id), int(CAL_FPN_HEADER));
        return -1;
    }
    log_printf("[CAL] Site %s %d header load success, size=%d", s->name, int(s->id), int(CAL_FPN_HEADER));
    // Every stored page must lie inside the image: the header comes from the store.
    for (int i = 0; i < CAL_FPN_PAGES; i++) {
        UW size, offset;
        if (rd_le32(img + CAL_FPN_PAGE_VALID(i)) && !fpn_page_fits(img, i, &size, &offset)) {
            log_printf("[CAL] Site %s %d page %d over the CAL_FPN_SIZE, load fail", s->name, int(s->id), i);
            return -1;
        }
    }
    // In the store a valid word means "this page was saved"; in the image it now means "loaded in
    // this run". The bounds loop above needs the stored meaning and must therefore run before this
    // one.
    for (int i = 0; i < CAL_FPN_PAGES; i++) wr_le32(img + CAL_FPN_PAGE_VALID(i), 0);
    fpn_header_loaded = 1;
    return 0;
}

int load_fpn_page(cal_site *s, int i)
{
    UB *img = s->dram_shadow;
    // The first page asked for brings the header in, because a page's size and offset are found
    // only there.
    if (!fpn_header_loaded && load_fpn_header(s) < 0) return -1;
    if (rd_le32(img + CAL_FPN_PAGE_VALID(i))) {
        log_printf("[CAL] NVD size mismatch, load fail");
        return 0;
    }
    UW size, offset;
    // Checked for this page as well, since the loop in load_fpn_header covers only pages whose
    // stored valid word was set, while this call follows the status record.
    if (!fpn_page_fits(img, i, &size, &offset)) {
        log_printf("[CAL] Site %s %d page %d over the CAL_FPN_SIZE, load fail", s->name, int(s->id), i);
        return -1;
    }
    if (!object_fits(CAL_FPN_FIRST_PAGE_OBJ + i, size)) {
        log_printf("[CAL] NVD size mismatch, load fail");
        return -1;
    }
    if (page_mismatch(s, calib_get_status(CAL_SITE_FPN), page_crc_at(CAL_SITE_FPN, i), CAL_FPN_FIRST_PAGE_OBJ + i)) return -1;
    wr_le32(img + CAL_FPN_PAGE_VALID(i), 1);
    if (nvd_load(CAL_NVD_ID, CAL_FPN_FIRST_PAGE_OBJ + i, img + CAL_FPN_HEADER + offset, size) < 0) {
        log_printf("[CAL] Site %s %d partial_id %dload fail, size=%d", s->name, int(s->id), i, int(size));
        return -1;
    }
    log_printf("[CAL] Site %s %d partial_id %d load success, size=%d", s->name, int(s->id), i, int(size));
    return 0;
}

// Stores the tables the image counts in its second byte and describes them in the status record.
// The record changes in memory only: the STATUS site has to be saved afterwards, or the next start
// compares the new pages with the old check values and refuses them.
int save_vignette_pages(cal_site *s, UB *st)
{
    const UB *img = s->dram_shadow;
    const int n = img[1];
    if (n > CAL_VIG_TABLES) {
        log_printf_color(1, "[CAL] Site %s %d table count %d over %d, save fail", s->name, int(s->id), n, CAL_VIG_TABLES);
        return -1;
    }
    wr_le32(st + CAL_ST_STATUS, CAL_STATUS_PAGED);
    st[CAL_ST_VIG_HEADER] = img[0];
    st[CAL_ST_VIG_COUNT] = img[1];
    // Pages beyond the new count may still exist in the store from a larger save. Clearing their
    // marks makes calib_load_pages skip them: with n = 3, pages 3 and up are no longer read.
    for (int i = n; i < CAL_VIG_TABLES; i++) {
        st[CAL_ST_PAGE_VALID + i] = 0;
        wr_le32(st + page_crc_at(CAL_SITE_VIGNETTE, i), 0);
    }
    for (int i = 0; i < n; i++) {
        st[CAL_ST_PAGE_VALID + i] = 1;
        if (save_object(s, CAL_VIG_FIRST_PAGE_OBJ + i, img + CAL_VIG_HEAD + UW(i) * CAL_VIG_TABLE_SIZE, CAL_VIG_TABLE_SIZE) < 0)
            return -1;
        // Read back from the store, so it must follow the successful save. Taken earlier it would
        // describe the previous object.
        wr_le32(st + page_crc_at(CAL_SITE_VIGNETTE, i), object_crc(CAL_VIG_FIRST_PAGE_OBJ + i));
    }
    return 0;
}

// The valid words of the image choose the pages. After a load they mark only pages loaded in this
// run, so all pages must be loaded before saving; the others would be recorded as absent. As with
// the vignette, the STATUS site has to be saved afterwards to keep the new record.
int save_fpn_pages(cal_site *s, UB *st)
{
    const UB *img = s->dram_shadow;
    wr_le32(st + CAL_ST_STATUS, CAL_STATUS_PAGED);
    // The whole header goes out first, with its valid words, sizes and offsets, and load_fpn_page
    // later places each page by it.
    if (save_object(s, CAL_SITE_FPN, img, CAL_FPN_HEADER) < 0) return -1;
    wr_le32(st + fpn_header_crc_at, object_crc(CAL_SITE_FPN));
    for (int i = 0; i < CAL_FPN_PAGES; i++) {
        if (!rd_le32(img + CAL_FPN_PAGE_VALID(i))) {
            st[CAL_ST_PAGE_VALID + i] = 0;
            wr_le32(st + page_crc_at(CAL_SITE_FPN, i), 0);
            continue;
        }
        st[CAL_ST_PAGE_VALID + i] = 1;
        UW size, offset;
        if (!fpn_page_fits(img, i, &size, &offset)) {
            const int obj = CAL_FPN_FIRST_PAGE_OBJ + i;
            log_printf("[CAL] Site %s %d save fail, total page size over the CAL_FPN_SIZE ", s->name, obj);
            log_printf("(cal_size+get_u32(&cal_obj->dram_shadow[CAL_FPN_NAND_PAGE_OFFSET(sub_id)])   %d ",
                       int(offset + size));
            return -1;
        }
        if (save_object(s, CAL_FPN_FIRST_PAGE_OBJ + i, img + CAL_FPN_HEADER + offset, size) < 0) return -1;
        wr_le32(st + page_crc_at(CAL_SITE_FPN, i), object_crc(CAL_FPN_FIRST_PAGE_OBJ + i));
    }
    return 0;
}

// Clears memory only and leaves the store as it is, unlike calib_reset. For the STATUS site the
// image is the record array itself, so every site's record goes. The id must be valid, as the site
// pointer is not tested.
void zero_site(int id)
{
    cal_site *s = calib_get_site(id);
    if (s->dram_shadow) memset(s->dram_shadow, 0, s->size);
    UB *st = calib_get_status(id);
    if (st) memset(st, 0, CAL_STATUS_SIZE);
}

bool stored(int id)
{
    const UW st = status_word(id);
    // STATUS is always tried: its own record lies inside the image that is still to be loaded, so
    // the word cannot answer for it beforehand.
    return id == CAL_SITE_STATUS || st == CAL_STATUS_OK || st == CAL_STATUS_PAGED;
}

// A site without an upgrade hook or without a status record counts as up to date and returns 0.
int run_upgrade(cal_site *s)
{
    UB *st = calib_get_status(int(s->id));
    if (s->upgrade && st && s->upgrade(s, st) < 0) {
        log_printf("[CAL] Site %s %d upgrade fail", s->name, int(s->id));
        return -1;
    }
    return 0;
}

// Sites of the table-file source whose image came from the store in this run (their calibration
// was saved): the post-load leaves their tables alone.
bool from_store[CAL_BUILTIN_SITES];

// Brings a site's image into memory from the store or the factory file, as its source says. A
// table-file site gets just table 0 here and the rest in the post-load step. A store site that
// cannot be loaded ends with a zeroed image and record, then still runs its upgrade, so a failed
// load alone does not make the step fail.
int init_step_load(cal_site *s, int id, int sub)
{
    const int source = source_of(id);
    if (source == 1) {
        // A calibration saved to the store outlives the power cycle: the factory table file is
        // read only when the store holds no image of the site.
        if (id < CAL_BUILTIN_SITES && stored(id)) {
            if (calib_load(id, sub) == 0) {
                from_store[id] = true;
                log_printf("[CAL] Site %s %d from the store, table file skipped", s->name, id);
                return 0;
            }
            from_store[id] = false;
        }
        // Table 0 is read from the file once. A repeated load step would otherwise clear the image
        // together with any tables the post-load step had added.
        if (!calib_is_table_loaded(id, 0)) {
            memset(s->dram_shadow, 0, s->size);   // nothing of a failed store load stays
            return calib_load_table_file(s, id, 0, 1, 0);
        }
        log_printf("The calibration table %d has been loaded!", 0);
        return -1;
    }
    if (stored(id)) {
        if (calib_load(id, sub) < 0) {
            log_printf(source == 2 ? "calib load %d error" : "calib %d load error", id);
            // On a first start object 0 is absent and its size 0 does not fit, so the reset
            // creates it filled with zeros. If the size is right and only the read failed, the
            // stored object is left alone and just the memory copy is zeroed.
            if (id == CAL_SITE_STATUS && !object_fits(0, s->size) && calib_reset(0) < 0) {
                log_printf(source == 2 ? "calib_mem_reset %d error" : "calib_reset %d error", id);
                return -1;
            }
            zero_site(id);
            if (source == 2) return calib_load_table_file(s, id, 0, 0, CAL_TBL_MODE_APPEND);
        } else if (source == 2) {
            return calib_load_table_file(s, id, 0, 0, CAL_TBL_MODE_APPEND);
        }
    } else {
        log_printf("no calibration status....");
        zero_site(id);
    }
    return run_upgrade(s);
}

}  // namespace

extern "C" void calib_site_register_all(void)
{
    // Drops sites added through calib_site_register as well, so those must be registered again
    // after this call. The loaded flags are cleared below for the same fresh start, letting the
    // table files and the FPN header be read again.
    memset(site_table, 0, sizeof site_table);
    const cal_site *b = calib_builtin_sites();
    for (int i = 0; i < CAL_BUILTIN_SITES; i++) calib_site_register(&b[i]);
    memset(vig_loaded, 0, sizeof vig_loaded);
    memset(from_store, 0, sizeof from_store);
    memset(warp_loaded, 0, sizeof warp_loaded);
    memset(ca_loaded, 0, sizeof ca_loaded);
    fpn_header_loaded = 0;
}

extern "C" int calib_site_register(const cal_site *site)
{
    if (!site || site->id >= CAL_SITE_MAX) return -1;
    // The descriptor is copied and may go away afterwards, but the buffers and strings it points
    // to must stay. An entry with the same id is replaced without notice.
    site_table[site->id] = *site;
    return 0;
}

extern "C" int calib_framework_init(void)
{
    // Must precede any other registration, because it zeroes the site table.
    calib_site_register_all();
    calib_img_target_register();
    calib_capture_init();
    tunivo_init();
    return 0;
}

// Returns a pointer into the table itself, so changes through it are lasting. A valid id that was
// not registered also gives a non-null pointer, to a zeroed entry.
extern "C" cal_site *calib_get_site(int id) { return valid_id(id) ? &site_table[id] : nullptr; }

// The STATUS image holds the records of ids 0 to 31 only.
extern "C" UB *calib_get_status(int id)
{
    cal_site *st = &site_table[CAL_SITE_STATUS];
    if (id < 0 || id >= CAL_STATUS_IDS || !st->dram_shadow) return nullptr;
    return st->dram_shadow + UW(id) * CAL_STATUS_SIZE;
}

extern "C" int calib_clear_status(int id)
{
    UB *st = calib_get_status(id);
    if (!st) {
        log_printf("[CAL] site %d has no status record", id);
        return -1;
    }
    memset(st, 0, CAL_STATUS_SIZE);
    return 0;
}

// Clears the record first and gives up if there is none, so a site outside the STATUS image keeps
// its data and the call returns -1. The store is untouched.
extern "C" int calib_clear_mem(int id)
{
    cal_site *s = calib_get_site(id);
    if (!s || !s->dram_shadow || calib_clear_status(id) < 0) return -1;
    memset(s->dram_shadow, 0, s->size);
    return 0;
}

// Writes the whole image as one object and leaves the status record alone. A later load through
// init_step_load finds the object only if that record says the site is stored.
extern "C" int calib_save(int id)
{
    cal_site *s = calib_get_site(id);
    if (!s || !s->dram_shadow) return -1;
    const int n = nvd_get_obj_size(CAL_NVD_ID, id);
    // An absent object is created; a present one must have the site's size.
    if (n < 0 || (n != 0 && UW(n) != s->size)) {
        log_printf("[CAL] NVD size mismatch, save fail");
        return -1;
    }
    return save_object(s, id, s->dram_shadow, s->size);
}

extern "C" int calib_save_status_site(void) { return calib_save(CAL_SITE_STATUS); }

extern "C" int calib_save_pages(int id)
{
    cal_site *s = calib_get_site(id);
    UB *st = calib_get_status(id);
    if (!s || !s->dram_shadow) return -1;
    if (id == CAL_SITE_VIGNETTE && st) return save_vignette_pages(s, st);
    if (id == CAL_SITE_FPN && st) return save_fpn_pages(s, st);
    return calib_save(id);
}

// Loads one page, or all of them for CAL_SUB_ALL, and stops at the first failure with the earlier
// pages already in the image. A site that is not paged or has no record returns 0 with nothing
// done.
extern "C" int calib_load_pages(int id, int sub)
{
    cal_site *s = calib_get_site(id);
    UB *st = calib_get_status(id);
    if (!s || !s->dram_shadow || !st || !paged(id)) return 0;
    // The count comes from the stored record and load_vignette_page copies it into the image, so
    // it is bounded before any page is read.
    if (id == CAL_SITE_VIGNETTE && st[CAL_ST_VIG_COUNT] > CAL_VIG_TABLES) {
        log_printf("[CAL] Site %s %d table count %d over %d, load fail", s->name, id, st[CAL_ST_VIG_COUNT], CAL_VIG_TABLES);
        return -1;
    }
    // A single page is treated as a range of one: sub = 2 gives from = 2 and to = 3.
    int from = sub, to = sub + 1;
    if (sub == CAL_SUB_ALL) from = 0, to = page_count(id);
    if (from < 0 || to > page_count(id)) {
        log_printf("[CAL] Site %s %d has no page %d", s->name, id, sub);
        return -1;
    }
    for (int i = from; i < to; i++) {
        // A page that was not saved is skipped without an error, so a return of 0 does not prove
        // that the requested page is in the image.
        if (st[CAL_ST_PAGE_VALID + i] != 1) continue;
        const int r = id == CAL_SITE_VIGNETTE ? load_vignette_page(s, st, i) : load_fpn_page(s, i);
        if (r < 0) return -1;
    }
    return 0;
}

extern "C" int calib_load(int id, int sub)
{
    cal_site *s = calib_get_site(id);
    if (!s || !s->dram_shadow) return -1;
    // Only the paged form uses sub. A vignette or FPN site saved whole takes the path below, like
    // the other sites.
    if (status_word(id) == CAL_STATUS_PAGED && paged(id)) return calib_load_pages(id, sub);
    if (!object_fits(id, s->size)) {
        log_printf("[CAL] NVD size mismatch, load fail");
        return -1;
    }
    if (nvd_load(CAL_NVD_ID, id, s->dram_shadow, s->size) < 0) {
        log_printf("[CAL] Site %s %d load fail, size=%d", s->name, id, int(s->size));
        return -1;
    }
    log_printf("[CAL] Site %s %d load success, size=%d", s->name, id, int(s->size));
    return 0;
}

extern "C" int calib_reset(int id)
{
    cal_site *s = calib_get_site(id);
    if (!s || !s->dram_shadow) return -1;
    memset(s->dram_shadow, 0, s->size);
    UB *st = calib_get_status(id);
    if (st) memset(st, 0, CAL_STATUS_SIZE);
    // Calls nvd_save directly because calib_save refuses a stored object of a different size,
    // which is the very case in which init_step_load resets STATUS. For other sites the cleared
    // record stays in memory until STATUS is saved.
    if (nvd_save(CAL_NVD_ID, id, s->dram_shadow, s->size) < 0) {
        log_printf("[CAL] Reset site %s %d fail", s->name, id);
        return -1;
    }
    log_printf("[CAL] Reset site %s %d success", s->name, id);
    return 0;
}

extern "C" int calib_reset_pages(int id)
{
    cal_site *s = calib_get_site(id);
    if (!s) return -1;
    UB *st = calib_get_status(id);
    if (st) memset(st, 0, CAL_STATUS_SIZE);
    const int pages = paged(id) ? page_count(id) : 0;
    // The round with i = -1 erases the object numbered like the site, which for FPN is the header.
    // A site that is not paged has pages = 0 and gets that round only. The image in memory is
    // kept.
    for (int i = -1; i < pages; i++) {
        const int obj = i < 0 ? id : first_page_obj(id) + i;
        if (nvd_erase(CAL_NVD_ID, obj) < 0) {
            log_printf("[CAL] Reset site %s %d fail", s->name, obj);
            return -1;
        }
        log_printf("[CAL] Reset site %s %d success", s->name, obj);
    }
    return 0;
}

extern "C" int calib_is_table_loaded(int id, int n)
{
    int count = 0;
    const UB *f = loaded_flags(id, &count);
    // A site without table files has nothing to wait for and counts as loaded. For the others, an
    // index out of range counts as not loaded.
    if (!f) return 1;
    return n >= 0 && n < count ? f[n] : 0;
}

// Reads tables from the factory file into the same layout in the image, header first. It takes
// count tables starting at first, or in CAL_TBL_MODE_REST all from first to the end of the file.
// Reading no table at all is reported as -1.
extern "C" int calib_load_table_file(cal_site *site, int id, int first, int count, int mode)
{
    const table_file *tf = table_file_of(id);
    int capacity = 0;
    UB *flags = loaded_flags(id, &capacity);
    if (!site || !site->dram_shadow || !tf || !flags) return -1;
    if (mode == CAL_TBL_MODE_APPEND) {
        // Ten tables' room then the file's: no site image holds that.
        log_printf_color(1, "[CAL] Site %s %d cannot append file tables", site->name, id);
        return -1;
    }
    scardmgr_slot_info info{};
    char path[32];
    snprintf(path, sizeof path, "%c:\\%s", scardmgr_get_slot_info(romfs_slot, &info) == 0 ? info.letter : 'z', tf->name);
    ff_file *f = ff_fopen(path, "rb");
    if (!f) {
        log_printf_color(1, "Open file error!");
        return -1;
    }
    UB *dst = site->dram_shadow;
    // The header is read on each call, also when only later tables are wanted, because the table
    // count is in it.
    if (ff_fread(dst, 1, tf->header, f) != tf->header) {
        log_printf_color(1, "Read file error!");
        ff_fclose(f);
        return -1;
    }
    const int c = dst[tf->count_at];
    if (count > c) {
        log_printf_color(1, "Table count %d exceed maximum table number %d", count, c);
        ff_fclose(f);
        return -1;
    }
    // With 3 tables in the file, first = 1 and CAL_TBL_MODE_REST give k = 2, that is tables 1 and
    // 2. If first is at or past the file's count, k becomes 0.
    int k = mode == CAL_TBL_MODE_REST ? c - first : count;
    if (c <= first || k < 0) k = 0;
    // The file's count is not trusted to fit: a range reaching past the site's flag array is
    // refused before any table is read or flag set.
    if (first < 0 || first + k > capacity) {
        log_printf_color(1, "Table count %d exceed maximum table number %d", first + k, capacity);
        ff_fclose(f);
        return -1;
    }
    dst += tf->header;
    // After the header read the file already stands at table 0, so only a later start needs a
    // seek. For the warp file, table 1 begins at 12388 + 8 = 12396.
    if (first != 0) {
        if (ff_fseek(f, int64_t(first) * tf->table + tf->header, 0) < 0) {
            log_printf_color(1, "Read file error!");
            ff_fclose(f);
            return -1;
        }
        dst += UW(first) * tf->table;
    }
    if (k == 0) {
        ff_fclose(f);
        return -1;
    }
    const UW want = UW(k) * tf->table;
    if (ff_fread(dst, 1, want, f) != want) {
        log_printf_color(1, "Read file error!");
        ff_fclose(f);
        return -1;
    }
    // Set only after the complete read, so a short read leaves the tables marked as not loaded
    // even though part of the image has changed.
    for (int i = first; i < first + k; i++) flags[i] = 1;
    ff_fclose(f);
    return 0;
}

extern "C" int calib_upgrade_site(int id)
{
    cal_site *s = calib_get_site(id);
    if (!s) return -1;
    if (!s->enable) {
        log_printf("[CAL] site %d didn't enable", id);
        return 0;
    }
    return run_upgrade(s);
}

// Runs one step of a site: load, post-load, or the init hook for any other step value. A disabled
// site returns 0 without doing anything, so callers can go through all ids.
extern "C" int calib_init_site(int id, int step, int sub)
{
    cal_site *s = calib_get_site(id);
    if (!s) return -1;
    if (!s->enable) {
        log_printf("[CAL] site %d didn't enable", id);
        return 0;
    }
    if (step == CAL_STEP_LOAD) return init_step_load(s, id, sub);
    if (step == CAL_STEP_POST_LOAD) {
        if (source_of(id) == 1) {
            // The result is dropped on purpose of the step: a file holding only table 0 leaves
            // nothing to read and returns -1, which is no failure for the site.
            if (!(id < CAL_BUILTIN_SITES && from_store[id])) calib_load_table_file(s, id, 1, 0, CAL_TBL_MODE_REST);
            return 0;
        }
        log_printf("[CAL] Post load %s %d fail", s->name, id);
        return -1;
    }
    if (s->init && s->init(s) < 0) {
        log_printf("[CAL] Site %s %d init fail", s->name, id);
        return -1;
    }
    log_printf("[CAL] Init site %s %d success", s->name, id);
    return 0;
}

extern "C" int calib_init_all_sites(void)
{
    // Results are ignored, so one failing site does not hold up the rest. Each load looks at the
    // site's status word, which means something only once the STATUS image is in memory.
    for (int id = 0; id < CAL_SITE_MAX; id++) {
        calib_init_site(id, CAL_STEP_LOAD, CAL_SUB_ALL);
        calib_init_site(id, 1, CAL_SUB_ALL);
    }
    return 0;
}

extern "C" int calib_apply_sites(UW stage)
{
    const auto load = [](int id) { calib_init_site(id, CAL_STEP_LOAD, CAL_SUB_ALL); };
    const auto init = [](int id) { calib_init_site(id, 1, CAL_SUB_ALL); };
    // Read before the stage does any work. Stages 1 and 2 can use it, but in stage 0 the STATUS
    // image is loaded further down, so that stage asks for the word again.
    const UW vig = status_word(CAL_SITE_VIGNETTE);
    switch (stage) {
    // STATUS goes first because the loads after it depend on its records. Of a vignette saved in
    // pages only page 0 is read here, enough for the init in stage 1; stage 2 brings the others.
    case 0:
        load(CAL_SITE_STATUS);
        load(CAL_SITE_AF);
        init(CAL_SITE_AF);
        load(CAL_SITE_WARP);
        // The status records have just been loaded.
        if (status_word(CAL_SITE_VIGNETTE) == CAL_STATUS_OK || status_word(CAL_SITE_VIGNETTE) == 0)
            load(CAL_SITE_VIGNETTE);
        else if (status_word(CAL_SITE_VIGNETTE) == CAL_STATUS_PAGED)
            calib_init_site(CAL_SITE_VIGNETTE, CAL_STEP_LOAD, 0);
        load(CAL_SITE_CA);
        break;
    case 1:
        load(CAL_SITE_FPN);
        init(CAL_SITE_FPN);
        init(CAL_SITE_WARP);
        if (vig == CAL_STATUS_PAGED || vig == CAL_STATUS_OK || vig == 0) init(CAL_SITE_VIGNETTE);
        load(CAL_SITE_GYRO);
        init(CAL_SITE_GYRO);
        break;
    case 2: {
        if (vig == CAL_STATUS_PAGED) {
            // Vignette tables 1 to n - 1 are the site's own pages: loaded here, then the site's
            // init hands the whole set over again.
            const UB *st = calib_get_status(CAL_SITE_VIGNETTE);
            // The count comes from the stored record and is limited to the number of pages. With n
            // = 4 the loop loads pages 1, 2 and 3; with n = 1 there is nothing to add and the init
            // is not repeated.
            const int n = st[CAL_ST_VIG_COUNT] > CAL_VIG_TABLES ? CAL_VIG_TABLES : st[CAL_ST_VIG_COUNT];
            for (int i = 1; i < n; i++) calib_init_site(CAL_SITE_VIGNETTE, CAL_STEP_LOAD, i);
            if (n > 1) init(CAL_SITE_VIGNETTE);
        }
        // Adds the file tables from 1 up, when the site's source is the table file and its image
        // did not come from the store.
        calib_init_site(CAL_SITE_WARP, CAL_STEP_POST_LOAD, CAL_SUB_ALL);
        init(CAL_SITE_CA);
        load(CAL_SITE_LENSSHIFT);
        init(CAL_SITE_LENSSHIFT);
        static constexpr int late[] = {CAL_SITE_IRIS,  CAL_SITE_WB,    CAL_SITE_BLC, CAL_SITE_SENSOR_P,
                                       CAL_SITE_AUDIO, CAL_SITE_ISO,  CAL_SITE_FLASH, CAL_SITE_MSHUTTER};
        // Two separate loops, so all of these images have been through their load step before the
        // first init hook runs.
        for (int id : late) load(id);
        for (int id : late) init(id);
        break;
    }
    default: break;
    }
    return 0;
}
