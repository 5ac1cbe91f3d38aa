// The application's image parameters (see app3/app_img_param.h): the registry of named blocks,
// the proxy of the sensor's parameter module, the CC table selection and the files of the
// read-only drive.
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>
#include <system/cmdline.h>
#include <zq4/byteorder.h>
#include <aaa/param_proxy.h>
#include <aaa/sensor.h>

#include "app3/app_img_param.h"
#include "app3/applib.h"

// Connects named parameter blocks from the sensor's proxy with colour tables read from the
// read-only drive. Registration stores the block pointers in the registry, and binding writes the
// addresses of the fixed cc_buf tables into the blocks, so a later colour change only replaces the
// table contents. An effect or scene is turned into a colour index through tables that
// app_param_fill_cc_index must have filled first. The shared state sel remembers both choices, the
// selected video range and the colours already loaded, which saves reading the same files twice.
static_assert(APP_ADJ_CC_TYPE_OFS == PROXY_BLK_CC_TYPE && APP_ADJ_VIDEO_VERSION_OFS == PROXY_BLK_PARAM_VERSION &&
                  APP_IMG_DEF_CC_VIDEO_OFS == PROXY_IMG_CC_VIDEO && APP_IMG_DEF_CC_STILL_OFS == PROXY_IMG_CC_STILL,
              "the application's positions are the sensor module's");

namespace {

constexpr UW SIMG_CC_REG_BUF = 0xb6001143u;   // p2 out: the CC register buffer
constexpr UW SIMG_CC_REG_SET = 0xb6001142u;   // p2 the filled buffer
constexpr UW SIMG_CC_SET = 0xb6001114u;       // (path, {3-D file, word}): the colour correction
constexpr UW VIDEO_PATH = 0;                  // the video pipe's first channel
constexpr UW CC_DEFAULT_TABLE = 1;            // the middle colour temperature's table
constexpr int ROM_SLOT = 25;                  // the read-only file system
constexpr const char *SENSOR_NAME = "ov4689_mipi_zq4";

// The ADJ blocks reach the pipeline through these holders, whose addresses stay the same while
// registration replaces the pointers inside. The registry rows of the ADJ video, still and photo
// types point here from the start.
app_adj_video_holder vin_holder[2];
app_adj_still_holder still_holder;
app_adj_photo_holder photo_holder;
UB photo_mode;

// Rows are found by name and must also match in type; the row with size -1 and a null name ends
// each walk. Names can share a holder, as adj_video_tv_default and adj_video_0 do, and then both
// lead to the same block.
app_param_entry registry[] = {
    {"img_default", APP_PARAM_IMG_DEFAULT, nullptr, 7744},
    {"aaa_default", APP_PARAM_AAA_DEFAULT, nullptr, 16808},
    {"aaa_default_sensor01", APP_PARAM_AAA_SENSOR01, nullptr, 16808},
    {"de_default_video", APP_PARAM_DE_VIDEO, nullptr, 23780},
    {"de_default_still", APP_PARAM_DE_STILL, nullptr, 23780},
    {"de_default_video_multi", APP_PARAM_DE_VIDEO_MULTI, nullptr, 7220},
    {"de_default_still_multi", APP_PARAM_DE_STILL_MULTI, nullptr, 7220},
    {"adj_table_param", APP_PARAM_ADJ_TABLE, nullptr, 536},
    {"adj_still_default", APP_PARAM_ADJ_STILL, &still_holder, 36},
    {"adj_still_idx", APP_PARAM_ADJ_STILL_IDX, nullptr, 80},
    {"adj_video_tv_default", APP_PARAM_ADJ_VIDEO, &vin_holder[0], 8},
    {"adj_video_pc_default", APP_PARAM_ADJ_VIDEO, &vin_holder[1], 8},
    {"adj_photo_default", APP_PARAM_ADJ_PHOTO, &photo_holder, 4},
    {"adj_video_0", APP_PARAM_ADJ_VIDEO, &vin_holder[0], 8},
    {"adj_video_1", APP_PARAM_ADJ_VIDEO, &vin_holder[1], 8},
    {"scene_data_s01", 11, nullptr, 47392},
    {"scene_data_s02", 12, nullptr, 47392},
    {"scene_data_s03", 13, nullptr, 47392},
    {"scene_data_s04", 14, nullptr, 47392},
    {"scene_data_s05", 15, nullptr, 47392},
    {nullptr, 0, nullptr, -1},
};

struct vin_sel {
    UW vin;
    const char *name;
};
// Indexed directly by sel.vin and not searched by the vin field, so each row has to stand at the
// position of its number.
constexpr vin_sel vin_table[2] = {{0, "adj_video_0"}, {1, "adj_video_1"}};

constexpr app_param_sel_state SEL_INIT = {APP_CC_NONE, APP_CC_NONE, 1, APP_CC_NOT_LOADED, APP_CC_NOT_LOADED, {0, 0}};
app_param_sel_state sel = SEL_INIT;

UW scene_cc[APP_SCENES];
UW effect_cc[APP_DE_EFFECTS];
// First index 0 holds the video tables and 1 the still ones. Sensor blocks and the pipeline are
// given addresses inside this array, so it has to stay in place for the life of the program.
UB cc_buf[2][APP_CC_TABLES][APP_CC_TABLE_SIZE] __attribute__((aligned(32)));

// Parameter memory per type; types 1 and 2 have several blocks by sub-index.
constexpr UW mem_subs[APP_PARAM_TYPES] = {1, 2, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
app_mem_rec mem[APP_PARAM_TYPES][9];

// --- proxy forwarders: a slot the sensor did not register answers null ----------------------
void *call(UW slot, UW a = 0, UW b = 0, UW c = 0)
{
    const proxy_getter g = param_proxy_get()->get[slot];
    return g ? g(a, b, c) : nullptr;
}
void *op_adj_table()
{
    if (!param_proxy_get()->get[PROXY_ADJ_TABLE]) {
        log_printf_color(COLOR_RED, "WARNING: This sensor does not register function app_param_gget_adj_table_param");
        return nullptr;
    }
    return call(PROXY_ADJ_TABLE);
}
void *op_aaa_sensor01()
{
    if (!param_proxy_get()->get[PROXY_AAA_PARAM2]) {
        log_printf_color(COLOR_RED, "WARNING: This sensor does not register function app_param_get_aaa_param_sensor01");
        return nullptr;
    }
    return call(PROXY_AAA_PARAM2);
}
// The still blocks: the six of the still holder, and the ones the colour tables are bound into
// (the high-ISO slot by its two modes).
constexpr UW HOLDER_STILL_SLOTS[APP_ADJ_STILL_BLOCKS] = {PROXY_STILL_A, PROXY_STILL_A + 1, PROXY_STILL_A + 2,
                                                         PROXY_STILL_B, PROXY_STILL_B + 1, PROXY_STILL_B + 2};
struct still_op {
    UW slot, mode;
};
constexpr still_op BOUND_STILL[] = {{PROXY_STILL_A, 0}, {PROXY_STILL_A + 1, 0}, {PROXY_STILL_A + 2, 0}, {PROXY_HISO_PARAM, 0},
                                    {PROXY_HISO_PARAM, 1}, {PROXY_STILL_B, 0},    {PROXY_STILL_B + 1, 0}, {PROXY_STILL_B + 2, 0},
                                    {PROXY_STILL_B + 3, 0}};

char rom_drive()
{
    scardmgr_slot_info info{};
    return scardmgr_get_slot_info(ROM_SLOT, &info) == 0 ? info.letter : 'Z';
}

// A file read whole into dst when it holds exactly `size` bytes: 1 read, 0 refused (missing,
// of another size or short), with dst untouched unless the size was right.
int read_exact(const char *path, void *dst, UW size, bool *opened = nullptr)
{
    if (opened) *opened = false;
    ff_stat st{};
    if (ff_fstat(path, &st) != 0) return 0;
    ff_file *f = ff_fopen(path, "r");
    if (!f) return 0;
    if (opened) *opened = true;
    // The size is compared before the read, so a file of the wrong size leaves the old contents in
    // dst. A read that stops short can leave dst partly overwritten, and the result is 0 in both
    // cases.
    const int ok = st.size == size && ff_fread(dst, 1, size, f) == size ? 1 : 0;
    ff_fclose(f);
    return ok;
}

// The five colour entries of an ADJ block (at `entries`) take the video tables (CC type 0) or the
// still ones (1 or 3); any other type binds nulls.
void bind_block(UB *block, UW entries)
{
    if (!block) return;
    const UB type = block[APP_ADJ_CC_TYPE_OFS];
    int which = -1;
    if (type == 0) which = 0;
    else if (type == 1 || type == 3) which = 1;
    else log_printf("unknown type");
    for (UW i = 0; i < APP_CC_TABLES; i++) {
        // A CC type such as 2 still passes through the loop and writes null into all five entries,
        // so no table address from an earlier binding remains in the block.
        const uintptr_t a = which < 0 ? 0 : uintptr_t(cc_buf[which][i]);
        wr_le32(block + entries + i * PROXY_CC_ENTRY_SIZE + PROXY_CC_ENTRY_TABLE, UW(a));
    }
}

// The sensor driver's list of CC files: per colour index five video names, then five still names.
static_assert(SENSOR_CC_FILES == 2 * APP_CC_TABLES, "five video and five still CC tables");
const sensor_cc_table *cc_record(UW color_idx)
{
    // The driver's list ends at a negative colour, and a null list is taken as one without a
    // match.
    const sensor_cc_table *r = sensor_get_cc_table_list();
    for (; r && r->colour >= 0; r++)
        if (UW(r->colour) == color_idx) return r;
    return nullptr;
}

// The five tables of one kind for a colour index; 0 when one was read in full, else -1.
int load_tables(UW still, UW color_idx)
{
    const sensor_cc_table *rec = cc_record(color_idx);
    bool any = false;
    for (UW i = 0; i < APP_CC_TABLES; i++) {
        // Still names follow the five video names, so still table 2 is files[7]. A colour missing
        // from the list gives null names, and the function ends in -1.
        const char *name = rec ? rec->files[(still ? APP_CC_TABLES : 0) + i] : nullptr;
        if (name) {
            char path[80];
            snprintf(path, sizeof path, "%c:\\%s", rom_drive(), name);
            // The read stands to the left of the || on purpose: with any first, the remaining
            // tables would be skipped as soon as one had loaded. A table that fails keeps its old
            // contents, and one success out of five is enough for a result of 0.
            any = read_exact(path, cc_buf[still][i], APP_CC_TABLE_SIZE) == 1 || any;
        }
        if (!any) log_printf("load cc 3D from ROMFS error");
    }
    return any ? 0 : -1;
}

// The video pipe takes the middle colour temperature's table of the colours just loaded (the
// table the image defaults name) as its colour correction; the image pipeline checks it against
// the CC register file.
void send_default_cc()
{
    const UW req[2] = {UW(uintptr_t(cc_buf[0][CC_DEFAULT_TABLE])), 0};
    VQP_sensor_img_cmd(SIMG_CC_SET, VIDEO_PATH, UW(uintptr_t(req)));
}

// Both callers pass the effect's colour first, so it beats the scene's. With no effect colour and
// a scene colour of 7 the result is 7; with neither it is colour 0, so there is always something
// to load.
int choose_color(UW own, UW other)
{
    if (own != APP_CC_NONE) return int(own);
    if (other != APP_CC_NONE) return int(other);
    return 0;
}

}  // namespace

// --- registry --------------------------------------------------------------------------------
extern "C" const app_param_entry *app_param_registry(void) { return registry; }

namespace {
// The registry entry of a name with the type it must have: 0, -1 for none or another type.
int find_typed(const char *name, UW type, app_param_entry **out)
{
    if (out) *out = nullptr;
    if (!name) return -1;
    for (app_param_entry *e = registry; e->size != -1 && e->name; e++) {
        if (strcmp(e->name, name) != 0) continue;
        // The first row with the name decides, and a wrong type ends the search there. A second
        // row of the same name would never be reached.
        if (e->type != type) {
            log_printf("app_param_get: type mismatch");
            return -1;
        }
        if (out) *out = e;
        return 0;
    }
    return -1;
}
}  // namespace

extern "C" int app_param_get(const char *name, UW type, app_param_entry **out) { return find_typed(name, type, out); }

extern "C" int app_param_vin_name(const char **out)
{
    if (sel.vin >= 2) {
        log_printf("cannot find param by vin");
        return -1;
    }
    if (out) *out = vin_table[sel.vin].name;
    return 0;
}

extern "C" int app_param_get_by_vin(app_param_entry **out)
{
    if (out) *out = nullptr;
    if (sel.vin >= 2) {
        log_printf("cannot find param by vin:%d", int(sel.vin));
        return -1;
    }
    return find_typed(vin_table[sel.vin].name, APP_PARAM_ADJ_VIDEO, out);
}

// Any number is stored here. Values of 2 and above are refused later, by app_param_vin_name and
// app_param_get_by_vin.
extern "C" int app_param_select_vin(UW vin)
{
    sel.vin = vin;
    return 0;
}
extern "C" UW app_param_get_vin(void) { return sel.vin; }
// Storing the mode fetches nothing. The photo ADJ block follows at the next registration, and its
// colour tables at the next binding.
extern "C" void app_param_set_photo_mode(UB mode) { photo_mode = mode; }
extern "C" UB app_param_get_photo_mode(void) { return photo_mode; }

// --- proxy ----------------------------------------------------------------------------------
extern "C" int app_param_sensor_select(void)
{
    int r = -1;
    // The sensor's parameters are registered when the command line names no sensor or names this
    // one. With another name the result is -1, and the log line shows whatever name the proxy
    // holds at that moment.
    if (cmdline_get_count("sensor") <= 0 || cmdline_exists("sensor", SENSOR_NAME)) r = sensor_param_proxy_register();
    log_printf("Registered param %s", param_proxy_get()->name);
    return r;
}

// --- registration ----------------------------------------------------------------------------
extern "C" int app_param_register_entry(app_param_entry *e)
{
    if (!e) return -1;
    switch (e->type) {
    case APP_PARAM_IMG_DEFAULT: e->block = call(PROXY_IMG_PARAM, 0); break;
    case APP_PARAM_AAA_DEFAULT: e->block = call(PROXY_AAA_PARAM); break;
    case APP_PARAM_DE_VIDEO_MULTI: e->block = call(PROXY_FIXED_A); break;
    case APP_PARAM_DE_STILL_MULTI: e->block = call(PROXY_FIXED_B); break;
    case APP_PARAM_AAA_SENSOR01: e->block = op_aaa_sensor01(); break;
    case APP_PARAM_ADJ_TABLE: e->block = op_adj_table(); break;
    case APP_PARAM_DE_VIDEO:
    case APP_PARAM_DE_STILL: e->block = call(PROXY_DE_PARAM, e->type, 0); break;
    case 11: case 12: case 13: case 14: case 15: e->block = call(PROXY_SCENE_DATA, e->type - 10, 0); break;
    case APP_PARAM_ADJ_VIDEO: {
        auto *h = static_cast<app_adj_video_holder *>(e->block);
        // The holder's place in vin_holder decides the range, so e->block must already point at
        // one of the two. The proxy learns from vin_loaded whether the range was fetched before: 0
        // the first time, 1 afterwards. As two rows share each holder, the second of them asks
        // with 1 even in the first pass.
        const UW vin = h == &vin_holder[0] ? 0 : 1;
        h->vin = UB(vin);
        h->block = call(PROXY_ADJ_VIDEO, 0, vin, sel.vin_loaded[vin]);
        sel.vin_loaded[vin] = 1;
        UW ver = 0;
        if (h->block) memcpy(&ver, static_cast<UB *>(h->block) + APP_ADJ_VIDEO_VERSION_OFS, 4);
        log_printf("ADJ_PARAM_VIDEO ver[1]:%d", int(ver));
        break;
    }
    case APP_PARAM_ADJ_STILL: {
        auto *h = static_cast<app_adj_still_holder *>(e->block);
        for (int i = 0; i < APP_ADJ_STILL_BLOCKS; i++) h->block[i] = call(HOLDER_STILL_SLOTS[i]);
        break;
    }
    case APP_PARAM_ADJ_PHOTO:
        // The photo block depends on photo_mode as it stands now, which is why app_image_init
        // settles the mode before it registers.
        static_cast<app_adj_photo_holder *>(e->block)->block = call(PROXY_ADJ_PHOTO, 0, UW(photo_mode));
        break;
    default: break;   // 4, 7, 8, 10, 18: no block
    }
    return 0;
}

extern "C" int app_param_register_all(UW)
{
    for (app_param_entry *e = registry; e->size != -1 && e->name; e++) app_param_register_entry(e);
    return 0;
}

extern "C" int app_param_register_all_bind(UW flag)
{
    // Binding writes table addresses into the sensor's blocks, so the blocks are fetched first.
    // app_param_bind_cc asks for the video blocks with the loaded flag at 1, which counts on
    // registration having fetched them.
    app_param_register_all(flag);
    return app_param_bind_cc();
}

extern "C" int app_param_bind_cc(void)
{
    if (UB *def = static_cast<UB *>(call(PROXY_IMG_PARAM, 1))) {
        wr_le32(def + APP_IMG_DEF_CC_VIDEO_OFS, UW(uintptr_t(cc_buf[0][1])));
        wr_le32(def + APP_IMG_DEF_CC_STILL_OFS, UW(uintptr_t(cc_buf[1][1])));
    }
    for (UW i = 0; i < APP_ADJ_PHOTO_BLOCKS; i++)
        bind_block(static_cast<UB *>(call(PROXY_ADJ_PHOTO, i, UW(photo_mode))), PROXY_VIDEO_CC_ENTRY);
    for (UW vin = 0; vin < 2; vin++)
        for (UW i = 0; i < APP_ADJ_VIDEO_BLOCKS; i++)
            bind_block(static_cast<UB *>(call(PROXY_ADJ_VIDEO, i, vin, 1)), PROXY_VIDEO_CC_ENTRY);
    // This list is wider than the still holder: both modes of PROXY_HISO_PARAM and a fourth B slot
    // take the still tables too. The entries start at another offset than in the video and photo
    // blocks.
    for (const still_op &op : BOUND_STILL) bind_block(static_cast<UB *>(call(op.slot, op.mode)), PROXY_STILL_CC_ENTRY);
    return 0;
}

// Scene numbers run on across the five sets, 8 + 8 + 8 + 8 + 6 = 38 in all, so scene 20 is record
// 4 of set 3, both the scene and the record counted from 0. A set without a block still uses up
// its numbers, each with APP_CC_NONE, and the scenes after it keep their places.
extern "C" int app_param_fill_cc_index(void)
{
    constexpr UW per_set[5] = {8, 8, 8, 8, 6};
    UW n = 0;
    for (UW set = 0; set < 5; set++) {
        const UB *blk = static_cast<const UB *>(call(PROXY_SCENE_DATA, set + 1, 0));
        for (UW s = 0; s < per_set[set]; s++, n++)
            scene_cc[n] = blk ? blk[s * APP_SCENE_REC_SIZE + APP_SCENE_REC_CC_OFS] : APP_CC_NONE;
    }
    const UB *de = static_cast<const UB *>(call(PROXY_DE_PARAM, UW(APP_PARAM_DE_VIDEO), 0));
    for (UW e = 0; e < APP_DE_EFFECTS; e++) {
        UH v = APP_CC_NONE;
        if (de) memcpy(&v, de + APP_DE_EFFECT_OFS + e * APP_DE_EFFECT_SIZE + APP_DE_EFFECT_CC_OFS, 2);
        effect_cc[e] = v;
    }
    return 0;
}

// --- memory and files ------------------------------------------------------------------------
extern "C" void *app_param_mem(UW type, UW sub)
{
    if (type >= APP_PARAM_TYPES || sub >= mem_subs[type]) return nullptr;
    app_param_mem_desc *d = static_cast<app_param_mem_desc *>(call(PROXY_NONE, type, sub));
    if (!d) return nullptr;
    // Memory is taken once per type and sub-index, and its address is kept in the sensor's
    // descriptor, so later calls return the same pointer. After a failure ptr is still null, and
    // the next call tries again.
    if (!d->ptr) {
        app_mem_rec &m = mem[type][sub];
        m.size = d->size;
        if (app_sys_mem_get(&m) != 0) {
            log_printf_color(COLOR_RED, "Parameter proxy get common mpl error!");
            return nullptr;
        }
        d->ptr = m.aligned;
    }
    return d->ptr;
}

extern "C" void *app_param_load_file(UW type, const char *name, UW sub, UW index)
{
    // Only the two ADJ types have a block size here. Any other type gets 0 and is refused below,
    // by which time app_param_mem may already have taken its memory.
    const UW block = type == APP_PARAM_ADJ_VIDEO ? APP_ADJ_VIDEO_SIZE : type == APP_PARAM_ADJ_PHOTO ? APP_ADJ_PHOTO_SIZE : 0;
    UB *base = static_cast<UB *>(app_param_mem(type, sub));
    if (!base || !block || !name) return nullptr;
    app_param_mem_desc *d = static_cast<app_param_mem_desc *>(call(PROXY_NONE, type, sub));
    if (!d || uint64_t(index + 1) * block > d->size) return nullptr;   // past the type's memory
    char path[96];
    snprintf(path, sizeof path, "%c:\\%s", rom_drive(), name);
    bool opened = false;
    UB *dst = base + index * block;
    if (read_exact(path, dst, block, &opened) != 1) {
        log_printf(opened ? "Read file error!" : "Open file error!");
        return nullptr;
    }
    return dst;
}

extern "C" int app_param_load_idsp(const app_idsp_entry *table, UW count)
{
    // A null table counts as an empty one and gives 0. The loop stops at the first enabled entry
    // that fails, and the files read before it stay in memory.
    for (UW i = 0; table && i < count; i++) {
        const app_idsp_entry &e = table[i];
        if (!e.enabled) continue;
        // One byte longer than the field, because a path that fills e.path completely has no
        // terminator of its own.
        char path[sizeof e.path + 1];
        memcpy(path, e.path, sizeof e.path);
        path[sizeof e.path] = 0;
        bool opened = false;
        if (read_exact(path, reinterpret_cast<void *>(uintptr_t(e.dst)), e.size, &opened) != 1) {
            log_printf_color(COLOR_RED, opened ? "Error: idsp bin table %s file read error" : "Error: idsp bin table %s file open error",
                             path);
            return -1;
        }
    }
    return 0;
}

extern "C" int app_param_load_cc_reg(void)
{
    UW buf = 0;
    // The buffer comes from the sensor command, so nothing is allocated or freed here. It is
    // handed back through SIMG_CC_REG_SET only once the whole file is in it.
    if (VQP_sensor_img_cmd(SIMG_CC_REG_BUF, 0, UW(uintptr_t(&buf))) < 0 || !buf) return -1;
    char path[32];
    snprintf(path, sizeof path, "%c:\\ZQ4_CC_reg_1_1.bin", rom_drive());
    if (read_exact(path, reinterpret_cast<void *>(uintptr_t(buf)), APP_CC_REG_SIZE) != 1) return -1;
    return VQP_sensor_img_cmd(SIMG_CC_REG_SET, 0, buf);
}

// --- CC selection ----------------------------------------------------------------------------
extern "C" int app_param_load_still_cc(UW color_idx, UW post)
{
    // A result of -1 means either that nothing was needed, with post set or the colour already in
    // place, or that the load failed. still_loaded changes only after a success, so a failed
    // colour is tried again at the next request.
    if (post || color_idx == sel.still_loaded) return -1;
    log_printf("_load_still_color_table ......... color_idx = %d post = %d", int(color_idx), int(post));
    const int r = load_tables(1, color_idx);
    if (r == 0) sel.still_loaded = color_idx;
    return r;
}

extern "C" int app_param_load_video_cc(UW color_idx, UW post)
{
    int r = -1;
    if (!post && color_idx != sel.video_loaded) {
        log_printf("_load_color_table ......... color_idx = %d post = %d", int(color_idx), int(post));
        r = load_tables(0, color_idx);
        if (r == 0) {
            sel.video_loaded = color_idx;
            // Sent only after a fresh load, when the buffer holds the new colour. Asking for the
            // colour already loaded reads no video file and sends nothing.
            send_default_cc();
        }
    }
    // The still tables follow the same colour even when the video part was skipped, since post is
    // passed as 0. The result covers the video tables alone.
    app_param_load_still_cc(color_idx, 0);
    return r;
}

namespace {
int scene_index(UW scene)
{
    // Scene 254 is handled as scene 0. This comes before the range check, which would otherwise
    // refuse it.
    if (scene == 254) scene = 0;
    if (scene > APP_SCENE_MODE_MAX) {
        log_printf("scene_mode %d exceeds max. scene mode", int(scene));
        return -1;
    }
    // Scene 38 lies past the 38 records of the scene sets: it has no table of its own.
    sel.scene_cc = UH(scene < APP_SCENES ? scene_cc[scene] : APP_CC_NONE);
    // The scene's colour is remembered even when the effect's wins here, so it takes over once an
    // effect without a colour is selected.
    const int color = choose_color(sel.effect_cc, sel.scene_cc);
    log_printf("Scene Mode CC table : %d", color);
    return color;
}
}  // namespace

extern "C" int app_param_scene_cc_index(UW scene) { return scene_index(scene); }

extern "C" int app_param_scene_cc(UW scene, UW post, UW also_still)
{
    const int color = scene_index(scene);
    if (color < 0) return -1;
    const int r = app_param_load_video_cc(UW(color), post);
    // app_param_load_video_cc has already tried the still tables, whatever post holds. This call
    // returns at once if that worked and is a second try if it did not.
    if (also_still) app_param_load_still_cc(UW(color), 0);
    return r;
}

extern "C" int app_param_effect_cc(UW effect, UW post, UW also_still)
{
    if (effect >= APP_DE_EFFECTS) {
        log_printf("digital_effect %d exceeds max. digital effect", int(effect));
        return -1;
    }
    // The choice is recorded before any loading and whatever post holds, so later scene calls see
    // this effect even if its files could not be read.
    sel.effect_cc = UH(effect_cc[effect]);
    const int color = choose_color(sel.effect_cc, sel.scene_cc);
    log_printf("Digital Effect CC table : %d", color);
    const int r = app_param_load_video_cc(UW(color), post);
    if (also_still) app_param_load_still_cc(UW(color), 0);
    return r;
}

extern "C" const app_param_sel_state *app_param_sel(void) { return &sel; }
extern "C" UB *app_param_cc_buffer(UW still, UW i) { return still < 2 && i < APP_CC_TABLES ? cc_buf[still][i] : nullptr; }

extern "C" void app_param_reset(void)
{
    sel = SEL_INIT;
    memset(cc_buf, 0, sizeof cc_buf);
    memset(vin_holder, 0, sizeof vin_holder);
    memset(&still_holder, 0, sizeof still_holder);
    memset(&photo_holder, 0, sizeof photo_holder);
    for (UW &v : scene_cc) v = APP_CC_NONE;
    for (UW &v : effect_cc) v = APP_CC_NONE;
    // The ADJ rows keep their pointers because app_param_register_entry writes through them into
    // the holders, which were cleared above. The other rows get new pointers from the proxy. As
    // the proxy is emptied too, the sensor has to register its functions again before the next
    // registration can find any blocks.
    for (app_param_entry *e = registry; e->size != -1 && e->name; e++)
        if (e->type != APP_PARAM_ADJ_VIDEO && e->type != APP_PARAM_ADJ_STILL && e->type != APP_PARAM_ADJ_PHOTO) e->block = nullptr;
    photo_mode = 0;
    param_proxy_clear();
}
