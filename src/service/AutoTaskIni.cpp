/*
 * Creates the settings file of the automatic tasks from a fixed table of section, key and value
 * texts. WriteDefaultAutoTaskIni stops at once when the path exists, so settings changed since are
 * not reset. Otherwise it makes the folder and applies the whole table in one Modify call. A key
 * added to the table therefore reaches newly created files only; existing files do not gain it
 * from here.
 */
#include "service/AutoTaskIni.h"

#include <filesystem>

#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"

namespace qv {
namespace {

// The pointers refer to string literals, so nothing has to own them. Numbers and switches are text
// too: BatchValuations, PurgeCount, "93" is set as that text. SymbolActivation is listed with
// TaskEnabled "0"; as DoVer2008_0424QuorvelOrvandelFixup leaves an existing section alone, it does
// not switch the task on in a file written here.
struct DefaultValue {
    const char* section;
    const char* key;
    const char* value;
};

// Section by section, in file order.
const DefaultValue kDefaults[] = {
    {"Global", "POLL_INTERVAL", "00:01:00"},
    {"Global", "OrvandelEnabled", "1"},
    {"Global", "AutoTasksTime", "7:50 PM"},
    {"Global", "InActiveTranMonths", "36"},
    {"Global", "RecomputeNonPertRecs", "0"},
    {"Global", "SymbolFixupType", "0"},
    {"Global", "FixupSymbols", ""},
    {"Global", "BatchJobsBy", "0"},
    {"Global", "WUServerURL", "updates.quorvel.example"},
    {"Global", "UseProxyServer", "0"},
    {"Global", "ApplyProxyToDownloads", "0"},
    {"Global", "ProxyServerAddr", ""},
    {"Global", "ProxyPortNo", "0"},
    {"Global", "ProxyUserName", ""},
    {"Global", "IISStdPortNoName", "80"},
    {"Global", "IISSecurePortNoName", "443"},
    {"Global", "UseServerNameOrIP", "0"},
    {"Global", "IISConnectionType", "0"},
    {"Global", "ServerNameIPOrCustom", ""},
    {"Global", "ValuationReComp", "0"},
    {"Global", "DontRecalcFrozenValRecs", "0"},
    {"Global", "MultiCustodianPricing", "0"},
    {"Global", "OrderExecNoteInDescrip", "0"},
    {"Global", "GenerateExpiredOptions", "0"},
    {"Global", "FailSafePerturbedFlags", "0"},
    {"CustodianImports", "TaskEnabled", "0"},
    {"CustodianImports", "TaskDesc", "Custodian Imports"},
    {"CustodianImports", "TaskPeriod", "dlpDaily"},
    {"CustodianImports", "ApplyOffset", "0"},
    {"CustodianImports", "OffSetDays", "0"},
    {"CustodianImports", "SelInterfaces", ""},
    {"CustodianImports", "AdminRepIdName", ""},
    {"CustodianImports", "IgnoreDays", "1"},
    {"AutoDownLoad", "TaskEnabled", "0"},
    {"AutoDownLoad", "TaskDesc", "Automatic Downloads"},
    {"AutoDownLoad", "TaskPeriod", "dlpDaily"},
    {"AutoDownLoad", "ApplyOffset", "0"},
    {"AutoDownLoad", "OffSetDays", "0"},
    {"AutoDownLoad", "EnabledDownloads", ""},
    {"BatchValuations", "TaskEnabled", "0"},
    {"BatchValuations", "TaskDesc", "Batch Valuations"},
    {"BatchValuations", "TaskPeriod", "dlpDaily"},
    {"BatchValuations", "ApplyOffset", "0"},
    {"BatchValuations", "OffSetDays", "0"},
    {"BatchValuations", "PurgeCount", "93"},
    {"BatchValuations", "PurgeEnabled", "0"},
    {"BatchValuations", "RetainPeriod", "dlpWeekly"},
    {"BatchValuations", "NoXferTranBlotter", "0"},
    {"BatchValuations", "CheckRemDups", "0"},
    {"BatchValuations", "PopReconRecs", "1"},
    {"BatchValuations", "DLMissingPrices", "1"},
    {"BatchValuations", "BondAccretionAmortization", "0"},
    {"BackUps", "TaskEnabled", "0"},
    {"BackUps", "TaskDesc", "Database Backups"},
    {"BackUps", "TaskPeriod", "dlpDaily"},
    {"BackUps", "ApplyOffset", "0"},
    {"BackUps", "OffSetDays", "0"},
    {"SymbolActivation", "TaskEnabled", "0"},
    {"SymbolActivation", "TaskDesc", "Set Status of Symbols"},
    {"SymbolActivation", "TaskPeriod", "dlpWeekly"},
    {"SymbolActivation", "ApplyOffset", "0"},
    {"SymbolActivation", "OffSetDays", "0"},
    {"AutoReports", "MaxRptEmailsPerHr", "120"},
};

}  // namespace

bool WriteDefaultAutoTaskIni(const std::string& path) {
    if (std::filesystem::exists(path)) return false;
    std::error_code ec;
    // With the error_code overload a failure does not throw here. A folder that already exists is
    // no error, and a bare file name has an empty parent path, so there is nothing to create for
    // it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    IniFile ini(path);
    // One write: a reader never sees a half-written default file.
    ini.Modify([](IniDocument& doc) {
        // Rows with an empty value, such as FixupSymbols, go through Set like the others.
        for (const DefaultValue& d : kDefaults) doc.Set(d.section, d.key, d.value);
        return true;
    });
    return true;
}

}  // namespace qv
