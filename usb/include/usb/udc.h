// The USB device controller driver: endpoint records and their DMA descriptors, transfers, stall
// and flush, the interrupt service, the twelve device-event callbacks and the isochronous frame
// synchronisation. The USB device stack kit reaches it through the operation table the driver
// registers with it (udc_kit_attach).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "usb/usb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UDC_RECORDS 8u
// Records: 0 OUT 0 (control), 1 IN 0, 2 OUT 1 (bulk), 3 IN 1 (bulk), 4 OUT 2 (interrupt),
// 5 IN 2 (interrupt), 6 OUT 3, 7 IN 3 (isochronous in that mode).
#define UDC_REC_CTRL_OUT 0u
#define UDC_REC_CTRL_IN 1u
#define UDC_REC_BULK_OUT 2u
#define UDC_REC_BULK_IN 3u
#define UDC_REC_INTR_OUT 4u
#define UDC_REC_INTR_IN 5u
#define UDC_REC_ISO_OUT 6u
#define UDC_REC_ISO_IN 7u

// Event-table slots.
enum udc_event_slot {
    UDC_EV_SUSPEND = 0,
    UDC_EV_RESUME = 1,
    UDC_EV_SET_CONFIG = 2,
    UDC_EV_BUS_RESET = 3,
    UDC_EV_VBUS_ON = 4,
    UDC_EV_VBUS_OFF = 5,
    UDC_EV_ENUM_HIGH = 6,
    UDC_EV_ENUM_FULL = 7,
    UDC_EV_CLASS_STARTED = 8,
    UDC_EV_CLASS_STOPPED = 9,
    UDC_EV_MSC_ABORTED = 10,
    UDC_EV_RX_NOT_EMPTY = 11,
};

// udc_ep_ctrl operation codes.
enum udc_ep_op {
    UDC_EP_OP_FLUSH = 2,
    UDC_EP_OP_STALL = 3,
    UDC_EP_OP_CLEAR_STALL = 4,
    UDC_EP_OP_ZLP_IN = 5,
    UDC_EP_OP_ZLP_OUT = 6,
};

// udc_int_ctrl sources and operations.
#define UDC_INT_SRC_ALL 0xffe00000u
#define UDC_INT_SRC_ENUM 0xfff00000u
enum udc_int_op { UDC_INT_OP_MASK = 0, UDC_INT_OP_UNMASK = 1, UDC_INT_OP_ACK = 2 };

// Class modes.
#define UDC_MODE_BULK_ONLY 1u
#define UDC_MODE_ISO 2u

void udc_set_reg_base(uint32_t base);
int udc_init(void);
int udc_start(void);
void udc_restart(void);
void udc_soft_disconnect(void);
void udc_soft_disconnect_mode(int mode);
void udc_reconnect(void);
int udc_is_soft_disconnected(void);
uint32_t udc_int_ctrl(uint32_t source, uint32_t op);
uint32_t udc_ep_ctrl(uint32_t rec, uint32_t op);
int udc_tx(uint32_t rec, const void *buf, uint32_t len);
void udc_rx(uint32_t rec, void *buf, uint32_t len);
void udc_rx_rearm(uint32_t rec);
void udc_rx_dma_resume(void);
void udc_arm_status_stage(void);
void udc_get_last_setup(uint8_t out[8]);
void udc_sweep_clear_nak(void);
// Byte count of the record's last descriptor (the chain's end as the controller left it) and the
// steps that were left of the walk's bound (0: no end found).
uint32_t udc_get_last_desc_info(uint32_t rec, uint32_t *tries_left);
// Bytes the controller wrote into the record's chain, from its first member to its end.
uint32_t udc_get_rx_count(uint32_t rec);
void udc_flush_fifo(uint32_t rec, uint32_t dir);
void udc_flush_fifo_wait(uint32_t rec, uint32_t dir, int wait);
void udc_set_int_mask(int set);
int udc_vbus_present(void);
void udc_force_vbus(int on);
uint32_t udc_get_frame_number(void);
int udc_get_speed(void);
int udc_is_enumerated(void);
void udc_set_full_speed_only(int on);
int udc_get_full_speed_only(void);
void udc_set_self_powered(int on);
int udc_is_self_powered(void);
int udc_set_ep_max_packet(uint32_t rec, uint32_t size);
uint32_t udc_get_ep_max_packet(uint32_t rec);
void udc_get_ep_sizes(uint32_t rec, uint32_t *max_packet, uint32_t *unit);
void udc_get_large_units(uint32_t *unit, uint32_t *second);
int udc_ep_is_stalled(uint32_t rec);
void udc_set_soc_version(uint32_t a, uint32_t b, uint32_t c);
void udc_set_class_mode(uint32_t mode);
uint32_t udc_get_class_mode(void);
void udc_set_large_in_unit(uint32_t unit);   // 0: off
void udc_set_out_ring(int on);
void udc_set_early_clear_nak(int on);
void udc_set_in_ring(int on);
void udc_set_clear_feature_forwarding(int on);
// The class options as they are set now.
typedef struct udc_options {
    uint32_t mode;
    uint32_t large_unit;   // 0: off
    bool out_ring, in_ring, early_clear_nak, clear_feature_forwarding;
} udc_options;
void udc_get_options(udc_options *out);
void udc_irq_disable(void);
void udc_irq_enable(void);

// Interrupt side.
int udc_isr(void);
void udc_clear_isr_flag(uint32_t rec);
int udc_isr_flag(uint32_t rec);
void udc_read_dev_status(uint16_t *out);
uint32_t udc_vbus_poll(int what);
void udc_enum_done(void);
void udc_ep_config_all(void);
void udc_set_config_done(void);
void udc_set_interface_done(void);
void udc_iso_start(void);
int udc_iso_poll_sync(void);
// 0 once the bus is synchronised, -1 when it was not within the bound (the caller retries).
int udc_iso_wait_sync(void);
// Raises one slot of the registered event table (nothing when none is registered).
void udc_raise_event(uint32_t slot);
// Registers the driver with the USB device stack kit and installs its interrupt handler.
void udc_kit_attach(void);

#ifdef __cplusplus
}
#endif
