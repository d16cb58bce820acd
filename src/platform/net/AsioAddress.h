#pragma once
// Internal to this folder: includes asio, so only its .cpp files may include it.
#include <asio/ip/address.hpp>

#include <string>

namespace qv {

// Dotted IPv4 also for an IPv4-mapped IPv6 address, so allow-lists need one form only.
std::string NormalizedAddress(const asio::ip::address& address);
// A numeric address or "localhost"; throws TcpError ListenFailed for anything else.
asio::ip::address ParseListenAddress(const std::string& text);

}  // namespace qv
