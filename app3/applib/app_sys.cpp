// The application library's common layer: host messages to the application, the system
// middleware commands it needs, storage selection and root set-up, the common memory slots,
// memory dumps and file reads, and the system option bits.
#include <string.h>

#include <arch/hal.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mw/dmf.h>
#include <dmf/dmf_dcf.h>
#include <mwsys/syscmd.h>
#include <storage/ff.h>
#include <storage/fwprog.h>
#include <storage/nftl.h>
#include <storage/scardmgr.h>
#include <zq4/dsp_ucode.h>

#include "app3/app.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"

namespace {

constexpr UW SYS_CMD_1024 = 0xb0001024u;
constexpr UW SYS_CMD_1061 = 0xb0001061u;
constexpr UW SYS_CMD_1062 = 0xb0001062u;
constexpr UW SYS_CMD_1071 = 0xb0001071u;
constexpr UW SYS_CMD_FREE_SPACE = 0xb0001075u;
constexpr UW SYS_CMD_SELECT_STORAGE = 0xb0001083u;
constexpr UW SYS_CMD_GET_STORAGE = 0xb0001084u;
constexpr UW SYS_CMD_1089 = 0xb0001089u;
constexpr UW SYS_CMD_1091 = 0xb0001091u;
constexpr UW SYS_CMD_MEM_CFG = 0xb0001151u;
constexpr UW SYS_CMD_1152 = 0xb0001152u;
constexpr UW MW_SYS_CAPACITY_QUERY = 0xb0001157u;
constexpr UW UNCACHED_ALIAS = 0xc0000000u;

UB sys_opts[4];
UW fwprog_param[2];
ff_file *dump_file;

struct common_slot {
    void *aligned, *raw;
    UW size;
} common_mem[APP_COMMON_MEM_SLOTS];

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The range a dump or a read touches, through the uncached alias; null when it leaves DRAM.
UB *dram_range(UW addr, UW size)
{
    const UW a = addr | UNCACHED_ALIAS;
    if (!dsp_arm_addr_valid(a) || (size && (!dsp_arm_addr_valid(a + size - 1) || a + size - 1 < a))) {
        log_printf("[RiviZoz - Common] address 0x%08x size %u is outside DRAM", static_cast<unsigned>(addr),
                   static_cast<unsigned>(size));
        return nullptr;
    }
    return reinterpret_cast<UB *>(static_cast<uintptr_t>(a));
}

bool card_usable(int slot, scardmgr_status *st)
{
    memset(st, 0, sizeof *st);
    return scardmgr_get_status(slot, st) == 0 && st->present && st->total_sectors && (st->media_flags & 1u);
}

int slot_of(const char *path)
{
    if (!path) return -1;
    const char c = path[0];
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

// Opens a dump or read file by an 8-bit name; a task whose file API runs in wide-character mode
// gets the name widened first, and the failure line says "uc" for it. A name too long for the
// path buffer is refused as an open failure.
ff_file *open_named(const char *name, const char *mode, const char *what)
{
    const bool wide = ff_get_code_mode() == 1;
    ff_file *f = nullptr;
    if (name && strlen(name) < FF_PATH_LEN) {
        if (wide) {
            UH w[FF_PATH_LEN];
            f = ff_fopen(reinterpret_cast<const char *>(ff_widen(w, name)), mode);
        } else {
            f = ff_fopen(name, mode);
        }
    }
    if (!f)
        log_printf("%s error! can't open %s%s", what, wide ? "uc " : "", name ? name : "(null)");
    return f;
}

int write_range(ff_file *f, UW addr, UW size)
{
    if (!size) return 0;
    const UB *p = dram_range(addr, size);
    if (!p) return -1;
    return ff_fwrite(p, 1, size, f) == size ? 0 : -1;
}

}  // namespace

extern "C" int app_sys_snd_msg(UW msg, UW p1, UW p2)
{
    mq_msg m;
    memset(&m, 0, sizeof m);
    m.version = MQ_MSG_VERSION;
    m.param_size = 8;
    m.blk_pri = 0x10;
    m.msg_id = msg;
    m.param[0] = p1;
    m.param[1] = p2;
    return app_msgq_send(&m);
}

extern "C" int app_sys_opts_init(void)
{
    memset(sys_opts, 0, sizeof sys_opts);
    sys_opts[0] = 0xfd;
    return 0;
}
extern "C" int app_sys_opt_bit(int bit) { return bit >= 0 && bit <= 5 ? (sys_opts[0] >> bit) & 1 : 0; }
extern "C" int app_sys_opt_field(void) { return sys_opts[0] >> 6; }
extern "C" int app_sys_opt_osd(void) { return sys_opts[2]; }

extern "C" int app_sys_cmd_1061(UW v) { return VQP_system_cmd(SYS_CMD_1061, v, 0); }
extern "C" int app_sys_cmd_1062(UW v) { return VQP_system_cmd(SYS_CMD_1062, v, 0); }
extern "C" int app_sys_cmd_1091(UW v) { return VQP_system_cmd(SYS_CMD_1091, v, 0); }
extern "C" int app_sys_cmd_1071(UW a, UW b) { return VQP_system_cmd(SYS_CMD_1071, a, b); }
extern "C" int app_sys_cmd_1152(void) { return VQP_system_cmd(SYS_CMD_1152, 0, 0); }
extern "C" int app_sys_cmd_1024(UW a, UW b) { return VQP_system_cmd(SYS_CMD_1024, a, b); }
extern "C" int app_sys_cmd_1089(void) { return VQP_system_cmd(SYS_CMD_1089, 0, 0); }

extern "C" int app_sys_sync_all(void)
{
    static const int slots[] = {3, 4, 1, 2, 0, 11};
    for (int slot : slots) {
        scardmgr_status st;
        memset(&st, 0, sizeof st);
        if (scardmgr_get_status(slot, &st) == 0 && st.present)
            ff_sync(static_cast<char>('A' + slot), 0);
    }
    return 0;
}

extern "C" int app_sys_prepare_power_off(void)
{
    // What the translation layer holds reaches the chip; it stays usable in case the power
    // stays on.
    if (nftl_api_is_initialized(0))
        nftl_api_commit(0);
    app_sys_sync_all();
    dly_tsk(100);
    return 0;
}

extern "C" int app_sys_reboot(void)
{
    app_sys_sync_all();
    dly_tsk(100);
    hal_reset_chip();
    return 0;
}

extern "C" int app_sys_set_fwprog_param_a(UW v) { fwprog_param[0] = v; return 0; }
extern "C" int app_sys_set_fwprog_param_b(UW v) { fwprog_param[1] = v; return 0; }

namespace {
struct {
    app_program_stage_fn stage;
    app_program_percent_fn percent;
    UW images, done, last;
} program_cbs;
// Each image reports its own percentage from 0 up: a new image begins where the figure falls
// back or the last one had ended.
void program_progress(UW pct, void *)
{
    if (program_cbs.done == 0 || pct < program_cbs.last || program_cbs.last == 100) {
        program_cbs.done++;
        const UW left = program_cbs.images + 2 > program_cbs.done ? program_cbs.images + 2 - program_cbs.done : 2;
        if (program_cbs.stage) program_cbs.stage(left);
    }
    program_cbs.last = pct;
    if (program_cbs.percent) program_cbs.percent(pct);
}
}  // namespace

// The programming layer checks the whole file (header, model, every image's CRC and length)
// before it erases anything, so a bad file leaves the flash as it was.
extern "C" int app_sys_program_file(const char *path, UW mode)
{
    ff_stat st;
    if (!path || ff_fstat(path, &st) != 0) {
        log_printf("[RiviZoz - Common] firmware file %s not found", path ? path : "(null)");
        return -1;
    }
    if (!program_cbs.stage && !program_cbs.percent) return flprog_program_file(path, mode == 1 ? 0 : 0x0c, nullptr, nullptr);
    // The stages: one per image the file holds, and the tables written after them.
    program_cbs.images = 0;
    if (ff_file *f = ff_fopen(path, "rb")) {
        static UB head[FW_HEADER_SIZE];
        fw_header h;
        UW sizes[PART_FW_MAX] = {};
        if (ff_fread(head, 1, FW_HEADER_SIZE, f) == FW_HEADER_SIZE && fw_header_parse(head, &h) == 0 &&
            flprog_find_images(&h, sizes) >= 0)
            for (int i = 0; i < PART_FW_MAX; i++)
                if (sizes[i] && i != PART_PTB) program_cbs.images++;
        ff_fclose(f);
    }
    program_cbs.done = 0;
    program_cbs.last = 0;
    const int r = flprog_program_file(path, mode == 1 ? 0 : 0x0c, program_progress, nullptr);
    if (program_cbs.stage) program_cbs.stage(1);
    return r;
}

extern "C" void app_sys_set_program_callbacks(app_program_stage_fn stage, app_program_percent_fn percent)
{
    program_cbs.stage = stage;
    program_cbs.percent = percent;
}

extern "C" int app_sys_mem_get(app_mem_rec *m)
{
    if (!m || m->size == 0)
        return -1;
    return get_mpl_align_buf_heap(&m->aligned, &m->raw, m->size, 32, 1) == 0 && m->aligned ? 0 : -1;
}

extern "C" int app_sys_mem_release(app_mem_rec *m)
{
    if (!m) return -1;
    void *p = m->raw ? m->raw : m->aligned;
    if (!p) return -1;
    const int r = rel_mpl_align_buf_heap(p, 1);
    if (r == 0) m->raw = m->aligned = nullptr;
    return r;
}

extern "C" int app_sys_select_storage(int slot)
{
    INT s = slot;
    return VQP_system_cmd(SYS_CMD_SELECT_STORAGE, addr_of(&s), 0);
}

extern "C" int app_sys_get_storage(void) { return VQP_system_cmd(SYS_CMD_GET_STORAGE, 0, 0); }

extern "C" int app_sys_set_root(const char *path)
{
    const int slot = slot_of(path);
    scardmgr_status st;
    if (slot < 0 || !card_usable(slot, &st)) {
        app_sys_select_storage(-1);
        return 0;
    }
    if (ff_chdir(path) != 0)
        return -1;
    ff_set_write_mode(path[0], 0x80);
    app_sys_select_storage(slot);
    const int selected = app_sys_get_storage();
    UW id_param[2] = {static_cast<UW>(selected), 0};
    // The refresh takes the path itself as its parameter.
    int r = 0;
    if (mw_dmf_cmd(MW_DMF_REFRESH, id_param, reinterpret_cast<uint32_t *>(const_cast<char *>(path))) < 0)
        r = -2;
    app_card_set_size(static_cast<UW>(static_cast<uint64_t>(st.total_sectors) * st.sector_size / 1000000u));
    return r;
}

extern "C" UW app_sys_get_card_kb(const char *path)
{
    const int slot = slot_of(path);
    scardmgr_status st;
    if (slot < 0 || !card_usable(slot, &st))
        return 0;
    ff_devinfo inf;
    memset(&inf, 0, sizeof inf);
    if (ff_getdev(path[0], &inf) != 0)
        return 0;
    return static_cast<UW>(inf.total_clusters * inf.spc * inf.bps / 1024u);
}

extern "C" int app_sys_cmd_1075(const char *path)
{
    const int slot = slot_of(path);
    scardmgr_status st;
    if (slot < 0 || !card_usable(slot, &st))
        return 0;
    return VQP_system_cmd(SYS_CMD_FREE_SPACE, static_cast<UB>(path[0]), 0);
}

extern "C" int app_sys_apply_mem_cfg(const void *cfg)
{
    if (!cfg) return -1;
    sys_opts[2] = static_cast<const UB *>(cfg)[APP_MEM_CFG_OSD_OPTION];
    return VQP_system_cmd(SYS_CMD_MEM_CFG, addr_of(cfg), 0);
}

extern "C" int app_sys_query_capacity(UW kind)
{
    UW q[2] = {kind, 0};
    const int r = VQP_system_cmd(MW_SYS_CAPACITY_QUERY, addr_of(q), 0);
    if (r < 0) {
        log_printf("[RiviZoz - Common] MW_SYS_CAPACITY_QUERY error: %d", r);
        return 0;
    }
    return static_cast<int>(q[1]);
}

extern "C" void *app_sys_get_common_mem(UW slot, UW size)
{
    if (slot >= APP_COMMON_MEM_SLOTS)
        return nullptr;
    common_slot &s = common_mem[slot];
    if (s.raw) {
        if (size <= s.size)
            return s.aligned;
        if (rel_mpl_align_buf_heap(s.raw, 1) != 0) {
            log_printf_color(1, "Common memory %d release failed!", static_cast<int>(slot));
            return nullptr;
        }
        s = common_slot{};
    }
    if (size == 0 || get_mpl_align_buf_heap(&s.aligned, &s.raw, size, 32, 1) != 0 || !s.aligned) {
        log_printf_color(1, "Common memory %d allocation failed! (size = %d)", static_cast<int>(slot), static_cast<int>(size));
        s = common_slot{};
        return nullptr;
    }
    s.size = size;
    return s.aligned;
}

extern "C" int app_sys_memory_dump_start(const char *name, UW addr, UW size)
{
    if (dump_file) {
        log_printf("app_sys_memory_dump error! a dump is under way");
        return -1;
    }
    ff_file *f = open_named(name, "w", "app_sys_memory_dump");
    if (!f) return -1;
    dump_file = f;
    return write_range(f, addr, size);
}

extern "C" int app_sys_memory_dump_end(UW addr, UW size)
{
    if (!dump_file) return 0;
    write_range(dump_file, addr, size);
    ff_fsync(dump_file);
    ff_fclose(dump_file);
    dump_file = nullptr;
    return 0;
}

extern "C" int app_sys_memory_dump(const char *name, UW addr, UW size)
{
    ff_file *f = open_named(name, "w", "app_sys_memory_dump");
    if (!f) return -1;
    const int r = write_range(f, addr, size);
    ff_fsync(f);
    ff_fclose(f);
    return r;
}

// Reads at most `size` bytes (the destination buffer's size), and never past DRAM.
extern "C" int app_sys_file_read(const char *name, UW addr, UW size)
{
    UB *dst = dram_range(addr, size);
    if (!dst) return -1;
    ff_file *f = open_named(name, "r", "app_sys_file_read");
    if (!f) return -1;
    ff_fseek(f, 0, 0);
    if (size) ff_fread(dst, 1, size, f);
    ff_fclose(f);
    return 0;
}

extern "C" int app_sys_shell_inject(const char *text) { return shell_type_command(text); }
