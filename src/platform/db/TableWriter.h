#pragma once
// Writes changes of client-side rows back to the one table they were selected from, by
// primary key. Columns that do not come from that table (joined or computed ones) are left
// out. Statements are prepared once per column set and reused.
#include <cstdint>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/RowStore.h"

namespace qv {

namespace dbi {
struct Session;
class Statement;
}  // namespace dbi

class TableWriter {
public:
    TableWriter(std::shared_ptr<dbi::Session> session, std::string table);
    ~TableWriter();

    const std::string& Table() const { return table_; }
    const dbi::Session* SessionOf() const { return session_.get(); }
    // One row at once (immediate writes). InsertOne writes the columns assigned says were set
    // or cleared (NULL included) and any other that holds a value; the rest get their
    // defaults. It puts a generated key into row.
    void InsertOne(const RowStore& store, std::vector<Cell>& row, const std::vector<bool>& assigned);
    void UpdateOne(const RowStore& store, const RowRef& old_row, const std::vector<Cell>& row);
    void DeleteOne(const RowStore& store, const RowRef& old_row);
    // The pending changes of these rows, all or nothing; on success they are accepted and
    // generated keys are in the rows.
    void ApplyBatch(RowStore& store, const std::vector<std::uint32_t>& ids);

private:
    struct Values;
    void Plan(const RowStore& store);
    dbi::Statement& BindInsert(const RowStore& store, const Values& v, bool& generate);
    dbi::Statement& BindUpdate(const RowStore& store, const RowRef& old_row, const Values& v, const std::vector<int>& cols);
    dbi::Statement& BindRemove(const RowStore& store, const RowRef& old_row);
    bool Insert(const RowStore& store, const Values& v, std::int64_t& key);
    std::int64_t Update(const RowStore& store, const RowRef& old_row, const Values& v, const std::vector<int>& cols);
    std::int64_t Remove(const RowStore& store, const RowRef& old_row);
    std::string KeyText(const RowStore& store, const Values& v) const;
    // Whether the table's generated keys come from a sequence of their own (PostgreSQL).
    bool KeepsSequence() const;
    // The statement that raises the sequence to an explicit key, never lowering it.
    dbi::Statement& BindRaise(std::int64_t key);
    // Raises when rows cannot be found again by their key (none, or not selected).
    void NeedKey() const;

    std::shared_ptr<dbi::Session> session_;
    std::string table_;
    std::uint64_t planned_generation_ = 0;
    std::vector<std::string> target_;  // per store column: table column, "" when not written
    std::vector<int> key_cols_;        // store columns of the primary key, in key order
    std::string key_problem_;          // why changed rows cannot be found again, "" when they can
    int identity_col_ = -1;            // store column the database numbers
    std::string identity_name_;
    std::string raise_table_;          // table_ as the sequence look-up reads it
    std::unordered_map<std::string, std::unique_ptr<dbi::Statement>> statements_;
    std::string scratch_sig_;
};

}  // namespace qv
