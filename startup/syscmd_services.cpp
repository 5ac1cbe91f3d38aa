// The services behind the middleware system commands that live above the middleware layer: the
// real-time clock, the file API and file utilities (drive sizes, cluster links, file sizes, the
// FS-info sync), the DMA copies, the firmware programmer and the event-bit pool. The start-up
// hands them to the command entry (mw_sys_register_services) once the Message Manager is up,
// together with the DSP driver's entries for the resource manager and the commands
// (mw_dsp_register).

#include <core/heap.h>
#include <core/print.h>
#include <dsp/boot.h>
#include <dsp/dsp.h>
#include <dsp/mem_budget.h>
#include <mwsys/dsp_ops.h>
#include <mwsys/syscmd.h>
#include <peripheral/dma.h>
#include <peripheral/evtpool.h>
#include <peripheral/rtc.h>
#include <storage/ff.h>
#include <storage/fsutil.h>
#include <storage/fwprog.h>
#include <storage/mwfio.h>
#include <storage/scardmgr.h>
#include <system/syscmd_services.h>

namespace {

// ---- real-time clock ----

// The date a clock that lost its time starts from.
constexpr rtc_tm clock_default = {0, 0, 0, 1, 0, 2007, 0, 0, 0};

int date_get(void *rec)
{
    rtc_tm *tm = static_cast<rtc_tm *>(rec);
    if (!tm)
        return -1;
    if (rtc_is_valid() && rtc_get_tm(tm) == 0)
        return 0;
    *tm = clock_default;
    rtc_set_tm(tm);
    return -1;
}

int date_set(const void *rec) { return rec ? rtc_set_tm(static_cast<const rtc_tm *>(rec)) : -1; }

// ---- the DSP driver ----

static_assert(MW_DSP_MODE_ENCODE == DSP_MODE_ENCODE && MW_DSP_MODE_DECODE == DSP_MODE_DECODE &&
                  MW_DSP_MODE_VOUT_ONLY == DSP_MODE_VOUT_ONLY && MW_DSP_MODE_UNKNOWN == DSP_MODE_UNKNOWN,
              "the middleware numbers the DSP's modes as its driver does");

constexpr mw_dsp_ops dsp_driver = {
    .operation_mode = get_dsp_operation_mode,
    .boot = boot_dsp,
    .voutonly_boot = dsp_voutonly_boot,
    .change_mode = change_dsp_mode,
    .reboot = dsp_reboot,
    .check_hang = chk_dsp_hang,
    .suspend = dsp_suspend,
    .halt_hw = dsp_halt_hw,
    .set_video_timer = set_video_timer_mode,
    .set_playback = ds_set_operating_playback_mode,
    .chip_id = dsp_get_chip_id,
    .mem_calc = dsp_mem_calc,
    .mem_calc_buf_num = dsp_mem_calc_buf_num,
    .wait_vout = iav_wait_vout,
    .wait_vdsp = iav_wait_vdsp,
    .wait_vcap = iav_wait_vcap,
    .dsp_buf_info = get_dsp_buf_info,
    .pjpeg_buf_info = get_pjpeg_buf_info,
    .capacity_check = dsp_capacity_check,
};

// ---- cluster links ----

// Memory pool 8 by its index in the system pool table (the pool of bit-stream buffers and large
// copy buffers), not the kernel's pool ID 8, which the audio layer's pools may hold.
ID clink_pool() { return mpl_get_id(MPL_IDX_BITS_FIFO); }
constexpr int CLINK_ENTRIES = 5;

struct clink_entry {
    void *aligned;
    void *raw;
    ff_file *file;
};
clink_entry clinks[CLINK_ENTRIES];

char active_drive() { return static_cast<char>('A' + mw_sys_active_slot()); }

UW pool_free_size(ID pool)
{
    T_RMPL r{};
    return ref_mpl(pool, &r) == E_OK ? static_cast<UW>(r.fmplsz) : 0;
}

int link_free(ff_file *f, clink_entry &e)
{
    (void)ff_fsetclstlink(f, 0, nullptr);
    rel_mpl_align_buf(e.raw, clink_pool());
    e = clink_entry{};
    return -1;
}

int file_size(void *file, uint64_t *size)
{
    ff_stat st{};
    if (!file || ff_fstat_by_handle(static_cast<ff_file *>(file), &st) != 0)
        return -1;
    *size = st.size;
    return 0;
}

int fsi_sync_slot(UW slot) { return mw_fsi_sync(static_cast<int>(slot)); }
int fw_program(const char *path, UW value) { return path ? fw_program_from_file(path, value) : -1; }
int evt_alloc(int clear) { return evtpool_alloc(clear); }

}  // namespace

extern "C" int mw_fsi_sync(int slot)
{
    scardmgr_status st{};
    const int r = scardmgr_get_status(slot, &st);
    if (r != 0) {
        log_printf("mw_fsi_sync(): scardmgr_get_status() failed.");
        return r;
    }
    if (st.fs_type == 11 || st.fs_type == 12)
        return fsi_sync(slot);
    log_printf("mw_fsi_sync(): NOT FAT32. fsi_sync() were not executed.");
    return 0;
}

extern "C" int mw_enable_clink(void *file, UW n)
{
    ff_file *f = static_cast<ff_file *>(file);
    if (!f)
        return 0;
    if (f->fs_type != FF_FS_PRFILE2) {
        log_printf("UDF didn't support mw_enable_clink()");
        return -1;
    }
    clink_entry *e = nullptr;
    for (clink_entry &c : clinks)
        if (!c.file) {
            e = &c;
            break;
        }
    if (!e)
        return -1;
    const char drive = active_drive();
    ff_devinfo info{};
    const int cluster = fs_get_cluster_size(drive);
    if (ff_getdev(drive, &info) != 0 || cluster <= 0)
        return -1;
    const UW entries = mw_clink_entries(static_cast<UW>(info.total_clusters), info.bps, info.spc,
                                        static_cast<UW>(cluster), n);
    const UW bytes = entries * 4;
    log_printf("cluster link buffer size %d, %d %d", static_cast<int>(bytes),
               static_cast<int>(pool_free_size(clink_pool())), static_cast<int>(n));
    if (bytes == 0 || get_mpl_align_buf(&e->aligned, &e->raw, bytes, 32, clink_pool()) != 0) {
        log_printf("Fail to get mpl, size %x", static_cast<unsigned>(bytes));
        *e = clink_entry{};
        return -1;
    }
    e->file = f;
    PF_CLUSTER_LINK link = {static_cast<PF_U32 *>(e->aligned), entries, n};
    (void)ff_fsetclstlink(f, 0, nullptr);
    if (ff_fsetclstlink(f, 1, &link) < 0) {
        const int err = ff_get_errnum();
        log_printf("pf_fsetclstlink error (%d)", err);
        link_free(f, *e);
        return err;
    }
    return 0;
}

extern "C" int mw_disable_clink(void *file)
{
    for (clink_entry &c : clinks)
        if (file && c.file == file) {
            if (c.raw)
                rel_mpl_align_buf(c.raw, clink_pool());
            c = clink_entry{};
        }
    return 0;
}

extern "C" void mw_sys_services_init(void)
{
    mw_sys_services s{};
    s.date_get = date_get;
    s.date_set = date_set;
    s.cluster_size = fs_get_cluster_size;
    s.total_kb = fs_get_total_kb;
    s.free_kb = fs_get_free_space_kb;
    s.enable_clink = mw_enable_clink;
    s.disable_clink = mw_disable_clink;
    s.file_size = file_size;
    s.fsi_sync = fsi_sync_slot;
    s.dma_copy[0] = dma_cmd_copy;
    s.dma_copy[1] = dma_cmd_copy_min;
    s.dma_copy[2] = dma_cmd_copy_wh;
    s.dma_copy[3] = dma_cmd_copy_wh_min;
    s.dma_copy[4] = dma_cmd_copy_repeat;
    s.fw_program = fw_program;
    s.evt_alloc = evt_alloc;
    s.evt_free = evtpool_free;
    s.evt_wait = evtpool_wait;
    s.evt_poll = evtpool_poll;
    s.evt_set = evtpool_set;
    s.active_slot_set = mw_set_active_slot;
    mw_sys_register_services(&s);
    mw_dsp_register(&dsp_driver);
}
