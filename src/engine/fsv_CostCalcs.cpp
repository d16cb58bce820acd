#include "engine/fsv_CostCalcs.h"

#include <cmath>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ATXrec.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr std::size_t kCcSymbolChars = 30;
constexpr std::size_t kCcAcctIdChars = 10;
constexpr std::size_t kCcAcctChars = 22;
// Transaction, fund and blotter closes see this far past their date: the replay's look-ahead and
// the wash-sale window after the sale read only what was fetched.
constexpr double kCcLookAheadDays = 90;

// Null-safe reads of engine and record values: a Null column stands for the default.
std::string CcText(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : Trim(v.AsString()); }
double CcNumber(const Variant& v, double def) { return v.IsEmptyOrNull() ? def : v.AsDouble(); }
int CcInt(const Variant& v, int def) { return v.IsEmptyOrNull() ? def : v.AsInteger(); }
std::int64_t CcInt64(const Variant& v, std::int64_t def) { return v.IsEmptyOrNull() ? def : v.AsInt64(); }

std::string CcCut(const Variant& v, std::size_t chars) { return Utf8Truncate(CcText(v), chars); }

// The key columns of a closing row of each kind (AcctId 0: the kind has none).
struct TCcKeyFlds {
    int Acct, Symbol, AcctId, Date, Lot;
};
constexpr TCcKeyFlds kCcPtrKeys{ptrf::ClientAccountNumber, ptrf::Symbol, ptrf::AcctID, ptrf::Date, ptrf::Lot};
constexpr TCcKeyFlds kCcPpoKeys{ppof::ClientAccountNumber, ppof::Symbol, ppof::AcctID, ppof::Date, 0};
constexpr TCcKeyFlds kCcPftKeys{pftf::PortfolioId, pftf::FAccountNum, 0, pftf::Date, pftf::TaxLot};
constexpr TCcKeyFlds kCcAtbKeys{atbf::ClientAccountNumber, atbf::Symbol, atbf::AcctID, atbf::ExecDate, atbf::Lot};

// What a closing row says of its account, symbol, sub-account, day and lot.
struct TCcCloseKeys {
    std::string Acct, Symbol, AcctId;
    TDateTime Day = 0;
    std::int32_t Lot = 0;
};
TCcCloseKeys CcReadKeys(TADOrec& row, const TCcKeyFlds& f) {
    TCcCloseKeys k;
    k.Acct = CcCut(row.TFldValue(f.Acct), kCcAcctChars);
    k.Symbol = CcCut(row.TFldValue(f.Symbol), kCcSymbolChars);
    if (f.AcctId > 0) k.AcctId = CcCut(row.TFldValue(f.AcctId), kCcAcctIdChars);
    k.Day = std::floor(row.TFldValue(f.Date).AsDate());
    if (f.Lot > 0) k.Lot = CcInt(row.TFldValue(f.Lot), 0);
    return k;
}

// The codes whose rows a relief replays: cost-basis adjustments and share movements.
const TacSet& CostRelevantTacs() {
    static const TacSet set = [] {
        TacSet s;
        for (int t = 1; t <= kTacLastCode; ++t) {
            const auto tac = static_cast<TacNum>(t);
            if (IsTacAdjustsCostBasis(tac) || IsTacAffectsShares(tac)) s.Include(tac);
        }
        return s;
    }();
    return set;
}

TPFXcalcs& CcEngine(TFsvOps& ops) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The cost calculator needs the job's valuation engine: bind the facade to its database "
                        "before asking for a tax basis.");
    return *engine;
}

// The account settings come from the valuation engine itself.
TEnginePFXcalcs& CcValuationEngine(TFsvOps& ops) {
    auto* engine = dynamic_cast<TEnginePFXcalcs*>(&CcEngine(ops));
    if (!engine)
        throw Exception("The cost calculator reads account settings through the valuation engine, which is not "
                        "installed: run the engine's start-up (InstallEngine) before binding the facade.");
    return *engine;
}

// The currency a symbol's lots are kept in: the security's, or for the account's own cash under
// foreign cash accounting the account's. No engine: the symbol is known to have no security row.
std::string CcSecCurrency(TPFXcalcs* engine, const std::string& Symbol, bool ForeignCashAcctg,
                          const std::string& AcctCurrency) {
    if (ForeignCashAcctg && SameText(Symbol, "(CASH)")) return AcctCurrency;
    return engine ? CcText(engine->GetSLFValue(Symbol, slff::Currency, Variant(""))) : std::string();
}

}  // namespace

TEngineCostCalcs::TEngineCostCalcs(TFsvOps& iFsvOps, std::uint8_t iRtype, bool iIsRptCostBasis)
    : TrRecType(iRtype == 4 || iRtype == 14 ? 12 : iRtype),
      FsvOps(iFsvOps),
      CBAmtDecimalPlaces(static_cast<std::uint8_t>(iFsvOps.FSUserPrefs().AmountDecPlaces)) {
    IsRptCostBasis = iIsRptCostBasis;
    AllowWashRec = !iIsRptCostBasis;
}

// The lots refer to the transaction list, which the lot list owns: it goes first. The closing row is
// the calculator's only when it fetched it (a caller's row stays the caller's, whatever
// FreeCloseRecOnDestroy says, since the caller frees what it made).
TEngineCostCalcs::~TEngineCostCalcs() { OpLotList.reset(); }

TDateTime TEngineCostCalcs::CalcTaxBasis(std::int64_t CloseSeqNum, Currency& NetOpenCost, Currency& NetLocCost,
                                         TADOrec* PPOcloseRec, std::uint8_t Rectype, bool ForTaxLots) {
    NetOpenCost = Currency();
    NetLocCost = Currency();
    if (Rectype != 0) TrRecType = Rectype;
    ReInitializeForAcctSymbolEtc(CloseSeqNum, TrRecType, PPOcloseRec, ForTaxLots);
    if (cDebugLevel > 0) DebugTrace(" CalcTaxBasis " + CBSymbol);
    if (!SetOpenLotList(CloseSeqNum)) return 0;
    TOpenLotList* lots = LotList();
    if (!lots || !lots->CloseTr) return 0;
    lots->CalcTaxBaseForTrn(lots->CloseTr, NetOpenCost, NetLocCost, ForTaxLots);
    return lots->empty() ? 0 : lots->Lots.back()->Date;
}

void TEngineCostCalcs::ReInitializeForAcctSymbolEtc(std::int64_t CloseSeqNum, std::uint8_t iTrRecType,
                                                    TADOrec* PPOCloseRec, bool ForTaxLots) {
    if (cDebugLevel > 0)
        DebugTrace("  TCostCalcs.ReInitializeForAcctSymbolEtc CloseSeq=" + std::to_string(CloseSeqNum));
    // The same close again, on the row this calculator holds: a caller's row of an earlier call may be
    // gone by now, so it is taken again unless it is the same one.
    const bool sameRow = PPOCloseRec ? PPOCloseRec == CloseTrRec : CloseTrRec == OwnedCloseTrRec.get();
    if (CBCloseSeqNum >= 0 && CloseSeqNum == CBCloseSeqNum && iTrRecType != 14 && !ForTaxLots && sameRow) return;

    TrRecType = iTrRecType;
    if (TrRecType == 4 || TrRecType == 12 || TrRecType == 14 || TrRecType == 17) SeqFldId = 1;
    const std::string prevAcct = CBAccount;
    const std::string prevSymbol = CBSymbol;
    const std::string prevAcctId = CBAcctId;
    const TDateTime prevEnd = CBFetchEndDate;
    CBCloseSeqNum = CloseSeqNum;

    // The closing row.
    if (PPOCloseRec && (CloseSeqNum > 0 || TrRecType == 14)) {
        CloseTrRec = PPOCloseRec;
        OwnedCloseTrRec.reset();
    } else {
        CloseTrRec = nullptr;
        OwnedCloseTrRec.reset();
        const std::string seq = PPOCloseRec && PPOCloseRec->IsOnRecord()
                                    ? CcText(PPOCloseRec->TFldValue(SeqFldId))
                                    : std::to_string(CloseSeqNum);
        OwnedCloseTrRec = FsvOps.GetADORecForValue(TrRecType, SeqFldId, seq, "*");
        CloseTrRec = OwnedCloseTrRec.get();
    }
    PPORec = nullptr;
    ATBrec = nullptr;

    const bool haveClose = CloseTrRec && CloseTrRec->IsOnRecord();
    // Whether the fetched rows are not those of this close: other rows, account, symbol, sub-account
    // or reach. The reach is what was fetched, not the close's date alone, so that a position close
    // never reuses the rows a transaction close of its day fetched past it.
    const auto stale = [&](std::uint8_t rowsType, TDateTime reach) {
        return !TrnRecs || TrnRecs->Rectype != rowsType || FetchedTo_ != reach || CBAccount != prevAcct ||
               !SameText(CBSymbol, prevSymbol) || CBFetchEndDate != prevEnd ||
               (rowsType == 12 && CBAcctIDActive && CBAcctId != prevAcctId);
    };
    if (haveClose && (TrRecType == 4 || TrRecType == 12 || TrRecType == 14 || TrRecType == 17)) {
        TADOrec& row = *CloseTrRec;
        const std::uint8_t kind = TrRecType;
        const TCcCloseKeys keys = CcReadKeys(row, kind == 14   ? kCcPpoKeys
                                                  : kind == 17 ? kCcPftKeys
                                                  : kind == 4  ? kCcAtbKeys
                                                               : kCcPtrKeys);
        if (kind == 14) PPORec = &row;
        if (kind == 4) ATBrec = &row;
        if (kind != 17) TrRecType = 12;
        CBAccount = keys.Acct;
        CBSymbol = keys.Symbol;
        CBAcctId = keys.AcctId;
        LoadAcctSettings(keys.Day);
        CBFetchEndDate = keys.Day;
        // A position is closed as of its own date: nothing after it counts. The others look ahead.
        const TDateTime reach = kind == 14 ? CBFetchEndDate : CBFetchEndDate + kCcLookAheadDays;
        if (kind == 17) {
            if (stale(17, reach)) {
                OpLotList.reset();
                TrnRecs.reset();
                TrnRecs = FsvOps.GetPFTrecsForDateRange(CBAccount, CBSymbol, "", TacSet(), 0, reach, "*");
                FetchedTo_ = reach;
                if (TrnRecs) TrnRecs->FsFirst();
            }
        } else if (stale(12, reach) || (kind == 12 && ForTaxLots)) {
            GetRelevCostPTRrecs(reach);
        }
    }
    TrnSymbFldIdStr = std::string(FieldNameById(TrRecType, 4));

    if (ForTaxLots || !SameText(CBSymbol, prevSymbol)) {
        CBSecType.clear();
        CBSecCurrency.clear();
        CBLocTRfactor = 1.0;
        CBFedTRfactor = 1.0;
        CBIncType = TIncomeTypes::inctype_TacDefault;
        CBIsForeignCash = false;
        CBOptionType = opt_NotOption;
        if (cDebugLevel > 0) DebugTrace("  CBSymbol =" + CBSymbol);
        if (!CBSymbol.empty()) {
            TPFXcalcs& engine = CcEngine(FsvOps);
            // A symbol without a security row (a fund participant's) would be looked up again for
            // each attribute: once it is known missing, every attribute takes its default.
            TPFXcalcs* known = engine.GetRelevantSLFrec(CBSymbol, false) ? &engine : nullptr;
            const auto slf = [&](int fld, const Variant& def) {
                return known ? known->GetSLFValue(CBSymbol, fld, def) : def;
            };
            CBSecType = CcText(slf(slff::SecType, Variant("")));
            CBSecCurrency = CcSecCurrency(known, CBSymbol, CBForeignCashAcctg, CBAcctCurrency);
            CBLocTRfactor = CcNumber(slf(slff::LocalTaxFactor, Variant(1.0)), 1.0);
            CBFedTRfactor = CcNumber(slf(slff::FedTaxFactor, Variant(1.0)), 1.0);
            const int incType = CcInt(slf(slff::IncomeType, Variant(0)), 0);
            CBIncType = incType >= 0 && incType <= static_cast<int>(TIncomeTypes::inctype_AmortDebt)
                            ? static_cast<TIncomeTypes>(incType)
                            : TIncomeTypes::inctype_TacDefault;
            const int optType = CcInt(slf(slff::Optiontype, Variant(0)), 0);
            CBOptionType = optType >= 0 && optType <= 6 ? static_cast<TOptionsType>(optType) : opt_NotOption;
        }
        OpLotList.reset();
    }
    if (CBSymbol.empty()) return;

    CBIsForeignCash = SameText(CBSymbol, CBSecCurrency);
    CBisMMFsymb = IsCashSymbol(CBSymbol, CBSecCurrency, CBAcctCurrency);
    PauseMs(1);
}

void TEngineCostCalcs::LoadAcctSettings(TDateTime CloseDate) {
    // Fund transactions take the fund account's tax-rate class: the settings belong to both. A report
    // basis wants the tax-rate rows whatever the account, so it loads them again too.
    std::string key = std::to_string(TrRecType) + "|" + CBAccount + (IsRptCostBasis ? "|R" : "");
    if (TrRecType == 17) key += "|" + CBSymbol;
    if (key == LoadedAcct_) return;
    LoadedAcct_ = key;

    TAcctStuff s;
    CcValuationEngine(FsvOps).GetAcctStuff(TrRecType, CBAccount, CBSymbol, s);
    CBNoTaxComputations = s.NoTaxComputations;
    CBIsTaxDeferred = s.IsTaxDeferred;
    CBForeignCashAcctg = s.FornCashAcctg;
    CBAcctIDActive = s.AcctIdActive;
    CBWashRuleEnabled = s.WashRuleEnabled;
    CBAcctCurrency = s.AcctCurrency;
    CBTaxRateClass = s.TaxRateClass;

    ATXrecs.reset();
    // The account's own switch, not a call's suppression: a later call with the rule on needs the rows.
    if (IsRptCostBasis || CBWashRuleEnabled || !(CBIsTaxDeferred || CBNoTaxComputations)) {
        auto rows = FsvOps.GetATXrecsForRepId(FsvOps.GetRepIdFromAccountNum(CBAccount), CBTaxRateClass, CloseDate,
                                              "*");
        if (rows && !rows->IsEmpty()) {
            auto* atx = dynamic_cast<TATXrec*>(rows.get());
            if (!atx)
                throw Exception("The tax-rate rows of account " + CBAccount +
                                " were not read as tax-rate records; the record classes must be installed first.");
            rows.release();
            ATXrecs.reset(atx);
        }
    }
    OpLotList.reset();
}

void TEngineCostCalcs::GetRelevCostPTRrecs(TDateTime EndDate) {
    TPFXcalcs& engine = CcEngine(FsvOps);
    CBSecCurrency = CcSecCurrency(&engine, CBSymbol, CBForeignCashAcctg, CBAcctCurrency);
    CBIsForeignCash = SameText(CBSymbol, CBSecCurrency);
    const TacSet& tacs = CostRelevantTacs();
    if (cDebugLevel > 0)
        DebugTrace("  GetRelevCostPTRrecs " + CBAccount + " " + CBSymbol + " " + CBAcctId + " " + LotMethodToText(0) +
                   " " + DateToSQLText(EndDate) + " " + TacSetToSqlList(tacs));

    // The open lots are made from these rows: new rows make a new list.
    OpLotList.reset();
    TrnRecs.reset();
    FetchedTo_ = EndDate;
    if (CBSymbol.empty()) return;
    TFsvWhere where(12);
    where.AddTyped(ptrf::ClientAccountNumber, ftString, "=", CBAccount);
    where.AddTyped(ptrf::Symbol, ftString, "=", CBSymbol);
    if (!CBAcctId.empty() && CBAcctIDActive) where.AddTyped(ptrf::AcctID, ftString, "=", CBAcctId);
    where.AddDate(ptrf::Date, "<", EndDate + 1);
    where.AddTacs(ptrf::TAC, tacs);
    if (FsvOps.PTROverlaid(CBAccount)) {
        TPTROverlay::TReadTerms terms;
        terms.AcctNums = CBAccount;
        terms.Symbol = CBSymbol;
        terms.Tacs = tacs;
        terms.EndDate = EndDate;
        terms.NeedsAcctIdOrStrategy = !CBAcctId.empty() && CBAcctIDActive;
        TrnRecs = FsvOps.OpenOverlaidPTR(where, TRecClass::PTRrec, "*", terms);
    } else {
        TrnRecs = where.Open(&FsvOps, TRecClass::PTRrec, "*");
    }
    if (cDebugLevel > 0) DebugTrace("  GetRelevCostPTRrecs RecCt=" + std::to_string(TrnRecs->RecordCount()));

    // Reversal pairs: a row with lot -10 and the row it cancels (same day and code, negated quantity and
    // amount) take no part in the relief. Marked in these rows only, never saved. A row already
    // claimed by one reversal, or a counterpart that is itself marked, is not taken again.
    struct Row {
        Bookmark bm;
        TDateTime day;
        TacNum tac;
        double qty;
        Currency amount;
        bool reversal;
        bool claimed = false;
    };
    std::vector<Row> rows;
    bool anyReversal = false;
    TADOrec& t = *TrnRecs;
    for (t.FsFirst(); !t.EoforEmpty(); t.Next())
        if (t.TFldValue(ptrf::Lot).AsInteger() == kLotReversal) anyReversal = true;
    if (anyReversal) {
        for (t.FsFirst(); !t.EoforEmpty(); t.Next())
            rows.push_back(Row{t.GetBookmark(), std::floor(t.TFldValue(ptrf::Date).AsDate()), t.TacVal(ptrf::TAC),
                               t.TFldValue(ptrf::Quantity).AsDouble(), t.TFldValue(ptrf::Amount).AsCurrency(),
                               t.TFldValue(ptrf::Lot).AsInteger() == kLotReversal});
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!rows[r].reversal || rows[r].claimed) continue;
            rows[r].claimed = true;
            for (std::size_t c = 0; c < rows.size(); ++c) {
                Row& cand = rows[c];
                if (c == r || cand.claimed || cand.day != rows[r].day || cand.tac != rows[r].tac) continue;
                if (std::abs(cand.qty + rows[r].qty) > 1e-9 || cand.amount != -rows[r].amount) continue;
                cand.claimed = true;
                if (!cand.reversal) {
                    t.GotoBookmark(cand.bm);
                    t.SeTFld(ptrf::Lot, Variant(kLotReversal));
                }
                break;
            }
        }
    }
    t.FsFirst();
}

void TEngineCostCalcs::FreeRecordSets() {
    OpLotList.reset();
    TrnRecs.reset();
    OwnedCloseTrRec.reset();
    CloseTrRec = nullptr;
    PPORec = nullptr;
    ATBrec = nullptr;
    CBCloseSeqNum = -1;
    FetchedTo_ = 0;
}

bool TEngineCostCalcs::SetOpenLotList(std::int64_t CloseSeqNum) {
    TCcCloseKeys keys;
    std::int64_t rowSeq = -1;
    if (PPORec && PPORec->IsOnRecord()) {
        keys = CcReadKeys(*PPORec, kCcPpoKeys);
    } else if (ATBrec && ATBrec->IsOnRecord()) {
        keys = CcReadKeys(*ATBrec, kCcAtbKeys);
        rowSeq = CcInt64(ATBrec->TFldValue(atbf::Sequence), -1);
    } else if (CloseTrRec && CloseTrRec->IsOnRecord()) {
        keys = CcReadKeys(*CloseTrRec, CloseTrRec->Rectype == 17 ? kCcPftKeys : kCcPtrKeys);
        rowSeq = CcInt64(CloseTrRec->TFldValue(SeqFldId), -1);
    }
    const std::string& acct = keys.Acct;
    const std::string& symbol = keys.Symbol;
    const std::string& acctId = keys.AcctId;
    const std::int32_t lot = keys.Lot;

    if (OpLotList) {
        const bool same = acct == CBAccount && acctId == CBAcctId && SameText(symbol, CBSymbol) &&
                          ((TrRecType != 12 && TrRecType != 17) || rowSeq == CloseSeqNum);
        if (!same) OpLotList.reset();
    }
    if (symbol.empty()) return false;
    if (!OpLotList) OpLotList = std::make_unique<TOpenLotList>(*this, lot == kLotAverage);
    LotList()->SetCloseTrnsRec(CloseSeqNum);
    return true;
}

double TEngineCostCalcs::GetAverageCostPerShare(const TOpenLots& Lots, double& AmortAmt, double& AmortPerShr) {
    AmortAmt = 0;
    AmortPerShr = 0;
    double cost = 0;
    double shares = 0;
    static const TacNum roc = TacFromCode("ROC"), rcw = TacFromCode("RCW");
    for (const auto& p : Lots) {
        const TOpenLot& lot = *p;
        if (lot.OPLot < kLotBAverage || lot.OPLot > kLotAverage) continue;
        const TacNum tac = lot.OPTAC;
        const double qty = lot.OpTr_Quantity * lot.SplFactor;
        if (IsTacOpensLot(tac)) {
            Currency loc;
            cost += lot.GetTranCost(loc);
            shares += qty;
        } else if (IsTacClosesLot(tac)) {
            // relieved at the average so far
            if (std::abs(shares) > 0.0001) cost += qty * cost / shares;
            shares += qty;
        } else if (tac == roc || tac == rcw) {
            cost -= lot.OpTr_Amount.ToDouble();
        } else if (IsTacSplit(tac)) {
            if (cDebugLevel > 0) DebugTrace(" GetAverageCostPerShare split " + std::to_string(lot.OpTr_Quantity));
            shares += lot.OpTr_Quantity;
        } else if (IsTacAdjustsCostBasis(tac)) {
            // "PIN", "ACR", "AMT", "DPR", "CBA", "WCF": ROC and RCW were taken above, "PIC" opens lots
            cost += lot.OpTr_Amount.ToDouble();
            AmortAmt += lot.OpTr_Amount.ToDouble();
        } else if (!lot.OpTr_AuxBase.IsZero() && lot.OpenTrRec) {
            cost -= lot.OpenTrRec->GetBaseCurrAuxAmt().ToDouble();
        }
    }
    if (std::abs(shares) <= 0.0001) return 0;
    AmortPerShr = AmortAmt / shares;
    return cost / shares;
}

}  // namespace qv
