#pragma once
// A database of its own on the tests' PostgreSQL (tests/server/postgres.sh, started by ctest as
// a fixture): made fresh for one test and dropped after it. TOVRIK_TEST_PG names the file in
// which the script wrote the server's folder; when it is set, the server tests' storage is
// PostgreSQL rather than an SQLite file.

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tovrik::server::testing {

// The folder of the tests' PostgreSQL, or empty when the tests run on SQLite.
inline std::string postgresFolder() {
  const char* state = std::getenv("TOVRIK_TEST_PG");
  if (!state || !*state) return {};
  std::ifstream in(state);
  std::string folder;
  std::getline(in, folder);
  return folder;
}

// The connection string of a database on the tests' PostgreSQL.
inline std::string postgresConninfo(const std::string& folder, const std::string& database) {
  return "host=" + folder + " user=tovrik dbname=" + database;
}

class PostgresScratch {
 public:
  // Makes a fresh database; `error` says why when it could not be made.
  explicit PostgresScratch(const std::string& folder) : folder_(folder) {
    static std::atomic<int> serial{0};
    name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    made_ = admin("CREATE DATABASE " + name_);
  }
  ~PostgresScratch() {
    if (made_) admin("DROP DATABASE " + name_ + " WITH (FORCE)");
  }
  PostgresScratch(const PostgresScratch&) = delete;
  PostgresScratch& operator=(const PostgresScratch&) = delete;

  bool made() const { return made_; }
  const std::string& error() const { return error_; }
  std::string conninfo() const { return postgresConninfo(folder_, name_); }
  const std::string& name() const { return name_; }

 private:
  // The names are this class's own, never outside input.
  bool admin(const std::string& sql) {
    PGconn* connection = PQconnectdb(postgresConninfo(folder_, "postgres").c_str());
    bool ok = PQstatus(connection) == CONNECTION_OK;
    if (ok) {
      PGresult* result = PQexec(connection, sql.c_str());
      ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      if (!ok) error_ = PQresultErrorMessage(result);
      PQclear(result);
    } else {
      error_ = PQerrorMessage(connection);
    }
    PQfinish(connection);
    return ok;
  }

  std::string folder_;
  std::string name_;
  std::string error_;
  bool made_ = false;
};

}  // namespace tovrik::server::testing
