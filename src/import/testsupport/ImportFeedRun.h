#pragma once
// One feed run through the import pass as the job runs it: a definition in the scripts folder, data
// files in a feed folder, the run offered the masks and the files selected.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVPaths.h"
#include "import/io_BDimp.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/io_Decl.h"

namespace qv::test {

struct ImportFeedRun {
    std::string Definition;  // the .idi text as written
    std::vector<std::string> Masks;  // source-file key=value lines offered to the run
    std::vector<std::pair<std::string, std::string>> Files;  // data file name and text, selected in order
    std::string RepId = "tester";
};

// Writes the definition as Feed.idi and the files into Folder, runs the pass and answers the selected-
// files lines afterwards.
inline std::vector<std::string> RunImportFeed(const ImportFeedRun& Run, const std::string& Folder,
                                              TIOCallBackType* Callback) {
    std::filesystem::create_directories(Folder);
    const std::string scripts = GetQVScriptsPath(0);
    std::filesystem::create_directories(scripts);
    PutFile(scripts + "Feed.idi", Run.Definition);
    StringList files, masks;
    files.SetOwnsObjects(true);
    for (const std::string& mask : Run.Masks) masks.Add(mask);
    for (const auto& [name, text] : Run.Files) {
        PutFile(Folder + name, text);
        files.Add(Folder + name);
    }
    TBDIParamRec params;
    params.BDIfspec = scripts + "Feed.idi";
    params.RepIDStr = Run.RepId;
    params.UserSelectedFiles = &files;
    params.ImportFileMasksList = &masks;
    TBDimp engine(params, Callback);
    engine.PerformDownLoadImports();
    return files.ToVector();
}

}  // namespace qv::test
