#pragma once
// The small record classes of the security tables: the mutual-fund data (record type 26) and the
// dividend history (24) refill their derived columns from the security's own rows and the price
// history; the security types (21) say whether a category label is still used before it goes.
#include <string_view>

#include "schema/fsv_ADOrec.h"

namespace qv {

class TSMFrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Description (2) from the security row; price date and latest price (4, 5) from the price
    // history of today, kept in step with the security's computed row: a newer positive price goes
    // to that row, otherwise the fund takes the computed row's price and date; last dividend date and
    // rate (16, 17) from the computed row. A missing security or computed row leaves the columns.
    // Writes the current row, or with DoAllRecs every row.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

class TSDHrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // The reinvestment price (8) from the price history of the payment date; then writes the set.
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
};

class TSLTrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Whether a security or account row holds CategLabel in the column of the category type
    // CategTypeName ("Type", "Group", "Acct_Type" ...). An empty name or label, a name that names no
    // column and a security column past the category columns all count as in use, so nothing that
    // cannot be checked is deleted.
    bool IsCategInUse(std::string_view CategTypeName, std::string_view CategLabel);
};

}  // namespace qv
