// The PTP responder's core: the task that takes operation requests from the bulk OUT pipe, the
// command, data, response and event containers, the dispatch table, sessions and the checks
// every operation makes, DeviceInfo, storage identifiers and information, the vendor
// operation, cancellation and reset.
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <itron.h>

#include "ptp_internal.h"
#include "usb/udc.h"
#include "zq4/byteorder.h"

namespace ptp {

// Answers a PTP host: usb_ptp_task() receives a command container, parse() checks it, and
// dispatch() calls the handler, which may move data and then sends the response. All of them share
// `st`: the session, the current transaction ID, the application's callbacks, the one data block
// and the busy and cancelled flags. ZELVPtpCancelTransaction() and ptp_device_reset() can arrive
// while a handler works; they only raise the flag and abort the transfer, and the task frees the
// block. ptp_set_impl() must be called before the task starts, or the task ends at once.
state st;

namespace {

// A command container with its five parameters.
constexpr uint32_t request_size = PTP_HEADER + 4 * PTP_MAX_PARAMS;
constexpr uint32_t string_max = 254;   // the 8-bit count holds the terminator too
constexpr uint32_t list_max = 500;
// A data set that outgrows its buffer is not sent; the handler answers with an error.
constexpr uint32_t device_info_size = 1024, storage_info_size = 512;
constexpr RELTIM retry_ms = 100;

// Code lists end with 0xffff, the mark ptp_list_count() looks for; a new code goes before it.
const uint16_t default_operations[] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009,
                                       0x100a, 0x100c, 0x100d, 0x101b, 0x9801, 0x9802, 0x9803, 0x9805, 0xffff};
const uint16_t default_events[] = {0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006,
                                   0x4007, 0x4008, 0x4009, 0x400a, 0x400c, 0xffff};
const uint16_t default_image_formats[] = {0x3001, 0x3002, 0x3006, 0x3801, 0xffff};
// Used when the application supplies no DeviceInfo. A null list is written as an empty one.
const ptp_device_info default_info = {
    .standard_version = 100,
    .vendor_ext_id = 0,
    .vendor_ext_version = 0,
    .vendor_ext_desc = "",
    .functional_mode = 0,
    .operations = default_operations,
    .events = default_events,
    .device_props = nullptr,
    .capture_formats = nullptr,
    .image_formats = default_image_formats,
    .manufacturer = "Zelvarine",
    .model = "StillImage",
    .device_version = "0.1",
    .serial = "012345678ABCDEF",
};
// The same identifier that ptp_first_storage_id() returns; the two must stay equal.
const uint32_t default_storages[] = {0x00010001};
// Stands in when the application has no storage_info callback or the callback returns null.
const ptp_storage_info default_storage = {
    .storage_type = 4,
    .filesystem_type = 3,
    .access = 0,
    .max_capacity = ~0ull,
    .free_space = ~0ull,
    .free_images = 0xffffffffu,
    .description = "Removable Storage",
    .label = "Still Image",
};

// The characters of `s` up to `max`.
uint32_t bounded_len(const char *s, uint32_t max)
{
    // A null string counts as empty, and reading stops at `max` even when no terminator was met.
    uint32_t n = 0;
    while (s && n < max && s[n]) n++;
    return n;
}

}  // namespace

// Past the end nothing is stored but `pos` still grows. A handler can therefore write everything,
// ask fits() once, and log the size that was needed.
void writer::u8(uint32_t v)
{
    if (pos < cap) buf[pos] = uint8_t(v);
    pos++;
}
// PTP numbers go low byte first, and the wider writers are built from this one: u32(0x00010001)
// writes 01 00 01 00.
void writer::u16(uint32_t v) { u8(v), u8(v >> 8); }
void writer::u32(uint32_t v) { u16(v), u16(v >> 16); }
void writer::u64(uint64_t v) { u32(uint32_t(v)), u32(uint32_t(v >> 32)); }

// A PTP string is a count byte that includes the terminator, then 16-bit characters: "0.1" becomes
// 04, 30 00, 2e 00, 31 00, 00 00. An empty or null string is one zero byte with no terminator.
// Text beyond 254 characters is cut.
void writer::str(const char *s)
{
    uint32_t n = bounded_len(s, string_max);
    if (n == 0) {
        u8(0);
        return;
    }
    u8(n + 1);
    // The cast to uint8_t keeps characters of 0x80 and above from being sign-extended.
    for (uint32_t i = 0; i < n; i++) u16(uint8_t(s[i]));
    u16(0);
}

// Here `count` already includes the terminator, so count - 1 characters are copied and the final 0
// is written anew, whatever the last element holds.
void writer::wstr(const ptp_string &s)
{
    if (s.count == 0 || !s.chars) {
        u8(0);
        return;
    }
    u8(s.count);
    for (uint32_t i = 0; i + 1 < s.count; i++) u16(s.chars[i]);
    u16(0);
}

// A 32-bit count, then the 16-bit codes without the 0xffff mark. A null list is just a count of 0.
void writer::list(const uint16_t *l)
{
    const uint32_t n = ptp_list_count(l);
    u32(n);
    for (uint32_t i = 0; i < n; i++) u16(l[i]);
}

// The application's callback is asked at each call, so its answer may change between operations;
// without a callback or an answer the default is used.
const ptp_device_info &device_info()
{
    const ptp_device_info *d = st.impl && st.impl->device_info ? st.impl->device_info() : nullptr;
    return d ? *d : default_info;
}

// While st.storages is null only the default identifier is known; ZELVPtpCmdGetStorageID() fills
// in the application's list.
bool storage_known(uint32_t id)
{
    const uint32_t *l = st.storages ? st.storages : default_storages;
    const uint32_t n = st.storages ? st.storage_count : 1;
    for (uint32_t i = 0; i < n; i++)
        if (l[i] == id) return true;
    return false;
}

bool format_known(uint32_t format)
{
    const uint16_t *l = device_info().image_formats;
    const uint32_t n = ptp_list_count(l);
    for (uint32_t i = 0; i < n; i++)
        if (l[i] == format) return true;
    return false;
}

// Runs the tests a handler asks for and returns the code of the first that fails; it sends
// nothing, so the handler must answer with that code. OpenSession and GetDeviceInfo do their own
// checks, because they have to work without an open session.
uint16_t check(const ptp_request &r, const char *name, const check_spec &c)
{
    if (c.session && st.session == 0) {
        log_printf("[PTP]%s: Invalid session ID = %d", name, int(st.session));
        return rc_session_not_open;
    }
    // Transaction ID 0 belongs to OpenSession here, and 0xffffffff is not a valid ID in PTP.
    if (r.tid == 0 || r.tid == 0xffffffffu) {
        log_printf("[PTP]%s : Invaid transaction ID = %d", name, int(r.tid));
        return rc_bad_tid;
    }
    if (c.rule == count_rule::exact && r.nparams != c.count) {
        log_printf("[PTP] %s(): parameter count should be %d, not %d.", name, int(c.count), int(r.nparams));
        return rc_bad_param_count;
    }
    if (c.rule == count_rule::at_most && r.nparams > c.count) {
        if (c.count == 2)
            log_printf("[PTP] %s(): parameter count should be <= 2, not %d.", name, int(r.nparams));
        else
            log_printf("[PTP]%s : parameter count (%d) > %d", name, int(r.nparams), int(c.count));
        return rc_bad_param_count;
    }
    // A negative index means no storage check. A parameter the host left out is not checked
    // either, so a handler with optional parameters sees 0 there.
    if (c.storage_param >= 0 && uint32_t(c.storage_param) < r.nparams) {
        const uint32_t id = r.params[c.storage_param];
        // 0xffffffff and 0 pass only where the operation's spec allows them, unless the storage
        // list itself holds them.
        const bool ok = storage_known(id) || (c.storage_all && id == 0xffffffffu) || (c.storage_zero && id == 0);
        if (!ok) {
            log_printf("[PTP ]%s : Invaid storage ID = %d", name, int(id));
            return rc_bad_storage;
        }
    }
    if (c.format_param >= 0 && uint32_t(c.format_param) < r.nparams) {
        const uint32_t f = r.params[c.format_param];
        // Format 0 passes without a lookup; another value must be in DeviceInfo's image formats.
        if (f != 0 && !format_known(f)) {
            log_printf("[PTP]%s : Invaid object format code : 0x%x", name, unsigned(f));
            return rc_bad_format;
        }
    }
    return rc_ok;
}

// Gives the transaction its one data block. The handler works with the returned address, while
// st.data_raw keeps the one PTP_MemFree() needs. A second request before data_free() gets null, so
// the first block is never lost.
void *data_alloc(const char *name, uint32_t size)
{
    if (st.data_raw) {
        log_printf("[PTP]%s : Data memory is not NULL", name);
        return nullptr;
    }
    void *aligned = nullptr;
    if (PTP_MemAlloc(&aligned, &st.data_raw, size) != 0) {
        // Cleared so that neither the handler nor the task later frees a block that was not
        // obtained.
        st.data_raw = nullptr;
        log_printf("[PTP]%s : Failed to allocate memory", name);
        return nullptr;
    }
    return aligned;
}

void data_free(const char *name)
{
    if (!st.data_raw) {
        log_printf("[PTP]%s : Data memory is already NULL", name);
        return;
    }
    PTP_MemFree(st.data_raw);
    st.data_raw = nullptr;
}

void answer(uint16_t code) { ptp_send_response(code, 0, nullptr); }

// Reads and discards the rest of the host's data phase, which would otherwise be taken for the
// next command. `declared` and `moved` both include the container header. With a 512-byte block,
// 1200 declared and 512 moved, it reads 512 and then 176, and that short read ends it. A receive
// error ends it too.
void drain(void *block, uint32_t size, uint64_t declared, uint64_t moved, bool ended)
{
    while (!ended && moved < declared) {
        uint32_t got = 0;
        const int r = usb_ptp_recv(SIC_PIPE_BULK_OUT, block, size, &got);
        if (r != 0 && r != SIC_ERR_SHORT) return;
        moved += got;
        ended = r == SIC_ERR_SHORT || got < size;
    }
}

// The whole data set goes as one piece, so total and chunk are equal and `first` is 1.
int send_dataset(uint16_t code, const uint8_t *buf, uint32_t len) { return ptp_send_data(code, buf, len, len, 1); }

namespace {

uint32_t bulk_in_packet()
{
    const uint32_t mps = udc_get_ep_max_packet(UDC_REC_BULK_IN);
    // 512, the high-speed bulk packet size, is used when the controller reports 0.
    return mps ? mps : 512;
}

uint32_t opened_storages(const uint32_t **list)
{
    if (st.impl && st.impl->storage_ids) {
        const uint32_t *l = nullptr;
        const int n = st.impl->storage_ids(&l);
        // A count of 0 is a valid answer, with or without a list. A negative result, or a count
        // without a list, falls back to the default storage.
        if (n >= 0 && (l || n == 0)) {
            *list = l;
            return uint32_t(n);
        }
    }
    *list = default_storages;
    return 1;
}

// ---- the core's operations ----
void ZELVPtpCmdOpenSession(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdOpenSession";
    if (st.session) {
        log_printf("[PTP]%s : Session %d already opened", name, int(st.session));
        // The response carries the number of the session that is already open.
        ptp_send_response(rc_session_open, 1, &st.session);
        return;
    }
    // The command that opens a session must have transaction ID 0, the value check() refuses for
    // the others.
    if (r.tid != 0) {
        log_printf("[PTP]%s : Invaid transaction ID = %d", name, int(r.tid));
        return answer(rc_bad_tid);
    }
    if (r.nparams != 1) {
        log_printf("[PTP] %s(): parameter count should be 1, not %d.", name, int(r.nparams));
        return answer(rc_bad_param_count);
    }
    // st.session uses 0 for "no session", so the host may not choose it.
    if (r.params[0] == 0) {
        log_printf("[PTP]%s : SessionID is 0.", name);
        return answer(rc_bad_param);
    }
    st.session = r.params[0];
    answer(rc_ok);
}

void ZELVPtpCmdCloseSession(const ptp_request &r)
{
    const uint16_t c = check(r, "ZELVPtpCmdCloseSession", {});
    if (c != rc_ok) return answer(c);
    // When the application cannot end its transfer, the session stays open and the host may try
    // again. st.impl needs no null test in handlers, as the task does not run without it.
    if (st.impl->end_of_transfer && st.impl->end_of_transfer() < 0) return answer(rc_general);
    st.session = 0;
    answer(rc_ok);
}

void ZELVPtpCmdGetDeviceInfo(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetDeviceInfo";
    if (r.nparams != 0) {
        log_printf("[PTP] %s(): parameter count should be 0, not %d.", name, int(r.nparams));
        return answer(rc_bad_param_count);
    }
    const ptp_device_info &d = device_info();
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, device_info_size));
    if (!b) return answer(rc_general);
    writer w(b, device_info_size);
    w.u16(d.standard_version), w.u32(d.vendor_ext_id), w.u16(d.vendor_ext_version);
    w.str(d.vendor_ext_desc);
    w.u16(d.functional_mode);
    // The host reads these fields by position, so the order of the lists and of the strings after
    // them is fixed by PTP.
    for (const uint16_t *l : {d.operations, d.events, d.device_props, d.capture_formats, d.image_formats}) w.list(l);
    for (const char *s : {d.manufacturer, d.model, d.device_version, d.serial}) w.str(s);
    uint16_t code = rc_ok;
    // Too large a data set skips the data phase, and only the error response goes out.
    if (!w.fits()) {
        log_printf("%s(): buffer too small (%d > %d)!!", name, int(w.pos), int(device_info_size));
        code = rc_general;
    } else if (send_dataset(0x1001, b, w.pos) != 0) {
        code = rc_incomplete;
    }
    data_free(name);
    answer(code);
}

void ZELVPtpCmdGetStorageID(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetStorageID";
    const uint16_t c = check(r, name, {});
    if (c != rc_ok) return answer(c);
    // The list is kept by pointer and used by storage_known() for later commands, so the
    // application's array must stay valid.
    st.storage_count = opened_storages(&st.storages);
    // The size is exact, so no fits() test is needed: two storages take 4 + 8 = 12 bytes.
    const uint32_t size = 4 + 4 * st.storage_count;
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, size));
    if (!b) return answer(rc_general);
    writer w(b, size);
    w.u32(st.storage_count);
    for (uint32_t i = 0; i < st.storage_count; i++) w.u32(st.storages[i]);
    const int sent = send_dataset(0x1004, b, w.pos);
    data_free(name);
    answer(sent == 0 ? rc_ok : rc_incomplete);
}

void ZELVPtpCmdGetStorageInfo(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetStorageInfo";
    check_spec cs;
    // storage_all lets 0xffffffff through, and the application's callback then receives that value
    // as it is.
    cs.count = 1, cs.storage_param = 0, cs.storage_all = true;
    const uint16_t c = check(r, name, cs);
    if (c != rc_ok) return answer(c);
    const ptp_storage_info *i = st.impl->storage_info ? st.impl->storage_info(r.params[0]) : nullptr;
    if (!i) i = &default_storage;
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, storage_info_size));
    if (!b) return answer(rc_general);
    writer w(b, storage_info_size);
    w.u16(i->storage_type), w.u16(i->filesystem_type), w.u16(i->access);
    // PTP's UINT64 goes low word first.
    w.u64(i->max_capacity), w.u64(i->free_space), w.u32(i->free_images);
    w.str(i->description), w.str(i->label);
    const int sent = w.fits() ? send_dataset(0x1005, b, w.pos) : -1;
    data_free(name);
    answer(sent == 0 ? rc_ok : rc_general);
}

// Takes a text from the host in a data phase, keeps it in st.vendor_text and signals the event
// flag. Only text in the first received piece is kept; the rest is read and dropped.
void ZELVPtpCmdVendorZelvCam(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdVendorZelvCam";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = PTP_MAX_PARAMS;
    const uint16_t c = check(r, name, cs);
    if (c != rc_ok) return answer(c);
    log_printf("Get Vendor CMD");
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, PTP_PIECE));
    if (!b) return answer(rc_general);
    uint32_t got = 0;
    const int rr = usb_ptp_recv(SIC_PIPE_BULK_OUT, b, PTP_PIECE, &got);
    uint16_t code = rc_ok;
    uint64_t declared = 0;
    // A short packet and an error both count as the end, so drain() does not read again after
    // either.
    bool ended = rr != 0;
    if ((rr != 0 && rr != SIC_ERR_SHORT) || got < PTP_HEADER) {
        log_printf("[PTP]%s: General Error", name);
        code = rc_general;
    } else {
        declared = rd_le32(b);
        // The text is kept bounded and terminated, whatever the host declared.
        uint32_t n = got - PTP_HEADER;
        // One byte is held back for the terminator.
        if (n > sizeof st.vendor_text - 1) n = sizeof st.vendor_text - 1;
        memcpy(st.vendor_text, b + PTP_HEADER, n);
        st.vendor_text[n] = 0;
        log_printf("%s", st.vendor_text);
    }
    drain(b, PTP_PIECE, declared, got, ended || got < PTP_PIECE);
    data_free(name);
    if (code == rc_ok && st.impl->end_of_transfer) st.impl->end_of_transfer();
    answer(code);
    // Signalled after the text is stored and the response sent, so a task waiting on
    // ptp_vendor_flag() finds the text ready.
    if (st.vendor_flag > 0) set_flg(st.vendor_flag, 1);
}

// The application's chance to serve a code that is not in the table; without its callback the host
// gets "not supported". A parameter count above the array's size is cut before sending.
void other_operation(const ptp_request &r)
{
    uint32_t n = 0, params[PTP_MAX_PARAMS] = {};
    uint16_t code = rc_not_supported;
    if (st.impl->other_operation) code = st.impl->other_operation(&r, &n, params);
    ptp_send_response(code, n > PTP_MAX_PARAMS ? PTP_MAX_PARAMS : n, params);
}

struct op {
    uint16_t code;
    void (*handler)(const ptp_request &);
};
// Being listed here does not announce an operation: DeviceInfo takes its codes from a separate
// list. 0x100b, for one, is handled here but absent from default_operations.
const op dispatch_table[] = {
    {0x1001, ZELVPtpCmdGetDeviceInfo},
    {0x1002, ZELVPtpCmdOpenSession},
    {0x1003, ZELVPtpCmdCloseSession},
    {0x1004, ZELVPtpCmdGetStorageID},
    {0x1005, ZELVPtpCmdGetStorageInfo},
    {0x1006, ZELVPtpCmdGetNumObjects},
    {0x1007, ZELVPtpCmdGetObjectHandles},
    {0x1008, ZELVPtpCmdGetObjectInfo},
    {0x1009, ZELVPtpCmdGetObject},
    {0x100a, ZELVPtpCmdGetThumb},
    {0x100b, ZELVPtpCmdDeleteObject},
    {0x100c, ZELVPtpCmdSendObjectInfo},
    {0x100d, ZELVPtpCmdSendObject},
    {0x100f, ZELVPtpCmdFormatStore},
    {0x1014, ZELVPtpCmdGetDevicePropDesc},
    {0x1015, ZELVPtpCmdGetDevicePropValue},
    {0x1016, ZELVPtpCmdSetDevicePropValue},
    {0x101b, ZELVPtpCmdGetPartialObject},
    {0x9801, ZELVPtpCmdGetObjectPropsSupported},
    {0x9802, ZELVPtpCmdGetObjectPropDesc},
    {0x9803, ZELVPtpCmdGetObjectPropValue},
    {0x9805, ZELVPtpCmdGetObjectPropList},
    {0x9999, ZELVPtpCmdVendorZelvCam},
};

// The table is searched first, so the application's other_operation() cannot replace a handler
// listed there.
void dispatch(const ptp_request &r)
{
    for (const op &o : dispatch_table)
        if (o.code == r.code) return o.handler(r);
    other_operation(r);
}

// A command container as it arrived: false (with a message) when it is none.
bool parse(const uint8_t *b, uint32_t got, ptp_request *r)
{
    if (got < PTP_HEADER) {
        log_printf("[PTP] %s(): container of %d bytes dropped", "usb_ptp_task", int(got));
        return false;
    }
    const uint32_t declared = rd_le32(b);
    const uint16_t type = rd_le16(b + 4);
    if (declared < PTP_HEADER || type != PTP_CT_COMMAND) {
        log_printf("[PTP] %s(): not a command (length %u, type %d), dropped", "usb_ptp_task", unsigned(declared), int(type));
        return false;
    }
    // The parameters that arrived, whatever the host declared.
    const uint32_t len = declared < got ? declared : got;
    *r = ptp_request{};
    r->code = rd_le16(b + 6);
    r->tid = rd_le32(b + 8);
    // A length of 20 less the 12-byte header gives two parameters. Leftover bytes that do not fill
    // a parameter are ignored, and parameters not sent stay 0.
    r->nparams = (len - PTP_HEADER) / 4;
    if (r->nparams > PTP_MAX_PARAMS) r->nparams = PTP_MAX_PARAMS;
    for (uint32_t i = 0; i < r->nparams; i++) r->params[i] = rd_le32(b + PTP_HEADER + 4 * i);
    return true;
}

// The controller sends from DRAM: the containers are built in buffers of their own (responses
// come from the responder task only; events from one task at a time).
alignas(32) uint8_t response_buf[PTP_HEADER + 4 * PTP_MAX_PARAMS];
alignas(32) uint8_t event_buf[PTP_HEADER + 4 * PTP_MAX_PARAMS];

// Builds and sends a response or an event; the pipe selects both the buffer and the send call.
// Parameters beyond PTP_MAX_PARAMS are dropped, which keeps the writes inside the buffer.
int send_container(uint32_t pipe, uint16_t type, uint16_t code, uint32_t n, const uint32_t *params)
{
    const bool event = pipe == SIC_PIPE_INTR_IN;
    uint8_t *c = event ? event_buf : response_buf;
    if (n > PTP_MAX_PARAMS) n = PTP_MAX_PARAMS;
    wr_le32(c, PTP_HEADER + 4 * n);
    wr_le16(c + 4, type);
    wr_le16(c + 6, code);
    // Responses and events both carry the ID of the latest command taken by the task.
    wr_le32(c + 8, st.tid);
    for (uint32_t i = 0; i < n; i++) wr_le32(c + PTP_HEADER + 4 * i, params[i]);
    uint32_t sent = 0;
    const int r = event ? usb_sic_send_event(c, PTP_HEADER + 4 * n, &sent) : usb_ptp_send(pipe, c, PTP_HEADER + 4 * n, &sent);
    return r == 0 ? 0 : -1;
}

int event1(uint16_t code, uint32_t p) { return ptp_send_event(code, 1, &p); }

}  // namespace
}  // namespace ptp

using namespace ptp;

extern "C" int ptp_send_response(uint16_t code, uint32_t nparams, const uint32_t *params)
{
    return send_container(SIC_PIPE_BULK_IN, PTP_CT_RESPONSE, code, nparams, params);
}

extern "C" int ptp_send_event(uint16_t code, uint32_t nparams, const uint32_t *params)
{
    return send_container(SIC_PIPE_INTR_IN, PTP_CT_EVENT, code, nparams, params);
}

// Sends one piece of a data phase. The first call sets `first` and puts the header in front; later
// calls pass the same `total`, because the end test uses it. For 1000 bytes sent as 600 and 400,
// phase_left goes from 1012 to 400 to 0.
extern "C" int ptp_send_data(uint16_t code, const void *buf, uint32_t total, uint32_t chunk, int first)
{
    // After a cancel the next piece fails here, which is how a handler sending in pieces learns to
    // stop.
    if (st.cancelled) return -1;
    uint32_t sent = 0;
    int r;
    uint32_t moved = chunk;
    if (first) {
        const uint64_t whole = uint64_t(total) + PTP_HEADER;
        st.phase_left = whole;
        void *raw = nullptr, *block = nullptr;
        // Header and first piece must leave in one transfer, since a short packet after the header
        // alone would end the phase; hence the joint block.
        if (PTP_MemAlloc(&block, &raw, chunk + PTP_HEADER) != 0) return -1;
        uint8_t *b = static_cast<uint8_t *>(block);
        // A data phase of 4 GiB or more: the length field says "unknown", as PTP allows.
        wr_le32(b, whole > 0xffffffffull ? 0xffffffffu : uint32_t(whole));
        wr_le16(b + 4, PTP_CT_DATA);
        wr_le16(b + 6, code);
        wr_le32(b + 8, st.tid);
        if (chunk) memcpy(b + PTP_HEADER, buf, chunk);
        r = usb_ptp_send(SIC_PIPE_BULK_IN, b, chunk + PTP_HEADER, &sent);
        PTP_MemFree(raw);
        // phase_left includes the header, so the bytes moved must too.
        moved += PTP_HEADER;
    } else {
        r = usb_ptp_send(SIC_PIPE_BULK_IN, buf, chunk, &sent);
    }
    if (r != 0) return -1;
    // Stops at 0 when more is sent than was announced, instead of wrapping round to a huge rest.
    st.phase_left = st.phase_left > moved ? st.phase_left - moved : 0;
    // A phase that ends on a packet boundary ends with a zero-length packet.
    if (st.phase_left == 0 && moved && (uint64_t(total) + PTP_HEADER) % bulk_in_packet() == 0) {
        // With 512-byte packets, 500 bytes of data plus the header fill exactly one packet, and
        // the host needs an empty one to see the end. 1000 bytes make 1012 and end in a short
        // packet anyway.
        if (usb_ptp_send(SIC_PIPE_BULK_IN, nullptr, 0, &sent) != 0) return -1;
    }
    return 0;
}

extern "C" int ptp_recv_data(void *buf, uint32_t size, uint32_t *got)
{
    // The pipe's result is passed on as it is, so a caller has to take SIC_ERR_SHORT as a normal
    // end of data, as drain() does.
    return usb_ptp_recv(SIC_PIPE_BULK_OUT, buf, size, got);
}

extern "C" int ptp_event_object_added(uint32_t h) { return event1(0x4002, h); }
extern "C" int ptp_event_object_removed(uint32_t h) { return event1(0x4003, h); }
extern "C" int ptp_event_store_added(uint32_t s) { return event1(0x4004, s); }
extern "C" int ptp_event_store_removed(uint32_t s) { return event1(0x4005, s); }
extern "C" int ptp_event_device_prop_changed(uint32_t p) { return event1(0x4006, p); }
extern "C" int ptp_event_object_info_changed(uint32_t h) { return event1(0x4007, h); }
extern "C" int ptp_event_device_info_changed(void) { return ptp_send_event(0x4008, 0, nullptr); }
extern "C" int ptp_event_request_object_transfer(uint32_t h) { return event1(0x4009, h); }
extern "C" int ptp_event_store_full(uint32_t s) { return event1(0x400a, s); }
extern "C" int ptp_event_storage_info_changed(uint32_t s) { return event1(0x400c, s); }

// The request holds a 16-bit code and a 32-bit transaction ID, low byte first: 01 40 07 00 00 00
// cancels transaction 7. A wrong code or an ID other than the current one is logged and ignored.
extern "C" void ZELVPtpCancelTransaction(const uint8_t data[6])
{
    const char *name = "ZELVPtpCancelTransaction";
    const uint16_t code = rd_le16(data);
    const uint32_t tid = rd_le32(data + 2);
    log_printf("%s(): code = 0x%X, TID = 0x%X", name, unsigned(code), unsigned(tid));
    if (code != 0x4001 || tid != st.tid) {
        log_printf("%s(): Invalid Cancel Request: code = 0x%X, TID = 0x%X, current TID = 0x%X", name, unsigned(code),
                   unsigned(tid), unsigned(st.tid));
        return;
    }
    if (st.impl && st.impl->end_of_transfer) st.impl->end_of_transfer();
    // The handler stops at its next piece; a transfer under way ends now. Between transactions
    // the receive of the next command is left alone.
    if (!st.busy) return;
    // Raised before the abort, so the handler already sees it when its broken-off transfer
    // returns.
    st.cancelled = true;
    usb_ptp_abort_bulk();
}

extern "C" void ptp_device_reset(void)
{
    // The session closes; the transaction in hand stops at its next piece and the task frees
    // its block (it may be in a transfer from it right now).
    st.session = 0;
    // With no transaction in hand, the receive waiting for the next command is left running.
    if (!st.busy) return;
    st.cancelled = true;
    usb_ptp_abort_bulk();
}

extern "C" uint32_t ptp_first_storage_id(void) { return 0x00010001u; }

// Counts up to the 0xffff mark. A list without the mark is read for at most 500 entries, and null
// counts as empty.
extern "C" uint32_t ptp_list_count(const uint16_t *list)
{
    if (!list) return 0;
    uint32_t n = 0;
    while (n < 500 && list[n] != 0xffff) n++;
    return n;
}

// Writes no terminator; a caller that needs one leaves room and adds it, as ptp_string_set() does.
extern "C" uint32_t ptp_widen(const char *text, uint16_t *out, uint32_t max)
{
    uint32_t n = 0;
    for (; text && text[n] && n < max; n++) out[n] = uint8_t(text[n]);
    return n;
}

// `size` includes the terminator, so 4 keeps at most three characters. Characters of 0x80 and
// above become '_', and a size of 0 writes nothing.
extern "C" void ptp_narrow(const uint16_t *in, uint32_t count, char *out, uint32_t size)
{
    if (!size) return;
    uint32_t n = 0;
    for (; n < count && n + 1 < size && in[n]; n++) out[n] = char(in[n] < 0x80 ? in[n] : '_');
    out[n] = 0;
}

// Fills `s` with a pool copy of the text. The old contents are overwritten without being released,
// so a string in use must go through ptp_string_free() first. Empty or null text succeeds with no
// buffer.
extern "C" int ptp_string_set(ptp_string *s, const char *text)
{
    *s = ptp_string{};
    const uint32_t n = bounded_len(text, string_max);
    if (n == 0) return 0;
    // Two bytes a character plus the terminator: "ab" takes 6 bytes and gets a count of 3.
    s->chars = static_cast<uint16_t *>(sic_pool_get(2 * (n + 1)));
    if (!s->chars) return -1;
    ptp_widen(text, s->chars, n);
    s->chars[n] = 0;
    s->count = uint8_t(n + 1);
    return 0;
}

extern "C" void ptp_string_free(ptp_string *s)
{
    // The record is emptied after the release, so freeing the same record again does nothing.
    if (s->chars) sic_pool_release(s->chars);
    *s = ptp_string{};
}

// The pointer is kept, not a copy, so the table must outlive the task.
extern "C" void ptp_set_impl(const ptp_impl *impl) { st.impl = impl; }
extern "C" const char *ptp_vendor_text(void) { return st.vendor_text; }
extern "C" int ptp_vendor_flag(void) { return st.vendor_flag; }
extern "C" uint32_t ptp_session_id(void) { return st.session; }

// The responder task: one command at a time, from receive to response, until the cable is gone or
// the pipe reports -2.
extern "C" void usb_ptp_task(intptr_t)
{
    const char *name = "usb_ptp_task";
    // The callbacks and the event flag are carried over the clearing of the state; everything else
    // starts fresh on each run.
    const ptp_impl *impl = st.impl;
    const int vendor_flag = st.vendor_flag;
    st = state{};
    st.impl = impl;
    st.vendor_flag = vendor_flag;
    if (!st.impl) {
        log_printf("[PTP] g_ptp_impl is NULL");
        ext_tsk();
        return;
    }
    // Created once and reused by later runs, so an ID already handed out stays valid. If creation
    // fails, the vendor operation simply signals nobody.
    if (st.vendor_flag <= 0) {
        const T_CFLG c{TA_TFIFO | TA_WMUL, 0};
        const ER_ID id = acre_flg(&c);
        if (id > 0) st.vendor_flag = id;
    }
    static const sic_callbacks callbacks = {ZELVPtpCancelTransaction, ptp_device_reset, nullptr};
    // Registered only after the state is cleared, so this run's cancel and reset requests act on
    // the new state.
    sic_set_callbacks(&callbacks);
    uint8_t req[request_size];
    for (;;) {
        memset(req, 0, sizeof req);
        uint32_t got = 0;
        const int r = usb_ptp_recv(SIC_PIPE_BULK_OUT, req, sizeof req, &got);
        // Without VBUS either error ends the task. With it, -2 still ends the task, while -1 is
        // retried after a pause of 100 ms. Other results go on to the length tests.
        if (r == -1 || r == -2) {
            if (!udc_vbus_present()) {
                log_printf("%s(): VBus is off, USB disconnected.", name);
                break;
            }
            if (r == -2) break;
            dly_tsk(retry_ms);
            continue;
        }
        // A command is shorter than the receive: it always ends with a short packet.
        if (got == 0) continue;
        ptp_request q;
        if (!parse(req, got, &q)) continue;
        st.tid = q.tid;
        st.cancelled = false;
        // Raised last: clearing `cancelled` after this point could wipe out a cancel that had just
        // come in for this transaction.
        st.busy = true;
        dispatch(q);
        st.busy = false;
        // Frees the block of a handler that returned without doing so; otherwise the next
        // data_alloc() would refuse.
        if (st.data_raw) data_free(name);
    }
    log_printf("%s(): end", name);
    if (st.data_raw) data_free(name);
    ext_tsk();
}
