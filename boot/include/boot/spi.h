// The boot chain's polled SPI master on controller 0 (0x70002000), for the serial-flash boot
// case: eight chip selects, Motorola SPI (four clock modes), TI SSP and National Microwire frames
// of 4 to 16 bits carried as 16-bit values. Slave operation is not provided.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_CHIP_SELECTS 8
#define SPI_FIFO_FRAMES 16
enum { SPI_FMT_MOTOROLA = 0, SPI_FMT_TI = 1, SPI_FMT_MICROWIRE = 2 };
enum { SPI_XFER_BOTH = 0, SPI_XFER_TX = 1, SPI_XFER_RX = 2 };

typedef struct spi_cs_config {
    uint8_t mode, cpol, cpha, frame_format;
    uint8_t frame_size;        // minus 1
    uint8_t cfs;               // Microwire control-frame size minus 1
    uint16_t baud_divisor;
    uint32_t frequency;        // Hz
    uint8_t handshake, direction, sequential, pad;
} spi_cs_config;

extern spi_cs_config spi_ctrl_info[SPI_CHIP_SELECTS];
extern const uint8_t spi_frm_format[9];
extern const uint8_t spi_gpio_map[SPI_CHIP_SELECTS];

void spi_init(void);
void spi_slave_handler(void);
void spi_config_ena_pin_polarity(void);
// frame_sizes = (control-frame size - 1) x 16 + (frame size - 1); frequency -1 gives divisor 0.
int spi_master_config(int ctrl, int cs, int mode, uint32_t frame_sizes, int32_t frequency);
// The even divisor for `frequency` from the SSI clock (0 for -1).
uint32_t spi_baud_divisor(uint32_t ssi_hz, int32_t frequency);
int spi_master_write(int ctrl, int cs, const uint16_t *frames, uint32_t count);
int spi_master_read(int ctrl, int cs, uint16_t *frames, uint32_t count);
int spi_master_write_read(int ctrl, int cs, const uint16_t *tx, uint16_t *rx, uint32_t tx_count, uint32_t rx_count);
// The common set-up of a transfer; -1 when the controller never went idle.
int spi_set_reg(int ctrl, int cs, uint32_t xfer_mode, uint32_t tx_threshold, uint32_t rx_threshold, uint32_t mask);

#ifdef __cplusplus
}
#endif
