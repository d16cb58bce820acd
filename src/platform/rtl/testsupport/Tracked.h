#pragma once
// A list item for tests that counts its own destruction, to show what an owning list frees and when.
#include "platform/rtl/Object.h"

namespace qv {

struct Tracked : TObject {
    explicit Tracked(int* freed, int id = 0) : freed_(freed), id_(id) {}
    ~Tracked() override { ++*freed_; }
    int* freed_;
    int id_;
};

}  // namespace qv
