// Synthetic pools for the benchmarks: approved participants with complete predictions and results.
#pragma once
#include <string>

namespace kp::bench {

enum class Results { None, Groups, All };

// Fills the database at paths().db_path (initialised first) with `participants` approved
// participants "Deelnemer N" (deelnemerN@example.com, password "geheim123"), each with 72 scores,
// their rankings and 31 knock-out rows, plus the chosen results. Deterministic for a given size.
void make_pool(int participants, Results results);

}  // namespace kp::bench
