// What the card manager's files share: slot lookups, the storage status, and the calls of the
// DCF configuration, format and playlist libraries (through app_card_set_lib_ops).
#pragma once

#include <storage/scardmgr.h>

namespace appcard {

int index_of(int slot);            // the card index of a storage slot, -1 (quietly) for none
char letter_of(int slot);          // 'A' + slot
bool read_status(int slot, scardmgr_status *st);
void clear(int index);             // zeroes a card's status
int active_slot();                 // the active card's slot, -1 for none
// The format check of a card: 0 for a supported partition type, -3 otherwise.
int check_format_type(int slot, const scardmgr_status &st);

int lib_dcf_mode();
int lib_itm_enabled();
int lib_set_dcf_drive(char drive);
int lib_format_cmd_110c(UW type);
int lib_playlist_set_root(char drive);

}  // namespace appcard
