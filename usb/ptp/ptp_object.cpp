// The PTP responder's object and property operations: counting and listing objects, their
// information, reading an object, its thumbnail or a part of it from its file in pieces,
// deleting, receiving new objects into files, formatting a store, and the device and object
// properties, each over the registered PTP implementation.
#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include "ptp_internal.h"
#include "storage/ff.h"
#include "zq4/byteorder.h"

using namespace ptp;

namespace {

constexpr uint32_t first_piece_data = PTP_PIECE - PTP_HEADER;   // 10228
constexpr uint32_t prop_buf_size = 512, obj_prop_buf_size = 1024;
// The most a handle list or property list may take from the pool.
constexpr uint64_t list_limit = 4u << 20;

bool handle_valid(const char *name, uint32_t h)
{
    if (h == 0 || h == 0xffffffffu) {
        log_printf("[PTP] %s : Invaid Handle ID = %d", name, int(h));
        return false;
    }
    return true;
}

uint32_t param(const ptp_request &r, uint32_t i, uint32_t dflt = 0) { return i < r.nparams ? r.params[i] : dflt; }

// Refuses an operation whose host data phase follows: the data is drained first.
void refuse_data_phase(const char *name, uint16_t code)
{
    void *b = data_alloc(name, PTP_PIECE);
    if (b) {
        drain(b, PTP_PIECE, ~0ull, 0, false);
        data_free(name);
    }
    answer(code);
}

// Receives the first transfer of a host data phase into `b`; false when nothing usable came.
bool recv_first(void *b, uint32_t size, uint32_t *got, uint64_t *declared, bool *ended)
{
    const int r = usb_ptp_recv(SIC_PIPE_BULK_OUT, b, size, got);
    *ended = r != 0 || *got < size;
    if ((r != 0 && r != SIC_ERR_SHORT) || *got < PTP_HEADER) return false;
    *declared = rd_le32(static_cast<uint8_t *>(b));
    return rd_le16(static_cast<uint8_t *>(b) + 4) == PTP_CT_DATA && *declared >= PTP_HEADER;
}

// The calling task's file names are 8-bit while an object's file is in use.
struct code_mode_8bit {
    int saved = ff_get_code_mode();
    code_mode_8bit() { ff_set_code_mode(0); }
    ~code_mode_8bit() { ff_set_code_mode(saved); }
};

uint16_t object_file(const char *name, uint32_t h, char file_name[PTP_NAME_MAX], ptp_object_file *of)
{
    if (!st.impl->object_file) return rc_not_supported;
    memset(file_name, 0, PTP_NAME_MAX);
    *of = ptp_object_file{};
    const int r = st.impl->object_file(h, file_name, of);
    file_name[PTP_NAME_MAX - 1] = 0;
    if (r == -5) {
        log_printf("[PTP]%s: Store Not Available", name);
        return rc_store_na;
    }
    if (r == -7) {
        log_printf("[PTP]%s: Invalid Object Handle", name);
        return rc_bad_handle;
    }
    if (r < 0) {
        log_printf("[PTP]%s: Error %d", name, r);
        return rc_general;
    }
    return rc_ok;
}

// Sends `length` bytes of the file from `offset` as one data phase in 10240-byte pieces.
uint16_t send_file_part(const char *name, const char *file_name, ff_file *f, uint16_t code, uint32_t offset,
                        uint32_t length, uint16_t send_fail)
{
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, PTP_PIECE));
    if (!b) return rc_general;
    uint16_t rc = rc_ok;
    uint32_t done = 0;
    bool first = true;
    while (first || done < length) {
        const uint32_t left = length - done;
        const uint32_t n = left > PTP_PIECE ? (first ? first_piece_data : PTP_PIECE) : left;
        if (ff_fseek(f, int64_t(offset) + done, 0) != 0 || ff_fread(b, 1, n, f) != n) {
            log_printf("[PTP]%s : Error seek filename = %s", name, file_name);
            rc = rc_general;
            break;
        }
        if (ptp_send_data(code, b, length, n, first ? 1 : 0) != 0) {
            rc = send_fail;
            break;
        }
        first = false;
        done += n;
    }
    data_free(name);
    return rc;
}

enum class read_kind { whole, thumb, part };

uint16_t read_object(const ptp_request &r, const char *name, read_kind kind, uint32_t *sent);

void read_and_answer(const ptp_request &r, const char *name, read_kind kind)
{
    uint32_t sent = 0;
    const uint16_t rc = read_object(r, name, kind, &sent);
    if (rc != rc_ok) sic_set_device_status(rc);
    if (kind == read_kind::part && rc == rc_ok)
        ptp_send_response(rc, 1, &sent);
    else
        answer(rc);
}

uint16_t read_object(const ptp_request &r, const char *name, read_kind kind, uint32_t *sent)
{
    check_spec cs;
    cs.count = kind == read_kind::part ? 3 : 1;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return rc;
    const uint32_t h = r.params[0];
    if (!handle_valid(name, h)) return rc_bad_handle;
    char file_name[PTP_NAME_MAX];
    ptp_object_file of;
    rc = object_file(name, h, file_name, &of);
    if (rc != rc_ok) return rc;
    if (kind == read_kind::whole && of.size == 0) return rc_bad_handle;
    if (kind == read_kind::thumb && of.thumb_size == 0) {
        log_printf("%s(): no thumbnail for ObjectHandle %d", name, int(h));
        return rc_no_thumb;
    }
    code_mode_8bit mode;
    ff_file *f = ff_fopen(file_name, "r");
    if (!f) {
        log_printf("[PTP]%s : Cannot open filename = %s", name, file_name);
        return rc_general;
    }
    const int64_t file_len = ff_fseek(f, 0, 2) == 0 ? ff_ftell(f) : -1;
    if (file_len < 0 || file_len > 0xffffffffll) {
        log_printf("[PTP]%s : Error seek filename = %s", name, file_name);
        rc = rc_general;
    } else if (kind == read_kind::whole) {
        rc = send_file_part(name, file_name, f, 0x1009, 0, uint32_t(file_len), rc_incomplete);
    } else if (kind == read_kind::thumb) {
        // The record's offset is the thumbnail's first byte itself: reading starts there.
        if (uint64_t(of.thumb_offset) + of.thumb_size > uint64_t(file_len)) {
            log_printf("[PTP]%s : Error seek filename = %s", name, file_name);
            rc = rc_general;
        } else {
            rc = send_file_part(name, file_name, f, 0x100a, of.thumb_offset, of.thumb_size, rc_general);
        }
    } else {
        const uint32_t offset = r.params[1], max = r.params[2];
        if (offset > uint64_t(file_len)) {
            log_printf("[PTP]%s : offset %u beyond the object's %u bytes", name, unsigned(offset), unsigned(file_len));
            rc = rc_bad_param;
        } else {
            const uint32_t rest = uint32_t(file_len) - offset;
            *sent = max < rest ? max : rest;
            rc = send_file_part(name, file_name, f, 0x101b, offset, *sent, rc_incomplete);
        }
    }
    ff_fclose(f);
    return rc;
}

uint16_t handles_result(const char *name, int n, uint32_t parent)
{
    if (n == -5) {
        log_printf("[PTP]%s : Store Not Available", name);
        return rc_store_na;
    }
    if (n == -6 || n == -2) {
        log_printf("[PTP]%s : Invaid parent handle : 0x%x", name, unsigned(parent));
        return rc_bad_parent;
    }
    return n < 0 ? rc_general : rc_ok;
}

check_spec handles_check()
{
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 3, cs.storage_param = 0, cs.storage_all = true, cs.format_param = 1;
    return cs;
}

int count_objects(const ptp_request &r) { return st.impl->object_handles(param(r, 1), param(r, 2), nullptr); }

void free_strings(ptp_object_info &i)
{
    for (ptp_string *s : {&i.filename, &i.capture_date, &i.modification_date, &i.keywords}) ptp_string_free(s);
}

uint16_t get_info(const char *name, uint32_t h, ptp_object_info &info)
{
    memset(&info, 0, sizeof info);
    if (!st.impl->object_info) return rc_not_supported;
    const uint32_t storage = st.storages && st.storage_count ? st.storages[0] : ptp_first_storage_id();
    const uint16_t rc = st.impl->object_info(storage, h, &info);
    if (rc != rc_ok) {
        log_printf("[PTP]%s : get_object_info failed with code 0x%X", name, unsigned(rc));
        free_strings(info);
    }
    return rc;
}

uint16_t prop_result(const char *name, int r, uint32_t format, uint32_t prop)
{
    switch (r) {
    case -2: log_printf("[PTP]%s: Invalid object format code = 0x%x", name, unsigned(format)); return rc_bad_format;
    case -3: log_printf("[PTP]%s: Invalid object property code = 0x%x", name, unsigned(prop)); return rc_bad_obj_prop;
    case -7: log_printf("[PTP]%s: Invalid Object Handle", name); return rc_bad_handle;
    case -11: log_printf("[PTP]%s: depth not support = 0x%x", name, unsigned(prop)); return rc_depth;
    case -12: log_printf("[PTP]%s: group unsupported = 0x%x", name, unsigned(prop)); return rc_group;
    case -13: log_printf("[PTP]%s : Parameter Not Supported", name); return rc_bad_param_count;
    default: log_printf("[PTP]%s: General Error", name); return rc_general;
    }
}

// Runs one object-property query into a block of `size` bytes and sends what it gave.
template <typename F>
void object_prop_query(const char *name, uint16_t data_code, uint32_t size, uint32_t format, uint32_t prop, F ask)
{
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, size));
    if (!b) return answer(rc_general);
    uint32_t len = 0;
    const int r = ask(b, size, &len);
    uint16_t rc = r >= 0 ? rc_ok : prop_result(name, r, format, prop);
    if (rc == rc_ok && len > size) rc = rc_general;
    if (rc == rc_ok && send_dataset(data_code, b, len) != 0) rc = rc_incomplete;
    data_free(name);
    answer(rc);
}

bool device_prop_supported(uint32_t prop)
{
    const uint16_t *l = device_info().device_props;
    const uint32_t n = ptp_list_count(l);
    for (uint32_t i = 0; i < n; i++)
        if (l[i] == prop) return true;
    return false;
}

using dev_prop_fn = int (*)(uint32_t, uint8_t *, uint32_t, uint32_t *);

void get_device_prop(const ptp_request &r, const char *name, uint16_t data_code, dev_prop_fn fn)
{
    check_spec cs;
    cs.count = 1;
    const uint16_t c = check(r, name, cs);
    if (c != rc_ok) return answer(c);
    const uint32_t prop = r.params[0];
    if (!device_prop_supported(prop) || !fn) {
        log_printf("[PTP] %s(): Device Property 0x%X is not supported.", name, unsigned(prop));
        return answer(rc_bad_prop);
    }
    uint32_t size = prop_buf_size, len = 0;
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, size));
    if (!b) {
        log_printf("[PTP] %s(): Failed to allocate memory.", name);
        return answer(rc_general);
    }
    int res = fn(prop, b, size, &len);
    if (res == -4 && len > size && len <= list_limit) {
        data_free(name);
        size = len;
        b = static_cast<uint8_t *>(data_alloc(name, size));
        if (!b) {
            log_printf("[PTP] %s(): Failed to allocate memory.", name);
            return answer(rc_general);
        }
        res = fn(prop, b, size, &len);
    }
    uint16_t rc = rc_ok;
    if (res == -3) {
        rc = rc_bad_obj_prop;
    } else if (res != 0 || len > size) {
        log_printf("%s(): get_device_prop_desc() return 0x%X", name, unsigned(res));
        rc = rc_general;
    } else if (send_dataset(data_code, b, len) != 0) {
        log_printf("%s(): can't send Device Prop Value.", name);
        rc = rc_general;
    }
    data_free(name);
    answer(rc);
}

}  // namespace

void ZELVPtpCmdGetNumObjects(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetNumObjects";
    uint16_t rc = check(r, name, handles_check());
    if (rc != rc_ok) return answer(rc);
    if (!st.impl->object_handles) return answer(rc_not_supported);
    const int n = count_objects(r);
    rc = handles_result(name, n, param(r, 2));
    if (rc != rc_ok) return answer(rc);
    const uint32_t count = uint32_t(n);
    ptp_send_response(rc_ok, 1, &count);
}

void ZELVPtpCmdGetObjectHandles(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetObjectHandles";
    uint16_t rc = check(r, name, handles_check());
    if (rc != rc_ok) return answer(rc);
    if (!st.impl->object_handles) return answer(rc_not_supported);
    int n = count_objects(r);
    rc = handles_result(name, n, param(r, 2));
    if (rc != rc_ok) return answer(rc);
    // A count whose list would not fit the pool is refused before anything is taken.
    if (uint64_t(n) * 4 + 4 > list_limit) {
        log_printf("[PTP]%s : Failed to allocate memory", name);
        return answer(rc_general);
    }
    uint32_t count = uint32_t(n);
    uint32_t *handles = nullptr;
    if (count) {
        handles = static_cast<uint32_t *>(sic_pool_get(count * 4 > 512 ? count * 4 : 512));
        if (!handles) return answer(rc_general);
        n = st.impl->object_handles(param(r, 1), param(r, 2), handles);
        rc = handles_result(name, n, param(r, 2));
        if (rc != rc_ok) {
            sic_pool_release(handles);
            return answer(rc);
        }
        if (uint32_t(n) < count) count = uint32_t(n);
    }
    const uint32_t size = count * 4 + 4 > 512 ? count * 4 + 4 : 512;
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, size));
    if (!b) {
        sic_pool_release(handles);
        return answer(rc_general);
    }
    writer w(b, size);
    w.u32(count);
    for (uint32_t i = 0; i < count; i++) w.u32(handles[i]);
    sic_pool_release(handles);
    rc = send_dataset(0x1007, b, w.pos) == 0 ? rc_ok : rc_incomplete;
    data_free(name);
    answer(rc);
}

void ZELVPtpCmdGetObjectInfo(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetObjectInfo";
    check_spec cs;
    cs.count = 1;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    if (!handle_valid(name, r.params[0])) return answer(rc_bad_handle);
    ptp_object_info i;
    rc = get_info(name, r.params[0], i);
    if (rc != rc_ok) return answer(rc);
    constexpr uint32_t size = 1024;
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, size));
    if (!b) {
        free_strings(i);
        return answer(rc_general);
    }
    writer w(b, size);
    w.u32(i.storage_id), w.u16(i.format), w.u16(i.protection), w.u32(i.compressed_size), w.u16(i.thumb_format);
    for (uint32_t v : {i.thumb_size, i.thumb_width, i.thumb_height, i.image_width, i.image_height, i.bit_depth, i.parent})
        w.u32(v);
    w.u16(i.association_type), w.u32(i.association_desc), w.u32(i.sequence);
    for (const ptp_string *s : {&i.filename, &i.capture_date, &i.modification_date, &i.keywords}) w.wstr(*s);
    free_strings(i);
    rc = !w.fits() ? rc_general : send_dataset(0x1008, b, w.pos) == 0 ? rc_ok : rc_incomplete;
    data_free(name);
    answer(rc);
}

void ZELVPtpCmdGetObject(const ptp_request &r) { read_and_answer(r, "ZELVPtpCmdGetObject", read_kind::whole); }
void ZELVPtpCmdGetThumb(const ptp_request &r) { read_and_answer(r, "ZELVPtpCmdGetThumb", read_kind::thumb); }
void ZELVPtpCmdGetPartialObject(const ptp_request &r) { read_and_answer(r, "ZELVPtpCmdGetPartialObject", read_kind::part); }

void ZELVPtpCmdDeleteObject(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdDeleteObject";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 2, cs.format_param = 1;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    const uint32_t h = param(r, 0);
    if (h == 0) {
        log_printf("[PTP] %s : Invaid Handle ID = %d", name, int(h));
        return answer(rc_bad_handle);
    }
    if (!st.impl->delete_object) return answer(rc_not_supported);
    const uint32_t format = h == 0xffffffffu ? param(r, 1) : 0;
    sic_set_device_status(rc_busy);
    rc = st.impl->delete_object(h, format);
    sic_set_device_status(rc);
    answer(rc);
}

void ZELVPtpCmdSendObjectInfo(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdSendObjectInfo";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 2, cs.storage_param = 0, cs.storage_zero = true;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return refuse_data_phase(name, rc);
    if (!st.impl->send_object_info) return refuse_data_phase(name, rc_not_supported);
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, PTP_PIECE));
    if (!b) return refuse_data_phase(name, rc_general);
    uint32_t got = 0, out[3] = {};
    uint64_t declared = 0;
    bool ended = false;
    if (!recv_first(b, PTP_PIECE, &got, &declared, &ended)) {
        log_printf("[PTP]%s: General Error", name);
        rc = rc_general;
    } else if (declared > PTP_PIECE) {
        log_printf("[PTP]%s: Incomplete transfer", name);
        rc = rc_incomplete;
    } else {
        const uint32_t len = uint32_t(declared < got ? declared : got) - PTP_HEADER;
        const int res = st.impl->send_object_info(param(r, 0), param(r, 1), b + PTP_HEADER, len, out);
        switch (res) {
        case -5: log_printf("[PTP]%s: Store Not Available", name), rc = rc_store_na; break;
        case -8: log_printf("[PTP]%s: Store Read Only", name), rc = rc_read_only; break;
        case -9: log_printf("[PTP]%s: Store Full", name), rc = rc_store_full; break;
        case -10: log_printf("[PTP]%s: Access Deinied", name), rc = rc_access_denied; break;
        default: rc = res < 0 ? rc_general : rc_ok;
        }
    }
    drain(b, PTP_PIECE, declared, got, ended);
    data_free(name);
    if (rc != rc_ok && st.impl->end_of_transfer) st.impl->end_of_transfer();
    ptp_send_response(rc, 3, out);
}

void ZELVPtpCmdSendObject(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdSendObject";
    check_spec cs;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return refuse_data_phase(name, rc);
    if (!st.impl->object_target) return refuse_data_phase(name, rc_not_supported);
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, PTP_PIECE));
    if (!b) return refuse_data_phase(name, rc_general);
    uint32_t got = 0;
    uint64_t declared = 0, moved = 0;
    bool ended = false;
    ff_file *f = nullptr;
    code_mode_8bit mode;
    char file_name[PTP_NAME_MAX] = {};
    int res = 0;
    if (!recv_first(b, PTP_PIECE, &got, &declared, &ended)) {
        log_printf("[PTP]%s: General Error", name);
        rc = rc_general;
    } else if ((res = st.impl->object_target(file_name)) < 0) {
        file_name[PTP_NAME_MAX - 1] = 0;
        rc = res == -5 ? rc_store_na : res == -8 ? rc_read_only : rc_general;
        if (res == -8) log_printf("[PTP]%s: Store Read Only", name);
        else if (res == -5) log_printf("[PTP]%s: Store Not Available", name);
        else log_printf("[PTP]%s: General Error", name);
    } else if (file_name[PTP_NAME_MAX - 1] = 0, !(f = ff_fopen(file_name, "w"))) {
        log_printf("[PTP]%s : Cannot open filename = %s", name, file_name);
        rc = rc_general;
    }
    moved = got;
    if (rc == rc_ok) {
        // The data after the header, then each further transfer, up to the declared length.
        uint32_t n = uint32_t((declared < got ? declared : got) - PTP_HEADER);
        const uint8_t *p = b + PTP_HEADER;
        for (;;) {
            if (n && ff_fwrite(p, 1, n, f) != n) {
                log_printf("[PTP]%s : ff_fwrite() error", name);
                rc = rc_general;
                break;
            }
            if (moved >= declared || ended) break;
            const int rr = usb_ptp_recv(SIC_PIPE_BULK_OUT, b, PTP_PIECE, &got);
            if (rr != 0 && rr != SIC_ERR_SHORT) {
                rc = rc_incomplete;
                ended = true;
                break;
            }
            ended = rr == SIC_ERR_SHORT || got < PTP_PIECE;
            n = moved + got > declared ? uint32_t(declared - moved) : got;
            moved += got;
            p = b;
        }
        if (rc == rc_ok && moved < declared) rc = rc_incomplete;
    }
    if (rc != rc_ok) drain(b, PTP_PIECE, declared, moved, ended);
    if (f) ff_fclose(f);
    data_free(name);
    if (rc == rc_ok && st.impl->end_of_transfer) st.impl->end_of_transfer();
    answer(rc);
}

void ZELVPtpCmdFormatStore(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdFormatStore";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 2, cs.storage_param = 0;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    if (r.nparams == 0) {
        log_printf("[PTP] %s(): parameter count should be 1, not %d.", name, 0);
        return answer(rc_bad_param_count);
    }
    if (!st.impl->format_store) return answer(rc_not_supported);
    answer(st.impl->format_store(r.params[0], param(r, 1, 0xffffffffu)));
}

void ZELVPtpCmdGetDevicePropDesc(const ptp_request &r)
{
    get_device_prop(r, "ZELVPtpCmdGetDevicePropDesc", 0x1014, st.impl->device_prop_desc);
}

void ZELVPtpCmdGetDevicePropValue(const ptp_request &r)
{
    get_device_prop(r, "ZELVPtpCmdGetDevicePropValue", 0x1015, st.impl->device_prop_value);
}

void ZELVPtpCmdSetDevicePropValue(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdSetDevicePropValue";
    check_spec cs;
    cs.count = 1;
    uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return refuse_data_phase(name, rc);
    const uint32_t prop = r.params[0];
    if (!device_prop_supported(prop) || !st.impl->set_device_prop_value) {
        log_printf("[PTP] %s(): Device Propert 0x%X is not supported.", name, unsigned(prop));
        return refuse_data_phase(name, rc_bad_prop);
    }
    uint8_t *b = static_cast<uint8_t *>(data_alloc(name, prop_buf_size));
    if (!b) return refuse_data_phase(name, rc_general);
    uint32_t got = 0;
    uint64_t declared = 0;
    bool ended = false;
    if (!recv_first(b, prop_buf_size, &got, &declared, &ended)) {
        log_printf("%s(): can't recv Device Prop Value.", name);
        rc = rc_general;
    } else if (declared > prop_buf_size) {
        rc = rc_incomplete;
    } else {
        const uint32_t len = uint32_t(declared < got ? declared : got) - PTP_HEADER;
        rc = st.impl->set_device_prop_value(prop, b + PTP_HEADER, len) < 0 ? rc_general : rc_ok;
    }
    drain(b, prop_buf_size, declared, got, ended);
    data_free(name);
    answer(rc);
}

void ZELVPtpCmdGetObjectPropsSupported(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetObjectPropsSupported";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 1, cs.format_param = 0;
    const uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    if (!st.impl->object_props_supported) return answer(rc_not_supported);
    const uint32_t format = param(r, 0);
    object_prop_query(name, 0x9801, obj_prop_buf_size, format, 0, [&](uint8_t *b, uint32_t size, uint32_t *len) {
        return st.impl->object_props_supported(format, b, size, len);
    });
}

void ZELVPtpCmdGetObjectPropDesc(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetObjectPropDesc";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 2, cs.format_param = 1;
    const uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    if (!st.impl->object_prop_desc) return answer(rc_not_supported);
    const uint32_t prop = param(r, 0), format = param(r, 1);
    object_prop_query(name, 0x9802, obj_prop_buf_size, format, prop, [&](uint8_t *b, uint32_t size, uint32_t *len) {
        return st.impl->object_prop_desc(prop, format, b, size, len);
    });
}

void ZELVPtpCmdGetObjectPropValue(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetObjectPropValue";
    check_spec cs;
    cs.count = 2;
    const uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    const uint32_t h = r.params[0], prop = r.params[1];
    if (!handle_valid(name, h)) return answer(rc_bad_handle);
    if (!st.impl->object_prop_value) return answer(rc_not_supported);
    ptp_object_info info;
    if (get_info(name, h, info) != rc_ok) return answer(rc_general);
    object_prop_query(name, 0x9803, obj_prop_buf_size, 0, prop, [&](uint8_t *b, uint32_t size, uint32_t *len) {
        return st.impl->object_prop_value(&info, h, prop, b, size, len);
    });
    free_strings(info);
}

void ZELVPtpCmdGetObjectPropList(const ptp_request &r)
{
    const char *name = "ZELVPtpCmdGetObjectPropList";
    check_spec cs;
    cs.rule = count_rule::at_most, cs.count = 5, cs.format_param = 1;
    const uint16_t rc = check(r, name, cs);
    if (rc != rc_ok) return answer(rc);
    if (param(r, 2) == 0 && param(r, 3) == 0) {
        log_printf("[PTP]%s : Parameter Not Supported", name);
        return answer(rc_bad_param_count);
    }
    if (!st.impl->object_prop_list) return answer(rc_not_supported);
    uint32_t count = 0, len = 0;
    const int res = st.impl->object_prop_list(&r, nullptr, 0, &count, &len);
    if (res < 0) return answer(prop_result(name, res, param(r, 1), param(r, 2)));
    // A count whose list would not fit the pool is refused before anything is taken.
    const uint64_t size = uint64_t(count) * 1024 + 100;
    if (size > list_limit) {
        log_printf("[PTP]%s : Failed to allocate memory", name);
        return answer(rc_general);
    }
    object_prop_query(name, 0x9805, uint32_t(size), param(r, 1), param(r, 2), [&](uint8_t *b, uint32_t sz, uint32_t *l) {
        uint32_t n = 0;
        return st.impl->object_prop_list(&r, b, sz, &n, l);
    });
}
