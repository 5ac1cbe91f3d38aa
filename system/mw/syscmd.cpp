// The system command entry: memory-pool buffers, DSP and IAV waits, task statistics, strings,
// the active storage slot, registry and role commands, the resource manager's operating points,
// listeners, posting and a few stored words, and the commands served by the clock, file, DMA,
// firmware-programming and event-pool services registered at start-up. Codes that are not
// served answer 0.
#include <string.h>

#include <core/heap.h>
#include <core/hooks.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <display/display.h>
#include <image/image.h>
#include <mwsys/dsp_ops.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <mwsys/syscmd.h>
#include <system/services.h>

namespace {

struct sys_rec {
    void *callback[MW_SYS_CALLBACKS];
    UW dsp_info;
    UW word;
    uint64_t dsp_time;
    UW shell_cb;
    UW active_slot;
};
sys_rec sys;
mw_sys_services svc;

template <class T>
T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

// A command whose service is missing says so and fails.
int missing(const char *what)
{
    log_printf("No %s was registered.", what);
    return -1;
}

template <class... A, class... B>
int call(int (*fn)(A...), const char *what, B... args)
{
    return fn ? fn(args...) : missing(what);
}

template <class... A, class... B>
int call_uw(UW (*fn)(A...), const char *what, B... args)
{
    return fn ? static_cast<int>(fn(args...)) : missing(what);
}

// MW_SYS_OPEN_FILE_SIZE: the size of an open file, by the 64-bit rule of mw_file_size_result.
int open_file_size(UW file, UW out)
{
    if (!svc.file_size)
        return missing("file API");
    uint64_t size = 0;
    if (svc.file_size(ptr<void>(file), &size) != 0)
        size = 0;
    return mw_file_size_result(size, ptr<uint64_t>(out));
}

// MW_SYS_WAIT_*: waits for the DSP's VOUT, VDSP or capture interrupts (MW_SYS_WAIT_OF_MODE: the
// one of the running mode).
int dsp_wait_cmd(UW cmd, UW p1, UW p2)
{
    const mw_dsp_ops *dsp = mw_dsp_driver();
    if (!dsp)
        return -1;
    const int count = static_cast<int>(p1);
    switch (cmd) {
    case MW_SYS_WAIT_VOUT:
    case MW_SYS_WAIT_VOUT_1: return dsp->wait_vout(1, count, static_cast<int>(p2));
    case MW_SYS_WAIT_VOUT_0: return dsp->wait_vout(0, count, static_cast<int>(p2));
    case MW_SYS_WAIT_VDSP: return dsp->wait_vdsp(count, static_cast<TMO>(p2));
    case MW_SYS_WAIT_OF_MODE:
        switch (dsp->operation_mode()) {
        case MW_DSP_MODE_ENCODE: return dsp->wait_vcap(count, static_cast<TMO>(p2));
        case MW_DSP_MODE_DECODE: return dsp->wait_vdsp(count, static_cast<TMO>(p2));
        default: return -1;
        }
    default: return dsp->wait_vcap(count, static_cast<TMO>(p2));   // MW_SYS_WAIT_VCAP, MW_SYS_WAIT_VCAP_2
    }
}

// MW_SYS_CHIP_ID: the chip; MW_SYS_DSP_MEM_CALC / MW_SYS_DSP_MEM_BUF_NUM: the capture-memory
// calculators; MW_SYS_DSP_BUF_INFO / MW_SYS_PJPEG_BUF_INFO: the DSP buffer and the picture-JPEG
// buffer (start and size, either pointer may be NULL).
int dsp_info_cmd(UW cmd, UW p1, UW p2)
{
    const mw_dsp_ops *dsp = mw_dsp_driver();
    if (!dsp)
        return -1;
    switch (cmd) {
    case MW_SYS_CHIP_ID: return dsp->chip_id();
    case MW_SYS_DSP_MEM_CALC: return dsp->mem_calc(p1, ptr<dsp_mem_calc_rec>(p2));
    case MW_SYS_DSP_BUF_INFO:
    case MW_SYS_PJPEG_BUF_INFO: {
        void (*info)(UW *, UW *) = cmd == MW_SYS_DSP_BUF_INFO ? dsp->dsp_buf_info : dsp->pjpeg_buf_info;
        if (!info)
            return -1;
        info(ptr<UW>(p1), ptr<UW>(p2));
        return 0;
    }
    default: return dsp->mem_calc_buf_num(p1, ptr<dsp_mem_calc_rec>(p2));
    }
}

// MW_SYS_DSP_CAPACITY: the chip grade's verdict on the mode in the low byte of p1[0], stored in
// p1[1] and returned.
int dsp_capacity_cmd(UW p1)
{
    UW *q = ptr<UW>(p1);
    if (!q)
        return -1;
    const mw_dsp_ops *dsp = mw_dsp_driver();
    if (!dsp || !dsp->capacity_check)
        return -1;
    const int verdict = dsp->capacity_check(q[0] & 0xffu);
    q[1] = static_cast<UW>(verdict);
    return verdict;
}

int dma_copy_cmd(UW cmd, UW args)
{
    if (!args)
        return -1;
    return call(svc.dma_copy[cmd - MW_SYS_DMA_COPY_3], "DMA copy", ptr<const UW>(args));
}


// The pool of an aligned-buffer command, 0 for a code that names none.
ID pool_of(UW sel)
{
    switch (sel) {
    case 1: return 2;
    case 2: return 3;
    case 0xffff: return 8;
    default: return 0;
    }
}

int aligned_get(UW sel, UW *rec)
{
    const ID pool = pool_of(sel);
    if (!pool || !rec)
        return -1;
    if (rec[1] == 0xffffffffu) {
        log_printf("VQP_system_cmd() : no longer support MW_NONALIGNMENT!!");
        return -1;
    }
    void *aligned = nullptr, *raw = nullptr;
    const int r = get_mpl_align_buf(&aligned, &raw, rec[2], 32, pool);
    if (r == 0) {
        rec[0] = static_cast<UW>(reinterpret_cast<uintptr_t>(aligned));
        rec[1] = static_cast<UW>(reinterpret_cast<uintptr_t>(raw));
    }
    return r;
}

int largest_free(UW sel)
{
    const ID pool = pool_of(sel);
    T_RMPL r{};
    if (!pool || ref_mpl(pool, &r) != E_OK)
        return -1;
    return static_cast<int>(r.fblksz);
}

int role_cmd(int role, UW p1, UW p2)
{
    return mw_role_register(role, ptr<const mw_component_ops>(p1), ptr<int>(p2));
}

}  // namespace

extern "C" int mw_register_sys_callback(UW id, void *fn)
{
    if (id < 101 || id > 103) {
        log_printf("mw_register_sys_callback: Invalid ID (%d)", static_cast<int>(id));
        return -1;
    }
    sys.callback[id - 101] = fn;
    return 0;
}

extern "C" void *mw_get_sys_callback(UW id)
{
    return id >= 101 && id <= 103 ? sys.callback[id - 101] : nullptr;
}

extern "C" UW mw_sys_active_slot(void) { return sys.active_slot; }

extern "C" void mw_sys_register_services(const mw_sys_services *services)
{
    svc = services ? *services : mw_sys_services{};
}

extern "C" int mw_dump_dsp_log(void)
{
    log_printf("mw_dump_dsp_log: No DSP driver log was registered.");
    return -1;
}

extern "C" int mw_sys_set_blend_buf(const mw_blend_desc *d)
{
    if (!d)
        return -1;
    disp_default_img rec{};
    rec.addr = d->addr;
    rec.addr2 = d->addr2;
    rec.size[0] = d->size[0];
    rec.size[1] = d->size[1];
    rec.size[2] = d->size[2];
    rec.slot = d->slot;
    rec.enable = d->enable;
    disp_vout_set_default_img(&rec);
    return 0;
}

extern "C" int mw_sys_res_default(void)
{
    mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE, 0xffffffffu);
    mw_resource_func(MW_RESOURCE_BOOT_DSP, 2, 0);
    mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE, 0);
    return 0;
}

extern "C" int mw_sys_memory_dump(const char *path, UW address, UW size)
{
    const UW start = address | 0xc0000000u;
    // Only what the memory map holds may be dumped: the DRAM from its base for its total size.
    const UW total = mem_map_virtual.total;
    if (!path || size == 0 || start - 0xc0000000u >= total || size > total - (start - 0xc0000000u)) {
        log_printf("mw_sys_memory_dump error! range 0x%x+0x%x is outside the memory map",
                   static_cast<unsigned>(start), static_cast<unsigned>(size));
        return -1;
    }
    const core_file_ops *fs = core_file_api();
    ff_file *f = fs ? fs->open(path, "w") : nullptr;
    if (!f) {
        log_printf("mw_sys_memory_dump error! can't open %s", path);
        return -1;
    }
    const UW n = fs->write(ptr<const void>(start), 1, size, f);
    fs->close(f);
    return n == size ? 0 : -1;
}

extern "C" UW mw_clink_entries(UW total_clusters, UW bytes_per_sector, UW sectors_per_cluster,
                               UW cluster_bytes, UW n)
{
    if (cluster_bytes == 0)
        return 0;
    const uint64_t kb = ((static_cast<uint64_t>(total_clusters) * bytes_per_sector) >> 10) * sectors_per_cluster;
    uint64_t units = kb >> 2;
    if (units > 1048576u)
        units = 1048576u;
    // units x 4 KB of volume, one entry per cluster: in bytes, so that 512-byte clusters count.
    const uint64_t entries = units * 4096u / cluster_bytes;
    return static_cast<UW>(entries / (static_cast<uint64_t>(n) + 1));
}

extern "C" int mw_file_size_result(uint64_t size, uint64_t *out)
{
    if (size == 0)
        return 0;
    if (out)
        *out = size;
    return size > 0x7fffffffu ? 1 : static_cast<int>(size);
}

extern "C" int VQP_system_cmd(UW cmd, UW p1, UW p2)
{
    const int role = mw_role_of_cmd(cmd);
    if (role >= 0)
        return role_cmd(role, p1, p2);
    switch (cmd) {
    case MW_SYS_SET_SHELL_CB:
        sys.shell_cb = p1;
        return 0;
    case MW_SYS_CLEAR_WORD:
        if (p1)
            *ptr<UW>(p1) = 0;
        return 0;
    case MW_SYS_ALIGNED_GET: return aligned_get(p1, ptr<UW>(p2));
    case MW_SYS_ALIGNED_RELEASE: return pool_of(p1) ? rel_mpl_align_buf(ptr<void>(p2), pool_of(p1)) : -1;
    case MW_SYS_POOL_LARGEST_FREE: return largest_free(p1);
    case MW_SYS_WAIT_VOUT:
    case MW_SYS_WAIT_VDSP:
    case MW_SYS_WAIT_VCAP:
    case MW_SYS_WAIT_OF_MODE:
    case MW_SYS_WAIT_VOUT_1:
    case MW_SYS_WAIT_VOUT_0:
    case MW_SYS_WAIT_VCAP_2: return dsp_wait_cmd(cmd, p1, p2);
    case MW_SYS_TASK_STAT_SHOW: return task_stat_print();
    case MW_SYS_TASK_STAT_RESET:
        task_stat_reset();
        return 0;
    case MW_SYS_RES_DUPLEX: return mw_res_duplex(p1);
    case MW_SYS_RES_DEFAULT_PLAYBACK: return mw_res_default_playback();
    case MW_SYS_RES_SET_CFG: return mw_res_set_cfg(ptr<const void>(p1));
    case MW_SYS_RES_GET_CFG:
        if (!p1)
            return -1;
        memcpy(ptr<void>(p1), mw_res_get_cfg(1), MW_RES_CFG_SIZE);
        return 0;
    case MW_SYS_DATE_GET: return call(svc.date_get, "real-time clock", ptr<void>(p1));
    case MW_SYS_DATE_SET: return call(svc.date_set, "real-time clock", ptr<const void>(p1));
    case MW_SYS_CLUSTER_SIZE: return call(svc.cluster_size, "file utility", static_cast<char>(p1 & 0xff));
    case MW_SYS_TOTAL_KB: return call_uw(svc.total_kb, "file utility", static_cast<char>(p1 & 0xff));
    case MW_SYS_FREE_KB: return call_uw(svc.free_kb, "file utility", static_cast<char>(p1 & 0xff));
    case MW_SYS_CLINK_ENABLE: return call(svc.enable_clink, "file API", ptr<void>(p1), p2);
    case MW_SYS_CLINK_DISABLE: return p1 ? call(svc.disable_clink, "file API", ptr<void>(p1)) : 0;
    case MW_SYS_OPEN_FILE_SIZE: return open_file_size(p1, p2);
    case MW_SYS_FSI_SYNC: return call(svc.fsi_sync, "file API", p1);
    case MW_SYS_DMA_COPY_3:
    case MW_SYS_DMA_COPY_4:
    case MW_SYS_DMA_COPY_5:
    case MW_SYS_DMA_COPY_6:
    case MW_SYS_DMA_COPY_6B: return dma_copy_cmd(cmd, p1);
    case MW_SYS_DUMP_DSP_LOG: return mw_dump_dsp_log();
    case MW_SYS_FW_PROGRAM: return call(svc.fw_program, "firmware programmer", ptr<const char>(p1), p2);
    case MW_SYS_EVT_ALLOC: return call(svc.evt_alloc, "event pool", static_cast<int>(p1));
    case MW_SYS_EVT_ALLOC_CLEAR: return call(svc.evt_alloc, "event pool", 1);
    case MW_SYS_EVT_FREE: return call(svc.evt_free, "event pool", p1);
    case MW_SYS_EVT_WAIT: return call(svc.evt_wait, "event pool", p1);
    case MW_SYS_EVT_POLL: return call(svc.evt_poll, "event pool", p1);
    case MW_SYS_EVT_SET: return call(svc.evt_set, "event pool", p1);
    case MW_SYS_STR_CASECMP: {
        const int c = str_casecmp(ptr<const char>(p1), ptr<const char>(p2));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case MW_SYS_ACTIVE_SLOT_SET:
        if (p1) {
            sys.active_slot = *ptr<UW>(p1);
            if (svc.active_slot_set)
                svc.active_slot_set(static_cast<int>(sys.active_slot));
        }
        return 0;
    case MW_SYS_ACTIVE_SLOT_GET: return static_cast<int>(sys.active_slot);
    case MW_SYS_DSP_HALT: {
        const mw_dsp_ops *dsp = mw_dsp_driver();
        if (!dsp)
            return -1;
        dsp->halt_hw();
        return 0;
    }
    case MW_SYS_IMG_ROTATE_INIT:
        img_rotate_cfg_init(p1);
        return 0;
    case MW_SYS_MSG_LISTENER_ADD: return mw_msgmgr_register_listener(ptr<const mw_msgmgr_listener_desc>(p1));
    case MW_SYS_CHIP_ID:
    case MW_SYS_DSP_MEM_CALC:
    case MW_SYS_DSP_MEM_BUF_NUM:
    case MW_SYS_DSP_BUF_INFO:
    case MW_SYS_PJPEG_BUF_INFO: return dsp_info_cmd(cmd, p1, p2);
    case MW_SYS_DSP_CAPACITY: return dsp_capacity_cmd(p1);
    case MW_SYS_MODULE_LOCK: return mw_module_lock(p1);
    case MW_SYS_MODULE_UNLOCK: return mw_module_unlock(p1);
    case MW_SYS_MODULE_SET: return mw_module_set(p1, ptr<const UW>(p2));
    case MW_SYS_MODULE_GET: return mw_module_get(p1, ptr<const UW>(p2));
    case MW_SYS_MODULE_STATUS: return mw_module_status(p1, p2);
    case MW_SYS_MODULE_REGISTER: return mw_module_register(ptr<const mw_component_ops>(p1), ptr<int>(p2));
    case MW_SYS_DSP_INFO_SET:
        sys.dsp_info = p1;
        return 0;
    case MW_SYS_BLEND_BUF_SET: return mw_sys_set_blend_buf(ptr<const mw_blend_desc>(p1));
    case MW_SYS_DUPLEX:
        log_printf("This chip does not support Duplex.");
        return 0;
    case MW_SYS_MSG_POST: return mw_msgmgr_post(p1, 0, 0);
    case MW_SYS_RES_DEFAULT: return mw_sys_res_default();
    case MW_SYS_WORD_SET:
        sys.word = p1;
        return 0;
    case MW_SYS_WORD_GET: return static_cast<int>(sys.word);
    case MW_SYS_CALLBACK_REGISTER: return mw_register_sys_callback(p1, ptr<void>(p2));
    default:
        return 0;
    }
}
