// State shared by the controller driver's task side (udc.cpp) and its interrupt side
// (udc_isr.cpp).
#pragma once

#include <stdint.h>

#include <itron.h>

#include "usb/udc.h"

namespace udc {

// One hardware endpoint record.
struct ep_rec {
    uint32_t ctrl, status, size, maxpkt, setup_ptr, data_ptr, cfg;   // register addresses
    uint32_t *first;      // first data descriptor (the ring's first member)
    uint32_t *last;       // last descriptor handed to the hardware
    uint8_t *buf;         // the record's static buffer
    uint32_t buf_size;
    uint32_t ring;        // ring members (0: a single descriptor)
    uint32_t *ring_desc;  // the ring's members
};

// One endpoint row.
struct ep_attr {
    uint8_t addr;      // USB endpoint address, bit 7 IN
    uint8_t rec;       // hardware record
    uint8_t type;      // type in bits 5:4
    uint16_t maxpkt;
    uint32_t unit;     // transfer unit
    bool waiting_in_token, owed, armed;
};

struct state_t {
    uint32_t base;
    ep_rec ep[UDC_RECORDS];
    ep_attr attr[UDC_RECORDS];
    uint32_t bulk_mps;
    uint32_t armed_out;          // one bit per record
    bool clear_nak_pending[12];
    int dev_state;               // -1 before the first reset, 0 default, 1 addressed/configured, 2 suspended
    int resume_state;
    bool enumerated;
    bool force_vbus;
    bool full_speed_only, self_powered;
    uint32_t soc_ver[3];
    bool soc_flag;
    uint8_t last_setup[8];
    bool status_stage;
    bool in_isr[UDC_RECORDS];
    bool rx_report_allowed;
    bool soft_reset_needed;
    // options
    uint32_t mode;
    uint32_t large_unit;
    bool out_ring, out_ring_fresh, in_ring, in_ring_fresh, early_cnak, forward_halt;
    // isochronous synchronisation
    uint32_t carry;              // 8: none
    uint32_t last_frame, expect_uframe;
    bool have_last_sof;
    ID iso_alm, iso_flg;
    uint32_t next_iso_frame;
    const udc_event_cb *events;
    bool inited;
};

extern state_t g;

uint32_t rd(uint32_t off);
void wr(uint32_t off, uint32_t v);
void set_bits(uint32_t off, uint32_t bits);
void clear_bits(uint32_t off, uint32_t bits);
void spin(uint32_t loops);
bool rx_fifo_empty();
void recycle_setup();
void post(uint32_t code);
void print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// IN endpoint n is interrupt bit n, OUT endpoint n bit 16 + n.
uint32_t ep_int_bit(uint32_t rec);
bool rec_is_in(uint32_t rec);
uint32_t hw_ep(uint32_t rec);
void ep_stall(uint32_t rec);
void ep_clear_stall(uint32_t rec);
void ep_init(uint32_t rec);

}  // namespace udc
