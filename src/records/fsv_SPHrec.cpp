#include "records/fsv_SPHrec.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/SqlText.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

constexpr int kSphClose = 9;
constexpr int kSphClose8 = 14;

// A value that does not read as a number is left to the base write, which reports it.
bool SphIsPrice(const Variant& v) {
    try {
        return !v.IsEmptyOrNull() && v.AsDouble() != 0.0;
    } catch (const std::exception&) {
        return false;
    }
}

std::string SphWithClose8(std::string select) {
    const std::vector<std::string> words = sqltext::Words(select);
    const auto has = [&words](std::string_view column) {
        return std::any_of(words.begin(), words.end(), [column](const std::string& w) { return SameText(w, column); });
    };
    if (has("SPH_Close") && !has("SPH_Close8")) select += ",SPH_Close8";
    return select;
}

}  // namespace

TSPHrec::TSPHrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList, std::string SelectFldNames,
                 bool GetDistinct)
    : TADOrec(iFsvOps, iRecType, WhereFldValList, SphWithClose8(std::move(SelectFldNames)), GetDistinct) {}

Variant TSPHrec::TFldValue(int FldId, int Size) {
    if (FldId == kSphClose && IsOnRecord()) {
        if (const Field* close8 = FieldOfId(kSphClose8); close8 && !close8->IsNull() && close8->AsFloat() != 0.0)
            return Variant(close8->AsFloat());
    } else if (FldId == kSphClose8 && IsOnRecord()) {
        const Variant close8 = TADOrec::TFldValue(FldId, Size);
        if (close8.AsDouble() == 0.0 && FieldOfId(kSphClose)) return TADOrec::TFldValue(kSphClose, Size);
        return close8;
    }
    return TADOrec::TFldValue(FldId, Size);
}

bool TSPHrec::SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly) {
    if (FldId != kSphClose && FldId != kSphClose8) return TADOrec::SeTFld(FldId, Value, ReplaceNullOnly);
    const int companion = FldId == kSphClose ? kSphClose8 : kSphClose;
    Field* own = FieldOfId(FldId);
    Field* other = FieldOfId(companion);
    // A Null close is no price: it leaves a stored SPH_Close8 to stand for the close.
    const bool follow = other && IsOnRecord() && (FldId == kSphClose ? !Value.IsEmptyOrNull() : SphIsPrice(Value)) &&
                        !(ReplaceNullOnly && own && !own->IsNull());
    if (!follow) return TADOrec::SeTFld(FldId, Value, ReplaceNullOnly);

    // One edit for both columns: the base write posts only the edit it opened itself.
    const bool opened = State() != dsEdit && State() != dsInsert;
    if (opened) FsEdit();
    const bool ok =
        TADOrec::SeTFld(FldId, Value, ReplaceNullOnly) && TADOrec::SeTFld(companion, Value, ReplaceNullOnly);
    if (opened) {
        if (ok) {
            FsPost();
        } else {
            Cancel();
            NeedToPost = false;
        }
    }
    return ok;
}

}  // namespace qv
