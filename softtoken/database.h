#pragma once

#include "softtoken/bytes.h"

#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace orvane::softtoken {

// Owners for SQLite objects, freed on every path.
struct CloseDatabase {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// One run of a prepared statement; reset and unbound when it goes, so the statement can be
// used again. Every SQLite failure is TokenError(CKR_DEVICE_ERROR).
class Query {
public:
    explicit Query(sqlite3_stmt* statement) : statement_(statement) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    Query& bind(int index, long long value);
    Query& bind(int index, std::string_view text);
    // An empty value is an empty blob, not NULL.
    Query& bind(int index, const Bytes& blob);
    Query& bindNull(int index);
    // True while there is a row to read.
    bool step();
    void run();

    long long integer(int column) const;
    std::string text(int column) const;
    Bytes blob(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* statement_;
};

// A connection with its statements prepared once each.
class Database {
public:
    // Creates the file when it is missing; waits for other processes' locks a while.
    explicit Database(const std::string& path);

    Query query(const std::string& sql);
    void exec(const char* sql);

private:
    DatabasePtr db_;
    std::map<std::string, StatementPtr, std::less<>> statements_;
};

// Rolled back unless committed. A writer begins IMMEDIATE: the write lock is taken first, so two
// writers never deadlock on an upgrade; a reader takes only the read lock.
class Transaction {
public:
    enum class Kind { read, write };
    explicit Transaction(Database& db, Kind kind = Kind::write);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

} // namespace orvane::softtoken
