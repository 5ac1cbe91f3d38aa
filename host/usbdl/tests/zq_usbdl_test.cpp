// zq-usbdl, in its own thread as it would run in its own process, against usbdl_run on a board
// that serves its USB host on a socket: query, a download checked by CRC, the block uploaded
// again, a word peeked, and the end of the mode.
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "boot/usbdl.h"
#include "boot_board.h"
#include "soc/actions.h"
#include "soc/udc.h"
#include "usbdl_client.h"

namespace {

class ZqUsbdl : public BootBoardWithFiles {};

TEST_F(ZqUsbdl, QueryDownloadUploadAndEnd) {
    std::string why;
    ASSERT_EQ(soc::action_run("usb plug", why), "");
    const std::string sock = dir_ + "/usb.sock", in = dir_ + "/image.bin", back = dir_ + "/back.bin";
    ASSERT_EQ(soc::action_run("usb serve " + sock, why), "");
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 13 + (i >> 9));
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));

    struct call {
        std::vector<std::string> args;
        int rc = -1;
        std::string out, err;
    };
    std::vector<call> calls = {{{sock, "query"}},
                               {{sock, "download", in, "0xc9000000"}},
                               {{sock, "upload", "mem", "0xc9000000", "5000", back}},
                               {{sock, "peek", "0xc9000000"}},
                               {{sock, "peek", "0xc0000000"}},
                               {{sock, "end"}}};
    std::thread tool([&] {
        for (call &c : calls) c.rc = zq_usbdl::run(c.args, c.out, c.err);
    });
    int received = -1;
    const soc::bare_result r = run([&] {
        start_platform();
        received = usbdl_run(0xc8000000u, 0, USBDL_MODE_HOST);
    });
    tool.join();
    ASSERT_EQ(r.status, 0) << r.why;
    EXPECT_EQ(calls[0].out, "7500\n");
    EXPECT_EQ(calls[1].out, "sent 5000 bytes, the device received 5000\n") << calls[1].err;
    EXPECT_EQ(calls[2].rc, 0) << calls[2].err;
    std::ifstream f(back, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), image);
    uint32_t first;
    std::memcpy(&first, image.data(), 4);
    EXPECT_EQ(calls[3].out, std::to_string(first) + "\n");
    EXPECT_EQ(calls[4].rc, 1);   // the boot loader's own memory
    EXPECT_EQ(calls[4].err, "zq-usbdl: the device answered status 1\n");
    EXPECT_EQ(calls[5].rc, 0) << calls[5].err;
    EXPECT_EQ(received, 5000);
}

}  // namespace
