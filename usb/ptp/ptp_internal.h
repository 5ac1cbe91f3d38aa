// What the PTP responder's files share: its state, the dataset writer, the common checks and
// the data-phase helpers.
#pragma once

#include <stdint.h>

#include "usb/ptp.h"

namespace ptp {

constexpr uint16_t rc_ok = 0x2001, rc_general = 0x2002, rc_session_not_open = 0x2003, rc_bad_tid = 0x2004,
                   rc_not_supported = 0x2005, rc_bad_param_count = 0x2006, rc_incomplete = 0x2007,
                   rc_bad_storage = 0x2008, rc_bad_handle = 0x2009, rc_bad_prop = 0x200a, rc_bad_format = 0x200b,
                   rc_store_full = 0x200c, rc_read_only = 0x200e, rc_access_denied = 0x200f, rc_no_thumb = 0x2010,
                   rc_store_na = 0x2013, rc_busy = 0x2019, rc_bad_parent = 0x201a, rc_bad_param = 0x201d,
                   rc_session_open = 0x201e, rc_bad_obj_prop = 0xa801, rc_group = 0xa807, rc_depth = 0xa808;

struct state {
    uint32_t session;
    uint32_t tid;
    void *data_raw;   // the data block (its raw block), none outside a data phase
    const uint32_t *storages;
    uint32_t storage_count;
    const ptp_impl *impl;
    char vendor_text[256];
    int vendor_flag;
    volatile bool busy;        // a transaction is being served
    volatile bool cancelled;   // the host cancelled the transaction in hand
    uint64_t phase_left;       // bytes of the data phase still to send
    uint32_t phase_total;
};
extern state st;

// Little-endian dataset writer over a buffer; what does not fit is counted, not written.
struct writer {
    uint8_t *buf;
    uint32_t cap, pos = 0;
    writer(uint8_t *b, uint32_t c) : buf(b), cap(c) {}
    void u8(uint32_t v);
    void u16(uint32_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void str(const char *s);                    // count with the terminator, UTF-16 characters
    void wstr(const ptp_string &s);
    void list(const uint16_t *l);               // 32-bit count, 16-bit codes
    bool fits() const { return pos <= cap; }
};

// The checks every operation but OpenSession makes, in order.
enum class count_rule { exact, at_most };
struct check_spec {
    bool session = true;
    count_rule rule = count_rule::exact;
    uint32_t count = 0;
    int storage_param = -1;     // index of a storage ID parameter
    bool storage_all = false;   // 0xffffffff allowed
    bool storage_zero = false;  // 0 allowed
    int format_param = -1;      // index of an object format parameter
};
// 0x2001 when the request passes, else the response code (printed with the handler's name).
uint16_t check(const ptp_request &r, const char *name, const check_spec &c);
bool storage_known(uint32_t id);
bool format_known(uint32_t format);
const ptp_device_info &device_info();

// The data block of the current data phase: 32-byte aligned, one at a time.
void *data_alloc(const char *name, uint32_t size);
void data_free(const char *name);
// Answers with a code and no parameter; and with parameters.
void answer(uint16_t code);
// Receives the rest of a host data phase of `declared` bytes of which `moved` came, unless the
// last receive was short (the host ended it): so that the next command starts on its boundary.
void drain(void *block, uint32_t size, uint64_t declared, uint64_t moved, bool ended);
// Sends a whole dataset as one data phase.
int send_dataset(uint16_t code, const uint8_t *buf, uint32_t len);

}  // namespace ptp

// Handlers of the dispatch table (ptp_object.cpp).
void ZELVPtpCmdGetNumObjects(const ptp_request &r);
void ZELVPtpCmdGetObjectHandles(const ptp_request &r);
void ZELVPtpCmdGetObjectInfo(const ptp_request &r);
void ZELVPtpCmdGetObject(const ptp_request &r);
void ZELVPtpCmdGetThumb(const ptp_request &r);
void ZELVPtpCmdGetPartialObject(const ptp_request &r);
void ZELVPtpCmdDeleteObject(const ptp_request &r);
void ZELVPtpCmdSendObjectInfo(const ptp_request &r);
void ZELVPtpCmdSendObject(const ptp_request &r);
void ZELVPtpCmdFormatStore(const ptp_request &r);
void ZELVPtpCmdGetDevicePropDesc(const ptp_request &r);
void ZELVPtpCmdGetDevicePropValue(const ptp_request &r);
void ZELVPtpCmdSetDevicePropValue(const ptp_request &r);
void ZELVPtpCmdGetObjectPropsSupported(const ptp_request &r);
void ZELVPtpCmdGetObjectPropDesc(const ptp_request &r);
void ZELVPtpCmdGetObjectPropValue(const ptp_request &r);
void ZELVPtpCmdGetObjectPropList(const ptp_request &r);
