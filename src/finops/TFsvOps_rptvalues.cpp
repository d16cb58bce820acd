// Look-up values for reports and fees: the regulatory fee of a trade, the accounts a report run
// covers, clients with a birthday in a report period, accounts by an account column, descriptions of
// classification codes, fund-accounting totals and NAV shares, the quantity of a capital-commitment
// close, the cost basis a receive brings in, and the download of security information for the symbols
// of a table.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "finops/JobSubmitter.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

using dated::Fld;

__extension__ typedef __int128 RvWide;

constexpr std::uint8_t kRvPPO = 14;
constexpr std::uint8_t kRvSLF = 19;
constexpr std::uint8_t kRvSNH = 22;

struct RvFields {
    int SlfSecType = Fld(kRvSLF, "SLF_SecType");
    int SnhDate = Fld(kRvSNH, "SNH_Date");
    int SnhNote = Fld(kRvSNH, "SNH_Note");
    int PpoDate = Fld(kRvPPO, "PPO_Date");
    int PpoPosition = Fld(kRvPPO, "PPO_Position");
    int PpoMktPrice = Fld(kRvPPO, "PPO_MktPrice");
    int PpoLocalAccrued = Fld(kRvPPO, "PPO_LocalAccrued");
};
const RvFields& Rv() {
    static const RvFields f;
    return f;
}

TDateTime RvDay(TDateTime d) { return std::floor(d); }

// A number exactly as its shortest decimal text: Mantissa x 10^Exponent.
struct RvDecimal {
    std::int64_t Mantissa = 0;
    int Exponent = 0;
};

// The rate of a fee entry read as a number ("." for decimals); 0 when unreadable.
RvDecimal RvReadRate(std::string_view text) {
    std::string t = Trim(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    double value = 0;
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || err != std::errc() || end != t.data() + t.size() || !std::isfinite(value) || value == 0)
        return {};
    // The shortest text that reads back as the value is the decimal the note holds.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    RvDecimal d;
    int digits = 0;
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] == '.') continue;
        d.Mantissa = d.Mantissa * 10 + (s[i] - '0');
        ++digits;
    }
    d.Exponent = std::atoi(std::string(s.substr(e + 1)).c_str()) - (digits - 1);
    return d;
}

// The entry of a fee note for a security type: "type=rate" entries separated by commas, the type
// compared without regard to case, else the first entry; rate 0 for an empty note.
RvDecimal RvFeeRateFor(std::string_view note, std::string_view secType) {
    StringList entries;
    std::size_t start = 0;
    while (start <= note.size()) {
        const std::size_t comma = note.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? note.size() : comma;
        const std::string entry = Trim(note.substr(start, end - start));
        if (!entry.empty()) entries.Add(entry);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (entries.Count() == 0) return {};
    const auto rateOf = [](const std::string& entry) {
        const std::size_t eq = entry.find('=');
        return RvReadRate(eq == std::string::npos ? std::string_view() : std::string_view(entry).substr(eq + 1));
    };
    const std::string type = Trim(secType);
    for (int i = 0; i < entries.Count(); ++i) {
        const std::string& entry = entries[i];
        const std::size_t eq = entry.find('=');
        if (SameText(Trim(std::string_view(entry).substr(0, eq)), type)) return rateOf(entry);
    }
    return rateOf(entries[0]);
}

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
    if (rate.Mantissa == 0 || principal.IsZero()) return Currency();
    const RvWide p = principal.Raw() < 0 ? -static_cast<RvWide>(principal.Raw()) : principal.Raw();
    const RvWide product = static_cast<RvWide>(rate.Mantissa) * p;  // < 2^127: 10^18 x 2^63
    // fee = product x 10^(Exponent - 10) units; in hundred-thousandths x 10^(Exponent - 5)
    const int shift = rate.Exponent - 5;
    RvWide fifths = 0;
    if (shift >= 0) {
        if (shift > 18) RvFeeOverflow();
        const RvWide scale = RvPow10(shift);
        if (product > (static_cast<RvWide>(INT64_MAX) * 1000) / scale) RvFeeOverflow();
        fifths = product * scale;
    } else if (-shift <= 38) {
        fifths = product / RvPow10(-shift);
    }
    RvWide fourths = fifths / 10;
    const RvWide rest = fifths % 10;
    if (rest > 5 || (rest == 5 && fourths % 2 != 0)) ++fourths;
    RvWide cents = fourths / 100;
    if (fourths % 100 != 0) ++cents;
    const RvWide raw = cents * 100;
    if (raw > INT64_MAX) RvFeeOverflow();
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

}  // namespace

Currency TFsvOps::GetSECFee(std::string_view Symbol, TDateTime Date, double Quantity, double TradePrice,
                            double PriceFactor) {
    const RvFields& f = Rv();
    const std::string symbol = Trim(dated::Cut(Symbol, dated::kSymbolChars));
    if (IsAnyValue(symbol)) return Currency();
    auto security = GetSLFrec(symbol, "SLF_Symbol,SLF_SecType");
    if (!security || !security->IsOnRecord()) return Currency();
    auto note = GetLatestSecHistRecToDate(kRvSNH, "SEC_FEE", Date, "*", TacSet());
    // A choice with nothing on or before the day comes back with the rows of the day after.
    if (!note || !note->IsOnRecord() || RvDay(note->TFldValue(f.SnhDate).AsDate()) > RvDay(Date)) return Currency();
    const RvDecimal rate =
        RvFeeRateFor(note->TFldValue(f.SnhNote).AsString(), security->TFldValue(f.SlfSecType).AsString());
    // A factor that is not positive counts as 1.
    const double factor = PriceFactor > 0 ? PriceFactor : 1.0;
    double principal = Quantity * TradePrice * factor;
    Currency money;
    if (!Currency::TryFromDouble(principal, money)) RvFeeOverflow();
    return RvFeeOfPrincipal(rate, money);
}

double TFsvOps::GetCapCommitCloseQty(std::string_view AcctNum, TacNum TrTac, TDateTime TrDate, std::string_view TrSymb,
                                     double& MktPrc) {
    static const TacNum ccc = TacFromCode("CCC");
    if (TrTac != ccc) return 0;
    const std::string symbol = Trim(dated::Cut(TrSymb, dated::kSymbolChars));
    // Without a symbol any holding would answer.
    if (IsAnyValue(symbol)) return 0;
    const RvFields& f = Rv();
    auto positions = GetLatestPPOrecsPriorToDate(AcctNum, RvDay(TrDate) + 1, symbol,
                                                 "PPO_Date,PPO_Symbol,PPO_Position,PPO_MktPrice,PPO_LocalAccrued");
    for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
        if (RvDay(positions->TFldValue(f.PpoDate).AsDate()) > RvDay(TrDate)) break;
        if (positions->TFldValue(f.PpoPosition).AsDouble() == 0) continue;
        MktPrc = positions->TFldValue(f.PpoMktPrice).AsDouble();
        const double accrued = positions->TFldValue(f.PpoLocalAccrued).AsCurrency().ToDouble();
        return MktPrc > 0 ? accrued / MktPrc : accrued;
    }
    return 0;
}

std::unique_ptr<StringList> TFsvOps::GetAccountsToReport(TAcctSelectionMethods, std::string_view) {
    throw NotAvailableError("GetAccountsToReport");
}
std::unique_ptr<StringList> TFsvOps::GetAccountsWithBirthday(TDateTime, TDLPeriodType) {
    throw NotAvailableError("GetAccountsWithBirthday");
}
std::string TFsvOps::GetAcctNumsForAcctFld(int, std::string_view) { throw NotAvailableError("GetAcctNumsForAcctFld"); }
std::string TFsvOps::GetSLTdescrip(std::string_view, std::string_view) { throw NotAvailableError("GetSLTdescrip"); }
Currency TFsvOps::GetTotalNetFundAcctAssets() { throw NotAvailableError("GetTotalNetFundAcctAssets"); }
Variant TFsvOps::FundAcctgNAVShrsAsOf(std::string_view, TDateTime) { throw NotAvailableError("FundAcctgNAVShrsAsOf"); }
bool TFsvOps::GetOpenLotCostBasisForRCVPTRrec(TADOrec&, TDateTime&, Currency&, bool) {
    throw NotAvailableError("GetOpenLotCostBasisForRCVPTRrec");
}
void TFsvOps::UpdateSecListForNewSymbols(std::uint8_t, int, TDnloadType) {
    throw NotAvailableError("UpdateSecListForNewSymbols");
}

}  // namespace qv
