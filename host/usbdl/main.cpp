// zq-usbdl: drives the boot loader's USB download on a simulated board ("usb serve SOCKET").
#include <cstdio>

#include "usbdl_client.h"

int main(int argc, char **argv) {
    std::string out, err;
    const int rc = zq_usbdl::run(std::vector<std::string>(argv + 1, argv + argc), out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return rc;
}
