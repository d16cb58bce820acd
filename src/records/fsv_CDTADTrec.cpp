/*
 * Computes the derived columns of client and allocation rows, and completes an account row that a
 * client program changed. A client recalculation edits each row in turn, sums the client's
 * accounts into it, fills the family name or carries out the masking command, and sends the whole
 * set to the database in one batch at the end. Allocation rows are passed as a set to the
 * operations object and then written the same way. The account adjustment works on the caller's
 * change set instead: it adds values from the user's preferences to the pending change and finally
 * has the valuation engine, if there is one, fetch the account again.
 */
#include "records/fsv_CDTADTrec.h"

#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTrec_prefs.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_AALfields.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_CDTfields.h"

namespace qv {

namespace {

// Upper end of the id loop in TCDTrec::CalcRecFields; a switch case for a higher id would not be
// reached.
constexpr int kCdtLastClientFld = 65;
constexpr int kCdtClientKeyChars = 22;
// Bits count from 0, so bit 8 is the mask 256. This one sits in the client's flags;
// kCdtAccruedFeesBit has the same number but belongs to the account's.
constexpr int kCdtFamilyKeptBit = 8;
// This bit and the next have the same positions in the account's and the client's flags, which
// lets CdtSetTotalValue carry them over unchanged.
constexpr int kCdtMissingPricesBit = 1;
constexpr int kCdtPerturbedBit = 2;
constexpr int kCdtAccruedFeesBit = 8;

// The client's accounts with the given columns; nullptr for no key ("*" would read every client's).
std::unique_ptr<TADOrec> CdtClientAccounts(TFsvOps& ops, const std::string& TaxId, std::string_view Select) {
    if (IsAnyValue(TaxId)) return nullptr;
    return ops.GetADORecForValue(rt::ADT, adtf::TaxIdentifier, TaxId, Select);
}

// Every account counts, whatever its value date: the stored values are summed.
void CdtSetTotalValue(TCDTrec& cdt, const std::string& TaxId) {
    const ByteSet columns{adtf::ClientAccountNumber, adtf::TaxIdentifier, adtf::AccountInActive, adtf::ValueDate,
                          adtf::Value, adtf::NetContributions, adtf::AvailCash, adtf::RemainingMargin,
                          adtf::ProgCtrlFlags, adtf::IsFrozen, adtf::IntraDayDate, adtf::IntraDayValue};
    // Without a key or without accounts the total stays 0 and both bits stay false. They are
    // stored all the same, which clears what accounts since gone had left behind.
    Currency total;
    bool missing = false, perturbed = false;
    if (auto accounts = CdtClientAccounts(FsvOpsOf(cdt), TaxId, BuildSelectFieldList(rt::ADT, columns, false)))
        for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next()) {
            total += accounts->TFldValue(adtf::Value).AsCurrency();
            missing = missing || accounts->GetCtrlBit(kCdtMissingPricesBit);
            perturbed = perturbed || accounts->GetCtrlBit(kCdtPerturbedBit);
        }
    cdt.SeTFld(cdtf::TotalValue, Variant(total));
    cdt.SetCtrlBit(kCdtMissingPricesBit, missing);
    cdt.SetCtrlBit(kCdtPerturbedBit, perturbed);
}

// The anonymising command: the client's names keep a few letters, its phones, addresses, cloud ids and
// e-mail addresses none; its accounts' titles and short names keep two.
void CdtXOutNames(TCDTrec& cdt, const std::string& TaxId) {
    cdt.FsEdit();
    // A start position of 4 keeps three characters: "Smithson" becomes "Smixxxxx". The mask keeps
    // the length of the text.
    XOutFieldFrom(cdt, 4, cdtf::LastName);
    XOutFieldFrom(cdt, 3, cdtf::FirstNameMI);
    for (const int id : {cdtf::HomePhone, cdtf::WorkPhone, cdtf::CellPhone, cdtf::PrimaryAddress, cdtf::WorkAddress,
                         cdtf::Otheraddress, cdtf::HomeFax, cdtf::OneDriveID, cdtf::AltCloudID, cdtf::EMailA,
                         cdtf::EMailB})
        XOutFieldFrom(cdt, 1, id);
    cdt.FsPost();
    const ByteSet names{adtf::ShortAccountName, adtf::AccountTitle};
    auto accounts = CdtClientAccounts(FsvOpsOf(cdt), TaxId, BuildSelectFieldList(rt::ADT, names, false));
    if (!accounts) return;
    for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next()) {
        accounts->FsEdit();
        XOutFieldFrom(*accounts, 3, adtf::AccountTitle);
        XOutFieldFrom(*accounts, 3, adtf::ShortAccountName);
        accounts->FsPost();
    }
    // The accounts are a set of their own, which the batch update of the client set does not
    // cover.
    accounts->UpdateBatch();
}

}  // namespace

void XOutFieldFrom(TADOrec& rec, int StartPos, int FldId) {
    // Without this limit, a start of 0 would turn the count of kept characters into a huge
    // unsigned number.
    if (StartPos < 1) StartPos = 1;
    std::string text = rec.TFldValue(FldId).AsString();
    const std::size_t keep = static_cast<std::size_t>(StartPos - 1);
    const std::size_t length = Utf8Length(text);
    // Text shorter than StartPos stays as it is; the test also keeps length - keep from wrapping
    // below zero. Lengths are in characters, not bytes, so a multi-byte letter is not cut in half.
    if (length >= static_cast<std::size_t>(StartPos)) text = Utf8Truncate(text, keep) + std::string(length - keep, 'x');
    rec.SeTFld(FldId, Variant(text));
}

void TCDTrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    // The rewind comes before the end test, so a set already walked to its end is still processed
    // when all rows are asked for.
    if (DoAllRecs) FsFirst();
    if (Eof()) return;
    ByteSet work = FldSet;
    work.Include(cdtf::TotalValue);
    ForEachRecRow(*this, DoAllRecs, [&] {
        FsEdit();
        const std::string taxId = Utf8Truncate(Trim(TFldValue(cdtf::TaxIdentifier).AsString()), kCdtClientKeyChars);
        for (int id = 1; id <= kCdtLastClientFld; ++id) {
            if (!work.Has(id)) continue;
            switch (id) {
                case cdtf::Family:
                    // The last name replaces the family name unless the client's bit says that the
                    // family name is to be kept.
                    if (!GetCtrlBit(kCdtFamilyKeptBit)) SeTFld(cdtf::Family, TFldValue(cdtf::LastName));
                    break;
                case cdtf::TotalValue: CdtSetTotalValue(*this, taxId); break;
                case cdtf::UserDef3:
                    if (Trim(TFldValue(cdtf::UserDef3).AsString()) == "XOUT_NAMES") CdtXOutNames(*this, taxId);
                    break;
                default: break;
            }
        }
        FsPost();
    });
    UpdateBatch();
}

// The salutation only decides whether there is a result; its text is not part of it. "John Q." and
// "Smith" give "John S.".
std::string TCDTrec::GetRptSalutation() {
    if (!IsOnRecord() || Eof() || Trim(TFldValue(cdtf::Salutation).AsString()).empty()) return "n/a";
    std::string first = Trim(TFldValue(cdtf::FirstNameMI).AsString());
    if (const std::size_t blank = first.find(' '); blank != std::string::npos) first.resize(blank);
    return first + " " + Utf8Truncate(Trim(TFldValue(cdtf::LastName).AsString()), 1) + ".";
}

void TAALrec::CalcRecFields(const ByteSet&, bool DoAllRecs) {
    // The frozen test looks at the current row alone and comes before the rewind: a frozen current
    // row stops the refresh of the whole set, even with DoAllRecs.
    if (!IsOnRecord() || Eof() || IsFrozen()) return;
    if (DoAllRecs) FsFirst();
    FsvOpsOf(*this).SyncronizeAALrecsForSLFdata(*this);
    UpdateBatch();
}

void TCDTADTcalcs::CalcADTforChanges(DataSet& ChangedADTrec, TUpdateKind UpdateKind) {
    TXDSrec change(&FsvOps, rt::ADT, nullptr, nullptr, UpdateKind, &ChangedADTrec, nullptr);
    // The old value stands in where there is no new one, as for an unchanged or deleted row.
    const std::string acct = Trim(change.XFldValue(adtf::ClientAccountNumber, vtNewOrOldValue, Variant("")).AsString());
    // A deleted row stores nothing: there is no new value to give it.
    if (UpdateKind != ukDelete) {
        // The two switches work in opposite directions: options are copied when the account gives
        // up its own settings, indices when it starts using its own.
        const bool followPrefs = change.FieldsChanged(ByteSet{adtf::UseAcctPfSettings}) &&
                                 !change.XFldValue(adtf::UseAcctPfSettings, vtNewValue, Variant(false)).AsBoolean();
        const bool takeIndices = change.FieldsChanged(ByteSet{adtf::UseAcctIndices}) &&
                                 change.XFldValue(adtf::UseAcctIndices, vtNewValue, Variant(false)).AsBoolean();
        const bool feeClass = change.FieldsChanged(ByteSet{adtf::FeeClass});
        if (followPrefs || takeIndices || feeClass) {
            // One edit, so that the new values are stored with the user's change or not at all.
            const bool opened = ChangedADTrec.State() != dsEdit && ChangedADTrec.State() != dsInsert;
            if (opened) ChangedADTrec.Edit();
            try {
                const TFSUserPrefs& prefs = FsvOps.FSUserPrefs();
                if (followPrefs)
                    for (const TAcctPrefValue& v : AcctOptionPrefValues(prefs)) change.SetFld(v.FldId, v.Value);
                if (takeIndices)
                    for (const TAcctPrefValue& v : AcctIndexPrefValues(prefs)) change.SetFld(v.FldId, v.Value);
                if (feeClass) {
                    // Starting from the pending flags, or else the stored ones, keeps the other
                    // bits: 2 becomes 258 for an accrued fee class, and 258 goes back to 2.
                    const std::int32_t flags =
                        change.XFldValue(adtf::ProgCtrlFlags, vtNewOrOldValue, Variant(0)).AsInteger();
                    const std::string fee = change.XFldValue(adtf::FeeClass, vtNewOrOldValue, Variant("")).AsString();
                    const bool accrued = FsvOps.IsAccruedFeeAcct(acct, fee);
                    change.SetFld(adtf::ProgCtrlFlags, Variant(SetOrClearBit(flags, kCdtAccruedFeesBit, accrued)));
                }
                if (opened) ChangedADTrec.Post();
            } catch (...) {
                if (opened) ChangedADTrec.Cancel();
                throw;
            }
        }
    }
    // Runs for every kind of update, even when no column was filled in, but not after an
    // exception.
    if (TPFXcalcs* pfx = FsvOps.PFXcalcs()) pfx->GetRelevantADTrec(acct, true, "");
}

}  // namespace qv
