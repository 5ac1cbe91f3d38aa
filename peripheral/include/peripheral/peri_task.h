// The peripheral task "peri_task": interrupt handlers of the UART, ADC, IR and SPI-slave drivers
// hand it callbacks through one data queue, so that the callbacks run in task context.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PERI_TASK_QUEUE_WORDS 128u
#define PERI_TASK_PRI 16
#define PERI_TASK_STACK 4096u

typedef void (*peri_uart_fn)(UINT c);
typedef void (*peri_adc_fn)(void *arg, UW d0, UW d1, UW d2, UW d3, UW d4, UW d5, UW d6, UW d7);
typedef void (*peri_ir_fn)(void *arg);
typedef void (*peri_spi_fn)(void);

void peri_task_init(void);
ID peri_task_id(void);
// Each queues one whole event or nothing (then prints its overflow text and returns -1).
int peri_task_dispatch_uart(peri_uart_fn fn, UINT c);
int peri_task_dispatch_adc(peri_adc_fn fn, void *arg, const UW data[8]);
int peri_task_dispatch_ir(peri_ir_fn fn, void *arg);
int peri_task_dispatch_spi_slave(peri_spi_fn fn);

#ifdef __cplusplus
}
#endif
