// PostgreSQL engine through libpq. Values travel as text in the server's ISO forms, bytea as
// binary. Text parameters are sent untyped so that the server takes the column's type (citext
// keeps its case-insensitive comparison); every other parameter carries its declared type.
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/db/Backend.h"
#include "platform/db/Dialect.h"
#include "platform/db/RowStore.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/Strings.h"

namespace qv::dbi {
namespace {

constexpr Oid kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
              kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083,
              kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kUuid = 2950;

// Catalogue facts of one column. required is set when an insert has to supply the value: NOT NULL,
// without a default and not an identity column.
struct ColumnInfo {
    std::string name;
    bool required = false;
    bool identity = false;
};

// Built by PgStatement::Table. The columns are kept in a map because attnums have gaps once a
// column has been dropped, so a position in a list would not match them.
struct TableInfo {
    std::string name;
    std::map<int, ColumnInfo> columns;  // by attnum
};

// State of one connection, held jointly by the backend and each of its statements. The connection
// closes when the last holder goes, so a statement that outlives its backend can still reach it in
// its destructor.
struct PgShared {
    PGconn* conn = nullptr;
    // Repeated here only for the message in Check; the server enforces its own statement_timeout.
    int timeout_secs = 30;
    // citext comes from an extension and has no fixed OID, so OpenPostgres looks it up. 0 means
    // that the type was not found, which is why comparisons with it also test for 0.
    Oid citext = 0;
    // Numbers the prepared statements. Their names are shared by the whole session, so the counter
    // belongs to the connection and not to a statement: qv_1, qv_2 and so on, whichever statement
    // asks.
    int next_name = 0;
    // what was queued since the last sync: 'P' a statement prepared, 'E' a statement run
    std::vector<char> queued;
    // prepared statements to drop once no transaction is open
    std::vector<std::string> stale;
    ~PgShared() {
        if (conn) PQfinish(conn);
    }

    // True when a plain PQexec may run outside any transaction. Pipeline mode is tested as well
    // because libpq refuses its synchronous calls there.
    bool Idle() const {
        return PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE &&
               PQpipelineStatus(conn) == PQ_PIPELINE_OFF;
    }
    // Drops a prepared statement on the server. Inside a transaction that waits for its end: a
    // DEALLOCATE that fails there (its prepare may have been skipped after an error in a
    // pipeline) would abort the caller's transaction.
    void Forget(std::string name) {
        stale.push_back(std::move(name));
        FlushStale();
    }
    void FlushStale() {
        // Names that cannot be dropped yet stay in the list until the next Forget, Commit or
        // Rollback.
        if (stale.empty() || !Idle()) return;
        // The outcome is ignored on purpose: a name whose prepare never took effect only gives an
        // error, which harms nothing outside a transaction. The names are built here from qv_ and
        // a number and need no quoting.
        for (const std::string& n : stale) PQclear(PQexec(conn, ("DEALLOCATE " + n).c_str()));
        stale.clear();
    }
};

// Sole owner of a PGresult. Copying is deleted, since two owners would clear the same result
// twice.
struct Result {
    PGresult* r = nullptr;
    Result() = default;
    explicit Result(PGresult* p) : r(p) {}
    Result(const Result&) = delete;
    // Swaps instead of clearing: the old result moves into the right-hand object and is cleared
    // when that one dies. Values read earlier from the old result dangle from then on.
    Result& operator=(Result&& o) noexcept {
        std::swap(r, o.r);
        return *this;
    }
    ~Result() {
        if (r) PQclear(r);
    }
};

// Strips what libpq adds for a terminal, so that the text fits into a longer message: the trailing
// newline and the eight characters of the severity prefix. A null message becomes an empty string.
std::string TrimMessage(const char* m) {
    std::string s = m ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (StartsText("ERROR:  ", s)) s.erase(0, 8);
    return s;
}

// Throws when the result is an error.
void Check(PgShared& sh, PGresult* r, const std::string& sql) {
    // A null result is what libpq gives when it could not even send or had no memory, so it counts
    // as a fatal error. Callers use this: passing nullptr makes Check throw with the connection's
    // own message.
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return;
    std::string code;
    std::string msg;
    // The result's message is preferred because it belongs to this very command; the connection's
    // message is only the fallback.
    if (r) {
        const char* c = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        code = c ? c : "";
        msg = TrimMessage(PQresultErrorMessage(r));
    }
    if (msg.empty()) msg = TrimMessage(PQerrorMessage(sh.conn));
    // 57014 is the SQLSTATE for a cancelled statement, which is what statement_timeout raises. The
    // server's wording is kept in brackets.
    if (code == "57014")
        msg = CommandTimedOutText(sh.timeout_secs) + " (" + msg + ")";
    if (PQstatus(sh.conn) == CONNECTION_BAD)
        msg = "The connection to the PostgreSQL server was lost: " + msg;
    throw BackendError(msg, code, sql);
}

// mod is the type modifier, -1 when the column declares none. For numeric it is ((precision << 16)
// | scale) + 4, so numeric(19,4) gives 1245192, and taking 4 off and masking the low 16 bits
// leaves scale 4, hence ftCurrency. For varchar it is the length plus 4, so varchar(40) gives 44
// and size 40.
TFieldType TypeOfOid(const PgShared& sh, Oid oid, int mod, int& size) {
    size = 0;
    switch (oid) {
        case kBool: return ftBoolean;
        case kInt2: return ftSmallint;
        case kInt4: case kOid: return ftInteger;
        case kInt8: return ftLargeint;
        case kFloat4: case kFloat8: return ftFloat;
        case kNumeric:
            // numeric(p,4) is money; other scales are plain numbers
            if (mod >= 4 && ((mod - 4) & 0xffff) == 4) return ftCurrency;
            // numeric(10,0) has scale 0 and becomes a whole number. A numeric without declared
            // precision has mod -1 and falls through to ftFloat.
            return mod >= 4 && ((mod - 4) & 0xffff) == 0 ? ftLargeint : ftFloat;
        case kDate: return ftDate;
        case kTime: return ftTime;
        case kTimestamp: case kTimestampTz: return ftDateTime;
        case kBytea: return ftBlob;
        case kUuid: return ftGuid;
        case kVarchar: case kBpchar:
            size = mod > 4 ? mod - 4 : 0;
            return ftString;
        case kText: case kName: return ftString;
        // Any OID not listed, json or an enum for instance, is handed on as the text the server
        // sent.
        default:
            (void)sh;
            return ftString;
    }
}

// 0 leaves the choice of type to the server. Text takes that path, as does a null without a kind
// of its own.
Oid OidOf(BindValue::Kind k) {
    switch (k) {
        case BindValue::Kind::Int: return kInt8;
        case BindValue::Kind::Bool: return kBool;
        case BindValue::Kind::Float: return kFloat8;
        case BindValue::Kind::Currency: return kNumeric;
        case BindValue::Kind::DateTime: return kTimestamp;
        case BindValue::Kind::Time: return kTime;
        case BindValue::Kind::Blob: return kBytea;
        default: return 0;
    }
}

// One SQL text with its parameters and its latest result. Bind fills the parameter arrays, then
// either Execute runs the statement and Next and ReadRow walk the rows, or Enqueue puts it into a
// pipeline whose answers PgBackend::PipelineSync reads. The whole result sits in memory, so the
// connection is free for other commands while rows are being read.
class PgStatement final : public Statement {
public:
    // Sizes the parameter arrays once and for all. A parameter that is never bound keeps its null
    // pointer and goes out as NULL.
    PgStatement(std::shared_ptr<PgShared> sh, std::string sql, int params, bool reuse)
        : sh_(std::move(sh)), sql_(std::move(sql)), reuse_(reuse), types_(static_cast<std::size_t>(params), 0),
          text_(static_cast<std::size_t>(params)), ptrs_(static_cast<std::size_t>(params), nullptr),
          lengths_(static_cast<std::size_t>(params), 0), formats_(static_cast<std::size_t>(params), 0) {}
    ~PgStatement() override {
        // best effort: the server forgets the statement with the session anyway
        if (!prepared_name_.empty() && PQstatus(sh_->conn) == CONNECTION_OK) sh_->Forget(prepared_name_);
    }

    int ParamCount() const override { return static_cast<int>(types_.size()); }

    void Bind(int index, const BindValue& v) override {
        // A negative index turns into a huge unsigned number here, so the one comparison below
        // catches both ends of the range.
        const auto i = static_cast<std::size_t>(index);
        if (i >= types_.size()) throw Exception("Parameter index out of range in: " + sql_);
        // Set before the null test so that a null Int is still declared int8. A reused statement
        // then keeps its types when a value changes to null and need not be prepared again.
        types_[i] = OidOf(v.kind);
        formats_[i] = 0;
        std::string& t = text_[i];
        if (v.null) {
            ptrs_[i] = nullptr;
            lengths_[i] = 0;
            return;
        }
        switch (v.kind) {
            case BindValue::Kind::Null: ptrs_[i] = nullptr; return;
            case BindValue::Kind::Int: t = std::to_string(v.i); break;
            case BindValue::Kind::Bool: t = v.i ? "true" : "false"; break;
            // SQLite keeps no negative zero; neither do we, so that both engines read back 0
            case BindValue::Kind::Float: t = v.d == 0 ? "0" : dbtext::FloatText(v.d); break;
            case BindValue::Kind::Currency: t = dbtext::CurrencyText(Currency::FromRaw(v.i)); break;
            case BindValue::Kind::DateTime: t = dbtext::DateTimeText(v.d); break;
            case BindValue::Kind::Time: t = dbtext::TimeText(v.d); break;
            case BindValue::Kind::Text:
                // a text parameter ends at its first NUL, and PostgreSQL text cannot hold one
                if (v.s.find('\0') != std::string_view::npos)
                    throw Exception("A text holding a NUL character cannot be stored in PostgreSQL; statement: " +
                                    sql_.substr(0, 300));
                t.assign(v.s);
                break;
            // Sent in binary format, so the bytes need no escaping and may hold NULs; the length
            // set below tells the server where they end.
            case BindValue::Kind::Blob:
                t.assign(v.s);
                formats_[i] = 1;
                break;
        }
        // Taken only after the text is final, because assigning to it can move its buffer. text_
        // itself is never resized, so the pointer holds until this parameter is bound again.
        ptrs_[i] = t.data();
        lengths_[i] = static_cast<int>(t.size());
    }

    // Runs the statement with the current bindings and returns whether there is a first row to
    // read. It may be called again after new calls to Bind.
    bool Execute() override {
        row_ = 0;
        tables_.clear();
        res_ = Result(Run());
        if (res_.r && PQresultStatus(res_.r) == PGRES_FATAL_ERROR) {
            // Points into res_, so it must not be used once res_ is replaced below. The second try
            // is made only outside a transaction: inside one the error has already aborted it, and
            // the server would refuse the repeat too.
            const char* c = PQresultErrorField(res_.r, PG_DIAG_SQLSTATE);
            // an untyped text parameter the server cannot place: say it is text
            if (c && (std::strcmp(c, "42P18") == 0 || std::strcmp(c, "42725") == 0) &&
                PQtransactionStatus(sh_->conn) == PQTRANS_IDLE) {
                // Only undeclared types change. For a reused statement they now differ from
                // prepared_types_, so Run prepares it anew with text.
                for (std::size_t k = 0; k < types_.size(); ++k)
                    if (types_[k] == 0) types_[k] = kText;
                res_ = Result(Run());
            }
        }
        Check(*sh_, res_.r, sql_);
        // A command without a result set leaves 0 rows, and Execute then returns false although it
        // succeeded.
        rows_ = PQresultStatus(res_.r) == PGRES_TUPLES_OK ? PQntuples(res_.r) : 0;
        return rows_ > 0;
    }

    // Called before any Execute, this runs the statement and stands on the first row; otherwise it
    // moves one row on.
    bool Next() override {
        if (!res_.r) return Execute();
        return ++row_ < rows_;
    }

    // Sends the statement without waiting for an answer, so a server error shows up only in
    // PipelineSync. libpq copies the values into its output buffer, which lets the caller bind the
    // next row straight away.
    void Enqueue() override {
        const int n = static_cast<int>(types_.size());
        if (prepared_name_.empty() || prepared_types_ != types_) {
            const std::string name = std::string("qv_") + std::to_string(++sh_->next_name);
            if (!PQsendPrepare(sh_->conn, name.c_str(), sql_.c_str(), n, types_.data())) Check(*sh_, nullptr, sql_);
            // Each message sent gets its letter, in sending order. PipelineSync reads one answer
            // per letter, so a missing or misplaced one would pair answers with the wrong
            // statements.
            sh_->queued.push_back('P');
            // The pipeline is open at this point, so the old name only joins the stale list and is
            // dropped later.
            if (!prepared_name_.empty()) sh_->Forget(prepared_name_);
            prepared_name_ = name;
            prepared_types_ = types_;
        }
        if (!PQsendQueryPrepared(sh_->conn, prepared_name_.c_str(), n, ptrs_.data(), lengths_.data(), formats_.data(), 0))
            Check(*sh_, nullptr, sql_);
        sh_->queued.push_back('E');
    }

    int ColumnCount() override { return res_.r ? PQnfields(res_.r) : 0; }

    // Describes a result column, with its source where it has one. For SELECT a AS b the name is b
    // and the column a.
    ColumnMeta Column(int index) override {
        ColumnMeta m;
        m.name = PQfname(res_.r, index);
        const Oid oid = PQftype(res_.r, index);
        m.type = oid == sh_->citext && oid != 0 ? ftString : TypeOfOid(*sh_, oid, PQfmod(res_.r, index), m.size);
        const Oid table = PQftable(res_.r, index);
        const int col = PQftablecol(res_.r, index);
        // Expressions such as count(*) have no source table and keep the defaults of ColumnMeta.
        if (table != InvalidOid && col > 0) {
            const TableInfo& ti = Table(table);
            auto it = ti.columns.find(col);
            if (it != ti.columns.end()) {
                m.table = ti.name;
                m.column = it->second.name;
                m.required = it->second.required;
                m.autoinc = it->second.identity;
            }
        }
        return m;
    }

    // Converts the current row's text into the cells of the layout. The cell kind decides, not the
    // server's type, because the layout may come from a field definition that differs from the
    // column. This is why a boolean is handled under Int, Float and Text alike.
    void ReadRow(RowBuilder& b) override {
        const RowLayout& l = b.Layout();
        // Columns beyond the layout are ignored, and layout cells beyond the result are set to
        // null at the end.
        const int n = std::min(l.Count(), PQnfields(res_.r));
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(res_.r, row_, i)) {
                b.SetNull(i);
                continue;
            }
            // Looks straight into res_ without copying, so it is good only until the next
            // execution.
            const std::string_view v(PQgetvalue(res_.r, row_, i), static_cast<std::size_t>(PQgetlength(res_.r, row_, i)));
            const bool is_bool = PQftype(res_.r, i) == kBool;
            switch (l.Kind(i)) {
                case CellKind::Int: {
                    std::int64_t x = 0;
                    if (is_bool) x = v == "t" ? 1 : 0;
                    else if (!dbtext::ParseInt(v, x)) {
                        // Text that ParseInt refuses gets a second chance as a floating number,
                        // which then has to fit into 64 bits. Failing either step throws instead
                        // of storing a wrong value.
                        double d = 0;
                        if (!dbtext::ParseFloat(v, d)) BadValue(i, v, "a whole number");
                        if (!DoubleToInt64(d, x)) BadValue(i, v, "a whole number of 64 bits");
                    }
                    b.SetInt(i, x);
                    break;
                }
                case CellKind::Float: {
                    double d = 0;
                    if (is_bool) d = v == "t" ? 1 : 0;
                    else if (!dbtext::ParseFloat(v, d)) BadValue(i, v, "a number");
                    b.SetFloat(i, d);
                    break;
                }
                case CellKind::Currency: {
                    Currency c;
                    if (!Currency::TryFromString(v, c)) BadValue(i, v, "a number");
                    // Money travels in an integer cell as its raw scaled number, the same form
                    // Bind takes it in.
                    b.SetInt(i, c.Raw());
                    break;
                }
                case CellKind::Date:
                case CellKind::Time: {
                    TDateTime dt = 0;
                    if (!dbtext::ParseDateTime(v, dt)) BadValue(i, v, "a date");
                    b.SetFloat(i, dt);
                    break;
                }
                case CellKind::Text:
                    if (is_bool) b.SetText(i, v == "t" ? "True" : "False");
                    else b.SetText(i, v);
                    break;
                case CellKind::Blob: {
                    // bytea arrives in hex form: \x4869 stands for the two bytes of Hi. A value
                    // without that prefix, such as a text column read into a blob field, is stored
                    // as it is.
                    if (v.size() >= 2 && v[0] == '\\' && v[1] == 'x') {
                        if (!dbtext::HexDecode(v.substr(2), scratch_)) BadValue(i, v, "bytes");
                        b.SetText(i, scratch_);
                    } else {
                        b.SetText(i, v);
                    }
                    break;
                }
            }
        }
        for (int i = n; i < l.Count(); ++i) b.SetNull(i);
    }

    std::int64_t RowsAffected() override {
        // the rows a select (or CREATE TABLE AS) read are no rows changed, as on SQLite
        if (!res_.r || std::strncmp(PQcmdStatus(res_.r), "SELECT", 6) == 0) return 0;
        // PQcmdTuples gives the count as text: the command tag INSERT 0 3 yields 3.
        std::int64_t n = 0;
        dbtext::ParseInt(PQcmdTuples(res_.r), n);
        return n;
    }

    // Takes the first column of the first row, as INSERT ... RETURNING id supplies it. Returns
    // false when there is no row, when the value is null or when it is not a whole number.
    bool GeneratedKey(std::int64_t& key) override {
        if (!res_.r || PQntuples(res_.r) < 1 || PQnfields(res_.r) < 1 || PQgetisnull(res_.r, 0, 0)) return false;
        return dbtext::ParseInt(PQgetvalue(res_.r, 0, 0), key);
    }

    // For the engine's own catalogue queries.
    std::string TextAt(int col) const { return PQgetvalue(res_.r, row_, col); }
    // Has to be asked separately, since PQgetvalue gives an empty string for a null as well.
    bool IsNullAt(int col) const { return PQgetisnull(res_.r, row_, col) != 0; }

private:
    // Returns a result that the caller owns and must clear, possibly null or an error. A one-off
    // statement goes out with its SQL; a reusable one is prepared first and then run by name.
    PGresult* Run() {
        const int n = static_cast<int>(types_.size());
        if (!reuse_)
            return PQexecParams(sh_->conn, sql_.c_str(), n, types_.data(), ptrs_.data(), lengths_.data(), formats_.data(), 0);
        // The server fixes the parameter types when it prepares. If a parameter was an Int (20)
        // and is now Text (0), the lists differ and the SQL is prepared again under a new name.
        if (prepared_name_.empty() || prepared_types_ != types_) {
            const std::string name = std::string("qv_") + std::to_string(++sh_->next_name);
            Result p(PQprepare(sh_->conn, name.c_str(), sql_.c_str(), n, types_.data()));
            // Hands the failed result to the caller and leaves p empty so that it is not cleared
            // twice. The previous prepared statement and its name stay in use.
            if (PQresultStatus(p.r) != PGRES_COMMAND_OK) return std::exchange(p.r, nullptr);
            if (!prepared_name_.empty()) sh_->Forget(prepared_name_);
            prepared_name_ = name;
            prepared_types_ = types_;
        }
        return PQexecPrepared(sh_->conn, prepared_name_.c_str(), n, ptrs_.data(), lengths_.data(), formats_.data(), 0);
    }

    // The catalogue facts of a result's source table, read once per execution (a table may
    // have changed since the last one).
    const TableInfo& Table(Oid oid) {
        auto it = tables_.find(oid);
        if (it != tables_.end()) return it->second;
        TableInfo ti;
        const std::string id = std::to_string(oid);
        const char* vals[1] = {id.c_str()};
        // Identity columns carry attidentity a or d, while a serial column is known only by its
        // default, nextval('...'), so both are tested. Fields of the answer: table, attnum,
        // column, required, identity.
        Result r(PQexecParams(sh_->conn,
                              "SELECT c.relname, a.attnum, a.attname, a.attnotnull AND NOT a.atthasdef, "
                              "a.attidentity IN ('a', 'd') OR COALESCE(pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%' "
                              "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                              "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                              "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
                              1, nullptr, vals, nullptr, nullptr, 0));
        if (PQresultStatus(r.r) == PGRES_TUPLES_OK) {
            for (int k = 0; k < PQntuples(r.r); ++k) {
                ti.name = PQgetvalue(r.r, k, 0);
                ColumnInfo ci;
                ci.name = PQgetvalue(r.r, k, 2);
                ci.identity = PQgetvalue(r.r, k, 4)[0] == 't';
                // An identity column is NOT NULL and has no default entry, so without the last
                // test it would count as one the user must fill in.
                ci.required = PQgetvalue(r.r, k, 3)[0] == 't' && !ci.identity;
                ti.columns[std::atoi(PQgetvalue(r.r, k, 1))] = std::move(ci);
            }
        }
        // Stored even when the lookup found nothing, so that it is not repeated for each column.
        // Map entries do not move, and the reference stays good until Execute clears the map.
        return tables_.emplace(oid, std::move(ti)).first->second;
    }

    // Never returns, which lets ReadRow use the parsed value right after its check.
    [[noreturn]] void BadValue(int i, std::string_view v, const char* what) {
        throw Exception("Column " + std::string(PQfname(res_.r, i)) + " holds '" + std::string(v) +
                        "', which is not " + what + ".");
    }

    std::shared_ptr<PgShared> sh_;
    std::string sql_;
    bool reuse_;
    // This and the next four vectors run in parallel, one entry per parameter, and go to libpq as
    // plain arrays. text_ owns the bytes that ptrs_ points to.
    std::vector<Oid> types_;
    std::vector<std::string> text_;
    std::vector<const char*> ptrs_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::string prepared_name_;
    // The types the server saw when prepared_name_ was prepared; compared with types_ before each
    // run.
    std::vector<Oid> prepared_types_;
    Result res_;
    int row_ = 0;
    int rows_ = 0;
    // Buffer for decoded bytes, kept between rows to spare allocations.
    std::string scratch_;
    std::map<Oid, TableInfo> tables_;
};

// The engine over one connection. Statements made here share that connection and its transaction,
// so a Begin covers them all.
class PgBackend final : public Backend {
public:
    explicit PgBackend(std::shared_ptr<PgShared> sh) : sh_(std::move(sh)) {}

    DbBackend Kind() const override { return DbBackend::PostgreSQL; }
    char Placeholder() const override { return '$'; }

    // Sends nothing yet: errors in the SQL appear at the first Execute, or in PipelineSync after
    // Enqueue.
    std::unique_ptr<Statement> Prepare(const std::string& sql, int param_count, bool reuse) override {
        return std::make_unique<PgStatement>(sh_, sql, param_count, reuse);
    }

    // Runs several statements from one string, which the parameter calls of libpq do not allow.
    // Without a BEGIN of its own the server treats the string as a single transaction.
    void ExecScript(const std::string& script) override {
        if (!PQsendQuery(sh_->conn, script.c_str())) Check(*sh_, nullptr, script);
        // every result must be read; the first error is reported
        std::string error_sql;
        // Held back until the loop has ended: throwing earlier would leave results unread and the
        // connection busy for the next command.
        Result first_error;
        while (PGresult* r = PQgetResult(sh_->conn)) {
            Result res(r);
            const ExecStatusType st = PQresultStatus(r);
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY && !first_error.r)
                first_error = std::move(res);
        }
        if (first_error.r) Check(*sh_, first_error.r, script);
    }

    void Begin() override { Exec("BEGIN"); }
    void Commit() override {
        Result r(PQexec(sh_->conn, "COMMIT"));
        // Comes before Check, which may throw, so that the waiting names are dropped as soon as
        // the transaction is over.
        sh_->FlushStale();
        Check(*sh_, r.r, "COMMIT");
        // a transaction that had a failed command ends in a rollback, not a commit
        if (std::strcmp(PQcmdStatus(r.r), "ROLLBACK") == 0)
            throw BackendError("The transaction was rolled back because one of its commands failed.", "25P02", "COMMIT");
    }
    void Rollback() override {
        Result r(PQexec(sh_->conn, "ROLLBACK"));
        sh_->FlushStale();
        Check(*sh_, r.r, "ROLLBACK");
    }
    // A failed transaction still counts as open, since it needs a ROLLBACK before other commands
    // are accepted.
    bool InTransaction() override {
        const auto s = PQtransactionStatus(sh_->conn);
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    }
    // The name goes into the SQL as it stands, here and in the two methods below, so it must
    // already be a valid identifier.
    void Savepoint(const std::string& name) override { Exec("SAVEPOINT " + name); }
    void ReleaseSavepoint(const std::string& name) override { Exec("RELEASE SAVEPOINT " + name); }
    void RollbackToSavepoint(const std::string& name) override { Exec("ROLLBACK TO SAVEPOINT " + name); }

    // The server counts in milliseconds, so 30 becomes 30000. Negative values are raised to 0,
    // which switches the limit off.
    void SetCommandTimeout(int seconds) override {
        sh_->timeout_secs = std::max(0, seconds);
        Exec("SET statement_timeout = " + std::to_string(sh_->timeout_secs * 1000));
    }

    std::vector<std::string> TableNames() override {
        std::vector<std::string> out;
        // current_schemas(false) gives the search path without the implicit system schemas, and
        // BASE TABLE leaves out views.
        PgStatement st(sh_,
                       "SELECT table_name FROM information_schema.tables WHERE table_schema = ANY (current_schemas(false)) "
                       "AND table_type = 'BASE TABLE' ORDER BY table_name",
                       0, false);
        for (bool ok = st.Execute(); ok; ok = st.Next()) out.push_back(st.TextAt(0));
        return out;
    }

    // Lists the columns in table order. to_regclass gives null for an unknown table, so the list
    // is then empty and nothing is thrown.
    std::vector<TableColumn> DescribeTable(const std::string& table) override {
        std::vector<TableColumn> out;
        // key_position counts from 1 in the order of the primary key, 0 meaning not part of it.
        // indkey is numbered from 0, hence the array_lower correction: for a key (b, a) with
        // attnums a = 1 and b = 2, indkey is 2 1, so b gets 0 - 0 + 1 = 1 and a gets 1 - 0 + 1 =
        // 2.
        PgStatement st(sh_,
                       "SELECT a.attname, a.atttypid, a.atttypmod, a.attnotnull, "
                       "COALESCE(array_position(i.indkey::int2[], a.attnum) - array_lower(i.indkey::int2[], 1) + 1, 0), "
                       "(a.attidentity IN ('a', 'd') OR COALESCE(pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%') "
                       "FROM pg_attribute a "
                       "LEFT JOIN pg_index i ON i.indrelid = a.attrelid AND i.indisprimary "
                       "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                       "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                       1, false);
        // to_regclass reads SQL's name syntax: "Order Items" and reserved words need their quotes
        const std::string name = PostgresDialect().Identifier(table);
        st.Bind(0, BindValue::OfText(name));
        for (bool ok = st.Execute(); ok; ok = st.Next()) {
            TableColumn c;
            c.name = st.TextAt(0);
            int size = 0;
            const auto oid = static_cast<Oid>(std::stoul(st.TextAt(1)));
            c.type = oid == sh_->citext && oid != 0 ? ftString : TypeOfOid(*sh_, oid, std::stoi(st.TextAt(2)), size);
            // The bare NOT NULL flag, unlike ColumnInfo::required, which also considers defaults
            // and identity.
            c.not_null = st.TextAt(3) == "t";
            c.key_position = std::stoi(st.TextAt(4));
            c.identity = st.TextAt(5) == "t";
            out.push_back(std::move(c));
        }
        return out;
    }

    // The server reports this value when connecting, so no query is sent.
    std::string ServerVersion() override {
        const char* v = PQparameterStatus(sh_->conn, "server_version");
        return std::string("PostgreSQL ") + (v ? v : "");
    }

    bool CanPipeline() const override { return true; }

    // From here to PipelineEnd statements must go through Enqueue, as libpq refuses PQexec and its
    // kin in this mode. Entering fails if the connection is still busy.
    void PipelineBegin() override {
        sh_->queued.clear();
        if (PQenterPipelineMode(sh_->conn) != 1) Check(*sh_, nullptr, "(pipeline)");
    }

    // Ends the batch and returns one entry per Enqueue, in order; prepares get none of their own.
    // Two rows of one new statement queue P, E, E and return two entries. If the prepare fails,
    // the server skips both runs, and both entries carry the prepare's error.
    std::vector<QueuedResult> PipelineSync() override {
        std::vector<QueuedResult> out;
        if (PQpipelineSync(sh_->conn) != 1) Check(*sh_, nullptr, "(pipeline)");
        std::string prepare_error, prepare_code;
        for (char kind : sh_->queued) {
            Result r(PQgetResult(sh_->conn));
            while (PGresult* extra = PQgetResult(sh_->conn)) PQclear(extra);  // each answer ends with NULL
            const ExecStatusType st = r.r ? PQresultStatus(r.r) : PGRES_FATAL_ERROR;
            const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
            std::string msg, code;
            // An aborted answer has no message of its own: the command was skipped because an
            // earlier one failed.
            if (!ok && st != PGRES_PIPELINE_ABORTED) {
                msg = r.r ? TrimMessage(PQresultErrorMessage(r.r)) : TrimMessage(PQerrorMessage(sh_->conn));
                const char* c = r.r ? PQresultErrorField(r.r, PG_DIAG_SQLSTATE) : nullptr;
                code = c ? c : "";
            }
            if (kind == 'P') {
                // Only the first prepare error is kept, as it is the cause of what was skipped
                // after it.
                if (!ok && prepare_error.empty()) {
                    prepare_error = msg;
                    prepare_code = code;
                }
                continue;
            }
            QueuedResult q;
            q.ok = ok;
            if (ok) {
                dbtext::ParseInt(PQcmdTuples(r.r), q.rows);
                // A statement with RETURNING hands back its generated key in the first column, as
                // in GeneratedKey.
                if (st == PGRES_TUPLES_OK && PQntuples(r.r) > 0 && !PQgetisnull(r.r, 0, 0))
                    q.has_key = dbtext::ParseInt(PQgetvalue(r.r, 0, 0), q.key);
            } else if (st == PGRES_PIPELINE_ABORTED) {
                q.error = prepare_error.empty() ? "not run after an earlier failure" : prepare_error;
                q.code = prepare_code;
            } else {
                q.error = msg;
                q.code = code;
            }
            out.push_back(std::move(q));
        }
        // Cleared before the check below can throw, otherwise PipelineEnd would sync again and
        // wait for answers already read.
        sh_->queued.clear();
        // The sync point has an answer of its own after all the others. Anything else here means
        // that the letters in queued and the server's answers no longer match.
        Result sync(PQgetResult(sh_->conn));
        if (!sync.r || PQresultStatus(sync.r) != PGRES_PIPELINE_SYNC)
            throw BackendError("The PostgreSQL server answered out of order: " + TrimMessage(PQerrorMessage(sh_->conn)),
                               "", "(pipeline)");
        return out;
    }

    // Can be called at any time, also after an error. Answers still outstanding are read and
    // dropped first, because libpq will not leave pipeline mode while results are pending; a
    // caller who wants them calls PipelineSync before this.
    void PipelineEnd() override {
        if (PQpipelineStatus(sh_->conn) == PQ_PIPELINE_OFF) return;
        if (!sh_->queued.empty()) {
            try {
                PipelineSync();
            } catch (...) {
                sh_->queued.clear();
            }
        }
        PQexitPipelineMode(sh_->conn);
    }

private:
    void Exec(const std::string& sql) {
        Result r(PQexec(sh_->conn, sql.c_str()));
        Check(*sh_, r.r, sql);
    }
    std::shared_ptr<PgShared> sh_;
};

}  // namespace

std::unique_ptr<Backend> OpenPostgres(const std::string& host, int port, const std::string& database,
                                      const std::string& user, const std::string& password, int timeout_secs) {
    // Owns the connection from the start, so that each throw below closes it; libpq wants PQfinish
    // even after a failed connect.
    auto sh = std::make_shared<PgShared>();
    sh->timeout_secs = std::max(0, timeout_secs);
    const std::string port_text = std::to_string(port > 0 ? port : 5432);
    // Literals double their quotes and nothing else; a server default that let a backslash escape a
    // quote would let a value end its literal.
    const std::string options = "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c standard_conforming_strings=on "
                                "-c statement_timeout=" +
                                std::to_string(sh->timeout_secs * 1000);
    // keys and vals are matched by position and both end with a null, so an entry added to one
    // needs its partner at the same place in the other.
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "client_encoding",
                          "application_name", "options", nullptr};
    const char* vals[] = {host.c_str(), port_text.c_str(), database.c_str(), user.c_str(), password.c_str(),
                          "15", "UTF8", "qvorvandel", options.c_str(), nullptr};
    // The final 0 keeps libpq from expanding dbname: a database name holding an equals sign stays
    // a name and is not read as a connection string.
    sh->conn = PQconnectdbParams(keys, vals, 0);
    if (!sh->conn || PQstatus(sh->conn) != CONNECTION_OK) {
        std::string msg = sh->conn ? TrimMessage(PQerrorMessage(sh->conn)) : "out of memory";
        throw Exception("Cannot connect to the PostgreSQL database '" + database + "' on " +
                        (host.empty() ? std::string("the local server") : "host '" + host + "'") + " port " + port_text +
                        " as user '" + user + "': " + msg +
                        ". Check the server, the database name, the user and the password in the settings.");
    }
    // server notices (for example of IF EXISTS) are not errors and must not reach stderr
    PQsetNoticeProcessor(sh->conn, [](void*, const char*) {}, nullptr);
    // Asked once per connection. If the extension is created later, its columns still read as
    // strings through the default case of TypeOfOid.
    Result r(PQexec(sh->conn, "SELECT oid FROM pg_type WHERE typname = 'citext' LIMIT 1"));
    if (PQresultStatus(r.r) == PGRES_TUPLES_OK && PQntuples(r.r) > 0)
        sh->citext = static_cast<Oid>(std::stoul(PQgetvalue(r.r, 0, 0)));
    return std::make_unique<PgBackend>(sh);
}

}  // namespace qv::dbi
