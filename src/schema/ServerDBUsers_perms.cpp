// The default permission matrix and its rows in General_UserAuthInfo.
#include <array>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "schema/ServerDBUsers.h"
#include "schema/ServerDBUsers_text.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace {

using enum TFeatureStateValue;

struct PermsFeature {
    std::uint8_t Number;
    const char* Description;
};

// The features beside the table views; 163..167 are for the administrator level only.
constexpr std::array<PermsFeature, 22> kPermsFeatures = {{
    {150, "Run Std Reports"},
    {151, "Edit Std Reports"},
    {152, "Schedule Reports"},
    {153, "E-mail Reports"},
    {154, "Server Reports"},
    {155, "Custodian Imports"},
    {156, "Custodian Adv. Settings"},
    {157, "Generic Imports"},
    {158, "Generic Exports"},
    {159, "Retail Interfaces"},
    {160, "Security Data Downloads"},
    {161, "Security Active/Inactive Status"},
    {162, "Spin-Off/Merger/Distribution Tools"},
    {163, "Add or Delete System Users"},
    {164, "Re-assign Accounts to Reps"},
    {165, "Change User Permissions"},
    {166, "Delete Reps"},
    {167, "Schedule Tasks"},
    {168, "Run Shared Reports"},
    {169, "Edit Shared Reports"},
    {170, "Run Custom Reports"},
    {171, "Edit Custom Reports"},
}};

constexpr std::uint8_t kAdminLevel = 5;
constexpr const char* kPermsOpenMsg = "Unable to Open User authorization levels Table. Error - ";

// One table row: level, feature, action, state.
struct PermsRow {
    std::uint8_t Level;
    std::uint8_t Feature;
    std::uint8_t Action;
    TFeatureStateValue State;
};

// A table view stands for its feature and the insert, edit, delete and freeze actions; a feature for itself.
void AppendPermsRows(const TStdPermsObj& perms, std::vector<PermsRow>& rows) {
    rows.push_back({perms.UserLevel, perms.FeaturePermNo, 0, perms.FeatureAvailState});
    if (const auto* view = dynamic_cast<const TTableViewPermsObj*>(&perms)) {
        rows.push_back({perms.UserLevel, perms.FeaturePermNo, 1, view->InsertFeatureState});
        rows.push_back({perms.UserLevel, perms.FeaturePermNo, 2, view->EditFeatureState});
        rows.push_back({perms.UserLevel, perms.FeaturePermNo, 3, view->DeleteFeatureState});
        rows.push_back({perms.UserLevel, perms.FeaturePermNo, 4, view->FreezeFeatureState});
    }
}

// Raised inside the transaction with the message to report.
struct PermsFailure {
    std::string Message;
};

}  // namespace

bool SetDefaultPermsListForULevel(TObjectList& PermsList, std::uint8_t UserLevel, const TServerSettings* /*settings*/) {
    const TFeatureStateValue freeze = UserLevel == 1 ? feaUserDisabled : feaUserEnabled;
    for (const std::uint8_t recType : DatabaseRecTypes) {
        const bool guarded =
            UserLevel < kAdminLevel && (SecurityRecTypes.Has(recType) || FundAcctgRecTypes.Has(recType));
        const TFeatureStateValue change = guarded ? feaUserDisabled : feaUserEnabled;
        PermsList.Add(std::make_unique<TTableViewPermsObj>(recType, feaUserEnabled, change, change, change, freeze,
                                                           std::string(TableCaptions[recType]), UserLevel));
    }
    for (const std::uint8_t recType : WorkRecTypes)
        PermsList.Add(std::make_unique<TTableViewPermsObj>(recType, feaUserEnabled, feaUserEnabled, feaUserEnabled,
                                                           feaUserEnabled, freeze,
                                                           std::string(WorkTypeCaptions[recType - 100]), UserLevel));
    for (const PermsFeature& f : kPermsFeatures) {
        const bool adminOnly = f.Number >= 163 && f.Number <= 167 && UserLevel < kAdminLevel;
        PermsList.Add(std::make_unique<TStdPermsObj>(f.Number, adminOnly ? feaUserDisabled : feaUserEnabled,
                                                     f.Description, UserLevel, -1));
    }
    return true;
}

bool BuildDefaultPermsList(TObjectList& PermsList) {
    try {
        for (std::uint8_t level = 1; level <= kAdminLevel; ++level)
            SetDefaultPermsListForULevel(PermsList, level, nullptr);
        return true;
    } catch (const Exception& e) {
        dbusers::TraceUsersError("BuildDefaultPermsList", e);
        return false;
    }
}

std::uint16_t DefaultPermissionRowCount() { return 1035; }

bool SavePermissionsListIntoDB(Connection& connection, Query* query, const TObjectList& PermsList,
                               const TProcessMessagesFunc& ProcessMessages, bool TableWasCleared,
                               const TServerSettings* /*settings*/, std::string& Message) {
    if (cDebugLevel > 0) DebugTrace("  SavePermissionsListIntoDB");
    Query ownQuery(&connection);
    Query& q = query ? *query : ownQuery;
    q.Close();
    q.SetConnection(&connection);
    std::vector<PermsRow> rows;
    for (const TObject* item : PermsList)
        if (const auto* perms = dynamic_cast<const TStdPermsObj*>(item)) AppendPermsRows(*perms, rows);

    try {
        connection.Atomically([&] {
            for (const PermsRow& row : rows) {
                if (ProcessMessages) ProcessMessages();
                auto bind = [&] {
                    q.Parameters().ParamByName("UL").SetAsInteger(row.Level);
                    q.Parameters().ParamByName("TN").SetAsInteger(row.Feature);
                    q.Parameters().ParamByName("FA").SetAsInteger(row.Action);
                };
                if (!TableWasCleared) {
                    try {
                        q.SetSQL("Select Count(*) from General_UserAuthInfo where CUA_UserLevel =:UL and "
                                 "CUA_TableFeatureNumber =:TN and CUA_FeatureAction =:FA;");
                        bind();
                        q.Open();
                        const bool present = q.Fields(0).AsLargeInt() >= 1;
                        q.Close();
                        if (present) continue;
                    } catch (const Exception& e) {
                        throw PermsFailure{kPermsOpenMsg + std::string(e.what())};
                    }
                }
                try {
                    // Positional: the table's five columns are level, feature, action, state, sequence.
                    q.SetSQL("Insert Into General_UserAuthInfo Values(:UL, :TN, :FA, :FS, Null);");
                    bind();
                    q.Parameters().ParamByName("FS").SetAsInteger(static_cast<int>(row.State));
                    q.ExecSQL();
                } catch (const Exception& e) {
                    throw PermsFailure{"Unable to Create Table - General_UserAuthInfo. Error - " + std::string(e.what())};
                }
            }
        });
    } catch (const PermsFailure& f) {
        Message = f.Message;
        return false;
    } catch (const Exception& e) {  // the transaction itself: begin or commit
        Message = "Unable to save permissions Table - General_UserAuthInfo. Error - " + std::string(e.what());
        return false;
    }
    return true;
}

bool CheckUserLevelPermissionsTable(Query* query, Connection& connection, std::string& Message,
                                    const TProcessMessagesFunc& ProcessMessages, bool ClearFirst) {
    if (cDebugLevel > 0) DebugTrace("CheckUserLevelPermissionsTable");
    Query ownQuery(&connection);
    Query& q = query ? *query : ownQuery;
    q.Close();
    q.SetConnection(&connection);
    try {
        // Clearing and refilling are one unit, so a failed refill leaves the permissions as they were.
        connection.Atomically([&] {
            if (ClearFirst) {
                try {
                    q.SetSQL("Delete from General_UserAuthInfo;");
                    q.ExecSQL();
                } catch (const Exception& e) {
                    throw PermsFailure{"Unable to clear User authorization levels Table. Error - " + std::string(e.what())};
                }
            }
            try {
                q.SetSQL("Select Count(*) from General_UserAuthInfo;");
                q.Open();
                const std::int64_t count = q.Fields(0).AsLargeInt();
                q.Close();
                if (count == DefaultPermissionRowCount()) return;
            } catch (const Exception& e) {
                throw PermsFailure{kPermsOpenMsg + std::string(e.what())};
            }
            TObjectList perms(true);
            if (!BuildDefaultPermsList(perms)) throw PermsFailure{"Unable to load default User level permissions."};
            if (!SavePermissionsListIntoDB(connection, &q, perms, ProcessMessages, ClearFirst, nullptr, Message))
                throw PermsFailure{Message};
        });
    } catch (const PermsFailure& f) {
        Message = f.Message;
        return false;
    } catch (const Exception& e) {
        Message = "Unable to save permissions Table - General_UserAuthInfo. Error - " + std::string(e.what());
        return false;
    }
    return true;
}

}  // namespace qv
