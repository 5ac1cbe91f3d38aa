// The external audio codec's control layer: a table of up to six installed codec drivers (bus,
// register shadow, operations), dispatchers that apply one operation to every installed codec,
// register access over I2C or SPI, and the write queue that holds register writes while the
// power-on beep owns the codec; and the board's ES8388 driver.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUCODEC_MAX 6u
#define AUCODEC_QUEUE 64u
#define AUCODEC_BUS_I2C 0u
#define AUCODEC_BUS_SPI 1u
// How long a write waits for room in a full queue before it is refused (and counted).
#define AUCODEC_QUEUE_WAIT_MS 5000u

struct aucodec;
typedef struct aucodec_ops {
    int (*init)(struct aucodec *c);
    int (*read)(struct aucodec *c, UW reg);
    int (*write)(struct aucodec *c, UW reg, UW value);
    int (*set_rate)(struct aucodec *c, UW rate);
    int (*set_format)(struct aucodec *c, UW format, UW word_mode);
    int (*spare1)(struct aucodec *c);
    int (*power_down)(struct aucodec *c);
    int (*power_up)(struct aucodec *c);
    int (*out2_on)(struct aucodec *c);
    int (*out2_off)(struct aucodec *c);
    int (*out1b_on)(struct aucodec *c);
    int (*out1b_off)(struct aucodec *c);
    int (*out1_on)(struct aucodec *c);
    int (*out1_off)(struct aucodec *c);
    int (*input_line)(struct aucodec *c);
    int (*input_keep)(struct aucodec *c);
    int (*input_mic)(struct aucodec *c);
    int (*adc_off)(struct aucodec *c);
    int (*switch_a_on)(struct aucodec *c, UW value);
    int (*switch_a_off)(struct aucodec *c);
    int (*switch_b_on)(struct aucodec *c);
    int (*switch_b_off)(struct aucodec *c);
    int (*value_a)(struct aucodec *c, UW value);
    int (*value_b)(struct aucodec *c, UW value);
    int (*spare2)(struct aucodec *c);
    int (*clock_for_rate)(struct aucodec *c, UW rate, UB out[2]);
} aucodec_ops;

typedef struct aucodec {
    B index;
    UB pad0;
    H lock;   // a mutex: the codec's register sequences one at a time
    UB bus_type;
    UB pad1;
    UH i2c_ctrl;
    UH i2c_bus;
    UH i2c_addr;
    UB spi_ch;
    UB spi_slave;
    UB spi_mode;
    UB spi_bits;
    UW spi_baud;
    UH spi_frame;
    UB reg_count;
    UB pad2;
    UH *regs;
    aucodec_ops ops;
    UW bus_errors;    // transfers the chip did not acknowledge
} aucodec;
// Writes that found the queue full and waited for room.
extern UW aucodec_queue_waits;

typedef struct aucodec_qentry {
    UB slot;
    aucodec *codec;
    UH reg;
    UH value;
} aucodec_qentry;

typedef struct aucodec_reg_req {
    UB index;
    UH reg;
    UW *value;
} aucodec_reg_req;

void aucodec_reset(void);
void aucodec_queue_reset(void);
int aucodec_install(aucodec **out, UW reg_count);
void aucodec_uninstall(aucodec *c);
aucodec *aucodec_get(UW index);
int aucodec_spi_setup(aucodec *c);
int aucodec_i2c_setup(UW index, UW a, UW b, UW c);
// 0, or -1 when the chip did not acknowledge (counted) or the queue stayed full.
int aucodec_write(aucodec *c, UW reg, UW value);
int aucodec_queue_write(aucodec *c, UW reg, UW value);
int aucodec_flush_queue(void);
UW aucodec_queue_count(void);
// The value, or -1 when the chip did not acknowledge.
int aucodec_read(aucodec *c, UW reg);
int aucodec_reg_read(const aucodec_reg_req *r);
int aucodec_reg_write(const aucodec_reg_req *r);
// The largest burst aucodec_burst_write takes.
#define AUCODEC_BURST_MAX 128u
int aucodec_burst_write(const aucodec_reg_req *r, UW reg, const UH *values, UW count);
// The codec's lock: taken by every register sequence.
int aucodec_lock(aucodec *c);
void aucodec_unlock(aucodec *c);
// The power-on beep holds the codec while it plays: writes are queued until it ends.
void aucodec_beep_hold(int on);
int aucodec_beep_held(void);

int aucodec_init_all(void);
int aucodec_set_rate_all(UW rate);
int aucodec_set_format_all(UW format, UW word_mode);
int aucodec_power_down_all(void);
int aucodec_power_up_all(void);
int aucodec_set_outputs(UW mask);
int aucodec_set_input_mode(UW mode);
int aucodec_switch_a(UW value);
int aucodec_switch_a_off(void);
int aucodec_switch_b_on(void);
int aucodec_switch_b_off(void);
int aucodec_value_a(UW value);
int aucodec_value_b(UW value);
void aucodec_clock_for_rate(UW rate, UB out[2]);
int aucodec_mclk_ratio(UW rate);
UW aucodec_mclk_hz(UW rate);
// The output's over-sampling ratio (128 .. 2304) from its clock setting; -1 without a codec.
int audio_get_oversampling(int rate);

// ---- the board's codec ----
typedef struct es8388_board {
    UB bus_type;
    UH i2c_ctrl;
    UH i2c_bus;
    UH i2c_addr;
    UB reg_count;
    aucodec_ops ops;
} es8388_board;
extern UB es8388_rev;
int es8388_install(es8388_board *b);
void board_audio_codec_setup(void);

#ifdef __cplusplus
static_assert(sizeof(aucodec) == 136, "aucodec is 136 bytes");
static_assert(sizeof(aucodec_qentry) == 12, "a queue entry is 12 bytes");
}
#endif
