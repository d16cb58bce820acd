// The compression of a backup folder into a zip, and its copy to an archive folder.
#include "service/fsv_ServerDB.h"

#include <filesystem>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "service/Abrevia.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupMonthNames = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

// Copies a file into place whole (written beside, then renamed) and only where no file of that name
// is; false when one is.
bool CopyBackupZipIfMissing(const std::string& from, const std::string& to) {
    FileStream source(from, fmOpenRead);
    FileReplacement copy(to);
    // One block of 1 MiB is used again for each read, so the size of the zip does not decide how
    // much memory the copy takes.
    std::string block(1 << 20, '\0');
    for (;;) {
        const std::int64_t n = source.Read(block.data(), static_cast<std::int64_t>(block.size()));
        if (n <= 0) break;
        copy.Write(std::string_view(block.data(), static_cast<std::size_t>(n)));
    }
    return copy.CommitIfMissing();
}

}  // namespace

bool CompressBackupFolder(const std::string& backupFolder, const std::string& copyTo, std::int32_t ageDays,
                          bool deleteAfterCopy) {
    // With a trailing slash, filename() would be empty and the date could not be read from the
    // name.
    const std::string folder = WithoutTrailingSlash(backupFolder);
    const fs::path path(folder);
    const std::string parent = path.parent_path().string() + "/";
    const std::string name = Copy(path.filename().string(), 1, 100);
    // The text before the first hyphen: "250603-1000" gives "250603". Without a hyphen, find
    // returns npos and the whole name is taken.
    const std::string datePart = name.substr(0, name.find('-'));
    const TDateTime folderDate = ParseDateWithFormat(datePart, "YYMMDD", kBackupMonthNames, 0);
    // Names that hold no date, such as "Archive", stop here even when ageDays is -1.
    if (folderDate <= 0) return false;
    // Counts whole days and leaves out the time in the name. On 2025-06-10 with ageDays 7,
    // "250603-1000" is 7 days old and is refused, while "250602-2359" is 8 days old and is zipped.
    if (ageDays != -1 && !(Date() - folderDate > ageDays)) return false;

    bool result = false;
    try {
        const std::string zipName = name + ".zip";
        const std::string zipPath = parent + zipName;
        if (cDebugLevel > 0) DebugTrace(" Backup Compression to " + folder + ".zip");
        TAbreviaWrapper zipper;
        result = zipper.ZipFolder(folder, zipPath, "", "*.*");
        std::error_code ec;
        // When copyTo is no existing folder the copy is skipped without an error, and the result
        // of the zipping stands.
        if (result && !copyTo.empty() && fs::is_directory(copyTo, ec)) {
            const std::string target = WithTrailingSlash(copyTo);
            DebugTrace(" Copying " + zipName + " to " + target);
            // A zip of that name in the target turns the result to false, although the local zip
            // was made. The deletion below is then skipped, so the local zip remains.
            result = CopyBackupZipIfMissing(zipPath, target + zipName);
            if (result && deleteAfterCopy) fs::remove(zipPath, ec);
        }
        TheClock().Sleep(std::chrono::milliseconds(150));
    } catch (const std::exception& e) {
        DebugTrace(" Backup Compression of failed.");
        if (cDebugLevel > 0) DebugTrace("  " + std::string(e.what()));
        result = false;
    }
    return result;
}

}  // namespace qv
