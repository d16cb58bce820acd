/*
 * Runs outside programs with fixed limits on time and output, and reads a PDF's text back through
 * pdftotext.
 */
#include "platform/report/testsupport/ReportTestTools.h"

#include <gtest/gtest.h>

namespace qv::test {

ProcessResult RunTool(std::vector<std::string> argv) {
    ProcessOptions o;
    o.Argv = std::move(argv);
    o.Capture = true;
    o.CaptureLimit = 4 << 20;
    o.Timeout = std::chrono::seconds(30);
    return RunProcess(o);
}

std::string PdfToText(const std::string& path, bool layout, const std::string& password) {
    std::vector<std::string> argv{"pdftotext"};
    if (layout) argv.push_back("-layout");
    // An empty password leaves the option out altogether.
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    // The final "-" sends the text to standard output, where RunTool captures it.
    argv.insert(argv.end(), {path, "-"});
    ProcessResult r = RunTool(argv);
    EXPECT_TRUE(r.Succeeded()) << "pdftotext: " << r.StartError << r.ErrorOutput;
    return r.Output;
}

}  // namespace qv::test
