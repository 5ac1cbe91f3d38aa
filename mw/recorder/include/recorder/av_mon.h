// The AV recorder's side of the recording monitors (recorder/rec_mon.h): the settings the
// monitors read through recorder commands, kept per stream in the instance's encode-parameter
// records, and the switches that put the monitor items on the instance's timer-based monitor.
#pragma once

#include <itron.h>

#include "recorder/rec_mon.h"

// A stream's monitor settings (its encode-parameter record). A zero average reads as the
// stream's bit rate, a zero maximum or minimum as the average.
struct av_mon_cfg {
    rec_brate_settings brate;
    rec_vbr_mon_settings vbr;
    UW reserved[6];
};
static_assert(sizeof(av_mon_cfg) == 64, "a stream's monitor settings are 64 bytes");
av_mon_cfg *av_mon_cfg_of(UW index, UW stream);   // null past the instances or the streams

// The monitor switches: on (param: the handle of the timer-based monitor the application
// created) and off, one pair per item.
constexpr UW REC_CMD_STORAGE_MON_ON = 0xba0010f9u, REC_CMD_STORAGE_MON_OFF = 0xba001114u;
constexpr UW REC_CMD_VBR_MON_ON = 0xba0010fdu, REC_CMD_VBR_MON_OFF = 0xba001115u;
constexpr UW REC_CMD_VBR2_MON_ON = 0xba0010feu, REC_CMD_VBR2_MON_OFF = 0xba001116u;
constexpr UW REC_CMD_BRATE_MON_ON = 0xba0010ffu, REC_CMD_BRATE_MON_OFF = 0xba001117u;

// The application tells the recorder it made room on the card: the next storage warning
// acknowledgement (0xba001122) answers 1, once.
void av_storage_warn_ack(UW index);

// The car recorder's word around a card-full deletion (pipe 0: the recording instances): second
// parameter 0 before it, 1 once it is done. The recorder goes on writing meanwhile; the end of a
// deletion is the application's note that it made room (av_storage_warn_ack), so that the storage
// monitor warns again when the card fills up once more.
constexpr UW REC_CMD_CARD_DELETION = 0xba001121u;
constexpr UW REC_CARD_DELETION_BEGIN = 0u, REC_CARD_DELETION_DONE = 1u;

// The AV recorder's answer to a monitor command or switch: 1 when `cmd` is one (its result in
// *r), else 0.
int av_mon_command(UW index, UW cmd, UW param, int *r);
