// What the three vendor and test classes share: their descriptor blocks (device, both
// configurations, qualifier and the strings "ZELV", the class's product name and the serial
// number), written field by field, and the row init that hands a class to the kit.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "usb/usb_class.h"
#include "usbkit.h"

namespace usbvendor {

// Writes descriptors field by field into a fixed buffer.
struct desc_out {
    uint8_t *p;
    uint32_t n, cap;
    void u8(uint32_t v) {
        if (n < cap) p[n] = uint8_t(v);
        n++;
    }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    // Configuration descriptor header (USB 2.0 table 9-10); the total length patched by end().
    void config(uint8_t interfaces);
    void interface(uint8_t number, uint8_t alt, uint8_t endpoints);   // vendor class 0xff / 0xff / 0
    void endpoint(uint8_t address, uint8_t attributes, uint16_t max_packet, uint8_t interval);
    uint32_t end();   // writes wTotalLength; the length
};

constexpr uint8_t ep_bulk = 0x02, ep_interrupt = 0x03, ep_iso = 0x01;
constexpr uint32_t config_max = 96;

struct vendor_block {
    uint8_t device[18];
    uint8_t qualifier[10];
    uint8_t config_hs[config_max], config_fs[config_max];
    uint8_t strings[4][USB_STRING_DESC_MAX];
    usbkit_desc table[USBKIT_DESC_ENTRIES];
};

// The device descriptor, qualifier and strings of a class, and the table over the two
// configurations that `config(high_speed, out)` writes.
void block_build(vendor_block &b, uint16_t product_id, const char *product, uint32_t (*config)(bool high, desc_out &o));

// Registers the class and starts the kit's class manager; 0 or -1 (the class is left
// unregistered on failure).
int class_register(const usbkit_class *cls);

// A kernel object made by the classes: 0 when it could not be made.
ID make_flag(ATR attributes);
ID make_task(void (*body)(VP_INT), PRI priority, uint8_t *stack, uint32_t stack_size, const char *name, bool start);

}  // namespace usbvendor
