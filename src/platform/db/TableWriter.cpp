/*
 * Writes pending row changes of a RowStore back to one database table, through prepared statements
 * cached by shape. Plan must run before anything else: it matches result columns to table columns
 * and finds the key and identity columns, and the Bind methods build and cache their SQL from
 * that. InsertOne, UpdateOne and DeleteOne write a single row, while ApplyBatch writes many in one
 * transaction and touches the store after it has succeeded. Statement failures come back as
 * messages naming the table and, where one is to blame, the row. On PostgreSQL an explicitly given
 * identity key also moves the table's sequence forward.
 */
#include "platform/db/TableWriter.h"

#include <algorithm>
#include <functional>

#include "platform/db/Dialect.h"
#include "platform/db/Session.h"
#include "platform/db/ValueConv.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

// The values of one row, from an edit buffer or a packed row.
struct TableWriter::Values {
    // Borrowed pointers: the caller sets either cells or row and keeps the target alive while the
    // Values is in use. If cells is set it wins; with neither set, Get would dereference null.
    const std::vector<Cell>* cells = nullptr;
    const RowRef* row = nullptr;
    // of a new row: the columns set or cleared since its insert began (nullptr: not known)
    const std::vector<bool>* assigned = nullptr;
    CellView Get(const RowStore& s, int c) const {
        if (cells) return (*cells)[static_cast<std::size_t>(c)].View();
        return row->View(c, s.Layout().Kind(c));
    }
    // Answers false when nothing is known about assignments or the index is past the end, so a
    // null there counts as never given and BindInsert leaves the column to its default.
    bool Assigned(int c) const {
        return assigned && static_cast<std::size_t>(c) < assigned->size() && (*assigned)[static_cast<std::size_t>(c)];
    }
};

namespace {

// Holds because ApplyBatch changes the store after the transaction has succeeded, not while it
// runs.
const char* kTail = " Nothing of this batch was saved; the changes are still pending in the data set.";

// Numbers in the SQL count from 1, while Bind counts from 0: style '$' with n = 3 gives "$3",
// which is filled by Bind index 2.
std::string Placeholder(char style, int n) { return std::string(1, style) + std::to_string(n); }

// A value the engine cannot take (SQLite: an amount its doubles cannot hold) fails its row like
// a refusal of the database, so the message names the table, the row and the column.
void BindColumn(dbi::Statement& st, int index, const CellView& v, const ColumnDef& def) {
    try {
        st.Bind(index, dbconv::CellToBind(v, def.type));
    } catch (const dbi::BackendError&) {
        // Passed on as it is, ahead of the handler for Exception, so that an error which already
        // comes from the database does not get the column prefix.
        throw;
    } catch (const Exception& e) {
        // Turned into a BackendError so the callers' handlers for refused statements catch it too
        // and add the table and the row around "column price: ...".
        throw dbi::BackendError("column " + def.name + ": " + e.what(), "", "");
    }
}

}  // namespace

TableWriter::TableWriter(std::shared_ptr<dbi::Session> session, std::string table)
    : session_(std::move(session)), table_(std::move(table)) {}

TableWriter::~TableWriter() = default;

void TableWriter::Plan(const RowStore& store) {
    // first, so that a reopen after a restore makes the plan and its statements new
    dbi::Backend& be = session_->Live();
    // The plan depends on the session generation, not on the store passed in, so one writer must
    // be used with stores of the same column list. An empty target_ means no plan has been made
    // yet.
    if (planned_generation_ == session_->generation && !target_.empty()) return;
    statements_.clear();
    const std::vector<dbi::TableColumn> cols = be.DescribeTable(table_);
    // Thrown before target_ and planned_generation_ are touched, so the next call does not take
    // the plan for finished and asks the database again.
    if (cols.empty())
        throw Exception("The rows cannot be written: the table " + table_ + " does not exist in the database.");
    const auto& defs = store.Columns();
    // Runs parallel to the store's columns; an entry left empty marks a column that is not
    // written, and later loops skip it.
    target_.assign(defs.size(), "");
    key_cols_.clear();
    identity_col_ = -1;
    identity_name_.clear();
    for (std::size_t c = 0; c < defs.size(); ++c) {
        const ColumnDef& d = defs[c];
        // a column read from another table (a join) is never written here
        if (!d.origin_table.empty() && !SameText(d.origin_table, table_)) continue;
        // An aliased column is matched by its origin: "SELECT name AS title" has to write to name,
        // not to title. Without a known origin the result name is tried.
        const std::string& want = d.origin_column.empty() ? d.name : d.origin_column;
        for (const dbi::TableColumn& tc : cols)
            if (SameText(tc.name, want)) target_[c] = tc.name;
    }
    std::vector<const dbi::TableColumn*> keys;
    for (const dbi::TableColumn& tc : cols)
        if (tc.key_position > 0) keys.push_back(&tc);
    // Puts a composite key in its declared order, which then fixes the order of the WHERE terms,
    // of their bound values and of the key text in messages.
    std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return a->key_position < b->key_position; });
    // new rows need no key; changed and deleted ones must be found again by it
    key_problem_.clear();
    if (keys.empty())
        key_problem_ = "The rows cannot be written: the table " + table_ +
                       " has no primary key, so a changed row cannot be found again.";
    for (const dbi::TableColumn* k : keys) {
        // If the same key column was selected twice, the last match is taken as the one that
        // identifies the row.
        int found = -1;
        for (std::size_t c = 0; c < target_.size(); ++c)
            if (SameText(target_[c], k->name)) found = static_cast<int>(c);
        if (found < 0) {
            key_problem_ = "The rows cannot be written to " + table_ + ": its key column " + k->name +
                           " is not among the selected columns. Select it too.";
            // A partial key could match several rows, so it is dropped entirely. NeedKey then
            // stops updates and deletes before any SQL is built from the empty list.
            key_cols_.clear();
            break;
        }
        key_cols_.push_back(found);
    }
    for (const dbi::TableColumn& tc : cols)
        if (tc.identity) {
            // The name is kept even when the identity column is not selected; identity_col_ then
            // stays -1, and no key is read back or raised.
            identity_name_ = tc.name;
            for (std::size_t c = 0; c < target_.size(); ++c)
                if (SameText(target_[c], tc.name)) identity_col_ = static_cast<int>(c);
        }
    // Set last, so a Plan for a new generation that throws on the way is not mistaken for a
    // finished one.
    planned_generation_ = session_->generation;
}

dbi::Statement& TableWriter::BindInsert(const RowStore& store, const Values& v, bool& generate) {
    // the statement is chosen by which columns the row fills: one byte per column
    std::string& sig = scratch_sig_;
    // Example with id (identity, null), name (given) and note (null, never assigned): the
    // signature becomes "I010", the SQL lists name alone, and generate is true. The same buffer
    // serves BindUpdate, so a signature is valid only until the next bind.
    sig.assign(target_.size() + 1, '0');
    sig[0] = 'I';
    for (std::size_t c = 0; c < target_.size(); ++c) {
        if (target_[c].empty()) continue;
        const int col = static_cast<int>(c);
        const bool null = v.Get(store, col).null;
        // a column never given is left to its default, a NULL given is written; a missing
        // identity is numbered by the database
        if (!null || (v.Assigned(col) && col != identity_col_)) sig[c + 1] = '1';
    }
    // Follows from the signature alone while the plan stands, so a cached statement has its
    // RETURNING clause exactly when generate asks for it.
    generate = identity_col_ >= 0 && sig[static_cast<std::size_t>(identity_col_) + 1] == '0';
    dbi::Backend& be = session_->Live();
    auto it = statements_.find(sig);
    if (it == statements_.end()) {
        const char ph = be.Placeholder();
        const Dialect& d = DialectFor(be.Kind());
        std::string sql = "INSERT INTO " + d.Identifier(table_);
        std::string names, values;
        int n = 0;
        for (std::size_t c = 0; c < target_.size(); ++c) {
            if (sig[c + 1] != '1') continue;
            if (n) {
                names += ", ";
                values += ", ";
            }
            names += d.Identifier(target_[c]);
            values += Placeholder(ph, ++n);
        }
        // A row with nothing to fill cannot use an empty column list, hence DEFAULT VALUES with no
        // parameters.
        sql += n ? " (" + names + ") VALUES (" + values + ")" : std::string(" DEFAULT VALUES");
        // Uses identity_name_, the catalogue's spelling. On the other engines GeneratedKey has to
        // get the key without help from the SQL.
        if (generate && be.Kind() == DbBackend::PostgreSQL) sql += " RETURNING " + d.Identifier(identity_name_);
        it = statements_.emplace(sig, be.Prepare(sql, n, true)).first;
    }
    dbi::Statement& st = *it->second;
    const auto& defs = store.Columns();
    int k = 0;
    // Walks the columns in the same order as the loop that built the SQL, so value k meets
    // placeholder k + 1. Both loops must change together.
    for (std::size_t c = 0; c < target_.size(); ++c)
        if (sig[c + 1] == '1') BindColumn(st, k++, v.Get(store, static_cast<int>(c)), defs[c]);
    return st;
}

bool TableWriter::Insert(const RowStore& store, const Values& v, std::int64_t& key) {
    bool generate = false;
    dbi::Statement& st = BindInsert(store, v, generate);
    st.Execute();
    // When this is false, key must not be used: either the row brought its own key, or the table
    // has no selected identity column.
    return generate && st.GeneratedKey(key);
}

dbi::Statement& TableWriter::BindUpdate(const RowStore& store, const RowRef& old_row, const Values& v,
                                        const std::vector<int>& cols) {
    dbi::Backend& be = session_->Live();
    std::string& sig = scratch_sig_;
    sig.assign(target_.size() + 1, '0');
    sig[0] = 'U';
    // The signature records which columns change but not their order, so cols must be ascending
    // and without repeats, as ChangedColumns delivers them. Otherwise a cached statement would
    // receive its values in the wrong places.
    for (int c : cols) sig[static_cast<std::size_t>(c) + 1] = '1';
    auto it = statements_.find(sig);
    if (it == statements_.end()) {
        const char ph = be.Placeholder();
        const Dialect& d = DialectFor(be.Kind());
        std::string sql = "UPDATE " + d.Identifier(table_) + " SET ";
        int n = 0;
        for (std::size_t k = 0; k < cols.size(); ++k)
            sql += (k ? ", " : "") + d.Identifier(target_[static_cast<std::size_t>(cols[k])]) + " = " + Placeholder(ph, ++n);
        sql += " WHERE ";
        for (std::size_t k = 0; k < key_cols_.size(); ++k)
            sql += (k ? " AND " : "") + d.Identifier(target_[static_cast<std::size_t>(key_cols_[k])]) + " = " +
                   Placeholder(ph, ++n);
        it = statements_.emplace(sig, be.Prepare(sql, n, true)).first;
    }
    dbi::Statement& st = *it->second;
    const auto& defs = store.Columns();
    int i = 0;
    for (int c : cols) BindColumn(st, i++, v.Get(store, c), defs[static_cast<std::size_t>(c)]);
    // The WHERE values come from the old row, because the database still holds the old key.
    // Changing key 5 to 8 binds 8 in the SET part and 5 here.
    for (int c : key_cols_) BindColumn(st, i++, old_row.View(c, store.Layout().Kind(c)), defs[static_cast<std::size_t>(c)]);
    return st;
}

std::int64_t TableWriter::Update(const RowStore& store, const RowRef& old_row, const Values& v,
                                 const std::vector<int>& cols) {
    dbi::Statement& st = BindUpdate(store, old_row, v, cols);
    st.Execute();
    return st.RowsAffected();
}

dbi::Statement& TableWriter::BindRemove(const RowStore& store, const RowRef& old_row) {
    dbi::Backend& be = session_->Live();
    // One DELETE serves every row, since its shape depends on the key columns alone. The entry
    // goes when Plan or a failed batch clears the cache.
    auto it = statements_.find("D");
    if (it == statements_.end()) {
        const char ph = be.Placeholder();
        const Dialect& d = DialectFor(be.Kind());
        std::string sql = "DELETE FROM " + d.Identifier(table_) + " WHERE ";
        for (std::size_t k = 0; k < key_cols_.size(); ++k)
            sql += (k ? " AND " : "") + d.Identifier(target_[static_cast<std::size_t>(key_cols_[k])]) + " = " +
                   Placeholder(ph, static_cast<int>(k) + 1);
        it = statements_.emplace("D", be.Prepare(sql, static_cast<int>(key_cols_.size()), true)).first;
    }
    dbi::Statement& st = *it->second;
    const auto& defs = store.Columns();
    int i = 0;
    for (int c : key_cols_) BindColumn(st, i++, old_row.View(c, store.Layout().Kind(c)), defs[static_cast<std::size_t>(c)]);
    return st;
}

std::int64_t TableWriter::Remove(const RowStore& store, const RowRef& old_row) {
    dbi::Statement& st = BindRemove(store, old_row);
    st.Execute();
    return st.RowsAffected();
}

// Names a row for messages, such as "the row with id = 7, line = (new)". If every key part is
// null, or no key columns are known, it says "a new row".
std::string TableWriter::KeyText(const RowStore& store, const Values& v) const {
    std::string out;
    bool any = false;
    for (int c : key_cols_) {
        const CellView cv = v.Get(store, c);
        if (!cv.null) any = true;
        if (!out.empty()) out += ", ";
        const ColumnDef& def = store.Columns()[static_cast<std::size_t>(c)];
        out += def.name + " = " + (cv.null ? std::string("(new)") : dbconv::CellToText(cv, def.type));
    }
    return any ? "the row with " + out : "a new row";
}

bool TableWriter::KeepsSequence() const {
    return !identity_name_.empty() && session_->Live().Kind() == DbBackend::PostgreSQL;
}

dbi::Statement& TableWriter::BindRaise(std::int64_t key) {
    dbi::Backend& be = session_->Live();
    auto it = statements_.find("R");
    if (it == statements_.end()) {
        // An explicit key leaves the sequence behind: raise it to the key when the key is at or
        // past its next value, never lower it. Keys it handed out before (to transactions not
        // yet committed too) never come again. SQLite's AUTOINCREMENT does the same by itself.
        const std::string sql =
            "SELECT setval(s.seq, $3) FROM (SELECT pg_get_serial_sequence($1, $2)::regclass AS seq) s "
            "JOIN pg_sequence p ON p.seqrelid = s.seq "
            "WHERE $3 >= COALESCE(pg_sequence_last_value(s.seq) + p.seqincrement, p.seqstart)";
        // With a last value of 10 and an increment of 1, key 11 passes the WHERE and the sequence
        // moves, while key 10 matches nothing and leaves it alone. A sequence not used yet has no
        // last value, so its start value is the limit. Zero result rows are therefore a normal
        // outcome.
        it = statements_.emplace("R", be.Prepare(sql, 3, true)).first;
        raise_table_ = DialectFor(be.Kind()).Identifier(table_);
    }
    dbi::Statement& st = *it->second;
    // the table as SQL spells it (quoted where needed); the column as the catalogue names it
    st.Bind(0, dbi::BindValue::OfText(raise_table_));
    st.Bind(1, dbi::BindValue::OfText(identity_name_));
    st.Bind(2, dbi::BindValue::OfInt(key));
    return st;
}

namespace {

// Lists the writable columns whose value differs from the old row, in ascending order, which
// BindUpdate's cache relies on. The callback supplies the new value, so an edit buffer and a
// stored row go through the same comparison.
std::vector<int> ChangedColumns(const RowStore& store, const std::vector<std::string>& target, const RowRef& old_row,
                                const std::function<CellView(int)>& now) {
    std::vector<int> out;
    for (std::size_t c = 0; c < target.size(); ++c) {
        if (target[c].empty()) continue;
        const auto k = store.Layout().Kind(static_cast<int>(c));
        if (!dbconv::SameCell(old_row.View(static_cast<int>(c), k), now(static_cast<int>(c)), k))
            out.push_back(static_cast<int>(c));
    }
    return out;
}

}  // namespace

void TableWriter::InsertOne(const RowStore& store, std::vector<Cell>& row, const std::vector<bool>& assigned) {
    Plan(store);
    Values v;
    v.cells = &row;
    v.assigned = &assigned;
    // Points into the caller's row, so a key numbered by the database appears in the edit buffer
    // itself.
    Cell* const key_cell = identity_col_ >= 0 ? &row[static_cast<std::size_t>(identity_col_)] : nullptr;
    const bool raise = key_cell && !key_cell->null && KeepsSequence();
    try {
        std::int64_t key = 0;
        bool generated = false;
        auto write = [&] {
            generated = Insert(store, v, key);
            // Runs after the insert: if the insert throws, this is not reached and the sequence
            // stays where it was.
            if (raise) BindRaise(key_cell->i).Execute();
        };
        // the row and the raised sequence together, or neither
        if (raise) dbi::Atomically(*session_, write);
        else write();
        // Reached after the write has succeeded, so after a failed insert the identity cell is
        // still null and the row can be tried again.
        if (generated) {
            key_cell->null = false;
            key_cell->i = key;
        }
    } catch (const dbi::BackendError& e) {
        throw Exception("Cannot save the row to table " + table_ + ": inserting " + KeyText(store, v) +
                        " failed: " + e.DbMessage());
    }
}

// Kept apart from Plan so that a table without a usable key still accepts inserts; updates and
// deletes call this first.
void TableWriter::NeedKey() const {
    if (!key_problem_.empty()) throw Exception(key_problem_);
}

void TableWriter::UpdateOne(const RowStore& store, const RowRef& old_row, const std::vector<Cell>& row) {
    Plan(store);
    NeedKey();
    Values v;
    v.cells = &row;
    const std::vector<int> cols = ChangedColumns(store, target_, old_row, [&](int c) { return v.Get(store, c); });
    // With no difference there is no valid SET list to build, so nothing is sent, and it is not
    // noticed here if the row has meanwhile gone.
    if (cols.empty()) return;
    Values old;
    // Messages show the old key, the one the WHERE searched for, even if the edit changed it.
    old.row = &old_row;
    std::int64_t n = 0;
    try {
        n = Update(store, old_row, v, cols);
    } catch (const dbi::BackendError& e) {
        throw Exception("Cannot save the row to table " + table_ + ": updating " + KeyText(store, old) +
                        " failed: " + e.DbMessage());
    }
    if (n == 0)
        throw Exception("Cannot save the row to table " + table_ + ": " + KeyText(store, old) +
                        " was not found; another user may have changed or deleted it.");
}

void TableWriter::DeleteOne(const RowStore& store, const RowRef& old_row) {
    Plan(store);
    NeedKey();
    Values old;
    old.row = &old_row;
    std::int64_t n = 0;
    try {
        n = Remove(store, old_row);
    } catch (const dbi::BackendError& e) {
        throw Exception("Cannot delete the row from table " + table_ + ": deleting " + KeyText(store, old) +
                        " failed: " + e.DbMessage());
    }
    // A DELETE that matches nothing is no error to the database, so the count is the only sign
    // that the row had gone.
    if (n == 0)
        throw Exception("Cannot delete the row from table " + table_ + ": " + KeyText(store, old) +
                        " was not found; another user may have changed or deleted it.");
}

void TableWriter::ApplyBatch(RowStore& store, const std::vector<std::uint32_t>& ids) {
    Plan(store);
    // deletes first, so that a key freed by a delete can be used again by an insert
    struct Op {
        char kind;  // 'D', 'U', 'I', or 'R': raise the sequence to the key of row id
        std::uint32_t id;
        std::vector<int> cols;  // the changed columns of an update
    };
    std::vector<Op> ops;
    // One pass per status gives the order deletes, updates, inserts, with the order of ids kept
    // inside each group. Rows with another status produce no operation.
    for (TUpdateStatus want : {usDeleted, usModified, usInserted})
        for (std::uint32_t id : ids) {
            if (store.Row(id).status != want) continue;
            // Checked while planning, before the transaction opens, so a missing key stops the
            // batch with nothing sent.
            if (want != usInserted) NeedKey();
            Op op{want == usDeleted ? 'D' : want == usModified ? 'U' : 'I', id, {}};
            if (op.kind == 'U') {
                const RowRef old_row = store.Ref(store.OrigOrCur(id));
                const RowRef new_row = store.Ref(store.Row(id).cur);
                op.cols = ChangedColumns(store, target_, old_row,
                                         [&](int c) { return new_row.View(c, store.Layout().Kind(c)); });
                if (op.cols.empty()) continue;  // edited back to what it was: nothing to write
            }
            ops.push_back(std::move(op));
        }
    // The sequence is raised to the largest key given before the database numbers the next row,
    // and at the end, so keys are numbered as SQLite's AUTOINCREMENT numbers them.
    if (KeepsSequence() && identity_col_ >= 0) {
        std::vector<Op> planned;
        planned.reserve(ops.size() + 1);
        bool due = false;
        std::uint32_t top = 0;  // the row of the largest key given since the last raise
        std::int64_t top_key = 0;
        for (Op& op : ops) {
            if (op.kind == 'I') {
                const RowRef row = store.Ref(store.Row(op.id).cur);
                if (row.IsNull(identity_col_)) {
                    if (due) planned.push_back(Op{'R', top, {}});
                    due = false;
                } else if (!due || row.Int(identity_col_) > top_key) {
                    due = true;
                    top = op.id;
                    top_key = row.Int(identity_col_);
                }
            }
            planned.push_back(std::move(op));
        }
        if (due) planned.push_back(Op{'R', top, {}});
        ops = std::move(planned);
    }

    const std::string head = "Cannot save the changes to table " + table_ + ": ";
    auto describe = [&](const Op& op) {
        // An insert has no earlier version in the database and is named by its current values;
        // updates and deletes are named by the key they searched for.
        const RowRef row = store.Ref(op.kind == 'I' ? store.Row(op.id).cur : store.OrigOrCur(op.id));
        Values v;
        v.row = &row;
        return KeyText(store, v);
    };
    auto refused = [&](const std::string& db_message) {
        return Exception(head + "the database refused the batch: " + db_message + "." + kTail);
    };
    auto failed = [&](const Op& op, const std::string& db_message) {
        // A raise was added by the planning step and is not a change the user made, so the batch
        // is blamed instead of a row.
        if (op.kind == 'R') return refused(db_message);
        const char* verb = op.kind == 'D' ? "deleting " : op.kind == 'U' ? "updating " : "inserting ";
        return Exception(head + verb + describe(op) + " failed: " + db_message + "." + kTail);
    };
    auto vanished = [&](const Op& op) {
        return Exception(head + describe(op) + (op.kind == 'D' ? " to delete" : " to update") +
                         " was not found; another user may have changed or deleted it." + kTail);
    };
    // binds the statement of an operation; generate says an insert gets its key from the database
    auto bind = [&](const Op& op, bool& generate) -> dbi::Statement& {
        generate = false;
        // The operation carries a row id, not the key, so the key is read again from that row's
        // current version.
        if (op.kind == 'R') return BindRaise(store.Ref(store.Row(op.id).cur).Int(identity_col_));
        const RowRef old_row = store.Ref(store.OrigOrCur(op.id));
        const RowRef new_row = store.Ref(store.Row(op.id).cur);
        Values now;
        now.row = &new_row;
        now.assigned = store.Assigned(op.id);
        if (op.kind == 'D') return BindRemove(store, old_row);
        if (op.kind == 'U') return BindUpdate(store, old_row, now, op.cols);
        return BindInsert(store, now, generate);
    };

    // Generated keys are collected here first and reach the store after the transaction, so a
    // rollback leaves no keys of unsaved rows behind.
    std::vector<std::pair<std::uint32_t, std::int64_t>> keys;
    auto answered = [&](const Op& op, bool generate, std::int64_t rows, bool has_key, std::int64_t key) {
        // The count matters for deletes and updates alone; a raise may rightly report zero rows.
        if ((op.kind == 'D' || op.kind == 'U') && rows == 0) throw vanished(op);
        if (op.kind == 'I' && generate && has_key) keys.emplace_back(op.id, key);
    };

    dbi::Backend& be = session_->Live();
    try {
        dbi::Atomically(*session_, [&] {
            // A single operation needs one round trip either way, so queueing would gain nothing.
            if (!be.CanPipeline() || ops.size() < 2) {
                for (const Op& op : ops) {
                    bool generate = false;
                    dbi::Statement* st = nullptr;
                    try {
                        st = &bind(op, generate);
                        st->Execute();
                    } catch (const dbi::BackendError& e) {
                        throw failed(op, e.DbMessage());
                    }
                    std::int64_t key = 0;
                    const bool has_key = generate && st->GeneratedKey(key);
                    answered(op, generate, op.kind == 'I' ? 1 : st->RowsAffected(), has_key, key);
                }
            } else {
                // queued in chunks: one round trip per chunk instead of one per row; a chunk is
                // small enough that the server's answers never fill the connection's buffers
                constexpr std::size_t kChunk = 256;
                // When a row fails, the destructor leaves pipeline mode while the exception
                // unwinds, before Atomically gets to see the failure. It is set up ahead of
                // PipelineBegin, so it also covers a failure in there.
                struct PipelineGuard {
                    dbi::Backend& be;
                    ~PipelineGuard() { be.PipelineEnd(); }
                } guard{be};
                be.PipelineBegin();
                std::vector<bool> generates;
                for (std::size_t start = 0; start < ops.size(); start += kChunk) {
                    // 600 operations go out as 256, 256 and 88.
                    const std::size_t end = std::min(ops.size(), start + kChunk);
                    generates.assign(end - start, false);
                    for (std::size_t k = start; k < end; ++k) {
                        bool generate = false;
                        try {
                            // Rows of the same shape share one statement, and the next bind
                            // overwrites its values, so Enqueue has to take them over before the
                            // loop goes on.
                            bind(ops[k], generate).Enqueue();
                        } catch (const dbi::BackendError& e) {
                            throw failed(ops[k], e.DbMessage());
                        }
                        generates[k - start] = generate;
                    }
                    const std::vector<dbi::QueuedResult> res = be.PipelineSync();
                    // Answers are matched to operations by position, so each operation must
                    // enqueue exactly one statement. The first failure in order is the one
                    // reported, and at() throws if an answer is missing.
                    for (std::size_t k = start; k < end; ++k) {
                        const dbi::QueuedResult& r = res.at(k - start);
                        if (!r.ok) throw failed(ops[k], r.error);
                        answered(ops[k], generates[k - start], r.rows, r.has_key, r.key);
                    }
                }
                // On the normal path the guard calls this once more on leaving the block, so
                // PipelineEnd must accept a repeated call.
                be.PipelineEnd();
            }
        });
    } catch (const dbi::BackendError& e) {
        // Failures tied to a row were already turned into Exception inside, so what arrives here
        // belongs to the batch as a whole, for example a commit that was refused. The column plan
        // stays; the statements are prepared again on next use.
        statements_.clear();
        throw refused(e.DbMessage());
    } catch (...) {
        // a statement prepared in a failed pipeline may not exist on the server
        if (be.CanPipeline()) statements_.clear();
        throw;
    }
    // Done before Accept, so a new row already holds its database key when it is accepted.
    for (const auto& [id, key] : keys) store.SetIntInPlace(id, identity_col_, key);
    // Covers all the ids passed in, including rows edited back to their old values, for which
    // nothing was sent.
    for (std::uint32_t id : ids) store.Accept(id);
}

}  // namespace qv
