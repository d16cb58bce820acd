#pragma once
// The tax-lot calculator of one closing transaction: lays the open lots the close meets out as tax-lot
// rows (record type 100, one per lot and one for the close), computes each row's gain, holding period
// and estimated tax, assigns the close to lots by a method or by quantities typed in, and writes the
// result back to the transactions, splitting the close into one transaction per specific lot. It
// borrows the job's cost calculator (the engine's) and frees only that calculator's record sets.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_CDSrec.h"

namespace qv {

class MemDataSet;
class StringList;
class TADOrec;
class TEngineCostCalcs;
class TFsvOps;
class TObjectList;

// The transaction-table columns the calculator reads and writes, for transactions (12) or fund
// transactions (17); 0 for another record type.
struct TPTLtrnFlds {
    int SeqNum = 0, AcctNum = 0, AcctId = 0, Symb = 0, Date = 0, Tac = 0, Lot = 0, Descr = 0, TrPrc = 0, Qty = 0,
        Amt = 0, Commis = 0, TrFee = 0, TaxWH = 0, EstTax = 0, HoldPrd = 0, AuxDate = 0, AuxBase = 0, WashSale = 0,
        Perturbed = 0;
    // Control bits of a purchase date and a basis entered by hand: never overwritten here.
    int ManualAuxDateBit = 0, ManualAuxAmtBit = 0;
};
TPTLtrnFlds PTLtrnFldsFor(std::uint8_t RecType);

class TEnginePTLcalcs final : public TPTLcalcs, public TCDScalcs {
public:
    // Takes the engine's cost calculator (making it when there is none) and sets its modes for as long
    // as this object lives; builds no rows yet.
    explicit TEnginePTLcalcs(TPTLcalcsArgs args);
    ~TEnginePTLcalcs() override;

    void BuildPTLrecs(TRollupType RollupType) override;
    // Reads the closing transaction afresh and makes the row set (a working copy of iPTLds when given);
    // command -1 generates the rows, 8 generates them with the close quantities of the close's lot.
    void InitializeCalcs(std::int64_t iCloseRecSeq, MemDataSet* iPTLds, TRollupType RollupType,
                         std::int32_t PTLCmd);
    // 1001 average cost, 1002 write back only, 1003 FIFO, 1004 LIFO, 1005 lowest tax per share first,
    // 1006 highest gain per share first, 1007 clear, 1008 regenerate with roll-up and save, 1009 the
    // typed-in quantities.
    void AutoLotAssign(std::int32_t AssignType, TRollupType RollupType) override;

    // ---- view hooks
    using TCDScalcs::GetSpecialCmdLbl;
    // The command labels at their ids (0..9) and the two caption lines; the default action 1.
    int GetSpecialCmdLbl(int FrmViewId, int SpViewID, Variant& CmdList, Variant& CaptionList, int& ADefaultAction);
    // Runs the command's assignment with roll-up: 0, or 1 for an unknown command.
    int ExecSpecialCmd(int FrmViewId, int SpViewID, const Variant& SpViewSelRecFldVal, int SpecialActionId) override;
    // A close quantity typed into the row of that sequence number, cut to what the lot holds.
    int RecalcFieldsOnUserEdit(int FrmViewId, int SpViewID, const Variant& SpViewSelRecFldVal,
                               std::string_view EditFieldName) override;
    std::unique_ptr<TObjectList> GetColorSchemeList() override;
    std::unique_ptr<StringList> GetColorApplyFieldList() override;

    std::unique_ptr<TCDSrec> PTLrecs;
    std::uint8_t TrnRType = 12;
    std::int64_t NextPTLseqNum = 1;
    TEngineCostCalcs* CostCalcs = nullptr;  // the engine's, not owned
    std::unique_ptr<TADOrec> CloseRec;
    std::int64_t CloseSeqNum = -1;
    std::string CloseAcctNum;
    std::string CloseAcctId;
    std::string CloseSymbol;
    TacNum CloseTrTac = 0;
    std::int32_t CloseLot = 0;
    TDateTime CloseDate = 0;
    double ClosePrc = 0;
    double ClosePrcFactor = 1.0;
    std::string CloseDescription;
    std::string CloseFilter;
    TPTLtrnFlds Flds;

private:
    void GenTaxLotRecs(TADOrec* CloseRow, TRollupType RollupType, bool WithCloseQtys);
    void RecalcPTLrec();
    void RollupCloseTrans(TADOrec* CloseRow, std::int32_t LotCode);
    void ApplyLotAssignment(TADOrec* CloseRow);

    void RunAssignment(std::int32_t AssignType, TRollupType RollupType);
    void ReinitCostCalcs();
    void DropPendingEdits();
    bool SelectCloseRow();
    void ResetLotMethod(std::int32_t M, bool Regenerate, bool ResetRows, TRollupType RollupType);
    void AssignRows(std::int32_t M, bool Reverse, double& U);
    void AssignToRow(double& U);
    void AssignBySortedField(const char* FieldName, bool Descending, double& U);
    double SumLotsIntoCloseRow();
    void SaveAndFree();
    void SplitCloseBySpecLots(TADOrec& close, double Q0);
    double SameDayQty(std::int32_t Lot);
    void CopyRowsToBase();

    TFsvOps& Ops_;
    // The cost calculator's modes of this object's life, put back when it goes.
    std::unique_ptr<TCostCalcsModes> modes_;
    // The calculator's rows carry changes not yet saved: they must not be fetched again.
    bool pendingEdits_ = false;
    // Partial closes the roll-up merged into the close, deleted only in the calculator's rows so far.
    std::vector<std::int64_t> mergedCloses_;
    // The close's rows of one day and code, fetched once per row generation (lot, quantity).
    std::vector<std::pair<std::int32_t, double>> sameDayCloses_;
};

}  // namespace qv
