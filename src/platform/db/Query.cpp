/*
 * Runs one SQL text with named parameters on a connection. Open loads the whole result into a
 * RowStore, works out the field definitions and attaches a writer when the SQL has a main table;
 * ExecSQL runs a statement for its effect and returns the number of rows changed. Both close the
 * previous result first and bind through PrepareBound. For IN lists, InListPlaceholders writes the
 * names into the SQL and BindInList fills them, so SetSQL has to come between the two.
 */
#include "platform/db/Query.h"

#include "platform/db/Binding.h"
#include "platform/db/Connection.h"
#include "platform/db/RowStore.h"
#include "platform/db/Session.h"
#include "platform/db/SqlText.h"
#include "platform/db/TableWriter.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

bool HasUpper(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// Applies a time-out for the length of one statement.
class TimeoutScope {
public:
    // Sends nothing when no time-out is asked for or the connection already uses the same one. The
    // destructor puts the connection's value back and swallows errors, since it may run while
    // another exception is under way.
    TimeoutScope(dbi::Backend& be, const Connection& c, int seconds) : be_(be), restore_(c.CommandTimeout()) {
        active_ = seconds > 0 && seconds != restore_;
        if (active_) be_.SetCommandTimeout(seconds);
    }
    ~TimeoutScope() {
        if (active_) {
            try {
                be_.SetCommandTimeout(restore_);
            } catch (...) {
            }
        }
    }
    TimeoutScope(const TimeoutScope&) = delete;
    TimeoutScope& operator=(const TimeoutScope&) = delete;

private:
    dbi::Backend& be_;
    int restore_;
    bool active_ = false;
};

}  // namespace

Query::Query() = default;
Query::Query(Connection* connection) : connection_(connection) {}
Query::~Query() = default;

void Query::SetSQL(std::string sql) {
    Close();
    sql_ = std::move(sql);
    params_.SetNames(sqltext::ParamNames(sql_));
}

dbi::Session& Query::LiveSession() const {
    if (!connection_) throw Exception("The query has no connection. Set its connection before opening it.");
    dbi::Session& s = *connection_->Session();
    s.Live();
    return s;
}

void Query::Open() {
    Close();
    dbi::Session& session = LiveSession();
    dbi::Backend& be = session.Live();
    // Declared before the statement and so destroyed after it: the limit holds until the statement
    // is gone.
    TimeoutScope timeout(be, *connection_, timeout_);
    dbi::BoundSql bound = dbi::PrepareBound(be, sql_, params_);
    dbi::Statement& st = *bound.statement;
    ++session.statements_run;
    bool more = st.Execute();

    const int n = st.ColumnCount();
    if (n == 0) throw Exception("The statement returns no rows; run it with ExecSQL: " + sql_);
    const std::vector<std::string> words = sqltext::Words(sql_);
    std::vector<ColumnDef> cols;
    cols.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        dbi::ColumnMeta m = st.Column(i);
        ColumnDef d;
        d.name = m.name;
        d.type = m.type == ftUnknown ? ftString : m.type;
        d.size = m.size;
        d.required = m.required;
        d.autoinc = m.autoinc;
        d.origin_table = m.table;
        d.origin_column = m.column;
        FieldInfo info;
        bool known = false;
        // The query's own hints win over the session's field_info, and the first hint with a
        // matching name is taken.
        for (const FieldInfo& h : hints_)
            if (SameText(h.Name, m.name)) {
                info = h;
                known = true;
                break;
            }
        if (!known && session.field_info) known = session.field_info->LookupField(m.name, info);
        if (known) {
            // Only facts that are filled in replace what the server said. Required can be switched
            // on here but not off.
            if (!info.Name.empty()) d.name = info.Name;
            if (info.DataType != ftUnknown) d.type = info.DataType;
            if (info.Size > 0) d.size = info.Size;
            if (info.Required) d.required = true;
            d.display_label = info.DisplayLabel;
        } else if (!HasUpper(d.name)) {
            // PostgreSQL folds unquoted names to lower case; give back the SQL text's spelling
            for (const std::string& w : words)
                if (SameText(w, d.name)) {
                    d.name = w;
                    break;
                }
        }
        cols.push_back(std::move(d));
    }
    const std::string table = sqltext::MainTable(sql_);
    // duplicate names (a join of two tables with the same column) get a suffix, as fields must
    // be found by name
    for (std::size_t i = 0; i < cols.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (SameText(cols[i].name, cols[j].name)) {
                // Candidates are compared with all columns, later ones included. Three columns id
                // become id, id_1 and id_2; if a later column is really called id_1, the second id
                // moves on to id_2.
                int k = 1;
                std::string candidate;
                bool clash = true;
                while (clash) {
                    candidate = cols[i].name + "_" + std::to_string(k++);
                    clash = false;
                    for (const ColumnDef& o : cols) clash |= SameText(o.name, candidate);
                }
                cols[i].name = candidate;
                break;
            }

    auto store = std::make_shared<RowStore>(std::move(cols));
    RowBuilder b;
    while (more) {
        b.Start(store->Layout());
        st.ReadRow(b);
        store->AddLoaded(b);
        more = st.Next();
    }
    if (!table.empty()) {
        // what the writer's plan is made of: the table, the session and each column's origin
        std::string columns;
        // The control characters keep neighbouring names apart: without them ab + c and a + bc
        // would give the same key.
        for (const ColumnDef& c : store->Columns())
            columns += c.name + '\x1f' + c.origin_table + '\x1f' + c.origin_column + '\x1e';
        const std::shared_ptr<dbi::Session>& s = connection_->Session();
        // Reopening the same query keeps its writer. Another table, a new session or changed
        // columns make its plan useless, so a new one is built.
        if (!writer_ || writer_->Table() != table || writer_->SessionOf() != s.get() || writer_columns_ != columns) {
            writer_ = std::make_shared<TableWriter>(s, table);
            writer_columns_ = std::move(columns);
        }
        store->writer = writer_;
    }
    // Comes last, so an exception on the way leaves the query closed and not half loaded.
    Attach(std::move(store));
}

std::int64_t Query::ExecSQL() {
    Close();
    dbi::Session& session = LiveSession();
    dbi::Backend& be = session.Live();
    TimeoutScope timeout(be, *connection_, timeout_);
    dbi::BoundSql bound = dbi::PrepareBound(be, sql_, params_);
    ++session.statements_run;
    bound.statement->Execute();
    return bound.statement->RowsAffected();
}

// A count of 3 gives :P0,:P1,:P2. Zero gives an empty string, and as PostgreSQL rejects IN (),
// callers must treat an empty list separately.
std::string InListPlaceholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ",:P" : ":P") + std::to_string(i);
    return out;
}

// Uses the same names, P0 upwards, so there must be as many values as placeholders in the query's
// SQL. The values are bound as strings.
void BindInList(Query& query, std::span<const std::string> values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        query.Parameters().ParamByName("P" + std::to_string(i)).SetAsString(values[i]);
}

}  // namespace qv
