/*
 * Checks the folder functions against a settings store and a folder tree made new for each test
 * under /tmp. The fixture points the registry at an ini file there and creates the process-wide
 * settings holder; a test then selects a layout by writing the two path values and reloading that
 * holder, and asks the functions for folders. One table holds the expected folder for both layouts
 * as patterns, expanded with the test's own paths. The remaining tests cover changed settings,
 * names with path parts, folder creation with its failure codes and messages, and the installation
 * step.
 */
#include "foundation/QVPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Replaces one symbol after the other throughout the text. The search goes on behind the inserted
// value, so a value containing its own symbol cannot loop forever. With {I} as "/t/Prog/Srv/",
// "{I}BackUps/" becomes "/t/Prog/Srv/BackUps/".
std::string Expand(std::string text, const std::vector<std::pair<std::string, std::string>>& symbols) {
    for (const auto& [sym, value] : symbols)
        for (auto at = text.find(sym); at != std::string::npos; at = text.find(sym, at + value.size()))
            text.replace(at, sym.size(), value);
    return text;
}

// The process-wide holder loaded from a store in a temporary folder, with the installation folder
// <tmp>/Prog/Srv (its WebScripts folder made) and the data root <tmp>/Data.
class PathsTest : public ::testing::Test {
protected:
    // The registry file is named before the holder is created, so the holder works on the
    // temporary store from the start.
    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qv_paths_XXXXXX";
        dir_ = mkdtemp(tmpl);
        SetRegistryFileName(dir_ + "/registry.ini");
        // Keeps the old level for TearDown and turns tracing off in one step; a test that wants
        // traces raises the level itself.
        level_ = cDebugLevel.exchange(0);
        // The sink captures this fixture, so TearDown must remove it before the fixture goes away.
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
        inst_ = dir_ + "/Prog/Srv";
        data_ = dir_ + "/Data";
        // Only the installation side is made here. data_ stays missing until a test creates it,
        // because some folder functions need it as an existing parent.
        fs::create_directories(inst_ + "/WebScripts");
        CreateServerSettings();
    }
    // Undoes SetUp: the holder is freed while its store is still named, and the folder is deleted
    // last, when nothing refers to it any more.
    void TearDown() override {
        FreeServerSettings();
        SetDebugTraceSink(nullptr);
        cDebugLevel = level_;
        SetRegistryFileName("");
        fs::remove_all(dir_);
    }
    // Selects the layout: an empty userData gives the program-files layout, a path gives the
    // user-data layout. The holder keeps its old values until InitSettings and LoadSettings have
    // run. A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
    // on.
    void Use(const std::string& install, const std::string& userData) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kLicenseKeyPath, true));
        reg.WriteString("InstallationDir", install);
        reg.WriteString("UserSpecifiedBaseDataPath", userData);
        TheServerSettings().InitSettings();
        ASSERT_TRUE(TheServerSettings().LoadSettings()) << TheServerSettings().GetLoadError();
    }
    // Puts a regular file where a folder is wanted, making the parents first. No folder may exist
    // at the path and it must not end in "/", otherwise the file cannot be opened and nothing is
    // blocked.
    void Block(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "not a folder";
    }
    std::string dir_, inst_, data_;
    int level_ = 1;
    std::vector<std::string> traces_;
};

// One function with its expected result in each layout. A symbol is replaced only when the running
// test supplies it: {P} belongs to the program-files test and {D} to the user-data test, so either
// one in the wrong column stays in the text and fails the comparison.
struct FolderCase {
    const char* name;
    std::function<std::string()> get;
    const char* progFiles;
    const char* userData;
};

// The table is built once, but each getter runs only when a test calls it and so follows the
// layout loaded at that moment. Functions with arguments, default arguments or overloads are
// wrapped in lambdas, since std::function cannot take them directly as a call without arguments.
const std::vector<FolderCase>& FolderTable() {
    static const std::vector<FolderCase> table = {
        {"GetInstallPath", GetInstallPath, "{I}", "{I}"},
        {"GetInstallParentPath", GetInstallParentPath, "{T}/Prog/", "{T}/Prog/"},
        {"GetDesktopProgramPath", GetDesktopProgramPath, "{T}/Prog/Vadozadure Virarid/", "{T}/Prog/Vadozadure Virarid/"},
        {"GetQVFileDLPath", GetQVFileDLPath, "{I}", "{D}"},
        {"GetUserDataPath", GetUserDataPath, "{P}", "{D}"},
        {"GetArchivedPath", GetArchivedPath, "{P}ARCHIVED/", "{D}ARCHIVED/"},
        {"GetAcctArchivedPath", GetAcctArchivedPath, "{P}ARCHIVED/ClientAndAccounts/", "{D}ARCHIVED/ClientAndAccounts/"},
        {"GetSavedReportsPath", GetSavedReportsPath, "", "{D}Saved Reports/"},
        {"GetBaseReportArchivedPath", GetBaseReportArchivedPath, "{P}ARCHIVED/QVReports/", "{D}ARCHIVED/QVReports/"},
        {"GetReportArchivedSubPath", [] { return GetReportArchivedSubPath("Grp"); }, "{P}ARCHIVED/QVReports/Grp/",
         "{D}ARCHIVED/QVReports/Grp/"},
        {"GetUserReportArchivedPath", [] { return GetUserReportArchivedPath("bob", "Grp"); },
         "{P}ARCHIVED/QVReports/bob/Grp/", "{D}ARCHIVED/QVReports/bob/Grp/"},
        {"GetQVSQLDataBasePath", [] { return GetQVSQLDataBasePath(); }, "{I}DataBase/", "{D}DataBase/"},
        {"GetWebScriptsPath", GetWebScriptsPath, "{W}", "{W}"},
        {"GetQVBaseFileUploadPath", GetQVBaseFileUploadPath, "{W}QVFilesUpload/", "{D}QVFilesUpload/"},
        {"GetQVFileUploadPath", [] { return GetQVFileUploadPath("Custody"); }, "{W}QVFilesUpload/Custody/",
         "{D}QVFilesUpload/Custody/"},
        {"GetQVCachePath", GetQVCachePath, "{W}QVCache/", "{D}QVCache/"},
        {"GetSessionQVCachePath", [] { return GetSessionQVCachePath("S1"); }, "{W}QVCache/S1/", "{D}QVCache/S1/"},
        {"GetReportSessionQVCachePath", [] { return GetReportSessionQVCachePath("Rep", "S1"); },
         "{W}QVCache/S1/Rep/", "{D}QVCache/S1/Rep/"},
        {"GetQVAppLogFilesPath", GetQVAppLogFilesPath, "{W}QVScripts/", "{D}LogFiles/"},
        {"GetOrvandelLogFilesPath", GetOrvandelLogFilesPath, "{I}", "{D}LogFiles/"},
        {"GetQVUserReportsBasePath", GetQVUserReportsBasePath, "{W}QVReports/", "{D}QVReports/"},
        {"GetQVUserReportsPath", [] { return GetQVUserReportsPath("bob"); }, "{W}QVReports/bob/", "{D}QVReports/bob/"},
        {"GetWebReportsPath", GetWebReportsPath, "{W}QVReports/", "{W}QVReports/"},
        {"GetQVScriptsPath(0)", [] { return GetQVScriptsPath(0); }, "{W}QVScripts/", "{W}QVScripts/"},
        {"GetQVScriptsPath(1)", [] { return GetQVScriptsPath(1); }, "{P}QVScripts/", "{D}QVScripts/"},
        {"GetQVScriptsPath(2)", [] { return GetQVScriptsPath(2, "Jobs"); }, "{P}QVScripts/Jobs", "{D}QVScripts/Jobs"},
        {"GetQVScriptsPath(3)", [] { return GetQVScriptsPath(3); }, "", ""},
        {"GetQVUserScriptsPath", GetQVUserScriptsPath, "{W}QVScripts/", "{D}QVScripts/"},
        {"GetQVDefBackUpPath", GetQVDefBackUpPath, "{I}BackUps/", "{D}BackUps/"},
    };
    return table;
}

TEST_F(PathsTest, EveryFolderInTheProgramFilesLayout) {
    Use(inst_, "");  // stored without a trailing "/"
    const std::vector<std::pair<std::string, std::string>> sym = {
        {"{P}", inst_ + "/Quorvel Data and Settings/"}, {"{W}", inst_ + "/WebScripts/"}, {"{I}", inst_ + "/"},
        {"{T}", dir_}};
    // The cache rows make the cache folder as they run, so its parent WebScripts from SetUp must
    // already exist.
    for (const auto& c : FolderTable()) EXPECT_EQ(c.get(), Expand(c.progFiles, sym)) << c.name;
}

TEST_F(PathsTest, EveryFolderInTheUserDataLayout) {
    // The cache folder is made one level deep inside data_, so the data root has to be there
    // before the table runs.
    fs::create_directories(data_);
    // The installation folder now ends with "/" and the data root does not; the expected texts
    // show that either spelling yields exactly one separator.
    Use(inst_ + "/", data_);
    const std::vector<std::pair<std::string, std::string>> sym = {
        {"{D}", data_ + "/"}, {"{W}", inst_ + "/WebScripts/"}, {"{I}", inst_ + "/"}, {"{T}", dir_}};
    for (const auto& c : FolderTable()) EXPECT_EQ(c.get(), Expand(c.userData, sym)) << c.name;
}

TEST_F(PathsTest, ChangedSettingsTakeEffectAtTheNextCallAndGetsTrace) {
    Use(inst_, "");
    EXPECT_EQ(GetQVDefBackUpPath(), inst_ + "/BackUps/");
    Use(inst_, data_);
    EXPECT_EQ(GetQVDefBackUpPath(), data_ + "/BackUps/");
    cDebugLevel = 1;
    traces_.clear();
    GetQVUserScriptsPath();
    GetInstallPath();
    // Two calls but one trace: GetInstallPath adds none, and neither do any inner calls of
    // GetQVUserScriptsPath.
    ASSERT_EQ(traces_.size(), 1u);
    EXPECT_NE(traces_[0].find("  In QVPaths - GetQVUserScriptsPath = " + data_ + "/QVScripts/"), std::string::npos);
}

// Only a name that is "." or ".." as a whole loses its dots. "../../etc" has its two "/" replaced
// and becomes ".._.._etc", which is an ordinary folder name.
TEST_F(PathsTest, NamesFromOutsideStayOneLevelDown) {
    fs::create_directories(data_);
    Use(inst_, data_);
    EXPECT_EQ(GetQVUserReportsPath("../../etc"), data_ + "/QVReports/.._.._etc/");
    EXPECT_EQ(GetSessionQVCachePath(".."), data_ + "/QVCache/_/");
    EXPECT_EQ(GetUserReportArchivedPath(".", "a/b"), data_ + "/ARCHIVED/QVReports/_/a_b/");
    EXPECT_EQ(GetQVScriptsPath(2, "../x"), data_ + "/QVScripts/.._x");
}

// Goes from the deepest level up: a blocked last folder gives 4, a blocked ARCHIVED gives 3 and an
// unusable data root gives 2.
TEST_F(PathsTest, CreateArchiveFoldersReportTheFirstLevelThatFails) {
    fs::create_directories(data_);
    Use(inst_, data_);
    EXPECT_EQ(CreateBaseReportArchivedPath(), 0);
    EXPECT_TRUE(fs::is_directory(data_ + "/ARCHIVED/QVReports"));
    EXPECT_EQ(CreateAcctArchivedPath(), 0);
    EXPECT_EQ(CreateAcctArchivedPath(), 0);  // all there already

    // Folders blocked by regular files cannot be made, also for root.
    fs::remove_all(data_ + "/ARCHIVED/ClientAndAccounts");
    Block(data_ + "/ARCHIVED/ClientAndAccounts");
    EXPECT_EQ(CreateAcctArchivedPath(), 4);
    // A regular file cannot take the place of an existing folder, so the whole ARCHIVED tree is
    // removed before its name is blocked.
    fs::remove_all(data_ + "/ARCHIVED");
    Block(data_ + "/ARCHIVED");
    EXPECT_EQ(CreateAcctArchivedPath(), 3);
    EXPECT_EQ(CreateBaseReportArchivedPath(), 3);
    Block(dir_ + "/file");
    // The data root now lies below a regular file, so the first level already fails for both
    // functions.
    Use(inst_, dir_ + "/file/Data");
    EXPECT_EQ(CreateAcctArchivedPath(), 2);
    EXPECT_EQ(CreateBaseReportArchivedPath(), 2);

    // One level per call: a missing parent of the data root is not made.
    Use(inst_, dir_ + "/missing/Data");
    EXPECT_EQ(CreateBaseReportArchivedPath(), 2);
    EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

TEST_F(PathsTest, CacheFoldersAreMadeOrNameTheFolderThatFailed) {
    fs::create_directories(data_);
    Use(inst_, data_);
    const std::string cache = data_ + "/QVCache/";
    // Nothing exists below data_ yet, so this one call has to make QVCache, S1 and Rep in turn.
    EXPECT_TRUE(CreateReportSessionCacheFolder("Rep", "S1"));
    EXPECT_TRUE(fs::is_directory(cache + "S1/Rep"));
    EXPECT_TRUE(CreateSessionCacheFolder("S1"));

    // Gives the exception's text, or "no error" when nothing was raised, so a missing exception
    // shows up as a readable mismatch.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    Block(cache + "S2");
    EXPECT_EQ(message([] { CreateSessionCacheFolder("S2"); }),
              "Unable to create Session Cache directory. Folder : " + cache + "S2/");
    // S1 exists from the first call, so the failure comes from the report folder, whose message
    // lacks the word "Session".
    Block(cache + "S1/Rep2");
    EXPECT_EQ(message([] { CreateReportSessionCacheFolder("Rep2", "S1"); }),
              "Unable to create Cache directory. Folder : " + cache + "S1/Rep2/");

    fs::remove_all(cache);
    // cache ends with "/", which cannot name a regular file, so the last character is cut off.
    Block(cache.substr(0, cache.size() - 1));
    const std::string expected = "Unable to create Cache directory. Folder : " + cache;
    EXPECT_EQ(message([] { GetQVCachePath(); }), expected);
    EXPECT_EQ(message([] { CreateCacheFolder(); }), expected);
    EXPECT_EQ(message([] { CreateSessionCacheFolder("S3"); }), expected);
    EXPECT_EQ(message([] { GetSessionQVCachePath("S3"); }), expected);
    // A folder passed in explicitly is made although the standard cache folder is still blocked.
    EXPECT_TRUE(CreateCacheFolder(data_ + "/Other/"));
}

TEST_F(PathsTest, InstallationRootsAreWrittenAndTheFoldersMade) {
    const std::string inst = dir_ + "/new/srv";
    const std::string data = dir_ + "/new/data";
    // Not even the common parent "new" exists, so the installation step has to make missing
    // parents too, unlike the single-level create calls above.
    WriteInstallationRoots(inst, data);
    // The step writes to the store; the holder is reloaded so that the getters below see the new
    // roots.
    TheServerSettings().InitSettings();
    ASSERT_TRUE(TheServerSettings().LoadSettings()) << TheServerSettings().GetLoadError();
    EXPECT_FALSE(TheServerSettings().GetUsingProgFilesAsBaseDataPath());
    EXPECT_EQ(TheServerSettings().GetBaseInstallationDir(), dir_ + "/new/");
    for (const std::string& folder :
         {GetQVSQLDataBasePath(), GetQVDefBackUpPath(), GetOrvandelLogFilesPath(), GetQVUserScriptsPath(),
          GetQVUserReportsBasePath(), GetQVBaseFileUploadPath(), GetAcctArchivedPath(), GetBaseReportArchivedPath(),
          GetSavedReportsPath(), GetQVScriptsPath(0), GetWebReportsPath()})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    // Asking for this path makes the folder itself, so its existence would prove nothing about the
    // installation step; only the text is compared.
    EXPECT_EQ(GetQVCachePath(), data + "/QVCache/");

    EXPECT_THROW(WriteInstallationRoots("relative/srv", data), Exception);
    Block(dir_ + "/file");
    try {
        WriteInstallationRoots(inst, dir_ + "/file/data");
        // Without this line a call that raises nothing would pass the test unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(dir_ + "/file/data"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qv
