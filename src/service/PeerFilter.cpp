/*
 * Turns the allow-list into blocks of bytes, address family and prefix length when the filter is
 * built, then tests a peer's address against them. List entries and peers go through the same
 * ParseAddress, so both have the same byte form before PrefixMatches compares them. A list without
 * a valid entry allows no peer.
 */
#include "service/PeerFilter.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// IPv4-mapped IPv6 addresses come back as IPv4.
bool ParseAddress(const std::string& text, std::array<std::uint8_t, 16>& bytes, bool& v6) {
    bytes.fill(0);
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        std::memcpy(bytes.data(), &a4, 4);
        v6 = false;
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) != 1) return false;
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a6.s6_addr, kMapped, 12) == 0) {
        std::memcpy(bytes.data(), a6.s6_addr + 12, 4);
        v6 = false;
    } else {
        std::memcpy(bytes.data(), a6.s6_addr, 16);
        v6 = true;
    }
    return true;
}

bool PrefixMatches(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b, int prefix) {
    int i = 0;
    for (; prefix >= 8; prefix -= 8, ++i)
        if (a[i] != b[i]) return false;
    // Needed for full-width prefixes too: after a /128 i is 16, and reading a[i] would run past
    // the array.
    if (prefix == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - prefix));
    return (a[i] & mask) == (b[i] & mask);
}

}  // namespace

PeerFilter::PeerFilter(std::string_view list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string entry = Trim(list.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) continue;
        Block block;
        std::string address = entry;
        // -1 means no slash was given; it becomes the full width once the parse has told the
        // family.
        int prefix = -1;
        if (const auto slash = entry.find('/'); slash != std::string::npos) {
            address = entry.substr(0, slash);
            if (!TryStrToInt(entry.substr(slash + 1), prefix) || prefix < 0 ||
                entry.find_first_not_of("0123456789", slash + 1) != std::string::npos) {
                invalid_.push_back(entry);
                continue;
            }
        }
        if (!ParseAddress(address, block.bytes, block.v6)) {
            invalid_.push_back(entry);
            continue;
        }
        const int width = block.v6 ? 128 : 32;
        if (prefix > width) {
            invalid_.push_back(entry);
            continue;
        }
        block.prefix = prefix < 0 ? width : prefix;
        blocks_.push_back(block);
    }
}

bool PeerFilter::Allows(std::string_view address) const {
    // A link-local IPv6 peer arrives with its interface ("fe80::1%eth0"); the blocks name addresses only.
    if (const auto zone = address.find('%'); zone != std::string_view::npos && address.find(':') < zone)
        address = address.substr(0, zone);
    std::array<std::uint8_t, 16> bytes{};
    bool v6 = false;
    if (!ParseAddress(std::string(address), bytes, v6)) return false;
    for (const Block& b : blocks_)
        if (b.v6 == v6 && PrefixMatches(b.bytes, bytes, b.prefix)) return true;
    return false;
}

}  // namespace qv
