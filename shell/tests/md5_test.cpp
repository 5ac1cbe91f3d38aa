// MD5 against the RFC 1321 test suite, in one call and fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "shell/md5.h"

namespace {

std::string hex(const UB d[16]) {
    static const char *x = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; i++) {
        s += x[d[i] >> 4];
        s += x[d[i] & 15];
    }
    return s;
}

struct vec {
    const char *text;
    const char *digest;
};
const vec rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteInOneCallAndByteByByte) {
    for (const vec &v : rfc1321) {
        UB d[16];
        const std::string t = v.text;
        md5_buffer(t.data(), static_cast<UW>(t.size()), d);
        EXPECT_EQ(hex(d), v.digest) << v.text;
        md5_ctx c;
        md5_init(&c);
        for (char ch : t) md5_update(&c, &ch, 1);
        md5_final(&c);
        md5_digest(&c, d);
        EXPECT_EQ(hex(d), v.digest) << v.text;
    }
}

// Lengths around the padding boundary (55, 56, 63, 64 bytes) and a long input in 256-byte
// pieces agree with the one-call digest; 56 bytes needs the second padding block.
TEST(Md5, PiecesAgreeWithOneCallAcrossPaddingBoundaries) {
    UB one[16], parts[16];
    md5_buffer(std::string(56, 'a').data(), 56, one);
    EXPECT_EQ(hex(one), "3b0c8ac703f828b04c6c197006d17218");
    for (UW len : {55u, 56u, 63u, 64u, 65u, 1000u, 4097u}) {
        std::string data;
        for (UW i = 0; i < len; i++) data += static_cast<char>(i * 7 + 3);
        md5_buffer(data.data(), len, one);
        md5_ctx c;
        md5_init(&c);
        for (UW at = 0; at < len; at += 256) md5_update(&c, data.data() + at, std::min(256u, len - at));
        md5_final(&c);
        md5_digest(&c, parts);
        EXPECT_EQ(hex(one), hex(parts)) << len;
    }
}

// A million 'a' (the digest every implementation quotes), 15,625 blocks through all four rounds:
// in one call, and in 256-byte pieces starting at an odd address.
TEST(Md5, AMillionAsInOneCallAndFromAnOddAddress) {
    const std::string data(1000001, 'a');
    UB d[16];
    md5_buffer(data.data() + 1, 1000000, d);
    EXPECT_EQ(hex(d), "7707d6ae4e027c70eea2a935c2296f21");
    md5_ctx c;
    md5_init(&c);
    for (UW at = 0; at < 1000000; at += 256) md5_update(&c, data.data() + 1 + at, std::min(256u, 1000000 - at));
    md5_final(&c);
    md5_digest(&c, d);
    EXPECT_EQ(hex(d), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
