// Holdings queries: an account's quantity or cash of a symbol on a date, the symbols an account
// touched in a period, the quoted symbols held by a set of accounts, and manually entered prices.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

using dated::Fld;

constexpr int kHoSkipCashBit = 16;
constexpr int kHoCashTransferBit = 19;
constexpr TacNum kHoMemoTac = 59;  // MMO
constexpr int kHoProgressEvery = 25;

struct HoFields {
    int PtrSymbol = Fld(rt::PTR, "PTR_Symbol");
    int PtrTac = Fld(rt::PTR, "PTR_TAC");
    int PtrQuantity = Fld(rt::PTR, "PTR_Quantity");
    int PtrAmount = Fld(rt::PTR, "PTR_Amount");
    int PvlDate = Fld(rt::PVL, "PVL_Date");
    int PpoAcct = Fld(rt::PPO, "PPO_ClientAccountNumber");
    int PpoDate = Fld(rt::PPO, "PPO_Date");
    int PpoSymbol = Fld(rt::PPO, "PPO_Symbol");
    int PpoAcctId = Fld(rt::PPO, "PPO_AcctID");
    int PpoCashMargin = Fld(rt::PPO, "PPO_CashMargin");
    int PpoShortLong = Fld(rt::PPO, "PPO_ShortLong");
    int PpoStrategy = Fld(rt::PPO, "PPO_Strategy");
    int PpoPosition = Fld(rt::PPO, "PPO_Position");
    int SlfUseItm = Fld(rt::SLF, "SLF_UseITMpricing");
    int SphSymbol = Fld(rt::SPH, "SPH_Symbol");
    int SphDate = Fld(rt::SPH, "SPH_Date");
    int SphSource = Fld(rt::SPH, "SPH_DataSource");
    int SphClose = Fld(rt::SPH, "SPH_Close");
};
const HoFields& Ho() {
    static const HoFields f;
    return f;
}

bool HoIsCash(std::string_view symbol) { return SameText(symbol, "(CASH)"); }

// Every code but the memo code: memos move neither shares nor cash.
const TacSet& HoAllButMemoTacs() {
    static const TacSet tacs = [] {
        TacSet s = ByteSet::Range(0, 108);
        s.Include(kTacROI);
        s.Exclude(kHoMemoTac);
        return s;
    }();
    return tacs;
}

// The SQL text of a symbol for the lists the holdings queries hand on: the job connection's literal.
const Dialect& HoDialect(const TFsvOps& ops) {
    Connection* db = ops.DBConnection();
    if (!db) throw Exception("The symbols held cannot be listed: the job's database connection is not set.");
    return db->GetDialect();
}

// Reports the list's size each time it reaches another multiple of 25.
class HoCountReporter {
public:
    HoCountReporter(TFsvOps& ops, const StringList& list) : ops_(ops), list_(list) {}
    void Check() {
        const int n = list_.Count();
        if (n > last_ && n % kHoProgressEvery == 0) {
            last_ = n;
            ops_.Progress(std::to_string(n));
        }
    }

private:
    TFsvOps& ops_;
    const StringList& list_;
    int last_ = 0;
};

}  // namespace

double TFsvOps::GetPortfolioPosition(std::string_view ObjAcct, TDateTime ObjDate, std::string_view ObjSymbol,
                                     std::string_view ObjAcctId, std::string_view ObjCshMgn,
                                     std::string_view ObjShtLng, std::string_view ObjStrat) {
    const HoFields& f = Ho();
    const std::string acct = dated::Cut(ObjAcct, dated::kAcctNumChars);
    const std::string symbol = dated::Cut(ObjSymbol, dated::kSymbolChars);
    const TDateTime objDay = std::floor(ObjDate);

    // The latest figures not waiting for recomputation, on or before the day asked.
    TDateTime valDate = 0;
    {
        auto valuation = GetLatestPVLrecPriorToDate(acct, objDay + 1, ByteSet{1}, "PVL_Date", "LatestPrior");
        if (valuation && valuation->IsOnRecord()) valDate = std::floor(valuation->TFldValue(f.PvlDate).AsDate());
        // Without an earlier valuation the record set falls back to the rows of the bound's own day,
        // which lies after the day asked.
        if (valDate > objDay) valDate = 0;
    }

    double result = 0;
    if (valDate > 0) {
        auto positions = GetPPOrecsForDateAndSymbol(
            acct, symbol, valDate, "PPO_Symbol,PPO_AcctID,PPO_CashMargin,PPO_ShortLong,PPO_Strategy,PPO_Position");
        std::string filter;
        const auto addFilter = [&](int fld, std::string_view value, std::size_t chars) {
            const std::string v = dated::Cut(value, chars);
            if (Trim(v).empty()) return;
            filter += (filter.empty() ? "" : " AND ") + BuildFieldCondition(rt::PPO, fld, kSqlOpEquals, v);
        };
        addFilter(f.PpoAcctId, ObjAcctId, dated::kAcctIdChars);
        addFilter(f.PpoCashMargin, ObjCshMgn, dated::kFlagChars);
        addFilter(f.PpoShortLong, ObjShtLng, dated::kFlagChars);
        addFilter(f.PpoStrategy, ObjStrat, dated::kAcctIdChars);
        if (!filter.empty()) positions->PushFilter(filter);
        for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next())
            result += positions->TFldValue(f.PpoPosition).AsDouble();
    }

    if (objDay != valDate) {
        if (HoIsCash(symbol)) {
            // Cash moves with every symbol's plain cash transactions; bit 16 marks rows kept out of it.
            auto trans = GetPTRRecsForDateRange(acct, "*", TacSet(), valDate, objDay,
                                                "PTR_Symbol,PTR_TAC,PTR_Amount,PTR_ProgCtrlBits");
            for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
                if (!IsTacSimpleCash(trans->TacVal(f.PtrTac)) || trans->GetCtrlBit(kHoSkipCashBit)) continue;
                result += trans->TFldValue(f.PtrAmount).AsDouble();
            }
        } else {
            auto trans = GetPTRRecsForDateRange(acct, symbol, TacClassSets().AffectsShares, valDate, objDay,
                                                "PTR_Symbol,PTR_TAC,PTR_Quantity");
            for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next())
                result += trans->TFldValue(f.PtrQuantity).AsDouble();
        }
    }
    return result;
}

std::unique_ptr<StringList> TFsvOps::GetRelevantSymbolList(TDateTime StartDate, TDateTime EndDate,
                                                           std::string_view CurAccount) {
    const HoFields& f = Ho();
    const std::string acct = dated::Cut(CurAccount, dated::kAcctNumChars);
    auto result = std::make_unique<StringList>();
    result->SetSorted(true);
    result->SetDuplicates(dupIgnore);
    result->Add("(CASH)");
    const auto addSymbol = [&](const std::string& symbol) {
        if (!Trim(symbol).empty()) result->Add(symbol);
    };

    auto trans = GetPTRRecsForDateRange(acct, "*", TacSet(), StartDate, EndDate, "PTR_Symbol", -1, nullptr, true);
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) addSymbol(trans->TFldValue(f.PtrSymbol).AsString());

    const TDateTime bound = std::floor(EndDate) + 1;
    TFsvWhere where(rt::PPO);
    where.AddTyped(f.PpoAcct, ftString, "=", acct);
    where.AddDate(f.PpoDate, "LatestPrior", bound);
    auto positions = where.Open(this, TRecClass::PPOrec, "PPO_Symbol,PPO_Date");
    for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
        // An empty choice falls back to the bound's own day, which is outside the window.
        if (positions->TFldValue(f.PpoDate).AsDate() >= bound) break;
        addSymbol(positions->TFldValue(f.PpoSymbol).AsString());
    }
    return result;
}

std::unique_ptr<StringList> TFsvOps::GetSymbolsHeldList(std::string_view AcctNums, const ByteSet& RecTypes,
                                                        TDateTime StartDate, TDateTime EndDate) {
    const HoFields& f = Ho();
    Progress("GetSymbolsHeldList ");
    Progress("DateRange=" + FormatUserDate(StartDate) + "-" + FormatUserDate(EndDate));
    const std::string accts = QuoteCommaList(AcctNums);
    const Dialect& dialect = HoDialect(*this);
    auto result = std::make_unique<StringList>();
    result->SetSorted(true);
    result->SetDuplicates(dupIgnore);
    HoCountReporter counts(*this, *result);
    const bool trace = cDebugLevel > 0;

    if (RecTypes.Has(rt::PTR) && StartDate < EndDate) {
        PauseMs(1);
        Progress("GetSymbolsHeldList for PTRrecs");
        if (trace) DebugTrace(" GetSymbolsHeldList for PTRrecs");
        auto trans = GetPTRRecsForDateRange(accts, "*", HoAllButMemoTacs(), StartDate, EndDate,
                                            "PTR_Symbol,PTR_TAC,PTR_ProgCtrlBits");
        if (trace) DebugTrace(" PTRrecs ct=" + std::to_string(trans->RecordCount()));
        for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
            std::string symbol = UpperCase(Trim(trans->TFldValue(f.PtrSymbol).AsString()));
            const TacNum tac = trans->TacVal(f.PtrTac);
            if ((trans->GetCtrlBit(kHoCashTransferBit) && IsTacSimpleCash(tac)) || IsTacCashOnly(tac))
                symbol = "(CASH)";
            if (symbol.empty() || symbol.find("FA~") != std::string::npos) continue;
            result->Add(dialect.TextLiteral(symbol));
            counts.Check();
        }
    }

    if (RecTypes.Has(rt::PPO)) {
        PauseMs(1);
        Progress("GetSymbolsHeldList for PPOrecs");
        if (trace) DebugTrace(" GetSymbolsHeldList for PPOrecs ");
        TFsvWhere where(rt::PPO);
        dated::AddAccountsAsWritten(where, f.PpoAcct, accts);
        where.AddDate(f.PpoDate, ">=", StartDate);
        dated::AddOpenTop(where, f.PpoDate, EndDate);
        auto positions = where.Open(this, TRecClass::ADOrec, "PPO_Symbol", true);
        if (trace) DebugTrace(" PPOrecs ct=" + std::to_string(positions->RecordCount()));
        for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
            const std::string symbol = UpperCase(Trim(positions->TFldValue(f.PpoSymbol).AsString()));
            if (trace) DebugTrace(" PPOsymbol=" + symbol);
            if (symbol.empty()) continue;
            result->Add(dialect.TextLiteral(symbol));
            counts.Check();
        }
        if (trace) DebugTrace(" GetSymbolsHeldList for PPOrecs done");
    }

    Progress("GetSymbolsHeldList done Ct=" + std::to_string(result->Count()));
    return result;
}

bool TFsvOps::UpdateSPHrecsforManualPrices(std::string_view Symbol, TDateTime PriceDate, double Price) {
    const HoFields& f = Ho();
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    Progress("UpdateSPHrecsforManualPrices: " + symbol);
    // "*" would stand for any security in the look-up below and file a price under "*".
    if (IsAnyValue(symbol)) return false;

    {
        auto security = GetSLFrec(symbol, "SLF_Symbol,SLF_UseITMpricing", true, true);
        if (!security || !security->IsOnRecord()) return false;
        // In-the-money pricing takes its price from the underlying, never from a typed-in one.
        if (security->TFldValue(f.SlfUseItm).AsBoolean()) return false;
    }

    // Prices are kept by day.
    const TDateTime day = std::floor(PriceDate);
    // The key column goes along: the batch update finds the row by it.
    auto prices =
        GetSPHrecsForDateRange(symbol, day, day, "SPH_Sequence,SPH_Symbol,SPH_Date,SPH_DataSource,SPH_Close");
    if (!prices) return false;
    // Of several rows of the day (one per source), the manual one is the one to replace; without
    // one, the first.
    std::optional<Bookmark> chosen;
    bool manual = false;
    for (prices->FsFirst(); !prices->EoforEmpty(); prices->Next()) {
        if (std::floor(prices->TFldValue(f.SphDate).AsDate()) != day) continue;
        const bool isManual = Trim(prices->TFldValue(f.SphSource).AsString()) == "#";
        if (!chosen || isManual) {
            chosen = prices->GetBookmark();
            manual = isManual;
        }
        if (manual) break;
    }
    if (chosen) {
        prices->GotoBookmark(*chosen);
        // A downloaded close is kept; only a stored zero makes way for the typed-in price.
        if (!manual && (prices->TFld(f.SphClose).IsNull() || prices->TFldValue(f.SphClose).AsDouble() != 0))
            return false;
        prices->FsEdit();
    } else {
        prices->FsAppend();
    }

    const bool set = prices->SeTFld(f.SphDate, Variant::FromDate(day)) &&
                     prices->SeTFld(f.SphSymbol, Variant(symbol)) && prices->SeTFld(f.SphSource, Variant("#")) &&
                     prices->SeTFld(f.SphClose, Variant(Price));
    if (!set) {
        // The failed column went to the job's log; nothing half-set is written.
        prices->Cancel();
        return false;
    }
    prices->FsPost();
    prices->UpdateBatch(arAll);
    return true;
}

}  // namespace qv
