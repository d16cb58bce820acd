// Data access against hand-written loops over the engines' own APIs:
// - SQLite: inserting 1,000,000 rows of a 10-column table through UpdateBatch, and reading them
//   back into a data set, beside a prepared-statement loop in one transaction; the read also
//   beside the engine's limit, a loop that only steps and reads each column;
// - the memory a cached row takes against the size of its values;
// - PostgreSQL: the same insert beside COPY (in a throw-away cluster; skipped without one).
// Prints the figures and the ratios; never asserts them.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "qv/SourceDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes a start point from the steady clock, which wall-clock changes cannot move, so a difference
// is never negative.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One source row before storage. Amounts and dates stay in the data layer's own types, and each
// writer turns them into the form its engine takes.
struct Row {
    std::string acct, symbol, note;
    int qty;
    double price;
    qv::Currency amount;
    qv::TDateTime trade, settle;
    bool flag;
};

// The row depends on i alone, so each writer stores the same data without sharing an array. For i
// = 4 it gives ACCT4, SYM4, quantity 4, price 11.0 and a set flag. The insert loops call it while
// the clock runs, so its cost counts on both sides of a ratio.
Row MakeRow(int i) {
    Row r;
    r.acct = "ACCT" + std::to_string(i % 5000);
    r.symbol = "SYM" + std::to_string(i % 800);
    r.note = (i % 3) ? "bought on the open" : "sold";
    r.qty = i % 1000;
    r.price = 10.0 + (i % 997) * 0.25;
    // The cast comes before the multiplication because the product no longer fits a 32-bit int
    // from i = 173,956.
    r.amount = qv::Currency::FromRaw(static_cast<std::int64_t>(i) * 12345);
    r.trade = 45000 + i % 700;
    // Two days after the trade, plus i as seconds of the day: i = 43200 adds 2.5 days, which is
    // noon. Multiples of 86400 give midnight, a value without a time part.
    r.settle = r.trade + 2 + (i % 86400) / 86400.0;
    r.flag = i % 2 == 0;
    return r;
}

// A value at exactly midnight becomes a ten-character date; any other gets its time with
// milliseconds, such as a date followed by 12:00:00.000. The raw SQLite loop and the COPY both
// write their dates through this.
std::string DateText(qv::TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    qv::DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    char buf[32];
    if (h == 0 && mi == 0 && s == 0 && ms == 0) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return buf;
}

// The dialect picks the column types, so one definition serves both engines. The column order
// matters: the batch insert and the raw read address columns by position, with B_Seq at 0 and
// B_Note at 9.
std::string Ddl(const qv::Dialect& d) {
    return "CREATE TABLE Bench (B_Seq " + d.ColumnType(qv::ftAutoInc, 0) + ", B_Acct " + d.ColumnType(qv::ftString, 20) +
           ", B_Symbol " + d.ColumnType(qv::ftString, 12) + ", B_Qty " + d.ColumnType(qv::ftInteger, 0) + ", B_Price " +
           d.ColumnType(qv::ftFloat, 0) + ", B_Amount " + d.ColumnType(qv::ftCurrency, 0) + ", B_Trade " +
           d.ColumnType(qv::ftDate, 0) + ", B_Settle " + d.ColumnType(qv::ftDateTime, 0) + ", B_Flag " +
           d.ColumnType(qv::ftBoolean, 0) + ", B_Note " + d.ColumnType(qv::ftString, 30) + ")";
}

// Appends the rows through a batch data set and writes them with UpdateBatch.
double InsertThroughBatch(qv::Connection& db, int n) {
    const auto t0 = Clock::now();
    qv::Query q(&db);
    // The condition is never true, so the query brings the columns but no rows, and the data set
    // starts empty even if the table is not.
    q.SetSQL("SELECT * FROM Bench WHERE 1 = 0");
    q.SetLockType(qv::ltBatchOptimistic);
    q.Open();
    // The fields are looked up once, not for each row. Index 0 is B_Seq, which the loop leaves
    // unset because the database numbers the rows.
    qv::Field* f[10];
    for (int i = 0; i < 10; ++i) f[i] = &q.Fields(i);
    for (int i = 0; i < n; ++i) {
        const Row r = MakeRow(i);
        q.Append();
        f[1]->SetAsString(r.acct);
        f[2]->SetAsString(r.symbol);
        f[3]->SetAsInteger(r.qty);
        f[4]->SetAsFloat(r.price);
        f[5]->SetAsCurrency(r.amount);
        f[6]->SetAsDateTime(r.trade);
        f[7]->SetAsDateTime(r.settle);
        f[8]->SetAsBoolean(r.flag);
        f[9]->SetAsString(r.note);
        q.Post();
    }
    q.UpdateBatch();
    return Seconds(t0);
}

double RawSqliteInsert(const std::string& path, int n) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    const auto t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Bench (B_Acct, B_Symbol, B_Qty, B_Price, B_Amount, B_Trade, B_Settle, B_Flag, B_Note) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                       -1, &st, nullptr);
    // Without an explicit transaction SQLite would commit after each insert, and the loop would
    // mostly measure commits.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        const Row r = MakeRow(i);
        const std::string trade = DateText(r.trade), settle = DateText(r.settle);
        // SQLITE_STATIC tells SQLite not to copy the text, so r, trade and settle must stay alive
        // and unchanged until the step has run. They are locals of the same iteration for that
        // reason.
        sqlite3_bind_text(st, 1, r.acct.data(), static_cast<int>(r.acct.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r.symbol.data(), static_cast<int>(r.symbol.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 3, r.qty);
        sqlite3_bind_double(st, 4, r.price);
        sqlite3_bind_double(st, 5, r.amount.ToDouble());
        sqlite3_bind_text(st, 6, trade.data(), static_cast<int>(trade.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 7, settle.data(), static_cast<int>(settle.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 8, r.flag);
        sqlite3_bind_text(st, 9, r.note.data(), static_cast<int>(r.note.size()), SQLITE_STATIC);
        sqlite3_step(st);
        // A reset makes the statement ready to run again but keeps its bindings; the next pass
        // overwrites all nine before it steps.
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    const double s = Seconds(t0);
    sqlite3_close(db);
    return s;
}

// Holds a row as SQLite hands it over: dates remain text and the amount a double, so the raw read
// pays for no conversion to the data layer's types.
struct RawRow {
    std::int64_t seq;
    std::string acct, symbol;
    int qty;
    double price, amount;
    std::string trade, settle;
    int flag;
    std::string note;
};

// Times "SELECT * FROM Bench" stepped to the end, with row(st) called on every row.
template <class F>
double TimedSelect(const std::string& path, F&& row) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The clock starts after the file is open, so preparing the statement is timed but opening is
    // not.
    const auto t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Bench", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
    const double s = Seconds(t0);
    sqlite3_close(db);
    return s;
}

// A hand-written loop that keeps the rows, as a program without our layer would.
double RawSqliteRead(const std::string& path) {
    // Declared outside the timed call, so growing the vector is measured while freeing its rows is
    // not.
    std::vector<RawRow> out;
    return TimedSelect(path, [&](sqlite3_stmt* st) {
        auto text = [&](int c) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        };
        out.push_back(RawRow{sqlite3_column_int64(st, 0), text(1), text(2), sqlite3_column_int(st, 3),
                             sqlite3_column_double(st, 4), sqlite3_column_double(st, 5), text(6), text(7),
                             sqlite3_column_int(st, 8), text(9)});
    });
}

// The engine's own limit: each column read in its storage class and nothing kept.
double SqliteStepLimit(const std::string& path) {
    std::uint64_t sink = 0;
    const double s = TimedSelect(path, [&](sqlite3_stmt* st) {
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            // Switching on the stored type reads each value as it is kept, so SQLite has no number
            // to turn into text or back.
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: sink += static_cast<std::uint64_t>(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: sink += static_cast<std::uint64_t>(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: break;
                default: {
                    // Text and blobs land here. The length and first byte go into the sum, and the
                    // null check covers a value without a buffer.
                    const unsigned char* p = sqlite3_column_text(st, c);
                    sink += static_cast<std::uint64_t>(sqlite3_column_bytes(st, c)) + (p ? p[0] : 0);
                    break;
                }
            }
        }
    });
    // the sum keeps the reads from being optimised away
    volatile std::uint64_t keep = sink;
    (void)keep;
    return s;
}

void SqliteFigures(int n) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qvbench.XXXXXX";
    if (!mkdtemp(tmpl)) return;
    const std::string ours = std::string(tmpl) + "/ours.db", raw = std::string(tmpl) + "/raw.db";
    qv::ConnectionParams p;
    p.Path = ours;
    p.CreateIfMissing = true;
    qv::Connection db;
    db.Open(p);
    db.Execute(Ddl(db.GetDialect()));
    {
        qv::Connection r;
        // The same parameters are reused for the second file, which is why Path is set back before
        // the data set read.
        p.Path = raw;
        r.Open(p);
        r.Execute(Ddl(r.GetDialect()));
    }
    const double t_raw_ins = RawSqliteInsert(raw, n);
    const double t_ins = InsertThroughBatch(db, n);
    std::printf("SQLite insert %d rows: UpdateBatch %.2f s, raw loop %.2f s, ratio %.2f\n", n, t_ins, t_raw_ins,
                t_ins / t_raw_ins);

    // every read starts on a connection of its own, after one pass has brought the file into memory
    db.Close();
    TimedSelect(ours, [](sqlite3_stmt*) {});
    const double t_limit = SqliteStepLimit(ours);
    const double t_raw_read = RawSqliteRead(ours);
    p.Path = ours;
    db.Open(p);
    const auto t0 = Clock::now();
    qv::Query q(&db);
    q.SetSQL("SELECT * FROM Bench");
    // The measured read is this Open; no loop over the rows follows before the clock is read.
    q.Open();
    const double t_read = Seconds(t0);
    std::printf("SQLite read %d rows: data set %.2f s, raw loop keeping the rows %.2f s, ratio %.2f\n",
                q.RecordCount(), t_read, t_raw_read, t_read / t_raw_read);
    std::printf("SQLite read %d rows: data set %.2f s, engine limit (step and read each column) %.2f s, ratio %.2f\n",
                q.RecordCount(), t_read, t_limit, t_read / t_limit);

    // the size of the values themselves: 8 bytes per number or date, the bytes of each text
    double values = 0;
    for (int i = 0; i < n; ++i) {
        const Row r = MakeRow(i);
        // Seven columns have a fixed size: sequence, quantity, price, amount, two dates and the
        // flag. Row 0 counts 56 + 5 + 4 + 4 = 69 bytes, for ACCT0, SYM0 and sold.
        values += 7 * 8 + r.acct.size() + r.symbol.size() + r.note.size();
    }
    values /= n;
    // Must be read while the query is still open and holds its rows.
    const double per_row = static_cast<double>(q.MemoryUsed()) / q.RecordCount();
    std::printf("memory per cached row: %.1f bytes for %.1f bytes of values, ratio %.2f\n", per_row, values,
                per_row / values);
    q.Close();
    db.Close();
    std::filesystem::remove_all(tmpl);
}

// ---- PostgreSQL

// The fixture script of the tests, in the checkout.
std::string FixtureScript() {
    return (std::filesystem::path(QV_SOURCE_DIR) / "tests/support/pg_fixture.sh").string();
}

// Runs the fixture script and fills p from the key=value lines of pg.info. It succeeds only if the
// script exits with 0, no error key appears and a host was given.
bool StartPostgres(const std::string& state, qv::ConnectionParams& p) {
    const std::string script = FixtureScript();
    const std::string cmd = "CI= '" + script + "' start '" + state + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream in(state + "/pg.info");
    std::string line;
    bool ok = false;
    p.Backend = qv::DbBackend::PostgreSQL;
    while (std::getline(in, line)) {
        // Splits at the first equals sign, so a value may contain more of them; port=5433 gives
        // port and 5433.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "error") return false;
        // The comma joins both assignments under the one condition, so ok turns true only on the
        // host line.
        if (k == "host") p.Host = v, ok = true;
        if (k == "port") p.Port = std::stoi(v);
        if (k == "dbname") p.Database = v;
        if (k == "user") p.User = v;
    }
    return ok;
}

double PgCopy(const qv::ConnectionParams& p, int n) {
    const std::string conninfo = "host=" + p.Host + " port=" + std::to_string(p.Port) + " dbname=" + p.Database +
                                 " user=" + p.User;
    PGconn* c = PQconnectdb(conninfo.c_str());
    const auto t0 = Clock::now();
    PQclear(PQexec(c, "COPY Bench (B_Acct, B_Symbol, B_Qty, B_Price, B_Amount, B_Trade, B_Settle, B_Flag, B_Note) FROM STDIN"));
    std::string buf;
    for (int i = 0; i < n; ++i) {
        const Row r = MakeRow(i);
        // COPY's text format: tabs between columns in the order listed above, a newline after each
        // row. The generated texts hold no tab, newline or backslash, so nothing is escaped.
        // Prices are multiples of 0.25, which six decimals hold exactly.
        buf += r.acct + '\t' + r.symbol + '\t' + std::to_string(r.qty) + '\t' + std::to_string(r.price) + '\t' +
               r.amount.ToString() + '\t' + DateText(r.trade) + '\t' + DateText(r.settle) + '\t' +
               (r.flag ? "t" : "f") + '\t' + r.note + '\n';
        // The shift binds before the comparison: the buffer is sent once it exceeds 65,536 bytes,
        // and the remainder goes out after the loop.
        if (buf.size() > 1 << 16) {
            PQputCopyData(c, buf.data(), static_cast<int>(buf.size()));
            buf.clear();
        }
    }
    PQputCopyData(c, buf.data(), static_cast<int>(buf.size()));
    PQputCopyEnd(c, nullptr);
    // Waits for the server's answer to the whole COPY, so its work is in the measured time and not
    // just the sending.
    PQclear(PQgetResult(c));
    const double s = Seconds(t0);
    PQfinish(c);
    return s;
}

void PostgresFigures(int n) {
    char tmpl[] = "/tmp/qvbenchpg.XXXXXX";
    if (!mkdtemp(tmpl)) return;
    const std::string state = tmpl;
    qv::ConnectionParams p;
    if (!StartPostgres(state, p)) {
        std::printf("PostgreSQL: skipped (no throw-away cluster could be started)\n");
        std::filesystem::remove_all(state);
        return;
    }
    // A failure in here is printed and control still reaches the stop command below. The
    // connection is local to the block, so it is gone before the cluster is stopped.
    try {
        qv::Connection db;
        db.Open(p);
        db.Execute(Ddl(db.GetDialect()));
        const double t_copy = PgCopy(p, n);
        // Empties the table so that the batch insert starts from the same state as the COPY did.
        db.Execute("TRUNCATE Bench");
        const double t_ins = InsertThroughBatch(db, n);
        std::printf("PostgreSQL insert %d rows: UpdateBatch %.2f s, COPY %.2f s, ratio %.2f\n", n, t_ins, t_copy,
                    t_ins / t_copy);
    } catch (const std::exception& e) {
        std::printf("PostgreSQL: failed: %s\n", e.what());
    }
    const std::string stop = "'" + FixtureScript() + "' stop '" + state +
                             "' >/dev/null 2>&1";
    if (std::system(stop.c_str()) != 0) std::printf("PostgreSQL: the cluster in %s did not stop\n", state.c_str());
    std::filesystem::remove_all(state);
}

}  // namespace

// The first argument is the row count for SQLite and the second for PostgreSQL, which otherwise
// takes the first: 200000 50000 runs 200,000 and 50,000 rows. A skipped PostgreSQL part leaves the
// exit code at 0.
int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    SqliteFigures(n);
    PostgresFigures(argc > 2 ? std::atoi(argv[2]) : n);
    return 0;
}
