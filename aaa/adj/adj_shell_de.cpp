// The console's "-de" option (see aaa/adj_shell.h).
#include "aaa/adj_shell.h"

#include <core/print.h>

#include "aaa/adj_de.h"

namespace {

// Lists the digital effects and shows the current one. The names are indexed by the effect number,
// so their order must follow the DIGITAL_ constants.
constexpr const char *NAMES[] = {"DIGITAL_NO_EFFECT", "DIGITAL_ART",    "DIGITAL_SEPIA",  "DIGITAL_NEGATIVE",
                                 "DIGITAL_BW",        "DIGITAL_VIVID",  "DIGITAL_70FILM", "DIGITAL_PUNK",
                                 "DIGITAL_POPART",    "DIGITAL_WEDDING", "DIGITAL_PINHOLE"};

}  // namespace

extern "C" {

void de_print_list(void)
{
    // Eleven names go out two to a line, so the last is printed alone after the loop.
    for (int i = DIGITAL_NO_EFFECT; i < DIGITAL_PINHOLE; i += 2)
        log_printf("\t   %-19s: %3d, %-17s: %3d", NAMES[i], i, NAMES[i + 1], i + 1);
    log_printf("\t   %-19s: %3d", NAMES[DIGITAL_PINHOLE], DIGITAL_PINHOLE);
}

// The arguments are ignored: this reports and does not set. effect starts at 0 in case the getter
// writes nothing.
int de_shell(int, char **)
{
    log_printf("%s", "\n");
    de_print_list();
    UB effect = 0;
    img_adj_get_de(0, &effect);
    log_printf("\n\t   digital effect : %d", int(effect));
    log_printf("\t   t cal -de [0|1|2|......]:\tset the digital effect.");
    return 0;
}

}  // extern "C"
