// The twelve tables: creation, migration of older databases and seeding of the settings.
#pragma once

namespace kp::storage {

// Creation, migration and seeding, each block on its own connection; run once at start-up.
void init_db();

}  // namespace kp::storage
