// The USB host peer served over a Unix socket (see udc_socket.cpp).
#pragma once

#include <string>

namespace soc {

bool udc_socket_open(const std::string &path);
void udc_socket_close();

}  // namespace soc
