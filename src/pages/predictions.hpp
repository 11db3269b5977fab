// The participant's predictions: the hub, the group-stage entry and the knock-out bracket.
#pragma once
#include <random>

#include "tournament/types.hpp"
#include "web/http.hpp"

namespace kp::pages {

web::Response voorspellingen(web::Request& req);             // GET  /voorspellingen
web::Response wedstrijden(web::Request& req);                // GET  /voorspellingen/wedstrijden
web::Response save_wedstrijden(web::Request& req);           // POST /voorspellingen/wedstrijden
web::Response testdata(web::Request& req);                   // POST /voorspellingen/testdata
web::Response knockout(web::Request& req);                   // GET  /voorspellingen/knockout
web::Response save_knockout(web::Request& req);              // POST /voorspellingen/knockout

// The random bracket of the test data: distinct best-third teams (a full set whenever the
// rankings allow one), and a score for each match whose two teams are known, with a penalty
// winner on a draw.
struct RandomBracket {
    Best3Picks choices;
    KoMap records;
};
RandomBracket draw_bracket(const RankingMap& rankings, std::mt19937& rng);

}  // namespace kp::pages
