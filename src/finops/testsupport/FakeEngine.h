#pragma once
// Valuation-engine doubles for tests of the facade, the record classes and the jobs above them.
// While a FakeEngineScope lives, every facade bound afterwards gets a FakePFXcalcs, and the cost-basis
// and tax-lot factories make FakeCostCalcs and FakePTLcalcs. All of them record each call with its
// arguments in the scope's script and answer what the script says:
// - FakePFXcalcs: scripted account and security values first, else the stand-in's real row caches;
//   the recalculation passes only record (a change view as its record type, kind, symbol and date);
//   GetFAcalcs keeps one FakeFAcalcs, which it replaces and frees when another fund portfolio is
//   asked for (logging "SetPortfolioId for " + id through the facade's Progress); the CostCalcs slot
//   stays as callers fill it;
// - FakeCostCalcs: each CalcTaxBasis (recorded with the calculator's IsRptCostBasis and AllowWashRec
//   at the call) takes the next scripted step (open lots, lot date, costs) and puts a fresh OpLotList
//   of its lots in place; without steps left it gives no lots and zeros;
// - FakePTLcalcs: records its construction arguments and calls.
// A scripted call of one name may raise instead of answering (FailCall), to stop the caller midway.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_CDSrec.h"

namespace qv::test {

// One call to a double. Args holds the plain arguments in the order of the signature (texts,
// numbers, Booleans, dates as date Variants, enumerations as their numbers); Recs the record sets
// passed, in order; List a string-list argument; Change a change view.
struct FakeEngineCall {
    std::string Name;
    std::vector<Variant> Args;
    // Addresses only, nothing is copied. A test can check which record set was passed, but may
    // read through the pointer only while that record set still lives.
    std::vector<const TADOrec*> Recs;
    std::vector<std::string> List;
    // Also just an address, good for reading only during the call itself. What a test needs
    // afterwards is copied into Args.
    const TXDSrec* Change = nullptr;
};

// One scripted answer of FakeCostCalcs::CalcTaxBasis.
struct FakeCostStep {
    // Held by value and copied again into the calculator's list, so whatever the caller does to
    // its lots leaves the test's own ones alone.
    std::vector<TOpenLot> Lots;
    TDateTime LotDate = 0;
    Currency NetOpenCost;
    Currency NetLocCost;
};

// The mutex covers the value maps, the cost steps and the two logs. The public fields are read by
// the doubles without it, which is why they have to be set before the doubles run. They are read
// at each call, except FAQtyDecimal and FAFirstPVLdate, which a fund calculator copies once when
// it is made.
class FakeEngineScript {
public:
    // ---- answers (set before the doubles are used)
    // A scripted value wins over the database for that account (or symbol) and column.
    void SetADTValue(std::string_view AcctNum, std::string_view Column, Variant Value) {
        std::lock_guard lock(mu);
        // The column name is turned into its field id here, because the doubles are asked by id.
        // Setting the same account and column again replaces the earlier value.
        adt[Key(AcctNum, FieldIdByName(3, Column))] = std::move(Value);
    }
    void SetSLFValue(std::string_view Symbol, std::string_view Column, Variant Value) {
        std::lock_guard lock(mu);
        // Same scheme as for accounts, with the ids of table 19 and a map of its own.
        slf[Key(Symbol, FieldIdByName(19, Column))] = std::move(Value);
    }
    void AddCostStep(FakeCostStep step) {
        // Steps are used up in the order they were added, by all cost calculators of the scope
        // together and not per calculator.
        std::lock_guard lock(mu);
        costSteps.push_back(std::move(step));
    }
    double AverageCostPerShare = 0;  // GetAverageCostPerShare, with its two amounts
    double AmortAmt = 0;
    double AmortPerShare = 0;
    bool UpdateDBResult = true;  // UpdateDBforComputedPTRchanges
    // A call of this name raises qv::Exception when it is the FailAtCall-th of its name (0: never);
    // it is recorded first.
    std::string FailCall;
    int FailAtCall = 0;
    // FakeFAcalcs answers
    Currency FAPTRAmount;
    double FATransShrs = 0;
    double FADeltaInvested = 0;
    double FAToDateInvShrs = 0;
    // Answers of the other fund operations, asked with the calculator's portfolio id; unset
    // functions answer 0 (and no NAV shares, no missing price).
    std::function<double(const std::string& PortfolioId, TDateTime Date, const std::string& FAaccount,
                         const std::string& FundClass)>
        FAEndOfDayShrs;
    // The function may write its two reference outputs. The double sets both to 0 before the call,
    // so a function that leaves them alone reports no shares and no missing price.
    std::function<double(const std::string& PortfolioId, TDateTime Date, TacNum Tac, double& NAVShares,
                         std::uint8_t& PerturbedOrMissingPrice)>
        FANAVprice;
    // Looked up by exact text, case and blanks included, unlike the scripted account and security
    // values, whose keys are trimmed and upper-cased.
    std::map<std::string, std::string> FALinkedAccts;  // participant -> linked client account
    std::map<std::string, std::string> FAFundSymbols;  // fund class -> fund symbol
    std::vector<std::string> FAParticipants;           // GetAllPFAcctsList
    bool FAUpdatePFSThrows = false;                    // UpdatePFSrecsForPVLrec raises
    // InsertAssignedIncomePPOrecs appends what this adds (nothing when unset) and answers its count
    std::function<std::uint8_t(TADOrec&, TDateTime)> FAAssignedIncome;
    std::uint8_t FAQtyDecimal = 3;                     // each new calculator's QtyDecimal
    TDateTime FAFirstPVLdate = 0;                      // and FirstPVLdate

    // ---- what happened
    std::vector<FakeEngineCall> Calls() const {
        std::lock_guard lock(mu);
        return calls;
    }
    std::vector<FakeEngineCall> Named(std::string_view name) const {
        std::vector<FakeEngineCall> out;
        // Calls locks and returns a copy, so moving entries out of it leaves the log intact.
        // Taking the lock here as well would hang, since the mutex is not recursive.
        for (FakeEngineCall& c : Calls())
            if (c.Name == name) out.push_back(std::move(c));
        return out;
    }
    // Counts calls that raised through FailCall too, as they are logged like the others.
    int Count(std::string_view name) const { return static_cast<int>(Named(name).size()); }
    // The portfolio ids of the fund calculators freed so far, in order.
    std::vector<std::string> FreedFAcalcs() const {
        std::lock_guard lock(mu);
        return freedFA;
    }

    // ---- used by the doubles
    void Record(FakeEngineCall call) {
        // Carries the name out of the locked block, so the exception is raised once the mutex is
        // free again.
        std::string failed;
        {
            std::lock_guard lock(mu);
            const auto earlier = [&](const FakeEngineCall& c) { return c.Name == FailCall; };
            // Counts the calls of that name already logged, before this one is added. With
            // FailAtCall 3 the first two pass (0 and 1 found), the third finds 2 and raises, and
            // the fourth finds 3 and passes again.
            if (FailAtCall > 0 && call.Name == FailCall &&
                std::count_if(calls.begin(), calls.end(), earlier) == FailAtCall - 1)
                failed = FailCall;
            calls.push_back(std::move(call));
        }
        if (!failed.empty()) throw Exception("The scripted engine call " + failed + " failed.");
    }
    // The flag picks the account map or the security map. A value scripted as a null Variant still
    // counts as found; only a missing key gives false, and out is then left as it was.
    bool Scripted(bool account, std::string_view key, int fldId, Variant& out) const {
        std::lock_guard lock(mu);
        const auto& values = account ? adt : slf;
        const auto it = values.find(Key(key, fldId));
        if (it == values.end()) return false;
        out = it->second;
        return true;
    }
    FakeCostStep NextCostStep() {
        std::lock_guard lock(mu);
        // The empty step has no lots, a lot date of 0 and default costs, so running out of steps
        // is not an error.
        if (costSteps.empty()) return {};
        FakeCostStep step = std::move(costSteps.front());
        costSteps.pop_front();
        return step;
    }
    void FreedFAcalcsFor(std::string id) {
        std::lock_guard lock(mu);
        freedFA.push_back(std::move(id));
    }

private:
    // Makes the lookup blind to case and outer blanks: " ab1 " with field 7 becomes "AB1|7". The
    // setters and Scripted must both build their keys here, or scripted values would not be found.
    static std::string Key(std::string_view text, int fldId) {
        return UpperCase(Trim(text)) + "|" + std::to_string(fldId);
    }

    mutable std::mutex mu;
    // Two maps, so an account and a symbol with the same text and field id cannot answer for each
    // other.
    std::map<std::string, Variant> adt, slf;
    std::deque<FakeCostStep> costSteps;
    std::vector<FakeEngineCall> calls;
    std::vector<std::string> freedFA;
};

// Gives dates in the log one form; a test builds its expected argument the same way.
inline Variant FakeDate(TDateTime d) { return Variant::FromDate(d); }

// A fund calculator that belongs to the FakePFXcalcs that made it. Most operations log their
// arguments followed by the portfolio id and then answer from the script's FA fields, or with
// zeros and empty values where the script has no field for them.
class FakeFAcalcs final : public TFAcalcs {
public:
    FakeFAcalcs(FakeEngineScript& script, std::string portfolioId) : script_(script), id_(std::move(portfolioId)) {
        // Copied at creation, so changing the script afterwards only reaches calculators made
        // later.
        QtyDecimal = script_.FAQtyDecimal;
        FirstPVLdate = script_.FAFirstPVLdate;
    }
    // Logs the id held at this moment, which is the newer one if SetPortfolioId was called in
    // between. The script must still exist here.
    ~FakeFAcalcs() override { script_.FreedFAcalcsFor(id_); }
    // Leaves no entry in the log; the new id shows only as the last argument of later calls.
    void SetPortfolioId(std::string_view PortfolioId) override { id_ = std::string(PortfolioId); }
    std::string GetPortfolioId() const override { return id_; }
    Currency RecalcPTRAmtforFATrans(TDateTime Date, std::string_view Symbol) override {
        Rec("RecalcPTRAmtforFATrans", {FakeDate(Date), Text(Symbol)});
        return script_.FAPTRAmount;
    }
    double GetTransShrs(std::string_view FAaccount, std::string_view FundClass, TDateTime FromDate, TDateTime ToDate,
                        Currency& DeltaInvested, double& ToDateInvShrs) override {
        Rec("GetTransShrs", {Text(FAaccount), Text(FundClass), FakeDate(FromDate), FakeDate(ToDate)});
        // The script holds this amount as a plain double, and it becomes currency only here.
        DeltaInvested = Currency::FromDouble(script_.FADeltaInvested);
        ToDateInvShrs = script_.FAToDateInvShrs;
        return script_.FATransShrs;
    }
    std::string GetFundSymbol(std::string_view FundClass) override {
        Rec("GetFundSymbol", {Text(FundClass)});
        const auto it = script_.FAFundSymbols.find(std::string(FundClass));
        // A class without a scripted symbol gives an empty text, not an exception.
        return it == script_.FAFundSymbols.end() ? std::string() : it->second;
    }
    std::unique_ptr<StringList> GetAllPFAcctsList() override {
        Rec("GetAllPFAcctsList", {});
        // A new list for each call, owned by the caller, who may change it without touching the
        // script.
        auto list = std::make_unique<StringList>();
        for (const std::string& a : script_.FAParticipants) list->Add(a);
        return list;
    }
    double GetEndOfDayShrs(TDateTime Date, std::string_view FAaccount, std::string_view FundClass,
                           double& InvestedShrs) override {
        Rec("GetEndOfDayShrs", {FakeDate(Date), Text(FAaccount), Text(FundClass)});
        // This output stays 0 even with a scripted function, which can only supply the returned
        // share count.
        InvestedShrs = 0;
        const auto answer = script_.FAEndOfDayShrs;
        return answer ? answer(id_, Date, std::string(FAaccount), std::string(FundClass)) : 0.0;
    }
    double GetNAVprice(TDateTime Date, double& NAVShares, std::uint8_t& MissingPrice, TacNum Tac) override {
        Rec("GetNAVprice", {FakeDate(Date), Variant(static_cast<int>(Tac))});
        // Both outputs are set before the function runs, as it may or may not write them.
        NAVShares = 0;
        MissingPrice = 0;
        const auto answer = script_.FANAVprice;
        return answer ? answer(id_, Date, Tac, NAVShares, MissingPrice) : 0.0;
    }
    std::string GetLinkedAcctNum(std::string_view FAaccount, TDateTime Date) override {
        Rec("GetLinkedAcctNum", {Text(FAaccount), FakeDate(Date)});
        const auto it = script_.FALinkedAccts.find(std::string(FAaccount));
        return it == script_.FALinkedAccts.end() ? std::string() : it->second;
    }
    void UpdateClientPTRrecs(TXDSrec& Change) override {
        // The change view lives only for the call: its record type and kind are kept as Args.
        Rec("UpdateClientPTRrecs", {Variant(static_cast<int>(Change.Rectype)),
                                    Variant(static_cast<int>(Change.UpdateKind))});
    }
    void UpdatePFrecsForPFTDateAndTac(std::string_view PortfolioId, TDateTime Date, TacNum Tac) override {
        Rec("UpdatePFrecsForPFTDateAndTac", {Text(PortfolioId), FakeDate(Date), Variant(static_cast<int>(Tac))});
    }
    void UpdateFundAcctgParticips(std::string_view PortfolioId) override {
        Rec("UpdateFundAcctgParticips", {Text(PortfolioId)});
    }
    void UpdatePFSrecsForPVLrec(TADOrec& PVLrec) override {
        // Recorded directly because Rec has no place for a record set. Two switches can make this
        // call raise, FailCall inside Record and FAUpdatePFSThrows below, and the call is in the
        // log either way.
        script_.Record(FakeEngineCall{"UpdatePFSrecsForPVLrec", {Text(id_)}, {&PVLrec}, {}, nullptr});
        if (script_.FAUpdatePFSThrows) throw Exception("The participants' share rows could not be updated.");
    }
    void UpdateTrustFundPandI(TDateTime Date, TDateTime PriorDate) override {
        Rec("UpdateTrustFundPandI", {FakeDate(Date), FakeDate(PriorDate)});
    }
    std::uint8_t InsertAssignedIncomePPOrecs(TADOrec& CurPPOrecs, TDateTime PPOdate) override {
        script_.Record(
            FakeEngineCall{"InsertAssignedIncomePPOrecs", {FakeDate(PPOdate), Text(id_)}, {&CurPPOrecs}, {}, nullptr});
        // The function adds rows to the caller's record set itself. Its return value is passed on
        // unchecked, so it should match the number of rows it added.
        return script_.FAAssignedIncome ? script_.FAAssignedIncome(CurPPOrecs, PPOdate) : 0;
    }

    // The operations below only record their call and answer 0.
    double GetCumFAshares(TDateTime Date, std::string_view FAaccount, std::string_view FundClass) override {
        // Goes through GetEndOfDayShrs, so it is logged under that name and answered by
        // FAEndOfDayShrs. A test that counts end-of-day calls counts these as well.
        double invested = 0;
        return GetEndOfDayShrs(Date, FAaccount, FundClass, invested);
    }
    double GetPercentOfFund(std::string_view FAacct, TDateTime Date, TADOrec*, double& FundShrs,
                            double& AcctShrs) override {
        Rec("GetPercentOfFund", {Text(FAacct), FakeDate(Date)});
        FundShrs = AcctShrs = 0;
        return 0;
    }
    Currency GetAcctValueForDate(std::string_view FAacct, TDateTime Date, Currency& FundValue, double& FundShrs,
                                 double& PctOfFund, double& AcctShrs, double&, Currency& DateAcctNetAddns,
                                 TADOrec*) override {
        Rec("GetAcctValueForDate", {Text(FAacct), FakeDate(Date)});
        FundValue = DateAcctNetAddns = Currency();
        FundShrs = PctOfFund = AcctShrs = 0;
        return Currency();
    }
    double CalcAveragePct(std::string_view FAacct, std::string_view FundClass, TDateTime StartDate,
                          TDateTime EndDate, double& AvgShrs, double& AvgValue) override {
        Rec("CalcAveragePct", {Text(FAacct), Text(FundClass), FakeDate(StartDate), FakeDate(EndDate)});
        AvgShrs = AvgValue = 0;
        return 0;
    }
    double GetDilutionFactor(std::string_view PortfolioId, TDateTime EndDate, TacNum ObjTAC) override {
        Rec("GetDilutionFactor", {Text(PortfolioId), FakeDate(EndDate), Variant(static_cast<int>(ObjTAC))});
        return 0;
    }
    std::unique_ptr<StringList> GetActiveAcctsList(TDateTime StartDate, TDateTime AsOfDate) override {
        Rec("GetActiveAcctsList", {FakeDate(StartDate), FakeDate(AsOfDate)});
        auto list = std::make_unique<StringList>();
        // The same participants as in GetAllPFAcctsList, whatever the dates are; the dates only go
        // into the log.
        for (const std::string& a : script_.FAParticipants) list->Add(a);
        return list;
    }
    void UpdatePfrecsForPFTChg(TXDSrec& Change, TDateTime PFTdate, TUpdateKind UpdateKind) override {
        Rec("UpdatePfrecsForPFTChg", {Variant(static_cast<int>(Change.Rectype)), FakeDate(PFTdate),
                                      Variant(static_cast<int>(UpdateKind))});
    }
    void UpdatePFforPFTrecsAfterDate(TDateTime AfterDate) override {
        Rec("UpdatePFforPFTrecsAfterDate", {FakeDate(AfterDate)});
    }
    void UpdatePFrecsForImportedPFTrecs() override { Rec("UpdatePFrecsForImportedPFTrecs", {}); }
    void UpdateFundPTRrecs(TXDSrec& Change) override {
        Rec("UpdateFundPTRrecs", {Variant(static_cast<int>(Change.UpdateKind))});
    }
    void PerturbPFforPFTDeletes(const std::vector<std::int64_t>& SeqNums) override {
        // Keeps how many numbers were passed, not which: a list of three is logged as 3.
        Rec("PerturbPFforPFTDeletes", {Variant(static_cast<int>(SeqNums.size()))});
    }
    void UpdateFrozenPfRecsForFundAcctg(std::string_view PortfolioId, TDateTime FreezeDate) override {
        Rec("UpdateFrozenPfRecsForFundAcctg", {Text(PortfolioId), FakeDate(FreezeDate)});
    }
    void CalcMFErecForMgmtFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime& AcctFromDate,
                              TDateTime& AcctToDate, double, bool, bool, double, TCDSrec&) override {
        // The two dates are references the caller could expect to change. They are logged as they
        // came in and left so, and the fee record is not written.
        Rec("CalcMFErecForMgmtFee", {Text(FAacctNum), Variant(static_cast<int>(PFTTac)), FakeDate(AcctFromDate),
                                     FakeDate(AcctToDate)});
    }
    void CalcPCNrecForIncentFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime FromDate, TDateTime ToDate, bool,
                                bool, double, TCDSrec&, double& NetConcessPct) override {
        Rec("CalcPCNrecForIncentFee", {Text(FAacctNum), Variant(static_cast<int>(PFTTac)), FakeDate(FromDate),
                                       FakeDate(ToDate)});
        NetConcessPct = 0;
    }
    Currency GetAcctProfitBetwDates(std::string_view FAacctNum, TDateTime& StartDate, TDateTime EndDate,
                                    TDateTime& PriorIncentDate, bool, Currency& BegValue, Currency& EndValue,
                                    Currency& CumInvested) override {
        Rec("GetAcctProfitBetwDates", {Text(FAacctNum), FakeDate(StartDate), FakeDate(EndDate)});
        // The start date is handed back as the prior date, so the caller gets a usable date along
        // with the zero amounts.
        PriorIncentDate = StartDate;
        BegValue = EndValue = CumInvested = Currency();
        return Currency();
    }
    void GenerateFAdistributions(TGenerateTransactions& Gen) override {
        // Of the whole request only these two fields are logged.
        Rec("GenerateFAdistributions", {Text(Gen.TAC), FakeDate(Gen.TransactionDate)});
    }
    void MarkNAVmismatchedPFTrecs(TDateTime StartDate) override {
        Rec("MarkNAVmismatchedPFTrecs", {FakeDate(StartDate)});
    }
    void FixupNAVmismatchedPFTrecs(const Variant& FixupParams) override {
        Rec("FixupNAVmismatchedPFTrecs", {FixupParams});
    }

private:
    // Copies the characters, since a string_view may point to text that is gone by the time the
    // test reads the log.
    static Variant Text(std::string_view s) { return Variant(std::string(s)); }
    // Every call names the calculator's portfolio id after its own arguments, so a test can tell
    // which fund's calculator answered.
    void Rec(const char* name, std::vector<Variant> args) {
        // Added last, so the other arguments keep the positions of the signature:
        // GetFundSymbol("A") on portfolio "P" is logged with the arguments "A" and "P".
        args.push_back(Text(id_));
        script_.Record(FakeEngineCall{name, std::move(args), {}, {}, nullptr});
    }

    FakeEngineScript& script_;
    std::string id_;
};

// The double behind a facade. Row lookups are logged and then passed to the base class, single
// values may be overridden by the script, and the recalculation and update passes do nothing but
// log. A test that needs the effect of such a pass has to write the rows itself.
class FakePFXcalcs final : public TStandInPFXcalcs {
public:
    FakePFXcalcs(FakeEngineScript& script, TFsvOps& FsvOps) : TStandInPFXcalcs(FsvOps), script_(script) {}

    void PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                                 bool PerturbCash) override {
        Rec("PerturbNextPPOforSymbol", {Text(AcctNum), Text(Symbol), FakeDate(Date), Variant(PerturbCash)});
    }
    Variant GetADTValue(std::string_view AcctNum, int FldId, const Variant& DefValue) override {
        Rec("GetADTValue", {Text(AcctNum), Variant(FldId), DefValue});
        Variant v;
        // A scripted value ends the lookup: neither the base class nor DefValue plays a part. The
        // call is already logged by then, so the log does not tell which source answered.
        if (script_.Scripted(true, AcctNum, FldId, v)) return v;
        return TStandInPFXcalcs::GetADTValue(AcctNum, FldId, DefValue);
    }
    TADOrec* GetRelevantADTrec(std::string_view AcctNum, bool Refetch, std::string_view AcctNums) override {
        Rec("GetRelevantADTrec", {Text(AcctNum), Variant(Refetch), Text(AcctNums)});
        // The row is the base class's own. Values scripted with SetADTValue are not worked into it
        // and show up only through GetADTValue.
        return TStandInPFXcalcs::GetRelevantADTrec(AcctNum, Refetch, AcctNums);
    }
    void ResetRelevantADTrec(std::string_view AcctNums) override {
        Rec("ResetRelevantADTrec", {Text(AcctNums)});
        TStandInPFXcalcs::ResetRelevantADTrec(AcctNums);
    }
    Variant GetSLFValue(std::string_view Symbol, int FldId, const Variant& DefValue) override {
        Rec("GetSLFValue", {Text(Symbol), Variant(FldId), DefValue});
        Variant v;
        // Same order as for accounts: log, then script, then base class.
        if (script_.Scripted(false, Symbol, FldId, v)) return v;
        return TStandInPFXcalcs::GetSLFValue(Symbol, FldId, DefValue);
    }
    TADOrec* GetRelevantSLFrec(std::string_view Symbol, bool Refetch) override {
        Rec("GetRelevantSLFrec", {Text(Symbol), Variant(Refetch)});
        return TStandInPFXcalcs::GetRelevantSLFrec(Symbol, Refetch);
    }
    void ResetRelevantSLFrec(std::string_view Symbol) override {
        Rec("ResetRelevantSLFrec", {Text(Symbol)});
        TStandInPFXcalcs::ResetRelevantSLFrec(Symbol);
    }
    void ResetRelevSLFrecsForAccts(const StringList& AcctList, TDateTime FromDate, TDateTime ToDate) override {
        // Built by hand because Rec cannot carry a list. The accounts are copied, so later changes
        // to AcctList do not reach the log.
        FakeEngineCall c{"ResetRelevSLFrecsForAccts", {FakeDate(FromDate), FakeDate(ToDate)}, {}, AcctList.ToVector(),
                         nullptr};
        script_.Record(std::move(c));
        TStandInPFXcalcs::ResetRelevSLFrecsForAccts(AcctList, FromDate, ToDate);
    }
    TFAcalcs* GetFAcalcs(std::string_view PortfolioId) override {
        Rec("GetFAcalcs", {Text(PortfolioId)});
        // The held calculator is reused only when the id matches exactly, case included. Its
        // address then stays the same, so anything set on it is kept between requests.
        if (faCalcs_ && faCalcs_->GetPortfolioId() == PortfolioId) return faCalcs_.get();
        // Another portfolio without fund accounting leaves the held calculator in place.
        if (!IsFundPortfolio(PortfolioId)) return nullptr;
        // Frees the old calculator before the new one exists, so its end is logged first and
        // pointers to it become invalid. Asking for F1, F2 and F1 again makes three calculators
        // and logs F1 and F2 as freed.
        faCalcs_.reset();
        faCalcs_ = std::make_unique<FakeFAcalcs>(script_, std::string(PortfolioId));
        // Sent only when a calculator was made, so a test can count these messages to see how
        // often the portfolio changed.
        FsvOps_.Progress("SetPortfolioId for " + std::string(PortfolioId));
        return faCalcs_.get();
    }
    void RecalcPVLrecsForAcctFromDate(std::string_view AcctNum, TDateTime FrmDate, bool ForceRecalc,
                                      TDnloadType DnloadType, bool StalePricesOk, bool ShowProgressPct) override {
        Rec("RecalcPVLrecsForAcctFromDate", {Text(AcctNum), FakeDate(FrmDate), Variant(ForceRecalc), Num(DnloadType),
                                             Variant(StalePricesOk), Variant(ShowProgressPct)});
    }
    // The batch passes: the accounts (and the dates or changes) as List, the rest as Args.
    void AddOrRecalcPVLrecsForDates(const StringList& AcctnumList, StringList& DateList, bool ForceRecalc,
                                    TDnloadType DnloadType, bool StalePricesOk, bool XferFromBlotter, bool RemoveDups,
                                    TRecomputeTaxes RecomputeTaxes, bool Reconcile, std::uint8_t BondAmortSpec,
                                    TMultiValDates MultiValDates, bool CheckForDupTrns) override {
        std::vector<std::string> list = AcctnumList.ToVector();
        // Marks where the accounts end and the dates begin: accounts A and B with date D are
        // logged as A, B, |, D. With no dates the mark is the last entry.
        list.push_back("|");
        for (const std::string& d : DateList.ToVector()) list.push_back(d);
        script_.Record(FakeEngineCall{"AddOrRecalcPVLrecsForDates",
                                      {Variant(ForceRecalc), Num(DnloadType), Variant(StalePricesOk),
                                       Variant(XferFromBlotter), Variant(RemoveDups), Num(RecomputeTaxes),
                                       Variant(Reconcile), Variant(static_cast<int>(BondAmortSpec)),
                                       Num(MultiValDates), Variant(CheckForDupTrns)},
                                      {}, std::move(list), nullptr});
    }
    void PurgeValuations(const StringList& AcctNumList, TDateTime PriorToDate, TDLPeriodType RetainPrdType) override {
        script_.Record(FakeEngineCall{"PurgeValuations", {FakeDate(PriorToDate), Num(RetainPrdType)}, {},
                                      AcctNumList.ToVector(), nullptr});
    }
    void UpdatePositionsForBatchPosChanges(const StringList& AcctList, TDateTime ABPdate,
                                           const StringList& ChangedValueList) override {
        std::vector<std::string> list = AcctList.ToVector();
        // The same mark as in AddOrRecalcPVLrecsForDates, here between the accounts and the
        // changed values.
        list.push_back("|");
        for (const std::string& c : ChangedValueList.ToVector()) list.push_back(c);
        script_.Record(FakeEngineCall{"UpdatePositionsForBatchPosChanges", {FakeDate(ABPdate)}, {}, std::move(list),
                                      nullptr});
    }
    void UpdatePFforPerturbedPTRrecs(std::string_view AcctNum, bool UpdatePertPPOrecs, TDnloadType DnloadType,
                                     bool CalcTaxes, std::int64_t DeletedSeqNum) override {
        Rec("UpdatePFforPerturbedPTRrecs", {Text(AcctNum), Variant(UpdatePertPPOrecs), Num(DnloadType),
                                            Variant(CalcTaxes), Variant(static_cast<long long>(DeletedSeqNum))});
    }
    void UpdateforPerturbedPPORecs(std::string_view AcctNum, TDnloadType DnloadType) override {
        Rec("UpdateforPerturbedPPORecs", {Text(AcctNum), Num(DnloadType)});
    }
    void UpdatePFforPerturbedPVLrecs(std::string_view AcctNum) override {
        Rec("UpdatePFforPerturbedPVLrecs", {Text(AcctNum)});
    }
    void UpdatePVLrecForRepricedPPOrecs(std::string_view AcctNum, TDateTime Date,
                                        bool UpdateSPHrecsforManualPrices) override {
        Rec("UpdatePVLrecForRepricedPPOrecs", {Text(AcctNum), FakeDate(Date), Variant(UpdateSPHrecsforManualPrices)});
    }
    void PerturbDownstreamPFrecs(TXDSrec& Change) override {
        // The change view lives only for the call: its record type, kind and the changed row's symbol
        // and date are kept as Args.
        const std::string prefix(RecTypeFieldPrefix(Change.Rectype));
        // Builds the column name from the record type's prefix. A type that has no such column
        // gives an empty Variant, so the symbol and the date always keep the third and fourth
        // place in Args.
        const auto value = [&](const char* column) {
            const int id = FieldIdByName(Change.Rectype, prefix + column);
            return id > 0 ? Change.TFldValue(id) : Variant();
        };
        // The address of the change is logged too, but it serves only for comparison once the call
        // has returned.
        script_.Record(FakeEngineCall{"PerturbDownstreamPFrecs",
                                      {Variant(static_cast<int>(Change.Rectype)), Num(Change.UpdateKind),
                                       value("Symbol"), value("Date")},
                                      {}, {}, &Change});
    }
    bool UpdateDBforComputedPTRchanges(TADOrec* OldRec, TADOrec* NewRec, TUpdateKind UpdateKind,
                                       bool RecalcPositions) override {
        // The old record comes first and the new one second, so a test can tell them apart by
        // position.
        script_.Record(FakeEngineCall{"UpdateDBforComputedPTRchanges", {Num(UpdateKind), Variant(RecalcPositions)},
                                      {OldRec, NewRec}, {}, nullptr});
        // One setting answers every call. To make a single call go wrong, use FailCall, which
        // raises inside Record above.
        return script_.UpdateDBResult;
    }
    bool UpdateDBforComputedPFTchanges(TADOrec* OldRec, TADOrec* NewRec, TUpdateKind UpdateKind) override {
        script_.Record(FakeEngineCall{"UpdateDBforComputedPFTchanges", {Num(UpdateKind)}, {OldRec, NewRec}, {},
                                      nullptr});
        // A fixed answer that does not follow UpdateDBResult.
        return false;
    }
    void FixupPriceFactors(std::string_view AcctNum) override { Rec("FixupPriceFactors", {Text(AcctNum)}); }
    void InsertSweepTransactions(std::string_view AcctNum, std::string_view AcctId, std::string_view SweepMMF,
                                 TDateTime FromDate, TDateTime ToDate) override {
        Rec("InsertSweepTransactions", {Text(AcctNum), Text(AcctId), Text(SweepMMF), FakeDate(FromDate),
                                        FakeDate(ToDate)});
    }

    // The held fund calculator (not owned), or nullptr.
    FakeFAcalcs* HeldFAcalcs() const { return faCalcs_.get(); }

private:
    static Variant Text(std::string_view s) { return Variant(std::string(s)); }
    // Takes any enumeration, scoped ones included, which do not turn into a number by themselves.
    template <class E>
    static Variant Num(E e) {
        return Variant(static_cast<int>(e));
    }
    void Rec(const char* name, std::vector<Variant> args) {
        script_.Record(FakeEngineCall{name, std::move(args), {}, {}, nullptr});
    }

    FakeEngineScript& script_;
    // Owned here, so the end of this object frees the calculator, which then logs its id as freed.
    // At most one exists at a time.
    std::unique_ptr<FakeFAcalcs> faCalcs_;
};

// Every calculator made by the scope draws from the same queue of cost steps, so the order in
// which the code under test calls CalcTaxBasis decides which calculator gets which step.
class FakeCostCalcs final : public TCostCalcs {
public:
    FakeCostCalcs(FakeEngineScript& script, std::uint8_t rtype, bool isRptCostBasis) : Rtype(rtype), script_(script) {
        // A member of the base class, so it is set in the body and not in the initializer list.
        IsRptCostBasis = isRptCostBasis;
        script_.Record(FakeEngineCall{"TCostCalcs.Create", {Variant(static_cast<int>(rtype)), Variant(isRptCostBasis)},
                                      {}, {}, nullptr});
    }
    TDateTime CalcTaxBasis(std::int64_t CloseSeqNum, Currency& NetOpenCost, Currency& NetLocCost,
                           TADOrec* PPOcloseRec, std::uint8_t Rectype, bool ForTaxLots) override {
        // Logged before a step is taken. If the script makes this call raise, the step stays in
        // the queue for the next call and the current lot list is left as it was.
        script_.Record(FakeEngineCall{"CalcTaxBasis",
                                      {Variant(static_cast<long long>(CloseSeqNum)), Variant(static_cast<int>(Rectype)),
                                       Variant(ForTaxLots), Variant(IsRptCostBasis), Variant(AllowWashRec)},
                                      {PPOcloseRec}, {}, nullptr});
        FakeCostStep step = script_.NextCostStep();
        // A new list each time, so lots of an earlier call do not mix with these. A step without
        // lots gives an empty list, not a null one.
        OpLotList = std::make_unique<TOpenLots>();
        for (const TOpenLot& lot : step.Lots) OpLotList->push_back(std::make_unique<TOpenLot>(lot));
        NetOpenCost = step.NetOpenCost;
        NetLocCost = step.NetLocCost;
        return step.LotDate;
    }
    double GetAverageCostPerShare(const TOpenLots& Lots, double& AmortAmt, double& AmortPerShare) override {
        // Only the number of lots is logged; the answer does not depend on them.
        script_.Record(FakeEngineCall{"GetAverageCostPerShare", {Variant(static_cast<int>(Lots.size()))}, {}, {},
                                      nullptr});
        AmortAmt = script_.AmortAmt;
        AmortPerShare = script_.AmortPerShare;
        return script_.AverageCostPerShare;
    }

    // The type given at construction. The Rectype passed to CalcTaxBasis is logged separately and
    // does not change this one.
    std::uint8_t Rtype;

private:
    FakeEngineScript& script_;
};

// Has no scripted answers: both operations only leave their arguments in the log. Rows a test
// expects from them must come from the test.
class FakePTLcalcs final : public TPTLcalcs {
public:
    FakePTLcalcs(FakeEngineScript& script, TPTLcalcsArgs args) : TPTLcalcs(std::move(args)), script_(script) {
        // Reads the base's Args, since the constructor's own parameter has been moved from by now.
        // The data set and the connection are logged only as present or not, so the log holds no
        // pointer to them.
        script_.Record(FakeEngineCall{"TPTLcalcs.Create",
                                      {Variant(static_cast<int>(Args.RecType)),
                                       Variant(static_cast<long long>(Args.CloseSeqNum)), Variant(Args.Command),
                                       Variant(Args.UserId), Variant(Args.LotDataSet != nullptr),
                                       Variant(Args.DBConnection != nullptr)},
                                      {}, {}, nullptr});
    }
    void BuildPTLrecs(TRollupType RollupType) override {
        script_.Record(FakeEngineCall{"BuildPTLrecs", {Variant(static_cast<int>(RollupType))}, {}, {}, nullptr});
    }
    void AutoLotAssign(std::int32_t AssignmentType, TRollupType RollupType) override {
        script_.Record(FakeEngineCall{
            "AutoLotAssign", {Variant(AssignmentType), Variant(static_cast<int>(RollupType))}, {}, {}, nullptr});
    }

private:
    FakeEngineScript& script_;
};

// Installs the doubles as the engine's factory while it lives (the work-record store stays real),
// then puts the former factory back. Facades bound before it keep their engine objects.
class FakeEngineScope {
public:
    // Keeps the former factory before installing the new one. The lambdas capture this and hand
    // out references to Script, so a facade must not ask for engine objects after the scope has
    // ended.
    FakeEngineScope() : saved_(GetFinEngineFactory()) {
        TFinEngineFactory f;
        f.MakePFXcalcs = [this](TFsvOps& ops) -> std::unique_ptr<TPFXcalcs> {
            return std::make_unique<FakePFXcalcs>(Script, ops);
        };
        f.MakeCostCalcs = [this](TFsvOps&, std::uint8_t rtype, bool rpt) -> std::unique_ptr<TCostCalcs> {
            return std::make_unique<FakeCostCalcs>(Script, rtype, rpt);
        };
        f.MakePTLcalcs = [this](TPTLcalcsArgs args) -> std::unique_ptr<TPTLcalcs> {
            return std::make_unique<FakePTLcalcs>(Script, std::move(args));
        };
        SetFinEngineFactory(std::move(f));
    }
    // Puts back what was there when this scope began, so nested scopes must end in reverse order.
    ~FakeEngineScope() { SetFinEngineFactory(std::move(saved_)); }
    // A copy would restore the factory a second time, and the installed lambdas would still point
    // to the first scope.
    FakeEngineScope(const FakeEngineScope&) = delete;
    FakeEngineScope& operator=(const FakeEngineScope&) = delete;

    // The facade's engine object as the double it is; raises when it was made by another factory.
    static FakePFXcalcs& Of(TFsvOps& ops) {
        // The cast gives null both for an engine object of another class and for no object at all,
        // so either case raises instead of handing out a bad reference.
        auto* fake = dynamic_cast<FakePFXcalcs*>(ops.PFXcalcs());
        if (!fake) throw Exception("The facade's valuation object is not a FakePFXcalcs.");
        return *fake;
    }

    // Public, so tests fill it and read it directly. It is one script for all facades bound under
    // this scope, so their calls share a single log.
    FakeEngineScript Script;

private:
    TFinEngineFactory saved_;
};

}  // namespace qv::test
