/*
 * Turns one parsed account record into a client row, an account row and a row that maps the
 * custodian's number to the account. ImportAccountRecord goes over the parsed fields twice: the
 * first pass gathers keys and names, which decide the rows to load or append, and the second
 * writes the fields, subject to lock bits. Address lines are joined during the second pass and
 * split into street, city, state and postal code after it. Client and account are then stored in
 * one atomic step, and the custodian-number row follows. Both passes share the working values in
 * AcctWork, so the order of the steps matters throughout.
 */
#include "import/io_ParseSpecs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_Decl.h"

namespace qv {

namespace acctrecs_detail {

// Length limits in characters, applied with Cut. Account numbers, tax ids and client ids share one
// limit because a client id or a key made of the name can become the tax id.
constexpr std::size_t kAcctChars = 22;
constexpr std::size_t kTitleChars = 128;
constexpr std::size_t kAux2Chars = 12;
constexpr std::size_t kAcctIdChars = 7;
constexpr std::size_t kPhoneChars = 40;
constexpr std::size_t kFundSymbolChars = 16;
// An incoming tax id with this text is handled like a blank one and replaced from the existing
// account, the client id or the name.
constexpr std::string_view kNoTaxId = "000-00-0000";

// Field ids of the account-record section.
enum AcctField : int {
    // Some ids are used in arithmetic: 7 to 27 are divided into three address blocks, and 28 to 30
    // serve as offsets into the phone fields and their lock bits. Renumbering either group breaks
    // that.
    fAccountNumber = 1, fShortName = 2, fFirstName = 3, fLastName = 4, fAccountTitle = 5, fSalutation = 6,
    fPrimeAddress1 = 7, fOtherPostal = 27, fHomePhone = 28, fWorkPhone = 29, fOtherPhone = 30, fHomeFax = 31,
    fEMailA = 34, fEMailB = 35, fDob = 36, fClientId = 37, fTaxId = 38, fCitizenship = 39, fResidency = 40,
    fRepId = 41, fAccountType = 42, fOpenDate = 56, fCloseDate = 57, fAux2 = 59, fAcctSymbol = 61,
    fNewAccount = 62, fSubAccount = 63, fSubAcctDescr = 64, fBaseCurrency = 65, fPfFileName = 66,
    fPrimeCountry = 67
};
// Each address block takes seven fields: four lines, city, state, postal code.
constexpr int kBlockFields = 7;

// The client fields of one address block and the control bit that locks it.
struct AddressBlock {
    int Address, City, State, Postal, LockBit;
};
// The order must follow the field ids, because the block index is (id - 7) / 7: ids 7 to 13 use
// entry 0, 14 to 20 entry 1, and 21 to 27 entry 2.
constexpr AddressBlock kBlocks[3] = {
    {cdtf::PrimaryAddress, cdtf::PrimaryCity, cdtf::PrimaryState, cdtf::PrimaryPostal, 12},
    {cdtf::WorkAddress, cdtf::WorkCity, cdtf::WorkState, cdtf::WorkPostal, 13},
    {cdtf::Otheraddress, cdtf::OtherCity, cdtf::OtherState, cdtf::OtherPostal, 14},
};

// Client lock bits and account lock bits.
constexpr int kLockLastName = 3, kLockFirstName = 4, kLockSalutation = 7, kLockHomePhone = 9, kLockEMailA = 15,
              kLockEMailB = 16;
// These bits are tested on the account row. Numbers 3 and 4 also occur among the client's bits, so
// a bit has a meaning only together with the row it is read from.
constexpr int kLockShortName = 3, kLockTitle = 4, kLockAcctType = 5;

std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Blank(TADOrec& rec, int fld) { return rec.TFldText(fld).empty(); }

// 1-based position of sub in s ignoring case; 0 when absent or sub is empty.
int PosNoCase(std::string_view sub, std::string_view s) { return sub.empty() ? 0 : PosText(sub, s); }

// A key of the record made safe. "*" alone would make the facade's look-ups select every row, so
// it counts as blank.
std::string SafeKey(std::string_view s) {
    // Cutting comes after MakeSafeName, so the limit holds for the finished key whatever the
    // clean-up does to its length.
    std::string key = Cut(MakeSafeName(s), kAcctChars);
    if (key == "*") key.clear();
    return key;
}

// The working values of one account record.
struct AcctWork {
    // AcctNum starts as the custodian's number and becomes the client account number once a
    // mapping row is found. ExistingTaxId is what the account row holds, TaxId what the record
    // will be stored under. SubAcct is the key of the mapping row to write at the end; blank means
    // that row is left alone.
    std::string AcctNum, TaxId, ExistingTaxId, ClientId, FirstName, LastName, Title, NewAcct, SubAcct,
        SubAcctDescr, AcctSymbol, RepId, Aux2, Country, BirthYear;

    // Last name and first name without blanks, made safe, with the year of birth.
    std::string NameId() const { return SafeKey(RemoveWhiteSpace(LastName + FirstName) + BirthYear); }
};

// The import update action on one field; a blank value never clears it.
void Update(TADOrec& rec, int fld, std::string_view value, TioUpdateAction action) {
    // The field is set only when the action yields a different text, so importing the same record
    // again does not touch it.
    const std::string current = rec.TFldValue(fld).AsString();
    const std::string next = ApplyUpdateAction(current, value, action, false);
    if (next != current) rec.SeTFld(fld, Variant(next));
}
void Replace(TADOrec& rec, int fld, std::string_view value) { Update(rec, fld, value, TioUpdateAction::iou_ReplaceAny); }
void Fill(TADOrec& rec, int fld, std::string_view value) { Update(rec, fld, value, TioUpdateAction::iou_ReplaceBlank); }
// A locked field that is still empty may be filled.
bool LockedAndFilled(TADOrec& rec, int bit, int fld) { return rec.GetCtrlBit(bit) && !Blank(rec, fld); }
// Zero means no date on both sides: an incoming zero is ignored, and a stored date is not
// overwritten.
void SetDateIfEmpty(TADOrec& rec, int fld, TDateTime date) {
    if (date > 0 && rec.TFldValue(fld).AsDate() == 0) rec.SeTFld(fld, Variant::FromDate(date));
}

// Position (from 0) of the last word of Text that starts with a letter after a blank, or npos.
std::size_t LastNameWordAt(std::string_view text) {
    // The scan runs from the end and stops at index 1, so a title of a single word gives npos.
    // "John Smith 2" gives 5: the "2" is not a letter, and the "S" follows a blank.
    for (std::size_t i = text.size(); i-- > 1;)
        if (IsLetter(text[i]) && text[i - 1] == ' ') return i;
    return std::string_view::npos;
}

// A title cut before an address that follows it after a comma: a digit two characters on, or a
// post-office box within a few words.
std::string CutTitleBeforeAddress(const std::string& title) {
    // "John Smith, 12 Main St" becomes "John Smith", since the digit stands two places after the
    // comma. In "Smith, PO Box 5" the search starts at "O Box 5" and finds "box" at 3, within the
    // limit of 7. A comma that passes both tests is kept and the next one is tried.
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (title[i] != ',') continue;
        if (i + 2 < title.size() && IsDigitChar(title[i + 2])) return title.substr(0, i);
        // The min keeps the start within the text for a comma near the end; substr throws when it
        // starts past the end.
        const int box = PosNoCase("box", title.substr(std::min(title.size(), i + 3)));
        if (box >= 1 && box <= 7) return title.substr(0, i);
    }
    return title;
}

// The postal code at the end of a line: digits and "-", one other character allowed after a digit;
// the position where it starts.
std::size_t PostalCodeStart(std::string_view line) {
    // Walks back from the end of the line. "Boston MA 02110" gives 10, because the blank before
    // the code follows a letter. In "Boston 12345 6789" the one permitted other character is the
    // blank between the digit groups, so the code starts at 7.
    std::size_t i = line.size();
    bool otherUsed = false;
    while (i > 0) {
        const char c = line[i - 1];
        if (IsDigitChar(c) || c == '-') {
            --i;
        } else if (!otherUsed && i >= 2 && IsDigitChar(line[i - 2])) {
            otherUsed = true;
            --i;
        } else {
            break;
        }
    }
    // A tail without a digit is no postal code.
    for (std::size_t j = i; j < line.size(); ++j)
        if (IsDigitChar(line[j])) return i;
    // The length of the line stands for "no postal code"; callers compare the result with it.
    return line.size();
}

// Trimming and removing alternate because blanks may stand between the marks: "12 Main St ~~ ~"
// ends as "12 Main St".
std::string WithoutTrailingTildes(std::string s) {
    for (;;) {
        s = TrimRight(s);
        if (s.empty() || s.back() != '~') return s;
        s.pop_back();
    }
}

// Unlike Update, this writes a blank value too, which is how an old address gets cleared. Equal
// text is not written again.
void SetText(TADOrec& rec, int fld, const std::string& value) {
    if (rec.TFldValue(fld).AsString() != value) rec.SeTFld(fld, Variant(value));
}

}  // namespace acctrecs_detail

// Works on the title after the non-name words are removed. With LastWord it returns the last word
// that starts with a letter, or blank if there is none, and ignores the positions. Otherwise it
// returns the first word between StartPos and EndPos, counted from 1 and both included. That word
// keeps one trailing blank when another follows: "John Q Smith" with 1 and 7 gives "John ".
std::string TparseList::NameFromTitle(const std::string& Title, int StartPos, int EndPos, bool LastWord) {
    using namespace acctrecs_detail;
    std::string text;
    RemoveNonNameWords(Cut(Title, kTitleChars), pBdi->NonNamesList, text);
    if (LastWord) {
        const std::size_t at = LastNameWordAt(text);
        if (at == std::string::npos) return {};
        // When the word ends the text, find returns npos, and npos - at is still larger than what
        // remains, so substr runs to the end.
        return text.substr(at, text.find(' ', at) - at);
    }
    if (StartPos < 1) StartPos = 1;
    const std::string part = Trim(Copy(text, StartPos, EndPos - StartPos + 1));
    const std::size_t blank = part.find(' ');
    return blank == std::string::npos ? part : part.substr(0, blank + 1);
}

// Symbol receives the fund number first, which remains the answer when no row matches. The caller
// may pass the same string as FundNumber and Symbol: Cut makes a copy before the assignment, and
// FundNumber is not read afterwards.
void TparseList::GetMutFundSymbol(const std::string& FirmId, const std::string& FundNumber, std::string& Symbol) {
    using namespace acctrecs_detail;
    Symbol = Cut(FundNumber, kFundSymbolChars);
    const std::string fund = Trim(Symbol);
    // A text of more than four characters is not looked up as a fund number and is returned as it
    // stands.
    if (fund.empty() || Symbol.size() > 4) return;
    TFsvWhere where(19);
    where.Add(slff::MutFundFirmId, "=", Trim(FirmId));
    where.Add(slff::MutFundNumber, "=", fund);
    auto rec = where.Open(FsvOps, TRecClass::ADOrec, "SLF_Symbol");
    if (rec && rec->IsOnRecord()) Symbol = rec->TFldText(slff::Symbol);
}

// Looks through the account's custodian rows for the description that fits Descr best. A row
// containing the whole text wins at once, and so does one that has the second word after the
// first. Failing both, the first row containing the first word supplies the symbol, and with no
// match Descr itself comes back.
std::string TparseList::GetSubAcctSymbolForDescr(const std::string& AcctNum, const std::string& Descr) {
    using namespace acctrecs_detail;
    std::string result = Descr;
    auto subs = FsvOps->GetASArecForAcctId(AcctNum, "", "ASA_Symbol,ASA_Description");
    if (!subs) return result;
    const std::string lower = LowerCase(Descr);
    const std::size_t blank = Descr.find(' ');
    const std::string first = Trim(Descr.substr(0, blank));
    std::string second;
    if (blank != std::string::npos) {
        const std::string rest = Descr.substr(blank + 1);
        second = Trim(rest.substr(0, rest.find(' ')));
    }
    bool taken = false;
    for (subs->FsFirst(); !subs->EoforEmpty(); subs->Next()) {
        const std::string d = LowerCase(subs->TFldValue(asaf::Description).AsString());
        const std::string symbol = subs->TFldValue(asaf::Symbol).AsString();
        if (PosNoCase(lower, d) > 0) return symbol;
        const int firstAt = PosNoCase(first, d);
        // Kept as a fallback while the scan goes on; taken stops later rows from replacing the
        // first hit.
        if (firstAt > 0 && !taken) {
            result = symbol;
            taken = true;
        }
        // For "Growth Fund" and "growth income fund" the positions are 1 and 15, so the row is
        // accepted. When the first word is absent its position is 0, and the second word alone is
        // enough. A missing second word gives 0 and does not match.
        if (PosNoCase(second, d) > firstAt) return symbol;
    }
    return result;
}

// Moves city, state and postal code out of the joined address text into their own fields and
// leaves the street behind. It has to run after the record's own city, state and postal values are
// written, because those decide which parts are still looked for.
void TparseList::SplitAddressLines(TADOrec& Client, int CityFld, int StateFld, int PostalFld, int AddressFld,
                                   const std::string& Country) {
    using namespace acctrecs_detail;
    const std::string a = Trim(Client.TFldValue(AddressFld).AsString());
    // A one-line address is the street alone: splitting it would take the street's last word for
    // the state and drop it from the address.
    const std::size_t lineSep = a.find_last_of(IsInteractiveBrokers ? "~" : "\r\n~");
    if (lineSep == std::string::npos) {
        // nothing to split
    } else if (IsInteractiveBrokers) {
        // In this layout each part stands between "~" marks, so the text is taken apart from the
        // end. "12 Main St~Boston~MA~02110" gives postal code 02110, then state MA, then city
        // Boston, and "12 Main St" stays as the address.
        const std::size_t lastDigit = a.find_last_of("0123456789");
        std::size_t start = lastDigit == std::string::npos ? a.size() : lastDigit;
        while (lastDigit != std::string::npos && start > 0 && (IsDigitChar(a[start - 1]) || a[start - 1] == '-'))
            --start;
        // A stored postal code is kept, but the digits leave the address text either way.
        if (lastDigit != std::string::npos && Blank(Client, PostalFld))
            SetText(Client, PostalFld, a.substr(start, lastDigit - start + 1));
        const std::string before = WithoutTrailingTildes(a.substr(0, start));
        const std::size_t stateSep = before.rfind('~');
        const std::string state = Trim(stateSep == std::string::npos ? before : before.substr(stateSep + 1));
        const std::string rest =
            stateSep == std::string::npos ? std::string() : WithoutTrailingTildes(before.substr(0, stateSep));
        const std::size_t citySep = rest.rfind('~');
        const std::string city = Trim(citySep == std::string::npos ? rest : rest.substr(citySep + 1));
        // State and city found here replace stored values, unlike in the other layout, which fills
        // blanks only.
        if (!state.empty()) SetText(Client, StateFld, state);
        if (!city.empty()) SetText(Client, CityFld, city);
        SetText(Client, AddressFld, WithoutTrailingTildes(citySep == std::string::npos ? "" : rest.substr(0, citySep)));
    } else {
        // Here the last line holds city, state and postal code together, and the parts are cut off
        // its end in reverse order. With "12 Main St ~~Boston MA 02110" the line shrinks to
        // "Boston MA ", then "Boston ", then nothing. A part whose field is already filled is not
        // cut off, so the steps depend on one another.
        std::string head = a.substr(0, lineSep + 1);
        std::string line = a.substr(lineSep + 1);
        bool newPostal = false, newCity = false;
        std::string city;
        if (Blank(Client, PostalFld)) {
            const std::size_t at = PostalCodeStart(line);
            if (at < line.size()) {
                SetText(Client, PostalFld, Cut(line.substr(at), 10));
                line.erase(at);
                newPostal = true;
            }
        }
        if (Blank(Client, StateFld)) {
            line = TrimRight(line);
            std::size_t at = line.size();
            while (at > 0 && IsLetter(line[at - 1])) --at;
            if (at < line.size()) {
                std::string state = line.substr(at);
                // Two letters are taken as a code and put in capitals, "ma" to "MA"; a longer word
                // keeps its spelling.
                if (state.size() == 2) state = UpperCase(state);
                SetText(Client, StateFld, state);
                line.erase(at);
            }
        }
        if (Blank(Client, CityFld)) {
            city = Trim(line);
            if (!city.empty()) {
                SetText(Client, CityFld, city);
                line.clear();
                newCity = true;
            }
        }
        // When this line supplied both city and postal code and the city also occurs in the
        // earlier lines, those lines are cut from that place on.
        if (newCity && newPostal) {
            const std::size_t at = head.find(city);
            if (at != std::string::npos) head.erase(at);
        }
        // Whatever was not recognised in the last line goes back behind the earlier lines, so no
        // text is lost when the fields were already filled.
        SetText(Client, AddressFld, WithoutTrailingTildes(head + line));
    }
    // Applies to one-line addresses as well: with no state known, the country takes its place.
    if (!Country.empty() && Blank(Client, StateFld)) SetText(Client, StateFld, Country);
}

// Imports the record held in the parsed specs. An excluded account or one without a number leaves
// before any row is read. Later exits, up to the atomic step, leave the changes in client and
// account unstored, except for a client row that was created to replace a placeholder.
void TparseList::ImportAccountRecord() {
    using namespace acctrecs_detail;
    TFsvOps& ops = *FsvOps;
    TBDimp& bdi = *pBdi;
    const std::string& runRep = bdi.BDIparams.RepIDStr;
    AcctWork w;
    const auto lessNonNames = [&](const std::string& text) {
        std::string out;
        RemoveNonNameWords(text, bdi.NonNamesList, out);
        return out;
    };
    // The last word of a title, and the first word before it.
    const auto namesFromTitle = [&](const std::string& title, std::string& last, std::string& first) {
        // The position of the last word is valid in the cleaned text only, so the first name is
        // searched for there and not in the raw title. Used as a 1-based end, it covers the blank
        // before the last word, which is trimmed: "John Smith" gives 5, hence "John". A title of
        // one word gives neither name.
        const std::string text = lessNonNames(Cut(title, kTitleChars));
        const std::size_t at = LastNameWordAt(text);
        last = NameFromTitle(title, 1, static_cast<int>(text.size()), true);
        first = at == std::string::npos ? std::string() : NameFromTitle(text, 1, static_cast<int>(at), false);
    };

    // Collect.
    for (int i = 0; i < Count(); ++i) {
        const TParseSpec& s = Spec(i);
        // The write pass skips by the same test, so both passes deal with the same set of specs.
        if (s.FldId == s.PrevFldId) continue;
        const std::string& v = s.StrValue;
        switch (s.FldId) {
            case fAccountNumber: {
                const std::string raw = ContainsText(s.MiscSpecs, "DEBLANK") ? RemoveWhiteSpace(v) : v;
                w.AcctNum = SafeKey(raw);
                if (w.AcctNum.empty()) break;
                const TDataFilter* filter = bdi.BDIparams.DataFilters;
                // Excluded and filtered accounts are dropped here, under the custodian's own
                // number and before it is translated to the client account number.
                if (bdi.AcctExclusionsList.IndexOf(w.AcctNum) >= 0 ||
                    (filter && !filter->PassFilter(w.AcctNum, TIODataFilters::io_acctfilters)))
                    return;
                break;
            }
            case fFirstName:
                // "Smith, John Q, Jr" is narrowed to "John Q" between the commas, and FirstWord is
                // applied to that. Without a comma everything before the last word is kept, "John
                // Q Smith" giving "John Q ", while a single word is reduced to its first letter.
                if (ContainsText(s.MiscSpecs, "FIRSTMIONLY")) {
                    const std::size_t comma = v.find(',');
                    if (comma != std::string::npos && comma > 0) {
                        const std::string part = v.substr(comma + 1);
                        w.FirstName = FirstWord(lessNonNames(Trim(part.substr(0, part.find(',')))));
                    } else {
                        const std::string t = Trim(v);
                        const std::size_t blank = t.rfind(' ');
                        w.FirstName = blank == std::string::npos ? t.substr(0, 1) : t.substr(0, blank + 1);
                    }
                } else {
                    w.FirstName = ReplaceQuotesWithUnderscore(lessNonNames(v));
                }
                break;
            case fLastName:
                // With a comma the text before it is the last name. Without one it is the last
                // word that starts with a capital, so "John Smith jr" gives "Smith". If no later
                // word has a capital, the scan leaves start at 0 and the first word is taken.
                if (ContainsText(s.MiscSpecs, "LASTONLY")) {
                    const std::size_t comma = v.find(',');
                    if (comma != std::string::npos && comma > 0) {
                        const std::string cleaned = lessNonNames(v);
                        w.LastName = Trim(cleaned.substr(0, cleaned.find(',')));
                    } else {
                        const std::string t = TrimRight(v);
                        std::size_t start = 0;
                        for (std::size_t j = t.size(); j-- > 1;)
                            if (t[j] >= 'A' && t[j] <= 'Z' && t[j - 1] == ' ') {
                                start = j;
                                break;
                            }
                        const std::string name = t.substr(start, 40);
                        w.LastName = name.substr(0, name.find(' ', 1));
                    }
                } else {
                    w.LastName = ReplaceQuotesWithUnderscore(lessNonNames(v));
                }
                break;
            case fAccountTitle: {
                std::string title = Trim(ReplaceQuotesWithUnderscore(v));
                // The address goes before the length limit is applied, so it takes no room from
                // the name.
                if (ContainsText(s.MiscSpecs, "NOADDR")) title = CutTitleBeforeAddress(title);
                w.Title = Cut(CompressBlanks(ReplaceQuotesWithUnderscore(title)), kTitleChars);
                // Names from the title fill gaps. A first-name or last-name spec later in the list
                // still replaces them.
                if (!w.Title.empty() && (w.LastName.empty() || w.FirstName.empty())) {
                    std::string last, first;
                    namesFromTitle(w.Title, last, first);
                    if (w.LastName.empty()) w.LastName = last;
                    if (w.FirstName.empty()) w.FirstName = first;
                }
                break;
            }
            case fTaxId: w.TaxId = SafeKey(v); break;
            case fDob:
                if (s.DateValue > 0) {
                    // Two digits with a leading zero: 1961 gives "61", 2005 gives "05".
                    const std::string year = std::to_string(YearOf(s.DateValue) % 100);
                    w.BirthYear = year.size() < 2 ? "0" + year : year;
                }
                break;
            case fClientId:
                // The field's own text is not used. The id is built from the names and birth year
                // collected up to this spec, so those fields have to come earlier in the list to
                // count.
                if (w.ClientId.empty()) w.ClientId = w.NameId();
                if (w.TaxId.empty()) w.TaxId = Cut(w.ClientId, kAcctChars);
                break;
            case fNewAccount:
                if (!Trim(v).empty()) w.NewAcct = SafeKey(v);
                break;
            default: break;
        }
    }
    if (w.AcctNum.empty()) return;

    // Resolve the rows. The account a custodian number is mapped to gives the existing client: read
    // under the custodian number, a mapped account would be moved to a client made of the record.
    const std::string custodianNum = w.AcctNum;
    std::unique_ptr<TADOrec> custodianSub = ops.GetASArec(w.AcctNum, "*");
    // For a number that is already mapped, SubAcct stays blank. Unless the record brings a
    // sub-account or a new account number, the mapping row is then left unchanged at the end.
    if (custodianSub && custodianSub->IsOnRecord())
        w.AcctNum = Cut(custodianSub->TFldText(asaf::ClientAccountNumber), kAcctChars);
    else
        w.SubAcct = w.AcctNum;
    if (w.AcctNum.empty()) return;
    // The record set of the account class, so that its computed-field pass can run on it.
    std::unique_ptr<TADOrec> acct = ops.GetUniqueADOrecForBookMarkValue(3, Variant(w.AcctNum), "*");
    if (acct && acct->IsOnRecord()) w.ExistingTaxId = Cut(acct->TFldText(adtf::TaxIdentifier), kAcctChars);
    // The substitutes are tried in order: the account's own tax id, the client id, the name key,
    // and last a key made of the custodian number and the run's rep. Number 12345 and rep R1 give
    // "A#12345R1"; a number of 20 characters fills the limit and leaves no room for the rep. TaxId
    // is not blank after this block.
    if (w.TaxId.empty() || w.TaxId == kNoTaxId) {
        if (!w.ExistingTaxId.empty()) w.TaxId = w.ExistingTaxId;
        else if (!w.ClientId.empty()) w.TaxId = Cut(w.ClientId, kAcctChars);
        else w.TaxId = Cut(w.NameId(), kAcctChars);
        if (w.TaxId.empty()) w.TaxId = Cut("A#" + Cut(custodianNum, 20) + runRep, kAcctChars);
    }
    // For an account without a stored tax id both ids become equal, which later opens the client's
    // name and address fields for writing.
    if (w.ExistingTaxId.empty()) w.ExistingTaxId = w.TaxId.empty() ? w.ClientId : w.TaxId;

    std::unique_ptr<TADOrec> client = ops.GetCDTrec(w.ExistingTaxId, "*");
    // A placeholder key is "A#" with at most four characters after it: "A#1234" counts, "A#12345"
    // does not.
    const bool placeholderClient =
        w.ExistingTaxId.empty() || (w.ExistingTaxId.starts_with("A#") && w.ExistingTaxId.size() < 7);
    // A placeholder on the account gives way to the record's tax id. If no client exists under
    // that id, one is appended and takes over the placeholder client's values.
    if (w.TaxId != kNoTaxId && placeholderClient) {
        auto own = ops.GetCDTrec(w.TaxId, "*");
        if (own && !own->IsOnRecord()) {
            own->FsAppend();
            own->SeTFld(cdtf::TaxIdentifier, Variant(w.TaxId));
            if (client && client->IsOnRecord()) {
                // Depends on the client field ids being consecutive from LastName to IsFrozen; a
                // field outside that range is not carried over. Null fields are skipped.
                for (int id = cdtf::LastName; id <= cdtf::IsFrozen; ++id)
                    if (!client->TFld(id).IsNull()) own->SeTFld(id, client->TFldValue(id));
            } else {
                own->SeTFld(cdtf::RepId, Variant(runRep));
            }
            // Stored at once, ahead of the atomic step, so a later early return does not undo it.
            own->UpdateBatch(arAll);
            client = std::move(own);
        }
    } else if (!w.ExistingTaxId.empty()) {
        // The tax id already on the account wins over a different one in the record, so an import
        // does not move the account to another client.
        w.TaxId = w.ExistingTaxId;
    }
    if ((!client || !client->IsOnRecord()) && !w.TaxId.empty()) {
        // The empty record set from the first look-up is reused for the append when the key is the
        // same.
        if (!client || !SameText(w.TaxId, w.ExistingTaxId)) client = ops.GetCDTrec(w.TaxId, "*");
        if (client && !client->IsOnRecord()) {
            client->FsAppend();
            client->SeTFld(cdtf::RepId, Variant(runRep));
            client->SeTFld(cdtf::TaxIdentifier, Variant(w.TaxId));
        }
    }
    // From here on both record sets exist and the client stands on a row, which the references
    // taken below depend on.
    if (!client || !client->IsOnRecord() || !acct) return;
    if (!acct->IsOnRecord()) {
        const TFSUserPrefs& prefs = ops.FSUserPrefs();
        acct->FsAppend();
        acct->SeTFld(adtf::TaxIdentifier, Variant(w.TaxId));
        acct->SeTFld(adtf::ClientAccountNumber, Variant(w.AcctNum));
        acct->SeTFld(adtf::PrimaryMarketIndex, Variant(prefs.PrimaryMarketIndex));
        // Counts on the eight secondary index fields having consecutive ids.
        for (int k = 0; k < 8; ++k) acct->SeTFld(adtf::SecondaryIndex1 + k, Variant(prefs.SecondaryIndex[k]));
    } else if (acct->TFldText(adtf::TaxIdentifier) != w.TaxId) {
        acct->SeTFld(adtf::TaxIdentifier, Variant(w.TaxId));
    }
    // False only when a placeholder key on the account gives way to a different tax id. The write
    // pass then leaves the client's names and address blocks as they are.
    const bool sameClient = w.ExistingTaxId == w.TaxId;
    // Settled before the first write. In a locked block that is still empty, the first address
    // line fills the field, and a test made again for each line would shut out the rest of the
    // block.
    bool blockOpen[3];
    for (int b = 0; b < 3; ++b)
        blockOpen[b] = sameClient && !LockedAndFilled(*client, kBlocks[b].LockBit, kBlocks[b].Address);
    const std::string& sourceId = bdi.SOURCE_ID;
    if (ContainsText(sourceId, "ADVCH")) {
        const std::string notes = acct->TFldValue(adtf::ShortAccountNotes).AsString();
        // The number is added in brackets only if the notes do not contain it, so repeated imports
        // do not pile it up.
        if (notes.find(w.AcctNum) == std::string::npos)
            acct->SeTFld(adtf::ShortAccountNotes, Variant(notes + "[" + w.AcctNum + "]"));
    }

    // Write the fields.
    TADOrec& c = *client;
    TADOrec& a = *acct;
    for (int i = 0; i < Count(); ++i) {
        const TParseSpec& s = Spec(i);
        if (s.FldId == s.PrevFldId) continue;
        const std::string& v = s.StrValue;
        const int id = s.FldId;
        if (id >= fPrimeAddress1 && id <= fOtherPostal) {
            // Id 18 gives 11, hence block 1 and part 4, the city of the work address.
            const int b = (id - fPrimeAddress1) / kBlockFields;
            const int part = (id - fPrimeAddress1) % kBlockFields;
            const AddressBlock& blk = kBlocks[b];
            if (!blockOpen[b]) continue;
            const std::string value = Trim(v);
            if (part < 4) {
                // The first line clears the stored address even when its own text is blank, so new
                // lines are not appended to old ones. Later lines are joined with " ~~", the mark
                // SplitAddressLines looks for.
                if (part == 0) SetText(c, blk.Address, "");
                if (value.empty()) continue;
                const std::string current = c.TFldValue(blk.Address).AsString();
                SetText(c, blk.Address, Trim(current).empty() ? value : current + " ~~" + value);
            } else if (part == 4) {
                if (!value.empty() && Blank(c, blk.City)) SetText(c, blk.City, value);
            } else if (part == 5) {
                if (value.empty()) continue;
                std::string state = value;
                const std::size_t comma = state.find(',');
                // A state field may hold both parts: "Boston, MA" sets the city to Boston,
                // replacing a stored one, and the state to MA.
                if (comma != std::string::npos && comma > 0) {
                    SetText(c, blk.City, Trim(state.substr(0, comma)));
                    state = Cut(TrimLeft(state.substr(comma + 1)), 50);
                }
                if (!state.empty()) SetText(c, blk.State, state);
            } else if (!value.empty()) {
                SetText(c, blk.Postal, value);
            }
            continue;
        }
        switch (id) {
            case fShortName:
            case fPfFileName:
                // Either field supplies the short name, and the first one to fill it stays. The
                // lock holds even for an empty name, unlike the tests that use LockedAndFilled.
                if (!a.GetCtrlBit(kLockShortName)) Fill(a, adtf::ShortAccountName, lessNonNames(v));
                break;
            case fFirstName:
                // Writes the name worked out in the collecting pass, since the spec's raw text may
                // still hold the full name.
                if (sameClient && !LockedAndFilled(c, kLockFirstName, cdtf::FirstNameMI))
                    Replace(c, cdtf::FirstNameMI, w.FirstName);
                break;
            case fLastName:
                if (sameClient && !LockedAndFilled(c, kLockLastName, cdtf::LastName))
                    Replace(c, cdtf::LastName, w.LastName);
                break;
            case fAccountTitle:
                if (!LockedAndFilled(a, kLockTitle, adtf::AccountTitle)) Replace(a, adtf::AccountTitle, w.Title);
                break;
            case fSalutation:
                if (sameClient && !c.GetCtrlBit(kLockSalutation)) Replace(c, cdtf::Salutation, v);
                break;
            case fHomePhone:
            case fWorkPhone:
            case fOtherPhone:
                // Id 29 tests bit 10 and writes the field after HomePhone, so phone ids, lock bits
                // and client fields must keep the same order.
                if (!c.GetCtrlBit(kLockHomePhone + (id - fHomePhone)))
                    Replace(c, cdtf::HomePhone + (id - fHomePhone), Cut(v, kPhoneChars));
                break;
            case fHomeFax: Replace(c, cdtf::HomeFax, v); break;
            case fEMailA:
                if (!c.GetCtrlBit(kLockEMailA)) Replace(c, cdtf::EMailA, v);
                break;
            case fEMailB:
                if (!c.GetCtrlBit(kLockEMailB)) Replace(c, cdtf::EMailB, v);
                break;
            case fDob: SetDateIfEmpty(c, cdtf::DateOfBirth, s.DateValue); break;
            case fCitizenship: Replace(c, cdtf::Citizenship, v); break;
            case fResidency: Replace(c, cdtf::StateResidency, v); break;
            case fRepId: {
                w.RepId = Cut(MakeSafeName(v), kAcctChars);
                const StringList* assigned = bdi.BDIparams.AssignedRepsList;
                // The client moves to another rep only when that rep is on the run's list of
                // assigned reps; without a list the record's rep is ignored.
                if (!w.RepId.empty() && w.RepId != runRep && assigned && assigned->IndexOf(w.RepId) >= 0)
                    Replace(c, cdtf::RepId, w.RepId);
                break;
            }
            case fAccountType:
                if (!LockedAndFilled(a, kLockAcctType, adtf::AccountType)) Replace(a, adtf::AccountType, v);
                break;
            case fOpenDate: SetDateIfEmpty(a, adtf::DateOpened, s.DateValue); break;
            case fCloseDate: SetDateIfEmpty(a, adtf::DateClosed, s.DateValue); break;
            case fAux2:
                if (!Trim(v).empty()) w.Aux2 = Cut(Trim(v), kAux2Chars);
                break;
            case fAcctSymbol: {
                if (!Trim(v).empty()) w.AcctSymbol = Trim(v);
                const int firm = PosNoCase("FUNDFIRM", s.MiscSpecs);
                // Skips the eight letters of the keyword and one separator, then takes four
                // characters: "FUNDFIRM=ABCD" gives "ABCD". The symbol goes in as the fund number
                // and comes back translated if a row is found.
                if (firm > 0) GetMutFundSymbol(Copy(s.MiscSpecs, firm + 9, 4), w.AcctSymbol, w.AcctSymbol);
                break;
            }
            case fNewAccount:
                if (!Trim(v).empty()) w.NewAcct = SafeKey(v);
                break;
            case fSubAccount:
                // A blank value keeps the custodian number found for the record.
                if (std::string key = SafeKey(v); !key.empty()) w.SubAcct = key;
                break;
            case fSubAcctDescr: w.SubAcctDescr = Trim(v); break;
            case fBaseCurrency:
                // The currency and the foreign-cash flag are set together, and not at all when the
                // account already has a currency.
                if (!Trim(v).empty() && Blank(a, adtf::BaseCurrency)) {
                    a.SeTFld(adtf::BaseCurrency, Variant(Trim(v)));
                    a.SeTFld(adtf::ForeignCashAcctg, Variant(true));
                }
                break;
            case fPrimeCountry: w.Country = Trim(v); break;
            default: break;
        }
    }
    // Waits until the loop is done, because the country and the city, state and postal fields may
    // come after the address lines.
    for (int b = 0; b < 3; ++b)
        if (blockOpen[b])
            SplitAddressLines(c, kBlocks[b].City, kBlocks[b].State, kBlocks[b].Postal, kBlocks[b].Address, w.Country);
    if (Blank(c, cdtf::RepId)) c.SeTFld(cdtf::RepId, Variant(runRep));

    // Complete and write.
    if (!IsValidDateValue(a.TFldValue(adtf::DateOpened).AsDate())) a.SeTFld(adtf::DateOpened, Variant::FromDate(Date()));
    // Runs after the title has been written, since it reads the title from the account row. The
    // placeholder text guarantees a last name for the short account name built next.
    if (Blank(c, cdtf::LastName)) {
        std::string last, first;
        namesFromTitle(a.TFldValue(adtf::AccountTitle).AsString(), last, first);
        if (!Trim(last).empty()) {
            c.SeTFld(cdtf::LastName, Variant(last));
            if (Blank(c, cdtf::FirstNameMI) && !Trim(first).empty()) c.SeTFld(cdtf::FirstNameMI, Variant(Trim(first)));
        }
        if (Blank(c, cdtf::LastName)) c.SeTFld(cdtf::LastName, Variant("<no name>"));
    }
    // Last name, three letters of the first name and the last four characters of the number:
    // Smith, John and 12345678 give "SmithJoh5678". A shorter number is used whole.
    if (Blank(a, adtf::ShortAccountName)) {
        const std::string& num = w.AcctNum;
        a.SeTFld(adtf::ShortAccountName, Variant(c.TFldText(cdtf::LastName) + Cut(c.TFldText(cdtf::FirstNameMI), 3) +
                                                 num.substr(num.size() > 4 ? num.size() - 4 : 0)));
    }
    if (Blank(a, adtf::Custodian)) a.SeTFld(adtf::Custodian, Variant(sourceId));
    // Stops before anything is stored if the loaded account row does not carry the number that was
    // resolved.
    if (!SameText(a.TFldText(adtf::ClientAccountNumber), w.AcctNum)) return;
    std::unique_ptr<TADOrec> staleSub;
    if (!w.NewAcct.empty()) {
        // RenumberAccount does the whole job in this mode, and the field changes made above are
        // not stored.
        if (IsAcctNumChg) {
            ops.RenumberAccount(w.AcctNum, w.NewAcct);
            return;
        }
        // The old number lives on as a custodian number that points to the new account. Going from
        // 111 to 222, the row under 111 is deleted in the atomic step, then read again below,
        // found missing and appended with 222 as its account.
        w.SubAcct = w.AcctNum;
        staleSub = ops.GetASArec(w.SubAcct, "*");
        a.SeTFld(adtf::ClientAccountNumber, Variant(w.NewAcct));
        w.AcctNum = w.NewAcct;
    }
    // The client, the account and a number the account gave up go together or not at all.
    ops.Atomically([&] {
        if (staleSub && staleSub->IsOnRecord()) {
            staleSub->FsDelete();
            staleSub->UpdateBatch(arAll);
        }
        c.UpdateBatch(arAll);
        a.UpdateBatch(arAll);
    });
    // Blank when the custodian number was already mapped and the record brought neither a
    // sub-account nor a new number.
    if (w.SubAcct.empty()) return;

    // The custodian number's row read above serves, unless the account gave up its number.
    auto sub = w.NewAcct.empty() && w.SubAcct == custodianNum && custodianSub ? std::move(custodianSub)
                                                                                : ops.GetASArec(w.SubAcct, "*");
    if (!sub) return;
    if (!sub->IsOnRecord()) {
        sub->FsAppend();
        sub->SeTFld(asaf::CustodianAcctNum, Variant(w.SubAcct));
        sub->SeTFld(asaf::ClientAccountNumber, Variant(w.AcctNum));
        sub->SeTFld(asaf::Description, Variant(w.SubAcctDescr));
    } else {
        // An existing row keeps its account unless the record renumbers it, and keeps its
        // description unless the record brings one.
        if (!w.NewAcct.empty()) sub->SeTFld(asaf::ClientAccountNumber, Variant(w.NewAcct));
        if (!w.SubAcctDescr.empty()) sub->SeTFld(asaf::Description, Variant(w.SubAcctDescr));
    }
    std::string acctId = sub->TFldText(asaf::AcctID);
    // A stored id is kept; blank or "*" is replaced by the record's auxiliary value, or by the
    // source id if there is none, cut to seven characters.
    if (acctId.empty() || acctId == "*") acctId = w.Aux2.empty() ? sourceId : w.Aux2;
    SetText(*sub, asaf::AcctID, Cut(acctId, kAcctIdChars));
    // Read before the field is written. A null symbol ends up as the record's symbol or a single
    // blank, so the stored row does not keep a null there.
    const bool wasNull = sub->TFld(asaf::Symbol).IsNull();
    if (wasNull || Blank(*sub, asaf::Symbol)) {
        if (!Trim(w.AcctSymbol).empty()) sub->SeTFld(asaf::Symbol, Variant(w.AcctSymbol));
        else if (wasNull) sub->SeTFld(asaf::Symbol, Variant(" "));
    }
    const bool noSweep = Trim(Cut(sub->TFldValue(asaf::SweepFund).AsString(), 16)).empty();
    // Written before the sweep command, which sets the fund on this same row.
    sub->UpdateBatch(arAll);
    if ((IsCSchwab || IsCRSchwabCore) && noSweep) {
        // The command is placed in a user field of the account and carried out by the
        // computed-field pass, which is limited to that one field. The account was stored earlier
        // and is not written again by this method.
        a.SeTFld(adtf::MiscUserFields3, Variant("SETSWEEP=" + sourceId));
        a.CalcRecFields(ByteSet{adtf::MiscUserFields3}, false);
    }
}

}  // namespace qv
