// The login user's preferences: their constructor values, the conversions of the stored texts, and
// the facade's look-ups in the user-preferences table.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "schema/ServerDBUsers.h"
#include "schema/TGlobalBL.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

// In the order SetUserPrefs applies them; AssignStored reads Values by these positions.
constexpr std::array<const char*, 50> kFpStoredPrefNames = {
    "User_QtyDecPlaces",        "User_PriceDecPlaces",     "User_AmountDecPlaces",
    "User_PercentDecPlaces",    "User_RatioDecPlaces",     "User_BaseCurrency",
    "User_DateFormat",          "User_TimeFormat",         "User_DecSeparator",
    "User_OneKSeparator",       "User_NegativeCurrencyFormat", "User_NegativeDispColor",
    "User_BatchValMonths",      "User_ROIdaysPerYear",     "User_SemiAnnualBondYTM",
    "User_RiskFreeRate",        "User_DefaultTaxClass",    "User_MultiCurrencyPortfolios",
    "User_FreezeMonths",        "User_NoShortAcctg",       "User_NoWashLossAdj",
    "User_NoValueAccrual",      "User_StrategyActive",     "User_NoLossCarryover",
    "User_NoTaxComputations",   "User_OverridePrices",     "User_DoAccrueDivs",
    "User_AcctIDActive",        "User_CashMarginActive",   "User_TrustAcctgActive",
    "User_ForeignCashAcctg",    "User_DefaultTaxLot",      "User_FiscalYE",
    "User_PrimaryMarketIndex",  "User_SecondaryIndex1",    "User_SecondaryIndex2",
    "User_SecondaryIndex3",     "User_SecondaryIndex4",    "User_SecondaryIndex5",
    "User_SecondaryIndex6",     "User_SecondaryIndex7",    "User_SecondaryIndex8",
    "User_SchedReport1",        "User_SchedReport2",       "User_SchedReport3",
    "User_SchedReport4",        "User_DoSchedRpt1",        "User_DoSchedRpt2",
    "User_DoSchedRpt3",         "User_DoSchedRpt4",
};

// Integer text into a field of type T; a value outside T's range is as unreadable as any other text.
template <class T>
T FpInteger(const std::string& text, T fallback) {
    std::int64_t v = 0;
    // The range test comes before the cast, which would wrap: "40000" for the 16-bit DefaultTaxLot
    // gives the fallback 0, not -25536.
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return fallback;
    return static_cast<T>(v);
}

// The fallback is chosen again on failure, so the result does not depend on what a failed
// conversion leaves in v.
bool FpBoolean(const std::string& text, bool fallback) {
    bool v = fallback;
    return TryStrToBool(text, v) ? v : fallback;
}

// Read as the system's regional settings write numbers (the process-wide format).
double FpFloat(const std::string& text, double fallback) {
    double v = 0;
    return TryStrToFloat(text, v, ProcessFormatSettings()) ? v : fallback;
}

// The first character when it is one byte (the separators are single characters).
char FpFirstChar(const std::string& text, char fallback) {
    // Plain char may be signed, so without the cast the lead byte of a multi-byte character could
    // be negative and pass the test. A no-break space stored as C2 A0 starts with 194, so the
    // fallback stays.
    return !text.empty() && static_cast<unsigned char>(text[0]) < 0x80 ? text[0] : fallback;
}

// AssignStored runs outside SetUserPrefs' try block, so an exception let through here would leave
// the fields after FiscalYE unassigned.
TDateTime FpWholeDayOrZero(const std::string& text) {
    try {
        return StrToDateDefNonNeg(text, 0);
    } catch (const std::exception&) {
        return 0;  // a day number beyond the date range counts as none
    }
}


}  // namespace

TFSUserPrefs::TFSUserPrefs() {
    if (GlobalBLExists()) DateFormat = TheGlobalBL().QVShortDateFmt();
    // Holds only until AssignStored runs, which replaces it with 0 when no fiscal year end is
    // stored.
    FiscalYE = EncodeDate(YearOf(TheClock().Now()), 12, 31);
}

// The span views a constant array of static lifetime, so callers may keep it. Its order is the
// contract between the query in SetUserPrefs and AssignStored.
std::span<const char* const> TFSUserPrefs::StoredPrefNames() {
    return kFpStoredPrefNames;
}

// Takes the values strictly by position, one next() per stored name. An empty or unreadable text
// falls back in one of two ways: some fields keep what they held, so a second call can carry over
// earlier settings, while others return to a fixed default.
void TFSUserPrefs::AssignStored(const std::vector<std::string>& Values) {
    const std::string none;
    std::size_t i = 0;
    // Past the end it keeps returning the empty text, so a short vector reads as preferences not
    // stored. The reference stays valid because none outlives the lambda's calls.
    const auto next = [&]() -> const std::string& { return i < Values.size() ? Values[i++] : none; };
    QtyDecPlaces = FpInteger(next(), QtyDecPlaces);
    PriceDecPlaces = FpInteger(next(), PriceDecPlaces);
    AmountDecPlaces = FpInteger(next(), AmountDecPlaces);
    PercentDecPlaces = FpInteger(next(), PercentDecPlaces);
    RatioDecPlaces = FpInteger(next(), RatioDecPlaces);
    // Held in a reference because it is used twice; a second next() would shift every later
    // preference by one.
    const std::string& currency = next();
    BaseCurrency = currency.empty() ? std::string("$") : Utf8Truncate(currency, 4);
    // The value is consumed even when it is empty, which keeps the positions aligned.
    if (const std::string& v = next(); !v.empty()) DateFormat = v;
    if (const std::string& v = next(); !v.empty()) TimeFormat = v;
    DecSeparator = FpFirstChar(next(), DecSeparator);
    OneKSeparator = FpFirstChar(next(), OneKSeparator);
    NegativeCurrencyFormat = FpInteger(next(), NegativeCurrencyFormat);
    NegativeDispColor = FpInteger(next(), NegativeDispColor);
    BatchValMonths = FpInteger<std::int32_t>(next(), 6);
    ROIdaysPerYear = FpFloat(next(), ROIdaysPerYear);
    SemiAnnualBondYTM = FpBoolean(next(), SemiAnnualBondYTM);
    RiskFreeRate = FpFloat(next(), RiskFreeRate);
    DefaultTaxClass = Utf8Truncate(next(), 17);
    MultiCurrencyPortfoliosOn = FpBoolean(next(), MultiCurrencyPortfoliosOn);
    FreezeMonths = FpInteger<std::int32_t>(next(), 4);
    // Has no stored name, so it takes no value and is switched on at every call.
    GenOptionCloseTransactions = true;
    // The order must match the names from User_NoShortAcctg to User_ForeignCashAcctg, Values[19]
    // to Values[30].
    for (bool* flag : {&NoShortAcctg, &NoWashLossAdj, &NoValueAccrual, &StrategyActive, &NoLossCarryover,
                       &NoTaxComputations, &OverridePrices, &DoAccrueDiv, &AcctIDActive, &CashMarginActive,
                       &TrustAcctgActive, &ForeignCashAcctg})
        *flag = FpBoolean(next(), false);
    DefaultTaxLot = FpInteger<std::int16_t>(next(), 0);
    FiscalYE = FpWholeDayOrZero(next());
    PrimaryMarketIndex = Utf8Truncate(next(), 17);
    // The array sizes decide how many values these last loops consume, so they must agree with the
    // eight index names, four report names and four run flags in the table.
    for (std::string& index : SecondaryIndex) index = Utf8Truncate(next(), 17);
    for (std::string& report : SchedReport) report = Utf8Truncate(next(), 40);
    for (bool& run : DoSchedRpt) run = FpBoolean(next(), false);
}

void TFsvOps::SetUserPrefs() {
    TFSUserPrefs& prefs = *FSUserPrefs_;
    // Must come first: the empty RepId makes GetUserPref use UserId_, and the answer may supply
    // the user whose other preferences are read below.
    prefs.SuperRepId = Utf8Truncate(GetUserPref("AuxSuperRepName", ""), 20);
    if (UserId_.empty()) UserId_ = prefs.SuperRepId;

    // Every other preference of the resulting user in one query, with the results of one look-up each.
    const auto names = TFSUserPrefs::StoredPrefNames();
    // Goes in holding the names and is read back by the same index, so line i must still belong to
    // names[i].
    StringList lines;
    for (const char* name : names) lines.Add(name);
    // Sized up front with empty texts, so without a connection or after a failed query
    // AssignStored still gets one entry per name.
    std::vector<std::string> values(names.size());
    try {
        Connection* connection = DBConnection();
        if (connection && GetUserPrefsInOneQuery(*connection, UserId_, lines) == 0)
            for (std::size_t i = 0; i < names.size(); ++i)
                values[i] = PrefLineValue(lines[static_cast<int>(i)], names[i]);
    } catch (const std::exception& e) {
        // Preferences that cannot be read count as not stored.
        if (cDebugLevel > 0) DebugTrace(std::string("  In TFsvOps.SetUserPrefs . Exception Msg : ") + e.what());
    }
    // Runs after a failure too, so the fixed defaults still apply, such as "$" for the base
    // currency.
    prefs.AssignStored(values);
}

std::string TFsvOps::GetUserPref(std::string_view PrefName, std::string_view RepId) {
    const std::string login = RepId.empty() ? UserId_ : Utf8Truncate(RepId, 22);
    Connection* connection = DBConnection();
    // An empty text also stands for no connection or a failed look-up, so callers cannot tell
    // these from a preference that is not set.
    if (!connection) return {};
    try {
        std::string value;
        GetUserPrefValue(*connection, login, PrefName, value);
        return value;
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace(std::string("  In TFsvOps.GetUserPref . Exception Msg : ") + e.what());
        return {};
    }
}

}  // namespace qv
