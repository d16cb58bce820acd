#pragma once
// Counts the record sets opened through the record-class makers while it lives (each one query of a
// facade look-up), in all and by record type.
#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include "finops/RecClassIntf.h"
#include "schema/fsv_ADOrec.h"

namespace qv::test {

namespace opened_counter_detail {
inline int gOpened = 0;
inline std::array<int, 256> gOpenedByType{};
inline TRecClassMakers gInner{};
template <std::size_t I>
std::unique_ptr<TADOrec> CountingMaker(const TRecMakeArgs& a) {
    ++gOpened;
    ++gOpenedByType[a.RecType];
    return gInner[I](a);
}
template <std::size_t... I>
TRecClassMakers CountingMakers(std::index_sequence<I...>) {
    return TRecClassMakers{&CountingMaker<I>...};
}
}  // namespace opened_counter_detail

class OpenedCounter {
public:
    OpenedCounter() : saved_(GetRecClassMakers()) {
        using namespace opened_counter_detail;
        gInner = saved_;
        gOpened = 0;
        gOpenedByType.fill(0);
        SetRecClassMakers(CountingMakers(std::make_index_sequence<kRecClassCount>()));
    }
    ~OpenedCounter() { SetRecClassMakers(saved_); }
    OpenedCounter(const OpenedCounter&) = delete;
    OpenedCounter& operator=(const OpenedCounter&) = delete;
    // The record sets opened since the last call.
    int Take() {
        opened_counter_detail::gOpenedByType.fill(0);
        return std::exchange(opened_counter_detail::gOpened, 0);
    }
    // Those of one record type opened since the last call of either form (the others are kept).
    int Take(int RecType) {
        const int n = std::exchange(opened_counter_detail::gOpenedByType[static_cast<std::size_t>(RecType)], 0);
        opened_counter_detail::gOpened -= n;
        return n;
    }

private:
    TRecClassMakers saved_;
};

}  // namespace qv::test
