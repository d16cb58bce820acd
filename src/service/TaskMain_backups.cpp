// The backup run, the external archive and the purge of old backups.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/DbFileBackup.h"
#include "platform/db/Query.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/fsv_ServerDB.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Settings are read from this section of the auto-task file, and each run records itself in the
// [Global] section of its folder's Status.ini. DoBackUpForDateTime reads the settings, copies the
// database and the auxiliary files, and only after a saved database copy lets DoPurgeOldBackup
// judge the older folders. The purge depends on what earlier runs left behind: the folder name
// gives the age, the DataBase folder marks a database backup, and BackUpType in Status.ini tells
// an auxiliary-only backup from an unfinished one.
constexpr std::string_view kBackUpsSection = "BackUps";
constexpr std::string_view kStatusSection = "Global";



// The purge rate a period has when the settings give none.
std::int32_t BkDefaultPurgeRate(TDLPeriodType period) {
    // The number is in the unit of the period: days, weeks, months, quarters or years. For the two
    // daily periods DoPurgeOldBackup raises the rate to at least 60, so the default of 30 has the
    // effect of 60 days there. Any other period gets 0, which means no purge.
    switch (period) {
        case TDLPeriodType::dlpDaily:
        case TDLPeriodType::dlpEveryDay: return 30;
        case TDLPeriodType::dlpWeekly:
        case TDLPeriodType::dlpWeeklyAndMonthEnd:
        case TDLPeriodType::dlpWeeklyBegin: return 52;
        case TDLPeriodType::dlpMonthly: return 24;
        case TDLPeriodType::dlpQuarterly: return 3;
        case TDLPeriodType::dlpAnnual: return 1;
        default: return 0;
    }
}

// What one run needs from the auto-task file, read once at its beginning. The initial values purge
// nothing and archive nothing.
struct TBackUpSettings {
    std::string Root;
    TDLPeriodType PurgePeriod = TDLPeriodType::dlpNone;
    // Counted in units of PurgePeriod; 0 switches the purge off.
    std::int32_t PurgeRate = 0;
    bool ExternalArchiveActive = false;
    std::string ExternArchPath;
};

// PurgeRate stays 0 unless the caller asked for a purge and TaskEnabled is on, so a disabled
// backup task removes no old backups even when a backup is run by hand.
TBackUpSettings BkReadSettings(const std::string& autoTasksFName, bool purgeAsked) {
    const IniFile ini(autoTasksFName);
    TBackUpSettings s;
    s.Root = BackupRootFolder(autoTasksFName);
    const std::string periodName = Trim(ini.ReadString(kBackUpsSection, "TaskPeriod", "dlpDaily"));
    // PeriodFromName falls back to daily; a name that is no period purges nothing.
    const TDLPeriodType period = PeriodFromName(periodName);
    // A result of daily is believed only when the text really says dlpDaily in some case.
    // "dlpdaily" therefore stays daily, while a misspelt "dlpDayly" comes back as daily from the
    // fallback and is turned into dlpNone.
    s.PurgePeriod = (period != TDLPeriodType::dlpDaily || SameText(periodName, "dlpDaily")) ? period
                                                                                             : TDLPeriodType::dlpNone;
    if (purgeAsked && ini.ReadBoolText(kBackUpsSection, "TaskEnabled", false))
        s.PurgeRate = ini.ReadInteger(kBackUpsSection, "PurgeRate", BkDefaultPurgeRate(s.PurgePeriod));
    s.ExternalArchiveActive = ini.ReadBoolText(kBackUpsSection, "ExternalArchiveActive", false);
    s.ExternArchPath = ini.ReadString(kBackUpsSection, "BackupExternArchPath", "");
    return s;
}

// The engine's data in bytes: the SQLite file, or what PostgreSQL reports for the database.
std::int64_t BkDatabaseSize(const ConnectionParams& params) {
    // This lies outside the try, so an exception here reaches the caller, whereas a PostgreSQL
    // failure ends as size 0.
    if (params.Backend == DbBackend::SQLite) return GetFileSize64(params.Path);
    try {
        Connection db;
        db.Open(params);
        Query q(&db);
        q.SetSQL("SELECT pg_database_size(current_database()) AS DBSize");
        q.Open();
        return q.FieldByName("DBSize").AsLargeInt();
    } catch (const std::exception& e) {
        // The size only feeds the log, the status file and the number of stop attempts, so a
        // failed query must not end the backup.
        DebugTrace(std::string("  In DoBackUpForDateTime - the database size is not known: ") + e.what());
        return 0;
    }
}

}  // namespace

// 5 March 2024, 09:07:45 gives "240305-0907". Seconds are dropped, so two runs within the same
// minute share a folder. The fixed width and the order from year to minute make names sort by
// time, which the compression step of DoPurgeOldBackup relies on.
std::string BackupFolderName(TDateTime when) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(when, y, mo, d, h, mi, s, ms);
    return fmt::format("{:02}{:02}{:02}-{:02}{:02}", y % 100, mo, d, h, mi);
}

bool ParseBackupFolderName(std::string_view name, TDateTime& date) {
    // Six digits, the dash and four digits make 11 characters; checking the length first keeps
    // every index below within the name.
    if (name.size() != 11 || name[6] != '-') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != 6 && (name[i] < '0' || name[i] > '9')) return false;
    // Turns the two digits at a position into a number; the loop above has made sure that they are
    // digits.
    const auto two = [&](std::size_t at) { return (name[at] - '0') * 10 + (name[at + 1] - '0'); };
    TDateTime time = 0;
    // The century is fixed at 2000, so "991231-2359" is a day in 2099. The time is encoded only to
    // reject values such as "2460"; it is not handed back, so the caller gets the day without the
    // hour.
    return TryEncodeDate(2000 + two(0), two(2), two(4), date) && TryEncodeTime(two(7), two(9), 0, 0, time);
}

bool ParseBackupName(std::string_view name, TDateTime& date, bool& zip) {
    // 11 characters of name plus 4 of extension. The length test must come first, because
    // substr(11) throws on a shorter name.
    zip = name.size() == 15 && SameText(name.substr(11), ".zip");
    return ParseBackupFolderName(zip ? name.substr(0, 11) : name, date);
}

std::string BackupRootFolder(const std::string& autoTasksFName) {
    const std::string folder = Trim(IniFile(autoTasksFName).ReadString(kBackUpsSection, "BackUpFolder", ""));
    return WithTrailingSlash(folder.size() <= 3 ? GetQVDefBackUpPath() : folder);
}

// Most failures set a bit in the result and let the run go on, so a failed database copy still
// leaves the auxiliary files saved. Database services that will not stop end the run early, and an
// exception outside the inner try blocks skips the steps that remain. In both cases step 9 still
// starts the services again if this run was asked to stop them.
TBackUpErrorSet TQVOrvandelSvc::DoBackUpForDateTime(const std::string& AutoTasksFName, TDateTime ATaskDateTime,
                                                    const std::string& ATaskUserName, bool DoStartStop,
                                                    bool ADoPurgeOldBackup, bool /*IsSyncSoRestart*/,
                                                    TDBBackUpRestoreType BackUpRestoreType, TObject* AJobThread) {
    TBackUpErrorSet errors;
    const auto log = [&](const std::string& text) { UpdateAppLog(AJobThread, text); };
    const auto makeFolder = [&](const std::string& folder) {
        if (DirectoryExists(folder)) return;
        fs::create_directories(folder);
        log("  Created folder : " + folder);
    };
    log("Starting Quorvel/net backup...");
    // Checked before any folder is made or service is stopped, so this return has nothing to undo.
    if (!fs::exists(AutoTasksFName)) {
        log("Error - Could Not Find Auto Tasks Configuration File : " + AutoTasksFName);
        errors.set(2);
        return errors;
    }
    // Both flags are defined by exclusion, so a full backup sets both, and each partial type
    // clears one.
    const bool withDatabase = BackUpRestoreType != TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly;
    const bool withAuxFiles = BackUpRestoreType != TDBBackUpRestoreType::dbrBackUpRestoreDBOnly;
    std::string errorText;
    std::string backupFolder;
    bool endedEarly = false;
    try {
        const TBackUpSettings settings = BkReadSettings(AutoTasksFName, ADoPurgeOldBackup);
        makeFolder(settings.Root);
        // An unknown database type only gives a warning; the run goes on.
        if (TheServerSettings().GetMSSQLVersion(errorText) == tDBTypes::db_Unknown)
            log("Warning : Unable to get Database Type\\Version information! Ignore if running 64-bit OS, otherwise "
                "may not be able to backup Database.");
        backupFolder = settings.Root + BackupFolderName(ATaskDateTime) + "/";
        makeFolder(backupFolder);
        IniFile status(backupFolder + "Status.ini");

        std::int64_t dbSizeMB = 0;
        bool dbStopped = false;
        if (withDatabase) {
            try {
                const ConnectionParams params = TheServerSettings().GetConnectionParams(kQuorvelDBName);
                const bool sqlite = params.Backend == DbBackend::SQLite;
                const std::string copyName(sqlite ? kSQLiteBackupFileName : kPgDumpBackupFileName);
                const std::string sourceName = sqlite ? params.Path : params.Database;
                const std::string sourcePlace =
                    sqlite ? GetQVSQLDataBasePath() : "PostgreSQL " + params.Host + ":" + std::to_string(params.Port);
                const std::int64_t dbSize = BkDatabaseSize(params);
                // Megabytes of 1,000,000 bytes, rounded down: 1,999,999 bytes count as 1.
                dbSizeMB = dbSize / 1000000;
                if (DoStartStop) {
                    log("Step 1 of 9 : Stopping Quorvel/net SQL services...");
                    log(fmt::format("Database MDF size= {}MB", dbSizeMB));
                    // Larger databases get more time to stop. With 1200 MB there are 16 + 24 = 40
                    // attempts and 39 pauses of 4 seconds between them, so at least 156 seconds
                    // pass before the run gives up.
                    const std::int64_t attempts = 16 + dbSizeMB / 50;
                    for (std::int64_t n = 1; n <= attempts && !dbStopped; ++n) {
                        log(fmt::format("Stop Attempt: {}", n));
                        dbStopped = StopQuorvelSQLService(false, AJobThread, dbSize);
                        if (dbStopped)
                            log(fmt::format("SQL Stopped, {} attempts.", n));
                        else if (n < attempts)
                            PauseMs(4000);
                    }
                    if (!dbStopped) {
                        log("Warning!: Database or some services failed to stop therefore backup may be incomplete.\n"
                            "Suggest user manually stop MS-SQL database for Quorvel, then repeat backup try");
                        errors.set(1);
                    }
                    log(fmt::format("Step 2 of 9 : Collected Database file sizes from {} : {} = {} MB", sourcePlace,
                                    sqlite ? copyName : params.Database, dbSizeMB));
                } else {
                    log("Steps 1 and 2 of 9 skipped as no stopping of database required.");
                    // From here on the flag means that the copy may go ahead, not that a service
                    // was stopped. Both the branch below and the purge condition test it.
                    dbStopped = true;
                }
                if (!dbStopped) {
                    errors.set(1);
                    log("Failed due to SQL Service for QuorvelDBinst not stopping.");
                    log("Please try using Windows Services Manager to stop MS-SQL for QuorvelDBinst");
                    log("Then re-try Backup");
                    // Skips the auxiliary files, the status entries, the external archive and the
                    // purge, and later the closing summary. The services are still started again
                    // in step 9, since some may have stopped during the attempts.
                    endedEarly = true;
                } else {
                    status.WriteString(kStatusSection, "StartTime", DateTimeToFloatStr(ATaskDateTime));
                    status.WriteString(kStatusSection, "LastTaskDate", DateToSerialStr(ATaskDateTime));
                    // Only a run that was asked both to purge and to stop the services counts as a
                    // user or automatic backup; every other combination is recorded as the safety
                    // copy before a restore.
                    const bool userOrAuto = ADoPurgeOldBackup && DoStartStop;
                    // The task time tells the remaining two kinds apart: exactly 00:00 means the
                    // automatic task, while 14:30 means a user's request. A caller that passes a
                    // date without a time therefore gets "Auto Backup".
                    const bool midnight = TimeOf(ATaskDateTime) == 0.0;
                    status.WriteString(kStatusSection, "TaskDesc",
                                       !userOrAuto ? "Pre-Restore Backup" : midnight ? "Auto Backup" : "User Backup");
                    if (!userOrAuto) status.WriteBool(kStatusSection, "PreRestoreBackUp", true);
                    status.WriteString(kStatusSection, "UserName", ATaskUserName);
                    // DoPurgeOldBackup recognises a database backup by the presence of this
                    // folder, so its name must match there.
                    makeFolder(backupFolder + "DataBase/");
                    log("Step 3 of 9 : Backing up Quorvel/net DB file : " + copyName);
                    try {
                        // This has its own try so that a failed copy sets code 4 and the run
                        // continues with the auxiliary files.
                        BackupDatabaseToFile(params, backupFolder + "DataBase/" + copyName);
                    } catch (const std::exception& e) {
                        log("  Error - Unable to Copy Quorvel/net DB file : " + sourceName);
                        log(std::string("  ") + e.what());
                        errors.set(4);
                    }
                    log("Step 4 of 9 skipped as the database engine keeps no separate log file.");
                }
            } catch (const std::exception& e) {
                // No log file exists to be missed: only the data file counts as not saved.
                errors.set(4);
                log("bkup_DB_MDFNotSaved");
                log(std::string("  ") + e.what());
            }
        } else {
            log("Steps 1, 2, 3 and 4 of 9 skipped as Quorvel/net DB is not being backed-up...");
        }

        if (!endedEarly) {
            // These stay 0 when the auxiliary files are not part of the run, and are written to
            // the status file either way.
            int imageCount = 0, rtmCount = 0, scriptCount = 0;
            if (withAuxFiles) {
                try {
                    const std::string webScripts = backupFolder + "WebScripts/";
                    makeFolder(webScripts);
                    bool ok = true;
                    // Copies one file mask after another and adds the number of files to the
                    // total. All calls share ok: after the first failure the remaining masks and
                    // all later calls do nothing, and code 6 is set at the end.
                    const auto copyMasks = [&](const std::string& from, const std::string& to,
                                               std::initializer_list<std::string_view> masks, int& total) {
                        for (const std::string_view mask : masks) {
                            if (!ok) return;
                            int n = 0;
                            ok = CopyAllFilteredFiles(from, to, mask, n);
                            total += n;
                        }
                    };
                    const std::string upload = GetQVBaseFileUploadPath();
                    if (DirectoryExists(upload)) {
                        log("Step 5 of 9 : Backing up \"QVFilesUpload\" folder.");
                        makeFolder(webScripts + "QVFilesUpload/");
                        ShellCopyFiles(WithTrailingSlash(upload) + "*", webScripts + "QVFilesUpload/");
                    } else {
                        log("Step 5 of 9 skipped as \"QVFilesUpload\" folder not found.");
                    }
                    log("Step 6 of 9 : Backing up \"QVReports\" folder.");
                    const std::string reports = WithTrailingSlash(GetQVUserReportsBasePath());
                    const std::string reportsCopy = webScripts + "QVReports/";
                    makeFolder(reportsCopy);
                    // Images are taken from the reports folder itself, whereas the *.rtm and *.ini
                    // files come from the subfolders listed below.
                    copyMasks(reports, reportsCopy, {"*.jpg", "*.jpeg", "*.gif", "*.png", "*.bmp", "*.ico"},
                              imageCount);
                    StringList subFolders;
                    // Without a reports folder the list stays empty and the loop is passed over.
                    if (DirectoryExists(reports)) GetSubFolderList(reports, subFolders, nullptr, false, false);
                    for (int i = 0; i < subFolders.Count(); ++i) {
                        const std::string name = subFolders[i];
                        log(fmt::format("  Copying {} of {} Recursive Folder : {}{} to {}{}", i + 1,
                                        subFolders.Count(), reports, name, reportsCopy, name));
                        makeFolder(reportsCopy + name + "/");
                        copyMasks(reports + name + "/", reportsCopy + name + "/", {"*.rtm", "*.ini"}, rtmCount);
                    }
                    log("Step 7 of 9 : Backing up \"QVScripts\" folder.");
                    makeFolder(webScripts + "QVScripts/");
                    copyMasks(WithTrailingSlash(GetQVUserScriptsPath()), webScripts + "QVScripts/",
                              {"*.ini", "*.imp", "*.exp"}, scriptCount);
                    if (!ok) errors.set(6);
                } catch (const std::exception& e) {
                    errors.set(6);
                    log(std::string("  Error - ") + e.what());
                }
            } else {
                log("Steps 5, 6 and 7 of 9 skipped as Auxiliary Files are not being backed-up...");
            }

            // DoPurgeOldBackup reads this value back to keep auxiliary-only backups, which have no
            // DataBase folder and would otherwise be taken for unfinished runs. The entries are
            // made before the external archive step, which works on this folder.
            status.WriteInteger(kStatusSection, "BackUpType", static_cast<int>(BackUpRestoreType));
            status.WriteString(kStatusSection, "StopTime", DateTimeToFloatStr(TheClock().Now()));
            status.WriteBool(kStatusSection, "IsTaskDoneOk", true);
            status.WriteString(kStatusSection, "BackupDBsize", std::to_string(dbSizeMB));
            status.WriteInteger(kStatusSection, "CustRTMcount", rtmCount);
            status.WriteInteger(kStatusSection, "CustScriptCt", scriptCount);
            status.WriteInteger(kStatusSection, "CustImageCt", imageCount);

            // Partial backups are not archived externally. A failed archive sets code 3 but does
            // not hold back the purge.
            if (settings.ExternalArchiveActive && BackUpRestoreType == TDBBackUpRestoreType::dbrBackUpRestoreAll) {
                if (DoExternalArchive(backupFolder, settings.ExternArchPath, AJobThread))
                    IniFile(AutoTasksFName)
                        .WriteString(kBackUpsSection, "LastExternalBackupDate", DateToStr(DateOf(TheClock().Now())));
                else
                    errors.set(3);
            }

            // Old backups may go only when this run produced a new database copy. An
            // auxiliary-only run therefore never purges, while failures of the archive (3) or the
            // auxiliary files (6) do not matter here.
            const bool databaseSaved = withDatabase && dbStopped && !errors[1] && !errors[4] && !errors[5];
            if (ADoPurgeOldBackup && databaseSaved) {
                try {
                    log("Step 8 of 9 : Purging old Quorvel/net backups....");
                    std::int32_t purged = 0;
                    if (settings.PurgePeriod == TDLPeriodType::dlpNone || settings.PurgeRate == 0)
                        log("  No purging will be done since either PurgePeriod is None or PurgeRate is 0.");
                    else
                        purged = DoPurgeOldBackup(settings.Root, settings.PurgePeriod, settings.PurgeRate);
                    // Both negative results end in the same closing line; for -1 the purge has
                    // already logged that the root is the installation folder.
                    if (purged > 0)
                        log(fmt::format("  Finished purging {} old backups.", purged));
                    else if (purged == 0)
                        log("  No old backup files found for purging.");
                    else
                        log("  Suspended entire purging operation as it will result in No backups to be retained!");
                } catch (const std::exception& e) {
                    // A failed purge has its own code because the new backup itself is already
                    // complete at this point.
                    errors.set(0);
                    log(std::string("  Error - ") + e.what());
                }
            } else {
                log("Step 8 of 9 : Skipped Purging old Quorvel/net backups.");
            }
        }
    } catch (const std::exception& e) {
        // Reached by exceptions that no inner block handles, for example when the settings cannot
        // be read or the backup folder cannot be created. backupFolder may still be empty then.
        errors.set(7);
        errorText = e.what();
        log("Exception while purging old Quorvel/net Backups. Message - " + errorText);
    }

    // Step 9 stands after the try block, so services that were stopped are started again whatever
    // went wrong above. An exception from the start itself leaves this method.
    if (!withDatabase) {
        log("Step 9 of 9 Skipped as Quorvel/net DB is not being backed-up...");
    } else if (DoStartStop) {
        log("Step 9 of 9 : Starting Quorvel/net services...");
        StartQuorvelSQLService(false, AJobThread);
        PauseMs(2800);
    }
    if (endedEarly) return errors;

    if (errors.none()) {
        log("Quorvel/net Backup successfully done. Additional steps now...");
        log(" All Operations appeared to be successful..");
    } else {
        // The position in this table is the bit number in TBackUpErrorSet, so the order must not
        // change. Only the last line, code 7, gets the backup folder appended.
        static constexpr std::string_view kCodeLines[] = {
            "Old Backup Purge Failed.. ",          "SQL Shutdown Failed.. ",
            "AutoTask.ini file not found.. ",      "Secondary Archive Backup failed.. ",
            "DB MDF file not backed-up!!.. ",      "DB LDF file not backed-up.. ",
            "Auxiliary files not backed-up.. ",    "Other failure, check your backup location: ",
        };
        log("Unable to complete Quorvel/net Backup. Error - " + errorText + ". Additional steps now...");
        log(" Backup appears to have failed, please check your backup folders for following..");
        for (std::size_t code = 0; code < errors.size(); ++code)
            if (errors[code]) log(std::string(kCodeLines[code]) + (code == 7 ? backupFolder : std::string()));
    }
    log("Finished Quorvel/net backup job. Please verify files in the Backup folder : " + backupFolder);
    return errors;
}

// Returns false with a logged reason when the target cannot be used; the caller turns that into
// code 3. The path is tested first and its attributes second, so GetFolderAttrState is asked only
// about a folder that exists.
bool TQVOrvandelSvc::DoExternalArchive(const std::string& ABackupFolder, const std::string& AArchiveFolder,
                                       TObject* AJobThread) {
    const auto log = [&](const std::string& text) { UpdateAppLog(AJobThread, text); };
    log("Archiving to : " + AArchiveFolder);
    const std::string archive = Trim(AArchiveFolder);
    // Bare separators are refused by name, since "/" does exist and would pass the folder test.
    if (archive.empty() || archive == "\\" || archive == "\\\\" || archive == "/" || !DirectoryExists(archive)) {
        log("Archive Path does not exist or is invalid..Archiving failed. ");
        return false;
    }
    switch (GetFolderAttrState(archive)) {
        case 1: log("Archive Path is read-only..Archiving failed. "); return false;
        case 3: log("Archive Path is System or Hidden directory.. Archiving failed."); return false;
        case 4: log("Archive folder is compressed or temporary..Archiving failed. "); return false;
        default: break;
    }
    log("Performing External Archive of " + ABackupFolder + " to: " + AArchiveFolder);
    const bool ok = CompressBackupFolder(WithoutTrailingSlash(ABackupFolder), archive, -1, true);
    log((ok ? "External Archive success to " : "External Archive Failed to ") + AArchiveFolder);
    return ok;
}

// Works in two passes: it first sorts all entries into deletions, compressions and retained ones,
// and then deletes only if enough backups remain. Keep the deletions out of the first loop, or the
// check for the minimum would come too late. The lines go to the job log, not to a client.
std::int32_t TQVOrvandelSvc::DoPurgeOldBackup(const std::string& ABackupRoot, TDLPeriodType APurgePeriod,
                                              std::int32_t APurgeRate) {
    const auto log = [&](const std::string& text) { UpdateAppLog(nullptr, text); };
    const std::string root = WithTrailingSlash(ABackupRoot);
    // Trailing slashes are removed on both sides so that two spellings of the same folder compare
    // equal.
    if (SameText(WithoutTrailingSlash(root), WithoutTrailingSlash(GetInstallPath()))) {
        log("Will not purge backups as Backup folder is same as Installation folder. Backup Folder : " + ABackupRoot);
        return -1;
    }
    log("DoPurgeOldBackups");

    struct Entry {
        std::string Name;
        bool Folder = false;
        TDateTime Date = 0;
    };
    std::vector<Entry> considered;
    {
        std::vector<std::string> names;
        // The names are collected and sorted first because a directory is listed in no particular
        // order. A root that cannot be read throws, which the backup run reports as code 0.
        for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::error_code ec;
            // Does not follow links, so a symbolic link is neither a regular file nor a folder
            // below and is left alone whatever its name.
            const fs::file_status st = fs::symlink_status(root + name, ec);
            TDateTime date = 0;
            bool zip = false;
            // Anything whose name is not that of a backup is ignored, so other files in the root
            // are neither counted nor deleted.
            if (ec || name.starts_with('.') || !ParseBackupName(name, date, zip)) continue;
            if (zip ? fs::is_regular_file(st) : fs::is_directory(st)) considered.push_back({name, !zip, date});
        }
    }

    const TDateTime now = TheClock().Now();
    // The minimum is set while entries are judged, according to the period; it stays 0 when no
    // entry was judged.
    std::int32_t retained = 0, minimum = 0;
    std::vector<std::string> deletions, compressions;
    for (const Entry& e : considered) {
        const std::string path = root + e.Name;
        const bool hasDatabase = e.Folder && DirectoryExists(path + "/DataBase");
        // A folder with the database copy, or a zip of one, is a backup to judge by its age.
        if (!e.Folder || hasDatabase) {
            const TDateTime date = e.Date;
            DebugTrace(fmt::format("  In DoPurgeOldBackup Checking Backup Folder : {} with Period - {}", e.Name,
                                   static_cast<int>(APurgePeriod)));
            PauseMs(150);
            // The name yields only the day, so age counts from midnight: a backup of 23:00 looked
            // at two hours later is about 1.04 days old and counts as 1 day.
            const double age = now - date;
            const std::int64_t days = static_cast<std::int64_t>(std::trunc(age));
            const std::int64_t weeks = days / 7;
            // 30.4375 is 365.25 / 12, the average month. An age of 800 days gives 114 weeks, 26
            // months and 2 years, all rounded down.
            const std::int64_t months = static_cast<std::int64_t>(std::trunc(age / 30.4375));
            const std::int64_t years = static_cast<std::int64_t>(std::trunc(age / 365.25));
            const int dayOfMonth = DayOf(date);
            // True for the last three days of a month: in March 31 - 29 = 2 qualifies, 31 - 28 = 3
            // does not. nearMonthStart covers days 1 to 3 in the same way.
            const bool nearMonthEnd = DaysInMonth(date) - dayOfMonth < 3;
            const bool nearMonthStart = dayOfMonth - 1 < 3;
            bool purge = false;
            switch (APurgePeriod) {
                case TDLPeriodType::dlpDaily:
                case TDLPeriodType::dlpEveryDay:
                    // Rates below 60 are raised to 60, so a rate of 30 purges from day 61 on and a
                    // rate of 90 from day 91 on.
                    purge = days > std::max<std::int32_t>(APurgeRate, 60);
                    minimum = 14;
                    break;
                case TDLPeriodType::dlpWeekly:
                case TDLPeriodType::dlpWeeklyAndMonthEnd:
                    // Backups from the end of a month outlive the weekly rate and are kept at any
                    // age. With a rate of 52, others go once 53 full weeks have passed.
                    purge = weeks > APurgeRate && !nearMonthEnd;
                    minimum = 8;
                    break;
                case TDLPeriodType::dlpWeeklyBegin:
                    purge = weeks > APurgeRate && !nearMonthStart;
                    minimum = 8;
                    break;
                case TDLPeriodType::dlpMonthly:
                    purge = months > APurgeRate;
                    minimum = 6;
                    break;
                case TDLPeriodType::dlpQuarterly:
                    // The rate counts quarters, so 3 means more than 9 months. The multiplication
                    // is done in 64 bits so that a large rate cannot overflow.
                    purge = months > 3 * static_cast<std::int64_t>(APurgeRate);
                    minimum = 5;
                    break;
                case TDLPeriodType::dlpAnnual:
                    purge = years > APurgeRate;
                    minimum = 2;
                    break;
                default: break;
            }
            if (purge) {
                deletions.push_back(path);
                // An entry marked for deletion must not reach the code below, which would also
                // list it for compression.
                continue;
            }
            ++retained;
        }
        // Zip files are finished here. A remaining folder with a database is a candidate for
        // compression, and an auxiliary-only folder is left as it is.
        if (!e.Folder) continue;
        if (hasDatabase) {
            compressions.push_back(path);
        } else if (IniFile(path + "/Status.ini").ReadInteger(kStatusSection, "BackUpType", 0) !=
                   static_cast<int>(TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly)) {
            // Neither the database nor an auxiliary-only backup: a run that did not complete.
            deletions.push_back(path);
            --retained;
        }
    }

    // More than the minimum must remain: a daily purge needs 15 retained backups, since 14 is not
    // enough. This return also skips the compression, and it applies even when nothing was due for
    // deletion.
    if (retained <= 0 || retained <= minimum) {
        DebugTrace("  in DoPurgeOldBackup - Suspended entire purging operation as it will result in No backups to be "
                   "retained!");
        return -2;
    }
    std::int32_t deleted = 0;
    for (const std::string& path : deletions) {
        DebugTrace("  in DoPurgeOldBackup Deleting Backup Folder : " + path);
        log("Purging " + path);
        DeleteFilesSilently(path);
        PauseMs(300);
        ++deleted;
    }

    // Compression is an extra: a failure here is only traced, and the number of deleted entries is
    // still returned.
    try {
        const IniFile options(WithTrailingSlash(GetQVUserScriptsPath()) + "AutoTask.Ini");
        if (options.ReadBoolText(kBackUpsSection, "CompressBackups", false)) {
            const std::int32_t nonZippedDays = options.ReadInteger(kBackUpsSection, "NonZippedDays", 0);
            log(fmt::format("Checking for Zipping Backups for {} days", nonZippedDays));
            // Values of 1 or less, including the default 0, switch the compression off.
            if (nonZippedDays > 1) {
                // The newest quarter, but at least six, stays unzipped: 40 folders keep 10, 12
                // folders keep 6, and with six or fewer nothing is zipped.
                const std::size_t keep = std::max<std::size_t>(6, compressions.size() / 4);
                std::sort(compressions.begin(), compressions.end());
                std::size_t walked = 0;
                // All paths share the root and end in YYMMDD-HHMM, so walking the sorted list
                // backwards visits the newest first and the first keep entries are passed over.
                for (auto it = compressions.rbegin(); it != compressions.rend(); ++it) {
                    log("Checking for Zipping " + *it);
                    if (++walked <= keep) continue;
                    // The folder is deleted only when a zip of it already exists or has just been
                    // made successfully; otherwise it stays and is looked at again in the next
                    // purge. An existing zip is not made anew.
                    if (fs::exists(*it + ".zip") || CompressBackupFolder(*it, "", nonZippedDays, false))
                        DeleteFilesSilently(*it);
                }
            }
        }
    } catch (const std::exception& e) {
        DebugTrace(std::string("  Backup compression failed.. ") + e.what());
    }
    return deleted;
}

}  // namespace qv
