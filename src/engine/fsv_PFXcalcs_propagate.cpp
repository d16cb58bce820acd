// The change propagation passes. After transactions of an account changed and what they make stale
// was marked, the pass works the marks off stage by stage: lots of closing trades, estimated taxes,
// the freeze the change reaches, running balances, receipt bases, the copy into a client account,
// and the marks themselves. Each stage saves before the next reads the rows again, so the marks an
// interrupted pass leaves behind are exactly what the next pass picks up.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Field.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::pfx_prop {

// Transaction control bits.
constexpr int kBitCurrencyCash = 15;
constexpr int kBitForeignSecurity = 16;
constexpr int kBitCashSymbol = 18;
constexpr int kBitTaxCurrent = 23;
constexpr int kOptionTypeBit = 25;
// Bits 8, 10 and 11: the estimated tax is the user's and never recomputed here.
constexpr std::int32_t kTaxKeptMask = (1 << 8) | (1 << 10) | (1 << 11);

constexpr const char* kCash = "(CASH)";


// A tax the pass computes: not current yet and not the user's.
bool TaxDue(TADOrec& rec) { return !rec.GetCtrlBit(kBitTaxCurrent) && !rec.CtrlBitsAreSet(kTaxKeptMask); }

// One stage's changes in one transaction; nothing when no row changed.
void SaveStage(TFsvOps& Ops, TADOrec& rec) {
    dated::PostOpenRow(rec);
    if (rec.HasPendingChanges()) Ops.Atomically([&] { rec.UpdateBatch(arAll); });
}

// Scans give the other jobs a moment every tenth row.
class TScanYield {
public:
    void Row() {
        if (++rows_ % 10 == 0) PauseMs(1);
    }

private:
    int rows_ = 0;
};

void Trace(int level, const std::string& text) {
    if (cDebugLevel >= level) DebugTrace(text);
}

// Step on every row of rec whose tax the pass computes, yielding every tenth row.
void ForEachTaxDue(TADOrec& rec, const std::function<void()>& Step) {
    TScanYield yield;
    ForEachRecRow(rec, true, [&] {
        yield.Row();
        if (TaxDue(rec)) Step();
    });
}

// The estimated tax of the current row and what it rests on.
struct TTaxCalc {
    TTaxCalc(TEnginePFXcalcs& E, TADOrec& rec, bool AllowWashCalc) {
        Tax = E.CalcTrTax(&rec, PurchDate, Basis, AuxXRate, TaxBits, AllowWashCalc, 0);
    }
    Currency Tax;
    TDateTime PurchDate = 0;
    Currency Basis;
    double AuxXRate = 0;
    std::uint8_t TaxBits = 0;
};

// What a closing trade's tax computation gave, carried from the full-field set that computed it to
// the narrow set that is saved.
struct TTaxResult {
    Currency EstTaxes;
    Currency Basis;
    Variant AuxXRate;
    TDateTime PurchDate = 0;
    Variant TaxBits;
    Variant ProgCtrlBits;
};

// The security-derived fields of a transaction, from its symbol's security row and its account.
struct TSecurityStuff {
    double PriceFactor = 0;   // above 0 when the security gives one
    bool Foreign = false;     // denominated in a currency other than the account's
    bool CurrencyCash = false;  // the symbol is that currency itself
    bool CashSymbol = false;  // cash, or a security flagged special
    int OptionType = 0;
    TDateTime AuxDate = 0;  // an opening option trade's expiry, within a year of its date; 0 otherwise
};

// A column of the symbol's security row; Def also stands in for a Null one.
Variant SecValue(TEnginePFXcalcs& E, const std::string& Symbol, int Fld, const Variant& Def) {
    Variant v = E.GetSLFValue(Symbol, Fld, Def);
    return v.IsEmptyOrNull() ? Def : v;
}

TSecurityStuff SecurityStuffOf(TEnginePFXcalcs& E, const std::string& Symbol, const std::string& Acct, TDateTime Date,
                               const std::string& Tac) {
    TSecurityStuff s;
    const double factor = SecValue(E, Symbol, slff::PriceFactor, Variant(1.0)).AsDouble();
    if (factor > 0) s.PriceFactor = factor;
    const std::string acctCurrency = Trim(E.GetADTValue(Acct, adtf::BaseCurrency, Variant("")).AsString());
    const std::string secCurrency = Trim(SecValue(E, Symbol, slff::Currency, Variant("")).AsString());
    if (!secCurrency.empty()) {
        s.Foreign = !acctCurrency.empty() && !SameText(secCurrency, acctCurrency) && !SameText(Symbol, kCash);
        s.CurrencyCash = s.Foreign && SameText(secCurrency, Symbol);
    }
    s.CashSymbol = IsCashSymbol(Symbol, secCurrency, acctCurrency) ||
                   SecValue(E, Symbol, slff::Special, Variant(0)).AsInteger() == 1;
    s.OptionType = SecValue(E, Symbol, slff::Optiontype, Variant(0)).AsInteger();
    if (s.OptionType < 0 || s.OptionType > static_cast<int>(opt_NESOption)) s.OptionType = 0;
    if (s.OptionType != 0 && IsTacOpensLot(TacFromCode(Tac))) {
        const TDateTime expiry = SecValue(E, Symbol, slff::OptionExpireDate, Variant::FromDate(0)).AsDate();
        if (expiry > 0) s.AuxDate = PullDateWithinYear(s.OptionType, Date, expiry);
    }
    return s;
}

// The security row of the symbol is there (the cache answers with its own symbol).
bool SecurityExists(TEnginePFXcalcs& E, const std::string& Symbol) {
    if (Symbol.empty()) return false;
    return SameText(Trim(SecValue(E, Symbol, slff::Symbol, Variant("")).AsString()), Symbol);
}

// One propagation pass over an account.
class TPropagation {
public:
    TPropagation(TEnginePFXcalcs& Engine, std::string_view AcctNum)
        : E(Engine), Ops(Engine.FsvOps()), Acct(AcctNum) {}

    void AssignLots();
    void ClosingTaxes();
    void NonClosingTaxes();
    void Balances(std::int64_t DeletedSeqNum);
    void ReceiptBases();
    void ClearMarks();

private:
    std::unique_ptr<TADOrec> Perturbed(std::string_view Select) {
        return Ops.GetPerturbedPTRrecs(Acct, Select, -1);
    }
    std::unique_ptr<TADOrec> Perturbed(std::string_view Select, TTacLotType Kind) {
        return Ops.GetTaxPerturbedPTRrecs(Acct, Select, -1, Kind);
    }
    void CopyToClientAccount(std::string_view ClientAcct);

    TEnginePFXcalcs& E;
    TFsvOps& Ops;
    std::string Acct;
};

void TPropagation::AssignLots() {
    auto closes = Perturbed("PTR_Sequence,PTR_ProgCtrlBits", tltCloseTacs);
    TScanYield yield;
    for (closes->FsFirst(); !closes->EoforEmpty(); closes->Next()) {
        yield.Row();
        if (closes->GetCtrlBit(kBitTaxCurrent)) continue;
        auto row = RecAs<TPTRrec>(Ops.GetADOrecWithSeqNum(
            rt::PTR, closes->TFldValue(ptrf::Sequence).AsInt64(),
            "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_Symbol,PTR_TAC,PTR_Lot,PTR_Quantity,PTR_AuxDate,"
            "PTR_Perturbed,PTR_ProgCtrlBits"));
        if (row && row->IsOnRecord()) row->AssignLotForCloseRec();
    }
}

void TPropagation::ClosingTaxes() {
    Ops.Progress("recalc taxes for closing records");
    // The computation reads every field of the row; only the tax fields are written back, through
    // a narrow set of the same rows.
    std::unordered_map<std::int64_t, TTaxResult> results;
    {
        auto working = Perturbed("*", tltCloseTacs);
        ForEachTaxDue(*working, [&] {
            Trace(1, " CalcTrTax in UpdatePFforPerturbedPTRRecs");
            const TTaxCalc calc(E, *working, true);
            TTaxResult r;
            r.EstTaxes = calc.Tax;
            r.Basis = calc.Basis;
            r.AuxXRate = calc.AuxXRate > 0 ? Variant(calc.AuxXRate) : working->TFld(ptrf::AuxXRate).AsVariant();
            r.PurchDate = calc.PurchDate > 0 ? calc.PurchDate : 0;
            r.TaxBits = Variant(static_cast<int>(calc.TaxBits));
            // The computation may have changed the row's control bits.
            r.ProgCtrlBits = working->TFld(ptrf::ProgCtrlBits).AsVariant();
            results[working->TFldValue(ptrf::Sequence).AsInt64()] = std::move(r);
        });
    }

    Ops.Progress("GetTaxPerturbedPTRrecs");
    auto target = Perturbed(
        "PTR_Sequence,PTR_Date,PTR_EstTaxes,PTR_AuxDate,PTR_AuxBase,PTR_HoldPeriod,PTR_AuxXRate,PTR_ProgCtrlBits,"
        "PTR_TaxBits",
        tltCloseTacs);
    ForEachTaxDue(*target, [&] {
        const auto found = results.find(target->TFldValue(ptrf::Sequence).AsInt64());
        if (found == results.end()) return;
        const TTaxResult& r = found->second;
        target->FsEdit();
        target->SeTFld(ptrf::AuxBase, Variant(r.Basis));
        target->SeTFld(ptrf::AuxXRate, r.AuxXRate);
        if (r.PurchDate > 0) {
            target->SeTFld(ptrf::AuxDate, Variant::FromDate(r.PurchDate));
            const std::int32_t months = MonthsBetweenDates(r.PurchDate, target->TFldValue(ptrf::Date).AsDate() - 1);
            target->SeTFld(ptrf::HoldPeriod, months < 0 ? Variant::Null() : Variant(months));
        } else {
            target->SeTFld(ptrf::AuxDate, Variant::Null());
        }
        target->SeTFld(ptrf::EstTaxes, Variant(r.EstTaxes));
        target->SeTFld(ptrf::TaxBits, r.TaxBits);
        target->SeTFld(ptrf::ProgCtrlBits, r.ProgCtrlBits);
        target->SetCtrlBit(kBitTaxCurrent, true);
        dated::PostOpenRow(*target);
    });
    results.clear();
    SaveStage(Ops, *target);
}

void TPropagation::NonClosingTaxes() {
    Ops.Progress("recalc taxes for non-closing perturbed records");
    auto rows = Perturbed(
        "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_Symbol,PTR_TAC,PTR_TaxWithheld,PTR_EstTaxes,"
        "PTR_TaxWHinEstTax,PTR_ProgCtrlBits,PTR_TaxBits",
        tltNonCloseTacs);
    ForEachTaxDue(*rows, [&] {
        Trace(1, " CalcTrTax in UpdatePFforPerturbedPTRRecs #2");
        const TTaxCalc calc(E, *rows, false);
        rows->FsEdit();
        rows->SeTFld(ptrf::EstTaxes, Variant(calc.Tax));
        rows->SeTFld(ptrf::TaxBits, Variant(static_cast<int>(calc.TaxBits)));
        rows->SetCtrlBit(kBitTaxCurrent, true);
        dated::PostOpenRow(*rows);
    });
    SaveStage(Ops, *rows);
}

void TPropagation::Balances(std::int64_t DeletedSeqNum) {
    PauseMs(1);
    Ops.Progress("recalc balances");
    auto rows = RecAs<TPTRrec>(Perturbed("*"));
    rows->FsFirst();
    if (rows->IsOnRecord() && rows->TFldValue(ptrf::IsFrozen).AsBoolean()) {
        const TDateTime unfreezeDate = DateOf(rows->TFldValue(ptrf::Date).AsDate());
        Ops.Progress("UnFreezeDate=" + FormatUserDate(unfreezeDate));
        // The facade keeps the flags of the boundary's day and of the day after it: the boundary
        // lies two days before the first day that must open.
        TDateTime boundary = unfreezeDate - 2;
        Ops.ResetRecFreeze(rt::PTR, ptrf::ClientAccountNumber, ptrf::Date, ptrf::IsFrozen, Acct, boundary);
        Ops.ResetRecFreeze(rt::PPO, ppof::ClientAccountNumber, ppof::Date, ppof::IsFrozen, Acct, boundary);
        Ops.ResetRecFreeze(rt::PVL, pvlf::ClientAccountNumber, pvlf::Date, pvlf::IsFrozen, Acct, boundary);
        Ops.ResetRecFreeze(rt::PFT, pftf::PortfolioId, pftf::Date, pftf::IsFrozen, Acct, boundary);
        Ops.Progress("GetPerturbedPTRrecs=" + Acct);
        rows = RecAs<TPTRrec>(Perturbed("*"));
    }
    // One symbol list for the whole walk: a symbol's balances are recomputed once, from its
    // earliest perturbed row on; the cash only from the first row.
    StringList symbols;
    bool first = true;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        rows->RecalcPTRBalances(&symbols, first, true, first, DeletedSeqNum);
        first = false;
    }
}

void TPropagation::ReceiptBases() {
    PauseMs(1);
    Ops.Progress("fixup RCVrecs");
    auto rows = RecAs<TPTRrec>(Perturbed("*", tltRCVtac));
    const TacNum rcv = TacFromCode("RCV");
    ForEachRecRow(*rows, true, [&] {
        if (rows->TacVal(ptrf::TAC) != rcv || !rows->TFld(ptrf::AuxBase).IsNull()) return;
        rows->CalcPTRRecFields(ByteSet{ptrf::AuxBase}, false, true, false);
        dated::PostOpenRow(*rows);
    });
    SaveStage(Ops, *rows);
}

void TPropagation::CopyToClientAccount(std::string_view ClientAcct) {
    auto rows = Perturbed("*");
    // A set that can hold no stored row: only the target of the copies.
    auto copies = Ops.GetADOrecWithSeqNum(rt::PTR, -1, "*");
    const std::string client(ClientAcct);
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        copies->FsAppend();
        for (int i = 0; i < rows->FieldCount(); ++i) {
            const Field& from = rows->Fields(i);
            if (from.IsNull() || SameText(from.FieldName(), "PTR_Sequence")) continue;
            if (Field* to = copies->FindField(from.FieldName())) to->SetAsVariant(from.AsVariant());
        }
        copies->TFld(ptrf::ClientAccountNumber).SetAsVariant(Variant(client));
        // A row marked again by a later change must not be copied a second time.
        if (Ops.RecIsDuplicate(rt::PTR, *copies, ukInsert)) {
            copies->Cancel();
            copies->NeedToPost = false;
            continue;
        }
        copies->Post();
    }
    SaveStage(Ops, *copies);
}

void TPropagation::ClearMarks() {
    PauseMs(1);
    Ops.Progress("clear PTR perturbed flag_1");
    auto marks = Perturbed("PTR_Sequence,PTR_Lot,PTR_Perturbed,PTR_ProgCtrlBits");
    marks->FsFirst();
    if (marks->IsOnRecord()) {
        auto subAcct = Ops.GetASArec(Acct, "ASA_CustodianAcctNum,ASA_ClientAccountNumber");
        if (subAcct && subAcct->IsOnRecord() && SameText(subAcct->TFldText(asaf::CustodianAcctNum), Acct)) {
            const std::string client = subAcct->TFldText(asaf::ClientAccountNumber);
            if (!client.empty() && !SameText(client, Acct)) CopyToClientAccount(client);
        }
    }
    Ops.Progress("clear PTR perturbed flag_2");
    PauseMs(1);
    ForEachRecRow(*marks, true, [&] { marks->SeTFld(ptrf::Perturbed, Variant(false)); });
    SaveStage(Ops, *marks);
}

// A perturbed position's whole day and symbol (upper-cased: the tables compare symbols without
// case), so that the pairs run in date order and then in symbol order.
using TDaySymbolKey = std::pair<std::int64_t, std::string>;

}  // namespace qv::pfx_prop

namespace qv {

void TEnginePFXcalcs::UpdatePFforPerturbedPTRrecs(std::string_view AcctNum, bool UpdatePertPPOrecs,
                                                  TDnloadType DnloadType, bool CalcTaxes,
                                                  std::int64_t DeletedSeqNum) {
    using namespace pfx_prop;
    const std::string acct = Trim(AcctNum);
    FsvOps_.Progress("UpdatePFforPerturbedPTRRecs AcctNum = " + acct);
    TPropagation pass(*this, acct);
    pass.AssignLots();
    if (CalcTaxes && !GetADTValue(acct, adtf::NoTaxComputations, Variant(false)).AsBoolean()) {
        pass.ClosingTaxes();
        pass.NonClosingTaxes();
    }
    pass.Balances(DeletedSeqNum);
    pass.ReceiptBases();
    pass.ClearMarks();
    if (UpdatePertPPOrecs) {
        FsvOps_.Progress("UpdatePertPPOrecs");
        UpdateforPerturbedPPORecs(acct, DnloadType);
    }
    FsvOps_.Progress("UpdatePFforPerturbedPTRRecs done");
}

void TEnginePFXcalcs::UpdateforPerturbedPPORecs(std::string_view AcctNum, TDnloadType DnloadType) {
    using namespace pfx_prop;
    const std::string acct = Trim(AcctNum);
    std::map<TDaySymbolKey, std::string> pairs;  // -> the symbol as stored
    {
        auto rows = FsvOps_.GetPerturbedPPOrecs(acct, 0, "PPO_Date,PPO_Symbol,PPO_ProgCtrlBits", -1);
        const int count = rows && rows->IsOnRecord() ? rows->RecordCount() : 0;
        Trace(2, "  Begin UpdateforPerturbedPPORecs AcctNum = " + acct + ", PPOrecs.REcordCount = " +
                     std::to_string(count));
        if (count > 0)
            for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
                const std::string symbol = rows->TFldText(ppof::Symbol);
                const auto day = static_cast<std::int64_t>(DateOf(rows->TFldValue(ppof::Date).AsDate()));
                pairs.emplace(TDaySymbolKey{day, UpperCase(symbol)}, symbol);
            }
    }
    const TDateTime lastFrozen = FsvOps_.GetLatestFrozenValDateForAcct(acct);
    GetRelevantADTrec(acct, true, "");

    std::unique_ptr<TPPOrec> basePositions;
    std::unique_ptr<TPVLrec> baseValuation;
    for (const auto& [key, symbol] : pairs) {
        const auto day = static_cast<TDateTime>(key.first);
        if (day <= lastFrozen && (FsvOps_.DontRecalcFrozenValRecs || GetFAcalcs(acct))) {
            FsvOps_.Progress(FormatUserDate(day) + " is Frozen and will not be recomputed..");
            continue;
        }
        const bool changed = RecalcPPOrecsForAcctAndDate(acct, true, day, basePositions, baseValuation, DnloadType,
                                                         symbol, false, false);
        // A mark set on a later row of the carried set itself is saved here; one on a stored row is
        // saved by the mark.
        if (changed && baseValuation && baseValuation->IsOnRecord() && baseValuation->PerturbNextPVLrec())
            SaveStage(FsvOps_, *baseValuation);
    }
}

void TEnginePFXcalcs::UpdateTrnForSecListStuff(TXDSrec& XPTRrec) {
    using namespace pfx_prop;
    const std::string description = Trim(XPTRrec.XFldValue(ptrf::Description, vtNewOrOldValue, Variant("")).AsString());
    const bool inserting = XPTRrec.UpdateKind == ukInsert;
    const auto newOrOld = [&](int fld, const Variant& def) { return XPTRrec.XFldValue(fld, vtNewOrOldValue, def); };
    const auto bitsWith = [&](const TSecurityStuff& s) {
        std::int32_t bits = newOrOld(ptrf::ProgCtrlBits, Variant(0)).AsInteger();
        bits = SetOrClearBit(bits, kBitForeignSecurity, s.Foreign);
        bits = SetOrClearBit(bits, kBitCurrencyCash, s.CurrencyCash);
        return SetNibble(bits, kOptionTypeBit, s.OptionType);
    };

    if (XPTRrec.OldCDS) {
        const std::string oldSymbol = Trim(XPTRrec.XFldValue(ptrf::Symbol, vtOldValue, Variant("")).AsString());
        const std::string symbol =
            Trim(XPTRrec.XFldValue(ptrf::Symbol, vtNewValue, Variant(oldSymbol)).AsString());
        const bool symbolChanged = !SameText(oldSymbol, symbol);
        if (!(symbolChanged || description.empty() || inserting) || !SecurityExists(*this, symbol)) return;
        if (!symbolChanged && !inserting) return;
        const Variant acct = newOrOld(ptrf::ClientAccountNumber, Variant::Null());
        const Variant date = newOrOld(ptrf::Date, Variant::Null());
        const Variant tac = newOrOld(ptrf::TAC, Variant::Null());
        const TSecurityStuff s = SecurityStuffOf(*this, symbol, Trim(VarToStr(acct)), date.IsNull() ? 0 : date.AsDate(),
                                                 VarToStr(tac));
        if (s.PriceFactor > 0) XPTRrec.SetFld(ptrf::PriceFactor, Variant(s.PriceFactor));
        if (s.AuxDate > 0) XPTRrec.SetFld(ptrf::AuxDate, Variant::FromDate(s.AuxDate));
        // The row's key columns become new values of this change.
        for (const auto& [fld, value] : {std::pair{ptrf::ClientAccountNumber, acct}, std::pair{ptrf::Date, date},
                                         std::pair{ptrf::TAC, tac}})
            if (!value.IsNull()) XPTRrec.SetFld(fld, value);
        XPTRrec.SetFld(ptrf::ProgCtrlBits, Variant(SetOrClearBit(bitsWith(s), kBitCashSymbol, s.CashSymbol)));
        // The caller goes on editing the row.
        DataSet& cds = *XPTRrec.OldCDS;
        if (cds.State() != dsEdit && cds.State() != dsInsert) cds.Edit();
        return;
    }

    if (!XPTRrec.NewADOrec) return;
    const std::string symbol = Trim(XPTRrec.XFldValue(ptrf::Symbol, vtNewValue, Variant("")).AsString());
    if (!(description.empty() || !symbol.empty() || inserting) || !SecurityExists(*this, symbol)) return;
    const std::string tac = newOrOld(ptrf::TAC, Variant("")).AsString();
    if (description.empty() && TacFromCode(tac) != 0)
        XPTRrec.SetFld(ptrf::Description, SecValue(*this, symbol, slff::Description, Variant("")));
    if (symbol.empty() && !inserting) return;
    const std::string acct = Trim(XPTRrec.NewADOrec->TFldValue(ptrf::ClientAccountNumber).AsString());
    const TSecurityStuff s = SecurityStuffOf(*this, symbol, acct, newOrOld(ptrf::Date, Variant::FromDate(0)).AsDate(), tac);
    if (s.PriceFactor > 0) XPTRrec.SetFld(ptrf::PriceFactor, Variant(s.PriceFactor));
    if (s.AuxDate > 0) XPTRrec.SetFld(ptrf::AuxDate, Variant::FromDate(s.AuxDate));
    XPTRrec.SetFld(ptrf::ProgCtrlBits, Variant(bitsWith(s)));
}

bool TEnginePFXcalcs::UpdateDBforComputedPTRchanges(TADOrec* OldRec, TADOrec* NewRec, TUpdateKind UpdateKind,
                                                    bool RecalcPositions) {
    using namespace pfx_prop;
    const bool newOnRow = NewRec && NewRec->IsOnRecord();
    TXDSrec change(&FsvOps_, rt::PTR, OldRec, NewRec, UpdateKind, nullptr, nullptr);
    if (newOnRow) {
        if (UpdateKind == ukInsert) {
            if (NewRec->TFldText(ptrf::ClientAccountNumber).empty()) return false;
            const TDateTime day = DateOf(NewRec->TFldValue(ptrf::Date).AsDate());
            if (FsvOps_.GetLatestFrozenPfDate(NewRec->TFldText(ptrf::ClientAccountNumber)) >= day) {
                FsvOps_.Progress("PTR record insert failed for " + FormatUserDate(day) + " due to frozen records.");
                return false;
            }
        }
        const bool perturbed = NewRec->TFindField(ptrf::Perturbed) && NewRec->TFldValue(ptrf::Perturbed).AsBoolean();
        if (UpdateKind != ukDelete && !perturbed)
            FsvOps_.Progress(" UpdateKind in [ukInsert,ukModify]) and (Not Perturbed)");
        PerturbDownstreamPFrecs(change);
        if (UpdateKind != ukDelete) {
            TXDSrec derived(&FsvOps_, rt::PTR, nullptr, NewRec, UpdateKind, nullptr, nullptr);
            UpdateTrnForSecListStuff(derived);
        }
    }
    const std::string oldAcct = Trim(change.XFldValue(ptrf::ClientAccountNumber, vtOldValue, Variant("")).AsString());
    const std::string newAcct = Trim(change.XFldValue(ptrf::ClientAccountNumber, vtNewValue, Variant("")).AsString());

    bool written = false;
    const auto write = [&](const char* failure, const std::function<void()>& work) {
        try {
            FsvOps_.Atomically(work);
            written = true;
        } catch (const std::exception& e) {
            FsvOps_.Progress(failure);
            FsvOps_.Progress(e.what());
        }
    };
    if (UpdateKind == ukDelete && OldRec && OldRec->IsOnRecord()) {
        auto stored = FsvOps_.GetADOrecWithSeqNum(rt::PTR, OldRec->TFldValue(ptrf::Sequence).AsInt64(), "*");
        if (stored && stored->IsOnRecord())
            write("PTR record update failed in TPFXcalcs.UpdateDBforComputedPTRchanges-a", [&] {
                stored->FsDelete();
                stored->UpdateBatch(arAll);
            });
    } else if (newOnRow) {
        write("PTR record update failed in TPFXcalcs.UpdateDBforComputedPTRchanges-b", [&] {
            dated::PostOpenRow(*NewRec);
            NewRec->UpdateBatch(arCurrent);
        });
    }

    if (!oldAcct.empty()) UpdatePFforPerturbedPTRrecs(oldAcct, RecalcPositions, TDnloadType::DontDnload, true, -1);
    if (!newAcct.empty() && !SameText(newAcct, oldAcct))
        UpdatePFforPerturbedPTRrecs(newAcct, RecalcPositions, TDnloadType::DontDnload, true, -1);
    return written;
}

}  // namespace qv
