// Fixture of the video-output tests against the DSP model: the clock layer behind the
// abstraction image, the DSP's base set-up with the video-output layer registered, and outputs
// described and programmed as the display middleware and an output device would.
#pragma once

#include <functional>
#include <string>

#include <arch/hal.h>
#include <arch/mmu.h>

#include "host/hal_board.h"
#include <zq4/io.h>
#include <zq4/regs/timer.h>
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "vdsp_fixture.h"
#include "vout/vout.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"

namespace dsptest {

// The BT.601 limited-range YCbCr to full-range RGB matrix and the 8-bit full clamps, as the
// register layer's standard tables hold them (digital matrix 2, clamp 2).
inline constexpr UW bt601_csc[9] = {0x1e6f04a8, 0x04a81cbf, 0x1fff0812, 0x1ffe04a8, 0x00880662, 0x7f217eeb,
                                    0x00ff0000, 0x00ff0000, 0x00ff0000};

// ImageMagick's PSNR of two pictures in dB (a huge value for equal ones).
inline double psnr_db(const std::string &a, const std::string &b)
{
    const auto [rc, out] = testsupport::tool_output("compare -metric PSNR " + a + " " + b + " null: 2>&1");
    (void)rc;
    return out.rfind("inf", 0) == 0 ? 1e9 : std::atof(out.c_str());
}

// The pieces of a description for compose_reference.py: a 256-entry palette of (R, G, B, alpha)
// and the nine words of a conversion matrix, as JSON arrays.
inline std::string palette_json(const UB *rgb, const UB *alpha)
{
    std::string pal = "[";
    for (int i = 0; i < 256; i++)
        pal += (i ? ",[" : "[") + std::to_string(rgb[3 * i]) + "," + std::to_string(rgb[3 * i + 1]) + "," +
               std::to_string(rgb[3 * i + 2]) + "," + std::to_string(alpha[i]) + "]";
    return pal + "]";
}
inline std::string csc_json(const UW *words)
{
    std::string csc = "[";
    for (int i = 0; i < 9; i++) csc += (i ? "," : "") + std::to_string(words[i]);
    return csc + "]";
}

class VoutPicture : public Vdsp {
protected:
    testsupport::temp_dir tmp{"vout-picture-"};

    // Runs body as the scenario task for up to `seconds` of virtual time.
    void go_long(std::function<void()> body, int seconds)
    {
        start(std::move(body));
        for (int i = 0; i < seconds && !coretest::body_done(); i++) run_ms(1000);
    }

    // The clock layer behind the abstraction image, the DSP's base set-up and the video-output
    // layer registered with the driver, as the start-up leaves them.
    static void up()
    {
        host_boot::hal_image_place();
        mmu_init();
        hal_attach();
    }
    void layer_up()
    {
        ASSERT_NO_FATAL_FAILURE(load_ucode());   // (the memory map the MMU set-up made has no microcode yet)
        base_init();
        dsp_set_vout_init();
        dsp_vout_register_entries();
    }

    // Output v's display image as an output device programs it: totals, active window from
    // (col0, line0) of the mixer's size, the digital path with the BT.601 conversion.
    static void program_display(int v, UW htotal, UW vtotal, UW col0, UW line0, UW w, UW h)
    {
        vout_hw_set_frame_size(v, htotal, vtotal, vtotal);
        vout_hw_set_active_win(v, col0, col0 + w - 1, line0, line0 + h - 1);
        ASSERT_EQ(vout_hw_set_path_enable(v, VOUT_PATH_DIGITAL, 1), 0);
        ASSERT_EQ(vout_hw_set_csc(v, VOUT_PATH_DIGITAL, 2, 2), 0);
    }

    // Timer 2 as the start-up leaves it: a down-counter from the APB frequency, once a second.
    static void start_timer2()
    {
        const UW apb = clk_get_apb_freq();
        writel(TIMER_BASE + TIMER_COUNTER(2), apb);
        writel(TIMER_BASE + TIMER_RELOAD(2), apb);
        writel(TIMER_BASE + TIMER_CONTROL, readl(TIMER_BASE + TIMER_CONTROL) | TIMER_CTL_ENABLE << TIMER_CTL_SHIFT(2));
    }

    // Both outputs at 60 frames a second (vout 0 400 x 262 at 6.288 MHz, vout 1 1650 x 750 at
    // 74.25 MHz) with the software PLL's interrupts attached and armed by their enables, ready for
    // the restarts and a boot.
    void both_outputs_at_60()
    {
        up();
        start_timer2();
        ASSERT_EQ(hal_set_lcd_clock_freq(6288000), 0);
        ASSERT_EQ(hal_set_vout_clock_freq(74250000), 0);
        layer_up();
        ASSERT_EQ(vout_irq_init(), 0);
        describe(0, 320, 240, 1, 0, 0, 320, 240);
        program_display(0, 400, 262, 40, 10, 320, 240);
        describe(1, 1280, 720, 1, 0, 0, 1280, 720);
        program_display(1, 1650, 750, 260, 25, 1280, 720);
    }

    static void describe(int v, UW w, UW h, UB src, UW vx, UW vy, UW vw, UW vh)
    {
        vout_mode_param m = {};
        m.frm_rate = 60;
        m.act_width = UH(w);
        m.act_height = UH(h);
        m.video_x = UH(vx), m.video_y = UH(vy), m.video_width = UH(vw), m.video_height = UH(vh);
        m.vout_id = UB(v);
        m.bg_v = 0x60, m.bg_u = 0xa8, m.bg_y = 0x50;
        m.hl_thresh = 255;
        m.video_src = src;
        ASSERT_EQ(dsp_set_vout_video_enable(1, v), 0);   // (which picks the source by the DSP's mode)
        ASSERT_EQ(dsp_set_vout_mode(&m), 0);
    }
};

}  // namespace dsptest
