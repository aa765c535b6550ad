#pragma once
// The storage in a PostgreSQL database, reached through libpq with a connection string (a
// "postgresql://" URI or "key=value" words; the password comes from libpq's password file or
// environment, never from the string on a command line).

#include <cstddef>
#include <memory>
#include <string>

#include "server/database.h"

namespace tovrik::server {

// `connections` bounds the pool; callers beyond it wait for a connection to come back.
std::unique_ptr<Database> openPostgres(const std::string& conninfo, std::string& error, size_t connections);

}  // namespace tovrik::server
