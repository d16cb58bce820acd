#pragma once
// The programs that read report outputs back (qpdf, pdftotext, pdfinfo), run without a shell.
#include <string>
#include <vector>

#include "platform/rtl/Process.h"

namespace qv::test {

// Runs the program with its output captured (30 s at most).
ProcessResult RunTool(std::vector<std::string> argv);
// The output of `pdftotext [-layout] file -` (a password opens a protected file); fails the test
// when the program fails.
std::string PdfToText(const std::string& path, bool layout = true, const std::string& password = "");

}  // namespace qv::test
