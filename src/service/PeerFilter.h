#pragma once
// The job server's allow-list: a comma list of addresses and CIDR blocks ("127.0.0.0/8, ::1,
// 10.1.0.0/16"). IPv4 peers that arrive as IPv4-mapped IPv6 addresses match the IPv4 entries.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class PeerFilter {
public:
    // Entries that are no address or block are skipped and reported in Invalid().
    explicit PeerFilter(std::string_view list);

    bool Allows(std::string_view address) const;
    const std::vector<std::string>& Invalid() const { return invalid_; }
    bool Empty() const { return blocks_.empty(); }

private:
    struct Block {
        std::array<std::uint8_t, 16> bytes{};
        bool v6 = false;
        int prefix = 0;
    };
    std::vector<Block> blocks_;
    std::vector<std::string> invalid_;
};

}  // namespace qv
