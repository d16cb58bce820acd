// SQLite engine: one connection per thread (no SQLite mutexes), WAL journal, foreign keys on.
// Waits for locks and long statements are measured on the process clock so that tests can
// run them on a fake one.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "platform/db/Backend.h"
#include "platform/db/RowStore.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"

namespace qv::dbi {

// The message quotes at most 300 characters of the statement, while the bare database message and
// the code are kept separately. The base class is initialised first, so it reads db_message before
// the member takes it over by move.
BackendError::BackendError(std::string db_message, std::string code, const std::string& statement)
    : Exception(statement.empty() ? db_message
                                  : db_message + " [statement: " + (statement.size() > 300 ? statement.substr(0, 300) + "..." : statement) + "]"),
      db_message_(std::move(db_message)),
      code_(std::move(code)) {}

std::string CommandTimedOutText(int seconds) {
    return "The command ran past the command time-out of " + std::to_string(seconds) +
           " seconds and was stopped. The time-out is the setting SQLCmdTimeOut (seconds, 1 to 120, default 30) in "
           "the settings file's section [HKLM\\Software\\Quorvel\\Quorvel_License_Key]; simplify the command or "
           "raise that setting.";
}

// Matches pieces of the declared type in upper case, and the first match wins, so longer names
// have to be tested before the names they contain: BIGINT before INT, DATETIME before DATE and
// TIME. An empty declaration gives ftUnknown; anything unmatched, such as VARCHAR or TEXT, is a
// string.
TFieldType FieldTypeFromDeclared(std::string_view decl, int& size) {
    size = 0;
    const std::string u = UpperCase(decl);
    // The size is the first number in the parentheses: VARCHAR(40) gives 40, and NUMERIC(18,4)
    // gives 18 until the currency branch clears it. Without digits it stays 0.
    if (const auto open = u.find('('); open != std::string::npos) {
        int v = 0;
        std::size_t i = open + 1;
        while (i < u.size() && u[i] >= '0' && u[i] <= '9') v = v * 10 + (u[i++] - '0');
        size = v;
    }
    auto has = [&](const char* w) { return u.find(w) != std::string::npos; };
    if (u.empty()) return ftUnknown;
    if (has("BOOL")) return ftBoolean;
    if (has("UNSIGNED SMALLINT") || has("WORD")) return ftWord;
    if (has("SMALLINT")) return ftSmallint;
    if (has("BIGINT") || has("INT8")) return ftLargeint;
    if (has("INT")) return ftInteger;
    if (has("DATETIME") || has("TIMESTAMP")) return ftDateTime;
    if (has("DATE")) return ftDate;
    if (has("TIME")) return ftTime;
    if (has("NUMERIC") || has("DECIMAL") || has("MONEY") || has("CURRENCY")) {
        // The number read was a precision, not a field length.
        size = 0;
        return ftCurrency;
    }
    if (has("REAL") || has("FLOA") || has("DOUB")) return ftFloat;
    if (has("BLOB") || has("BINARY") || has("BYTEA")) return ftBlob;
    if (has("GUID") || has("UUID")) return ftGuid;
    if (has("CLOB") || has("MEMO") || has("LONGTEXT")) {
        size = 0;
        return ftMemo;
    }
    return ftString;
}

namespace {

std::int64_t NowMs() { return TheClock().TickMs(); }

// State shared by the connection and its statements, so a statement that outlives its
// Connection object stays safe (SQLite closes the file when the last statement goes).
struct SqliteShared {
    sqlite3* db = nullptr;
    // Limit for one step and for one wait on a lock; 0 means no limit.
    int timeout_ms = 30000;
    std::int64_t busy_start = 0;
    // Set when the busy handler stops waiting, cleared when a new wait begins.
    bool busy_gave_up = false;
    std::int64_t deadline = 0;  // 0: no statement running
    // Set by the progress handler so that Fail can tell a time-out from another interrupt.
    bool timed_out = false;
    ~SqliteShared() {
        // sqlite3_close_v2 also accepts a connection whose statements are not all finalized and
        // puts off the real closing until they are.
        if (db) sqlite3_close_v2(db);
    }
};

// SQLite calls this while a lock is held elsewhere; count is the number of earlier calls for the
// same lock. Returning 1 makes it try again, 0 makes the call fail with SQLITE_BUSY.
int BusyHandler(void* p, int count) {
    auto* sh = static_cast<SqliteShared*>(p);
    // Count 0 marks a new wait, so its time is measured from here and not from an earlier one.
    if (count == 0) {
        sh->busy_start = NowMs();
        sh->busy_gave_up = false;
    }
    const std::int64_t waited = NowMs() - sh->busy_start;
    if (sh->timeout_ms > 0 && waited >= sh->timeout_ms) {
        sh->busy_gave_up = true;
        return 0;
    }
    // The first twelve pauses add up to 328 ms, so short locks are noticed quickly; after that it
    // asks every 100 ms.
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    std::int64_t delay = count < 12 ? kDelays[count] : 100;
    // The last pause is cut to the time left: with 29950 of 30000 ms gone it sleeps 50, not 100.
    if (sh->timeout_ms > 0) delay = std::min<std::int64_t>(delay, sh->timeout_ms - waited);
    TheClock().Sleep(std::chrono::milliseconds(std::max<std::int64_t>(delay, 1)));
    return 1;
}

// Called every kProgressOps virtual-machine steps: one clock read, so a statement pays next to nothing.
constexpr int kProgressOps = 10000;

int ProgressHandler(void* p) {
    auto* sh = static_cast<SqliteShared*>(p);
    // A deadline of 0 switches the check off, so work outside Step is never interrupted here.
    if (sh->deadline != 0 && NowMs() > sh->deadline) {
        sh->timed_out = true;
        return 1;  // sqlite3_step answers SQLITE_INTERRUPT
    }
    return 0;
}

// Turns the connection's current error into a BackendError. The code and message belong to the
// latest failed call on the connection, so they are read first, before any other SQLite call can
// replace them.
[[noreturn]] void Fail(SqliteShared& sh, int rc, const std::string& sql) {
    const int ext = sqlite3_extended_errcode(sh.db);
    std::string msg = sqlite3_errmsg(sh.db);
    if (rc == SQLITE_INTERRUPT && sh.timed_out) {
        // The low byte is the primary code. Extended results are on, so a busy snapshot arrives as
        // 517, and 517 & 0xff is 5, SQLITE_BUSY.
        msg = CommandTimedOutText(sh.timeout_ms / 1000);
    } else if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        msg = "The database is locked by another connection (" + msg + "); gave up after waiting " +
              std::to_string(sh.timeout_ms / 1000) +
              " seconds (the command time-out). Try again when the other work has finished, or raise the "
              "command time-out.";
    }
    // Cleared so that a later interrupt is not reported as a time-out.
    sh.timed_out = false;
    // The extended code is passed on because it is more exact: 2067 names a unique constraint,
    // where the primary code 19 says only constraint.
    throw BackendError(msg, std::to_string(ext), sql);
}

// One prepared statement, which it owns. Execute starts a run and fetches the first row, Next
// fetches further ones, and both return whether a row is there. Bound values survive a reset, so a
// statement can be run again with only some parameters changed.
class SqliteStatement final : public Statement {
public:
    SqliteStatement(std::shared_ptr<SqliteShared> sh, sqlite3_stmt* st, std::string sql)
        : sh_(std::move(sh)), st_(st), sql_(std::move(sql)) {}
    // The statement is finalized before sh_ is released, so the connection handle is still there
    // when this runs.
    ~SqliteStatement() override { sqlite3_finalize(st_); }

    int ParamCount() const override { return sqlite3_bind_parameter_count(st_); }

    // The index is 0-based here and 1-based in SQLite. The null flag overrides the kind, so a
    // typed value marked null is bound as NULL.
    void Bind(int index, const BindValue& v) override {
        if (stepped_) {
            // a statement that ran must be reset before it takes new values
            sqlite3_reset(st_);
            stepped_ = false;
        }
        const int i = index + 1;
        int rc = SQLITE_OK;
        std::string text;
        if (v.null) {
            rc = sqlite3_bind_null(st_, i);
            if (rc != SQLITE_OK) Fail(*sh_, rc, sql_);
            return;
        }
        switch (v.kind) {
            case BindValue::Kind::Null: rc = sqlite3_bind_null(st_, i); break;
            case BindValue::Kind::Int:
            case BindValue::Kind::Bool: rc = sqlite3_bind_int64(st_, i, v.i); break;
            case BindValue::Kind::Float: rc = sqlite3_bind_double(st_, i, v.d); break;
            case BindValue::Kind::Currency:
                rc = sqlite3_bind_double(st_, i, dbtext::AmountAsDouble(Currency::FromRaw(v.i)));
                break;
            case BindValue::Kind::DateTime:
                text = dbtext::DateTimeText(v.d);
                // The text is a local variable, so SQLite must take its own copy.
                rc = sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            case BindValue::Kind::Time:
                text = dbtext::TimeText(v.d);
                rc = sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            case BindValue::Kind::Text:
                // SQLite keeps only the pointer for text and blobs. The bytes behind v.s must stay
                // in place and unchanged until the statement has run or the parameter is bound
                // anew.
                rc = sqlite3_bind_text64(st_, i, v.s.data(), v.s.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case BindValue::Kind::Blob:
                rc = sqlite3_bind_blob64(st_, i, v.s.data(), v.s.size(), SQLITE_STATIC);
                break;
        }
        if (rc != SQLITE_OK) Fail(*sh_, rc, sql_);
    }

    // The reset lets a statement that was stopped halfway start over from its first row.
    bool Execute() override {
        sqlite3_reset(st_);
        stepped_ = false;
        return Step();
    }
    bool Next() override { return Step(); }

    int ColumnCount() override { return sqlite3_column_count(st_); }

    // The declared type of the source column comes first. An expression has none, so the value in
    // the current row decides, and the answer can differ before and after the first row is
    // fetched.
    ColumnMeta Column(int index) override {
        ColumnMeta m;
        const char* name = sqlite3_column_name(st_, index);
        m.name = name ? name : "";
        const char* decl = sqlite3_column_decltype(st_, index);
        m.type = decl ? FieldTypeFromDeclared(decl, m.size) : ftUnknown;
        // The storage class can only be asked while a row is current; without one the column is
        // taken as a string.
        if (m.type == ftUnknown && has_row_) {
            // an expression: the value's storage class decides
            switch (sqlite3_column_type(st_, index)) {
                case SQLITE_INTEGER: m.type = ftLargeint; break;
                case SQLITE_FLOAT: m.type = ftFloat; break;
                case SQLITE_BLOB: m.type = ftBlob; break;
                // A NULL in the current row ends up here too, as it says nothing about the type.
                default: m.type = ftString; break;
            }
        } else if (m.type == ftUnknown) {
            m.type = ftString;
        }
        const char* table = sqlite3_column_table_name(st_, index);
        const char* column = sqlite3_column_origin_name(st_, index);
        // Expressions have no source table or column, so those names stay empty and the column is
        // not marked required.
        if (table && column) {
            m.table = table;
            m.column = column;
            int notnull = 0, pk = 0, autoinc = 0;
            const char* dtype = nullptr;
            const char* coll = nullptr;
            if (sqlite3_table_column_metadata(sh_->db, sqlite3_column_database_name(st_, index), table, column, &dtype,
                                              &coll, &notnull, &pk, &autoinc) == SQLITE_OK)
                m.required = notnull != 0;
        }
        return m;
    }

    // SQLite may store a value of any type in a column, so each cell is converted from what is
    // actually stored to what the layout asks for. Values that cannot be converted throw with the
    // column's name.
    void ReadRow(RowBuilder& b) override {
        const RowLayout& l = b.Layout();
        const int n = std::min(l.Count(), sqlite3_column_count(st_));
        for (int i = 0; i < n; ++i) {
            // Asked before any value is read, since reading a value as text can convert it and
            // leave its type undefined.
            const int t = sqlite3_column_type(st_, i);
            if (t == SQLITE_NULL) {
                b.SetNull(i);
                continue;
            }
            switch (l.Kind(i)) {
                case CellKind::Int:
                    if (t == SQLITE_INTEGER) b.SetInt(i, sqlite3_column_int64(st_, i));
                    else if (t == SQLITE_FLOAT) b.SetInt(i, WholeNumber(i, sqlite3_column_double(st_, i)));
                    else b.SetInt(i, TextToInt(i));
                    break;
                case CellKind::Float:
                    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) b.SetFloat(i, sqlite3_column_double(st_, i));
                    else b.SetFloat(i, TextToFloat(i));
                    break;
                case CellKind::Currency: {
                    Currency c;
                    if (t == SQLITE_INTEGER) c = Currency::FromInt64(sqlite3_column_int64(st_, i));
                    else if (t == SQLITE_FLOAT) c = Currency::FromDouble(sqlite3_column_double(st_, i));
                    else if (!Currency::TryFromString(ColumnText(i), c)) BadValue(i, "a number");
                    // A currency cell holds the raw integer form, the same one Bind takes back
                    // through FromRaw.
                    b.SetInt(i, c.Raw());
                    break;
                }
                case CellKind::Date:
                case CellKind::Time: {
                    // Numbers are taken as they are as date values; only text is parsed.
                    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
                        b.SetFloat(i, sqlite3_column_double(st_, i));
                    } else {
                        TDateTime dt = 0;
                        if (!dbtext::ParseDateTime(ColumnText(i), dt)) BadValue(i, "a date");
                        b.SetFloat(i, dt);
                    }
                    break;
                }
                case CellKind::Text:
                    b.SetText(i, ColumnText(i));
                    break;
                case CellKind::Blob: {
                    // The pointer has to be fetched before the length. An empty blob gives a null
                    // pointer with length 0, which makes an empty view.
                    const void* p = sqlite3_column_blob(st_, i);
                    b.SetText(i, std::string_view(static_cast<const char*>(p),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(st_, i))));
                    break;
                }
            }
        }
        // Layout columns beyond those of the result become NULL.
        for (int i = n; i < l.Count(); ++i) b.SetNull(i);
    }

    std::int64_t RowsAffected() override { return rows_; }

    std::string TextAt(int i) { return std::string(ColumnText(i)); }
    std::int64_t IntAt(int i) { return sqlite3_column_int64(st_, i); }

    // The row id belongs to the connection, not to this statement, so it must be read before
    // another insert on the same connection.
    bool GeneratedKey(std::int64_t& key) override {
        key = sqlite3_last_insert_rowid(sh_->db);
        return true;
    }

private:
    // Fetches one row. True means a row is current; false means the run has finished and rows_ is
    // final. Errors throw.
    bool Step() {
        // The deadline is renewed for each step, so time the caller spends between rows does not
        // count against the limit.
        sh_->deadline = sh_->timeout_ms > 0 ? NowMs() + sh_->timeout_ms : 0;
        if (!stepped_) {
            // sqlite3_changes64 keeps the count of the last statement that changed rows, also
            // across DDL and selects: only a run that changed something reports it
            total_before_ = sqlite3_total_changes64(sh_->db);
            rows_ = 0;
        }
        stepped_ = true;
        const int rc = sqlite3_step(st_);
        // Taken away at once, so that calls outside a step run without a limit.
        sh_->deadline = 0;
        if (rc == SQLITE_ROW) return has_row_ = true;
        has_row_ = false;
        if (rc == SQLITE_DONE) {
            // An insert of 3 rows moves the total from 10 to 13 and reports 3; a CREATE TABLE
            // leaves it at 10, and rows_ stays 0.
            if (sqlite3_total_changes64(sh_->db) != total_before_) rows_ = sqlite3_changes64(sh_->db);
            return false;
        }
        // Ends the failed run, so that the statement does not go on holding locks.
        sqlite3_reset(st_);
        Fail(*sh_, rc, sql_);
    }

    // The view points into SQLite's memory and lasts until the next step, reset or conversion of
    // the column. The text is fetched before the length, so that the length is that of the UTF-8
    // form.
    std::string_view ColumnText(int i) {
        const unsigned char* p = sqlite3_column_text(st_, i);
        return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, i))};
    }
    [[noreturn]] void BadValue(int i, const char* what) {
        throw Exception("Column " + std::string(sqlite3_column_name(st_, i)) + " holds '" +
                        std::string(ColumnText(i)) + "', which is not " + what + ". Correct the stored value.");
    }
    // The integer reading comes first because a double holds whole numbers exactly only up to
    // 2^53. The words true and false count as 1 and 0, and other numeric text goes through
    // WholeNumber.
    std::int64_t TextToInt(int i) {
        const std::string_view s = ColumnText(i);
        std::int64_t v = 0;
        if (dbtext::ParseInt(s, v)) return v;
        if (SameText(s, "true")) return 1;
        if (SameText(s, "false")) return 0;
        double d = 0;
        if (dbtext::ParseFloat(s, d)) return WholeNumber(i, d);
        BadValue(i, "a whole number");
    }
    std::int64_t WholeNumber(int i, double d) {
        std::int64_t x = 0;
        if (!DoubleToInt64(d, x)) BadValue(i, "a whole number of 64 bits");
        return x;
    }
    double TextToFloat(int i) {
        double d = 0;
        if (!dbtext::ParseFloat(ColumnText(i), d)) BadValue(i, "a number");
        return d;
    }

    std::shared_ptr<SqliteShared> sh_;
    sqlite3_stmt* st_;
    // Kept for the error messages.
    std::string sql_;
    bool has_row_ = false;
    // True from the first step until a reset; it tells Bind that a reset is due and Step whether a
    // new run begins.
    bool stepped_ = false;
    // The connection's count of changed rows when the current run began.
    std::int64_t total_before_ = 0;
    std::int64_t rows_ = 0;
};

// Sends the transaction commands as ordinary SQL and shares one SqliteShared with all statements
// it prepares, so the time-out and lock handling are the same for each of them.
class SqliteBackend final : public Backend {
public:
    explicit SqliteBackend(std::shared_ptr<SqliteShared> sh) : sh_(std::move(sh)) {}

    DbBackend Kind() const override { return DbBackend::SQLite; }
    char Placeholder() const override { return '?'; }

    // The reuse flag tells SQLite that the statement will be kept for a long time. Text of blanks
    // or comments prepares without an error but yields no statement, which is refused here.
    std::unique_ptr<Statement> Prepare(const std::string& sql, int /*param_count*/, bool reuse) override {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(sh_->db, sql.c_str(), static_cast<int>(sql.size()),
                                          reuse ? SQLITE_PREPARE_PERSISTENT : 0, &st, &tail);
        if (rc != SQLITE_OK) Fail(*sh_, rc, sql);
        if (st == nullptr) throw Exception("The SQL text holds no statement: '" + sql + "'.");
        // text after the statement may only be blanks, semicolons and comments
        if (tail && *tail) {
            sqlite3_stmt* rest = nullptr;
            const char* t2 = tail;
            // Each pass prepares the next piece and moves t2 behind it. "select 1; -- x" gives no
            // second statement and passes; "select 1; select 2" throws, and so does a remainder
            // that cannot be prepared. Both handles are finalized before the throw, as no object
            // owns them yet.
            while (t2 && *t2) {
                if (sqlite3_prepare_v2(sh_->db, t2, -1, &rest, &t2) != SQLITE_OK || rest != nullptr) {
                    sqlite3_finalize(rest);
                    sqlite3_finalize(st);
                    throw Exception("The SQL text holds more than one statement; run scripts with ExecuteScript: '" +
                                    sql + "'.");
                }
            }
        }
        return std::make_unique<SqliteStatement>(sh_, st, sql);
    }

    // Each statement is prepared only after the one before it has run, so it can use tables
    // created earlier in the script. No transaction is opened here: on an error the statements
    // already run keep their effect unless the caller has one open.
    void ExecScript(const std::string& script) override {
        const char* p = script.c_str();
        while (p && *p) {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v2(sh_->db, p, -1, &st, &tail);
            if (rc != SQLITE_OK) Fail(*sh_, rc, std::string(p, std::min<std::size_t>(std::strlen(p), 300)));
            if (st) {
                // The object takes over the handle and finalizes it at the end of the block, also
                // when a step throws.
                SqliteStatement s(sh_, st, std::string(p, static_cast<std::size_t>(tail - p)));
                while (s.Next()) {
                }
            }
            p = tail;
        }
    }

    // IMMEDIATE takes the write lock at the start, so any wait for another writer happens here and
    // not at the first change in the middle of the transaction.
    void Begin() override { Exec("BEGIN IMMEDIATE"); }
    void Commit() override { Exec("COMMIT"); }
    void Rollback() override { Exec("ROLLBACK"); }
    // SQLite itself is asked, so a transaction begun by a script, or one that SQLite rolled back
    // after an error, is reported correctly.
    bool InTransaction() override { return sqlite3_get_autocommit(sh_->db) == 0; }
    void Savepoint(const std::string& name) override { Exec("SAVEPOINT " + name); }
    void ReleaseSavepoint(const std::string& name) override { Exec("RELEASE SAVEPOINT " + name); }
    // The savepoint stays open after this; Atomically releases it as its next step.
    void RollbackToSavepoint(const std::string& name) override { Exec("ROLLBACK TO SAVEPOINT " + name); }

    // The value is shared, so it also applies to statements already prepared. Negative values
    // become 0, no limit.
    void SetCommandTimeout(int seconds) override { sh_->timeout_ms = std::max(0, seconds) * 1000; }

    std::vector<std::string> TableNames() override {
        std::vector<std::string> out;
        // The underscore is escaped because LIKE treats it as a wildcard; only names that really
        // begin with sqlite_ are hidden.
        auto st = Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                          "ORDER BY name",
                          0, false);
        auto* s = static_cast<SqliteStatement*>(st.get());
        for (bool ok = s->Execute(); ok; ok = s->Next()) out.push_back(Text(*s, 0));
        return out;
    }

    std::vector<TableColumn> DescribeTable(const std::string& table) override {
        std::vector<TableColumn> out;
        auto st = Prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)", 1, false);
        st->Bind(0, BindValue::OfText(table));
        auto* s = static_cast<SqliteStatement*>(st.get());
        int keys = 0;
        // Runs parallel to out, since FieldTypeFromDeclared gives ftInteger for INT as well and so
        // loses the exact spelling needed below.
        std::vector<bool> rowid_type;
        for (bool ok = s->Execute(); ok; ok = s->Next()) {
            TableColumn c;
            c.name = Text(*s, 0);
            int size = 0;
            const std::string decl = Text(*s, 1);
            c.type = FieldTypeFromDeclared(decl, size);
            rowid_type.push_back(SameText(Trim(decl), "INTEGER"));
            c.not_null = Int(*s, 2) != 0;
            // 0 for a column outside the primary key, otherwise its 1-based place in the key.
            c.key_position = static_cast<int>(Int(*s, 3));
            if (c.key_position > 0) ++keys;
            out.push_back(std::move(c));
        }
        // a single key column declared exactly INTEGER is the row id, numbered by SQLite when
        // left out (INT or BIGINT keys are not)
        if (keys == 1)
            for (std::size_t k = 0; k < out.size(); ++k)
                if (out[k].key_position == 1 && rowid_type[k]) out[k].identity = true;
        return out;
    }

    std::string ServerVersion() override { return std::string("SQLite ") + sqlite3_libversion(); }

private:
    void Exec(const std::string& sql) {
        auto st = Prepare(sql, 0, false);
        while (st->Next()) {
        }
    }
    static std::string Text(SqliteStatement& s, int i) { return s.TextAt(i); }
    static std::int64_t Int(SqliteStatement& s, int i) { return s.IntAt(i); }

    std::shared_ptr<SqliteShared> sh_;
};

}  // namespace

std::unique_ptr<Backend> OpenSqlite(const std::string& path, bool create, int timeout_secs) {
    if (path.empty()) throw Exception("No SQLite database file is set. Set the database path in the settings.");
    std::error_code ec;
    // The overload with ec does not throw; a path that cannot be examined counts as missing.
    if (!create && !std::filesystem::exists(path, ec))
        throw Exception("The SQLite database file '" + path +
                        "' does not exist. Check the database path in the settings, or create the database first.");
    // The shared object owns the handle from the start, because SQLite can return one even when
    // opening fails and it must still be closed.
    auto sh = std::make_shared<SqliteShared>();
    // NOMUTEX leaves out the connection's own locking, so two threads must not use it at the same
    // time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.c_str(), &sh->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Without a handle there is no connection to ask for a message, so the general text for
        // the code is used.
        const std::string msg = sh->db ? sqlite3_errmsg(sh->db) : sqlite3_errstr(rc);
        throw Exception("Cannot open the SQLite database '" + path + "': " + msg +
                        ". Check that the file and its folder exist and that the service may write to them.");
    }
    sqlite3_extended_result_codes(sh->db, 1);
    sh->timeout_ms = std::max(0, timeout_secs) * 1000;
    sqlite3_busy_handler(sh->db, BusyHandler, sh.get());
    sqlite3_progress_handler(sh->db, kProgressOps, ProgressHandler, sh.get());
    auto be = std::make_unique<SqliteBackend>(sh);
    try {
        // The foreign key and synchronous settings belong to the connection and must be made on
        // every open, while WAL mode is stored in the file.
        be->ExecScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
    } catch (const BackendError& e) {
        throw Exception("Cannot open the SQLite database '" + path + "': " + e.DbMessage() +
                        ". Check that the file is an SQLite database and that the service may write to it.");
    }
    return be;
}

}  // namespace qv::dbi
