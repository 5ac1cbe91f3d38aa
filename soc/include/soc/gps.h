// The GPS receiver on UART 1: it sends NMEA 0183 text at whatever rate the port runs (9600 baud
// 8N1 gives one character each 1.04 ms of virtual time), the lines of a feed each at its time.
//
// A feed is text, one line per sentence (LF or CR LF ends a line; blank lines are skipped):
//   [@TIME ]TEXT
// TIME ("1.5s", "200ms", parse_duration) is when the line starts, counted from the start of the
// feed; a line without it follows the one before at once. TEXT goes out followed by CR LF, with
// the escapes \r, \n, \\ and \xHH; a TEXT ending in a lone "\" goes out without CR LF (a broken
// line for tests). Lines of a feed given while another plays follow the ones queued.
//
// Board action: "gps feed FILE" plays a file; "gps stop" drops what is not sent yet.
// The receiver is on UART 1 unless the board's configuration gives the port another back-end.
#pragma once

#include <cstdint>
#include <string>

#include "soc/board.h"
#include "soc/clock.h"

namespace soc {

// Queues the feed's lines; "" when done, else why not (nothing is queued then).
std::string gps_feed_text(const std::string &text);
std::string gps_feed_file(const std::string &path);
void gps_stop();
// Characters sent since the board started, and characters queued and not yet sent.
uint64_t gps_sent();
uint64_t gps_pending();
// Virtual time at which the last character went to the port.
sim_time gps_last_sent_time();

void gps_board_init(const board_config &cfg);
void gps_board_reset();
void gps_board_shutdown();

}  // namespace soc
