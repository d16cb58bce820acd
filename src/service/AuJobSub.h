#pragma once
// TAutoServiceSubmit: the client of the TCP job protocol. One object sends one job per connection
// (job id line, parameter lines, "Orvandel_Status_100"), checks the "Orvandel_Status_101"
// acknowledgement and then disconnects or awaits the job's outcome, passing the server's lines to
// a callback and receiving a job's result bytes. Used by one thread at a time; never raises for
// connection trouble (the result code says what went wrong).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"

namespace qv {

class MemoryStream;
class TcpClient;
class Variant;

// What a submission answers. Codes 3 and 4 mean different things for jobs that are not awaited.
enum class TAutoSubmitResult : std::uint8_t {
    Done = 0,             // acknowledged, and when awaited ended with "Orvandel_Status_200"; closed
    NoConnection = 1,     // no connection could be made
    NotAcknowledged = 2,  // the answer to the end-of-data line was not "Orvandel_Status_101"
    TimedOut = 3,         // awaited: no "Orvandel_Status_200" within the time-out (connection left
                          // open for WaitMoreForAnOnJob); not awaited: the disconnect raised
    DisconnectFailed = 4, // awaited: the disconnect raised; not awaited: still connected afterwards
    StillConnected = 5,   // awaited: still connected after the disconnect
    JobFailed = 6,        // awaited: the server answered "Orvandel_Status_201"
    ClosedBeforeEnd = 7,  // awaited: the server closed the connection before "Orvandel_Status_200"
};
int ResultCode(TAutoSubmitResult r);
// A short English description of a result code, for messages.
std::string AutoSubmitResultText(TAutoSubmitResult r);
// The log line of a submission the job server did not take: Work (what was handed, starting with
// a capital), why, and what to check.
std::string AutoSubmitFailureText(std::string_view Work, TAutoSubmitResult r);

inline constexpr const char* kAutoSubmitDefaultHost = "localhost";
inline constexpr std::uint16_t kAutoSubmitDefaultPort = 1998;
// The port the service's own job server listens on: SrvConfig\ListenPort, or 1998 when the value is
// missing, not a port, or 0 (any free port, known only to the running listener).
std::uint16_t OwnJobServerPort();

// How a poll for a job's outcome waits: socket reads of at most socketWait, each standing for up to
// clockStep of the clock's time. By default both are 100 ms, so a wait of the clock is a wait of the
// socket; tests on a fake clock shorten socketWait so that minutes of polling run in milliseconds.
struct TJobPollSlices {
    std::chrono::milliseconds socketWait{100};
    std::chrono::milliseconds clockStep{100};
};

// ---------------------------------------------------------------------------------------------
// Parameters of the batch-operation submissions: the fields of each batch operation that travel
// on the protocol. The batch operations fill them from their own objects.

struct TDistrGenParams {
    TDateTime StartDate = 0.0;
    TDateTime EndDate = 0.0;
    TIncludeExcludeAction SymbsIncludeExclude = TIncludeExcludeAction::ieInclude;
    std::string Symbols;
    bool SendToTransBlotter = false;
    bool AdjustForSettleDays = false;
};

struct TTransTrnBlotterParams {
    bool CheckSkipDupTrns = false;
};

struct TCreditInterestGenParams {
    TDateTime StartDate = 0.0;
    TDateTime EndDate = 0.0;
    TDateTime PaymentDate = 0.0;
    std::string AssetSymbol;
    bool CreditOnly = false;
    bool DebitOnly = false;
    bool SendToTransBlotter = false;
};

struct TCurrencyRevaluationParams {
    std::string OldCurrencySymbol;
    std::string NewCurrencySymbol;
    double ConversionFactor = 0.0;
    std::int32_t DecimalPrecision = 0;
};

struct TRollbackTransactionsParams {
    TDateTime StartDate = 0.0;
    TDateTime EndDate = 0.0;
    TIncludeExcludeAction SymbsIncludeExclude = TIncludeExcludeAction::ieInclude;
    std::string Symbols;
    TIncludeExcludeAction TacsInExclude = TIncludeExcludeAction::ieInclude;
    std::string TacCodes;
    TIncludeExcludeAction SourceFileInExclude = TIncludeExcludeAction::ieInclude;
    std::string SourceFile;
    bool MoveTransactionsToTrnsBlotter = false;
    // The symbol include/exclude action as its ordinal in decimal text.
    std::string GetSymbsIncludeExcludeStr() const;
};

struct TSecuritySpinOffGenerationParams {
    TDateTime ExDate = 0.0;
    TDateTime SpinOffDate = 0.0;
    bool FractionalShrsToCIL = false;
    double TaxableCash = 0.0;
    double NonTaxableCash = 0.0;
    double MktValuePer = 0.0;
    bool SendToTransBlotter = false;
    TSpinOffRecAry SpinOffRecs{};
};

struct TMergerTransGenerationParams {
    TDateTime MergerDate = 0.0;
    std::string TenderedSymbol;
    std::string MergedSymbol;
    double PctTendered = 0.0;
    double TenderPrice = 0.0;
    double MergedQtyRcvd = 0.0;
    double CashReceived = 0.0;
    bool IsCashTaxable = false;
    bool IsTaxable = false;
    bool SendToTransBlotter = false;
    std::string Description;
};

struct TFreezePortfoliosByDateParams {
    TDateTime NewFreezeDate = 0.0;
    bool UnfreezeDownstream = false;
};

struct TBatchConsolidateSplitTransactionsParams {
    TDateTime StartDate = 0.0;
    TDateTime EndDate = 0.0;
    double PricePercent = 0.0;
};

struct TBatchAcctTransfersParams {
    std::string FXferSourceAcct;
    TDateTime XferDate = 0.0;
    std::string FXferSymbol;
    std::string FXferAcctId;
    std::array<std::string, 4> FDestAccount;  // A to D
    std::array<double, 4> Percent{};          // A to D
    bool XferTransHist = false;
    bool StepUpCostBase = false;
    bool SendToTransBlotter = false;
};

// The lines of a custodian import run (job 32), taken from the import parameter record.
struct TCustodianImportParams {
    bool PreviewMode = false;
    std::string BDIfspec;
    bool ReImporting = false;
    bool fInitialize = false;
    bool fDLBeforeImport = false;
    StringList UserSelectedFiles;
    StringList AssignedRepsList;
    StringList ImportFileMasksList;
    bool IsGlobAdminRepId = false;
    std::string RunningUserName;
    std::string RepIDStr;
    TDateTime EffectiveDate = 0.0;
    std::int32_t OffsetDays = 0;
    std::array<StringList, 4> FiltersLists;  // accounts, symbols, action codes, other data
};

// ---------------------------------------------------------------------------------------------

class TAutoServiceSubmit {
public:
    TAutoServiceSubmit();
    TAutoServiceSubmit(TCallBackFuncType ACallBackFuncAddress, TObject* ATempHttpReq);
    TAutoServiceSubmit(TCallBackFuncType ACallBackFuncAddress, TObject* ATempHttpReq,
                       TCallBackReturnResultFuncType ACallBackReturnResultStream);
    ~TAutoServiceSubmit();
    TAutoServiceSubmit(const TAutoServiceSubmit&) = delete;
    TAutoServiceSubmit& operator=(const TAutoServiceSubmit&) = delete;

    // The job server ("localhost", 1998 unless set); applies from the next submission on.
    void SetServer(std::string host, std::uint16_t port);
    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }
    void SetPollSlices(TJobPollSlices slices) { poll_slices_ = slices; }
    // Sees every line read from the server, before it is handled (qvsubmit prints them).
    void SetServerLineObserver(std::function<void(const std::string&)> observer) {
        line_observer_ = std::move(observer);
    }

    // ---- submissions, by job id
    TAutoSubmitResult SubmitBackUpDBMsg(TDateTime ABackUpTime, bool IsSync, const std::string& AUSerNAme,
                                        std::int64_t ATimeOut, bool OverRidePref,
                                        TDBBackUpRestoreType ABackUpRestoreType);                         // 1
    TAutoSubmitResult SubmitChangeConfigMsg(const std::string& ASecName, const std::string& AIdentName,
                                            std::int32_t AAutoTimeIndex);                                 // 2
    TAutoSubmitResult SubmitDLJob(const StringList& SymbolList, DownloadDataTypeSet DownloadType,
                                  TDateTime StartDate, TDateTime EndDate, bool AUseUserDates);            // 3
    TAutoSubmitResult SubmitChangeAutoTasksStatus(bool ATaskStatus);                                      // 6
    TAutoSubmitResult SubmitRunAutoTasksNow(bool ARunNowStatus, bool ADontRunAgainToday,
                                            const std::string& AUserName);                                // 7
    TAutoSubmitResult SubmitRestoreDBMsg(const std::string& BackUpfileName, const std::string& AUSerNAme,
                                         TDBBackUpRestoreType ARestoreType, bool IsSync,
                                         std::int64_t ATimeOut);                                          // 8
    TAutoSubmitResult SubmitUpdateQVPgmsMsg();                                                            // 9
    TAutoSubmitResult SubmitSymbolLookupJob(const StringList& SymbolList, bool ApprovalCode);             // 10
    TAutoSubmitResult SubmitRunOneAutoTaskNow(const std::string& ATaskSecName, bool ARunNowStatus,
                                              bool ADontRunAgainToday, const std::string& AUserName);     // 11
    TAutoSubmitResult SubmitMoveOrvandelLogMsg(const std::string& ALogFileName);                          // 12
    // Appends the log's lines to ALogLines.
    TAutoSubmitResult GetCurrentOrvandelLogContentsSync(const std::string& ALogFileName,
                                                        StringList& ALogLines);                           // 13
    TAutoSubmitResult SubmitOrvandelShutDownJob();                                                        // 14
    TAutoSubmitResult SubmitActivateEMailServer(const std::string& AServerName);                          // 15
    TAutoSubmitResult SubmitBatchValJob(const std::string& AUserName, const StringList& AAcctsList,
                                        TDateTime AStartDate, TDateTime AEndDate, std::int32_t AOffsetDays,
                                        std::int32_t DownloadPrices, bool StalePricesOk, bool XferFromBlotter,
                                        bool RemoveDups, std::int32_t RecomputeTaxes, bool Reconcile,
                                        bool ForceRecalc, std::int32_t PurgeVals, std::int32_t BondAmortSpec,
                                        std::int32_t SymbolFixupType, const std::string& FixupSymbols,
                                        std::int32_t MultiValDateSpecs, bool CheckSkipDuplicateTrns);     // 16
    TAutoSubmitResult SubmitRestartServerMachineMsg();                                                    // 17
    TAutoSubmitResult SubmitReconJob(const std::string& AUserName, const StringList& AAcctsList);         // 18
    TAutoSubmitResult SubmitResetAutoTasksNow(bool AResetStatus, const std::string& AUserName);           // 19
    TAutoSubmitResult SubmitResetOneAutoTaskNow(const std::string& ATaskSecName, bool AResetStatus);      // 20
    // The arrays are Variant arrays (anything else is sent as an empty array).
    TAutoSubmitResult SubmitOnCalcClickJob(std::int32_t AViewType, const std::string& AUserName,
                                           const Variant& BookMarkList, const Variant& SelColList);       // 21
    TAutoSubmitResult SubmitClientOnViewOutOfFocusJob(std::int32_t AViewType, const std::string& AUserName,
                                                      const Variant& BookMarkList);                       // 22
    TAutoSubmitResult SubmitSLFPerturbPPOJob(const std::string& AUserName, const std::string& ASymbolStr); // 23
    TAutoSubmitResult SubmitAcctExtractJob(std::int32_t AViewType, const std::string& AUserName,
                                           const Variant& BookMarkList);                                  // 24
    // With IsSync the result transfer goes into ARepResultHolder (may be null); see AwaitJobResult.
    TAutoSubmitResult SubmitAutoReportJob(const std::string& ARepSetID, bool IsSync, const std::string& AUserName,
                                          TBaseOutPutHolderType* ARepResultHolder, std::int64_t ATimeOut);  // 25
    TAutoSubmitResult SubmitABPApplyPricesJob(const std::string& iUserName, TDateTime iBPdate,
                                              const StringList& iAcctList, const StringList& iChangedValsList); // 26
    TAutoSubmitResult SubmitApplyVelmarkHotFixMsg(const std::string& AUserName);                          // 27
    TAutoSubmitResult SubmitFreezeBatchAcctsJob(const std::string& iUserName, TDateTime iFreezeDate,
                                                const StringList& iAcctList);                             // 28
    TAutoSubmitResult SubmitOpenLotReconJob(const std::string& AUserName, const StringList& AAcctsList);  // 29
    TAutoSubmitResult SubmitRGainsReconJob(const std::string& AUserName, const StringList& AAcctsList);   // 30
    TAutoSubmitResult SubmitStartStopQuorvelService(const std::string& AServiceName,
                                                    const std::string& AServiceDesc, std::int32_t ActionCode,
                                                    bool IsSync, std::int64_t ATimeOut);                  // 31
    TAutoSubmitResult SubmitCustodianDataImportJob(bool IsSync, const TCustodianImportParams& iBDIParams,
                                                   std::int64_t ATimeOut);                                // 32
    TAutoSubmitResult SubmitDoDLNonProgFilesJob();                                                        // 33
    TAutoSubmitResult SubmitUpdatePerturbedPTRrecsJob(const std::string& AUserName,
                                                      const std::string& AccountNums);                    // 34
    // Batch operations 35 to 44: awaited for JobWaitMillis(4, accounts); no list sends an empty line.
    TAutoSubmitResult SubmitDistrGenJob(const std::string& AUserName, const StringList* AAcctsList,
                                        const TDistrGenParams& BatchParamObj);                            // 35
    TAutoSubmitResult SubmitTransTrnBlotterJob(const std::string& AUserName, const StringList* AAcctsList,
                                               const TTransTrnBlotterParams& BatchParamObj);              // 36
    TAutoSubmitResult SubmitCreditInterestGenJob(const std::string& AUserName, const StringList* AAcctsList,
                                                 const TCreditInterestGenParams& BatchParamObj);          // 37
    TAutoSubmitResult SubmitCurrencyRevaluationGenJob(const std::string& AUserName, const StringList* AAcctsList,
                                                      const TCurrencyRevaluationParams& BatchParamObj);   // 38
    TAutoSubmitResult SubmitRollbackTransactionsGenJob(const std::string& AUserName, const StringList* AAcctsList,
                                                       const TRollbackTransactionsParams& BatchParamObj); // 39
    TAutoSubmitResult SubmitSecuritySpinOffGenJob(const std::string& AUserName, const StringList* AAcctsList,
                                                  const TSecuritySpinOffGenerationParams& BatchParamObj); // 40
    TAutoSubmitResult SubmitMergerTransGenerationJob(const std::string& AUserName, const StringList* AAcctsList,
                                                     const TMergerTransGenerationParams& BatchParamObj);  // 41
    TAutoSubmitResult SubmitFreezePortfoliosByDateJob(const std::string& AUserName, const StringList* AAcctsList,
                                                      const TFreezePortfoliosByDateParams& BatchParamObj); // 42
    TAutoSubmitResult SubmitBatchConsolidateSplitTransactionsJob(
        const std::string& AUserName, const StringList* AAcctsList,
        const TBatchConsolidateSplitTransactionsParams& BatchParamObj);                                   // 43
    // Sends no accounts line; the list only sets the wait.
    TAutoSubmitResult SubmitBatchAccountTransfersJob(const std::string& AUserName, const StringList* AAcctsList,
                                                     const TBatchAcctTransfersParams& BatchParamObj);     // 44
    // Acknowledged only when ATimeOut is below 1, else awaited.
    TAutoSubmitResult SubmitGenericImportJob(const std::string& AUserName, const std::string& TemplateFname,
                                             const std::string& ImportFileName, const std::string& FilterString,
                                             std::int64_t ATimeOut);                                      // 45
    TAutoSubmitResult SubmitIntraDayPriceJob(const std::string& AUserName, const StringList& AAcctsList,
                                             TDateTime IntraDayDT);                                       // 49

    // Any job given as its parameter lines: acknowledged, or awaited into AResultHolder (may be null).
    TAutoSubmitResult SubmitJobLines(std::int32_t AJobId, const std::vector<std::string>& ALines, bool AAwait,
                                     TBaseOutPutHolderType* AResultHolder, std::int64_t ATimeOut);

    // ---- protocol steps
    bool ConnectAndSendJobId(std::int32_t AJobId);
    TAutoSubmitResult SendEndAndDisconnect();
    TAutoSubmitResult SendEndAndAwaitResult(TBaseOutPutHolderType* AResultHolder, std::int64_t ATimeOut);
    // Polls ATimeOut / 2000 times for "Orvandel_Status_200", reporting each line to the caller and,
    // with a holder, receiving the result transfer. The result stream is the holder's when it has
    // one, else one this object keeps until its next result or its end.
    TAutoSubmitResult AwaitJobResult(TBaseOutPutHolderType* AResultHolder, std::int64_t ATimeOut);
    TAutoSubmitResult SubmitParameterlessJob(std::int32_t AJobId);
    TAutoSubmitResult WaitMoreForAnOnJob(std::int32_t AJobId, TBaseOutPutHolderType* AResultHolder,
                                         std::int64_t ANewTimeOut);
    // NotAcknowledged when still connected afterwards, else Done.
    TAutoSubmitResult AllDoneDisconnectNow();
    std::int32_t GetTimeOutCount() const { return TimeOutCount; }
    // base minutes below 2 accounts, else base + accounts minutes; in milliseconds.
    static std::int64_t JobWaitMillis(std::int32_t ABaseMinutes, std::int32_t AAcctCount);

    static constexpr std::size_t kMaxLineLength = 5 * 16384;

private:
    enum class ReadOutcome { Line, TimedOut, Closed, Failed };
    enum class TransferOutcome { None, Done, Closed, Stalled };

    void DoConstructorLogic();
    void ReportToCaller(TObject* AHandle, const std::string& AText);
    ReadOutcome ReadJobLine(std::int64_t ATimeOutMs, std::string& ALine, const TJobPollSlices& slices);
    bool ReadResultBytes(MemoryStream& target, std::int64_t count, bool& closed);
    TransferOutcome HandleResultLine(TBaseOutPutHolderType& holder, const std::string& line);
    TAutoSubmitResult DisconnectAfterEnd();

    void WriteLine(std::string_view line);
    void SendVariantArray(const Variant& AArray);
    // Connects, writes the id and the lines; a write failure drops the connection and answers
    // NotAcknowledged. Returns false with `result` set when the job could not be sent.
    bool StartJob(std::int32_t AJobId, const std::function<void()>& writeLines, TAutoSubmitResult& result);
    TAutoSubmitResult Acked(std::int32_t AJobId, const std::function<void()>& writeLines);
    TAutoSubmitResult Awaited(std::int32_t AJobId, const std::function<void()>& writeLines,
                              TBaseOutPutHolderType* holder, std::int64_t timeOut);
    TAutoSubmitResult Synced(std::int32_t AJobId, bool IsSync, std::int64_t ATimeOut,
                             const std::function<void()>& writeLines);
    TAutoSubmitResult BatchJob(std::int32_t AJobId, const std::string& AUserName, const StringList* AAcctsList,
                               const std::function<void()>& writeFields, bool sendAccounts = true);

    std::unique_ptr<TcpClient> AutoSubmitJobIdTCPClient;
    std::string host_ = kAutoSubmitDefaultHost;
    std::uint16_t port_ = kAutoSubmitDefaultPort;
    TJobPollSlices poll_slices_;
    std::int32_t TimeOutCount = 0;
    std::int32_t AcctCt = 0;
    TObject* TempHttpReq = nullptr;
    TCallBackFuncType CallBackFuncAddress;
    TCallBackReturnResultFuncType CallBackReturnResultStream;
    std::function<void(const std::string&)> line_observer_;
    std::vector<std::unique_ptr<MemoryStream>> owned_results_;  // result streams this object made
    bool result_size_known_ = false;  // a size line of the current transfer was a number >= 0
};

}  // namespace qv
