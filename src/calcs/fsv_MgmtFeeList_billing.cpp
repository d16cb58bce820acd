#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calcs/fsv_MgmtFeeList.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ANTfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::feebilling_detail {

using ObjIter = std::vector<std::unique_ptr<TCalcsFeeObj>>::iterator;

// The object bills its minimum, with Beside on top: fees, fees with tax and the debit follow.
void BillMinimum(TFeeObj& o, Currency Beside = Currency()) {
    o.TotalFees = FeeCents((o.MinFee + Beside).ToDouble());
    SetFeesPlusTax(o);
}

// Objects with no amount to share a minimum by would each carry all of it; the first one takes it.
void MinimumOnFirst(ObjIter first, ObjIter last, Currency m) {
    for (ObjIter it = first; it != last; ++it) (*it)->MinFee = it == first ? m : Currency();
}

// The per-account minimum over one run of objects of an account: shared by management fee at
// Currency precision, billed in cents.
void ApplyAccountMinimum(ObjIter first, ObjIter last) {
    const Currency m = (*first)->MinFee;
    Currency t;
    for (ObjIter it = first; it != last; ++it) t += (*it)->MgmtFee;
    if (t > Currency()) {
        for (ObjIter it = first; it != last; ++it)
            (*it)->MinFee = Currency::FromDouble(m.ToDouble() * (*it)->MgmtFee.ToDouble() / t.ToDouble());
    } else {
        MinimumOnFirst(first, last, m);
    }
    // The minimum is one of management fees: service charges and incentive fees stay on top of it.
    if (t < m)
        for (ObjIter it = first; it != last; ++it) BillMinimum(**it, (*it)->TotalFees - (*it)->MgmtFee);
}

// The group minimum, shared by fees, else by ending values.
void ApplyGroupMinimum(ObjIter first, ObjIter last) {
    Currency m, f, v;
    for (ObjIter it = first; it != last; ++it) {
        m = std::max(m, (*it)->MinFee);
        f += (*it)->TotalFees;
        v += (*it)->FeeEndValue;
    }
    const bool byValue = f <= Currency() && v.ToDouble() > 0.01;
    if (f <= Currency() && !byValue) MinimumOnFirst(first, last, m);
    for (ObjIter it = first; it != last; ++it) {
        TFeeObj& o = **it;
        if (f > Currency() && !Trim(o.FeeClass).empty())
            o.MinFee = FeeCents(m.ToDouble() * o.TotalFees.ToDouble() / f.ToDouble());
        else if (byValue)
            o.MinFee = FeeCents(m.ToDouble() * o.FeeEndValue.ToDouble() / v.ToDouble());
        if (f < m) BillMinimum(o);
    }
}

// The items of a user-written comma list of accounts, trimmed and unquoted; empty items and repeats left out.
void AddCommaItems(std::string_view text, StringList& into) {
    for (const std::string& item : FeeAccountItems(text))
        if (into.IndexOf(item) < 0) into.Add(item);
}

// The accounts whose field FldId holds Value (a value holding a comma stays one value).
void AddAcctsWithValue(TFsvOps& Ops, int FldId, const std::string& Value, StringList& into) {
    if (Trim(Value).empty()) return;
    std::string value = Value;
    if (value.find(',') != std::string::npos) {
        StringList one;
        one.Add(value);
        value = one.CommaText();
    }
    AddCommaItems(Ops.GetAcctNumsForAcctFld(FldId, value), into);
}

// The accounts a debit-account text names for the object; empty when it names none.
void DebitCandidates(TCalcsMgmtFeeList& List, TFeeObj& o, StringList& cands) {
    TFsvOps& ops = List.FsvOps;
    const std::string d = Trim(o.DebitAccount);
    if (!d.empty() && d.front() == '*') {
        if (SameText(d, "*=family")) {
            AddAcctsWithValue(ops, adtf::CDT_Family, o.Family, cands);
        } else if (SameText(d, "*=acctgroup")) {
            AddAcctsWithValue(ops, adtf::AccountGroup, o.AcctGroup, cands);
        } else if (SameText(d, "*=acctnotes")) {
            const TDateTime horizon = List.SpecdToDate + 60;
            auto note = ops.GetANTrecs(o.AcctNum, "", "", 0, horizon, 5,
                                       "ANT_ClientAccountNumber,ANT_CreateDate,ANT_Subject", true);
            if (note && note->IsOnRecord()) {
                note->FsLast();
                // Without a note up to the horizon the set holds the notes of the day after it.
                if (FoundBefore(note.get(), antf::CreateDate, horizon + 1))
                    AddCommaItems(note->TFldValue(antf::Subject).AsString(), cands);
            }
        } else {
            AddAcctsWithValue(ops, adtf::TaxIdentifier, o.ClientId, cands);
        }
        o.DebitAccount = o.AcctNum;
    } else if (d.find(',') != std::string::npos) {
        AddCommaItems(ops.GetADTData(o.AcctNum, static_cast<std::uint8_t>(adtf::BillingAcctNum)).AsString(), cands);
        o.DebitAccount = o.AcctNum;
    }
}

void DropTaxDeferred(TFsvOps& Ops, StringList& cands) {
    if (cands.IsEmpty()) return;
    auto accts = Ops.GetADTrecs(cands.CommaText(), "ADT_ClientAccountNumber,ADT_IsTaxDeferred");
    if (!accts) return;
    for (accts->FsFirst(); !accts->EoforEmpty(); accts->Next()) {
        if (!accts->TFldValue(adtf::IsTaxDeferred).AsBoolean()) continue;
        const int i = cands.IndexOf(Trim(accts->TFldValue(adtf::ClientAccountNumber).AsString()));
        if (i >= 0) cands.Delete(i);
    }
}

// A share of the object's debit, to be paid by DebitAcct.
std::unique_ptr<TCalcsFeeObj> DebitShare(const TCalcsMgmtFeeList& List, const TFeeObj& o, const std::string& DebitAcct,
                                         Currency Amount) {
    auto s = List.NewFeeObj();
    s->AcctNum = o.AcctNum;
    s->ClientId = o.ClientId;
    s->Family = o.Family;
    s->AcctGroup = o.AcctGroup;
    s->ShortAccountName = o.ShortAccountName;
    s->BillingPeriod = o.BillingPeriod;
    s->StartDate = o.StartDate;
    s->EndDate = o.EndDate;
    s->FeeClass = o.FeeClass;
    s->FeeGroup = o.FeeGroup;
    s->BillingDays = o.BillingDays;
    s->BillingRange = o.BillingRange;
    s->BillingDate = o.BillingDate;
    s->FeeMethod = o.FeeMethod;
    s->FeeLayered = o.FeeLayered;
    s->FeeUseGroup = o.FeeUseGroup;
    s->SecCategory = o.SecCategory;
    s->DebitAccount = DebitAcct;
    s->DebitAmount = Amount;
    return s;
}

// The debit shares of the candidates by their values on the object's end date, in candidate
// order; none without values or with a total of 0 or less.
std::vector<std::unique_ptr<TCalcsFeeObj>> SplitByValue(const TCalcsMgmtFeeList& List, const TFeeObj& o,
                                                        const StringList& cands) {
    std::vector<std::unique_ptr<TCalcsFeeObj>> shares;
    auto vals = List.FsvOps.GetPVLrecsForDateRange(cands.CommaText(), o.EndDate, o.EndDate,
                                                   "PVL_ClientAccountNumber,PVL_Date,PVL_Value");
    if (!vals) return shares;
    // A candidate counts once: a later valuation replaces an earlier one, in its share and in the total.
    std::vector<Currency> value(static_cast<std::size_t>(cands.Count()));
    std::vector<std::string> acct(value.size());
    std::vector<bool> has(value.size(), false);
    for (vals->FsFirst(); !vals->EoforEmpty(); vals->Next()) {
        const std::string a = Trim(vals->TFldValue(pvlf::ClientAccountNumber).AsString());
        const int i = cands.IndexOf(a);
        if (i < 0) continue;
        value[static_cast<std::size_t>(i)] = vals->TFldValue(pvlf::Value).AsCurrency();
        acct[static_cast<std::size_t>(i)] = a;
        has[static_cast<std::size_t>(i)] = true;
    }
    Currency total;
    bool any = false;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (has[i]) {
            total += value[i];
            any = true;
        }
    if (!any || total <= Currency()) return shares;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (has[i])
            shares.push_back(DebitShare(
                List, o, acct[i],
                FeeCents(o.DebitAmount.ToDouble() * value[i].ToDouble() / total.ToDouble())));
    return shares;
}

// One blotter row in the making.
struct BlotterRow {
    std::string acct;
    TDateTime date = 0;
    std::string tac;
    std::string symbol;
    Currency amount;
    bool withQuantity = false;
    std::string description;
};

const char* FeeTac(TGenerateRecords g) {
    switch (g) {
        case TGenerateRecords::MMO_Records: return "MMO";
        case TGenerateRecords::MFS_Records: return "MFS";
        case TGenerateRecords::MFD_Records: return "MFD";
        case TGenerateRecords::MFAandPCA: return "MFA";
        default: return "MFE";
    }
}

// The incentive-row code, nullptr when the kind writes none.
const char* IncentiveTac(TGenerateRecords g) {
    switch (g) {
        case TGenerateRecords::MFEandPCN: return "PCN";
        case TGenerateRecords::MFEandPCA:
        case TGenerateRecords::MFAandPCA: return "PCA";
        default: return nullptr;
    }
}

}  // namespace qv::feebilling_detail

namespace qv {

using namespace feebilling_detail;

void TCalcsMgmtFeeList::ApplyMinFeesAndTakeGroup(TCalcsMgmtFeeList& G, bool SumMinFees) {
    const std::size_t from = Items.size();
    for (auto& o : G.Items) Items.push_back(std::move(o));
    G.Items.clear();
    const ObjIter first = Items.begin() + static_cast<std::ptrdiff_t>(from);
    if (first == Items.end()) return;
    if (!SumMinFees) {
        ApplyGroupMinimum(first, Items.end());
        return;
    }
    for (ObjIter run = first; run != Items.end();) {
        ObjIter next = run + 1;
        while (next != Items.end() && (*next)->AcctNum == (*run)->AcctNum) ++next;
        ApplyAccountMinimum(run, next);
        run = next;
    }
}

void TCalcsMgmtFeeList::StoreAnnualFeesDue(std::string_view AcctNum, const TCalcsMgmtFeeList& G) {
    double f = 0;
    double total = 0;
    bool any = false;
    for (const auto& o : G.Items) {
        if (o->AcctNum != AcctNum) continue;
        if (!any) f = o->BillingDays > 0 ? 365.0 / o->BillingDays : 1;
        any = true;
        total += UniformFactor * f * (o->MgmtFee + o->ServiceCharges).ToDouble();
    }
    if (!any) return;
    auto acct = FsvOps.GetADTrec(AcctNum, "ADT_ClientAccountNumber,ADT_FeesDue");
    if (!acct || !acct->IsOnRecord()) return;
    acct->SeTFld(adtf::FeesDue, Variant(Currency::FromDouble(total)));
    acct->UpdateBatch();
}

void TCalcsMgmtFeeList::SplitDebitAccounts() {
    FsvOps.Progress("UseMultipleDebitAccts=true");
    for (std::size_t i = 0; i < Items.size(); ++i) {
        TCalcsFeeObj& o = *Items[i];
        if (Trim(o.AcctNum).empty() || Trim(o.ClientId).empty()) continue;
        StringList cands;
        DebitCandidates(*this, o, cands);
        DropTaxDeferred(FsvOps, cands);
        std::string list;
        for (int k = 0; k < cands.Count(); ++k) list += (k ? "," : "") + cands[k];
        FsvOps.Progress(o.AcctNum + " DebitList=" + list);
        if (cands.IsEmpty()) continue;
        auto shares = SplitByValue(*this, o, cands);
        if (shares.empty()) continue;
        o.DebitAmount = Currency();
        const std::size_t n = shares.size();
        Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(shares.begin()),
                     std::make_move_iterator(shares.end()));
        i += n;  // on the split object again; the shares are not split further
    }
    FsvOps.Progress("UseMultipleDebitAccts done");
}

void TCalcsMgmtFeeList::GenerateFeeRecords(TGenerateRecords GenerateRecords) {
    if (GenerateRecords == TGenerateRecords::No_Records) return;
    const char* feeTac = FeeTac(GenerateRecords);
    const char* incentTac = IncentiveTac(GenerateRecords);
    const bool withQuantity = GenerateRecords == TGenerateRecords::MFS_Records;
    const TDateTime today = TFeeObj::TodayFromClock();

    std::vector<BlotterRow> rows;
    std::ptrdiff_t feeRow = -1;  // the fee row last written
    for (const auto& p : Items) {
        const TFeeObj& o = *p;
        const double s = o.TotalFees.ToDouble() > 0.0001 && o.IncentiveFee > Currency()
                             ? o.IncentiveFee.ToDouble() / o.TotalFees.ToDouble()
                             : 0;
        // The incentive part in cents and the rest, so that the rows of an object add up to its debit.
        const Currency incent = FeeCents(o.DebitAmount.ToDouble() * s);
        const Currency a = o.DebitAmount - incent;
        if (std::fabs(a.ToDouble()) > 0.001) {
            if (feeRow < 0 || !SameText(rows[static_cast<std::size_t>(feeRow)].acct, o.DebitAccount)) {
                rows.push_back({o.DebitAccount, o.BillingDate > 0 ? std::floor(o.BillingDate) : today, feeTac,
                                "(CASH)", -a, withQuantity, "A# " + o.AcctNum + ", " + o.BillingPeriod});
                feeRow = static_cast<std::ptrdiff_t>(rows.size()) - 1;
            } else {
                rows[static_cast<std::size_t>(feeRow)].amount -= a;
            }
        }
        if (s > 0 && incentTac && !incent.IsZero())
            rows.push_back({o.DebitAccount, today, incentTac, "(LIABILITY)", -incent, false,
                            "Incent. Fee for A# " + o.AcctNum + ", " + o.BillingPeriod});
    }
    if (rows.empty()) return;

    // Only a target for the new rows: no row has sequence -1.
    auto blotter = FsvOps.GetADOrecWithSeqNum(atbf::kRecType, -1, "*");
    if (!blotter) throw Exception("The fee transactions cannot be written: the blotter table has no sequence column.");
    const Variant repId(FsvOps.UserId());
    for (const BlotterRow& r : rows) {
        blotter->FsAppend();
        blotter->SeTFld(atbf::RepID, repId);
        blotter->SeTFld(atbf::BrokerDealerAcctNo, Variant(r.acct));
        blotter->SeTFld(atbf::ClientAccountNumber, Variant(r.acct));
        blotter->SeTFld(atbf::ExecDate, Variant::FromDate(r.date));
        blotter->SeTFld(atbf::TAC, Variant(r.tac));
        blotter->SeTFld(atbf::Symbol, Variant(r.symbol));
        if (r.withQuantity) {
            // The quantity follows the amount, also where later objects added to the row.
            blotter->SeTFld(atbf::Quantity, Variant(r.amount.ToDouble()));
            blotter->SeTFld(atbf::Price, Variant(1.0));
        }
        blotter->SeTFld(atbf::LocalAmt, Variant(r.amount));
        blotter->SeTFld(atbf::Amount, Variant(r.amount));
        blotter->SeTFld(atbf::Description, Variant(r.description));
        blotter->FsPost();
    }
    blotter->UpdateBatch();
}

}  // namespace qv
