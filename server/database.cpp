#include "server/database.h"

#include <cctype>

#include "server/storage_postgres.h"
#include "server/storage_sqlite.h"

namespace tovrik::server {

bool Database::isPostgres(const std::string& where) {
  // libpq's two forms of a connection string: a URI, or key=value words beginning with a
  // keyword ("host=... dbname=..."). Anything else is a file name; one that looks like a
  // keyword and "=" can still be given as a path, "./a=b.db".
  if (where.starts_with("postgresql://") || where.starts_with("postgres://")) return true;
  size_t at = where.find_first_not_of(" \t");
  size_t end = at;
  while (end < where.size() && (std::islower(static_cast<unsigned char>(where[end])) || where[end] == '_')) ++end;
  if (at == std::string::npos || end == at) return false;
  while (end < where.size() && (where[end] == ' ' || where[end] == '\t')) ++end;
  return end < where.size() && where[end] == '=';
}

std::unique_ptr<Database> Database::open(const std::string& where, std::string& error, size_t connections) {
  if (isPostgres(where)) return openPostgres(where, error, connections);
  return openSqlite(where, error);
}

bool Database::saveFile(int64_t id, std::vector<uint8_t>& file) {
  NewSave save;
  if (!saveRecord(id, save)) return false;
  file = std::move(save.file);
  return true;
}

std::optional<std::string> afterPrefix(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (prefix.empty()) return std::nullopt;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

}  // namespace tovrik::server
