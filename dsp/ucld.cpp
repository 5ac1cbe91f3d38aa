// The microcode loader (see fwld.h): where each microcode image goes, the partial-load plan from
// the main image's build date and end offsets, and the loads from the "dsp" partition or, under
// "ucode=disable", from the card's microcode folder.
//
// Card files are outside input that the DSP would run: they are taken only when the command line
// asks for them, and only when each file's size, version block and the check value of every part
// loaded hold; a part that does not fit its destination is refused, never loaded over the next
// image.
#include "dsp/fwld.h"

#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <arch/mmu.h>
#include <core/os.h>
#include <core/print.h>
#include <storage/ff.h>
#include <storage/fwrec.h>
#include <storage/scardmgr.h>
#include <storage/smedia.h>
#include <system/cmdline.h>
#include <zq4/dsp_ucode.h>

namespace {

// Indexed by image number, like u.off, u.size and DSP_UCODE_MAX_SIZE, so the order has to agree
// with UCLD_MAIN, UCLD_ME and UCLD_DEFBIN.
constexpr const char *card_file[DSP_UCODE_IMAGES] = {"orccode.bin", "orcme.bin", "default_binary.bin"};
constexpr const char *card_partial_file = "aorc_pl.bin";
// The slots searched for microcode, in order of preference. card_path turns a slot into a drive
// letter counted from 'a', so slot 2 is drive c.
constexpr int card_slots[] = {2, 3, 4, 8, 9, 11};
// The largest single read from the partition once ucld_stage_partial0 has set u.chunked.
constexpr UW CHUNK = 256 * 1024;
constexpr UW CARD_WAIT_MS = 10000, CARD_PROBE_MS = 100;
constexpr UW UCODE_BASE_MISSING = 0xc8300000u;
// The memory map of this board carries no chip word: the chip is the one the microcode folder
// names (zq4b_70).
constexpr int CHIP_ID = 70;
// Packs a date so that plain integer comparison orders it by year, month and day: 2012, 8, 4 gives
// 0x07dc0804. The date word of the main image has the same layout.
constexpr UW date_of(UW y, UW m, UW d) { return y << 16 | m << 8 | d; }
// The first limit is exclusive and the second inclusive: an image dated exactly 4 August 2012 has
// no photo live view step, and one dated 13 April 2012 still gets the fixed old plan.
constexpr UW PLVIEW_AFTER = date_of(2012, 8, 4), OLD_UNTIL = date_of(2012, 4, 13);

enum { SRC_NONE = -1, SRC_PART = 0, SRC_CARD = 1 };

// The state the load stages share. ucld_choose_source replaces the whole record, so it has to run
// before the first stage, and the stages then build on each other's marks.
struct ucld_rec {
    int source = SRC_NONE;
    int card_slot = -1;
    bool chunked = false;
    UW off[DSP_UCODE_IMAGES] = {}, size[DSP_UCODE_IMAGES] = {};   // in the partition, or the files
    ucld_dest dest = {};
    ucld_plan plan = {};
    // Each mark covers one unbroken run from offset 0: ucld_load moves it only when a load begins
    // exactly where the run ends. The next step starts at the mark.
    UW loaded[2] = {};          // bytes of the main and ME code loaded from their start
    UW checked[2] = {};         // card: parts verified so far
    bool defbin_loaded = false;
    int chip_id = -1;
    ID flag = 0;
};

ucld_rec u;
UB header[DSP_UCODE_HEADER_SIZE] __attribute__((aligned(32)));

// ucld_set_dest leaves the partial destination at 0, so UCLD_PARTIAL gives a null pointer here, as
// does an unknown part, and ucld_load refuses both.
UB *dest_of(int part)
{
    const UW a = part == UCLD_MAIN ? u.dest.main_code : part == UCLD_ME ? u.dest.me_code
               : part == UCLD_DEFBIN ? u.dest.def_bin : part == UCLD_PARTIAL ? u.dest.partial : 0;
    return reinterpret_cast<UB *>(uintptr_t(a));
}

void card_path(char *out, size_t n, int slot, const char *name)
{
    char folder[32];
    snprintf(folder, sizeof folder, "%c:\\u_code_release", 'a' + slot);
    snprintf(out, n, "%s\\%s", folder, name);
}

// The card's main code file is there (quiet: no message when it is not).
bool card_has_ucode(int slot, bool quiet)
{
    char path[64];
    card_path(path, sizeof path, slot, card_file[0]);
    ff_stat st{};
    if (ff_fstat(path, &st) == 0) return true;
    if (!quiet) log_printf("ucode loader fstat err of %s", path);
    return false;
}

void card_handler(int slot, int event)
{
    if (event != SCARDMGR_EV_READY) return;
    for (int s : card_slots)
        if (s == slot && card_has_ucode(slot, false)) {
            // The slot is stored before the bit is raised, because card_wait looks at u.card_slot
            // as soon as its wait returns.
            u.card_slot = slot;
            fwld_set_card_ucode();
        }
}

// Stage 6 from the card: the card-microcode bit, or a card found with the folder already mounted
// (its insert event came before the handler was registered).
bool card_wait()
{
    // Up to 100 rounds of 100 ms each. The timed wait paces the loop, and after each round that
    // brought no usable slot the folder is looked for directly on all the listed slots.
    for (UW t = 0; t < CARD_WAIT_MS; t += CARD_PROBE_MS) {
        if (fwld_wait_card_ucode(TMO(CARD_PROBE_MS)) == 0 && u.card_slot >= 0) return true;
        for (int s : card_slots)
            if (card_has_ucode(s, true)) {
                u.card_slot = s;
                return true;
            }
    }
    return false;
}

// Reads n bytes at offset of a card file; the bytes read, or -1.
int card_read(const char *name, UW offset, void *buf, UW n)
{
    char path[64];
    card_path(path, sizeof path, u.card_slot, name);
    ff_file *f = ff_fopen(path, "rb");
    if (!f) {
        log_printf("ucode loader fopen err of %s", path);
        return -1;
    }
    // A failed seek leaves -1, while a short read gives the smaller byte count. Callers must
    // therefore compare the result with the size they asked for and not just test for a negative
    // value.
    int rc = -1;
    if (ff_fseek(f, offset, 0) == 0) rc = int(ff_fread(buf, 1, n, f));
    ff_fclose(f);
    if (rc != int(n)) log_printf("[UCLD] ucode loader fread err of %s, rval:%d, len: %d", path, rc, int(n));
    return rc;
}

// Every part of a card's code file, read through a small buffer, against the values its check
// block gives: a file that fails is not loaded at all.
int card_check_file(UW part, const UB *head, const UW b[DSP_CODE_PARTS + 1])
{
    // Static to keep 4 KB off the caller's stack, which means that two tasks must not run this
    // check at the same time.
    static UB buf[4096];
    char path[64];
    card_path(path, sizeof path, u.card_slot, card_file[part]);
    ff_file *f = ff_fopen(path, "rb");
    if (!f) {
        log_printf("ucode loader fopen err of %s", path);
        return -1;
    }
    int rc = ff_fseek(f, DSP_CODE_CHECKED_FROM, 0) == 0 ? 0 : -1;
    UW at = DSP_CODE_CHECKED_FROM;
    // The parts lie back to back, so the file is read straight through without seeking again: at
    // carries over from one part to the next while the check value starts again at 0.
    for (UW i = 0; i < DSP_CODE_PARTS && rc == 0; i++) {
        UW check = 0;
        for (; at < b[i + 1]; ) {
            // The last read of a part is cut at its end, so that no byte of the next part enters
            // the value. A stretch of 10000 bytes is read as 4096, 4096 and 1808.
            const UW n = b[i + 1] - at < sizeof buf ? b[i + 1] - at : UW(sizeof buf);
            if (ff_fread(buf, 1, n, f) != n) {
                log_printf("ucode loader fread err of %s", path);
                rc = -1;
                break;
            }
            check = dsp_ucode_check_more(check, buf, n);
            at += n;
        }
        if (rc == 0 && check != dsp_rd32(head + DSP_CODE_CHECK_PARTS + 4 * i)) {
            log_printf("UCLD: ERR %s part %d fails its check value", card_file[part], int(i));
            rc = -1;
        }
    }
    ff_fclose(f);
    return rc;
}

// A card file's size, version block and check block must hold before any of it is loaded.
int card_verify(UW part)
{
    char path[64];
    card_path(path, sizeof path, u.card_slot, card_file[part]);
    ff_stat st{};
    if (ff_fstat(path, &st) != 0) {
        log_printf("ucode loader fstat err of %s", path);
        return -1;
    }
    if (st.size == 0 || st.size > DSP_UCODE_MAX_SIZE[part]) {
        log_printf("UCLD: ERR ucode size(%d) is larger than defined size(%d)", int(st.size),
                   int(DSP_UCODE_MAX_SIZE[part]));
        return -1;
    }
    // Kept for later: ucld_load takes the image's length from here, and ucld_stage_rest works out
    // from it what is still to be loaded.
    u.size[part] = UW(st.size);
    // The default binary is held only to its smallest and largest size. The version and check
    // blocks are read for the two code images alone.
    if (part == UCLD_DEFBIN) return st.size >= DSP_DEFBIN_MIN_SIZE ? 0 : -1;
    UB head[DSP_CODE_CHECKED_FROM];
    if (st.size < sizeof head || card_read(card_file[part], 0, head, sizeof head) != int(sizeof head)) return -1;
    UW b[DSP_CODE_PARTS + 1];
    const UW version = dsp_rd32(head + DSP_CODE_VERSION_BLOCK);
    // The end of the last part must equal the file size exactly, so a truncated file and one with
    // extra bytes at its end both fail.
    if (version == 0 || dsp_rd32(head + DSP_CODE_CHECK) != DSP_CODE_CHECK_MAGIC || !dsp_code_part_bounds(head, b) ||
        b[DSP_CODE_PARTS] != st.size) {
        log_printf("UCLD: ERR %s: no valid version and check block", path);
        return -1;
    }
    return card_check_file(part, head, b);
}

// Card code: each part loaded whole is checked against the value its image carries.
int card_check_loaded(int part)
{
    // Works on the bytes in memory and not on the file, so it also covers the copy itself. The
    // part bounds come from the head of the image, which the first load has to have brought in.
    const UB *img = dest_of(part);
    UW b[DSP_CODE_PARTS + 1];
    if (!dsp_code_part_bounds(img, b)) return -1;
    // A reference into u.checked, so parts that passed in an earlier step are not computed again.
    // With parts ending at 0x1000 and 0x3000 and 0x2000 bytes loaded, the first is checked and the
    // second waits for a later step.
    UW &done = u.checked[part];
    for (; done < DSP_CODE_PARTS && b[done + 1] <= u.loaded[part]; done++)
        if (dsp_code_part_value(img, done, b) != dsp_rd32(img + DSP_CODE_CHECK_PARTS + 4 * done)) {
            log_printf("UCLD: ERR %s part %d fails its check value", card_file[part], int(done));
            return -1;
        }
    return 0;
}

// Gives 0 or -3, unlike card_read, which gives a byte count. Partition offsets are relative to the
// image, so load_header must have filled u.off before the first call.
int part_read(int part, UW offset, UB *to, UW size)
{
    if (u.source == SRC_CARD) {
        const char *name = part == UCLD_PARTIAL ? card_partial_file : card_file[part];
        return card_read(name, offset, to, size) == int(size) ? 0 : -3;
    }
    for (UW done = 0; done < size;) {
        // With chunked set, 600 KB are read as 256, 256 and 88 KB. Without it the whole size goes
        // out in one call.
        const UW n = u.chunked && size - done > CHUNK ? CHUNK : size - done;
        if (sm_fw_part_read(PART_DSP, u.off[part] + offset + done, to + done, n) != int(n)) {
            log_printf("ucode loader read err of the dsp partition (0x%x)", unsigned(u.off[part] + offset + done));
            return -3;
        }
        done += n;
    }
    return 0;
}

// Reads one offset and size pair per image. The main image has to start at its one fixed offset,
// which serves as the test that the header makes sense.
int load_header()
{
    if (sm_fw_part_read(PART_DSP, 0, header, sizeof header) != int(sizeof header)) {
        log_printf("ucode loader read err of the dsp partition header");
        return -1;
    }
    for (UW i = 0; i < DSP_UCODE_IMAGES; i++) {
        u.off[i] = dsp_rd32(header + DSP_UCODE_HEADER_ENTRY * i);
        u.size[i] = dsp_rd32(header + DSP_UCODE_HEADER_ENTRY * i + 4);
    }
    if (u.off[UCLD_MAIN] != DSP_UCODE_MAIN_OFFSET) {
        log_printf("ERR: main offset ERR");
        return -1;
    }
    return 0;
}

// The date word and both images' end offsets, from the partition or the card files.
int read_plan_words(UW *date, UW code_ends[3], UW me_ends[3])
{
    // The date is taken from the main image only, the end offsets from both. The two branches test
    // differently because card_read returns a length and part_read returns 0 on success.
    UB d[4], c[12], m[12];
    if (u.source == SRC_CARD) {
        if (card_read(card_file[0], DSP_CODE_DATE, d, 4) != 4 || card_read(card_file[0], DSP_CODE_ENDS, c, 12) != 12 ||
            card_read(card_file[1], DSP_CODE_ENDS, m, 12) != 12)
            return -1;
    } else if (part_read(UCLD_MAIN, DSP_CODE_DATE, d, 4) || part_read(UCLD_MAIN, DSP_CODE_ENDS, c, 12) ||
               part_read(UCLD_ME, DSP_CODE_ENDS, m, 12)) {
        return -1;
    }
    *date = dsp_rd32(d);
    for (int i = 0; i < 3; i++) {
        code_ends[i] = dsp_rd32(c + 4 * i);
        me_ends[i] = dsp_rd32(m + 4 * i);
    }
    return 0;
}

// Loads [from, from + n) of both code images when n > 0.
int load_code_step(UW code_n, UW me_n)
{
    // A length of 0 must be skipped here, because ucld_load takes a size of 0 to mean everything
    // up to the end of the image.
    if (code_n && ucld_load(UCLD_MAIN, u.loaded[0], code_n) < 0) return -1;
    if (me_n && ucld_load(UCLD_ME, u.loaded[1], me_n) < 0) return -1;
    return 0;
}

int load_defbin()
{
    // Both the photo live view and the encode stage ask for the default binary. The mark is set
    // only after a good load, so a failed one is tried again by the next stage that asks.
    if (u.defbin_loaded) return 0;
    if (ucld_load(UCLD_DEFBIN, 0, 0) < 0) return -1;
    u.defbin_loaded = true;
    return 0;
}

}  // namespace

extern "C" void ucld_set_dest(ucld_dest *d)
{
    if (!d) {
        log_printf("ERR: ucde target setting error, parameter = NULL.");
        return;
    }
    // Clears the whole record, so the partial destination, which is not set below, reads as 0.
    memset(d, 0, sizeof *d);
    UW base = mem_map_virtual.ucode.start;
    // A missing area gets the fallback base and a small one is only logged. In both cases the
    // three destinations are still filled in, since the function has no way to report failure.
    if (mem_map_virtual.ucode.size == 0) {
        log_printf("ERR: The memory setting of ucode are invalid, please check the menuconfig");
        base = UCODE_BASE_MISSING;
    } else if (mem_map_virtual.ucode.size < DSP_UCODE_AREA_MIN) {
        log_printf("ERR: The total ucode size is lager than memory size");
    }
    d->main_code = base + DSP_UCODE_DEST_OFFSET[DSP_UCODE_MAIN];
    d->me_code = base + DSP_UCODE_DEST_OFFSET[DSP_UCODE_ME];
    d->def_bin = base + DSP_UCODE_DEST_OFFSET[DSP_UCODE_DEFBIN];
}

extern "C" void ucld_get_dest(UW *main_code, UW *me_code, UW *def_bin)
{
    // Computed afresh from the memory map and not read from u.dest, so it also works before any
    // stage has run.
    ucld_dest d;
    ucld_set_dest(&d);
    *main_code = d.main_code;
    *me_code = d.me_code;
    *def_bin = d.def_bin;
}

extern "C" int ucld_plan_make(UW date, const UW code_ends[3], const UW me_ends[3], ucld_plan *p)
{
    *p = ucld_plan{};
    log_printf("[UCLD] --- current ucode time information --- ");
    log_printf("[UCLD] tm_year       : %d", int(date >> 16));
    log_printf("[UCLD] tm_mon        : %d", int(date >> 8 & 0xff));
    log_printf("[UCLD] tm_mday       : %d", int(date & 0xff));
    p->has_plview = date > PLVIEW_AFTER;
    if (!p->has_plview) log_printf("[UCLD] no exist the photo_live_view ucode!!!!");
    // For these dates the end offsets are not looked at: the plan is a set of fixed step sizes.
    if (date <= OLD_UNTIL) {
        log_printf("[UCLD] Using older partial_load setting");
        *p = ucld_plan{0xb000, 0, 0x200000, 0x200, 0, 0x51000, 0, 1};
        return 0;
    }
    log_printf("[UCLD] Using new partial_load setting");
    const UW *e[2] = {code_ends, me_ends};
    // The three sizes of an image are written through one pointer, so in ucld_plan they must stay
    // next to each other in the order first step, photo live view, encode.
    UW *out[2] = {&p->code_partial0, &p->me_partial0};
    for (int i = 0; i < 2; i++) {
        const UW vout = e[i][DSP_CODE_END_VOUT], enc = e[i][DSP_CODE_END_ENCODE], pl = e[i][DSP_CODE_END_PLVIEW];
        // The sizes below are unsigned differences, so offsets out of order would wrap to huge
        // lengths. Equal offsets are allowed and give a step of length 0. Without a photo live
        // view step its offset may have any value.
        if (!(vout <= pl && pl <= enc) && !(!p->has_plview && vout <= enc)) {
            log_printf("[UCLD] ERR: end offsets out of order (0x%x 0x%x 0x%x)", unsigned(vout), unsigned(enc),
                       unsigned(pl));
            return -1;
        }
        // Ends of 0x10000 (VOUT), 0x18000 (photo live view) and 0x30000 (encode) give steps of
        // 0x10000, 0x8000 and 0x18000. Without photo live view they give 0x10000, 0 and 0x20000.
        out[i][0] = vout;
        out[i][1] = p->has_plview ? pl - vout : 0;
        out[i][2] = p->has_plview ? enc - pl : enc - vout;
    }
    log_printf("[UCLD] --- partial_load information --- ");
    log_printf("[UCLD] Orccode partial0 size : 0x%.8X (VOUTONLY)", unsigned(p->code_partial0));
    if (p->has_plview) {
        log_printf("[UCLD] Orccode partial1 size : 0x%.8X (PLVIEW - VOUTONLY)", unsigned(p->code_plview));
        log_printf("[UCLD] Orccode partial2 size : 0x%.8X (ENCODE - PLVIEW)", unsigned(p->code_encode));
    } else {
        log_printf("[UCLD] Orccode partial1 size : 0x%.8X (ENCODE - VOUTONLY)", unsigned(p->code_encode));
    }
    log_printf("[UCLD] Orcme partial0 size   : 0x%.8X (VOUTONLY)", unsigned(p->me_partial0));
    if (p->has_plview) {
        log_printf("[UCLD] Orcme partial1 size   : 0x%.8X (PLVIEW - VOUTONYL)", unsigned(p->me_plview));
        log_printf("[UCLD] Orcme partial2 size   : 0x%.8X (ENCODE - PLVIEW)", unsigned(p->me_encode));
    } else {
        log_printf("[UCLD] Orcme partial1 size   : 0x%.8X (ENCODE - VOUTONYL)", unsigned(p->me_encode));
    }
    return 0;
}

extern "C" int ucld_load(int part, UW offset, UW size)
{
    UB *to = dest_of(part);
    if (!to) {
        log_printf("UCLD: no destination for microcode part 0x%x on this chip", unsigned(part));
        return -1;
    }
    // u.size has no entry for UCLD_PARTIAL, so its length is taken as 0 here and its limit
    // likewise below.
    const UW image = part == UCLD_PARTIAL ? 0 : u.size[part];
    if (offset > image) {
        log_printf("UCLD: ERR offset 0x%x is past the image (0x%x bytes)", unsigned(offset), unsigned(image));
        return -1;
    }
    // A size of 0 or one that is too long becomes the rest of the image: 0x3000 bytes asked for at
    // 0x4000 of a 0x5000-byte image become 0x1000. The subtraction cannot wrap, since offset was
    // checked against the image first.
    if (size == 0 || size > image - offset) size = image - offset;
    const UW max = part == UCLD_PARTIAL ? 0 : DSP_UCODE_MAX_SIZE[part];
    if (offset + size > max) {
        // it would run over the next image's destination
        log_printf("UCLD: ERR ucode size(%d) is larger than defined size(%d)", int(offset + size), int(max));
        return -1;
    }
    const int rc = part_read(part, offset, to + offset, size);
    if (rc < 0) return rc;
    // The DSP reads memory and not the CPU's data cache, so the bytes have to be written back
    // before it runs them. The length is rounded up to whole 32-byte lines: 100 becomes 128.
    cache_clean_d_range(to + offset, (size + 31) & ~31u);
    if (u.source == SRC_CARD)
        log_printf("Load %s to 0x%x successful, size = %d", card_file[part], unsigned(uintptr_t(to + offset)),
                   int(size));
    if (part == UCLD_MAIN || part == UCLD_ME) {
        // A load elsewhere in the image leaves the mark alone, so it still describes an unbroken
        // run from the start.
        if (offset == u.loaded[part]) u.loaded[part] = offset + size;
        if (u.source == SRC_CARD && card_check_loaded(part) < 0) return -1;
    }
    return 0;
}

extern "C" int ucld_choose_source(void)
{
    u = ucld_rec{};
    const bool part_ok = sm_fw_part_check(PART_DSP) >= 0;
    if (part_ok && !cmdline_exists("ucode", "disable")) {
        u.source = SRC_PART;
        return SRC_PART;
    }
    if (!cmdline_exists("ucode", "disable")) {
        // Code from whatever card is inserted is not run unless the line asks for it.
        log_printf("ucode: the dsp partition holds no valid microcode; card microcode needs ucode=disable");
        return SRC_NONE;
    }
    log_printf("ucode load from card or JTAG");
    log_printf("UCLD: WARNING: ucode=disable: the DSP will run the microcode of the card's u_code_release folder");
    // Registered after the record was reset, because the handler writes u.card_slot and a later
    // reset would lose the slot.
    scardmgr_register_handler(card_handler);
    u.source = SRC_CARD;
    return SRC_CARD;
}

// True for the card, and also while no source has been chosen.
extern "C" int fwld_ucode_from_storage(void) { return u.source != SRC_PART; }

// The order matters: destinations first, then the offsets and sizes of the source, then the plan,
// which is read through them, and only then the first load.
extern "C" int ucld_stage_partial0(void)
{
    if (u.source == SRC_NONE) return -1;
    ucld_set_dest(&u.dest);
    if (u.source == SRC_PART) {
        if (load_header() < 0) return -1;
    } else {
        if (!card_wait()) {
            log_printf("UCLD: no card with the microcode folder u_code_release");
            return -1;
        }
        for (UW p = 0; p < DSP_UCODE_IMAGES; p++)
            if (card_verify(p) < 0) return -1;
    }
    // This limits the sizes given by the partition header. Card files have already passed the same
    // test in card_verify.
    for (UW p = 0; p < DSP_UCODE_IMAGES; p++)
        if (u.size[p] > DSP_UCODE_MAX_SIZE[p]) {
            log_printf("UCLD: ERR ucode size(%d) is larger than defined size(%d)", int(u.size[p]),
                       int(DSP_UCODE_MAX_SIZE[p]));
            return -1;
        }
    UW date = 0, code_ends[3], me_ends[3];
    if (read_plan_words(&date, code_ends, me_ends) < 0 || ucld_plan_make(date, code_ends, me_ends, &u.plan) < 0)
        return -1;
    u.chip_id = CHIP_ID & 0xffff;
    if (!u.flag) {
        const T_CFLG cflg = {TA_WMUL, 0};
        const ER_ID f = acre_flg(&cflg);
        u.flag = f > 0 ? ID(f) : 0;
    }
    const int rc = load_code_step(u.plan.code_partial0, u.plan.me_partial0);
    // From here on, partition reads are cut into pieces of CHUNK bytes. The first step above read
    // each image in a single call.
    u.chunked = true;
    return rc;
}

extern "C" int ucld_stage_plview(void)
{
    // An image without a photo live view step still gets the default binary here.
    if (u.plan.has_plview && load_code_step(u.plan.code_plview, u.plan.me_plview) < 0) return -1;
    return load_defbin();
}

extern "C" int ucld_stage_encode(void)
{
    if (load_code_step(u.plan.code_encode, u.plan.me_encode) < 0) return -1;
    return load_defbin();
}

extern "C" int ucld_stage_rest(void)
{
    // Loads what the marks leave over: 0x300000 bytes with 0x200000 loaded leave 0x100000. An
    // image already complete gives 0 and is skipped. The marks cannot exceed the sizes, because
    // ucld_load cuts each load at the image's end.
    return load_code_step(u.size[0] - u.loaded[0], u.size[1] - u.loaded[1]);
}

extern "C" void ucld_loaded(UW *main_bytes, UW *me_bytes)
{
    *main_bytes = u.loaded[0];
    *me_bytes = u.loaded[1];
}

extern "C" void ucld_flag_set(UW bits)
{
    // Bits set before ucld_stage_partial0 has created the flag are dropped.
    if (u.flag) set_flg(u.flag, bits);
}

// Reads -1 until ucld_stage_partial0 has made a plan.
extern "C" int dsp_get_chip_id(void) { return u.chip_id; }
