/*
 * Runs batch jobs from tables: each job's function holds a static spec that lists, in the order
 * the client sends them, the lines to read and the fields they set. RunJob puts a frame around
 * RunBatchJob, which walks that list, parses each value by its kind and default, sets the values
 * into a new operation and runs it over the accounts. The row order is the protocol itself, so
 * moving, adding or dropping a row changes how the later lines are read. AddBatchJobRunners files
 * the functions under their job numbers.
 */
#include "batch/BatchRunners.h"

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "batch/BatchJobFrame.h"
#include "batch/fsv_BchCrInt.h"
#include "batch/fsv_BchCurReval.h"
#include "batch/fsv_BchDistr.h"
#include "batch/fsv_BchMerger.h"
#include "batch/fsv_BchRecon.h"
#include "batch/fsv_BchSpinOff.h"
#include "batch/fsv_BchTrnBlotter.h"
#include "batch/fsv_BchVals.h"
#include "batch/fsv_BchXfer.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"

namespace qv {
namespace batchrunners_detail {

constexpr std::size_t kSymbolChars = SymbolStr::MaxChars;
constexpr std::size_t kShortTextChars = Str255x::MaxChars;
// These two limits apply to the parts of a spin-off row, not to the whole line.
constexpr std::size_t kSpinOffSymbolChars = 30;
constexpr std::size_t kSpinOffPctChars = 20;

double NumberOr(std::string_view Line, double Default) { return StrToFloatDef(Line, Default); }

template <class Target>
using TLineSetter = std::function<void(Target&, const TJobLineValue&)>;

// One parameter line of a job: its kind, its default and the field it sets (none for the account
// line and the status place).
template <class Target>
struct TJobLineSpec {
    // The kind must fill the member of TJobLineValue that the field's Assign overload reads. A
    // Boolean row on a double field would compile, yet copy Number, which that kind leaves unset.
    TJobLineKind Kind;
    TJobLineDefault Default{};
    // RunBatchJob tests this in its final pass, but not when it sets lines as they arrive, so a
    // row that carries a value needs a setter.
    TLineSetter<Target> Set{};
};

void Assign(double& Field, const TJobLineValue& V) { Field = V.Number; }
// Whole numbers travel as a double without loss, since a double holds every 32-bit integer
// exactly; a fraction would be cut towards zero.
void Assign(std::int32_t& Field, const TJobLineValue& V) { Field = static_cast<std::int32_t>(V.Number); }
void Assign(bool& Field, const TJobLineValue& V) { Field = V.Flag; }
void Assign(std::string& Field, const TJobLineValue& V) { Field = V.Text; }
template <std::size_t N>
void Assign(ShortStr<N>& Field, const TJobLineValue& V) {
    Field = V.Text;
}
// 1 excludes; 0 and any value that names no action include.
void Assign(TIncludeExcludeAction& Field, const TJobLineValue& V) {
    Field = V.Number == 1 ? TIncludeExcludeAction::ieExclude : TIncludeExcludeAction::ieInclude;
}

// Owner is deduced apart from Target because a pointer to an inherited field has the base class in
// its type; with one parameter for both, such a field would not match.
template <class Target, class Owner, class T>
TJobLineSpec<Target> Line(TJobLineKind Kind, T Owner::*Field, TJobLineDefault Default = {}) {
    return {Kind, Default, [Field](Target& Op, const TJobLineValue& V) { Assign(Op.*Field, V); }};
}
template <class Target>
TJobLineSpec<Target> SpinOffRow(std::size_t Index) {
    // The row's index is captured when the spec is built, so each row writes its own slot of
    // SpinOffRecs whatever the other rows hold.
    return {TJobLineKind::SpinOffRow, {}, [Index](Target& Op, const TJobLineValue& V) {
                Op.SpinOffRecs[Index] = V.SpinOff;
            }};
}

// Holds a request for today's date, not the date itself. ParseJobLine asks for the date when it
// reads a line, so a spec built yesterday still falls back to the current day.
constexpr TJobLineDefault kToday{0, true};
// For a Boolean row ParseJobLine takes any Number other than 0 as true.
constexpr TJobLineDefault kTrue{1, false};
template <class Target>
const TJobLineSpec<Target> kAccountsLine{TJobLineKind::Accounts};
// Reads nothing from the connection; it marks the point between two lines where the status file is
// started.
template <class Target>
const TJobLineSpec<Target> kStatusPlace{TJobLineKind::Status};

// Chooses where the "Successfully processed" text goes. The success status line to the client does
// not depend on it and is sent in all three cases.
enum class TSuccessLine : std::uint8_t { ToJobLog, ToClient, None };

// Where a job departs from the common frame.
struct TFrameVariation {
    // The job name is appended directly, so the text has to end with its own space.
    std::string_view Initializing = "Initializing request for ";
    TSuccessLine Success = TSuccessLine::ToJobLog;
    bool StartingAgain = false;    // "Starting ..." once more after the status file is started
    bool FailureToClient = false;  // the "Unable to execute" line goes to the client
    // The operation is made at the status place (record count 1) and the lines after it are set
    // into it as they are read.
    bool OperationFirst = false;
};

template <class Target>
struct TBatchJobSpec {
    std::vector<TJobLineSpec<Target>> Lines;
    TFrameVariation Variation{};
    // A Target that does not derive from TBatchOps must supply this, because RunBatchJob then
    // calls it without a test and an empty std::function throws.
    std::function<void(Target&, StringList&)> Execute{};  // none: ExecuteBatchOperations
};

// Job 28 runs the freeze through its own method with the date it was sent.
struct TFreezeAcctsJob {
    // Takes the same single argument as the operations, so RunBatchJob can make it in the same
    // way. The date sits beside the operation because FreezeAccounts receives it as an argument.
    explicit TFreezeAcctsJob(TBatchOpsArgs Args) : Op(std::move(Args)) {}
    TBatchValsFreezeAccounts Op;
    TDateTime FreezeDate = 0;
};

// The operation's parameters as it publishes them, for the trace of a job that runs.
std::string PublishedParams(TBatchOps& Op) {
    // Gives "name=value" pairs joined by "; ", with no separator at either end, and an empty text
    // when nothing is published.
    std::string text;
    for (const TPublishedProp& prop : Op.Published()) {
        if (!text.empty()) text += "; ";
        text += prop.Name + "=" + prop.Get();
    }
    return text;
}

// Returns 0 after success and the negated job number when the end-of-data line is missing, so job
// 35 gives -35. Failures of the operation leave as exceptions. The user line comes first for every
// job and is therefore not a row of the spec.
template <class Target>
std::int32_t RunBatchJob(const TBatchJobSpec<Target>& Spec, TBatchJobFrame& Frame) {
    const TFrameVariation& v = Spec.Variation;
    const std::string& name = Frame.JobName();
    Frame.Log("Starting " + name);
    const std::string user = Frame.ReadLine();

    StringList accounts;
    // One slot for each row, under the same index, so the later pass can pair values with setters.
    // The slots of the account line and the status place stay at their defaults.
    std::vector<TJobLineValue> values(Spec.Lines.size());
    std::unique_ptr<Target> op;
    // Called from one of two places: at the status place when OperationFirst is set, otherwise
    // after the end-of-data line has been acknowledged.
    const auto make = [&] {
        Frame.Log(std::string(v.Initializing) + name);
        op = std::make_unique<Target>(Frame.OperationArgs(user));
    };
    for (std::size_t i = 0; i < Spec.Lines.size(); ++i) {
        const TJobLineSpec<Target>& line = Spec.Lines[i];
        switch (line.Kind) {
            case TJobLineKind::Accounts: accounts.SetCommaText(Frame.ReadLine()); break;
            case TJobLineKind::Status:
                // The count covers the accounts read so far, so the account row must stand before
                // the status place or the status file would start with 0 records.
                Frame.StartStatus(v.OperationFirst ? 1 : accounts.Count(), user);
                if (v.StartingAgain) Frame.Log("Starting " + name);
                if (v.OperationFirst) make();
                break;
            default:
                values[i] = ParseJobLine(line.Kind, Frame.ReadLine(), line.Default);
                // The operation exists here only with OperationFirst and after the status place.
                // In such a spec a value row placed before the status place would be parsed but
                // lost, as the final pass is skipped once the operation exists.
                if (op) line.Set(*op, values[i]);
        }
    }
    // Leaves before the acknowledgement and before any work, so a request that was cut short runs
    // nothing.
    if (!Frame.ReadEndOfData()) return Frame.EndOfDataMissing();
    Frame.Acknowledge();

    // The usual path: the operation is made once the whole request has arrived, and then takes the
    // stored values in row order.
    if (!op) {
        make();
        for (std::size_t i = 0; i < Spec.Lines.size(); ++i)
            if (Spec.Lines[i].Set) Spec.Lines[i].Set(*op, values[i]);
    }
    // The check is made at compile time because PublishedParams accepts only a TBatchOps. It comes
    // after the setters, so the trace shows the values the job will run with.
    if constexpr (std::is_base_of_v<TBatchOps, Target>)
        if (cDebugLevel > 1) DebugTrace("  " + name + " parameters: " + PublishedParams(*op));

    Frame.RunOperation(
        [&] {
            // The return keeps Execute below from being called when it is empty. For a target
            // outside TBatchOps, such as TFreezeAcctsJob, this branch is not compiled at all.
            if constexpr (std::is_base_of_v<TBatchOps, Target>)
                if (!Spec.Execute) return op->ExecuteBatchOperations(accounts);
            Spec.Execute(*op, accounts);
        },
        v.FailureToClient);

    const std::string done = "Successfully processed " + IntToStr(accounts.Count()) + " Accounts. for " + name;
    switch (v.Success) {
        case TSuccessLine::ToJobLog: Frame.Log(done); break;
        case TSuccessLine::ToClient:
            // An operation reports through its own Progress; another target has no such method
            // here and goes through the frame.
            if constexpr (std::is_base_of_v<TBatchOpsCore, Target>)
                op->Progress(done);
            else
                Frame.Send(done);
            break;
        case TSuccessLine::None: break;
    }
    // Reached only when the work returned normally, since RunOperation raises a failure again
    // after answering it. The client thus gets either the success or the failure line for the
    // operation, not both.
    Frame.Succeed();
    return 0;
}

// Moves the holder into a frame that outlives the operation: the operation is local to RunBatchJob
// and is destroyed there before the frame's destructor finishes the status file, on return and on
// an exception alike.
template <class Target>
std::int32_t RunJob(const TBatchJobSpec<Target>& Spec, std::int32_t AJobId, TObject* AContext,
                    std::unique_ptr<TClbkAppLogInfoType> AHolder, const TCallBackTerminateFuncType& ATerminated,
                    const TCallBackFuncType& ALog) {
    TBatchJobFrame frame(AJobId, AContext, std::move(AHolder), ATerminated, ALog);
    return RunBatchJob(Spec, frame);
}

}  // namespace batchrunners_detail

// Splits "symbol;shares;percent". "ABC;10;40" gives ABC, 10 shares and 40 percent; "ABC;40" has
// one semicolon, so 40 is the percent and Shares keeps its default. A line without a semicolon, an
// empty one included, gives an untouched record.
TSpinOffRec ParseSpinOffRow(std::string_view Line) {
    TSpinOffRec rec;
    const std::size_t first = Line.find(';');
    if (first == std::string_view::npos) return rec;
    rec.Symbol = Utf8Truncate(Line.substr(0, first), batchrunners_detail::kSpinOffSymbolChars);
    const std::string_view rest = Line.substr(first + 1);
    const std::size_t second = rest.find(';');
    // Everything after the second semicolon counts as the percent, so "ABC;10;40;x" leaves "40;x",
    // which is no number and becomes 0.
    const std::string_view pct = second == std::string_view::npos ? rest : rest.substr(second + 1);
    if (second != std::string_view::npos) rec.Shares = batchrunners_detail::NumberOr(rest.substr(0, second), 0);
    // The text is cut before it is converted, so characters past the limit have no effect on the
    // number.
    rec.CostBasisPct = batchrunners_detail::NumberOr(Utf8Truncate(pct, batchrunners_detail::kSpinOffPctChars), 0);
    return rec;
}

// Fills just the member of the result that belongs to the kind. Text that cannot be read as its
// kind is replaced by the default without a message; the freeze date is the one kind that raises
// here, and only for a value out of range.
TJobLineValue ParseJobLine(TJobLineKind Kind, std::string_view Line, TJobLineDefault Default) {
    using namespace batchrunners_detail;
    const double fallback = Default.Today ? Date() : Default.Number;
    TJobLineValue v;
    switch (Kind) {
        case TJobLineKind::Date:
        // Dates arrive as whole day numbers. A line such as "45000.5" is not an integer and
        // therefore takes the default instead of being cut to 45000.
        case TJobLineKind::WholeNumber: {
            int n = 0;
            v.Number = TryStrToInt(Line, n) ? n : fallback;
            break;
        }
        case TJobLineKind::FreezeDate: {
            // Unlike the Date kind, this one accepts a fraction and drops it: a value read as
            // 45000.75 becomes 45000. Text that is no number takes the fallback.
            const double day = std::trunc(NumberOr(Line, fallback));
            // The finite test is needed beside the comparison, because a NaN compares false with
            // both the upper limit and 0 and would otherwise pass through.
            if (!std::isfinite(day) || day > kMaxDateTime) throw Exception("'" + std::string(Line) + "' is not a valid date");
            // Days before 0 are raised to 0, so -3 gives 0.
            v.Number = day < 0 ? 0 : day;
            break;
        }
        case TJobLineKind::Number: v.Number = NumberOr(Line, fallback); break;
        case TJobLineKind::Money: {
            Currency c;
            // Passing through Currency gives the field an amount that type can hold. A number it
            // cannot take is replaced by the default, as is text that is no number.
            v.Number = Currency::TryFromDouble(NumberOr(Line, fallback), c) ? c.ToDouble() : fallback;
            break;
        }
        // Looks at Default.Number and not at the fallback, so a default of today has no meaning
        // for this kind.
        case TJobLineKind::Boolean: v.Flag = StrToBoolDef(Line, Default.Number != 0); break;
        case TJobLineKind::Symbol: v.Text = Utf8Truncate(Line, kSymbolChars); break;
        case TJobLineKind::ShortText: v.Text = Utf8Truncate(Line, kShortTextChars); break;
        case TJobLineKind::Text: v.Text = std::string(Line); break;
        case TJobLineKind::SymbolList: {
            StringList symbols;
            symbols.SetCommaText(Line);
            // The list is read and written out again before the cut, so the limit applies to the
            // list's own comma text and not to the line as it was sent.
            v.Text = Utf8Truncate(symbols.CommaText(), kShortTextChars);
            break;
        }
        case TJobLineKind::SpinOffRow: v.SpinOff = ParseSpinOffRow(Line); break;
        // RunBatchJob handles these two kinds itself; passed here they give an empty value.
        case TJobLineKind::Accounts:
        case TJobLineKind::Status: break;
    }
    return v;
}

std::int32_t RunBatchValsFreezeAcctsJob(std::int32_t AJobId, TObject* AContext,
                                        std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                        const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TFreezeAcctsJob;
    // Built on the first call and shared by later runs, which is sound because it is const and its
    // setters hold no state of a run. The freeze date is read before the status file starts, so a
    // date that raises leaves no file begun. The wrapper is no TBatchOps, hence the explicit
    // Execute.
    static const TBatchJobSpec<T> spec{
        {kAccountsLine<T>, Line<T>(TJobLineKind::FreezeDate, &T::FreezeDate, kToday), kStatusPlace<T>},
        {.Initializing = "Initializing ", .Success = TSuccessLine::None},
        [](T& job, StringList& accounts) { job.Op.FreezeAccounts(accounts, job.FreezeDate); }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunDistrGenJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                            const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TDistrGen;
    using K = TJobLineKind;
    // The include or exclude choice arrives before the symbols it applies to. An unreadable date
    // becomes today, and an unreadable flag becomes true.
    static const TBatchJobSpec<T> spec{{
        kAccountsLine<T>,
        kStatusPlace<T>,
        Line<T>(K::Date, &T::StartDate, kToday),
        Line<T>(K::Date, &T::EndDate, kToday),
        Line<T>(K::WholeNumber, &T::SymbsIncludeExclude),
        Line<T>(K::SymbolList, &T::Symbols),
        Line<T>(K::Boolean, &T::SendToTransBlotter, kTrue),
        Line<T>(K::Boolean, &T::AdjustForSettleDays, kTrue),
    }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunTransTrnBlotterJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                   const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TTransTrnBlotter;
    // The duplicate check flag is read before the status file starts, and the closing count goes
    // to the client: with three accounts, "Successfully processed 3 Accounts. for " and the job
    // name.
    static const TBatchJobSpec<T> spec{
        {kAccountsLine<T>, Line<T>(TJobLineKind::Boolean, &T::CheckSkipDupTrns, kTrue), kStatusPlace<T>},
        {.Success = TSuccessLine::ToClient}};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunCreditInterestGenJob(std::int32_t AJobId, TObject* AContext,
                                     std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                     const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TCreditInterestGen;
    using K = TJobLineKind;
    // CreditOnly and DebitOnly have no kTrue, so an unreadable line does not switch them on the
    // way it does SendToTransBlotter.
    static const TBatchJobSpec<T> spec{{
        kAccountsLine<T>,
        kStatusPlace<T>,
        Line<T>(K::Date, &T::StartDate, kToday),
        Line<T>(K::Date, &T::EndDate, kToday),
        Line<T>(K::Date, &T::PaymentDate, kToday),
        Line<T>(K::Symbol, &T::AssetSymbol),
        Line<T>(K::Boolean, &T::CreditOnly),
        Line<T>(K::Boolean, &T::DebitOnly),
        Line<T>(K::Boolean, &T::SendToTransBlotter, kTrue),
    }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunCurrencyRevaluationJob(std::int32_t AJobId, TObject* AContext,
                                       std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                       const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TCurrencyRevaluation;
    using K = TJobLineKind;
    // An unreadable factor becomes 1 and an unreadable precision 5. The precision must be a whole
    // number, so "2.5" also ends as 5.
    static const TBatchJobSpec<T> spec{{
        kAccountsLine<T>,
        kStatusPlace<T>,
        Line<T>(K::Symbol, &T::OldCurrencySymbol),
        Line<T>(K::Symbol, &T::NewCurrencySymbol),
        Line<T>(K::Number, &T::ConversionFactor, {1}),
        Line<T>(K::WholeNumber, &T::DecimalPrecision, {5}),
    }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunRollbackTransactionsJob(std::int32_t AJobId, TObject* AContext,
                                        std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                        const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TRollbackTransactions;
    using K = TJobLineKind;
    // Three choices are each followed by the list they govern. These lists are ShortText, cut but
    // otherwise kept as sent, where job 35 rewrites its symbols through a string list.
    // StartingAgain puts the "Starting" line in the job log twice.
    static const TBatchJobSpec<T> spec{{
                                           kAccountsLine<T>,
                                           kStatusPlace<T>,
                                           Line<T>(K::Date, &T::StartDate, kToday),
                                           Line<T>(K::Date, &T::EndDate, kToday),
                                           Line<T>(K::WholeNumber, &T::SymbsIncludeExclude),
                                           Line<T>(K::ShortText, &T::Symbols),
                                           Line<T>(K::WholeNumber, &T::TacsInExclude),
                                           Line<T>(K::ShortText, &T::TacCodes),
                                           Line<T>(K::WholeNumber, &T::SourceFileInExclude),
                                           Line<T>(K::ShortText, &T::SourceFile),
                                           Line<T>(K::Boolean, &T::MoveTransactionsToTrnsBlotter, kTrue),
                                       },
                                       {.Initializing = "Initializing request for.. ", .StartingAgain = true}};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunSecuritySpinOffGenJob(std::int32_t AJobId, TObject* AContext,
                                      std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                      const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TSecuritySpinOffGeneration;
    using K = TJobLineKind;
    // All six spin-off rows are read on every run, so the client has to send six lines even for
    // fewer securities; an empty line fills its slot with a default record. The two dates do not
    // fall back to today.
    static const TBatchJobSpec<T> spec{{
        kAccountsLine<T>,
        kStatusPlace<T>,
        Line<T>(K::Date, &T::ExDate),
        Line<T>(K::Date, &T::SpinOffDate),
        Line<T>(K::Boolean, &T::FractionalShrsToCIL),
        Line<T>(K::Money, &T::TaxableCash),
        Line<T>(K::Money, &T::NonTaxableCash),
        Line<T>(K::Number, &T::MktValuePer),
        Line<T>(K::Boolean, &T::SendToTransBlotter, kTrue),
        SpinOffRow<T>(0),
        SpinOffRow<T>(1),
        SpinOffRow<T>(2),
        SpinOffRow<T>(3),
        SpinOffRow<T>(4),
        SpinOffRow<T>(5),
    }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunMergerTransGenJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                  const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TMergerTransGeneration;
    using K = TJobLineKind;
    // CashReceived is Money and goes through Currency, while the percentage, price and quantity
    // stay plain doubles.
    static const TBatchJobSpec<T> spec{{
        kAccountsLine<T>,
        kStatusPlace<T>,
        Line<T>(K::Date, &T::MergerDate),
        Line<T>(K::Symbol, &T::TenderedSymbol),
        Line<T>(K::Symbol, &T::MergedSymbol),
        Line<T>(K::Number, &T::PctTendered),
        Line<T>(K::Number, &T::TenderPrice),
        Line<T>(K::Number, &T::MergedQtyRcvd),
        Line<T>(K::Money, &T::CashReceived),
        Line<T>(K::Boolean, &T::IsCashTaxable),
        Line<T>(K::Boolean, &T::IsTaxable),
        Line<T>(K::Boolean, &T::SendToTransBlotter, kTrue),
        Line<T>(K::ShortText, &T::Description),
    }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunFreezePortfoliosByDateJob(std::int32_t AJobId, TObject* AContext,
                                          std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                          const TCallBackTerminateFuncType& ATerminated,
                                          const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TFreezePortfoliosByDate;
    using K = TJobLineKind;
    // The date is of the Date kind, not the FreezeDate kind of job 28: a fraction makes it fall
    // back to the default, and no upper limit is checked while parsing.
    static const TBatchJobSpec<T> spec{{
        kAccountsLine<T>,
        kStatusPlace<T>,
        Line<T>(K::Date, &T::NewFreezeDate),
        Line<T>(K::Boolean, &T::UnfreezeDownstream, kTrue),
    }};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunConsolidateSplitTransactionsJob(std::int32_t AJobId, TObject* AContext,
                                                std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                                const TCallBackTerminateFuncType& ATerminated,
                                                const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TBatchConsolidateSplitTransactions;
    using K = TJobLineKind;
    // With FailureToClient the error text is sent to the client in place of the job log; the
    // failure status line follows in either case.
    static const TBatchJobSpec<T> spec{{
                                           kAccountsLine<T>,
                                           kStatusPlace<T>,
                                           Line<T>(K::Date, &T::StartDate),
                                           Line<T>(K::Date, &T::EndDate),
                                           Line<T>(K::Number, &T::PricePercent),
                                       },
                                       {.FailureToClient = true}};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

std::int32_t RunAccountTransfersJob(std::int32_t AJobId, TObject* AContext, std::unique_ptr<TClbkAppLogInfoType> AHolder,
                                    const TCallBackTerminateFuncType& ATerminated, const TCallBackFuncType& ALog) {
    using namespace batchrunners_detail;
    using T = TBatchAcctTransfers;
    using K = TJobLineKind;
    // There is no account row, so the operation is run with an empty list and takes its accounts
    // from its own fields. The status place has to stay first, because in this mode the values are
    // set only once the operation exists.
    static const TBatchJobSpec<T> spec{{
                                           kStatusPlace<T>,
                                           Line<T>(K::Text, &T::FXferSourceAcct),
                                           Line<T>(K::Date, &T::XferDate),
                                           Line<T>(K::Text, &T::FXferSymbol),
                                           Line<T>(K::Text, &T::FXferAcctId),
                                           Line<T>(K::Text, &T::FDestAccountA),
                                           Line<T>(K::Text, &T::FDestAccountB),
                                           Line<T>(K::Text, &T::FDestAccountC),
                                           Line<T>(K::Text, &T::FDestAccountD),
                                           Line<T>(K::Number, &T::PercentA),
                                           Line<T>(K::Number, &T::PercentB),
                                           Line<T>(K::Number, &T::PercentC),
                                           Line<T>(K::Number, &T::PercentD),
                                           Line<T>(K::Boolean, &T::XferTransHist),
                                           Line<T>(K::Boolean, &T::StepUpCostBase),
                                           Line<T>(K::Boolean, &T::SendToTransBlotter),
                                       },
                                       {.Success = TSuccessLine::None, .OperationFirst = true}};
    return RunJob(spec, AJobId, AContext, std::move(AHolder), ATerminated, ALog);
}

// The index is the job number that the frame later turns into the job name and the negative
// answer, so a runner filed under another number would report as another job. Numbers 29 to 34 are
// not set here.
void AddBatchJobRunners(TBatchOpsLibrary& Library) {
    Library.Runners[28] = RunBatchValsFreezeAcctsJob;
    Library.Runners[35] = RunDistrGenJob;
    Library.Runners[36] = RunTransTrnBlotterJob;
    Library.Runners[37] = RunCreditInterestGenJob;
    Library.Runners[38] = RunCurrencyRevaluationJob;
    Library.Runners[39] = RunRollbackTransactionsJob;
    Library.Runners[40] = RunSecuritySpinOffGenJob;
    Library.Runners[41] = RunMergerTransGenJob;
    Library.Runners[42] = RunFreezePortfoliosByDateJob;
    Library.Runners[43] = RunConsolidateSplitTransactionsJob;
    Library.Runners[44] = RunAccountTransfersJob;
}

}  // namespace qv
