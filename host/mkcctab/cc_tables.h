// The camera's colour-correction tables, as the ROMFS carries them: the sensor's 3-D colour
// tables (five video and five still per colour index), the CC register file and the playback
// pair. Made from their layouts at build time (mkcctab) and by the tests that need them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkcctab {

// Layouts of the files.
inline constexpr uint32_t CC3D_FILE_SIZE = 17536;   // header, table, trailer
inline constexpr uint32_t CC3D_TABLE_OFS = 128;
inline constexpr uint32_t CC3D_TABLE_SIZE = 16384;  // 16 x 16 x 16 words
inline constexpr uint32_t CCREG_FILE_SIZE = 18752;
inline constexpr uint32_t CCREG_TABLE_OFS = 9344;
inline constexpr uint32_t CCREG_TABLE_SIZE = 2304;  // three thirds of 768 bytes
inline constexpr uint32_t CC_VERSION_MAJOR = 1, CC_VERSION_MINOR = 1;
inline constexpr int CC_NODES = 16;

// The 10-bit result of node (i, j, k) under a 3 x 3 matrix over the nodes' evenly spaced values
// (0 to 1023), each channel limited to 0..1023 and packed red, green, blue in bits 0-9, 10-19
// and 20-29.
uint32_t cc3d_word(const double m[3][3], int i, int j, int k);
// A 16384-byte table of that matrix.
std::vector<uint8_t> cc3d_table(const double m[3][3]);
// The saturation matrix of strength s about the luma axis (Y = 0.299 R + 0.587 G + 0.114 B):
// s = 1 is the identity.
void saturation_matrix(double s, double m[3][3]);
// The saturation each colour index's tables carry (0: standard, 1: vivid).
double colour_saturation(int colour);
// A whole 3-D file: version 1.1, the table at byte 128.
std::vector<uint8_t> cc3d_file(const double m[3][3]);
// The identity register table: each third holds the node positions of the input curve.
std::vector<uint8_t> ccreg_table();
// The CC register file: version 1.1, its size word, the register table at byte 9344.
std::vector<uint8_t> ccreg_file();

struct rom_file {
    std::string name;
    std::vector<uint8_t> data;
};
// Every file the ROMFS takes, by name.
std::vector<rom_file> rom_files();

}  // namespace mkcctab
