#include "platform/net/AsioAddress.h"

#include <fmt/format.h>

#include "platform/net/TcpError.h"

namespace qv {

std::string NormalizedAddress(const asio::ip::address& address) {
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    }
    return address.to_string();
}

asio::ip::address ParseListenAddress(const std::string& text) {
    if (text.empty() || text == "localhost") return asio::ip::address_v4::loopback();
    asio::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec)
        throw TcpError(TcpErrorKind::ListenFailed,
                       fmt::format("Invalid listen address \"{}\": give a numeric IPv4 or IPv6 address.", text));
    return address;
}

}  // namespace qv
