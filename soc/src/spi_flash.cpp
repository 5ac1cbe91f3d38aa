// The serial NOR flash peer of SPI master 0 (soc/spi.h): a command is the bytes clocked in while
// its chip select is on; reads answer from the first byte after the address, programs and
// erases take effect when the chip select goes off, as a real part latches them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "soc/clock.h"
#include "soc/spi.h"

namespace soc {
namespace {

constexpr uint8_t op_read = 0x03, op_fast_read = 0x0b, op_status = 0x05, op_wren = 0x06, op_wrdi = 0x04,
                  op_program = 0x02, op_erase_4k = 0x20, op_erase_64k = 0xd8, op_erase_chip = 0xc7,
                  op_id = 0x9f;
constexpr uint8_t status_busy = 0x01, status_wel = 0x02;
constexpr sim_time program_time = 700 * us, erase_4k_time = 45 * ms, erase_64k_time = 150 * ms,
                   erase_chip_time = 2 * sec;

}  // namespace

spi_serial_flash::spi_serial_flash(uint32_t bytes, unsigned cs, const std::string &image)
    : mem_(bytes, 0xff), cs_(cs), image_(image) {
    if (image_.empty()) return;
    const int fd = ::open(image_.c_str(), O_RDONLY);
    if (fd < 0) return;   // a new image: the part starts erased
    const ssize_t got = ::read(fd, mem_.data(), mem_.size());
    (void)got;
    ::close(fd);
}

spi_serial_flash::~spi_serial_flash() = default;

uint16_t spi_serial_flash::transfer(uint32_t slaves, uint16_t frame, unsigned) {
    if (!(slaves & (1u << cs_))) return 0xff;
    const uint8_t in = uint8_t(frame);
    cmd_.push_back(in);
    const size_t n = cmd_.size();
    const bool busy = now() < busy_until_;
    switch (cmd_[0]) {
    case op_id: return n >= 2 && n <= 4 ? jedec_id[n - 2] : 0xff;
    case op_status: return n >= 2 ? uint8_t((busy ? status_busy : 0) | (wel_ ? status_wel : 0)) : 0xff;
    case op_read:
    case op_fast_read: {
        const size_t first = cmd_[0] == op_read ? 4 : 5;   // a fast read has a dummy byte
        if (busy || n <= first) return 0xff;
        const uint32_t addr = uint32_t(cmd_[1]) << 16 | uint32_t(cmd_[2]) << 8 | cmd_[3];
        return mem_[(addr + (n - first - 1)) & (mem_.size() - 1)];
    }
    default: return 0xff;
    }
}

void spi_serial_flash::select(uint32_t slaves) {
    if (!(slaves & (1u << cs_))) finish();
}

// The chip select went off: a write-enable, program or erase takes effect.
void spi_serial_flash::finish() {
    std::vector<uint8_t> c;
    c.swap(cmd_);
    if (c.empty() || now() < busy_until_) return;
    const uint32_t addr = c.size() >= 4 ? (uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]) & (mem_.size() - 1) : 0;
    sim_time t = 0;
    switch (c[0]) {
    case op_wren: wel_ = true; return;
    case op_wrdi: wel_ = false; return;
    case op_program:
        if (!wel_ || c.size() < 5) return;
        // Bits only go from 1 to 0; the address wraps within its 256-byte page.
        for (size_t i = 4; i < c.size(); i++) {
            const uint32_t a = (addr & ~0xffu) | ((addr + uint32_t(i - 4)) & 0xffu);
            mem_[a] &= c[i];
        }
        t = program_time;
        break;
    case op_erase_4k:
    case op_erase_64k:
        if (!wel_ || c.size() < 4) return;
        {
            const uint32_t size = c[0] == op_erase_4k ? 0x1000u : 0x10000u;
            std::fill_n(mem_.begin() + (addr & ~(size - 1)), std::min<size_t>(size, mem_.size()), 0xff);
            t = c[0] == op_erase_4k ? erase_4k_time : erase_64k_time;
        }
        break;
    case op_erase_chip:
        if (!wel_) return;
        std::fill(mem_.begin(), mem_.end(), 0xff);
        t = erase_chip_time;
        break;
    default: return;
    }
    wel_ = false;
    busy_until_ = now() + t;
    if (image_.empty()) return;
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || ::pwrite(fd, mem_.data(), mem_.size(), 0) != ssize_t(mem_.size()))
        std::fprintf(stderr, "spi flash: cannot write %s\n", image_.c_str());
    if (fd >= 0) ::close(fd);
}

}  // namespace soc
