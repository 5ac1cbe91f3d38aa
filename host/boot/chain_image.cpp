// The entries of the boot chain's image (see host/boot_chain_image.h).
#include "host/boot_chain_image.h"

#include <boot/bootloader.h>
#include <boot/bootstrap.h>
#include <boot/fwprog.h>
#include <boot/hal.h>
#include <boot/platform.h>

extern "C" {
// After a chip reset, run_boot_chain comes back here with a fresh ROM copy, for at most eight
// passes.
void zq4_chain_bootstrap(const uint8_t *onchip) { bst_entry(onchip); }
void zq4_chain_loader(void) { bst_nand_loader(); }
void zq4_chain_boot_loader(void) { zelqboot::bld_reset(); }
void zq4_chain_hal_register(void) { hal_host_register(); }
void zq4_chain_irq(void) { boot_irq_handler(); }
// programmer_entry stops on a zero len before calling this, and reports a nonzero result as a
// refused file.
int zq4_chain_programmer(const uint8_t *file, uint32_t len) { return flprog_main(file, len); }
}
