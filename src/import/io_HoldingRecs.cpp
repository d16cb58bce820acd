// The interpretation of holdings records: custodian position reconciliation rows (with the account's
// cash line and the money-market sweep), open tax lots and realized gains, each staged for the pass
// to write, with the prices, values, gains and holding days the record lacks filled in. A price
// factor a position's value implies is written to its security at once.
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"
#include "schema/io_Decl.h"

namespace qv {

namespace holdingrecs_detail {

// Field ids of the reconciliation section.
enum ReconFld : int {
    // The ids count on from 1 in this order, so the quantity is 5 and the last one 25. An id added
    // in the middle would shift those after it away from the numbers the specs carry, so a new one
    // goes at the end.
    rfDate = 1, rfAccount, rfCtryCode, rfSymbol, rfQuantity, rfPrice, rfAccrIntr, rfLocalValue, rfExchRate,
    rfValue, rfRepId, rfCashBal, rfAcctId, rfCusip, rfLongSymbol, rfReconLongShort, rfReconCostDate, rfReconCost,
    rfReconLotMethod, rfReconWashed, rfMktDate, rfMktPrice, rfMktCurrency, rfBaseCurrency, rfLongShort,
};

// The open-lot and realized-gain specs carry the ids of their table's columns; the country code
// comes after the columns.
constexpr int kLotCtryCode = 34;
// Each of the two codes must stay clear of its table's column ids, or the switch that sorts the
// ids into kinds could not tell a country from a column.
constexpr int kGainCtryCode = 38;

// The lengths are limits for Utf8Truncate, applied before a text is compared, looked up or stored,
// so that the value searched for is the same as the one kept.
constexpr std::size_t kAcctChars = 22;
constexpr std::size_t kSymbolChars = 17;
constexpr std::size_t kCurrencyChars = 4;
// Longer than the 22 characters an account number is cut to, so cutting the remembered number to
// this length changes nothing and the comparison with the next record's account holds.
constexpr std::size_t kPriorAcctChars = 40;
constexpr std::size_t kShortNameChars = 20;

// Stands in the symbol column of a cash row. Symbols are tested for containing it, not for being
// equal to it, and code that finds it writes the plain form back.
constexpr std::string_view kCash = "(CASH)";
constexpr std::string_view kMoneyFund = "(MMF$)";
// The security's lock on its price factor, and the category whose exchange rate is the day's
// open interest.
constexpr int kBitPriceFactorLocked = 12;
constexpr int kSpecialRateFromHistory = 5;

bool HoldsCash(std::string_view symbol) { return ContainsText(symbol, kCash); }

Currency Money(double v) { return Currency::FromDouble(v); }

// Goes through the program's clock, so the day follows whatever that clock gives, and the time of
// day is cut off so that days can be compared for equality.
TDateTime Today() { return DateOf(TheClock().Now()); }

TDatOps& StoreOf(const TparseList& list) { return *list.FsvOps->DatOps(); }

// A security row without a factor is priced as one of factor 1.
double FactorOf(TADOrec& slf) {
    // A factor of 0.01 is used as it is, while 0 or a negative one counts as 1. Without this an
    // unset factor would turn each value multiplied by it into 0.
    const double factor = slf.TFldValue(slff::PriceFactor).AsDouble();
    return factor > 0 ? factor : 1.0;
}

// A column of the symbol's price-history row of the day, when there is one.
std::optional<double> PriceHistoryValue(TparseList& list, const std::string& symbol, TDateTime day, int fld,
                                        std::string_view column) {
    // An empty result means that there is no row, which callers treat differently from a row
    // holding 0. The column has to be the one the field id stands for, as it is what the query is
    // asked to fetch.
    if (symbol.empty() || day <= 0) return std::nullopt;
    std::unique_ptr<TADOrec> rows = list.FsvOps->GetSPHrecsForDateRange(symbol, day, day, column);
    if (rows == nullptr || !rows->IsOnRecord()) return std::nullopt;
    return rows->TFldValue(fld).AsDouble();
}

// The value of a holding: rounded to the user's amount decimals except for Interactive Brokers,
// whose amounts keep their own decimals.
Currency HoldingValue(const TparseList& list, double amount) {
    // The choice applies to values worked out here. Amounts read from the file are stored without
    // this rounding.
    if (list.IsInteractiveBrokers) return Money(amount);
    return Money(RoundVariantTo(amount, list.FsvOps->UserPrefs().AmountDecPlaces));
}

// A cash line's quantity is its value: a quantity of 0 takes the value, then the value the quantity.
void SettleCashLine(TWrkRec& recs, int qtyFld, int valueFld) {
    // The quantity wins when both are given: 100 with a value of 90 gives a value of 100. A
    // quantity of 0 with a value of 250 gives 250 in both, and two zeros stay zero.
    double qty = recs.TFldValue(qtyFld).AsDouble();
    if (qty == 0) {
        qty = recs.TFldValue(valueFld).AsCurrency().ToDouble();
        recs.SetFld(qtyFld, Variant(qty), false);
    }
    recs.SetFld(valueFld, Variant(Money(qty)), false);
}

// The rows a record appended are taken back when its interpretation fails, so that no half-filled
// row reaches the database; what the record wrote to securities stays.
class AppendedRowsGuard {
public:
    // To be built before the record's first Append, since the rows counted here are the ones that
    // survive a failure. The number of exceptions in flight is noted too, so that a guard made
    // during another unwinding does not mistake that exception for its own.
    AppendedRowsGuard(TDatOps& store, std::uint8_t type)
        : store_(store),
          type_(type),
          before_(TWrkRec(store, type).RecordCount()),
          unwinding_(std::uncaught_exceptions()) {}
    ~AppendedRowsGuard() {
        // On a normal return, an early one included, the count has not risen and the rows stay.
        if (std::uncaught_exceptions() <= unwinding_) return;
        // An exception leaving a destructor would end the program, so deleting is allowed to fail
        // quietly.
        try {
            TWrkRec recs(store_, type_);
            // Rows are taken from the end, which is right because the importers move to the last
            // row before they append.
            while (recs.RecordCount() > before_) {
                recs.Last();
                recs.Delete();
            }
        } catch (...) {
            // The record's own failure is the one reported.
        }
    }
    // A copy would cut the table back a second time.
    AppendedRowsGuard(const AppendedRowsGuard&) = delete;
    AppendedRowsGuard& operator=(const AppendedRowsGuard&) = delete;

private:
    TDatOps& store_;
    std::uint8_t type_;
    int before_;
    int unwinding_;
};

// ---- reconciliation

// What the first pass over a reconciliation record reads.
struct ReconInput {
    // These values are collected before a row is appended. That way a record can still be dropped
    // without a trace, and the second pass can use a field such as the Cusip wherever it stands in
    // the record.
    TDateTime date = 0;
    std::string custAcct, acctId, clAcct, acctSymbol, acctCurrency;
    std::string country, symbol, cusip, mktCurrency, baseCurrency;
    double quantity = 0;
    Currency value, cashBalance;
    // Tells a balance of 0 from a definition without a balance column: the first still gives a
    // cash line.
    bool hasCashBalance = false;
};

// False when the record is to be dropped.
bool ReadReconSpec(TparseList& list, const TParseSpec& s, ReconInput& in) {
    TBDimp& bdi = *list.pBdi;
    switch (s.FldId) {
        case rfDate: {
            const TDateTime reconDate = bdi.ReconcileDate;
            // The run's date is taken from the record as long as it is unset or still today's.
            // Once it has become another day, later records do not move it.
            if ((reconDate == 0 || reconDate == Today()) && s.DateValue > 0) bdi.ReconcileDate = DateOf(s.DateValue);
            // A record without a date of its own falls back on the run's date, which the line
            // above may just have set.
            in.date = s.DateValue > 0 ? DateOf(s.DateValue) : bdi.ReconcileDate;
            break;
        }
        case rfAccount: {
            const std::string raw = ContainsText(s.MiscSpecs, "DEBLANK") ? RemoveWhiteSpace(s.StrValue) : s.StrValue;
            in.custAcct = Utf8Truncate(MakeSafeName(raw), kAcctChars);
            if (in.custAcct.empty()) return false;
            // Exclusions and filters are tested on the custodian's number as it is cut and cleaned
            // here, not on the client account looked up afterwards.
            if (bdi.AcctExclusionsList.IndexOf(in.custAcct) >= 0 ||
                !list.pBdi->PassesDataFilter(in.custAcct, TIODataFilters::io_acctfilters))
                return false;
            // The account has to come before the symbol in the record's definition: the base
            // currency found from this look-up is what the symbol case compares with to recognise
            // cash.
            bdi.GetCLAcctNumForBDAcctNum(in.custAcct, in.acctId, in.clAcct, in.acctSymbol);
            list.GetAcctBaseCurrency(in.clAcct, in.acctCurrency);
            in.acctCurrency = Utf8Truncate(in.acctCurrency, kCurrencyChars);
            break;
        }
        case rfCtryCode:
            if (bdi.USECOUNTRYCODE) {
                in.country = RecordCountryCode(list, s.StrValue);
            }
            break;
        case rfSymbol: {
            std::string symbol;
            list.NormalizeOptionSymbolAndRename(s.StrValue, symbol);
            symbol = Utf8Truncate(symbol, kSymbolChars);
            if (list.IsInteractiveBrokers) {
                std::string translated;
                TranslateCurrencySymbol(symbol, list.CurrencySymbsXlates, translated);
                symbol = Utf8Truncate(translated, kSymbolChars);
                // For Interactive Brokers a position in the account's own currency, or one without
                // a symbol, is cash. Other currencies keep their translated symbol. Elsewhere a
                // missing symbol becomes "n/a", so the row is kept and not taken for cash.
                if (symbol == in.acctCurrency || Trim(symbol).empty()) symbol = kCash;
            } else if (Trim(symbol).empty()) {
                symbol = "n/a";
            }
            in.symbol = symbol;
            // The filter sees the symbol after renaming and translation, so a filter on cash has
            // to name "(CASH)" and not the currency.
            if (!list.pBdi->PassesDataFilter(in.symbol, TIODataFilters::io_symbolfilters)) return false;
            break;
        }
        case rfQuantity: in.quantity = s.NumValue; break;
        case rfValue: in.value = Money(s.NumValue); break;
        case rfCashBal:
            // A start position below 1 means that the definition places no such column, and its
            // number is then no balance.
            if (s.StartPos >= 1) {
                in.cashBalance = Money(s.NumValue);
                in.hasCashBalance = true;
            }
            break;
        case rfCusip: in.cusip = Utf8Truncate(Trim(s.StrValue), kSymbolChars); break;
        case rfMktCurrency: in.mktCurrency = Utf8Truncate(Trim(s.StrValue), kCurrencyChars); break;
        case rfBaseCurrency: in.baseCurrency = Utf8Truncate(Trim(s.StrValue), kCurrencyChars); break;
        // The remaining fields need a row to go into or the security to work with, so they wait
        // for the second pass.
        default: break;
    }
    return true;
}

// Used for the account's cash line and for the position, so both carry the same rep and accounts.
// A rep id in the record itself is written later and reaches only the position.
void SetAccountFields(TWrkRec& recs, const std::string& repId, const ReconInput& in) {
    recs.SetFld(arcf::RepId, Variant(repId), false);
    recs.SetFld(arcf::BrokerDealerAcctNo, Variant(MakeSafeName(in.custAcct)), false);
    recs.SetFld(arcf::ClientAccountNumber, Variant(MakeSafeName(in.clAcct)), false);
}

// Fields whose text goes to their column unchanged are mapped here. 0 means that the field needs
// handling of its own, and the caller goes on to its switch.
int ReconTextTarget(int fldId) {
    switch (fldId) {
        case rfCusip: return arcf::Cusip;
        case rfLongSymbol: return arcf::LongSymbol;
        case rfReconLongShort: return arcf::ReconLongShort;
        case rfReconLotMethod: return arcf::ReconLotMethod;
        case rfReconWashed: return arcf::ReconWashed;
        default: return 0;
    }
}

// ---- open lots and realized gains

enum class LotKind : std::uint8_t {
    // The kind says how a field's text, number or date is turned into the column's value. One loop
    // can so serve both lot tables, and a new column needs only a place in its table's function.
    Ignored, AsOfDate, CloseDate, CustodianId, CustodAcctNum, Symbol, Number, WholeNumber, Date, Text, YesFlag,
    CtryCode,
};

LotKind OpenLotKind(int fldId) {
    switch (fldId) {
        case colf::AsOfDate: return LotKind::AsOfDate;
        case colf::CustodianId: return LotKind::CustodianId;
        case colf::CustodAcctNum: return LotKind::CustodAcctNum;
        case colf::Symbol: return LotKind::Symbol;
        case colf::OpenQuantity: case colf::MktValue: case colf::AccruedInt: case colf::OrigPrice:
        case colf::PurchPrice: case colf::UnAmortCost: case colf::AmortCost: case colf::UnAmortGain:
        case colf::AmortGain: case colf::DaysHeld: case colf::HoldTerm: case colf::OrigFaceVal:
            return LotKind::Number;
        case colf::AcquisDate: case colf::PurchDate: return LotKind::Date;
        // In open lots these columns are yes/no values, made from the letter Y. Their counterparts
        // among the realized gains are stored as the text of the file.
        case colf::CBFullyKnown: case colf::CBtaxable: case colf::CBcertified: return LotKind::YesFlag;
        case colf::EquivQVLot: return LotKind::WholeNumber;
        case colf::CBtype: case colf::LotCostMethod: case colf::Washed: case colf::CustodTAC: case colf::LongShort:
        case colf::SecType: case colf::ProdCode: case colf::CategCode: case colf::TaxCode:
            return LotKind::Text;
        case kLotCtryCode: return LotKind::CtryCode;
        default: return LotKind::Ignored;
    }
}

LotKind RealizedGainKind(int fldId) {
    switch (fldId) {
        case crgf::AsOfDate: return LotKind::AsOfDate;
        case crgf::CustodAcctNum: return LotKind::CustodAcctNum;
        case crgf::Symbol: return LotKind::Symbol;
        case crgf::CloseDate: return LotKind::CloseDate;
        case crgf::CloseQuantity: case crgf::Proceeds: case crgf::OrigPrice: case crgf::PurchPrice:
        case crgf::UnAmortCost: case crgf::AmortCost: case crgf::UnAmortGain: case crgf::AmortGain:
        case crgf::HoldTerm: case crgf::OrigFaceVal: case crgf::WashUnAmortCost: case crgf::WashAmortCost:
            return LotKind::Number;
        // Whole days here, cut off at the decimal point, while the open-lot table takes the same
        // field as a number with its decimals.
        case crgf::DaysHeld: return LotKind::WholeNumber;
        case crgf::AcquisDate: case crgf::PurchDate: return LotKind::Date;
        case crgf::CBtype: case crgf::CBFullyKnown: case crgf::ProcsFullyKnwn: case crgf::RGfullyKnown:
        case crgf::RGtaxable: case crgf::RGcertified: case crgf::LotCostMethod: case crgf::Washed:
        case crgf::CustodTAC: case crgf::LongShort: case crgf::SecType: case crgf::ProdCode: case crgf::CategCode:
        case crgf::TaxCode:
            return LotKind::Text;
        case kGainCtryCode: return LotKind::CtryCode;
        default: return LotKind::Ignored;  // the file's custodian id and equivalent lot are not taken
    }
}

// The columns of a lot table the interpretation fills itself. The two tables share the ids of these.
static_assert(colf::RepId == crgf::RepId && colf::AsOfDate == crgf::AsOfDate &&
              colf::CustodianId == crgf::CustodianId && colf::CustodAcctNum == crgf::CustodAcctNum &&
              colf::Symbol == crgf::Symbol && colf::AcquisDate == crgf::AcquisDate &&
              colf::PurchDate == crgf::PurchDate && colf::UnAmortCost == crgf::UnAmortCost &&
              colf::AmortCost == crgf::AmortCost && colf::UnAmortGain == crgf::UnAmortGain &&
              colf::AmortGain == crgf::AmortGain && colf::DaysHeld == crgf::DaysHeld);

struct LotTable {
    std::uint8_t recType;
    LotKind (*KindOf)(int fldId);
    // This id is not among those asserted equal for the two tables, so it travels with the table.
    // The asserted ones are written through colf names for both.
    int pfAcctNumber;
    int endDate;    // the day the days held count to: as of (lots) or closed (gains)
    int gainBase;   // the amount the gains are taken from: market value or proceeds
    std::string_view noValue;  // the rep and custodian id of a run without one
};

constexpr LotTable kOpenLots{colf::kRecType, &OpenLotKind, colf::PfAcctNumber, colf::AsOfDate, colf::MktValue, ""};
constexpr LotTable kRealizedGains{crgf::kRecType, &RealizedGainKind, crgf::PfAcctNumber, crgf::CloseDate,
                                  crgf::Proceeds, "n/a"};

// Only an empty text is replaced. One made of blanks is kept.
std::string OrDefault(const std::string& value, std::string_view def) {
    return value.empty() ? std::string(def) : value;
}

// The client account of a lot's custodian account. A Schwab number the accounts do not know is
// looked up again without its leading zeros, and the row keeps the number so found.
std::string LotClientAccount(TparseList& list, std::string& custAcct) {
    // The number is changed in place, so the caller has to store it after this call and not
    // before.
    std::string acctId, clAcct, acctSymbol;
    list.pBdi->GetCLAcctNumForBDAcctNum(custAcct, acctId, clAcct, acctSymbol);
    // A number counts as unknown when the look-up gives no account id and a client account that is
    // empty or just the number itself again.
    const bool known = !acctId.empty() || (!clAcct.empty() && !SameText(clAcct, custAcct));
    if (known || !(list.IsCSchwab || list.IsCRSchwabCore) || !custAcct.starts_with('0')) return clAcct;
    const std::size_t digits = custAcct.find_first_not_of('0');
    // A number made only of zeros has nothing left to search for and stays as it is.
    if (digits == std::string::npos) return clAcct;
    // 00123456 becomes 123456, and that form is kept for the row even if the second look-up finds
    // nothing either.
    custAcct.erase(0, digits);
    list.pBdi->GetCLAcctNumForBDAcctNum(custAcct, acctId, clAcct, acctSymbol);
    return clAcct;
}

// The market value of an open lot without one, from the market price of its as-of date; a cash lot
// is its quantity.
void CompleteOpenLotValue(TparseList& list, TWrkRec& lots) {
    const std::string symbol = lots.TFldValue(colf::Symbol).AsString();
    if (HoldsCash(symbol)) {
        lots.SetFld(colf::Symbol, Variant(kCash), false);
        SettleCashLine(lots, colf::OpenQuantity, colf::MktValue);
        return;
    }
    // A value given by the file is left alone, and only a missing one is worked out.
    if (!lots.TFldValue(colf::MktValue).AsCurrency().IsZero()) return;
    TDateTime found = 0;
    const double price = ImportMarketPrice(list, symbol, lots.TFldValue(colf::AsOfDate).AsDouble(), found);
    TADOrec* slf = list.GetImpSLFrec(symbol, list.ImportSLFfields, false);
    const double factor = slf != nullptr ? FactorOf(*slf) : 1.0;
    // The accrued interest is added after the factor is applied: 10000 at 99.5 with a factor of
    // 0.01 is 9950, and 25 of interest makes 9975.
    const double amount = lots.TFldValue(colf::OpenQuantity).AsDouble() * price * factor +
                          lots.TFldValue(colf::AccruedInt).AsCurrency().ToDouble();
    lots.SetFld(colf::MktValue, Variant(HoldingValue(list, amount)), false);
}

// One row is appended and filled from the specs. What the file leaves out is then derived in a
// fixed order: the close date, the market value, the gains taken from it and the days held. A
// record without a custodian account takes its row back and leaves nothing.
void ImportLotRecord(TparseList& list, const LotTable& table) {
    TBDimp& bdi = *list.pBdi;
    TDatOps& store = StoreOf(list);
    AppendedRowsGuard guard(store, table.recType);
    TWrkRec lots(store, table.recType);
    // Appending from the last row keeps the new one at the end, where the guard looks for it.
    lots.Last();
    lots.Append();
    const std::string repId = Utf8Truncate(bdi.BDIparams.RepIDStr, kAcctChars);
    // Written before the specs are read, so a custodian id in the file can replace the default
    // while an empty one leaves it.
    lots.SetFld(colf::RepId, Variant(OrDefault(repId, table.noValue)), false);
    lots.SetFld(colf::CustodianId, Variant(OrDefault(bdi.SOURCE_ID, table.noValue)), false);

    // Holds the symbol without its country. The country case builds on it and does not write back,
    // so a country is not appended twice.
    std::string custAcct, symbol;
    bool closeDateRead = false;
    for (int i = 0; i < list.Count(); ++i) {
        const TParseSpec& s = list.Spec(i);
        if (s.IsContinuation()) continue;
        const int fld = s.FldId;
        switch (table.KindOf(fld)) {
            case LotKind::AsOfDate:
                lots.SetFld(fld, Variant::FromDate(s.DateValue > 0 ? s.DateValue : Today()), false);
                break;
            case LotKind::CloseDate:
                closeDateRead = s.DateValue > 0;
                // The flag, not the column, tells later whether the file gave a close date.
                if (closeDateRead) lots.SetFld(fld, Variant::FromDate(s.DateValue), false);
                break;
            case LotKind::CustodianId:
                if (!s.StrValue.empty()) lots.SetFld(fld, Variant(s.StrValue), false);
                break;
            case LotKind::CustodAcctNum:
                custAcct = Utf8Truncate(UpperCase(s.StrValue), kAcctChars);
                if (Trim(custAcct).empty()) {
                    // The row was appended before its account was known, so leaving early has to
                    // remove it. The guard acts only on exceptions.
                    lots.Delete();
                    return;
                }
                // Comes before the custodian number is stored, as the look-up may strip that
                // number's leading zeros.
                lots.SetFld(table.pfAcctNumber, Variant(LotClientAccount(list, custAcct)), false);
                lots.SetFld(fld, Variant(custAcct), false);
                break;
            case LotKind::Symbol: {
                list.NormalizeOptionSymbolAndRename(s.StrValue, symbol);
                symbol = Utf8Truncate(symbol, kSymbolChars);
                if (Trim(symbol).empty()) symbol = "n/a";
                lots.SetFld(fld, Variant(symbol), false);
                break;
            }
            case LotKind::Number: lots.SetFld(fld, Variant(s.NumValue), false); break;
            case LotKind::WholeNumber:
                // The decimals are cut and not rounded: 12.9 becomes 12 and -3.7 becomes -3.
                lots.SetFld(fld, Variant(static_cast<int>(std::trunc(s.NumValue))), false);
                break;
            case LotKind::Date: lots.SetFld(fld, Variant::FromDate(s.DateValue), false); break;
            case LotKind::Text: lots.SetFld(fld, Variant(s.StrValue), false); break;
            // Y in either case is true, and any other text, an empty one included, is false.
            case LotKind::YesFlag: lots.SetFld(fld, Variant(SameText(Trim(s.StrValue), "Y")), false); break;
            case LotKind::CtryCode: {
                if (!bdi.USECOUNTRYCODE) break;
                // The country is joined to a short plain symbol: RY and CA give RY:CA. Symbols of
                // more than five characters and those that already hold a colon are left as they
                // are. For Interactive Brokers a code that is not two characters long is ignored.
                std::string country = Utf8Truncate(Trim(s.StrValue), kCurrencyChars);
                if (list.IsInteractiveBrokers && Utf8Length(country) != 2) country.clear();
                // A country read before any symbol has nothing to qualify.
                if (!country.empty() && !symbol.empty() && Utf8Length(symbol) <= 5 &&
                    symbol.find(':') == std::string::npos)
                    lots.SetFld(colf::Symbol, Variant(Utf8Truncate(symbol + ":" + country, kSymbolChars)), false);
                break;
            }
            case LotKind::Ignored: break;
        }
    }
    // A definition without the custodian account gives rows of no account.
    if (Trim(custAcct).empty()) {
        lots.Delete();
        return;
    }

    const bool gains = table.recType == crgf::kRecType;
    if (gains && !closeDateRead) {
        // The close date is part of the row's key: a gain without one is kept apart under day 1,
        // which the work record's setter would store as no date.
        TIODatum& closeDate = lots.TFld(crgf::CloseDate);
        closeDate.ItemValue = Variant::FromDate(1);
        // The value went in past the setter, so the column's error code is cleared by hand.
        closeDate.DataErrorCode = 0;
    }
    // Has to run before the gains are worked out, since for open lots the market value is the
    // amount they start from.
    if (!gains) CompleteOpenLotValue(list, lots);

    const Currency base = lots.TFldValue(table.gainBase).AsCurrency();
    // Without a market value or proceeds no gain is derived, as it would come out as the whole
    // cost with a minus sign. With 1200 and a cost of 1000 the gain is 200. A gain the file gives
    // is not overwritten.
    if (!base.IsZero()) {
        for (const auto& [gainFld, costFld] : {std::pair{colf::AmortGain, colf::AmortCost},
                                              std::pair{colf::UnAmortGain, colf::UnAmortCost}})
            if (lots.TFldValue(gainFld).AsCurrency().IsZero())
                lots.SetFld(gainFld, Variant(base - lots.TFldValue(costFld).AsCurrency()), false);
    }
    // Days held count only to a real date: the close-date placeholder or a missing as-of date
    // would give tens of thousands of negative days.
    const TDateTime endDate = DateOf(lots.TFldValue(table.endDate).AsDouble());
    if (lots.TFldValue(colf::DaysHeld).AsInteger() == 0 && endDate > 1) {
        // The purchase date is preferred, and the acquisition date is used when there is none. A
        // lot bought on May 1 and closed on May 16 has been held 15 days.
        for (const int startFld : {colf::PurchDate, colf::AcquisDate}) {
            const TDateTime start = DateOf(lots.TFldValue(startFld).AsDouble());
            if (start == 0) continue;
            lots.SetFld(colf::DaysHeld, Variant(static_cast<int>(endDate - start)), false);
            break;
        }
    }
}

// ---- price cache lines: symbol "|" date "=" price. The bar keeps a symbol ending in a digit from
// running into a date without leading zeros.

std::string PriceKey(const std::string& symbol, TDateTime day) { return symbol + "|" + FormatUserDate(day); }

// Seventeen digits are enough to read a double back exactly. The default format settings are also
// used for reading, so the user's decimal separator cannot get in between.
std::string PriceText(double price) { return FloatToStrF(price, ffGeneral, 17, 0, FormatSettings{}); }

}  // namespace holdingrecs_detail

// Prices are kept as lines of a sorted list, so the positions of one symbol on one day share a
// single look-up. A hit returns at once, and a miss searches back over earlier days and adds a
// line.
double TparseList::GetReconPrice(const std::string& Symbol, TDateTime ADate) {
    using namespace holdingrecs_detail;
    const std::string symbol = Utf8Truncate(Symbol, kSymbolChars);
    const TDateTime day = DateOf(ADate);
    // Sorted, so that the line of a key is found where its text would be inserted.
    if (!PriceList.Sorted()) PriceList.SetSorted(true);
    const std::string key = PriceKey(symbol, day);
    // Find gives the place where the key with its "=" would go. A line for that key starts with
    // the same text and so stands right there, but the place can also be past the end or hold
    // another key, so both are tested before the price is read.
    int at = -1;
    PriceList.Find(key + "=", at);
    if (at >= 0 && at < PriceList.Count() && PriceList.Names(at) == key)
        return StrToFloatDef(PriceList.ValueFromIndex(at), 0, FormatSettings{});

    TDateTime found = 0;
    TDateTime lineDay = day;
    double price = ImportMarketPrice(*this, symbol, day, found);
    // No price, or one older than the day asked for, leads to a second search from the day before.
    // If that gives nothing, the previous business day is tried. For a Monday these are the Sunday
    // and then, with no holiday, the Friday.
    if (price == 0 || found < day) {
        price = ImportMarketPrice(*this, symbol, day - 1, found);
        if (price == 0) {
            lineDay = PrevBusinessDay(day);
            price = ImportMarketPrice(*this, symbol, lineDay, found);
        }
    }
    // The result is read back from the text that is stored, so the first call and later hits on
    // the line return the same number.
    const std::string text = PriceText(price);
    PriceList.Add(PriceKey(symbol, lineDay) + "=" + text);
    return StrToFloatDef(text, 0, FormatSettings{});
}

// Works in two passes. The first reads the values that decide whether the record counts at all,
// and the second fills the appended row. After that the missing price, rate and value are derived,
// and the currency pair's security is set up when the record names two currencies.
void TparseList::ImportReconRecord() {
    using namespace holdingrecs_detail;
    TBDimp& bdi = *pBdi;
    ReconInput in;
    for (int i = 0; i < Count(); ++i) {
        const TParseSpec& s = Spec(i);
        if (s.IsContinuation()) continue;
        // Nothing has been appended yet, so a dropped record leaves no row, though it may have
        // moved the run's date.
        if (!ReadReconSpec(*this, s, in)) return;
    }
    // A definition without an account or a symbol ends here as well, since neither was then read.
    if (in.custAcct.empty() || in.symbol.empty() || ContainsText(in.symbol, "**OMIT")) return;
    // A cash line with neither quantity nor value says nothing about the account.
    if (HoldsCash(in.symbol) && in.quantity == 0 && in.value.IsZero()) return;

    std::string sweep = Utf8Truncate(Trim(bdi.SWEEP_SYMBOL), kSymbolChars);
    if (sweep.empty()) sweep = kCash;
    std::string repId;
    // The rep of the client account comes first and that of the run second. A rep id in the record
    // replaces both in the second pass.
    bdi.GetRepIdForCLAcctNum(in.clAcct, repId);
    if (repId.empty()) repId = bdi.BDIparams.RepIDStr;
    repId = Utf8Truncate(repId, kAcctChars);

    TDatOps& store = StoreOf(*this);
    // Set up before the cash line, so a failure in the position also takes back the cash line
    // appended for it.
    AppendedRowsGuard guard(store, arcf::kRecType);
    TWrkRec recs(store, arcf::kRecType);
    recs.Last();
    // Fidelity gives the account's cash balance on each of its positions: one cash line per account.
    if (IsFidelity && in.hasCashBalance && in.custAcct != PriorImpAcctNum) {
        // The balance is written as quantity and as value, since a cash row holds the same amount
        // in both.
        recs.Append();
        SetAccountFields(recs, repId, in);
        recs.SetFld(arcf::Symbol, Variant(kCash), false);
        recs.SetFld(arcf::ReconDate, Variant::FromDate(in.date), false);
        recs.SetFld(arcf::ReconQty, Variant(in.cashBalance.ToDouble()), false);
        recs.SetFld(arcf::ReconValue, Variant(in.cashBalance), false);
    }

    recs.Append();
    // Positions of one account follow each other: its short name is read once for them. Both are
    // remembered only when the record is done, so that one that fails leaves the next its cash line.
    std::string shortName = PriorShortName;
    if (!in.clAcct.empty()) {
        if (in.custAcct != PriorImpAcctNum)
            shortName = Utf8Truncate(
                Trim(FsvOps->GetADTData(in.clAcct, static_cast<std::uint8_t>(adtf::ShortAccountName)).AsString()),
                kShortNameChars);
        // A copy of the account's free text: its blanks stay.
        recs.SetFld(arcf::AccountShortName, Variant(shortName), true);
    }
    SetAccountFields(recs, repId, in);
    if (!in.acctId.empty()) recs.SetFld(arcf::AcctId, Variant(in.acctId), false);
    // The rate starts at 1 for files that have no such column, and the file's own rate replaces it
    // in the loop.
    recs.SetFld(arcf::ReconXRate, Variant(1.0), false);

    std::string symbol = in.symbol;
    // Captures the symbol by reference, so each call looks up the symbol as it stands then: the
    // file's before the symbol field is handled, the resolved one after. A quantity or price that
    // needs the security should therefore follow the symbol in the definition.
    const auto security = [&]() { return GetImpSLFrec(symbol, ImportSLFfields, false); };
    Currency localValue;
    for (int i = 0; i < Count(); ++i) {
        // Not const, because a quantity or price may be rescaled in the spec itself before it is
        // stored.
        TParseSpec& s = Spec(i);
        if (s.IsContinuation()) continue;
        if (const int fld = ReconTextTarget(s.FldId); fld != 0) {
            recs.SetFld(fld, Variant(s.StrValue), false);
            continue;
        }
        switch (s.FldId) {
            case rfDate: recs.SetFld(arcf::ReconDate, Variant::FromDate(in.date), false); break;
            case rfSymbol: {
                std::string resolved;
                // Cusip and country come from the first pass, so the security can be found or set
                // up even if they stand after the symbol in the record.
                GetorSetUpSymbolInDB(in.symbol, sweep, in.cusip, "", in.country, arcf::kRecType, in.acctCurrency,
                                     bdi.ISECID_TO_SYMBOL, resolved);
                symbol = Utf8Truncate(resolved, kSymbolChars);
                recs.SetFld(arcf::Symbol, Variant(symbol), false);
                break;
            }
            case rfQuantity:
                if (IsOldAmeritrade) {
                    // These files give bonds in thousands.
                    TADOrec* slf = security();
                    // Both sides are brought to single precision, so a factor stored with fewer
                    // digits still equals 0.01. A quantity of 25 then becomes 25000.
                    if (slf != nullptr &&
                        RoundToSingle(slf->TFldValue(slff::PriceFactor).AsDouble()) == RoundToSingle(0.01))
                        s.NumValue *= 1000;
                }
                recs.SetFld(arcf::ReconQty, Variant(s.NumValue), false);
                break;
            case rfPrice:
                // The marker says that the price already contains the factor, which is taken out
                // again: 0.995 with a factor of 0.01 becomes 99.5. The lower bound keeps an unset
                // factor from dividing by 0.
                if (TADOrec* slf = security(); slf != nullptr && ContainsText(s.MiscSpecs, "%PRICEFACTOR")) {
                    const double factor = slf->TFldValue(slff::PriceFactor).AsDouble();
                    if (factor != 1 && factor > 0.000001) s.NumValue /= factor;
                }
                recs.SetFld(arcf::ReconPrice, Variant(s.NumValue), false);
                break;
            case rfAccrIntr: recs.SetFld(arcf::ReconAccrued, Variant(s.NumValue), false); break;
            // Has no column in the row. It is kept to be compared with the value further down.
            case rfLocalValue: localValue = Money(s.NumValue); break;
            case rfExchRate: recs.SetFld(arcf::ReconXRate, Variant(s.NumValue), false); break;
            case rfValue: recs.SetFld(arcf::ReconValue, Variant(s.NumValue), false); break;
            case rfRepId:
                if (!Trim(s.StrValue).empty()) recs.SetFld(arcf::RepId, Variant(s.StrValue), false);
                break;
            case rfAcctId:
                if (!Trim(s.StrValue).empty()) recs.SetFld(arcf::AcctId, Variant(s.StrValue), false);
                break;
            case rfReconCostDate: recs.SetFld(arcf::ReconCostDate, Variant::FromDate(s.DateValue), false); break;
            case rfReconCost: recs.SetFld(arcf::ReconCost, Variant(s.NumValue), false); break;
            default: break;
        }
    }

    if (recs.TFldValue(arcf::ReconDate).AsDouble() == 0 && bdi.ReconcileDate > 0)
        recs.SetFld(arcf::ReconDate, Variant::FromDate(bdi.ReconcileDate), false);
    // A rate of 0 in the file would turn the computed value into 0.
    if (recs.TFldValue(arcf::ReconXRate).AsDouble() == 0) recs.SetFld(arcf::ReconXRate, Variant(1.0), false);
    const TDateTime reconDate = recs.TFldValue(arcf::ReconDate).AsDouble();
    double priceFactor = 1;

    // The look-up has already turned the money-market placeholder into the sweep symbol: the record's
    // own symbol tells it.
    if (SameText(in.symbol, kMoneyFund)) {
        recs.SetFld(arcf::Symbol, Variant(bdi.GEN_SWEEPS ? sweep : std::string(kCash)), false);
        recs.SetFld(arcf::ReconPrice, Variant(1.0), false);
        SettleCashLine(recs, arcf::ReconQty, arcf::ReconValue);
    }
    // Read back from the row, as the money-market step may have changed it. The look-ups that
    // follow go by this symbol.
    symbol = recs.TFldValue(arcf::Symbol).AsString();

    std::string secCurrency;
    if (!HoldsCash(symbol)) {
        const Currency value = recs.TFldValue(arcf::ReconValue).AsCurrency();
        const double qty = recs.TFldValue(arcf::ReconQty).AsDouble();
        const Currency accrued = recs.TFldValue(arcf::ReconAccrued).AsCurrency();
        double price = recs.TFldValue(arcf::ReconPrice).AsDouble();
        if (!value.IsZero()) {
            // Equal amounts in local and base currency mean that nothing was converted, whatever
            // rate the file gives.
            if (value == localValue) recs.SetFld(arcf::ReconXRate, Variant(1.0), false);
            TADOrec* slf = security();
            const double v = qty * price * recs.TFldValue(arcf::ReconXRate).AsDouble();
            if (v != 0 && slf != nullptr) {
                // Compares the file's value, less the accrued interest, with quantity times price
                // times rate. A bond of 10000 at 99.5 gives 995000 against a value of 9950, a
                // ratio of 0.01, which points to a factor the security does not have yet.
                const double implied = PowerOfTenScale((value - accrued).ToDouble() / v);
                // Results from 0.1 to 1 are not taken as a factor. A factor other than 1 that is
                // already set, or one that is locked, is not replaced either.
                if ((implied > 1 || implied < 0.1) && FactorOf(*slf) == 1 && !slf->GetCtrlBit(kBitPriceFactorLocked)) {
                    slf->SeTFld(slff::PriceFactor, Variant(implied));
                    WriteImportedRow(*slf);
                }
            }
        } else {
            if (TADOrec* slf = security(); slf != nullptr) {
                // Needed in this branch only, where the value is built from the price. A value
                // from the file already includes the factor.
                priceFactor = FactorOf(*slf);
                secCurrency = Utf8Truncate(slf->TFldText(slff::Currency), kCurrencyChars);
                if (slf->TFldValue(slff::Special).AsInteger() == kSpecialRateFromHistory) {
                    // No history row for the day counts as a rate of 1. A number outside 0 to 2 is
                    // not taken for a rate and leaves the row's own.
                    const double rate =
                        PriceHistoryValue(*this, symbol, reconDate, sphf::OpenInt, "SPH_OpenInt").value_or(1);
                    if (rate >= 0 && rate <= 2) recs.SetFld(arcf::ReconXRate, Variant(rate), false);
                }
            }
            GetAcctBaseCurrency(in.clAcct, in.acctCurrency);
            in.acctCurrency = Utf8Truncate(in.acctCurrency, kCurrencyChars);
            if (price == 0) {
                // Cash held under a currency symbol is worth 1 a unit and needs no price look-up.
                // Anything else goes through the cached prices.
                price = IsCashSymbol(symbol, secCurrency, in.acctCurrency) ? 1.0 : GetReconPrice(symbol, reconDate);
                recs.SetFld(arcf::ReconPrice, Variant(price), false);
            }
            // Quantity, price, rate and factor are multiplied before the interest is added: 100 at
            // 50 with a rate of 1.25 and a factor of 1 gives 6250.
            const double amount =
                qty * price * recs.TFldValue(arcf::ReconXRate).AsDouble() * priceFactor + accrued.ToDouble();
            recs.SetFld(arcf::ReconValue, Variant(HoldingValue(*this, amount)), false);
        }
    } else {
        // Whatever surrounds the cash marker in the symbol is dropped, so an account's cash rows
        // share one symbol.
        recs.SetFld(arcf::Symbol, Variant(kCash), false);
        recs.SetFld(arcf::ReconPrice, Variant(1.0), false);
        SettleCashLine(recs, arcf::ReconQty, arcf::ReconValue);
        symbol = kCash;
    }

    if (IsCashSymbol(symbol, secCurrency, in.acctCurrency) && symbol != secCurrency) {
        recs.SetFld(arcf::ReconPrice, Variant(1.0), false);
        // Unlike the plain cash line, a value that is already there is kept even if it differs
        // from the quantity. Only the side that is 0 is filled from the other.
        const double qty = recs.TFldValue(arcf::ReconQty).AsDouble();
        if (qty != 0) {
            if (recs.TFldValue(arcf::ReconValue).AsCurrency().IsZero())
                recs.SetFld(arcf::ReconValue, Variant(Money(qty)), false);
        } else {
            recs.SetFld(arcf::ReconQty, Variant(recs.TFldValue(arcf::ReconValue).AsCurrency().ToDouble()), false);
        }
    }
    // Reached with 0 when the file gives a value but no price. The day's close is then shown, and
    // without a history row the price stays 0. The value is not worked out again.
    if (recs.TFldValue(arcf::ReconPrice).AsDouble() == 0) {
        if (const auto close = PriceHistoryValue(*this, symbol, reconDate, sphf::Close, "SPH_Close"))
            recs.SetFld(arcf::ReconPrice, Variant(*close), false);
    }

    // Works on a copy, and the same text is then compared with, and stored as, the currency of the
    // pair's security.
    std::string pairCurrency = in.baseCurrency;
    const std::string fxSym =
        Utf8Truncate(CurrencyPairSymbol(*this, in.mktCurrency, pairCurrency, kCurrencyChars), kSymbolChars);
    if (!fxSym.empty()) {
        TADOrec* fx = GetImpSLFrec(fxSym, ImportSLFfields, false);
        if (fx == nullptr) fx = GetImpSLFrec(fxSym, ImportSLFfields, true);
        // The security is written only when its type or currency is not yet right, so the many
        // positions in one currency do not write it again each time.
        if (fx != nullptr && fx->IsOnRecord() &&
            (fx->TFldText(slff::SecType) != "FX" || fx->TFldText(slff::Currency) != pairCurrency)) {
            fx->SeTFld(slff::Symbol, Variant(fxSym));
            fx->SeTFld(slff::SecType, Variant("FX"));
            fx->SeTFld(slff::Currency, Variant(pairCurrency));
            WriteImportedRow(*fx);
        }
    }
    // Records dropped in the first pass do not get here, so they leave the remembered account as
    // it was and the next kept position can still bring its cash line.
    PriorImpAcctNum = Utf8Truncate(in.custAcct, kPriorAcctChars);
    PriorShortName = shortName;
}

// Lots and gains share one routine, and the table handed over decides the columns, the end date
// and the amount the gains start from.
void TparseList::ImportOpenLotRecord() { holdingrecs_detail::ImportLotRecord(*this, holdingrecs_detail::kOpenLots); }

void TparseList::ImportRealizedGainRecord() {
    holdingrecs_detail::ImportLotRecord(*this, holdingrecs_detail::kRealizedGains);
}

}  // namespace qv
