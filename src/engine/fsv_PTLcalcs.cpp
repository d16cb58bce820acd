/*
 * Decides which open tax lots a closing trade is taken from and writes the choice back to the
 * transactions. InitializeCalcs loads the close, and GenTaxLotRecs lists the open lots as
 * in-memory rows followed by one closing row. A view command goes through AutoLotAssign to
 * RunAssignment, which fills in the close quantities and sums them; ApplyLotAssignment then
 * updates the close or splits it into one transaction per lot. The edited transactions sit in the
 * engine's shared cost calculator, and pendingEdits_ keeps them from being fetched again until
 * SaveAndFree stores them or a failure discards them.
 */
#include "engine/fsv_PTLcalcs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/fsv_CostCalcs.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ATXrec.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace ptlcalcs_detail {

// Field ids of the tax-lot rows (record type 100).
namespace ptl {
// The ids address columns through TFld and have gaps (5 and 18 are not used here), so they have to
// follow the row layout and cannot be renumbered.
inline constexpr std::uint8_t kRecType = 100;
inline constexpr int Sequence = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int Date = 3;
inline constexpr int Symbol = 4;
inline constexpr int TAC = 6;
inline constexpr int Lot = 7;
inline constexpr int RemainingQuantity = 8;
inline constexpr int RemainingAmount = 9;
inline constexpr int UnitCost = 10;
inline constexpr int UnitWash = 11;
// Has the sign of the lot, positive for shares held, while the quantity of the closing transaction
// has the opposite sign. Hence the many negations below.
inline constexpr int CloseQty = 12;
inline constexpr int ClosePrice = 13;
inline constexpr int CloseXrate = 14;
inline constexpr int GainLoss = 15;
inline constexpr int EstTaxes = 16;
// In months of 30.4375 days with two decimals, null when it would be negative.
inline constexpr int HoldPeriod = 17;
inline constexpr int IndexFactor = 19;
inline constexpr int SplitFactor = 20;
// On a lot row the sequence number of its opening transaction, on the closing row that of the
// close; SelectCloseRow finds the closing row by it.
inline constexpr int TrnSequence = 21;
// 1 marks the closing row and 0 a lot row. Walks over the lots test it so that the close is not
// counted as a lot.
inline constexpr int Status = 22;
inline constexpr int TaxPerShr = 23;
// Amount and quantity as generated. ResetLotMethod restores the remaining figures from them after
// an averaging has overwritten those.
inline constexpr int OrigAmount = 24;
inline constexpr int OrigQuantity = 25;
inline constexpr int GainLossPerShr = 26;
inline constexpr int PriceFactor = 27;
inline constexpr int LocalCostXrate = 28;
inline constexpr int LocalRemCost = 29;
inline constexpr int LocalUnitCost = 30;
}  // namespace ptl

// Quantities and factors at or below this count as none.
constexpr double kQtyEps = 0.000001;
// Set on a transaction whose estimated tax is computed and current.
constexpr int kTaxCurrentBit = 23;
constexpr std::uint8_t kSeqIndexPrefix = 2;
constexpr const char* kAssignIndex = "PTL_AssignOrder";
constexpr const char* kCloseQtyField = "PTL_CloseQty";
// The light yellow of the closing row (red 240, green 240, blue 96).
constexpr TColor kCloseRowColor = 240 + (240 << 8) + (96 << 16);

// These are not the ids a view sends: a view sends a position in kCommands, which is translated to
// one of these. asg_WriteBack has no case in RunAssignment, so the rows are applied as they stand.
enum TAssignType : std::int32_t {
    asg_AverageCost = 1001,
    asg_WriteBack = 1002,
    asg_Fifo = 1003,
    asg_Lifo = 1004,
    asg_MinimizeTaxes = 1005,
    asg_MaximizeGains = 1006,
    asg_ClearLots = 1007,
    asg_RollupClose = 1008,
    asg_ApplyQtys = 1009,
};

struct TPtlCommand {
    const char* Label;
    TAssignType Type;
};
// The view commands at their ids.
constexpr TPtlCommand kCommands[] = {
    {"Rollup Close", asg_RollupClose}, {"Clear Lots", asg_ClearLots},     {"Apply Qtys", asg_ApplyQtys},
    {"FIFO Cost", asg_Fifo},           {"LIFO Cost", asg_Lifo},           {"Average Cost", asg_AverageCost},
    {"Minimize Taxes", asg_MinimizeTaxes}, {"Maximize Gains", asg_MaximizeGains},
};
constexpr int kCommandCount = static_cast<int>(sizeof(kCommands) / sizeof(kCommands[0]));

// Zero counts as positive, so callers that care test for zero separately.
double Sgn(double v) { return v < 0 ? -1.0 : 1.0; }

TFsvOps& FinOps(TFsvOpsIntf* ops) {
    auto* fin = dynamic_cast<TFsvOps*>(ops);
    if (!fin)
        throw Exception("The tax-lot calculator needs the job's financial operations facade; it was given none.");
    return *fin;
}

// The engine's cost calculator, made and stored in the engine when it has none.
TEngineCostCalcs& EngineCostCalcs(TFsvOps& ops, std::uint8_t recType) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The tax-lot calculator needs the job's valuation engine: bind the facade to its database "
                        "first.");
    // An existing calculator is reused whatever record type it was made for; the constructor sets
    // TrRecType on it afterwards.
    if (!engine->CostCalcs) engine->CostCalcs = CreateCostCalcs(ops, recType, false);
    auto* calcs = dynamic_cast<TEngineCostCalcs*>(engine->CostCalcs.get());
    if (!calcs)
        throw Exception("The tax-lot calculator works with the engine's cost calculator, which is not installed: run "
                        "the engine's start-up (InstallEngine) first.");
    return *calcs;
}

// A null data set is allowed and stays null; only one of the wrong kind is an error.
MemDataSet* AsMemDataSet(DataSet* ds) {
    if (!ds) return nullptr;
    auto* mem = dynamic_cast<MemDataSet*>(ds);
    if (!mem) throw Exception("The tax-lot rows handed to the calculator are not an in-memory data set.");
    return mem;
}

std::string Handle(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

bool Editing(const DataSet& ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// Writes one column of a transaction row; a refused value stops the work before anything is saved.
void Put(TADOrec& rec, int fld, const Variant& value) {
    // An id of 0 or less means that the transaction type has no such column, and the write is
    // skipped without an error.
    if (fld <= 0) return;
    if (!rec.SeTFld(fld, value))
        throw Exception("The column " + std::string(FieldNameById(rec.Rectype, fld)) +
                        " of a transaction refused its new value; no tax-lot change was saved.");
}

// Date 0 stands for "no date" and must reach the column as null, not as a real day.
Variant DateOrNull(TDateTime d) { return d == 0 ? Variant::Null() : Variant::FromDate(d); }

// Puts the tax-lot rows back in their sequence order.
void SortRowsBySequence(TCDSrec& rows) {
    StringList seqField;
    seqField.Add("PTL_Sequence");
    SetCDSIndexOnFields(kSeqIndexPrefix, &rows, &seqField, 0, false);
}

// Moves rec to the row of that sequence number; false when none holds it.
bool LocateSeq(TADOrec& rec, int seqFld, std::int64_t seq) {
    // The walk moves the cursor even when it fails, so the caller must not go on using the current
    // row after a false result.
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next())
        if (rec.TFldValue(seqFld).AsInt64() == seq) return true;
    return false;
}

}  // namespace ptlcalcs_detail

using namespace ptlcalcs_detail;

// The values are matched to the members by position, so both lists must keep the order of
// TPTLtrnFlds. Types other than 12 and 17 get the defaults; the entry points test SeqNum before
// they use the map.
TPTLtrnFlds PTLtrnFldsFor(std::uint8_t RecType) {
    TPTLtrnFlds f;
    if (RecType == 12) {
        f = {ptrf::Sequence, ptrf::ClientAccountNumber, ptrf::AcctID,   ptrf::Symbol,    ptrf::Date,
             ptrf::TAC,      ptrf::Lot,                 ptrf::Description, ptrf::TradePrc, ptrf::Quantity,
             ptrf::Amount,   ptrf::Commission,          ptrf::TradeFees, ptrf::TaxWithheld, ptrf::EstTaxes,
             ptrf::HoldPeriod, ptrf::AuxDate,           ptrf::AuxBase,   ptrf::WashSaleId, ptrf::Perturbed,
             10,             11};
    } else if (RecType == 17) {
        f = {pftf::Sequence, pftf::PortfolioId, pftf::FundClass, pftf::FAccountNum, pftf::Date,
             pftf::TAC,      pftf::TaxLot,      pftf::Description, pftf::NAVprice, pftf::Quantity,
             pftf::Amount,   pftf::Commission,  pftf::Fee,        pftf::TaxWithHeld, pftf::EstTax,
             pftf::HoldPeriod, pftf::AuxDate,   pftf::AuxAmount,  pftf::WashSaleId, pftf::Perturbed,
             7,              8};
    }
    return f;
}

// ---- life

TEnginePTLcalcs::TEnginePTLcalcs(TPTLcalcsArgs args)
    : TPTLcalcs(args),
      TCDScalcs(args.RecType, args.CloseSeqNum, AsMemDataSet(args.LotDataSet), static_cast<std::int8_t>(args.Command),
                args.FsvOps, args.UserId, args.DBConnection),
      TrnRType(args.RecType),
      Ops_(FinOps(TCDScalcs::FsvOps)) {
    // The engine owns the calculator and this is a plain pointer to it, so the engine has to
    // outlive this object.
    CostCalcs = &EngineCostCalcs(Ops_, TrnRType);
    // Both wash settings are passed on as the calculator already has them.
    modes_ = std::make_unique<TCostCalcsModes>(*CostCalcs, false, CostCalcs->AllowWashRec, CostCalcs->SuppressWashRule);
    CostCalcs->TrRecType = TrnRType;
}

TEnginePTLcalcs::~TEnginePTLcalcs() {
    if (cDebugLevel > 0)
        DebugTrace("TPTLcalcs.Destroy " + CloseSymbol + " PTLrecs=" + Handle(PTLrecs.get()) +
                   " CloseRec=" + Handle(CloseRec.get()));
    PTLrecs.reset();
    CloseRec.reset();
    // Unsaved changes of an interrupted assignment go with the record sets: nothing half-done is kept.
    if (CostCalcs) CostCalcs->FreeRecordSets();
}

void TEnginePTLcalcs::BuildPTLrecs(TRollupType RollupType) {
    InitializeCalcs(CloseRecSeqNum, CDSrecs, RollupType, Cmd);
}

// Loads the close and the rows, and may be called again for another close. Command -1 then lists
// the open lots with close quantities of 0, and 8 lists them with what the calculator took from
// each. Other commands leave the rows as they were handed in.
void TEnginePTLcalcs::InitializeCalcs(std::int64_t iCloseRecSeq, MemDataSet* iPTLds, TRollupType RollupType,
                                      std::int32_t PTLCmd) {
    CloseRecSeqNum = iCloseRecSeq;
    CDSrecs = iPTLds;
    CloseRec.reset();
    CloseRec = Ops_.GetADOrecWithSeqNum(TrnRType, iCloseRecSeq, "*");

    PTLrecs.reset();
    PTLrecs = std::make_unique<TCDSrec>(TCDScalcs::FsvOps, ptl::kRecType, iPTLds, iPTLds != nullptr);
    SortRowsBySequence(*PTLrecs);
    // Numbering goes on after the highest number present: rows 1, 2 and 5 give 6, an empty set
    // gives 1.
    NextPTLseqNum = 1;
    for (PTLrecs->First(); !PTLrecs->Eof(); PTLrecs->Next())
        NextPTLseqNum = std::max(NextPTLseqNum, PTLrecs->TFldValue(ptl::Sequence).AsInt64() + 1);

    // Everything about the previous close is cleared first. If the new one is not found,
    // CloseSeqNum stays at -1, which makes AutoLotAssign and RollupCloseTrans return at once.
    CloseSeqNum = -1;
    CloseAcctNum.clear();
    CloseAcctId.clear();
    CloseSymbol.clear();
    CloseTrTac = 0;
    CloseLot = 0;
    CloseDate = 0;
    ClosePrc = 0;
    ClosePrcFactor = 1.0;
    CloseDescription.clear();
    CloseFilter.clear();
    Flds = PTLtrnFldsFor(TrnRType);

    if (Flds.SeqNum > 0 && CloseRec && CloseRec->IsOnRecord()) {
        TADOrec& c = *CloseRec;
        CloseSeqNum = c.TFldValue(Flds.SeqNum).AsInt64();
        CloseAcctNum = Trim(c.TFldValue(Flds.AcctNum).AsString());
        CloseAcctId = Trim(c.TFldValue(Flds.AcctId).AsString());
        CloseDate = c.TFldValue(Flds.Date).AsDate();
        CloseSymbol = Trim(c.TFldValue(Flds.Symb).AsString());
        CloseLot = c.TFldValue(Flds.Lot).AsInteger();
        ClosePrc = c.TFldValue(Flds.TrPrc).AsDouble();
        CloseDescription = Trim(c.TFldValue(Flds.Descr).AsString());
        CloseTrTac = c.TacVal(Flds.Tac);
        // Only type 12 has a price factor; for type 17 the 1.0 set above stays.
        if (TrnRType == 12) ClosePrcFactor = c.TFldValue(ptrf::PriceFactor).AsDouble();
        // Selects the candidates for a roll-up: same account, day, code and symbol.
        // RollupCloseTrans does nothing while this text is empty.
        CloseFilter = BuildFieldCondition(TrnRType, Flds.AcctNum, dated::kFilterEquals, CloseAcctNum) + " AND " +
                      dated::DayFilter(TrnRType, Flds.Date, CloseDate) + " AND " +
                      BuildFieldCondition(TrnRType, Flds.Tac, dated::kFilterEquals, TacToCode(CloseTrTac)) +
                      " AND " + BuildFieldCondition(TrnRType, Flds.Symb, dated::kFilterEquals, CloseSymbol);
        if (!CloseAcctId.empty())
            CloseFilter += " AND " + BuildFieldCondition(TrnRType, Flds.AcctId, dated::kFilterEquals, CloseAcctId);
    }

    if (PTLCmd == -1) GenTaxLotRecs(CloseRec.get(), RollupType, false);
    else if (PTLCmd == 8) GenTaxLotRecs(CloseRec.get(), RollupType, true);
}

// ---- the cost calculator's rows

void TEnginePTLcalcs::ReinitCostCalcs() {
    // Lot numbers handed out and a rolled-up close live only in the calculator's rows until they are
    // saved: fetching them again would lose them.
    if (pendingEdits_ && CostCalcs->TrnRecs && CostCalcs->CloseTrRec && CostCalcs->CBCloseSeqNum == CloseSeqNum)
        return;
    // The flag and the merged list describe rows that the next call replaces, so they must go with
    // them.
    DropPendingEdits();
    CostCalcs->ReInitializeForAcctSymbolEtc(CloseSeqNum, TrnRType, nullptr, true);
}

// Clears only the bookkeeping and undoes no edit. Each caller also frees or refetches the
// calculator's rows.
void TEnginePTLcalcs::DropPendingEdits() {
    pendingEdits_ = false;
    mergedCloses_.clear();
}

void TEnginePTLcalcs::SaveAndFree() {
    TADOrec* trns = CostCalcs->TrnRecs.get();
    TADOrec* close = CostCalcs->CloseTrRec;
    // The transactions and the close are saved in one atomic step, so a failure cannot leave a
    // close reduced without its split rows, or merged rows deleted without their sum.
    Ops_.Atomically([&] {
        if (trns) trns->UpdateBatch();
        // Both pointers may name the same record set, which must not be sent twice.
        if (close && close != trns) close->UpdateBatch();
    });
    // Frees the rows that trns and close point to, so neither may be used from here on.
    CostCalcs->FreeRecordSets();
    DropPendingEdits();
    // What was saved is the close as it now stands: a later command starts from it.
    CloseRec = Ops_.GetADOrecWithSeqNum(TrnRType, CloseSeqNum, "*");
}

// ---- row generation

double TEnginePTLcalcs::SameDayQty(std::int32_t Lot) {
    // Lot 0 asks for the sum over all lots. With closes of -30 on lot 1 and -20 on lot 2, lot 1
    // gives -30 and 0 gives -50.
    double s = 0;
    for (const auto& [lot, qty] : sameDayCloses_)
        if (Lot == 0 || lot == Lot) s += qty;
    return s;
}

void TEnginePTLcalcs::CopyRowsToBase() {
    if (PTLrecs && PTLrecs->AssignedData) PTLrecs->UpdateBaseDataSet();
}

// Rebuilds the rows from the calculator's open lots, one for each lot that still had shares before
// this close, then adds the closing row with the totals. When the close is not on record, or is a
// reversal, it returns early and leaves the existing rows alone.
void TEnginePTLcalcs::GenTaxLotRecs(TADOrec* CloseRow, TRollupType RollupType, bool WithCloseQtys) {
    if (cDebugLevel > 0) DebugTrace("GenTaxLotRecs " + CloseSymbol);
    if (!CloseRow || !CloseRow->IsOnRecord() || Flds.SeqNum <= 0) return;
    if (CloseRow->TFldValue(Flds.Lot).AsInteger() == kLotReversal) return;

    ReinitCostCalcs();
    // A close on a numbered lot is rolled up with code -1, any other with its own code;
    // RollupCloseTrans ignores codes below -1.
    if (RollupType == rollup_Allow) RollupCloseTrans(CloseRow, CloseLot < 1 ? CloseLot : -1);

    const int seqFld = FieldIdByName(TrnRType, SequenceFieldName(TrnRType));
    const std::int64_t seq = CloseRow->TFldValue(seqFld).AsInt64();
    // The lots are made from the calculator's rows as they stand now.
    CostCalcs->OpLotList.reset();
    // When no lot list can be made, only the closing row is written, from the stored close.
    TOpenLotList* lots = CostCalcs->SetOpenLotList(seq) ? CostCalcs->LotList() : nullptr;
    TTransRec* close = lots ? lots->CloseTr : nullptr;
    if (close) {
        Currency net, loc;
        // The two results are not read here; the loop below reads each lot's LotQty and LotCost
        // after this call.
        lots->CalcTaxBaseForTrn(close, net, loc, true);
    }

    TCDSrec& rows = *PTLrecs;
    rows.EmptyDataSet();
    NextPTLseqNum = 1;
    ClosePrc = 0;
    double relievedQty = 0;
    Currency relievedCost;
    const double closeQty = close ? close->Quantity : CloseRow->TFldValue(Flds.Qty).AsDouble();
    // The shares the lots have to give, signed like the lots: a sale of -100 makes this 100.
    const double target = -closeQty;

    if (close && close->Quantity != 0) {
        ClosePrc = close->TradePrc;
        // Without a stored price it is worked out from the proceeds: 5,000 for -100 shares with
        // factor and rate 1 gives 50. A price factor or exchange rate above 0 is divided out as
        // well.
        if (ClosePrc == 0) {
            const Currency p = close->Amount - close->AccruedInt + close->TaxWithheld;
            ClosePrc = std::fabs(p.ToDouble() / close->Quantity);
            if (close->PriceFactor > 0) ClosePrc /= close->PriceFactor;
            if (close->Xrate > 0) ClosePrc /= close->Xrate;
            static const TacSet unsigned_ = TacSetFromCommaText("DLV,FES,TXS,MFS,OFS,MIS,XPS");
            // A sale that cost money gets a negative price, except under the codes listed, where
            // it stays positive.
            if (p < Currency() && close->Quantity < 0 && !unsigned_.Has(close->TAC)) ClosePrc = -ClosePrc;
        }
    }
    // A missing or zero rate counts as 1, so the products in RecalcPTLrec do not collapse to 0.
    const double closeXrate = close && close->Xrate > 0 ? close->Xrate : 1.0;
    const double f = ClosePrcFactor;
    const bool factorOk = f > kQtyEps;

    // The other closes of the day with the close's code, by lot; those merged into the close are part
    // of it, though still stored.
    sameDayCloses_.clear();
    if (lots) {
        // The range runs from midnight up to the next midnight, so trades stored with a time of
        // day are found too. The close itself is excluded by its sequence number.
        TFsvWhere where(TrnRType);
        where.AddTyped(Flds.AcctNum, ftString, "=", CloseAcctNum);
        where.AddTyped(Flds.Symb, ftString, "=", CloseSymbol);
        where.AddTacs(Flds.Tac, TacSet{CloseTrTac});
        where.AddDate(Flds.Date, ">=", std::floor(CloseDate));
        where.AddDate(Flds.Date, "<", std::floor(CloseDate) + 1);
        where.AddTyped(Flds.SeqNum, ftLargeint, "<>", std::to_string(CloseSeqNum));
        const std::string cols = std::string(FieldNameById(TrnRType, Flds.SeqNum)) + "," +
                                 std::string(FieldNameById(TrnRType, Flds.Lot)) + "," +
                                 std::string(FieldNameById(TrnRType, Flds.Qty));
        auto same = where.Open(&Ops_, TrnRType == 17 ? TRecClass::PFTrec : TRecClass::PTRrec, cols);
        if (same)
            for (same->FsFirst(); !same->EoforEmpty(); same->Next()) {
                const std::int64_t other = same->TFldValue(Flds.SeqNum).AsInt64();
                if (std::find(mergedCloses_.begin(), mergedCloses_.end(), other) != mergedCloses_.end()) continue;
                sameDayCloses_.emplace_back(same->TFldValue(Flds.Lot).AsInteger(), same->TFldValue(Flds.Qty).AsDouble());
            }
    }

    Currency gainSum, taxSum;
    double closedSum = 0;
    if (lots) {
        for (auto& p : lots->Lots) {
            TOpenLot& lot = *p;
            // The most the lot can hold: its opening shares carried through later splits, less the
            // day's other closes on it. 100 shares, a split factor of 2 and a close of -30 give
            // 170.
            const double h = SameDayQty(lot.OPLot) + lot.OpTr_Quantity * lot.SplFactor;
            // The lot as it stood before this close: 60 left and 40 taken make 100.
            double q = lot.RemQty + lot.LotQty;
            // A long lot above the cap is cut to it, 200 against 170 becoming 170. In the other
            // cases q becomes 0 and the lot is not listed.
            if (std::fabs(q) > std::fabs(h)) q = h > 0 && q > 0 ? h : 0;
            // A lot opened after the close is listed only while the lots before it have given less
            // than the target.
            const bool listed = lot.Date <= CloseDate || relievedQty < target;
            if (std::fabs(q) > 0 && lot.OpenTrRec && listed) {
                const TTransRec& open = *lot.OpenTrRec;
                const Currency amount = lot.RemCost + lot.LotCost;
                const double unit = std::fabs(q) > kQtyEps && factorOk ? amount.ToDouble() / q / f : 0.0;
                const double localRate = open.IsForeignCurrency || open.IsForeignSecurity ? open.AuxXrate : 1.0;
                const bool inLocal = open.AuxAmtLocal && localRate != 1.0 && localRate != 0;
                // For a lot of 2022-10-10 closed on 2023-12-15, 431 days less one, divided by
                // 30.4375, gives 14.13 months.
                const double hold = RoundVariantTo((std::floor(CloseDate) - 1 - std::floor(lot.Date)) / 30.4375, 2);

                rows.Append();
                rows.TFld(ptl::Sequence).SetAsVariant(Variant(static_cast<long long>(NextPTLseqNum++)));
                rows.TFld(ptl::ClientAccountNumber).SetAsVariant(Variant(CloseAcctNum));
                rows.TFld(ptl::Symbol).SetAsVariant(Variant(CloseSymbol));
                rows.TFld(ptl::Date).SetAsVariant(Variant::FromDate(lot.Date));
                rows.TFld(ptl::TAC).SetAsVariant(Variant(TacToCode(lot.OPTAC)));
                rows.TFld(ptl::Lot).SetAsVariant(Variant(LotMethodToText(lot.OPLot)));
                rows.TFld(ptl::RemainingQuantity).SetAsVariant(Variant(q));
                rows.TFld(ptl::RemainingAmount).SetAsVariant(Variant(amount));
                rows.TFld(ptl::UnitCost).SetAsVariant(Variant(unit));
                rows.TFld(ptl::UnitWash)
                    .SetAsVariant(Variant(lot.LotQty != 0 && factorOk ? lot.WashCostAdj.ToDouble() / lot.LotQty / f
                                                                      : 0.0));
                rows.TFld(ptl::CloseQty).SetAsVariant(Variant(0.0));
                rows.TFld(ptl::ClosePrice).SetAsVariant(Variant(ClosePrc));
                rows.TFld(ptl::CloseXrate).SetAsVariant(Variant(closeXrate));
                // A lot opened on the day of the close comes to -1 day, or -0.03 months, and is
                // stored as null.
                rows.TFld(ptl::HoldPeriod).SetAsVariant(hold < 0 ? Variant::Null() : Variant(hold));
                rows.TFld(ptl::SplitFactor).SetAsVariant(Variant(lot.SplFactor));
                rows.TFld(ptl::TrnSequence).SetAsVariant(Variant(static_cast<long long>(open.OrigSeqNum)));
                rows.TFld(ptl::OrigAmount).SetAsVariant(Variant(amount));
                rows.TFld(ptl::OrigQuantity).SetAsVariant(Variant(q));
                rows.TFld(ptl::PriceFactor).SetAsVariant(Variant(f));
                rows.TFld(ptl::LocalCostXrate).SetAsVariant(Variant(localRate));
                rows.TFld(ptl::LocalRemCost).SetAsVariant(Variant(inLocal ? amount / localRate : amount));
                rows.TFld(ptl::LocalUnitCost).SetAsVariant(Variant(inLocal ? unit / localRate : unit));
                rows.TFld(ptl::TaxPerShr).SetAsVariant(Variant(0.0));
                rows.TFld(ptl::GainLoss).SetAsVariant(Variant(Currency()));
                rows.TFld(ptl::EstTaxes).SetAsVariant(Variant(Currency()));
                // Even on request, the calculator's quantity is shown only on lots whose method
                // agrees with the close's, or when the close accepts any lot.
                const bool closes = WithCloseQtys && (LotMethodsCompatible(lot.OPLot, CloseLot) || CloseLot == kLotAny);
                if (closes) rows.TFld(ptl::CloseQty).SetAsVariant(Variant(lot.LotQty));
                rows.TFld(ptl::Status).SetAsVariant(Variant(0));
                rows.Post();
                if (closes) {
                    // Works on the current row, so it has to run before the cursor moves; the sums
                    // below read what it has just calculated.
                    RecalcPTLrec();
                    gainSum += rows.TFldValue(ptl::GainLoss).AsCurrency();
                    taxSum += rows.TFldValue(ptl::EstTaxes).AsCurrency();
                    closedSum += lot.LotQty;
                }
            }
            // Counted for unlisted lots too, because both the test above and the average cost of
            // the closing row need all that was taken.
            relievedQty += lot.LotQty;
            relievedCost += lot.LotCost;
        }
    }

    // The closing row.
    const Currency p = close ? close->Amount - close->AccruedInt + close->TaxWithheld
                             : CloseRow->TFldValue(Flds.Amt).AsCurrency();
    // Comes last because its gain, tax and average cost are totals over the lots.
    rows.Append();
    rows.TFld(ptl::Sequence).SetAsVariant(Variant(static_cast<long long>(NextPTLseqNum++)));
    rows.TFld(ptl::ClientAccountNumber).SetAsVariant(Variant(CloseAcctNum));
    rows.TFld(ptl::Symbol).SetAsVariant(Variant(CloseSymbol));
    rows.TFld(ptl::Date).SetAsVariant(Variant::FromDate(CloseDate));
    rows.TFld(ptl::TAC).SetAsVariant(Variant(TacToCode(CloseTrTac)));
    // A numbered lot appears under the general text for specific lots, not under its own number.
    rows.TFld(ptl::Lot).SetAsVariant(Variant(LotMethodToText(CloseLot > 0 ? kLotSpecific : CloseLot)));
    rows.TFld(ptl::RemainingQuantity).SetAsVariant(Variant(closeQty));
    rows.TFld(ptl::RemainingAmount).SetAsVariant(Variant(p.Abs()));
    // The average cost of the shares taken: 40 at 10 and 60 at 15 give 1,300 / 100 = 13. If no
    // shares were taken, the closing price stands in.
    rows.TFld(ptl::UnitCost)
        .SetAsVariant(Variant(std::fabs(relievedQty) > kQtyEps && factorOk ? relievedCost.ToDouble() / relievedQty / f
                                                                           : ClosePrc));
    rows.TFld(ptl::ClosePrice).SetAsVariant(Variant(ClosePrc));
    rows.TFld(ptl::CloseXrate).SetAsVariant(Variant(closeXrate));
    rows.TFld(ptl::GainLoss).SetAsVariant(Variant(gainSum));
    rows.TFld(ptl::EstTaxes).SetAsVariant(Variant(taxSum));
    rows.TFld(ptl::TaxPerShr).SetAsVariant(Variant(closedSum != 0 ? taxSum.ToDouble() / std::fabs(closedSum) : 0.0));
    rows.TFld(ptl::HoldPeriod).SetAsVariant(Variant::Null());
    rows.TFld(ptl::IndexFactor).SetAsVariant(Variant(1.0));
    rows.TFld(ptl::SplitFactor).SetAsVariant(Variant(1.0));
    rows.TFld(ptl::TrnSequence).SetAsVariant(Variant(static_cast<long long>(CloseSeqNum)));
    rows.TFld(ptl::Status).SetAsVariant(Variant(1));
    rows.TFld(ptl::PriceFactor).SetAsVariant(Variant(f));
    rows.Post();
    // Without this step the data set that was handed in would not show the new rows.
    CopyRowsToBase();
}

// Recalculates the unit cost, gain and tax of the current row from its close quantity. It leaves
// the row posted, or open for editing if it was found that way.
void TEnginePTLcalcs::RecalcPTLrec() {
    TCDSrec& rows = *PTLrecs;
    if (rows.IsEmpty() || rows.Eof()) return;
    const bool wasEditing = Editing(rows);
    if (!wasEditing) rows.Edit();
    const double rq = rows.TFldValue(ptl::RemainingQuantity).AsDouble();
    const double amount = rows.TFldValue(ptl::RemainingAmount).AsCurrency().ToDouble();
    const double xrate = rows.TFldValue(ptl::CloseXrate).AsDouble();
    const double closeQty = rows.TFldValue(ptl::CloseQty).AsDouble();
    const bool isClose = rows.TFldValue(ptl::Status).AsInteger() == 1;
    const double f = ClosePrcFactor;
    double g = 0, s = 1;
    if (std::fabs(rq) > kQtyEps && f > kQtyEps) {
        // The sign makes the tax right for short lots. -100 shares sold at 40 and bought back at
        // 30 give g = -10; times -100 the gain is 1,000, and g times the sign is +10 of taxable
        // gain per share.
        s = Sgn(rq);
        // The closing row keeps its unit cost, which is the average of the shares taken and not
        // its own amount per share.
        if (!isClose) rows.TFld(ptl::UnitCost).SetAsVariant(Variant(amount / rq / f));
        // Proceeds per share less cost and wash adjustment: a price of 50 against 4,000 for 100
        // shares gives 10, so closing 30 gains 300.
        g = ClosePrc * xrate * f - amount / rq - rows.TFldValue(ptl::UnitWash).AsDouble();
    } else {
        rows.TFld(ptl::UnitCost).SetAsVariant(Variant(0.0));
        // With no shares or no usable factor there is no cost to divide, so nothing is subtracted
        // from the price.
        g = ClosePrc * xrate * f;
    }
    rows.TFld(ptl::GainLossPerShr).SetAsVariant(Variant(g));
    rows.TFld(ptl::GainLoss).SetAsVariant(Variant(Currency::FromDouble(g * closeQty)));
    // Without tax-rate records both tax columns keep what they held.
    if (TATXrec* atx = CostCalcs->ATXrecs.get()) {
        static const TacNum sll = TacFromCode("SLL");
        // Only full months count: 11.97 months is looked up as 11, so rounding cannot push a lot
        // into the next holding period.
        const int hold = static_cast<int>(std::trunc(rows.TFldValue(ptl::HoldPeriod).AsDouble()));
        const double rate = atx->GetEffectiveTaxRate(rows.TFldValue(ptl::Date).AsDate(), CostCalcs->CBSecType, sll,
                                                     hold, CostCalcs->CBFedTRfactor, CostCalcs->CBLocTRfactor,
                                                     CostCalcs->CBIncType, CostCalcs->CBIsTaxDeferred);
        const double perShare = g * s * rate;
        rows.TFld(ptl::TaxPerShr).SetAsVariant(Variant(perShare));
        rows.TFld(ptl::EstTaxes).SetAsVariant(Variant(Currency::FromDouble(std::fabs(closeQty) * perShare)));
    }
    rows.Post();
    if (wasEditing) rows.Edit();
}

// ---- roll-up of partial closes

void TEnginePTLcalcs::RollupCloseTrans(TADOrec* CloseRow, std::int32_t LotCode) {
    // Folds the day's other closes of the same kind into this one: their amounts are summed, their
    // rows deleted and the sums added to the close. All of it happens in the calculator's rows and
    // reaches the database only with SaveAndFree.
    TADOrec* closeSet = CostCalcs->CloseTrRec;
    if (LotCode < -1 || CloseSeqNum < 0 || !CloseRow || !CloseRow->IsOnRecord() || !closeSet ||
        !closeSet->IsOnRecord() || !CostCalcs->TrnRecs || CloseFilter.empty())
        return;
    // Puts the cursor on the close, which is edited after the walk; if the row is not there,
    // nothing may be merged.
    if (!LocateSeq(*closeSet, Flds.SeqNum, CloseSeqNum)) return;

    double qty = 0;
    Currency amount, commission, fees, estTax, accrued, local;
    {
        // The block ends the life of the walk and its filter before the close row is edited.
        TAssignedADOrec walk(&Ops_, TrnRType, *CostCalcs->TrnRecs);
        TPushedFilter filtered(walk, CloseFilter);
        walk.FsFirst();
        while (!walk.EoforEmpty()) {
            const std::int32_t lot = walk.TFldValue(Flds.Lot).AsInteger();
            // Code 0 takes closes of any lot and description. Other codes need the lot to be the
            // code or the close's own, and the description to match. Price and day have to agree
            // in each case, and the close never merges with itself.
            const bool takes = (lot == LotCode || lot == CloseLot || LotCode == 0) && walk.TacVal(Flds.Tac) == CloseTrTac &&
                               (LotCode == 0 || Trim(walk.TFldValue(Flds.Descr).AsString()) == CloseDescription) &&
                               std::fabs(walk.TFldValue(Flds.TrPrc).AsDouble() - ClosePrc) < 1e-9 &&
                               std::floor(walk.TFldValue(Flds.Date).AsDate()) == std::floor(CloseDate) &&
                               walk.TFldValue(Flds.SeqNum).AsInt64() != CloseSeqNum;
            if (!takes) {
                walk.Next();
                continue;
            }
            qty += walk.TFldValue(Flds.Qty).AsDouble();
            amount += walk.TFldValue(Flds.Amt).AsCurrency();
            commission += walk.TFldValue(Flds.Commis).AsCurrency();
            fees += walk.TFldValue(Flds.TrFee).AsCurrency();
            estTax += walk.TFldValue(Flds.EstTax).AsCurrency();
            if (TrnRType == 12) {
                const bool future =
                    OptionTypeOfCtrlBits(walk.TFldValue(ptrf::ProgCtrlBits).AsInt64()) == opt_FutContract;
                // For futures contracts the column is left out of the accrued interest.
                if (!future) accrued += walk.TFldValue(ptrf::AccruedInt).AsCurrency();
                local += walk.TFldValue(ptrf::LocalAmt).AsCurrency();
            }
            // Until the save the database still holds the merged rows, and GenTaxLotRecs uses this
            // list to keep from counting them as separate closes.
            mergedCloses_.push_back(walk.TFldValue(Flds.SeqNum).AsInt64());
            // There is no Next after the deletion: the following row moves up to be the current
            // one, and stepping on would skip it.
            walk.FsDelete();
            pendingEdits_ = true;
        }
    }

    // The sums add to the close as the calculator holds it: an earlier roll-up of this command has
    // already merged rows the stored close does not have yet.
    TADOrec& c = *closeSet;
    // Runs even when nothing was merged. The sums are then 0, but the tax and lot, and for type 12
    // the hold period, are still reset for the new assignment.
    c.FsEdit();
    Put(c, Flds.Qty, Variant(c.TFldValue(Flds.Qty).AsDouble() + qty));
    Put(c, Flds.Amt, Variant(c.TFldValue(Flds.Amt).AsCurrency() + amount));
    Put(c, Flds.EstTax, Variant(Currency()));
    Put(c, Flds.Commis, Variant(c.TFldValue(Flds.Commis).AsCurrency() + commission));
    Put(c, Flds.TrFee, Variant(c.TFldValue(Flds.TrFee).AsCurrency() + fees));
    // Only the code for specific lots is kept; any other becomes 0, no method chosen.
    Put(c, Flds.Lot, Variant(LotCode == kLotSpecific ? kLotSpecific : 0));
    if (TrnRType == 12) {
        Put(c, ptrf::AccruedInt, Variant(c.TFldValue(ptrf::AccruedInt).AsCurrency() + accrued));
        Put(c, ptrf::LocalAmt, Variant(c.TFldValue(ptrf::LocalAmt).AsCurrency() + local));
        // A purchase date or basis typed in by hand stays.
        if (!c.GetCtrlBit(Flds.ManualAuxDateBit)) Put(c, ptrf::AuxDate, Variant::Null());
        if (!c.GetCtrlBit(Flds.ManualAuxAmtBit)) Put(c, ptrf::AuxBase, Variant::Null());
        Put(c, ptrf::HoldPeriod, Variant::Null());
        // The tax was just set to 0, so it may not count as current; ApplyLotAssignment sets the
        // bit again.
        c.SetCtrlBit(kTaxCurrentBit, false);
    }
    c.FsPost();
    pendingEdits_ = true;
}

// ---- automatic assignment

bool TEnginePTLcalcs::SelectCloseRow() {
    // Leaves the cursor on the closing row, which the callers rely on to read or edit it next. It
    // also marks the row as the closing one if that was not done.
    TCDSrec& rows = *PTLrecs;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (rows.TFldValue(ptl::TrnSequence).AsInt64() != CloseSeqNum) continue;
        if (rows.TFldValue(ptl::Status).AsInteger() != 1) rows.SeTFld(ptl::Status, Variant(1));
        return true;
    }
    return false;
}

// Prepares rows and transactions for method M, or with M = 0 takes earlier assignments back.
// ResetRows restores the lot rows to their generated figures, and Regenerate rebuilds them from
// the transactions as edited here.
void TEnginePTLcalcs::ResetLotMethod(std::int32_t M, bool Regenerate, bool ResetRows, TRollupType RollupType) {
    TCDSrec& rows = *PTLrecs;
    if (!SelectCloseRow()) return;
    if (M == kLotSpecific && RollupType == rollup_Allow) RollupCloseTrans(CloseRec.get(), kLotSpecific);
    std::int32_t n = 0;
    // Holds the last number in use, as the loop below counts up before it assigns: if 4 is the
    // next free number, n is 3 and the first lot gets 4.
    if (M > 0 || M == kLotSpecific)
        n = std::max(0, Ops_.GetNextSpecLotNum(TrnRType, CloseAcctNum, CloseSymbol, CloseDate) - 1);

    const double f = ClosePrcFactor;
    if (ResetRows) {
        SelectCloseRow();
        rows.SeTFld(ptl::Lot, Variant(LotMethodToText(M)));
        double qtySum = 0;
        Currency amtSum;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            if (rows.TFldValue(ptl::Status).AsInteger() == 1) continue;
            const double q = rows.TFldValue(ptl::OrigQuantity).AsDouble();
            const Currency a = rows.TFldValue(ptl::OrigAmount).AsCurrency();
            rows.Edit();
            rows.TFld(ptl::CloseQty).SetAsVariant(Variant(0.0));
            if (M == 0) rows.TFld(ptl::Lot).SetAsVariant(Variant("~"));
            rows.TFld(ptl::RemainingQuantity).SetAsVariant(Variant(q));
            rows.TFld(ptl::RemainingAmount).SetAsVariant(Variant(a));
            rows.TFld(ptl::UnitCost)
                .SetAsVariant(Variant(std::fabs(q) > kQtyEps && f > kQtyEps ? a.ToDouble() / q / f : 0.0));
            rows.Post();
            qtySum += q;
            amtSum += a;
            // When the running shares come back to 0 the position was closed out, and the cost so
            // far must not enter the average of what follows.
            if (std::fabs(qtySum) < 0.001) {
                qtySum = 0;
                amtSum = Currency();
            }
        }
        // Averages long positions only. 100 shares at 10 and 300 at 14 give 5,200 / 400 = 13, and
        // each row's amount is then recalculated at 13.
        if ((M == kLotAverage || M == kLotBAverage) && qtySum > 0.001 && f > kQtyEps) {
            const double avg = amtSum.ToDouble() / qtySum / f;
            for (rows.First(); !rows.Eof(); rows.Next()) {
                if (rows.TFldValue(ptl::Status).AsInteger() == 1) continue;
                const double q = rows.TFldValue(ptl::RemainingQuantity).AsDouble();
                rows.Edit();
                rows.TFld(ptl::UnitCost).SetAsVariant(Variant(avg));
                rows.TFld(ptl::RemainingAmount).SetAsVariant(Variant(Currency::FromDouble(avg * q * f)));
                rows.Post();
            }
        }
    }

    TADOrec* trns = CostCalcs->TrnRecs.get();
    if (trns && M != 0) {
        for (trns->FsFirst(); !trns->EoforEmpty(); trns->Next()) {
            const std::int32_t lot = trns->TFldValue(Flds.Lot).AsInteger();
            const std::int64_t seq = trns->TFldValue(Flds.SeqNum).AsInt64();
            // Only openings with no lot or the general specific code are given one; a lot number
            // or another method already stored is kept.
            if (!IsTacOpensLot(trns->TacVal(Flds.Tac)) || (lot != 0 && lot != kLotSpecific) || seq == CloseSeqNum)
                continue;
            std::int32_t given = M;
            if (M == kLotSpecific || M > 0) {
                given = ++n;
                // The row of the same opening gets the same number, since SplitCloseBySpecLots
                // later reads the lot of each piece from the row text.
                for (rows.First(); !rows.Eof(); rows.Next())
                    if (rows.TFldValue(ptl::Status).AsInteger() == 0 && rows.TFldValue(ptl::TrnSequence).AsInt64() == seq)
                        rows.SeTFld(ptl::Lot, Variant(LotMethodToText(given)));
            }
            trns->FsEdit();
            Put(*trns, Flds.Lot, Variant(given));
            trns->FsPost();
            pendingEdits_ = true;
        }
    } else if (trns) {
        // A lot row stands for the opening transaction of its day and code whose shares, times the
        // splits since, are the row's.
        struct LotRow {
            TDateTime day;
            std::string tac;
            double split;
            double shares;
        };
        std::vector<LotRow> lotRows;
        for (rows.First(); !rows.Eof(); rows.Next())
            if (rows.TFldValue(ptl::Status).AsInteger() == 0)
                lotRows.push_back({std::floor(rows.TFldValue(ptl::Date).AsDate()),
                                   Trim(rows.TFldValue(ptl::TAC).AsString()), rows.TFldValue(ptl::SplitFactor).AsDouble(),
                                   std::fabs(rows.TFldValue(ptl::RemainingQuantity).AsDouble())});
        for (trns->FsFirst(); !trns->EoforEmpty(); trns->Next()) {
            const TDateTime day = std::floor(trns->TFldValue(Flds.Date).AsDate());
            const TacNum tac = trns->TacVal(Flds.Tac);
            const double qty = trns->TFldValue(Flds.Qty).AsDouble();
            const std::string code = TacToCode(tac);
            // The shares are compared after splits: a purchase of 100 before a 2-for-1 split
            // matches a row of 200. The sign is ignored, so short lots match as well.
            const bool matches = std::any_of(lotRows.begin(), lotRows.end(), [&](const LotRow& r) {
                return r.day == day && SameText(r.tac, code) && std::fabs(std::fabs(r.split * qty) - r.shares) < 0.001;
            });
            if (!matches) continue;
            trns->FsEdit();
            Put(*trns, Flds.Lot, Variant(0));
            Put(*trns, Flds.EstTax, Variant(Currency()));
            // A transaction that itself closes lots also loses its basis, purchase date and hold
            // period, as they came from the assignment taken back, unless the basis was typed in.
            if (IsTacClosesLot(tac) && !trns->GetCtrlBit(Flds.ManualAuxAmtBit)) {
                Put(*trns, Flds.AuxBase, Variant(Currency()));
                Put(*trns, Flds.AuxDate, Variant::Null());
                Put(*trns, Flds.HoldPrd, Variant::Null());
            }
            trns->FsPost();
            pendingEdits_ = true;
        }
        for (rows.First(); !rows.Eof(); rows.Next()) {
            rows.Edit();
            rows.TFld(ptl::Lot).SetAsVariant(Variant("~"));
            rows.TFld(ptl::GainLoss).SetAsVariant(Variant(Currency()));
            rows.TFld(ptl::EstTaxes).SetAsVariant(Variant(Currency()));
            rows.Post();
        }
    }
    // The rows are rebuilt without another roll-up. GenTaxLotRecs keeps the calculator's rows
    // because pendingEdits_ is set, so the new lot numbers are seen.
    if (Regenerate) GenTaxLotRecs(CloseRec.get(), rollup_Dont, false);
}

// Takes shares lot by lot in sequence order, or from the last lot backwards, until U is used up. U
// has the sign of the lots and ends as what they could not cover: 100 against lots of 60 and 70
// takes 60 and 40 and leaves 0.
void TEnginePTLcalcs::AssignRows(std::int32_t M, bool Reverse, double& U) {
    TCDSrec& rows = *PTLrecs;
    const std::string text = LotMethodToText(M);
    const auto visit = [&] {
        if (rows.TFldValue(ptl::Status).AsInteger() == 1) return;
        const double rem = rows.TFldValue(ptl::RemainingQuantity).AsDouble();
        // Lots on the other side are passed over: a sale can only close long lots, a buy-back only
        // short ones.
        if (rem == 0 || Sgn(rem) != Sgn(U)) return;
        const double c = std::fabs(rem) >= std::fabs(U) ? U : rem;
        rows.Edit();
        rows.TFld(ptl::CloseQty).SetAsVariant(Variant(c));
        rows.TFld(ptl::Lot).SetAsVariant(Variant(text));
        rows.Post();
        U -= c;
    };
    if (Reverse) {
        for (rows.Last(); !rows.Bof() && std::fabs(U) > kQtyEps; rows.Prior()) visit();
    } else {
        for (rows.First(); !rows.Eof() && std::fabs(U) > kQtyEps; rows.Next()) visit();
    }
    // ApplyLotAssignment reads the method from the closing row, so it needs the same text as the
    // lots.
    if (SelectCloseRow()) rows.SeTFld(ptl::Lot, Variant(text));
}

// Takes from the current row as AssignRows does, but leaves its lot text alone, which holds the
// number given by ResetLotMethod.
void TEnginePTLcalcs::AssignToRow(double& U) {
    TCDSrec& rows = *PTLrecs;
    const double rem = rows.TFldValue(ptl::RemainingQuantity).AsDouble();
    if (std::fabs(rem) <= kQtyEps || Sgn(rem) != Sgn(U)) return;
    const double c = std::fabs(rem) > std::fabs(U) ? U : rem;
    rows.SeTFld(ptl::CloseQty, Variant(c));
    U -= c;
}

void TEnginePTLcalcs::AssignBySortedField(const char* FieldName, bool Descending, double& U) {
    TCDSrec& rows = *PTLrecs;
    // A close quantity left from the rows' generation is no part of this assignment: the walk alone
    // decides what each lot gives.
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // The sort keys are the per-share tax and gain, so they must be current on every row
        // before the index is built.
        RecalcPTLrec();
        if (rows.TFldValue(ptl::Status).AsInteger() == 0 && rows.TFldValue(ptl::CloseQty).AsDouble() != 0)
            rows.SeTFld(ptl::CloseQty, Variant(0.0));
    }
    // Equal keys keep the rows' sequence order.
    const auto& defs = rows.IndexDefs();
    // A second assignment in the same session finds the index of the first, and its name has to be
    // free before it is added again.
    if (std::any_of(defs.begin(), defs.end(), [](const IndexDef& d) { return SameText(d.Name, kAssignIndex); }))
        rows.DeleteIndex(kAssignIndex);
    const std::string fields = std::string(FieldName) + ";PTL_Sequence";
    rows.AddIndex(kAssignIndex, fields, 0, Descending ? FieldName : "");
    rows.SetIndexName(kAssignIndex);
    // Changing the close quantity during the walk does not move a row, as it is not part of the
    // index.
    for (rows.First(); !rows.Eof() && std::fabs(U) > kQtyEps; rows.Next())
        if (rows.TFldValue(ptl::Status).AsInteger() == 0) AssignToRow(U);
    // The other walks, first-in and last-in above all, depend on sequence order, so it is put
    // back.
    SortRowsBySequence(*PTLrecs);
}

// Recalculates each row, writes the totals to the closing row and returns the shares assigned.
// RunAssignment reads a 0 as "nothing to apply" for a roll-up or typed quantities.
double TEnginePTLcalcs::SumLotsIntoCloseRow() {
    TCDSrec& rows = *PTLrecs;
    Currency gain, tax;
    double closed = 0;
    std::string lotText;
    bool anyLot = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        RecalcPTLrec();
        const double c = rows.TFldValue(ptl::CloseQty).AsDouble();
        if (rows.TFldValue(ptl::Status).AsInteger() == 1 || c == 0) continue;
        gain += rows.TFldValue(ptl::GainLoss).AsCurrency();
        tax += rows.TFldValue(ptl::EstTaxes).AsCurrency();
        closed += c;
        lotText = rows.TFldValue(ptl::Lot).AsString();
        anyLot = true;
    }
    if (SelectCloseRow()) {
        rows.Edit();
        rows.TFld(ptl::GainLoss).SetAsVariant(Variant(gain));
        rows.TFld(ptl::EstTaxes).SetAsVariant(Variant(tax));
        if (closed != 0) rows.TFld(ptl::TaxPerShr).SetAsVariant(Variant(tax.ToDouble() / std::fabs(closed)));
        // The last lot with a close quantity lends its text to the closing row. A lot number there
        // makes ApplyLotAssignment split the close.
        if (anyLot) rows.TFld(ptl::Lot).SetAsVariant(Variant(lotText));
        rows.Post();
    }
    CopyRowsToBase();
    return closed;
}

void TEnginePTLcalcs::AutoLotAssign(std::int32_t AssignType, TRollupType RollupType) {
    if (!PTLrecs || Flds.SeqNum <= 0 || CloseSeqNum < 0) return;
    try {
        RunAssignment(AssignType, RollupType);
    } catch (...) {
        // What the failed command changed in the calculator's rows must not ride along with the next
        // command's save: the next one reads the transactions afresh.
        CostCalcs->FreeRecordSets();
        DropPendingEdits();
        throw;
    }
}

// Each command follows the same path: reset the lots, distribute the shares, sum them into the
// closing row, then save. The cases differ in the method given to the reset and in the order in
// which lots are visited.
void TEnginePTLcalcs::RunAssignment(std::int32_t AssignType, TRollupType RollupType) {
    ReinitCostCalcs();
    double u = 0;
    const auto startU = [&] {
        // The shares to distribute are the close's quantity with its sign turned: a sale of -100
        // gives 100.
        if (SelectCloseRow()) u = -PTLrecs->TFldValue(ptl::RemainingQuantity).AsDouble();
    };
    startU();
    double assigned = 0;
    switch (AssignType) {
        case asg_AverageCost:
        case asg_Fifo: {
            const std::int32_t m = AssignType == asg_Fifo ? kLotFifo : kLotAverage;
            // The first call removes old assignments and rebuilds the lots; the second stamps the
            // method on them without rebuilding. In reverse order the clearing would wipe out the
            // method.
            ResetLotMethod(0, true, true, RollupType);
            ResetLotMethod(m, false, true, RollupType);
            // Read again because the rebuild writes a new closing row.
            startU();
            AssignRows(m, false, u);
            SumLotsIntoCloseRow();
            break;
        }
        case asg_Lifo:
            ResetLotMethod(0, true, true, RollupType);
            ResetLotMethod(kLotLifo, false, true, RollupType);
            startU();
            // Same as first-in, but the rows are walked from the last one back.
            AssignRows(kLotLifo, true, u);
            SumLotsIntoCloseRow();
            break;
        case asg_MinimizeTaxes:
        case asg_MaximizeGains: {
            const bool minimize = AssignType == asg_MinimizeTaxes;
            // Maximizing always numbers the lots afresh; minimizing does so only when a roll-up is
            // allowed and otherwise works on the rows as they are.
            if (!minimize || RollupType == rollup_Allow) ResetLotMethod(kLotSpecific, true, true, RollupType);
            startU();
            // Minimizing visits the lowest tax per share first, so the largest losses are used
            // before gains; maximizing starts with the highest gain per share.
            AssignBySortedField(minimize ? "PTL_TaxPerShr" : "PTL_GainLossPerShr", !minimize, u);
            SumLotsIntoCloseRow();
            break;
        }
        case asg_ClearLots:
            ResetLotMethod(0, false, true, RollupType);
            SumLotsIntoCloseRow();
            break;
        case asg_RollupClose:
            GenTaxLotRecs(CloseRec.get(), RollupType, false);
            assigned = SumLotsIntoCloseRow();
            break;
        case asg_ApplyQtys:
            // The rows are not reset here, as that would erase the close quantities the user
            // typed.
            ResetLotMethod(kLotSpecific, false, false, RollupType);
            assigned = SumLotsIntoCloseRow();
            break;
        default: break;
    }
    // Here only the calculator's rows are saved. Applying would write a lot, basis and tax to the
    // close although no lot was chosen.
    if (AssignType == asg_RollupClose || (AssignType == asg_ApplyQtys && assigned == 0)) {
        SaveAndFree();
        return;
    }
    ApplyLotAssignment(CloseRec.get());
}

// ---- writing the assignment back

void TEnginePTLcalcs::ApplyLotAssignment(TADOrec* CloseRow) {
    TCDSrec& rows = *PTLrecs;
    if (rows.IsEmpty() || !SelectCloseRow()) return;
    // Has to come before the lot and tax are written, because the roll-up resets both on the
    // close.
    RollupCloseTrans(CloseRow, CloseLot);
    TADOrec* closeSet = CostCalcs->CloseTrRec;
    if (!closeSet || !LocateSeq(*closeSet, Flds.SeqNum, CloseSeqNum)) return;
    TADOrec& c = *closeSet;

    SelectCloseRow();
    const std::int32_t lot = LotMethodFromText(rows.TFldValue(ptl::Lot).AsString());
    const Currency closeTax = rows.TFldValue(ptl::EstTaxes).AsCurrency();
    // Read after the roll-up, so it includes the shares of the merged closes.
    const double q0 = c.TFldValue(Flds.Qty).AsDouble();
    const Currency amount = c.TFldValue(Flds.Amt).AsCurrency();
    c.FsEdit();
    Put(c, Flds.Lot, Variant(lot));
    Put(c, Flds.EstTax, Variant(closeTax));
    Put(c, Flds.Qty, Variant(q0));
    Put(c, Flds.Amt, Variant(amount));
    Put(c, Flds.Perturbed, Variant(true));
    c.SetCtrlBit(kTaxCurrentBit, true);
    c.FsPost();

    // Specific lots need one transaction each, since a transaction names a single lot. The other
    // methods keep one transaction with a combined basis.
    if (q0 != 0 && (lot > 0 || lot == kLotSpecific)) {
        SplitCloseBySpecLots(c, q0);
    } else {
        const double f = TrnRType == 12 ? c.TFldValue(ptrf::PriceFactor).AsDouble() : 1.0;
        double aux = 0;
        Currency tax;
        TDateTime lastDate = 0;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const double cq = rows.TFldValue(ptl::CloseQty).AsDouble();
            if (rows.TFldValue(ptl::Status).AsInteger() == 1 || cq == 0) continue;
            // The basis is the sum over the lots: 30 shares at 40 and 70 at 45 give 1,200 + 3,150
            // = 4,350 with a factor of 1.
            aux += cq * rows.TFldValue(ptl::UnitCost).AsDouble() * f;
            tax += rows.TFldValue(ptl::EstTaxes).AsCurrency();
            lastDate = rows.TFldValue(ptl::Date).AsDate();
        }
        LocateSeq(c, Flds.SeqNum, CloseSeqNum);
        c.FsEdit();
        if (!c.GetCtrlBit(Flds.ManualAuxAmtBit)) Put(c, Flds.AuxBase, Variant(Currency::FromDouble(aux)));
        Put(c, Flds.EstTax, Variant(tax));
        // One transaction can show only one purchase date, so it gets that of the last lot used,
        // or null when none was.
        if (!c.GetCtrlBit(Flds.ManualAuxDateBit)) Put(c, Flds.AuxDate, DateOrNull(lastDate));
        c.FsPost();
    }
    SaveAndFree();
}

// Turns the close into one transaction per lot used, plus one for shares no lot covers. All pieces
// are worked out and checked before the first row is touched. Q0 is the close's quantity and must
// not be 0, as the shares are divided by it.
void TEnginePTLcalcs::SplitCloseBySpecLots(TADOrec& c, double Q0) {
    TCDSrec& rows = *PTLrecs;
    struct Piece {
        // The default serves the uncovered rest, which has no lot number yet.
        std::int32_t lot = kLotSpecific;
        double qty = 0;  // closed out of the lot, the sign of the lots
        Currency estTax;
        double hold = 0;
        TDateTime date = 0;
        // When false the basis is written as null, meaning unknown, and not as a basis of 0.
        bool hasAux = false;
        Currency aux;
        Currency amount, fees, commission, taxWH, local;
    };
    std::vector<Piece> pieces;
    double closed = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const double cq = rows.TFldValue(ptl::CloseQty).AsDouble();
        if (rows.TFldValue(ptl::Status).AsInteger() == 1 || cq == 0) continue;
        Piece p;
        p.lot = LotMethodFromText(rows.TFldValue(ptl::Lot).AsString());
        p.qty = cq;
        p.estTax = rows.TFldValue(ptl::EstTaxes).AsCurrency();
        p.hold = rows.TFldValue(ptl::HoldPeriod).AsDouble();
        p.date = rows.TFldValue(ptl::Date).AsDate();
        const double rq = rows.TFldValue(ptl::RemainingQuantity).AsDouble();
        if (std::fabs(rq) > kQtyEps) {
            p.hasAux = true;
            // The lot's cost in proportion: 1,000 for 100 shares with 40 closed gives 400.
            p.aux = Currency::FromDouble(rows.TFldValue(ptl::RemainingAmount).AsCurrency().ToDouble() / rq * cq);
        }
        pieces.push_back(p);
        closed += cq;
    }
    // What the lots do not cover stays a close of its own whose lot is still to be named, so the
    // rows together always sell what the close sold.
    const double rest = -Q0 - closed;
    // A rest of the wrong sign means too much was assigned: 60 and 50 against 100 leave -10. The
    // exception reaches AutoLotAssign, which throws away the unsaved edits.
    if (std::fabs(rest) > kQtyEps && (rest > 0) != (-Q0 > 0))
        throw Exception("The close quantities typed into the lots come to " + FloatToStr(std::fabs(closed)) +
                        " shares, more than the " + FloatToStr(std::fabs(Q0)) +
                        " the close trades; lower them and apply again. No tax-lot change was saved.");
    if (std::fabs(rest) > kQtyEps) {
        Piece p;
        p.qty = rest;
        pieces.push_back(p);
    }

    const Currency amount0 = c.TFldValue(Flds.Amt).AsCurrency();
    const Currency fees0 = c.TFldValue(Flds.TrFee).AsCurrency();
    const Currency commission0 = c.TFldValue(Flds.Commis).AsCurrency();
    const Currency taxWH0 = c.TFldValue(Flds.TaxWH).AsCurrency();
    const double x = TrnRType == 12 ? c.TFldValue(ptrf::XRate).AsDouble() : 1.0;
    const double f = TrnRType == 12 ? c.TFldValue(ptrf::PriceFactor).AsDouble() : 1.0;
    const Currency local0 = x != 0 ? amount0 / x : amount0;
    const std::int32_t wash0 = c.TFldValue(Flds.WashSale).AsInteger();

    // Each row's share rounded to cents; the last row takes what the rounding took from the totals.
    Currency sumAmt, sumFees, sumCom, sumTWH, sumLoc;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        // Both signs cancel: 40 shares of a close of -100 give 0.4.
        const double r = -p.qty / Q0;
        p.amount = RoundCurrencyTo(amount0 * r, 2);
        p.fees = RoundCurrencyTo(fees0 * r, 2);
        p.commission = RoundCurrencyTo(commission0 * r, 2);
        p.taxWH = RoundCurrencyTo(taxWH0 * r, 2);
        p.local = RoundCurrencyTo(x != 0 ? p.amount / x : p.amount, 2);
        // The tax is the lot's own figure, not a share of the close's, so it takes no part in the
        // balancing below.
        p.estTax = RoundCurrencyTo(p.estTax, 2);
        // An amount of 100.00 over three equal lots gives 33.33, 33.33 and 33.34, so the pieces
        // add up to the original total exactly.
        if (i + 1 == pieces.size()) {
            p.amount = amount0 - sumAmt;
            p.fees = fees0 - sumFees;
            p.commission = commission0 - sumCom;
            p.taxWH = taxWH0 - sumTWH;
            p.local = local0 - sumLoc;
        }
        sumAmt += p.amount;
        sumFees += p.fees;
        sumCom += p.commission;
        sumTWH += p.taxWH;
        sumLoc += p.local;
    }

    // A new row starts as a copy of the close (its sub-account, strategy, currency and flags), with no
    // purchase date, basis or hold period of its own and none marked as typed in.
    std::vector<Variant> copy(static_cast<std::size_t>(c.FieldCount()));
    // Taken before the loop, because the first piece overwrites the row being copied.
    for (int i = 0; i < c.FieldCount(); ++i) copy[static_cast<std::size_t>(i)] = c.Fields(i).AsVariant();
    const std::string seqName(FieldNameById(TrnRType, Flds.SeqNum));

    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        // The first piece reuses the original row, so the close keeps its sequence number and can
        // still be found by it.
        if (i == 0) {
            LocateSeq(c, Flds.SeqNum, CloseSeqNum);
            c.FsEdit();
        } else {
            c.FsAppend();
            for (int k = 0; k < c.FieldCount(); ++k) {
                Field& fld = c.Fields(k);
                // The sequence number must be unique, so the copy leaves it out.
                if (SameText(fld.FieldName(), seqName)) continue;
                fld.SetAsVariant(copy[static_cast<std::size_t>(k)]);
            }
            Put(c, Flds.AuxDate, Variant::Null());
            Put(c, Flds.AuxBase, Variant::Null());
            Put(c, Flds.HoldPrd, Variant::Null());
            // Both marks came along with the copy and have to be cleared before the tests below,
            // or the new row would keep an empty date and basis.
            c.SetCtrlBit(Flds.ManualAuxDateBit, false);
            c.SetCtrlBit(Flds.ManualAuxAmtBit, false);
            // Each further row gets an id of its own: with 5 on the close the next rows get 6 and
            // 7.
            Put(c, Flds.WashSale, Variant(wash0 + static_cast<std::int32_t>(i)));
        }
        Put(c, Flds.Perturbed, Variant(true));
        Put(c, Flds.Lot, Variant(p.lot));
        // Turns the quantity back to the sign of the close: 40 shares out of a long lot are stored
        // as -40.
        Put(c, Flds.Qty, Variant(-p.qty));
        Put(c, Flds.Amt, Variant(p.amount));
        Put(c, Flds.TrFee, Variant(p.fees));
        Put(c, Flds.Commis, Variant(p.commission));
        Put(c, Flds.TaxWH, Variant(p.taxWH));
        Put(c, Flds.EstTax, Variant(p.estTax));
        if (p.hold > 0) Put(c, Flds.HoldPrd, Variant(static_cast<int>(std::trunc(p.hold))));
        Put(c, Flds.TrPrc, Variant(ClosePrc));
        if (!c.GetCtrlBit(Flds.ManualAuxDateBit)) Put(c, Flds.AuxDate, DateOrNull(p.date));
        if (!c.GetCtrlBit(Flds.ManualAuxAmtBit)) Put(c, Flds.AuxBase, p.hasAux ? Variant(p.aux) : Variant::Null());
        if (TrnRType == 12) {
            Put(c, ptrf::XRate, Variant(x));
            Put(c, ptrf::PriceFactor, Variant(f));
            Put(c, ptrf::LocalAmt, Variant(p.local));
        }
        c.SetCtrlBit(kTaxCurrentBit, true);
        if (Editing(c)) c.Post();
        c.NeedToPost = false;
    }
}

// ---- view hooks

int TEnginePTLcalcs::GetSpecialCmdLbl(int /*FrmViewId*/, int /*SpViewID*/, Variant& CmdList, Variant& CaptionList,
                                      int& ADefaultAction) {
    // The bounds are inclusive, so there are ten slots. The commands fill 0 to 7 and slot 8 is set
    // to blank, which a ninth command would collide with.
    CmdList = Variant::CreateArray(0, 9, varVariant);
    for (int i = 0; i < kCommandCount; ++i) CmdList.ArrayPut(i, Variant(kCommands[i].Label));
    CmdList.ArrayPut(8, Variant(""));
    CaptionList = Variant::CreateArray(0, 1, varVariant);
    CaptionList.ArrayPut(0, Variant("Quorvel/net Tax Lot Generation"));
    CaptionList.ArrayPut(1, Variant("Account #: " + CloseAcctNum + "      Symbol: " + CloseSymbol +
                                    "       AccountID: " + CloseAcctId));
    ADefaultAction = 1;
    return 0;
}

int TEnginePTLcalcs::ExecSpecialCmd(int /*FrmViewId*/, int /*SpViewID*/, const Variant& /*SpViewSelRecFldVal*/,
                                    int SpecialActionId) {
    // The id is a position in kCommands; one outside the table returns 1 and changes nothing.
    if (SpecialActionId < 0 || SpecialActionId >= kCommandCount) return 1;
    AutoLotAssign(kCommands[SpecialActionId].Type, rollup_Allow);
    return 0;
}

int TEnginePTLcalcs::RecalcFieldsOnUserEdit(int /*FrmViewId*/, int /*SpViewID*/, const Variant& SpViewSelRecFldVal,
                                            std::string_view EditFieldName) {
    // Only an edit of the close quantity has dependent fields, and the view passes the sequence
    // number of the edited row as the value.
    if (!PTLrecs || !SameText(Trim(EditFieldName), kCloseQtyField) || SpViewSelRecFldVal.IsEmptyOrNull()) return 0;
    TCDSrec& rows = *PTLrecs;
    const std::int64_t seq = SpViewSelRecFldVal.AsInt64();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (rows.TFldValue(ptl::Sequence).AsInt64() != seq) continue;
        double c = rows.TFldValue(ptl::CloseQty).AsDouble();
        const double rem = rows.TFldValue(ptl::RemainingQuantity).AsDouble();
        // More than the lot holds is cut to the lot: 120 typed against 100 becomes 100.
        if (std::fabs(c) > std::fabs(rem)) c = rem;
        const double perShare = ClosePrcFactor * rows.TFldValue(ptl::CloseXrate).AsDouble() *
                                    rows.TFldValue(ptl::ClosePrice).AsDouble() -
                                (rows.TFldValue(ptl::UnitCost).AsDouble() + rows.TFldValue(ptl::UnitWash).AsDouble());
        rows.Edit();
        rows.TFld(ptl::CloseQty).SetAsVariant(Variant(c));
        // These figures serve the display during editing; SumLotsIntoCloseRow recalculates them
        // from the quantities when they are applied.
        rows.TFld(ptl::GainLoss).SetAsVariant(Variant(Currency::FromDouble(c * perShare)));
        rows.TFld(ptl::EstTaxes)
            .SetAsVariant(Variant(Currency::FromDouble(rows.TFldValue(ptl::TaxPerShr).AsDouble() * c)));
        rows.Post();
        break;
    }
    return 0;
}

std::unique_ptr<TObjectList> TEnginePTLcalcs::GetColorSchemeList() {
    std::unique_ptr<TObjectList> list = TCDScalcs::GetColorSchemeList();
    // Keyed on the status column, so the colour follows the value 1 that marks the closing row.
    list->Add(std::make_unique<TColorSchemeObj>("PTL_Status", Variant(1), kCloseRowColor, TFontStyles{}, 0));
    return list;
}

std::unique_ptr<StringList> TEnginePTLcalcs::GetColorApplyFieldList() {
    std::unique_ptr<StringList> list = TCDScalcs::GetColorApplyFieldList();
    list->Add("ALL");
    return list;
}

}  // namespace qv
