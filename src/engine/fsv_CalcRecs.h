#pragma once
// The recalculation service of the job server's recalculation jobs (10, 21-23, 34) and of the
// account record's intraday check: one object per job, with its own facade, engine and database
// callback. Registered at start-up in place of the records library's service.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/db/DbTypes.h"
#include "service/CalcRecsIntf.h"

namespace qv {

class DataSet;
class IniFile;
class MemDataSet;
class TFsvOps;
class TIOCallBackType;

class TEngineCalcRecs final : public TCalcRecs {
public:
    explicit TEngineCalcRecs(TCalcRecsArgs args);
    ~TEngineCalcRecs() override;

    // ---- recalculation requests (fsv_CalcRecs.cpp)
    // Reads the update method, "ValuationReComp" of [Global] in AutoTask.Ini (0 when missing or
    // not one of 0..3).
    void InitializeCalcRecs() override;
    // RecType outside 0..255 is refused; an unknown column name selects nothing.
    void ComputeFields(std::int32_t RecType, const std::vector<std::string>& BookMarkData,
                       const std::vector<std::string>& SelColData, bool CalledFromOrvandel) override;
    // Lines "account=date" or an account alone; views 12, 13 and 14 act.
    void ProcessOnClientViewOutOfFocus(std::int32_t ViewType, const std::vector<std::string>& AcctDateList) override;
    std::uint8_t DoPerturbPPOrecsForSLFChanges(const std::string& Symbol) override;
    // A failing pass answers 1 (its message goes to the progress sink), never raises.
    std::uint8_t DoUpdatePerturbedPTRrecs(const std::string& AcctNum) override;
    // Fills a missing security description from the symbol's latest transaction; adds a missing
    // security row. Blank symbols and "*" are passed over.
    void CheckForAndAddMissingSymbolAndOrDescrip(const StringList& Symbols) override;
    TFsvOpsIntf& FsvOps() override;

    // Brings the rows derived from rows of Rectype up to date for the accounts of AcctNumList, or else of
    // SelectionList; the accounts of a transaction pass go to ParamList when given.
    void ProcessAfterDBupdates(std::uint8_t Rectype, const StringList& SelectionList,
                               std::vector<std::string>* ParamList, const StringList* AcctNumList);
    // The engine passes over a work list of accounts: record types 12 and 14 of TargetRectypes count.
    void RecalcPortfolioForPTRchanges(const std::vector<std::string>& Accounts, const ByteSet& TargetRectypes);
    void RecalcPortfolioForPVLchanges(const std::vector<std::string>& Accounts);

    TPortfolioUpdateMethod PortfolioUpdateMethod = TPortfolioUpdateMethod::pupd_Immediately;
    // end of the recalculation requests

    // ---- desktop requests (fsv_CalcRecs_desktop.cpp)
    std::uint8_t DesktopCalcRequest(TCalcReqs ReqId, Variant& Param) override;
    // The rows of Rectype matching every ";"-separated where item (field, unused, comparator, value),
    // read with the values bound by the columns' types. Answers False and leaves VarArray unchanged: no
    // client reads an answer layout yet. Raises for a field that is no column of the type and for a
    // comparator other than =, <>, <, <=, >, >=, in, Like, LatestPrior and EarliestNext.
    bool DesktopRecordsRequest(std::uint8_t Rectype, std::string_view WhereFldsStrgs, Variant& VarArray);
    // end of the desktop requests

    // ---- record edits of client programs: follow-ups of grid edits (fsv_CalcRecs_edits.cpp)
    std::uint8_t ProcessRecsBeforeFetch(std::uint8_t Rectype, DataSet* ADOdataSet, StringList* AcctNumList,
                                        StringList* DateList);
    std::uint8_t BeforeApplyUpdates(std::uint8_t Rectype, MemDataSet& CdataSet);
    // Whether a pending change of ChangedRecsDS's current row may be applied, after the type's follow-up.
    TDontApplyErrorType ProcessRecordChanges(std::uint8_t Rectype, MemDataSet& ChangedRecsDS, TUpdateKind UpdateKind);
    void ProcessAfterUpdateRecord(std::uint8_t Rectype, MemDataSet& ChangedRecsDS, TUpdateKind UpdateKind,
                                  StringList* ANewValueList);
    void ProcessRecordDeletes(std::uint8_t Rectype, MemDataSet& DeleteRecDS);
    void ProcessBatchDeletes(std::uint8_t Rectype, const Variant& DeleteRecsKeyVals, std::string& ASelFldName,
                             bool& Applied);
    // end of the follow-ups of grid edits

    // ---- record edits of client programs: grid commands (fsv_CalcRecs_grid.cpp)
    std::uint8_t InsertRecSubtotals(std::uint8_t Rectype, MemDataSet& FetchedDataSet, std::uint8_t STtype);
    void DeduplicateRecords(std::uint8_t Rectype, const StringList& SelectionList, const StringList& SelectedKeyValues);
    // Owned by the caller.
    std::unique_ptr<StringList> GetAccountListFromSeqNumList(std::uint8_t RecType, const StringList& SeqNumList);
    std::uint8_t FillSelRowsForViewType(std::uint8_t AViewType, const Variant& AFillRowSrcPrimeVal,
                                        const StringList& AFillFieldNamesList, const Variant& AFillRecDestPrimeValsList,
                                        std::uint8_t AFillType);
    // end of the grid commands

    // ---- record edits of client programs: maintenance commands (fsv_CalcRecs_maint.cpp)
    // SymbolList: an array of symbols or one symbol. True when every one was deleted with its computed
    // row; SecurityFoundMsg has a line "<symbol>: <numbered reasons>" for each one that was not.
    bool DeleteSecuritySymbol(const Variant& SymbolList, std::string& SecurityFoundMsg);
    // Transactions (12) or fund-accounting transactions (17) of the accounts at indices 1 and up, as
    // one unit; a failure raises and leaves nothing of it written.
    void RecalcCashAndShareBalances(std::uint8_t Rectype, const Variant& AcctNumList);
    // The operations below answer false (or 1) with the reason on the progress sink when they refuse or
    // fail.
    bool GenerateFundAcctgDistributions(const Variant& AGenTransParams, std::string_view SelectedPFID);
    bool DoFANavfixup(const Variant& AFunctionParams, std::string_view ASelectedPFID, TObject* DataServerModule);
    // 0 applied, 1 failed (nothing written). The CDM form takes a comma list of (quoted) rep ids.
    std::uint8_t ApplyNewAccountOptions(const StringList& ActiveRepList);
    std::uint8_t ApplyNewAccountOptionsCDM(std::string_view ActiveRepList);
    // 0 found, 1 added, 2 none (not asked to add, or no valid name and category).
    std::uint8_t FindOrAddSLTOnServer(std::string_view ATypeGrpEtc, std::int16_t ACategory, bool AAddNewRec);
    bool DoReassignDependentSymbol(std::string_view FromSymbol, std::string_view ToSymbol);
    bool ReassignCBFClientIdOrBenifId(std::string_view FromId, std::string_view ToId);
    // The user's symbol white list, loaded on first use.
    std::unique_ptr<StringList> SymbolWhiteList;
    // end of the maintenance commands

    TFsvOps& Ops() { return *ops_; }
    TIOCallBackType& Callback() { return *callback_; }

private:
    // Declared before the facade so that it outlives it: the facade may still reach its callback while
    // it goes.
    std::unique_ptr<TIOCallBackType> callback_;
    std::unique_ptr<TFsvOps> ops_;
    std::unique_ptr<IniFile> GlobScriptFHandle;
};

}  // namespace qv
