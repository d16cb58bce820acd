#pragma once
// The runners of the batch-operation jobs 28 and 35 to 44: each reads its job's user, account and
// parameter lines from the connection, acknowledges, makes its operation, sets the operation's
// fields from the lines, runs it and answers the outcome (see BatchJobFrame.h). They have the
// TBatchJobRunner signature; InstallBatchOps registers them by job id.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"
#include "service/BatchOpsIntf.h"

namespace qv {

// How one parameter line is read. A line that does not parse takes its default.
enum class TJobLineKind : std::uint8_t {
    Accounts,     // comma text of account numbers: the job's account list (never fails)
    Status,       // no line: where the job's status file is started
    Date,         // a decimal integer, the whole-day serial number
    FreezeDate,   // a number cut to its day, a negative one 0; beyond the last date it raises
    WholeNumber,  // a decimal integer
    Number,       // a floating-point number in the service's format settings
    Money,        // a number rounded to four decimals
    Boolean,      // "0" False, any other number True, else "True" or "False" in any case
    Symbol,       // text, its first 17 characters
    ShortText,    // text, its first 255 characters
    Text,         // text as sent
    SymbolList,   // account-list syntax, kept as the list's comma text, its first 255 characters
    SpinOffRow,   // one spin-off element: symbol ";" shares ";" cost-basis percent
};

struct TJobLineDefault {
    double Number = 0;   // of the numeric kinds; a Boolean's is Number != 0
    bool Today = false;  // a date's default is today (through the clock)
};

// A parsed line; the member its kind fills.
struct TJobLineValue {
    double Number = 0;  // dates and numbers (a whole number is integral)
    bool Flag = false;
    std::string Text;
    TSpinOffRec SpinOff;
};

// One line of the kind. Raises qv::Exception only for a FreezeDate beyond the last date.
TJobLineValue ParseJobLine(TJobLineKind Kind, std::string_view Line, TJobLineDefault Default = {});
// A spin-off element line: without ";" an empty element; else the symbol before the first ";"
// (30 characters), the shares before the next ";" and the cost-basis percent from the 20 characters
// after it; without a second ";" the shares are 0 and the percent is read from the rest.
TSpinOffRec ParseSpinOffRow(std::string_view Line);

std::int32_t RunBatchValsFreezeAcctsJob(std::int32_t AJobId, TObject* AContext,
                                        std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                        const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunDistrGenJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                            const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunTransTrnBlotterJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                   const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunCreditInterestGenJob(std::int32_t AJobId, TObject* AContext,
                                     std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                     const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunCurrencyRevaluationJob(std::int32_t AJobId, TObject* AContext,
                                       std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                       const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunRollbackTransactionsJob(std::int32_t AJobId, TObject* AContext,
                                        std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                        const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunSecuritySpinOffGenJob(std::int32_t AJobId, TObject* AContext,
                                      std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                      const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunMergerTransGenJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                  const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);
std::int32_t RunFreezePortfoliosByDateJob(std::int32_t AJobId, TObject* AContext,
                                          std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                          const TCallBackTerminateFuncType& ATerminated,
                                          const TCallBackFuncType& ALog);
std::int32_t RunConsolidateSplitTransactionsJob(std::int32_t AJobId, TObject* AContext,
                                                std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                                const TCallBackTerminateFuncType& ATerminated,
                                                const TCallBackFuncType& ALog);
std::int32_t RunAccountTransfersJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                    const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog);

// The runners above by job id, into the library's table.
void AddBatchJobRunners(TBatchOpsLibrary& Library);

}  // namespace qv
