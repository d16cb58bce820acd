/*
 * Checks the filter's answers with a table of list, peer and expected result, and separately which
 * entries it reports as invalid.
 */
#include "service/PeerFilter.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct PeerCase {
    const char* list;
    const char* peer;
    bool allowed;
};
// GoogleTest finds this by argument-dependent lookup and prints a case as readable text instead of
// raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.peer << " in " << c.list; }

class PeerFilterTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerFilterTest, MatchesAddressesAndBlocks) {
    const PeerCase& c = GetParam();
    EXPECT_EQ(PeerFilter(c.list).Allows(c.peer), c.allowed) << c.list << " / " << c.peer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerFilterTest,
    ::testing::Values(PeerCase{"127.0.0.0/8,::1", "127.0.0.1", true}, PeerCase{"127.0.0.0/8,::1", "127.255.3.4", true},
                      PeerCase{"127.0.0.0/8,::1", "::1", true}, PeerCase{"127.0.0.0/8,::1", "10.0.0.1", false},
                      PeerCase{"127.0.0.0/8,::1", "::ffff:127.0.0.1", true},
                      PeerCase{" 10.1.0.0/16 , 192.168.1.7", "10.1.200.9", true},
                      PeerCase{"10.1.0.0/16", "10.2.0.1", false}, PeerCase{"192.168.1.7", "192.168.1.8", false},
                      PeerCase{"10.0.0.0/9", "10.127.255.255", true}, PeerCase{"10.0.0.0/9", "10.128.0.0", false},
                      PeerCase{"fe80::/10", "fe80::1", true}, PeerCase{"fe80::/10", "fec0::1", false},
                      PeerCase{"fe80::/10", "fe80::1%eth0", true}, PeerCase{"::1", "fe80::1%lo", false},
                      PeerCase{"127.0.0.1", "127.0.0.1%lo", false},
                      PeerCase{"0.0.0.0/0", "203.0.113.5", true}, PeerCase{"0.0.0.0/0", "2001:db8::1", false},
                      PeerCase{"", "127.0.0.1", false}, PeerCase{"127.0.0.1", "not an address", false}));

TEST(PeerFilter, ReportsEntriesThatAreNoAddress) {
    // The valid ::1/128 comes last to show that refused entries don't end the parsing.
    const PeerFilter filter("127.0.0.1, localhost, 10.0.0.0/33, 10.0.0.0/x, ::1/129, ::1/128");
    EXPECT_EQ(filter.Invalid(), (std::vector<std::string>{"localhost", "10.0.0.0/33", "10.0.0.0/x", "::1/129"}));
    EXPECT_TRUE(filter.Allows("::1"));
}

}  // namespace
}  // namespace qv
