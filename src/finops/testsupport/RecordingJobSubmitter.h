/*
 * Stands in for the real job submitter: each submitter the installed factory makes turns a typed
 * call into one flat record and hands it to a recorder that they all share. A test therefore finds
 * the work of every submitter in one list, in the order it arrived. The recorder stores the
 * submission and picks the answer under one lock. A test makes the scope first, scripts results if
 * it needs other answers than Done, runs the code and then reads copies of the records.
 */
#pragma once
// A job submitter for tests of the code that hands work to the service's own job server: every
// submission is recorded with its arguments and answered with the next scripted result (Done once
// the script is used up). RecordingJobSubmitterScope installs it for its life and then puts the
// former submitter back. Submissions may come from any thread.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "finops/JobSubmitter.h"
#include "platform/rtl/StringList.h"

namespace qv::test {

// One struct serves all the jobs, so Job decides which fields mean something. The others keep
// their defaults: in a record of job 18, an empty Symbols or a zero StartDate means the call has
// no such argument.
struct TRecordedSubmission {
    int Job = 0;  // 3 download, 10 symbol look-up, 23 positions of a changed security, 18 29 30
                  // reconciliations, 49 intraday prices
    std::vector<std::string> Symbols;  // jobs 3 and 10
    DownloadDataTypeSet DownloadType;  // job 3
    TDateTime StartDate = 0.0;         // job 3
    TDateTime EndDate = 0.0;           // job 3
    bool UseUserDates = false;         // job 3
    bool ApprovalCode = false;         // job 10
    std::string UserName;              // jobs 18, 23, 29, 30, 49
    std::string Symbol;                // job 23
    std::vector<std::string> Accounts;  // jobs 18, 29, 30, 49
    TDateTime IntraDayDT = 0.0;        // job 49
};

class RecordingJobSubmitter {
public:
    // The answers of the next submissions, in order.
    void ScriptResults(std::vector<TAutoSubmitResult> results) {
        // Replaces the answers still waiting instead of adding to them: scripting two results and
        // then one other leaves just that one.
        std::lock_guard lock(mu_);
        results_.assign(results.begin(), results.end());
    }
    // Returns a copy made under the lock, so a test can walk it while other threads go on
    // submitting.
    std::vector<TRecordedSubmission> Submissions() const {
        std::lock_guard lock(mu_);
        return submissions_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mu_);
        return submissions_.size();
    }
    // Forgets the submissions only; scripted results not yet used stay in the queue for the next
    // calls.
    void Clear() {
        std::lock_guard lock(mu_);
        submissions_.clear();
    }

    // Storing and answering share one lock, so submissions get their results in the order they are
    // recorded, even from several threads. With two results scripted, the first two submissions
    // take them and the third gets Done.
    TAutoSubmitResult Record(TRecordedSubmission s) {
        std::lock_guard lock(mu_);
        submissions_.push_back(std::move(s));
        if (results_.empty()) return TAutoSubmitResult::Done;
        const TAutoSubmitResult r = results_.front();
        results_.pop_front();
        return r;
    }

    // Copies the list in its order, duplicates included, so a record does not depend on the
    // caller's list after the call.
    static std::vector<std::string> Items(const StringList& list) {
        std::vector<std::string> items;
        for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
        return items;
    }

private:
    mutable std::mutex mu_;
    std::vector<TRecordedSubmission> submissions_;
    std::deque<TAutoSubmitResult> results_;
};

class RecordingJobSubmitterScope {
public:
    // The former factory must be saved before the body replaces it, which the initialiser ensures.
    // The lambda captures a share of the recorder and not the scope itself.
    RecordingJobSubmitterScope() : saved_(JobSubmitterFactory()) {
        SetJobSubmitterFactory([rec = recorder_] { return std::make_unique<Submitter>(rec); });
    }
    // Nested scopes must end in reverse order, since an inner one saved the outer one's factory
    // and puts that back.
    ~RecordingJobSubmitterScope() { SetJobSubmitterFactory(std::move(saved_)); }
    RecordingJobSubmitterScope(const RecordingJobSubmitterScope&) = delete;
    RecordingJobSubmitterScope& operator=(const RecordingJobSubmitterScope&) = delete;

    RecordingJobSubmitter& Recorder() { return *recorder_; }
    std::vector<TRecordedSubmission> Submissions() const { return recorder_->Submissions(); }

private:
    // Shares the recorder, so a submitter a test leaks past the scope still has somewhere to record.
    class Submitter final : public TJobSubmitter {
    public:
        explicit Submitter(std::shared_ptr<RecordingJobSubmitter> rec) : rec_(std::move(rec)) {}
        TAutoSubmitResult SubmitDLJob(const StringList& SymbolList, DownloadDataTypeSet DownloadType,
                                      TDateTime StartDate, TDateTime EndDate, bool AUseUserDates) override {
            TRecordedSubmission s;
            s.Job = 3;
            s.Symbols = RecordingJobSubmitter::Items(SymbolList);
            s.DownloadType = DownloadType;
            s.StartDate = StartDate;
            s.EndDate = EndDate;
            s.UseUserDates = AUseUserDates;
            return rec_->Record(std::move(s));
        }
        TAutoSubmitResult SubmitSymbolLookupJob(const StringList& SymbolList, bool ApprovalCode) override {
            TRecordedSubmission s;
            s.Job = 10;
            s.Symbols = RecordingJobSubmitter::Items(SymbolList);
            s.ApprovalCode = ApprovalCode;
            return rec_->Record(std::move(s));
        }
        TAutoSubmitResult SubmitSLFPerturbPPOJob(const std::string& AUserName,
                                                 const std::string& ASymbolStr) override {
            TRecordedSubmission s;
            s.Job = 23;
            s.UserName = AUserName;
            s.Symbol = ASymbolStr;
            return rec_->Record(std::move(s));
        }
        TAutoSubmitResult SubmitReconJob(const std::string& AUserName, const StringList& AAcctsList) override {
            return Accounts(18, AUserName, AAcctsList);
        }
        TAutoSubmitResult SubmitOpenLotReconJob(const std::string& AUserName, const StringList& AAcctsList) override {
            return Accounts(29, AUserName, AAcctsList);
        }
        TAutoSubmitResult SubmitRGainsReconJob(const std::string& AUserName, const StringList& AAcctsList) override {
            return Accounts(30, AUserName, AAcctsList);
        }
        TAutoSubmitResult SubmitIntraDayPriceJob(const std::string& AUserName, const StringList& AAcctsList,
                                                 TDateTime IntraDayDT) override {
            return Accounts(49, AUserName, AAcctsList, IntraDayDT);
        }

    private:
        // The common path of the four jobs that take a user and accounts; just the job number
        // differs, and job 49 adds a time, which stays 0.0 for 18, 29 and 30.
        TAutoSubmitResult Accounts(int job, const std::string& user, const StringList& accounts,
                                   TDateTime intraDay = 0.0) {
            TRecordedSubmission s;
            s.Job = job;
            s.UserName = user;
            s.Accounts = RecordingJobSubmitter::Items(accounts);
            s.IntraDayDT = intraDay;
            return rec_->Record(std::move(s));
        }

        std::shared_ptr<RecordingJobSubmitter> rec_;
    };

    std::shared_ptr<RecordingJobSubmitter> recorder_ = std::make_shared<RecordingJobSubmitter>();
    TJobSubmitterFactory saved_;
};

}  // namespace qv::test
