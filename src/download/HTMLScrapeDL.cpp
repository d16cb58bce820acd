// The scraping-script loader: statement reader, parameter checks, validation and the run.
#include "download/HTMLScrapeDL.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "download/DSrvClBk.h"
#include "download/HTMLScrapeDL_values.h"
#include "foundation/QVTypes.h"
#include "foundation/fs_Fins.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/SecretMask.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "service/ServiceSettings.h"

namespace qv {

namespace htmlscrape_detail {

// A longer statement is cut before it is parsed. A parameter beyond the cut is lost, and a quoted
// text that straddles it loses its closing quote, which CheckParam can then report as error 14.
constexpr std::size_t kMaxStatementChars = 255;
constexpr std::size_t kMaxExpressionChars = 128;
// Records are handed over in blocks: TPostDataToDBOperator posts what is held once FDLspecPtr, the
// number of planned symbols taken so far, is a multiple of this or has reached the end of the
// list.
constexpr int kPostEvery = 100;
// Highest record type that is posted. Types count from 1, so an array indexed by type needs one
// slot more than this and leaves slot 0 unused.
constexpr std::uint8_t kLastPostedType = 26;

// Plain ASCII ranges keep the answer independent of the locale; a hyphen, a blank or an accented
// letter makes a name invalid.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), IsNameChar);
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Length of the value at the start of v: a quoted value runs to its closing quote followed by a
// blank (doubled quotes do not close it), any other to the first blank.
std::size_t ValueLength(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    if (i < v.size() && IsQuote(v[i])) {
        const char q = v[i];
        // In "a b" x the quote at index 4 is followed by a blank, so the length is 5. In "a""b" x
        // the pair at 2 and 3 is skipped and the quote at 5 closes the value, giving 6. A single
        // quote mark followed by other text stays part of the value.
        for (std::size_t j = i + 1; j < v.size(); ++j) {
            if (v[j] != q) continue;
            if (j + 1 < v.size() && v[j + 1] == q) {
                ++j;
                continue;
            }
            if (j + 1 == v.size() || v[j + 1] == ' ') return j + 1;
        }
        // Without a closing quote the value takes the rest of the statement. CheckParam refuses
        // such a text afterwards, so the mistake is reported there and not here.
        return v.size();
    }
    const std::size_t blank = v.find(' ', i);
    return blank == std::string_view::npos ? v.size() : blank;
}

// name=value with a name of letters, digits and underscores; the name's position of "=".
std::size_t NamedEquals(std::string_view token) {
    const std::size_t eq = token.find('=');
    // Blanks around the name are allowed, so max = 5 is read as max. For "a=b" given by position,
    // the text before the sign starts with a quote and is no name, which keeps the token a bare
    // value.
    if (eq == std::string_view::npos || !IsName(Trim(token.substr(0, eq)))) return std::string_view::npos;
    return eq;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A type without a script section yields an empty view, which ProcessScript takes as nothing to
// run. The views point at literals, so callers may keep them.
std::string_view SectionOf(DownloadDataType type) {
    switch (type) {
        case DownloadDataType::dl_Current: return "Current";
        case DownloadDataType::dl_Historic: return "Historic";
        case DownloadDataType::dl_Distributions: return "Distributions";
        case DownloadDataType::dl_Fundamentals: return "Fundamentals";
        case DownloadDataType::dl_RelevantInfo: return "Relevant";
        default: return {};
    }
}

// Result code for a section that fails its checks. The listed types have distinct codes, so
// whoever receives one can tell which section was refused.
std::uint8_t InvalidCodeOf(DownloadDataType type) {
    switch (type) {
        case DownloadDataType::dl_RelevantInfo: return 14;
        case DownloadDataType::dl_Current: return 10;
        case DownloadDataType::dl_Historic: return 11;
        case DownloadDataType::dl_Distributions: return 12;
        default: return 0;
    }
}

bool IsDateType(TFieldType t) {
    return t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTimeStamp;
}

// Zero or a negative setting falls back to the default, so the limits of a run cannot be switched
// off through the configuration.
std::int64_t PositiveSetting(const char* name, std::int64_t def) {
    const std::int64_t v = ReadSrvConfigInteger(name, def);
    return v > 0 ? v : def;
}

// ---- the statements ----

using Kind = TOperator::TParamKind;

class TGotoOperator : public TOperator {
public:
    using TOperator::TOperator;
    // The order matters here and in the statements below. The base call parses s and clears the
    // error, so it comes first. CheckCount must precede CheckParam, because CheckParam appends a
    // missing optional parameter with its default and would change the count.
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 1, "\"label\" parameter required", error, msg) &&
               CheckParam({"label", true, "", Kind::Label, 1}, error, msg);
    }
    int Execute(TOperatorList& ops, int& currentOp) override {
        // The target * has no index, so currentOp becomes -1 and RunOperators leaves its loop: a
        // goto to * ends the script.
        GoTo(ops, "label", currentOp);
        return 0;
    }
};

class TMessageOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 1, "\"text\" parameter required", error, msg) &&
               CheckParam({"text", true, "", Kind::String, 1}, error, msg);
    }
    int Execute(TOperatorList&, int& currentOp) override {
        // The text is shown nowhere; expanding it keeps the statement's cost what a script expects.
        pvalue = dataRetrieval->Expand(GetParamValue("text"), false);
        dataRetrieval->ReadStop();
        ++currentOp;
        return 0;
    }
};

class TLimitOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 1, "\"days\" parameter required", error, msg) &&
               CheckParam({"days", true, "", Kind::Integer, 0, 1, 100000}, error, msg);
    }
    bool ValidForScript(DownloadDataType t) const override {
        return t == DownloadDataType::dl_Historic || t == DownloadDataType::dl_Distributions ||
               t == DownloadDataType::dl_Fundamentals || t == DownloadDataType::dl_RelevantInfo;
    }
    int Execute(TOperatorList&, int& currentOp) override {
        // Validation keeps days within 1 to 100000. A value that still cannot be read becomes 0
        // and leaves the previous limit in force, which is 50 at the start of a run.
        const int days = StrToIntDef(GetParamValue("days"), 0);
        if (days > 0) {
            dataRetrieval->LimitDays = days;
            dataRetrieval->LimitingDone = false;
        }
        ++currentOp;
        return 0;
    }
};

class TGetSymbolsOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 1, "\"end\" parameter required", error, msg) &&
               CheckParam({"end", true, "", Kind::Label, 1}, error, msg);
    }
    // Takes the next batch of planned symbols. With 5 planned symbols and MaxMultiple 2,
    // successive calls take 2, 2 and 1; the fourth finds none and jumps to the end label, which is
    // how a script's outer loop finishes.
    int Execute(TOperatorList& ops, int& currentOp) override {
        THTMLScraperDL& d = *dataRetrieval;
        d.Symbols.clear();
        while (static_cast<int>(d.Symbols.size()) < d.MaxMultiple &&
               d.FDLspecPtr < static_cast<int>(d.RunSpecs.size())) {
            const TDLspecRec& spec = *d.RunSpecs[static_cast<std::size_t>(d.FDLspecPtr++)];
            d.Symbols.push_back(std::make_unique<TDataRequestItem>(spec, spec.StartDate, spec.EndDate));
        }
        // Stands before the first symbol, because processsymbol steps forward before it reads.
        // Clearing symbolsJoined makes the next request join this batch's symbols instead of
        // reusing the text of the previous one.
        d.CurrentSymbol = -1;
        d.symbolsStr.clear();
        d.symbolsJoined = false;
        if (d.Symbols.empty())
            GoTo(ops, "end", currentOp);
        else
            ++currentOp;
        return 0;
    }
};

class TProcessSymbolOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 1, "\"end\" parameter required", error, msg) &&
               CheckParam({"end", true, "", Kind::Label, 1}, error, msg);
    }
    // Head of a script's inner loop: the script jumps back here for the next symbol of the batch,
    // and the statement leaves through the end label once the batch is used up.
    int Execute(TOperatorList& ops, int& currentOp) override {
        THTMLScraperDL& d = *dataRetrieval;
        // The reset happens once per symbol and before the step, so that a value extracted for one
        // symbol is not posted under the next.
        d.Variables->ResetVariables();
        ++d.CurrentSymbol;
        if (d.CurrentSymbol < static_cast<int>(d.Symbols.size())) {
            d.ReadStop();
            ++currentOp;
        } else {
            // CurrentSymbol now equals the batch size, which the other statements treat as no
            // current symbol: a comparison sees an empty text and posting does nothing.
            GoTo(ops, "end", currentOp);
        }
        return 0;
    }
};

class TMultipleOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(2, 2, "\"max\" and \"separator\" parameters required", error, msg) &&
               CheckParam({"max", false, "1", Kind::Integer, 1, 1, 100}, error, msg) &&
               CheckParam({"separator", false, ",", Kind::String, 2}, error, msg);
    }
    // MaxMultiple stays 1 without this statement, so larger batches are confined to current
    // downloads. That fits EscapeValues, which gives a joined request the dates of its first
    // symbol alone.
    bool ValidForScript(DownloadDataType t) const override { return t == DownloadDataType::dl_Current; }
    int Execute(TOperatorList&, int& currentOp) override {
        // Validation bounds it to 1..100; a run of an unchecked script stays inside them too.
        dataRetrieval->MaxMultiple = std::clamp(StrToIntDef(GetParamValue("max"), 1), 1, 100);
        dataRetrieval->SepMultiple = GetParamValue("separator");
        ++currentOp;
        return 0;
    }
};

class TGetURLOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 3, "\"url\" parameter required (\"type\" and \"data\" parameters optional)", error,
                          msg) &&
               CheckParam({"url", true, "", Kind::String, 1}, error, msg) &&
               CheckParam({"type", false, "GET", Kind::Choice, 0, INT32_MIN, INT32_MAX, "\"GET\",\"POST\""}, error,
                          msg) &&
               CheckParam({"data", false, "", Kind::String, 0}, error, msg);
    }
    int Execute(TOperatorList&, int& currentOp) override {
        THTMLScraperDL& d = *dataRetrieval;
        // Moving on before the request means a failed page does not end the run. The script
        // continues with an empty Body, where find and extract take their notfound branch.
        ++currentOp;
        const std::string address = GetParamValue("url");
        const std::string url = d.Expand(address, true);
        d.ReadStop();
        std::string page;
        std::uint8_t result = 1;
        // The statement's own address is the template: symbol text never picks the host.
        if (SameText(GetParamValue("type"), "GET")) {
            result = callback->GetURLbody(url, "", page, "", address);
        } else {
            // An exception while posting counts as a page that was not received, like a non-zero
            // result. Without the catch it would reach RunOperators and stop the script for the
            // remaining symbols too.
            try {
                result = callback->PostURL(url, d.Expand(GetParamValue("data"), true), page, address);
            } catch (const std::exception& e) {
                d.Note(std::string("Posting to the script's address failed: ") + e.what());
                result = 1;
            }
        }
        if (result != 0) {
            // A stale page would hand its values to the next symbol.
            page.clear();
            std::string symbols;
            for (const auto& item : d.Symbols) symbols += (symbols.empty() ? "" : ",") + item->item.DLSymbol;
            d.Note("No page for " + (symbols.empty() ? std::string("the script") : symbols) +
                   ": the symbols get no values from this request.");
        }
        d.Body = std::move(page);
        // Searches start at the top of the new page; a position kept from the previous page would
        // skip its beginning.
        d.TextPtr = 0;
        // Nothing stops here. RunOperators looks at LimitMessage after each statement and ends the
        // run when it is set.
        if (static_cast<std::int64_t>(d.Body.size()) > d.MaxValueBytes)
            d.LimitMessage = "a page is larger than SrvConfig\\DLMaxBodyBytes";
        return result;
    }
};

class TExtractOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(3, 4, "\"variable\", \"from\" and \"to\" parameters required (\"notfound\" parameters optional)",
                          error, msg) &&
               CheckParam({"variable", false, "none", Kind::Variable, 1}, error, msg) &&
               CheckParam({"to", true, "", Kind::String, 0}, error, msg) &&
               CheckParam({"from", false, "", Kind::String, 0}, error, msg);
    }
    // Cuts the text between two markers. With "Last: 12.5; Open: 12.1;" at the current position,
    // from "Last: " and to ";", start is 6 and end is 10; the variable gets 12.5 and the position
    // moves by 10 + 1 = 11, just past the marker.
    int Execute(TOperatorList& ops, int& currentOp) override {
        THTMLScraperDL& d = *dataRetrieval;
        const std::string from = d.Expand(GetParamValue("from"), false);
        const std::string to = d.Expand(GetParamValue("to"), false);
        // The position is clamped because substr throws when it starts beyond the end. The view
        // points into Body, so Body must not change before AssignVariable has taken the value.
        const std::string_view page = std::string_view(d.Body).substr(std::min<std::size_t>(d.TextPtr, d.Body.size()));
        std::size_t start = 0;
        if (!from.empty()) {
            const std::size_t at = page.find(from);
            if (at == std::string_view::npos) {
                BranchTo(ops, "notfound", currentOp);
                return 0;
            }
            start = at + from.size();
        }
        // An empty to marker counts as not found, not as the end of the page. Neither notfound
        // path moves TextPtr, so a following statement can search the same stretch again.
        const std::size_t end = to.empty() ? std::string_view::npos : page.find(to, start);
        if (end == std::string_view::npos) {
            BranchTo(ops, "notfound", currentOp);
            return 0;
        }
        const int result = d.AssignVariable(GetParamValue("variable"), page.substr(start, end - start), false);
        d.TextPtr += static_cast<std::int32_t>(end + to.size());
        ++currentOp;
        return result;
    }
};

class TSetOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        if (!CheckCount(1, 2, "\"variable\" parameter required", error, msg) ||
            !CheckParam({"variable", false, "none", Kind::Variable, 1}, error, msg))
            return false;
        // ParseParameters stops at the := sign, so the expression is picked up here. For total :=
        // 5 the parser yields the nameless value total, and 5 is filed under the name :=, where
        // Execute looks it up. The count was checked earlier, before this extra entry existed.
        const std::size_t assign = s.find(":=");
        const std::string expr =
            assign == std::string_view::npos ? std::string() : Trim(Utf8Truncate(s.substr(assign + 2), kMaxExpressionChars));
        parameters.emplace_back(":=");
        values.push_back(expr);
        return CheckParam({":=", false, "", Kind::String, 0}, error, msg);
    }
    int Execute(TOperatorList&, int& currentOp) override {
        ++currentOp;
        // The last argument marks the text as an expression, whereas extract hands over its page
        // text with false.
        return dataRetrieval->AssignVariable(GetParamValue("variable"), GetParamValue(":="), true);
    }
};

class TFindOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 3, "\"string\" and \"notfound\" parameters required", error, msg) &&
               CheckParam({"string", true, "", Kind::String, 1}, error, msg) &&
               CheckParam({"notfound", true, "", Kind::Label, 0}, error, msg);
    }
    int Execute(TOperatorList& ops, int& currentOp) override {
        THTMLScraperDL& d = *dataRetrieval;
        const std::string what = d.Expand(GetParamValue("string"), false);
        const std::string before = d.Expand(GetParamValue("before"), false);
        const std::string_view page = std::string_view(d.Body).substr(std::min<std::size_t>(d.TextPtr, d.Body.size()));
        // An empty text (an escape with nothing to give) is never found.
        const std::size_t at = what.empty() ? std::string_view::npos : page.find(what);
        // An optional "before" text bounds the search: if the wanted text is at 40 and "before" at
        // 25, the result is not found. A "before" text that is absent gives npos, which is not
        // below the match, and so sets no bound.
        if (at == std::string_view::npos || (!before.empty() && page.find(before) < at)) {
            BranchTo(ops, "notfound", currentOp);
            return 0;
        }
        d.TextPtr += static_cast<std::int32_t>(at + what.size());
        ++currentOp;
        return 0;
    }
};

class TBackupOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(1, 2, "\"string\" and \"notfound\" parameters required", error, msg) &&
               CheckParam({"string", true, "", Kind::String, 1}, error, msg) &&
               CheckParam({"notfound", true, "", Kind::Label, 0}, error, msg);
    }
    // Searches backwards in the part of the page already passed and leaves the position behind the
    // match, as find does. In "a;b;c" at position 4, backing up to "a;" gives 2, while backing up
    // to ";" finds the one at 3 and stays at 4.
    int Execute(TOperatorList& ops, int& currentOp) override {
        THTMLScraperDL& d = *dataRetrieval;
        const std::string what = d.Expand(GetParamValue("string"), false);
        const std::string_view done = std::string_view(d.Body).substr(0, std::min<std::size_t>(d.TextPtr, d.Body.size()));
        const std::size_t at = done.rfind(what);
        if (at == std::string_view::npos) {
            BranchTo(ops, "notfound", currentOp);
            return 0;
        }
        d.TextPtr = static_cast<std::int32_t>(at + what.size());
        ++currentOp;
        return 0;
    }
};

class TIfTypeOrSymbOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        // One class serves two keywords: id 12 compares the security type and id 13 the download
        // symbol. The id selects both the parameter name and the field, so the two choices must
        // agree with those in Execute.
        const char* name = opId == 12 ? "type" : "symb";
        return CheckCount(2, 2, "\"type\" or \"Symb\" and \"goto\" parameters required", error, msg) &&
               CheckParam({name, false, "", Kind::String, 1}, error, msg) &&
               CheckParam({"goto", false, "", Kind::Label, 2}, error, msg);
    }
    int Execute(TOperatorList& ops, int& currentOp) override {
        const THTMLScraperDL& d = *dataRetrieval;
        // Stays empty when no symbol is current, and the pattern is then matched against the empty
        // text. Both sides are lower-cased, so case makes no difference.
        std::string text;
        if (d.CurrentSymbol >= 0 && d.CurrentSymbol < static_cast<int>(d.Symbols.size())) {
            const TDLspecRec& spec = d.Symbols[static_cast<std::size_t>(d.CurrentSymbol)]->item;
            text = opId == 12 ? LowerCase(spec.Sectype.str()) : LowerCase(Trim(spec.DLSymbol));
        }
        const std::string pattern = LowerCase(Trim(GetParamValue(opId == 12 ? "type" : "symb")));
        if (WildcardMatch(pattern, text, false))
            BranchTo(ops, "goto", currentOp);
        else
            ++currentOp;
        return 0;
    }
};

class TPostDataToDBOperator : public TOperator {
public:
    using TOperator::TOperator;
    bool CheckParameters(std::string_view s, int& error, std::string& msg, const std::vector<std::string>* l) override {
        TOperator::CheckParameters(s, error, msg, l);
        return CheckCount(0, 0, "no parameters required", error, msg);
    }
    int Execute(TOperatorList& oplist, int& currentOp) override;
};

// Turns the current symbol's variables into one record per record type in use and collects the
// records in DataHolderAry. They are handed over a block at a time; what is still held when the
// run ends goes through PostHeldRecords.
int TPostDataToDBOperator::Execute(TOperatorList&, int& currentOp) {
    THTMLScraperDL& d = *dataRetrieval;
    if (d.CurrentSymbol < 0 || d.CurrentSymbol >= static_cast<int>(d.Symbols.size())) {
        ++currentOp;
        return 0;
    }
    // Marks the record types that some variable belongs to, so that BuildDataItemFromVariables is
    // not called for the others.
    bool wanted[kLastPostedType + 1] = {};
    for (int i = 0; i < d.Variables->Count(); ++i) {
        const std::uint8_t rt = (*d.Variables)[i].RecType;
        if (rt >= 1 && rt <= kLastPostedType) wanted[rt] = true;
    }
    const std::string symbol = d.Symbols[static_cast<std::size_t>(d.CurrentSymbol)]->item.Symbol;
    // FDLspecPtr counts symbols taken by getsymbols, not symbols posted. With batches of 20 it
    // reaches 100 at the fifth batch, and each symbol of that batch then finds the block complete
    // and posts what is held.
    const bool blockDone = d.FDLspecPtr % kPostEvery == 0 || d.FDLspecPtr >= static_cast<int>(d.RunSpecs.size());
    for (std::uint8_t rt = 1; rt <= kLastPostedType; ++rt) {
        if (d.ReadStop()) return 0;  // currentOp stays: the run ends on the stop request
        if (wanted[rt]) {
            if (auto item = d.BuildDataItemFromVariables(rt, symbol)) {
                if (!d.DataHolderAry[rt]) d.DataHolderAry[rt] = std::make_unique<TDataItemList>();
                d.DataHolderAry[rt]->push_back(std::move(item));
            }
        }
        auto& holder = d.DataHolderAry[rt];
        // The test is on the holder and not on wanted: records that earlier symbols left for a
        // type are posted even if this symbol added none.
        if (!holder || !blockDone) continue;
        if (d.ReadStop()) return 0;
        if (!holder->empty()) {
            d.Cancel = !d.PostDataItems(*holder, rt);
            // The callback does not take ownership, so the records are freed here. If they stayed,
            // the next block would post them a second time.
            holder->clear();
            PauseMs(100);
        }
    }
    ++currentOp;
    return 0;
}

// The ids are those of ScriptKeywordId, and both must change together. Other ids, such as the 15
// used for a line holding just a label, give the plain TOperator, which simply steps to the next
// statement.
std::unique_ptr<TOperator> MakeOperator(int opId, THTMLScraperDL* loader) {
    switch (opId) {
        case 1: return std::make_unique<TGotoOperator>(opId, loader);
        case 2: return std::make_unique<TMessageOperator>(opId, loader);
        case 3: return std::make_unique<TLimitOperator>(opId, loader);
        case 4: return std::make_unique<TGetSymbolsOperator>(opId, loader);
        case 5: return std::make_unique<TProcessSymbolOperator>(opId, loader);
        case 6: return std::make_unique<TMultipleOperator>(opId, loader);
        case 7: return std::make_unique<TGetURLOperator>(opId, loader);
        case 8: return std::make_unique<TExtractOperator>(opId, loader);
        case 9: return std::make_unique<TSetOperator>(opId, loader);
        case 10: return std::make_unique<TFindOperator>(opId, loader);
        case 11: return std::make_unique<TBackupOperator>(opId, loader);
        case 12:
        case 13: return std::make_unique<TIfTypeOrSymbOperator>(opId, loader);
        case 14: return std::make_unique<TPostDataToDBOperator>(opId, loader);
        default: return std::make_unique<TOperator>(15, loader);
    }
}

}  // namespace htmlscrape_detail

// ---- statements and parameters ----

std::vector<TScriptStatement> ReadScriptStatements(const std::vector<std::string>& Entries) {
    using namespace htmlscrape_detail;
    std::vector<TScriptStatement> out;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        std::string text = Utf8Truncate(Entries[i], kMaxStatementChars);
        if (text.empty() || text[0] == '*' || text[0] == '>') continue;
        TScriptStatement st;
        // Counts the entries of the section with comments and blank ones included, so a message
        // points at the right entry. The index in the returned list is smaller as soon as a
        // comment has been skipped.
        st.Line = static_cast<int>(i);
        const std::size_t colon = text.find(':');
        // A colon ends a label unless := follows or a double quote comes first. So "loop:
        // getsymbols done" has the label loop, while "set x := 5" and a find for "a:b" in double
        // quotes have none.
        if (colon != std::string::npos && (colon + 1 >= text.size() || text[colon + 1] != '=') &&
            text.find('"') > colon) {
            st.Label = LowerCase(text.substr(0, colon));
            st.LabelValid = IsName(st.Label);
            text = Trim(std::string_view(text).substr(colon + 1));
        }
        // From here on a blank is the sole separator the parser has to know. Tabs inside quoted
        // texts become blanks as well.
        std::replace(text.begin(), text.end(), '\t', ' ');
        const std::size_t blank = text.find(' ');
        st.Keyword = text.substr(0, blank);
        if (blank != std::string::npos) st.Params = TrimLeft(std::string_view(text).substr(blank + 1));
        out.push_back(std::move(st));
    }
    return out;
}

// The position in the table plus one is the id: geturl stands at index 6 and is operator 7.
// Inserting or reordering words would hand scripts to the wrong operator in MakeOperator. The
// result 0 means an unknown word.
int ScriptKeywordId(std::string_view Keyword) {
    static const char* const kKeywords[] = {"goto",  "message", "limit", "getsymbols", "processsymbol",
                                            "multiple", "geturl", "extract", "set", "find",
                                            "backup", "iftype", "ifsymb", "returnsymbol"};
    for (int i = 0; i < 14; ++i)
        if (SameText(Keyword, kKeywords[i])) return i + 1;
    return SameText(Keyword, "postdatatodb") ? 14 : 0;
}

// Splits a parameter list into two parallel vectors. A value given by position gets an empty name,
// which CheckParam fills in later. Names are stored in lower case, while values keep their quotes
// so that CheckParam can verify them.
void ParseParameters(std::string_view s, std::vector<std::string>& Names, std::vector<std::string>& Values) {
    using namespace htmlscrape_detail;
    Names.clear();
    Values.clear();
    std::string rest = TrimLeft(s);
    while (!rest.empty()) {
        std::size_t len;
        bool last = false;
        // Everything before := forms the last token. The text after it is an expression that may
        // hold blanks and equal signs, so it is left to the set statement.
        if (const std::size_t assign = rest.find(":="); assign != std::string::npos) {
            len = assign;
            last = true;
        } else {
            // Price to=";" from="Last: " is split in three steps. The text before the first equal
            // sign, "Price to", is no name, so Price is taken as a bare value; after that to and
            // from are found as names, each with its quoted value.
            const std::size_t eq = NamedEquals(rest);
            const std::size_t valueAt = eq == std::string::npos ? 0 : eq + 1;
            len = valueAt + ValueLength(std::string_view(rest).substr(valueAt));
        }
        const std::string token = rest.substr(0, len);
        if (!token.empty() || last) {
            if (const std::size_t eq = NamedEquals(token); eq != std::string::npos) {
                Names.push_back(LowerCase(TrimRight(std::string_view(token).substr(0, eq))));
                Values.push_back(Trim(std::string_view(token).substr(eq + 1)));
            } else if (!Trim(token).empty()) {
                Names.emplace_back();
                Values.push_back(Trim(token));
            }
        }
        if (last) break;
        rest = TrimLeft(std::string_view(rest).substr(len));
    }
}

// ---- TOperator ----

TDataRequestItem::TDataRequestItem(const TDLspecRec& spec, TDateTime start, TDateTime end)
    : item(spec.DLtype, spec.EndDate, spec.StartDate, spec.Symbol, spec.DLSymbol, spec.Sectype.str()),
      StartDate(start), EndDate(end) {}

// The loader is borrowed, not owned, and must outlive the statement.
TOperator::TOperator(int AOpId, THTMLScraperDL* ALoader) : opId(AOpId), dataRetrieval(ALoader) {}
TOperator::~TOperator() = default;

bool TOperator::CheckParameters(std::string_view s, int& error, std::string& errormsg,
                                const std::vector<std::string>* ALabels) {
    // The list is borrowed and is read by the label checks in CheckParam, so it has to live at
    // least as long as those checks.
    labels = ALabels;
    error = 0;
    errormsg.clear();
    ParseParameters(s, parameters, values);
    return true;
}

int TOperator::Execute(TOperatorList&, int& currentOp) {
    ++currentOp;
    return 0;
}

bool TOperator::ValidForScript(DownloadDataType) const { return true; }

// Gives an empty text both for a missing parameter and for an empty value. Parameters with a
// default are found here because CheckParam has appended them, so CheckParameters has to run
// before Execute.
std::string TOperator::GetParamValue(std::string_view name) const {
    const std::string key = LowerCase(name);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i] != key) continue;
        std::string v = Trim(values[i]);
        // Takes off the first and last character. For text parameters CheckParam has already
        // verified that both are the same quote.
        if (v.size() >= 2 && htmlscrape_detail::IsQuote(v[0])) v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

bool TOperator::CheckCount(int least, int most, const char* message, int& error, std::string& errormsg) const {
    const int n = static_cast<int>(parameters.size());
    if (n >= least && n <= most) return true;
    // Error 5 stands for too few parameters, 6 for too many.
    error = n < least ? 5 : 6;
    errormsg = message;
    return false;
}

// Finds one parameter by name, by position or by its default, then checks it by kind. It changes
// the lists on the way, giving names to bare values and appending defaults, and Execute relies on
// both. It leaves the trimmed value, quotes included, in pvalue.
bool TOperator::CheckParam(const TParamSpec& spec, int& error, std::string& errormsg) {
    using namespace htmlscrape_detail;
    const auto fail = [&](int number, std::string message) {
        error = number;
        errormsg = std::move(message);
        return false;
    };
    const std::string name = LowerCase(spec.name);
    auto at = std::find(parameters.begin(), parameters.end(), name);
    // Positions count from 1, and 0 means the parameter can be given by name alone. The slot is
    // claimed if it has no name yet, so a value already named for another parameter is not taken
    // over.
    if (at == parameters.end() && spec.position > 0 && spec.position <= static_cast<int>(parameters.size()) &&
        parameters[static_cast<std::size_t>(spec.position - 1)].empty()) {
        parameters[static_cast<std::size_t>(spec.position - 1)] = name;
        at = parameters.begin() + (spec.position - 1);
    }
    if (at == parameters.end()) {
        if (spec.required) return fail(7, Quoted(spec.name) + " parameter missing");
        // Names and values must grow together, since the index of a name is also the index of its
        // value.
        parameters.push_back(name);
        values.emplace_back(spec.defaultValue);
        at = parameters.end() - 1;
    }
    pvalue = Trim(values[static_cast<std::size_t>(at - parameters.begin())]);
    const auto checkQuotes = [&]() {
        if (pvalue.empty() || !IsQuote(pvalue[0])) return true;
        const char q = pvalue[0];
        if (pvalue.size() < 2 || pvalue.back() != q) return fail(14, std::string("String not terminated by ") + q);
        // The same quote inside the text is refused, even doubled: "a""b" gives error 15. A text
        // that holds one kind of quote has to be enclosed in the other kind.
        if (pvalue.substr(1, pvalue.size() - 2).find(q) != std::string::npos)
            return fail(15, std::string("String contains ") + q);
        return true;
    };
    switch (spec.kind) {
        case TParamKind::Label: {
            // The star needs no definition. GoTo turns it into the end of the run, and BranchTo
            // into the next statement.
            if (pvalue == "*") return true;
            if (!IsName(pvalue)) return fail(10, Quoted(pvalue) + " is not a valid label");
            // Labels were stored in lower case by ReadScriptStatements, so the reference is
            // lowered before it is compared.
            const std::string lower = LowerCase(pvalue);
            if (!labels || std::find(labels->begin(), labels->end(), lower) == labels->end())
                return fail(11, Quoted(pvalue) + " is not a defined label");
            return true;
        }
        case TParamKind::Integer: {
            std::int64_t v = 0;
            const char* b = pvalue.data();
            const char* e = b + pvalue.size();
            // from_chars does not accept a leading plus sign, so it is skipped by hand. The test p
            // != e then refuses trailing text such as 5x.
            if (b != e && *b == '+') ++b;
            const auto [p, ec] = std::from_chars(b, e, v);
            if (pvalue.empty() || ec != std::errc() || p != e || v < INT32_MIN || v > INT32_MAX)
                return fail(12, Quoted(pvalue) + " is not a valid integer value");
            if (v < spec.lo || v > spec.hi)
                return fail(13, Quoted(pvalue) + " is not in the range " + std::to_string(spec.lo) + " to " +
                                    std::to_string(spec.hi));
            return true;
        }
        case TParamKind::String: return checkQuotes();
        case TParamKind::Choice: {
            if (!checkQuotes()) return false;
            // The value is compared without its quotes and without regard to case, so post and
            // "POST" both pass for the choices "GET","POST".
            const std::string bare = GetParamValue(name);
            std::string_view list = spec.choices ? spec.choices : "";
            for (std::size_t from = 0; from < list.size();) {
                std::size_t comma = list.find(',', from);
                if (comma == std::string_view::npos) comma = list.size();
                std::string word = Trim(list.substr(from, comma - from));
                if (word.size() >= 2 && IsQuote(word[0])) word = word.substr(1, word.size() - 2);
                if (SameText(word, bare)) return true;
                from = comma + 1;
            }
            return fail(16, "String " + Quoted(bare) + " not one of: " + std::string(list));
        }
        case TParamKind::Variable:
            // Needs the variable table of the section, which is why SetUpVariables has to run
            // before statements are checked.
            if (IsName(pvalue) && dataRetrieval && dataRetrieval->Variables &&
                dataRetrieval->Variables->Find(pvalue))
                return true;
            return fail(17, Quoted(pvalue) + " is not a valid or defined variable");
    }
    return true;
}

// Resolves the label once and remembers the index, or -1 for *, an empty value or an unknown
// label. The name passed in the first call decides the answer, so a statement may use a single
// jump parameter. The index fits just the list it was looked up in; LoadAndRunScript builds new
// statements for a new run.
int TOperator::Target(const TOperatorList& oplist, std::string_view name) {
    if (!initialised) {
        initialised = true;
        branch = -1;
        const std::string want = LowerCase(GetParamValue(name));
        if (want != "*" && !want.empty())
            for (std::size_t i = 0; i < oplist.size(); ++i)
                if (oplist[i]->labelstring == want) {
                    branch = static_cast<int>(i);
                    break;
                }
    }
    return branch;
}

// An unresolved target ends the run, because RunOperators stops at a negative index.
void TOperator::GoTo(const TOperatorList& oplist, std::string_view name, int& currentOp) {
    currentOp = Target(oplist, name);
}

// Unlike GoTo, an unresolved target falls through to the next statement. An extract without
// notfound therefore carries on when its marker is missing.
void TOperator::BranchTo(const TOperatorList& oplist, std::string_view name, int& currentOp) {
    const int to = Target(oplist, name);
    currentOp = to >= 0 ? to : currentOp + 1;
}

// ---- THTMLScraperDL ----

THTMLScraperDL::THTMLScraperDL() : Variables(std::make_unique<TScriptVariables>()) { FDLTime = TheClock().Now(); }
THTMLScraperDL::~THTMLScraperDL() = default;

void THTMLScraperDL::Note(const std::string& line) const {
    if (FCallBack) FCallBack->Progress(line);
}

// Overwrites Cancel in both directions with what the callback says at this moment; without a
// callback the answer is false.
bool THTMLScraperDL::ReadStop() {
    Cancel = FCallBack && FCallBack->Terminated();
    return Cancel;
}

std::vector<std::string> THTMLScraperDL::SectionEntries(std::string_view Section) const {
    std::vector<std::string> out;
    if (!FScriptFHandle) return out;
    // A repeated key yields its first value. The driver's own keys of a type section (the loader
    // kind, the intraday mark) are no statements: they read as comments, so entry indexes stay.
    for (const std::string& key : FScriptFHandle->ReadSection(Section)) {
        const bool driverKey = SameText(key, "ServiceId") || SameText(key, "IntradayDL");
        out.push_back(driverKey ? std::string() : FScriptFHandle->ReadString(Section, key, ""));
    }
    return out;
}

void THTMLScraperDL::SetUpVariables(DownloadDataType ADownloadType, const std::vector<std::string>& Entries) {
    RelevDownloadtype = ADownloadType;
    Context = std::make_unique<TScriptContext>(MakeScriptContext(ADownloadType, FDLTime, FCallBack));
    // The separators must be in the context before InitScriptVariables receives it. They are set
    // anew each time, because MakeScriptContext has just replaced the old context.
    Context->ThousandsSep = thousandsSep;
    Context->DecimalPoint = decimalPoint;
    StringList list;
    for (const std::string& e : Entries) list.Add(e);
    Variables->InitScriptVariables(ADownloadType, list, *Context);
}

bool THTMLScraperDL::ValidateScriptSection(DownloadDataType ADownloadType, std::string_view Section,
                                           int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                           std::vector<std::string>& Labels) {
    using namespace htmlscrape_detail;
    const std::vector<std::string> entries = SectionEntries(Section);
    SetUpVariables(ADownloadType, entries);
    const std::vector<TScriptStatement> statements = ReadScriptStatements(entries);
    Labels.clear();
    const auto fail = [&](int number, int line, std::string message) {
        ErrorNumber = number;
        ErrorLine = line;
        // The statement's parameters travel with the message: keys in addresses stay hidden.
        ErrMessage = MaskSecrets(message);
        return false;
    };
    // Labels are collected in a pass of their own, so that a statement can jump forward to a label
    // defined further down. Invalid labels are passed over here and reported by the second pass.
    for (const TScriptStatement& st : statements) {
        if (st.Label.empty() || !st.LabelValid) continue;
        if (std::find(Labels.begin(), Labels.end(), st.Label) != Labels.end())
            return fail(9, st.Line, Quoted(st.Label) + " is a duplicate label");
        Labels.push_back(st.Label);
    }
    for (const TScriptStatement& st : statements) {
        if (!st.Label.empty()) {
            if (!st.LabelValid) return fail(4, st.Line, Quoted(st.Label) + " is not a valid label");
            continue;
        }
        const int id = ScriptKeywordId(st.Keyword);
        if (id == 0)
            return fail(3, st.Line, Quoted(st.Keyword) + " is not a valid operation [" + st.Params + "]");
        auto op = MakeOperator(id, this);
        if (!op->ValidForScript(ADownloadType))
            return fail(19, st.Line,
                        Quoted(st.Keyword) + " is not a valid operation for this script type [" + st.Params + "]");
        int error = 0;
        std::string message;
        // Checking fills in just this temporary statement. LoadAndRunScript parses the parameters
        // again for the ones it runs.
        if (!op->CheckParameters(st.Params, error, message, &Labels))
            return fail(error, st.Line, message + " [" + st.Params + "]");
    }
    return true;
}

// Runs the base checks first and then the requested sections in the fixed order below, stopping at
// the first that fails. ErrDownloadType names that section, and the return code comes from
// InvalidCodeOf.
std::uint8_t THTMLScraperDL::ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                            DownloadDataType& ErrDownloadType) {
    using namespace htmlscrape_detail;
    if (const std::uint8_t base = TBaseSvcDLoader::ValidateScript(ErrorNumber, ErrorLine, ErrMessage, ErrDownloadType))
        return base;
    if (FDLTypes.IsEmpty()) {
        ErrorNumber = 2;
        ErrMessage = "No download type requested.";
        return 6;
    }
    // Fundamentals are not in this list; ProcessScript checks that section just before it runs it.
    for (DownloadDataType type : {DownloadDataType::dl_RelevantInfo, DownloadDataType::dl_Current,
                                  DownloadDataType::dl_Historic, DownloadDataType::dl_Distributions}) {
        if (!FDLTypes.Has(type)) continue;
        std::vector<std::string> labels;
        if (ValidateScriptSection(type, SectionOf(type), ErrorNumber, ErrorLine, ErrMessage, labels)) continue;
        ErrDownloadType = type;
        Note(std::string(SectionOf(type)) + ": " + ErrMessage);
        return InvalidCodeOf(type);
    }
    return 0;
}

// Runs the section of the current download type for the loader's own symbols and then, if enabled,
// the fundamentals section for the planned symbols. Returns 1 without a script or callback or when
// a run was stopped by an error or limit, 2 when no type is requested, and otherwise the code of a
// refused section or 0.
std::uint8_t THTMLScraperDL::ProcessScript() {
    using namespace htmlscrape_detail;
    if (!FScriptFHandle || !FCallBack) return 1;
    if (FDLTypes.IsEmpty()) return 2;
    if (FCallBack && FCallBack->Terminated()) return 0;
    // Every number the script hands over is written with "."; an earlier service file's decimal
    // comma would read it wrongly.
    DcmlChar = '.';
    FCallBack->DcmlChar = DcmlChar;
    std::uint8_t result = 0;
    const auto runSection = [&](DownloadDataType type, std::vector<TDLspecRec*> specs, bool ownType) -> std::uint8_t {
        const std::string_view section = SectionOf(type);
        // A script may leave out a section; that is no error.
        if (section.empty() || !FScriptFHandle->SectionExists(section)) return 0;
        int number = 0, line = 0;
        std::string message;
        std::vector<std::string> labels;
        if (!ValidateScriptSection(type, section, number, line, message, labels)) {
            Note(std::string(section) + ": " + message);
            // Fundamentals are an addition to the main download here, so a refused section is
            // noted but does not turn the result into a failure.
            return ownType ? InvalidCodeOf(type) : 0;
        }
        Note("Processing " + LowerCase(section) + " downloads using HTML Scraping download.");
        LoadAndRunScript(type, section, labels, std::move(specs));
        return RunStopped ? 1 : 0;
    };
    std::vector<TDLspecRec*> own = OwnSpecs();
    // With no symbols of its own, the loader skips this section if it also runs fundamentals;
    // otherwise the section still runs with an empty list.
    if (!own.empty() || !FRunsFundamentals) result = runSection(FCurDLtype, std::move(own), true);
    if (FRunsFundamentals && FDLTypes.Has(DownloadDataType::dl_Fundamentals) &&
        FCurDLtype != DownloadDataType::dl_Fundamentals && !(FCallBack && FCallBack->Terminated())) {
        // One entry per download symbol: a symbol planned for several types is fetched once.
        std::vector<TDLspecRec*> perSymbol;
        // The first planned entry of a download symbol is kept. If ACME is planned as current and
        // as historic, the second insert fails and ACME is requested once.
        std::unordered_set<std::string> taken;
        if (FDLSpecList)
            for (const auto& spec : *FDLSpecList)
                if (taken.insert(spec->DLSymbol).second) perSymbol.push_back(spec.get());
        const std::uint8_t fundamentals = runSection(DownloadDataType::dl_Fundamentals, std::move(perSymbol), false);
        // A code from the main section takes precedence over one from the fundamentals.
        if (result == 0) result = fundamentals;
    }
    return result;
}

// Resets the state that statements share, builds the statement list and runs it. The resets matter
// because one loader can run two sections in a row, and the second must not see the page, batch or
// limits of the first.
int THTMLScraperDL::LoadAndRunScript(DownloadDataType ADownloadType, std::string_view Section,
                                     const std::vector<std::string>& Labels, std::vector<TDLspecRec*> Specs) {
    using namespace htmlscrape_detail;
    RelevDownloadtype = ADownloadType;
    Body.clear();
    TextPtr = 0;
    const std::vector<std::string> entries = SectionEntries(Section);
    SetUpVariables(ADownloadType, entries);
    FDLspecPtr = 0;
    LimitDays = 50;
    LimitingDone = false;
    MaxMultiple = 1;
    SepMultiple = ",";
    Symbols.clear();
    CurrentSymbol = -1;
    symbolsStr.clear();
    symbolsJoined = false;
    LimitMessage.clear();
    // The specs are borrowed pointers and must stay alive until the run is over.
    RunSpecs = std::move(Specs);
    for (auto& holder : DataHolderAry) holder.reset();
    TOperatorList ops;
    for (const TScriptStatement& st : ReadScriptStatements(entries)) {
        // A line holding just a label is kept as a do-nothing statement, so that jumps to it have
        // a target in the list.
        const bool labelOnly = !st.Label.empty() && st.Keyword.empty();
        const int id = labelOnly ? 15 : ScriptKeywordId(st.Keyword);
        if (id == 0) continue;
        auto op = MakeOperator(id, this);
        int error = 0;
        std::string message;
        // The call is needed for its effect: it parses the parameters, names the bare ones and
        // adds the defaults that Execute reads. ProcessScript has already validated the section,
        // so the outcome is not looked at again.
        op->CheckParameters(st.Params, error, message, &Labels);
        op->callback = FCallBack;
        op->DownloadType = ADownloadType;
        op->labelstring = st.Label;
        // Skipped comments make the index in ops differ from the entry in the script, so the entry
        // number is kept for messages.
        op->Line = st.Line;
        ops.push_back(std::move(op));
    }
    return RunOperators(ops);
}

// Executes statements until one moves currentOp out of the list, a stop is requested or a limit is
// hit. Each statement sets currentOp itself, so one that left it unchanged would run again until
// the step limit ends the loop.
int THTMLScraperDL::RunOperators(TOperatorList& oplist) {
    using namespace htmlscrape_detail;
    MaxValueBytes = PositiveSetting(kDLMaxBodyBytesValue, kDefaultDLMaxBodyBytes);
    // The budget grows with the symbols: a setting of 1000 and 5 symbols allow 5000 steps plus the
    // base. The base leaves room for a run without symbols, whose product is 0.
    const std::int64_t maxSteps =
        PositiveSetting(kDLScriptMaxStepsValue, kDefaultDLScriptMaxSteps) * static_cast<std::int64_t>(RunSpecs.size()) +
        kDLScriptBaseSteps;
    const std::int64_t maxMs = PositiveSetting(kDLScriptMaxSecsValue, kDefaultDLScriptMaxSecs) * 1000;
    const std::int64_t startMs = TheClock().TickMs();
    Cancel = false;
    // ProcessScript judges the run by this flag and not by result, which each further statement
    // overwrites.
    RunStopped = false;
    int currentOp = 0;
    int result = 0;
    std::int64_t steps = 0;
    const auto stop = [&](int at, const std::string& why) {
        Note("Script stopped at statement " + std::to_string(at) + " (line " +
             std::to_string(oplist[static_cast<std::size_t>(at)]->Line) + "): " + why + ".");
        result = 1;
        RunStopped = true;
    };
    while (!Cancel && currentOp >= 0 && currentOp < static_cast<int>(oplist.size())) {
        if (++steps > maxSteps) {
            stop(currentOp, "more than " + std::to_string(maxSteps) + " statements run (SrvConfig\\" +
                                kDLScriptMaxStepsValue + " per symbol, plus " + std::to_string(kDLScriptBaseSteps) +
                                "); check the script for an endless loop or raise the setting");
            break;
        }
        // The time is compared between statements, so one long request is not interrupted; the run
        // ends before the statement that follows it.
        if (TheClock().TickMs() - startMs > maxMs) {
            stop(currentOp, "the run took longer than SrvConfig\\" + std::string(kDLScriptMaxSecsValue) + " (" +
                                std::to_string(maxMs / 1000) + " seconds)");
            break;
        }
        // Execute moves currentOp, possibly to -1, so the index is saved to let the messages name
        // the statement that ran.
        const int at = currentOp;
        try {
            result = oplist[static_cast<std::size_t>(at)]->Execute(oplist, currentOp);
        } catch (const std::exception& e) {
            stop(at, e.what());
            break;
        }
        // Statements report an oversized page or value through this text, which is empty as long
        // as the limits are kept.
        if (!LimitMessage.empty()) {
            stop(at, LimitMessage);
            break;
        }
        if (result != 0) Note(std::to_string(currentOp));
        Cancel = FCallBack && FCallBack->Terminated();
    }
    // A stop request posts nothing; any other end hands over what the symbols returned.
    if (!(FCallBack && FCallBack->Terminated())) PostHeldRecords();
    for (auto& holder : DataHolderAry) holder.reset();
    Note("Finished");
    return result;
}

// Hands over what the last unfinished block still holds. This also runs after an error or a limit,
// so the symbols completed by then are stored.
void THTMLScraperDL::PostHeldRecords() {
    for (std::uint8_t rt = 1; rt <= htmlscrape_detail::kLastPostedType; ++rt) {
        auto& holder = DataHolderAry[rt];
        if (!holder || holder->empty()) continue;
        // Caught per record type, so a failure to store one type does not keep the following types
        // from being handed over.
        try {
            PostDataItems(*holder, rt);
        } catch (const std::exception& e) {
            Note(std::string("Storing the script's records failed: ") + e.what());
        }
        holder->clear();
        PauseMs(100);
    }
}

bool THTMLScraperDL::PostDataItems(const TDataItemList& Items, std::uint8_t RecType) {
    // Ownership stays with the caller, which clears the list afterwards. Without a callback the
    // answer is false.
    return FCallBack && FCallBack->DataAvailable(&Items, RecType);
}

int THTMLScraperDL::AssignVariable(std::string_view Name, std::string_view Value, bool IsExpression) {
    const int result = Variables->SetVariable(Name, Value, IsExpression, *Context);
    // The stored value is measured, not the input, because an expression can produce a text far
    // longer than its source. The value stays assigned; the message makes RunOperators stop after
    // this statement.
    if (const TVariableRec* v = Variables->Find(Name);
        v && static_cast<std::int64_t>(v->ValueStr.size()) > MaxValueBytes)
        LimitMessage = "the value of " + LowerCase(Name) + " is larger than SrvConfig\\" + kDLMaxBodyBytesValue;
    return result;
}

// Supplies the values behind a script's escapes. A request sees the whole batch, with symbols A, B
// and C and separator "," joined to "A,B,C"; other texts see just the current symbol. Without a
// batch or a current symbol the values stay at their defaults.
TEscapeValues THTMLScraperDL::EscapeValues(bool ForGetUrl) {
    TEscapeValues v;
    if (ForGetUrl) {
        if (Symbols.empty()) return v;
        const TDataRequestItem& first = *Symbols.front();
        // The joined text is kept for the batch, so further requests reuse it until getsymbols
        // clears the flag. A separator changed in between has no effect on a text already joined.
        if (!symbolsJoined) {
            symbolsJoined = true;
            symbolsStr.clear();
            for (std::size_t i = 0; i < Symbols.size(); ++i)
                symbolsStr += (i ? SepMultiple : std::string()) + Symbols[i]->item.DLSymbol;
            ReadStop();
            v.SecType = first.item.Sectype.str();
        }
        v.SymbolText = symbolsStr;
        // One request can carry just one date range, so the first symbol's dates stand for the
        // batch.
        v.FromDate = first.StartDate;
        v.ToDate = first.EndDate;
        return v;
    }
    if (CurrentSymbol < 0 || CurrentSymbol >= static_cast<int>(Symbols.size())) return v;
    const TDataRequestItem& cur = *Symbols[static_cast<std::size_t>(CurrentSymbol)];
    v.SymbolText = cur.item.DLSymbol;
    v.SecType = cur.item.Sectype.str();
    v.FromDate = cur.StartDate;
    v.ToDate = cur.EndDate;
    return v;
}

std::string THTMLScraperDL::Expand(std::string_view Text, bool ForGetUrl) {
    if (Text.empty()) return {};
    // A batch's symbol text is joined on its first request, escapes or not.
    TEscapeValues values;
    if (ForGetUrl) values = EscapeValues(true);
    // Every escape starts with a backslash; most marker texts hold none.
    if (Text.find('\\') == std::string_view::npos) return std::string(Text);
    return ExpandScriptEscapes(Text, ForGetUrl ? values : EscapeValues(false));
}

// Builds one record of the given type from the variables, or returns null when there is nothing to
// store: no value other than dates, or no readable date.
std::unique_ptr<TDataItem> THTMLScraperDL::BuildDataItemFromVariables(std::uint8_t RecType, const std::string& Symbol) {
    using namespace htmlscrape_detail;
    auto item = std::make_unique<TDataItem>();
    item->Symbol = Symbol;
    item->PeriodSize = 0;
    TScriptVariables& vars = *Variables;
    int dateVar = -1;
    // Picks the record's date variable. The first date at index 2 or above wins; failing that, the
    // later of those at 0 and 1. With dates at 0, 1, 5 and 7 the choice is 5, and with dates at 0
    // and 1 alone it is 1.
    for (int i = 0; i < vars.Count(); ++i) {
        if (!IsDateType(vars[i].FldType)) continue;
        dateVar = i;
        if (i >= 2) break;
    }
    if (dateVar >= 0) {
        item->DataDate = ParseScrapedDate(vars[dateVar].ValueStr, false, *Context);
        // A current value gets the present time of day added to its scraped date: date 45000 read
        // when the clock shows 45001.75 becomes 45000.75. A date of 0 is left alone, since it
        // marks a missing date further down.
        if (RelevDownloadtype == DownloadDataType::dl_Current && item->DataDate != 0) {
            const TDateTime now = TheClock().Now();
            item->DataDate += now - std::floor(now);
        }
    }
    if (RecType == 25) {
        for (int i = 0; i < vars.Count(); ++i) {
            if (vars[i].RecType != 25 || vars[i].FieldId != 4) continue;
            // The variable itself is rewritten, so that the value added in the loop below matches
            // PeriodSize: 3 becomes period 0 and value 0, and anything else becomes period 1 and
            // value 1.
            item->PeriodSize = vars[i].ValueStr == "3" ? 0 : 1;
            vars[i].ValueStr = item->PeriodSize == 0 ? "0" : "1";
            break;
        }
    }
    bool hasValue = false;
    // Starts at 2, so the first two variables do not become values of a record; they can merely
    // supply its date. The chosen date variable is skipped as well, because it is already in
    // DataDate.
    for (int i = 2; i < vars.Count(); ++i) {
        const TVariableRec& v = vars[i];
        if (i == dateVar || v.RecType != RecType || v.ErrStr.empty() || FieldNameById(RecType, v.FieldId).empty())
            continue;
        // ErrStr that is not a number becomes 2, which marks the value as missing. Variables with
        // an empty ErrStr were skipped above and add nothing to the record.
        int code = StrToIntDef(v.ErrStr, 2);
        std::string value = v.ValueStr;
        // For this one field a missing value is stored as a present one, -99 with code 0, instead
        // of being passed on as an error.
        if (RecType == 20 && v.FieldId == 58 && code > 0) {
            code = 0;
            value = "-99";
        }
        item->AddDatum(v.FieldId, std::move(value), v.FldType, code);
        // A record holding nothing but dates is not worth storing, so dates do not count here. A
        // value with an error code does count.
        if (!IsDateType(v.FldType)) hasValue = true;
    }
    PauseMs(1);
    // Tested before the date, so that a record type without values does not produce the note about
    // a missing date.
    if (!hasValue) return nullptr;
    // Zero stands for no date variable or one that could not be read. The record is dropped with a
    // note, since it would otherwise be stored under day 0.
    if (item->DataDate == 0) {
        Note("No date read for " + Symbol + ": its " + std::string(RecTypeTableName(RecType)) +
             " values are not stored. Check the script's date variable.");
        return nullptr;
    }
    return item;
}

}  // namespace qv
