// The account's default names, retirement withdrawal rate and option preferences.
#include "records/fsv_ADTrec_prefs.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ADTrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CBFfields.h"
#include "schema/fsv_CDTfields.h"
#include "service/IRALifeExpIni.h"

namespace qv {

namespace {

// Fills account columns with defaults and works out a withdrawal percentage. Default names come
// from the client row and options from the login user's preferences, while the percentage combines
// birth dates, beneficiary rows and factors read from an ini file. Client and beneficiary rows are
// looked up by the account's trimmed tax identifier, once IsAnyValue has ruled out a key that
// matches any row. The naming method only sets a field and leaves edit and post to others, whereas
// the preference copy does both itself. The text helpers answer 0 for a figure they cannot parse,
// and the rate method passes that on as a rate of 0.
constexpr std::size_t kCdtNameFirstChars = 20;
constexpr int kCdtAcctTaxIdChars = 22;

// The characters of a UTF-8 text, one string each.
std::vector<std::string> CdtChars(const std::string& text) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < text.size();) {
        // Continuation bytes have 10 as their top bits, so n grows from the lead byte over the
        // bytes that belong to it. Starting at 1 keeps the outer loop moving even on a stray
        // continuation byte.
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        chars.push_back(text.substr(i, n));
        i += n;
    }
    return chars;
}

// A decimal number in the program's format, else 0.
double CdtNumber(const std::string& text) {
    double v = 0;
    return TryStrToFloat(Trim(text), v, ProcessFormatSettings()) ? v : 0.0;
}

// Items separated by commas or blanks.
std::vector<std::string> CdtListItems(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (const char ch : text) {
        if (ch == ',' || IsBlankChar(ch)) {
            // Runs of separators give no empty items, so "21.2, 21.9" is two items. An empty one
            // would shift the positions that CdtSpouseFactor indexes by year.
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += ch;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

// The factor of a spouse more than ten years apart: in the section of the spouse's decade, the item of
// the spouse's year within it; a list too short to hold it is read whole (and so is no number).
double CdtSpouseFactor(const CustomIniFile& ini, int Age, int SpouseAge) {
    const std::string section = IraSpouseDecadeSection(SpouseAge);
    if (section.empty()) return 0;
    const std::string value = TrimLeft(ini.ReadString(section, std::to_string(Age), ""));
    if (value.empty()) return 0;
    // A spouse of 63 gives 3, the fourth item. The remainder of a negative age is zero or
    // negative, hence the lower bound in the test below.
    const int index = SpouseAge % 10;
    const std::vector<std::string> items = CdtListItems(value);
    // A spouse born after this year has no decade item: the whole text is read.
    if (index >= 0 && static_cast<int>(items.size()) > index) return CdtNumber(items[static_cast<std::size_t>(index)]);
    return CdtNumber(value);
}

}  // namespace

std::vector<TAcctPrefValue> AcctOptionPrefValues(const TFSUserPrefs& p) {
    return {
        {adtf::ShortAcctg, Variant(p.NoShortAcctg)},
        {adtf::WashLossAdj, Variant(p.NoWashLossAdj)},
        {adtf::NoValueAccruals, Variant(p.NoValueAccrual)},
        {adtf::StrategyActive, Variant(p.StrategyActive)},
        {adtf::LossCarryover, Variant(p.NoLossCarryover)},
        {adtf::NoTaxComputations, Variant(p.NoTaxComputations)},
        {adtf::DoAccrueDiv, Variant(p.DoAccrueDiv)},
        {adtf::AcctIDActive, Variant(p.AcctIDActive)},
        {adtf::CashMarginActive, Variant(p.CashMarginActive)},
        {adtf::DefaultTaxLot, Variant(static_cast<int>(p.DefaultTaxLot))},
        {adtf::FiscalYE, Variant::FromDate(p.FiscalYE)},
    };
}

std::vector<TAcctPrefValue> AcctIndexPrefValues(const TFSUserPrefs& p) {
    std::vector<TAcctPrefValue> values{{adtf::PrimaryMarketIndex, Variant(p.PrimaryMarketIndex)}};
    // Relies on the eight secondary index columns having consecutive ids from SecondaryIndex1 on.
    for (int i = 0; i < 8; ++i) values.push_back({adtf::SecondaryIndex1 + i, Variant(p.SecondaryIndex[i])});
    return values;
}

// Sets at most one column per call. A request for a blank title fills the title and stops; any
// other request, even one for a title already typed, goes on to the short name and fills it if
// blank.
void TADTrec::SetDefaultAccountNames(int FldId) {
    const std::string taxId = Trim(TFldValue(adtf::TaxIdentifier).AsString());
    // "*" would read any client's row.
    if (IsAnyValue(taxId)) return;
    std::string first, last;
    if (auto client = FsvOpsOf(*this).GetCDTrec(taxId, "CDT_LastName,CDT_FirstNameMI");
        client && client->IsOnRecord()) {
        first = Utf8Truncate(Trim(client->TFldValue(cdtf::FirstNameMI).AsString()), kCdtNameFirstChars);
        last = Trim(client->TFldValue(cdtf::LastName).AsString());
    }
    const std::string type = Trim(TFldValue(adtf::AccountType).AsString());

    if (FldId == adtf::AccountTitle && Trim(TFldValue(adtf::AccountTitle).AsString()).empty()) {
        // The outer Trim drops the joining blank when one of the two names is empty.
        std::string title = Trim(first + " " + last);
        if (!type.empty()) title += ", " + type;
        SeTFld(adtf::AccountTitle, Variant(title));
        return;
    }
    if (!Trim(TFldValue(adtf::ShortAccountName).AsString()).empty()) return;
    const std::vector<std::string> chars = CdtChars(first);
    // The middle initial, or the first name's last letter: "John Q." gives "Q", "Ann" gives "n".
    std::string initial;
    if (!chars.empty() && chars.back() != ".") initial = chars.back();
    else if (chars.size() > 1) initial = chars[chars.size() - 2];
    // "Smithson", "John Q." and "IRA" give "Smiths" + "." + "Jo" + "Q" + "/IRA". The initial comes
    // from CdtChars, so an accented last letter is kept whole.
    std::string name = Utf8Truncate(last, 6) + "." + Utf8Truncate(first, 2) + initial;
    if (!type.empty()) name += "/" + type;
    SeTFld(adtf::ShortAccountName, Variant(name));
}

// The date argument is not read: ages count from the current year. The table is chosen by the
// inheritance note first, then by the spouse's birth date, and the result is 100 over the factor,
// or 0 when there is no birth date or no factor.
double TADTrec::GetMinRetireWDFRateForDate(TDateTime) {
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string taxId = Utf8Truncate(Trim(TFldValue(adtf::TaxIdentifier).AsString()), kCdtAcctTaxIdChars);
    if (IsAnyValue(taxId)) return 0;
    const TDateTime birth =
        QVStrToFmtDateDef(Trim(ops.GetValueForPrimeFldValue(cdtf::kRecType, Variant(taxId), cdtf::DateOfBirth)), "", 0);
    // Text that is no date comes back as the fallback 0 and ends here too.
    if (birth <= 1) return 0;

    // Upper case lets the two markers be typed in any case. Pos counts from 1, so 0 means not
    // found.
    const std::string notes = UpperCase(TFldValue(adtf::ShortAccountNotes).AsString());
    const int inherited = Pos("INHERITED=", notes);
    const int notSoleSpouse = Pos("SPOUSE<>100%", notes);

    TDateTime spouseBirth = 0;
    if (notSoleSpouse == 0)
        if (auto benef = ops.GetADORecForValue(cbff::kRecType, cbff::TaxIdentifier, taxId,
                                               "CBF_TaxIdentifier,CBF_BenefDateOfBirth,CBF_BenefRelationship"))
            for (benef->FsFirst(); !benef->EoforEmpty(); benef->Next())
                if (UpperCase(Trim(benef->TFldValue(cbff::BenefRelationship).AsString())) == "SPOUSE") {
                    // The first spouse row decides, and later ones are not read. If none matches,
                    // or the note rules the spouse out, spouseBirth stays 0 and the single table
                    // applies.
                    spouseBirth = benef->TFldValue(cbff::BenefDateOfBirth).AsDate();
                    break;
                }

    // A file that is missing or cannot be read gives no factors.
    double factor = 0;
    try {
        const IniFile ini(GetQVScriptsPath(0) + std::string(kIRALifeExpFileName));
        // Ages are differences of calendar years, so the month of birth plays no part.
        const int year = CurrentYear();
        const int age = year - YearOf(birth);
        const auto single = [&](int key) {
            return CdtNumber(ini.ReadString(kIraSingleSection, std::to_string(key), ""));
        };
        if (inherited == 0) {
            // The gap is cut to whole years and taken in either direction: 10.9 years still counts
            // as 10 and stays in this table, and an older spouse is treated like a younger one.
            if (spouseBirth > 0 && std::trunc(std::abs(birth - spouseBirth) / 365.25) <= 10)
                factor = CdtNumber(ini.ReadString(kIraSpouseWithin10Section, std::to_string(age), ""));
            else if (spouseBirth > 0)
                factor = CdtSpouseFactor(ini, age, year - YearOf(spouseBirth));
            else
                factor = single(age);
        } else {
            // The owner's factor in the year of inheritance, less the years since.
            std::string text = TrimLeft(Copy(notes, inherited + 10, 14));
            // "INHERITED=" is ten characters long, so the copy starts right after the sign;
            // cutting at the first blank leaves the date without the words that follow.
            if (const std::size_t blank = text.find(' '); blank != std::string::npos) text.resize(blank);
            const TDateTime inheritedOn = QVStrToFmtDateDef(text, "", 0);
            // Born 1951 and inherited in 2020 reads key 69. With 28.0 there, 2024 gives 28.0 - 4 =
            // 24.0.
            factor = single(YearOf(inheritedOn) - YearOf(birth)) - (year - YearOf(inheritedOn));
        }
    } catch (const std::exception& e) {
        DebugTrace(std::string("GetMinRetireWDFRateForDate: ") + e.what());
        factor = 0;
    }
    // The test keeps a zero factor out of the division, and also a negative one, which arises once
    // the years since inheritance exceed the factor. 25.6 gives 3.90625, rounded to 3.906.
    return factor > 0 ? RoundVariantTo(100.0 / factor, 3) : 0.0;
}

std::string TADTrec::GetBaseCurrency() {
    // IsOnRecord and TFindField come first so that the value is read only from a present row and
    // column; otherwise, as with a blank value, the user's preference is the answer.
    std::string base = IsOnRecord() && TFindField(adtf::BaseCurrency) ? Trim(TFldValue(adtf::BaseCurrency).AsString()) : "";
    return base.empty() ? FsvOpsOf(*this).FSUserPrefs().BaseCurrency : base;
}

void TADTrec::UpdateAcctOptionsFromProgPrefs() {
    if (!IsOnRecord() || Eof()) return;
    const bool ownSettings = TFldValue(adtf::UseAcctPfSettings).AsBoolean();
    const bool ownIndices = TFldValue(adtf::UseAcctIndices).AsBoolean();
    // Leaving before FsEdit keeps an account with both switches set free of pending changes.
    if (ownSettings && ownIndices) return;
    const TFSUserPrefs& prefs = FsvOpsOf(*this).FSUserPrefs();
    // One edit and one post cover both groups, so the record changes once even when options and
    // indices are both copied.
    FsEdit();
    if (!ownSettings)
        for (const TAcctPrefValue& v : AcctOptionPrefValues(prefs)) SeTFld(v.FldId, v.Value);
    if (!ownIndices)
        for (const TAcctPrefValue& v : AcctIndexPrefValues(prefs)) SeTFld(v.FldId, v.Value);
    FsPost();
}

}  // namespace qv
