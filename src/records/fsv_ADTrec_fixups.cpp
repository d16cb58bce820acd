// The maintenance commands of an account row: the command words a user types into the command column
// (ADT_MiscUserFields3) and the fix-up number (ADT_FundAcctgNAVdecimal). They repair what custodian
// imports booked wrongly. The command text and the number stay in the row, so each command runs again
// whenever the row is recomputed for its column; most reruns find nothing left to change.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {
namespace {

constexpr TDateTime kFxDayTwo = 2;  // the earliest date the program uses: a range from it is all history
// A parameter after "=" is read from this many characters and this many are kept.
constexpr std::size_t kFxParamChars = 20;
constexpr std::size_t kFxParamKept = 16;
constexpr std::size_t kFxSweepDateChars = 10;
constexpr std::size_t kFxShortDateChars = 8;
constexpr std::size_t kFxExclusionChars = 30;
constexpr std::size_t kFxUpcaseFilterChars = 100;
constexpr std::size_t kFxMemoEndChars = 20;
// The sweep fund's account id must follow a command word: an "=" in the first two places is none.
constexpr std::size_t kFxFirstParamEquals = 2;
// Fix-up 1 checks the price factor of the large transfers of the last two years.
constexpr double kFxRecentTransferDays = 730;
constexpr double kFxLargeTransferAmount = 100000;
// Fix-up 10: a receive this many days after a delivery undoes it; the default periods.
constexpr double kFxMemoMatchDays = 30;
constexpr double kFxMemoStartOnlyDays = 31;
constexpr double kFxMemoLookBackDays = 90;
// Lets the job thread yield while the dividend history is rewritten.
constexpr std::int64_t kFxSdhRowPauseMs = 1;
constexpr std::int64_t kFxSdhSavedPauseMs = 100;
// Quantities that cancel are compared after rounding away binary noise.
constexpr std::uint8_t kFxQtyDecimals = 9;
constexpr std::string_view kFxClosingDescription = "~~Closing Account~~";


std::string FxSelect(std::uint8_t rectype, const ByteSet& fields) { return BuildSelectFieldList(rectype, fields, false); }


// Writes one column of the current row; a value the row refuses raises (SeTFld itself only reports).
void FxSet(TADOrec& rec, int fld, const Variant& value) {
    if (!rec.SeTFld(fld, value))
        throw Exception("The account fix-up could not write " + std::string(FieldNameById(rec.Rectype, fld)) + ".");
}

// What one fix-up run works on.
struct FxRun {
    TADTrec& Rec;
    TFsvOps& Ops;
    std::string Acct;
    // The command column as typed.
    std::string Typed() const { return Rec.TFldValue(adtf::MiscUserFields3).AsString(); }
    TPFXcalcs& Engine() const {
        TPFXcalcs* engine = Ops.PFXcalcs();
        if (!engine) throw Exception("The account fix-up needs the job's valuation engine; the facade has none.");
        return *engine;
    }
};

// The account a fix-up repairs. "*", a list or nothing would select every account's rows.
void FxOneAccount(const std::string& acct) {
    if (IsAnyValue(acct) || acct.find(',') != std::string::npos)
        throw Exception("The account fix-ups work on one account number, not \"" + acct +
                        "\"; nothing was changed.");
}

// ---- reading the command column

// The characters after the first Key (looked for in the upper-cased text), as typed.
std::string FxAfter(const std::string& typed, std::string_view key, std::size_t chars) {
    const std::size_t at = UpperCase(typed).find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = std::min(at + key.size(), typed.size());
    return Utf8Truncate(std::string_view(typed).substr(from), chars);
}

std::string FxUpToBlank(std::string s) {
    if (const std::size_t blank = s.find(' '); blank != std::string::npos) s.resize(blank);
    return s;
}

std::string FxPiece(const std::string& text, std::size_t from, std::size_t chars) {
    return from < text.size() ? Trim(text.substr(from, chars)) : std::string();
}

// The program's short date format: the process settings carry it from start-up.
TDateTime FxShortDate(const std::string& text, TDateTime def) { return StrToDateDef(text, def); }

struct FxPeriod {
    TDateTime Start = 0;
    TDateTime End = 0;
};

// The word, a blank, an 8-character start date, a separator and an 8-character end date; day 2 and
// today stand in for what is no date.
FxPeriod FxCommandDates(const std::string& text) {
    const std::size_t blank = text.find(' ');
    const std::size_t start = blank == std::string::npos ? 0 : blank + 1;
    return {FxShortDate(FxPiece(text, start, kFxShortDateChars), kFxDayTwo),
            FxShortDate(FxPiece(text, start + kFxShortDateChars + 1, kFxShortDateChars), Date())};
}

// The transaction columns DEDUP leaves out of the comparison: after "x=" "MIN" (all but account,
// date, symbol, code, quantity, amount and trade id) or a comma list of field ids.
ByteSet FxDedupExclusions(const std::string& typed) {
    const std::size_t at = LowerCase(typed).find("x=");
    const std::string list = at == std::string::npos ? typed : Utf8Truncate(typed.substr(at + 2), kFxExclusionChars);
    if (StartsText("MIN", TrimLeft(list))) {
        ByteSet set = ByteSet::Range(1, static_cast<int>(FieldDefTableForRecType(rt::PTR).size()));
        for (int kept : {ptrf::ClientAccountNumber, ptrf::Date, ptrf::Symbol, ptrf::TAC, ptrf::Quantity, ptrf::Amount,
                         ptrf::TradeId})
            set.Exclude(kept);
        return set;
    }
    ByteSet set;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = list.find(',', from);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        int id = 0;
        if (TryStrToInt(Trim(list.substr(from, end - from)), id) && id >= 1 && id <= 255) set.Include(id);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return set;
}

// ---- money-market holdings

// Whether symbols are money-market holdings: a security of type "MM" or special category 1, or a
// cash symbol. The securities are read once per run for all symbols asked about.
class FxMoneyMarket {
public:
    explicit FxMoneyMarket(TFsvOps& ops) : ops_(ops) {}

    void Learn(TADOrec& rows, int symbolFld) {
        std::vector<std::string> unknown;
        for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next()) {
            const std::string s = UpperCase(rows.TFldText(symbolFld));
            if (!s.empty() && !known_.contains(s)) {
                known_[s] = false;
                unknown.push_back(s);
            }
        }
        if (unknown.empty()) return;
        ForEachRowOfSymbols(ops_, rt::SLF, slff::Symbol, unknown, "SLF_Symbol,SLF_SecType,SLF_Special",
                            [&](TADOrec& slf) {
                                known_[UpperCase(slf.TFldText(slff::Symbol))] =
                                    SameText(slf.TFldText(slff::SecType), "MM") ||
                                    slf.TFldValue(slff::Special).AsInteger() == 1;
                            });
        rows.FsFirst();
    }
    bool Is(const std::string& symbol) const {
        if (IsCashSymbol(symbol, "$", "")) return true;
        const auto it = known_.find(UpperCase(symbol));
        return it != known_.end() && it->second;
    }

private:
    TFsvOps& ops_;
    std::map<std::string, bool> known_;
};

// ---- the fix-ups

// -1: the sweep fund from the custodian's cash rows into the sub-account row and the command column.
void FxSetSweepFund(FxRun& r) {
    const std::string base = r.Rec.TFldText(adtf::BaseCurrency);
    std::string sweep, acctId;
    auto arc = r.Ops.GetARCRecs("", r.Acct, "", "ARC_AcctId,ARC_Symbol,ARC_ReconQty", 0);
    if (arc)
        for (arc->FsFirst(); !arc->EoforEmpty(); arc->Next()) {
            const std::string symbol = arc->TFldText(arcf::Symbol);
            if (IsCashSymbol(symbol, "$", base) && arc->TFldValue(arcf::ReconQty).AsDouble() != 0 &&
                !SameText(symbol, "MMF$")) {
                sweep = symbol;
                acctId = arc->TFldText(arcf::AcctId);
            }
        }
    if (sweep.empty()) return;
    if (acctId.empty()) {
        const std::string typed = r.Typed();
        const std::size_t eq = typed.find('=');
        if (eq != std::string::npos && eq >= kFxFirstParamEquals)
            acctId = Trim(Utf8Truncate(Utf8Truncate(typed.substr(eq + 1), kFxParamChars), kFxParamKept));
    }
    if (acctId.empty()) acctId = "_";

    auto asa = r.Ops.GetASArecForAcctId(
        r.Acct, "", FxSelect(rt::ASA, {asaf::CustodianAcctNum, asaf::ClientAccountNumber, asaf::AcctID, asaf::SweepFund}));
    if (asa->IsOnRecord()) {
        asa->FsEdit();
    } else {
        asa->FsAppend();
        FxSet(*asa, asaf::CustodianAcctNum, Variant(r.Acct));
        FxSet(*asa, asaf::ClientAccountNumber, Variant(r.Acct));
        FxSet(*asa, asaf::AcctID, Variant(acctId));
    }
    FxSet(*asa, asaf::SweepFund, Variant(sweep));
    dated::PostOpenRow(*asa);
    asa->UpdateBatch();
    FxSet(r.Rec, adtf::MiscUserFields3, Variant(sweep));
}

// -2: the engine's sweep transactions for "SWEEP=<fund>", optionally "FROM=" and "TO=" dates.
void FxSweepTransactions(FxRun& r) {
    const std::string typed = r.Typed();
    const std::string upper = UpperCase(typed);
    const std::string fund = Utf8Truncate(FxUpToBlank(FxAfter(typed, "SWEEP=", kFxParamChars)), kFxParamKept);
    const auto date = [&](std::string_view key, TDateTime absent) {
        if (upper.find(key) == std::string::npos) return absent;
        return QVStrToFmtDateDef(FxUpToBlank(FxAfter(typed, key, kFxSweepDateChars)), "", kFxDayTwo);
    };
    const TDateTime from = date("FROM=", kFxDayTwo);
    const TDateTime to = date("TO=", Date());
    r.Engine().InsertSweepTransactions(r.Acct, "", fund, from, to);
}

// The factors of the securities, by upper-cased symbol, in one query per few hundred symbols.
std::map<std::string, double> FxPriceFactors(TFsvOps& ops, const std::vector<std::string>& symbols) {
    std::map<std::string, double> out;
    ForEachRowOfSymbols(ops, rt::SLF, slff::Symbol, symbols, "SLF_Symbol,SLF_PriceFactor", [&](TADOrec& slf) {
        out[UpperCase(slf.TFldText(slff::Symbol))] = slf.TFldValue(slff::PriceFactor).AsDouble();
    });
    return out;
}

// 1: transfers without a trade price get one; large recent transfers whose price factor differs
// from their security's get the security's. Each recomputation covers every row of the set.
void FxTransferPrices(FxRun& r) {
    const TDateTime today = Date();
    auto trans = RecAs<TPTRrec>(r.Ops.GetPTRRecsForDateRange(r.Acct, "*", TacSetFromCommaText("RCV,DLV"), kFxDayTwo,
                                                             today + 1, "*"));
    if (!trans || !trans->IsOnRecord()) return;
    r.Ops.Atomically([&] {
        bool unpriced = false;
        for (trans->FsFirst(); !trans->EoforEmpty() && !unpriced; trans->Next())
            unpriced = trans->TFldValue(ptrf::TradePrc).AsDouble() == 0;
        if (unpriced) trans->CalcPTRRecFields(ByteSet{ptrf::TradePrc}, true, true, true);

        std::vector<Bookmark> large;
        std::vector<std::string> symbols;
        for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next()) {
            if (trans->TFldValue(ptrf::TradePrc).AsDouble() == 0 ||
                !(trans->TFldValue(ptrf::Date).AsDate() > today - kFxRecentTransferDays) ||
                trans->TFldValue(ptrf::Amount).AsCurrency().Abs().ToDouble() < kFxLargeTransferAmount)
                continue;
            large.push_back(trans->GetBookmark());
            symbols.push_back(trans->TFldText(ptrf::Symbol));
        }
        if (large.empty()) return;
        const auto factors = FxPriceFactors(r.Ops, symbols);
        bool refactor = false;
        for (const Bookmark& row : large) {
            trans->GotoBookmark(row);
            const std::string symbol = trans->TFldText(ptrf::Symbol);
            const auto it = factors.find(UpperCase(symbol));
            const double factor = it == factors.end() ? 0 : it->second;
            r.Ops.Progress(symbol + " SLF Price Factor=" + FloatToStr(factor));
            if (factor > 0 && factor != trans->TFldValue(ptrf::PriceFactor).AsDouble()) refactor = true;
        }
        if (refactor) {
            trans->FsFirst();
            trans->CalcPTRRecFields(ByteSet{ptrf::PriceFactor}, true, true, true);
        }
    });
}

// 2: the valuations with missing prices are repriced where prices can now be found.
void FxMissingPrices(FxRun& r) {
    auto pvl = RecAs<TPVLrec>(r.Ops.GetPVLrecsForDateRange(
        r.Acct, kFxDayTwo, Date(), "*",
        std::make_unique<TWhereFldListObj>(std::string(FieldNameById(rt::PVL, pvlf::MissingPrices)), ftBoolean, "=",
                                           "True")));
    if (!pvl || !pvl->IsOnRecord()) return;
    r.Ops.Atomically([&] {
        ForEachRecRow(*pvl, true, [&] { pvl->PricePPOrecs(true, nullptr); });
        if (pvl->HasPendingChanges()) pvl->UpdateBatch();
    });
}

// 3: a split booked under code "29" in any security's dividend history becomes "SP+"; the account's
// money-market deposits and withdrawals become buys and sells of the fund; then its split
// transactions are written again.
void FxMoneyMarketTrades(FxRun& r) {
    const TDateTime today = Date();
    r.Ops.Atomically([&] {
        auto sdh = r.Ops.GetADORecForValue(rt::SDH, sdhf::DividendCode, "29",
                                           FxSelect(rt::SDH, {sdhf::Symbol, sdhf::DividendCode}));
        const int sdhCount = sdh && sdh->IsOnRecord() ? sdh->RecordCount() : 0;
        r.Ops.Progress("SDHrecs Count=" + std::to_string(sdhCount));
        if (sdhCount > 0) {
            ForEachRecRow(*sdh, true, [&] {
                r.Ops.Progress(sdh->TFldText(sdhf::Symbol) + " " + sdh->TFldText(sdhf::DividendCode));
                sdh->FsEdit();
                sdh->TFld(sdhf::DividendCode).SetAsString("SP+");
                sdh->FsPost();
                PauseMs(kFxSdhRowPauseMs);
            });
            r.Ops.Progress("SDHupdate");
            sdh->UpdateBatch();
            PauseMs(kFxSdhSavedPauseMs);
        }

        auto trans = r.Ops.GetPTRRecsForDateRange(
            r.Acct, "*", TacSetFromCommaText("DPF,WDF"), kFxDayTwo, today,
            FxSelect(rt::PTR, {ptrf::Date, ptrf::Symbol, ptrf::TAC, ptrf::Quantity, ptrf::TradePrc, ptrf::LocalAmt,
                               ptrf::Amount}));
        r.Ops.Progress("Fixup of DPF and WDF records, Ct=" + std::to_string(trans->RecordCount()));
        FxMoneyMarket mm(r.Ops);
        mm.Learn(*trans, ptrf::Symbol);
        const TacNum dpf = TacFromCode("DPF");
        ForEachRecRow(*trans, true, [&] {
            const std::string symbol = trans->TFldText(ptrf::Symbol);
            if (IsCashPlaceholder(symbol) || !mm.Is(symbol)) return;
            r.Ops.Progress(symbol);
            const bool deposit = trans->TacVal(ptrf::TAC) == dpf;
            const Currency amount = trans->TFldValue(ptrf::Amount).AsCurrency().Abs();
            trans->FsEdit();
            trans->TFld(ptrf::TAC).SetAsString(deposit ? "BUY" : "SLL");
            trans->TFld(ptrf::Quantity).SetAsFloat(deposit ? amount.ToDouble() : -amount.ToDouble());
            trans->TFld(ptrf::Amount).SetAsCurrency(deposit ? -amount : amount);
            trans->TFld(ptrf::LocalAmt).SetAsCurrency(deposit ? -amount : amount);
            trans->TFld(ptrf::TradePrc).SetAsFloat(1.0);
            trans->FsPost();
        });
        if (trans->HasPendingChanges()) trans->UpdateBatch();

        r.Ops.AddSplitTransRecords(r.Acct, nullptr, kFxDayTwo, today);
    });
}

// 4: money-market buys and sells without a quantity, journal deposits and withdrawals, margin
// interest and fee reversals booked under the wrong codes.
enum class FxJournalChange { MoneyMarketQty, Memo, MarginInterest, FeeReversal };
struct FxJournalPass {
    const char* Tacs;
    const char* Symbol;
    const char* DescriptionMark;  // "" when the description plays no part
    const char* Title;
    FxJournalChange Change;
};
constexpr FxJournalPass kFxJournalPasses[] = {
    {"BUY,SLL", "*", "", "Fixup of MMF records, Ct=", FxJournalChange::MoneyMarketQty},
    {"DPF", "(CASH)", "{dp}", "Fixup of Journal DPF records, Ct=", FxJournalChange::Memo},
    {"WDF", "(CASH)", "{wd}", "Fixup of Journal WDF records, Ct=", FxJournalChange::Memo},
    {"IN+", "MARGIN", "", "Fixup of Margin Interest records, Ct=", FxJournalChange::MarginInterest},
    {"WDF", "MISCFEE", "", "Fixup of MISCFEE records, Ct=", FxJournalChange::FeeReversal},
    {"WDF", "MANFEE", "", "Fixup of Fee Reversal records, Ct=", FxJournalChange::FeeReversal},
};

// One pass; true when it changed a row.
bool FxJournalPassRun(FxRun& r, const FxJournalPass& pass) {
    std::unique_ptr<TWhereFldListObj> noQuantity;
    if (pass.Change == FxJournalChange::MoneyMarketQty)
        noQuantity = std::make_unique<TWhereFldListObj>(std::string(FieldNameById(rt::PTR, ptrf::Quantity)), ftFloat,
                                                        "=", "0");
    auto trans = r.Ops.GetPTRRecsForDateRange(r.Acct, pass.Symbol, TacSetFromCommaText(pass.Tacs), kFxDayTwo, Date(),
                                              "*", -1, std::move(noQuantity));
    r.Ops.Progress(pass.Title + std::to_string(trans->RecordCount()));
    FxMoneyMarket mm(r.Ops);
    if (pass.Change == FxJournalChange::MoneyMarketQty) mm.Learn(*trans, ptrf::Symbol);
    const TacNum buy = TacFromCode("BUY");
    bool changed = false;
    ForEachRecRow(*trans, true, [&] {
        const std::string symbol = trans->TFldText(ptrf::Symbol);
        const std::string description = trans->TFldValue(ptrf::Description).AsString();
        if (*pass.DescriptionMark && description.find(pass.DescriptionMark) == std::string::npos) return;
        if (pass.Change == FxJournalChange::MoneyMarketQty && !mm.Is(symbol)) return;
        const TDateTime date = trans->TFldValue(ptrf::Date).AsDate();
        const Currency amount = trans->TFldValue(ptrf::Amount).AsCurrency();
        const Currency size = amount.Abs();
        if (pass.Change == FxJournalChange::MoneyMarketQty)
            r.Ops.Progress(DateToStr(date) + " " + symbol + " Qty=" + (-amount).ToString());
        else
            r.Ops.Progress(DateToStr(date) + " " + amount.ToString());
        trans->FsEdit();
        switch (pass.Change) {
            case FxJournalChange::MoneyMarketQty:
                trans->TFld(ptrf::Quantity)
                    .SetAsFloat(trans->TacVal(ptrf::TAC) == buy ? size.ToDouble() : -size.ToDouble());
                trans->TFld(ptrf::TradePrc).SetAsFloat(1.0);
                break;
            case FxJournalChange::Memo: trans->TFld(ptrf::TAC).SetAsString("MMO"); break;
            case FxJournalChange::MarginInterest:
                // Interest paid on the debit balance leaves the account, in local currency too.
                trans->TFld(ptrf::TAC).SetAsString("IOB");
                trans->TFld(ptrf::Amount).SetAsCurrency(-size);
                trans->TFld(ptrf::LocalAmt).SetAsCurrency(-size);
                break;
            case FxJournalChange::FeeReversal:
                trans->TFld(ptrf::TAC).SetAsString("DPF");
                trans->TFld(ptrf::Amount).SetAsCurrency(size);
                trans->TFld(ptrf::LocalAmt).SetAsCurrency(size);
                FxSet(*trans, ptrf::Description, Variant(description + " {reversal}"));
                break;
        }
        trans->TFld(ptrf::Perturbed).SetAsBoolean(true);
        trans->FsPost();
        changed = true;
    });
    if (trans->HasPendingChanges()) trans->UpdateBatch();
    return changed;
}

void FxJournalRecords(FxRun& r) {
    std::optional<TDateTime> rebuildFrom;
    r.Ops.Atomically([&] {
        bool changed = false;
        for (const FxJournalPass& pass : kFxJournalPasses) changed = FxJournalPassRun(r, pass) || changed;
        if (!changed) return;
        auto pvl = r.Ops.GetNextPVLrecAfterDate(r.Acct, kFxDayTwo, ByteSet{}, "*");
        if (!pvl || !pvl->IsOnRecord()) return;  // no valuation yet: nothing to rebuild
        pvl->FsFirst();
        pvl->FsEdit();
        pvl->TFld(pvlf::Perturbed).SetAsBoolean(true);
        pvl->FsPost();
        pvl->UpdateBatch();
        rebuildFrom = pvl->TFldValue(pvlf::Date).AsDate();
    });
    // The rebuild reads what the passes wrote; should it fail, the perturbed mark still asks for it.
    if (rebuildFrom)
        r.Engine().RecalcPVLrecsForAcctFromDate(r.Acct, *rebuildFrom, true, TDnloadType::DontDnload, false, true);
}

// 5: closing transactions without a lot get the account's default lot method.
void FxDefaultTaxLot(FxRun& r) {
    const int lot = -std::abs(r.Rec.TFldValue(adtf::DefaultTaxLot).AsInteger());
    r.Ops.Progress("Fixup Lots for A#" + r.Acct + " DefLot=" + std::to_string(lot));
    if (lot == 0) return;
    auto trans = r.Ops.GetPTRRecsForDateRange(r.Acct, "*", TacSetFromCommaText("SLL,BYC,SLW,SOP,MAT"), kFxDayTwo,
                                              Date(),
                                              FxSelect(rt::PTR, {ptrf::Symbol, ptrf::Lot, ptrf::ProgCtrlBits, ptrf::TaxBits}));
    ForEachRecRow(*trans, true, [&] {
        const int current = trans->TFldValue(ptrf::Lot).AsInteger();
        r.Ops.Progress("Lot=" + std::to_string(current));
        if (current != 0) return;
        trans->FsEdit();
        trans->TFld(ptrf::Lot).SetAsInteger(lot);
        trans->FsPost();
    });
    if (trans->HasPendingChanges()) trans->UpdateBatch();
}

// 8: every position of the closing date leaves the account on that date. A closing date that has
// its closing rows already is passed over: a second set would deliver the positions again.
void FxTransferOut(FxRun& r) {
    r.Ops.Progress("Transfer Out of Acct#" + r.Acct);
    const TDateTime closed = r.Rec.TFldValue(adtf::DateClosed).AsDate();
    if (!(closed > 1)) return;
    const TDateTime day = std::floor(closed);
    auto receiving = r.Ops.GetPTRRecsForDateRange(r.Acct, "*", TacSetFromCommaText("DLV,WDF"), day - 1, day, "*");
    for (receiving->FsFirst(); !receiving->EoforEmpty(); receiving->Next())
        if (receiving->TFldText(ptrf::Description) == kFxClosingDescription) {
            r.Ops.Progress("Transfer Out of Acct#" + r.Acct + " skipped: its closing date " + FormatUserDate(day) +
                           " already has its \"" + std::string(kFxClosingDescription) + "\" transactions");
            return;
        }

    auto positions = r.Ops.GetLatestPPOrecsPriorToDate(r.Acct, closed + 1, "*", "*", false);
    const int count = positions && positions->IsOnRecord() ? positions->RecordCount() : 0;
    r.Ops.Progress("Transfer Out, Position Count=" + std::to_string(count));
    if (count == 0) return;
    for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
        const std::string symbol = positions->TFldText(ppof::Symbol);
        r.Ops.Progress("Transfer Out, Symbol=" + symbol);
        const bool cash = SameText(symbol, "(CASH)");
        receiving->FsAppend();
        receiving->TFld(ptrf::ClientAccountNumber).SetAsString(r.Acct);
        receiving->TFld(ptrf::Date).SetAsDateTime(closed);
        if (cash) {
            receiving->TFld(ptrf::TAC).SetAsString("WDF");
            receiving->TFld(ptrf::Symbol).SetAsString("(CASH)");
        } else {
            FxSet(*receiving, ptrf::AcctID, positions->TFldValue(ppof::AcctID));
            FxSet(*receiving, ptrf::CashMargin, positions->TFldValue(ppof::CashMargin));
            FxSet(*receiving, ptrf::Strategy, positions->TFldValue(ppof::Strategy));
            FxSet(*receiving, ptrf::Symbol, Variant(symbol));
            receiving->TFld(ptrf::TAC).SetAsString("DLV");
            receiving->TFld(ptrf::Quantity).SetAsFloat(-positions->TFldValue(ppof::Position).AsDouble());
            receiving->TFld(ptrf::TradePrc).SetAsFloat(positions->TFldValue(ppof::MktPrice).AsDouble());
            receiving->TFld(ptrf::PriceFactor).SetAsFloat(positions->TFldValue(ppof::PriceFactor).AsDouble());
            receiving->TFld(ptrf::XRate).SetAsFloat(positions->TFldValue(ppof::XRate).AsDouble());
        }
        receiving->TFld(ptrf::LocalAmt).SetAsCurrency(-positions->TFldValue(ppof::LocValue).AsCurrency());
        receiving->TFld(ptrf::Amount).SetAsCurrency(-positions->TFldValue(ppof::Value).AsCurrency());
        receiving->TFld(ptrf::Perturbed).SetAsBoolean(true);
        FxSet(*receiving, ptrf::Description, Variant(std::string(kFxClosingDescription)));
        dated::PostOpenRow(*receiving);
    }
    receiving->UpdateBatch();
}

// 9: the symbol- and exchange-rate-dependent columns of the period's transactions are recomputed.
void FxPeriodXRates(FxRun& r) {
    const FxPeriod p = FxCommandDates(r.Typed());
    if (!(p.Start > 0 && p.End > p.Start)) return;
    auto trans = RecAs<TPTRrec>(r.Ops.GetPTRRecsForDateRange(r.Acct, "*", TacSet(), p.Start, p.End, "*"));
    if (!trans || !trans->IsOnRecord()) return;
    r.Ops.Atomically([&] { trans->CalcRecFields(ByteSet{ptrf::Symbol, ptrf::XRate}, true); });
}

// A record-set filter on the transaction dates from the day of From for Days whole days.
std::string FxDaysFilter(TDateTime From, double Days) {
    const TDateTime day = std::floor(From);
    return BuildFieldCondition(rt::PTR, ptrf::Date, dated::kFilterGreaterEqual, DateToSQLText(day)) + " AND " +
           BuildFieldCondition(rt::PTR, ptrf::Date, dated::kFilterLess, DateToSQLText(day + Days));
}

// 10: a delivery undone by a receive of the same shares within 30 days: both become memo rows.
void FxMatchedTransfersToMemo(FxRun& r) {
    const std::string text = r.Typed() + " ";
    const std::size_t blank = text.find(' ');
    TDateTime start = FxShortDate(Trim(text.substr(0, blank + 1)), 0);
    TDateTime end = FxShortDate(Trim(Utf8Truncate(std::string_view(text).substr(blank), kFxMemoEndChars)), 0);
    if (start > 0 && !(end > 0)) end = start + kFxMemoStartOnlyDays;
    if (!(start > 0)) {
        start = Date() - kFxMemoLookBackDays;
        end = Date() + 1;
    }
    auto trans = r.Ops.GetPTRRecsForDateRange(r.Acct, "*", TacSetFromCommaText("RCV,DLV"), start, end, "*");
    const TacNum dlv = TacFromCode("DLV");
    struct Delivery {
        Bookmark Row;
        TDateTime Date;
        std::string Symbol;
        double Quantity;
    };
    std::vector<Delivery> deliveries;
    for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next())
        if (trans->TacVal(ptrf::TAC) == dlv && trans->TFldValue(ptrf::Quantity).AsDouble() != 0)
            deliveries.push_back({trans->GetBookmark(), trans->TFldValue(ptrf::Date).AsDate(),
                                  trans->TFldText(ptrf::Symbol), trans->TFldValue(ptrf::Quantity).AsDouble()});

    TDateTime first = 0;
    for (const Delivery& d : deliveries) {
        trans->GotoBookmark(d.Row);
        trans->PushFilter(FxDaysFilter(d.Date, kFxMemoMatchDays + 1) + " AND " +
                          BuildFieldCondition(rt::PTR, ptrf::Symbol, dated::kFilterEquals, d.Symbol) + " AND " +
                          BuildFieldCondition(rt::PTR, ptrf::TAC, dated::kFilterEquals, "RCV"));
        std::optional<Bookmark> receive;
        if (trans->IsOnRecord()) {
            trans->FsFirst();
            if (RoundVariantTo(d.Quantity + trans->TFldValue(ptrf::Quantity).AsDouble(), kFxQtyDecimals) == 0)
                receive = trans->GetBookmark();
        }
        trans->PopFilter(true);
        if (!receive) continue;
        // Only the receive that undoes the delivery: other receives in the window are shares of their own.
        for (const Bookmark& row : {*receive, d.Row}) {
            trans->GotoBookmark(row);
            trans->FsEdit();
            trans->TFld(ptrf::TAC).SetAsString("MMO");
            trans->FsPost();
        }
        if (first == 0 || first > d.Date) first = d.Date;
    }
    if (first <= 0) return;
    trans->UpdateBatch();
    // The rows are saved; the mark that asks for the rebuild is a courtesy whose failure costs nothing
    // but a recomputation the user asks for again.
    try {
        auto pvl = r.Ops.GetLatestPVLrecPriorToDate(r.Acct, first, ByteSet{1, 2}, "*", "LatestPrior");
        if (pvl && pvl->IsOnRecord() && FoundBefore(pvl.get(), pvlf::Date, first)) {
            pvl->FsEdit();
            pvl->TFld(pvlf::Perturbed).SetAsBoolean(true);
            pvl->FsPost();
            pvl->UpdateBatch();
        }
    } catch (const std::exception& e) {
        r.Ops.Progress("Fixup 10: the valuation before " + FormatUserDate(first) +
                       " was not marked for recomputation: " + e.what());
    }
}

}  // namespace

// The fix-ups that take parameters read the command column themselves, whichever column asked.
void TADTrec::FixupFunctions(int FixupId, std::string_view AcctNum, int /*FldId*/) {
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(Utf8Truncate(AcctNum, dated::kAcctNumChars));
    ops.Progress("FixupFunction=" + std::to_string(FixupId) + " for Acct#" + acct);
    if (FixupId < -2 || FixupId == 0 || FixupId > 10) return;
    FxOneAccount(acct);
    FxRun run{*this, ops, acct};
    switch (FixupId) {
        case -2: FxSweepTransactions(run); break;
        case -1: FxSetSweepFund(run); break;
        case 1: FxTransferPrices(run); break;
        case 2: FxMissingPrices(run); break;
        case 3: FxMoneyMarketTrades(run); break;
        case 4: FxJournalRecords(run); break;
        case 5: FxDefaultTaxLot(run); break;
        case 6: run.Engine().UpdatePFforPerturbedPVLrecs(acct); break;
        case 7: run.Engine().FixupPriceFactors(acct); break;
        case 8: FxTransferOut(run); break;
        case 9: FxPeriodXRates(run); break;
        case 10: FxMatchedTransfersToMemo(run); break;
        default: break;
    }
}

void TADTrec::MergeCBAsWithBuys(std::string_view FixupStr) {
    const std::size_t eq = FixupStr.find('=');
    if (eq == std::string_view::npos) return;
    std::string symbol = Trim(Utf8Truncate(FixupStr.substr(eq + 1), kFxParamChars));
    if (symbol.empty()) symbol = "*";
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = TFldText(adtf::ClientAccountNumber);
    FxOneAccount(acct);
    auto buys = ops.GetPTRRecsForDateRange(acct, symbol, TacSetFromCommaText("BUY,BYD"), 1, Now(), "*");
    auto cbas = ops.GetPTRRecsForDateRange(acct, symbol, TacSetFromCommaText("CBA"), 1, Now(), "*");
    ops.Progress("Buy Ct=" + std::to_string(buys->RecordCount()));
    ops.Progress("CBA Ct=" + std::to_string(cbas->RecordCount()));
    const bool sameDay = MatchCBAsToBuys(*buys, *cbas, 0);
    const bool dayBefore = MatchCBAsToBuys(*buys, *cbas, -1);
    if (!sameDay && !dayBefore) return;
    ops.Atomically([&] {
        buys->UpdateBatch();
        cbas->UpdateBatch();
    });
}

bool TADTrec::MatchCBAsToBuys(TADOrec& BuyRecs, TADOrec& CBArecs, int DayOffset) {
    TFsvOps& ops = FsvOpsOf(*this);
    bool merged = false;
    CBArecs.FsFirst();
    while (!CBArecs.EoforEmpty()) {
        // The buy's whole day, whatever time of day either row carries.
        const TDateTime buyDay = CBArecs.TFldValue(ptrf::Date).AsDate() + DayOffset;
        std::string condition =
            dated::DayFilter(rt::PTR, ptrf::Date, buyDay) + " AND " +
            BuildFieldCondition(rt::PTR, ptrf::Symbol, dated::kFilterEquals, CBArecs.TFldText(ptrf::Symbol));
        if (const std::string acctId = CBArecs.TFldText(ptrf::AcctID); !acctId.empty())
            condition += " AND " + BuildFieldCondition(rt::PTR, ptrf::AcctID, dated::kFilterEquals, acctId);
        if (const int lot = CBArecs.TFldValue(ptrf::Lot).AsInteger(); lot != 0)
            condition += " AND " + BuildFieldCondition(rt::PTR, ptrf::Lot, dated::kFilterEquals, std::to_string(lot));
        ops.Progress(condition);
        BuyRecs.PushFilter(condition);
        if (!BuyRecs.IsOnRecord()) {
            BuyRecs.PopFilter(true);
            CBArecs.Next();
            continue;
        }
        ops.Progress("fixing.. ");
        merged = true;
        BuyRecs.FsFirst();
        BuyRecs.FsEdit();
        BuyRecs.TFld(ptrf::AuxBase)
            .SetAsCurrency(CBArecs.TFldValue(ptrf::Amount).AsCurrency() - BuyRecs.TFldValue(ptrf::Amount).AsCurrency());
        BuyRecs.FsPost();
        BuyRecs.PopFilter(true);
        CBArecs.FsDelete();
    }
    return merged;
}

void TADTrec::ForceUpperCasePFSymbols(std::string_view FixupStr) {
    const std::size_t eq = FixupStr.find('=');
    const std::string filter =
        eq == std::string_view::npos ? "*" : Trim(Utf8Truncate(FixupStr.substr(eq + 1), kFxUpcaseFilterChars));
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = TFldText(adtf::ClientAccountNumber);
    FxOneAccount(acct);
    StringList changed;
    changed.SetSorted(true);
    changed.SetDuplicates(dupIgnore);
    ops.Atomically([&] {
        auto trans = ops.GetPTRRecsForDateRange(acct, filter, TacSet(), 1, Now(), FxSelect(rt::PTR, {ptrf::Symbol}));
        ForEachRecRow(*trans, true, [&] {
            const std::string symbol = trans->TFldValue(ptrf::Symbol).AsString();
            const std::string upper = UpperCase(symbol);
            if (upper == symbol) return;
            changed.Add(upper);
            trans->FsEdit();
            trans->TFld(ptrf::Symbol).SetAsString(upper);
            trans->FsPost();
        });
        if (trans->HasPendingChanges()) trans->UpdateBatch();
        if (changed.IsEmpty()) return;

        // The positions of all those symbols, a few hundred symbols to a query; the tables compare
        // symbols without regard to case.
        ForEachQuotedSymbolList(changed.ToVector(), [&](const std::string& list) {
            TFsvWhere where(rt::PPO);
            where.AddAccounts(ppof::ClientAccountNumber, acct);
            where.AddTyped(ppof::Symbol, ftString, "in", list);
            dated::AddAfterStartToEnd(where, ppof::Date, 1, Now());
            auto positions = where.Open(&ops, TRecClass::PPOrec, FxSelect(rt::PPO, {ppof::Symbol}));
            ForEachRecRow(*positions, true, [&] {
                const std::string symbol = positions->TFldValue(ppof::Symbol).AsString();
                if (UpperCase(symbol) == symbol) return;
                positions->FsEdit();
                positions->TFld(ppof::Symbol).SetAsString(UpperCase(symbol));
                positions->FsPost();
            });
            if (positions->HasPendingChanges()) positions->UpdateBatch();
        });
    });
}

void TADTrec::RunCommandWords() {
    const std::string typed = TFldValue(adtf::MiscUserFields3).AsString();
    const std::string text = UpperCase(typed);
    const std::string acct = TFldText(adtf::ClientAccountNumber);
    const auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    if (has("SETSWEEP")) FixupFunctions(-1, acct, adtf::MiscUserFields3);
    else if (has("SWEEP")) FixupFunctions(-2, acct, adtf::MiscUserFields3);
    if (has("RCV/DLV")) FixupFunctions(1, acct, adtf::MiscUserFields3);
    if (has("MISSING")) FixupFunctions(2, acct, adtf::MiscUserFields3);
    if (has("FIXUPCBA=")) MergeCBAsWithBuys(text);
    if (has("UPCASE SYMBOLS")) ForceUpperCasePFSymbols(text);
    if (text.starts_with("DEDUP")) {
        FxOneAccount(acct);
        const FxPeriod p = FxCommandDates(typed);
        FsvOpsOf(*this).SpecialDedup(rt::PTR, acct, p.Start, p.End, FxDedupExclusions(typed));
    }
}

void TADTrec::RunFixupNumber() {
    const int id = TFldValue(adtf::FundAcctgNAVdecimal).AsInteger();
    if (id != 0) FixupFunctions(id, TFldText(adtf::ClientAccountNumber), 0);
}

}  // namespace qv
