// ADC driver.
#include <zq4/io.h>

#include "peripheral/gpio.h"
#include "peripheral/irq.h"

// Line 51 is shared with GPIO bank 3's cascade; the converter itself is polled, so the routine
// only acknowledges its share of the line.
extern "C" void adc_irq_handler(void *) { irq_ack(51); }
