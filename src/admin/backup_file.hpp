// Reading a backup file for a restore: every row checked before anything is stored.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "storage/backup.hpp"
#include "util/refusal.hpp"

namespace kp::admin {

struct BackupFile {
    storage::BackupContent content;
    // Per table in backup order: rows left out because an earlier row has the same key (the
    // first wins); of the participants, how many of those for their e-mail address.
    std::vector<long long> duplicates;
    long long duplicate_emails = 0;
};

// A backup as the export writes it: an object whose table members are lists of row objects with
// a whole number, a text or null per column; other members and columns are ignored. Any row
// that breaks its table's rules refuses the whole file. The reader keeps no document of the
// file, only the rows in compact form, and stops at the first value nested deeper than a row's
// values, however deep the file goes. `own_hosts`: the pool's own host names, which a logo
// address may not name. Refused as the restore page says it: "Ongeldig JSON: " with the parser's
// description for a file that is no UTF-8 JSON text, else as not_restored says.
Checked<BackupFile> read_backup_file(std::string_view content, const std::vector<std::string>& own_hosts);

// The refusal of a file that cannot be restored: why, and that nothing changed.
Refusal not_restored(const std::string& why);

}  // namespace kp::admin
