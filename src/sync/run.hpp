// The synchronisation run: every tournament day up to today re-read from the result services,
// decided results stored, group rankings recomputed, and a one-line report left for the sync page.
#pragma once
#include <string>

#include "sync/feeds.hpp"

namespace kp::sync {

struct SyncOutcome {
    int count = 0;       // results written (every group result read counts)
    std::string report;  // also stored as last_sync_result
};

// A failing day goes into the report; database failures outside the days propagate.
SyncOutcome run_sync(const FeedConfig& feeds);

// "ESPN", "API-Football", or the code itself.
std::string source_label(const std::string& code);

}  // namespace kp::sync
