// The generic import's completion of the other record types: reconciliation rows, fund accounts
// and their client rows, fund-accounting transactions, securities, and the computed security data and
// history rows that must name a security.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "finops/FAcalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "import/io_GenImportPost.h"
#include "import/io_GenImportPost_steps.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace genimportrows_detail {

// Quantities up to this size count as none, so the division that derives a price is not reached.
constexpr double kMinReconQty = 0.00001;
// A factor must lie above this to be divided by; zero and negative factors leave the price as
// imported.
constexpr double kMinPriceFactor = 0.0000001;
// With a NAV at or below this, neither NAV nor quantity is written, though the amount still gets
// its sign.
constexpr double kMinNav = 0.00001;
// The share decimals a fund calculator starts with.
constexpr std::uint8_t kDefaultFundQtyDecimals = 5;

std::string RowText(const TWrkRec& w, int f) { return w.TFldValue(f).AsString(); }
double RowNum(const TWrkRec& w, int f) { return w.TFldValue(f).AsDouble(); }
Currency RowMoney(const TWrkRec& w, int f) { return w.TFldValue(f).AsCurrency(); }

// The stored security of a symbol; nullptr for none (an empty symbol names none).
std::unique_ptr<TADOrec> ExistingSecurity(TFsvOps& ops, const std::string& symbol) {
    // "*" is turned away as well, since a look-up by it could return a security the row does not
    // mean.
    if (GenImportKeyNamesNoRow(symbol)) return nullptr;
    std::unique_ptr<TADOrec> slf = ops.GetSLFrec(symbol, "SLF_Symbol,SLF_PriceFactor,SLF_Currency");
    // A look-up may return an object that stands on no row. Folding that case into nullptr lets
    // the callers test the pointer alone.
    return slf && slf->IsOnRecord() ? std::move(slf) : nullptr;
}

// Writes Value into an empty column of the client row; false when nothing was written.
bool FillEmptyColumn(TADOrec& cdt, int fld, const std::string& value) {
    if (Trim(value).empty() || !cdt.TFldText(fld).empty()) return false;
    return cdt.SeTFld(fld, Variant(value));
}

}  // namespace genimportrows_detail

// Derives a missing price from the row's value and the stored security's price factor. With value
// 10100, accrued 100, quantity 100 and factor 0.5, the price is 10000 / 100 / 0.5 = 200. Cash rows
// go the other way: their value becomes the quantity, at a price of 1.
void GenPostReconciliations(const TGenImportPostArgs& Args) {
    using namespace genimportrows_detail;
    TWrkRec& w = *Args.WrkRecs;
    TFsvOps& ops = *Args.FsvOps;
    // The loop header has no step because Delete is followed by continue without Next: the cursor
    // is taken to stand on the following record already. A Next after Delete would pass over a
    // row.
    for (w.First(); !w.Eof();) {
        std::string symbol = Trim(RowText(w, arcf::Symbol));
        // The substitute serves the look-ups of this pass and is not written back to the record.
        if (symbol.empty()) symbol = "n/a";
        if (symbol == "~") {
            w.Delete();
            continue;
        }
        if (RowNum(w, arcf::ReconDate) == 0 && Args.FileDate > 0)
            w.SetFld(arcf::ReconDate, Variant::FromDate(Args.FileDate), false);
        // This must come before the base currency is read below, because that look-up goes by the
        // client account number.
        if (Trim(RowText(w, arcf::ClientAccountNumber)).empty()) {
            if (const std::string bd = RowText(w, arcf::BrokerDealerAcctNo); !Trim(bd).empty())
                w.SetFld(arcf::ClientAccountNumber, Variant(bd), false);
        }
        const std::unique_ptr<TADOrec> slf = ExistingSecurity(ops, symbol);
        const double qty = RowNum(w, arcf::ReconQty);
        // Quantities of either sign qualify. A price that came with the row stays, and so does a
        // zero price when the security is not on record.
        if (RowNum(w, arcf::ReconPrice) == 0 && std::fabs(qty) > kMinReconQty && slf) {
            if (const double factor = slf->TFldValue(slff::PriceFactor).AsDouble(); factor > kMinPriceFactor) {
                const double worth = (RowMoney(w, arcf::ReconValue) - RowMoney(w, arcf::ReconAccrued)).ToDouble();
                w.SetFld(arcf::ReconPrice, Variant(worth / qty / factor), false);
            }
        }
        const std::string secCurrency = slf ? slf->TFldText(slff::Currency) : std::string();
        const std::string base = GenPostBaseCurrency(ops, RowText(w, arcf::ClientAccountNumber));
        // Only a quantity of exactly 0 gets here, and the price step above skips such rows, so the
        // two never both apply. A value of 2500 gives quantity 2500 at price 1, replacing a price
        // that was imported.
        if (qty == 0 && IsCashSymbol(symbol, secCurrency, base)) {
            w.SetFld(arcf::ReconQty, Variant(RowMoney(w, arcf::ReconValue).ToDouble()), false);
            w.SetFld(arcf::ReconPrice, Variant(1.0), false);
        }
        w.Next();
    }
}

// Finds or creates the client row behind each fund account and fills its empty columns from the
// imported record. The key is the tax id, or the account number when there is none. Columns that
// already hold text are kept, so an import does not overwrite client data.
void GenPostFundAccounts(const TGenImportPostArgs& Args) {
    using namespace genimportrows_detail;
    TWrkRec& w = *Args.WrkRecs;
    TFsvOps& ops = *Args.FsvOps;
    GenPostFacadeLog(Args, "PFArec post import..WrkRec Ct=" + std::to_string(w.RecordCount()));
    for (w.First(); !w.Eof(); w.Next()) {
        const std::string account = Trim(RowText(w, pfaf::FAccountNum));
        if (account.empty()) continue;
        GenPostFacadeLog(Args, account);
        std::string taxId = Trim(RowText(w, pfaf::AcctTaxId));
        if (taxId.empty()) {
            taxId = account;
            w.SetFld(pfaf::AcctTaxId, Variant(taxId), false);
        }
        GenPostFacadeLog(Args, "Searching ClientID=" + account);
        // The tax id cannot be empty here, so this stops "*", which would otherwise pick a client
        // row that has nothing to do with the account.
        if (GenImportKeyNamesNoRow(taxId)) continue;
        std::unique_ptr<TADOrec> cdt = ops.GetCDTrecs(taxId, "*");
        // A null result means the read failed, which differs from finding no row. Going on as if
        // the client were new could add a second row for the same tax id.
        if (!cdt) throw Exception("The client rows of " + taxId + " could not be read.");
        // Taken before the append, because the decision to write the row further down uses it too.
        const bool isNew = !cdt->IsOnRecord();
        if (isNew) {
            GenPostFacadeLog(Args, "Creating CDTrec=" + taxId);
            cdt->FsAppend();
            if (!cdt->SeTFld(cdtf::TaxIdentifier, Variant(taxId)) || !cdt->SeTFld(cdtf::RepId, Variant(ops.UserId())))
                throw Exception("The client row of " + taxId + " could not be written.");
        }
        const std::string name = Trim(RowText(w, pfaf::AcctName));
        if (!name.empty()) {
            std::string title, first, middle, last, suffix;
            // Title and suffix are split off and not stored. "Mary Ann Smith" gives "Mary Ann" and
            // "Smith"; TrimRight removes the joining blank when there is no middle name.
            SplitPersonName(name, title, first, middle, last, suffix);
            FillEmptyColumn(*cdt, cdtf::FirstNameMI, TrimRight(first + " " + middle));
            FillEmptyColumn(*cdt, cdtf::LastName, last);
        }
        const std::string address = Trim(RowText(w, pfaf::Address));
        if (!address.empty()) {
            std::string p1, p2, p3, p4, p5;
            // The parts come back out of reading order: p1 and p2 make the street, p3 is the
            // postal code, p4 the state and p5 the city. "12 Main St Boston MA 02110" gives "12
            // Main St", "02110", "MA" and "Boston".
            SplitTrailingWords(address, p1, p2, p3, p4, p5);
            FillEmptyColumn(*cdt, cdtf::PrimaryAddress, Trim(p1 + " " + p2));
            FillEmptyColumn(*cdt, cdtf::PrimaryCity, p5);
            FillEmptyColumn(*cdt, cdtf::PrimaryState, p4);
            FillEmptyColumn(*cdt, cdtf::PrimaryPostal, p3);
        }
        FillEmptyColumn(*cdt, cdtf::EMailA, RowText(w, pfaf::CDT_EmailA));
        FillEmptyColumn(*cdt, cdtf::CellPhone, RowText(w, pfaf::CDT_CellPhone));
        FillEmptyColumn(*cdt, cdtf::CliSkypeID, RowText(w, pfaf::CDT_CliSkypeID));
        FillEmptyColumn(*cdt, cdtf::Citizenship, RowText(w, pfaf::CDT_Citizenship));
        if (isNew || !name.empty() || !address.empty()) {
            cdt->FsPost();
            cdt->UpdateBatch(TAffectRecords::arAll);
            GenPostFacadeLog(Args, "CDTrec updated");
        }
    }
    GenPostFacadeLog(Args, "PFArec done");
}

// Gives fund transactions their NAV, the sign of the amount and a share quantity. The amount's
// sign must be settled before the quantity, which is computed from it.
void GenPostFundTransactions(const TGenImportPostArgs& Args) {
    using namespace genimportrows_detail;
    TWrkRec& w = *Args.WrkRecs;
    TFsvOps& ops = *Args.FsvOps;
    GenPostFacadeLog(Args, "PFTrec post import..");
    GenPostFacadeLog(Args, "WrkRecs.Count=" + std::to_string(w.RecordCount()));
    std::string portfolio;
    TFAcalcs* calcs = nullptr;
    for (w.First(); !w.Eof(); w.Next()) {
        w.SetFld(pftf::Perturbed, Variant(true), false);
        const TDateTime date = RowNum(w, pftf::Date);
        const std::string id = RowText(w, pftf::PortfolioId);
        GenPostFacadeLog(Args, id + " FAacct=" + RowText(w, pftf::FAccountNum) + " " + DateToStr(date));
        // The calculator is kept while the portfolio id stays the same and fetched again at each
        // change, so it may be null for one run of rows and set for the next.
        if (id != portfolio) {
            portfolio = id;
            if (Args.PortfolioIdList != nullptr) Args.PortfolioIdList->Add(id);
            GenPostFacadeLog(Args, "Set FAcalcs for " + id);
            calcs = ops.PFXcalcs() != nullptr ? ops.PFXcalcs()->GetFAcalcs(id) : nullptr;
            if (calcs == nullptr) GenPostFacadeLog(Args, "FAcalcs=Nil");
        }
        const TacNum tac = static_cast<TacNum>(w.TacVal(pftf::TAC));
        double nav = RowNum(w, pftf::NAVprice);
        // A NAV in the file wins, then the calculator's for the date and code, then 1.0 when the
        // portfolio has no calculator. The share count and missing flag it returns are not used
        // here.
        if (nav == 0) {
            double navShares = 0;
            std::uint8_t missing = 0;
            nav = calcs != nullptr ? calcs->GetNAVprice(date, navShares, missing, tac) : 1.0;
        }
        Currency amount = RowMoney(w, pftf::Amount);
        // The code decides the sign, whatever the file had: a BUY of 1000 becomes -1000, an SLL of
        // -500 becomes 500. Codes in neither group keep the imported sign.
        if (IsTacCashOut(tac))
            amount = -amount.Abs();
        else if (IsTacCashIn(tac))
            amount = amount.Abs();
        w.SetFld(pftf::Amount, Variant(amount), false);
        if (nav > kMinNav) {
            w.SetFld(pftf::NAVprice, Variant(nav), false);
            // Fee and commission are added to the signed amount. A BUY of -1000 at NAV 20 gives
            // -50, which the share direction below turns into 50.
            const Currency total = amount + (RowMoney(w, pftf::Fee) + RowMoney(w, pftf::Commission));
            double qty = total.ToDouble() / nav;
            if (IsTacSharesOut(tac))
                qty = -std::fabs(qty);
            else if (IsTacSharesIn(tac))
                qty = std::fabs(qty);
            // Rounding follows the fund: 500 / 30 is stored as -16.67 for an SLL with 2 decimals,
            // while 100 / 3 without a calculator becomes 33.33333.
            const std::uint8_t decimals = calcs != nullptr ? calcs->QtyDecimal : kDefaultFundQtyDecimals;
            w.SetFld(pftf::Quantity, Variant(RoundVariantTo(qty, decimals)), false);
        }
    }
    GenPostFacadeLog(Args, "PFTrec post import..Done");
}

void GenPostSecurities(const TGenImportPostArgs& Args) {
    TWrkRec& w = *Args.WrkRecs;
    // Read once before the loop, so the records of one import share the same update time.
    const TDateTime now = Now();
    for (w.First(); !w.Eof(); w.Next()) {
        w.SetFld(slff::ApprovalStatus, Variant(true), false);
        w.SetFld(slff::RecrdUpdateDate, Variant::FromDate(now), false);
    }
}

void GenPostSecurityData(const TGenImportPostArgs& Args) {
    using namespace genimportrows_detail;
    TWrkRec& w = *Args.WrkRecs;
    TFsvOps& ops = *Args.FsvOps;
    // Type 20 keeps its symbol in field 1 and gets no date handling; the history types have the
    // symbol in field 2 and a date in field 3.
    const std::uint8_t type = w.Rectype;
    const bool history = type != 20;
    const int symbolFld = history ? 2 : 1;
    constexpr int kHistoryDateFld = 3;
    // The security symbol each imported symbol stands for; nullopt for none. Files repeat symbols.
    std::map<std::string, std::optional<std::string>> resolved;
    const auto resolve = [&](const std::string& symbol) -> const std::optional<std::string>& {
        // The entry is added as nullopt before the look-up, so a symbol that was not found is
        // remembered too and not queried again. The returned reference stays valid, as std::map
        // does not move its elements when others are added.
        auto [it, added] = resolved.try_emplace(symbol);
        if (!added) return it->second;
        if (ExistingSecurity(ops, symbol)) {
            it->second = symbol;
        } else if (history && symbol.size() > 7) {
            // Only history symbols of at least 8 characters are tried as a CUSIP: "459200101" can
            // resolve to "IBM", while a short unknown ticker goes straight to being dropped.
            if (auto slf = ops.GetSLFrecFromCusip(symbol, "SLF_Symbol"); slf && slf->IsOnRecord())
                it->second = slf->TFldText(slff::Symbol);
        }
        return it->second;
    };
    for (w.First(); !w.Eof();) {
        if (history) {
            TDateTime date = RowNum(w, kHistoryDateFld);
            const TDateTime was = date;
            // The file date is put in before the time is cut off, so a file date with a time of
            // day still gives types 23 to 25 a whole day. The other history types keep the time.
            if (date == 0 && Args.FileDate > 0) date = Args.FileDate;
            if (type >= 23 && type <= 25) date = DateOf(date);
            if (date != was) w.SetFld(kHistoryDateFld, Variant::FromDate(date), false);
        }
        const std::string symbol = Trim(RowText(w, symbolFld));
        const std::optional<std::string>& security = resolve(symbol);
        if (!security) {
            GenPostCallBackLog(Args, symbol + " not found in SecurityID records..skipping import");
            // As in the reconciliation loop, the cursor is not advanced after a delete.
            w.Delete();
            continue;
        }
        if (*security != symbol) w.SetFld(symbolFld, Variant(*security), false);
        w.Next();
    }
}

}  // namespace qv
