// The decompressor on members written by gzip and by zlib (every block kind), on hand-made
// headers and blocks, on damaged members, and the boot loader's halting call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/gunzip.h"
#include "boot_board.h"
#include "testsupport/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void write_file(const std::string &path, const bytes &b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}
int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

// Data of several kinds: text with repeats, a byte ramp, pseudo-random bytes, long runs.
bytes sample(size_t n, unsigned seed) {
    bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        switch ((i / 4096 + seed) % 4) {
        case 0: b[i] = "the quick brown fox jumps over the lazy dog "[i % 44]; break;
        case 1: b[i] = uint8_t(i); break;
        case 2: b[i] = uint8_t(x >> 16); break;
        default: b[i] = uint8_t('a' + (i / 1000) % 3); break;
        }
    }
    return b;
}

struct Gunzip : ::testing::Test {
    testsupport::temp_dir dir{"gunzip-"};

    // The member the command writes for the data; the command reads "in" and writes "out".
    bytes member(const bytes &data, const std::string &cmd) {
        write_file(dir / "in", data);
        EXPECT_EQ(sh("cd " + dir.path() + " && " + cmd), 0) << cmd;
        return read_file(dir / "out");
    }
    static int inflate(const bytes &gz, bytes &out, size_t cap) {
        out.assign(cap, 0);
        uint32_t written = 0;
        const int r = gunzip_member(gz.data(), uint32_t(gz.size()), out.data(), uint32_t(cap), &written);
        out.resize(written);
        return r;
    }
};

// zlib's gzip member of the data in "in", written to "out".
std::string zlib(int level, const char *strategy) {
    return std::string("python3 -c \"import zlib,sys;d=open('in','rb').read();c=zlib.compressobj(") +
           std::to_string(level) + ",zlib.DEFLATED,31,9,zlib." + strategy +
           ");open('out','wb').write(c.compress(d)+c.flush())\"";
}

TEST_F(Gunzip, MembersOfGzipAndZlibDecodeToTheirData) {
    const size_t sizes[] = {0, 1, 300, 70000, 200000};
    for (size_t n : sizes) write_file(dir / ("in" + std::to_string(n)), sample(n, unsigned(n % 7)));
    // gzip's two ends, and zlib with each block kind (one interpreter run for all of them).
    const char *forms[] = {"gzip1", "gzip9", "stored", "fixed", "dynamic", "huffman", "rle"};
    std::string cmd = "cd " + dir.path() + " && for n in";
    for (size_t n : sizes) cmd += " " + std::to_string(n);
    cmd += "; do gzip -1 -n -c in$n > gzip1.$n && gzip -9 -N -c in$n > gzip9.$n || exit 1; done && python3 -c \""
           "import zlib\n"
           "for n in (" + std::to_string(sizes[0]);
    for (size_t i = 1; i < sizeof sizes / sizeof *sizes; i++) cmd += "," + std::to_string(sizes[i]);
    cmd += "):\n"
           " d=open('in%d'%n,'rb').read()\n"
           " for f,l,s in (('stored',0,0),('fixed',6,zlib.Z_FIXED),('dynamic',9,0),('huffman',6,zlib.Z_HUFFMAN_ONLY),"
           "('rle',6,zlib.Z_RLE)):\n"
           "  c=zlib.compressobj(l,zlib.DEFLATED,31,9,s)\n"
           "  open('%s.%d'%(f,n),'wb').write(c.compress(d)+c.flush())\n\"";
    ASSERT_EQ(sh(cmd), 0) << cmd;
    for (const char *form : forms) {
        for (size_t n : sizes) {
            const bytes data = sample(n, unsigned(n % 7));
            const bytes gz = read_file(dir / (std::string(form) + "." + std::to_string(n)));
            ASSERT_FALSE(gz.empty()) << form << " " << n;
            bytes out;
            const int r = inflate(gz, out, n + 16);
            EXPECT_EQ(r, 0) << form << " " << n << ": " << gunzip_error_text(r);
            EXPECT_TRUE(out == data) << form << " " << n;
        }
    }
}

// A member put together by hand around a deflate body that gzip wrote.
bytes with_header(const bytes &gz, uint8_t flags, const bytes &fields, uint8_t magic1 = 0x8b) {
    bytes b = {0x1f, magic1, 8, flags, 0, 0, 0, 0, 0, 3};
    b.insert(b.end(), fields.begin(), fields.end());
    b.insert(b.end(), gz.begin() + 10, gz.end());
    return b;
}

TEST_F(Gunzip, HeaderFieldsAndMagics) {
    const bytes data = sample(5000, 1);
    const bytes gz = member(data, "gzip -n -c in > out");
    const bytes name_comment = {'p', 'r', 'i', 0, 'c', 'o', 'm', 0};
    const bytes extra = {3, 0, 'x', 'y', 'z'};
    bytes extra_all = extra;
    extra_all.insert(extra_all.end(), name_comment.begin(), name_comment.end());
    const struct {
        const char *what;
        bytes member;
        int result;
    } cases[] = {
        {"name and comment", with_header(gz, 0x18, name_comment), 0},
        {"extra field, name, comment", with_header(gz, 0x1c, extra_all), 0},
        {"magic 1f 9e", with_header(gz, 0, {}, 0x9e), 0},
        {"magic 1f 8c", with_header(gz, 0, {}, 0x8c), GUNZIP_BAD_MAGIC},
        {"multi part, sound data", with_header(gz, 0x02, {0, 0}), GUNZIP_MULTI_PART},
        {"flag 0x20", with_header(gz, 0x20, {}), GUNZIP_BAD_FLAGS},
        {"name without its end", with_header(bytes(gz.begin(), gz.begin() + 10), 0x08, {'p', 'r', 'i'}),
         GUNZIP_INPUT_END},
    };
    for (const auto &c : cases) {
        bytes out;
        EXPECT_EQ(inflate(c.member, out, data.size()), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_TRUE(out == data) << c.what;
        }
    }
    bytes method = gz;
    method[2] = 7;
    bytes out;
    EXPECT_EQ(inflate(method, out, data.size()), GUNZIP_BAD_METHOD);
    EXPECT_STREQ(gunzip_error_text(GUNZIP_MULTI_PART), "Multi part input");
}

// Members of hand-made blocks: {header, blocks, crc, length}.
bytes raw_member(const bytes &blocks, uint32_t crc, uint32_t len) {
    bytes b = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    b.insert(b.end(), blocks.begin(), blocks.end());
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(crc >> (8 * i)));
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(len >> (8 * i)));
    return b;
}

TEST_F(Gunzip, StoredAndReservedBlocksAndLongRuns) {
    bytes out;
    // A stored block of no bytes, the last one: nothing written.
    EXPECT_EQ(inflate(raw_member({0x01, 0x00, 0x00, 0xff, 0xff}, 0, 0), out, 16), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(inflate(raw_member({0x01, 0x00, 0x00, 0xfe, 0xff}, 0, 0), out, 16), GUNZIP_STORED_LENGTH);
    EXPECT_STREQ(gunzip_error_text(GUNZIP_STORED_LENGTH), "BlockLen checksum mismatch\n");
    // Block type 3 is reserved: refused rather than passed over.
    EXPECT_EQ(inflate(raw_member({0x07, 0x00}, 0, 0), out, 16), GUNZIP_BAD_BLOCK_TYPE);
    // One literal and a copy of distance 1 and length 258: 259 bytes of the same value.
    const bytes run(259, 'q');
    const bytes gz = member(run, zlib(9, "Z_FIXED"));
    ASSERT_EQ(inflate(gz, out, 300), 0);
    EXPECT_TRUE(out == run);
    // A back-reference before the start of the output (fixed codes: 'a', then length 3 at
    // distance 2): refused, nothing read from before the destination.
    const bytes far_back = {0x4b, 0x04, 0x42, 0x00};
    EXPECT_EQ(inflate(raw_member(far_back, 0, 4), out, 16), GUNZIP_BAD_DISTANCE);
}

TEST_F(Gunzip, DamagedMembersAndBounds) {
    const bytes data = sample(40000, 2);
    const bytes gz = member(data, "gzip -9 -n -c in > out");
    bytes out, b = gz;
    b[b.size() - 8] ^= 1;   // the trailer's CRC
    EXPECT_EQ(inflate(b, out, data.size()), GUNZIP_BAD_CRC);
    b = gz;
    b[b.size() - 4] ^= 1;   // the trailer's length, after a correct CRC
    EXPECT_EQ(inflate(b, out, data.size()), GUNZIP_BAD_LENGTH);
    EXPECT_TRUE(out == data);
    // The output bound and the input end are kept to.
    EXPECT_EQ(inflate(gz, out, data.size() - 1), GUNZIP_OUTPUT_FULL);
    EXPECT_EQ(out.size(), data.size() - 1);
    EXPECT_EQ(inflate(bytes(gz.begin(), gz.end() - 9), out, data.size()), GUNZIP_INPUT_END);
    EXPECT_EQ(inflate(bytes(gz.begin(), gz.begin() + gz.size() / 2), out, data.size()), GUNZIP_INPUT_END);
    // An over-subscribed code-length code: a dynamic block whose 19 code lengths are all 1.
    const bytes bad_tree = {0x05, 0xe0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};
    EXPECT_EQ(inflate(raw_member(bad_tree, 0, 0), out, 16), GUNZIP_BAD_TREE);
    EXPECT_STREQ(gunzip_error_text(GUNZIP_BAD_TREE), "invalid huffman tree");
    // Random damage inside the data never writes past the bound or reads past the end.
    for (size_t at = 20; at < gz.size() - 8; at += 97) {
        b = gz;
        b[at] ^= 0x5a;
        const int r = inflate(b, out, data.size());
        EXPECT_LE(out.size(), data.size());
        if (r == 0) {
            EXPECT_TRUE(out == data) << at;
        }
    }
}

class GunzipOnTheBoard : public BootBoard {};

TEST_F(GunzipOnTheBoard, TheBootLoadersCallPrintsAndHaltsOnErrors) {
    testsupport::temp_dir dir{"gunzip-"};
    const bytes data = sample(10000, 3);
    write_file(dir / "in", data);
    ASSERT_EQ(sh("gzip -n -c " + dir / "in" + " > " + dir / "out"), 0);
    const bytes gz = read_file(dir / "out");
    // (the load address is not the main firmware's: this test program itself runs there)
    constexpr uint32_t staged = 0xcf000000u, load = 0xc4000000u;
    std::memcpy(reinterpret_cast<void *>(uintptr_t(staged)), gz.data(), gz.size());
    uint32_t n = 0;
    soc::bare_result r = run([&] {
        start_platform();
        n = gunzip("pri", staged, staged + uint32_t(gz.size()), load, 0xd0000000u);
    });
    ASSERT_EQ(r.status, 0) << r.why;
    EXPECT_EQ(n, data.size());
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(load)), data.data(), data.size()), 0);
    EXPECT_NE(console->output().find("decompressing pri to c4000000 ... done\r\n"), std::string::npos)
        << console->output();
    // A damaged trailer halts with its text; so does an output that would run into the input.
    reinterpret_cast<uint8_t *>(uintptr_t(staged))[gz.size() - 8] ^= 1;
    r = run([&] { gunzip("pri", staged, staged + uint32_t(gz.size()), load, 0xd0000000u); });
    EXPECT_NE(r.status, 0);
    EXPECT_NE(console->output().find("\n\ncrc error\n\n -- System halted"), std::string::npos);
    r = run([&] { gunzip("pri", staged, staged + uint32_t(gz.size()), staged + 16, 0xd0000000u); });
    EXPECT_NE(r.status, 0);
    EXPECT_NE(console->output().find("output does not fit"), std::string::npos);
}

}  // namespace
