// Follow-ups a client program asks for around its own grid edits: before a change is applied, after it
// is written, and on deletes. The client's change itself is never undone here: a follow-up that fails
// raises with the change kept, and a follow-up writing several rows writes them as one unit.
#include "engine/fsv_CalcRecs.h"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/FAcalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_CDTADTrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLXcalcs.h"
#include "records/fsv_SecSideRecs.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_SLFview.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_AFRfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SLTfields.h"
#include "schema/io_ClBk.h"

namespace qv::calcedits_detail {

// One changed row of a client data set, read by field id. A client set may carry only some of the
// type's columns: a column it lacks reads as the default.
class Change {
public:
    Change(TFsvOps& ops, std::uint8_t rectype, MemDataSet& ds, TUpdateKind kind, StringList* newValues = nullptr)
        : ds_(ds), x_(&ops, rectype, nullptr, nullptr, kind, &ds, newValues), rectype_(rectype) {}

    bool Has(int fld) const {
        const std::string_view name = FieldNameById(rectype_, fld);
        return !name.empty() && ds_.FindField(name) != nullptr;
    }
    Variant Value(int fld, TXDSValueType type = vtNewOrOldValue, const Variant& def = Variant::Null()) {
        return Has(fld) ? x_.XFldValue(fld, type, def) : def;
    }
    std::string Text(int fld, TXDSValueType type = vtNewOrOldValue) { return Trim(VarToStr(Value(fld, type))); }
    TDateTime Date(int fld) {
        const Variant v = Value(fld);
        return v.IsEmptyOrNull() ? 0 : v.AsDate();
    }
    // Whether the column's value changes (every column of an inserted or deleted row does).
    bool Changed(int fld) { return Has(fld) && x_.FieldsChanged(ByteSet{fld}); }
    void Set(int fld, const Variant& v) {
        if (Has(fld)) x_.SetFld(fld, v);
    }
    TXDSrec& X() { return x_; }
    TUpdateKind Kind() const { return x_.UpdateKind; }

private:
    MemDataSet& ds_;
    TXDSrec x_;
    std::uint8_t rectype_;
};

// The fee-rate columns that say how a schedule's fee is worked out, shared by all its layers; the
// amounts and rates of each layer stay its own.
constexpr int kFeeMethodFlds[] = {afrf::FeeMethod, afrf::FeeLayering, afrf::UseGroupValues, afrf::IncentFeeMethod};

std::string Account(std::string_view acct) { return dated::Cut(Trim(acct), dated::kAcctNumChars); }

// A caller's sequence number: an integer, optionally in quotes; anything else is no sequence number.
bool SeqNumOf(const Variant& v, std::int64_t& out) {
    if (v.IsEmptyOrNull()) return false;
    std::string text = Trim(VarToStr(v));
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = Trim(text.substr(1, text.size() - 2));
    return !text.empty() && TryStrToInt64(text, out) && out >= 0;
}

// The sequence numbers of a variant array, or of a single value.
std::vector<std::int64_t> SeqNumsOf(const Variant& keys) {
    std::vector<std::int64_t> out;
    std::int64_t seq = 0;
    if (!keys.IsArray()) {
        if (SeqNumOf(keys, seq)) out.push_back(seq);
        return out;
    }
    for (int i = keys.ArrayLowBound(); i <= keys.ArrayHighBound(); ++i)
        if (SeqNumOf(keys.ArrayGet(i), seq)) out.push_back(seq);
    return out;
}

// The sequence numbers as a list for a look-up "in" them.
StringList SeqNumList(const std::vector<std::int64_t>& seqs) {
    StringList list;
    for (const std::int64_t seq : seqs) list.Add(std::to_string(seq));
    return list;
}

// Runs a follow-up of a client's change as one unit: it writes all of its rows or none. Its failure is
// raised with the type and what went wrong; the client's own change is left as it is. A follow-up that
// commits on its own and acts after its commit runs outside any unit of ours (ownUnit).
template <typename Work>
void FollowUp(TFsvOps& ops, std::uint8_t rectype, bool written, Work&& work, bool ownUnit = false) {
    try {
        if (ownUnit) work();
        else ops.Atomically(work);
    } catch (const std::exception& e) {
        const std::string type = std::to_string(rectype);
        const std::string text =
            written ? "The follow-up of a written record of type " + type + " failed: " + e.what() +
                          " The written change is kept; recalculate the account to bring its dependent records "
                          "up to date."
                    : "The check of a pending change of a record of type " + type + " failed: " + e.what() +
                          " The change was not applied; apply it again once the cause is mended.";
        ops.Progress(text);
        throw Exception(text);
    }
}

// Whether the dated row of an account falls on or before the account's latest frozen date.
bool InFrozenPeriod(TFsvOps& ops, const std::string& acct, TDateTime date) {
    if (acct.empty() || date <= 0) return false;
    const TDateTime frozen = ops.GetLatestFrozenPfDate(acct);
    return frozen > 0 && DateOf(date) <= DateOf(frozen);
}

// The security row of a symbol, added (approved) when it has none; nullptr for a blank symbol.
std::unique_ptr<TADOrec> SecurityOf(TFsvOps& ops, const std::string& symbol, std::string_view cusip, bool& added) {
    added = false;
    if (symbol.empty() || symbol == "*") return nullptr;
    auto sec = ops.GetSLFrec(symbol, "SLF_Symbol,SLF_Cusip,SLF_Description");
    if (sec && sec->IsOnRecord()) return sec;
    added = true;
    return ops.GetSLFrec(symbol, "SLF_Symbol,SLF_Cusip,SLF_Description", true, true, cusip);
}

// A blotter row's security: added when missing; a blank description or CUSIP on either side is taken
// from the other.
void BlotterSecurity(TFsvOps& ops, Change& c) {
    const std::string symbol = dated::Cut(c.Text(atbf::Symbol), dated::kSymbolChars);
    const std::string descr = c.Text(atbf::Description);
    const std::string cusip = c.Text(atbf::CUSIP);
    bool added = false;
    auto sec = SecurityOf(ops, symbol, cusip, added);
    if (!sec || !sec->IsOnRecord()) return;
    const std::string secDescr = Trim(VarToStr(sec->TFldValue(slff::Description)));
    const std::string secCusip = Trim(VarToStr(sec->TFldValue(slff::Cusip)));
    const bool fillDescr = secDescr.empty() && !descr.empty();
    const bool fillCusip = secCusip.empty() && !cusip.empty();
    if (fillDescr || fillCusip) {
        sec->FsEdit();
        if (fillDescr) sec->SeTFld(slff::Description, Variant(descr));
        if (fillCusip) sec->SeTFld(slff::Cusip, Variant(cusip));
        dated::PostOpenRow(*sec);
        sec->UpdateBatch(arAll);
    }
    if (descr.empty() && !secDescr.empty()) c.Set(atbf::Description, Variant(secDescr));
    if (cusip.empty() && !secCusip.empty()) c.Set(atbf::CUSIP, Variant(secCusip));
}

// A changed fee-method column goes to the other layers of the same schedule (representative, fee
// class and effective date).
void SpreadFeeMethod(TFsvOps& ops, Change& c) {
    std::vector<std::pair<int, Variant>> changed;
    for (const int fld : kFeeMethodFlds)
        if (c.Changed(fld)) changed.emplace_back(fld, c.Value(fld));
    const TDateTime effective = c.Date(afrf::EffectiveDate);
    if (changed.empty() || effective <= 0) return;
    std::int64_t own = -1;
    SeqNumOf(c.Value(afrf::Sequence, vtOldValue), own);

    TFsvWhere where(rt::AFR);
    where.AddTyped(afrf::RepId, ftString, "=", c.Text(afrf::RepId));
    where.AddTyped(afrf::FeeClass, ftString, "=", c.Text(afrf::FeeClass));
    where.AddDate(afrf::EffectiveDate, "=", effective);
    auto layers = where.Open(&ops, TRecClass::ADOrec, "*");
    bool wrote = false;
    for (layers->FsFirst(); !layers->EoforEmpty(); layers->Next()) {
        if (own >= 0 && layers->TFldValue(afrf::Sequence).AsInt64() == own) continue;
        layers->FsEdit();
        for (const auto& [fld, value] : changed) layers->SeTFld(fld, value);
        dated::PostOpenRow(*layers);
        wrote = true;
    }
    if (wrote) layers->UpdateBatch(arAll);
}

// The client and custodian rows of a reconciliation or blotter change are matched again once the
// change moved it to other accounts.
void MatchAgain(TFsvOps& ops, std::uint8_t rectype, Change& c) {
    const bool recon = rectype == rt::ARC;
    const int bdFld = recon ? arcf::BrokerDealerAcctNo : atbf::BrokerDealerAcctNo;
    const int clFld = recon ? arcf::ClientAccountNumber : atbf::ClientAccountNumber;
    const int symFld = recon ? arcf::Symbol : atbf::Symbol;
    if (c.Kind() == ukDelete || !(c.Changed(bdFld) || c.Changed(clFld))) return;
    const std::string bd = Account(c.Text(bdFld)), cl = Account(c.Text(clFld));
    const std::string symbol = dated::Cut(c.Text(symFld), dated::kSymbolChars);
    if (bd.empty() || cl.empty() || symbol.empty()) return;
    if (recon) {
        std::int64_t seq = -1;
        if (SeqNumOf(c.Value(arcf::Sequence), seq)) ops.CombineMatchedARCrecs(bd, cl, symbol, seq);
        return;
    }
    // A blotter row carries no reconciliation row of its own: the program-only row of the client
    // account it now names goes to the custodian's row in the symbol of that row's own day.
    auto program = ops.GetARCRecs("*", cl, symbol, "ARC_Sequence,ARC_BrokerDealerAcctNo,ARC_ReconDate", 0);
    program->FsFirst();
    if (!program->IsOnRecord() || !Trim(VarToStr(program->TFldValue(arcf::BrokerDealerAcctNo))).empty()) return;
    const Variant day = program->TFldValue(arcf::ReconDate);
    auto custodian = ops.GetARCRecs(bd, "*", symbol, "ARC_Sequence", day.IsEmptyOrNull() ? 0 : DateOf(day.AsDate()));
    custodian->FsFirst();
    if (custodian->IsOnRecord())
        ops.CombineMatchedARCrecs(bd, cl, symbol, custodian->TFldValue(arcf::Sequence).AsInt64());
}

// The fund calculator of a portfolio after its accounts or classes changed: the cached one is bound to
// no fund, so that the engine makes a fresh one that reads them again.
TFAcalcs* RefetchedFund(TPFXcalcs& engine, const std::string& portfolio) {
    TFAcalcs* fund = engine.GetFAcalcs(portfolio);
    if (!fund) return nullptr;
    fund->SetPortfolioId("~NoFund~");
    return engine.GetFAcalcs(portfolio);
}

}  // namespace qv::calcedits_detail

namespace qv {

std::uint8_t TEngineCalcRecs::ProcessRecsBeforeFetch(std::uint8_t, DataSet*, StringList*, StringList*) { return 1; }
std::uint8_t TEngineCalcRecs::BeforeApplyUpdates(std::uint8_t, MemDataSet&) { return 0; }

TDontApplyErrorType TEngineCalcRecs::ProcessRecordChanges(std::uint8_t Rectype, MemDataSet& ChangedRecsDS,
                                                          TUpdateKind UpdateKind) {
    using namespace calcedits_detail;
    if (!ChangedRecsDS.Active() || ChangedRecsDS.IsEmpty()) return TDontApplyErrorType::daErrNoErrorDoApply;
    if (UpdateKind != ukDelete && ops_->RecIsDuplicate(Rectype, ChangedRecsDS, UpdateKind))
        return TDontApplyErrorType::daErrRecIsDupMsg;

    Change c(*ops_, Rectype, ChangedRecsDS, UpdateKind);
    if (UpdateKind == ukInsert && (Rectype == rt::PTR || Rectype == rt::PFT)) {
        const bool trans = Rectype == rt::PTR;
        const std::string acct = Account(c.Text(trans ? ptrf::ClientAccountNumber : pftf::PortfolioId));
        if (InFrozenPeriod(*ops_, acct, c.Date(trans ? ptrf::Date : pftf::Date))) {
            callback_->Progress(trans ? "PTR record insert failed due to frozen records."
                                      : "PFT record insert failed due to frozen records.");
            return TDontApplyErrorType::daErrFrozenRecMsg;
        }
    }

    FollowUp(*ops_, Rectype, false, [&] {
        switch (Rectype) {
            case rt::ADT:
                TCDTADTcalcs(*ops_).CalcADTforChanges(ChangedRecsDS, UpdateKind);
                break;
            case rt::ATB:
                if (UpdateKind != ukDelete) BlotterSecurity(*ops_, c);
                break;
            case rt::PTR: {
                if (UpdateKind == ukDelete) break;
                bool added = false;
                const std::string symbol = dated::Cut(c.Text(ptrf::Symbol), dated::kSymbolChars);
                auto sec = SecurityOf(*ops_, symbol, "", added);
                if (sec && !added) ops_->PFXcalcs()->UpdateTrnForSecListStuff(c.X());
                break;
            }
            case rt::AFR:
                if (UpdateKind != ukDelete) SpreadFeeMethod(*ops_, c);
                break;
            case rt::PFA: {
                const std::string portfolio = Account(c.Text(pfaf::PortfolioId));
                if (TFAcalcs* fund = portfolio.empty() ? nullptr : ops_->PFXcalcs()->GetFAcalcs(portfolio))
                    fund->UpdateFundAcctgParticips(portfolio);
                break;
            }
            case rt::PFT: {
                const std::string portfolio = Account(c.Text(pftf::PortfolioId));
                if (TFAcalcs* fund = portfolio.empty() ? nullptr : ops_->PFXcalcs()->GetFAcalcs(portfolio))
                    fund->UpdatePfrecsForPFTChg(c.X(), c.Date(pftf::Date), UpdateKind);
                break;
            }
            default:
                break;
        }
    });
    return TDontApplyErrorType::daErrNoErrorDoApply;
}

void TEngineCalcRecs::ProcessAfterUpdateRecord(std::uint8_t Rectype, MemDataSet& ChangedRecsDS,
                                               TUpdateKind UpdateKind, StringList* ANewValueList) {
    using namespace calcedits_detail;
    if (cDebugLevel > 0) DebugTrace("  TCalcRecs.ProcessAfterUpdateRecord Rectype = " + std::to_string(Rectype));
    if (!ChangedRecsDS.Active() || ChangedRecsDS.IsEmpty()) return;
    Change c(*ops_, Rectype, ChangedRecsDS, UpdateKind, ANewValueList);
    TPFXcalcs& engine = *ops_->PFXcalcs();
    const auto work = [&] {
        switch (Rectype) {
            case rt::CDT:
                // A client row stands behind all of its accounts.
                engine.ResetRelevantADTrec("");
                break;
            case rt::ADT: {
                const std::string acct = Account(c.Text(adtf::ClientAccountNumber));
                engine.ResetRelevantADTrec(acct);
                // A fund portfolio's calculator caches the account's settings too.
                if (!acct.empty() && UpdateKind != ukDelete) RefetchedFund(engine, acct);
                break;
            }
            case rt::ATB:
            case rt::ARC:
                MatchAgain(*ops_, Rectype, c);
                break;
            case rt::PTR:
                engine.PerturbDownstreamPFrecs(c.X());
                break;
            case rt::PFA: {
                const std::string portfolio = Account(c.Text(pfaf::PortfolioId));
                if (portfolio.empty()) break;
                const std::string from = Account(c.Text(pfaf::FAccountNum, vtOldValue));
                const std::string to = Account(c.Text(pfaf::FAccountNum, vtNewValue));
                if (UpdateKind == ukModify && !from.empty() && !to.empty() && !SameText(from, to))
                    ops_->ReassignDependentFundAcctNum(portfolio, from, to);
                // Counted again now that the change is written: before it, the pending row could not count.
                if (TFAcalcs* fund = RefetchedFund(engine, portfolio)) fund->UpdateFundAcctgParticips(portfolio);
                break;
            }
            case rt::PFT: {
                const std::string portfolio = Account(c.Text(pftf::PortfolioId));
                if (TFAcalcs* fund = portfolio.empty() ? nullptr : engine.GetFAcalcs(portfolio))
                    fund->UpdatePfrecsForPFTChg(c.X(), c.Date(pftf::Date), UpdateKind);
                break;
            }
            case rt::PFC: {
                const std::string portfolio = Account(c.Text(pfcf::PortfolioId));
                if (!portfolio.empty()) RefetchedFund(engine, portfolio);
                break;
            }
            case rt::SLF:
                TSLXcalcs(*ops_).CalcSLFforChanges(ChangedRecsDS, UpdateKind);
                break;
            case rt::SPH:
                ops_->ClearPriceLists();
                break;
            default:
                break;
        }
    };
    // A security change commits its own unit and submits its position job after that commit: never
    // inside a unit of ours.
    FollowUp(*ops_, Rectype, true, work, Rectype == rt::SLF);
}

void TEngineCalcRecs::ProcessRecordDeletes(std::uint8_t Rectype, MemDataSet& DeleteRecDS) {
    using namespace calcedits_detail;
    if (!DeleteRecDS.Active() || DeleteRecDS.IsEmpty()) return;
    Change c(*ops_, Rectype, DeleteRecDS, ukDelete);
    TPFXcalcs& engine = *ops_->PFXcalcs();
    FollowUp(*ops_, Rectype, true, [&] {
        switch (Rectype) {
            case rt::PTR:
                engine.PerturbDownstreamPFrecs(c.X());
                break;
            case rt::PVL: {
                const std::string acct = Account(c.Text(pvlf::ClientAccountNumber));
                const TDateTime date = DateOf(c.Date(pvlf::Date));
                if (acct.empty() || date <= 0) break;
                const Variant none{Currency()};
                const Currency taxes = c.Value(pvlf::PeriodEstTaxes, vtNewOrOldValue, none).AsCurrency();
                const Currency margin = c.Value(pvlf::MarginInterest, vtNewOrOldValue, none).AsCurrency();
                auto positions = ops_->GetPPOrecsForDateRange(acct, "*", date, date, "*");
                positions->FsFirst();
                while (!positions->EoforEmpty()) positions->FsDelete();
                positions->UpdateBatch(arAll);
                positions.reset();
                engine.RecalcNextPVLrecPrdSums(acct, date, taxes, margin);
                break;
            }
            case rt::PFT: {
                const std::string portfolio = Account(c.Text(pftf::PortfolioId));
                if (TFAcalcs* fund = portfolio.empty() ? nullptr : engine.GetFAcalcs(portfolio))
                    fund->UpdatePfrecsForPFTChg(c.X(), c.Date(pftf::Date), ukDelete);
                break;
            }
            default:
                break;
        }
    });
}

void TEngineCalcRecs::ProcessBatchDeletes(std::uint8_t Rectype, const Variant& DeleteRecsKeyVals,
                                          std::string& ASelFldName, bool& Applied) {
    using namespace calcedits_detail;
    const int acctFld = AccountFieldId(Rectype);
    ASelFldName = acctFld > 0 ? std::string(FieldNameById(Rectype, acctFld)) : std::string();
    Applied = false;
    const std::vector<std::int64_t> seqs = SeqNumsOf(DeleteRecsKeyVals);
    if (seqs.empty()) return;
    TPFXcalcs& engine = *ops_->PFXcalcs();
    FollowUp(*ops_, Rectype, true, [&] {
        switch (Rectype) {
            case rt::PTR:
                engine.PerturbDownStreamPFforDeletes(seqs);
                break;
            case rt::PFT: {
                // Each fund's calculator marks what follows its own rows.
                std::map<std::string, std::vector<std::int64_t>> byFund;
                StringList list = SeqNumList(seqs);
                auto rows = ops_->GetADOrecsWithSeqNums(rt::PFT, list, "PFT_Sequence,PFT_PortfolioId,PFT_Amount");
                for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
                    callback_->Progress("Deleting Amt=" + VarToStr(rows->TFldValue(pftf::Amount)));
                    byFund[Account(VarToStr(rows->TFldValue(pftf::PortfolioId)))].push_back(
                        rows->TFldValue(pftf::Sequence).AsInt64());
                }
                rows.reset();
                for (const auto& [portfolio, fundSeqs] : byFund)
                    if (TFAcalcs* fund = portfolio.empty() ? nullptr : engine.GetFAcalcs(portfolio))
                        fund->PerturbPFforPFTDeletes(fundSeqs);
                break;
            }
            case rt::SLT: {
                TFsvWhere where(rt::SLT);
                where.AddTyped(sltf::Sequence, ftLargeint, "in", SeqNumList(seqs).CommaText());
                auto rows = RecAs<TSLTrec>(where.Open(ops_.get(), TRecClass::SLTrec, "*"));
                if (!rows) break;
                int deleted = 0;
                rows->FsFirst();
                while (!rows->EoforEmpty()) {
                    const Variant number = rows->TFldValue(sltf::Category);
                    const std::string categ =
                        number.IsEmptyOrNull() ? std::string() : SltCategoryName(number.AsInteger());
                    const std::string label = Trim(VarToStr(rows->TFldValue(sltf::TypeGrpEtc)));
                    if (rows->IsCategInUse(categ, label)) {
                        rows->Next();
                    } else {
                        rows->FsDelete();
                        ++deleted;
                    }
                }
                rows->UpdateBatch(arAll);
                callback_->Progress("Delete Ct=" + std::to_string(deleted));
                Applied = true;
                break;
            }
            default:
                break;
        }
    });
}

}  // namespace qv
