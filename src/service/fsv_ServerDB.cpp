#include "service/fsv_ServerDB.h"

#include <fmt/format.h>

#include "foundation/QVUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "service/ServiceSettings.h"

namespace qv {

std::string GetJobStatusFileName(std::string_view name, std::int32_t jobNo) {
    return fmt::format("{}_{}.ini", name, jobNo);
}

void SetDebugLevelFromParams(const std::vector<std::string>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& param = params[i];
        if (PosText("-Debug", param) > 0) {
            const std::string rest = Trim(StringReplace(param, "-Debug", "", rfReplaceAll | rfIgnoreCase));
            if (!rest.empty()) {
                int level = 0;
                if (TryStrToInt(rest, level))
                    cDebugLevel = level;
                else
                    DebugTrace(fmt::format("ANTService - start parameter \"{}\" ignored: \"{}\" is not a trace level",
                                           param, rest));
            }
        }
        DebugTrace(fmt::format("ANTService - Idx, TempStr, cDebugLevel - {} , {} , {}", i, param, cDebugLevel.load()));
    }
}

bool RebootWindows(std::string* why) {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (!ReadSrvConfigBool("AllowReboot", false))
        return fail("restarting the machine is switched off; set SrvConfig\\AllowReboot to 1 to allow it");
    int exitCode = 0;
    if (!RunProgramAndWait("systemctl", {"reboot"}, exitCode, 60000, true))
        return fail(fmt::format("\"systemctl reboot\" did not finish (exit code {})", exitCode));
    if (exitCode != 0) return fail(fmt::format("\"systemctl reboot\" failed with exit code {}", exitCode));
    return true;
}

}  // namespace qv

namespace qv {

namespace {
[[noreturn]] void NotYet(const char* what) { throw Exception(std::string(what) + " is not built yet"); }
}  // namespace

bool SetProxyParams(HttpClient&, bool) { NotYet("SetProxyParams"); }
std::string RemovePercentSigns(std::string_view) { NotYet("RemovePercentSigns"); }
bool SetProcessPrivilege(std::string_view, bool) { NotYet("SetProcessPrivilege"); }
bool WhichVersionOfIISRunning(std::uint8_t&, std::string&) { NotYet("WhichVersionOfIISRunning"); }
int GetFolderAttrState(const std::string&) { NotYet("GetFolderAttrState"); }
void SwapDBFileExtension(const std::string&, bool, std::string&) { NotYet("SwapDBFileExtension"); }
bool UpdateImportStatusFile(const StringList*, const std::string&, const std::string&, const std::string&) {
    NotYet("UpdateImportStatusFile");
}
void AddEmailSignatureLines(StringList&, const TServerSettings&, std::string&) { NotYet("AddEmailSignatureLines"); }
void GetCloudDrivePaths(std::string&, std::string&) { NotYet("GetCloudDrivePaths"); }

}  // namespace qv
