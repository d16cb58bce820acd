// Job 8: a restore of a backup.
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/DbFileBackup.h"
#include "platform/db/MaintenanceGate.h"
#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "service/Abrevia.h"
#include "service/BatchOpsIntf.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The total shown in each numbered step line; adding or removing a step means changing it here and
// in the texts.
constexpr int kSteps = 9;

// Puts the total between the two parts: "Step 1 of " and ": Stopping" give "Step 1 of 9:
// Stopping". The second part has to bring its own space or colon.
std::string RstStep(const std::string& prefix, const std::string& rest) {
    return prefix + std::to_string(kSteps) + rest;
}



// "YYMMDD-HHMM" of a real date and time, or that + ".zip" (any case) when zip is allowed.
bool IsBackupFormName(std::string_view name) {
    // The parsed date and the zip flag are not used; what counts is whether the name can be
    // parsed. Both tests have to pass, because the name is later joined to the backup root to form
    // paths.
    TDateTime date = 0;
    bool zip = false;
    return IsPlainFileName(name) && ParseBackupName(name, date, zip);
}

// The database file of this installation's engine in a backup's DataBase folder, and of the other.
std::string_view EngineBackupFile(DbBackend backend) {
    // Any backend other than SQLite is treated as PostgreSQL, here and in the choice of the other
    // engine below.
    return backend == DbBackend::SQLite ? kSQLiteBackupFileName : kPgDumpBackupFileName;
}

// Why the backup's DataBase folder cannot be restored here; empty when it can.
std::string RefusedDatabaseFolder(const std::string& dbFolder, DbBackend backend) {
    const std::string own(EngineBackupFile(backend));
    // This engine's own file settles the matter, even if files of another engine lie beside it.
    // The later tests only choose the most helpful refusal: the other engine's file, then SQL
    // Server files, then no known file.
    if (PathExists(dbFolder + own)) return {};
    const DbBackend other = backend == DbBackend::SQLite ? DbBackend::PostgreSQL : DbBackend::SQLite;
    const std::string theirs(EngineBackupFile(other));
    if (PathExists(dbFolder + theirs))
        return fmt::format(
            "Error - The backup holds a {} database ({}), but this installation runs on {}; it cannot be restored "
            "here. Restore it on a {} installation, or restore type 2 for the auxiliary files only.",
            DBBackendName(other), theirs, DBBackendName(backend), DBBackendName(other));
    for (const char* windowsFile : {"QuorvelDB.M~d~f", "QuorvelDB.mdf"})
        if (PathExists(dbFolder + windowsFile))
            return fmt::format(
                "Error - The backup holds only the SQL Server files of the Windows version ({}); they cannot be "
                "restored into {}. Restore a backup made by this server, or restore type 2 for the auxiliary "
                "files only.",
                windowsFile, DBBackendName(backend));
    return fmt::format("Error - The backup's DataBase folder holds no database file ({}). Cannot continue with DB "
                       "restore.",
                       own);
}

// One restore from request to answer, with the state its steps share. Run() reads and checks the
// request and finds the backup folder; RestoreFromBackup() settles the type, runs the steps and
// answers. The flags record what has been stopped, closed or unzipped, so that every way out can
// undo just that.
class RestoreRun {
public:
    explicit RestoreRun(TJobCall& call) : call_(call) {}
    void Run();

private:
    // Progress goes through ToClient whatever the synchronous flag says; in this class the flag
    // affects only the backup made in step 2.
    void Say(const std::string& text) { call_.ToClient(text); }
    // The zip of a backup folder: the name as given, else with the extension in lower case as the
    // backups write it.
    std::string ZipOf(const std::string& folder) const {
        std::error_code ec;
        // For "250603-1000.ZIP" the file of that exact name is tried first, then
        // "250603-1000.zip". With the error code passed in, a failed file test counts as not found
        // and raises nothing.
        return fs::is_regular_file(root_ + name_, ec) ? root_ + name_ : root_ + folder + ".zip";
    }
    // For failures after the acknowledgement and before the steps begin. It only sends the text
    // and the answer, so the caller has to return right after it.
    void EarlyStop(const std::string& text) {
        Say(text);
        call_.Answer(kJobFailed);
    }
    // From the settled type to the answer.
    void RestoreFromBackup();
    // Steps 1 to 7; raises what ends them.
    void DatabaseAndFileSteps();
    void StopForRestore();
    void RestoreAuxiliaryFiles();
    // Step 8, on every way out of steps 1 to 7.
    void RestartAfterRestore();
    void CheckFoldersAfterRestore();
    void DeleteUnzippedFolder();
    void FixRestoredDatabase();
    void WriteRestoreStatus();

    // The call has to outlive this object, which keeps only a reference to it.
    TJobCall& call_;
    // Starts as the name the client sent and loses its ".zip" once the unzipped folder is used in
    // its place.
    std::string name_;
    // Starts as the requested type but may be narrowed to the auxiliary files, so later steps ask
    // this field and not the request.
    TDBBackUpRestoreType type_ = TDBBackUpRestoreType::dbrBackUpRestoreAll;
    bool sync_ = false;
    // With force, a failed stop or a failed backup in steps 1 and 2 becomes a warning instead of
    // ending the restore.
    bool force_ = false;
    std::string user_;
    // Names are joined to it directly, so it has to end with a delimiter.
    std::string root_;
    std::string backup_;  // root + name + "/"
    std::string unzipped_;  // the folder this job unzipped into, deleted at the end
    // Stays set after unzipped_ has been cleared, because the decision about the status file comes
    // after the folder is deleted.
    bool fromZip_ = false;
    bool stopped_ = false;  // step 1 stopped the services
    // Set before the attempt to close the gate, so it means that the gate has to be opened again,
    // not that closing succeeded.
    bool gateClosed_ = false;
};

void RestoreRun::StopForRestore() {
    Say(RstStep("Step 1 of ", ": Stopping Quorvel/net services..."));
    stopped_ = true;  // from here the way out starts the services again
    // A failed stop is not acted on yet. The gate is tried as well, so that the message can name
    // both causes.
    const bool stopped = call_.Svc.StopQuorvelSQLService(false, nullptr, 0);
    call_.Pause(4000);
    // The wait follows from the database's command timeout, since work already in progress may
    // last that long.
    const int waitSecs = MaintenanceWaitSecs(TheServerSettings().GetConnectionParams(kQuorvelDBName).CommandTimeout);
    // Set first so that a Close that times out or raises is still followed by an Open in step 8.
    gateClosed_ = true;
    const bool closed = TheMaintenanceGate().Close(std::chrono::seconds(waitSecs));
    // Collects the causes and stays empty when both actions succeeded. If both failed, they are
    // joined by " and " into one sentence.
    std::string why;
    if (!stopped) why = "the database service did not stop";
    if (!closed)
        why += fmt::format("{}the work in progress on the database did not finish within {} seconds",
                           why.empty() ? "" : " and ", waitSecs);
    if (why.empty()) return;
    // Nothing has been overwritten at this point, so giving up is still possible without harm to
    // the data. The exception leads to step 8, which opens the gate and starts the services again.
    if (!force_)
        throw Exception("The Quorvel/net database could not be closed for the restore (" + why +
                        "); nothing was restored. Try again later, or add the force line to restore anyway.");
    Say("Warning - The Quorvel/net database could not be closed for the restore (" + why + "); going on as forced.");
}

void RestoreRun::RestoreAuxiliaryFiles() {
    const std::string web = backup_ + "WebScripts/";
    const std::string uploads = web + "QVFilesUpload";
    // A backup without an upload folder is accepted: the step is reported as skipped and the
    // restore goes on.
    if (DirectoryExists(uploads)) {
        Say(RstStep("Step 5 of ", ": Now restoring \"QVFilesUpload\" folder."));
        // the folder's entries onto the upload folder, not the folder into it
        ShellCopyFiles(uploads + "/*", WithoutTrailingSlash(GetQVBaseFileUploadPath()));
    } else {
        Say(RstStep("Step 5 of ", "skipped as \"QVFilesUpload\" folder not found."));
    }

    Say(RstStep("Step 6 of ", " : Now restoring \"QVReports\" folder."));
    const std::string reports = web + "QVReports";
    int count = 0;
    // Only picture files are taken from the top of the reports folder; its subfolders are copied
    // whole further down.
    for (const char* mask : {"*.jpg", "*.jpeg", "*.gif", "*.png", "*.bmp", "*.ico"})
        CopyAllFilteredFiles(reports, GetQVUserReportsBasePath(), mask, count);
    StringList subFolders;
    GetSubFolderList(reports, subFolders, nullptr, false, false);
    // Each subfolder has its own destination path, so they are copied one at a time. The line sent
    // for each counts from 1, as in "1 of 3", while the index starts at 0.
    for (int i = 0; i < subFolders.Count(); ++i) {
        const std::string source = reports + "/" + subFolders[i];
        const std::string dest = WithoutTrailingSlash(GetQVUserReportsPath(subFolders[i]));
        Say(fmt::format("  Copying {} of {} Recursive Folder : {} to {}", i + 1, subFolders.Count(), source, dest));
        ShellCopyFiles(source + "/*", dest);
    }

    Say(RstStep("Step 7 of ", ": Now restoring \"QVScripts\" folder."));
    // Only these three kinds of file are restored from the scripts folder. The .ini files can
    // replace current settings, which is why the configured folders are looked at again after the
    // restore.
    for (const char* mask : {"*.ini", "*.imp", "*.exp"})
        CopyAllFilteredFiles(web + "QVScripts/", GetQVUserScriptsPath(), mask, count);
}

void RestoreRun::DatabaseAndFileSteps() {
    // True for types 0 and 1. It decides on steps 1, 3 and 4, while steps 5 to 7 depend on the
    // type not being database only.
    const bool database = type_ != TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly;
    if (database)
        StopForRestore();
    else
        Say(RstStep("Step 1 of ", " skipped as Quorvel/net DB files  are not being restored."));

    Say(RstStep("Step 2 of ", ": Performing Quorvel/net Pre-Restore backup..."));
    // a backup of this minute would be written over the one being restored
    TDateTime when = TheClock().Now();
    // A TDateTime counts days, so 1.0 / (24 * 60) is one minute. If "250603-1000" is being
    // restored at 10:00 on that day, the new backup is named "250603-1001".
    if (BackupFolderName(when) == name_) when += 1.0 / (24 * 60);
    // The backup covers the same type as the restore, so it holds what the next steps will
    // overwrite. Its progress goes to the client only for a synchronous job.
    const TBackUpErrorSet errors = call_.Svc.DoBackUpForDateTime(call_.Svc.AutoTasksFName(), when, user_, false,
                                                                 false, sync_, type_, sync_ ? &call_.Client : nullptr);
    if (errors.any()) {
        // Without force the restore ends here, while the current data is still untouched; with
        // force it goes on without a complete backup to return to.
        if (!force_)
            throw Exception("The Pre-Restore backup failed; nothing was restored. Check the backup folder, or add "
                            "the force line to restore without it.");
        Say("Warning - The Pre-Restore backup failed; going on as forced.");
    }

    if (database) {
        const TServerSettings& settings = TheServerSettings();
        const std::string file(EngineBackupFile(settings.GetDBBackend()));
        Say(RstStep("Step 3 of ", ": Now restoring Quorvel/net DB file : ") + file);
        // The file was found by RefusedDatabaseFolder before the steps began, under the name
        // chosen by the same backend setting.
        RestoreDatabaseFromFile(settings.GetConnectionParams(kQuorvelDBName), backup_ + "DataBase/" + file);
        Say(RstStep("Step 4 of ", ": No separate Quorvel/net DB log file to restore; ") +
            DBBackendName(settings.GetDBBackend()) + " keeps none.");
    } else {
        Say(RstStep("Step 3 and 4 of ", " skipped as Quorvel/net DB files  are not being restored."));
    }

    // For a database restore the three steps are reported in one line, so the client still sees
    // every step number.
    if (type_ == TDBBackUpRestoreType::dbrBackUpRestoreDBOnly)
        Say(RstStep("Step 5, 6 and 7 of ", " skipped as Auxilliary files are not being restored..."));
    else
        RestoreAuxiliaryFiles();
}

void RestoreRun::RestartAfterRestore() {
    // The gate is opened before the services are started and independently of stopped_, so a start
    // that raises cannot leave the database closed.
    if (gateClosed_) TheMaintenanceGate().Open();
    gateClosed_ = false;
    if (!stopped_) {
        Say(RstStep("Step 8 of ", " skipped as Quorvel/net DB files are not being restored."));
        return;
    }
    // Cleared before the start, like the gate's flag above, so a second call would neither open
    // nor start anything again.
    stopped_ = false;
    Say(RstStep("Step 8 of ", ": Starting Quorvel/net services..."));
    call_.Svc.StartQuorvelSQLService(false, nullptr);
    call_.Pause(20000);
}

void RestoreRun::CheckFoldersAfterRestore() {
    // The settings are read after the restore, because step 7 may have replaced the file they come
    // from. A missing folder leads to alerts for the client and does not fail the restore.
    const std::string autoTasks = call_.Svc.AutoTasksFName();
    const std::string backupRoot = BackupRootFolder(autoTasks);
    if (!DirectoryExists(backupRoot)) {
        Say("Alert : Previous Backup Path \"" + backupRoot +
            "\" not found. Could be no longer valid or you could restoring from an old machine.");
        Say("Will set New Backup Path to the Default location \"" + GetQVDefBackUpPath() + "\".");
    }
    std::string reports = Trim(IniFile(autoTasks).ReadString("AutoReports", "SavedRepsFolder", ""));
    // A missing or blank setting stands for the default folder. The closing delimiter is added in
    // both cases, so the check and the text use the same form.
    reports = WithTrailingSlash(reports.empty() ? GetSavedReportsPath() : reports);
    if (!DirectoryExists(reports)) {
        Say("Alert : Previous Saved Reports Path \"" + reports +
            "\" not found. Could be no longer valid or you could restoring from an old machine.");
        Say("  Will set New Backup Path to the Default location \"" + GetSavedReportsPath() + "\".");
    }
    Say("Custodian\\Generic Import Paths and IIS connection settings may be no longer valid if restoring from an old "
        "machine (or database). Please check them manually for validity.");
}

void RestoreRun::DeleteUnzippedFolder() {
    // Empty unless this job did the unzipping, so a folder that was there before is never deleted.
    if (unzipped_.empty()) return;
    const std::string folder = root_ + unzipped_;
    // Cleared before the deletion, so the second call at the failing end does nothing and a failed
    // deletion is not tried twice.
    unzipped_.clear();
    Say("Deleting Temp Unzipped folder " + folder);
    try {
        // A failure is only reported, because a leftover folder must not turn a completed restore
        // into a failed one.
        if (PathExists(folder)) DeleteFilesSilently(folder);
    } catch (const std::exception&) {
        Say("Deleting Unzipped folder " + folder + " failed.");
    }
}

void RestoreRun::FixRestoredDatabase() {
    // With only auxiliary files restored, the database is as it was and needs no fixing.
    if (type_ == TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly) {
        Say("Additional Step skipped as Quorvel/net DB files are not being restored.");
        return;
    }
    Say("Additional Step 1.1 of 2 : Fixing restored Database...Optional All Quorvel DB Fixup");
    call_.Pause(20000);
    // This runs after step 8, when the gate is open again. An exception here makes the job answer
    // as failed, although the database file has already been restored.
    std::unique_ptr<TDBFixups> fixups = CreateDBFixups(nullptr, TheServerSettings().GetProgramVersionDate());
    fixups->DoAllQuorvelDBFixup(0.0);
    Say("Additional Step 1.2 of 2 : Fixing restored Database...Forced DB Orvandel Prefs Fixup TRUE");
    Say("Additional Step 1 of 2 : Fixing restored Database...All Quorvel Prefs Fixup");
    fixups->DoAllQuorvelPrefsFixup(TheServerSettings());
}

void RestoreRun::WriteRestoreStatus() {
    const std::string now = DateTimeToFloatStr(TheClock().Now());
    // The type actually restored, which differs from the requested one if it was narrowed to the
    // auxiliary files.
    const std::string type = std::to_string(static_cast<int>(type_));
    IniFile(backup_ + "Status.ini").Modify([&](IniDocument& doc) {
        std::string count;
        doc.Find("Global", "RestoredCount", count);
        // The count is read and raised within one Modify call. A missing or unreadable count is
        // taken as 0 and becomes 1; "2" becomes "3".
        doc.Set("Global", "RestoredCount", std::to_string(StrToIntDef(count, 0) + 1));
        doc.Set("Global", "LastRestoreDate", now);
        doc.Set("Global", "RestoredType", type);
        return true;
    });
}

void RestoreRun::Run() {
    name_ = call_.ReadLine();
    // A missing or unreadable number becomes 0, a full restore. The range is checked only after
    // the acknowledgement, once the whole request has been read.
    const std::int32_t type = call_.ReadInt(0);
    sync_ = call_.ReadFlag(false);
    user_ = call_.ReadLine();
    // an optional force line before the end of data; clients of four lines keep working
    std::string line = call_.ReadLine();
    // The fifth line decides the form of the request: if it is the end of data, there is no force
    // line. Otherwise it is read as the force flag and a sixth line has to end the request.
    if (!SameText(line, kEndOfData)) {
        force_ = JobFlagValue(line, false);
        line = call_.ReadLine();
    }
    if (!SameText(line, kEndOfData)) {
        // Only this text is sent. There is no acknowledgement before it and no failure answer
        // after it.
        Say("Error - End of Data message not received for Restore Quorvel DB job. Cannot continue.");
        return;
    }
    call_.Answer(kAcknowledged);
    // The group is entered before the disk is looked at, so what the checks below find is found
    // within it.
    call_.Svc.EnterSerialisedGroup(TSerialisedGroup::BackUpRestore, call_.Conn, true);

    // Trimmed first, so that a name of blanks counts as no name and blanks around a good name do
    // no harm.
    name_ = Trim(name_);
    if (name_.empty()) return EarlyStop("Error - Bakup file name not specified. Cannot continue with DB restore.");
    // The range has to be checked before the cast below, which would turn any number into the enum
    // without complaint.
    if (type < 0 || type > 2)
        return EarlyStop(fmt::format("Error - Restore type {} is not known: 0 restores everything, 1 the database "
                                     "only, 2 the auxiliary files only. Cannot continue with DB restore.",
                                     type));
    type_ = static_cast<TDBBackUpRestoreType>(type);
    // This stands before the first use of the name in a path.
    if (!IsBackupFormName(name_))
        return EarlyStop("Error - \"" + name_ +
                         "\" is not the name of a backup (YYMMDD-HHMM or YYMMDD-HHMM.zip in the backup folder). "
                         "Cannot continue with DB restore.");
    call_.Log("Starting Quorvel/net restore from " + name_ + "...");

    const std::string autoTasks = call_.Svc.AutoTasksFName();
    // The backup root is read from this file, so without it there is no place to look for the
    // backup.
    if (!PathExists(autoTasks))
        return EarlyStop("Error - Could Not Find Auto Tasks Configuration File : " + autoTasks);
    root_ = BackupRootFolder(autoTasks);

    // Entered only when nothing by the full name is already a folder. The length test makes sure
    // that something is left before ".zip": "250603-1000.zip" gives the folder "250603-1000".
    if (!DirectoryExists(root_ + name_) && name_.size() > 4 && SameText(name_.substr(name_.size() - 4), ".zip")) {
        const std::string folder = name_.substr(0, name_.size() - 4);
        call_.Log("UnzippedFolderName=" + folder);
        std::error_code ec;
        if (DirectoryExists(root_ + folder)) {
            // the backup's folder is there already: restore from it and leave it as it is
            name_ = folder;
        } else if (const std::string zip = ZipOf(folder);
                   fs::is_regular_file(zip, ec) && fs::create_directories(root_ + folder, ec)) {
            // create_directories returns true only when it made the folder, so the folder is this
            // job's own from here on and may be removed again.
            bool unzipped = false;
            try {
                // A false result and an exception are treated alike: the folder is removed and the
                // search below fails.
                unzipped = TAbrevUnZipper().UnzipFile(zip, root_ + folder + "/", "", "*.*", nullptr,
                                                      {TAbExtractOption::eoCreateDirs, TAbExtractOption::eoRestorePath},
                                                      TZFOverwriteMode::omAlways);
            } catch (const std::exception& e) {
                call_.Log("Unable to unzip " + zip + ": " + e.what());
            }
            if (unzipped) {
                // The three fields change together: the restore reads from the folder, the folder
                // is deleted at the end, and the status file in it is not written.
                name_ = folder;
                unzipped_ = folder;
                fromZip_ = true;
            } else {
                // Removes what was partly unzipped, so that a later attempt does not take it for a
                // complete backup folder.
                fs::remove_all(root_ + folder, ec);
            }
        }
    }
    // The common end for a missing backup, a missing zip and a failed unzip: in the last two the
    // name still ends in ".zip", and no such folder exists.
    if (!DirectoryExists(root_ + name_))
        return EarlyStop("Error - Unable to locate specified Quorvel/net backup. Cannot continue. BackUp Path : " +
                         root_ + name_);
    // Set only now, because the name may have changed from the zip to its folder.
    backup_ = root_ + name_ + "/";
    RestoreFromBackup();
}

void RestoreRun::RestoreFromBackup() {
    if (type_ != TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly) {
        // Type 2 in the backup's own status means that the database was left out when it was made.
        // Without the file or the key the value is 0, and the requested type stands.
        if (IniFile(backup_ + "Status.ini").ReadInteger("Global", "BackUpType", 0) == 2) {
            type_ = TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly;
            Say("Warning - Restore Type changed to dbrBackUpRestoreAuxFilesOnly as DB Folder was not Backed-up "
                "originally!");
        }
        // Checked even when the status has already narrowed the type, so the client may get both
        // warnings.
        if (!DirectoryExists(backup_ + "DataBase/")) {
            type_ = TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly;
            Say("Warning - Restore Type changed to dbrBackUpRestoreAuxFilesOnly as Backup DB Folder was not found!");
        }
    }
    // The type is asked again because the block above may have changed it; the database file
    // matters only if it is still to be restored.
    if (type_ != TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly) {
        const std::string refused = RefusedDatabaseFolder(backup_ + "DataBase/", TheServerSettings().GetDBBackend());
        if (!refused.empty()) {
            // This return bypasses the end of the function, so the unzipped folder has to be
            // deleted here.
            DeleteUnzippedFolder();
            return EarlyStop(refused);
        }
    }
    std::string edition;
    const int version = static_cast<int>(TheServerSettings().GetMSSQLVersion(edition));
    // A version outside 1 to 12 leads to a warning and nothing more; the restore goes on.
    if (version < 1 || version > 12)
        Say("Warning : Unable to get Database Type\\Version information. Ignore if running 64-bit OS, otherwise may "
            "not be able to backup Databse files!");

    // Empty means that nothing has failed so far. The exceptions are kept as text, so that step 8
    // and the cleaning up still run before the failure is answered.
    std::string failure;
    try {
        DatabaseAndFileSteps();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // whatever happened, the database opens again and what step 1 stopped starts again
    try {
        RestartAfterRestore();
    } catch (const std::exception& e) {
        // The first failure is the one reported: an error while restarting does not hide the
        // reason why the steps ended.
        if (failure.empty()) failure = e.what();
    }
    // Step 9 runs after a failure too. Its result and message are dropped, so the desktop settings
    // cannot change the outcome.
    Say(RstStep("Step 9 of ", " Restoring Quorvel/net Desktop (on the server)Settings."));
    std::string ignored;
    (void)RestoreQuorvelDesktopSettings(backup_ + "QuorvelDesk-" + name_ + ".reg", "", ignored);

    if (failure.empty()) {
        try {
            CheckFoldersAfterRestore();
            Say("Completed Quorvel/net Restore from " + name_ + ".");
            // The order matters: the folder goes first, and the status file is then written only
            // for a backup that did not come from a zip, whose folder still exists.
            DeleteUnzippedFolder();
            call_.Pause(3000);
            FixRestoredDatabase();
            // a zip's folder is gone by now, and the zip is left as it was
            if (!fromZip_) WriteRestoreStatus();
            Say("Additional Step 2 of 2 : Since configuration files are also restored New Backup and Saved Reports "
                "Path will be checked for validity...");
            call_.Pause(1000);
            // The last action of a good restore. All that could still raise comes before it, so a
            // client never gets a success followed by a failure.
            call_.Answer(kJobSucceeded);
            return;
        } catch (const std::exception& e) {
            // Falls through to the failing end below. By then the files have been restored and the
            // services started, so the failure concerns the checks, the fixes or the status file.
            failure = e.what();
        }
    }
    // Does nothing if the successful path had already deleted the folder before it failed.
    DeleteUnzippedFolder();
    Say("Unable to restore Quorvel/net. Error - " + failure);
    call_.Pause(3000);
    call_.Answer(kJobFailed);
}

}  // namespace

// Each job gets a new RestoreRun, so no flag or folder name is carried over from an earlier
// restore.
void RestoreJob(TJobCall& call) { RestoreRun(call).Run(); }

}  // namespace qv
