#pragma once
// The data files of an import run: the collected files with their archive parents, the file masks
// of the record specs (date letters stand for a date in the name), and the rename patterns applied
// after a successful import.
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"

namespace qv {

class TBDimp;

// One collected file.
class TFileNameObj : public TObject {
public:
    std::string Filename;         // as collected; a bare name for files found in the expansion folder
    std::string ParentFilename;   // the archive it came out of
    std::string RenamedFilename;  // the path after renaming
    std::string ExpandedPath;     // where a file out of an archive lies: its archive's own expansion folder
    TDateTime DataDate = 0;       // 0 until the reader sets it
    bool DontImport = false;
    bool Expanded = false;    // it came out of an archive
    bool Compressed = false;  // an archive or a program, not itself read
};

// The collected files of a run (owned), with the working texts of the last rename.
class TFileList : public TObjectList {
public:
    TFileNameObj& File(int Index) const { return *static_cast<TFileNameObj*>(Items(Index)); }
    // Appends an entry unless one with exactly this Filename and ParentName exists (then false): files
    // of the same name out of two archives are both kept.
    bool AddFileToList(TBDimp& Engine, const std::string& FileName, const std::string& ParentName);
    // Renames the file by the pattern; on success FileName and NewName are the new path, else NewName
    // is empty and the file keeps its name.
    void RenameFileTo(std::string& FileName, const std::string& RenamePattern, std::string& NewName,
                      TDateTime DataDate);

    TDateTime ImpDate = 0;  // the run's date
    std::string YYMMDDStr, MMDDYYstr;  // at most 20 characters each
    std::string Fext;                  // at most 40 characters
};

bool MatchFileMask(std::string_view Mask, std::string_view FileName);
// Any comma-separated mask of the list (blanks, tabs and NULs removed, case ignored) matching the
// name part of FileSpec; an empty list matches nothing.
bool MatchFileMaskList(std::string_view MaskList, std::string_view FileSpec);
// The name of an archive entry without its stored folders ("/" and "\" both separate).
std::string ArchiveEntryFileName(std::string_view EntryName);
// Where a collected file is read: a file out of an archive in the expansion folder, any other at its
// Filename.
std::string CollectedFilePath(const TBDimp& Engine, const TFileNameObj& Entry);

}  // namespace qv
