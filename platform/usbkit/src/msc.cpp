// The kit's mass-storage class: the bulk-only transport (31-byte command block wrapper, 13-byte
// command status wrapper, Bulk-Only Mass Storage Reset, Get Max LUN, the thirteen cases of host
// and device expectations) and the SCSI commands a PC sends to a direct-access unit, over up to
// 14 logical units served by the caller's sector callbacks.
//
// Every command block wrapper and every block range is checked before a callback runs: a wrapper
// that is not meaningful stalls both pipes until the host's reset recovery; a command whose data
// direction or length disagrees with the host's gets the phase-error status and no data moves;
// a block range past the medium's end gets CHECK CONDITION with ILLEGAL REQUEST / LOGICAL BLOCK
// ADDRESS OUT OF RANGE and no block moves.
#include <cstring>

#include "kit_internal.h"
#include "zq4/byteorder.h"

namespace usbkit {
namespace {

constexpr uint32_t cbw_signature = 0x43425355u, csw_signature = 0x53425355u;
constexpr uint32_t cbw_size = 31, csw_size = 13;
constexpr uint8_t cbw_flag_in = 0x80;
constexpr uint8_t csw_good = 0, csw_failed = 1, csw_phase_error = 2;
constexpr uint8_t req_bot_reset = 0xff, req_get_max_lun = 0xfe;
constexpr uint32_t sector = 512;
constexpr uint32_t io_sectors = 128;   // sectors moved per callback

// SCSI operation codes (SPC-3, SBC-2).
enum : uint8_t {
    op_test_unit_ready = 0x00, op_request_sense = 0x03, op_inquiry = 0x12, op_mode_sense6 = 0x1a,
    op_start_stop = 0x1b, op_prevent_allow = 0x1e, op_read_format_capacities = 0x23, op_read_capacity10 = 0x25,
    op_read10 = 0x28, op_write10 = 0x2a, op_verify10 = 0x2f, op_mode_sense10 = 0x5a,
};
// Sense keys and additional sense codes.
enum : uint8_t { key_not_ready = 2, key_medium_error = 3, key_illegal_request = 5, key_unit_attention = 6, key_data_protect = 7 };
enum : uint8_t { asc_write_error = 0x0c, asc_read_error = 0x11, asc_invalid_opcode = 0x20, asc_lba_out_of_range = 0x21, asc_invalid_field = 0x24,
                 asc_write_protected = 0x27, asc_medium_changed = 0x28, asc_medium_not_present = 0x3a };

struct lun_t {
    bool attached = false;
    usbkit_msc_lun info{};
    uint8_t key = 0, asc = 0, ascq = 0;
    bool attention = false;   // the medium changed: the next command is told once
};

struct msc_t {
    const usbkit_msc_lun_ops *ops = nullptr;
    lun_t lun[USBKIT_MSC_LUNS];
    usbkit_msc_cb_hook hook = nullptr;
    usbkit_class cls{};
    ID task = 0;
    volatile bool running = false;
    volatile bool need_reset = false;   // a wrapper that was not meaningful: both pipes stalled
    volatile bool rw_busy = false;
    // The command in progress.
    uint32_t tag = 0, host_len = 0, done_len = 0;
    bool host_in = false;
    uint32_t cur_lun = 0;
    bool csw_sent = false;
    bool have_cbw = false;   // a meaningful command block arrived since the class start
};
msc_t m;

alignas(32) uint8_t cbw_buf[512];
alignas(32) uint8_t csw_buf[32];
alignas(32) uint8_t data_buf[io_sectors * sector];
uint32_t task_stack[1024];

uint8_t xfer(bool in, void *buf, uint32_t len, uint32_t *actual) {
    uint8_t st = 0;
    uint32_t got = 0;
    usbkit_xfer x{uint8_t(in ? USBKIT_CH_BULK_IN : USBKIT_CH_BULK_OUT), buf, len, {0, 0}, &st, &got, 0, 0};
    if ((in ? USBSendWait(&x) : USBRecvWait(&x)) != 0) return USBKIT_ST_FAILED;
    if (actual) *actual = got;
    return st;
}

void stall_in() { usbkit_channel_stall(USBKIT_CH_BULK_IN, 1); }
void stall_out() { usbkit_channel_stall(USBKIT_CH_BULK_OUT, 1); }

void sense(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    lun_t &l = m.lun[m.cur_lun];
    l.key = key, l.asc = asc, l.ascq = ascq;
}

int send_csw(uint8_t status) {
    if (m.csw_sent) return 0;
    m.csw_sent = true;
    wr_le32(csw_buf, csw_signature);
    wr_le32(csw_buf + 4, m.tag);
    wr_le32(csw_buf + 8, m.host_len - m.done_len);
    csw_buf[12] = status;
    return xfer(true, csw_buf, csw_size, nullptr) == USBKIT_ST_DONE ? 0 : -1;
}

// The cases where the device and the host disagree on direction or length (2, 3, 7, 8, 10, 13):
// no data moves, the pipe the host expects data on is stalled, and the status is phase error.
void phase_error() {
    if (m.host_len) (m.host_in ? stall_in : stall_out)();
    m.done_len = 0;
    send_csw(csw_phase_error);
}

// The device has `n` bytes for the host (cases 1, 4, 5, 6 or a phase error).
void answer_in(const uint8_t *data, uint32_t n, uint8_t status) {
    if ((m.host_len && !m.host_in) || m.host_len < n) {
        phase_error();
        return;
    }
    uint32_t sent = 0;
    if (n) {
        if (data != data_buf) memcpy(data_buf, data, n);
        if (xfer(true, data_buf, n, &sent) != USBKIT_ST_DONE) return;
    }
    m.done_len = sent;
    // Less than the host asked for: a short packet ends its transfer, else a stall does.
    const uint32_t mps = k.udc && k.udc->get_max_packet(3) ? k.udc->get_max_packet(3) : 512;
    if (m.host_len > n && n % mps == 0) stall_in();
    send_csw(status);
}

// The command moves no data (cases 1, 4, 9).
void answer_none(uint8_t status) {
    if (m.host_len) (m.host_in ? stall_in : stall_out)();
    m.done_len = 0;
    send_csw(status);
}

void check_condition(uint8_t key, uint8_t asc) {
    sense(key, asc);
    answer_none(csw_failed);
}

bool medium(uint32_t lun) { return !m.ops || !m.ops->medium || m.ops->medium(lun); }

void inquiry(const uint8_t *cb) {
    const lun_t &l = m.lun[m.cur_lun];
    if (cb[1] & 1) {   // vital product data: not kept
        check_condition(key_illegal_request, asc_invalid_field);
        return;
    }
    uint8_t r[36] = {};
    r[0] = 0x00;                                  // direct-access block device
    r[1] = (l.info.options & 1) ? 0x80 : 0x00;    // removable medium
    r[2] = 0x04;                                  // SPC-2
    r[3] = 0x02;                                  // response data format
    r[4] = 31;
    auto put = [&](uint32_t at, uint32_t n, const char *s) {
        memset(r + at, ' ', n);
        if (s) memcpy(r + at, s, strnlen(s, n));
    };
    put(8, 8, l.info.vendor);
    put(16, 16, l.info.product);
    put(32, 4, l.info.revision);
    const uint32_t alloc = cb[4];
    answer_in(r, alloc < sizeof r ? alloc : sizeof r, csw_good);
}

void request_sense(const uint8_t *cb) {
    lun_t &l = m.lun[m.cur_lun];
    uint8_t r[18] = {};
    r[0] = 0x70;   // current error, fixed format
    r[2] = l.key;
    r[7] = 10;
    r[12] = l.asc;
    r[13] = l.ascq;
    l.key = l.asc = l.ascq = 0;
    const uint32_t alloc = cb[4];
    answer_in(r, alloc < sizeof r ? alloc : sizeof r, csw_good);
}

void read_capacity() {
    const lun_t &l = m.lun[m.cur_lun];
    if (!medium(m.cur_lun)) {
        check_condition(key_not_ready, asc_medium_not_present);
        return;
    }
    uint8_t r[8];
    wr_be32(r, l.info.sectors ? l.info.sectors - 1 : 0);
    wr_be32(r + 4, sector);
    answer_in(r, 8, csw_good);
}

void read_format_capacities(const uint8_t *cb) {
    const lun_t &l = m.lun[m.cur_lun];
    uint8_t r[12] = {};
    r[3] = 8;
    wr_be32(r + 4, l.info.sectors);
    r[8] = medium(m.cur_lun) ? 0x02 : 0x03;   // formatted medium, or none
    r[9] = 0, r[10] = sector >> 8, r[11] = sector & 0xff;
    const uint32_t alloc = rd_be16(cb + 7);
    answer_in(r, alloc < sizeof r ? alloc : sizeof r, csw_good);
}

void mode_sense(const uint8_t *cb, bool ten) {
    const lun_t &l = m.lun[m.cur_lun];
    const uint8_t wp = (l.info.options & 2) ? 0x80 : 0x00;
    uint8_t r[8] = {};
    uint32_t n;
    if (ten) {
        wr_be16(r, 6);
        r[3] = wp;
        n = 8;
    } else {
        r[0] = 3;
        r[2] = wp;
        n = 4;
    }
    const uint32_t alloc = ten ? rd_be16(cb + 7) : cb[4];
    answer_in(r, alloc < n ? alloc : n, csw_good);
}

// READ(10), WRITE(10) and VERIFY(10): the range checked against the medium before anything moves.
void block_io(const uint8_t *cb, uint8_t op) {
    const lun_t &l = m.lun[m.cur_lun];
    const uint32_t lba = rd_be32(cb + 2), count = rd_be16(cb + 7);
    const bool write = op == op_write10, read = op == op_read10;
    const uint64_t bytes = uint64_t(count) * sector;
    // Direction and length against the host's first: a disagreement moves nothing.
    if (read || write) {
        const bool dir_ok = m.host_len == 0 || m.host_in == read;
        if (!dir_ok || m.host_len < bytes) {
            phase_error();
            return;
        }
    }
    if (!medium(m.cur_lun)) {
        check_condition(key_not_ready, asc_medium_not_present);
        return;
    }
    if (uint64_t(lba) + count > l.info.sectors) {
        check_condition(key_illegal_request, asc_lba_out_of_range);
        return;
    }
    if (write && (l.info.options & 2)) {
        check_condition(key_data_protect, asc_write_protected);
        return;
    }
    if (!read && !write) {
        answer_none(csw_good);
        return;
    }
    m.rw_busy = true;
    uint32_t done = 0;
    bool failed = false;
    while (done < count) {
        const uint32_t n = count - done < io_sectors ? count - done : io_sectors;
        uint32_t moved = 0;
        if (read) {
            if (!m.ops || !m.ops->read || m.ops->read(m.cur_lun, data_buf, lba + done, n) < 0) {
                failed = true;
                break;
            }
            if (xfer(true, data_buf, n * sector, &moved) != USBKIT_ST_DONE) {
                m.rw_busy = false;
                return;
            }
        } else {
            const uint8_t st = xfer(false, data_buf, n * sector, &moved);
            if (st != USBKIT_ST_DONE) {
                m.rw_busy = false;
                return;
            }
            if (moved < n * sector) {   // the host sent less than it said
                m.done_len += moved;
                failed = true;
                break;
            }
            if (!m.ops || !m.ops->write || m.ops->write(m.cur_lun, data_buf, lba + done, n) < 0) {
                m.done_len += moved;
                failed = true;
                break;
            }
        }
        m.done_len += moved;
        done += n;
    }
    m.rw_busy = false;
    if (failed) {
        sense(key_medium_error, read ? asc_read_error : asc_write_error);
        if (m.host_len > m.done_len) (m.host_in ? stall_in : stall_out)();
        send_csw(csw_failed);
        return;
    }
    if (m.host_len > m.done_len) (m.host_in ? stall_in : stall_out)();
    send_csw(csw_good);
}

void scsi(const uint8_t *cb) {
    const uint8_t op = cb[0];
    lun_t &l = m.lun[m.cur_lun];
    if (l.attention && op != op_inquiry && op != op_request_sense) {
        l.attention = false;
        check_condition(key_unit_attention, asc_medium_changed);
        return;
    }
    switch (op) {
    case op_test_unit_ready:
        if (!medium(m.cur_lun))
            check_condition(key_not_ready, asc_medium_not_present);
        else
            answer_none(csw_good);
        break;
    case op_request_sense: request_sense(cb); break;
    case op_inquiry: inquiry(cb); break;
    case op_mode_sense6: mode_sense(cb, false); break;
    case op_mode_sense10: mode_sense(cb, true); break;
    case op_start_stop:
    case op_prevent_allow: answer_none(csw_good); break;
    case op_read_format_capacities: read_format_capacities(cb); break;
    case op_read_capacity10: read_capacity(); break;
    case op_read10:
    case op_write10:
    case op_verify10: block_io(cb, op); break;
    default: check_condition(key_illegal_request, asc_invalid_opcode); break;
    }
}

int max_lun() {
    int n = -1;
    for (uint32_t i = 0; i < USBKIT_MSC_LUNS; i++)
        if (m.lun[i].attached) n = int(i);
    return n;
}

void task(VP_INT) {
    while (m.running) {
        if (m.need_reset) {
            dly_tsk(1);
            continue;
        }
        uint32_t got = 0;
        const uint8_t st = xfer(false, cbw_buf, cbw_size, &got);
        if (!m.running || st == USBKIT_ST_DISCONNECTED) break;
        if (st != USBKIT_ST_DONE) {   // cancelled by a reset: the next wrapper
            if (st != USBKIT_ST_CANCELLED) dly_tsk(1);
            continue;
        }
        // A wrapper that is not meaningful: both pipes stall until the reset recovery.
        if (got != cbw_size || rd_le32(cbw_buf) != cbw_signature || (cbw_buf[14] & 0x1f) < 1 ||
            (cbw_buf[14] & 0x1f) > 16) {
            m.need_reset = true;
            stall_in();
            stall_out();
            continue;
        }
        m.tag = rd_le32(cbw_buf + 4);
        m.host_len = rd_le32(cbw_buf + 8);
        m.host_in = cbw_buf[12] & cbw_flag_in;
        m.done_len = 0;
        m.csw_sent = false;
        m.have_cbw = true;
        const uint32_t lun = cbw_buf[13] & 0x0f;
        const uint8_t *cb = cbw_buf + 15;
        if (lun >= USBKIT_MSC_LUNS || !m.lun[lun].attached) {
            m.cur_lun = 0;
            phase_error();
            continue;
        }
        m.cur_lun = lun;
        if (m.hook && m.hook(lun, cb, cbw_buf[14] & 0x1f, m.host_len, m.host_in)) {
            send_csw(csw_good);   // a hook that sent no status of its own succeeded
            continue;
        }
        scsi(cb);
    }
    m.running = false;
}

int class_request(const uint8_t setup[8], uint8_t *data, uint32_t length) {
    const uint8_t type = setup[0], req = setup[1];
    if (type == 0x21 && req == req_bot_reset && rd_le16(setup + 6) == 0) {
        usbkit_msc_abort();
        m.need_reset = false;
        return 0;
    }
    if (type == 0xa1 && req == req_get_max_lun && rd_le16(setup + 6) >= 1 && length >= 1) {
        const int n = max_lun();
        if (n < 0) return -1;
        data[0] = uint8_t(n);
        return 1;
    }
    return -1;
}

int class_start() {
    m.running = true;
    m.have_cbw = false;
    m.need_reset = false;
    if (m.task <= 0) {
        T_CTSK t{TA_HLNG, 0, reinterpret_cast<FP>(task), 20, sizeof task_stack, task_stack};
        const ER_ID id = acre_tsk(&t);
        if (id <= 0) {
            m.running = false;
            return -1;
        }
        m.task = id;
    }
    const ER er = act_tsk(m.task);
    return er == E_OK || er == E_QOVR ? 0 : -1;
}

void class_stop() {
    m.running = false;
    usbkit_channel_cancel(USBKIT_CH_BULK_OUT);
    usbkit_channel_cancel(USBKIT_CH_BULK_IN);
}

}  // namespace

void msc_reset_state() { m = msc_t{}; }

}  // namespace usbkit

using namespace usbkit;

extern "C" int usbkit_msc_init(const usbkit_msc_lun_ops *ops)
{
    if (!ops) return -1;
    m.ops = ops;
    return 0;
}

extern "C" void usbkit_msc_clear_luns(void)
{
    for (auto &l : m.lun) l = lun_t{};
}

extern "C" int usbkit_msc_attach_lun(uint32_t lun, const usbkit_msc_lun *info)
{
    if (lun >= USBKIT_MSC_LUNS || !info) return -1;
    m.lun[lun].attached = true;
    m.lun[lun].info = *info;
    return 0;
}

extern "C" int usbkit_msc_medium_changed(uint32_t lun, uint32_t sectors)
{
    if (lun >= USBKIT_MSC_LUNS || !m.lun[lun].attached) return -1;
    m.lun[lun].info.sectors = sectors;
    m.lun[lun].attention = true;
    return 0;
}

extern "C" int usbkit_msc_detach_lun(uint32_t lun)
{
    if (lun >= USBKIT_MSC_LUNS || !m.lun[lun].attached) return -1;
    m.lun[lun] = lun_t{};
    return 0;
}

extern "C" void usbkit_msc_set_cb_hook(usbkit_msc_cb_hook hook) { m.hook = hook; }

extern "C" int usbkit_msc_start(const usbkit_desc *desc)
{
    if (!desc || !m.ops) return -1;
    m.cls = usbkit_class{};
    m.cls.name = "msc";
    m.cls.desc = desc;
    m.cls.start = class_start;
    m.cls.stop = class_stop;
    m.cls.callbacks[USBKIT_CB_CLASS] = class_request;
    return usbkit_register_class(&m.cls);
}

extern "C" int usbkit_msc_stop(void)
{
    class_stop();
    return usbkit_unregister_class();
}

extern "C" int usbkit_msc_rw_busy(void) { return m.rw_busy ? 1 : 0; }

extern "C" void usbkit_msc_abort(void)
{
    usbkit_channel_cancel(USBKIT_CH_BULK_OUT);
    usbkit_channel_cancel(USBKIT_CH_BULK_IN);
    m.rw_busy = false;
    if (k.udc) k.udc->raise_event(10);
}

extern "C" int usbkit_msc_data_in(const void *buf, uint32_t len)
{
    answer_in(static_cast<const uint8_t *>(buf), len, csw_good);
    return 0;
}

extern "C" int usbkit_msc_data_out(void *buf, uint32_t len)
{
    if (m.host_in || m.host_len < len) {
        phase_error();
        return -1;
    }
    uint32_t got = 0;
    if (xfer(false, data_buf, len < sizeof data_buf ? len : sizeof data_buf, &got) != USBKIT_ST_DONE) return -1;
    memcpy(buf, data_buf, got);
    m.done_len += got;
    return int(got);
}

extern "C" int usbkit_msc_send_csw(uint8_t status) { return send_csw(status); }

extern "C" int usbkit_msc_current_cbw(int *data_in, uint32_t *length, uint8_t *lun)
{
    if (!m.have_cbw) return -1;
    if (data_in) *data_in = m.host_in ? 1 : 0;
    if (length) *length = m.host_len;
    if (lun) *lun = uint8_t(cbw_buf[13] & 0x0f);
    return 0;
}

extern "C" void usbkit_msc_set_sense(uint32_t lun, uint8_t key, uint8_t asc, uint8_t ascq)
{
    if (lun >= USBKIT_MSC_LUNS) return;
    m.lun[lun].key = key, m.lun[lun].asc = asc, m.lun[lun].ascq = ascq;
}

extern "C" const char *usbkit_msc_version(void) { return "usbkit msc 1.0 (bulk-only, SCSI)"; }
