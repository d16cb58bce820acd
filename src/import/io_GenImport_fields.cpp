// The generic import's field values: a data line split into its columns and each field's value taken,
// defaulted, cleaned, translated and stored into the line's work record.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_GenImport.h"
#include "import/io_ReadData.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace genimport_fields_detail {

// Blanks inside the text go as well as those at its ends, so "12 34" becomes "1234"; the result is
// cut at 255.
std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\0') out += c;
    return Utf8Truncate(out, 255);
}

// The column number in characters 3 to 5 of an "@=" default; 0 when there is none.
int AltColumn(const std::string& DefValueStr) {
    int n = 0;
    // The number is read at a fixed place, so the marker has to open the default: "@=12" gives 12.
    // Text that is not a number gives 0, which callers treat as no alternative column.
    return TryStrToInt(Trim(Copy(DefValueStr, 3, 3)), n) ? n : 0;
}

// Encloses in the quote character each column that holds a blank and no quote, so that the split keeps
// it whole; a column that begins with the quote runs to its closing quote, delimiters inside included.
std::string QuoteBlankColumns(const std::string& line, char delimiter, char quote) {
    std::string out;
    out.reserve(line.size() + 8);
    std::size_t p = 0;
    const std::size_t n = line.size();
    while (p <= n) {
        std::size_t e = p;
        if (e < n && line[e] == quote) {
            // An opening quote that is never closed makes the rest of the line one column.
            const std::size_t close = line.find(quote, e + 1);
            e = close == std::string::npos ? n : close + 1;
        }
        e = std::min(line.find(delimiter, e), n);
        const std::string_view col(line.data() + p, e - p);
        // For example, 10,ACME CORP,5 becomes 10,"ACME CORP",5. A column that already holds the
        // quote character anywhere is copied as it stands.
        if (!col.empty() && col.find(' ') != std::string_view::npos && col.find(quote) == std::string_view::npos) {
            out += quote;
            out += col;
            out += quote;
        } else {
            out += col;
        }
        if (e >= n) break;
        out += delimiter;
        p = e + 1;
    }
    return out;
}

// The text after the first "key" in the format, up to 30 characters and cut at its first blank.
std::string FormatTag(const std::string& FormatStr, std::string_view key) {
    // In the format "@=REF: ;=/" the key "@=" yields "REF:" and the key ";=" yields "/". A tag
    // therefore cannot contain a blank itself.
    const std::size_t at = FormatStr.find(key);
    if (at == std::string::npos) return {};
    const std::string tag = Utf8Truncate(FormatStr.substr(at + key.size()), 30);
    return tag.substr(0, tag.find(' '));
}

}  // namespace genimport_fields_detail

// Looks the text up by its safe name, ignoring case. The first entry with that name ends the
// search even when its value is blank, and the text then comes back unchanged, as it does when
// there is no list or no match.
std::string TGenericImport::GetTranslatedDataStr(const TFieldImpSpec& FieldImpSpec, std::string_view FldDataStr) const {
    std::string result(FldDataStr);
    if (!FieldImpSpec.TranslateList) return result;
    const StringList& list = *FieldImpSpec.TranslateList;
    const std::string name = MakeSafeName(FldDataStr);
    for (int i = 0; i < list.Count(); ++i)
        if (SameText(list.Names(i), name)) {
            const std::string v = Trim(list.ValueFromIndex(i));
            if (!v.empty()) result = v;
            break;
        }
    return result;
}

// Starts from the exact-name translation, then walks the list again, matching by prefix or
// wildcard. An entry's value may end in a condition in braces on the quantity, the amount or the
// record's text. The order of the list matters: the first matching entry without a condition, or
// with one that holds, ends the search, so specific entries belong before general ones.
std::string TGenericImport::GetTACTranslation(const TFieldImpSpec& FieldImpSpec, std::string_view FldDataStr,
                                              double Qty, Currency Amt, std::string_view RecordStr) {
    std::string result = GetTranslatedDataStr(FieldImpSpec, FldDataStr);
    if (!FieldImpSpec.TranslateList) {
        Log("TranslateList=Nil");
        return result;
    }
    const StringList& list = *FieldImpSpec.TranslateList;
    const std::string key = MakeSafeName(FldDataStr);
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& line = list.Strings(i);
        const std::size_t eq = line.find('=');
        const std::string name = Trim(MakeSafeName(line.substr(0, eq)));
        if (key.empty() || name.empty()) continue;
        if (!StartsText(name, key) && !WildcardMatch(name, key, false)) continue;
        // Only the first "=" separates name from value, so those inside conditions such as "{Q=}"
        // or "{TEXT=...}" stay in the value. An entry without "=" translates to empty text.
        result = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        Log(line + " " + result + " RecStr=" + std::string(RecordStr));
        const std::size_t brace = result.find('{');
        if (brace == std::string::npos) break;
        const std::string test = result.substr(brace + 1, 2);
        const auto compare = [&](double v) {
            // Zero passes both ">" and "=", but not "<": "{Q>}" accepts a quantity of 0 or more
            // and "{Q<}" only a negative one.
            return test[1] == '>' ? v >= 0 : test[1] == '=' ? v == 0 : test[1] == '<' ? v < 0 : false;
        };
        bool accepted = false;
        if (test.size() == 2 && test[0] == 'Q' && (test[1] == '>' || test[1] == '=' || test[1] == '<')) {
            accepted = compare(Qty);
        } else if (test.size() == 2 && test[0] == 'A' && (test[1] == '>' || test[1] == '=' || test[1] == '<')) {
            accepted = compare(Amt.ToDouble());
        } else if (const std::size_t t = result.find("{TEXT="); t != std::string::npos) {
            // The text runs to the closing brace, or to the end of the entry without one, and is
            // sought in the whole source record with case respected, not just in this field's
            // value.
            std::string text = result.substr(t + 6);
            text = Utf8Truncate(text.substr(0, text.find('}')), 100);
            Log("TextStr=" + text);
            accepted = RecordStr.find(text) != std::string_view::npos;
        }
        if (accepted) break;
    }
    // The condition is not part of the code: "ab{Q<}" is returned as "ab".
    if (const std::size_t brace = result.find('{'); brace != std::string::npos) result = Trim(result.substr(0, brace));
    return result;
}

// Appends one work record and fills it field by field from the line. Each value is taken from its
// position or column, given its fallbacks, tested against the skip rule, cleaned by its role and
// format, translated, and handed to StoreField. Values travel as text until then; only the date,
// the factor and the sign go beside it.
void TGenericImport::ImportFixedOrDelimitedData(const std::string& RecordStr, const std::string& FNamePrefix) {
    using namespace genimport_fields_detail;
    StringList cols;
    std::string line = RecordStr;
    const bool delimited = SrcFormat == TImportTypes::imDelimited;
    if (delimited) {
        const bool blank = Trim(Delimiter).empty();
        // A blank delimiter means comma-separated text, and one written as "#9" means a tab;
        // otherwise only the first character counts.
        const char d = blank ? ',' : Delimiter.starts_with("#9") ? '\t' : Delimiter[0];
        const char q = line.find('"') != std::string::npos    ? '"'
                       : line.find('\'') != std::string::npos ? '\''
                                                              : '"';
        // The loose split also breaks at blanks. Without the added quotes "ACME CORP" would become
        // two columns, and each later column number on the line would point one column too far
        // left.
        line = QuoteBlankColumns(line, d, q);
        if (blank) {
            cols.SetCommaText(line);
        } else {
            cols.SetDelimiter(d);
            cols.SetQuoteChar(q);
            // A tab is a blank to the loose split, which would drop the empty columns between tabs.
            cols.SetStrictDelimiter(d == '\t');
            cols.SetDelimitedText(line);
        }
        for (int i = 0; i < cols.Count(); ++i) cols.Put(i, Trim(cols.Strings(i)));
        // A comma that separates columns cannot also be the decimal sign. The setting is a member,
        // so it stays changed after this line.
        if (Delimiter == ",") FormatSettings_.DecimalSeparator = '.';
    }
    Log(" Enquoted Src Record=" + line);
    WrkRecs->Last();
    WrkRecs->Append();

    std::string lineDateFmt;  // the format guessed for this line's dates
    // The specs are walked from last to first, and this order matters: the translation for a Tac
    // role reads the quantity and amount back from the work record, so their specs must stand
    // after that one in the list to be stored by then.
    for (int j = FieldImpSpecs->Count() - 1; j >= 0; --j) {
        const TFieldImpSpec& spec = FieldImpSpecs->Spec(j);
        const FieldRole& role = roles_[static_cast<std::size_t>(j)];
        double factor = 1, sign = 1;
        std::string value;
        if (!delimited) {
            // Positions count from 1. A line too short for the field gives empty text, which then
            // takes the fallbacks below.
            value = Trim(Copy(RecordStr, spec.FromPos, spec.FieldLen));
        } else if (spec.SrcColNum <= 0) {
            // A field without a source column is a constant: its default is the value, or the
            // user's id for a blank RepId field.
            value = spec.DefValueStr;
            if (Trim(value).empty() && role.RepId) value = FsvOps->UserId();
        } else if (spec.SrcColNum > cols.Count() && Trim(spec.DefValueStr).empty()) {
            // The flag keeps the log to one warning, whichever field or line raises it first. The
            // value stays empty and goes on to the fallbacks.
            if (!SrcColWarningDone) {
                SrcColWarningDone = true;
                Log("Warning: " + spec.FieldName + " Source Col. does not exist in data");
            }
        } else {
            // A line short of a column whose field has a default raises the list's index error.
            value = cols.Strings(spec.SrcColNum - 1);
            if (spec.FieldLen > 0) value = Utf8Truncate(value, static_cast<std::size_t>(spec.FieldLen));
            // With the default "@=5", an empty column is replaced by column 5 of the same line.
            if (value.empty() && spec.DefValueStr.find("@=") != std::string::npos && AltColumn(spec.DefValueStr) >= 1)
                value = cols.Strings(AltColumn(spec.DefValueStr) - 1);
        }
        // The fallbacks apply in turn, each only while the value is still empty: the default, the
        // file name prefix in upper case, then the user's id.
        if (value.empty()) value = Trim(spec.DefValueStr);
        if (value.empty() && role.FileSymbol) value = UpperCase(FNamePrefix);
        if (value.empty() && role.RepId) value = FsvOps->UserId();

        if (SkipActive && ContainsText(spec.XMLtag, "skip=")) {
            // "skip=CASH" drops the line when the value contains CASH in any case, and skip=""
            // drops it when the value is empty. This must come before the empty-value exit below,
            // or the second form could never match. Fields already stored go with the deleted
            // record.
            const std::string rule = spec.XMLtag.substr(spec.XMLtag.find('=') + 1);
            if (!rule.empty() && (ContainsText(value, rule) || (rule == "\"\"" && value.empty()))) {
                WrkRecs->Delete();
                return;
            }
        }
        if (value.empty()) continue;

        std::string fmt = Trim(spec.FormatStr);
        if (SameText(fmt, "deblank")) value = WithoutBlanks(value);
        if (role.Numeric) {
            bool negative = false;
            // Parentheses mark a negative number: "(250)" loses them before the number is
            // extracted and becomes "-250". The length test leaves "()" alone.
            if (value.size() > 2 && value.front() == '(' && value.back() == ')') {
                value = value.substr(1, value.size() - 2);
                negative = true;
            }
            const std::string hint =
                fmt.find_first_of(".,") != std::string::npos ? fmt : std::string();
            value = Trim(ExtractNumberText(value, FormatSettings_, hint));
            if (negative) value = "-" + value;
            // The reversal waits for StoreField, so "(250)" under a format beginning with "-" is
            // stored as 250.
            if (fmt.starts_with("-")) sign = -1;
            // The cleaned text keeps the separators it was read with; it is tested with them too.
            double read = 0;
            if (hint.empty())
                read = StrToFloatDef(value, 0, FormatSettings_);
            else
                StrToFloatSep(value, hint, read, 0);
            // For numbers a zero counts as missing too: with "@=7", a 0 in the field's own column
            // gives way to the number in column 7.
            if (delimited && spec.DefValueStr.find("@=") != std::string::npos && read == 0 &&
                AltColumn(spec.DefValueStr) >= 1)
                value = Trim(ExtractNumberText(cols.Strings(AltColumn(spec.DefValueStr) - 1), FormatSettings_, hint));
        }
        if (role.Date) {
            if (fmt.empty()) fmt = AltDateExtFormat;
            if (fmt.empty() || SameText(fmt, "guess")) {
                // The first date met settles the format for the others on the line, so that they
                // are all read alike. While the guess is empty, the next date tries again.
                if (lineDateFmt.empty()) lineDateFmt = GuessDateFormat(value);
                fmt = lineDateFmt;
            }
        }
        TDateTime date = 0;
        if (!fmt.empty() && !ContainsText(fmt, "format")) {
            // "x100" sets a factor of 100, which StoreField applies to numbers; text after the x
            // that is no number leaves it at 1.
            if (fmt[0] == 'x' || fmt[0] == 'X') factor = StrToFloatDef(Copy(fmt, 2, 12), 1);
            // The fixed layout took the value from these positions already.
            if (delimited && role.Text && spec.FromPos > 0 && spec.FieldLen > 0)
                value = Copy(value, spec.FromPos, spec.FieldLen);
            if (role.Numeric && !fmt.starts_with("-")) {
                double v = 0;
                StrToFloatSep(value, fmt, v, StrToFloatDef(Trim(spec.DefValueStr), 0));
                // The number was read with the format's separators and is written back with those
                // of FormatSettings_, because StoreField reads it with these.
                value = role.Currencyish ? CurrToStr(Currency::FromDouble(v), FormatSettings_)
                                         : FloatToStr(v, FormatSettings_);
            }
            if (role.Date) {
                date = ParseDateWithFormat(value, fmt, kImportMonthNames, 0);
                // A date that cannot be read falls back to the default, read in the same format.
                if (date == 0) date = QVStrToFmtDateDef(spec.DefValueStr, fmt, 0);
            }
        }
        if (role.Tac) {
            // A missing quantity or amount field counts as zero, so conditions with ">" or "="
            // hold for it.
            const double qty = qtyFld_ > 0 ? WrkRecs->TFldValue(qtyFld_).AsDouble() : 0;
            const Currency amt = amtFld_ > 0 ? WrkRecs->TFldValue(amtFld_).AsCurrency() : Currency();
            value = GetTACTranslation(spec, value, qty, amt, RecordStr);
        } else {
            // With the format "@=REF: ;=/", the value "PAY REF:1234/A" is first cut to "1234/A"
            // and then to "1234". A tag that is not found leaves the value whole.
            if (const std::string tag = FormatTag(spec.FormatStr, "@="); !tag.empty())
                if (const std::size_t at = value.find(tag); at != std::string::npos)
                    value = Utf8Truncate(value.substr(at + tag.size()), 80);
            if (const std::string tag = FormatTag(spec.FormatStr, ";="); !tag.empty())
                if (const std::size_t at = value.find(tag); at != std::string::npos) value = value.substr(0, at);
            if (spec.TranslateList) {
                Log("FieldImpSpecs[j]).TranslateList.count= " + std::to_string(spec.TranslateList->Count()));
                value = GetTranslatedDataStr(spec, value);
            }
            if (role.Symbol) {
                if (!fmt.empty() && value.size() > 7) {
                    Log(fmt + " Symbol Lookup using: " + value);
                    int alt = 0;
                    if (ContainsText(fmt, "SLF_ISIN")) alt = slff::ISIN;
                    else if (ContainsText(fmt, "SLF_SEDOL")) alt = slff::SEDOL;
                    else if (ContainsText(fmt, "SLF_Cusip")) alt = slff::Cusip;
                    if (alt != 0)
                        if (const std::string s = FsvOps->GetSymbolFromAltSymbol(value, alt); !s.empty()) value = s;
                }
                value = UpperCase(value);
                // Kept before any shortening, since this full text is what goes into LongSymbol
                // below.
                const std::string longText = value;
                // Translation may have brought blanks back since the first removal. A symbol that
                // now fits in 15 characters skips the handling below.
                if (value.size() > 15 && SameText(fmt, "deblank")) value = WithoutBlanks(value);
                if (value.size() > 15) {
                    if (ContainsText(spec.FormatStr, "SYMB"))
                        value = NormalizeImportOptionSymbol(value, false, spec.FormatStr);
                    else if (ContainsText(spec.FormatStr, "shrink"))
                        value = NormalizeImportOptionSymbol(value, false, "");
                    if (Rectype == 19) WrkRecs->SetFld(slff::LongSymbol, Variant(longText), true);
                    // Only a blank LongSymbol is filled; one already on the record is left as it
                    // is.
                    if (std::unique_ptr<TADOrec> slf = FsvOps->GetSLFrec(value, "*", true, true);
                        slf && slf->IsOnRecord() && slf->TFldIsNullorBlank(slff::LongSymbol)) {
                        slf->SeTFld(slff::LongSymbol, Variant(longText));
                        slf->UpdateBatch();
                    }
                }
                Log("Symbol = " + value);
            }
        }
        if (role.Lot) value = std::to_string(LotMethodFromText(value));
        if (role.TaxLot) value = std::to_string(std::abs(LotMethodFromText(value)));
        StoreField(spec, role, std::move(value), factor, sign, date);
    }
}

// Converts the text to the field's type and sets it in the current work record; false means the
// spec names no field. The first matching role decides, so Integer wins over Numeric. Text that
// cannot be read as a number or boolean is stored as 0 or false instead of stopping the import.
bool TGenericImport::StoreField(const TFieldImpSpec& Spec, const FieldRole& Role, std::string Value, double Factor,
                                double Sign, TDateTime Date) {
    const int id = Spec.FldId;
    if (id <= 0) return false;
    if (Role.Integer) {
        WrkRecs->SetFld(id, Variant(StrToIntDef(Trim(Value), 0)), false);
    } else if (Role.Boolean) {
        WrkRecs->SetFld(id, Variant(StrToBoolDef(Trim(Value), false)), false);
    } else if (Role.Numeric && !Role.Currencyish) {
        double v = StrToFloatDef(Trim(Value), 0, FormatSettings_) * Factor;
        // A value of 4 is stored as 0.25. Values within 0.00001 of zero are not inverted, which
        // avoids dividing by zero.
        if (Spec.FormatStr == "1/X" && std::fabs(v) > 0.00001) v = 1 / v;
        v *= Sign;
        // Comes last so that it also catches unreadable text, which has become 0 by now.
        if (Role.OneDefault && v == 0) v = 1;
        WrkRecs->SetFld(id, Variant(v), false);
    } else if (Role.Currencyish) {
        const double v = StrToCurrDef(Trim(Value), Currency(), FormatSettings_).ToDouble() * Sign * Factor;
        WrkRecs->SetFld(id, Variant(Currency::FromDouble(v)), false);
    } else if (Role.Date) {
        // Without a date from the caller, the text is read once more with no format given.
        const TDateTime d = Date > 0 ? Date : QVStrToFmtDateDef(Value, "", 0);
        WrkRecs->SetFld(id, Variant::FromDate(d), false);
    } else {
        if (Role.SafeKey) Value = MakeSafeName(Value);
        // Comes after MakeSafeName so that a key left empty by it also gets the placeholder.
        if (Value.empty() && Role.Unique) Value = "~";
        WrkRecs->SetFld(id, Variant(Value), SameText(Spec.FormatStr, "ALLOWSPACES"));
        if (Role.Description)
            WrkRecs->SetFld(id, Variant(CapitalizeWords(Value, false, true)), SameText(Spec.FormatStr, "ALLOWSPACES"));
    }
    return true;
}

}  // namespace qv
