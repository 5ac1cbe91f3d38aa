// Clock and PLL control block at 0xf1170000: the registers the firmware reads or writes itself
// (the rest of the clock set-up goes through the hardware-abstraction image).
#pragma once

#define ZQ4_CLK_BASE 0xf1170000u
#define ZQ4_CLK_WINDOW 0x1000u

#define CLK_CORE_PLL_CTRL 0x000u     // integer 30-24, sout 19-16, sdiv 15-12
#define CLK_CORE_PLL_FRAC 0x004u     // bits 30-0: fraction (0 for an integer PLL)
#define CLK_CTRL_050 0x050u          // bit 5
#define CLK_CTRL_054 0x054u          // bit 20
#define CLK_DLL0 0x090u              // DRAM DLLs: three delay fields, bits 7-0, 15-8, 23-16
#define CLK_DLL1 0x094u
#define CLK_DRAM_SIGNAL 0x220u       // bits 7-0: the DRAM signal value (CLK_CTRL_050 bits 9-8 non-zero: digital)
#define CLK_DLL_CTRL_SEL0 0x23cu     // DLL selectors, written whole
#define CLK_DLL_CTRL_SEL1 0x240u
#define CLK_CORE_PLL_CTRL2 0x104u    // bit 6 adds one to the integer multiplier
#define CLK_CORE_POSTDIV 0x118u      // bits 3-0
#define CLK_ADC_GATE 0x198u
#define CLK_CLOCK_CTRL 0x1c4u        // bits 7-0 read back

#define CLK_REF_HZ 24000000u
