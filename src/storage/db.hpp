// The connection discipline, and with it every typed reader and writer. Code above storage that
// needs no connection of its own includes only the typed headers, which keep SQLite out.
#pragma once
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <string>

#include "storage/participants.hpp"
#include "storage/predictions.hpp"
#include "storage/schema.hpp"

namespace kp::storage {

// A new connection to paths().db_path (created when absent), 5 s busy wait, nothing else set.
SQLite::Database get_db();

// Local time now as stored in updated_at / created_at columns.
std::string now_stamp();

}  // namespace kp::storage
