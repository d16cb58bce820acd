// The interpretation of security records (the security's fixed and computed rows, written at once,
// and its market price staged) and of price records (price, dividend and financial history staged
// for the pass to write), each resolving its symbol first and creating a missing security.
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SFHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SPHfields.h"
#include "schema/io_Decl.h"

namespace qv {

namespace secrecs_detail {

// Field ids of the security section.
enum SecFld : int {
    // These numbers are compared with the FldId of the parsed specs, so a name inserted in the
    // middle shifts each one after it. ComputedTarget, PlainTarget, FreeTextTarget,
    // FilledTextTarget and the switches below translate them into columns.
    sfCtryCode = 1, sfSymbol, sfCusip, sfType, sfGroup, sfClass, sfStyle, sfCurrency, sfDescription,
    sfTaxLotMethod, sfMarginFactor, sfExDivDates, sfPaymentDates, sfPriceFactor, sfTaxWithHFactor,
    sfLatestPriceDate, sfLatestPrice, sfDivIntRate, sfSTCGRate, sfLTCGRate, sfROCRate, sfLastDivDate,
    sfLastDivRate, sfIssueDate, sfMaturityDate, sfCallDate1, sfCallDate2, sfMaturityPrice, sfCall1Price,
    sfCall2Price, sfGNMAFactor, sfAccrualMethod, sfEarningsPerShr, sfSalesPerShr, sfDeprecPerShr,
    sfBookValPerShr, sfCashPerShr, sfCurAsstsPS, sfCurLiabPS, sfDebtAsset, sfSharesOutstanding,
    sfNumShareholders, sfInsiderPercent, sfFCEarningsPerShr, sfFCSalesPerShr, sfMutFundFirmId,
    sfMutFundNumber, sfMutFundEntryLoadP, sfMutFundExitLoadP, sfMutFundExitDays, sfMutFundExpenseP,
    sfMutFundMinHolding, sfMutFundMinHoldPeriod, sfMutFundRep12b1P, sfBondRating1, sfBondRating2,
    sfBondRating3, sfOptionType, sfAssetSymbol, sfExpireDate, sfContractPrice, sfNewSymbol, sfNewCusip,
    sfPaymentFreq, sfLongSymbol, sfISecId, sfMktCurrency, sfBaseCurrency, sfMktDate, sfMktPrice, sfISIN,
    sfSEDOL,
};

// Field ids of the price section.
enum PrcFld : int {
    // The order matters beyond the numbers: IsDividendKind tests the range pfDivs to pfROCs and
    // IsFinancialKind the range pfRPS to pfCPS. A field placed inside one of these ranges would
    // start to open staged rows.
    pfDate = 1, pfTime, pfCtryCode, pfSymbol, pfOpen, pfHigh, pfLow, pfClose, pfFactor, pfVolume, pfExDate,
    pfDivs, pfSplits, pfLTCGDs, pfSTCGDs, pfROCs, pfReinvPrice, pfExchRate, pfEndDate, pfPrdSize, pfRPS, pfEPS,
    pfDPS, pfBVPS, pfCPS, pfCFPS, pfCurRatio, pfDARatio, pfSharesOut, pfDataSrc, pfDescription, pfPriceMult,
    pfPoolFactor, pfMktCurrency, pfBaseCurrency, pfCusip,
};

// Limits applied with Utf8Truncate before a value is compared or stored. The symbol limit also
// cuts a CUSIP or an internal id that is used as the symbol, though a CUSIP itself may be 40 long.
constexpr std::size_t kSymbolLen = 16;
constexpr std::size_t kCusipLen = 40;
constexpr std::size_t kCurrencyLen = 8;
constexpr std::size_t kDataSourceLen = 4;

// Looks for the option anywhere in the spec's text without regard to case, so a longer word that
// contains the option name switches it on as well.
bool HasOption(const TParseSpec& s, std::string_view option) { return ContainsText(s.MiscSpecs, option); }

// Cuts toward zero: 2.9 gives 2 and -0.5 gives 0, so a small negative fraction still passes the
// checks for 0 or more.
int IntegerPart(double v) { return static_cast<int>(std::trunc(v)); }

// The symbol of a record: its option form made compact (a stored long form renamed to it), upper
// case, and for Interactive Brokers currency pairs in the product's form.
std::string RecordSymbol(TparseList& list, const TParseSpec& s) {
    std::string symbol;
    // Can write to the database, since a security stored under the long form is renamed here.
    // Calling this function is therefore more than reading a field.
    list.NormalizeOptionSymbolAndRename(s.StrValue, symbol);
    symbol = UpperCase(symbol);
    // Runs after the upper-casing, so the translation list is searched with upper-case codes
    // whatever case the file uses.
    if (list.IsInteractiveBrokers) {
        std::string translated;
        TranslateCurrencySymbol(symbol, list.CurrencySymbsXlates, translated);
        symbol = translated;
    }
    return symbol;
}

TDatOps& StoreOf(const TparseList& list) { return *list.FsvOps->DatOps(); }

// Leaves the new row as the current one. Further SetFld calls, including those of MarkEndOfDay, go
// to this row until another is appended or the position is moved.
void StagePrice(TWrkRec& prices, const std::string& symbol, TDateTime day, double close) {
    prices.Append();
    prices.SetFld(sphf::Date, Variant::FromDate(day), false);
    prices.SetFld(sphf::Symbol, Variant(symbol), false);
    prices.SetFld(sphf::Close, Variant(close), false);
}

// Every imported price is an end-of-day one.
void MarkEndOfDay(TWrkRec& prices) {
    // Works on the current row, so it has to be called once for each staged price; a currency pair
    // staged after the security's own price needs its own call.
    prices.SetFld(sphf::Time, Variant::FromDate(EncodeTime(23, 59, 0, 0)), false);
    prices.SetFld(sphf::TempRecord, Variant(false), false);
}

// The last staged row of the type matches on the field values given.
template <class... Pairs>
bool LastStagedMatches(TWrkRec& recs, const Pairs&... pairs) {
    // Looks at the last row alone, so a repetition is noticed when it follows directly and not
    // when another row was staged in between. It also moves the position to that row, which the
    // price record relies on when it appends nothing and marks the existing row.
    recs.Last();
    if (recs.Eof() || recs.RecordCount() == 0) return false;
    return ((WrkValueRelation(recs.TFldValue(pairs.first), pairs.second) == TValueRelation::Equal) && ...);
}

// ---- the security record's rows

// A text field filled when blank, replaced with UPDATE; a blank value never clears it.
void FillText(TADOrec& slf, int fld, const std::string& value, bool update) {
    const std::string current = slf.TFldText(fld);
    // With update false a filled field keeps its text; with true a non-blank value replaces it.
    // The comparison afterwards avoids touching a field whose text stays the same.
    const std::string next = ApplyUpdateAction(current, value, TioUpdateAction::iou_ReplaceBlank, update);
    if (next != current) slf.SeTFld(fld, Variant(next));
}

void SetText(TADOrec& slf, int fld, const std::string& value) {
    // Blank text leaves the stored value, while any other text overwrites it; unlike FillText
    // there is no regard for what the field held.
    const std::string v = Trim(value);
    if (!v.empty()) slf.SeTFld(fld, Variant(v));
}

// A date of the record; an empty one leaves the field.
void SetDate(TADOrec& rec, int fld, TDateTime day) {
    // Zero is the empty date of a spec, and a negative one is treated the same way.
    if (day > 0) rec.SeTFld(fld, Variant::FromDate(day));
}

// The computed-row field of a security field, with its lock bit (0: none, always written).
struct SlcTarget {
    // Zero means that the security field has no place in the computed row, and WriteComputedField
    // then does nothing.
    int fld = 0;
    int bit = 0;
    bool date = false;
};

SlcTarget ComputedTarget(int fldId) {
    switch (fldId) {
        case sfLatestPriceDate: return {slcf::LatestPriceDate, 1, true};
        case sfLatestPrice: return {slcf::LatestPrice, 2};
        case sfDivIntRate: return {slcf::DivIntRate, 3};
        case sfROCRate: return {slcf::ROCrate, 4};
        case sfLastDivDate: return {slcf::LastDivDate, 5, true};
        case sfLastDivRate: return {slcf::LastDivRate, 6};
        case sfEarningsPerShr: return {slcf::EarningsPerShare, 7};
        case sfSalesPerShr: return {slcf::SalesPerShare};
        // From here on the columns have no lock bit, and several ids go to a column of another
        // name: sfCurAsstsPS fills FreeCFPerShr, sfCurLiabPS fills CurrentRatio and
        // sfNumShareholders fills InstitPercent. Take the column from this table and not from the
        // id.
        case sfDeprecPerShr: return {slcf::EBITDAperShr};
        case sfBookValPerShr: return {slcf::BookValuePerShare};
        case sfCashPerShr: return {slcf::CashPerShare};
        case sfCurAsstsPS: return {slcf::FreeCFPerShr};
        case sfCurLiabPS: return {slcf::CurrentRatio};
        case sfDebtAsset: return {slcf::DebtEquity};
        case sfSharesOutstanding: return {slcf::SharesOutstanding};
        case sfNumShareholders: return {slcf::InstitPercent};
        case sfInsiderPercent: return {slcf::InsiderPercent};
        case sfFCEarningsPerShr: return {slcf::FCEarningsPerShr};
        case sfFCSalesPerShr: return {slcf::FCSalesPerShr};
        default: return {};
    }
}

void WriteComputedField(TADOrec& slc, const TParseSpec& s) {
    const SlcTarget t = ComputedTarget(s.FldId);
    if (t.fld == 0) return;
    // A field with a lock bit is left alone when the bit is set or the value is zero. One without
    // a bit takes a zero too: a latest price of 0 keeps the stored price, but sales per share of 0
    // are written as 0.
    if (t.bit != 0) {
        const double value = t.date ? s.DateValue : s.NumValue;
        if (slc.GetCtrlBit(t.bit) || value == 0) return;
    }
    if (t.date)
        SetDate(slc, t.fld, s.DateValue);
    else
        slc.SeTFld(t.fld, Variant(s.NumValue));
}

// The security fields written as they come, with their lock bits.
struct SlfPlain {
    // Same layout as SlcTarget but for the security row, whose lock bits are numbered separately:
    // bit 9 here guards the margin factor and has nothing to do with the bits of the computed row.
    int fld = 0;
    int bit = 0;
    bool date = false;
};

SlfPlain PlainTarget(int fldId) {
    switch (fldId) {
        case sfMarginFactor: return {slff::MarginFactor, 9};
        // The same id also has a computed field, DivIntRate with bit 3. One column of the file
        // thus fills both rows, and each row's lock decides for itself.
        case sfDivIntRate: return {slff::PaymentRate, 27};
        case sfTaxWithHFactor: return {slff::TaxWithHFactor};
        case sfIssueDate: return {slff::IssueDate, 13, true};
        case sfMaturityDate: return {slff::MaturityDate, 14, true};
        case sfCallDate1: return {slff::CallDate1, 15, true};
        case sfCallDate2: return {slff::CallDate2, 16, true};
        case sfMaturityPrice: return {slff::MaturityPrice, 18};
        case sfCall1Price: return {slff::Call1Price, 19};
        case sfCall2Price: return {slff::Call2Price, 20};
        case sfExpireDate: return {slff::OptionExpireDate, 25, true};
        case sfContractPrice: return {slff::OptionContractPrice, 26};
        default: return {};
    }
}

int FreeTextTarget(int fldId) {
    switch (fldId) {
        // These texts have no lock bit. They are written through SetText, so a new text always
        // replaces the old one and a blank one never clears it.
        case sfMutFundFirmId: return slff::MutFundFirmId;
        case sfMutFundNumber: return slff::MutFundNumber;
        case sfBondRating1: return slff::BondRating1;
        case sfBondRating2: return slff::BondRating2;
        case sfBondRating3: return slff::BondRating3;
        case sfISecId: return slff::Parent_Cusip;
        case sfISIN: return slff::ISIN;
        case sfSEDOL: return slff::SEDOL;
        default: return 0;
    }
}

// The target of a text that respects what is stored: the lock bit stops it entirely, and otherwise
// FillText decides whether the value replaces anything.
struct FillTarget {
    int fld = 0;
    int bit = 0;
};

FillTarget FilledTextTarget(int fldId) {
    switch (fldId) {
        case sfType: return {slff::SecType, 1};
        case sfGroup: return {slff::Group, 2};
        case sfClass: return {slff::SecClass, 3};
        case sfStyle: return {slff::SecStyle, 4};
        case sfAssetSymbol: return {slff::AssetSymbol, 24};
        default: return {};
    }
}

void WriteSecurityField(TADOrec& slf, const TParseSpec& s, const std::string& symbol, int payFreq) {
    // Serves the filled texts and the description. The currency passes false on purpose, so UPDATE
    // does not change it.
    const bool update = HasOption(s, "UPDATE");
    if (const FillTarget t = FilledTextTarget(s.FldId); t.fld != 0) {
        // Returns below even when the field is locked, so a locked field cannot fall through to
        // the other tables.
        if (!slf.GetCtrlBit(t.bit)) FillText(slf, t.fld, s.StrValue, update);
        return;
    }
    if (const SlfPlain t = PlainTarget(s.FldId); t.fld != 0) {
        if (t.bit != 0 && slf.GetCtrlBit(t.bit)) return;
        // Dates and numbers treat an empty value differently: a date of 0 leaves the column, a
        // number of 0 is written.
        if (t.date)
            SetDate(slf, t.fld, s.DateValue);
        else
            slf.SeTFld(t.fld, Variant(s.NumValue));
        return;
    }
    if (const int fld = FreeTextTarget(s.FldId); fld != 0) {
        SetText(slf, fld, s.StrValue);
        return;
    }
    switch (s.FldId) {
        case sfCurrency:
            // Fills a blank currency and never replaces one. The cash placeholder gets none,
            // because its currency depends on the account.
            if (!slf.GetCtrlBit(6) && !IsCashPlaceholder(symbol)) FillText(slf, slff::Currency, s.StrValue, false);
            break;
        case sfDescription:
            if (!slf.GetCtrlBit(7)) {
                // The blanks are compressed before the comparison in FillText, so a stored text
                // that is already compressed is not written again.
                const std::string text = HasOption(s, "DEBLANK") ? CompressBlanks(s.StrValue) : s.StrValue;
                FillText(slf, slff::Description, text, update);
            }
            break;
        case sfTaxLotMethod:
            if (!slf.GetCtrlBit(8)) slf.SeTFld(slff::TaxLotMethod, Variant(IntegerPart(s.NumValue)));
            break;
        case sfExDivDates:
        case sfPaymentDates: {
            const bool exDiv = s.FldId == sfExDivDates;
            // Needs the payment frequency. The caller gathers it in its first pass, so the
            // frequency column may stand before or after the dates. Without a date no schedule is
            // built and the stored one stays.
            if (slf.GetCtrlBit(exDiv ? 10 : 11) || s.DateValue <= 0) break;
            slf.SeTFld(exDiv ? slff::ExDivDates : slff::PaymentDates,
                       Variant(FormatPaymentSchedule(static_cast<std::uint8_t>(payFreq), 0, s.DateValue)));
            break;
        }
        case sfPriceFactor: {
            const double stored = slf.TFldValue(slff::PriceFactor).AsDouble();
            // The lock protects a usable factor only: a locked row whose factor is blank or 0
            // still takes the one from the file.
            if (slf.GetCtrlBit(12) && !slf.TFldIsNullorBlank(slff::PriceFactor) && stored != 0) break;
            const double factor = HasOption(s, "NOT_FOT") ? s.NumValue : PowerOfTenScale(s.NumValue);
            slf.SeTFld(slff::PriceFactor, Variant(factor));
            break;
        }
        case sfAccrualMethod: {
            const int method = IntegerPart(s.NumValue);
            // Taken once, while the stored method is 0, and from 0 to 6 only; a value such as 7
            // leaves the row as it is.
            if (slf.TFldValue(slff::AccrualMethod).AsInteger() == 0 && method >= 0 && method <= 6)
                slf.SeTFld(slff::AccrualMethod, Variant(method));
            break;
        }
        case sfOptionType: {
            const int type = IntegerPart(s.NumValue);
            const bool takes = !slf.GetCtrlBit(23) && type >= 0 && type <= 6;
            slf.SeTFld(slff::Optiontype, Variant(takes ? type : 0));
            break;
        }
        default: break;
    }
}

// Type, root, expiry and strike read back from a long option symbol fill what the row lacks. A long
// symbol whose date does not read is no option: the security is written all the same.
void FillOptionFromLongSymbol(TparseList& list, TADOrec& slf, const std::string& longSym) {
    // Sixteen characters are the least a long option symbol can have here, so a plain ticker never
    // gets as far as the parser.
    if (longSym.size() <= 15) return;
    std::string root;
    double strike = 0;
    TDateTime expiry = 0;
    int type = 0;
    try {
        type = list.ParseCompactOptionSymbol(longSym, root, strike, expiry);
    } catch (const std::exception&) {
        return;
    }
    // All three have to be present. A partial reading would otherwise put a type or a root on a
    // security that is no option.
    if (type <= 0 || expiry <= 0 || strike <= 0) return;
    // Each field is tested separately, so values from the file's own columns, already written by
    // now, win over those read from the symbol.
    if (slf.TFldValue(slff::Optiontype).AsInteger() == 0) slf.SeTFld(slff::Optiontype, Variant(type));
    if (slf.TFldText(slff::AssetSymbol).empty()) slf.SeTFld(slff::AssetSymbol, Variant(root));
    if (slf.TFldValue(slff::OptionExpireDate).AsDouble() == 0)
        slf.SeTFld(slff::OptionExpireDate, Variant::FromDate(expiry));
    if (slf.TFldValue(slff::OptionContractPrice).AsDouble() == 0)
        slf.SeTFld(slff::OptionContractPrice, Variant(strike));
}

void NormalizePriceFactor(TADOrec& slf) {
    // Type and factor are read before anything is written, so the second test sees the old factor.
    // An option without a factor first gets 1.0 and then 100.0; an option with 1 also gets 100.0;
    // one with 10 keeps it, and a share without a factor ends at 1.0.
    const double factor = slf.TFldValue(slff::PriceFactor).AsDouble();
    const int type = slf.TFldValue(slff::Optiontype).AsInteger();
    if (factor == 0)
        slf.SeTFld(slff::PriceFactor, Variant(1.0));
    if ((factor == 0 || factor == 1) && (type == opt_PutOption || type == opt_CallOption))
        slf.SeTFld(slff::PriceFactor, Variant(100.0));
}

// ---- the price record's staged rows

bool IsDividendKind(int fldId) { return fldId >= pfDivs && fldId <= pfROCs; }

// These kinds can open a financial row. The later ones, such as the current ratio or the shares
// outstanding, are added to a row that is already open but never start one.
bool IsFinancialKind(int fldId) { return fldId >= pfRPS && fldId <= pfCPS; }

void WriteDividendField(TWrkRec& divs, const TParseSpec& s) {
    // Code and amount are set together. If one record carries two kinds with amounts, they share
    // the staged row and the code is that of the later column; a split keeps its own amount
    // column, since it is stored as a quantity.
    const auto kind = [&](TacNum tac, int amountFld) {
        divs.SetFld(sdhf::DividendCode, Variant(TacToCode(tac)), false);
        divs.SetFld(amountFld, Variant(s.NumValue), false);
    };
    switch (s.FldId) {
        case pfDivs: kind(16, sdhf::AmountPerShare); break;
        case pfSplits: kind(29, sdhf::QuantityPerShare); break;
        case pfLTCGDs: kind(20, sdhf::AmountPerShare); break;
        case pfSTCGDs: kind(23, sdhf::AmountPerShare); break;
        case pfROCs: kind(26, sdhf::AmountPerShare); break;
        case pfReinvPrice: divs.SetFld(sdhf::ReinvestPrice, Variant(s.NumValue), false); break;
        case pfExchRate: divs.SetFld(sdhf::XRate, Variant(s.NumValue), false); break;
        case pfDataSrc: divs.SetFld(sdhf::DataSource, Variant(Utf8Truncate(s.StrValue, kDataSourceLen)), false); break;
        default: break;
    }
}

// Zero means that the id has no financial column, which the caller uses to pass over symbols,
// dates and prices in the same record.
int FinancialTarget(int fldId) {
    switch (fldId) {
        case pfRPS: return sfhf::SalesPerShare;
        case pfEPS: return sfhf::EarningsPerShare;
        case pfDPS: return sfhf::EBITDAPerShr;
        case pfBVPS: return sfhf::BookValuePerShare;
        case pfCPS: return sfhf::CashPerShare;
        case pfCFPS: return sfhf::FreeCFPerShare;
        case pfCurRatio: return sfhf::CurrentRatio;
        case pfDARatio: return sfhf::DebtEquity;
        case pfSharesOut: return sfhf::SharesOutstanding;
        default: return 0;
    }
}

}  // namespace secrecs_detail

// Goes over the specs twice. The first pass gathers the values that identify the security, the
// symbol is then resolved and the stored rows are read, and the second pass writes the remaining
// fields into them. The split is needed because the rows cannot be read before the symbol is
// known, and the columns may come in any file order.
void TparseList::ImportSecurityRecord() {
    using namespace secrecs_detail;
    std::string sym, longSym, cusip, ctryCode, newSym, newCusip, iSecId, mktCurr, baseCurr;
    int payFreq = 0;
    TDateTime mktDate = 0;
    double mktPrice = 0;
    bool filteredOut = false;

    for (int i = 0; i < Count() && !filteredOut; ++i) {
        const TParseSpec& s = Spec(i);
        // A continuation spec is not handled as a field of its own in any of the passes over the
        // record.
        if (s.IsContinuation()) continue;
        try {
            switch (s.FldId) {
                case sfCtryCode:
                    if (pBdi->USECOUNTRYCODE) ctryCode = RecordCountryCode(*this, s.StrValue);
                    break;
                case sfSymbol:
                    sym = Utf8Truncate(RecordSymbol(*this, s), kSymbolLen);
                    // The text as it came, neither made compact nor cut to 16 characters: the
                    // option description is recognised from this form later. A long symbol column
                    // that comes after the symbol column replaces it.
                    longSym = Trim(s.StrValue);
                    // Ends the loop at once, so a filtered security causes no further look-ups and
                    // no writes below.
                    filteredOut = !pBdi->PassesDataFilter(sym, TIODataFilters::io_symbolfilters);
                    break;
                case sfCusip:
                    cusip = Utf8Truncate(Trim(s.StrValue), kCusipLen);
                    // When the symbol column simply repeats the CUSIP, the CUSIP becomes the
                    // symbol as it is, without the rewriting done by RecordSymbol. The comparison
                    // sees what has been read so far, so it works when the CUSIP column follows
                    // the symbol column.
                    if (longSym == cusip) sym = Utf8Truncate(cusip, kSymbolLen);
                    break;
                case sfNewSymbol: newSym = Utf8Truncate(Trim(s.StrValue), kSymbolLen); break;
                case sfNewCusip: newCusip = Utf8Truncate(Trim(s.StrValue), kCusipLen); break;
                case sfPaymentFreq: payFreq = IntegerPart(s.NumValue); break;
                case sfLongSymbol: longSym = Trim(ReplaceQuotesWithUnderscore(s.StrValue)); break;
                case sfISecId:
                    iSecId = Utf8Truncate(Trim(s.StrValue), kSymbolLen);
                    // With a minimum of 8, an id of 9 characters is looked up and one of 8 is not.
                    // An id that no security carries becomes the symbol itself, and in both cases
                    // it replaces a symbol read from an earlier column.
                    if (iSecId.size() > pBdi->CUSIPMinLength &&
                        (pBdi->ISECID_TO_SYMBOL || HasOption(s, "SYMBOL_LOOKUP"))) {
                        const std::string found = FsvOps->GetSymbolFromAltSymbol(iSecId, slff::Parent_Cusip);
                        sym = found.empty() ? iSecId : Utf8Truncate(found, kSymbolLen);
                    }
                    break;
                case sfMktCurrency: mktCurr = Utf8Truncate(Trim(s.StrValue), kCurrencyLen); break;
                case sfBaseCurrency: baseCurr = Utf8Truncate(Trim(s.StrValue), kCurrencyLen); break;
                case sfMktDate: mktDate = s.DateValue; break;
                case sfMktPrice: mktPrice = s.NumValue; break;
                default: break;
            }
        } catch (const std::exception&) {
            // A field that fails is reported and skipped; the rest of the record is still
            // gathered.
            pBdi->Progress("Exception_a, FldIdStr=" + s.FldIdStr);
        }
    }
    if (filteredOut) return;

    // A symbol-change file ends here: a known symbol is reassigned, an unknown one is counted as
    // skipped, and neither has its other fields written.
    if (IsSymbolChg) {
        if (AllSymbsList.IndexOf(sym) >= 0)
            FsvOps->ReAssignSecuritySymbol(sym, cusip, newSym, newCusip, longSym);
        else
            ++SymbChgSkipCt;
        return;
    }
    if (IsTDAmeritrade) longSym = OccSymbolFromDescription(longSym);
    // The CUSIP stands in for a missing symbol, cut to the symbol's length. With neither of them
    // there is nothing to store the record under.
    if (sym.empty()) sym = Utf8Truncate(Trim(cusip), kSymbolLen);
    if (sym.empty()) return;

    // On an exception sym keeps the unresolved text and the record goes on; the read below then
    // finds a stored security under it or ends the record.
    try {
        std::string resolved;
        GetorSetUpSymbolInDB(sym, "", cusip, longSym, ctryCode, 19, mktCurr, IsDST || pBdi->IGNOR_NOT_HELD, resolved);
        sym = resolved;
    } catch (const std::exception&) {
        pBdi->Progress("GetorSetUpSymbolInDB " + sym);
    }
    // An empty result means that the resolution rejected the symbol, for instance a CUSIP that is
    // missing from the list of all symbols.
    if (sym.empty()) return;

    // A row set of its own with all columns instead of the cached one, which has just the import's
    // fields and would lack some that are written below. A security that was not set up gives no
    // row, and the record ends without an error.
    std::unique_ptr<TADOrec> slf = FsvOps->GetSLFrec(sym, "*", false);
    if (!slf || !slf->IsOnRecord()) return;
    slf->SeTFld(slff::RecrdUpdateDate, Variant::FromDate(TheClock().Now()));
    // Fills a long symbol that is still missing; one already stored is never replaced here.
    if (slf->TFindField(slff::LongSymbol) && slf->TFldText(slff::LongSymbol).empty() && !longSym.empty())
        slf->SeTFld(slff::LongSymbol, Variant(longSym));
    std::unique_ptr<TADOrec> slc = FsvOps->GetSLCrec(sym, "*", true);
    const bool hasSlc = slc && slc->IsOnRecord();

    for (int i = 0; i < Count(); ++i) {
        const TParseSpec& s = Spec(i);
        if (s.IsContinuation()) continue;
        try {
            // Both writers see each spec and pass over the ids they have no column for, so no
            // sorting by row is needed. They share one try block: if the computed row refuses a
            // value, the security row misses that field too.
            if (hasSlc) WriteComputedField(*slc, s);
            WriteSecurityField(*slf, s, sym, payFreq);
        } catch (const std::exception&) {
            pBdi->Progress("Exception_b, FldIdStr=" + s.FldIdStr);
        }
    }

    if (hasSlc) {
        const double latest = slc->TFldValue(slcf::LatestPrice).AsDouble();
        // Worked out after the loop from the row and not from the record, so a locked rate or
        // price counts with its stored value. A rate of 2 at a price of 50 gives 2 / 50 * 100 = 4
        // percent. The bound keeps a zero price out of the division and leaves the old yield.
        if (latest > 0.0001)
            slc->SeTFld(slcf::YieldPercent, Variant(slc->TFldValue(slcf::DivIntRate).AsDouble() / latest * 100));
        slc->UpdateBatch();
    }
    // After the loop, so it overrides a maturity price the file may have brought for a cash
    // symbol.
    if (IsCashSymbol(sym, slf->TFldText(slff::Currency), "")) slf->SeTFld(slff::MaturityPrice, Variant(1.0));
    // Has to come before NormalizePriceFactor: the option type may be filled in here, and the
    // factor of 100 depends on it.
    FillOptionFromLongSymbol(*this, *slf, longSym);
    NormalizePriceFactor(*slf);

    const std::string fxSym = Utf8Truncate(CurrencyPairSymbol(*this, mktCurr, baseCurr, kCurrencyLen), kSymbolLen);
    // Asked without adding, since the new row is appended below with its type and currency instead
    // of being created bare.
    if (!fxSym.empty() && GetImpSLFrec(fxSym, ImportSLFfields, false) == nullptr) {
        // Read before FsAppend, because afterwards the current row of slf is the new pair and its
        // type is blank. Nothing below may read the security's own fields from slf without moving
        // back.
        const std::string secType = slf->TFldText(slff::SecType);
        slf->FsAppend();
        slf->SeTFld(slff::Symbol, Variant(fxSym));
        if (!secType.empty()) slf->SeTFld(slff::SecType, Variant(secType));
        slf->SeTFld(slff::Currency, Variant(baseCurr));
        slf->FsPost();
    }
    // Writes the changed security and an appended pair together, which is why the pair is added to
    // the same row set.
    slf->UpdateBatch();

    // Both date and price are required. The price is stored under the pair when there is one and
    // otherwise under the security; for a pair with a price of 1.08 no row appears under the
    // security's own symbol.
    if (mktDate > 0 && mktPrice > 0) {
        try {
            TWrkRec prices(StoreOf(*this), sphf::kRecType);
            StagePrice(prices, fxSym.empty() ? sym : fxSym, DateOf(mktDate), mktPrice);
            MarkEndOfDay(prices);
        } catch (const std::exception&) {
            // A price that cannot be staged is reported, and the security written above stays.
            pBdi->Progress("SPHrec.Append " + fxSym + " " + sym);
        }
    }
}

// One record can stage a price, a currency rate, a dividend and a financial row. A first pass
// finds the symbol, a second the dates and the close, and each kind of row then goes over the
// specs again for its own fields. There is no try block here, so an exception from a look-up or a
// write leaves the method.
void TparseList::ImportPriceRecord() {
    using namespace secrecs_detail;
    std::string sym, cusip, ctryCode, mktCurr, baseCurr;
    for (int i = 0; i < Count(); ++i) {
        const TParseSpec& s = Spec(i);
        if (s.IsContinuation()) continue;
        switch (s.FldId) {
            case pfCtryCode:
                if (pBdi->USECOUNTRYCODE) ctryCode = RecordCountryCode(*this, s.StrValue);
                break;
            // Not cut to the symbol length here, unlike in the security record; the resolution
            // below receives the whole text.
            case pfSymbol: sym = RecordSymbol(*this, s); break;
            case pfCusip: cusip = Trim(s.StrValue); break;
            case pfMktCurrency: mktCurr = Utf8Truncate(Trim(s.StrValue), kCurrencyLen); break;
            case pfBaseCurrency: baseCurr = Utf8Truncate(Trim(s.StrValue), kCurrencyLen); break;
            default: break;
        }
    }
    if (!sym.empty()) {
        std::string resolved;
        // Type 23 marks a price record. An unknown symbol can come back unchanged without a
        // security having been stored for it, so the read of the cached row below is what decides.
        GetorSetUpSymbolInDB(sym, "", cusip, "", ctryCode, 23, mktCurr,
                             IsDST || pBdi->IGNOR_NOT_HELD || pBdi->ISECID_TO_SYMBOL, resolved);
        sym = resolved;
    }
    // The filter is applied to the resolved symbol, so a record that came with a CUSIP is judged
    // by the symbol of its security.
    if (sym.empty() || !pBdi->PassesDataFilter(sym, TIODataFilters::io_symbolfilters)) return;
    TADOrec* slf = GetImpSLFrec(sym, ImportSLFfields, false);
    // Looked up without adding: a price for a symbol that has no stored security is dropped
    // together with its dividend and financial values.
    if (slf == nullptr) return;
    // Kept as a number, because slf can be replaced by a new row while the specs are read.
    const double priceFactor = slf->TFldValue(slff::PriceFactor).AsDouble();
    // A row written here is read again into the cache, so later records see it as stored.
    const auto rewrite = [&](const std::string& symbol, TADOrec*& rec) {
        // The pointer is taken by reference, since reading again frees the old row set. The result
        // can be null, which is why the loop below and the check after it test slf.
        rec->UpdateBatch();
        rec = GetImpSLFrec(symbol, ImportSLFfields, true);
    };

    TDateTime pDate = 0, exDate = 0, endDate = 0;
    int prdSize = 0;
    // Below 0 until a close is read: a record without one (dividends or financials alone) stages no
    // price, which the pass would otherwise write over the day's stored close as 0.
    double close = -1, xRate = 0;
    for (int i = 0; i < Count() && slf != nullptr; ++i) {
        const TParseSpec& s = Spec(i);
        if (s.IsContinuation()) continue;
        switch (s.FldId) {
            case pfDate:
                pDate = DateOf(s.DateValue);
                // Set by the first date column met and kept for later records: one whose date is
                // empty takes this day. If the very first date is empty, the current day is used.
                // A record without a date column keeps 0 and ends after the loop.
                if (pBdi->PriceBlotterDate == 0) pBdi->PriceBlotterDate = pDate > 0 ? pDate : DateOf(TheClock().Now());
                if (pDate <= 0) pDate = pBdi->PriceBlotterDate;
                break;
            case pfExDate: exDate = DateOf(s.DateValue); break;
            case pfEndDate: endDate = DateOf(s.DateValue); break;
            case pfPrdSize: prdSize = IntegerPart(s.NumValue); break;
            case pfClose:
                close = s.NumValue;
                // With the option, a price of 250 and a factor of 100 give 2.5. A factor of 1
                // changes nothing, and the lower bound keeps out 0 and negative factors.
                if (priceFactor != 1 && priceFactor > 0.000001 && HasOption(s, "%PRICEFACTOR")) close /= priceFactor;
                break;
            case pfDescription: {
                const std::string value = Trim(s.StrValue);
                const std::string current = slf->TFldText(slff::Description);
                // A stored description stays, except that with IsDST one shorter than 4 characters
                // counts as missing and is replaced.
                if (value.empty() || !(current.empty() || (IsDST && current.size() < 4))) break;
                const int size = slf->TFld(slff::Description).Size();
                // Cut to two below the column's size, for example 38 for a column of 40; a size of
                // 2 or less is taken as no usable limit.
                const std::string cut = size > 2 ? Utf8Truncate(value, static_cast<std::size_t>(size - 2)) : value;
                slf->SeTFld(slff::Description, Variant(cut));
                rewrite(sym, slf);
                break;
            }
            case pfExchRate: xRate = s.NumValue; break;
            default: break;
        }
    }
    // Holds for all kinds of rows: without a price date a dividend or a financial period in the
    // record is not staged either.
    if (pDate <= 0 || slf == nullptr) return;
    // The cash line's currency is the account's: an import never gives it one. A security already in
    // the currency is not written again: a prices file gives it on every record.
    if (!mktCurr.empty() && !IsCashPlaceholder(sym) && slf->TFldText(slff::Currency) != mktCurr) {
        slf->SeTFld(slff::Currency, Variant(mktCurr));
        rewrite(sym, slf);
    }

    TDatOps& store = StoreOf(*this);
    // A close of 0 passes and is staged; just the starting value and negative prices are kept out.
    if (close >= 0) {
        TWrkRec prices(store, sphf::kRecType);
        // A second record for the same symbol and day directly after the first adds no row and
        // does not change the first one's values. The position is then on the matching row, which
        // is the one marked below.
        if (!LastStagedMatches(prices, std::pair{sphf::Symbol, Variant(sym)},
                               std::pair{sphf::Date, Variant::FromDate(pDate)})) {
            StagePrice(prices, sym, pDate, close);
            for (int i = 0; i < Count(); ++i) {
                const TParseSpec& s = Spec(i);
                if (s.IsContinuation()) continue;
                // Passes the value through single precision and back to a rounded double. The
                // close is staged by StagePrice without this step.
                const auto single = [](double v) { return Variant(SingleToRoundedDouble(RoundToSingle(v))); };
                switch (s.FldId) {
                    case pfOpen: prices.SetFld(sphf::Open, single(s.NumValue), false); break;
                    case pfHigh: prices.SetFld(sphf::High, single(s.NumValue), false); break;
                    case pfLow: prices.SetFld(sphf::Low, single(s.NumValue), false); break;
                    case pfFactor:
                    // Both ids share one column, so if a file has both, the later one stays.
                    case pfPoolFactor: prices.SetFld(sphf::OpenInt, single(s.NumValue), false); break;
                    case pfVolume: prices.SetFld(sphf::Volume, single(s.NumValue), false); break;
                    case pfPriceMult: {
                        const double m = s.NumValue > 0 ? s.NumValue : 1.0;
                        // Multiplies what the row holds at this moment. The close is already
                        // there, so 2.5 with a multiplier of 100 becomes 250, but open, high and
                        // low are scaled only if their columns came before this one. A multiplier
                        // of 0 or less counts as 1.
                        prices.SetFld(sphf::Close, Variant(prices.TFldValue(sphf::Close).AsDouble() * m), false);
                        for (const int fld : {sphf::High, sphf::Open, sphf::Low})
                            prices.SetFld(fld, single(prices.TFldValue(fld).AsDouble() * m), false);
                        break;
                    }
                    case pfDataSrc:
                        // Takes the source of the import and not the text of the column, which
                        // here only switches the field on. The dividend and financial rows use the
                        // column's own text.
                        prices.SetFld(sphf::DataSource, Variant(Utf8Truncate(pBdi->SOURCE_ID, kDataSourceLen)), false);
                        break;
                    default: break;
                }
            }
        }
        MarkEndOfDay(prices);
        const std::string fxSym = CurrencyPairSymbol(*this, mktCurr, baseCurr, kCurrencyLen);
        // The rate becomes the closing price of the pair on the same day, beside the price of the
        // security. Without a rate above 0 the pair is not set up either.
        if (!fxSym.empty() && xRate > 0) {
            // Set up when missing; a pair already stored as this FX security is not written again.
            TADOrec* fx = GetImpSLFrec(fxSym, ImportSLFfields, false);
            if (fx == nullptr) fx = GetImpSLFrec(fxSym, ImportSLFfields, true);
            StagePrice(prices, fxSym, pDate, xRate);
            MarkEndOfDay(prices);
            if (fx != nullptr && fx->IsOnRecord() &&
                (fx->TFldText(slff::Currency) != baseCurr || fx->TFldText(slff::SecType) != "FX")) {
                fx->SeTFld(slff::Currency, Variant(baseCurr));
                fx->SeTFld(slff::SecType, Variant("FX"));
                // Passes fx by reference, as the row set behind it is replaced. Nothing after this
                // uses slf, so reading rows again at this point cannot leave it dangling.
                rewrite(fxSym, fx);
            }
        }
    }

    // Skipped when IMPORT_DISTRIBHIST is set, and without an ex-date there is no day to store the
    // dividend under.
    if (exDate > 0 && !pBdi->IMPORT_DISTRIBHIST) {
        TWrkRec divs(store, sdhf::kRecType);
        if (!LastStagedMatches(divs, std::pair{sdhf::Symbol, Variant(sym)},
                               std::pair{sdhf::ExDate, Variant::FromDate(exDate)})) {
            bool made = false;
            for (int i = 0; i < Count(); ++i) {
                const TParseSpec& s = Spec(i);
                if (s.IsContinuation()) continue;
                // A kind without an amount is not met: it would take the code from one that has one.
                if (IsDividendKind(s.FldId) && s.NumValue == 0) continue;
                if (!made) {
                    // The row is opened by the first kind with an amount. A reinvestment price,
                    // rate or source in a column before that is passed over, because there is no
                    // row yet to take it.
                    if (!IsDividendKind(s.FldId)) continue;
                    divs.Append();
                    divs.SetFld(sdhf::Symbol, Variant(sym), false);
                    divs.SetFld(sdhf::ExDate, Variant::FromDate(exDate), false);
                    // The price date of the record, next to the ex-date that identifies the row
                    // together with the symbol.
                    divs.SetFld(sdhf::Date, Variant::FromDate(pDate), false);
                    made = true;
                }
                WriteDividendField(divs, s);
            }
        }
    }

    if (endDate > 0 && prdSize > 0 && !pBdi->IMPORT_FINANCIALHIST) {
        TWrkRec fins(store, sfhf::kRecType);
        // The period size belongs to the key: a quarter and a year that end on the same day are
        // two rows, and both are kept.
        if (!LastStagedMatches(fins, std::pair{sfhf::Symbol, Variant(sym)},
                               std::pair{sfhf::Date, Variant::FromDate(endDate)},
                               std::pair{sfhf::PeriodSize, Variant(prdSize)})) {
            bool made = false;
            for (int i = 0; i < Count(); ++i) {
                const TParseSpec& s = Spec(i);
                if (s.IsContinuation()) continue;
                if (!made) {
                    // A zero value cannot open a row, which avoids empty periods. Once the row is
                    // open, zeros from later columns are written like other values, and columns
                    // that stood before the opening one are not revisited.
                    if (!IsFinancialKind(s.FldId) || s.NumValue == 0) continue;
                    fins.Append();
                    fins.SetFld(sfhf::Symbol, Variant(sym), false);
                    fins.SetFld(sfhf::Date, Variant::FromDate(endDate), false);
                    fins.SetFld(sfhf::PeriodSize, Variant(prdSize), false);
                    made = true;
                }
                if (s.FldId == pfDataSrc)
                    fins.SetFld(sfhf::DataSource, Variant(Utf8Truncate(s.StrValue, kDataSourceLen)), false);
                else if (const int fld = FinancialTarget(s.FldId); fld != 0)
                    fins.SetFld(fld, Variant(s.NumValue), false);
            }
        }
    }
}

}  // namespace qv
