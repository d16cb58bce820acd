#pragma once
// The scraping-script download service: a small line-oriented language stored in the service file
// fetches pages through the download callback, walks a text pointer through them, cuts values into
// named variables and posts one record per security. A run is bounded in statements, time and value
// size; no statement reaches files, processes or settings.
#include <cstdint>
#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/BaseDLSvc.h"
#include "download/DSrvDecl.h"

namespace qv {

// SrvConfig limits of one script run: statements per plan entry (plus a fixed allowance) and seconds.
inline constexpr const char* kDLScriptMaxStepsValue = "DLScriptMaxSteps";
inline constexpr const char* kDLScriptMaxSecsValue = "DLScriptMaxSecs";
inline constexpr std::int64_t kDefaultDLScriptMaxSteps = 1000;
inline constexpr std::int64_t kDefaultDLScriptMaxSecs = 3600;
// Statements allowed beyond the per-entry allowance.
inline constexpr std::int64_t kDLScriptBaseSteps = 1000;

class THTMLScraperDL;

// One symbol of a batch: its own copy of the plan entry and the "from" and "to" dates of the escapes.
class TDataRequestItem {
public:
    TDataRequestItem(const TDLspecRec& spec, TDateTime start, TDateTime end);
    TDLspecRec item;
    TDateTime StartDate;
    TDateTime EndDate;
};
using TDataRequestList = std::vector<std::unique_ptr<TDataRequestItem>>;

class TOperator;
using TOperatorList = std::vector<std::unique_ptr<TOperator>>;

// One statement of a script section: the entry's index, its label (lower case; empty when none), its
// keyword and parameter text. Comment entries (empty, "*" or ">" first) are not statements.
struct TScriptStatement {
    int Line = 0;
    std::string Label;
    bool LabelValid = true;  // letters, digits and underscores only
    std::string Keyword;
    std::string Params;
};
std::vector<TScriptStatement> ReadScriptStatements(const std::vector<std::string>& Entries);
// The keyword's number (1-14), 0 when it is none.
int ScriptKeywordId(std::string_view Keyword);

// Cuts a parameter text into names (lower case; empty for a positional one) and raw values; the text
// from ":=" on is left alone.
void ParseParameters(std::string_view s, std::vector<std::string>& Names, std::vector<std::string>& Values);

// One statement as run. The base is also the operator of a line holding only a label.
class TOperator {
public:
    enum class TParamKind { Label, Integer, String, Choice, Variable };

    TOperator(int AOpId, THTMLScraperDL* ALoader);
    virtual ~TOperator();
    TOperator(const TOperator&) = delete;
    TOperator& operator=(const TOperator&) = delete;

    // Splits s into the parameters; subclasses check their count and values (error number and message).
    virtual bool CheckParameters(std::string_view s, int& error, std::string& errormsg,
                                 const std::vector<std::string>* ALabels);
    // 0 good; moves currentOp to the statement to run next (-1 ends the run).
    virtual int Execute(TOperatorList& oplist, int& currentOp);
    virtual bool ValidForScript(DownloadDataType ADownloadType) const;

    // The value of a parameter, trimmed and without its enclosing quotes; empty when absent.
    std::string GetParamValue(std::string_view name) const;

    int opId;
    std::vector<std::string> parameters;  // names, lower case; empty for a positional one
    std::vector<std::string> values;      // raw values
    const std::vector<std::string>* labels = nullptr;
    THTMLScraperDL* dataRetrieval;
    bool initialised = false;
    TDataService* callback = nullptr;
    std::string pvalue;
    DownloadDataType DownloadType = DownloadDataType::dl_Current;
    std::string labelstring;
    int Line = 0;     // the entry's index in its section
    int branch = -1;  // the resolved target of a jumping statement

protected:
    struct TParamSpec {
        const char* name;
        bool required;
        const char* defaultValue;
        TParamKind kind;
        int position;  // 1-based; 0 named only
        std::int64_t lo = INT32_MIN;
        std::int64_t hi = INT32_MAX;
        const char* choices = nullptr;  // "\"GET\",\"POST\""
    };
    bool CheckCount(int least, int most, const char* message, int& error, std::string& errormsg) const;
    bool CheckParam(const TParamSpec& spec, int& error, std::string& errormsg);
    // The index of the statement carrying the label named by parameter name; -1 for "*" or none.
    // Resolved on first use and kept.
    int Target(const TOperatorList& oplist, std::string_view name);
    // Go to: the target or the end; branch to: the target or the next statement.
    void GoTo(const TOperatorList& oplist, std::string_view name, int& currentOp);
    void BranchTo(const TOperatorList& oplist, std::string_view name, int& currentOp);
};

class TScriptVariables;
struct TScriptContext;
struct TEscapeValues;

class THTMLScraperDL : public TBaseSvcDLoader {
public:
    THTMLScraperDL();
    ~THTMLScraperDL() override;

    // The base checks, then the scripts of the requested types ("Relevant", "Current", "Historic",
    // "Distributions"): 6 no type, 14/10/11/12 the first invalid one, else 0.
    std::uint8_t ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                DownloadDataType& ErrDownloadType) override;
    // Validates and runs the section of FCurDLtype; "Fundamentals" also when the types hold it (once
    // per service file, in the loader of the first type the driver runs). 1 no service file or no
    // callback, 2 no types; 10/11/12 an invalid section of the own type; 1 when a run was stopped by a limit or an
    // error; else 0, also when no section exists.
    std::uint8_t ProcessScript() override;

    // Checks one section for the download type; false with error number, line and message.
    bool ValidateScriptSection(DownloadDataType ADownloadType, std::string_view Section, int& ErrorNumber,
                               int& ErrorLine, std::string& ErrMessage, std::vector<std::string>& Labels);
    // Builds the operators of a validated section and runs them over Specs; the run's result.
    int LoadAndRunScript(DownloadDataType ADownloadType, std::string_view Section, const std::vector<std::string>& Labels,
                         std::vector<TDLspecRec*> Specs);
    int RunOperators(TOperatorList& oplist);
    // The record of a record type for the current symbol from the variables; nullptr when it holds no
    // value or has no date.
    std::unique_ptr<TDataItem> BuildDataItemFromVariables(std::uint8_t RecType, const std::string& Symbol);
    // Hands a holder list to the callback; true when stored.
    virtual bool PostDataItems(const TDataItemList& Items, std::uint8_t RecType);

    // What the statements work on.
    std::unique_ptr<TScriptVariables> Variables;
    std::unique_ptr<TScriptContext> Context;
    std::string Body;
    std::int32_t TextPtr = 0;  // bytes of Body consumed
    std::int32_t MaxMultiple = 1;
    std::string SepMultiple = ",";
    TDataRequestList Symbols;
    std::int32_t CurrentSymbol = -1;
    std::int32_t FDLspecPtr = 0;
    std::vector<TDLspecRec*> RunSpecs;  // the plan entries the run walks
    std::string symbolsStr;
    bool symbolsJoined = false;
    char thousandsSep = ',';
    char decimalPoint = '.';
    bool Cancel = false;
    std::int32_t LimitDays = 50;
    bool LimitingDone = false;
    DownloadDataType RelevDownloadtype = DownloadDataType::dl_Current;
    std::unique_ptr<TDataItemList> DataHolderAry[27];
    // Set by a statement whose value outgrew the size limit: the run stops.
    std::string LimitMessage;
    bool RunStopped = false;  // the last run ended on a limit or an error
    std::int64_t MaxValueBytes = 0;

    // Assigns through the variable list, then checks the value's size.
    int AssignVariable(std::string_view Name, std::string_view Value, bool IsExpression);
    // The escapes' values of a statement: the batch's for geturl, else the current symbol's.
    TEscapeValues EscapeValues(bool ForGetUrl);
    std::string Expand(std::string_view Text, bool ForGetUrl);
    // Reads the stop request into Cancel.
    bool ReadStop();
    void Note(const std::string& line) const;

private:
    std::vector<std::string> SectionEntries(std::string_view Section) const;
    // Posts every holder list that has records (a run that ended without a stop request).
    void PostHeldRecords();
    void SetUpVariables(DownloadDataType ADownloadType, const std::vector<std::string>& Entries);
};

}  // namespace qv
