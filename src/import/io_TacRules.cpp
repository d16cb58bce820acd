// The translation of a record's raw values (case rules, the definition's translation tables and the
// rules of transaction codes), the IF conditions of field specs, the combination of repeated specs of
// one field, and the hand-over of the record to its type's interpreter.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/Strings.h"
#include "schema/TGlobalBL.h"

namespace qv {

namespace tacrules_detail {

constexpr std::size_t npos = std::string::npos;

// Field ids of the transaction section the rules look at.
constexpr int kTacFld = 6;
constexpr int kMKTacFld = 7;
constexpr int kSymbolFld = 9;
constexpr int kTransRecType = 4;

// MatchTacRule keeps this many characters of a rule from its "{" on. A list value whose closing
// "}" or "|" falls beyond the cut is not matched by ListHolds.
constexpr std::size_t kConditionLen = 80;
constexpr std::size_t kIfTextLen = 255;
constexpr std::size_t kIfValueLen = 100;
// A date above this serial day counts as missing when CombineMultiSourceFields looks for a
// fallback date.
constexpr double kLastSerialDay = 365000;  // 1 May 2899

// The record type is tested too, since the same field ids may occur in the specs of other record
// types. The answer decides whether later lines of a key are tried as alternatives.
bool IsTransactionCode(const TParseSpec& s) {
    return s.ParseRecType == kTransRecType && (s.FldId == kTacFld || s.FldId == kMKTacFld);
}

bool IsTransactionSymbol(const TParseSpec& s) { return s.ParseRecType == kTransRecType && s.FldId == kSymbolFld; }

bool Contains(std::string_view text, std::string_view part, std::size_t from = 0) {
    return from <= text.size() && text.find(part, from) != npos;
}

bool ContainsFolded(std::string_view text, std::string_view part, bool caseSensitive) {
    return caseSensitive ? Contains(text, part) : ContainsText(text, part);
}

// A condition list value followed by "}" or "|" at or after from.
bool ListHolds(std::string_view cond, const std::string& value, std::size_t from) {
    // An empty value never holds. With the condition "{SECTYPE=CS|PS}" and from = 9, "CS" is found
    // as "CS|" and "PS" as "PS}".
    return !value.empty() && (Contains(cond, value + "}", from) || Contains(cond, value + "|", from));
}

// The bound check comes first because substr throws when its start lies beyond the end of the
// text.
bool StartsAt(std::string_view text, std::size_t at, std::string_view part) {
    return at <= text.size() && text.substr(at, part.size()) == part;
}

// The text after pos up to the next "}" (to the end without one).
std::string UpToBrace(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    const std::size_t close = text.find('}', pos);
    return std::string(text.substr(pos, close == npos ? npos : close - pos));
}

// The line's key part (up to and including its first "=") equals the probe, which holds "=" once
// at its end: compared in place, so the walk over a long table allocates nothing per line.
bool KeyEquals(std::string_view line, std::string_view probe, bool caseSensitive) {
    // The probe must not be empty, as its last character is read here. The "=" at that position
    // rejects most lines before a single letter is compared.
    if (line.size() < probe.size() || line[probe.size() - 1] != '=') return false;
    for (std::size_t i = 0; i + 1 < probe.size(); ++i) {
        const char a = line[i];
        // An "=" this early means the line's key is shorter than the probe. A raw value "A=B"
        // gives the probe "A=B=", and the line "A=B=x" is refused because its key is only "A".
        if (a == '=') return false;
        if (caseSensitive ? a != probe[i] : UpCaseChar(a) != UpCaseChar(probe[i])) return false;
    }
    return true;
}

// Name casing: capitals inside words lowered, the first character kept; a word listed among the
// acronyms keeps its letters as they came.
std::string NameCased(const std::string& value, const StringList& acronyms) {
    // Letters are lowered in the copy while value stays as it came, so an acronym can be put back
    // from it. With "IBM" listed, "JOHN O'NEIL IBM" becomes "John O'Neil IBM". Small letters at
    // the start of a word are not raised.
    std::string s = value;
    std::size_t wordStart = 0;
    const auto isAcronym = [&acronyms](const std::string& word) {
        // A run of blanks yields words that are empty after trimming. They are refused here so
        // that a blank line in the acronym list cannot match them.
        if (word.empty()) return false;
        for (int i = 0; i < acronyms.Count(); ++i)
            if (SameText(Trim(acronyms[i]), word)) return true;
        return false;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char before = i > 0 ? value[i - 1] : ' ';
        const bool keeps = before == ' ' || before == '\'' || before == ',' || before == '.' || before == '_' ||
                           before == '`' || before == '|';
        if (s[i] >= 'A' && s[i] <= 'Z' && !keeps) s[i] = LowCaseChar(s[i]);
        // Only a blank or the end of the text closes a word here, although a capital is also kept
        // after an apostrophe, comma, point and the other marks above. An acronym is therefore
        // compared with everything between two blanks.
        if (i + 1 == s.size() || s[i + 1] == ' ') {
            if (isAcronym(Trim(std::string_view(value).substr(wordStart, i - wordStart + 1))))
                s.replace(wordStart, i - wordStart + 1, value, wordStart, i - wordStart + 1);
            // The next word starts at the blank itself. Trim removes that blank for the
            // comparison, and the replacement copies the same range from value, so the length of s
            // never changes.
            wordStart = i + 1;
        }
    }
    return s;
}

// Stops at the first character outside A-Z and a-z: "BUY2X" gives "BUY", and "1AB" gives an empty
// text.
std::string LettersOnly(const std::string& value) {
    std::size_t n = 0;
    while (n < value.size() && ((value[n] >= 'A' && value[n] <= 'Z') || (value[n] >= 'a' && value[n] <= 'z'))) ++n;
    return value.substr(0, n);
}

// The symbol cut out of the last line read by the quoted markers of a translated "T#" symbol.
std::string ExtractedSymbol(const std::string& pattern, const std::string& lastLine, const std::string& raw) {
    std::string result;
    bool first = true;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = pattern.find('"', at);
        if (open == npos) break;
        const std::size_t close = pattern.find('"', open + 1);
        // A marker without its closing quote runs to the end of the pattern, and only the first 20
        // characters of a marker are searched for.
        const std::string piece = pattern.substr(open + 1, close == npos ? npos : close - open - 1).substr(0, 20);
        // The first marker says where the symbol begins, each later one cuts off what follows it.
        // With the pattern T#"("")" and the line "SOLD 10 (ABC) AT 5", the marker "(" leaves "ABC)
        // AT 5" and the marker ")" cuts that to "ABC".
        if (first) {
            const std::size_t p = lastLine.find(piece);
            if (p != npos) result = lastLine.substr(std::min(p + 1, lastLine.size()), 40);
            first = false;
        } else {
            const std::size_t p = result.find(piece);
            if (p != npos) result.resize(p);
        }
        if (close == npos) break;
        at = close + 1;
    }
    // When the markers leave nothing, the untranslated value is handed back instead of the
    // pattern.
    return result.empty() ? raw : result;
}

// Field n (from 1) of a line split at the delimiter, as a trailer tag's line is; empty when missing.
std::string FieldOfLine(std::string_view line, int n, char delimiter) {
    StringList fields;
    fields.SetStrictDelimiter(true);
    fields.SetDelimiter(delimiter);
    fields.SetDelimitedText(line);
    return n >= 1 && n <= fields.Count() ? fields[n - 1] : std::string();
}

// The text of a header list: its line, empty when none was read.
std::string HeaderLine(const StringList& header) { return header.IsEmpty() ? std::string() : header[0]; }

// The value is one of its "|"-separated alternatives.
bool IsAlternative(std::string_view value, std::string_view text) {
    // Alternatives are compared whole and with their case: "BUY|SELL" accepts "SELL" but not "SEL"
    // or "sell".
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = value.find('|', start);
        if (value.substr(start, bar == npos ? npos : bar - start) == text) return true;
        if (bar == npos) return false;
        start = bar + 1;
    }
}

}  // namespace tacrules_detail

// The line indexes of each key (the text before a line's first "="), in table order: as written and
// upper-cased.
struct TXlateKeyIndex {
    // The size of the table when the index was built, which KeyIndexOf compares to see whether it
    // must build again.
    int LineCount = 0;
    std::unordered_map<std::string, std::vector<int>> Exact, Folded;
};

namespace tacrules_detail {

// The index is built on first use and kept in the table, so the records that follow only look up.
// The reference stays valid until the table's index is replaced.
const TXlateKeyIndex& KeyIndexOf(TXlateTable& table) {
    const StringList& lines = table.Lines;
    // Only a changed number of lines causes a rebuild. Code that alters a line in place must also
    // clear KeyIndex, or look-ups go on using the old keys.
    if (!table.KeyIndex || table.KeyIndex->LineCount != lines.Count()) {
        auto index = std::make_shared<TXlateKeyIndex>();
        index->LineCount = lines.Count();
        for (int i = 0; i < lines.Count(); ++i) {
            const std::size_t eq = lines[i].find('=');
            if (eq == npos) continue;
            // The key is taken with its blanks, whereas the value looked up has been trimmed.
            // Walking the table in order keeps each list ascending, and TranslateByTable relies on
            // that when it takes the front entry as the first line.
            const std::string key = lines[i].substr(0, eq);
            index->Exact[key].push_back(i);
            index->Folded[UpperCase(key)].push_back(i);
        }
        table.KeyIndex = std::move(index);
    }
    return *table.KeyIndex;
}

}  // namespace tacrules_detail

// Built once, on the first call, and shared from then on. ImportRecord picks one entry of such a
// table through its Interpreters pointer.
const TRecordInterpreters& ImportRecordInterpreters() {
    static const TRecordInterpreters table{
        .Account = [](TparseList& List) { List.ImportAccountRecord(); },
        .Transaction = [](TparseList& List) { List.ImportTransactionRecord(); },
        .Recon = [](TparseList& List) { List.ImportReconRecord(); },
        .Security = [](TparseList& List) { List.ImportSecurityRecord(); },
        .Price = [](TparseList& List) { List.ImportPriceRecord(); },
        .RealizedGain = [](TparseList& List) { List.ImportRealizedGainRecord(); },
        .OpenLot = [](TparseList& List) { List.ImportOpenLotRecord(); },
    };
    return table;
}

// ---------------------------------------------------------------------------------------------
// Translation

void TparseList::TranslateAndCombinemultiSourceFields(const std::string& LastLineRead, const std::string& FundId) {
    // The order changes the result. If "B" and "UY" are the parts of one field joined by "+",
    // combining first lets the table look up "BUY", while translating first looks up each part by
    // itself.
    if (pBdi->TRANSLATEB4COMBINE) {
        TranslateParseSpecs(LastLineRead);
        CombineMultiSourceFields(FundId);
    } else {
        CombineMultiSourceFields(FundId);
        TranslateParseSpecs(LastLineRead);
    }
}

void TparseList::TranslateParseSpecs(const std::string& LastLineRead) {
    using namespace tacrules_detail;
    // Kept for the rules below: the TN= and TAG= conditions search this line, and ExtractedSymbol
    // cuts a symbol out of it.
    LastLineReadStr = LastLineRead;
    for (int i = 0; i < Count(); ++i) {
        TParseSpec& spec = Spec(i);
        if (spec.Decimal == kSpecUpper) spec.StrValue = UpperCase(spec.StrValue);
        else if (spec.Decimal == kSpecNameCase) spec.StrValue = NameCased(spec.StrValue, pBdi->AcronymsList);
        else if (spec.Decimal == kSpecLetters) spec.StrValue = LettersOnly(spec.StrValue);
        if (spec.Decimal > kSpecText || spec.XlateTbls.IsEmpty()) continue;
        // The tables work as a chain, because each call starts from the StrValue the previous one
        // left. With "1=A" in the first table and "A=X" in the second, "1" ends as "X". A table
        // without a match passes the trimmed value on.
        for (int t = 0; t < spec.XlateTbls.Count(); ++t) {
            if (!TranslateByTable(spec, t) || spec.PackedDec) continue;
            // The number is taken again only from a result that begins like one. A value
            // translated into a word leaves NumValue as it was read.
            const char c = spec.StrValue.empty() ? '\0' : spec.StrValue[0];
            if (c == '+' || c == '-' || c == '.' || IsDigitChar(c)) {
                int pos = 1, error = 0;
                spec.NumValue = ParseNumberAt(spec.StrValue, pos, error);
            }
        }
    }
}

// Returns true only when a line matched and left a value that is not blank. RawStrValue receives
// the trimmed input, so after a chain of tables it holds the input of the last one and not the
// value first read.
bool TparseList::TranslateByTable(TParseSpec& Spec, int TableIndex) {
    using namespace tacrules_detail;
    Spec.RawStrValue = Trim(Spec.StrValue);
    Spec.StrValue = Spec.RawStrValue;
    bool translated = false;
    auto* table = dynamic_cast<TXlateTable*>(Spec.XlateTbls.Objects(TableIndex));
    // The cast gives null when the attached object is not a translation table. The check for an
    // empty table must come before lines[0] is read below.
    if (table == nullptr || table->Lines.IsEmpty()) return false;
    const StringList& lines = table->Lines;
    const std::string& raw = Spec.RawStrValue;

    if (ContainsText(lines[0], "MK")) {
        // A plain look-up table of blank-free lines.
        for (int i = 1; i < lines.Count(); ++i) {
            const std::string& line = lines[i];
            const std::size_t eq = line.find('=');
            if (eq == npos || !SameText(std::string_view(line).substr(0, eq), raw)) continue;
            Spec.StrValue = line.substr(eq + 1);
            translated = !Spec.StrValue.empty();
            break;
        }
        return translated && !Trim(Spec.StrValue).empty();
    }
    // This stands after the plain look-up on purpose: there a line such as "=X" can translate an
    // empty value, while the tables handled below leave it empty.
    if (raw.empty()) return false;

    const bool caseSensitive = pBdi->CASE_SENSITIVE;
    const bool isCode = IsTransactionCode(Spec);
    // Patterns are honoured for transaction codes and symbols only. Another field with
    // WildCardUsed set still walks the table from its first line, but compares its keys literally.
    const bool wildcards = Spec.WildCardUsed && (isCode || IsTransactionSymbol(Spec));
    const TXlateKeyIndex* index = nullptr;
    int start = 0;
    if (!Spec.WildCardUsed) {
        // The start line is found with the case as written, whatever CASE_SENSITIVE says.
        index = &KeyIndexOf(*table);
        const auto found = index->Exact.find(raw);
        if (found == index->Exact.end()) return false;
        start = found->second.front();
    }
    // With the "=" attached, a value cannot match a longer key that merely begins with it: "BUY="
    // does not fit "BUYX=". KeyEquals depends on this ending.
    TmpStrValue = raw + "=";
    if (!caseSensitive) TmpStrValue = UpperCase(TmpStrValue);

    // One matching line (eq: its first "="); true when the search stops there.
    const auto onMatch = [&](const std::string& line, std::size_t eq) {
        XlateStr = line;
        // The whole line is upper-cased when case does not count, result included, so "buy=Bought"
        // yields "BOUGHT". The conditions become upper case with it, which is why MatchTacRule
        // folds the record's values before comparing.
        TmpXlateStr = caseSensitive ? line : UpperCase(line);
        TestStrValue = TmpXlateStr.substr(eq + 1);
        if (const std::size_t remark = TestStrValue.find("//"); remark != npos) TestStrValue.resize(remark);
        // The first matching line supplies the default value, the text before any "{", without its
        // condition being tested. Later lines can replace it for transaction codes only, and only
        // when their rule holds.
        if (!translated) {
            Spec.StrValue = Trim(TestStrValue.substr(0, TestStrValue.find('{')));
            translated = true;
        } else if (isCode && !Spec.StrValue.empty()) {
            const std::string saved = Trim(Spec.StrValue);
            if (MatchTacRule(TestStrValue, Spec.StrValue)) {
                const std::string_view pattern = std::string_view(line).substr(0, eq);
                // A rule reached through a pattern ends the search but keeps the value already
                // chosen. After "BUY=by", the line "B*=xx {Q>0}" with a quantity of 5 stops the
                // search and leaves "by" in a case-sensitive run.
                if (Spec.WildCardUsed && pattern.find_first_of("*?") != npos && !saved.empty()) Spec.StrValue = saved;
                return true;
            }
        }
        if (IsTransactionSymbol(Spec) && Contains(Spec.StrValue, "T#"))
            Spec.StrValue = ExtractedSymbol(Spec.StrValue, LastLineReadStr, raw);
        return false;
    };

    if (isCode && index != nullptr) {
        // Every later line of the key is an alternative: the table's other lines are passed over, so
        // only the key's own lines from the start line on are visited.
        const auto& keyed = caseSensitive ? index->Exact : index->Folded;
        const auto found = keyed.find(caseSensitive ? raw : UpperCase(raw));
        if (found != keyed.end())
            for (const int i : found->second)
                if (i >= start && onMatch(lines[i], raw.size())) break;
        return translated && !Trim(Spec.StrValue).empty();
    }
    for (int i = start; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        std::size_t eq = npos;
        bool match = false;
        if (wildcards) {
            eq = line.find('=');
            // Pattern and value both carry their "=", so the two must end together: "B*=" matches
            // "BUY=".
            match = eq != npos && WildcardMatch(std::string_view(line).substr(0, eq + 1), TmpStrValue, caseSensitive);
        } else if (KeyEquals(line, TmpStrValue, caseSensitive)) {
            eq = TmpStrValue.size() - 1;
            match = true;
        }
        if (match) {
            if (onMatch(line, eq)) break;
        } else if (translated && !isCode && line.find('=') != npos) {
            // A line without "=" is passed over; any other ends the search once translated, except
            // for a transaction code, whose later lines are alternatives.
            break;
        }
    }
    return translated && !Trim(Spec.StrValue).empty();
}

// ---------------------------------------------------------------------------------------------
// Rules of transaction codes

bool TparseList::IsNotNegatedKey(const std::string& Condition, std::string_view Key) const {
    // A key that does not occur counts as not negated, and only its first occurrence is looked at.
    const std::size_t p = Condition.find(Key);
    return p == std::string::npos || p == 0 || Condition[p - 1] != '!';
}

bool TparseList::MatchSecTypeCondition(const std::string& Condition) {
    using namespace tacrules_detail;
    const std::size_t p = Condition.find("SECTYPE=");
    // The condition is met when the rule does not name a security type or the definition has no
    // such field to compare.
    if (p == npos || SecTypeIndex < 0) return true;
    if (!IsNotNegatedKey(Condition, "SECTYPE=")) return false;
    std::string value = Trim(Spec(SecTypeIndex).StrValue);
    if (!pBdi->CASE_SENSITIVE) value = UpperCase(value);
    // The search starts behind the eight characters of "SECTYPE=", so text before the key cannot
    // satisfy the list.
    return ListHolds(Condition, value, p + 8);
}

// All conditions present in the rule must hold. On success Value is the rule's first word, on
// failure it is what the caller passed in, so TranslateByTable can try one line after another on
// the same value.
bool TparseList::MatchTacRule(const std::string& RuleText, std::string& Value) {
    using namespace tacrules_detail;
    const std::string saved = Value;
    // The new value ends at the first blank, so a blank has to stand between it and the "{": "by
    // {Q>0}" gives "by".
    Value = RuleText.substr(0, RuleText.find(' '));
    const std::size_t brace = RuleText.find('{');
    // A line without a condition is no alternative and leaves the value found earlier in place.
    if (brace == npos || Value.empty()) {
        Value = saved;
        return false;
    }
    ConditionalSpecs = RuleText.substr(brace, kConditionLen);
    const std::string& cond = ConditionalSpecs;
    const bool caseSensitive = pBdi->CASE_SENSITIVE;
    const auto folded = [caseSensitive](const std::string& s) { return caseSensitive ? s : UpperCase(s); };
    const auto fail = [&] {
        Value = saved;
        return false;
    };

    if (const std::size_t p = cond.find("DEST="); p != npos) {
        // A rule that names a destination fails when the definition has no destination field. The
        // SRC= test below differs: without a source field it is skipped.
        if (!IsNotNegatedKey(cond, "DEST=") || DestIndex < 0) return fail();
        DestStr = folded(Trim(Spec(DestIndex).StrValue));
        if (!ListHolds(cond, DestStr, p + 5)) return fail();
        // This happens before the SYMB= test, which therefore compares the symbol just copied from
        // the destination.
        if (Contains(cond, "DEST>SYMB") && SymIndex >= 0) Spec(SymIndex).StrValue = UpperCase(DestStr);
    }
    if (const std::size_t p = cond.find("SYMB="); p != npos) {
        if (!IsNotNegatedKey(cond, "SYMB=")) return fail();
        const std::string symbol = SymIndex >= 0 ? folded(Spec(SymIndex).StrValue.substr(0, 17)) : std::string();
        // One symbol stands directly before the brace, as in "{SYMB=ABC}". Several need a bar on
        // both sides of each, as in "{SYMB=|ABC|XYZ|}". An empty symbol is asked for with SYMB="".
        const bool holds = (!symbol.empty() && StartsAt(cond, p + 5, symbol + "}")) ||
                           (symbol.empty() && Contains(cond, "SYMB=\"\"")) || Contains(cond, "|" + symbol + "|", p + 5);
        if (!holds) return fail();
    }
    if (const std::size_t p = cond.find("SRC="); p != npos && SrcIndex >= 0) {
        if (!IsNotNegatedKey(cond, "SRC=")) return fail();
        SourceStr = folded(Trim(Spec(SrcIndex).StrValue));
        if (!ListHolds(cond, SourceStr, p + 4)) return fail();
    }
    if (!MatchSecTypeCondition(cond)) return fail();
    const auto signHolds = [&](std::string_view key, int index) {
        const std::size_t p = cond.find(key);
        if (p == npos || index < 0) return true;
        if (!IsNotNegatedKey(cond, key)) return false;
        // The sign is written in parentheses and compared on at most four characters: "-" is
        // looked for as "(-)" and "CR" as "(CR)". Both keys are six characters long, hence p + 6.
        return StartsAt(cond, p + 6, ("(" + Spec(index).StrValue + ")").substr(0, 4));
    };
    if (!signHolds("QSIGN=", QsignIndex) || !signHolds("ASIGN=", AsignIndex)) return fail();

    const std::string_view tagKey = Contains(cond, "TN=") ? "TN=" : "TAG=";
    if (const std::size_t p = cond.find(tagKey); p != npos) {
        if (!IsNotNegatedKey(cond, tagKey)) return fail();
        TagNote = UpToBrace(cond, p + tagKey.size());
        const std::string& last = LastLineReadStr;
        // The text counts only when the last line read carries the trailer tag at its place. The
        // same words in an ordinary line do not satisfy the rule.
        if (last.empty() || !MatchTextAtPosition(pBdi->TRAILER_TAG, last, pBdi->GetDelimiter()) ||
            !ContainsFolded(last, TagNote, caseSensitive))
            return fail();
    }
    if (MemoIndex >= 0) {
        std::string_view memoKey = "MMO=";
        std::size_t p = cond.find(memoKey);
        // The keys are tried in this order and the first one present is used. DESC and DSCR are
        // searched without "=", so further letters may follow them; the text wanted begins after
        // the next "=".
        for (const std::string_view other : {"DESC", "DSCR"}) {
            if (p != npos) break;
            memoKey = other;
            p = cond.find(memoKey);
        }
        if (p != npos) {
            if (!IsNotNegatedKey(cond, memoKey)) return fail();
            const std::size_t eq = cond.find('=', p);
            MemoNote = eq == npos ? std::string() : UpToBrace(cond, eq + 1);
            if (!ContainsFolded(Spec(MemoIndex).StrValue, MemoNote, caseSensitive)) return fail();
        }
    }
    // Each comparison found in the condition must hold, and those absent are ignored. For -5,
    // "Q<0" and "Q<>0" hold while "Q>0" and "Q=0" fail.
    const auto numberHolds = [&cond](char letter, double n) {
        const std::string k(1, letter);
        return (!Contains(cond, k + "<0") || n < 0) && (!Contains(cond, k + ">0") || n > 0) &&
               (!Contains(cond, k + "<>0") || n != 0) && (!Contains(cond, k + "=0") || n == 0);
    };
    if (Qindex >= 0 && !numberHolds('Q', Spec(Qindex).NumValue)) return fail();
    if (Aindex >= 0) {
        double amount = Spec(Aindex).NumValue;
        // The sign is turned for this test only; the amount stored in the spec stays as read.
        if (pBdi->REVERSE_AMOUNTS && amount != 0) amount = -amount;
        if (!numberHolds('A', amount)) return fail();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// IF conditions

std::string TparseList::GetDelimitedLineField(int LineIndex, int FieldNo) const {
    const TImpStrList& lines = pBdi->ImportLines;
    if (LineIndex < 0 || LineIndex >= lines.Count()) return {};
    const auto* fields = dynamic_cast<const TImpLineFields*>(lines.Objects(LineIndex));
    if (fields == nullptr) return {};
    // Fields count from 1. Zero or less asks for the whole line, and a number beyond the last
    // field gives an empty text.
    if (FieldNo <= 0) return fields->Fields.Text();
    return FieldNo <= fields->Fields.Count() ? fields->Fields[FieldNo - 1] : std::string();
}

bool TparseList::SatisfiesIFConditions(TParseSpec& ParseSpec, int ImpLineNumber, const std::string& FundID) {
    using namespace tacrules_detail;
    // CombineMultiSourceFields may have put another spec's MiscSpecs here for the previous record,
    // so the original text is restored before it is read.
    ParseSpec.MiscSpecs = ParseSpec.OrigMiscSpec;
    if (ParseSpec.MiscSpecs.find("IF=") == npos) return true;  // most specs: every record, every spec
    std::string work = ParseSpec.MiscSpecs.substr(0, kIfTextLen);
    // The selector stands before the conditions: a "#" inside an IF value selects no line.
    const int ifAt = PosText("IF=", ParseSpec.MiscSpecs);
    const int lineRef = GetSpecLineNumber(
        std::string_view(ParseSpec.MiscSpecs).substr(0, ifAt > 0 ? static_cast<std::size_t>(ifAt) : npos));
    const TImpStrList& lines = pBdi->ImportLines;
    bool result = true;
    // The conditions are joined by "and": the first one that fails ends the loop.
    while (result) {
        const std::size_t k = work.find("IF=");
        if (k == npos) break;
        const std::string valueText = work.substr(k + 3, kIfValueLen) + " ";
        int position = 0;
        char separator = ' ';
        if (const std::size_t at = valueText.find('@'); at != npos) {
            // ParseIntAt counts characters from 1. With "@" at index 3, the first digit is the
            // fifth character, which is at + 2.
            int pos = static_cast<int>(at) + 2, error = 0;
            position = ParseIntAt(valueText, pos, error);
            const std::size_t stop = static_cast<std::size_t>(pos) - 2;
            separator = stop < valueText.size() ? valueText[stop] : ' ';
        }
        const std::string value = UnquoteText(Trim(valueText));

        bool holds = false;
        // A condition naming the current fund holds at once, without reading a line.
        if (!FundID.empty() && value == FundID) {
            holds = true;
        } else {
            // The line the condition reads, and in a delimited file its field at the position.
            std::string line, field;
            const auto recordLine = [&](int n) {
                // A line number outside the record leaves the text empty, and the condition then
                // fails unless it is negated.
                if (n < 0 || n >= lines.Count()) return;
                line = lines[n];
                if (IsDelimited) field = GetDelimitedLineField(n, position);
            };
            if (lineRef == kLineFirstIfTrue) {
                if (ImpLineNumber > 0 && lines.Count() > 0) recordLine(ImpLineNumber);
            } else if (lineRef == kLineTrailer || lineRef == kLineIfHeader || lineRef == kLineGroupHeader) {
                // Lines held as one text: split here.
                const StringList& header = lineRef == kLineIfHeader ? pBdi->IfHeader : pBdi->GroupHeader;
                line = lineRef == kLineTrailer ? pBdi->ReadLine : HeaderLine(header);
                if (IsDelimited) field = position > 0 ? FieldOfLine(line, position, pBdi->GetDelimiter()) : line;
            } else {
                recordLine(lineRef);
            }
            if (!line.empty()) {
                // The width compared in a fixed-column line is that of the first alternative, so
                // the alternatives should be equally long. The value "BUY|SEL" at position 10
                // compares three characters from index 9.
                const std::size_t compareLen = value.find('|') == npos ? value.size() : value.find('|');
                std::string compared;
                if (IsDelimited) {
                    compared = UnquoteText(field);
                } else {
                    const std::size_t from = position > 0 ? static_cast<std::size_t>(position) - 1 : 0;
                    if (from < line.size()) compared = line.substr(from, compareLen);
                }
                if (value.empty() && position > 0) {
                    holds = compared.empty();
                } else {
                    // Without a position the value may stand anywhere in the line. These
                    // comparisons respect case regardless of CASE_SENSITIVE.
                    if (!compared.empty() && compareLen > 0)
                        holds = (position == 0 && Contains(line, value)) || WildcardMatch(value, compared, true) ||
                                IsAlternative(value, compared);
                    if (!holds) holds = IsDelimited && separator == '~' && Contains(compared, value);
                }
            }
        }
        // The negation comes after the line has been looked for, so a negated condition holds when
        // there is no line to read.
        if (k > 0 && work[k - 1] == '!') holds = !holds;
        result = holds;
        // Each round removes at least the "IF=" just handled, so the text shrinks and the loop
        // ends.
        work.erase(0, std::min(work.size(), k + 6));
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Combination of the specs of one field

void TparseList::CombineMultiSourceFields(const std::string& FundId) {
    using namespace tacrules_detail;
    int i = 0;
    // Specs of one field must stand next to each other. Each run is gathered into its first spec,
    // and the others keep their own values.
    while (i < Count()) {
        TParseSpec& target = Spec(i);
        const bool targetIsV = target.RecLineNumber == kLineFirstIfTrue;
        // A first spec whose condition fails is emptied, so that a later spec of the run can fill
        // it. DateValue is not cleared, which is why the date fallback below asks for the
        // condition again.
        if (!SatisfiesIFConditions(target, target.RecLineNumber, FundId) && !targetIsV) {
            target.NumValue = 0;
            target.StrValue.clear();
            target.MiscSpecs = target.OrigMiscSpec;
        }
        int j = i + 1;
        for (; j < Count() && Spec(j).FldId == target.FldId; ++j) {
            TParseSpec& second = Spec(j);
            // The condition of a later spec is tested with the line number of the first one, so
            // the whole run is judged on the same line.
            const bool takesPart = SatisfiesIFConditions(second, target.RecLineNumber, FundId) ||
                                   (targetIsV && second.RecLineNumber == kLineFirstIfTrue);
            if (!takesPart) continue;
            const bool numeric = target.Decimal >= 0;
            switch (second.DupOperator) {
                case '+':
                case '-': {
                    std::string separator;
                    if (const std::size_t p = second.MiscSpecs.find("SEP="); p != npos)
                        separator = UnquoteText(second.MiscSpecs.substr(p + 4, 40));
                    // The texts are joined for both signs and for numeric fields as well: "12" and
                    // "34" without a separator give "1234".
                    target.StrValue = Trim(target.StrValue) + separator + Trim(second.StrValue);
                    double n = second.NumValue;
                    // The second number takes the sign of the first, so "+" enlarges the amount
                    // and "-" reduces it. With -100 and 5 the results are -105 and -95. A target
                    // that uses the first-true selector adds the number with its own sign.
                    if (!targetIsV) n = target.NumValue < 0 ? -std::fabs(n) : std::fabs(n);
                    if (numeric) target.NumValue += second.DupOperator == '+' ? n : -n;
                    break;
                }
                case '/':
                    // A zero divisor or factor is treated as no value and leaves the target
                    // unchanged.
                    if (second.NumValue != 0) target.NumValue /= second.NumValue;
                    break;
                case '*':
                    if (second.NumValue != 0) target.NumValue *= second.NumValue;
                    break;
                case '|':
                    if (target.Decimal == kSpecDate || target.Decimal == kSpecJulian) {
                        // The second date is taken when the first is missing, out of range or
                        // fails its condition. Zero is passed as the line, so a first-true target
                        // has no line to read here.
                        if (target.DateValue <= 0 || target.DateValue > kLastSerialDay ||
                            !SatisfiesIFConditions(target, 0, FundId)) {
                            target.DateValue = second.DateValue;
                            target.StrValue = second.StrValue;
                        }
                    } else if (numeric) {
                        // Zero counts as not supplied, so a genuine zero is also replaced by the
                        // second value.
                        if (target.NumValue == 0) target.NumValue = second.NumValue;
                    } else if (Trim(target.StrValue).empty()) {
                        target.StrValue = second.StrValue;
                    }
                    break;
                case '\0':
                    // Without an operator, a spec that has no condition only fills an empty
                    // target. One that has a condition replaces the target even if it already
                    // holds a value, so the last such spec of the run wins.
                    if (!Contains(second.MiscSpecs, "IF=")) {
                        if (numeric && target.NumValue == 0) {
                            target.NumValue = second.NumValue;
                            // The source's MiscSpecs travel with its value. They last until
                            // SatisfiesIFConditions is next called on the target.
                            target.MiscSpecs = second.MiscSpecs;
                        } else if (Trim(target.StrValue).empty()) {
                            target.StrValue = second.StrValue;
                            target.MiscSpecs = second.MiscSpecs;
                        }
                    } else {
                        target.StrValue = second.StrValue;
                        target.NumValue = second.NumValue;
                        if (target.Decimal == kSpecDate) target.DateValue = second.DateValue;
                    }
                    break;
                default:
                    break;
            }
        }
        i = j;
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void TparseList::ImportRecord(std::uint8_t CurRecType, const std::string& Sourcefile) {
    // Both kinds of slash are accepted, so only the bare file name is kept whichever path style is
    // used.
    const std::size_t slash = Sourcefile.find_last_of("/\\");
    SourceFilename = slash == std::string::npos ? Sourcefile : Sourcefile.substr(slash + 1);
    UpCaseFldsSet = TheGlobalBL().QVBL_GetUpperCaseFieldSet(CurRecType);

    // This stays null for a record type not listed below, or when no table is set. Nothing is
    // interpreted then, but the specs are still cleared.
    TRecordInterpreter interpreter = nullptr;
    if (Interpreters != nullptr) {
        switch (CurRecType) {
            case 1:
            case 3: interpreter = Interpreters->Account; break;
            case 4: interpreter = Interpreters->Transaction; break;
            case 5: interpreter = Interpreters->Recon; break;
            case 19:
            case 20: interpreter = Interpreters->Security; break;
            case 23:
            case 24:
            case 25: interpreter = Interpreters->Price; break;
            case 27: interpreter = Interpreters->RealizedGain; break;
            case 28: interpreter = Interpreters->OpenLot; break;
            default: break;
        }
    }
    const auto resetSpecs = [this, CurRecType] {
        for (int i = 0; i < Count(); ++i) {
            Spec(i).Reset();
            // Set after the reset because IsTransactionCode and IsTransactionSymbol rely on it
            // when the next record is translated.
            Spec(i).ParseRecType = CurRecType;
        }
    };
    try {
        if (interpreter != nullptr) interpreter(*this);
    } catch (...) {
        // The reader logs the failure and goes on with the next record: no value of this one may
        // reach it.
        resetSpecs();
        throw;
    }
    // The values are dropped after success as well, so a field missing from the next record cannot
    // inherit this one's.
    resetSpecs();
}

}  // namespace qv
