// The HDMI device registry (see hdmi_dev.h).
#include "vout/hdmi_dev.h"

#include "vout/hdmi_edid.h"

#include <string.h>

namespace {

// Keeps a packed table of device records, one slot per channel, and forwards calls made by channel
// number to the operation pointers in that slot. Registration copies the caller's record, so
// lookups hand out the table's copy, although pointers inside it still lead to the caller's data.
// A channel out of range or an unset operation gives the wrapper's failure value instead of a
// call.
struct __attribute__((packed)) hdmi_table {
    UW header;
    hdmi_dev slot[HDMI_DEV_SLOTS];
};
hdmi_table table;

hdmi_dev *slot_of(int ch) { return ch >= 0 && ch < HDMI_DEV_SLOTS ? &table.slot[ch] : nullptr; }
// The header word the stop, check and status operations are also handed (slot 0's only).
void *header_for(int ch) { return ch == 0 ? &table.header : nullptr; }

}  // namespace

extern "C" int hdmi_dev_register(int ch, const hdmi_dev *dev)
{
    hdmi_dev *s = slot_of(ch);
    if (!s || !dev) return -1;
    // The whole slot is replaced, so listeners added to it earlier are overwritten too.
    memcpy(s, dev, sizeof *s);
    return 0;
}

extern "C" int hdmi_dev_clear(int ch)
{
    hdmi_dev *s = slot_of(ch);
    if (!s) return -1;
    memset(s, 0, sizeof *s);
    return 0;
}

extern "C" hdmi_dev *hdmi_dev_get(int ch) { return slot_of(ch); }
extern "C" UW hdmi_dev_header(void) { return table.header; }

// Both macros declare s and return from the enclosing function, so a wrapper's body is one use of
// them with ch in scope. This one hands back the operation's own result.
#define HDMI_RESULT(op, absent, ...)      \
    hdmi_dev *s = slot_of(ch);            \
    if (!s || !s->ops.op) return absent;  \
    return s->ops.op(s, ##__VA_ARGS__)
// Here 0 says only that the operation was called; nothing it returns is passed on.
#define HDMI_CALL(op, ...)                \
    hdmi_dev *s = slot_of(ch);            \
    if (!s || !s->ops.op) return -1;      \
    s->ops.op(s, ##__VA_ARGS__);          \
    return 0

extern "C" int hdmi_dev_reserved(int ch) { HDMI_RESULT(reserved, -1); }
extern "C" int hdmi_dev_set_mode(int ch, int mode, int aspect) { HDMI_RESULT(set_mode, -1, mode, aspect); }
extern "C" int hdmi_dev_set_audio(int ch, int format, int rate) { HDMI_CALL(audio, format, rate); }
extern "C" int hdmi_dev_test_mode(int ch, int value) { HDMI_CALL(test_mode, value); }
extern "C" int hdmi_dev_set_csc_flag(int ch, int value) { HDMI_CALL(csc_value, value); }
extern "C" int hdmi_dev_check(int ch) { HDMI_RESULT(check, -1, header_for(ch)); }
extern "C" int hdmi_dev_read_edid_block(int ch, int seg, int block, UB *buf) { HDMI_RESULT(read_edid, -1, seg, block, buf); }
extern "C" UH hdmi_dev_set_encoding(int ch, int encoding) { HDMI_RESULT(encoding, 0xffff, encoding); }
extern "C" int hdmi_dev_op11(int ch, hdmi_dev_arg *arg) { HDMI_RESULT(op11, -1, arg); }
extern "C" int hdmi_dev_op12(int ch, hdmi_dev_arg *arg) { HDMI_RESULT(op12, -1, arg); }
extern "C" int hdmi_dev_status(int ch) { HDMI_RESULT(status, -1, header_for(ch)); }
extern "C" UW hdmi_dev_get_3d_caps(int ch, int mode, int aspect) { HDMI_RESULT(caps_3d, 0, mode, aspect); }

extern "C" int hdmi_dev_stop(int ch)
{
    // Cleared before the lookup, so the header becomes 0 even when ch is invalid or its slot has
    // no stop operation.
    table.header = 0;
    HDMI_CALL(stop, header_for(ch));
}

extern "C" int hdmi_dev_get_sink_info(int ch, UB *out)
{
    hdmi_dev *s = slot_of(ch);
    if (!s || !s->sink_info || !out) return -1;
    memcpy(out, s->sink_info, HDMI_SINK_INFO_SIZE);
    return 0;
}

extern "C" UH hdmi_dev_get_phys_addr(int ch)
{
    hdmi_dev *s = slot_of(ch);
    // With no record or no sink data, 0xffff stands in for the address.
    if (!s || !s->sink) return 0xffff;
    return edid_phys_addr(static_cast<const edid_sink *>(s->sink));
}

extern "C" int hdmi_dev_add_listener(int ch, hdmi_listener_fn fn)
{
    hdmi_dev *s = slot_of(ch);
    if (!s) return -1;
    for (int i = 0; i < HDMI_DEV_LISTENERS; i++) {
        hdmi_listener_fn cur;
        // The packed table can leave this pointer misaligned, so it is read and written with
        // memcpy.
        memcpy(&cur, &s->listeners[i], sizeof cur);
        if (!cur) {
            memcpy(&s->listeners[i], &fn, sizeof fn);
            return 0;
        }
    }
    return -1;   // all four taken: a fifth registration is refused, not lost silently
}
