// Client-account mirror rows of participant transactions, the linked client account and the fund symbol.
#include "calcs/fsv_FAcalcs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::faclient_detail {

// GetFundSymbol cuts symbols to this length, so the rows it leads to and FundSymbol hold the same
// shortened text.
constexpr std::size_t kFaclientSymbolChars = 17;
// Marks a client row as written from a participant row. FaclientFind skips rows without it, so a
// trade entered by hand with the same amount and shares is not taken for a mirror.
constexpr int kFaclientMirrorBit = 19;

// Control bits of the participant row and the bits of the client row that carry them.
constexpr int kFaclientPftBits[] = {1, 6, 9, 10};
// Paired by position with the array above: participant bit 6 goes to client bit 7, 9 to 8 and 10
// to 9. Both arrays must keep the same length and order, as one index runs through them.
constexpr int kFaclientPtrBits[] = {1, 7, 8, 9};


// The tolerance grows with the first quantity: 80 shares may differ by 0.00000008, and anything up
// to one share by 0.000000001.
bool FaclientSameQty(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

// The client mirror row of the key values, the rows read to find it.
struct TFaclientRow {
    // Stands on the matching row when Found is true, and callers edit or delete through that
    // position. Without a match it is still the set a new row is appended to.
    std::unique_ptr<TADOrec> Rows;
    bool Found = false;
    // Tells whether two separate searches reached the same stored row; -1 when nothing matched.
    std::int64_t Sequence = -1;
};

// No key ties a client row to its participant row, so the match is by value: mirror bit set, the
// amount equal to the cent fraction, the shares within tolerance. The first match wins. A row
// whose amount was changed by hand is therefore not found any more.
TFaclientRow FaclientFind(TFsvOps& ops, const std::string& acct, const std::string& symbol, TacNum tac,
                          TDateTime date, Currency amount, double qty) {
    TFaclientRow r;
    // A simple cash code is mirrored as a memo row: look for that too, or the memo would be orphaned.
    TacSet tacs{tac};
    if (IsTacSimpleCash(tac)) tacs.Include(TacFromCode("MMO"));
    r.Rows = ops.GetPTRRecsForDateRange(acct, symbol, tacs, date - 1, date, "*");
    if (!r.Rows || !r.Rows->IsOnRecord()) return r;
    for (r.Rows->FsFirst(); !r.Rows->Eof(); r.Rows->Next()) {
        TADOrec& row = *r.Rows;
        if (!row.GetCtrlBit(kFaclientMirrorBit) || row.TFldValue(ptrf::Amount).AsCurrency() != amount ||
            !FaclientSameQty(row.TFldValue(ptrf::Quantity).AsDouble(), qty))
            continue;
        r.Found = true;
        r.Sequence = row.TFldValue(ptrf::Sequence).AsInt64();
        // Returning from inside the loop leaves the cursor on the match, which the callers rely
        // on.
        return r;
    }
    return r;
}

// Throws instead of returning null, so callers can use the result directly.
TPFXcalcs& FaclientEngine(TFsvOps& ops) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The client rows of a participant transaction cannot be written without the job's "
                        "valuation engine.");
    return *engine;
}

}  // namespace qv::faclient_detail

namespace qv {

using namespace faclient_detail;

// Tries the link text as an account number first and then as a short account name. The result is
// empty when the account has no row, its link is switched off, the link is "*" or it names no
// client. A short name is replaced by the number in the stored row, so this look-up can write to
// the database.
std::string TCalcsFAcalcs::GetLinkedAcctNum(std::string_view FAaccountNum, TDateTime /*Date*/) {
    const std::string account = Trim(FAaccountNum);
    FsvOps.Progress("GetLinkedAcctNum " + account);
    if (!PFArecs || !PFArecs->IsOnRecord() || account.empty()) return {};
    std::string linked;
    {
        // The filter narrows the shared rows only within this block; left in place, it would hide
        // the other participants from every later reader of PFArecs.
        TPushedFilter onAccount(*PFArecs,
                                BuildFieldCondition(rt::PFA, pfaf::FAccountNum, dated::kFilterEquals, account));
        if (PFArecs->IsOnRecord() && PFArecs->TFldValue(pfaf::LinkedToAcct).AsBoolean())
            linked = PFArecs->TFldText(pfaf::LinkedAccount);
    }
    // "*" is no account number: the look-ups below would take it for every account.
    if (IsAnyValue(linked)) return {};
    auto client = FsvOps.GetADTrec(linked, "ADT_ClientAccountNumber,ADT_ShortAccountName");
    if (client && client->IsOnRecord()) return linked;

    // The link may name the client by its short account name: the account number replaces it.
    const std::string shortName = linked;
    linked.clear();
    auto named = FsvOps.GetADORecForValue(rt::ADT, adtf::ShortAccountName, shortName,
                                          "ADT_ClientAccountNumber,ADT_ShortAccountName");
    if (!named || !named->IsOnRecord()) return {};
    named->FsFirst();
    linked = named->TFldText(adtf::ClientAccountNumber);
    bool corrected = false;
    {
        TPushedFilter onAccount(*PFArecs,
                                BuildFieldCondition(rt::PFA, pfaf::FAccountNum, dated::kFilterEquals, account));
        // A frozen row keeps its text, but the account number found is still returned, so
        // mirroring works for it as well.
        if (PFArecs->IsOnRecord() && !PFArecs->IsFrozen()) {
            PFArecs->SeTFld(pfaf::LinkedAccount, Variant(linked));
            dated::PostOpenRow(*PFArecs);
            FsvOps.Atomically([&] { PFArecs->UpdateBatch(); });
            corrected = true;
        }
    }
    // Waits until the filter's block has closed, so the filter is released before the rows it was
    // set on are read again.
    if (corrected) RefetchPFArecs();
    return linked;
}

// Falls back in steps: the last row of the class, then the last class row of the fund, then the
// portfolio id when there are no rows or the symbol is blank. Besides returning the symbol it
// looks up the security and sets FundSymbol.
std::string TCalcsFAcalcs::GetFundSymbol(std::string_view FundClass) {
    const std::string fundClass = Trim(FundClass);
    FsvOps.Progress("GetFundSymbol " + fundClass);
    std::string symbol = FundPortfolioId;
    if (PFCrecs && PFCrecs->IsOnRecord()) {
        PFCrecs->FsLast();
        symbol = PFCrecs->TFldText(pfcf::FundSymbol);
        if (!IsAnyValue(fundClass)) {
            TPushedFilter onClass(*PFCrecs,
                                  BuildFieldCondition(rt::PFC, pfcf::FundClass, dated::kFilterEquals, fundClass));
            if (PFCrecs->IsOnRecord()) {
                PFCrecs->FsLast();
                symbol = PFCrecs->TFldText(pfcf::FundSymbol);
            }
        }
    }
    if (symbol.empty()) symbol = FundPortfolioId;
    symbol = Utf8Truncate(symbol, kFaclientSymbolChars);
    // FundSymbol holds the last symbol looked up, so repeated calls for one symbol skip the
    // security look-up.
    if (symbol != FundSymbol) {
        FsvOps.GetSLFrec(symbol, "SLF_Symbol", true, true);
        FundSymbol = symbol;
    }
    return symbol;
}

// Works out the former and the new mirror values, finds the client row of each, and then removes,
// rewrites or inserts. A delete leaves the new side empty, so its client row goes in the first
// removal step and the method ends soon after. An insert has no former side. A modify may need
// both.
void TCalcsFAcalcs::UpdateClientPTRrecs(TXDSrec& PFTxrec) {
    if (FAtransactionsDelinked) {
        if (cDebugLevel > 0) DebugTrace("FAtransactionsDelinked > Skipping UpdateClientPTRrecs ");
        return;
    }
    const TUpdateKind kind = PFTxrec.UpdateKind;
    const auto value = [&](int fld, TXDSValueType type, const Variant& def) { return PFTxrec.XFldValue(fld, type, def); };

    std::string symbol, description;
    std::string oldAcct, oldLinked;
    TDateTime oldDate = 0;
    TacNum oldTac = kTacNone;
    Currency oldAmount;
    double oldQty = 0;
    if (kind == ukModify || kind == ukDelete) {
        symbol = GetFundSymbol("");
        oldAcct = Trim(value(pftf::FAccountNum, vtValue, Variant("")).AsString());
        // The time of day is dropped so that dates compare by whole days.
        oldDate = std::floor(value(pftf::Date, vtValue, Variant::FromDate(0)).AsDate());
        oldTac = TacFromCode(value(pftf::TAC, vtValue, Variant("")).AsString());
        oldAmount = value(pftf::Amount, vtValue, Variant(Currency())).AsCurrency();
        oldQty = value(pftf::Quantity, vtValue, Variant(0.0)).AsDouble();
        description = value(pftf::Description, vtValue, Variant("")).AsString();
        oldLinked = GetLinkedAcctNum(oldAcct, oldDate);
    }

    std::string newLinked;
    TDateTime newDate = 0;
    TacNum newTac = kTacNone;
    Currency newAmount;
    double newQty = 0;
    if (kind == ukModify || kind == ukInsert) {
        if (symbol.empty()) symbol = GetFundSymbol("");
        // The former values serve as defaults, so a field the change does not carry keeps what it
        // had.
        const std::string newAcct = Trim(value(pftf::FAccountNum, vtNewOrOldValue, Variant(oldAcct)).AsString());
        newDate = std::floor(value(pftf::Date, vtNewOrOldValue, Variant::FromDate(oldDate)).AsDate());
        newLinked = GetLinkedAcctNum(newAcct, newDate);
        newTac = TacFromCode(value(pftf::TAC, vtNewOrOldValue, Variant(TacToCode(oldTac))).AsString());
        newAmount = value(pftf::Amount, vtNewOrOldValue, Variant(oldAmount)).AsCurrency();
        newQty = value(pftf::Quantity, vtNewOrOldValue, Variant(oldQty)).AsDouble();
        description = value(pftf::Description, vtNewOrOldValue, Variant(description)).AsString();
    }
    const std::string fundDescription = Trim(FsvOps.GetSLFData(symbol, slff::Description).AsString());
    if (!fundDescription.empty()) description = fundDescription + "/" + description;

    TFaclientRow oldRow;
    bool oldGone = false;
    if (!oldLinked.empty()) oldRow = FaclientFind(FsvOps, oldLinked, symbol, oldTac, oldDate, oldAmount, oldQty);
    // For a delete newLinked is empty and differs from any link found, so this step also serves
    // deletions. oldGone keeps the later steps from removing the row twice.
    if ((!SameText(newLinked, oldLinked) || newDate != oldDate) && oldRow.Found) {
        FaclientEngine(FsvOps).UpdateDBforComputedPTRchanges(oldRow.Rows.get(), oldRow.Rows.get(), ukDelete, true);
        oldGone = true;
    }
    if (cDebugLevel > 0) DebugTrace("  UpdateClientPTRrecs FundSymbol=" + symbol + " OldLinkedAcct=" + oldLinked);

    if (newLinked.empty()) return;
    TFaclientRow newRow = FaclientFind(FsvOps, newLinked, symbol, newTac, newDate, newAmount, newQty);
    // A change that leaves the participant nothing to mirror takes its former client row with it:
    // kept, the client would go on holding what the fund no longer records. A former row that
    // matches the new values still mirrors them (shares without money) and stays.
    const auto dropOld = [&] {
        if (oldRow.Found && !oldGone && !(newRow.Found && newRow.Sequence == oldRow.Sequence))
            FaclientEngine(FsvOps).UpdateDBforComputedPTRchanges(oldRow.Rows.get(), oldRow.Rows.get(), ukDelete, true);
    };
    // A found row has the new amount already. If that is zero, the row holds shares without money
    // and is left untouched; otherwise it is rewritten. With no row found, either money or shares
    // are enough to write one.
    const bool write = newRow.Found ? !newRow.Rows->TFldValue(ptrf::Amount).AsCurrency().IsZero()
                                    : !newAmount.IsZero() || newQty != 0;
    if (!write) {
        dropOld();
        return;
    }

    if (cDebugLevel > 0) DebugTrace("  UpdateClientPTRrecs NewLinkedAcct=" + newLinked + "FundSymbol=" + symbol);
    TADOrec& row = *newRow.Rows;
    if (newRow.Found) {
        const std::string had = row.TFldValue(ptrf::Description).AsString();
        // Texts are joined with "/" unless the stored one already contains the new one, so saving
        // the same row again does not lengthen it.
        if (had.find(description) == std::string::npos) description = had + "/" + description;
        row.FsEdit();
    } else {
        // A simple cash movement of the participant moves nothing the client holds.
        if (IsTacSimpleCash(newTac)) {
            dropOld();
            return;
        }
        // The client's frozen period takes no new rows; the rows already there stay as they are.
        if (FsvOps.GetLatestFrozenPfDate(newLinked) >= newDate) {
            FsvOps.Progress("PTR record insert failed for " + FormatUserDate(newDate) + " due to frozen records.");
            return;
        }
        row.FsAppend();
        row.SeTFld(ptrf::ClientAccountNumber, Variant(newLinked));
        row.SeTFld(ptrf::Date, Variant::FromDate(newDate));
        row.SeTFld(ptrf::Symbol, Variant(symbol));
    }
    // A simple cash code gets this far only when a client row already exists, and that row becomes
    // a memo.
    const TacNum writtenTac = IsTacSimpleCash(newTac) ? TacFromCode("MMO") : newTac;
    const auto newOrOld = [&](int fld, const Variant& def) { return value(fld, vtNewOrOldValue, def); };
    row.SeTFld(ptrf::TAC, Variant(TacToCode(writtenTac)));
    row.SeTFld(ptrf::Lot, newOrOld(pftf::TaxLot, Variant(0)));
    row.SeTFld(ptrf::Quantity, Variant(newQty));
    row.SeTFld(ptrf::Amount, Variant(newAmount));
    // Without a usable rate the local amount is left alone, which also avoids a division by zero.
    // An amount of -1000 at a rate of 1.25 gives -800.
    if (const double xrate = row.TFldValue(ptrf::XRate).AsDouble(); xrate > 0.000001)
        row.SeTFld(ptrf::LocalAmt, Variant(Currency::FromDouble(newAmount.ToDouble() / xrate)));
    row.SeTFld(ptrf::TradePrc, newOrOld(pftf::NAVprice, Variant(0.0)));
    row.SeTFld(ptrf::TradeFees, newOrOld(pftf::Fee, Variant(Currency())));
    row.SeTFld(ptrf::Commission, newOrOld(pftf::Commission, Variant(Currency())));
    row.SeTFld(ptrf::EstTaxes, newOrOld(pftf::EstTax, Variant(Currency())));
    row.SeTFld(ptrf::TaxWithheld, newOrOld(pftf::TaxWithHeld, Variant(Currency())));
    row.SeTFld(ptrf::Description, Variant(description));
    for (std::size_t i = 0; i < std::size(kFaclientPftBits); ++i)
        row.SetCtrlBit(kFaclientPtrBits[i], PFTxrec.XGetCtrlBit(kFaclientPftBits[i], vtNewOrOldValue, 0));
    for (const int fld : {ptrf::NoQtyCalc, ptrf::NoAmtCalc, ptrf::NoCommisCalc, ptrf::NoTrFeeCalc, ptrf::NoAcrIntCalc})
        row.SeTFld(fld, Variant(false));
    row.SetCtrlBit(kFaclientMirrorBit, true);
    row.SeTFld(ptrf::Perturbed, Variant(true));
    dated::PostOpenRow(row);
    FsvOps.Atomically([&] { row.UpdateBatch(); });

    // Searched again after saving, because the stored row's sequence is needed below. The code
    // must be writtenTac, the one just saved.
    TFaclientRow written = FaclientFind(FsvOps, newLinked, symbol, writtenTac, newDate, newAmount, newQty);
    if (!oldRow.Found) {
        if (written.Found)
            FaclientEngine(FsvOps).UpdateDBforComputedPTRchanges(nullptr, written.Rows.get(), ukInsert, false);
    } else if (!oldGone && oldRow.Sequence != written.Sequence) {
        // Reached when client and day stayed the same but the new values no longer match the
        // former row. Going from 80 to 100 shares writes a second row, and the 80-share row is
        // deleted here. Equal sequences mean the row was rewritten in place and must stay.
        oldRow.Rows->FsDelete();
        FsvOps.Atomically([&] { oldRow.Rows->UpdateBatch(); });
    }
}

}  // namespace qv
