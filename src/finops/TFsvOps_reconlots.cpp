// Reconciliation of the program's open lots and lot closings against the custodian's open-lot and
// realized-gain rows, and the clearing of stale rows around an import.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace {

// No lot number compares equal to this.
constexpr double kRlotNoLot = -1.0e18;

TDateTime RlotDay(TDateTime d) { return std::floor(d); }

// The size of a quantity difference to the ninth decimal: quantities are decimal numbers, and a
// difference at a limit (100 against 100.1) must not fall just below it in binary.
double RlotSize(double x) { return std::round(std::abs(x) * 1e9) / 1e9; }

std::string RlotKey(std::string_view text) { return UpperCase(Trim(text)); }

// The accounts of an account-date list in the order they first appear, each with its whole-day
// serials. Entries without "=" or without an account are skipped.
struct RlotAcctDays {
    std::string Acct;
    std::set<long long> Days;
};
std::vector<RlotAcctDays> RlotAccounts(const StringList& list) {
    std::vector<RlotAcctDays> out;
    std::map<std::string, std::size_t> at;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string entry = list[i];
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        const std::string acct = Utf8Truncate(Trim(std::string_view(entry).substr(0, eq)), dated::kAcctNumChars);
        if (acct.empty()) continue;
        const auto day = static_cast<long long>(StrToIntDefAsFloat(Trim(std::string_view(entry).substr(eq + 1)), 0));
        auto [it, added] = at.try_emplace(RlotKey(acct), out.size());
        if (added) out.push_back({acct, {}});
        out[it->second].Days.insert(day);
    }
    return out;
}

// A comma list of the columns of the field ids after the table's sequence and key columns (rows are
// deleted by key); ids 0 are left out.
std::string RlotSelect(std::uint8_t rectype, std::initializer_list<int> ids) {
    std::vector<std::string> names;
    if (const std::string_view seq = SequenceFieldName(rectype); !seq.empty()) names.emplace_back(seq);
    for (auto id : PrimaryKeyFieldList(rectype)) names.emplace_back(FieldNameById(rectype, id));
    for (int id : ids)
        if (id > 0) names.emplace_back(FieldNameById(rectype, id));
    std::string out;
    std::set<std::string> seen;
    for (const std::string& name : names) {
        if (name.empty() || !seen.insert(UpperCase(name)).second) continue;
        out += (out.empty() ? "" : ",") + name;
    }
    return out;
}

// The rows of Rtype whose column AcctFldId equals Value, on the first.
std::unique_ptr<TADOrec> RlotRecsForAcctNum(TFsvOps& ops, std::uint8_t Rtype, std::string_view Value, int AcctFldId,
                                           std::string_view SelectFldNames) {
    TFsvWhere where(Rtype);
    where.Add(AcctFldId, "=", std::string(Value));
    auto rec = where.Open(&ops, TRecClass::ADOrec, SelectFldNames);
    rec->FsFirst();
    return rec;
}

// ---- open lots

struct RlotPositionFigures {
    std::string Symbol;
    std::string Acct;    // PPO_ClientAccountNumber
    double Value = 0;    // F: price x price factor x exchange rate
    Currency Accrued;    // A
    double Quantity = 0;  // Q
};

// Where the open lots of a run go for new rows.
struct RlotNewRowKeys {
    std::string UserId;
    std::string CustodianId = "x";
    std::string CustodAcctNum = "x";
    TDateTime DataDate = 0;
};

bool RlotIsAverageCostLot(const TOpenLot& lot) { return lot.OPLot >= -9 && lot.OPLot <= -4; }

// Whether the current custodian row qualifies for the lot in a pass (1..4).
bool RlotQualifies(TADOrec& lots, int pass, const TOpenLot& lot, Currency cost, int symbolRows) {
    static const TacNum rcv = TacFromCode("RCV");
    const double openQty = lots.TFldValue(colf::OpenQuantity).AsDouble();
    const TDateTime purchDay = RlotDay(lots.TFldValue(colf::PurchDate).AsDate());
    const TDateTime lotDay = RlotDay(lot.Date);
    const bool sameQty = RlotSize(openQty - lot.LotQty) < 0.001;
    switch (pass) {
        case 1: return sameQty && (purchDay == lotDay || (lot.OPTAC == rcv && symbolRows == 1));
        case 2: return sameQty && std::abs(purchDay - lotDay) <= 7;
        case 3: {
            const double gathered = lots.TFldValue(colf::PFQuantity).AsDouble() + lot.LotQty;
            return RlotSize(openQty - gathered) <= 0.001 && purchDay == lotDay;
        }
        default: {
            const Currency amort = lots.TFldValue(colf::AmortCost).AsCurrency();
            const Currency cent = Currency::FromRaw(100);
            return sameQty && ((amort - cost).Abs() <= cent || (amort - (cost - lot.WashCostAdj)).Abs() <= cent);
        }
    }
}

// Puts the symbol's custodian row of the lot current: true when a pass found one, else the last row
// is current (the set may be empty).
bool RlotFindLotRow(TADOrec& lots, const TOpenLot& lot, Currency cost) {
    if (RlotSize(lot.LotQty) > 1e-4) {
        const int symbolRows = lots.RecordCount();
        for (int pass = 1; pass <= 4; ++pass)
            for (lots.FsFirst(); !lots.EoforEmpty(); lots.Next())
                if (RlotQualifies(lots, pass, lot, cost, symbolRows)) return true;
    }
    lots.FsLast();
    return false;
}

// Matches the open lots of one position to the custodian rows the set shows (the position's symbol
// on the data date) and fills their portfolio columns; unmatched lots get rows of their own.
void RlotMatchLots(TADOrec& lots, const TOpenLots& openLots, const RlotPositionFigures& pos, double avgCost,
                   double amortPerShare, const RlotNewRowKeys& keys) {
    const Currency tenthOfCent = Currency::FromRaw(10);
    for (const auto& item : openLots) {
        if (!item) continue;
        const TOpenLot& lot = *item;
        const bool average = RlotIsAverageCostLot(lot);
        // An average-cost lot with no shares left may still carry cost.
        if (RlotSize(lot.LotQty) < 1e-6 && !(average && lot.LotCost.Abs() > tenthOfCent)) continue;
        Currency cost, unamortized;
        if (average) {
            cost = Currency::FromDouble(RoundVariantTo(avgCost * lot.LotQty, 2));
            unamortized = Currency::FromDouble(RoundVariantTo((avgCost + amortPerShare) * lot.LotQty, 2));
        } else {
            cost = lot.LotCost;
            unamortized = Currency::FromDouble(RoundVariantTo(amortPerShare * lot.LotQty, 2)) + lot.LotCost;
        }

        const bool found = RlotFindLotRow(lots, lot, cost);
        const double heldSoFar = lots.IsOnRecord() ? lots.TFldValue(colf::PFQuantity).AsDouble() : 0.0;
        if (RlotSize(heldSoFar + lot.LotQty) <= 1e-5) continue;

        if (found) {
            lots.FsEdit();
        } else {
            lots.FsAppend();
            lots.SeTFld(colf::RepId, Variant(keys.UserId));
            lots.SeTFld(colf::CustodianId, Variant(keys.CustodianId));
            lots.SeTFld(colf::CustodAcctNum, Variant(keys.CustodAcctNum.empty() ? pos.Acct : keys.CustodAcctNum));
            lots.SeTFld(colf::AsOfDate, Variant::FromDate(keys.DataDate));
            lots.SeTFld(colf::PfAcctNumber, Variant(pos.Acct));
            lots.SeTFld(colf::Symbol, Variant(pos.Symbol));
            lots.SeTFld(colf::OpenQuantity, Variant(0.0));
            lots.SeTFld(colf::MktValue, Variant(Currency()));
            lots.SeTFld(colf::PurchDate, Variant::FromDate(0));
            lots.SeTFld(colf::PurchPrice, Variant(0.0));
            lots.SeTFld(colf::AmortCost, Variant(Currency()));
            lots.SeTFld(colf::PFWashCost, Variant(Currency()));
        }
        const double pfQty = lots.TFldValue(colf::PFQuantity).AsDouble() + lot.LotQty;
        const Currency pfValue = Currency::FromDouble(pfQty * pos.Value) + pos.Accrued;
        const Currency pfAmort = lots.TFldValue(colf::PFAmortCost).AsCurrency() + cost;
        lots.SeTFld(colf::PFLot, Variant(lot.OPLot));
        lots.SeTFld(colf::PFQuantity, Variant(pfQty));
        lots.SeTFld(colf::PFValue, Variant(pfValue));
        if (lots.TFldValue(colf::PFOpenDate).AsDate() == 0) lots.SeTFld(colf::PFOpenDate, Variant::FromDate(lot.Date));
        lots.SeTFld(colf::PFAmortCost, Variant(pfAmort));
        lots.SeTFld(colf::PFUnAmortCost, Variant(lots.TFldValue(colf::PFUnAmortCost).AsCurrency() + unamortized));
        lots.SeTFld(colf::PFWashCost, Variant(lots.TFldValue(colf::PFWashCost).AsCurrency() + lot.WashCostAdj));
        lots.SeTFld(colf::PFGain, Variant(pfValue - pfAmort));
        // The position's accrued interest, pro rata to the custodian's quantity.
        const double openQty = lots.TFldValue(colf::OpenQuantity).AsDouble();
        Currency mktValue = Currency::FromDouble(openQty * pos.Value);
        if (pos.Quantity != 0) mktValue += pos.Accrued * (openQty / std::abs(pos.Quantity));
        lots.SeTFld(colf::MktValue, Variant(mktValue));
        dated::PostOpenRow(lots);
    }
}

}  // namespace

void TFsvOps::UpdateCOLrecsVsPfrecs(std::string_view CLAcctNum) {
    const std::string acct = Utf8Truncate(CLAcctNum, dated::kAcctNumChars);
    Progress("UpdateCOLrecsVsPfrecs for " + acct);

    TPFXcalcs* engine = PFXcalcs();
    if (!engine)
        throw Exception("UpdateCOLrecsVsPfrecs for " + acct +
                        ": the facade has no valuation object; bind the job's database callback first.");
    TCostCalcs& calcs = engine->GetCostCalcs();
    // The reporting basis for this run; the job's other cost computations get their modes back.
    const TCostCalcsModes modes(calcs, true, false);

    auto lots = GetCOLRecs(acct, "*", "*");
    Progress(acct + " rec ct=" + std::to_string(lots->RecordCount()));
    if (!lots->IsOnRecord()) return;

    // The rows of older deliveries the import keeps for a few days stay as they are: the run works
    // on the latest delivery.
    RlotNewRowKeys keys;
    keys.UserId = UserId();
    for (lots->FsFirst(); !lots->EoforEmpty(); lots->Next())
        keys.DataDate = std::max(keys.DataDate, RlotDay(lots->TFldValue(colf::AsOfDate).AsDate()));
    const TDateTime E = keys.DataDate;
    const std::string onDataDate = dated::DayFilter(rt::COL, colf::AsOfDate, E);
    lots->PushFilter(onDataDate);
    const std::string custodianId = Trim(lots->TFldValue(colf::CustodianId).AsString());
    if (!custodianId.empty()) keys.CustodianId = custodianId;
    keys.CustodAcctNum = lots->TFldValue(colf::CustodAcctNum).AsString();
    lots->PopFilter(false);

    // The positions of the latest valuation before E + 1, rolled forward to E in memory only: they
    // are never written.
    auto positions = GetLatestPPOrecsPriorToDate(acct, E + 1, "*", "*");
    // Without an earlier valuation none of the set's rows count.
    const TDateTime S =
        dated::KeepPriorRows(*positions, rt::PPO, ppof::Date, E + 1) ? positions->TFldValue(ppof::Date).AsDate() : 1;
    {
        auto trans = GetPTRRecsForDateRange(acct, "*", TacSet(), S, E, "*");
        std::set<std::string> held;
        for (const Bookmark& row : rowset::Bookmarks(*positions)) {
            positions->GotoBookmark(row);
            const std::string symbol = positions->TFldValue(ppof::Symbol).AsString();
            positions->FsEdit();
            positions->SeTFld(ppof::Date, Variant::FromDate(E));
            trans->PushFilter(BuildFieldCondition(rt::PTR, ptrf::Symbol, dated::kFilterEquals, symbol));
            if (trans->IsOnRecord()) {
                trans->FsLast();
                positions->SeTFld(ppof::Position, Variant(trans->TFldValue(ptrf::ShareBalance).AsDouble()));
            }
            trans->PopFilter(false);
            dated::PostOpenRow(*positions);
            held.insert(RlotKey(symbol));
        }
        if (trans->IsOnRecord()) {
            for (trans->Last(); !trans->Bof(); trans->Prior()) {
                const std::string symbol = Trim(trans->TFldValue(ptrf::Symbol).AsString());
                if (symbol.empty() || !held.insert(RlotKey(symbol)).second) continue;
                positions->FsAppend();
                positions->SeTFld(ppof::ClientAccountNumber, Variant(acct));
                positions->SeTFld(ppof::Date, Variant::FromDate(E));
                positions->SeTFld(ppof::Symbol, Variant(symbol));
                positions->SeTFld(ppof::Position, Variant(trans->TFldValue(ptrf::ShareBalance).AsDouble()));
                RecordOps()->InitSLFbasedstuff(*positions);
                TDnloadType dnload = TDnloadType::DontDnload;
                RecordOps()->ComputeValues(*positions, false, false, dnload, false);
                dated::PostOpenRow(*positions);
            }
        }
    }

    // Several positions of one symbol (sub-accounts, strategies) gather on its rows: they are reset
    // at the symbol's first position only.
    std::set<std::string> reset;
    const TOpenLots noLots;
    for (const Bookmark& row : rowset::Bookmarks(*positions)) {
        positions->GotoBookmark(row);
        RlotPositionFigures pos;
        pos.Symbol = positions->TFldValue(ppof::Symbol).AsString();
        pos.Acct = positions->TFldValue(ppof::ClientAccountNumber).AsString();
        double factor = positions->TFldValue(ppof::PriceFactor).AsDouble();
        if (!(factor > 0)) factor = 1.0;
        pos.Value = positions->TFldValue(ppof::MktPrice).AsDouble() * factor *
                    positions->TFldValue(ppof::XRate).AsDouble();
        pos.Accrued = positions->TFldValue(ppof::Accrued).AsCurrency();
        pos.Quantity = positions->TFldValue(ppof::Position).AsDouble();

        calcs.OpLotList.reset();
        Currency netOpenCost, netLocCost;
        calcs.CalcTaxBasis(0, netOpenCost, netLocCost, positions.get(), rt::PPO, true);
        const TOpenLots& openLots = calcs.OpLotList ? *calcs.OpLotList : noLots;
        double amortAmt = 0, amortPerShare = 0;
        const double avgCost = calcs.GetAverageCostPerShare(openLots, amortAmt, amortPerShare);

        lots->PushFilter(BuildFieldCondition(rt::COL, colf::Symbol, dated::kFilterEquals, pos.Symbol) + " AND " + onDataDate);
        if (reset.insert(RlotKey(pos.Symbol)).second) {
            // The program-only rows of the last run go; they come back where a lot is still unmatched.
            for (lots->FsFirst(); !lots->EoforEmpty();) {
                if (lots->TFldValue(colf::OpenQuantity).AsDouble() == 0) {
                    lots->FsDelete();
                    continue;
                }
                lots->FsEdit();
                for (int fld : {colf::PFValue, colf::PFAmortCost, colf::PFUnAmortCost, colf::PFWashCost})
                    lots->SeTFld(fld, Variant(Currency()));
                lots->SeTFld(colf::PFQuantity, Variant(0.0));
                dated::PostOpenRow(*lots);
                lots->Next();
            }
        }
        RlotMatchLots(*lots, openLots, pos, avgCost, amortPerShare, keys);
        lots->PopFilter(false);
    }
    positions.reset();

    for (lots->FsFirst(); !lots->EoforEmpty(); lots->Next()) {
        if (Trim(lots->TFldValue(colf::RepId).AsString()).empty()) lots->SeTFld(colf::RepId, Variant(UserId()));
        const double openQty = lots->TFldValue(colf::OpenQuantity).AsDouble();
        if (lots->TFldValue(colf::MktValue).AsCurrency() != Currency() || openQty == 0) continue;
        std::string source;
        TDateTime priceTime = 0;
        TDnloadType dnload = TDnloadType::DontDnload;
        bool intraday = false;
        const double price = GetPHMktPrice(lots->TFldValue(colf::AsOfDate).AsDate(),
                                           lots->TFldValue(colf::Symbol).AsString(), Variant(0.0), false, source,
                                           priceTime, dnload, intraday, 0, false, "");
        lots->SeTFld(colf::MktValue, Variant(Currency::FromDouble(openQty * price)));
    }
    lots->UpdateBatch();
    lots.reset();
    TheClock().Sleep(std::chrono::milliseconds(2));
}

// ---- realized gains

void TFsvOps::UpdateCRGrecsVsPfrecs(std::string_view CLAcctNum) {
    const std::string acct = Utf8Truncate(CLAcctNum, dated::kAcctNumChars);
    if (GetADTData(acct, adtf::IsTaxDeferred).AsBoolean()) return;
    const std::string baseCurrency = Trim(GetADTData(acct, adtf::BaseCurrency).AsString());

    // Each delivery adds the closings of the year so far: the latest one is reconciled.
    TDateTime E = 0;
    {
        auto all = GetCRGRecs(acct, "", 0);
        for (; !all->EoforEmpty(); all->Next()) E = std::max(E, RlotDay(all->TFldValue(crgf::AsOfDate).AsDate()));
    }
    auto gains = GetCRGRecs(acct, "", E);
    Progress(acct + " rec ct=" + std::to_string(gains->RecordCount()));
    if (E <= 0) return;
    int year = 0, month = 0, day = 0;
    DecodeDate(E - 25, year, month, day);
    const TDateTime S = EncodeDate(year, 1, 1);

    auto trans = GetPTRRecsForDateRange(acct, "*", TacClassSets().ClosesLot, S, E, "*");
    // The rows this run matched or added: a second closing of the same day and symbol neither takes
    // them over nor deletes them.
    std::set<std::int64_t> taken;
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
        const std::string symbol = trans->TFldValue(ptrf::Symbol).AsString();
        if (IsCashSymbol(symbol, "", baseCurrency)) continue;
        const TDateTime date = trans->TFldValue(ptrf::Date).AsDate();
        const double qty = trans->TFldValue(ptrf::Quantity).AsDouble();
        Progress(FormatUserDate(date) + " " + symbol + " " + FloatToStr(qty));

        gains->PushFilter(BuildFieldCondition(rt::CRG, crgf::Symbol, dated::kFilterEquals, symbol) + " AND " +
                          dated::DayFilter(rt::CRG, crgf::CloseDate, date));
        for (gains->FsFirst(); !gains->EoforEmpty();) {
            if (gains->TFldValue(crgf::CloseQuantity).AsDouble() == 0 && !taken.count(gains->GetBookmark().id)) {
                gains->FsDelete();
                continue;
            }
            gains->Next();
        }
        const double lot = trans->TFldValue(ptrf::Lot).AsDouble();
        bool found = false;
        for (gains->FsFirst(); !gains->EoforEmpty(); gains->Next()) {
            if (taken.count(gains->GetBookmark().id)) continue;
            const std::string equivLot = Trim(gains->TFldValue(crgf::EquivQVLot).AsString());
            if (!equivLot.empty() && StrToIntDefAsFloat(equivLot, kRlotNoLot) != lot) continue;
            if (RlotSize(gains->TFldValue(crgf::CloseQuantity).AsDouble() + qty) < 0.1) {
                found = true;
                break;
            }
        }

        const Currency proceeds = trans->TFldValue(ptrf::Amount).AsCurrency();
        const Currency amortCost = trans->TFldValue(ptrf::AuxBase).AsCurrency();
        if (found) {
            gains->FsEdit();
            gains->SeTFld(crgf::PFLot, Variant(trans->TFldValue(ptrf::Lot).AsInteger()));
        } else {
            gains->FsAppend();
            gains->SeTFld(crgf::RepId, Variant(UserId()));
            gains->SeTFld(crgf::AsOfDate, Variant::FromDate(E));
            gains->SeTFld(crgf::PfAcctNumber, trans->TFldValue(ptrf::ClientAccountNumber));
            gains->SeTFld(crgf::CustodianId, Variant(std::string("portfolio")));
            gains->SeTFld(crgf::CustodAcctNum, Variant(acct));
            gains->SeTFld(crgf::Symbol, Variant(symbol));
            gains->SeTFld(crgf::CloseDate, Variant::FromDate(date));
            gains->SeTFld(crgf::PfCloseDate, Variant::FromDate(date));
        }
        gains->SeTFld(crgf::PfCloseTAC, trans->TFldValue(ptrf::TAC));
        gains->SeTFld(crgf::PFQuantity, Variant(-qty));
        gains->SeTFld(crgf::PFProceeds, Variant(proceeds));
        gains->SeTFld(crgf::PFOpenDate, Variant::FromDate(trans->TFldValue(ptrf::AuxDate).AsDate()));
        gains->SeTFld(crgf::PFAmortCost, Variant(amortCost));
        gains->SeTFld(crgf::PFGain, Variant(proceeds - amortCost));
        // The closing's cost basis (29) and acquisition date (30) came from a custodian row.
        if (trans->GetCtrlBit(29)) gains->SetCtrlBit(6, true);
        if (trans->GetCtrlBit(30)) gains->SetCtrlBit(7, true);
        dated::PostOpenRow(*gains);
        taken.insert(gains->GetBookmark().id);
        gains->PopFilter(false);
    }
    trans.reset();
    gains->UpdateBatch();
}

std::unique_ptr<TADOrec> TFsvOps::GetCRGRecs(std::string_view CLAcctNum, std::string_view Symbol,
                                             TDateTime AsOfDate) {
    TFsvWhere where(rt::CRG);
    where.AddTyped(crgf::PfAcctNumber, ftString, "=", Utf8Truncate(CLAcctNum, dated::kAcctNumChars));
    if (!IsAnyValue(Symbol)) where.AddTyped(crgf::Symbol, ftString, "=", std::string(Symbol));
    if (AsOfDate > 0) where.AddDate(crgf::AsOfDate, "=", AsOfDate);
    auto rec = where.Open(this, TRecClass::CRGrec, "*");
    rec->FsFirst();
    return rec;
}

// ---- clearing around an import

void TFsvOps::ClearCOLrecsForCLAcctNumList(const StringList& CLAcctNumEqDateList) {
    const std::vector<RlotAcctDays> accounts = RlotAccounts(CLAcctNumEqDateList);
    if (accounts.empty()) return;
    const std::string select = RlotSelect(rt::COL, {colf::AsOfDate, colf::IsFrozen});
    Atomically([&] {
        for (const RlotAcctDays& a : accounts) {
            auto lots = GetCOLRecs(a.Acct, "*", select);
            while (!lots->EoforEmpty()) {
                const auto day = static_cast<long long>(RlotDay(lots->TFldValue(colf::AsOfDate).AsDate()));
                if (!lots->IsFrozen() && !a.Days.count(day)) lots->FsDelete();
                else lots->Next();
            }
            lots->UpdateBatch();
        }
    });
}

// A delivery replaces the rows of its own accounts only: each listed account loses its unfrozen rows
// dated within the delivery's days; its older deliveries, frozen rows (a closed period) and the rows of
// every other account stay.
void TFsvOps::ClearRecsForAcctNums(std::uint8_t Rtype, int AcctFldId, int DateFldId,
                                   const StringList& CLAcctNumEqDateList, TDateTime EarliestDate,
                                   TDateTime LatestDate) {
    const std::vector<RlotAcctDays> accounts = RlotAccounts(CLAcctNumEqDateList);
    if (accounts.empty()) return;
    if (RecTypeTableName(Rtype).empty() || FieldNameById(Rtype, AcctFldId).empty() ||
        FieldNameById(Rtype, DateFldId).empty())
        throw Exception("ClearRecsForAcctNums: record type " + std::to_string(Rtype) + " has no table with field ids " +
                        std::to_string(AcctFldId) + " and " + std::to_string(DateFldId) + ".");
    const int frozenFld = FieldIdByName(Rtype, std::string(RecTypeFieldPrefix(Rtype)) + "IsFrozen");
    const std::string select = RlotSelect(Rtype, {AcctFldId, DateFldId, frozenFld});
    const TDateTime from = RlotDay(EarliestDate);
    const TDateTime to = std::max(RlotDay(LatestDate), from);
    Atomically([&] {
        for (const RlotAcctDays& a : accounts) {
            auto rows = RlotRecsForAcctNum(*this, Rtype, a.Acct, AcctFldId, select);
            while (!rows->EoforEmpty()) {
                const TDateTime day = RlotDay(rows->TFldValue(DateFldId).AsDate());
                if (day >= from && day <= to && !rows->IsFrozen()) rows->FsDelete();
                else rows->Next();
            }
            rows->UpdateBatch();
        }
    });
}

}  // namespace qv
