// Lines and cells of downloaded CSV text.
#include "download/HttpCSVDL.h"

#include "platform/rtl/Strings.h"

namespace qv {

void SplitCSVLine(std::string_view line, char delimiter, StringList& cells) {
    cells.Clear();
    if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (Trim(line).empty()) return;
    std::string cell;
    std::size_t i = 0;
    auto finish = [&] {
        cells.Add(Trim(cell));
        cell.clear();
    };
    while (true) {
        // A quote opens a quoted cell only as the cell's first character apart from blanks.
        std::size_t j = i;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
        if (j < line.size() && line[j] == '"') {
            i = j + 1;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += line[i++];
            }
            // Anything between the closing quote and the delimiter belongs to the cell as written.
            while (i < line.size() && line[i] != delimiter) cell += line[i++];
        } else {
            while (i < line.size() && line[i] != delimiter) cell += line[i++];
        }
        finish();
        if (i >= line.size()) break;
        ++i;  // the delimiter
        if (i == line.size()) {
            cells.Add("");
            break;
        }
    }
}

void SplitBodyLines(std::string_view body, StringList& lines) {
    lines.Clear();
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.Add(std::string(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace qv
