/* Host link of a program that runs the firmware: the firmware libraries' initialised data and
 * zero-initialised data get output sections of their own, so that the reset code can clear
 * the zero-initialised area (or keep it, with the marker word) without touching the host's
 * C library state. The marker word is the last word of the image's initialised data; as built
 * it holds 0xdeadbeef. */
SECTIONS
{
  /* The image's load address (-Ttext-segment), for code that checks the image it runs in. */
  __zq4_fw_image_start = __executable_start;
  .fw_data : ALIGN(4096)
  {
    __zq4_fw_data_start = .;
    *libfw_*.a:*(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    __zq4_fw_marker = .;
    LONG(0xdeadbeef)
    __zq4_fw_data_end = .;
  }
}
INSERT AFTER .data;

SECTIONS
{
  .fw_bss (NOLOAD) : ALIGN(4096)
  {
    __zq4_fw_bss_start = .;
    /* The boot chain's own libraries first: on the camera they are an image of their own, whose
     * zero-initialised data the boot loader's clear for a self-refresh resume does not reach. */
    *libfw_boot_*.a:*(.bss .bss.* COMMON)
    __zq4_fw_boot_bss_end = .;
    *libfw_*.a:*(.bss .bss.* COMMON)
    . = ALIGN(4096);
    __zq4_fw_bss_end = .;
  }
}
INSERT AFTER .bss;

/* glibc's brk heap starts just past the executable's end; this anchor moves that end above the
 * simulated DRAM, so the host's own malloc never lands among the firmware's pools. */
SECTIONS
{
  .zq4_brk_anchor 0xd0000000 (NOLOAD) : { . += 4; }
}
INSERT AFTER .fw_bss;

/* An instrumented build (AddressSanitizer) makes the image so large that its read-only data
 * and its writable part would cover the DRAM the boot chain itself uses at 0xc0f00000 (the
 * bootstrap's copy of its parameters and NAND loader). With __zq4_chain_dram_gap defined, the
 * read-only data (after the code) and the writable part start above it, and the DRAM between
 * stays the board's. */
SECTIONS
{
  . = DEFINED(__zq4_chain_dram_gap) && . < 0xc0f01000 ? 0xc0f01000 : .;
}
INSERT BEFORE .rodata;

SECTIONS
{
  . = DEFINED(__zq4_chain_dram_gap) && . < 0xc0f01000 ? 0xc0f01000 : .;
}
INSERT BEFORE .tdata;
