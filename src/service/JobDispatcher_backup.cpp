// Job 1: a backup of the database and the product's files.
#include "foundation/QVTypes.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "service/JobDispatcher.h"
#include "service/TaskMain.h"

namespace qv {

namespace {

// A type the client made up backs up everything rather than less.
TDBBackUpRestoreType BackUpTypeOf(std::int32_t value) {
    return value >= 0 && value <= static_cast<int>(TDBBackUpRestoreType::dbrBackUpRestoreAuxFilesOnly)
               ? static_cast<TDBBackUpRestoreType>(value)
               : TDBBackUpRestoreType::dbrBackUpRestoreAll;
}

}  // namespace

void BackUpJob(TJobCall& call) {
    const TDateTime when = JobDateTimeValue(call.ReadLine(), TheClock().Now());
    const bool sync = call.ReadFlag(false);
    const std::string user = call.ReadLine();
    std::string line = call.ReadLine();
    bool overridden = false;
    int type = 0;
    if (!SameText(line, kEndOfData)) {
        overridden = JobFlagValue(line, false);
        line = call.ReadLine();
        // An override with a backup type carries one more line before the end of data; a type that
        // is no number drops the override.
        if (overridden && !SameText(line, kEndOfData)) {
            overridden = TryStrToInt(Trim(line), type);
            line = call.ReadLine();
        }
    }
    if (!SameText(line, kEndOfData)) {
        call.ToClient("Error - End of Data message not received for Backup job. Cannot continue. TempStr = " + line);
        return;
    }
    call.Answer(kAcknowledged);
    const std::string autoTasks = call.Svc.AutoTasksFName();
    if (!overridden) type = IniFile(autoTasks).ReadInteger("BackUps", "BackUpType", 0);
    // One backup or restore at a time: they share the backup folders and the product's services.
    call.Svc.EnterSerialisedGroup(TSerialisedGroup::BackUpRestore, call.Conn, true);
    const TBackUpErrorSet errors =
        call.Svc.DoBackUpForDateTime(autoTasks, when, user, true, true, sync, BackUpTypeOf(type),
                                     sync ? &call.Client : nullptr);
    call.Pause(1000);
    call.Answer(errors.none() ? kJobSucceeded : kJobFailed);
}

}  // namespace qv
