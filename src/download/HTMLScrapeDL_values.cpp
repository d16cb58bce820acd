// Script variables, expressions, scraped numbers and dates, escapes.
#include "download/HTMLScrapeDL_values.h"

#include "download/DSrvClBk.h"
#include "platform/rtl/StringList.h"

namespace qv {

TScriptContext MakeScriptContext(DownloadDataType DownloadType, TDateTime DownloadTime, const TDataService*) {
    TScriptContext ctx;
    ctx.DownloadType = DownloadType;
    ctx.DownloadTime = DownloadTime;
    return ctx;
}

std::uint8_t DefaultRecTypeFor(DownloadDataType) { return 0; }

int TScriptVariables::IndexOf(std::string_view) const { return -1; }
TVariableRec* TScriptVariables::Find(std::string_view) { return nullptr; }
const TVariableRec* TScriptVariables::Find(std::string_view) const { return nullptr; }
void TScriptVariables::Clear() { vars_.clear(); }
void TScriptVariables::InitScriptVariables(DownloadDataType DownloadType, const StringList&, const TScriptContext&) {
    dl_type_ = DownloadType;
}
void TScriptVariables::AddScriptVariable(int, std::string_view, TFieldType) {}
int TScriptVariables::SetVariable(std::string_view, std::string_view, bool, const TScriptContext&) { return 18; }
void TScriptVariables::ResetVariables() {}

std::string EvaluateExpression(std::string_view, bool, const TScriptVariables&) { return {}; }
int NormalizeVariableValue(std::string&, TFieldType, const TScriptContext&) { return 0; }
std::string ExpandScriptEscapes(std::string_view Text, const TEscapeValues&) { return std::string(Text); }
TDateTime ParseScrapedDate(std::string_view, bool, const TScriptContext&) { return 0; }
std::string ScrapedDateText(TDateTime, const TScriptContext&) { return {}; }

}  // namespace qv
