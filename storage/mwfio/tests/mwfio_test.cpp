// Drives the aligned-read helpers and the FS-info cache calls on simulated cards and checks what
// reaches the driver or the caller's buffer. The read tests use a recording reader that notes the
// size and target of each piece, then a real file on a FAT32 image. The cache tests plug recording
// functions into a slot's driver and compare the return codes and the switch calls. Work runs
// inside a lambda without captures, so its results go to static or namespace variables that are
// cleared first and compared after the run.
#define _FILE_OFFSET_BITS 64
// Aligned reads: which transfers go straight into the caller's buffer and which through the
// bounce buffer, in what pieces, with the right bytes; and the FS-info cache switch by medium.
#include <vector>

#include "card_fixture.h"
#include "storage/mwfio.h"

using namespace cardtest;

namespace {

// One call of the reader: whether it wrote straight into the caller's area, and how many bytes it
// was asked for. A failed comparison prints it as, say, D262144 or B45061.
struct piece {
    bool direct;
    UW bytes;
    bool operator==(const piece &o) const { return direct == o.direct && bytes == o.bytes; }
};
std::ostream &operator<<(std::ostream &o, const piece &p) { return o << (p.direct ? "D" : "B") << p.bytes; }

std::vector<piece> pieces;
UB *caller;
// The first term alone repeats every 256 bytes, so a chunk placed wrongly by a multiple of that
// would go unnoticed. The second term changes every 1024 bytes: offset 0 gives 0, offset 1024
// gives 1.
UB byte_at(UW off) { return UB(off * 7 + (off >> 10)); }
int reader(void *, void *buf, UW offset, UW bytes)
{
    // A target outside the caller's area must be the bounce buffer, as the helper has no other
    // place to read into.
    pieces.push_back({static_cast<UB *>(buf) >= caller && static_cast<UB *>(buf) < caller + 0x80000, bytes});
    for (UW i = 0; i < bytes; i++) static_cast<UB *>(buf)[i] = byte_at(offset + i);
    return int(bytes);
}

struct read_case {
    UW misalign;
    UW size, count;
    std::vector<piece> want;
};

class Mwfio : public Card {};

TEST_F(Mwfio, UnalignedBuffersAndRaggedTailsGoThroughTheBounceBufferInChunks)
{
    // In order: 1000 bytes are aligned but not whole lines, so they bounce; a whole number of
    // lines goes direct in one piece, even above the buffer size; a misaligned buffer bounces in
    // 128 KiB chunks; a ragged tail of 44 KiB + 5 bounces after the direct part; 1000-byte items
    // go 131 to a chunk, leaving 38 for the last.
    static const read_case cases[] = {
        {0, 1, 1000, {{false, 1000}}},
        {0, 1, 256 * 1024 + 32, {{true, 256 * 1024 + 32}}},
        {1, 1, 300 * 1024, {{false, 128 * 1024}, {false, 128 * 1024}, {false, 44 * 1024}}},
        {0, 1, 300 * 1024 + 5, {{true, 256 * 1024}, {false, 44 * 1024 + 5}}},
        {3, 1000, 300, {{false, 131000}, {false, 131000}, {false, 38000}}},
    };
    static std::vector<std::vector<piece>> got;
    static std::vector<int> results, intact;
    got.clear();
    results.clear();
    intact.clear();
    start([] {
        ASSERT_EQ(mw_fio_init(), 0);
        static UB area[0x80000 + 64] __attribute__((aligned(32)));
        for (const auto &c : cases) {
            pieces.clear();
            caller = area;
            UB *dst = area + c.misalign;
            // Starting at 4096 instead of 0 shows that the caller's offset is honoured and carried
            // from chunk to chunk.
            results.push_back(mw_fio_read_cb(reader, nullptr, dst, 4096, c.count, c.size));
            got.push_back(pieces);
            bool ok = true;
            for (UW i = 0; i < c.size * c.count; i++) ok &= dst[i] == byte_at(4096 + i);
            intact.push_back(ok);
        }
    });
    run_ms(100);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(got[i], cases[i].want) << i;
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_TRUE(intact[i]) << i;
    }
}

TEST_F(Mwfio, AFileReadIntoAnOddAddressGivesItsBytes)
{
    std::string img = pc_card("m.img", 64, "-F 32");
    std::string data(300 * 1024 + 11, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 31 + (i >> 9));
    write_file(path("d.bin"), data);
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("d.bin") + "' ::/").status, 0);
    static std::string back;
    static UW items;
    run_card(img, [] {
        ASSERT_EQ(mw_fio_init(), 0);
        static UB area[310 * 1024];
        ff_file *f = ff_fopen("d:\\d.bin", "r");
        // Asks for 317439 bytes of a 307211-byte file, so the third chunk comes back short (45067
        // of 55295) and the count must equal the file size.
        items = mw_fio_read(area + 1, 1, sizeof area - 1, f);
        back.assign(reinterpret_cast<char *>(area + 1), items);
        ff_fclose(f);
    });
    EXPECT_EQ(items, data.size());
    EXPECT_TRUE(back == data);
}

int switched = -1;
int fsi_switch(int on) { switched = on; return 0; }

// Walks fsi_cache_set through its refusals in the order it tests them, changing one property of
// the medium at a time, and checks that the driver's switch and the recorded mode follow a
// success.
TEST_F(Mwfio, TheFsInfoCacheIsSwitchedOnlyOnFat32MediaThatCanCacheIt)
{
    static std::vector<int> r;
    r.clear();
    static scardmgr_drv drv, bare;
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        drv = scardmgr_drv{};
        drv.status = slot_status<0>;
        drv.fsi_switch = reinterpret_cast<void *>(fsi_switch);
        bare = scardmgr_drv{};
        bare.status = slot_status<1>;
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(scardmgr_register_slot(4, &bare), 0);
        slot(0).type = 6;
        r.push_back(fsi_cache_set(3, 1));      // FAT16
        slot(0).type = 0x0c;
        r.push_back(fsi_cache_set(3, 1));      // FAT32, no caching capability
        slot(0).flags = 4;
        r.push_back(fsi_cache_set(3, 1));
        r.push_back(switched);
        r.push_back(fs_get_fsi_cache_enabled(3));
        r.push_back(fsi_cache_set(3, 0));
        r.push_back(switched);
        r.push_back(fs_get_fsi_cache_enabled(3));
        slot(1).type = 0x0c;
        // Mode 2 needs no caching flag, so the call gets as far as the missing switch and gives
        // -4.
        r.push_back(fsi_cache_set(4, 2));      // a driver without the switch
        r.push_back(fsi_cache_set(7, 2));      // no slot
    });
    run_ms(100);
    EXPECT_EQ(r, (std::vector<int>{-3, -2, 0, 1, 1, 0, 0, 0, -4, -1}));
}

}  // namespace

namespace {

std::vector<int> switches;
int pending = 3;
// Switching off empties the pending count, as a flush would; switching on leaves it at 0.
int rec_switch(int on) { switches.push_back(on); if (!on) pending = 0; return 0; }
int rec_pending() { return pending; }

TEST_F(Mwfio, SyncWritesTheFsInfoSectorAndPutsThePendingCacheBackOn)
{
    std::string img = pc_card("fsi.img", 64, "-F 32");
    write_file(path("x.bin"), std::string(50000, 'x'));
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("x.bin") + "' ::/").status, 0);
    switches.clear();
    pending = 3;
    static std::vector<int> r;
    r.clear();
    slot(0).flags = 4;
    slot(0).drv.fsi_switch = reinterpret_cast<void *>(rec_switch);
    slot(0).drv.fsi_mode = reinterpret_cast<void *>(rec_pending);
    run_card(img, [] {
        ff_file *f = ff_fopen("d:\\more.bin", "w");
        static char buf[40000];
        ff_fwrite(buf, 1, sizeof buf, f);
        ff_fclose(f);
        r.push_back(fsi_sync(3));
        UB sec[512];
        // The partition starts at sector 2048 and its FS-info sector is the next one; FAT32 keeps
        // the free-cluster count at byte 488 of that sector.
        scardmgr_read_sectors(3, sec, 2048 + 1, 1);
        UW on_card;
        memcpy(&on_card, sec + 488, 4);
        ff_devinfo dev;
        ff_getdev('d', &dev);
        r.push_back(on_card == dev.free_clusters);
        r.push_back(fsi_setup_count(3) == int(dev.free_clusters));
        slot(0).type = 6;
        // The refused sync adds no switch calls, because nothing is pending by now; the list stays
        // at off, then on.
        r.push_back(fsi_sync(3));
    });
    EXPECT_EQ(r, (std::vector<int>{0, 1, 1, -1}));
    EXPECT_EQ(switches, (std::vector<int>{0, 1}));
}

}  // namespace
