// zq-usbdl's side of the USB download protocol: the boot loader's command blocks (signature
// 0x55434d44) and response blocks (0x55525350) over the simulated bus, which the board serves on
// a Unix socket ("usb serve SOCKET").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zq_usbdl {

struct response {
    uint32_t status = 0, value = 0, extra = 0;
};

class client {
public:
    ~client();
    // Connects and enumerates (descriptors, address, configuration 1). False with why() set.
    bool open(const std::string &socket_path);
    const std::string &why() const { return why_; }
    uint32_t packet_size() const { return mps_; }

    bool command(uint32_t cmd, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, response *r);
    // Command 1 and the data (with the CRC-32 announced: the data's own unless given, as a
    // test gives a wrong one); r gets the device's answer.
    bool receive(uint32_t addr, const std::vector<uint8_t> &data, response *r, const uint32_t *announce = nullptr);
    // The same without naming an address: the data goes where the device receives (its mode's
    // own place, as the firmware programming mode's).
    bool send(const std::vector<uint8_t> &data, response *r, const uint32_t *announce = nullptr);
    // Command 2 then 3: the staged block, checked against the CRC-32 the device gave.
    bool get(uint32_t sub, uint32_t addr, uint32_t len, std::vector<uint8_t> *out);

private:
    bool control(const uint8_t setup[8], std::vector<uint8_t> *in);
    bool bulk_out(const std::vector<uint8_t> &data, bool zlp);
    bool bulk_in(uint32_t len, std::vector<uint8_t> *in);
    bool transfer(char op, const std::vector<uint8_t> &payload, std::vector<uint8_t> *in);
    bool read_response(response *r);
    int fd_ = -1;
    uint32_t mps_ = 64;
    std::string why_;
};

uint32_t crc32(const uint8_t *p, size_t n);
// The tool's command line (argv[0] excluded); prints to out and err; the exit status.
int run(const std::vector<std::string> &args, std::string &out, std::string &err);

}  // namespace zq_usbdl
