// Masked personal data of an extract: identifiers substituted alike in every table of one extract
// (so masked rows still join), names and texts blotted out, dates of birth moved, secrets fixed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/QVExtract.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace qvextract_mask {

// The form decides what still compares equal after masking. The two Ident forms give equal results
// for equal identifiers under one code, the two text forms keep length and blanks, and Fixed gives
// one constant whatever was there.
enum class MaskForm : std::uint8_t {
    Ident,         // S: substituted, "~" in front when the column has room
    IdentNoTilde,  // S without the "~"
    Name,          // X: the first character kept
    Text,          // X: nothing kept
    BirthDate,     // D
    Fixed,         // F
};
struct MaskColumn {
    int RecType;
    const char* Column;
    MaskForm Form;
};
using enum MaskForm;

// One row for each masked column, found by the record type of the table being extracted. A column
// that refers to another table's identifier needs the same form as the one it refers to, or masked
// rows no longer join. A name the data set does not have is passed over without a message.
constexpr MaskColumn kMaskColumns[] = {
    {1, "CDT_TaxIdentifier", Ident},
    {1, "CDT_LastName", Name},
    {1, "CDT_FirstNameMI", Name},
    {1, "CDT_Family", Name},
    {1, "CDT_ClientGroup", Name},
    {1, "CDT_Salutation", Name},
    {1, "CDT_HomePhone", Text},
    {1, "CDT_WorkPhone", Text},
    {1, "CDT_CellPhone", Text},
    {1, "CDT_HomeFax", Text},
    {1, "CDT_PrimaryAddress", Text},
    {1, "CDT_WorkAddress", Text},
    {1, "CDT_Otheraddress", Text},
    {1, "CDT_PrimaryCity", Text},
    {1, "CDT_WorkCity", Text},
    {1, "CDT_PrimaryPostal", Text},
    {1, "CDT_WorkPostal", Text},
    {1, "CDT_OtherPostal", Text},
    {1, "CDT_OneDriveID", Text},
    {1, "CDT_AltCloudID", Text},
    {1, "CDT_ReportPwd", Text},
    {1, "CDT_EMailA", Text},
    {1, "CDT_EMailB", Text},
    {1, "CDT_ShortClientNotes", Text},
    {1, "CDT_CliSkypeID", Text},
    {1, "CDT_CliAltSvcID", Text},
    {1, "CDT_DateOfBirth", BirthDate},
    {2, "CBF_TaxIdentifier", Ident},
    {2, "CBF_BenefTaxID", IdentNoTilde},
    {2, "CBF_BenefLastName", Name},
    {2, "CBF_BenefFirstMid", Name},
    {2, "CBF_BenefNote", Text},
    {2, "CBF_BenefDateOfBirth", BirthDate},
    {3, "ADT_ClientAccountNumber", Ident},
    {3, "ADT_TaxIdentifier", Ident},
    {3, "ADT_BillingAcctNum", Ident},
    {3, "ADT_ShortAccountName", Name},
    {3, "ADT_AccountTitle", Name},
    {3, "ADT_ShortAccountNotes", Text},
    {4, "ATB_BrokerDealerAcctNo", Ident},
    {4, "ATB_ClientAccountNumber", Ident},
    {5, "ARC_BrokerDealerAcctNo", Ident},
    {5, "ARC_ClientAccountNumber", Ident},
    {5, "ARC_AccountShortName", Name},
    {8, "ANT_ClientAccountNumber", Ident},
    {8, "ANT_Subject", Text},
    {8, "ANT_Note", Text},
    {9, "ASA_CustodianAcctNum", Ident},
    {9, "ASA_ClientAccountNumber", Ident},
    {9, "ASA_Description", IdentNoTilde},
    {9, "ASA_LogInUserId", Fixed},
    {9, "ASA_LogInPassWord", Fixed},
    {12, "PTR_ClientAccountNumber", Ident},
    {13, "PVL_ClientAccountNumber", Ident},
    {14, "PPO_ClientAccountNumber", Ident},
    {15, "PLS_ClientAccountNumber", Ident},
    {16, "PFA_PortfolioId", Ident},
    {16, "PFA_FAccountNum", Ident},
    {16, "PFA_LinkedAccount", Ident},
    {16, "PFA_AcctTaxId", Ident},
    {16, "PFA_AcctName", Name},
    {17, "PFT_PortfolioId", Ident},
    {17, "PFT_FAccountNum", Ident},
    {30, "PFS_PortfolioId", Ident},
    {30, "PFS_FAccountNum", Ident},
    {18, "PFC_PortfolioId", Ident},
    {103, "ATD_ClientAccountNumber", Ident},
    {103, "ATD_BrokerDealerAcctNo", Ident},
};

// The position of a character here selects its substitute in the shuffled alphabet, so both must
// have 36 places. Lower case is absent because identifiers are put into upper case first.
constexpr std::string_view kMaskLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
using MaskAlphabet = std::array<char, 36>;

// The letters and digits shuffled by the code, the same for every table of one extract.
MaskAlphabet ShuffledAlphabet(std::int32_t code) {
    MaskAlphabet a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = kMaskLetters[i];
    std::uint32_t state = static_cast<std::uint32_t>(code);
    for (std::size_t i = a.size() - 1; i > 0; --i) {
        // A Fisher-Yates shuffle driven by a linear congruential generator; unsigned arithmetic
        // makes the overflow well defined. The low bits of such a generator repeat quickly, hence
        // the shift by 8. Swapping keeps each character exactly once, so two characters never
        // share a substitute.
        state = state * 1103515245u + 12345u;
        std::swap(a[i], a[(state >> 8) % (i + 1)]);
    }
    return a;
}

// Separators dropped, the last two characters kept, the others substituted.
std::string MaskIdentifier(std::string_view value, const MaskAlphabet& alphabet, bool tilde, int width) {
    std::string kept;
    for (const char c : UpperCase(value))
        if (kMaskLetters.find(c) != std::string_view::npos) kept += c;
    // "AC/1" is reduced to "AC1"; the A is substituted and "C1" stays. The test is i + 2 < size
    // because size - 2 would wrap around for a value of fewer than two characters.
    for (std::size_t i = 0; i + 2 < kept.size(); ++i) kept[i] = alphabet[kMaskLetters.find(kept[i])];
    // A width of 0 or less means no limit. Nine characters in a column of ten get the "~", in a
    // column of nine they do not, since the field would cut off the last one.
    if (tilde && (width <= 0 || static_cast<int>(kept.size()) < width)) kept.insert(0, "~");
    return kept;
}

// Every non-blank character after the kept ones becomes "x" (a UTF-8 sequence counts as one).
std::string MaskText(std::string_view value, bool keepFirst) {
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < value.size();) {
        // The lead byte tells the length of the sequence, so a two-byte letter gives one "x" and
        // not two. "Smith Jo" becomes "Sxxxx xx" with the first character kept.
        std::size_t len = 1;
        const auto lead = static_cast<unsigned char>(value[i]);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        // A sequence cut short at the end of the text is taken as far as it goes, so neither the
        // copy nor the index passes the end.
        len = std::min(len, value.size() - i);
        if (first && keepFirst) out.append(value.substr(i, len));
        else out += value[i] == ' ' ? ' ' : 'x';
        first = false;
        i += len;
    }
    return out;
}

}  // namespace qvextract_mask

// Changes the rows of ExportDS in place and leaves it at its end. The code must be the same for
// all tables of one extract, as alphabet and date shift both derive from it.
std::uint8_t TQVOneTableExtract::ScramblePersonalInfo(DataSet& ExportDS, std::int32_t AScrambleCode) {
    using namespace qvextract_mask;
    std::vector<std::pair<Field*, MaskForm>> columns;
    for (const MaskColumn& c : kMaskColumns)
        if (c.RecType == ExtTableType)
            if (Field* f = ExportDS.FindField(c.Column)) columns.emplace_back(f, c.Form);
    // Code 0 means no masking: the rows stay as they are.
    if (columns.empty() || AScrambleCode == 0) return 0;
    const MaskAlphabet alphabet = ShuffledAlphabet(AScrambleCode);
    // Gives 1 to 365 and never 0, so a date is sure to move: code 400 shifts by 36 days, code 365
    // by 1. All dates move back by the same amount, which keeps the differences between them.
    const int shiftDays = 1 + static_cast<int>(static_cast<std::uint32_t>(AScrambleCode) % 365u);
    for (ExportDS.First(); !ExportDS.Eof(); ExportDS.Next()) {
        ExportDS.Edit();
        for (auto& [field, form] : columns) {
            if (field->IsNull()) continue;
            if (form == BirthDate) {
                field->SetAsDateTime(field->AsDateTime() - shiftDays);
                continue;
            }
            // Trimmed first, so a padded identifier in one table and an unpadded one in another
            // are masked alike. Null and blank values stay as they are.
            const std::string value = Trim(field->AsString());
            if (value.empty()) continue;
            // A value is never longer than its column: the field cuts a text to its width.
            switch (form) {
                case Ident: field->SetAsString(MaskIdentifier(value, alphabet, true, field->Size())); break;
                case IdentNoTilde: field->SetAsString(MaskIdentifier(value, alphabet, false, field->Size())); break;
                case Name: field->SetAsString(MaskText(value, true)); break;
                case Text: field->SetAsString(MaskText(value, false)); break;
                case Fixed: field->SetAsString("xxxxxxx"); break;
                // Dates were dealt with above; the case is here so that the switch names all
                // forms.
                case BirthDate: break;
            }
        }
        ExportDS.Post();
    }
    return 0;
}

}  // namespace qv
