// The flash programmer on the board before it powers on: `zq4sim --program FILE`.
#pragma once

#include <string>

namespace zq4sim {

// Runs the programmer file over the NAND chip image (zq4-program: the boot chain's drivers run
// as a program of their own); its console goes to standard output. 0 when every carried image
// was programmed; else the status zq4sim exits with (1 some failed, 2 it could not run).
int program_nand(const std::string &file, const std::string &nand_image);

}  // namespace zq4sim
