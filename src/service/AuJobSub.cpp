/*
 * Hands jobs to the job server over a TCP line protocol: the job number first, then the job's own
 * lines, then an end mark that the server acknowledges. The submissions differ in number and lines
 * and end in one of two ways: Acked disconnects after the acknowledgement, Awaited polls on for
 * the job's outcome and can take in a result sent as raw bytes. The lines carry no field names, so
 * their order and text form are the contract with the server. One client and one connection serve
 * an object, so jobs go one after another.
 */
#include "service/AuJobSub.h"

#include <algorithm>
#include <ostream>
#include <streambuf>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "service/JobStatusLines.h"
#include "service/ServiceSettings.h"

namespace qv {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeOut{5000};
constexpr std::int64_t kReplyTimeOutMs = 2000;       // an answer the server sends at once
// Time-outs for an outcome are turned into whole polls of this length, so 240000 ms make 120
// polls.
constexpr std::int64_t kPollMs = 2000;               // one poll for a job's outcome
// SendEndAndAwaitResult raises a shorter wait to these four minutes; WaitMoreForAnOnJob takes its
// time-out as given.
constexpr std::int64_t kMinAwaitMs = 240000;
constexpr std::int32_t kQuietPollsBeforeNotice = 30;

// Answers that follow at once (acknowledgement, log lines, result bytes) get socket waits of at least
// 100 ms whatever the poll slices, so a reply is never missed for want of real time; each stands for
// at most 500 ms of the clock. With the default slices both are 100 ms.
TJobPollSlices ReplySlices(const TJobPollSlices& poll) {
    TJobPollSlices r;
    r.socketWait = std::max(poll.socketWait, milliseconds(100));
    // The clock step is kept at or above the socket wait, so a slice is not counted as shorter
    // than the time it may really take. Poll slices of 5 ms socket and 2000 ms clock become 100
    // and 500; 1000 and 200 become 1000 and 1000.
    r.clockStep = std::max(r.socketWait, std::min(poll.clockStep, milliseconds(500)));
    return r;
}

// Ends a slice of a wait that began at start: what its socket wait did not spend on the clock (all of
// it on a fake clock) is slept. A wait counts its time in its own slices, not by the clock's reading:
// where the clock is shared, other threads' pauses move the reading and would end the wait before the
// peer had its time.
void FinishSlice(Clock& clock, std::int64_t start, std::int64_t sliceMs) {
    // In a slice of 500 ms whose read took 100 ms, 400 ms are slept; on a fake clock that did not
    // move, all 500. When the reading has moved on by more than the slice, nothing is slept.
    const std::int64_t spent = clock.TickMs() - start;
    if (spent < sliceMs) clock.Sleep(milliseconds(sliceMs - spent));
}

// Two text forms of a flag are in use, "True"/"False" here and "-1"/"0" below. Each field keeps to
// one of them, so a field must not be switched from one helper to the other without the server.
std::string TrueFalse(bool b) { return BoolToStr(b, true); }
std::string MinusOneZero(bool b) { return BoolToStr(b, false); }
// The enumerator's number goes on the wire, so reordering the enum would change what the server
// reads.
std::string Ordinal(TIncludeExcludeAction a) { return IntToStr(static_cast<int>(a)); }

// Appends what a socket read delivers to a MemoryStream, so a cut-off transfer still says how far it got.
class MemoryStreamSink final : public std::streambuf {
public:
    explicit MemoryStreamSink(MemoryStream& target) : target_(target) {}

protected:
    // Returns what the target accepted; a smaller number than n makes the stream report an error.
    std::streamsize xsputn(const char* s, std::streamsize n) override { return target_.Write(s, n); }
    // No buffer is set up, so a single character arrives here and is written at once. An eof
    // argument carries no character, and not_eof answers that this is no failure.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return target_.Write(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    MemoryStream& target_;
};

}  // namespace

int ResultCode(TAutoSubmitResult r) { return static_cast<int>(r); }

std::uint16_t OwnJobServerPort() {
    // The setting is read as 64 bits so that the range test comes before the narrowing: 70000 cast
    // to 16 bits would be port 4464, but it falls back to the default, as do 0 and negative
    // values.
    const std::int64_t port = ReadSrvConfigInteger("ListenPort", kAutoSubmitDefaultPort);
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kAutoSubmitDefaultPort;
}

std::string AutoSubmitResultText(TAutoSubmitResult r) {
    // The switch has no default, which lets a compiler warn about an enumerator without a text; a
    // number outside the enum gets the last line.
    switch (r) {
        case TAutoSubmitResult::Done: return "done";
        case TAutoSubmitResult::NoConnection: return "no connection to the job server could be made";
        case TAutoSubmitResult::NotAcknowledged: return "the job server did not acknowledge the job";
        // This text and the next name two causes because the endings use the codes differently:
        // SendEndAndDisconnect answers TimedOut when the disconnect throws and DisconnectFailed
        // when the connection stays open, while DisconnectAfterEnd answers DisconnectFailed and
        // StillConnected.
        case TAutoSubmitResult::TimedOut:
            return "the job did not finish within the time-out (or the disconnect failed)";
        case TAutoSubmitResult::DisconnectFailed: return "the disconnect failed (or the connection stayed open)";
        case TAutoSubmitResult::StillConnected: return "the connection stayed open after the disconnect";
        case TAutoSubmitResult::JobFailed: return "the job server reported that the job failed";
        case TAutoSubmitResult::ClosedBeforeEnd: return "the job server closed the connection before the job finished";
    }
    return "unknown result";
}

std::string AutoSubmitFailureText(std::string_view Work, TAutoSubmitResult r) {
    // Work opens the sentence, so it is given as a subject such as "The backup", without a full
    // stop.
    return std::string(Work) + " could not be handed to the job server: " + AutoSubmitResultText(r) +
           ". Check that the service is running and listening on its job port.";
}

std::string TRollbackTransactionsParams::GetSymbsIncludeExcludeStr() const { return Ordinal(SymbsIncludeExclude); }

// ---------------------------------------------------------------------------------------------
// Life

TAutoServiceSubmit::TAutoServiceSubmit() { DoConstructorLogic(); }

// The request pointer is not owned. It is stored only to be handed back as the first argument of
// the callbacks, so it has to stay valid as long as they can be called.
TAutoServiceSubmit::TAutoServiceSubmit(TCallBackFuncType ACallBackFuncAddress, TObject* ATempHttpReq)
    : TempHttpReq(ATempHttpReq), CallBackFuncAddress(std::move(ACallBackFuncAddress)) {
    DoConstructorLogic();
}

TAutoServiceSubmit::TAutoServiceSubmit(TCallBackFuncType ACallBackFuncAddress, TObject* ATempHttpReq,
                                       TCallBackReturnResultFuncType ACallBackReturnResultStream)
    : TempHttpReq(ATempHttpReq),
      CallBackFuncAddress(std::move(ACallBackFuncAddress)),
      CallBackReturnResultStream(std::move(ACallBackReturnResultStream)) {
    DoConstructorLogic();
}

// The callbacks are dropped before the client goes, so nothing can reach the caller while the
// connection is torn down. Result streams the object made itself die with it, so a holder's
// ResultStream that points to one must not be used afterwards.
TAutoServiceSubmit::~TAutoServiceSubmit() {
    CallBackFuncAddress = nullptr;
    CallBackReturnResultStream = nullptr;
    AutoSubmitJobIdTCPClient.reset();
}

void TAutoServiceSubmit::DoConstructorLogic() {
    AutoSubmitJobIdTCPClient = std::make_unique<TcpClient>();
    // A longer line makes the read fail with LineTooLong, which ReadJobLine reports as Failed,
    // apart from a closed connection.
    AutoSubmitJobIdTCPClient->SetMaxLineLength(kMaxLineLength);
    if (cDebugLevel > 0)
        DebugTrace("  Done TAutoServiceSubmit.DoConstructorLogic - " + std::to_string(kMaxLineLength));
    AcctCt = 0;
}

// Only stores the address; it is used at the next connect, and a connection already open stays
// with the server it has.
void TAutoServiceSubmit::SetServer(std::string host, std::uint16_t port) {
    host_ = std::move(host);
    port_ = port;
}

std::int64_t TAutoServiceSubmit::JobWaitMillis(std::int32_t ABaseMinutes, std::int32_t AAcctCount) {
    // From two accounts on, each account adds a minute. With a base of 4, one account waits 4
    // minutes (240000 ms), two wait 6 (360000) and ten wait 14 (840000). Adding in 64 bits keeps
    // large values from overflowing.
    const std::int64_t minutes = AAcctCount < 2 ? ABaseMinutes : std::int64_t{ABaseMinutes} + AAcctCount;
    return minutes * 60000;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing

void TAutoServiceSubmit::ReportToCaller(TObject* AHandle, const std::string& AText) {
    // The callback is optional; the short pause follows either way.
    if (CallBackFuncAddress) CallBackFuncAddress(AHandle, AText);
    TheClock().Sleep(milliseconds(1));
}

// Waits up to ATimeOutMs in slices of the clock's time.
TAutoServiceSubmit::ReadOutcome TAutoServiceSubmit::ReadJobLine(std::int64_t ATimeOutMs, std::string& ALine,
                                                                const TJobPollSlices& slices) {
    // Cleared first, so that after a time-out or a failure the caller holds an empty line and not
    // the one before. Callers that compare the reply without looking at the outcome depend on
    // this.
    ALine.clear();
    Clock& clock = TheClock();
    // A negative time-out becomes 0, and 0 returns TimedOut without touching the socket.
    const std::int64_t timeOut = std::max<std::int64_t>(ATimeOutMs, 0);
    // At least 1 ms per slice, so that waited grows in each round and the loop must end.
    const std::int64_t stepMs = std::max<std::int64_t>(slices.clockStep.count(), 1);
    const std::int64_t socketMs = std::max<std::int64_t>(slices.socketWait.count(), 1);
    for (std::int64_t waited = 0;;) {
        const std::int64_t start = clock.TickMs();
        const std::int64_t left = timeOut - waited;
        if (left <= 0) return ReadOutcome::TimedOut;
        // The last slice is cut to what is left: 1200 ms in steps of 500 are waited as 500, 500
        // and 200.
        const std::int64_t step = std::min(left, stepMs);
        waited += step;
        try {
            // The socket waits in real time for no longer than socketMs, while the slice may stand
            // for more on the clock; FinishSlice makes up the difference.
            ALine = AutoSubmitJobIdTCPClient->ReadLn(milliseconds(std::min(step, socketMs)));
            // Sees each line read here before it is interpreted, but not the bytes of a result,
            // which are read elsewhere.
            if (line_observer_) line_observer_(ALine);
            return ReadOutcome::Line;
        } catch (const TcpError& e) {
            switch (e.Kind()) {
                // A time-out of the socket ends this slice only; the wait as a whole ends when the
                // slices are used up.
                case TcpErrorKind::TimedOut: break;
                case TcpErrorKind::LineTooLong: return ReadOutcome::Failed;
                default: return ReadOutcome::Closed;  // closed by either side, or a broken socket
            }
        }
        FinishSlice(clock, start, step);
    }
}

// Reads count bytes; gives up when no byte arrives for the reply time-out or the peer closes.
bool TAutoServiceSubmit::ReadResultBytes(MemoryStream& target, std::int64_t count, bool& closed) {
    closed = false;
    Clock& clock = TheClock();
    // Bytes go straight into the target while they are read, so when a read breaks off with an
    // exception the growth of the target shows how many had come.
    MemoryStreamSink sink(target);
    std::ostream out(&sink);
    std::int64_t left = count;
    std::int64_t quietMs = 0;  // since the last byte
    const TJobPollSlices slices = ReplySlices(poll_slices_);
    const std::int64_t stepMs = slices.clockStep.count();
    // A count of 0 skips the loop and succeeds with an empty result.
    while (left > 0) {
        const std::int64_t start = clock.TickMs();
        const std::int64_t before = target.Size();
        try {
            AutoSubmitJobIdTCPClient->ReadStream(out, static_cast<std::uint64_t>(left), slices.socketWait);
            return true;
        } catch (const TcpError& e) {
            // What came before the break is taken off, so the next read asks for the rest: of 1000
            // bytes with 300 received, 700 remain.
            left -= target.Size() - before;
            // Anything but a time-out means that the connection cannot go on, and the caller is
            // told so through closed.
            if (e.Kind() != TcpErrorKind::TimedOut) {
                closed = true;
                return false;
            }
        }
        // A single new byte starts the quiet time again, so a slow but steady transfer has no
        // overall limit. With steps of 100 ms, twenty silent slices in a row reach the 2000 ms and
        // end it.
        quietMs = target.Size() > before ? 0 : quietMs + stepMs;
        FinishSlice(clock, start, stepMs);
        if (quietMs >= kReplyTimeOutMs) return false;
    }
    return true;
}

void TAutoServiceSubmit::WriteLine(std::string_view line) { AutoSubmitJobIdTCPClient->WriteLn(line, true); }

// The server reads the index line n and then n + 1 items, so the line is the item count less one
// whatever the array's lower bound (the highest index of a zero-based array).
void TAutoServiceSubmit::SendVariantArray(const Variant& AArray) {
    // By the rule above, -1 announces no items at all, so a value that is not an array looks like
    // an empty one to the server.
    if (!AArray.IsArray()) {
        WriteLine("-1");
        return;
    }
    // An array with bounds 1 to 3 sends "2" and then its three items. An empty array sends "-1"
    // and nothing after it.
    WriteLine(IntToStr(AArray.ArrayCount() - 1));
    for (int i = AArray.ArrayLowBound(); i <= AArray.ArrayHighBound(); ++i) WriteLine(VarToStr(AArray.ArrayGet(i)));
}

// ---------------------------------------------------------------------------------------------
// Protocol steps

bool TAutoServiceSubmit::ConnectAndSendJobId(std::int32_t AJobId) {
    // A size announced during an earlier job must not let this job's result start before its own
    // size has come.
    result_size_known_ = false;
    try {
        // Whatever goes wrong in connecting is answered with false; StartJob turns it into
        // NoConnection.
        AutoSubmitJobIdTCPClient->Connect(host_, port_, kConnectTimeOut);
    } catch (const std::exception&) {
        return false;
    }
    TheClock().Sleep(milliseconds(1));
    // Asked again after the pause, because the server may accept a connection and close it at
    // once.
    if (!AutoSubmitJobIdTCPClient->Connected()) return false;
    try {
        WriteLine(IntToStr(AJobId));
    } catch (const TcpError&) {
        // Closed here so that no half-started job keeps the connection and the object can be used
        // for another one.
        AutoSubmitJobIdTCPClient->Disconnect();
        return false;
    }
    return true;
}

bool TAutoServiceSubmit::StartJob(std::int32_t AJobId, const std::function<void()>& writeLines,
                                  TAutoSubmitResult& result) {
    // result is written only when the answer is false; after true the caller goes on to an ending
    // that makes its own result.
    if (!ConnectAndSendJobId(AJobId)) {
        result = TAutoSubmitResult::NoConnection;
        return false;
    }
    try {
        // Jobs without lines pass an empty function, which must not be called.
        if (writeLines) writeLines();
    } catch (const TcpError&) {
        // The server went away mid-job: it cannot acknowledge what it never got whole.
        AutoSubmitJobIdTCPClient->Disconnect();
        result = TAutoSubmitResult::NotAcknowledged;
        return false;
    }
    return true;
}

TAutoSubmitResult TAutoServiceSubmit::SendEndAndDisconnect() {
    try {
        // The end mark closes the job's lines. Some jobs send lists without a count, so this mark
        // is what ends them.
        WriteLine(kEndOfData);
    } catch (const TcpError&) {
        AutoSubmitJobIdTCPClient->Disconnect();
        return TAutoSubmitResult::NotAcknowledged;
    }
    TheClock().Sleep(milliseconds(50));
    std::string reply;
    // The outcome of the read is not needed: after a time-out or a close the reply is empty,
    // differs from the acknowledgement and so gives NotAcknowledged.
    ReadJobLine(kReplyTimeOutMs, reply, ReplySlices(poll_slices_));
    TAutoSubmitResult result =
        SameText(reply, kAcknowledged) ? TAutoSubmitResult::Done : TAutoSubmitResult::NotAcknowledged;
    // Trouble with the disconnect replaces the result from the reply, so even an acknowledged job
    // can come back as TimedOut or DisconnectFailed from here.
    try {
        AutoSubmitJobIdTCPClient->Disconnect();
    } catch (const std::exception&) {
        result = TAutoSubmitResult::TimedOut;
    }
    if (AutoSubmitJobIdTCPClient->Connected()) result = TAutoSubmitResult::DisconnectFailed;
    return result;
}

TAutoSubmitResult TAutoServiceSubmit::SendEndAndAwaitResult(TBaseOutPutHolderType* AResultHolder,
                                                            std::int64_t ATimeOut) {
    // Unlike SendEndAndDisconnect this keeps the connection after the acknowledgement, because the
    // job's log lines, result and outcome arrive on it.
    try {
        WriteLine(kEndOfData);
    } catch (const TcpError&) {
        AutoSubmitJobIdTCPClient->Disconnect();
        return TAutoSubmitResult::NotAcknowledged;
    }
    TheClock().Sleep(milliseconds(5));
    std::string reply;
    // A time-out of 0 would be no wait at all; the acknowledgement comes at once anyway.
    ReadJobLine(ATimeOut > 0 ? ATimeOut : kReplyTimeOutMs, reply, ReplySlices(poll_slices_));
    if (!SameText(reply, kAcknowledged)) return TAutoSubmitResult::NotAcknowledged;
    // The time-out given also limits the wait for the acknowledgement, but the wait for the
    // outcome has a floor: 60000 becomes 240000, that is 120 polls.
    return AwaitJobResult(AResultHolder, std::max(ATimeOut, kMinAwaitMs));
}

TAutoSubmitResult TAutoServiceSubmit::DisconnectAfterEnd() {
    // Tells a disconnect that throws from one that returns with the connection still open. Done
    // here speaks for the connection as well as the job, as AwaitJobResult returns it after the
    // success line.
    try {
        AutoSubmitJobIdTCPClient->Disconnect();
    } catch (const std::exception&) {
        return TAutoSubmitResult::DisconnectFailed;
    }
    return AutoSubmitJobIdTCPClient->Connected() ? TAutoSubmitResult::StillConnected : TAutoSubmitResult::Done;
}

// Reads lines until the success or failure line, a close, a broken result transfer or the last
// poll. After the last poll the connection stays open, so that WaitMoreForAnOnJob can go on
// listening for the same job.
TAutoSubmitResult TAutoServiceSubmit::AwaitJobResult(TBaseOutPutHolderType* AResultHolder, std::int64_t ATimeOut) {
    // Connected() also notices a close by the server that left nothing unread.
    if (!AutoSubmitJobIdTCPClient->Connected()) return TAutoSubmitResult::ClosedBeforeEnd;
    // Counts the silent polls in a row; any line sets it back to 0.
    TimeOutCount = 0;
    TheClock().Sleep(milliseconds(5));
    // The limit is a number of polls, and a poll ends with the line it brings. The division drops
    // a remainder: 5000 ms give two polls, and less than 2000 ms give none, which returns TimedOut
    // at once.
    const std::int64_t polls = std::max<std::int64_t>(ATimeOut, 0) / kPollMs;
    std::int32_t quietPolls = 0;
    std::string line;
    for (std::int64_t poll = 0; poll < polls; ++poll) {
        const ReadOutcome outcome = ReadJobLine(kPollMs, line, poll_slices_);
        if (outcome == ReadOutcome::Closed) {
            AutoSubmitJobIdTCPClient->Disconnect();
            return TAutoSubmitResult::ClosedBeforeEnd;
        }
        if (outcome == ReadOutcome::TimedOut) {
            ++TimeOutCount;
        } else {
            TimeOutCount = 0;
            // With a holder the lines pass through the result protocol, which reports ordinary
            // ones itself; without one each line goes straight to the caller.
            if (AResultHolder) {
                switch (HandleResultLine(*AResultHolder, line)) {
                    case TransferOutcome::Closed:
                        AutoSubmitJobIdTCPClient->Disconnect();
                        return TAutoSubmitResult::ClosedBeforeEnd;
                    case TransferOutcome::Stalled:
                        // The byte stream is out of step with the lines: nothing more can be read.
                        AutoSubmitJobIdTCPClient->Disconnect();
                        return TAutoSubmitResult::TimedOut;
                    default: break;
                }
            } else {
                ReportToCaller(TempHttpReq, line);
            }
            // Tested after the line was handled, so the caller normally sees the final line before
            // the method returns.
            if (SameText(line, kJobSucceeded)) return DisconnectAfterEnd();
            if (SameText(line, kJobFailed)) {
                // What the disconnect answers is ignored, because the failure of the job is the
                // more important news.
                DisconnectAfterEnd();
                return TAutoSubmitResult::JobFailed;
            }
        }
        // Silence is reported at intervals. The polls numbered 30, 31 and 32 raise quietPolls to
        // 3, so the first notice comes after 32 silent polls, about 64 seconds, and a further one
        // after each three more.
        if (TimeOutCount == 0) {
            quietPolls = 0;
        } else if (TimeOutCount >= kQuietPollsBeforeNotice && ++quietPolls > 2) {
            ReportToCaller(TempHttpReq, "Informational Message : No response from Server for " +
                                            std::to_string(kQuietPollsBeforeNotice) + " pollings of " +
                                            std::to_string(kPollMs / 1000) + " seconds.");
            quietPolls = 0;
        }
    }
    return TAutoSubmitResult::TimedOut;
}

// Works as a small state machine whose flags live in the holder between calls: a keyword line sets
// a flag, and the next line is then taken as the value. A usual run is the announcement, the name
// keyword and a name, the size keyword and "1200", the format keyword and a number, then the bytes
// keyword, after which 1200 raw bytes follow.
TAutoServiceSubmit::TransferOutcome TAutoServiceSubmit::HandleResultLine(TBaseOutPutHolderType& holder,
                                                                         const std::string& line) {
    int number = 0;
    if (SameText(line, kResultFollows)) {
        holder.JobWillSendResult = true;
        ReportToCaller(TempHttpReq, "Result notification received from Orvandel. ServerResponseStr = " + line);
    } else if (holder.JobSendingResultName) {
        // The flag is looked at before the keyword of the same field, so the line after the
        // keyword is stored as the name even if it repeats that keyword.
        holder.ResultOutFName = Trim(line);
        holder.JobSendingResultName = false;
        ReportToCaller(TempHttpReq, "Result with name " + line + " received from Orvandel.");
    } else if (SameText(line, kResultName)) {
        holder.JobSendingResultName = true;
    } else if (holder.JobSendingResultSize) {
        const bool isNumber = TryStrToInt(Trim(line), number);
        // An unreadable size is stored as 0, the same as an announced empty result;
        // result_size_known_ tells the two apart. A negative number does not count as known
        // either.
        holder.ResultSize = isNumber ? number : 0;
        result_size_known_ = isNumber && number >= 0;
        holder.JobSendingResultSize = false;
        ReportToCaller(TempHttpReq, "Result size of " + std::to_string(holder.ResultSize) + " (" + line +
                                        ") received from Orvandel.");
    } else if (SameText(line, kResultSize)) {
        holder.JobSendingResultSize = true;
    } else if (holder.JobSendingResultFormat) {
        // -1 marks a format that could not be read and holds the transfer back below.
        holder.ResultFormat = TryStrToInt(Trim(line), number) ? number : -1;
        holder.JobSendingResultFormat = false;
        ReportToCaller(TempHttpReq, "Result Format of " + std::to_string(holder.ResultFormat) + " (" + line +
                                        ") received from Orvandel.");
    } else if (SameText(line, kResultFormat)) {
        holder.JobSendingResultFormat = true;
    } else if (SameText(line, kResultBytes)) {
        holder.JobSendResultStart = true;
    } else {
        ReportToCaller(TempHttpReq, line);
    }

    // Bytes are read only after both the announcement and the start line; otherwise the line is
    // finished here.
    if (!holder.JobWillSendResult || !holder.JobSendResultStart) return TransferOutcome::None;
    // The bytes can only be read once their count and format are known; an announced size of 0
    // is an empty result.
    if (!result_size_known_ || holder.ResultFormat < 0) {
        // Both flags stay set while a value is missing, so the transfer begins right after the
        // later line that supplies it.
        TheClock().Sleep(milliseconds(5));
        return TransferOutcome::None;
    }
    // Reset before the bytes are read, so that a second result in the same job needs its own
    // announcement, start line and size.
    holder.JobWillSendResult = false;
    holder.JobSendResultStart = false;
    result_size_known_ = false;

    // A stream supplied by the caller is filled in place. Otherwise one is made here;
    // owned_results_ keeps it alive after this call, and the holder only borrows it.
    MemoryStream* target = holder.ResultStream;
    if (!target) {
        owned_results_.push_back(std::make_unique<MemoryStream>());
        target = owned_results_.back().get();
        holder.ResultStream = target;
    }
    // Emptied first, as the stream may still hold an earlier result and the size is counted from
    // the bytes in it.
    target->Clear();
    bool closed = false;
    if (!ReadResultBytes(*target, holder.ResultSize, closed)) {
        // A partial result is never handed on as if it were whole.
        const std::int64_t received = target->Size();
        target->Clear();
        // Only a stream made by this object is destroyed, and the holder's pointer is cleared
        // before that. A caller's stream is emptied but stays in the holder.
        const auto mine = std::find_if(owned_results_.begin(), owned_results_.end(),
                                       [&](const auto& s) { return s.get() == target; });
        if (mine != owned_results_.end()) {
            holder.ResultStream = nullptr;
            owned_results_.erase(mine);
        }
        ReportToCaller(TempHttpReq, "Error - Job result from Orvandel " +
                                        std::string(closed ? "ended" : "stopped") + " after " +
                                        std::to_string(received) + " of " + std::to_string(holder.ResultSize) +
                                        " bytes. The result is incomplete and was dropped.");
        // Both outcomes make AwaitJobResult disconnect: after Closed there is nobody to read from,
        // and after Stalled late bytes could be mistaken for lines.
        return closed ? TransferOutcome::Closed : TransferOutcome::Stalled;
    }
    // After the transfer the position is at the end; the callback has to find the result from its
    // first byte.
    target->Seek(0, soBeginning);
    ReportToCaller(TempHttpReq, "Sending Job Result from Server...");
    ReportToCaller(TempHttpReq, std::string(kResultBytes));
    // The callback runs before the closing notice, so a caller that reads the notices in order has
    // had the stream by then.
    if (CallBackReturnResultStream) CallBackReturnResultStream(TempHttpReq, &holder);
    ReportToCaller(TempHttpReq, "Finished sending Job Result from Server...");
    // Done does not end the wait: AwaitJobResult goes on polling until the success or failure line
    // has come.
    return TransferOutcome::Done;
}

TAutoSubmitResult TAutoServiceSubmit::SubmitParameterlessJob(std::int32_t AJobId) { return Acked(AJobId, nullptr); }

TAutoSubmitResult TAutoServiceSubmit::WaitMoreForAnOnJob(std::int32_t /*AJobId*/,
                                                         TBaseOutPutHolderType* AResultHolder,
                                                         std::int64_t ANewTimeOut) {
    // The job number is not used, as the open connection already belongs to one job. The time-out
    // has no floor here: 10000 ms give five polls.
    return AwaitJobResult(AResultHolder, ANewTimeOut);
}

TAutoSubmitResult TAutoServiceSubmit::AllDoneDisconnectNow() {
    // An object that is not connected answers Done. An exception from the disconnect is swallowed,
    // and only the state afterwards decides the answer.
    if (AutoSubmitJobIdTCPClient->Connected()) {
        try {
            AutoSubmitJobIdTCPClient->Disconnect();
        } catch (const std::exception&) {
        }
    }
    return AutoSubmitJobIdTCPClient->Connected() ? TAutoSubmitResult::NotAcknowledged : TAutoSubmitResult::Done;
}

// ---------------------------------------------------------------------------------------------
// Endings

TAutoSubmitResult TAutoServiceSubmit::Acked(std::int32_t AJobId, const std::function<void()>& writeLines) {
    TAutoSubmitResult result{};
    // Done from this ending means that the server acknowledged the job, not that the job has
    // finished; its outcome is not seen here.
    if (!StartJob(AJobId, writeLines, result)) return result;
    return SendEndAndDisconnect();
}

TAutoSubmitResult TAutoServiceSubmit::Awaited(std::int32_t AJobId, const std::function<void()>& writeLines,
                                              TBaseOutPutHolderType* holder, std::int64_t timeOut) {
    TAutoSubmitResult result{};
    // The holder may be null, and the lines then go to the text callback as they come.
    if (!StartJob(AJobId, writeLines, result)) return result;
    return SendEndAndAwaitResult(holder, timeOut);
}

TAutoSubmitResult TAutoServiceSubmit::Synced(std::int32_t AJobId, bool IsSync, std::int64_t ATimeOut,
                                             const std::function<void()>& writeLines) {
    // IsSync picks the ending on this side. The submissions that use this also send the flag as
    // one of their lines, except the custodian import.
    return IsSync ? Awaited(AJobId, writeLines, nullptr, ATimeOut) : Acked(AJobId, writeLines);
}

TAutoSubmitResult TAutoServiceSubmit::BatchJob(std::int32_t AJobId, const std::string& AUserName,
                                               const StringList* AAcctsList,
                                               const std::function<void()>& writeFields, bool sendAccounts) {
    // Set before the call below, which derives the wait from it: three accounts give 4 + 3 = 7
    // minutes, and a null list gives the base of 4.
    AcctCt = AAcctsList ? AAcctsList->Count() : 0;
    return Awaited(
        AJobId,
        [&] {
            WriteLine(AUserName);
            // A null list still sends an empty line, so the fields after it keep their places.
            // With sendAccounts false the line itself is left out.
            if (sendAccounts) WriteLine(AAcctsList ? AAcctsList->CommaText() : std::string());
            writeFields();
        },
        nullptr, JobWaitMillis(4, AcctCt));
}

TAutoSubmitResult TAutoServiceSubmit::SubmitJobLines(std::int32_t AJobId, const std::vector<std::string>& ALines,
                                                     bool AAwait, TBaseOutPutHolderType* AResultHolder,
                                                     std::int64_t ATimeOut) {
    // The lines are sent as given and in their order; the caller has to know what the job expects.
    // AResultHolder and ATimeOut matter only when AAwait is set.
    const auto write = [&] {
        for (const std::string& line : ALines) WriteLine(line);
    };
    return AAwait ? Awaited(AJobId, write, AResultHolder, ATimeOut) : Acked(AJobId, write);
}

// ---------------------------------------------------------------------------------------------
// Submissions

TAutoSubmitResult TAutoServiceSubmit::SubmitBackUpDBMsg(TDateTime ABackUpTime, bool IsSync,
                                                        const std::string& AUSerNAme, std::int64_t ATimeOut,
                                                        bool OverRidePref, TDBBackUpRestoreType ABackUpRestoreType) {
    // 0 stands for now, and the clock is read before the connection is made.
    const TDateTime when = ABackUpTime == 0.0 ? TheClock().Now() : ABackUpTime;
    return Synced(static_cast<int>(TOrvandelJobs::tBackUpQuorvelDBJob), IsSync, ATimeOut, [&] {
        WriteLine(DateTimeToFloatStr(when));
        WriteLine(TrueFalse(IsSync));
        WriteLine(AUSerNAme);
        WriteLine(TrueFalse(OverRidePref));
        // This line exists only when the flag before it is true, so the server has to read that
        // flag to know how many lines follow.
        if (OverRidePref) WriteLine(IntToStr(static_cast<int>(ABackUpRestoreType)));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitChangeConfigMsg(const std::string& ASecName,
                                                            const std::string& AIdentName,
                                                            std::int32_t AAutoTimeIndex) {
    return Acked(static_cast<int>(TOrvandelJobs::tChangeAutoConfigJob), [&] {
        WriteLine(ASecName);
        WriteLine(AIdentName);
        WriteLine(IntToStr(AAutoTimeIndex));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitDLJob(const StringList& SymbolList, DownloadDataTypeSet DownloadType,
                                                  TDateTime StartDate, TDateTime EndDate, bool AUseUserDates) {
    return Acked(static_cast<int>(TOrvandelJobs::tDoManualDLJob), [&] {
        // The whole set travels as one number with a bit for each member.
        WriteLine(IntToStr(DownloadType.Bits()));
        WriteLine(TrueFalse(AUseUserDates));
        WriteLine(SymbolList.CommaText());
        // Whole-day dates go out through DateToSerialStr; where the time of day belongs to the
        // value, as in the backup job, DateTimeToFloatStr is used.
        WriteLine(DateToSerialStr(StartDate));
        WriteLine(DateToSerialStr(EndDate));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitChangeAutoTasksStatus(bool ATaskStatus) {
    return Acked(static_cast<int>(TOrvandelJobs::tChangeAutoTasksStatusJob),
                 [&] { WriteLine(TrueFalse(ATaskStatus)); });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitRunAutoTasksNow(bool ARunNowStatus, bool ADontRunAgainToday,
                                                            const std::string& AUserName) {
    return Acked(static_cast<int>(TOrvandelJobs::tRunAllAutoTasksNowJob), [&] {
        WriteLine(TrueFalse(ARunNowStatus));
        WriteLine(TrueFalse(ADontRunAgainToday));
        WriteLine(AUserName);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitRestoreDBMsg(const std::string& BackUpfileName,
                                                         const std::string& AUSerNAme,
                                                         TDBBackUpRestoreType ARestoreType, bool IsSync,
                                                         std::int64_t ATimeOut) {
    return Synced(static_cast<int>(TOrvandelJobs::tRestoreQuorvelDBJob), IsSync, ATimeOut, [&] {
        WriteLine(BackUpfileName);
        // Here the type comes before the flag and the user name, while the backup job sends it
        // last; the two jobs do not share a line order.
        WriteLine(IntToStr(static_cast<int>(ARestoreType)));
        WriteLine(TrueFalse(IsSync));
        WriteLine(AUSerNAme);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitUpdateQVPgmsMsg() {
    // Only the job number and the end mark are sent.
    return SubmitParameterlessJob(static_cast<int>(TOrvandelJobs::tUpdateQuorvelPrgmJob));
}

TAutoSubmitResult TAutoServiceSubmit::SubmitSymbolLookupJob(const StringList& SymbolList, bool ApprovalCode) {
    return Acked(static_cast<int>(TOrvandelJobs::tSymbolLookUpJob), [&] {
        WriteLine(SymbolList.CommaText());
        WriteLine(TrueFalse(ApprovalCode));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitRunOneAutoTaskNow(const std::string& ATaskSecName, bool ARunNowStatus,
                                                              bool ADontRunAgainToday, const std::string& AUserName) {
    return Acked(static_cast<int>(TOrvandelJobs::tRunOneAutoTaskNowJob), [&] {
        // The same lines as the job that runs all tasks, with the section name in front.
        WriteLine(ATaskSecName);
        WriteLine(TrueFalse(ARunNowStatus));
        WriteLine(TrueFalse(ADontRunAgainToday));
        WriteLine(AUserName);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitMoveOrvandelLogMsg(const std::string& ALogFileName) {
    return Acked(static_cast<int>(TOrvandelJobs::tMoveOrvandelLogNowJob), [&] { WriteLine(ALogFileName); });
}

TAutoSubmitResult TAutoServiceSubmit::GetCurrentOrvandelLogContentsSync(const std::string& ALogFileName,
                                                                        StringList& ALogLines) {
    TAutoSubmitResult result{};
    // Uses neither of the common endings, because the log lines arrive between the acknowledgement
    // and the outcome on the same connection.
    if (!StartJob(static_cast<int>(TOrvandelJobs::tReadOrvandelLogFileJob), [&] { WriteLine(ALogFileName); }, result))
        return result;
    try {
        WriteLine(kEndOfData);
    } catch (const TcpError&) {
        AutoSubmitJobIdTCPClient->Disconnect();
        return TAutoSubmitResult::NotAcknowledged;
    }
    std::string line;
    ReadJobLine(kReplyTimeOutMs, line, ReplySlices(poll_slices_));
    if (!SameText(line, kAcknowledged)) {
        // Without the acknowledgement no log lines follow; reading on would take whatever came as the log.
        AutoSubmitJobIdTCPClient->Disconnect();
        return TAutoSubmitResult::NotAcknowledged;
    }
    // Stands unless something better or worse is learnt: it remains when the list breaks off in
    // silence or the closing line is not one of the two known.
    result = TAutoSubmitResult::TimedOut;
    bool listEnded = false;
    for (;;) {
        const ReadOutcome outcome = ReadJobLine(kReplyTimeOutMs, line, ReplySlices(poll_slices_));
        if (outcome == ReadOutcome::Closed) result = TAutoSubmitResult::ClosedBeforeEnd;
        if (outcome != ReadOutcome::Line) break;
        // A single dot ends the list, so a log line can hold any other text without being taken
        // for the end.
        if (line == ".") {
            listEnded = true;
            break;
        }
        // The sender doubles a dot at the start of a line so that it cannot look like the end
        // mark; one is taken off again, so "..x" becomes ".x" and ".." becomes ".".
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
        // Lines are added to what the list already holds, and they stay there even when the call
        // later reports a failure.
        ALogLines.Add(line);
    }
    if (listEnded) {
        // Only after a complete list is the closing line read, as that line decides between Done
        // and JobFailed.
        const ReadOutcome outcome = ReadJobLine(kReplyTimeOutMs, line, ReplySlices(poll_slices_));
        if (outcome == ReadOutcome::Closed)
            result = TAutoSubmitResult::ClosedBeforeEnd;
        else if (outcome == ReadOutcome::Line && SameText(line, kJobSucceeded))
            result = TAutoSubmitResult::Done;
        else if (outcome == ReadOutcome::Line && SameText(line, kJobFailed))
            result = TAutoSubmitResult::JobFailed;
    }
    TheClock().Sleep(milliseconds(50));
    try {
        // As in the other endings, a problem with the disconnect takes the place of the result
        // found so far.
        AutoSubmitJobIdTCPClient->Disconnect();
    } catch (const std::exception&) {
        return TAutoSubmitResult::DisconnectFailed;
    }
    if (AutoSubmitJobIdTCPClient->Connected()) return TAutoSubmitResult::StillConnected;
    return result;
}

TAutoSubmitResult TAutoServiceSubmit::SubmitOrvandelShutDownJob() {
    return SubmitParameterlessJob(static_cast<int>(TOrvandelJobs::tOrvandelShutDownJob));
}

TAutoSubmitResult TAutoServiceSubmit::SubmitActivateEMailServer(const std::string& AServerName) {
    return Acked(static_cast<int>(TOrvandelJobs::tActivateEMailServerJob), [&] { WriteLine(AServerName); });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitBatchValJob(
    const std::string& AUserName, const StringList& AAcctsList, TDateTime AStartDate, TDateTime AEndDate,
    std::int32_t AOffsetDays, std::int32_t DownloadPrices, bool StalePricesOk, bool XferFromBlotter, bool RemoveDups,
    std::int32_t RecomputeTaxes, bool Reconcile, bool ForceRecalc, std::int32_t PurgeVals, std::int32_t BondAmortSpec,
    std::int32_t SymbolFixupType, const std::string& FixupSymbols, std::int32_t MultiValDateSpecs,
    bool CheckSkipDuplicateTrns) {
    return Acked(static_cast<int>(TOrvandelJobs::tManualBatchValJob), [&] {
        WriteLine(AUserName);
        WriteLine(AAcctsList.CommaText());
        // These two keep the time of day, unlike the dates of the batch jobs further down.
        WriteLine(DateTimeToFloatStr(AStartDate));
        WriteLine(DateTimeToFloatStr(AEndDate));
        WriteLine(IntToStr(AOffsetDays));
        WriteLine(IntToStr(DownloadPrices));
        WriteLine(TrueFalse(StalePricesOk));
        WriteLine(TrueFalse(XferFromBlotter));
        WriteLine(TrueFalse(RemoveDups));
        WriteLine(IntToStr(RecomputeTaxes));
        WriteLine(TrueFalse(Reconcile));
        WriteLine(TrueFalse(ForceRecalc));
        WriteLine(IntToStr(PurgeVals));
        WriteLine(IntToStr(BondAmortSpec));
        WriteLine(IntToStr(SymbolFixupType));
        WriteLine(FixupSymbols);
        WriteLine(IntToStr(MultiValDateSpecs));
        // This flag goes out as "-1" or "0", although the flags above it are "True" or "False".
        WriteLine(MinusOneZero(CheckSkipDuplicateTrns));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitRestartServerMachineMsg() {
    return SubmitParameterlessJob(static_cast<int>(TOrvandelJobs::tRestartServerMachineJob));
}

TAutoSubmitResult TAutoServiceSubmit::SubmitReconJob(const std::string& AUserName, const StringList& AAcctsList) {
    // The three recon submissions send the same two lines, and the job number alone tells them
    // apart.
    return Acked(static_cast<int>(TOrvandelJobs::tManualReconJob), [&] {
        WriteLine(AUserName);
        WriteLine(AAcctsList.CommaText());
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitOpenLotReconJob(const std::string& AUserName,
                                                            const StringList& AAcctsList) {
    return Acked(static_cast<int>(TOrvandelJobs::tOpenLotReconJob), [&] {
        WriteLine(AUserName);
        WriteLine(AAcctsList.CommaText());
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitRGainsReconJob(const std::string& AUserName,
                                                           const StringList& AAcctsList) {
    return Acked(static_cast<int>(TOrvandelJobs::tRGainsReconJob), [&] {
        WriteLine(AUserName);
        WriteLine(AAcctsList.CommaText());
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitResetAutoTasksNow(bool AResetStatus, const std::string& AUserName) {
    return Acked(static_cast<int>(TOrvandelJobs::tResetAllAutoTasksNowJob), [&] {
        WriteLine(TrueFalse(AResetStatus));
        WriteLine(AUserName);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitResetOneAutoTaskNow(const std::string& ATaskSecName, bool AResetStatus) {
    return Acked(static_cast<int>(TOrvandelJobs::tResetOneAutoTaskNowJob), [&] {
        WriteLine(ATaskSecName);
        WriteLine(TrueFalse(AResetStatus));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitOnCalcClickJob(std::int32_t AViewType, const std::string& AUserName,
                                                           const Variant& BookMarkList, const Variant& SelColList) {
    return Acked(static_cast<int>(TOrvandelJobs::tClientOnClickAutoTaskJob), [&] {
        WriteLine(IntToStr(AViewType));
        WriteLine(AUserName);
        // Each array starts with its own index line, which is how the server finds where the first
        // ends and the second begins. Two bookmarks and no columns go out as "1", the two items
        // and "-1".
        SendVariantArray(BookMarkList);
        SendVariantArray(SelColList);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitClientOnViewOutOfFocusJob(std::int32_t AViewType,
                                                                      const std::string& AUserName,
                                                                      const Variant& BookMarkList) {
    return Acked(static_cast<int>(TOrvandelJobs::tClientOnViewOutOfFocusJob), [&] {
        WriteLine(IntToStr(AViewType));
        WriteLine(AUserName);
        SendVariantArray(BookMarkList);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitSLFPerturbPPOJob(const std::string& AUserName,
                                                             const std::string& ASymbolStr) {
    return Acked(static_cast<int>(TOrvandelJobs::tSLFPerturbPPOJob), [&] {
        WriteLine(AUserName);
        WriteLine(ASymbolStr);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitAcctExtractJob(std::int32_t AViewType, const std::string& AUserName,
                                                           const Variant& BookMarkList) {
    return Acked(static_cast<int>(TOrvandelJobs::tExtractAccountsJob), [&] {
        WriteLine(IntToStr(AViewType));
        WriteLine(AUserName);
        SendVariantArray(BookMarkList);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitAutoReportJob(const std::string& ARepSetID, bool IsSync,
                                                          const std::string& AUserName,
                                                          TBaseOutPutHolderType* ARepResultHolder,
                                                          std::int64_t ATimeOut) {
    // Kept as one function so that both endings send exactly the same lines.
    const auto write = [&] {
        WriteLine(ARepSetID);
        WriteLine(TrueFalse(IsSync));
        WriteLine(AUserName);
    };
    const int job = static_cast<int>(TOrvandelJobs::tRunOneRepSetNowJob);
    // The holder and the time-out are used only when the call waits; otherwise the result holder
    // stays untouched.
    return IsSync ? Awaited(job, write, ARepResultHolder, ATimeOut) : Acked(job, write);
}

TAutoSubmitResult TAutoServiceSubmit::SubmitABPApplyPricesJob(const std::string& iUserName, TDateTime iBPdate,
                                                              const StringList& iAcctList,
                                                              const StringList& iChangedValsList) {
    return Acked(static_cast<int>(TOrvandelJobs::tABPApplyPricesJob), [&] {
        WriteLine(iUserName);
        WriteLine(DateToSerialStr(iBPdate));
        WriteLine(iAcctList.CommaText());
        WriteLine(iChangedValsList.CommaText());
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitApplyVelmarkHotFixMsg(const std::string& AUserName) {
    return Acked(static_cast<int>(TOrvandelJobs::tApplyVelmarkHotFixJob), [&] { WriteLine(AUserName); });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitFreezeBatchAcctsJob(const std::string& iUserName, TDateTime iFreezeDate,
                                                                const StringList& iAcctList) {
    return Acked(static_cast<int>(TOrvandelJobs::tBatchValsFreezeAcctsJob), [&] {
        WriteLine(iUserName);
        // The accounts come before the date here, while the job that applies prices sends the date
        // first.
        WriteLine(iAcctList.CommaText());
        WriteLine(DateToSerialStr(iFreezeDate));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitStartStopQuorvelService(const std::string& AServiceName,
                                                                    const std::string& AServiceDesc,
                                                                    std::int32_t ActionCode, bool IsSync,
                                                                    std::int64_t ATimeOut) {
    return Synced(static_cast<int>(TOrvandelJobs::tStartStopQuorvelSvcJob), IsSync, ATimeOut, [&] {
        WriteLine(AServiceName);
        WriteLine(AServiceDesc);
        WriteLine(IntToStr(ActionCode));
        WriteLine(TrueFalse(IsSync));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitCustodianDataImportJob(bool IsSync, const TCustodianImportParams& p,
                                                                   std::int64_t ATimeOut) {
    return Synced(static_cast<int>(TOrvandelJobs::tDoManualCustodianImportJob), IsSync, ATimeOut, [&] {
        WriteLine(TrueFalse(p.PreviewMode));
        WriteLine(p.BDIfspec);
        WriteLine(TrueFalse(p.ReImporting));
        WriteLine(TrueFalse(p.fInitialize));
        WriteLine(TrueFalse(p.fDLBeforeImport));
        WriteLine(p.UserSelectedFiles.CommaText());
        WriteLine(p.AssignedRepsList.CommaText());
        WriteLine(p.ImportFileMasksList.CommaText());
        WriteLine(TrueFalse(p.IsGlobAdminRepId));
        WriteLine(p.RunningUserName);
        WriteLine(p.RepIDStr);
        WriteLine(DateToSerialStr(p.EffectiveDate));
        WriteLine(IntToStr(p.OffsetDays));
        // One line for each list, in the order of the container. No count goes ahead of them, so
        // they have to remain the last lines of the job.
        for (const StringList& filter : p.FiltersLists) WriteLine(filter.CommaText());
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitDoDLNonProgFilesJob() {
    return SubmitParameterlessJob(static_cast<int>(TOrvandelJobs::tDoDLNonProgFilesJob));
}

TAutoSubmitResult TAutoServiceSubmit::SubmitUpdatePerturbedPTRrecsJob(const std::string& AUserName,
                                                                      const std::string& AccountNums) {
    return Acked(static_cast<int>(TOrvandelJobs::tUpdatePerturbedPTRrecsJob), [&] {
        WriteLine(AUserName);
        WriteLine(AccountNums);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitDistrGenJob(const std::string& AUserName, const StringList* AAcctsList,
                                                        const TDistrGenParams& b) {
    // BatchJob has already sent the user name and the accounts when this function runs, so it
    // writes only the fields that belong to the job.
    return BatchJob(static_cast<int>(TOrvandelJobs::tDistrGenJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.StartDate));
        WriteLine(DateToSerialStr(b.EndDate));
        WriteLine(Ordinal(b.SymbsIncludeExclude));
        WriteLine(b.Symbols);
        // The batch jobs send their flags as "-1" or "0", not as words.
        WriteLine(MinusOneZero(b.SendToTransBlotter));
        WriteLine(MinusOneZero(b.AdjustForSettleDays));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitTransTrnBlotterJob(const std::string& AUserName,
                                                               const StringList* AAcctsList,
                                                               const TTransTrnBlotterParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tTransTrnBlotterJob), AUserName, AAcctsList,
                    [&] { WriteLine(MinusOneZero(b.CheckSkipDupTrns)); });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitCreditInterestGenJob(const std::string& AUserName,
                                                                 const StringList* AAcctsList,
                                                                 const TCreditInterestGenParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tCreditInterestGenJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.StartDate));
        WriteLine(DateToSerialStr(b.EndDate));
        WriteLine(DateToSerialStr(b.PaymentDate));
        WriteLine(b.AssetSymbol);
        WriteLine(MinusOneZero(b.CreditOnly));
        WriteLine(MinusOneZero(b.DebitOnly));
        WriteLine(MinusOneZero(b.SendToTransBlotter));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitCurrencyRevaluationGenJob(const std::string& AUserName,
                                                                      const StringList* AAcctsList,
                                                                      const TCurrencyRevaluationParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tCurrencyRevaluationJob), AUserName, AAcctsList, [&] {
        WriteLine(b.OldCurrencySymbol);
        WriteLine(b.NewCurrencySymbol);
        // The factor is sent as text by FloatToStr, with no fixed number of decimals; the
        // precision follows as a field of its own.
        WriteLine(FloatToStr(b.ConversionFactor));
        WriteLine(IntToStr(b.DecimalPrecision));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitRollbackTransactionsGenJob(const std::string& AUserName,
                                                                       const StringList* AAcctsList,
                                                                       const TRollbackTransactionsParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tRollbackTransactionsJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.StartDate));
        WriteLine(DateToSerialStr(b.EndDate));
        // Three filters follow one another, each as a number for include or exclude and then the
        // text it applies to; an empty text still takes up its line.
        WriteLine(b.GetSymbsIncludeExcludeStr());
        WriteLine(b.Symbols);
        WriteLine(Ordinal(b.TacsInExclude));
        WriteLine(b.TacCodes);
        WriteLine(Ordinal(b.SourceFileInExclude));
        WriteLine(b.SourceFile);
        WriteLine(MinusOneZero(b.MoveTransactionsToTrnsBlotter));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitSecuritySpinOffGenJob(const std::string& AUserName,
                                                                  const StringList* AAcctsList,
                                                                  const TSecuritySpinOffGenerationParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tSecuritySpinOffGenJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.ExDate));
        WriteLine(DateToSerialStr(b.SpinOffDate));
        WriteLine(MinusOneZero(b.FractionalShrsToCIL));
        WriteLine(FloatToStr(b.TaxableCash));
        WriteLine(FloatToStr(b.NonTaxableCash));
        WriteLine(FloatToStr(b.MktValuePer));
        WriteLine(MinusOneZero(b.SendToTransBlotter));
        // One line for each record, its parts joined by ";": symbol "ABC" with 0.5 shares and 20
        // percent gives "ABC;0.5;20". Their number is not announced, so they come last and the end
        // mark closes them.
        for (const TSpinOffRec& rec : b.SpinOffRecs)
            WriteLine(rec.Symbol.str() + ";" + FloatToStr(rec.Shares) + ";" + FloatToStr(rec.CostBasisPct));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitMergerTransGenerationJob(const std::string& AUserName,
                                                                     const StringList* AAcctsList,
                                                                     const TMergerTransGenerationParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tMergerTransGenJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.MergerDate));
        WriteLine(b.TenderedSymbol);
        WriteLine(b.MergedSymbol);
        WriteLine(FloatToStr(b.PctTendered));
        WriteLine(FloatToStr(b.TenderPrice));
        WriteLine(FloatToStr(b.MergedQtyRcvd));
        WriteLine(FloatToStr(b.CashReceived));
        WriteLine(MinusOneZero(b.IsCashTaxable));
        WriteLine(MinusOneZero(b.IsTaxable));
        WriteLine(MinusOneZero(b.SendToTransBlotter));
        WriteLine(b.Description);
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitFreezePortfoliosByDateJob(const std::string& AUserName,
                                                                      const StringList* AAcctsList,
                                                                      const TFreezePortfoliosByDateParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tFreezePortfoliosByDateJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.NewFreezeDate));
        WriteLine(MinusOneZero(b.UnfreezeDownstream));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitBatchConsolidateSplitTransactionsJob(
    const std::string& AUserName, const StringList* AAcctsList, const TBatchConsolidateSplitTransactionsParams& b) {
    return BatchJob(static_cast<int>(TOrvandelJobs::tConsolidateSplitTransactionsJob), AUserName, AAcctsList, [&] {
        WriteLine(DateToSerialStr(b.StartDate));
        WriteLine(DateToSerialStr(b.EndDate));
        WriteLine(FloatToStr(b.PricePercent));
    });
}

TAutoSubmitResult TAutoServiceSubmit::SubmitBatchAccountTransfersJob(const std::string& AUserName,
                                                                     const StringList* AAcctsList,
                                                                     const TBatchAcctTransfersParams& b) {
    // The last argument leaves out the accounts line, as this job names its accounts in its own
    // fields. AAcctsList still counts for the length of the wait.
    return BatchJob(
        static_cast<int>(TOrvandelJobs::tAccountTransfersJob), AUserName, AAcctsList,
        [&] {
            WriteLine(b.FXferSourceAcct);
            WriteLine(DateToSerialStr(b.XferDate));
            WriteLine(b.FXferSymbol);
            WriteLine(b.FXferAcctId);
            // All destinations are sent first and all percentages after them, not in pairs, so
            // both arrays have to keep the same order.
            for (const std::string& dest : b.FDestAccount) WriteLine(dest);
            for (double pct : b.Percent) WriteLine(FloatToStr(pct));
            WriteLine(MinusOneZero(b.XferTransHist));
            WriteLine(MinusOneZero(b.StepUpCostBase));
            WriteLine(MinusOneZero(b.SendToTransBlotter));
        },
        false);
}

TAutoSubmitResult TAutoServiceSubmit::SubmitGenericImportJob(const std::string& AUserName,
                                                             const std::string& TemplateFname,
                                                             const std::string& ImportFileName,
                                                             const std::string& FilterString, std::int64_t ATimeOut) {
    const auto write = [&] {
        WriteLine(AUserName);
        WriteLine(TemplateFname);
        WriteLine(ImportFileName);
        WriteLine(FilterString);
    };
    const int job = static_cast<int>(TOrvandelJobs::tGenericImportJob);
    // ATimeOut only decides whether to wait: below 1 the acknowledgement is enough, and any other
    // value waits with the fixed 180000. That limits the wait for the acknowledgement, while the
    // wait for the outcome is raised to 240000.
    return ATimeOut < 1 ? Acked(job, write) : Awaited(job, write, nullptr, 180000);
}

TAutoSubmitResult TAutoServiceSubmit::SubmitIntraDayPriceJob(const std::string& AUserName,
                                                             const StringList& AAcctsList, TDateTime IntraDayDT) {
    return Acked(static_cast<int>(TOrvandelJobs::tIntraDayPriceJob), [&] {
        WriteLine(AUserName);
        WriteLine(AAcctsList.CommaText());
        // Sent with its time of day, which DateToSerialStr is not used for in these jobs.
        WriteLine(DateTimeToFloatStr(IntraDayDT));
    });
}

}  // namespace qv
