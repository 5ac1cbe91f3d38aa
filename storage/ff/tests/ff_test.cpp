// Runs the file API against card images and judges the outcome from two sides. Most tests build an
// image with PC tools, hand it to run_card with a lambda that makes the API calls, and push each
// result into a static vector that is compared afterwards in call order. mtools commands or raw
// reads of the image then check what reached the card. The ROMFS test has no image and puts a
// small fake reader behind Z: instead. The define has to precede every system header, because the
// C library fixes the width of file offsets at the first one.
#define _FILE_OFFSET_BITS 64
// The file API on card images: files, directories and the current directory as PC tools see
// them afterwards, the 20 handles, wildcard copy, move and delete (also across drives), the
// ROMFS drive's dispatch, UTF-16 paths, long seeks, refusals that leave the card untouched,
// the volume label's boot-sector backup, and format refusals.
#include <vector>

#include "card_fixture.h"
#include "storage/fatfmt.h"

using namespace cardtest;

namespace {

// The helper's two files start out in the PC's test folder, not on a card; a test has to mcopy
// them over itself. The returned text of a.txt is what later reads are compared with.
class Ff : public Card {
protected:
    // Two cards, FAT32 for D: and FAT16 for E:, and in the test's folder a.txt of 300 KiB and a
    // bit of varied bytes (returned) and b.txt of "bee".
    std::string two_cards_and_files(std::string *img, std::string *img2) {
        *img = pc_card("w.img", 64, "-F 32");
        *img2 = pc_card("e.img", 64, "-F 16");
        // 307217 bytes are 600 full sectors and 17 bytes, so the last sector is partly filled. The
        // pattern shifts by one every 2 KiB and would repeat only after 512 KiB, so no two 2 KiB
        // blocks of the file are alike and a lost, doubled or swapped block shows in the
        // comparison.
        std::string big(300 * 1024 + 17, '\0');
        for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + (i >> 11));
        write_file(path("a.txt"), big);
        write_file(path("b.txt"), "bee");
        return big;
    }
};

// Serves the narrow path mode only; in UTF-16 mode ff_get_cwd fills a char16_t buffer, as the
// UTF-16 test below does.
std::string cwd()
{
    char b[FF_CWD_LEN];
    ff_get_cwd(b);
    return b;
}

TEST_F(Ff, FilesAndDirectoriesByRelativeAndAbsolutePathsReachTheCardAsPcToolsSeeThem)
{
    std::string img = pc_card("c.img", 64, "-F 32");
    // The lambda captures nothing, so whatever it shares with the checks must be static. Statics
    // outlive the test, hence the clearing before each run; otherwise a repeated run would append
    // to the old results.
    static std::vector<std::string> dirs;
    static std::string line1, line2;
    static std::vector<int> r;
    dirs.clear();
    r.clear();
    run_card(img, [] {
        dirs.push_back(cwd());
        r.push_back(ff_mkdir("d:\\DCIM"));
        r.push_back(ff_chdir("D:\\DCIM"));   // either case names the drive
        dirs.push_back(cwd());
        r.push_back(ff_mkdir("100MEDIA"));
        // Made as 100MEDIA but entered as 100media: the current directory keeps the spelling given
        // to ff_chdir, while the drive letter comes back in lower case.
        r.push_back(ff_chdir("100media"));
        dirs.push_back(cwd());
        ff_file *f = ff_fopen("notes.txt", "w");
        r.push_back(f != nullptr);
        r.push_back(ff_fputs("first line\n", f));
        r.push_back(ff_fputc('x', f));
        r.push_back(ff_fputs("\nend\n", f));
        r.push_back(ff_fclose(f));
        r.push_back(ff_chdir(".."));
        dirs.push_back(cwd());
        // Resolved against d:\DCIM after the step up, and in another letter case than the file was
        // created with.
        f = ff_fopen("100MEDIA\\NOTES.TXT", "r");
        char b[64];
        line1 = ff_fgets(b, sizeof b, f) ? b : "";
        line2 = ff_fgets(b, sizeof b, f) ? b : "";
        ff_fclose(f);
        ff_stat st;
        r.push_back(ff_fstat("\\dcim\\100media\\notes.txt", &st));
        r.push_back(int(st.size));
        // The new name is a bare name, so the file stays in its folder; the mtype below finds it
        // as DCIM/100MEDIA/kept.txt.
        r.push_back(ff_rename("d:\\dcim\\100media\\notes.txt", "kept.txt"));
        r.push_back(ff_chdir("d:\\nowhere"));
        dirs.push_back(cwd());
    });
    EXPECT_EQ(dirs, (std::vector<std::string>{"a:\\", "d:\\DCIM\\", "d:\\DCIM\\100media\\", "d:\\DCIM\\",
                                              "d:\\DCIM\\"}));
    // The results stand in call order, so a call added above needs its value at the same place
    // here. ff_fputc answers with the character written, and 17 is the file size: 11 bytes of the
    // first line, 1 for the x and 5 for the rest.
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0, 0, 1, 0, 'x', 0, 0, 0, 0, 17, 0, -1}));
    EXPECT_EQ(line1, "first line\n");
    EXPECT_EQ(line2, "x\n");
    auto t = run("mtype " + m(img) + " ::/DCIM/100MEDIA/kept.txt");
    EXPECT_EQ(t.text, "first line\nx\nend\n");
    expect_clean(img);
}

TEST_F(Ff, TwentyHandlesAtMostAndADroppedDriveFreesItsSlots)
{
    std::string img = pc_card("h.img", 64, "-F 16");
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        std::vector<ff_file *> h;
        char name[32];
        for (int i = 0; i < 20; i++) {
            snprintf(name, sizeof name, "d:\\f%d.bin", i);
            h.push_back(ff_fopen(name, "w"));
        }
        int open = 0;
        for (ff_file *f : h) open += f != nullptr;
        r.push_back(open);
        // With all 20 handles taken, one more open has to fail with null.
        r.push_back(ff_fopen("d:\\extra.bin", "w") == nullptr);
        r.push_back(ff_drive_has_open_files(3));
        r.push_back(ff_fclose(h[7]));
        ff_file *again = ff_fopen("d:\\extra.bin", "w");
        r.push_back(again == h[7]);   // the freed slot is reused
        // After the reuse h[7] stands for extra.bin. The first close succeeds, and the second, on
        // a handle already closed, is refused with FF_ERR_PARAM.
        r.push_back(ff_fclose(h[7]) == 0 && ff_fclose(h[7]) == FF_ERR_PARAM);
        // Slot 7 is closed already; the other 19 closes leave drive 3, which is D:, without open
        // files.
        for (int i = 0; i < 20; i++)
            if (i != 7) ff_fclose(h[i]);
        r.push_back(ff_drive_has_open_files(3));
    });
    EXPECT_EQ(r, (std::vector<int>{20, 1, 1, 0, 1, 1, 0}));
    expect_clean(img);
}

// A move to another drive whose read fails half way (a sector the card cannot read) fails: the
// source stays whole where it was and no cut copy is left on the other drive.
TEST_F(Ff, MoveAcrossDrivesWhoseReadFailsKeepsTheSource)
{
    std::string img, img2;
    const std::string big = two_cards_and_files(&img, &img2);
    ASSERT_EQ(run("mmd " + m(img) + " ::/SRC && mcopy " + m(img) + " '" + path("a.txt") + "' '" + path("b.txt") +
                  "' ::/SRC/").status, 0);
    // The lambda cannot reach the fixture's disk member, so a static pointer carries it in.
    static fatkit::file_disk *d;
    d = disk;
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        r.push_back(ff_copy("d:\\src\\b.txt", "e:\\b.txt"));   // both volumes mounted (the FAT read)
        // The limit counts from the reads made so far. a.txt fills 601 sectors, so 300 more reads
        // run out in the middle of the file, after part of it could have been written to E:.
        d[0].fail_after_reads = d[0].sectors_read + 300;
        r.push_back(ff_move_wildcard("d:\\src\\a.txt", "e:\\a.txt"));
    }, 0x0c, img2, 0x06);
    EXPECT_EQ(r, (std::vector<int>{0, -1}));
    ASSERT_EQ(run("mcopy -n " + m(img) + " ::/SRC/a.txt '" + path("back") + "'").status, 0);
    EXPECT_EQ(read_file(path("back")), big);
    // b.txt must be listed as well: it shows that the listing itself worked, so that the absence
    // of a.txt means something.
    const auto e = run("mdir -b " + m(img2) + " ::/");
    EXPECT_EQ(e.text.find("a.txt"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("b.txt"), std::string::npos) << e.text;
    expect_clean(img);
    expect_clean(img2);
}

TEST_F(Ff, WildcardCopyMoveAndDeleteWithinAndAcrossDrives)
{
    std::string img, img2;
    const std::string big = two_cards_and_files(&img, &img2);
    write_file(path("c.jpg"), "jay");
    ASSERT_EQ(run("mmd " + m(img) + " ::/SRC ::/DST ::/MV && mcopy " + m(img) + " '" + path("a.txt") + "' '" +
                  path("b.txt") + "' '" + path("c.jpg") + "' ::/SRC/").status, 0);
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        // SRC holds a.txt, b.txt and c.jpg. The copies leave it as it is, and the two moves that
        // follow empty it.
        r.push_back(ff_copy("d:\\src\\*.txt", "d:\\dst\\"));
        r.push_back(ff_copy("d:\\src\\c.jpg", "d:\\dst\\copy.jpg"));
        r.push_back(ff_move_wildcard("d:\\src\\*.txt", "d:\\mv\\"));
        r.push_back(ff_move_wildcard("d:\\src\\c.jpg", "e:\\c.jpg"));   // another drive
        // A pattern that matches nothing is an error, not an empty success; the kind of the last
        // error is then expected to be 3.
        r.push_back(ff_copy("d:\\src\\*.none", "d:\\dst\\"));
        INT kind, code;
        ff_get_last_error(&kind, &code);
        r.push_back(kind);
        r.push_back(ff_delete_matching("d:\\dst\\*.jpg"));
        // A wildcard in the destination name is refused, and a.txt must survive whole in MV, which
        // the loop below checks.
        r.push_back(ff_move_wildcard("d:\\mv\\a.txt", "d:\\mv\\*.txt"));
        r.push_back(ff_copy("d:\\mv\\b.txt", "d:\\"));   // into the root, under its own name
        // The other letter case and the extra dot folder still name the same file. The move must
        // be refused, not carried out as copy and delete, which could destroy the only copy; b.txt
        // is read back below.
        r.push_back(ff_move_wildcard("d:\\mv\\b.txt", "d:\\MV\\.\\B.TXT"));   // onto itself
    }, 0x0c, img2, 0x06);
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0, 0, -1, 3, 0, -1, 0, -1}));
    EXPECT_EQ(run("mtype " + m(img) + " ::/b.txt").text, "bee");
    for (const char *p : {"::/DST/a.txt", "::/MV/a.txt"}) {
        ASSERT_EQ(run("mcopy -n " + m(img) + " " + p + " '" + path("back") + "'").status, 0) << p;
        EXPECT_EQ(read_file(path("back")), big) << p;
    }
    EXPECT_EQ(run("mtype " + m(img) + " ::/MV/b.txt").text, "bee");
    EXPECT_EQ(run("mtype " + m(img2) + " ::/c.jpg").text, "jay");
    auto src = run("mdir -b " + m(img) + " ::/SRC");
    // mdir -b prints each entry with its folder, so any file left behind would bring SRC/ into the
    // text.
    EXPECT_EQ(src.text.find("SRC/"), std::string::npos) << src.text;   // emptied
    EXPECT_EQ(run("mdir -b " + m(img) + " ::/DST").text.find("copy.jpg"), std::string::npos)
        << "the wildcard delete left it";
    expect_clean(img);
    expect_clean(img2);
}

TEST_F(Ff, PathsTooLongForTheirBuffersAreRefusedAndLeaveTheCardAsItWas)
{
    std::string img = pc_card("l.img", 64, "-F 32");
    write_file(path("x.txt"), "x");
    std::string deep = "::";
    std::string fw = "d:";
    // a folder path of 482 characters
    std::string name(59, 'n');
    // Each pass adds a separator and 60 characters to both spellings, so fw ends at 2 + 8 * 61 =
    // 490 characters. mmd makes one level at a time, so the parents must come first.
    for (int i = 0; i < 8; i++) {
        deep += "/" + name + char('a' + i);
        fw += "\\" + name + char('a' + i);
        auto r = run("mmd " + m(img) + " '" + deep + "'");
        ASSERT_EQ(r.status, 0) << r.text;
    }
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("x.txt") + "' ::/").status, 0);
    // Taken after the last PC tool has written and before the card runs, so any later difference
    // comes from the API calls.
    std::string before = read_file(img);
    static std::string dirp;
    dirp = fw;
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        std::string longer = dirp + "\\" + std::string(60, 'z');   // 541 characters
        r.push_back(ff_mkdir(longer.c_str()));
        r.push_back(ff_fopen((longer + ".txt").c_str(), "w") == nullptr);
        // The source exists and is short, so only the destination, 490 + 1 + 40 = 531 characters,
        // can be the cause of the refusal.
        r.push_back(ff_copy("d:\\x.txt", (dirp + "\\" + std::string(40, 'c')).c_str()));
        r.push_back(ff_chdir(dirp.c_str()));   // 480: longer than a current directory holds
        r.push_back(ff_fopen(nullptr, "r") == nullptr);
        r.push_back(ff_remove(""));
    });
    EXPECT_EQ(r, (std::vector<int>{-1, 1, -1, -1, 1, -2}));
    // Compared as a bool on purpose: EXPECT_EQ would print both whole images when they differ.
    EXPECT_TRUE(read_file(img) == before) << "the card changed";
}

TEST_F(Ff, ErrorTextsAndUnservedDrives)
{
    static const struct { int code; const char *text; } texts[] = {
        {-1, "internal ff_fs error"}, {-2, "parameter error"}, {-3, "udfif internal error"},
        {-4, "unknown ff_fs error"}, {-5, "unknown file system type"}, {-6, "romfs internal error"},
        {-7, "only prfile2 support unicode"}, {-8, "lkvfs internal error"}, {-9, "unknown fatal error"},
        {0, "unknown fatal error"},
    };
    // Codes outside the named range fall back to the last text, as 0 does here.
    for (auto &t : texts) EXPECT_STREQ(ff_strerror(t.code), t.text) << t.code;
    std::string img = pc_card("u.img", 64, "-F 16");
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        r.push_back(ff_mkdir("q:\\x"));           // no slot behind Q:
        r.push_back(ff_mkdir("1:\\x"));           // not a drive letter
        r.push_back(ff_mkdir("d:\\x"));           // a Linux partition type
        r.push_back(ff_fopen("z:\\logo.jpg", "r") == nullptr);   // no ROMFS reader
    }, 0x83);
    EXPECT_EQ(r, (std::vector<int>{-1, -1, FF_ERR_FSTYPE, 1}));
}

// ROMFS: the file API's side of the drive: letter case, narrowing of UTF-16 paths, read-only.
std::vector<std::string> romfs_paths;
// Leaves "ROM" in the handle's state for rf_read to return, and notes the path exactly as the file
// API passed it.
int rf_open(void *st, const char *p, const char *) { romfs_paths.push_back(p); memcpy(st, "ROM", 4); return 0; }
int rf_close(void *) { return 0; }
// Copies three bytes whatever was asked for and sets no terminator, so the caller's buffer must
// hold at least three. End of file is not tracked: each call delivers the same three bytes.
UW rf_read(void *st, void *buf, UW size, UW count) { memcpy(buf, st, 3); return size == 1 && count >= 3 ? 3 : 0; }
int rf_seek(void *, INT, int) { return 0; }
UW rf_tell(void *) { return 3; }
int rf_eof(void *) { return 1; }
int rf_stat(const char *p, UW *size, UB *attr) { romfs_paths.push_back(p); *size = 1234; *attr = 1; return 0; }
int rf_first(const char *, UW, ff_find *) { return -1; }
int rf_next(ff_find *) { return -1; }
int rf_chdir(const char *) { return 0; }
int rf_getdev(ff_devinfo *) { return 0; }
// The initialisers go by position and must follow the field order of ff_romfs_ops.
const ff_romfs_ops rf_ops = {rf_open, rf_close, rf_read, rf_seek, rf_tell, rf_eof, rf_stat, rf_first, rf_next, rf_chdir, rf_getdev};
// Reports a present medium with the type the test below needs behind Z: for its calls to reach
// rf_ops.
int rom_status(scardmgr_status *s) { *s = scardmgr_status{}; s->present = 1; s->fs_type = 0x8C; return 0; }

TEST_F(Ff, TheRomfsDriveReadsThroughItsReaderAndRefusesWrites)
{
    romfs_paths.clear();
    static std::vector<int> r;
    r.clear();
    static scardmgr_drv rom;
    rom = scardmgr_drv{};
    rom.status = rom_status;
    start([] {
        // A failing ASSERT leaves only this lambda, not the test; the results then stay empty and
        // the comparison at the end fails as well.
        ASSERT_EQ(scardmgr_init(), 0);
        // Slots count from A: as 0, so 25 is Z:.
        ASSERT_EQ(scardmgr_register_slot(25, &rom), 0);
        ff_init();
        ff_romfs_register(&rf_ops);
        ff_file *a = ff_fopen("Z:\\logo.jpg", "r"), *b = ff_fopen("z:\\logo.jpg", "r");
        r.push_back(a && b);
        char buf[8] = {};
        // Eight bytes are asked for and three arrive. The zeroed buffer supplies the terminator
        // that the strcmp relies on.
        r.push_back(int(ff_fread(buf, 1, 8, a)));
        r.push_back(!strcmp(buf, "ROM"));
        r.push_back(int(ff_fwrite("x", 1, 1, a)));
        r.push_back(ff_remove("z:\\logo.jpg"));
        r.push_back(ff_mkdir("z:\\d"));
        ff_stat st;
        r.push_back(ff_fstat("z:\\logo.jpg", &st));
        r.push_back(int(st.size));
        r.push_back(ff_fclose(a));
        r.push_back(ff_fclose(b));
        ID me;
        get_tid(&me);
        // Switches this one task to UTF-16 paths, unlike ff_set_code_mode in the next test.
        ff_set_task_code_mode(me, 1);
        const char16_t wide[] = u"z:\\\u65e5x.bin";
        ff_file *w = ff_fopen(reinterpret_cast<const char *>(wide), "r");
        r.push_back(w != nullptr);
        ff_fclose(w);
        // Takes the reader away again, since another test in the same process expects Z: to refuse
        // an open without one.
        ff_romfs_register(nullptr);
    });
    run_ms(1000);
    EXPECT_EQ(r, (std::vector<int>{1, 3, 1, 0, -1, -1, 0, 1234, 0, 0, 1}));
    // Two opens, one stat and the wide open. The refused remove and mkdir never reach the reader;
    // letter case passes unchanged, and the character without a narrow form arrives as an
    // underscore.
    EXPECT_EQ(romfs_paths, (std::vector<std::string>{"Z:\\logo.jpg", "z:\\logo.jpg", "z:\\logo.jpg", "z:\\_x.bin"}));
}

TEST_F(Ff, Utf16PathsMakeLongNamesAndSearchesReturnThemWide)
{
    std::string img = pc_card("w16.img", 64, "-F 32");
    static std::vector<int> r;
    static std::u16string found;
    r.clear();
    run_card(img, [] {
        // From here on the path arguments are read as UTF-16 despite their char type, hence the
        // casts; the open mode string stays narrow.
        ff_set_code_mode(1);
        const char16_t name[] = u"d:\\\u00e9t\u00e9 \u65e5\u672c.txt";
        ff_file *f = ff_fopen(reinterpret_cast<const char *>(name), "w");
        r.push_back(f != nullptr);
        r.push_back(int(ff_fwrite("wide", 1, 4, f)));
        r.push_back(ff_fclose(f));
        static ff_find fd;
        r.push_back(ff_fsfirst(reinterpret_cast<const char *>(u"d:\\*.txt"), 0x7F, &fd));
        found = reinterpret_cast<const char16_t *>(fd.long_name.w);
        r.push_back(ff_mkdir(reinterpret_cast<const char *>(u"d:\\\u65e5")));
        r.push_back(ff_chdir(reinterpret_cast<const char *>(u"d:\\\u65e5")));
        static char16_t cwd16[FF_CWD_LEN];
        ff_get_cwd(cwd16);
        r.push_back(std::u16string(cwd16) == u"d:\\\u65e5\\");
        f = ff_fopen(reinterpret_cast<const char *>(u"in.txt"), "w");   // relative to it
        r.push_back(f != nullptr);
        ff_fclose(f);
        // Back to narrow paths, or later calls would read ordinary strings as UTF-16.
        ff_set_code_mode(0);
    });
    EXPECT_EQ(r, (std::vector<int>{1, 4, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(run("mdir -b " + m(img) + " '::/\u65e5/in.txt'").status, 0);
    EXPECT_EQ(found, u"\u00e9t\u00e9 \u65e5\u672c.txt");
    auto t = run("mdir -b " + m(img) + " ::/");
    EXPECT_NE(t.text.find("\u65e5\u672c.txt"), std::string::npos) << t.text;
    expect_clean(img);
}

TEST_F(Ff, LongSeeksWalkInStepsOnFatAndGoInOneOnExfat)
{
    fattest::need_tool("mkfs.exfat");
    std::string fat = pc_card("s.img", 64, "-F 32");
    std::string ex = path("x.img");
    // The image is 6 GiB so that a position of 5 GiB lies inside the volume; truncate makes it
    // sparse, so it takes little disk space.
    ASSERT_EQ(run("truncate -s 6G '" + ex + "' && mkfs.exfat '" + ex + "'").status, 0);
    static std::vector<int64_t> r;
    r.clear();
    run_card(fat, [] {
        ff_file *f = ff_fopen("d:\\a.bin", "w");
        // The card has only 64 MiB, so the seek must succeed without clusters to back the
        // position. The first step can go to 2147483647, which leaves 852516353 for the second.
        r.push_back(ff_fseek(f, 3000000000ll, 0));   // past 0x7FFFFFFF: two steps
        r.push_back(ff_ftell(f));
        // Relative to the current position: 3000000000 - 2999999990 = 10, again more than one step
        // can cover, this time backwards.
        r.push_back(ff_fseek(f, -2999999990ll, 1));
        r.push_back(ff_ftell(f));
        r.push_back(ff_fseek(f, 5ll << 30, 0) < 0);   // FAT sizes end at 4 GB
        ff_fclose(f);
        f = ff_fopen("e:\\big.bin", "w");
        r.push_back(ff_fseek(f, 5ll << 30, 0));
        r.push_back(ff_ftell(f));
        ff_fclose(f);
    }, 0x0c, ex, 0x07);
    EXPECT_EQ(r, (std::vector<int64_t>{0, 3000000000ll, 0, 10, 1, 0, 5ll << 30}));
}

TEST_F(Ff, SettingTheLabelOfAFat32VolumeKeepsItsBootBackupEqual)
{
    std::string img = pc_card("v.img", 64, "-F 32");
    static std::vector<int> r;
    static ff_volinfo vol;
    r.clear();
    run_card(img, [] {
        r.push_back(ff_setvol('d', "HOLIDAY"));
        r.push_back(ff_getvol('D', &vol));
    });
    EXPECT_EQ(r, (std::vector<int>{0, 0}));
    EXPECT_STREQ(vol.label, "HOLIDAY");
    std::string card = read_file(img);
    // The volume starts at sector 2048 and its backup boot sector lies six sectors further on. The
    // label is stored in the boot sector too, so changing just one copy would make them differ.
    EXPECT_EQ(card.substr(2048 * 512, 512), card.substr((2048 + 6) * 512, 512));
    // The label field is 11 bytes at offset 71, filled up with spaces: seven letters and four
    // blanks.
    EXPECT_EQ(card.substr(2048 * 512 + 71, 11), "HOLIDAY    ");
    EXPECT_NE(run("mlabel -s " + m(img)).text.find("HOLIDAY"), std::string::npos);
    expect_clean(img);
}

TEST_F(Ff, FormatRefusesUdfAndUnfitOptionsBeforeWritingAndKeepsSectorOne)
{
    std::string img = pc_card("f.img", 64, "-F 32");
    std::string mark(512, 'M');
    {
        // Marks sector 1, which lies between the partition table and the volume, so that a format
        // that fails to restore it is noticed.
        int fd = open(img.c_str(), O_RDWR);
        ASSERT_EQ(pwrite(fd, mark.data(), 512, 512), 512);
        close(fd);
    }
    write_file(path("old.txt"), "old");
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("old.txt") + "' ::/").status, 0);
    std::string before = read_file(img);
    static std::vector<int> r;
    static std::string after_refusals;
    static std::string image;
    image = img;
    r.clear();
    run_card(img, [] {
        r.push_back(ff_format('d', "udf"));
        r.push_back(ff_format('d', "FAT12"));   // a 64 MiB card is too large for FAT12
        r.push_back(ff_format('d', std::string(128, 'x').c_str()));
        // Read between the refusals and the real format, the only moment at which the image can
        // show that the refusals wrote nothing.
        after_refusals = read_file(image);
        r.push_back(ff_format('d', "FAT32"));
        ff_file *f = ff_fopen("d:\\new.txt", "w");
        r.push_back(f != nullptr);
        ff_fwrite("new", 1, 3, f);
        ff_fclose(f);
    });
    EXPECT_EQ(r, (std::vector<int>{-1, -1, FF_ERR_PARAM, 0, 1}));
    EXPECT_TRUE(after_refusals == before);
    std::string card = read_file(img);
    EXPECT_EQ(card.substr(512, 512), mark);   // the write test put it back
    // The start sector of partition 1 sits at offset 446 + 8 = 454, low byte first. Three of its
    // four bytes suffice for a card of 131072 sectors; 8192 is stored as 00 20 00.
    UW start = UW(uint8_t(card[454]) | uint8_t(card[455]) << 8 | uint8_t(card[456]) << 16);
    EXPECT_EQ(start, 8192u);
    // The format has moved the volume, so mtools needs the new byte offset: 8192 * 512 = 4194304.
    std::string at = "-i '" + img + "@@" + std::to_string(start * 512) + "'";
    EXPECT_NE(run("mtype " + at + " ::/old.txt").status, 0);
    EXPECT_EQ(run("mtype " + at + " ::/new.txt").text, "new");
    expect_clean(img, start);
}

}  // namespace

namespace {

TEST_F(Ff, ClusterAttributeAndTreeOperationsReachTheCard)
{
    // One sector per cluster keeps the sizes below easy to work out, as clusters and 512-byte
    // sectors are then the same.
    std::string img = pc_card("o.img", 64, "-F 32 -s 1");
    for (const char *n : {"a.txt", "b.txt", "c.jpg"}) write_file(path(n), n);
    ASSERT_EQ(run("mmd " + m(img) + " ::/SRC ::/TREE ::/TREE/SUB && mcopy " + m(img) + " '" + path("a.txt") +
                  "' '" + path("b.txt") + "' '" + path("c.jpg") + "' ::/SRC/ && mcopy " + m(img) + " '" +
                  path("a.txt") + "' ::/TREE/SUB/").status, 0);
    static std::vector<int64_t> r;
    r.clear();
    run_card(img, [] {
        r.push_back(ff_mkdir_prealloc("d:\\pre", 1000, 20));   // 32000 bytes of entries: 62 sectors
        UW n = 0;
        r.push_back(ff_chmod_matching("d:\\src", "*.txt", 0x2007F, 0x2000 | FF_ATTR_RDONLY, &n));
        r.push_back(n);
        r.push_back(ff_cleandir("d:\\src", "*.jpg", 0x7F, &n));
        r.push_back(n);
        // The tree is not empty: SUB and the file in it have to go along with the folder.
        r.push_back(ff_deletedir("d:\\tree"));
        ff_file *f = ff_fopen("d:\\app.bin", "w");
        // The space is rounded up to whole clusters: 100000 / 512 is just over 195, so 196 * 512 =
        // 100352 is returned, and it is also the file's size after closing.
        r.push_back(ff_fappend(f, 100000));
        ff_fclose(f);
        ff_stat st;
        ff_fstat("d:\\app.bin", &st);
        r.push_back(int64_t(st.size));
    });
    EXPECT_EQ(r, (std::vector<int64_t>{62, 0, 2, 0, 1, 0, 100352, 100352}));
    auto a = run("mattrib " + m(img) + " ::/SRC/*");
    EXPECT_NE(a.text.find("R     ::/SRC/a.txt"), std::string::npos) << a.text;
    EXPECT_NE(a.text.find("R     ::/SRC/b.txt"), std::string::npos) << a.text;
    EXPECT_EQ(a.text.find("c.jpg"), std::string::npos) << a.text;
    EXPECT_NE(run("mdir " + m(img) + " ::/TREE").status, 0);
    expect_clean(img);
}

}  // namespace

namespace {

// Write mode 128: closing a written file syncs the drive, so the FS-info sector's free count is
// current on the card at once; in the kit's own mode it is left for later.
// Write mode 128 is the file API's own (a drive sync after closing a written file): it is kept
// and reported, the kit gets 0. A closed file is on the card in either mode, its free count too.
TEST_F(Ff, WriteMode128IsKeptAndEveryClosedFileIsOnTheCard)
{
    std::string img = pc_card("s128.img", 64, "-F 32");
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        // Reads the sector after the boot sector through the card driver, beneath the file system,
        // so it sees what is on the card. The free cluster count is at offset 488.
        auto fsinfo_free = [] {
            UB sec[512];
            scardmgr_read_sectors(3, sec, 2048 + 1, 1);
            UW v;
            memcpy(&v, sec + 488, 4);
            return v;
        };
        // Writes whole 64 KiB blocks, so sizes are rounded up; 262144 bytes take exactly four. The
        // static buffer keeps 64 KiB off the task's stack.
        auto write_file_of = [](const char *name, UW bytes) {
            static char buf[65536];
            ff_file *f = ff_fopen(name, "w");
            for (UW done = 0; done < bytes; done += sizeof buf) ff_fwrite(buf, 1, sizeof buf, f);
            ff_fclose(f);
        };
        ff_devinfo dev;
        UW before = fsinfo_free();
        write_file_of("d:\\a.bin", 262144);
        ff_getdev('d', &dev);
        // Equal counts alone could be a stale pair, so the count must also have dropped since
        // before the file was written.
        r.push_back(fsinfo_free() == UW(dev.free_clusters) && fsinfo_free() < before);
        r.push_back(ff_set_write_mode('d', 128));
        write_file_of("d:\\b.bin", 262144);
        ff_getdev('d', &dev);
        r.push_back(fsinfo_free() == UW(dev.free_clusters));
        UW mode = 0;
        ff_get_write_mode('d', &mode);
        r.push_back(int(mode));
        // Starts at 1 so that the expected 0 can only come from the call; mode above starts at 0
        // for the same reason, with 128 expected.
        PF_U32 kit_mode = 1;
        pf_getwritemode('d', &kit_mode);
        r.push_back(int(kit_mode));
    });
    EXPECT_EQ(r, (std::vector<int>{1, 0, 1, 128, 0}));
}

}  // namespace
