// The DSP synchronisation events and the driver's shared state (see sync.h).
#include "dsp/sync.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp_lock.h"
#include "peripheral/irq.h"
#include "zq4/dsp_ucode.h"

namespace {

struct sync_client {
    H mbxid;
    UB created;
};

struct dsp_sync_rec {
    UB post_enable;
    ID iav_mbx;
    UB arch[2];
    ID vout_flg, vdsp_flg, vcap_flg;
    sync_client client[DSP_SYNC_TYPES][DSP_SYNC_CLIENTS];
    irq_fn vin_isr;   // the recorder's handler on line 39
    UB attached;
    UW vin_time;
};

dsp_sync_rec sync_rec;
// The mode + 1, 0 for UNKNOWN_MODE: zero-initialised data are cleared at every start, while
// initialised data may keep a stale value over a restart.
UB op_mode_plus1;
dsp_sync_param sync_param;
UB master_init[DSP_INIT_DATA_SIZE];

const char *name_of(const char *const *names, int n, int v) { return v >= 0 && v < n ? names[v] : "?"; }

// Message {id, 0, 0} to a mailbox from interrupt context; the result of the send.
int post(ID mbx, UW id) { return mbx > 0 ? mq_ipsnd_msg(mbx, id, 0, 0) : -1; }

void post_clients(int type, UW id)
{
    for (int i = 0; i < DSP_SYNC_CLIENTS; i++) {
        const sync_client &c = sync_rec.client[type][i];
        if (c.mbxid > 0 && post(c.mbxid, id) < 0 && id == DSP_SYNC_MSG_VCAP)
            log_printf("ERR: vcap_sync_svc() part 3, client %d", i);
    }
}

void post_iav(UW id)
{
    if (sync_rec.post_enable && post(sync_rec.iav_mbx, id) < 0 && id == DSP_SYNC_MSG_VCAP)
        log_printf("ERR: vcap_sync_svc() part 1");
}

void vin_start_isr(void *)
{
    iset_flg(sync_rec.vdsp_flg, 1);
    post_iav(DSP_SYNC_MSG_VIN_START);
    post_clients(1, DSP_SYNC_MSG_VIN_START);
    irq_ack(DSP_VIN_START_IRQ_LINE);
}

void vin_end_isr(void *)
{
    sync_rec.vin_time = dsp::now_ms();
    iset_flg(sync_rec.vdsp_flg, 1);
    post_iav(DSP_SYNC_MSG_VIN_END);
    post_clients(1, DSP_SYNC_MSG_VIN_END);
    irq_ack(DSP_VIN_END_IRQ_LINE);
}

void vout1_isr(void *)
{
    iset_flg(sync_rec.vout_flg, 1u << 0);
    post_clients(3, DSP_SYNC_MSG_VOUT1);
    irq_ack(DSP_VOUT1_IRQ_LINE);
}

void vout0_isr(void *)
{
    iset_flg(sync_rec.vout_flg, 1u << 1);
    post_clients(4, DSP_SYNC_MSG_VOUT0);
    irq_ack(DSP_VOUT0_IRQ_LINE);
}

struct line_handler {
    UW line;
    irq_fn fn;
};
// Architecture 3: lines 38, 39, 1 and 44 (line 2 serves versions 0 and 1 only).
constexpr line_handler handlers[] = {
    {DSP_VIN_START_IRQ_LINE, vin_start_isr},
    {DSP_VIN_END_IRQ_LINE, vin_end_isr},
    {DSP_VOUT1_IRQ_LINE, vout1_isr},
    {DSP_VOUT0_IRQ_LINE, vout0_isr},
};

void attach_vin_end()
{
    if (sync_rec.vin_isr) irq_request(DSP_VIN_END_IRQ_LINE, IRQ_FLAG_SHARED, sync_rec.vin_isr, nullptr);
    irq_request(DSP_VIN_END_IRQ_LINE, IRQ_FLAG_SHARED, vin_end_isr, nullptr);
}

ID make_flag()
{
    const T_CFLG c = {TA_WMUL, 0};
    const ER_ID id = acre_flg(&c);
    return id > 0 ? ID(id) : 0;
}

// Waits for count events on the bit: only events after the call count.
int wait_events(ID flg, FLGPTN bit, int count, TMO tmout)
{
    if (get_dsp_operation_mode() == DSP_MODE_UNKNOWN) return -1;
    if (count <= 0) return 0;
    if (flg <= 0) return -1;
    clr_flg(flg, ~bit);
    for (int i = 0; i < count; i++) {
        FLGPTN got = 0;
        if (twai_flg(flg, bit, TWF_ORW, &got, tmout) != E_OK) return -1;
        clr_flg(flg, ~bit);
    }
    return 0;
}

}  // namespace

// --- state and names ---------------------------------------------------------------------------

extern "C" const char *dsp_op_mode_name(int mode)
{
    static const char *const n[] = {"ENCODE_MODE", "DECODE_MODE", "VOUTONLY_MODE", "RESET_MODE", "UNKNOWN_MODE"};
    return name_of(n, 5, mode);
}

extern "C" const char *dsp_enc_op_mode_name(int v)
{
    static const char *const n[] = {"STOP_V_ENC", "VIDEO_MODE", "SJPEG_MODE", "MJPEG_MODE", "FST3A_MODE",
                                    "RJPEG_MODE", "TIMER_MODE", "VIDEO_MODE_RAW", "CALIBRATION_MODE", "EDIT_MODE"};
    return name_of(n, 10, v);
}

extern "C" const char *dsp_enc_state_name(int v)
{
    static const char *const n[] = {"ENC_IDLE_STATE", "ENC_BUSY_STATE", "ENC_PAUSE_STATE", "ENC_FLUSH_STATE",
                                    "ENC_RJPEG_STOP", "ENC_RJPEG_RESUMABLE", "ENC_UNKNOWN_STATE"};
    return name_of(n, 7, v);
}

extern "C" const char *dsp_dec_state_name(int v)
{
    static const char *const n[] = {"DEC_IDLE_STATE", "DEC_RUN_STATE", "DEC_IDLE_STATE_WITH_LAST_PIC",
                                    "DEC_TRANSITION_1_TO_0_STATE", "DEC_TRANSITION_1_TO_2_STATE",
                                    "DEC_JPEGSTILL_STATE", "DEC_JPEGSTILL_IDLE_STATE", "DEC_TRANSITION_5_TO_0",
                                    "DEC_TRANSITION_5_TO_6", "DEC_MULTISCENE_STATE",
                                    "DEC_TRANSITION_9_TO_0_STATE", "DEC_UNKNOWN_STATE"};
    return name_of(n, 12, v);
}

extern "C" const char *dsp_seamless_name(int v)
{
    static const char *const n[] = {"DISABLE(0)", "ENABLE_NOT_RESET(1)", "ENABLE_RESET(2)"};
    return v >= 0 && v < 3 ? n[v] : "UNKNOW";
}

extern "C" int get_dsp_operation_mode(void)
{
    dsp::cpu_guard lock;
    return op_mode_plus1 ? op_mode_plus1 - 1 : DSP_MODE_UNKNOWN;
}

extern "C" void set_dsp_operation_mode(int mode)
{
    const int old = get_dsp_operation_mode();
    {
        dsp::cpu_guard lock;
        op_mode_plus1 = UB(mode + 1);
    }
    iav_drvmsg_printf(IAV_VBS, "set_dsp_operation_mode:%d -> %d", UW(old), UW(mode));
}

extern "C" dsp_sync_param *dsp_get_sync_param(void) { return &sync_param; }
extern "C" UB *dsp_master_init_data(void) { return master_init; }
extern "C" UB *dsp_sync_arch_version(void) { return sync_rec.arch; }
extern "C" UW dsp_sync_vin_time(void) { return sync_rec.vin_time; }

extern "C" int get_ucode_version(ucode_version_info *out)
{
    const char eq[] = "===============================";
    if (!out || !dsp_arm_addr_valid(sync_param.main_code)) {
        log_printf("get_ucode_version error, version:0x%x", 0u);
        return 0;
    }
    const UB *v = reinterpret_cast<const UB *>(uintptr_t(sync_param.main_code + DSP_CODE_VERSION_BLOCK));
    UW w[DSP_CODE_VERSION_WORDS];
    for (UW i = 0; i < DSP_CODE_VERSION_WORDS; i++) w[i] = dsp_rd32(v + 4 * i);
    *out = ucode_version_info{};
    out->year = uint16_t(w[1] >> 16);
    out->month = UB(w[1] >> 8);
    out->day = UB(w[1]);
    out->version = w[0];
    out->silicon_version = w[2];
    out->vout_size = w[3];
    out->encode_size = w[4];
    out->pl_view_size = w[5];
    out->api = w[6];
    log_printf("%s", eq);
    log_printf("version         = %d", int(out->version));
    log_printf("date            = %d/%d/%d", out->year, out->month, out->day);
    if (out->version > 0x30000) {
        log_printf("silicon_version = %d", int(uint16_t(out->silicon_version)));
        log_printf("vout_size       = 0x%x", unsigned(out->vout_size));
        log_printf("encode_size     = 0x%x", unsigned(out->encode_size));
        log_printf("pl_view_size    = 0x%x", unsigned(out->pl_view_size));
        log_printf("api             = %d", int(out->api));
    }
    log_printf("%s", eq);
    return 0;
}

// --- synchronisation ----------------------------------------------------------------------------

extern "C" int dsp_sync_init(void)
{
    sync_rec.arch[0] = 3;   // the architecture version of this chip is a constant, {3, 2}
    sync_rec.arch[1] = 2;
    sync_rec.vout_flg = make_flag();
    sync_rec.vdsp_flg = make_flag();
    sync_rec.vcap_flg = make_flag();
    for (const line_handler &h : handlers) {
        irq_config_type(h.line, IRQ_TYPE_FALLING);
        if (h.line == DSP_VIN_END_IRQ_LINE)
            attach_vin_end();
        else
            irq_request(h.line, IRQ_FLAG_SHARED, h.fn, nullptr);
    }
    sync_rec.attached = 1;
    dsp_sync_irq_enable();
    const ID mbx = mq_cre(DSP_SYNC_MBX_BLOCKS);
    if (mbx <= 0) {
        log_printf("ERR: create dsp_sync_mbxid return 0x%x", unsigned(mbx));
        return -1;
    }
    sync_rec.iav_mbx = mbx;
    return 0;
}

extern "C" int dsp_sync_set_vin_isr(dsp_isr_fn fn)
{
    if (!fn) return -1;
    if (sync_rec.vin_isr == fn) return 0;
    if (sync_rec.attached) {
        // The recorder's handler goes first: take the synchronisation handler off and put both
        // back in that order.
        irq_free(DSP_VIN_END_IRQ_LINE, vin_end_isr);
        if (sync_rec.vin_isr) irq_free(DSP_VIN_END_IRQ_LINE, sync_rec.vin_isr);
        sync_rec.vin_isr = fn;
        attach_vin_end();
        irq_enable(DSP_VIN_END_IRQ_LINE, fn);
        irq_enable(DSP_VIN_END_IRQ_LINE, vin_end_isr);
        return 0;
    }
    sync_rec.vin_isr = fn;
    return 0;
}

extern "C" void dsp_sync_irq_enable(void)
{
    for (const line_handler &h : handlers) irq_enable(h.line, h.fn);
    if (sync_rec.vin_isr) irq_enable(DSP_VIN_END_IRQ_LINE, sync_rec.vin_isr);
}

extern "C" void dsp_sync_irq_disable(void)
{
    for (const line_handler &h : handlers) irq_disable(h.line, h.fn);
    if (sync_rec.vin_isr) irq_disable(DSP_VIN_END_IRQ_LINE, sync_rec.vin_isr);
}

extern "C" ID register_dsp_sync_mbxid(int type, int mbxid)
{
    if (type < 0 || type >= DSP_SYNC_TYPES) {
        log_printf("ERR: please check sync_type for register_dsp_sync_mbxid()");
        return 0;
    }
    if (mbxid < 0) {
        log_printf("ERR: wrong usr_mbxid %d for register_dsp_sync_mbx()", mbxid);
        return 0;
    }
    sync_client *slot = nullptr;
    for (sync_client &c : sync_rec.client[type])
        if (c.mbxid <= 0) {
            slot = &c;
            break;
        }
    if (!slot) {
        log_printf("ERR: register_dsp_sync_mbxid() exceeds maximum clients number");
        return 0;
    }
    ID id = ID(mbxid);
    UB created = 0;
    if (id == 0) {
        id = mq_cre(DSP_SYNC_MBX_BLOCKS);
        if (id <= 0) {
            log_printf("ERR: create iav_dsp_sync_mbx return 0x%x", unsigned(id));
            return 0;
        }
        created = 1;
    }
    dsp::cpu_guard lock;
    slot->mbxid = H(id);
    slot->created = created;
    return id;
}

extern "C" int unregister_dsp_sync_mbxid(int type, int mbxid)
{
    if (type < 0 || type >= DSP_SYNC_TYPES) {
        log_printf("ERR: please check sync_type for register_dsp_sync_mbxid()");
        return -1;
    }
    for (sync_client &c : sync_rec.client[type]) {
        if (mbxid <= 0 || c.mbxid != mbxid) continue;
        const UB created = c.created;
        {
            dsp::cpu_guard lock;
            c = sync_client{};
        }
        if (created) mq_del(ID(mbxid));
        return 0;
    }
    log_printf("ERR: unregister_dsp_sync_mbxid() with wrong mbxid");
    return -1;
}

extern "C" ID iav_get_dsp_sync_mbxid(void)
{
    sync_rec.post_enable = 1;
    return sync_rec.iav_mbx;
}

extern "C" void vcap_sync_svc(void)
{
    iset_flg(sync_rec.vcap_flg, 1);
    post_iav(DSP_SYNC_MSG_VCAP);
    post_clients(0, DSP_SYNC_MSG_VCAP);
}

extern "C" void sync_signal_vcap(void) { iset_flg(sync_rec.vcap_flg, 1); }

extern "C" int iav_wait_vout(int channel, int count, TMO tmout)
{
    if (channel != 0 && channel != 1) {
        log_printf("iav_wait_vout: wrong channel number");
        return -1;
    }
    // Channel 1 is flag bit 0, channel 0 bit 1.
    return wait_events(sync_rec.vout_flg, channel == 1 ? 1u : 2u, count, tmout);
}

extern "C" int iav_wait_vdsp(int count, TMO tmout) { return wait_events(sync_rec.vdsp_flg, 1, count, tmout); }
extern "C" int iav_wait_vcap(int count, TMO tmout) { return wait_events(sync_rec.vcap_flg, 1, count, tmout); }
extern "C" int iav_wait_vcap_2(int count, TMO tmout) { return iav_wait_vcap(count, tmout); }

extern "C" int iav_wait_vsync(int count, TMO tmout)
{
    switch (get_dsp_operation_mode()) {
    case DSP_MODE_ENCODE: return iav_wait_vcap(count, tmout);
    case DSP_MODE_DECODE:
        return sync_rec.arch[0] <= 1 ? iav_wait_vout(0, count, tmout) : iav_wait_vcap(count, tmout);
    case DSP_MODE_UNKNOWN: return -1;
    default: return 0;
    }
}

// --- init data ------------------------------------------------------------------------------------

extern "C" int sync_dsp_init_data(UB *dst)
{
    if (!dst) {
        iav_drvmsg_printf(IAV_ERR, "sync_dsp_init_data() fail");
        return -1;
    }
    // Every field but the seamless LCD mode and the VOUT-A frame-buffer fields.
    static constexpr UW fields[] = {
        DSP_INIT_DEFAULT_BINARY_DATA_PTR, DSP_INIT_CMD_DATA_PTR, DSP_INIT_CMD_DATA_SIZE, DSP_INIT_RESULT_QUEUE_PTR,
        DSP_INIT_RESULT_QUEUE_SIZE, DSP_INIT_MESSAGE_MECHANISM, DSP_INIT_OPERATION_MODE, DSP_INIT_DEFAULT_CONFIG_PTR,
        DSP_INIT_DEFAULT_CONFIG_SIZE, DSP_INIT_DSP_BUF_PTR, DSP_INIT_DSP_BUF_SIZE, DSP_INIT_VDSP_INFO_PTR,
        DSP_INIT_PJPEG_BUF_PTR, DSP_INIT_PJPEG_BUF_SIZE, 64, DSP_INIT_BOOT_MODE,
    };
    for (UW off : fields) dsp_wr32(dst + off, dsp_rd32(master_init + off));
    log_printf_color(4, "========== sync dsp_init_data ===========");
    log_printf_color(4, "result_queue_ptr: (0x%X / 0x%X)", unsigned(dsp_rd32(dst + DSP_INIT_RESULT_QUEUE_PTR)),
                     unsigned(dsp_rd32(master_init + DSP_INIT_RESULT_QUEUE_PTR)));
    log_printf_color(4, "default_config_ptr: (0x%X / 0x%X)", unsigned(dsp_rd32(dst + DSP_INIT_DEFAULT_CONFIG_PTR)),
                     unsigned(dsp_rd32(master_init + DSP_INIT_DEFAULT_CONFIG_PTR)));
    return 0;
}

extern "C" void get_vdsp_info(UW *out)
{
    if (out) *out = dsp_arm_addr(dsp_rd32(master_init + DSP_INIT_VDSP_INFO_PTR));
}
