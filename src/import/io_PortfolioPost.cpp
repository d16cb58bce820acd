// What the import does to one client's or account's stored rows once they are written: the client's
// own tax rates folded into an equal class of the rep or named by their rates, a composite fee class
// turned into plain fee-rate rows, and a newly loaded portfolio tidied and valued.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "import/io_DatOps.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_AFRfields.h"
#include "schema/fsv_ATXfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

namespace portfoliopost_detail {

constexpr std::size_t kClassChars = 20;  // tax-rate and fee class names
constexpr char kAtxSelect[] =
    "ATX_Sequence,ATX_RepId,ATX_TaxRateClass,ATX_Date,ATX_SecType,ATX_OrdFedRate,ATX_OrdStateRate,"
    "ATX_STGainsRate,ATX_LTGainsHoldMons,ATX_LTGainsRate";
// The fee-rate columns a replacement row takes over from the row it replaces.
constexpr int kKeptFeeFields[] = {afrf::RepId,          afrf::FeeClass,          afrf::EffectiveDate,
                                  afrf::MinAmount,      afrf::FeeRate,           afrf::TaxRateOnFee,
                                  afrf::IncentiveRate,  afrf::IncentiveBase,     afrf::MinFee,
                                  afrf::ServiceCharge,  afrf::DownMktThreshhold, afrf::DownMktFeeRate,
                                  afrf::MinPercentage,  afrf::UseSecFactors,     afrf::SumMinFees,
                                  afrf::MonthEndValsOnly, afrf::UseMinPercentLayering};
constexpr std::int16_t kUseGroupValuesOfClass = 2;
// A portfolio's rows of every date: no upper bound short of the calendar's end.
constexpr int kBalanceProgressEvery = 200;
// Valuations are generated up to this many days after the last delivery or receipt.
constexpr double kDaysAfterLastTransfer = 31;

TFsvOps& FacadeOf(TFsvOps* ops) {
    if (!ops) throw Exception("The stored rows cannot be reworked: the work-record store has no facade.");
    return *ops;
}

std::string ClassText(TADOrec& rec) {
    return Utf8Truncate(Trim(rec.TFldValue(atxf::TaxRateClass).AsString()), kClassChars);
}

// The signatures of the rows the record set shows, in its order.
std::string ClassSignature(TADOrec& rec) {
    std::string sig;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) sig += TaxRateSignature(rec);
    return sig;
}

// The rates of the class's general row: the last one for every security type ("*").
std::string MainSignature(TADOrec& rec) {
    if (!rec.IsOnRecord()) return "None";
    for (rec.FsLast(); !rec.Bof(); rec.Prior())
        if (Trim(rec.TFldValue(atxf::SecType).AsString()) == "*") return TaxRateSignature(rec);
    return "None";
}

bool HasClass(const std::vector<std::string>& classes, const std::string& name) {
    return std::any_of(classes.begin(), classes.end(), [&](const std::string& c) { return SameText(c, name); });
}

// The rep's classes other than the client's own, each once, in order of first appearance.
std::vector<std::string> OtherClasses(TADOrec& repRows, const std::string& ownClass) {
    std::vector<std::string> classes;
    for (repRows.FsFirst(); !repRows.EoforEmpty(); repRows.Next()) {
        const std::string name = ClassText(repRows);
        if (!SameText(name, ownClass) && !HasClass(classes, name)) classes.push_back(name);
    }
    return classes;
}

// The first of the classes whose rows equal the client's, row by row; empty when none does.
std::string EqualClass(TADOrec& repRows, const std::vector<std::string>& classes, const std::string& ownSignature) {
    for (const std::string& name : classes) {
        const TPushedFilter only(repRows,
                                 BuildFieldCondition(atxf::kRecType, atxf::TaxRateClass, dated::kFilterEquals, name));
        if (ClassSignature(repRows) == ownSignature) return name;
    }
    return {};
}

// "F28S5ST28LT15@12" names the class "F28%S5%"; a name the rep has already gets "#" and a number.
std::string NameFromRates(const std::string& mainSignature, const std::vector<std::string>& classes) {
    std::string name = Utf8Truncate(mainSignature, kClassChars);
    if (const auto st = name.find("ST"); st != std::string::npos) name = name.substr(0, st) + "%";
    if (const auto s = name.find('S'); s != std::string::npos) name.insert(s, "%");
    if (!HasClass(classes, name)) return name;
    for (int n = 1;; ++n)
        if (std::string numbered = name + "#" + std::to_string(n); !HasClass(classes, numbered)) return numbered;
}

// Replaces each fee-rate row of method 0 by one of the method and layering asked for.
void ReplaceMethodZeroRates(TADOrec& rates, const TFeeClassWords& words) {
    std::vector<std::vector<std::pair<int, Variant>>> replacements;
    for (rates.FsFirst(); !rates.EoforEmpty();) {
        if (rates.TFldValue(afrf::FeeMethod).AsInteger() != 0) {
            rates.Next();
            continue;
        }
        auto& kept = replacements.emplace_back();
        for (const int fld : kKeptFeeFields)
            if (const Field* f = rates.FindField(FieldNameById(afrf::kRecType, fld)); f && !f->IsNull())
                kept.emplace_back(fld, f->AsVariant());
        rates.FsDelete();
    }
    for (const auto& kept : replacements) {
        rates.FsAppend();
        for (const auto& [fld, value] : kept) rates.SeTFld(fld, value);
        rates.SeTFld(afrf::FeeMethod, Variant(static_cast<int>(words.FeeMethod)));
        rates.SeTFld(afrf::FeeLayering, Variant(static_cast<int>(words.FeeLayering)));
        rates.SeTFld(afrf::UseGroupValues, Variant(static_cast<int>(kUseGroupValuesOfClass)));
        dated::PostOpenRow(rates);
    }
}

void SaveChanges(TADOrec& rec) {
    if (rec.HasPendingChanges()) rec.UpdateBatch();
}

// Trade dates lose their time of day and closing trades without a holding period get one; then the
// running balances are recomputed over the rows as written, so that they follow the days' new order.
void TidyTransactions(TFsvOps& ops, const std::string& acct) {
    auto trans = RecAs<TPTRrec>(ops.GetPTRRecsForDateRange(acct, "*", TacSet(), 0, kLastWholeDay, "*"));
    if (!trans || !trans->IsOnRecord()) return;
    ForEachRecRow(*trans, true, [&] {
        const TDateTime date = trans->TFldValue(ptrf::Date).AsDate();
        const TDateTime day = DateOf(date);
        if (day != date) trans->SeTFld(ptrf::Date, Variant::FromDate(day));
        if (!IsTacClosesLot(trans->TacVal(ptrf::TAC)) || !trans->TFld(ptrf::HoldPeriod).IsNull()) return;
        const TDateTime acquired = trans->TFldValue(ptrf::AuxDate).AsDate();
        if (acquired > 0) trans->SeTFld(ptrf::HoldPeriod, Variant(std::max(0, MonthsBetweenDates(acquired, day - 1))));
    });
    SaveChanges(*trans);

    StringList symbols;
    int count = 0;
    ForEachRecRow(*trans, true, [&] {
        const bool first = count == 0;
        trans->RecalcPTRBalances(&symbols, first, true, first, -1);
        if (++count % kBalanceProgressEvery == 0) ops.Progress(std::to_string(count));
    });
}

TDateTime EarliestTradeDay(TFsvOps& ops, const std::string& acct) {
    auto first = ops.GetEarliestNextPTRrec(acct, 0, "", TacSet(), false, "PTR_Date");
    if (!first || !first->IsOnRecord()) return 0;
    first->FsFirst();
    return DateOf(first->TFldValue(ptrf::Date).AsDate());
}

// Valuations before the first trade go, and positions of no valuation's day before the last one.
void DropOrphanValuations(TFsvOps& ops, const std::string& acct, TDateTime earliest) {
    auto vals = ops.GetPVLrecsForDateRange(acct, 0, kLastWholeDay, "*");
    if (!vals) return;
    vals->FsFirst();
    while (!vals->EoforEmpty() && DateOf(vals->TFldValue(pvlf::Date).AsDate()) < earliest) vals->FsDelete();
    SaveChanges(*vals);

    std::vector<TDateTime> days;
    for (vals->FsFirst(); !vals->EoforEmpty(); vals->Next())
        days.push_back(DateOf(vals->TFldValue(pvlf::Date).AsDate()));
    auto positions = ops.GetPPOrecsForDateRange(acct, "", 0, kLastWholeDay, "*");
    if (!positions) return;
    std::size_t at = 0;
    for (positions->FsFirst(); !positions->EoforEmpty();) {
        const TDateTime day = DateOf(positions->TFldValue(ppof::Date).AsDate());
        while (at < days.size() && days[at] < day) ++at;
        if (at < days.size() && day < days[at]) positions->FsDelete();
        else positions->Next();
    }
    SaveChanges(*positions);
}

// Marks a delivery and a receipt of one day whose amounts cancel; the day of the last of either.
TDateTime MarkTransferPairs(TFsvOps& ops, const std::string& acct) {
    const TacNum rcv = TacFromCode("RCV"), dlv = TacFromCode("DLV");
    auto moves = ops.GetPTRRecsForDateRange(acct, "*", TacSet{rcv, dlv}, 0, kLastWholeDay, "*");
    if (!moves || !moves->IsOnRecord()) return 0;
    TDateTime prevDay = 0, lastDay = 0;
    TacNum prevTac = 0;
    Currency prevAmount;
    Bookmark prev;
    for (moves->FsFirst(); !moves->EoforEmpty(); moves->Next()) {
        const TDateTime day = DateOf(moves->TFldValue(ptrf::Date).AsDate());
        const TacNum tac = moves->TacVal(ptrf::TAC);
        const Currency amount = moves->TFldValue(ptrf::Amount).AsCurrency();
        if (!prev.Empty() && day == prevDay && tac != prevTac && amount == -prevAmount) {
            moves->SeTFld(ptrf::IsinDLVRCVPair, Variant(true));
            const Bookmark here = moves->GetBookmark();
            moves->GotoBookmark(prev);
            moves->SeTFld(ptrf::IsinDLVRCVPair, Variant(true));
            moves->GotoBookmark(here);
        }
        prev = moves->GetBookmark();
        prevDay = lastDay = day;
        prevTac = tac;
        prevAmount = amount;
    }
    SaveChanges(*moves);
    return lastDay;
}

// The last day of the period a day falls in; weeks run Monday to Sunday.
TDateTime PeriodEnd(TDateTime day, TDLPeriodType freq, bool Converted) {
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    const auto monthEnd = [y](int month) { return EncodeDate(y, month, DaysInAMonth(y, month)); };
    const int quarterEndMonth = (m + 2) / 3 * 3;
    switch (freq) {
        case TDLPeriodType::dlpWeekly: return IncDay(day, 7 - DayOfTheWeek(day));
        case TDLPeriodType::dlpMonthly: return monthEnd(Converted && y >= 2000 ? quarterEndMonth : m);
        case TDLPeriodType::dlpQuarterly: return monthEnd(quarterEndMonth);
        case TDLPeriodType::dlpAnnual: return monthEnd(12);
        default: return day;
    }
}

// The period ends from the first trade on, up to today and to shortly after the last transfer.
StringList ValuationDates(TDateTime earliest, TDateTime lastTransfer, TDLPeriodType freq, bool Converted) {
    StringList dates;
    const TDateTime today = Date();
    for (TDateTime day = DateOf(earliest); day > 0 && day <= today;) {
        const TDateTime end = PeriodEnd(day, freq, Converted);
        if (end > today || end > lastTransfer + kDaysAfterLastTransfer) break;
        dates.Add(DateToSerialStr(end));
        day = end + 1;
    }
    return dates;
}

}  // namespace portfoliopost_detail

std::string TaxRateSignature(TADOrec& ATXrecs) {
    if (!ATXrecs.IsOnRecord() || ATXrecs.Eof()) return "None";
    const auto whole = [&](int fld) {
        return std::to_string(static_cast<long long>(RoundHalfEven(ATXrecs.TFldValue(fld).AsDouble())));
    };
    return "F" + whole(atxf::OrdFedRate) + "S" + whole(atxf::OrdStateRate) + "ST" + whole(atxf::STGainsRate) + "LT" +
           whole(atxf::LTGainsRate) + "@" + std::to_string(ATXrecs.TFldValue(atxf::LTGainsHoldMons).AsInteger());
}

TFeeClassWords ParseFeeClassName(std::string_view FeeClass) {
    static constexpr std::pair<const char*, std::int16_t> kMethods[] = {
        {"begvaladj", 5}, {"endvaladj", 6}, {"nofee", 0}, {"avgval", 1},
        {"begval", 2},    {"endval", 3},    {"advfee", 4}, {"advadj", 7}};
    const std::string name = LowerCase(FeeClass);
    TFeeClassWords words;
    for (const auto& [word, method] : kMethods)
        if (name.find(word) != std::string::npos) {
            words.FeeMethod = method;
            break;
        }
    if (name.find("flat") != std::string::npos) words.FeeLayering = 0;
    else if (name.find("layrd") != std::string::npos) words.FeeLayering = 1;
    return words;
}

void TImportDatOps::ConsolidateATXrecords(std::string_view ObjTaxId, std::string_view UserRepId,
                                          std::string_view DefTaxRateClass) {
    using namespace portfoliopost_detail;
    TFsvOps& ops = FacadeOf(FsvOps);
    const std::string taxId = Utf8Truncate(Trim(ObjTaxId), kClassChars);
    // Without a tax id the query would take the rates of the class "*": no client's own.
    if (taxId.empty()) return;
    std::string giveClass = Utf8Truncate(Trim(DefTaxRateClass), kClassChars);

    auto own = ops.GetATXrecsForRepId(UserRepId, taxId, 0, kAtxSelect);
    if (own && own->IsOnRecord()) {
        const std::string mainSignature = MainSignature(*own);
        const std::string ownSignature = ClassSignature(*own);
        auto repRows =
            ops.GetADOrecsForStrgFldAndDateRange(atxf::kRecType, atxf::RepId, UserRepId, 0, 0, 0, kAtxSelect);
        const std::vector<std::string> classes = OtherClasses(*repRows, taxId);
        if (std::string equal = EqualClass(*repRows, classes, ownSignature); !equal.empty()) {
            giveClass = std::move(equal);
            rowset::DeleteEveryRow(*own);
        } else if (SameText(giveClass, taxId)) {
            giveClass = NameFromRates(mainSignature, classes);
            rowset::SetEveryRow(*own, atxf::TaxRateClass, Variant(giveClass));
            SaveChanges(*own);
        }
    }

    auto client = ops.GetCDTrec(taxId, "CDT_TaxIdentifier,CDT_TaxRateClass");
    if (!client || !client->IsOnRecord()) return;
    client->FsFirst();
    client->SeTFld(cdtf::TaxRateClass, Variant(giveClass));
    SaveChanges(*client);
}

void TImportDatOps::ExpandAFRrecsForAcct(std::string_view AcctNum) {
    using namespace portfoliopost_detail;
    TFsvOps& ops = FacadeOf(FsvOps);
    auto account = ops.GetADTrec(AcctNum, "ADT_ClientAccountNumber,ADT_FeeClass");
    if (!account || !account->IsOnRecord()) return;
    account->FsFirst();
    const std::string feeClass = Utf8Truncate(Trim(account->TFldValue(adtf::FeeClass).AsString()), kClassChars);
    if (feeClass.empty()) return;
    const TFeeClassWords words = ParseFeeClassName(feeClass);
    auto own = ops.GetADOrecsForStrgFldAndDateRange(afrf::kRecType, afrf::FeeClass, feeClass, 0, 0, 0, "*");
    if (own && own->IsOnRecord()) return;
    const std::size_t plus = feeClass.find('+');
    if (plus == std::string::npos) return;
    const std::string base = Trim(feeClass.substr(0, plus));
    if (base.empty()) return;

    if (words.FeeMethod >= 1) {
        auto rates = ops.GetADOrecsForStrgFldAndDateRange(afrf::kRecType, afrf::FeeClass, base, 0, 0, 0, "*");
        if (rates && rates->IsOnRecord()) {
            ReplaceMethodZeroRates(*rates, words);
            SaveChanges(*rates);
        }
    }
    account->SeTFld(adtf::FeeClass, Variant(base));
    SaveChanges(*account);
}

void TImportDatOps::PostProcessPortfolio(std::string_view ADTAcctNum, TDLPeriodType GenPVLfreq, bool Converted) {
    using namespace portfoliopost_detail;
    TFsvOps& ops = FacadeOf(FsvOps);
    const std::string acct = Utf8Truncate(Trim(ADTAcctNum), AcctNumStr::MaxChars);
    // A blank number would select the rows of every account.
    if (acct.empty()) return;
    ops.Progress("Post-processing portfolio for " + acct);
    TidyTransactions(ops, acct);
    const TDateTime earliest = EarliestTradeDay(ops, acct);
    DropOrphanValuations(ops, acct, earliest);
    const TDateTime lastTransfer = MarkTransferPairs(ops, acct);

    if (GenPVLfreq != TDLPeriodType::dlpNone) {
        ops.Progress("Generating Valuations " + std::to_string(static_cast<int>(GenPVLfreq)));
        StringList dates = ValuationDates(earliest, lastTransfer, GenPVLfreq, Converted);
        StringList accts;
        accts.Add(acct);
        if (TPFXcalcs* engine = ops.PFXcalcs())
            engine->AddOrRecalcPVLrecsForDates(accts, dates, false, TDnloadType::DontDnload, true, false, false,
                                               TRecomputeTaxes::tc_NoTaxCalc, false, 0, TMultiValDates::mvd_SingleDate,
                                               false);
    }
    ops.Progress("Post-processing Done");
}

}  // namespace qv
