// Synthetic pools for the benchmarks: approved participants with complete predictions and results.
#pragma once
#include <string>

namespace kp::bench {

// Played: the group results of the matches kicked off before a given moment, no knock-out results.
enum class Results { None, Groups, All, Played };

// Fills the database at paths().db_path (initialised first) with `participants` approved
// participants "Deelnemer N" (deelnemerN@example.com, password "geheim123"), each with 72 scores,
// their rankings and 31 knock-out rows, plus the chosen results. Deterministic for a given size;
// the results of Played are those of Groups, kept for the matches whose local kick-off
// ("YYYY-MM-DD HH:MM") comes before `played_before`.
void make_pool(int participants, Results results, const std::string& played_before = {});

}  // namespace kp::bench
