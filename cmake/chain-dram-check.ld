/* A program that runs the boot chain: its image has to end below the DRAM the boot chain uses at
 * 0xc0f00000, or the camera would start without its boot chain. */
SECTIONS
{
  ASSERT(__zq4_fw_bss_end <= 0xc0f00000,
         "the program's image reaches into the boot chain's DRAM at 0xc0f00000: keep large tables out of the firmware's static data")
}
INSERT AFTER .fw_bss;
