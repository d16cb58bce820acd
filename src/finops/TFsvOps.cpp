#include "finops/TFsvOps.h"

#include <filesystem>
#include <utility>

#include "finops/FsvIntraDay.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/io_ClBk.h"
#include "service/JobDispatcher.h"
#include "service/ServiceSettings.h"

namespace qv {

namespace {

constexpr int kFoPriceHistory = 23;
constexpr const char* kFoDownloadSection = "AutoDownLoad";

// A cached column definition; FldDefList owns it.
class FoFldDefEntry : public TObject {
public:
    explicit FoFldDefEntry(std::unique_ptr<DBFieldDef> def) : Def(std::move(def)) {}
    std::unique_ptr<DBFieldDef> Def;
};

// Under multi-custodian pricing the data source tells apart the prices two custodians report for one
// symbol and day. The list is process-wide: the entry is written once and stays.
void FoAddDataSourceToPriceKey() {
    const int source = FieldIdByName(kFoPriceHistory, "SPH_DataSource");
    if (source <= 0) return;
    for (const std::uint8_t id : MatchKeyFieldList(kFoPriceHistory))
        if (id == source) return;
    SetMatchKeyFieldListEntry(kFoPriceHistory, 2, static_cast<std::uint8_t>(source));
}

bool FoHasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The service file a download's AutoTask.Ini entry names, as this machine reads it: "\" separates
// folders as "/" does, and a relative name is taken from the user scripts folder (or the scripts
// folder when the file is there only). Service files come from those two folders; any other path,
// a drive path included, is refused with a trace line and read as no file (empty).
std::string FoServiceFilePath(const std::string& given, const std::string& downloadName) {
    const std::string path = ReplaceChar(Trim(given), '\\', '/');
    if (path.empty()) return {};
    const std::string userScripts = GetQVUserScriptsPath();
    const std::string scripts = GetQVScriptsPath(0);
    if (!FoHasDriveLetter(path)) {
        std::string firstInside;
        for (const std::string& folder : {userScripts, scripts}) {
            std::string resolved;
            if (folder.empty() || !ResolvesInsideFolder(path, folder, &resolved)) continue;
            std::error_code ec;
            if (std::filesystem::is_regular_file(resolved, ec)) return resolved;
            if (firstInside.empty()) firstInside = resolved;
        }
        if (!firstInside.empty()) return firstInside;
    }
    DebugTrace("The service file '" + given + "' of download '" + downloadName +
               "' in AutoTask.Ini is not read: service files must lie in '" + userScripts + "' or '" + scripts +
               "'. Move the file into one of these folders and correct its path in [AutoDownLoad].");
    return {};
}

}  // namespace

TFsvOps::TFsvOps(std::string_view LogInUserId) : UserId_(Utf8Truncate(LogInUserId, 20)) {
    FSUserPrefs_ = std::make_unique<TFSUserPrefs>();
    ClosePriceLists.SetSorted(true);
    GlobScriptFHandle = std::make_unique<IniFile>(GetQVUserScriptsPath() + "AutoTask.Ini");
    FsvIntraDayObj = std::make_unique<TFsvIntraDayObj>(DateOf(TheClock().Now()));
    QVServerTZOffset = LocalUTCOffsetHours();
}

TFsvOps::~TFsvOps() {
    // The intraday record sets go before the engine and the connection they were read through.
    FsvIntraDayObj.reset();
    // The engine and the work-record store are bound to this facade and may read its preferences
    // while they go, so they go first.
    PFXcalcs_.reset();
    DatOps_.reset();
    FSUserPrefs_.reset();
    ClosePriceLists.Clear();
    FldDefList.Clear();
    GlobScriptFHandle.reset();
    AltSymbolsLists.Clear();
}

Connection* TFsvOps::DBConnection() const { return CallBackObj_ ? CallBackObj_->GetDBHandle() : nullptr; }

const Dialect& TFsvOps::SqlDialect() const {
    const Connection* connection = DBConnection();
    return connection ? connection->GetDialect() : SqliteDialect();
}

void TFsvOps::Atomically(const std::function<void()>& work) {
    Connection* db = DBConnection();
    if (!db || !db->Connected()) {
        work();
        return;
    }
    db->Atomically(work);
}

void TFsvOps::SetCallback(TIOCallBackType* iCallBackObj) {
    LoadGeneralParams();
    CallBackObj_ = iCallBackObj;
    // The job's open connection already shows that the engine answers; only without one is the
    // engine asked on a connection of its own.
    Connection* connection = DBConnection();
    if (connection && connection->Connected()) {
        DBType = tDBTypes::db_MSSQLServer20xx;
    } else {
        std::string edition;
        DBType = TheServerSettings().GetMSSQLVersion(edition);
    }
    DBPath = TheServerSettings().GetInstallationDir();
    DatOps_ = CreateDatOps(*this);
    IntraDayDownloadScript = GetIntraDayDLService();

    const Variant off(false);
    DontRecalcFrozenValRecs = GetGlobalParamValue("Global", "DontRecalcFrozenValRecs", varBoolean, off).AsBoolean();
    MultiCustodianPricing = GetGlobalParamValue("Global", "MultiCustodianPricing", varBoolean, off).AsBoolean();
    OrderExecNoteInDescrip = GetGlobalParamValue("Global", "OrderExecNoteInDescrip", varBoolean, off).AsBoolean();
    GenerateExpiredOptions = GetGlobalParamValue("Global", "GenerateExpiredOptions", varBoolean, off).AsBoolean();
    BatchJobsBy = GetGlobalParamValue("Global", "BatchJobsBy", varInteger, Variant(0)).AsInteger();
    if (MultiCustodianPricing) FoAddDataSourceToPriceKey();

    SetUserPrefs();
    PFXcalcs_ = CreatePFXcalcs(*this);
    if (cDebugLevel > 0) DebugTrace("  Done TFsvOps.SetCallback");
}

TPFXcalcs* TFsvOps::PFXcalcs() const { return PFXcalcs_.get(); }

std::string TFsvOps::GetIntraDayDLService() {
    std::string result;
    StringList names;
    names.SetCommaText(GlobScriptFHandle->ReadString(kFoDownloadSection, "EnabledDownloads", ""));
    DownloadsActive = !names.IsEmpty();
    std::string serviceFile, name;
    for (int i = 0; i < names.Count(); ++i) {
        name = names[i];
        serviceFile = FoServiceFilePath(GlobScriptFHandle->ReadString(kFoDownloadSection, name, ""), name);
        result = serviceFile + "=" + name;
        if (!serviceFile.empty() && SameText(IniFile(serviceFile).ReadString(name, "IntradayDL", ""), "IntradayDL"))
            break;
        if (SameText(name, "Historic")) break;
    }
    // A walk without a match ends on the last entry, which then stands as the intraday service.
    DownloadsActive = !serviceFile.empty() && !name.empty();
    return result;
}

Variant TFsvOps::GetUserInfo(std::string_view InfoName, std::string_view RepId) {
    Variant result{std::string()};
    const std::string login = RepId.empty() ? UserId_ : Utf8Truncate(RepId, 22);
    Connection* connection = DBConnection();
    if (!connection) throw Exception("Unable to Connect To Quorvel Database. Cannot verify RepId Authority level.");
    std::unique_ptr<TQVUserInfo> info;
    if (GetQVUserInfo(*connection, login, info) != 0 || !info) return result;
    if (SameText(InfoName, "CUC_EMailID")) return Variant(info->EMailStr);
    if (SameText(InfoName, "CUC_UserFullName")) return Variant(info->QVUserFullName);
    if (SameText(InfoName, "CUC_RecvEmailCopy")) return Variant(info->RecvEmailCopy);
    if (SameText(InfoName, "CUC_AssignedReps")) return Variant(info->AssignedRepStr);
    if (SameText(InfoName, "CUC_LastLoginMachineID")) return Variant(info->LoginMachineID);
    if (SameText(InfoName, "CUC_UserLevel")) return Variant(static_cast<int>(info->QVUserLevel));
    return result;
}

Variant TFsvOps::GetGlobalParamValue(std::string_view SectionName, std::string_view ParamName, std::uint16_t VarType,
                                     const Variant& DefValue) {
    switch (VarType) {
        case varInteger: return Variant(GlobScriptFHandle->ReadInteger(SectionName, ParamName, DefValue.AsInteger()));
        // AutoTask.Ini holds Booleans as numbers or as True/False.
        case varBoolean: return Variant(GlobScriptFHandle->ReadBoolText(SectionName, ParamName, DefValue.AsBoolean()));
        case varString: return Variant(GlobScriptFHandle->ReadString(SectionName, ParamName, DefValue.AsString()));
        default: return Variant();
    }
}

void TFsvOps::LoadGeneralParams() {
    FailSafePerturbedFlags =
        GetGlobalParamValue("Global", "FailSafePerturbedFlags", varBoolean, Variant(false)).AsBoolean();
}

const DBFieldDef* TFsvOps::GetFldDef(std::string_view FieldName) {
    const int at = FldDefList.IndexOf(FieldName);
    if (at >= 0) return FldDefList.ObjectAs<FoFldDefEntry>(at)->Def.get();
    int fldId = 0;
    const int rectype = RecTypeAndFieldIdFromName(FieldName, fldId);
    Connection* connection = DBConnection();
    if (rectype <= 0 || fldId <= 0 || !connection) return nullptr;
    std::unique_ptr<DBFieldDef> def = GetFieldDefFromDB(*connection, rectype, fldId);
    if (!def) return nullptr;
    auto entry = std::make_unique<FoFldDefEntry>(std::move(def));
    const DBFieldDef* out = entry->Def.get();
    FldDefList.AddObject(std::string(FieldName), entry.get());
    entry.release();
    return out;
}

bool TFsvOps::Progress(const std::string& Msg, int DiagNum) {
    if (!CallBackObj_) return false;
    if (DiagNum == 0) return CallBackObj_->Progress(Msg);
    // Numbered lines come from inner loops of reports: the setting is read once per job, not per line.
    if (RptDiagnostics_ < 0) RptDiagnostics_ = ReadSrvConfigBool("RptDiagnostics", false) ? 1 : 0;
    if (RptDiagnostics_ == 0) return false;
    return CallBackObj_->Progress(Msg + " " + std::to_string(DiagNum));
}

void TFsvOps::ProcStatusProgress(const std::string& AIdentStr, const std::string& MessageStr) {
    if (CallBackObj_) CallBackObj_->ProcStatusProgress(AIdentStr, MessageStr);
}

}  // namespace qv
