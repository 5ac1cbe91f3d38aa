// The camera's keys as a person presses them: two GPIO keys (GPIO 13, pressed high; GPIO 91,
// pressed low) and the resistor ladder on ADC channel 4. The "key" board action drives them.
#pragma once

#include <cstdint>
#include <string>

#include "soc/board.h"

namespace soc {

// Presses (true) or releases a key by its name ("power", "rec", "menu", "lock", "key2",
// "key3") or its key code ("10", "0x11", ...). Returns "" or why it cannot.
std::string key_set(const std::string &name, bool pressed);
// Presses the key now and releases it after `hold` of virtual time.
std::string key_tap(const std::string &name, uint64_t hold_ns);

void keys_board_init(const board_config &cfg);
void keys_board_reset();
void keys_board_shutdown();

}  // namespace soc
