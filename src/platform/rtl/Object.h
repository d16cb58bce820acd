#pragma once
// The common base of everything that string lists and object lists carry.

namespace qv {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};

}  // namespace qv
