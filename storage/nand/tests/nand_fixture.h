// What the NAND tests and the bench share: the flash I/O set-up of the storage start-up, with
// its interrupt routines, run in a task before the flash host starts.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "board_fixture.h"
#include "periph_fixture.h"
#include "arch/hal.h"
#include "core/util.h"
#include "peripheral/dma.h"
#include "peripheral/gpio.h"
#include "host/hal_board.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/fwrec.h"
#include "zq4/io.h"
#include "zq4/regs/fio.h"
#include "testsupport/temp_dir.h"

extern "C" {
int flnand_meta_write(const unsigned char *meta);
int flnand_ptb_write(const unsigned char *ptb);
}

namespace nandtest {

// The storage start-up's flash I/O interrupt routines, as it attaches them.
inline void cmd_isr(void *)
{
    if (readl(FIO_BASE + FIO_STA) & FIO_STA_CMD_DONE) fio_cmd_done_irq();
    irq_clear_line(FIO_CMD_IRQ, cmd_isr);
}
inline void dma_isr(void *)
{
    if ((readl(FIO_BASE + FIO_DMACTR) & FIO_DMACTR_MODE_MASK) == 0) fio_dma_done_irq();
    writel(FIO_BASE + FIO_DMASTA, 0);
    irq_clear_line(FIO_DMA_IRQ, dma_isr);
}
inline void attach(UW line, irq_fn fn)
{
    irq_config_type(line, IRQ_TYPE_HIGH);
    irq_request(line, 0, fn, nullptr);
    irq_enable(line, fn);
}

// The board brought up, DMA and the flash I/O lock, then both routines
// attached: what the flash host start-up needs. Call in a task, under ASSERT_NO_FATAL_FAILURE.
inline void fio_start()
{
    periphtest::board_init();
    ASSERT_EQ(dma_init(), 0);
    ASSERT_EQ(fio_lock_init(), 0);
    attach(FIO_CMD_IRQ, cmd_isr);
    attach(FIO_DMA_IRQ, dma_isr);
}

// The boot medium's records as the flash programmer leaves them: `m` packed and sealed into
// `meta` (META_SIZE bytes of DMA-able memory), then written. Call under ASSERT_NO_FATAL_FAILURE.
inline void write_meta(const meta_table &m, UB *meta)
{
    meta_pack(&m, meta);
    meta_seal(meta);
    ASSERT_EQ(flnand_meta_write(meta), 0);
}
// A partition table with nothing in it, packed into `ptb` (PTB_SIZE bytes) and written.
inline void write_blank_ptb(UB *ptb)
{
    ptb_table t{};
    ptb_sanitize(&t);
    ptb_pack(&t, ptb);
    ASSERT_EQ(flnand_ptb_write(ptb), 0);
}

// The shell command tests' chip: the default geometry with block 9 bad from the factory, in
// an image of the test's own folder; run_cmds runs body with the flash host up and the
// start-up over (the shell's number parser works only after it).
class ChipCmds : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"nandcmd"};
    std::string dir = tmp.path(), img;
    void SetUp() override
    {
        periphtest::Periph::SetUp();
        img = dir + "/nand.img";
        ASSERT_TRUE(soc::nand_make_image(img, soc::nand_geometry{}, {9}));
        ASSERT_EQ(soc::nand_attach(img), "");
    }
    void run_cmds(std::function<void()> body)
    {
        start([body] {
            ASSERT_NO_FATAL_FAILURE(fio_start());
            ASSERT_EQ(flash_host_init(), 0);
            util_startup_done_set();
            body();
        });
        run_ms(600000);
    }
};

}  // namespace nandtest
