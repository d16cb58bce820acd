/*
 * Connects the record-set classes to the facade at start-up. InstallRecordClasses fills a table
 * indexed by TRecClass with instantiations of Make, hands it over through SetRecClassMakers, and
 * then installs a RecordClassOps through SetRecordOps. The maker fixes the dynamic type a record
 * set is born with. The operations later receive such sets as plain TADOrec references, recover
 * that type with a checked cast and forward the call. A set made as the base class is therefore
 * refused with an Exception, even when its rows come from the right table.
 */
#include "records/RecordsStart.h"

#include <memory>
#include <string>
#include <string_view>

#include "finops/RecClassIntf.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_ARCrec.h"
#include "records/fsv_ATBrec.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_CDTADTrec.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_ReconRecs.h"
#include "records/fsv_SLCrec.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SPHrec.h"
#include "records/fsv_SecSideRecs.h"

namespace qv {

namespace {

// Each instantiation has the same signature whatever T is, so makers of unrelated classes fit in
// one table. The result is owned by the caller and typed as the base class; T survives only as the
// dynamic type.
template <class T>
std::unique_ptr<TADOrec> Make(const TRecMakeArgs& a) {
    // The std::string built from SelectFldNames is a temporary that lives until Create returns.
    return TADOrec::Create<T>(a.FsvOps, a.RecType, a.WhereFldValList, std::string(a.SelectFldNames), a.GetDistinct);
}

// Declares no data members, so a single instance can serve calls for different record sets. The
// overrides differ only in the class they demand and the arguments they pass on.
class RecordClassOps final : public TRecordOps {
public:
    // The parameter name tells which class is expected, but its type admits any record set, so the
    // cast in As is the only check.
    void FillReconPrice(TADOrec& ARCrec, TFillReconKind FillKind) override {
        As<TARCrec>(ARCrec, "FillReconPrice", "a reconciliation record set (TARCrec)").FillReconPrice(FillKind);
    }
    Currency ForeignCashAmt(TADOrec& PTRrec, std::string_view FornCashSymbol, bool FornCashAcctgActive) override {
        return As<TPTRrec>(PTRrec, "ForeignCashAmt", "a transaction record set (TPTRrec)")
            .ForeignCashAmt(FornCashSymbol, FornCashAcctgActive);
    }
    double SecIdRecAccruedDivPerUnit(TADOrec& SLFrec, TDateTime ObjDate, TDateTime& ExDate) override {
        return Slf(SLFrec, "SecIdRecAccruedDivPerUnit").SecIdRecAccruedDivPerUnit(ObjDate, ExDate);
    }
    void SumPVLrecFromPPOrecs(TADOrec& PVLrec, TADOrec* PPOrecs, std::string_view CallingFcnName,
                              bool UpdateSPHforManualPrices) override {
        // A null PPOrecs is allowed and reaches the valuation set as null. A non-null one must be
        // a TPPOrec.
        TPPOrec* ppo = PPOrecs ? &Ppo(*PPOrecs, "SumPVLrecFromPPOrecs") : nullptr;
        // Both casts are done before the forwarded call starts, so a set of the wrong class throws
        // before any summing begins.
        Pvl(PVLrec, "SumPVLrecFromPPOrecs").SumPVLrecFromPPOrecs(ppo, CallingFcnName, UpdateSPHforManualPrices);
    }
    void DeleteWithDependents(TADOrec& PVLrec) override {
        Pvl(PVLrec, "DeleteWithDependents").DeleteWithDependents();
    }
    void RecalcPPOFldvalues(TADOrec& PPOrec) override {
        Ppo(PPOrec, "RecalcPPOFldvalues").RecalcPPOFldvalues();
    }
    void InitializeNotNullFlds(TADOrec& PPOrec, std::string_view AcctNum, TDateTime ValDate, std::string_view Symbol,
                               std::uint8_t Postype) override {
        Ppo(PPOrec, "InitializeNotNullFlds").InitializeNotNullFlds(AcctNum, ValDate, Symbol, Postype);
    }
    void InitSLFbasedstuff(TADOrec& PPOrec) override { Ppo(PPOrec, "InitSLFbasedstuff").InitSLFbasedstuff(); }
    void ComputeValues(TADOrec& PPOrec, bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType,
                       bool PriceFromARCrecs) override {
        Ppo(PPOrec, "ComputeValues").ComputeValues(OverridePrices, StalePriceOk, DnloadType, PriceFromARCrecs);
    }
    double GetPHprdROI(TADOrec& SLCrec, TDateTime StartDate, TDateTime EndDate, const TCFlist* CFlist,
                       const TCFlist* ABIdxCFList, TROIcalc& ROIc, double& AnnualROI, bool AIMRize, bool Under1Yrize,
                       bool DoStats) override {
        return As<TSLCrec>(SLCrec, "GetPHprdROI", "a computed security record set (TSLCrec)")
            .GetPHprdROI(StartDate, EndDate, CFlist, ABIdxCFList, ROIc, AnnualROI, AIMRize, Under1Yrize, DoStats);
    }

    void CalcSLCForDate(TADOrec& SLCrec, TDateTime EDate, double EPrice, bool DoROIcalcs, bool DoStats) override {
        // The method of TSLCrec takes one argument more than this interface offers. Calls made
        // through here pass it as empty braces, so a caller who needs another value must use the
        // class directly.
        As<TSLCrec>(SLCrec, "CalcSLCForDate", "a computed security record set (TSLCrec)")
            .CalcSLCForDate(EDate, EPrice, DoROIcalcs, DoStats, {});
    }

    // From here on the parameter TacSet hides the type of the same name, so the body cannot name
    // that type unqualified.
    void Set12MonSDHstats(TADOrec& SLFrec, TDateTime EndDate, const TacSet& TacSet, double& TTMPmtRatePerYr,
                          double& FCPmtRatePerYr, std::uint16_t& PmtFreq, TDateTime& PriorExDate,
                          TDateTime& NextPmtDate, bool IsForecast) override {
        Slf(SLFrec, "Set12MonSDHstats")
            .Set12MonSDHstats(EndDate, TacSet, TTMPmtRatePerYr, FCPmtRatePerYr, PmtFreq, PriorExDate, NextPmtDate,
                              IsForecast);
    }
    double GetLastPmtPerShr(TADOrec& SLFrec) override { return Slf(SLFrec, "GetLastPmtPerShr").GetLastPmtPerShr(); }
    double GetTTMDivIntRate(TADOrec& SLFrec) override { return Slf(SLFrec, "GetTTMDivIntRate").GetTTMDivIntRate(); }
    std::int32_t GetDivIntFreq(TADOrec& SLFrec) override { return Slf(SLFrec, "GetDivIntFreq").GetDivIntFreq(); }
    int GetApplicExPayDates(TADOrec& SLFrec, TDateTime PrdEndDate, TDateTime& ApplicExDate, TDateTime& ApplicPayDate,
                            std::uint16_t& Freq) override {
        return Slf(SLFrec, "GetApplicExPayDates").GetApplicExPayDates(PrdEndDate, ApplicExDate, ApplicPayDate, Freq);
    }
    double GetApplicPmtRateForDate(TADOrec& SLFrec, TDateTime ObjDate, const TacSet& TACset, TDateTime& ApplicExDate,
                                   TDateTime& ApplicPmtDate, std::uint16_t& Frequency, double& PriorPmtPerShare,
                                   double& TTMDivIntRate, double& FCDivIntRate, bool IsForecast) override {
        return Slf(SLFrec, "GetApplicPmtRateForDate")
            .GetApplicPmtRateForDate(ObjDate, TACset, ApplicExDate, ApplicPmtDate, Frequency, PriorPmtPerShare,
                                     TTMDivIntRate, FCDivIntRate, IsForecast);
    }

private:
    // The record set as the class an operation needs; any other is a caller's fault.
    template <class T>
    static T& As(TADOrec& rec, std::string_view op, std::string_view kind) {
        // The pointer form of the cast yields null on a mismatch instead of throwing
        // std::bad_cast, which lets the error name the operation. A class derived from T passes
        // too.
        auto* typed = dynamic_cast<T*>(&rec);
        // For example, DeleteWithDependents on a plain TADOrec reports "DeleteWithDependents needs
        // a valuation record set (TPVLrec)."
        if (!typed) throw Exception(std::string(op) + " needs " + std::string(kind) + ".");
        // The reference is to the caller's own object; nothing is copied and ownership stays where
        // it was.
        return *typed;
    }
    // This and the next two helpers keep the wording of the error in one place for the classes
    // that several operations need.
    static TPPOrec& Ppo(TADOrec& rec, std::string_view op) {
        return As<TPPOrec>(rec, op, "a position record set (TPPOrec)");
    }
    static TSLFrec& Slf(TADOrec& rec, std::string_view op) {
        return As<TSLFrec>(rec, op, "a security record set (TSLFrec)");
    }
    static TPVLrec& Pvl(TADOrec& rec, std::string_view op) {
        return As<TPVLrec>(rec, op, "a valuation record set (TPVLrec)");
    }
};

}  // namespace

// Repeating the call builds the same table again and installs a new operations object.
void InstallRecordClasses() {
    // The braces value-initialise the table, so a class without a line below would have an empty
    // maker rather than an indeterminate one.
    TRecClassMakers m{};
    // The enumerator's value is the index, so the order of the lines below does not matter. A new
    // class needs its own line here, and its enumerator must lie within the table's size.
    auto set = [&m](TRecClass cls, TRecClassMaker maker) { m[static_cast<std::size_t>(cls)] = maker; };
    set(TRecClass::ADOrec, &Make<TADOrec>);
    set(TRecClass::CDTrec, &Make<TCDTrec>);
    set(TRecClass::ADTrec, &Make<TADTrec>);
    set(TRecClass::ATBrec, &Make<TATBrec>);
    set(TRecClass::ARCrec, &Make<TARCrec>);
    set(TRecClass::AALrec, &Make<TAALrec>);
    set(TRecClass::AFRrec, &Make<TAFRrec>);
    set(TRecClass::ANTrec, &Make<TANTrec>);
    set(TRecClass::AIRrec, &Make<TAIRrec>);
    set(TRecClass::ATXrec, &Make<TATXrec>);
    set(TRecClass::PTRrec, &Make<TPTRrec>);
    set(TRecClass::PVLrec, &Make<TPVLrec>);
    set(TRecClass::PPOrec, &Make<TPPOrec>);
    set(TRecClass::PFArec, &Make<TPFArec>);
    set(TRecClass::PFTrec, &Make<TPFTrec>);
    set(TRecClass::PFCrec, &Make<TPFCrec>);
    set(TRecClass::SLFrec, &Make<TSLFrec>);
    set(TRecClass::SLCrec, &Make<TSLCrec>);
    set(TRecClass::SLTrec, &Make<TSLTrec>);
    set(TRecClass::SPHrec, &Make<TSPHrec>);
    set(TRecClass::SDHrec, &Make<TSDHrec>);
    set(TRecClass::SMFrec, &Make<TSMFrec>);
    set(TRecClass::CRGrec, &Make<TCRGrec>);
    set(TRecClass::COLrec, &Make<TCOLrec>);
    set(TRecClass::PFSrec, &Make<TPFSrec>);
    // Comes after the last set call, so a half-filled table is never handed over.
    SetRecClassMakers(m);
    // The class is local to this source, so other code can reach the object only through the
    // TRecordOps interface.
    SetRecordOps(std::make_shared<RecordClassOps>());
}

}  // namespace qv
