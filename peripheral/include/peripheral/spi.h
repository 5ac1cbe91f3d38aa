// SPI master driver: master 0 (FIFO 32 frames) and master 128 (FIFO 64), eight slave
// configurations each. Frames are up to 16 bits. Callers of the transfers must be tasks.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_MASTER0 0u
#define SPI_MASTER128 128u
#define SPI_SLAVES 8u
// Transfer types (control bits 8-9).
#define SPI_TYPE_DUPLEX 0u
#define SPI_TYPE_TX 1u
#define SPI_TYPE_RX 2u

typedef struct spi_slave_rec {
    UB mode;
    UB cpol;
    UB cpha;
    UB format;
    UH frame_word;   // control bits without the transfer type
    UH divider;
    UW baud;
    UH mode_word;    // modes 5-8
    UB type;         // transfer type of spi_write_read (0 or 1; 2 = receive-only device)
    UB configured;
} spi_slave_rec;

// spi_init is declared in peripheral.h.
int spi_config(UW master, UW slave, UW mode, UW frame, UW baud);
// The configuration of a slave (for checks and listings); -1 for a bad master or slave.
int spi_get_config(UW master, UW slave, spi_slave_rec *out);
// Marks a slave as receive-only (SPI_TYPE_RX) or full duplex / transmit-capable.
int spi_set_type(UW master, UW slave, UW type);
int spi_cs_control(UW master, UW slave, UW on);
int spi_write(UW master, UW slave, const UH *frames, UW count);
int spi_write_read(UW master, UW slave, const UH *tx, UH *rx, UW tx_count, UW rx_count);
int spi_read(UW master, UW slave, UH *rx, UW count);
ID spi_get_sem(UW master);
int spi_set_ctrl_a(UW master, UW value);
int spi_set_ctrl_b(UW master, UW value);

// SPI slave (the second controller): modes of a slave transfer.
#define SPI_SLAVE_DUPLEX 0u
#define SPI_SLAVE_TX 1u
#define SPI_SLAVE_RX 2u

struct spi_slave_cfg;
typedef void (*spi_slave_fn)(int result, struct spi_slave_cfg *cfg);
typedef struct spi_slave_cfg {
    UH mode;
    UH pad;
    UW tx_count;
    UW rx_count;
    const UH *tx;
    UH *rx;
    spi_slave_fn callback;   // (0, cfg) once the transfer of its mode is complete
} spi_slave_cfg;

int spi_slave_config(UW mode, UW frame);
// Starts a slave transfer served by "spi_slave_task"; -1 for a bad record or while one runs.
int spi_slave_start(spi_slave_cfg *cfg);

#ifdef __cplusplus
}
static_assert(sizeof(spi_slave_cfg) == 24, "spi_slave_cfg is 24 bytes");
static_assert(sizeof(spi_slave_rec) == 16, "spi_slave_rec is 16 bytes");
#endif
