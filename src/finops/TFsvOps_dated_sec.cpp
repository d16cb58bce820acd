// Dated record queries: tax rates, interest rates, price history with its split and return
// adjustments, and the dividend and other security-history tables.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

// Length limit for class and rep values read from the account's own records. Values that arrive as
// arguments are cut to the limits in dated instead.
constexpr std::size_t kDsClassOrRepChars = 20;

// Field numbers of seven tables in one struct, so that the first query in this group resolves them
// all. The prefix names the table a number is valid for.
struct DsFields {
    int AtxRepId = Fld(rt::ATX, "ATX_RepId");
    int AtxTaxRateClass = Fld(rt::ATX, "ATX_TaxRateClass");
    int AtxDate = Fld(rt::ATX, "ATX_Date");
    int AtxWashLossDays = Fld(rt::ATX, "ATX_WashLossDays");
    int AdtWashLossAdj = Fld(rt::ADT, "ADT_WashLossAdj");
    int AdtIntClass = Fld(rt::ADT, "ADT_IntClass");
    int CdtTaxRateClass = Fld(rt::CDT, "CDT_TaxRateClass");
    int AirRepId = Fld(rt::AIR, "AIR_RepID");
    int AirDate = Fld(rt::AIR, "AIR_Date");
    int AirIntClass = Fld(rt::AIR, "AIR_IntClass");
    int SphSymbol = Fld(rt::SPH, "SPH_Symbol");
    int SphDate = Fld(rt::SPH, "SPH_Date");
    int SphClose = Fld(rt::SPH, "SPH_Close");
    int SdhSymbol = Fld(rt::SDH, "SDH_Symbol");
    int SdhDate = Fld(rt::SDH, "SDH_Date");
    int SdhCode = Fld(rt::SDH, "SDH_DividendCode");
    int SdhExDate = Fld(rt::SDH, "SDH_ExDate");
    int SdhAmount = Fld(rt::SDH, "SDH_AmountPerShare");
    int SdhQuantity = Fld(rt::SDH, "SDH_QuantityPerShare");
    int SdhTemp = Fld(rt::SDH, "SDH_TempRecord");
    int SmfSymbol = Fld(rt::SMF, "SMF_Symbol");
};
// Built once on first use; the price helpers and the queries share the one instance.
const DsFields& Ds() {
    static const DsFields f;
    return f;
}

// ---- price adjustments (in the record set only)

// A split or return row of the dividend history.
struct DsSplit {
    // First day on the new share basis. DsReadSplits puts the row's own date here when no ex-date
    // is stored, so later code need not check for zero.
    TDateTime exDate = 0;
    // The row's own date, kept apart from the ex-date because the return series counts its periods
    // by it.
    TDateTime date = 0;
    // Multiplier for prices before exDate; 1 means nothing to do, and DsAdjustForSplits skips such
    // a row.
    double factor = 1;
    // Kept as stored: new shares per old share for a split, a percentage for a return row.
    double quantity = 0;
    bool isReturn = false;
};

// A payment per share. The amount starts on the share basis of its own day and is brought to the
// later basis by DsAdjustForDistributions.
struct DsDistribution {
    TDateTime exDate = 0;
    double amount = 0;
};

// Keeps the rows in the order they arrive. DsAdjustForSplits walks the vector from the back and
// DsAppendReturnSeries from the front, so both depend on rows that run from early to late.
std::vector<DsSplit> DsReadSplits(TADOrec* rows) {
    const DsFields& f = Ds();
    std::vector<DsSplit> out;
    if (!rows) return out;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        DsSplit s;
        s.date = rows->TFldValue(f.SdhDate).AsDate();
        s.exDate = rows->TFldValue(f.SdhExDate).AsDate();
        // Without an ex-date the row would sit at day zero, no price would lie before it and the
        // split would have no effect.
        if (s.exDate <= 0) s.exDate = s.date;
        s.isReturn = TacFromCode(rows->TFldValue(f.SdhCode).AsString()) == kTacROI;
        s.quantity = rows->TFldValue(f.SdhQuantity).AsDouble();
        // A return row holds a percentage and a split row a share count, so only the first is
        // divided by 100. A split with quantity 1 gives 1 / 2 = 0.5, taking a price of 100 to 50.
        // A return of 25 gives 1 / 1.25 = 0.8.
        const double q = s.isReturn ? s.quantity / 100 : s.quantity;
        // A quantity of zero or less gives the neutral factor 1, which also keeps -1 from causing
        // a division by zero.
        s.factor = q > 0 ? 1 / (q + 1) : 1;
        out.push_back(s);
    }
    return out;
}

// The price columns a split scales and a distribution raises, each when the set holds it.
struct DsPriceColumns {
    // A null pointer means the set lacks that column; DsScale and DsRaise pass over it. The
    // pointers belong to the record set and are usable only while it lives.
    Field* open = nullptr;
    Field* high = nullptr;
    Field* low = nullptr;
    Field* close = nullptr;
    Field* volume = nullptr;
    Field* close8 = nullptr;
};

// The values fill the struct by position, so the order here has to follow the order of its
// members. Swapping two of them would compile and adjust the wrong columns.
DsPriceColumns DsPriceColumnsOf(TADOrec& prices) {
    return {prices.FindField("SPH_Open"),  prices.FindField("SPH_High"),   prices.FindField("SPH_Low"),
            prices.FindField("SPH_Close"), prices.FindField("SPH_Volume"), prices.FindField("SPH_Close8")};
}

// A null value stays null. Writing a product into it would turn "no price" into a price of zero.
void DsScale(Field* f, double factor) {
    if (f && !f->IsNull()) f->SetAsFloat(f->AsFloat() * factor);
}

// The additive twin of DsScale, with the same care for missing columns and null values.
void DsRaise(Field* f, double amount) {
    if (f && !f->IsNull()) f->SetAsFloat(f->AsFloat() + amount);
}

// Prices before each split's ex-date, scaled by its factor, the latest split first. The columns are
// scaled one by one, past the record class's pairing of the two closes.
void DsAdjustForSplits(TADOrec& prices, const std::vector<DsSplit>& splits) {
    // Makes one pass over all prices for each split, so factors multiply up. A price of 100 that
    // precedes two splits of factor 0.5 becomes 50 in the first pass and 25 in the second.
    const DsFields& f = Ds();
    const DsPriceColumns c = DsPriceColumnsOf(prices);
    for (auto s = splits.rbegin(); s != splits.rend(); ++s) {
        // An exact comparison is enough, since DsReadSplits stores the literal 1 for rows without
        // effect; it saves a whole pass.
        if (s->factor == 1) continue;
        for (prices.FsFirst(); !prices.EoforEmpty(); prices.Next()) {
            // Strictly before: a price on the ex-date is already quoted per new share, and scaling
            // it would count the split twice.
            if (!(prices.TFldValue(f.SphDate).AsDate() < s->exDate)) continue;
            prices.FsEdit();
            for (Field* col : {c.open, c.high, c.low, c.close, c.close8}) DsScale(col, s->factor);
            // Volume counts shares: a split that scales prices down scales the earlier share counts up.
            DsScale(c.volume, 1 / s->factor);
            prices.FsPost();
        }
    }
}

// Distributions (split-adjusted) added up to each price's date, onto its prices.
void DsAdjustForDistributions(TADOrec& prices, const std::vector<DsSplit>& splits,
                              std::vector<DsDistribution> dists) {
    // First brings each amount to the later share basis, then adds a running total to the prices.
    // A payment of 1.00 before a split of factor 0.5 counts as 0.50, matching prices that
    // DsAdjustForSplits has already halved. The vector is taken by value because it is changed and
    // sorted here.
    const DsFields& f = Ds();
    for (auto s = splits.rbegin(); s != splits.rend(); ++s)
        for (DsDistribution& d : dists)
            if (d.exDate < s->exDate) d.amount *= s->factor;
    // The running index below moves forward only, so the payments must be in ex-date order; an
    // early one placed late would be added too late.
    std::stable_sort(dists.begin(), dists.end(),
                     [](const DsDistribution& a, const DsDistribution& b) { return a.exDate < b.exDate; });
    const DsPriceColumns c = DsPriceColumnsOf(prices);
    // Needs prices in rising date order. With payments of 0.50 on day 10 and 0.30 on day 20, the
    // price of day 10 gets nothing, day 11 gets 0.50 and day 21 gets 0.80.
    double sum = 0;
    std::size_t next = 0;
    for (prices.FsFirst(); !prices.EoforEmpty(); prices.Next()) {
        const TDateTime date = prices.TFldValue(f.SphDate).AsDate();
        while (next < dists.size() && dists[next].exDate < date) sum += dists[next++].amount;
        // A row without a close is left wholly unchanged. The total has already been advanced by
        // then, so later rows still include payments that fell before this one.
        if (!c.close || c.close->IsNull()) continue;
        prices.FsEdit();
        for (Field* col : {c.close, c.open, c.high, c.low}) DsRaise(col, sum);
        // A zero eight-digit close means "none": the close stands for it, raised once.
        if (c.close8 && !c.close8->IsNull() && c.close8->AsFloat() != 0) DsRaise(c.close8, sum);
        prices.FsPost();
    }
}

// Without prices in the range: a daily series from 1.0 compounding each return row's rate over the
// days up to it, appended to the empty set.
void DsAppendReturnSeries(TADOrec& prices, std::string_view symbol, TDateTime startDate,
                          const std::vector<DsSplit>& rows) {
    // Works period by period, each ending at a return row. From day 100 with a return of 10 on day
    // 110, n is 10 and g about 0.00958; days 100 to 109 are appended, from 1.0 up to about 1.0896,
    // and 1.1 is carried on as the base from day 110. Nothing is appended from the last return
    // row's date onwards.
    const DsFields& f = Ds();
    TDateTime day = startDate;
    TDateTime previous = startDate;
    double value = 1.0;
    for (const DsSplit& row : rows) {
        // True split rows carry no rate, so they neither end a period nor change the value.
        if (!row.isReturn) continue;
        const double r = row.quantity / 100;
        const double n = std::floor(row.date) - std::floor(previous);
        // Spreads the return evenly as a daily compound rate. A period without days would divide
        // by zero and a loss near 100 percent would take the log of almost nothing, so both give a
        // rate of 0 and a flat stretch.
        const double g = (n > 0 && r > -0.999) ? SafeExp(std::log(1 + r) / n) - 1 : 0;
        // Each day is computed from the period's starting value instead of from the day before, so
        // rounding does not build up along the series.
        const double base = value;
        if (1 + g > 0.0001) {
            // Stops before the row's date, which becomes the first day of the next period. No day
            // is written twice.
            for (; day < row.date; day += 1) {
                value = SafeExp(std::log(1 + g) * (day - previous)) * base;
                prices.FsAppend();
                prices.SeTFld(f.SphSymbol, Variant(std::string(symbol)));
                prices.SeTFld(f.SphDate, Variant::FromDate(day));
                // A value of zero leaves the close unset instead of storing a zero price.
                if (value != 0) prices.SeTFld(f.SphClose, Variant(value));
                prices.Post();
            }
            // The next period grows from the value on this row's date, its whole return included;
            // the last appended day lacks one day of it.
            value = SafeExp(std::log(1 + g) * (day - previous)) * base;
        }
        // day now stands at the start of the next period, so the exponent begins again at zero
        // there.
        previous = day;
    }
}

}  // namespace

// ---- tax rates

std::unique_ptr<TADOrec> TFsvOps::GetATXrecsForRepId(std::string_view RepIdForAcct, std::string_view TaxRateClass,
                                                     TDateTime Date, std::string_view SelectFldNames) {
    // Picks the rates of one class in force before Date and then lets PreferRepRows choose between
    // rep-specific and other rows. GetATXrecsForAcctNum comes through here as well.
    const DsFields& f = Ds();
    std::string taxClass = dated::Cut(TaxRateClass, dated::kTaxRateClassChars);
    // An empty class becomes "*" before the comparison, so it finds the general rates and not rows
    // with a blank class.
    if (taxClass.empty()) taxClass = "*";
    TFsvWhere where(rt::ATX);
    // "*" is compared as it stands: the rates stored for the class "*".
    where.AddTyped(f.AtxTaxRateClass, ftString, "=", taxClass);
    // The bound is left out, so a rate dated on Date itself is not taken. Zero leaves all dates
    // in.
    if (Date > 0) where.AddDate(f.AtxDate, "LatestPrior", Date);
    // ATX_RepId is added to the selection because the choice by rep reads it from the opened rows.
    auto rec = where.Open(this, TRecClass::ATXrec, dated::SelectWith(SelectFldNames, {"ATX_RepId"}));
    rec->FsLast();
    dated::PreferRepRows(*rec, rt::ATX, f.AtxRepId, dated::Cut(RepIdForAcct, dated::kRepIdChars));
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetATXrecsForAcctNum(std::string_view AcctNum, TDateTime Date,
                                                       std::string_view SelectFldNames) {
    // Gathers rep and tax class from the account, leaves the search to GetATXrecsForRepId, and
    // then adapts the wash-loss days in the returned rows.
    const DsFields& f = Ds();
    auto account = GetADTrec(AcctNum, "ADT_TaxIdentifier,ADT_WashLossAdj");
    const bool hasAccount = account && account->IsOnRecord();
    const std::string repId = dated::Cut(GetRepIdFromAccountNum(AcctNum), kDsClassOrRepChars);
    // Used when no account record is found. An account with an empty class ends up at the same
    // "*", since GetATXrecsForRepId replaces empty text.
    std::string taxClass = "*";
    if (hasAccount)
        taxClass = dated::Cut(GetCDTdataForAccountNum(AcctNum, f.CdtTaxRateClass).AsString(), kDsClassOrRepChars);
    auto rec = GetATXrecsForRepId(repId, taxClass, Date, SelectFldNames);
    // The column is touched only when the account asks for it and the caller selected it;
    // otherwise the set may have no such field to write to.
    if (hasAccount && account->TFldValue(f.AdtWashLossAdj).AsBoolean() &&
        dated::SelectNames(SelectFldNames, "ATX_WashLossDays")) {
        // In the record set only; every row, the ones the rep filter hides too.
        const bool filtered = rec->Filtered();
        // The filter state is remembered and put back, so the caller still sees only the rows
        // chosen for the rep.
        if (filtered) rec->SetFiltered(false);
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) rec->SeTFld(f.AtxWashLossDays, Variant(0));
        if (filtered) rec->SetFiltered(true);
        // Moving on from the last row leaves the set at its end, so after this step a caller has
        // to position it before reading a row.
        rec->FsLast();
        rec->Next();
    }
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetATXrecsForTaxRateClassesAndEndDate(std::string_view TaxRateClasses,
                                                                        TDateTime EndDate) {
    // Returns every rate up to EndDate, not just the latest one, with all columns. An empty class
    // list or a zero EndDate drops that restriction.
    const DsFields& f = Ds();
    TFsvWhere where(rt::ATX);
    const std::string classes = QuoteCommaList(TaxRateClasses);
    // One class is compared as it stands: an "in" list would split it at a blank.
    if (!classes.empty())
        where.AddTyped(f.AtxTaxRateClass, ftString, classes.find(',') == std::string::npos ? "=" : "in", classes);
    if (EndDate > 0) where.AddDate(f.AtxDate, "<=", EndDate);
    return where.Open(this, TRecClass::ATXrec, "*");
}

void TFsvOps::FilterATXrecsForAcctAndDate(TADOrec* ATXrecs, std::string_view /*AcctNum*/,
                                          std::string_view TaxRateClass, std::string_view RepIdForAcct,
                                          TDateTime Date) {
    // A null set is accepted and nothing is done.
    if (!ATXrecs) return;
    const DsFields& f = Ds();
    ATXrecs->PopFilter(true);
    const std::string taxClass = dated::Cut(TaxRateClass, dated::kTaxRateClassChars);
    if (taxClass.empty()) return;
    const std::string classFilter = BuildFieldCondition(rt::ATX, f.AtxTaxRateClass, dated::kFilterEquals, taxClass);
    // Pops before it pushes, so a new filter takes the place of the last one instead of stacking
    // on it. That is why each longer filter text repeats the class condition.
    auto replaceFilter = [ATXrecs](const std::string& filter) {
        ATXrecs->PopFilter(true);
        ATXrecs->PushFilter(filter);
    };
    ATXrecs->PushFilter(classFilter);
    const std::string repId = dated::Cut(RepIdForAcct, dated::kRepIdChars);
    // The rep narrows the rows only when the class has some. If none belong to the rep, the filter
    // returns to the class alone, so general rates remain available.
    if (ATXrecs->IsOnRecord() && !repId.empty()) {
        replaceFilter(classFilter + " AND " + BuildFieldCondition(rt::ATX, f.AtxRepId, dated::kFilterEquals, repId));
        if (!ATXrecs->IsOnRecord()) replaceFilter(classFilter);
    }
    if (Date > 0) {
        bool found = false;
        if (ATXrecs->IsOnRecord()) {
            for (;;) {
                // Both sides are cut to whole days, so a time of day in either date does not
                // decide the comparison.
                if (std::floor(ATXrecs->TFldValue(f.AtxDate).AsDate()) <= std::floor(Date)) {
                    found = true;
                    break;
                }
                ATXrecs->Prior();
                // Prior has moved past the first row: every row visited was later than Date, and
                // found stays false.
                if (ATXrecs->Bof()) break;
            }
        }
        if (found)
            replaceFilter(classFilter + " AND " +
                          BuildFieldCondition(rt::ATX, f.AtxDate, dated::kFilterEquals, DateToSQLText(Date)));
        ATXrecs->FsFirst();
    }
    ATXrecs->PopFilter(true);
}

// ---- interest rates

std::unique_ptr<TADOrec> TFsvOps::GetAIRrecsForDateRange(std::string_view AcctNum, TDateTime StartDate,
                                                         TDateTime EndDate, std::string_view SelectFldNames) {
    // Runs two queries on one TFsvWhere: the first finds where the range must begin, the second
    // reads it. The interest class condition is shared, and the first date condition has to be
    // dropped before the range is set.
    const DsFields& f = Ds();
    StartDate = dated::DayTwoIfZero(StartDate);
    EndDate = dated::DayTwoIfZero(EndDate);
    // The class comes from the account record, so the caller gives only an account number.
    const std::string intClass =
        dated::Cut(GetADTData(AcctNum, static_cast<std::uint8_t>(f.AdtIntClass)).AsString(), kDsClassOrRepChars);
    TFsvWhere where(rt::AIR);
    where.AddTyped(f.AirIntClass, ftString, "=", intClass);
    where.AddDate(f.AirDate, "LatestPrior", StartDate + 1);
    {
        // The rate in force on StartDate starts the range.
        auto inForce = where.Open(this, TRecClass::ADOrec, "AIR_Date");
        // With rates dated 10 and 40 and a range of 20 to 50, the first query finds 10 and the
        // range becomes 10 to 50, so days 20 to 39 have a rate too. If no earlier rate exists,
        // StartDate stays as it was.
        if (inForce->IsOnRecord()) StartDate = inForce->TFldValue(f.AirDate).AsDate();
    }
    where.Drop(f.AirDate);
    where.AddDate(f.AirDate, ">=", StartDate);
    where.AddDate(f.AirDate, "<", EndDate + 1);
    // AIR_RepID is needed in the rows for the choice by rep that follows.
    auto rec = where.Open(this, TRecClass::ADOrec, dated::SelectWith(SelectFldNames, {"AIR_RepID"}));
    dated::PreferRepRows(*rec, rt::AIR, f.AirRepId, dated::Cut(GetRepIdFromAccountNum(AcctNum), kDsClassOrRepChars));
    return rec;
}

// ---- price history

std::unique_ptr<TADOrec> TFsvOps::GetSPHrecsForDateRange(std::string_view Symbol, TDateTime StartDate,
                                                         TDateTime EndDate, std::string_view SelectFldNames,
                                                         bool AdjustForSplits, bool AdjustForSplitsAndDivs) {
    // Reads the prices and, on request, the dividend history for the same range, then changes the
    // prices in memory. The order is fixed: splits first, then distributions, which are scaled by
    // the same splits.
    const DsFields& f = Ds();
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    // A blank symbol gives a null pointer, not an empty set, so callers have to test the result
    // before using it.
    if (Trim(symbol).empty()) return nullptr;
    StartDate = dated::DayTwoIfZero(StartDate);
    EndDate = dated::DayTwoIfZero(EndDate);
    // A reversed range shrinks to its end day: 20 to 10 becomes 10 to 10.
    if (StartDate > EndDate) StartDate = EndDate;
    const bool adjust = AdjustForSplits || AdjustForSplitsAndDivs;
    TFsvWhere where(rt::SPH);
    where.AddTyped(f.SphSymbol, ftString, "=", symbol);
    where.AddDate(f.SphDate, ">", StartDate - 1);
    where.AddDate(f.SphDate, "<", EndDate + 1);
    // An adjustment needs symbol, date and all price columns, so the caller's selection is
    // replaced by "*" in that case.
    auto prices = where.Open(this, TRecClass::SPHrec, adjust ? std::string_view("*") : SelectFldNames);
    if (!adjust) return prices;

    const TacSet splitCodes{29, kTacROI};
    // Rows dated after EndDate are not read, so adjusted prices stand on the share basis at the
    // end of the range, not on today's.
    auto splitRows = GetSDHrecsForDateRange(symbol, splitCodes, StartDate, EndDate,
                                            "SDH_Date,SDH_DividendCode,SDH_ExDate,SDH_QuantityPerShare");
    const std::vector<DsSplit> splits = DsReadSplits(splitRows.get());
    if (prices->IsOnRecord()) {
        // Must come before the distributions. Their amounts are scaled separately, so scaling
        // prices that already included them would apply the split to them twice.
        DsAdjustForSplits(*prices, splits);
        if (AdjustForSplitsAndDivs) {
            const TTacClassSets& classes = TacClassSets();
            // Dividends, returned capital and both kinds of gain distribution are treated alike:
            // each is cash that left the price.
            const TacSet distCodes = classes.Dividend | classes.ReturnOfCapital | classes.ShortTermGainDist |
                                     classes.LongTermGainDist;
            auto distRows =
                GetSDHrecsForDateRange(symbol, distCodes, StartDate, EndDate, "SDH_Date,SDH_ExDate,SDH_AmountPerShare");
            std::vector<DsDistribution> dists;
            for (distRows->FsFirst(); !distRows->EoforEmpty(); distRows->Next()) {
                DsDistribution d;
                d.exDate = distRows->TFldValue(f.SdhExDate).AsDate();
                // Same fallback as for splits. A payment left at day zero would be added to every
                // price in the range.
                if (d.exDate <= 0) d.exDate = distRows->TFldValue(f.SdhDate).AsDate();
                d.amount = distRows->TFldValue(f.SdhAmount).AsDouble();
                dists.push_back(d);
            }
            DsAdjustForDistributions(*prices, splits, std::move(dists));
        }
    } else if (prices->Active()) {
        // Reached only when the query opened but found no price. The series is then built from the
        // return rows alone, whichever of the two adjustments was asked for.
        DsAppendReturnSeries(*prices, symbol, StartDate, splits);
    }
    // The helpers leave the set at its end, so it is put back on the first row for the caller.
    prices->FsFirst();
    return prices;
}

std::unique_ptr<TADOrec> TFsvOps::GetSPHrecsForList(std::string_view Symbols, TDateTime StartDate,
                                                    TDateTime EndDate, std::string_view SelectFldNames) {
    // Blank input gives null here too, as in the single-symbol query.
    if (Trim(Symbols).empty()) return nullptr;
    const std::string symbols = QuoteCommaList(Symbols);
    // One symbol takes the route of GetSPHrecsForDateRange, which also replaces zero dates and
    // handles a reversed range. The list query below uses the dates as given.
    if (symbols.find(',') == std::string::npos) return GetSPHrecsForDateRange(symbols, StartDate, EndDate, SelectFldNames);
    const DsFields& f = Ds();
    TFsvWhere where(rt::SPH);
    where.AddTyped(f.SphSymbol, ftString, "in", symbols);
    where.AddDate(f.SphDate, ">", StartDate - 1);
    where.AddDate(f.SphDate, "<", EndDate + 1);
    return where.Open(this, TRecClass::SPHrec, SelectFldNames);
}

// ---- dividend and other security history

std::unique_ptr<TADOrec> TFsvOps::GetSDHrecsForDateRange(std::string_view Symbols, const TacSet& TacSet,
                                                         TDateTime StartDate, TDateTime EndDate,
                                                         std::string_view SelectFldNames,
                                                         std::string_view PriorOrNextSpec, bool TempOnly) {
    // Null for blank input, so that a missing symbol does not turn into a search over all
    // securities.
    if (Trim(Symbols).empty()) return nullptr;
    const DsFields& f = Ds();
    TFsvWhere where(rt::SDH);
    where.AddAccounts(f.SdhSymbol, Symbols);
    dated::AddAfterStartToEnd(where, f.SdhDate, StartDate, EndDate);
    // A direction adds a further date condition, measured from EndDate, beside the range
    // conditions above. With an empty direction the range alone decides.
    if (!PriorOrNextSpec.empty()) where.AddDate(f.SdhDate, PriorOrNextSpec, dated::DayTwoIfZero(EndDate));
    if (TempOnly) where.Add(f.SdhTemp, "=", "True");
    where.AddTacs(f.SdhCode, TacSet);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetAccruableSDHrecsForDate(std::string_view Symbol, const TacSet& TacSet,
                                                             TDateTime ObjDate, std::string_view SelectFldNames) {
    // Finds payments that have gone ex but are not yet due. With ex-date 10 and date 20, the row
    // is returned for an ObjDate of 10 to 19 and no longer on 20.
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    if (Trim(symbol).empty()) return nullptr;
    const DsFields& f = Ds();
    // Rows with a zero ex-date need their own condition, because zero would otherwise pass the
    // test for "on or before ObjDate".
    TFsvWhere where(rt::SDH);
    where.AddTyped(f.SdhSymbol, ftString, "=", symbol);
    where.AddDate(f.SdhExDate, ">", 0);
    where.AddDate(f.SdhExDate, "<=", ObjDate);
    where.AddDate(f.SdhDate, ">", ObjDate);
    where.AddTacs(f.SdhCode, TacSet);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetSecHistRecsForDates(std::uint8_t Rectype, int DateFld, int SymbFld,
                                                         std::string_view Symbol, TDateTime FromDate,
                                                         TDateTime ToDate, std::string_view SelectFldNames) {
    // The range leaves out FromDate and includes ToDate. The caller supplies the field numbers,
    // and they must belong to the table given by Rectype.
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    if (Trim(symbol).empty()) return nullptr;
    TFsvWhere where(Rectype);
    where.AddTyped(SymbFld, ftString, "=", symbol);
    where.AddDate(DateFld, ">", FromDate);
    where.AddDate(DateFld, "<=", ToDate);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestSecHistRecPriorToDate(std::uint8_t Rectype, std::string_view Symbol,
                                                                 TDateTime ADate, std::string_view SelectFldNames,
                                                                 const TacSet& SDHTacs,
                                                                 std::string_view PriorOrNextSpec) {
    // Common base for the two wrappers below. The direction comes in as text, and ADate itself is
    // outside the search in both directions.
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    if (Trim(symbol).empty()) return nullptr;
    const DsFields& f = Ds();
    // One pair of numbers serves record types 22 to 25, so it holds only while these four tables
    // keep symbol and date in the same places.
    constexpr int kSymbolField = 2, kDateField = 3;
    TFsvWhere where(Rectype);
    switch (Rectype) {
        case 22:
        case 23:
        case 24:
        case 25:
            where.AddTyped(kSymbolField, ftString, "=", symbol);
            where.AddDate(kDateField, PriorOrNextSpec, ADate);
            // Only the dividend history has a code to filter by; for the other types SDHTacs is
            // ignored.
            if (Rectype == rt::SDH) where.AddTacs(f.SdhCode, SDHTacs);
            break;
        // This table is searched by symbol alone, so ADate and the direction have no effect.
        case rt::SMF: where.AddTyped(f.SmfSymbol, ftString, "=", symbol); break;
        // Another record type gets neither a symbol nor a date condition, so callers should pass
        // only the types handled above.
        default: break;
    }
    auto rec = where.Open(this, TRecClass::ADOrec, SelectFldNames);
    // Needs SDH_Date among the selected columns to know the day. If it was not selected, the set
    // from the first query is returned as it is.
    if (Rectype == rt::SDH && rec->IsOnRecord() && rec->FindField("SDH_Date")) {
        // Every distribution of that day, not only the row the date choice is on.
        const TDateTime d = rec->TFldValue(f.SdhDate).AsDate();
        rec.reset();
        // The range leaves out its start, so d - 1 to d covers exactly the day found. The code set
        // is passed again to keep other kinds of rows out.
        return GetSDHrecsForDateRange(symbol, SDHTacs, d - 1, d, SelectFldNames);
    }
    return rec;
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestSecHistRecToDate(std::uint8_t Rectype, std::string_view Symbol,
                                                            TDateTime ADate, std::string_view SelectFldNames,
                                                            const TacSet& SDHTacs) {
    // Adding a day turns "before" into "on or before": for 45000 the search is for the latest row
    // before 45001.
    return GetLatestSecHistRecPriorToDate(Rectype, Symbol, ADate + 1, SelectFldNames, SDHTacs, "LatestPrior");
}

std::unique_ptr<TADOrec> TFsvOps::GetNextSecHistRecAfterDate(std::uint8_t Rectype, std::string_view Symbol,
                                                             TDateTime ADate, std::string_view SelectFldNames,
                                                             const TacSet& SDHTacs) {
    // ADate is passed unchanged, so a row on that day is not returned and the search begins after
    // it.
    return GetLatestSecHistRecPriorToDate(Rectype, Symbol, ADate, SelectFldNames, SDHTacs, "EarliestNext");
}

}  // namespace qv
