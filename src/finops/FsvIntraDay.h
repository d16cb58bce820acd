#pragma once
// The facade's intraday working object of one market day: an entry per account (its intraday
// valuation and position rows) and an entry per symbol (its latest intraday price and prior close).
// It lives with the facade and is replaced when the market day changes.
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Object.h"
#include "schema/fs_Types.h"

namespace qv {

class TADOrec;

// Blank, "(CASH)" or a cash symbol: worth 1.0 intraday, never downloaded.
bool IsIntraDayCashSymbol(std::string_view Symbol);

// One symbol's intraday price.
class TIntraDayPriceObj : public TObject {
public:
    TDateTime PriceDT = 0;     // date and time of the price used
    double IntraDayPrice = 0;  // price to apply
    double PriorClose = 0;     // close of the previous business day, less distributions
    bool IsIntraDay = false;   // not otherwise set
    bool IsStale = false;      // older than the market day
    bool IsMissing = false;    // no usable price (zero price whose source is not "#")
    bool IsDLdata = false;     // from downloaded or estimated data
    std::string DataSrc;       // 4: source ("Prev" for a fund's prior close, a benchmark for an estimate)
};

// One account's intraday valuation rows (TPVLrec) and position rows of the day (TPPOrec).
class TADTIntraDayObj : public TObject {
public:
    TADTIntraDayObj();
    ~TADTIntraDayObj() override;
    std::unique_ptr<TADOrec> IntraDayPVLrec;
    std::unique_ptr<TADOrec> IntraDayPPOrecs;
};

class TFsvIntraDayObj {
public:
    // Empty lists, sorted with duplicates ignored, each owning its objects.
    explicit TFsvIntraDayObj(TDateTime iDate);
    TDateTime IntraDayDate;        // the market day
    TDateTime PriorDnLoadDT = 0;   // when the symbol prices were last refreshed
    TQVStrObjList AcctStrObjList;  // account number -> TADTIntraDayObj
    TQVStrObjList SymbPriceList;   // symbol -> TIntraDayPriceObj
};

}  // namespace qv
