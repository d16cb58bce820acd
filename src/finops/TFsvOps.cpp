#include "finops/TFsvOps.h"

#include <utility>

#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "foundation/QVPaths.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/io_ClBk.h"
#include "service/JobDispatcher.h"

namespace qv {

TFSUserPrefs::TFSUserPrefs() = default;

TFsvOps::TFsvOps(std::string_view LogInUserId) : UserId_(LogInUserId.substr(0, 20)) {
    FSUserPrefs_ = std::make_unique<TFSUserPrefs>();
    GlobScriptFHandle = std::make_unique<IniFile>(GetQVUserScriptsPath() + "AutoTask.Ini");
    FsvIntraDayObj = std::make_unique<TFsvIntraDayObj>(0);
}

TFsvOps::~TFsvOps() = default;

void TFsvOps::SetCallback(TIOCallBackType* iCallBackObj) {
    CallBackObj_ = iCallBackObj;
    DatOps_ = CreateDatOps(*this);
    PFXcalcs_ = CreatePFXcalcs(*this);
}

TPFXcalcs* TFsvOps::PFXcalcs() const { return PFXcalcs_.get(); }

std::string TFsvOps::GetUserPref(std::string_view, std::string_view) { return {}; }

bool TFsvOps::SetIntraDayPricesForAccts(const StringList&, bool, TDateTime) {
    throw NotAvailableError("Intraday pricing");
}

bool TFsvOps::Progress(const std::string& Msg) {
    if (!CallBackObj_) return false;
    return CallBackObj_->Progress(Msg);
}

}  // namespace qv
