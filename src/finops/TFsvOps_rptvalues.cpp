// Look-up values for reports and fees: the regulatory fee of a trade, the accounts a report run
// covers, clients with a birthday in a report period, accounts by an account column, descriptions of
// classification codes, fund-accounting totals and NAV shares, the quantity of a capital-commitment
// close, the cost basis a receive brings in, and the download of security information for the symbols
// of a table.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RestoreOnExit.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "service/AuJobSub.h"

namespace qv {

namespace {

using dated::Fld;

// 128 bits are needed because the fee multiplies a rate of up to 17 digits by a 63-bit principal;
// __extension__ keeps pedantic builds quiet about the non-standard type.
__extension__ typedef __int128 RvWide;

// Limit given to Utf8Truncate for the text after the "+" in GetAccountsToReport; the part before
// the "+" is not cut there.
constexpr std::size_t kRvSecondPartChars = 40;

// Field ids resolved from their column names while the struct is built, so the methods below
// compare and read by id instead of looking a name up for every row.
struct RvFields {
    int SlfSecType = Fld(rt::SLF, "SLF_SecType");
    int SnhDate = Fld(rt::SNH, "SNH_Date");
    int SnhNote = Fld(rt::SNH, "SNH_Note");
    int PpoDate = Fld(rt::PPO, "PPO_Date");
    int PpoPosition = Fld(rt::PPO, "PPO_Position");
    int PpoMktPrice = Fld(rt::PPO, "PPO_MktPrice");
    int PpoLocalAccrued = Fld(rt::PPO, "PPO_LocalAccrued");
    int PpoAcct = Fld(rt::PPO, "PPO_ClientAccountNumber");
    int PpoSymbol = Fld(rt::PPO, "PPO_Symbol");
    int CdtTaxId = Fld(rt::CDT, "CDT_TaxIdentifier");
    int CdtFamily = Fld(rt::CDT, "CDT_Family");
    int CdtClientGroup = Fld(rt::CDT, "CDT_ClientGroup");
    int CdtDateOfBirth = Fld(rt::CDT, "CDT_DateOfBirth");
    int AdtAcct = Fld(rt::ADT, "ADT_ClientAccountNumber");
    int AdtTaxId = Fld(rt::ADT, "ADT_TaxIdentifier");
    int AdtAccountGroup = Fld(rt::ADT, "ADT_AccountGroup");
    int AdtAccountCode = Fld(rt::ADT, "ADT_AccountCode");
    int AdtAccountType = Fld(rt::ADT, "ADT_AccountType");
    int AdtCdtFamily = Fld(rt::ADT, "ADT_CDT_Family");
    int AdtCdtClientGroup = Fld(rt::ADT, "ADT_CDT_ClientGroup");
    int AdtFundAccounting = Fld(rt::ADT, "ADT_FundAccounting");
    int AdtValueDate = Fld(rt::ADT, "ADT_ValueDate");
    int AdtValue = Fld(rt::ADT, "ADT_Value");
    int PtrAcct = Fld(rt::PTR, "PTR_ClientAccountNumber");
    int PtrSymbol = Fld(rt::PTR, "PTR_Symbol");
    int PtrDate = Fld(rt::PTR, "PTR_Date");
    int PtrTac = Fld(rt::PTR, "PTR_TAC");
    int PvlDate = Fld(rt::PVL, "PVL_Date");
    int PvlValue = Fld(rt::PVL, "PVL_Value");
    int PvlNAVShares = Fld(rt::PVL, "PVL_NAVShares");
    int PftDate = Fld(rt::PFT, "PFT_Date");
    int SltDescription = Fld(rt::SLT, "SLT_Description");
    int ColOpenQuantity = Fld(rt::COL, "COL_OpenQuantity");
    int ColAcquisDate = Fld(rt::COL, "COL_AcquisDate");
    int ColPurchDate = Fld(rt::COL, "COL_PurchDate");
    int ColAmortCost = Fld(rt::COL, "COL_AmortCost");
};
// The function-local static is built on the first call and not at program start, so the table
// definitions need not be ready while static objects are being initialised. Later calls only hand
// back the same object.
const RvFields& Rv() {
    static const RvFields f;
    return f;
}

// A number exactly as its shortest decimal text: Mantissa x 10^Exponent.
struct RvDecimal {
    // Holds the digits without the decimal point: 22.9 is 229 with Exponent -1. A double needs at
    // most 17 digits, so 64 bits are enough. 0 means no rate.
    std::int64_t Mantissa = 0;
    int Exponent = 0;
};

// The rate of a fee entry read as a number ("." for decimals); 0 when unreadable.
RvDecimal RvReadRate(std::string_view text) {
    // The text must be a number from end to end. "n/a", an empty text or digits with something
    // behind them give the zero decimal, which RvFeeOfPrincipal answers with no fee.
    std::string t = Trim(text);
    // std::from_chars does not take a leading plus sign, so "+22.9" would count as unreadable
    // without this.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    double value = 0;
    // from_chars ignores the locale, so "." is the decimal sign on every machine. The end pointer
    // shows whether text was left over.
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The isfinite test is needed because from_chars also reads "inf" and "nan" as valid numbers.
    if (t.empty() || err != std::errc() || end != t.data() + t.size() || !std::isfinite(value) || value == 0)
        return {};
    // The shortest text that reads back as the value is the decimal the note holds.
    char buf[40];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // The longest such text has 17 digits, a point and an exponent and fits the buffer easily, so
    // the error code is not looked at.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    RvDecimal d;
    int digits = 0;
    // Collects the digits in front of the "e" and skips the point: "2.29e+01" gives 229 from 3
    // digits.
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] == '.') continue;
        d.Mantissa = d.Mantissa * 10 + (s[i] - '0');
        ++digits;
    }
    // The written exponent belongs to a number with one digit before the point, so each further
    // digit lowers it by one. For "2.29e+01" that is 1 - 2 = -1, hence 229 x 10^-1; for 20,
    // written "2e+01", it is 2 x 10^1.
    d.Exponent = std::atoi(std::string(s.substr(e + 1)).c_str()) - (digits - 1);
    return d;
}

// The entry of a fee note for a security type: "type=rate" entries separated by commas, the type
// compared without regard to case, else the first entry; rate 0 for an empty note.
RvDecimal RvFeeRateFor(std::string_view note, std::string_view secType) {
    // The order of the entries matters, since entry 0 is the fallback rate. The list must not be
    // sorted.
    StringList entries;
    std::size_t start = 0;
    // "<=" lets the loop see the empty piece behind a trailing comma, which is then skipped; the
    // break on the last piece ends the loop.
    while (start <= note.size()) {
        const std::size_t comma = note.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? note.size() : comma;
        const std::string entry = Trim(note.substr(start, end - start));
        // Blank pieces are dropped, so a leading comma cannot turn an empty text into the first
        // entry.
        if (!entry.empty()) entries.Add(entry);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (entries.Count() == 0) return {};
    // An entry without "=" has no rate text and so gives rate 0.
    const auto rateOf = [](const std::string& entry) {
        const std::size_t eq = entry.find('=');
        return RvReadRate(eq == std::string::npos ? std::string_view() : std::string_view(entry).substr(eq + 1));
    };
    const std::string type = Trim(secType);
    for (int i = 0; i < entries.Count(); ++i) {
        const std::string& entry = entries[i];
        const std::size_t eq = entry.find('=');
        // The first matching entry decides, even when its rate is 0 or unreadable. With "EQ=22.9,
        // bd=0, MF=20" type BD gets 0 and does not fall back to 22.9.
        if (SameText(Trim(std::string_view(entry).substr(0, eq)), type)) return rateOf(entry);
    }
    // No entry names the type: in the same note type PFD gets the 22.9 of the first entry.
    return rateOf(entries[0]);
}

// n may be at most 38: 10^38 still fits a signed 128-bit integer and 10^39 does not. Both uses in
// RvFeeOfPrincipal test their exponent before they call.
RvWide RvPow10(int n) {
    RvWide p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

[[noreturn]] void RvFeeOverflow() {
    throw Exception("GetSECFee: the regulatory fee is too large for a money amount; check the rates of the "
                    "SEC_FEE note and the trade's quantity and price.");
}

// rate per 1,000,000 of principal, on the principal in ten-thousandths: truncated to five decimals,
// rounded to four (halves to even), then up to the next cent. Integer arithmetic throughout, so no
// boundary is missed by a binary fraction.
Currency RvFeeOfPrincipal(const RvDecimal& rate, Currency principal) {
    // Worked example: rate 22.9 on 5,000.00 is 229 x 50,000,000 = 11,450,000,000 with shift -6.
    // That makes 11450 hundred-thousandths, 1145 ten-thousandths, and 12 cents after rounding up.
    if (rate.Mantissa == 0 || principal.IsZero()) return Currency();
    // The fee depends on the size of the principal only, so a negative quantity pays the same. The
    // value is widened before the minus, because the lowest 64-bit number has no positive
    // counterpart in 64 bits.
    const RvWide p = principal.Raw() < 0 ? -static_cast<RvWide>(principal.Raw()) : principal.Raw();
    const RvWide product = static_cast<RvWide>(rate.Mantissa) * p;  // < 2^127: 10^18 x 2^63
    // fee = product x 10^(Exponent - 10) units; in hundred-thousandths x 10^(Exponent - 5)
    const int shift = rate.Exponent - 5;
    // Stays 0 when the shift is below -38: the product has fewer than 39 digits, so dividing by
    // such a power would leave nothing.
    RvWide fifths = 0;
    if (shift >= 0) {
        // The exponent of a double can reach 308, so it is tested before RvPow10 would run out of
        // 128 bits.
        if (shift > 18) RvFeeOverflow();
        const RvWide scale = RvPow10(shift);
        // Dividing the limit instead of multiplying the product keeps the test itself from
        // overflowing. The limit is deliberately wide; the exact test against the money range
        // comes at the end.
        if (product > (static_cast<RvWide>(INT64_MAX) * 1000) / scale) RvFeeOverflow();
        fifths = product * scale;
    } else if (-shift <= 38) {
        // Integer division cuts everything after the fifth decimal. 0.1200506 becomes 12005, so
        // the digits behind it can no longer push the half upwards in the next step.
        fifths = product / RvPow10(-shift);
    }
    RvWide fourths = fifths / 10;
    const RvWide rest = fifths % 10;
    // A remainder of exactly 5 goes to the even neighbour: 12005 stays at 1200, while 12015 goes
    // from 1201 to 1202. The first is then 12 cents and the second 13.
    if (rest > 5 || (rest == 5 && fourths % 2 != 0)) ++fourths;
    RvWide cents = fourths / 100;
    // Whatever is left over a full cent costs a whole further cent; 1200 is exactly 12 cents and
    // stays.
    if (fourths % 100 != 0) ++cents;
    // Currency counts in ten-thousandths, so a cent is 100 raw units.
    const RvWide raw = cents * 100;
    if (raw > INT64_MAX) RvFeeOverflow();
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

// The comma list of the texts as SQL text literals (inner quotes doubled): one "in" item each.
std::string RvQuotedList(const std::vector<std::string>& items) {
    std::string out;
    // No items give an empty text, which is no valid "in" list; the caller has to stop before
    // that.
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + QuotedStr(item, '\'');
    return out;
}

// Numbers and flags are compared as such: a quoted item is a text to them.
bool RvComparesAsValue(TFieldType type) {
    // A type missing here, such as text or a date, keeps the quoted items. A new numeric field
    // type has to be added to the list, or its values would be compared as quoted texts.
    switch (type) {
        case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat: case ftCurrency: case ftBCD:
        case ftAutoInc: case ftLargeint: case ftFMTBcd:
            return true;
        default:
            return false;
    }
}

// The values of a comma list without their quotes, as a plain comma list.
std::string RvPlainList(std::string_view values) {
    StringList items;
    items.SetCommaText(values);
    std::string out;
    for (int i = 0; i < items.Count(); ++i) out += (i ? "," : "") + UnquoteText(items[i]);
    return out;
}

// Adds the account number of every row from the first (as the record set's filter leaves them).
void RvAddAccounts(TADOrec* accounts, StringList& list) {
    // A look-up without a record set adds nothing, so the callers can pass its result on
    // unchecked.
    if (!accounts) return;
    for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next())
        list.Add(accounts->TFldValue(Rv().AdtAcct).AsString());
}

// This year's birthday of a birth date: day and month in the year, 29 February on 28 February of a
// common year.
TDateTime RvBirthdayIn(int year, int month, int day) {
    TDateTime d = 0;
    // 29 February 2000 becomes 28 February in 2023 and stays the 29th in 2024. A date that cannot
    // be encoded gives 0, which lies before any real run date and so never qualifies.
    if (!TryEncodeDate(year, month, std::min(day, DaysInAMonth(year, month)), d)) return 0;
    return d;
}

// The classification categories by the position of their names.
constexpr std::string_view kRvCategories[] = {
    "Type",         "Group",       "Class",        "Style",        "Region",       "fill1",
    "fill2",        "Currency",    "Strategy",     "HoldPeriod",   "TACs",         "InvestStyle",
    "AccountCode",  "AccountType", "AccountGroup", "Custodian",    "AcctId",       "AcctUserDef1",
    "AcctUserDef2", "AcctUserDef3", "AcctUserDef4", "AcctUserDef5", "SLTDescription"};
// Lies outside the positions 0 to 22 of the table above, so an unknown field name cannot be taken
// for one of its categories.
constexpr std::uint8_t kRvNoCategory = 255;

// Turns a field name into the number kept in SLT_Category. "SLF_SecType" is lowered, loses
// everything up to "slf_", then "sec", and "type" is found at position 0; "HoldPeriod" has no
// prefix and is found at 9.
std::uint8_t RvCategoryOf(std::string_view fieldName) {
    std::string name = LowerCase(fieldName);
    const std::size_t slf = name.find("slf_");
    if (slf != std::string::npos) name.erase(0, slf + 4);
    // No category name starts with "sec", so this cut cannot damage a name that comes without the
    // prefix.
    if (name.starts_with("sec")) name.erase(0, 3);
    // The position is the stored category number. Entries may be added at the end but not moved or
    // removed; fill1 and fill2 hold their places for that reason.
    for (std::size_t i = 0; i < std::size(kRvCategories); ++i)
        if (SameText(name, kRvCategories[i])) return static_cast<std::uint8_t>(i);
    return kRvNoCategory;
}

// Quantities of an open lot and a custodian lot that differ by less than this are the same lot.
constexpr double kRvSameQuantity = 1e-6;

}  // namespace

// Multiplies the trade's principal by the rate that the SEC_FEE note in force gives for the
// security's type, and leaves the rounding to RvFeeOfPrincipal. A missing security, note or rate
// gives 0 and no error; only an amount beyond the money range throws. With rate 22.9, 1000 at
// 100.00 and factor 0.01 are 1,000.00 of principal, 0.0229 of fee, charged as 0.03.
Currency TFsvOps::GetSECFee(std::string_view Symbol, TDateTime Date, double Quantity, double TradePrice,
                            double PriceFactor) {
    const RvFields& f = Rv();
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    // Such a symbol names no single security whose type could choose the rate.
    if (IsAnyValue(symbol)) return Currency();
    auto security = GetSLFrec(symbol, "SLF_Symbol,SLF_SecType");
    if (!security || !security->IsOnRecord()) return Currency();
    auto note = GetLatestSecHistRecToDate(rt::SNH, "SEC_FEE", Date, "*", TacSet());
    // The bound is exclusive, so the day after the trade date lets a note dated on the trade day
    // itself apply, whatever the time of day in Date.
    if (!FoundBefore(note.get(), f.SnhDate, DateOf(Date) + 1)) return Currency();
    const RvDecimal rate =
        RvFeeRateFor(note->TFldValue(f.SnhNote).AsString(), security->TFldValue(f.SlfSecType).AsString());
    // A factor that is not positive counts as 1.
    const double factor = PriceFactor > 0 ? PriceFactor : 1.0;
    double principal = Quantity * TradePrice * factor;
    Currency money;
    // The principal leaves floating point here. A value Currency cannot hold raises the overflow
    // error instead of yielding a wrong fee.
    if (!Currency::TryFromDouble(principal, money)) RvFeeOverflow();
    return RvFeeOfPrincipal(rate, money);
}

// Derives the quantity from the position of the latest valuation up to the trade day: its accrued
// amount divided by its price, so 5000 at 2.0 gives 2500. MktPrc is written only when a position
// is used; on every return of 0 before that the caller's value stays as it was.
double TFsvOps::GetCapCommitCloseQty(std::string_view AcctNum, TacNum TrTac, TDateTime TrDate, std::string_view TrSymb,
                                     double& MktPrc) {
    // Looked up on the first call and kept for the life of the program.
    static const TacNum ccc = TacFromCode("CCC");
    if (TrTac != ccc) return 0;
    const std::string symbol = Trim(dated::Cut(TrSymb, dated::kSymbolChars));
    // Without a symbol any holding would answer.
    if (IsAnyValue(symbol)) return 0;
    const RvFields& f = Rv();
    // The date bound is exclusive, so one day is added to let a position of the trade day itself
    // count.
    auto positions = GetLatestPPOrecsPriorToDate(AcctNum, DateOf(TrDate) + 1, symbol,
                                                 "PPO_Date,PPO_Symbol,PPO_Position,PPO_MktPrice,PPO_LocalAccrued");
    for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
        // A row dated after the trade day ends the search, so a later holding can never supply the
        // quantity.
        if (DateOf(positions->TFldValue(f.PpoDate).AsDate()) > DateOf(TrDate)) break;
        // A closed holding has nothing left to take a quantity from, even if its row still carries
        // an accrued amount.
        if (positions->TFldValue(f.PpoPosition).AsDouble() == 0) continue;
        MktPrc = positions->TFldValue(f.PpoMktPrice).AsDouble();
        const double accrued = positions->TFldValue(f.PpoLocalAccrued).AsCurrency().ToDouble();
        // Without a price the accrued amount itself is the quantity, as if the price were 1; this
        // also avoids a division by zero.
        return MktPrc > 0 ? accrued / MktPrc : accrued;
    }
    return 0;
}

// The caller owns the list, which is never null and is empty when nothing matches. Family and
// client group are columns of the client, so those methods first find the clients and then the
// accounts by each client's tax identifier.
std::unique_ptr<StringList> TFsvOps::GetAccountsToReport(TAcctSelectionMethods AcctSelectionMethod,
                                                         std::string_view AcctsIdentifier) {
    using enum TAcctSelectionMethods;
    const RvFields& f = Rv();
    auto list = std::make_unique<StringList>();
    std::string ident(AcctsIdentifier), second;
    const auto method = AcctSelectionMethod;
    const bool byCode = method == asm_TaxIdAcctCode || method == asm_FamilyAcctCode;
    const bool byType = method == asm_TaxIdAcctType || method == asm_FamilyAcctType;
    if (byCode || byType) {
        // Only the first "+" splits: "C1+IRA" gives "C1" and "IRA". Without one the second part
        // stays empty and the filter asks for an empty code or type. For the other methods a "+"
        // is part of the identifier.
        const std::size_t plus = ident.find('+');
        if (plus != std::string::npos) {
            second = Utf8Truncate(std::string_view(ident).substr(plus + 1), kRvSecondPartChars);
            // Shortened only after the second part has been copied out, since that copy reads from
            // the same string.
            ident.resize(plus);
        }
    }
    // Code and type are fetched with the account number because filterSecond narrows the opened
    // rows by them.
    constexpr const char* kSelect = "ADT_ClientAccountNumber,ADT_AccountCode,ADT_AccountType";
    // The account code or type after the "+", when the method asks for one.
    const auto filterSecond = [&](TADOrec* accounts) {
        if (!accounts || !(byCode || byType)) return;
        // The value goes through BuildFieldCondition instead of being joined to a condition text,
        // so quotes in it remain part of the value.
        accounts->PushFilter(
            BuildFieldCondition(rt::ADT, byCode ? f.AdtAccountCode : f.AdtAccountType, kSqlOpEquals, second));
    };

    // There is no default branch: a method not named here returns the empty list.
    switch (method) {
        // The number is taken as given, without checking that such an account exists.
        case asm_AccountNumber: list->Add(ident); break;
        case asm_TaxId:
        case asm_TaxIdAcctCode:
        case asm_TaxIdAcctType: {
            auto accounts = GetADORecForValue(rt::ADT, f.AdtTaxId, ident, kSelect);
            // The filter must be in place before RvAddAccounts starts, because that walks the rows
            // the filter leaves.
            filterSecond(accounts.get());
            RvAddAccounts(accounts.get(), *list);
            break;
        }
        case asm_AccountGroup:
            // The temporary record set lives until the end of this statement, so the raw pointer
            // is valid for the whole walk.
            RvAddAccounts(GetADORecForValue(rt::ADT, f.AdtAccountGroup, ident, kSelect).get(), *list);
            break;
        case asm_Family:
        case asm_FamilyAcctCode:
        case asm_FamilyAcctType:
        case asm_ClientGroup: {
            const int clientFld = method == asm_ClientGroup ? f.CdtClientGroup : f.CdtFamily;
            auto clients = GetADORecForValue(rt::CDT, clientFld, ident, "CDT_TaxIdentifier");
            if (!clients) break;
            for (clients->FsFirst(); !clients->EoforEmpty(); clients->Next()) {
                const std::string clientId = clients->TFldValue(f.CdtTaxId).AsString();
                // A blank identifier would pick up the accounts that carry no tax identifier,
                // which do not belong to this client.
                if (Trim(clientId).empty()) continue;
                TFsvWhere where(rt::ADT);
                where.AddTyped(f.AdtTaxId, ftString, "=", clientId);
                auto accounts = where.Open(this, TRecClass::ADTrec, kSelect);
                filterSecond(accounts.get());
                RvAddAccounts(accounts.get(), *list);
            }
            break;
        }
    }
    return list;
}

// A client qualifies when the birthday falls between the run day and the end of the period, both
// included; then all the client's accounts are listed. Other periods than daily, weekly and
// monthly give an empty list without a query.
std::unique_ptr<StringList> TFsvOps::GetAccountsWithBirthday(TDateTime RptRunDate, TDLPeriodType RptFreq) {
    using enum TDLPeriodType;
    const RvFields& f = Rv();
    auto list = std::make_unique<StringList>();
    if (RptFreq != dlpDaily && RptFreq != dlpWeekly && RptFreq != dlpMonthly) return list;
    // The time of day is dropped, or a birthday on the run day would lie before the run.
    const TDateTime run = DateOf(RptRunDate);
    const int runYear = YearOf(run);
    auto clients = GetADORecForValue(rt::CDT, f.CdtTaxId, "*", "CDT_TaxIdentifier,CDT_DateOfBirth");
    for (clients->FsFirst(); !clients->EoforEmpty(); clients->Next()) {
        const TDateTime born = clients->TFldValue(f.CdtDateOfBirth).AsDate();
        const std::string clientId = clients->TFldValue(f.CdtTaxId).AsString();
        // A date of 0 is an unset one; it and the first days of the calendar count as no birth
        // date. A blank identifier would match accounts without a client.
        if (born <= 2 || Trim(clientId).empty()) continue;
        int y = 0, m = 0, d = 0;
        DecodeDate(born, y, m, d);
        bool qualifies = false;
        // A period that runs past the year's end reaches the birthdays early in the next year.
        for (int year = runYear; year <= runYear + 1 && !qualifies; ++year) {
            const TDateTime birthday = RvBirthdayIn(year, m, d);
            // The monthly reach is the length of the birthday's month, not of the run's. From 10
            // February 2023 a birthday on 5 March is measured with 31 days, and from 20 December
            // 2022 one on 3 January is within reach.
            const int reach = RptFreq == dlpDaily ? 0 : RptFreq == dlpWeekly ? 7 : DaysInAMonth(year, m);
            qualifies = birthday >= run && birthday <= run + reach;
        }
        if (!qualifies) continue;
        TFsvWhere where(rt::ADT);
        where.AddTyped(f.AdtTaxId, ftString, "=", clientId);
        RvAddAccounts(where.Open(this, TRecClass::ADTrec, "ADT_ClientAccountNumber").get(), *list);
    }
    return list;
}

// Returns the account numbers as one comma list, or an empty text when nothing was asked or found.
// The client's family and client group are first translated into tax identifiers, and the accounts
// are then selected by those.
std::string TFsvOps::GetAcctNumsForAcctFld(int FldId, std::string_view FldValues) {
    const RvFields& f = Rv();
    if (Trim(FldValues).empty()) return "";
    std::string values = QuoteCommaList(FldValues);
    // The comma alone decides between one value and several, for the client query as well as for
    // the account query.
    const bool isList = values.find(',') != std::string::npos;
    // A single value with a blank stays one item of the list.
    const std::string listValues = isList ? values : QuotedStr(values, '\'');
    int column = FldId;
    std::string inList = listValues;
    if (FldId == f.AdtCdtFamily || FldId == f.AdtCdtClientGroup) {
        TFsvWhere where(rt::CDT);
        where.AddTyped(FldId == f.AdtCdtFamily ? f.CdtFamily : f.CdtClientGroup, ftString, isList ? "in" : "=",
                       isList ? listValues : values);
        auto clients = where.Open(this, TRecClass::CDTrec, "CDT_TaxIdentifier");
        std::vector<std::string> ids;
        for (clients->FsFirst(); !clients->EoforEmpty(); clients->Next()) {
            const std::string id = Trim(clients->TFldValue(f.CdtTaxId).AsString());
            if (!id.empty()) ids.push_back(id);
        }
        // Without this the account query would get an "in" with no values.
        if (ids.empty()) return "";
        // From here the query runs on the tax identifier, a text column, so the number handling
        // below must not apply; the comparison of column with FldId sees to that.
        column = f.AdtTaxId;
        inList = RvQuotedList(ids);
    }
    TFsvWhere where(rt::ADT);
    // Quoted items do not fit a number or a flag, so "1,3" is passed as it is and not as two text
    // literals.
    if (column == FldId && RvComparesAsValue(FieldTypeById(rt::ADT, FldId)))
        inList = isList ? RvPlainList(FldValues) : values;
    where.Add(column, "in", inList);
    auto accounts = where.Open(this, TRecClass::ADTrec, "ADT_ClientAccountNumber");
    std::string out;
    for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next())
        out += (out.empty() ? "" : ",") + accounts->TFldValue(f.AdtAcct).AsString();
    return out;
}

// The stored description wins; "Closed" stands in only where the code is CLSD, in any case, and
// the category has no text for it. Any other code without a row gives an empty text.
std::string TFsvOps::GetSLTdescrip(std::string_view SLFFldName, std::string_view TypeGrpEtc) {
    auto row = GetSLTrec("", TypeGrpEtc, RvCategoryOf(SLFFldName), "SLT_Description");
    std::string description = row && row->IsOnRecord() ? row->TFldValue(Rv().SltDescription).AsString() : "";
    if (Trim(description).empty() && SameText(Trim(TypeGrpEtc), "CLSD")) return "Closed";
    return description;
}

Currency TFsvOps::GetTotalNetFundAcctAssets() {
    const RvFields& f = Rv();
    TFsvWhere where(rt::ADT);
    where.Add(f.AdtFundAccounting, "=", "1");
    auto accounts = where.Open(this, TRecClass::ADTrec, "ADT_ClientAccountNumber,ADT_ValueDate,ADT_Value");
    // Taken once, so that all accounts are measured against the same moment.
    const TDateTime now = Now();
    Currency total;
    for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next()) {
        // Zero and negative values are left out of the sum by the test below, so a fund in the red
        // does not lower the total.
        const Currency value = accounts->TFldValue(f.AdtValue).AsCurrency();
        // A value older than 100 days no longer counts.
        if (value > Currency() && now - accounts->TFldValue(f.AdtValueDate).AsDate() < 100) total += value;
    }
    return total;
}

// Adds the share moves after the latest valuation to the NAV shares that valuation holds. An empty
// Variant means that the portfolio does no fund accounting or that there is no engine, which
// differs from a fund with 0 shares.
Variant TFsvOps::FundAcctgNAVShrsAsOf(std::string_view PortfolioId, TDateTime AsOfDate) {
    const RvFields& f = Rv();
    const std::string portfolio = dated::Cut(PortfolioId, dated::kAcctNumChars);
    TPFXcalcs* engine = PFXcalcs();
    if (!engine || !engine->GetADTValue(portfolio, f.AdtFundAccounting, Variant(false)).AsBoolean()) return Variant();

    // The first fund date: the earliest fund transaction after the first real day.
    TDateTime firstFundDate = 0;
    {
        auto first = GetNextPFTrecAfterDate(portfolio, "", "", TacSet(), 1, "PFT_Date");
        // Without any fund transaction the date stays 0, and a valuation of any later date passes
        // the comparison below.
        if (first && first->IsOnRecord()) firstFundDate = first->TFldValue(f.PftDate).AsDate();
    }
    // Date 0 asks for everything, so the end is set about a thousand years ahead.
    const TDateTime asOf = AsOfDate == 0 ? dated::Today() + 365000 : DateOf(AsOfDate);
    auto valuation =
        GetLatestPVLrecPriorToDate(portfolio, asOf + 1, ByteSet(), "PVL_Date,PVL_Value,PVL_NAVShares", "LatestPrior");
    const bool hasValuation = FoundBefore(valuation.get(), f.PvlDate, asOf + 1);
    TFAcalcs* fund = engine->GetFAcalcs(portfolio);
    Currency deltaInvested;
    // GetTransShrs fills this and deltaInvested through references. It has a meaning only after
    // transShrs has run.
    double toDateInvShrs = 0;
    const auto transShrs = [&](TDateTime from) {
        return fund ? fund->GetTransShrs("", "", from, asOf, deltaInvested, toDateInvShrs) : 0.0;
    };
    double shares = 0;
    if (hasValuation) {
        const TDateTime valDate = valuation->TFldValue(f.PvlDate).AsDate();
        // A valuation on or before the first fund date, or one without a positive value,
        // contributes no shares. Its date still decides where the moves start.
        if (valDate > firstFundDate && valuation->TFldValue(f.PvlValue).AsCurrency() > Currency())
            shares = valuation->TFldValue(f.PvlNAVShares).AsDouble();
        // Starts on the day after the valuation, because the shares of the valuation day are
        // already in its count. When asOf is the valuation day the range is empty.
        shares += transShrs(DateOf(valDate) + 1);
    } else {
        shares = transShrs(0);
        // Must follow the call above, which sets the invested shares. They answer when the moves
        // add up to nothing.
        if (shares == 0) shares = toDateInvShrs;
    }
    return Variant(shares);
}

// Returns true only when a custodian lot supplied the date and basis. On false the two outputs may
// still hold the calculator's result, so false does not mean that nothing was found; for a row
// that is not a receive they are 0.
bool TFsvOps::GetOpenLotCostBasisForRCVPTRrec(TADOrec& PTRrec, TDateTime& AuxDate, Currency& AuxBasis,
                                              bool UseCOLrecs) {
    static const TacNum rcv = TacFromCode("RCV");
    const RvFields& f = Rv();
    // Cleared before the first return, so that a caller's old values never pass for an answer.
    AuxDate = 0;
    AuxBasis = Currency();
    if (!PTRrec.IsOnRecord() || PTRrec.TacVal(f.PtrTac) != rcv) return false;
    const std::string acct = PTRrec.TFldValue(f.PtrAcct).AsString();
    const std::string symbol = PTRrec.TFldValue(f.PtrSymbol).AsString();
    const TDateTime day = DateOf(PTRrec.TFldValue(f.PtrDate).AsDate());

    auto position = GetPPOrecsForDateAndSymbol(acct, symbol, day, "*");
    if (!position->IsOnRecord()) {
        // The cost calculator works from a position row; this one is never saved.
        position->FsAppend();
        position->SeTFld(f.PpoAcct, Variant(acct));
        position->SeTFld(f.PpoSymbol, Variant(symbol));
        position->SeTFld(f.PpoDate, Variant::FromDate(day));
        position->FsPost();
    }

    TPFXcalcs* engine = PFXcalcs();
    // Without a valuation object a calculator of its own serves this look-up only.
    std::unique_ptr<TCostCalcs> own;
    TCostCalcs* calcs = engine ? &engine->GetCostCalcs() : nullptr;
    if (!calcs) {
        own = CreateCostCalcs(*this, 12, false);
        calcs = own.get();
    }
    {
        // The engine's calculator serves the job's other cost computations: its modes go back when
        // the look-up is done.
        const TCostCalcsModes modes(*calcs, true, false);
        Currency netLocCost;
        // Besides date and basis this call leaves the open lots in OpLotList, which the comparison
        // below relies on.
        AuxDate = calcs->CalcTaxBasis(0, AuxBasis, netLocCost, position.get(), rt::PPO, true);
    }
    if (!UseCOLrecs) return false;

    // Two lots are the same when their day agrees and their open quantity differs by less than the
    // tolerance; without a lot list nothing matches.
    const auto isCalculatorsLot = [&](TDateTime lotDate, double openQty) {
        if (!calcs->OpLotList) return false;
        for (const auto& lot : *calcs->OpLotList)
            if (lot && DateOf(lot->Date) == lotDate && std::abs(lot->RemQty - openQty) < kRvSameQuantity) return true;
        return false;
    };
    auto custodianLots = GetCOLRecs(acct, symbol, "*");
    // The first custodian lot that passes the tests ends the search, in the order in which the
    // record set delivers them.
    for (custodianLots->FsFirst(); !custodianLots->EoforEmpty(); custodianLots->Next()) {
        TDateTime lotDate = DateOf(custodianLots->TFldValue(f.ColPurchDate).AsDate());
        // The purchase date comes first; the acquisition date serves only when there is none.
        if (lotDate == 0) lotDate = DateOf(custodianLots->TFldValue(f.ColAcquisDate).AsDate());
        // A lot without a date, or one bought after the receive, cannot be what the receive
        // brought in.
        if (lotDate == 0 || lotDate > day) continue;
        // The calculator already knows this lot; only one it lacks can tell something new about
        // the receive.
        if (isCalculatorsLot(lotDate, custodianLots->TFldValue(f.ColOpenQuantity).AsDouble())) continue;
        AuxDate = lotDate;
        AuxBasis = custodianLots->TFldValue(f.ColAmortCost).AsCurrency();
        return true;
    }
    return false;
}

// Collects the distinct symbols of one column and submits a single download job for today. Only
// DontDnload stops it; the other download types are treated alike. A refused job is written to the
// progress log and does not throw.
void TFsvOps::UpdateSecListForNewSymbols(std::uint8_t SrcRecType, int SymbFldId, TDnloadType DnLoadType) {
    if (DnLoadType == TDnloadType::DontDnload) return;
    const std::string_view column = FieldNameById(SrcRecType, SymbFldId);
    if (column.empty())
        throw Exception("UpdateSecListForNewSymbols: record type " + std::to_string(SrcRecType) + " has no field " +
                        std::to_string(SymbFldId) + ".");
    Progress("UpdateSecListForNewSymbols");
    StringList symbols;
    // Sorting is what lets the list detect duplicates, so dupIgnore has no effect without it.
    symbols.SetSorted(true);
    symbols.SetDuplicates(dupIgnore);
    {
        // The where carries no condition, so all rows are read. The inner block closes the record
        // set before the job server is contacted.
        TFsvWhere everyRow(SrcRecType);
        auto rows = everyRow.Open(this, TRecClass::ADOrec, column, true);
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            const std::string symbol = Trim(rows->TFldValue(SymbFldId).AsString());
            if (!symbol.empty()) symbols.Add(symbol);
        }
    }
    // An empty symbol list would be read as a request for every symbol.
    if (symbols.Count() == 0) return;
    const TDateTime today = dated::Today();
    const TAutoSubmitResult answer = CreateJobSubmitter()->SubmitDLJob(
        symbols, DownloadDataTypeSet{DownloadDataType::dl_RelevantInfo}, today, today, false);
    if (answer == TAutoSubmitResult::Done)
        Progress("Download job submitted.");
    else
        Progress("Download job was not submitted: " + AutoSubmitResultText(answer) + ".");
}
}  // namespace qv
