#include "softtoken/database.h"

#include "softtoken/pkcs11_error.h"

namespace orvane::softtoken {

namespace {

// Longer than any change takes; a process that holds the lock longer is stuck.
constexpr int busyTimeoutMs = 20000;

void check(int rc) {
    require(rc == SQLITE_OK, CKR_DEVICE_ERROR);
}

} // namespace

Query& Query::bind(int index, long long value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Query& Query::bind(int index, std::string_view text) {
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

Query& Query::bind(int index, const Bytes& blob) {
    if (blob.empty()) {
        check(sqlite3_bind_zeroblob(statement_, index, 0));
    } else {
        check(sqlite3_bind_blob64(statement_, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
    }
    return *this;
}

Query& Query::bindNull(int index) {
    check(sqlite3_bind_null(statement_, index));
    return *this;
}

bool Query::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    require(rc == SQLITE_DONE, CKR_DEVICE_ERROR);
    return false;
}

void Query::run() {
    while (step()) {
    }
}

long long Query::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Query::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

Bytes Query::blob(int column) const {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? Bytes() : Bytes(data, data + size);
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Database::Database(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    db_.reset(raw);
    check(rc);
    check(sqlite3_busy_timeout(db_.get(), busyTimeoutMs));
}

Query Database::query(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                          &raw, nullptr);
        StatementPtr statement(raw);
        check(rc);
        require(statement != nullptr, CKR_DEVICE_ERROR);
        found = statements_.emplace(sql, std::move(statement)).first;
    }
    return Query(found->second.get());
}

void Database::exec(const char* sql) {
    check(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr));
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
    db_.exec(kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const TokenError&) {
            // SQLite has rolled back already when a statement failed that way.
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace orvane::softtoken
