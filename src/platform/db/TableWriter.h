#pragma once
// Writes the changes of client-side rows back to their table.
namespace qv {
class TableWriter {
public:
    virtual ~TableWriter() = default;
};
}  // namespace qv
