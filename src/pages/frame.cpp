#include "pages/frame.hpp"

#include "scoring/locks.hpp"
#include "storage/db.hpp"
#include "tournament/tournament.hpp"
#include "web/render.hpp"

namespace kp::web {

struct KeptPool {
    scoring::PoolMemo memo;
};

}  // namespace kp::web

namespace kp::pages {

namespace {

// The signed-in participant's rank, score and progress. A participant off the leaderboard has no
// place and counts as 0 %; the badges follow the group stage's deadline only.
web::RankPill rank_pill(const web::Request& req, const scoring::PoolState* pool) {
    web::RankPill pill;
    if (!req.session.pid) return pill;
    const scoring::LeaderboardEntry* own = nullptr;
    std::shared_ptr<const scoring::PoolState> computed;
    try {
        if (!pool) pool = (computed = pool_state(req)).get();
        own = pool->entry(*req.session.pid);
    } catch (...) {
        // The frame shows no rank when the leaderboard cannot be computed; the page itself still works.
    }
    if (own) pill.place = web::RankPill::Place{own->rank, own->score};
    if (!scoring::deadline_passed()) {
        constexpr int ALL = tournament::NUM_GROUP_MATCHES + tournament::NUM_KO_MATCHES;
        web::RankPill::Progress progress;
        if (own) {
            progress.percent = (own->match_done + own->ko_done) * 100 / ALL;
            progress.complete = own->match_done == tournament::NUM_GROUP_MATCHES && own->ko_done == tournament::NUM_KO_MATCHES;
        }
        pill.progress = progress;
    }
    return pill;
}

}  // namespace

web::Response render_page(web::Request& req, const std::string& title, const std::string& content,
                          const std::string& scripts) {
    return web::Response::html(web::render(req, title, content, scripts, rank_pill(req, nullptr)));
}

web::Response render_page(web::Request& req, const std::string& title, const std::string& content,
                          const std::string& scripts, const scoring::PoolState& pool) {
    return web::Response::html(web::render(req, title, content, scripts, rank_pill(req, &pool)));
}

std::shared_ptr<const scoring::PoolState> pool_state(const web::Request& req) {
    if (req.deployment && req.deployment->pool) return req.deployment->pool->memo.current();
    auto db = storage::get_db();
    return scoring::compute_pool_state(db);
}

std::shared_ptr<web::KeptPool> keep_pool() { return std::make_shared<web::KeptPool>(); }

scoring::PredictionVisibility prediction_visibility(const web::Request& req) {
    return scoring::prediction_visibility({req.session.pid, req.session.admin});
}

}  // namespace kp::pages
