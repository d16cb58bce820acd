// The copy of flagged transactions into the transaction blotter.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dups.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

constexpr std::uint8_t kPbBlotterRecType = 4;
constexpr std::uint8_t kPbTransRecType = 12;
constexpr int kPbBitFlagged = 0;  // flagged for the blotter, in both tables' control bits
constexpr int kPbSequenceFld = 1;

// Transaction columns copied as they stand, and their blotter columns.
struct PbCopy {
    int ptrFld;
    const char* atbColumn;
};
constexpr PbCopy kPbCopies[] = {
    {ptrf::ClientAccountNumber, "ATB_ClientAccountNumber"},
    {ptrf::Symbol, "ATB_Symbol"},
    {ptrf::AcctID, "ATB_AcctID"},
    {ptrf::CashMargin, "ATB_CashMargin"},
    {ptrf::Strategy, "ATB_Strategy"},
    {ptrf::TAC, "ATB_TAC"},
    {ptrf::Lot, "ATB_Lot"},
    {ptrf::Quantity, "ATB_Quantity"},
    {ptrf::TradePrc, "ATB_Price"},
    {ptrf::PriceFactor, "ATB_PriceFactor"},
    {ptrf::Commission, "ATB_Commis"},
    {ptrf::TradeFees, "ATB_TradeFees"},
    {ptrf::AccruedInt, "ATB_AccruedInt"},
    {ptrf::LocalAmt, "ATB_LocalAmt"},
    {ptrf::TaxWithheld, "ATB_TaxWithheld"},
    {ptrf::XRate, "ATB_XRate"},
    {ptrf::Amount, "ATB_Amount"},
    {ptrf::EstTaxes, "ATB_EstTaxes"},
    {ptrf::AuxBase, "ATB_AuxAmount"},
    {ptrf::HoldPeriod, "ATB_HoldPeriod"},
    {ptrf::Description, "ATB_Description"},
    {ptrf::CommissionLocal, "ATB_CommisLocal"},
    {ptrf::TradeFeesLocal, "ATB_OtherFeesLocal"},
    {ptrf::AccruedIntLocal, "ATB_AccruedIntLocal"},
    {ptrf::TaxWithheldLocal, "ATB_TaxWithheldLocal"},
    {ptrf::TradeId, "ATB_TradeId"},
    {ptrf::TradeCounterParty, "ATB_TradeCounterParty"},
    {ptrf::IsinDLVRCVPair, "ATB_IsinDLVRCVPair"},
    {ptrf::TransCurrency, "ATB_TransCurrency"},
    {ptrf::ImportSource, "ATB_ImportSource"},
};

int PbFld(const char* column) {
    const int id = FieldIdByName(kPbBlotterRecType, column);
    if (id <= 0 || id > kMaxFieldId) throw Exception(std::string("The transaction blotter has no column ") + column + ".");
    return id;
}

// The blotter field ids of the copy, resolved once.
struct PbBlotterFlds {
    int copies[std::size(kPbCopies)];
    int RepID, BrokerDealerAcctNo, ExecDate, AuxDate, AuxAmountLocal, ProgCtrlBits;
};

const PbBlotterFlds& PbFlds() {
    static const PbBlotterFlds flds = [] {
        PbBlotterFlds f{};
        for (std::size_t i = 0; i < std::size(kPbCopies); ++i) f.copies[i] = PbFld(kPbCopies[i].atbColumn);
        f.RepID = PbFld("ATB_RepID");
        f.BrokerDealerAcctNo = PbFld("ATB_BrokerDealerAcctNo");
        f.ExecDate = PbFld("ATB_ExecDate");
        f.AuxDate = PbFld("ATB_AuxDate");
        f.AuxAmountLocal = PbFld("ATB_AuxAmountLocal");
        f.ProgCtrlBits = PbFld("ATB_ProgCtrlBits");
        return f;
    }();
    return flds;
}

// A stored value as it stands (NULL stays NULL); Null for a column the transaction rows lack. A
// Boolean is read as a value: TFld would write False into a NULL one of the caller's rows.
Variant PbStored(TPTRrec& rec, int fld) {
    if (!rec.TFindField(fld)) return Variant::Null();
    if (FieldTypeById(kPbTransRecType, fld) == ftBoolean) return rec.TFldValue(fld);
    return rec.TFld(fld).AsVariant();
}

// A date without its time of day; NULL and no date stay NULL.
Variant PbWholeDay(const Variant& v) {
    if (v.IsEmptyOrNull() || v.AsDate() <= 0) return Variant::Null();
    return Variant::FromDate(std::floor(v.AsDate()));
}

}  // namespace

int TPTRrec::CopyFlaggedTransRecsToBlotter(bool ChkAllRecs) {
    TFsvOps& ops = FsvOpsOf(*this);
    ops.Progress(std::string("CopyFlaggedTransRecsToBlotter.. ChkAll=") + (ChkAllRecs ? "True" : "False"));
    if (!IsOnRecord()) {
        ops.Progress("IsEmpty");
        return 0;
    }
    if (ChkAllRecs) FsFirst();
    ops.Progress("PTRrec.count=" + std::to_string(RecordCount()));

    const PbBlotterFlds& atb = PbFlds();
    // Only a target for the new rows: a sequence number no row has selects none, by the table's key
    // (the account's column leads no index, so selecting by it would read the whole blotter).
    TFsvWhere none(kPbBlotterRecType);
    none.AddTyped(kPbSequenceFld, ftLargeint, "=", "-1");
    auto blotter = none.Open(&ops, TRecClass::ADOrec, "*");

    // The stored rows are read once per account and sub-account, by the blotter index's leading columns.
    TNewRowDuplicates held(ops, kPbBlotterRecType, {atb.RepID, atb.BrokerDealerAcctNo, atb.copies[0]});
    int copied = 0;
    int alreadyHeld = 0;
    std::string lookedUpAcct, repId;
    std::map<std::string, std::string> brokerAccts;  // of lookedUpAcct, by sub-account id
    for (; !Eof(); Next()) {
        if (TFindField(ptrf::TempRecord) && TFldValue(ptrf::TempRecord).AsBoolean()) continue;
        if (!GetCtrlBit(kPbBitFlagged)) continue;
        const std::string acct = Trim(TFldValue(ptrf::ClientAccountNumber).AsString());
        if (acct.empty() || TFldValue(ptrf::Date).AsDate() <= 0) continue;

        blotter->FsAppend();
        for (std::size_t i = 0; i < std::size(kPbCopies); ++i)
            blotter->SeTFld(atb.copies[i], PbStored(*this, kPbCopies[i].ptrFld));
        // The set is mostly one account's rows: its look-ups are made once per account and sub-account.
        const std::string acctId = Trim(TFldValue(ptrf::AcctID).AsString());
        if (acct != lookedUpAcct) {
            lookedUpAcct = acct;
            repId = ops.GetRepIdFromAccountNum(acct);
            brokerAccts.clear();
        }
        auto broker = brokerAccts.find(acctId);
        if (broker == brokerAccts.end()) {
            std::string subAcctSymbol, sweepFund, subAcctDescription;
            broker = brokerAccts
                         .emplace(acctId, ops.GetBDAcctNumFromAcctID(acct, acctId, "", subAcctSymbol, sweepFund,
                                                                     subAcctDescription))
                         .first;
        }
        blotter->SeTFld(atb.RepID, Variant(repId));
        blotter->SeTFld(atb.BrokerDealerAcctNo, Variant(broker->second));
        blotter->SeTFld(atb.ExecDate, PbWholeDay(PbStored(*this, ptrf::Date)));
        blotter->SeTFld(atb.AuxDate, PbWholeDay(PbStored(*this, ptrf::AuxDate)));
        blotter->SeTFld(atb.AuxAmountLocal, Variant(false));
        const std::int64_t bits = TFindField(ptrf::ProgCtrlBits) ? TFldValue(ptrf::ProgCtrlBits).AsInt64() : 0;
        blotter->SeTFld(atb.ProgCtrlBits, Variant(static_cast<long long>(bits & ~(std::int64_t{1} << kPbBitFlagged))));

        // The transaction rows keep their flag, so a copy the blotter still holds would come twice.
        if (held.IsDuplicate(*blotter)) {
            blotter->Cancel();
            ++alreadyHeld;
            continue;
        }
        if (copied % 10 == 0) ops.Progress(acct + "  " + Trim(TFldValue(ptrf::Symbol).AsString()));
        blotter->Post();
        ++copied;
    }

    FsFirst();
    ops.Progress("TotXferCt=" + std::to_string(copied));
    if (alreadyHeld > 0)
        ops.Progress(std::to_string(alreadyHeld) +
                     " flagged records already in the transaction blotter were not copied again");
    std::string failure;
    if (copied > 0) {
        ops.Progress("ATBrecs.UpdateBatch");
        try {
            blotter->UpdateBatch(arAll);
        } catch (const std::exception& e) {
            failure = e.what();
            ops.Progress("ATBrecs.UpdateBatch exception");
        }
        ops.Progress(std::to_string(failure.empty() ? copied : 0) + " total records added to transaction blotter");
    }
    blotter.reset();
    ops.Progress("CopyFlaggedTransRecsToBlotter done");
    // The batch is written all or nothing: after a failure the blotter holds none of these rows.
    if (!failure.empty()) {
        while (!failure.empty() && (failure.back() == '.' || std::isspace(static_cast<unsigned char>(failure.back()))))
            failure.pop_back();
        throw Exception("The " + std::to_string(copied) +
                        " flagged transactions could not be copied to the transaction blotter; none was added: " +
                        failure + ". The transactions stay flagged: run the copy again once the cause is fixed.");
    }
    return copied;
}

}  // namespace qv
