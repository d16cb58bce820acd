// Split factors and the tax lot of closing trades: the latest prior lot, automatic lot relief, and the
// lots opened on a closing row's aux date, with the split of a closing row that one lot does not cover.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/io_Decl.h"

namespace qv {

namespace {

// Cleared on a closing row whenever its lot is taken from the rows opened on its aux date.
constexpr int kPlAuxLotClearedBit = 23;
// Quantities at or below this count as none.
constexpr double kPlQtyEps = 0.000001;
constexpr std::int32_t kPlLotToIdentify = -1;
constexpr std::int32_t kPlAutoLotCommand = 8;
constexpr std::int32_t kPlAutoLotAssignType = 1005;

// The re-read closing row: what the lot walk reads and writes of it.
constexpr const char* kPlCloseCols =
    "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_Symbol,PTR_AcctID,PTR_TAC,PTR_Lot,PTR_Quantity,"
    "PTR_EstTaxes,PTR_AuxDate,PTR_AuxBase,PTR_AuxXRate,PTR_IsShort,PTR_Perturbed,PTR_ProgCtrlBits";
// The opening rows of the aux date; the key so that their new lots can be written.
constexpr const char* kPlOpenCols = "PTR_Sequence,PTR_Date,PTR_Lot,PTR_Quantity,PTR_XRate,PTR_Amount";

// The columns a split shares out between the two rows.
constexpr ByteSet kPlSplitFlds{ptrf::Quantity,    ptrf::Commission, ptrf::TradeFees, ptrf::AccruedInt, ptrf::LocalAmt,
                               ptrf::TaxWithheld, ptrf::Amount,     ptrf::EstTaxes,  ptrf::AuxBase};

TacNum PlTac(const char* code) { return TacFromCode(code); }

const TacSet& PlSplitTacs() {
    static const TacSet tacs{PlTac("SP+"), PlTac("SP-")};
    return tacs;
}


// Shares held at StartDate times the factor are the shares at EndDate: the splits of the account and
// symbol after StartDate up to and including EndDate.
double PlSplitFactor(TFsvOps& ops, const std::string& acct, const std::string& symbol, TDateTime StartDate,
                     TDateTime EndDate) {
    // No account or symbol would select the splits of every account or security.
    if (IsAnyValue(acct) || IsAnyValue(symbol)) return 1.0;
    static const TacSet& splits = PlSplitTacs();
    static const TacNum splitUp = PlTac("SP+");
    static const TacNum splitDown = PlTac("SP-");
    auto rows = ops.GetPTRRecsForDateRange(acct, symbol, splits, StartDate, EndDate,
                                           "PTR_TAC,PTR_Quantity,PTR_ShareBalance");
    double factor = 1.0;
    if (rows && rows->IsOnRecord()) {
        for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
            const TacNum tac = rows->TacVal(ptrf::TAC);
            const double b = rows->TFldValue(ptrf::ShareBalance).AsDouble();
            const double q = rows->TFldValue(ptrf::Quantity).AsDouble();
            const double before = b - q;
            if ((tac == splitUp && b > 0 && before > 0) || (tac == splitDown && b < 0 && before < 0))
                factor *= b / before;
        }
    }
    return factor > 0 ? factor : 1.0;
}

// The shares of lot LotNum already closed by other closing rows, in shares of the lot's opening date.
double PlClosedOutOfLot(TFsvOps& ops, const std::string& acct, const std::string& symbol, std::int32_t LotNum,
                        TDateTime OpenDate, std::int64_t ExceptSeqNum) {
    auto rows = ops.GetPTRrecsForLotNum(acct, symbol, TacClassSets().ClosesLot, Variant(LotNum), 0, 0,
                                        "PTR_Sequence,PTR_Date,PTR_Quantity", ExceptSeqNum);
    double closed = 0;
    if (!rows || !rows->IsOnRecord()) return closed;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const double s = PlSplitFactor(ops, acct, symbol, OpenDate, rows->TFldValue(ptrf::Date).AsDate());
        closed += -rows->TFldValue(ptrf::Quantity).AsDouble() / s;
    }
    return closed;
}

// Splits the closing row Close into the share F of its quantity and amounts, kept on its row, and the
// rest on a new row; both are perturbed and written. Close is replaced by the new row (read again
// with the walk's columns), which carries what is still to be assigned.
void PlSplitCloseRec(TFsvOps& ops, std::unique_ptr<TADOrec>& Close, double F) {
    if (!(F > 0) || !Close || !Close->IsOnRecord()) return;
    const std::int64_t seq = Close->TFldValue(ptrf::Sequence).AsInt64();
    if (seq < 0) return;
    Close->FsPost();
    Close->UpdateBatch();
    Close.reset();

    auto full = ops.GetPTRrecWithSeqNum(rt::PTR, seq, "*");
    if (!full || !full->IsOnRecord()) throw Exception("The transaction " + std::to_string(seq) +
                                                      " to be split was not found again; nothing was split.");
    TDatRec kept(rt::PTR), rest(rt::PTR);
    kept.MoveDataToFromADODataSet(*full, TtoFromDS::tf_FromDS, F, kPlSplitFlds);
    rest.MoveDataToFromADODataSet(*full, TtoFromDS::tf_FromDS, 1.0, kPlSplitFlds);
    // The new row takes what the kept row leaves (the share 1 - F), so the two always add up to the
    // row split, to the last fraction of a cent.
    for (int id = 1; id <= rest.FldList.Count(); ++id) {
        if (!kPlSplitFlds.Has(id)) continue;
        Variant& left = rest.Datum(id).ItemValue;
        const Variant& keptValue = kept.Datum(id).ItemValue;
        if (left.IsEmptyOrNull() || keptValue.IsEmptyOrNull()) continue;
        left = left.VarType() == varCurrency ? Variant(left.AsCurrency() - keptValue.AsCurrency())
                                             : Variant(left.AsDouble() - keptValue.AsDouble());
    }
    // The shares moved to the new row are not covered by the lot the row was given.
    rest.Datum(ptrf::Lot).ItemValue = Variant(kPlLotToIdentify);

    full->FsEdit();
    kept.MoveDataToFromADODataSet(*full, TtoFromDS::tf_ToDS, 1.0, ByteSet{});
    full->SeTFld(ptrf::Perturbed, Variant(true));
    full->FsPost();
    full->FsAppend();
    rest.MoveDataToFromADODataSet(*full, TtoFromDS::tf_ToDS, 1.0, ByteSet{});
    full->SeTFld(ptrf::Perturbed, Variant(true));
    full->Post();
    full->UpdateBatch();
    const std::int64_t newSeq = full->TFldValue(ptrf::Sequence).AsInt64();
    full.reset();

    Close = ops.GetPTRrecWithSeqNum(rt::PTR, newSeq, kPlCloseCols);
    if (!Close || !Close->IsOnRecord())
        throw Exception("The transaction split off " + std::to_string(seq) + " was not found again.");
}

// The lots opened on the aux date of the closing row Seq, walked in order (see AssignSpecLotForCloseRec).
bool PlAssignByAuxDate(TFsvOps& ops, std::int64_t seq) {
    std::unique_ptr<TADOrec> close = ops.GetPTRrecWithSeqNum(rt::PTR, seq, kPlCloseCols);
    if (!close || !close->IsOnRecord()) return false;
    const std::string acct = close->TFldText(ptrf::ClientAccountNumber);
    const std::string symbol = close->TFldText(ptrf::Symbol);
    const TDateTime closeDate = close->TFldValue(ptrf::Date).AsDate();
    const TDateTime auxDate = close->TFldValue(ptrf::AuxDate).AsDate();
    if (auxDate <= 2 || closeDate <= 2 || close->TFldValue(ptrf::Quantity).AsDouble() == 0) return false;

    // The opening rows dated on the aux date.
    const TDateTime auxDay = std::floor(auxDate);
    auto opens =
        ops.GetPTRRecsForDateRange(acct, symbol, TacClassSets().OpensLot, auxDay - 1, auxDay, kPlOpenCols, seq);
    bool result = false;
    // The lots handed out here are not in the database until the end: never give one twice.
    std::int32_t lastNewLot = 0;
    const auto giveLot = [&](std::int32_t lot) {
        close->FsEdit();
        close->SeTFld(ptrf::Lot, Variant(lot));
        close->SeTFld(ptrf::Perturbed, Variant(true));
        close->SetCtrlBit(kPlAuxLotClearedBit, false);
        result = true;
    };
    const auto setAuxCost = [&](TADOrec& open, double fraction) {
        close->FsEdit();
        close->SeTFld(ptrf::AuxBase, Variant(-open.TFldValue(ptrf::Amount).AsCurrency() * fraction));
        close->SeTFld(ptrf::AuxXRate, Variant(open.TFldValue(ptrf::XRate).AsDouble()));
    };

    if (opens && opens->IsOnRecord()) {
        for (opens->FsFirst(); !opens->Eof(); opens->Next()) {
            const TDateTime openDate = opens->TFldValue(ptrf::Date).AsDate();
            const double openQty = opens->TFldValue(ptrf::Quantity).AsDouble();
            const double s = PlSplitFactor(ops, acct, symbol, openDate, closeDate);
            std::int32_t lot = opens->TFldValue(ptrf::Lot).AsInteger();
            const std::int64_t closeSeq = close->TFldValue(ptrf::Sequence).AsInt64();
            // Nothing is closed out of a row that has no lot yet.
            const double closedOut = lot > 0 ? PlClosedOutOfLot(ops, acct, symbol, lot, openDate, closeSeq) : 0.0;
            // The lot and what is left of it, in shares of the closing date.
            const double lotShares = openQty * s;
            const double left = (openQty - closedOut) * s;
            if (left <= kPlQtyEps) continue;
            if (lot <= 0) {
                lot = std::max(ops.GetNextSpecLotNum(rt::PTR, acct, symbol, closeDate), lastNewLot + 1);
                lastNewLot = lot;
                opens->FsEdit();
                opens->SeTFld(ptrf::Lot, Variant(lot));
                opens->FsPost();
            }
            giveLot(lot);
            const double closeQty = close->TFldValue(ptrf::Quantity).AsDouble();
            if (left + closeQty >= -kPlQtyEps) {
                // The sale's share of the lot's cost: earlier sales out of the lot bore their own.
                setAuxCost(*opens, -closeQty / (lotShares > kPlQtyEps ? lotShares : left));
                close->FsPost();
                break;
            }
            // One row carries one lot: the part this lot does not cover moves to a row of its own.
            if (std::fabs(closeQty) > kPlQtyEps) PlSplitCloseRec(ops, close, left / -closeQty);
        }
    }
    if (opens) opens->UpdateBatch();
    close->FsPost();
    close->UpdateBatch();
    return result;
}

}  // namespace

double TPTRrec::GetSplitFactor(TDateTime StartDate, TDateTime EndDate) {
    return PlSplitFactor(FsvOpsOf(*this), TFldText(ptrf::ClientAccountNumber), TFldText(ptrf::Symbol),
                         StartDate, EndDate);
}

std::int32_t TPTRrec::GetLatestPriorLot(std::string_view AcctNum, TDateTime Date, std::string_view Symbol,
                                        std::int64_t ExceptSeqNum) {
    TFsvWhere where(rt::PTR);
    where.AddTyped(ptrf::ClientAccountNumber, ftString, "=", std::string(AcctNum));
    where.AddTyped(ptrf::Symbol, ftString, "=", std::string(Symbol));
    // The rows of the latest day up to and including Date.
    where.AddDate(ptrf::Date, "LatestPrior", Date + 1);
    where.AddTyped(ptrf::Lot, ftInteger, "<>", "0");
    where.AddTacs(ptrf::TAC, TacClassSets().OpensLot | TacClassSets().ClosesLot);
    if (ExceptSeqNum >= 0) where.AddTyped(ptrf::Sequence, ftLargeint, "<>", std::to_string(ExceptSeqNum));
    auto rows = where.Open(FsvOps, TRecClass::ADOrec,
                           "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_Lot,PTR_ShareBalance");
    if (!rows || !rows->IsOnRecord()) return 0;
    // The day's last row holds the balance after all of that day's trades in the lot.
    rows->FsLast();
    if (!FoundBefore(rows.get(), ptrf::Date, std::floor(Date) + 1)) return 0;
    if (std::fabs(rows->TFldValue(ptrf::ShareBalance).AsDouble()) > 0.01) return rows->TFldValue(ptrf::Lot).AsInteger();
    return 0;
}

void TPTRrec::AssignLotForCloseRec() {
    if (!IsOnRecord() || Eof()) return;
    const TacNum tac = TacVal(ptrf::TAC);
    if (!IsTacClosesLot(tac) || !IsTacUsesTaxLot(tac)) return;
    const std::int32_t lot = TFldValue(ptrf::Lot).AsInteger();
    if (lot != 0 && lot != kPlLotToIdentify) return;
    const std::string symbol = TFldText(ptrf::Symbol);
    if (symbol.empty() || TFldValue(ptrf::Quantity).AsDouble() == 0 || IsCashSymbolOfAccount()) return;

    if (cDebugLevel > 0) DebugTrace(" AssignLotForCloseRec " + symbol);
    std::int32_t l = GetLatestPriorLot(TFldText(ptrf::ClientAccountNumber), TFldValue(ptrf::Date).AsDate(), symbol,
                                       TFldValue(ptrf::Sequence).AsInt64());
    // A specific lot is open: the close must name the lot it relieves.
    if (l > 0) l = kPlLotToIdentify;
    if (l != 0) {
        FsEdit();
        SeTFld(ptrf::Lot, Variant(l));
        FsPost();
        UpdateBatch();
    }
    if (TFldValue(ptrf::Lot).AsInteger() == kPlLotToIdentify) {
        PauseMs(10);
        if (TFindField(ptrf::Perturbed) && !TFldValue(ptrf::Perturbed).AsBoolean()) AssignSpecLotForCloseRec(0);
    }
}

bool TPTRrec::AssignSpecLotForCloseRec(std::uint8_t Mode) {
    if (EoforEmpty()) return false;
    const TacNum tac = TacVal(ptrf::TAC);
    static const TacNum wfc = PlTac("WFC");
    if (!IsTacClosesLot(tac) || tac == wfc) return false;
    if (TFindField(ptrf::Perturbed) && TFldValue(ptrf::Perturbed).AsBoolean()) return false;
    if (cDebugLevel > 0) DebugTrace(" AssignSpecLotForCloseRec Symbol=" + TFldText(ptrf::Symbol));
    if (Mode == 0) Mode = TFindField(ptrf::AuxDate) && TFldValue(ptrf::AuxDate).AsDate() > 2 ? 2 : 1;

    TFsvOps& ops = FsvOpsOf(*this);
    const std::int64_t seq = TFldValue(ptrf::Sequence).AsInt64();
    if (Mode == 1) {
        auto calcs = CreatePTLcalcs(TPTLcalcsArgs{rt::PTR, seq, nullptr, kPlAutoLotCommand, &ops, "", nullptr});
        calcs->BuildPTLrecs(rollup_Dont);
        calcs->AutoLotAssign(kPlAutoLotAssignType, rollup_Dont);
        return true;
    }
    if (Mode != 2) return false;

    if (cDebugLevel > 0) DebugTrace(" assign lot number based upon AuxDate");
    bool result = false;
    ops.Atomically([&] { result = PlAssignByAuxDate(ops, seq); });
    return result;
}

}  // namespace qv
