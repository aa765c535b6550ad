#pragma once
// The storage in one SQLite file (or in memory for ":memory:" or an empty path).

#include <memory>
#include <string>

#include "server/database.h"

namespace tovrik::server {

std::unique_ptr<Database> openSqlite(const std::string& path, std::string& error);

}  // namespace tovrik::server
