// The FAT formatter: type and cluster-size choice, layout by capacity, and the on-medium records
// of FAT12/16/32 (boot sector, FS-info, FATs) and exFAT (boot region, bitmap, up-case table, root).

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/byteorder.h"
#include "fatfmt_local.h"
#include <core/heap.h>
#include <core/print.h>
#include <peripheral/rtc.h>

namespace {


// The v test comes first because zero would pass the bit trick; so "spc=0" is refused like 48 is.
bool pow2(UW v, UW max) { return v && v <= max && !(v & (v - 1)); }

int g_quiet;   // validation runs print only refusals

// A token "name" followed by a separator and a number ("spc=64", "SPC:64"): the number, or -1.
long opt_number(const char *tok, const char *name)
{
    // The separator is skipped without being looked at, and at least one character must follow it,
    // so a bare "spc" or "spc=" gives -1. Text that is no number reads as 0: "spc=x" counts as a
    // match with value 0, which pow2 then refuses.
    UW n = UW(strlen(name));
    if (strncasecmp(tok, name, n) || !tok[n] || !tok[n + 1]) return -1;
    return strtol(tok + n + 1, nullptr, 10);
}

bool is_type_token(const char *t)
{
    return !strcasecmp(t, "fat12") || !strcasecmp(t, "fat16") || !strcasecmp(t, "fat32") ||
           !strcasecmp(t, "exfat");
}

// Calls f once per comma-separated token, in order. A null option string has no tokens, and an
// empty token between two commas is passed on as "", which matches no option. The text lies in a
// local buffer, so f must not keep the pointer.
template <class F> void each_token(const char *options, F f)
{
    char tok[128];
    for (const char *c = options ? options : ""; *c;) {
        const char *e = strchr(c, ',');
        UW n = e ? UW(e - c) : UW(strlen(c));
        // Longer tokens are cut to 127 characters, but the step to the next token still uses the
        // full length through e.
        if (n >= sizeof tok) n = sizeof tok - 1;
        memcpy(tok, c, n);
        tok[n] = 0;
        f(tok);
        c = e ? e + 1 : c + strlen(c);
    }
}

// The largest FAT32 cluster, in sectors, for a capacity. Each step doubles with the capacity, so
// that the raw sector count divided by it stays above the 65524 clusters where FAT16 ends: 65 MiB
// is 133120 sectors, at 2 per cluster 66560.
UW fat32_max_spc(UW mib)
{
    if (mib <= 64) return 1;
    if (mib <= 128) return 2;
    if (mib <= 256) return 4;
    if (mib <= 512) return 8;
    if (mib <= 1024) return 16;
    if (mib <= 2048) return 32;
    if (mib <= 4096) return 64;
    return 128;
}

// 64 is only the mark for exFAT that the rest of the code branches on; its FAT entries are written
// as 32 bits. A type not listed counts as FAT32.
UW width_of(UW type)
{
    switch (type) {
    case FAT_PT_FAT12: return 12;
    case FAT_PT_FAT16S: case FAT_PT_FAT16: return 16;
    case FAT_PT_EXFAT: return 64;
    default: return 32;
    }
}

// The limits are 128 GiB and 512 GiB in 512-byte sectors, giving clusters of 128, 256 and 512 KiB.
UW exfat_table_spc(UW total) { return total <= 0x0FFFFFFFu ? 256 : total <= 0x3FFFFFFFu ? 512 : 1024; }

// The medium's CHS address of an LBA, saturated at the last cylinder.
void chs(const fat_params *p, UW lba, UB *out)
{
    // A record without geometry falls back to 255 by 63, which also keeps the divisions below from
    // dividing by zero.
    UW heads = p->heads ? p->heads : 255, spt = p->spt ? p->spt : 63;
    UW c = lba / (heads * spt), h = (lba / spt) % heads, s = lba % spt + 1;
    if (c > 1023) {
        c = 1023;
        h = heads - 1;
        s = spt;
    }
    out[0] = UB(h);
    // Sectors count from 1 and need six bits; the top two bits carry cylinder bits 8 and 9. With
    // 255 heads and 63 sectors, LBA 8192 gives head 130, sector 3, cylinder 0, and a saturated
    // address gives 254, 255, 255.
    out[1] = UB(s | ((c >> 8) & 3) << 6);
    out[2] = UB(c);
}

UW rtc_serial()
{
    UW stamp;
    // Without a usable clock the serial is the same constant that fat_compute_layout puts in the
    // record.
    return fat_rtc_stamp(&stamp) < 0 ? 0x87654321u : stamp;
}

}  // namespace

// Packs the clock as a FAT date in the high half and a FAT time in the low half. On failure *stamp
// is left untouched, so callers must look at the result first.
extern "C" int fat_rtc_stamp(UW *stamp)
{
    rtc_tm t{};
    // The year is stored as an offset from 1980 in seven bits, so 2107 is the last one that fits.
    if (rtc_get_tm(&t) < 0 || t.year < 1980 || t.year > 2107) return -1;
    // The month from the clock counts from 0, the one on the medium from 1. 17 May 2024 gives 44,
    // 5 and 17, packed as 0x58B1.
    const UW date = UW((t.year - 1980) << 9 | (t.mon + 1) << 5 | t.mday);
    // Five bits are left for the seconds, hence steps of two: 13:45:30 becomes 0x6DAF.
    const UW time = UW(t.hour << 11 | t.min << 5 | t.sec / 2);
    *stamp = date << 16 | time;
    return 0;
}

// ---- detection ------------------------------------------------------------------------------------

extern "C" int fat_detect_type(const UB *s)
{
    // The result is a partition type byte: 1 for FAT12, 6 for FAT16, 0x0B for FAT32, 7 for exFAT,
    // and 0 when the sector is not recognised.
    if (!s || s[510] != 0x55 || s[511] != 0xAA) return 0;
    bool zero = true;
    for (int i = 11; i <= 52; i++)
        if (s[i]) zero = false;
    // exFAT keeps the area of the old FAT parameters zero, so the two kinds can't be confused: a
    // FAT volume has a nonzero sector size at offset 11.
    if (zero) {
        bool bps = s[108] >= 9 && s[108] <= 12;
        // Both bytes are base-2 logarithms. Shifts 6, 8, 9 and 10 are 64, 256, 512 and 1024
        // sectors, the sizes fat_select_params picks for exFAT by capacity.
        bool spc = s[109] == 6 || (s[109] >= 8 && s[109] <= 10);
        return bps && spc ? 7 : 0;
    }
    UW bps = rd_le16(s + 11), spc = s[13];
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return 0;
    // Clusters end at 64 KiB, such as 128 sectors of 512 bytes. Refusing a zero spc here also
    // protects the division that gives the cluster count.
    if (!pow2(spc, 128) || bps * spc > 65536) return 0;
    // The 16-bit fields are zero when the value lies in the 32-bit ones; fat_build_boot_sector
    // writes the total the same way.
    UW total = rd_le16(s + 19);
    if (!total) total = rd_le32(s + 32);
    UW fatsz = rd_le16(s + 22);
    if (!fatsz) fatsz = rd_le32(s + 36);
    UW reserved = rd_le16(s + 14), fats = s[16];
    // the fixed root directory of FAT12/16 lies before the data area too
    UW root = (rd_le16(s + 17) * 32 + bps - 1) / bps;
    // Summed in 64 bits, since the FAT size read from the medium may be any 32-bit value and its
    // product could wrap and pass the next test.
    uint64_t sys = uint64_t(reserved) + uint64_t(fats) * fatsz + root;
    if (sys >= total) return 0;
    // Only the cluster count decides between the FAT widths; the type text in the sector is not
    // consulted. 4084 clusters is still FAT12, 65524 still FAT16.
    UW clusters = UW((total - sys) / spc);
    if (clusters < 4085) return 1;
    if (clusters > 65524) return 0x0B;
    return 6;
}

// ---- options ------------------------------------------------------------------------------------

extern "C" int fat_select_params(fat_params *p, const char *options, UW mib)
{
    // media_kind has to be set by the caller beforehand, because the low-level tokens depend on
    // it. The result is 0, -1 for a choice that doesn't suit the capacity, or -2 for a low-level
    // request.
    if (!p) return -1;
    p->spc = FAT_NOT_CHOSEN_SPC;
    p->part_type = FAT_NOT_CHOSEN_TYPE;
    int r = 0;
    each_token(options, [&](const char *t) {
        // each_token can't be stopped early, so after a refusal the remaining tokens are skipped
        // here and the first error is the one returned. Among valid type tokens the last one wins.
        if (r < 0) return;
        long v;
        if (!strcmp(t, "FAT12") || !strcmp(t, "fat12")) {
            if (mib > 4) {
                log_printf("FAT12 can't support this disk size (%d)", int(mib));
                r = -1;
            }
            p->part_type = FAT_PT_FAT12;
        } else if (!strcmp(t, "FAT16") || !strcmp(t, "fat16")) {
            if (mib < 4 || mib > 4096) {
                log_printf("FAT16 can't support this disk size (%d)", int(mib));
                r = -1;
            }
            p->part_type = mib < 32 ? FAT_PT_FAT16S : FAT_PT_FAT16;
        } else if (!strcmp(t, "FAT32") || !strcmp(t, "fat32")) {
            if (mib < 32) {
                log_printf("FAT32 can't support this disk size (%d)", int(mib));
                r = -1;
            }
            p->part_type = FAT_PT_FAT32;
        } else if (!strcmp(t, "EXFAT") || !strcmp(t, "exfat")) {
            if (mib < 32) {
                log_printf("EXFAT can't support this disk size (%d)", int(mib));
                r = -1;
            }
            p->part_type = FAT_PT_EXFAT;
        } else if ((!strcmp(t, "ll1") || !strcmp(t, "ll2") || !strcmp(t, "ll3")) &&
                   (p->media_kind == 0 || p->media_kind == 5)) {
            // the NAND partition's low-level format belongs to its flash translation layer,
            // which this build does not reach from here
            log_printf("low level %c format failed", t[2]);
            r = -2;
        } else if ((v = opt_number(t, "spc")) >= 0) {
            if (!g_quiet) log_printf("spc value %d ", int(v));
            // A bad value is reported but doesn't fail the call: with "spc=48" the field stays
            // unchosen and the capacity picks the size below.
            if (pow2(UW(v), 1024))
                p->spc = UH(v);
            else
                log_printf("invalid SecPerClus value %d", int(v));
        } else if ((v = opt_number(t, "bs")) >= 0) {
            if (!g_quiet) log_printf("BootSec value %d ", int(v));
            p->boot_sectors = UW(v);
        }
    });
    if (r < 0) return r;
    // Capacity limits in MiB without a type token: up to 3 FAT12, 4 to 31 small FAT16, 32 to 255
    // FAT16, 256 to 32767 FAT32, from 32768 exFAT. fat_format_medium drops this choice again and
    // takes the type from fat_compute_layout.
    if (p->part_type == FAT_NOT_CHOSEN_TYPE) {
        p->part_type = mib <= 3 ? FAT_PT_FAT12 : mib <= 31 ? FAT_PT_FAT16S : mib <= 255 ? FAT_PT_FAT16
                     : mib < 32768 ? FAT_PT_FAT32 : FAT_PT_EXFAT;
    }
    p->fat_width = width_of(p->part_type);
    UW spc = p->spc;
    if (spc == FAT_NOT_CHOSEN_SPC) {
        switch (p->fat_width) {
        case 64: spc = mib < 32768 ? 64 : mib < 131072 ? 256 : mib < 524288 ? 512 : 1024; break;
        case 32: spc = mib < 260 ? 1 : mib < 8192 ? 8 : mib < 16384 ? 16 : mib < 32768 ? 32 : 64; break;
        case 16:
            spc = mib < 16 ? 2 : mib < 128 ? 4 : mib <= 255 ? 8 : mib < 512 ? 16 : mib < 1024 ? 32
                : mib < 2048 ? 64 : 128;
            break;
        default: spc = 2; break;
        }
        p->spc = UH(spc);
    }
    // A FAT of w bits addresses at most 2^w clusters, and a MiB has 2^11 sectors, so spc << (w -
    // 11) is the reach in MiB. FAT16 with 2 sectors per cluster reaches 64 MiB, so a 100 MiB
    // medium is refused.
    if (p->fat_width != 64 && uint64_t(spc) << (p->fat_width - 11) < mib) {
        log_printf("Can't support this format for this disk size!");
        return -1;
    }
    // The 0 makes any cluster size too large, so FAT32 on exactly 32 MiB ends here although the
    // token check accepts it.
    UW max = p->fat_width == 12 ? 8 : p->fat_width == 16 ? 128 : p->fat_width == 64 ? 1024
           : (mib <= 32 ? 0 : fat32_max_spc(mib));
    if (spc > max) {
        log_printf("Can't support this spc for this disk size!");
        return -1;
    }
    return 0;
}

// Runs only the option checks on a throwaway record and folds every error into -1.
// fat_compute_layout, which can refuse too, is not asked.
extern "C" int fatfmt_validate(const char *options, UW mib)
{
    fat_params p{};
    p.media_kind = 1;   // a check only: no low-level format
    g_quiet = 1;
    int r = fat_select_params(&p, options, mib);
    // The flag is shared by the whole file and has to be cleared again, or later real runs would
    // lose their messages.
    g_quiet = 0;
    return r < 0 ? -1 : 0;
}

// ---- layout --------------------------------------------------------------------------------------

extern "C" int fat_compute_layout(fat_params *p, UW total)
{
    if (!p || total < 64) return -1;
    UW mib = total / 2048;
    // Ordered by capacity, and the first row that is large enough wins. From the 128 MiB row on,
    // 1024 cylinders fill the stated capacity exactly: 1024 * 16 * 63 sectors are 504 MiB.
    // Anything above the last row keeps 255 by 63.
    static const struct { UW mib; UB heads, spt; } geo[] = {
        {2, 2, 16}, {16, 2, 32}, {32, 4, 32}, {128, 8, 32}, {256, 16, 32}, {504, 16, 63},
        {1008, 32, 63}, {2016, 64, 63}, {4032, 128, 63},
    };
    p->heads = 255;
    p->spt = 63;
    for (const auto &g : geo)
        if (mib <= g.mib) {
            p->heads = g.heads;
            p->spt = g.spt;
            break;
        }
    p->last = total - 1;
    if (!p->part_type) p->part_type = FAT_NOT_CHOSEN_TYPE;   // a fresh record chose nothing
    if (!p->spc) p->spc = FAT_NOT_CHOSEN_SPC;
    // the type and cluster size by capacity, unless the options chose them
    UW type, spc, bu;
    // bu is the boundary unit in sectors: the layout places the start of the data area on a
    // multiple of it.
    if (mib < 16) {
        type = FAT_PT_FAT12; spc = 16; bu = mib <= 8 ? 16 : 32;
    } else if (mib < 64) {
        type = FAT_PT_FAT16; spc = 32; bu = 32;
    } else if (mib < 1024) {
        type = FAT_PT_FAT16; spc = 32; bu = mib <= 256 ? 64 : 128;
    } else if (mib < 2048) {
        type = FAT_PT_FAT16; spc = 64; bu = 128;
    } else if (total <= 67371007u) {
        // The limit is a little over 32 GiB, so media of nominally 32 GiB stay FAT32.
        type = FAT_PT_FAT32; spc = 64; bu = 8192;
    } else {
        type = FAT_PT_EXFAT; spc = exfat_table_spc(total);
        bu = spc == 256 ? 0x8000 : spc == 512 ? 0x10000 : 0x20000;
    }
    bool table_type = p->part_type == FAT_NOT_CHOSEN_TYPE;
    if (table_type) {
        p->part_type = type;
        // At the table's 32 sectors per cluster, 32 MiB hold at most 2048 clusters, below the 4085
        // where FAT16 begins. The width must follow that count, as readers derive it from there.
        if (mib >= 16 && mib < 64) {
            p->fat_width = 12;   // FAT12 clusters in a partition typed 6
        } else {
            p->fat_width = width_of(type);
        }
    }
    // A cluster size from the options also survives when the type comes from the table.
    if (p->spc == FAT_NOT_CHOSEN_SPC) p->spc = UH(spc);
    if (!table_type) {
        // a type chosen by option: the boundary unit of its own kind
        if (p->fat_width == 64) bu = p->spc <= 256 ? 0x8000 : p->spc <= 512 ? 0x10000 : 0x20000;
        else if (p->fat_width == 32) bu = 8192;
        else if (bu > 128) bu = 128;
    }
    spc = p->spc;
    // A fixed value for the FAT kinds; fat_format_medium replaces it for exFAT only.
    p->serial = 0x87654321u;
    if (p->fat_width == 64) {
        // The data area begins two units into the medium, so this must come before the
        // subtractions below, which would wrap around.
        if (total <= bu * 2) return -1;
        p->start = bu;
        p->reserved = 0;
        p->total = total - bu;
        // Offsets here count from the volume's start. With a unit of 0x8000 the volume begins at
        // sector 32768, its FAT at 49152 with 16384 sectors, and the cluster heap at 65536.
        p->fat_offset = bu / 2;
        p->fat_sectors = bu / 2;
        p->heap_offset = bu;
        p->clusters = (p->total - p->heap_offset) / spc;
        // The FAT's size is fixed by the unit, so it is the cluster count that has to fit, with
        // two entries more for the reserved numbers 0 and 1. 16384 sectors hold 2097152 entries; a
        // small cluster size on a large medium fails here.
        if (uint64_t(p->clusters + 2) * 4 > uint64_t(p->fat_sectors) * 512) return -1;
        p->root_entries = 0;
        return 0;
    }
    if (p->fat_width == 32) {
        p->start = bu;
        if (total <= bu * 2) return -1;
        p->total = total - bu;
        p->root_entries = 0;
        // The first estimate rounds up and covers the whole volume as if all of it were clusters;
        // the loop then corrects it, because the FAT size and the cluster count depend on each
        // other.
        UW fs = UW((uint64_t(p->total) * 32 + spc * 4096 - 1) / (uint64_t(spc) * 4096));
        for (int i = 0; i < 32; i++) {
            // The reserved area is padded until it and both FATs fill whole units. For 16777216
            // sectors with 64 per cluster, the FAT has 2047 sectors, so 8192 - 4094 = 4098 are
            // reserved, and 261888 clusters need 2047 again: settled in the first round.
            UW res = (bu - (2 * fs) % bu) % bu;
            // The backup records written by create_boot_area take sectors 6 to 8, so nine reserved
            // sectors are the least.
            if (res < 9) res += bu;
            UW clusters = (p->total - res - 2 * fs) / spc;
            UW need = ((clusters + 2) * 4 + 511) / 512;
            p->reserved = res;
            p->fat_sectors = fs;
            p->clusters = clusters;
            if (need == fs) break;
            fs = need;
        }
        return 0;
    }
    // FAT12/16: one reserved sector and 512 root entries (32 sectors); the partition starts
    // where the data area after it lands on a boundary-unit multiple
    p->reserved = 1;
    p->root_entries = 512;
    UW start = bu, fs = 0;
    for (int i = 0; i < 32; i++) {
        // Moving the start shrinks the volume and may shrink the FAT, so both are worked out again
        // each round. For 1048576 sectors, 32 per cluster and a unit of 128: from start 128 the
        // 289 system sectors end at 417, the start moves by 95 to 223, and the data area begins at
        // 512.
        UW vol = total - start;
        fs = UW((uint64_t(vol) * p->fat_width + uint64_t(spc) * 4096 - 1) / (uint64_t(spc) * 4096));
        UW sys = 1 + 2 * fs + 32;
        UW want = (bu - (start + sys) % bu) % bu;
        if (!want) break;
        start += want;
    }
    // More than one cluster must remain behind the system area; this also keeps the cluster count
    // below from wrapping.
    if (start + 1 + 2 * fs + 32 + spc >= total) return -1;
    p->start = start;
    p->total = total - start;
    p->fat_sectors = fs;
    p->clusters = (p->total - 1 - 2 * fs - 32) / spc;
    return 0;
}

// ---- records -------------------------------------------------------------------------------------

extern "C" int fat_build_mbr(const fat_params *p, UB *s)
{
    if (!p || !s) return -1;
    memset(s, 0, 512);
    UB *e = s + 446;
    e[0] = 0x80;
    // The partition runs to the medium's last sector. It is the only entry; the other three stay
    // zero.
    UW count = p->last + 1 - p->start;
    if (p->fat_width == 64) {
        // Fixed CHS values: 10, 9, 2 is sector 32768 at 255 by 63, and 254, 255, 255 the saturated
        // end.
        e[1] = 10; e[2] = 9; e[3] = 2;
        e[5] = 254; e[6] = 255; e[7] = 255;
    } else {
        chs(p, p->start, e + 1);
        chs(p, p->start + count - 1, e + 5);
    }
    e[4] = UB(p->part_type);
    wr_le32(e + 8, p->start);
    wr_le32(e + 12, count);
    s[510] = 0x55;
    s[511] = 0xAA;
    return 0;
}

// Fills a 512-byte buffer and writes nothing to the medium. It needs the finished layout,
// including the serial, since the exFAT checksum is later taken over this sector.
extern "C" int fat_build_boot_sector(const fat_params *p, UB *s)
{
    if (!p || !s) return -1;
    memset(s, 0, 512);
    if (p->fat_width == 64) {
        static const UB jmp[3] = {0xEB, 0x76, 0x90};
        memcpy(s, jmp, 3);
        memcpy(s + 3, "EXFAT   ", 8);
        wr_le64(s + 64, p->start);
        wr_le64(s + 72, p->total);
        wr_le32(s + 80, p->fat_offset);
        wr_le32(s + 84, p->fat_sectors);
        wr_le32(s + 88, p->heap_offset);
        wr_le32(s + 92, p->clusters);
        UW cb = UW(p->spc) * 512;
        // Bitmap, up-case table and root directory lie one after the other from cluster 2, so the
        // root's number follows from the sizes of the first two. fat_create_exfat_tables computes
        // the same sum and must stay in step.
        UW bitmap = ((p->clusters + 7) / 8 + cb - 1) / cb;
        UW upcase = (FAT_EXFAT_UPCASE_SIZE + cb - 1) / cb;
        wr_le32(s + 96, 2 + bitmap + upcase);
        wr_le32(s + 100, p->serial);
        wr_le16(s + 104, 0x0100);
        s[108] = 9;
        UW shift = 0;
        while ((1u << shift) < p->spc) shift++;
        // Stored as a logarithm: 256 sectors give 8. The loop finds it exactly only for powers of
        // two, which the option check and the table both supply.
        s[109] = UB(shift);
        s[110] = 1;
        s[111] = 0x80;
        s[112] = 0xFF;   // percent in use: not known
        s[510] = 0x55;
        s[511] = 0xAA;
        return 0;
    }
    bool f32 = p->fat_width == 32;
    s[0] = 0xEB;
    // The jump leads past the parameters: 2 + 0x58 is offset 90 for FAT32, 2 + 0x3C is 62 for
    // FAT12/16, in each case the end of the type text written below.
    s[1] = f32 ? 0x58 : 0x3C;
    s[2] = 0x90;
    memcpy(s + 3, "MSWIN4.1", 8);
    wr_le16(s + 11, 512);
    s[13] = UB(p->spc);
    wr_le16(s + 14, p->reserved);
    s[16] = 2;
    wr_le16(s + 17, f32 ? 0 : p->root_entries);
    // Only one of the two total fields is filled and the other stays zero, which tells readers
    // where to look. FAT32 uses the 32-bit one at any size.
    if (!f32 && p->total < 65536)
        wr_le16(s + 19, p->total);
    else
        wr_le32(s + 32, p->total);
    s[21] = 0xF8;
    if (!f32) wr_le16(s + 22, p->fat_sectors);
    wr_le16(s + 24, p->spt);
    wr_le16(s + 26, p->heads);
    wr_le32(s + 28, p->start);
    UB *x = s + 36;
    if (f32) {
        wr_le32(s + 36, p->fat_sectors);
        // The root directory is at cluster 2, FS-info in sector 1 and the backup boot sector at 6.
        // create_boot_area and fat_create_fat place their records to match.
        wr_le32(s + 44, 2);
        wr_le16(s + 48, 1);
        wr_le16(s + 50, 6);
        // The FAT32 fields take 28 bytes, so the drive number, serial, label and type text move
        // from offset 36 to 64.
        x = s + 64;
    }
    x[0] = 0x80;
    x[2] = 0x29;
    wr_le32(x + 3, p->serial);
    memcpy(x + 7, "NO NAME    ", 11);
    memcpy(x + 18, f32 ? "FAT32   " : p->fat_width == 12 ? "FAT12   " : "FAT16   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return 0;
}

namespace {

// Takes the raw pointer that came with the buffer, not the aligned address the sectors were
// written through. A failed release is only logged and doesn't change the format's result.
void rel_buf(void *raw, const char *what)
{
    if (rel_mpl_align_buf_heap(raw, 1) < 0) log_printf("rel_align_buf() failed for %s buffer", what);
}

// Writes `count` zero sectors from `first` through the buffer (cleared here) of n sectors.
int zero_range(fat_write_fn write, UB *buf, UW n, UW first, UW count)
{
    memset(buf, 0, n * 512);
    while (count) {
        // The last piece may be shorter: 300 sectors through a buffer of 128 go out as 128, 128
        // and 44.
        UW k = count < n ? count : n;
        int r = write(buf, first, k);
        if (r < 0) return r;
        first += k;
        count -= k;
    }
    return 0;
}

// The exFAT boot checksum: rotate right by one bit, then add the next byte. The volume flags (106,
// 107) and the percent in use (112) are left out because they change while the volume is in use.
UW boot_checksum(const UB *region, UW bytes)
{
    UW sum = 0;
    for (UW i = 0; i < bytes; i++) {
        if (i == 106 || i == 107 || i == 112) continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

}  // namespace

// Writes only the first sector of each FAT. The entries behind it must already be zero, meaning
// free, which fat_format_medium sees to by clearing the system area first.
extern "C" int fat_create_fat(const fat_params *p, const UB *bs, fat_write_fn write)
{
    if (!p || !bs || !write) return -1;
    UW got = 0;
    void *raw = nullptr;
    UB *buf = get_mpl_sector_buf(1, &got, &raw);
    if (!buf) {
        log_printf("get_align_buf() failed for sdprf_format buffer");
        return -1;
    }
    memset(buf, 0, 512);
    UB media = bs[21] ? bs[21] : 0xF8;
    UW fats = 2, fat0;
    if (p->fat_width == 64) {
        static const UB head[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        memcpy(buf, head, 8);
        fats = 1;
        fat0 = p->start + p->fat_offset;
    } else {
        // The first two entries are reserved: the media byte padded with ones, then all ones. At
        // 12 bits they take three bytes, at 16 bits four.
        buf[0] = media;
        buf[1] = 0xFF;
        buf[2] = 0xFF;
        if (p->fat_width >= 16) buf[3] = 0xFF;
        if (p->fat_width == 32) {
            // The top four bits of a FAT32 entry are reserved, so the 0xFF just set becomes 0x0F.
            // The entry at offset 8 ends the chain of cluster 2, the one-cluster root directory.
            buf[3] = 0x0F;
            wr_le32(buf + 4, 0x0FFFFFFF);
            wr_le32(buf + 8, 0x0FFFFFFF);
        }
        fat0 = p->start + p->reserved;
    }
    int r = 0;
    // The copies follow each other directly, and the first failed write ends the loop; the buffer
    // is still released afterwards.
    for (UW i = 0; i < fats && r >= 0; i++) r = write(buf, fat0 + i * p->fat_sectors, 1);
    rel_buf(raw, "create_fat");
    return r < 0 ? r : 0;
}

extern "C" int create_boot_area(const fat_params *p, fat_write_fn write)
{
    if (!p || !write) return -1;
    if (p->fat_width != 64) {
        static UB s[3 * 512];
        // The buffer is static and keeps its contents between calls, so it is cleared each time.
        memset(s, 0, sizeof s);
        fat_build_boot_sector(p, s);
        if (p->fat_width != 32) return write(s, p->start, 1);
        UB *fsi = s + 512;
        wr_le32(fsi, 0x41615252u);
        wr_le32(fsi + 484, 0x61417272u);
        // All ones in the free count and the next-free hint mean unknown, so a driver has to work
        // them out itself.
        wr_le32(fsi + 488, 0xFFFFFFFFu);
        wr_le32(fsi + 492, 0xFFFFFFFFu);
        fsi[510] = 0x55;
        fsi[511] = 0xAA;
        s[1024 + 510] = 0x55;
        s[1024 + 511] = 0xAA;
        int r = write(s, p->start, 3);
        // The same three sectors again as the backup, at the place named in the boot sector's
        // field at offset 50.
        if (r >= 0) r = write(s, p->start + 6, 3);
        return r < 0 ? r : 0;
    }
    void *blk = nullptr;
    if (pget_mpl(1, 12 * 512, &blk) != E_OK || !blk) {
        log_printf("get_mpl fail in create_boot_area");
        return -1;
    }
    UB *reg = static_cast<UB *>(blk);
    memset(reg, 0, 12 * 512);
    fat_build_boot_sector(p, reg);
    // Sectors 1 to 8 are the extended boot sectors; they hold no code but still need their end
    // signature.
    for (int i = 1; i <= 8; i++) {
        reg[i * 512 + 510] = 0x55;
        reg[i * 512 + 511] = 0xAA;
    }
    // OEM parameters: the flash-parameters record, telling the medium's alignment unit
    static const UB guid[16] = {0x46, 0x7E, 0x0C, 0x0A, 0x99, 0x33, 0x21, 0x40,
                                0x90, 0xC8, 0xFA, 0x6D, 0x38, 0x9C, 0x4B, 0xA2};
    memcpy(reg + 9 * 512, guid, 16);
    wr_le32(reg + 9 * 512 + 16, p->start);
    // Has to come after sectors 0 to 10 are complete, since any later change would break the sum.
    // Sector 11 is then filled with 128 copies of it, and the whole region is written twice, main
    // and backup.
    UW sum = boot_checksum(reg, 11 * 512);
    for (int i = 0; i < 128; i++) wr_le32(reg + 11 * 512 + 4 * i, sum);
    int r = write(reg, p->start, 12);
    if (r >= 0) r = write(reg, p->start + 12, 12);
    rel_mpl(1, blk);
    return r < 0 ? r : 0;
}

extern "C" int fat_create_exfat_tables(const fat_params *p, fat_write_fn write, UB *buf, UW size)
{
    // buf is the caller's and is overwritten in each step. size may be any amount from one sector
    // up; each table goes out in pieces of that many whole sectors.
    if (!p || !write || !buf || size < 512 || p->fat_width != 64) return -1;
    UW per = size / 512;
    UW cb = UW(p->spc) * 512, spc = p->spc;
    UW bitmap_bytes = (p->clusters + 7) / 8;
    UW nbitmap = (bitmap_bytes + cb - 1) / cb;
    UW nupcase = (FAT_EXFAT_UPCASE_SIZE + cb - 1) / cb;
    UW root = 2 + nbitmap + nupcase;
    UW used = nbitmap + nupcase + 1;   // bitmap, up-case table and root directory
    UW heap = p->start + p->heap_offset;
    auto csec = [&](UW cl) { return heap + (cl - 2) * spc; };
    // FAT: media entries, then the three chains (consecutive clusters, each ending with all ones)
    UW fat = p->start + p->fat_offset;
    UW entries = 2 + used;
    for (UW e0 = 0; e0 < entries; e0 += per * 128) {
        memset(buf, 0, per * 512);
        for (UW e = e0; e < entries && e < e0 + per * 128; e++) {
            UW v;
            if (e == 0) v = 0xFFFFFFF8u;
            else if (e == 1) v = 0xFFFFFFFFu;
            else if (e == 1 + nbitmap || e == 1 + nbitmap + nupcase || e == root) v = 0xFFFFFFFFu;
            else v = UW(e + 1);
            wr_le32(buf + 4 * (e - e0), v);
        }
        // Only sectors with entries in use are written; the rest of the FAT was zeroed before.
        UW secs = ((entries - e0) * 4 + 511) / 512;
        if (secs > per) secs = per;
        int r = write(buf, fat + e0 / 128, secs);
        if (r < 0) return r;
    }
    // allocation bitmap: the clusters of all three in use
    UW bsecs = nbitmap * spc;
    for (UW s0 = 0; s0 < bsecs; s0 += per) {
        UW k = bsecs - s0 < per ? bsecs - s0 : per;
        memset(buf, 0, k * 512);
        for (UW b = 0; b < used; b++) {
            UW byte = b / 8;
            // Bit b stands for cluster b + 2, so three clusters in use give 0x07 in the first
            // byte. The test picks the bits that fall into the current piece.
            if (byte >= s0 * 512 && byte < (s0 + k) * 512) buf[byte - s0 * 512] |= UB(1u << (b % 8));
        }
        int r = write(buf, csec(2) + s0, k);
        if (r < 0) return r;
    }
    // up-case table
    UW usecs = nupcase * spc;
    for (UW s0 = 0; s0 < usecs; s0 += per) {
        UW k = usecs - s0 < per ? usecs - s0 : per;
        memset(buf, 0, k * 512);
        UW off = s0 * 512;
        // Pieces beyond the table's end stay zero, so the last cluster is padded to its full size.
        if (off < FAT_EXFAT_UPCASE_SIZE) {
            UW n = FAT_EXFAT_UPCASE_SIZE - off;
            if (n > k * 512) n = k * 512;
            memcpy(buf, fat_exfat_upcase + off, n);
        }
        int r = write(buf, csec(2 + nbitmap) + s0, k);
        if (r < 0) return r;
    }
    // root directory: volume label (none), allocation bitmap, up-case table
    for (UW s0 = 0; s0 < spc; s0 += per) {
        UW k = spc - s0 < per ? spc - s0 : per;
        memset(buf, 0, k * 512);
        if (s0 == 0) {
            // 0x83 with the in-use bit clear would be 0x03; the entry here carries no characters,
            // so its label length is zero.
            buf[0] = 0x83;
            UB *e = buf + 32;
            e[0] = 0x81;
            wr_le32(e + 20, 2);
            wr_le64(e + 24, bitmap_bytes);
            e = buf + 64;
            e[0] = 0x82;
            wr_le32(e + 4, FAT_EXFAT_UPCASE_SUM);
            // The first cluster and byte length in each entry must agree with the chains and data
            // written above; the zero entries that follow end the directory.
            wr_le32(e + 20, 2 + nbitmap);
            wr_le64(e + 24, FAT_EXFAT_UPCASE_SIZE);
        }
        int r = write(buf, csec(root) + s0, k);
        if (r < 0) return r;
    }
    return 0;
}

extern "C" int fat_format_medium(const char *options, UW total, UW media_kind, fat_write_fn write)
{
    if (!write) return -1;
    fat_params p{};
    p.media_kind = media_kind;
    int r = fat_select_params(&p, options, total / 2048);
    if (r < 0) return r;
    // without options the capacity table decides; a type or cluster size given is kept
    bool type_opt = false, spc_opt = false;
    // A second pass over the options, because the record no longer shows whether a value was given
    // or chosen by fat_select_params. Its first run still serves to refuse unsuitable options
    // before anything is written.
    each_token(options, [&](const char *t) {
        if (is_type_token(t)) type_opt = true;
        long v = opt_number(t, "spc");
        if (v >= 0 && pow2(UW(v), 1024)) spc_opt = true;
    });
    if (!type_opt) p.part_type = FAT_NOT_CHOSEN_TYPE;
    // A type given alone keeps the cluster size chosen for that type: "fat32" on 1000 MiB stays at
    // 8 sectors, whereas no options at all lead to FAT16 with 32.
    if (!type_opt && !spc_opt) p.spc = FAT_NOT_CHOSEN_SPC;
    if (fat_compute_layout(&p, total) < 0) {
        log_printf("Can't support this format for this disk size!");
        return -1;
    }
    if (p.fat_width == 64) p.serial = rtc_serial();
    UW got = 0;
    void *raw = nullptr;
    UB *buf = get_mpl_sector_buf(128, &got, &raw);
    if (!buf) {
        log_printf("get_align_buf() failed for sdprf_format buffer");
        return -1;
    }
    // the system area first: boot area, FATs, fixed root or the first data clusters
    UW sys_end;
    if (p.fat_width == 64)
        sys_end = p.start + p.heap_offset;
    else if (p.fat_width == 32)
        sys_end = p.start + p.reserved + 2 * p.fat_sectors + p.spc;   // the root cluster 2
    else
        sys_end = p.start + p.reserved + 2 * p.fat_sectors + 32;
    // Clears old FATs and directory data. The later steps write only the sectors that hold
    // something and count on zeros elsewhere; for FAT32 the cleared cluster 2 is the empty root
    // directory.
    r = zero_range(write, buf, got, p.start, sys_end - p.start);
    UB *mbr = buf;
    if (r >= 0) {
        // buf can be reused because the clearing is finished; sector 0 lies before the volume and
        // was not part of it.
        fat_build_mbr(&p, mbr);
        r = write(mbr, 0, 1);
    }
    if (r >= 0) r = create_boot_area(&p, write);
    UB bs[512];
    fat_build_boot_sector(&p, bs);
    if (r >= 0) r = fat_create_fat(&p, bs, write);
    // This rewrites the first FAT sector that fat_create_fat has just laid down, now with the
    // chains, so it must run after it.
    if (r >= 0 && p.fat_width == 64) r = fat_create_exfat_tables(&p, write, buf, got * 512);
    // Reached on failure too: each step above is skipped once r is negative, and the first error
    // is what the caller gets.
    rel_buf(raw, "sdprf_format");
    return r < 0 ? r : 0;
}
