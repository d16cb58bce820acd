// Loading the login user's preferences, on SQLite: the facade's SetUserPrefs ("AuxSuperRepName", then
// every other preference of the user in one query) beside the same fifty-one preferences read by one
// GetUserPref look-up each, over a table of a few hundred rows of several logins. Both give the same
// preferences.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/UserPrefsProbe.h"
#include "foundation/QVTypes.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"

namespace {

constexpr int kLogins = 8;

// A value that each preference's conversion accepts, so that every stored row changes a field.
std::string StoredValue(const std::string& name, int login) {
    const std::string n = std::to_string(login + 1);
    if (name.find("DecPlaces") != std::string::npos || name.find("Months") != std::string::npos ||
        name == "User_NegativeCurrencyFormat" || name == "User_NegativeDispColor" || name == "User_DefaultTaxLot")
        return n;
    if (name == "User_ROIdaysPerYear") return "360";
    if (name == "User_RiskFreeRate") return "2.75";
    if (name == "User_FiscalYE") return "45291";
    if (name == "User_DecSeparator") return ",";
    if (name == "User_OneKSeparator") return ".";
    if (name.starts_with("User_No") || name.starts_with("User_Do") || name.find("Active") != std::string::npos ||
        name == "User_SemiAnnualBondYTM" || name == "User_MultiCurrencyPortfolios" || name == "User_OverridePrices" ||
        name == "User_ForeignCashAcctg")
        return login % 2 ? "False" : "True";
    return "Value " + n + " of " + name;
}

// Every stored preference for each of the logins ("bench" first).
void FillPrefs(qv::Connection& db) {
    std::vector<std::string> names = {"AuxSuperRepName"};
    for (const char* name : qv::TFSUserPrefs::StoredPrefNames()) names.emplace_back(name);
    db.Atomically([&] {
        for (int login = 0; login < kLogins; ++login)
            for (const std::string& name : names) {
                qv::Params row;
                row.Add("L").SetAsString(login == 0 ? std::string("bench") : "user" + std::to_string(login));
                row.Add("N").SetAsString(name);
                row.Add("V").SetAsString(StoredValue(name, login));
                db.Execute("Insert into General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) "
                           "values (:L, :N, :V)",
                           row);
            }
    });
}

using PrefsDb = qv::bench::BenchFacadeDb;

std::string TwoQueries(PrefsDb& data) {
    data.ops->SetUserPrefs();
    return qv::test::UserPrefsText(data.ops->FSUserPrefs());
}

std::string OneLookUpEach(PrefsDb& data) {
    return qv::test::UserPrefsText(qv::test::UserPrefsByLookUps(*data.ops));
}

}  // namespace

int main(int argc, char** argv) try {
    PrefsDb data("qv_bench_userprefs", {"General_UserPrefs"}, FillPrefs);
    const std::string expected = OneLookUpEach(data);
    if (TwoQueries(data) != expected) {
        std::fprintf(stderr, "bench_userprefs: the two ways of reading give other preferences\n");
        return 1;
    }
    qv::bench::AddFigure("SetUserPrefs, 51 preferences of 400 rows",
                         [&](benchmark::State& s) {
                             std::string got;
                             for (auto _ : s) benchmark::DoNotOptimize(got = TwoQueries(data));
                             if (got != expected) s.SkipWithError("the preferences differ from the look-ups'");
                         })
        .Against("one GetUserPref look-up each", [&](benchmark::State& s) {
            std::string got = OneLookUpEach(data);
            if (!qv::bench::RequireSame(s, expected, got)) return;
            for (auto _ : s) benchmark::DoNotOptimize(got = OneLookUpEach(data));
        });
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_userprefs: %s\n", e.what());
    return 1;
}
