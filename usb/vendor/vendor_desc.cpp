// The vendor and test classes' descriptor blocks and their registration with the kit.
#include "vendor_desc.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <itron.h>

namespace usbvendor {

namespace {
constexpr uint8_t desc_device = 1, desc_config = 2, desc_interface = 4, desc_endpoint = 5, desc_qualifier = 6;
constexpr uint8_t vendor_class = 0xff;
constexpr uint8_t config_value = 1, config_attributes = 0xc0, config_max_power = 2;   // 4 mA
const char manufacturer[] = "ZELV", serial[] = "123456789ABC";
}  // namespace

void desc_out::config(uint8_t interfaces)
{
    u8(9), u8(desc_config), u16(0), u8(interfaces), u8(config_value), u8(0), u8(config_attributes), u8(config_max_power);
}

void desc_out::interface(uint8_t number, uint8_t alt, uint8_t endpoints)
{
    u8(9), u8(desc_interface), u8(number), u8(alt), u8(endpoints), u8(vendor_class), u8(vendor_class), u8(0), u8(0);
}

void desc_out::endpoint(uint8_t address, uint8_t attributes, uint16_t max_packet, uint8_t interval)
{
    u8(7), u8(desc_endpoint), u8(address), u8(attributes), u16(max_packet), u8(interval);
}

uint32_t desc_out::end()
{
    if (cap >= 4) p[2] = uint8_t(n), p[3] = uint8_t(n >> 8);
    return n;
}

void block_build(vendor_block &b, uint16_t product_id, const char *product, uint32_t (*config)(bool high, desc_out &o))
{
    desc_out d{b.device, 0, sizeof b.device};
    d.u8(18), d.u8(desc_device), d.u16(0x0200), d.u8(0), d.u8(0), d.u8(0), d.u8(64);
    d.u16(usb_vendor_id), d.u16(product_id), d.u16(0), d.u8(1), d.u8(2), d.u8(3), d.u8(1);
    desc_out q{b.qualifier, 0, sizeof b.qualifier};
    q.u8(10), q.u8(desc_qualifier), q.u16(0x0200), q.u8(0), q.u8(0), q.u8(0), q.u8(64), q.u8(1), q.u8(0);
    desc_out hs{b.config_hs, 0, sizeof b.config_hs}, fs{b.config_fs, 0, sizeof b.config_fs};
    const uint32_t hs_len = config(true, hs), fs_len = config(false, fs);
    usb_desc_set lang{};
    lang.language = USB_LANG_EN_US;
    b.strings[0][0] = 4, b.strings[0][1] = 3, b.strings[0][2] = uint8_t(USB_LANG_EN_US), b.strings[0][3] = uint8_t(USB_LANG_EN_US >> 8);
    const char *const text[3] = {manufacturer, product, serial};
    uint32_t len[4] = {4, 0, 0, 0};
    for (uint32_t i = 0; i < 3; i++) len[i + 1] = usb_string_desc_build(&lang, b.strings[i + 1], text[i], uint32_t(strlen(text[i])));
    b.table[USBKIT_DESC_DEVICE] = {b.device, sizeof b.device};
    b.table[USBKIT_DESC_CONFIG_HS] = {b.config_hs, hs_len};
    b.table[USBKIT_DESC_CONFIG_FS] = {b.config_fs, fs_len};
    b.table[USBKIT_DESC_QUALIFIER] = {b.qualifier, sizeof b.qualifier};
    for (uint32_t i = 0; i < 4; i++) b.table[USBKIT_DESC_STRING0 + i] = {b.strings[i], len[i]};
}

int class_register(const usbkit_class *cls)
{
    if (usbkit_register_class(cls) != 0) {
        log_printf("[usb] %s: the kit has a class registered already", cls->name);
        return -1;
    }
    if (usbkit_class_manager_start() != 0) {
        log_printf("[usb] %s: the kit's class manager did not start", cls->name);
        usbkit_unregister_class();
        return -1;
    }
    return 0;
}

ID make_flag(ATR attributes)
{
    const T_CFLG f{attributes, 0};
    const ER_ID id = acre_flg(&f);
    return id > 0 ? id : 0;
}

ID make_task(void (*body)(VP_INT), PRI priority, uint8_t *stack, uint32_t stack_size, const char *name, bool start)
{
    const T_CTSK t{ATR(TA_HLNG | (start ? TA_ACT : 0)), 0, reinterpret_cast<FP>(body), priority, stack_size, stack};
    const ER_ID id = acre_tsk(&t);
    if (id <= 0) return 0;
    task_name_set(id, name);
    return id;
}

}  // namespace usbvendor
