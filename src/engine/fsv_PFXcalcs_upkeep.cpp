// Engine upkeep outside the posting flow: margin factors, valuation purge, money-market sweeps, batch
// position changes, price-factor repair, missing prices and fund distributions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/fsv_PFXcalcs.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PPOfields.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace pfx_upkeep {

std::string Fields(std::uint8_t rectype, const ByteSet& ids) { return BuildSelectFieldList(rectype, ids, false); }

}  // namespace pfx_upkeep

void TEnginePFXcalcs::GetPfMrgnFactors(TADOrec&, TDateTime, TDateTime, double&, double&, double&, double&,
                                       Currency&) {
    throw NotAvailableError("Margin factors");
}
void TEnginePFXcalcs::PurgeValuations(const StringList&, TDateTime, TDLPeriodType) {
    throw NotAvailableError("The valuation purge");
}
void TEnginePFXcalcs::InsertSweepTransactions(std::string_view, std::string_view, std::string_view, TDateTime,
                                              TDateTime) {
    throw NotAvailableError("Sweep transactions");
}
void TEnginePFXcalcs::UpdatePositionsForBatchPosChanges(const StringList&, TDateTime, const StringList&) {
    throw NotAvailableError("Batch position changes");
}
void TEnginePFXcalcs::FixupPriceFactors(std::string_view) { throw NotAvailableError("The price-factor repair"); }
// ---- missing prices

std::unique_ptr<StringList> TEnginePFXcalcs::GetMissingPricesList(std::string_view AcctNum) {
    auto list = std::make_unique<StringList>();
    TFsvWhere where(rt::PPO);
    where.AddTyped(ppof::ClientAccountNumber, ftString, "=", dated::Cut(Trim(AcctNum), dated::kAcctNumChars));
    where.AddTyped(ppof::MktPrice, ftFloat, "=", "0");
    auto rows = where.Open(&FsvOps_, TRecClass::ADOrec,
                           pfx_upkeep::Fields(rt::PPO, {ppof::Sequence, ppof::Date, ppof::Symbol}));
    if (!rows) return list;
    // The database returns the rows in no fixed order: the days ascend, a day's symbols in the
    // order their rows were written.
    std::map<TDateTime, std::map<std::int64_t, std::string>> symbolsOfDay;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
        symbolsOfDay[DateOf(rows->TFldValue(ppof::Date).AsDate())].emplace(
            rows->TFldValue(ppof::Sequence).AsInt64(), Trim(rows->TFldValue(ppof::Symbol).AsString()));
    for (const auto& [day, symbols] : symbolsOfDay) {
        std::string joined;
        for (const auto& [seq, symbol] : symbols) joined += (joined.empty() ? "" : ",") + symbol;
        list->Add(FormatUserDate(day) + "=" + joined);
    }
    return list;
}
void TEnginePFXcalcs::GenerateFAdistributions(TGenerateTransactions&, std::string_view) {
    throw NotAvailableError("Fund distributions");
}

}  // namespace qv
