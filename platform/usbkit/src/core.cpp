// The kit's core: the three controller event queues and their 29-entry handler table, the
// control-transfer engine (standard requests answered from the class's descriptor block, the
// others handed to the class's request callbacks), class registration and the class manager.
//
// Endpoint numbers in the requests the controller driver synthesises for a halt that the host
// set or cleared (bmRequestType 0x02, SET_FEATURE or CLEAR_FEATURE) are the driver's record
// index minus 1, not USB endpoint addresses: wIndex n names record n + 1, and the USB address of
// record r is its hardware endpoint (r / 2 for r >= 2: OUT 1 = 0x01 for record 2, IN 1 = 0x81 for
// record 3, OUT 2 = 0x02, IN 2 = 0x82, OUT 3 = 0x03, IN 3 = 0x83), with bit 7 for the odd
// (IN) records. usbkit_record_of_address and usbkit_address_of_record hold that mapping.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kit_internal.h"
#include "zq4/byteorder.h"

namespace usbkit {

kit_t k;

namespace {

constexpr uint32_t queue_len = 64;
constexpr uint32_t ep0_mps = 64;
constexpr uint32_t ctrl_buf_size = 4096;

// Standard requests (USB 2.0 table 9-4) and descriptor types (table 9-5).
enum : uint8_t {
    req_get_status = 0, req_clear_feature = 1, req_set_feature = 3, req_get_descriptor = 6,
    req_get_configuration = 8, req_get_interface = 10,
};
enum : uint8_t { desc_device = 1, desc_config = 2, desc_string = 3, desc_qualifier = 6, desc_other_speed = 7 };
constexpr uint8_t type_mask = 0x60, type_standard = 0x00, type_class = 0x20, type_vendor = 0x40;
constexpr uint8_t recip_mask = 0x1f, recip_device = 0, recip_interface = 1, recip_endpoint = 2;
constexpr uint8_t dir_in = 0x80;
constexpr uint8_t config_self_powered = 0x40;
constexpr uint32_t rec_ctrl_out = 0, rec_ctrl_in = 1;
constexpr uint32_t op_stall = 3, op_clear_stall = 4, op_zlp_in = 5;

struct queue_t {
    uint32_t code[queue_len];
    uint32_t head = 0, tail = 0;
};
queue_t queues[USBKIT_QUEUES];

// The control transfer in progress.
struct control_t {
    uint8_t setup[8];
    bool out_pending = false;   // collecting an OUT data stage
    uint32_t out_len = 0, out_got = 0;
    bool zlp_owed = false;      // an IN data stage that ends on a full packet short of wLength
    bool owned = false;         // the class answers this request's stages itself
    bool out_ready = false;     // ... and its OUT data stage is in ctrl_buf
};
control_t ctl;
alignas(32) uint8_t ctrl_buf[ctrl_buf_size];

uint16_t le16(const uint8_t *p) { return uint16_t(rd_le16(p)); }

// Stalls the stage the host goes on with: the IN data or status stage, or the OUT data stage.
// One endpoint only: the next SETUP clears the stall, and a second stall made after it would
// refuse the next request.
void stall_control() {
    const bool out_data = !(ctl.setup[0] & dir_in) && le16(ctl.setup + 6) && ctl.out_pending;
    k.udc->ep_ctrl(out_data ? rec_ctrl_out : rec_ctrl_in, op_stall);
}

void send_control(const uint8_t *data, uint32_t n) {
    const uint16_t wlength = le16(ctl.setup + 6);
    if (n > wlength) n = wlength;
    if (n > ctrl_buf_size) n = ctrl_buf_size;
    if (data != ctrl_buf) memcpy(ctrl_buf, data, n);
    ctl.zlp_owed = n < wlength && n > 0 && n % ep0_mps == 0;
    k.udc->tx(rec_ctrl_in, ctrl_buf, n);
    k.udc->arm_status_stage();
}

void status_in() { k.udc->ep_ctrl(rec_ctrl_in, op_zlp_in); }

bool high_speed() { return k.udc->get_speed() == 0; }

bool get_descriptor() {
    if (!k.cls || !k.cls->desc) return false;
    const uint8_t type = ctl.setup[3], index = ctl.setup[2];
    const usbkit_desc *d = k.cls->desc;
    uint32_t entry;
    switch (type) {
    case desc_device: entry = USBKIT_DESC_DEVICE; break;
    case desc_config: entry = high_speed() ? USBKIT_DESC_CONFIG_HS : USBKIT_DESC_CONFIG_FS; break;
    case desc_other_speed: entry = high_speed() ? USBKIT_DESC_CONFIG_FS : USBKIT_DESC_CONFIG_HS; break;
    case desc_qualifier: entry = USBKIT_DESC_QUALIFIER; break;
    case desc_string:
        if (index > 3) return false;
        entry = USBKIT_DESC_STRING0 + index;
        break;
    default: return false;
    }
    const usbkit_desc &e = d[entry];
    if (!e.data || !e.length || e.length > ctrl_buf_size) return false;
    memcpy(ctrl_buf, e.data, e.length);
    if (type == desc_config || type == desc_other_speed) ctrl_buf[1] = type;
    send_control(ctrl_buf, e.length);
    return true;
}

bool self_powered() {
    if (!k.cls || !k.cls->desc) return false;
    const usbkit_desc &c = k.cls->desc[high_speed() ? USBKIT_DESC_CONFIG_HS : USBKIT_DESC_CONFIG_FS];
    return c.data && c.length >= 8 && (c.data[7] & config_self_powered);
}

bool standard_request() {
    const uint8_t type = ctl.setup[0], req = ctl.setup[1];
    const uint8_t recip = type & recip_mask;
    const uint16_t index = le16(ctl.setup + 4);
    switch (req) {
    case req_get_descriptor:
        return (type & dir_in) && get_descriptor();
    case req_get_status: {
        if (!(type & dir_in)) return false;
        uint8_t s[2] = {0, 0};
        if (recip == recip_device) {
            s[0] = self_powered() ? 1 : 0;
        } else if (recip == recip_endpoint) {
            const int rec = usbkit_record_of_address(uint8_t(index));
            if (rec < 0) return false;
            s[0] = k.udc->ep_stalled(uint32_t(rec)) ? 1 : 0;
        } else if (recip != recip_interface) {
            return false;
        }
        send_control(s, 2);
        return true;
    }
    case req_get_configuration: {
        if (!(type & dir_in) || recip != recip_device) return false;
        const uint8_t c = uint8_t(k.configuration);
        send_control(&c, 1);
        return true;
    }
    case req_get_interface: {
        if (!(type & dir_in) || recip != recip_interface || !k.configuration) return false;
        const uint8_t a = index == k.intf ? uint8_t(k.alt) : 0;
        send_control(&a, 1);
        return true;
    }
    case req_clear_feature:
    case req_set_feature:
        if (recip == recip_endpoint) {
            // Synthesised by the driver for a halt the host set or cleared: the controller
            // has answered the host already, so no status stage follows.
            const uint32_t rec = index + 1u;
            if (rec >= 8) return true;
            k.udc->ep_ctrl(rec, req == req_set_feature ? op_stall : op_clear_stall);
            if (req == req_clear_feature && k.cls && k.cls->callbacks[USBKIT_CB_CLEAR_FEATURE])
                k.cls->callbacks[USBKIT_CB_CLEAR_FEATURE](ctl.setup, nullptr, 0);
            return true;
        }
        if (recip == recip_device) {   // remote wake-up, test mode: accepted
            status_in();
            return true;
        }
        return false;
    default: return false;
    }
}

usbkit_request_cb class_callback() {
    if (!k.cls) return nullptr;
    const uint8_t t = ctl.setup[0] & type_mask;
    if (t == type_vendor && k.cls->callbacks[USBKIT_CB_VENDOR]) return k.cls->callbacks[USBKIT_CB_VENDOR];
    if (t == type_class || t == type_vendor) return k.cls->callbacks[USBKIT_CB_CLASS];
    return nullptr;
}

void class_request() {
    usbkit_request_cb cb = class_callback();
    if (!cb) {
        stall_control();
        return;
    }
    const uint16_t wlength = le16(ctl.setup + 6);
    if (k.cls->own_control_stages && cb == k.cls->callbacks[USBKIT_CB_CLASS]) {
        ctl.owned = true;
        if (!(ctl.setup[0] & dir_in) && wlength && wlength <= ctrl_buf_size) {
            ctl.out_pending = true;
            ctl.out_len = wlength;
            ctl.out_got = 0;
            k.udc->rx(rec_ctrl_out, ctrl_buf, ep0_mps);
        }
        cb(ctl.setup, nullptr, 0);
        return;
    }
    if (ctl.setup[0] & dir_in) {
        const int n = cb(ctl.setup, ctrl_buf, wlength < ctrl_buf_size ? wlength : ctrl_buf_size);
        if (n < 0)
            stall_control();
        else
            send_control(ctrl_buf, uint32_t(n));
        return;
    }
    if (wlength == 0) {
        if (cb(ctl.setup, nullptr, 0) < 0)
            stall_control();
        else
            status_in();
        return;
    }
    if (wlength > ctrl_buf_size) {
        ctl.out_pending = true;   // the host is in its OUT data stage
        stall_control();
        ctl.out_pending = false;
        return;
    }
    ctl.out_pending = true;
    ctl.out_len = wlength;
    ctl.out_got = 0;
    k.udc->rx(rec_ctrl_out, ctrl_buf, ep0_mps);
}

}  // namespace

bool control_owned() { return ctl.owned; }

int control_stage(usbkit_xfer *x, bool in) {
    constexpr TMO slice = 20;
    uint8_t status = USBKIT_ST_DONE;
    uint32_t moved = 0;
    if (in) {
        if (x->channel != USBKIT_CH_CTRL_IN) return -1;
        if (x->length == 0 && !(ctl.setup[0] & dir_in)) {
            status_in();   // the status stage of a request without an IN data stage
        } else {
            const uint16_t wlength = le16(ctl.setup + 6);
            moved = x->length < wlength ? x->length : wlength;
            if (moved > ctrl_buf_size) moved = ctrl_buf_size;
            send_control(static_cast<const uint8_t *>(x->buffer), moved);
        }
    } else {
        if (x->channel != USBKIT_CH_CTRL_OUT) return -1;
        uint32_t waited = 0;
        while (!ctl.out_ready && status == USBKIT_ST_DONE) {
            if (!ctl.out_pending) status = USBKIT_ST_FAILED;
            else if (!k.udc->vbus_present()) status = USBKIT_ST_DISCONNECTED;
            else if ((x->flags & USBKIT_XF_TIMEOUT) && waited >= x->timeout_ms) status = USBKIT_ST_TIMEOUT;
            if (status != USBKIT_ST_DONE) break;
            FLGPTN got = 0;
            if (twai_flg(k.xfer_flag, 1u << USBKIT_CH_CTRL_OUT, TWF_ORW, &got, slice) == E_TMOUT) waited += slice;
            clr_flg(k.xfer_flag, ~(1u << USBKIT_CH_CTRL_OUT));
        }
        if (status == USBKIT_ST_DONE) {
            moved = ctl.out_got < x->length ? ctl.out_got : x->length;
            if (moved) memcpy(x->buffer, ctrl_buf, moved);
        }
    }
    if (x->status) *x->status = status;
    if (x->actual) *x->actual = moved;
    return 0;
}

namespace {

// ---- handlers of the controller events ----
void on_setup() {
    k.udc->clear_isr_flag(rec_ctrl_out);
    k.udc->get_last_setup(ctl.setup);
    ctl.out_pending = false;
    ctl.zlp_owed = false;
    ctl.owned = ctl.out_ready = false;
    if ((ctl.setup[0] & type_mask) == type_standard) {
        if (!standard_request()) stall_control();
        return;
    }
    class_request();
}

void on_ctrl_out() {
    k.udc->clear_isr_flag(rec_ctrl_out);
    if (!ctl.out_pending) return;
    const uint32_t n = k.udc->rx_count(rec_ctrl_out);
    const uint32_t room = ctl.out_len - ctl.out_got;
    const uint32_t take = n < room ? n : room;
    ctl.out_got += take;
    if (ctl.out_got < ctl.out_len && n == ep0_mps) {
        k.udc->rx(rec_ctrl_out, ctrl_buf + ctl.out_got, ep0_mps);
        return;
    }
    ctl.out_pending = false;
    if (ctl.owned) {
        ctl.out_ready = true;
        set_flg(k.xfer_flag, 1u << USBKIT_CH_CTRL_OUT);
        return;
    }
    usbkit_request_cb cb = class_callback();
    if (!cb || cb(ctl.setup, ctrl_buf, ctl.out_got) < 0)
        stall_control();
    else
        status_in();
}

void on_ctrl_in() {
    k.udc->clear_isr_flag(rec_ctrl_in);
    if (ctl.zlp_owed) {
        ctl.zlp_owed = false;
        status_in();
    }
}

void on_reset() {
    k.udc->vbus_poll(0);   // a host on the bus: VBUS came (slot 4 the first time)
    if (k.class_running) class_stop_driver();
    end_all_channels(USBKIT_ST_DISCONNECTED);
    k.configuration = 0;
    k.alt = k.intf = 0;
    k.udc->restart();
}

void on_enum_done() { k.udc->enum_done(); }

void on_set_config() {
    const uint32_t st = k.udc->dev_status();
    k.configuration = st & 0xf;
    k.udc->set_config_done();
    // The class driver starts first, so that its configuration callback finds it running.
    if (k.configuration && !k.class_running && k.cls) {
        channels_reset();
        if (!k.cls->start || k.cls->start() == 0) {
            k.class_running = true;
            k.udc->raise_event(8);
        } else {
            kprint("[usbkit] class %s did not start", k.cls->name ? k.cls->name : "?");
        }
    } else if (!k.configuration && k.class_running) {
        class_stop_driver();
    }
    if (k.cls && k.cls->configured) k.cls->configured(k.configuration);
}

void on_set_intf() {
    const uint32_t st = k.udc->dev_status();
    k.intf = (st >> 4) & 0xf;
    k.alt = (st >> 8) & 0xf;
    k.udc->set_interface_done();
    if (k.cls && k.cls->callbacks[USBKIT_CB_SET_INTF]) {
        const uint8_t s[8] = {0x01, 11, uint8_t(k.alt), 0, uint8_t(k.intf), 0, 0, 0};
        k.cls->callbacks[USBKIT_CB_SET_INTF](s, nullptr, 0);
    }
}

void on_suspend() {
    // A bus that goes idle because the cable went away.
    if (k.udc->vbus_poll(0) == 0) {
        if (k.class_running) class_stop_driver();
        end_all_channels(USBKIT_ST_DISCONNECTED);
        k.configuration = 0;
    }
}

void on_bulk_out() { channel_event(2); }
void on_bulk_in() { channel_event(3); }
void on_intr_out() { channel_event(4); }
void on_intr_in() { channel_event(5); }
void on_iso_out() { channel_event(6); }
void on_iso_in() { channel_event(7); }
void on_class_start() {}
void on_class_stop() {}

// The handler table, by event number (numbers without a handler stay null).
struct handler_table {
    usbkit_handler h[USBKIT_HANDLERS] = {};
    constexpr handler_table() {
        h[USBKIT_EV_CLASS_START] = on_class_start;
        h[USBKIT_EV_CLASS_STOP] = on_class_stop;
        h[USBKIT_EV_SET_CONFIG] = on_set_config;
        h[USBKIT_EV_SET_INTF] = on_set_intf;
        h[USBKIT_EV_RESET] = on_reset;
        h[USBKIT_EV_SUSPEND] = on_suspend;
        h[USBKIT_EV_ENUM_DONE] = on_enum_done;
        h[USBKIT_EV_SETUP] = on_setup;
        h[USBKIT_EV_CTRL_OUT] = on_ctrl_out;
        h[USBKIT_EV_CTRL_IN] = on_ctrl_in;
        h[USBKIT_EV_BULK_OUT] = on_bulk_out;
        h[USBKIT_EV_BULK_IN] = on_bulk_in;
        h[USBKIT_EV_INTR_OUT] = on_intr_out;
        h[USBKIT_EV_INTR_IN] = on_intr_in;
        h[USBKIT_EV_ISO_OUT] = on_iso_out;
        h[USBKIT_EV_ISO_IN] = on_iso_in;
    }
};
constexpr handler_table table;
const usbkit_handler *const handlers = table.h;

int queue_put(uint32_t q, uint32_t code) {
    queue_t &Q = queues[q];
    const uint32_t next = (Q.head + 1) % queue_len;
    if (next == Q.tail) return -1;
    Q.code[Q.head] = code;
    Q.head = next;
    return 0;
}

}  // namespace

void kprint(const char *fmt, ...) {
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (k.udc && k.udc->print) k.udc->print(line);
}

void class_stop_driver() {
    if (!k.class_running) return;
    k.class_running = false;
    end_all_channels(USBKIT_ST_DISCONNECTED);
    if (k.cls && k.cls->stop) k.cls->stop();
    if (k.udc) k.udc->raise_event(9);
}

}  // namespace usbkit

using namespace usbkit;

extern "C" int usbkit_record_of_address(uint8_t address)
{
    const uint32_t n = address & 0x0f;
    if (n == 0) return address & 0x80 ? 1 : 0;
    if (n > 3) return -1;
    return int(2 * n + ((address & 0x80) ? 1 : 0));
}

extern "C" uint8_t usbkit_address_of_record(uint32_t rec)
{
    return uint8_t((rec / 2) | ((rec & 1) ? 0x80 : 0));
}

extern "C" void usbkit_attach_udc(const usbkit_udc_ops *ops) { k.udc = ops; }

extern "C" int usbkit_post_udc_event(uint32_t code)
{
    if (code >= USBKIT_HANDLERS) return -1;
    return queue_put(USBKIT_QUEUE_UDC, code);
}

extern "C" void usbkit_udc_isr_done(void)
{
    if (k.flag > 0) iset_flg(k.flag, USBKIT_FLAG_EVENT);
}

extern "C" const usbkit_handler *usbkit_handler_table(void) { return handlers; }
extern "C" int usbkit_event_flag(void) { return k.flag; }

extern "C" int usbkit_queue_get(uint32_t q, uint32_t *code)
{
    if (q >= USBKIT_QUEUES || !code) return -1;
    const bool task = !sns_ctx();
    if (task) loc_cpu();
    queue_t &Q = queues[q];
    int r = -1;
    if (Q.tail != Q.head) {
        *code = Q.code[Q.tail];
        Q.tail = (Q.tail + 1) % queue_len;
        r = 0;
    }
    if (task) unl_cpu();
    return r;
}

extern "C" int usbkit_serve_events(void)
{
    int n = 0;
    uint32_t code;
    for (uint32_t q = 0; q < USBKIT_QUEUES; q++) {
        while (usbkit_queue_get(q, &code) == 0) {
            n++;
            if (handlers[code] && k.udc) handlers[code]();
        }
    }
    return n;
}

extern "C" int usbkit_init(void)
{
    if (k.inited) return 0;
    const T_CFLG f{TA_TFIFO | TA_WMUL, 0};
    const ER_ID a = acre_flg(&f), b = acre_flg(&f);
    if (a <= 0 || b <= 0) return -1;
    k.flag = a;
    k.xfer_flag = b;
    k.inited = true;
    return 0;
}

extern "C" void usbkit_reset(void)
{
    const usbkit_udc_ops *ops = k.udc;
    k = kit_t{};
    k.udc = ops;
    for (auto &q : queues) q = queue_t{};
    ctl = control_t{};
    msc_reset_state();
}

extern "C" int usbkit_register_class(const usbkit_class *cls)
{
    if (!cls || !cls->desc || k.cls) return -1;
    k.cls = cls;
    return 0;
}

extern "C" int usbkit_unregister_class(void)
{
    if (!k.cls || k.manager_started) return -1;
    k.cls = nullptr;
    return 0;
}

extern "C" int usbkit_class_manager_start(void)
{
    if (!k.udc || !k.cls || usbkit_init() != 0) return -1;
    if (k.manager_started) return 0;
    if (k.udc->init() != 0) return -1;
    k.configuration = 0;
    channels_reset();
    k.udc->start();
    k.udc->vbus_poll(0);
    k.manager_started = true;
    return 0;
}

extern "C" int usbkit_class_manager_stop(void)
{
    if (!k.manager_started) return -1;
    class_stop_driver();
    end_all_channels(USBKIT_ST_DISCONNECTED);
    k.udc->soft_disconnect(0);
    k.manager_started = false;
    k.configuration = 0;
    return 0;
}

extern "C" uint32_t usbkit_configuration(void) { return k.configuration; }
