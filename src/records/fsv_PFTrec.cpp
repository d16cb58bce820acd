// Participant transactions of a fund: the computed columns of a row (date, linked client account,
// NAV price, quantity, tax lot, share balances, margin factor), the recalculation after a user's
// edit and the fund's own account row.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_calcs.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_PFAfields.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_PFTfields.h"
#include "records/fsv_PFTrec_util.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_CDSrec.h"

namespace qv {

namespace {

// PFT_ProgCtrlBits
constexpr int kPftBitEstTax = 11;     // cleared when the estimated tax is to be computed again
constexpr int kPftBitMgmtOrRep = 12;   // the participant is the fund's manager or a rep
// The field ids the computed-column rules cover.
constexpr int kPftLastRuleFld = 34;
// SLF_TaxLotMethod of a fund that numbers its lots.
constexpr int kPftNumberedLots = -1;

// Transaction codes resolved to their numbers, so rules compare integers instead of parsing text
// for each row.
struct PftTacs {
    TacNum FEE, OFE, MFE, CLD, SLD, PCN, LQD;
};

// The table is built on the first call, not at program start. Its initialisers go by position, so
// a code added to PftTacs needs its TacFromCode in the same place here.
const PftTacs& PftCodes() {
    static const PftTacs t{TacFromCode("FEE"), TacFromCode("OFE"), TacFromCode("MFE"), TacFromCode("CLD"),
                           TacFromCode("SLD"), TacFromCode("PCN"), TacFromCode("LQD")};
    return t;
}

// Fees and lot closings that carry a NAV price of their own.
bool PftKeepsNAVprice(TacNum t) {
    const PftTacs& c = PftCodes();
    return t == c.FEE || t == c.OFE || t == c.MFE || t == c.CLD || t == c.SLD || t == c.PCN;
}

std::string PftAccount(TADOrec& rec) { return Trim(rec.TFldValue(pftf::FAccountNum).AsString()); }
TDateTime PftDate(TADOrec& rec) { return rec.TFldValue(pftf::Date).AsDate(); }
// A column left out of the query's field list reads as false, because the lookup is tested before
// the value is fetched.
bool PftFlag(TADOrec& rec, int fld) { return rec.TFindField(fld) && rec.TFldValue(fld).AsBoolean(); }

// The participant's account rows of every class, on the last one; nullptr without any (and without
// an account number, which would select every participant of the fund).
std::unique_ptr<TADOrec> PftLastPFArec(TFsvOps& ops, const std::string& portfolio, const std::string& account) {
    if (IsAnyValue(account)) return nullptr;
    auto pfa = ops.GetPFArecs(portfolio, account, "*", "*");
    if (!pfa || !pfa->IsOnRecord()) return nullptr;
    pfa->FsLast();
    return pfa;
}

}  // namespace

// ---- shared by the class's files

namespace pftrec {

// Turns a null FAcalcs into an exception naming account and fund, so callers use the reference
// without a test. They ask for it again at each use instead of holding it across queries.
TFAcalcs& CalcsOf(TPFTrec& rec) {
    if (TFAcalcs* calcs = rec.FAcalcs()) return *calcs;
    const std::string portfolio = rec.RowPortfolioId();
    throw Exception("The participant transaction of " + PftAccount(rec) + " in fund \"" + portfolio +
                    "\" cannot be computed: that account keeps no fund accounting. Set ADT_FundAccounting on "
                    "the fund's account or correct the transaction's PFT_PortfolioId.");
}

// Writes the open row and any batched changes to the table, so that a query run next sees them.
// The result says whether the row was being edited. Hand it to ResumeEdit after the query, or
// later field writes meet a row that is no longer open.
bool SavePending(TADOrec& rec) {
    // Read before PostOpenRow, which ends the edit state being asked about.
    const bool editing = rec.State() == dsEdit || rec.State() == dsInsert;
    dated::PostOpenRow(rec);
    if (!rec.HasPendingChanges()) return editing;
    const bool onRow = rec.IsOnRecord() && !rec.Eof() && !rec.Bof();
    // A set standing before its first or after its last row has no place to return to, so the
    // bookmark stays empty and the cursor is left alone after the batch is written.
    const Bookmark here = onRow ? rec.GetBookmark() : Bookmark();
    rec.UpdateBatch();
    if (onRow && rec.BookmarkValid(here)) rec.GotoBookmark(here);
    return editing;
}

void ResumeEdit(TADOrec& rec, bool wasEditing) {
    if (wasEditing && rec.IsOnRecord() && !rec.Eof()) rec.FsEdit();
}

// Rows from the day of FromDate up to 36500 days ahead of today, so future-dated transactions are
// included. An empty FAccountNum gives the whole fund, as the fund pass uses it. Callers must test
// the result, since it can be null or hold no row.
std::unique_ptr<TADOrec> GetPFTrecsForFundAcct(TFsvOps& ops, std::string_view PortfolioId,
                                               std::string_view FAccountNum, TDateTime FromDate,
                                               std::string_view SelectFldNames) {
    // The range query counts from the day after its start.
    auto rows = ops.GetPFTrecsForDateRange(PortfolioId, FAccountNum, "", TacSet(), DateOf(FromDate) - 1,
                                           Date() + 36500, SelectFldNames);
    if (rows && rows->Active()) {
        // The balance passes add quantities up row by row, so their totals depend on this order,
        // and the lookup of the preceding balance sorts the same way.
        rows->SetSort(kRowOrder);
        rows->FsFirst();
    }
    return rows;
}

}  // namespace pftrec

int TPFTrec::PortfolioIdFld() const { return pftf::PortfolioId; }

// ---- computed columns

void TPFTrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!IsOnRecord()) return;
    // Without DoAllRecs the work starts at the row the caller stands on, and rows before it are
    // left alone.
    if (DoAllRecs) FsFirst();
    if (Eof()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const PftTacs& codes = PftCodes();

    // From the current row to the end: a balance rule carries the pass on over the following rows.
    std::vector<Bookmark> rows;
    // Places are collected up front because the rules post, save and move within this set while
    // they run. The walk ends past the last row, and the loop further down returns to each row by
    // its bookmark.
    for (; !Eof(); Next()) rows.push_back(GetBookmark());
    bool allRows = DoAllRecs;

    // Computes one column of the current row. Account, date and code are read again on each call,
    // so a date filled in by the Date rule is seen by the rules that run after it.
    const auto rule = [&](int fld) {
        const std::string portfolio = RowPortfolioId();
        const std::string account = PftAccount(*this);
        const TDateTime date = PftDate(*this);
        const TacNum tac = TacVal(pftf::TAC);
        switch (fld) {
            case pftf::Date:
                // An undated row gets today's date and is flagged as perturbed. A date already
                // present is kept.
                if (TFldIsNullorBlank(pftf::Date) || date == 0) {
                    SeTFld(pftf::Date, Variant::FromDate(Date()));
                    SeTFld(pftf::Perturbed, Variant(true));
                }
                break;
            case pftf::FAccountNum: {
                const std::string linked = pftrec::CalcsOf(*this).GetLinkedAcctNum(account, date);
                if (!linked.empty()) {
                    TXDSrec change(FsvOps, pftf::kRecType, nullptr, this, ukInsert, nullptr, nullptr);
                    pftrec::CalcsOf(*this).UpdateClientPTRrecs(change);
                }
                // The flag comes from the last of the participant's account rows. Without one, the
                // bit keeps its present value.
                if (auto pfa = PftLastPFArec(ops, portfolio, account))
                    SetCtrlBit(kPftBitMgmtOrRep, pfa->TFldValue(pfaf::IsMgmtOrRep).AsBoolean());
                if (cDebugLevel > 0) DebugTrace("  LinkedAcctNum = " + linked);
                pftrec::CalcsOf(*this).UpdatePFrecsForPFTDateAndTac(portfolio, date, tac);
                break;
            }
            case pftf::NAVprice:
                // Codes listed in PftKeepsNAVprice skip only the price lookup. The quantity and
                // balance steps below still run for them.
                if (!PftKeepsNAVprice(tac)) {
                    double navShares = 0;
                    std::uint8_t missing = 0;
                    SeTFld(pftf::NAVprice, Variant(pftrec::CalcsOf(*this).GetNAVprice(date, navShares, missing, tac)));
                }
                // The quantity must follow the price it is divided by and precede the balances
                // that add it up.
                CalcPFTQuantityFromAmount();
                // The empty account argument limits the recalculation to the fund's totals and
                // percentages. The participant's own running balance is recomputed only when "*"
                // is passed, as the CumAcctQuantity rule does.
                RecalcPFTShareBalances(date, "", "");
                break;
            case pftf::Quantity:
                if (tac == codes.LQD) {
                    // Liquidation: the whole holding leaves at the day's NAV.
                    double invested = 0;
                    double navShares = 0;
                    std::uint8_t missing = 0;
                    TFAcalcs& calcs = pftrec::CalcsOf(*this);
                    // Taken from the close of the day before, so the liquidation row does not
                    // count itself. A holding of 100 shares gives a Quantity of -100.
                    const double quantity = -calcs.GetEndOfDayShrs(date - 1, account, "*", invested);
                    const double nav = calcs.GetNAVprice(date, navShares, missing, tac);
                    SeTFld(pftf::Quantity, Variant(quantity));
                    SeTFld(pftf::NAVprice, Variant(nav));
                    SeTFld(pftf::Amount, Variant(Currency::FromDouble(-quantity * nav) +
                                                 TFldValue(pftf::Commission).AsCurrency() +
                                                 TFldValue(pftf::Fee).AsCurrency() +
                                                 TFldValue(pftf::TaxWithHeld).AsCurrency()));
                } else if (!PftFlag(*this, pftf::NoQtyCalc)) {
                    // Skipped when NoQtyCalc is set, which leaves the entered quantity standing.
                    CalcPFTQuantityFromAmount();
                }
                RecalcPFTShareBalances(date, "", "");
                break;
            case pftf::EstTax:
                SetCtrlBit(kPftBitEstTax, false);
                SeTFld(pftf::Perturbed, Variant(true));
                break;
            case pftf::TaxLot:
                AssignPFTTaxLot();
                break;
            case pftf::CumAcctQuantity:
                RecalcPFTShareBalances(date, "", "*");
                // Read by the loop condition after this row is done, so the remaining bookmarked
                // rows are processed too, with the same field set.
                allRows = true;
                break;
            case pftf::CumTotQuantity:
                RecalcPFTShareBalances(date, "", "*");
                break;
            case pftf::MrgnFactor: {
                auto pfa = PftLastPFArec(ops, portfolio, account);
                // With no account row, or a frozen one, the stored factor is kept. Past this point
                // it is overwritten, with 0 if margin is not allowed, the class has no symbol, or
                // the symbol has no security row.
                if (!pfa || pfa->IsFrozen()) break;
                double factor = 0;
                if (!pfa->TFldValue(pfaf::MarginNotOk).AsBoolean()) {
                    const std::string fundClass = Trim(TFldValue(pftf::FundClass).AsString());
                    const std::string symbol = Trim(pftrec::CalcsOf(*this).GetFundSymbol(fundClass));
                    if (!symbol.empty())
                        if (auto slf = ops.GetSLFrec(symbol, "SLF_Symbol,SLF_MarginFactor"); slf && slf->IsOnRecord())
                            factor = slf->TFldValue(slff::MarginFactor).AsDouble();
                }
                SeTFld(pftf::MrgnFactor, Variant(factor));
                break;
            }
            default:
                break;
        }
    };

    for (std::size_t i = 0; i < rows.size() && (i == 0 || allRows); ++i) {
        if (!BookmarkValid(rows[i])) continue;
        GotoBookmark(rows[i]);
        FsEdit();
        // Rules run in ascending field id, whatever order the caller had in mind, and a rule for
        // an id above kPftLastRuleFld would not run until that limit is raised.
        for (int fld = 1; fld <= kPftLastRuleFld; ++fld)
            if (FldSet.Has(fld)) rule(fld);
        FsPost();
    }
    UpdateBatch();
}

// Derives Quantity from Amount, costs and NAV price. With Amount 1000, costs 10 and price 20,
// shares coming in are (1000 - 10) / 20 = 49.5. For shares going out with Amount -1000, costs are
// added: (1000 + 10) / 20 = 50.5, stored as -50.5 unless cash moves the opposite way.
void TPFTrec::CalcPFTQuantityFromAmount() {
    if (!IsOnRecord() || Eof()) return;
    const TacNum tac = TacVal(pftf::TAC);
    if (!IsTacAffectsShares(tac) || tac == PftCodes().CLD || tac == PftCodes().SLD) return;
    const double nav = TFldValue(pftf::NAVprice).AsDouble();
    // Without a price there is nothing to divide by, so the existing quantity stays.
    if (nav == 0) return;

    const double amount = TFldValue(pftf::Amount).AsCurrency().ToDouble();
    const double costs = (TFldValue(pftf::Fee).AsCurrency() + TFldValue(pftf::Commission).AsCurrency() +
                          TFldValue(pftf::TaxWithHeld).AsCurrency())
                             .ToDouble();
    const double shares = IsTacSharesOut(tac) || (IsTacSignedQty(tac) && amount < 0)
                              ? -(std::fabs(amount) + costs) / nav
                              : (std::fabs(amount) - costs) / nav;
    // Cash and shares moving in opposite directions: the amount's sign is the quantity's opposite.
    const bool opposite =
        (IsTacCashOut(tac) && IsTacSharesIn(tac)) || (IsTacCashIn(tac) && IsTacSharesOut(tac));
    const double sign = opposite ? -SignOf(amount) : SignOf(amount);
    // Only the size of shares is used here; the direction comes from sign. Rounding follows the
    // fund's own number of quantity decimals.
    const double quantity = RoundVariantTo(sign * std::fabs(shares), pftrec::CalcsOf(*this).QtyDecimal);

    const double before = TFldValue(pftf::Quantity).AsDouble();
    SeTFld(pftf::Quantity, Variant(quantity));
    // Compared after rounding, so recomputing an unchanged quantity does not disturb the valuation
    // of that date.
    if (quantity != before) FsvOpsOf(*this).PerturbAPVLRecForDate(RowPortfolioId(), PftDate(*this));
}

// ---- tax lots

void TPFTrec::AssignPFTTaxLot() {
    if (!IsOnRecord() || Eof()) return;
    if (!IsTacUsesTaxLot(TacVal(pftf::TAC))) return;
    FsEdit();
    // Remains as the answer when the fund has no security row.
    SeTFld(pftf::TaxLot, Variant(0));
    // The fund's own security row says how its lots are told apart.
    auto slf = FsvOpsOf(*this).GetSLFrec(RowPortfolioId(), "SLF_Symbol,SLF_TaxLotMethod");
    if (slf && slf->IsOnRecord()) {
        const int method = slf->TFldValue(slff::TaxLotMethod).AsInteger();
        // Positive values are real lot numbers and negative ones carry the method: a method of 3
        // or -3 is stored as -3, while -1 asks for the next number. GetNextPFTTaxLot relies on
        // this split.
        SeTFld(pftf::TaxLot, Variant(method == kPftNumberedLots ? GetNextPFTTaxLot() : -std::abs(method)));
    }
    FsPost();
}

// Gives one more than the latest numbered lot the participant opened up to this row's date, or 1
// if there is none. A row that closes a lot gets 0, as it opens nothing to number.
std::int32_t TPFTrec::GetNextPFTTaxLot() {
    if (!IsOnRecord() || Eof()) return 0;
    if (IsTacClosesLot(TacVal(pftf::TAC))) return 0;
    // Lots this set numbered a moment ago must be in the table the query reads.
    const bool editing = pftrec::SavePending(*this);
    // A row without a sequence, or a set that lacks the column, is passed to the query as -1.
    const std::int64_t self =
        TFindField(pftf::Sequence) && !TFldIsNullorBlank(pftf::Sequence) ? TFldValue(pftf::Sequence).AsInt64() : -1;
    auto opened = FsvOpsOf(*this).GetPFTrecsForDateRange(RowPortfolioId(), PftAccount(*this), "",
                                                        TacClassSets().OpensLot, 2, PftDate(*this),
                                                        "PFT_Sequence,PFT_Date,PFT_TAC,PFT_TaxLot", self);
    // AssignPFTTaxLot still has to write the returned number, so the row is reopened before the
    // search begins.
    pftrec::ResumeEdit(*this, editing);
    std::int32_t next = 1;
    if (opened && opened->IsOnRecord()) {
        opened->SetSort(pftrec::kRowOrder);
        // Searches backwards past rows holding 0 or a negative method: with lots 1, 2, -3 it stops
        // at 2 and returns 3. It takes the latest numbered lot in row order, not the highest
        // number.
        for (opened->FsLast(); !opened->Bof(); opened->Prior()) {
            const std::int32_t lot = opened->TFldValue(pftf::TaxLot).AsInteger();
            if (lot > 0) {
                next = lot + 1;
                break;
            }
        }
    }
    return next;
}

// ---- a user's edit

void TPFTrec::RecalcRecFldValues(int ChangedFldId, TADOrec* OldADOrec) {
    if (!IsOnRecord() || Eof()) return;
    // Fetched before the row is opened, so an account without fund accounting raises its exception
    // while no edit is under way.
    const std::uint8_t decimals = pftrec::CalcsOf(*this).QtyDecimal;
    FsEdit();
    Currency amount = TFldValue(pftf::Amount).AsCurrency();
    Currency tax = TFldValue(pftf::TaxWithHeld).AsCurrency();
    Currency fee = TFldValue(pftf::Fee).AsCurrency();
    Currency commission = TFldValue(pftf::Commission).AsCurrency();
    double quantity = TFldValue(pftf::Quantity).AsDouble();
    // Copies for the comparison below, since RecalcPFTFieldValues changes these variables in
    // place.
    const Currency amount0 = amount, tax0 = tax, fee0 = fee, commission0 = commission;
    const double quantity0 = quantity;
    RecalcPFTFieldValues(TransactionFieldCategory(pftf::kRecType, ChangedFldId), TacVal(pftf::TAC), amount, decimals,
                         PftFlag(*this, pftf::NoQtyCalc), PftFlag(*this, pftf::NoFeeCalc),
                         PftFlag(*this, pftf::NoCommisCalc), PftFlag(*this, pftf::NoAmtCalc), quantity, tax, fee,
                         commission, TFldValue(pftf::NAVprice).AsDouble());
    // Only what changed is written, so an empty column stays empty.
    if (amount != amount0) SeTFld(pftf::Amount, Variant(amount));
    if (tax != tax0) SeTFld(pftf::TaxWithHeld, Variant(tax));
    if (fee != fee0) SeTFld(pftf::Fee, Variant(fee));
    if (commission != commission0) SeTFld(pftf::Commission, Variant(commission));
    if (quantity != quantity0) SeTFld(pftf::Quantity, Variant(quantity));
    // Set even when no amount moved, because the user's edit itself may concern another column.
    SeTFld(pftf::Perturbed, Variant(true));
    FsPost();
    UpdateBatch();
    // Runs after the batch is written, with the caller's earlier row and this one as the before
    // and after. Without an engine the recalculated row is still saved.
    if (TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs()) engine->UpdateDBforComputedPFTchanges(OldADOrec, this, ukModify);
}

std::unique_ptr<TADOrec> TPFTrec::GetFundADTrec() {
    return FsvOpsOf(*this).GetADTrec(RowPortfolioId(), "*");
}

}  // namespace qv
