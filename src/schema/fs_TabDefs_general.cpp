// Columns of the General tables that the registry gives no field list. Only the table scripts use them;
// the code that reads these tables names the columns directly. One row a line, in table order.
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {

namespace {

using enum TFieldType;

// 50 General_UserInfo: one row per login.
constexpr TFieldRec kGeneral_UserInfo[] = {
    {"CUC_LoginName", "Login Name", ftString},
    {"CUC_Password", "Password", ftString},
    {"CUC_UserLevel", "User Level", ftSmallint},
    {"CUC_AccountInitiated", "Account Initiated", ftSmallint},
    {"CUC_AssignedReps", "Assigned Reps", ftString},
    {"CUC_EMailID", "EMail ID", ftString},
    {"CUC_RecvEmailCopy", "Recv Email Copy", ftBoolean},
    {"CUC_UserFullName", "User Full Name", ftString},
    {"CUC_ClientID", "Client ID", ftString},
    {"CUC_LastLoginMachineID", "Last Login Machine ID", ftString},
};

// 51 General_UserAuthInfo: written positionally (level, feature, action, state, NULL), so exactly these
// five columns in this order.
constexpr TFieldRec kGeneral_UserAuthInfo[] = {
    {"CUA_UserLevel", "User Level", ftSmallint},
    {"CUA_TableFeatureNumber", "Table Feature Number", ftSmallint},
    {"CUA_FeatureAction", "Feature Action", ftSmallint},
    {"CUA_FeatureState", "Feature State", ftSmallint},
    {"CUA_FeatureSeqNo", "Feature Seq No", ftInteger},
};

// 52 General_UserPrefs: one row per login and preference name.
constexpr TFieldRec kGeneral_UserPrefs[] = {
    {"CUP_LoginName", "Login Name", ftString},
    {"CUP_ParamName", "Param Name", ftString},
    {"CUP_ParamValue", "Param Value", ftString},
};

// 54 General_SchedReportAccts: the accounts of a scheduled report set with their last run and statuses.
constexpr TFieldRec kGeneral_SchedReportAccts[] = {
    {"SRA_SchedRepSequence", "Sched Rep Sequence", ftInteger},
    {"SRA_ClientAccountNumber", "Client Account Number", ftString},
    {"SRA_LastRunDateTime", "Last Run Date Time", ftDateTime},
    {"SRA_PrintRepStatus", "Print Rep Status", ftWord},
    {"SRA_SaveRepStatus", "Save Rep Status", ftWord},
    {"SRA_EmailFaxRepStatus", "Email Fax Rep Status", ftWord},
    {"SRA_SubAccountNum", "Sub Account Num", ftString},
};

}  // namespace

std::span<const TFieldRec> ScriptOnlyColumns(std::uint8_t recType) {
    switch (recType) {
        case 50: return kGeneral_UserInfo;
        case 51: return kGeneral_UserAuthInfo;
        case 52: return kGeneral_UserPrefs;
        case 54: return kGeneral_SchedReportAccts;
        default: return {};
    }
}

}  // namespace qv
