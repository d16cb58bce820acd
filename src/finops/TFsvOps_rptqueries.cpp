// Record queries for the reports and the fee billing: the options on an underlying, account and
// security notes, allocation rows with their refresh from the security list and prices, fee-rate rows
// in force, and the two answers built on them (an account's investment style for a period, whether
// its fees are accrued).
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

using dated::Fld;

// GetAALrecs cuts the account's style to this length before comparing it with AAL_InvestmentStyle.
constexpr std::size_t kRqStyleChars = 20;

// Field ids looked up by column name when the struct is built. A new query column needs its id
// here, under the record type that owns it, since Fld takes the type and the name together.
struct RqFields {
    int AdtInvestmentStyle = Fld(rt::ADT, "ADT_InvestmentStyle");
    int AdtFeeClass = Fld(rt::ADT, "ADT_FeeClass");
    int SlfAssetSymbol = Fld(rt::SLF, "SLF_AssetSymbol");
    int SlfSecType = Fld(rt::SLF, "SLF_SecType");
    int SlfGroup = Fld(rt::SLF, "SLF_Group");
    int SlfSecClass = Fld(rt::SLF, "SLF_SecClass");
    int SlfSecStyle = Fld(rt::SLF, "SLF_SecStyle");
    int SlfCurrency = Fld(rt::SLF, "SLF_Currency");
    int SlfDownLoadType = Fld(rt::SLF, "SLF_DownLoadType");
    int AntAccount = Fld(rt::ANT, "ANT_ClientAccountNumber");
    int AntSymbol = Fld(rt::ANT, "ANT_Symbol");
    int AntSubject = Fld(rt::ANT, "ANT_Subject");
    int AntCreateDate = Fld(rt::ANT, "ANT_CreateDate");
    int AntNoteType = Fld(rt::ANT, "ANT_NoteType");
    int SnhSymbol = Fld(rt::SNH, "SNH_Symbol");
    int SnhDate = Fld(rt::SNH, "SNH_Date");
    int SnhNoteType = Fld(rt::SNH, "SNH_NoteType");
    int AalRepId = Fld(rt::AAL, "AAL_RepId");
    int AalDate = Fld(rt::AAL, "AAL_AllocationDate");
    int AalStyle = Fld(rt::AAL, "AAL_InvestmentStyle");
    int AalSymbol = Fld(rt::AAL, "AAL_Symbol");
    int AalSecType = Fld(rt::AAL, "AAL_SecType");
    int AalSecGroup = Fld(rt::AAL, "AAL_SecGroup");
    int AalSecClass = Fld(rt::AAL, "AAL_SecClass");
    int AalSecStyle = Fld(rt::AAL, "AAL_SecStyle");
    int AalSecCurrency = Fld(rt::AAL, "AAL_SecCurrency");
    int AalPrice = Fld(rt::AAL, "AAL_AllocationPrice");
    int AalTemp = Fld(rt::AAL, "AAL_TempRecord");
    int AfrRepId = Fld(rt::AFR, "AFR_RepId");
    int AfrFeeClass = Fld(rt::AFR, "AFR_FeeClass");
    int AfrEffectiveDate = Fld(rt::AFR, "AFR_EffectiveDate");
    int AfrAccruedFees = Fld(rt::AFR, "AFR_AccruedFees");
};
// The function-local static is built on the first call and shared after that, so the name look-ups
// run once and not at program start.
const RqFields& Rq() {
    static const RqFields f;
    return f;
}

// The note date conditions: with latestOnly the notes of the latest day on or before EndDate, else
// those after StartDate up to and including EndDate. Zero dates are day 2.
void RqAddNoteDates(TFsvWhere& where, int dateFld, TDateTime startDate, TDateTime endDate, bool latestOnly) {
    // Dates count in days and both branches compare with EndDate + 1, so a note stamped at any
    // hour of EndDate still counts. EndDate 5 March gives "before 6 March".
    startDate = dated::DayTwoIfZero(startDate);
    endDate = dated::DayTwoIfZero(endDate);
    // StartDate plays no part in this branch. In the other one a note dated exactly StartDate is
    // left out, so periods that follow each other don't share a note.
    if (latestOnly) {
        where.AddDate(dateFld, "LatestPrior", endDate + 1);
    } else {
        where.AddDate(dateFld, ">", startDate);
        where.AddDate(dateFld, "<", endDate + 1);
    }
}

// Zero or a negative type adds no condition, so notes of every type come back.
void RqAddNoteType(TFsvWhere& where, int typeFld, std::int32_t noteType) {
    if (noteType > 0) where.Add(typeFld, "=", std::to_string(noteType));
}

// The select list carrying the columns given; an empty one selects just those.
std::string RqSelectWith(std::string_view select, std::initializer_list<std::string_view> columns) {
    // A blank select list is joined here instead: AFR_RepId and AFR_EffectiveDate give
    // "AFR_RepId,AFR_EffectiveDate".
    if (!Trim(select).empty()) return dated::SelectWith(select, columns);
    std::string out;
    for (std::string_view c : columns) out += (out.empty() ? "" : ",") + std::string(c);
    return out;
}

// The date of the rows in force on Day (the where-list's other items hold), 0 when none. A choice with
// nothing before Day + 1 comes back with the rows of that very day, which are not in force yet.
TDateTime RqDateInForce(TFsvOpsIntf* ops, TFsvWhere& where, int dateFld, TDateTime day) {
    where.AddDate(dateFld, "LatestPrior", day + 1);
    // A probe that reads just the date column. Its condition goes into the caller's own list and
    // is dropped again by field right after, so callers add their own date range on this field
    // after this call, not before.
    auto inForce = where.Open(ops, TRecClass::ADOrec, FieldNameById(where.RecType(), dateFld));
    where.Drop(dateFld);
    // Day + 1 is the open upper limit again: a row dated Day itself is in force, one dated the
    // next day gives 0.
    return FoundBefore(inForce.get(), dateFld, day + 1) ? inForce->TFldValue(dateFld).AsDate() : 0;
}

// Turns the stored number into the enumeration. NULL counts as 0, and a number below 0 or above
// DontDLorFetch falls back to DnloadIfNeeded, so the cast below never produces a value outside the
// range.
TDnloadType RqDnloadPolicy(const Variant& stored) {
    const std::int32_t v = stored.IsEmptyOrNull() ? 0 : stored.AsInteger();
    if (v < 0 || v > static_cast<std::int32_t>(TDnloadType::DontDLorFetch)) return TDnloadType::DnloadIfNeeded;
    return static_cast<TDnloadType>(v);
}

// A security record without the column yields an empty string, which the refresh then writes into
// the allocation row like any other value.
Variant RqSlfValue(TADOrec& slf, int fld) { return slf.TFindField(fld) ? slf.TFldValue(fld) : Variant(std::string()); }

}  // namespace

// The underlying's own row is found only if its SLF_AssetSymbol names itself. An empty result is a
// record set without rows, not a null pointer, and the caller owns it.
std::unique_ptr<TADOrec> TFsvOps::GetSLFrecsForAssetSymbol(std::string_view AssetSymbol,
                                                           std::string_view SelectFldNames) {
    TFsvWhere where(rt::SLF);
    dated::AddUnlessAny(where, Rq().SlfAssetSymbol, dated::Cut(AssetSymbol, dated::kSymbolChars));
    return where.Open(this, TRecClass::SLFrec, SelectFldNames);
}

// Account, symbol and subject each narrow the result only when they name a value; an empty one or
// "*" adds no condition. The account number is cut to its length first, while symbol and subject
// go in as given. For style notes the symbol column holds the style, which
// GetAcctInvestStyleForDate relies on.
std::unique_ptr<TADOrec> TFsvOps::GetANTrecs(std::string_view AcctNumber, std::string_view Symbol,
                                             std::string_view Subject, TDateTime StartDate, TDateTime EndDate,
                                             std::int32_t NoteType, std::string_view SelectFldNames, bool LatestOnly) {
    const RqFields& f = Rq();
    TFsvWhere where(rt::ANT);
    dated::AddUnlessAny(where, f.AntAccount, dated::Cut(AcctNumber, dated::kAcctNumChars));
    dated::AddUnlessAny(where, f.AntSymbol, std::string(Symbol));
    dated::AddUnlessAny(where, f.AntSubject, std::string(Subject));
    RqAddNoteDates(where, f.AntCreateDate, StartDate, EndDate, LatestOnly);
    RqAddNoteType(where, f.AntNoteType, NoteType);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// The same date and type rules as GetANTrecs, with the security symbol as the only other
// condition. An empty symbol returns the notes of every security.
std::unique_ptr<TADOrec> TFsvOps::GetSNHrecs(std::string_view Symbol, TDateTime StartDate, TDateTime EndDate,
                                             std::int32_t NoteType, std::string_view SelectFldNames,
                                             bool LatestOnly) {
    const RqFields& f = Rq();
    TFsvWhere where(rt::SNH);
    dated::AddUnlessAny(where, f.SnhSymbol, dated::Cut(Symbol, dated::kSymbolChars));
    RqAddNoteDates(where, f.SnhDate, StartDate, EndDate, LatestOnly);
    RqAddNoteType(where, f.SnhNoteType, NoteType);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// Allocations are kept per investment style, not per account, so the account number serves twice:
// it gives the style to select by and, once the rows are read, the rep id whose rows are
// preferred.
std::unique_ptr<TADOrec> TFsvOps::GetAALrecs(std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate,
                                             TDateTime ToDate, std::string_view SelectFldNames, bool UpdateSLFstuff,
                                             bool UseNowDateIfEmpty) {
    const RqFields& f = Rq();
    // The cast narrows the field id to eight bits, so the ids passed to GetADTData have to stay
    // below 256.
    const std::string style = dated::Cut(
        GetADTData(AcctNum, static_cast<std::uint8_t>(f.AdtInvestmentStyle)).AsString(), kRqStyleChars);
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    // Tested after the cut, on the same text that would go into the condition.
    const bool anySymbol = IsAnyValue(symbol);

    // The style condition goes in unconditionally and before the probe below, so the date in force
    // is that of this style and not of the whole table.
    TFsvWhere where(rt::AAL);
    where.AddTyped(f.AalStyle, ftString, "=", style);
    if (!anySymbol) where.AddTyped(f.AalSymbol, ftString, "=", symbol);
    // Only a request for all symbols is moved to the date in force. With allocations of 15 January
    // and 1 April, FromDate 1 May becomes 1 April. When nothing is in force and UseNowDateIfEmpty
    // is set, FromDate stays and the ToDate passed in is overwritten with today. With a named
    // symbol the dates are used as given.
    if (anySymbol && FromDate > 0) {
        // The allocation in force at FromDate, of any rep id, starts the period.
        if (const TDateTime inForce = RqDateInForce(this, where, f.AalDate, FromDate); inForce > 0)
            FromDate = inForce;
        else if (UseNowDateIfEmpty)
            ToDate = dated::Today();
    }
    if (FromDate > 0) where.AddDate(f.AalDate, ">=", FromDate);
    // Runs after FromDate may have moved: 1 May with no ToDate becomes 1 April to 1 April, the
    // rows of that one day. If both dates are zero, neither date condition is added.
    if (ToDate == 0) ToDate = FromDate;
    if (ToDate > 0) where.AddDate(f.AalDate, "<", ToDate + 1);

    // The refresh reads and writes many columns, so it takes whole rows and ignores
    // SelectFldNames. Otherwise AAL_RepId is added, because the rep preference below needs it.
    const std::string select = UpdateSLFstuff ? std::string("*") : RqSelectWith(SelectFldNames, {"AAL_RepId"});
    auto rec = where.Open(this, TRecClass::ADOrec, select);
    if (anySymbol) rec->FsFirst();
    // Rows of the account's own rep id win; if there are none, the rows of every rep id stay.
    dated::PreferRepRows(*rec, rt::AAL, f.AalRepId, GetRepIdFromAccountNum(AcctNum));
    // The refresh comes after the rep preference and is skipped when no row is left.
    if (UpdateSLFstuff && rec->IsOnRecord()) SyncronizeAALrecsForSLFdata(*rec);
    return rec;
}

// Rewrites the caller's record set in place, row by row: security data from the security list,
// then today's date and price. The sort it clears is not put back, and the cursor ends on the
// first row.
void TFsvOps::SyncronizeAALrecsForSLFdata(TADOrec& AALrecs) {
    const RqFields& f = Rq();
    Progress(" SyncronizeAALrecsForSLFdata..");
    // The refresh moves allocation dates: a sorted set would reorder under the walk.
    AALrecs.SetSort("");
    const TDateTime today = dated::Today();
    // Without a symbol there is no security to look up; the sort has been cleared by then all the
    // same.
    if (!AALrecs.TFindField(f.AalSymbol)) return;
    const bool hasTemp = AALrecs.TFindField(f.AalTemp);
    // Date and price are refreshed as a pair or not at all, so a set that lacks either column
    // still gets its security data.
    const bool hasDateAndPrice = AALrecs.TFindField(f.AalDate) && AALrecs.TFindField(f.AalPrice);
    // The previous business day's close still serves: on a Monday the window reaches back to Friday.
    const std::uint16_t staleWindow =
        static_cast<std::uint16_t>(std::max(1.0, std::floor(today) - PrevBusinessDay(today - 1)));
    struct RqCopy {
        int aal, slf;
    };
    // Each pair names the allocation field to write and the security field to read. The array size
    // is written out, so a further pair needs the 5 raised; the values array below follows by
    // itself.
    const std::array<RqCopy, 5> copies{{{f.AalSecType, f.SlfSecType},
                                        {f.AalSecGroup, f.SlfGroup},
                                        {f.AalSecClass, f.SlfSecClass},
                                        {f.AalSecStyle, f.SlfSecStyle},
                                        {f.AalSecCurrency, f.SlfCurrency}}};

    for (AALrecs.FsFirst(); !AALrecs.EoforEmpty(); AALrecs.Next()) {
        if (hasTemp && AALrecs.TFldValue(f.AalTemp).AsBoolean()) continue;
        const std::string symbol = AALrecs.TFldValue(f.AalSymbol).AsString();
        // A plain pointer to a row the engine keeps, so it is not freed here. It can be null or
        // off a record, and the allocation then keeps its old date and price too.
        TADOrec* slf = GetRelevantSLFrec(symbol, false);
        if (!slf || !slf->IsOnRecord()) continue;
        // The engine's cached row may be replaced by the price look-up: take what is needed first.
        std::array<Variant, std::tuple_size_v<decltype(copies)>> values;
        for (std::size_t i = 0; i < copies.size(); ++i) values[i] = RqSlfValue(*slf, copies[i].slf);
        const std::string currency = Trim(RqSlfValue(*slf, f.SlfCurrency).AsString());
        TDnloadType dnload = slf->TFindField(f.SlfDownLoadType) ? RqDnloadPolicy(slf->TFldValue(f.SlfDownLoadType))
                                                                 : TDnloadType::DnloadIfNeeded;

        // The row stays in edit mode across the price look-ups until FsPost, so every path below
        // has to reach the post.
        AALrecs.FsEdit();
        for (std::size_t i = 0; i < copies.size(); ++i)
            if (AALrecs.TFindField(copies[i].aal)) AALrecs.SeTFld(copies[i].aal, values[i]);
        if (hasDateAndPrice) {
            // The date moves to today even when no price is found below; the row then shows
            // today's date with its earlier price.
            AALrecs.SeTFld(f.AalDate, Variant::FromDate(today));
            // Cash is worth 1 per unit and needs no look-up, whatever price the row held before.
            if (IsCashSymbol(symbol, currency, "")) {
                AALrecs.SeTFld(f.AalPrice, Variant(1.0));
            } else {
                const Variant prior = AALrecs.TFldValue(f.AalPrice);
                std::string source;
                // Filled in by the look-up. Left at 0 it means no price was found, which rules out
                // both the second try and the write below.
                TDateTime priceDate = 0;
                bool intraday = false;
                // Example: a zero close on Friday comes back as price 0 with Friday as priceDate,
                // so the second call asks for Thursday.
                double price = GetPHMktPrice(today, symbol, prior, true, source, priceDate, dnload, intraday,
                                             staleWindow, false, "");
                // A zero price of a day: the close before it. Without a price date there is nothing earlier.
                if (price == 0 && priceDate > 0)
                    price = GetPHMktPrice(std::floor(priceDate) - 1, symbol, prior, true, source, priceDate, dnload,
                                          intraday, staleWindow, false, "");
                // A zero price or one without a date never replaces the stored one.
                if (price > 0 && priceDate > 0) AALrecs.SeTFld(f.AalPrice, Variant(price));
            }
        }
        AALrecs.FsPost();
    }
    // GetAALrecs hands the set on as it stands, so the walk must not leave the cursor past the
    // end.
    AALrecs.FsFirst();
}

// Returns a null pointer for a blank fee class but an empty record set when the class has no rows
// in the period, so callers have to test for both.
std::unique_ptr<TADOrec> TFsvOps::GetAFRrecsForFeeClass(std::string_view FeeClass, std::string_view RepId,
                                                        TDateTime FromDate, TDateTime ToDate,
                                                        std::string_view SelectFldNames) {
    const RqFields& f = Rq();
    const std::string feeClass(FeeClass);
    if (Trim(feeClass).empty()) return nullptr;
    if (ToDate == 0) ToDate = FromDate;

    TFsvWhere where(rt::AFR);
    where.AddTyped(f.AfrFeeClass, ftString, "=", feeClass);
    // The rates in force at ToDate end the period.
    if (const TDateTime inForce = RqDateInForce(this, where, f.AfrEffectiveDate, ToDate); inForce > 0)
        ToDate = inForce;
    // The period is widened to the day before the rate in force when FromDate is missing or not
    // earlier. For 10 May to 10 May with a rate of 1 April, ToDate becomes 1 April and FromDate 31
    // March, so a rate dated 31 March comes back as well. An earlier FromDate, such as 2 January,
    // is kept.
    if (FromDate == 0 || !(FromDate < ToDate)) FromDate = ToDate - 1;
    if (FromDate > 0) where.AddDate(f.AfrEffectiveDate, ">=", FromDate);
    if (ToDate > 0) where.AddDate(f.AfrEffectiveDate, "<", ToDate + 1);

    // A star already brings every column, so the list is passed on unchanged.
    const bool all = SelectFldNames.find('*') != std::string_view::npos;
    const std::string select =
        all ? std::string(SelectFldNames) : RqSelectWith(SelectFldNames, {"AFR_RepId", "AFR_EffectiveDate"});
    auto rec = where.Open(this, TRecClass::ADOrec, select);
    const std::string repId = dated::Cut(RepId, dated::kRepIdChars);
    // Without a rep id the rows of all rep ids stay in the set.
    if (!repId.empty()) dated::PreferRepRows(*rec, rt::AFR, f.AfrRepId, repId);
    rec->FsFirst();
    return rec;
}

// An account without a fee class also gives a null pointer, through the blank test in
// GetAFRrecsForFeeClass.
std::unique_ptr<TADOrec> TFsvOps::GetAFRrecsForAcctNum(std::string_view AcctNum, TDateTime FromDate,
                                                       TDateTime ToDate, std::string_view SelectFldNames) {
    const std::string acct = Trim(dated::Cut(AcctNum, dated::kAcctNumChars));
    if (acct.empty()) return nullptr;
    const std::string feeClass = GetADTData(acct, static_cast<std::uint8_t>(Rq().AdtFeeClass)).AsString();
    return GetAFRrecsForFeeClass(feeClass, GetRepIdFromAccountNum(acct), FromDate, ToDate, SelectFldNames);
}

std::string TFsvOps::GetAcctInvestStyleForDate(std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate) {
    const RqFields& f = Rq();
    std::string style = GetADTData(AcctNum, static_cast<std::uint8_t>(f.AdtInvestmentStyle)).AsString();
    // A period that is over may have had another style: the style notes of the period say which.
    if (std::floor(ToDate) < dated::Today()) {
        constexpr std::int32_t kStyleNote = 3;
        // The range form is used, not LatestOnly, so a style note from on or before FromDate
        // doesn't count.
        auto notes = GetANTrecs(AcctNum, "", "", FromDate, ToDate, kStyleNote, "ANT_CreateDate,ANT_Symbol", false);
        // The last row of the set decides. With no note in the period the cursor is on no record
        // and the account's present style stands.
        notes->FsLast();
        if (notes->IsOnRecord()) style = notes->TFldValue(f.AntSymbol).AsString();
    }
    return style;
}

bool TFsvOps::IsAccruedFeeAcct(std::string_view AcctNum, std::string_view FeeClass) {
    const RqFields& f = Rq();
    const TDateTime today = dated::Today();
    // The effective date read in the loop is not asked for here: GetAFRrecsForFeeClass adds it to
    // the list.
    constexpr std::string_view kSelect = "AFR_AccruedFees";
    // A fee class passed in wins over the account's own; the account then supplies just the rep
    // id.
    auto rates = !Trim(FeeClass).empty()
                     ? GetAFRrecsForFeeClass(FeeClass, GetRepIdFromAccountNum(AcctNum), today, today, kSelect)
                     : GetAFRrecsForAcctNum(AcctNum, today, today, kSelect);
    if (!rates || !rates->IsOnRecord() || !rates->TFindField(f.AfrAccruedFees)) return false;
    // The rows start the day before the rate in force: the latest effective date is today's rate. A NULL
    // flag reads False.
    bool accrued = false;
    // Lower than any effective date, so the first row is taken even if its date reads 0.
    TDateTime latest = -1;
    for (rates->FsFirst(); !rates->EoforEmpty(); rates->Next()) {
        const TDateTime effective = std::floor(rates->TFldValue(f.AfrEffectiveDate).AsDate());
        // Keeps the result independent of row order. Rows of the same date, as when several rep
        // ids are left in, are settled by the first one met.
        if (effective <= latest) continue;
        latest = effective;
        accrued = rates->TFldValue(f.AfrAccruedFees).AsBoolean();
    }
    return accrued;
}

}  // namespace qv
