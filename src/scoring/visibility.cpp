/*
 * Decides once per request which stages are secret, then answers per owner, where the
 * administrator and the owner pass before any secrecy counts.
 */
#include "scoring/visibility.hpp"

#include "scoring/locks.hpp"
#include "storage/settings.hpp"

namespace kp::scoring {

bool hide_preds_until_deadline() { return storage::get_setting_val("hide_preds_until_deadline", "0") == "1"; }

bool PredictionVisibility::may_see(Stage stage, std::optional<long long> owner) const {
    if (viewer.admin) return true;
    // Both ids must be present, so a visitor without a pid never matches an owner.
    if (owner && viewer.pid && *owner == *viewer.pid) return true;
    return !(stage == Stage::Group ? group_secret : ko_secret);
}

PredictionVisibility prediction_visibility(const Viewer& viewer) {
    PredictionVisibility v{viewer};
    if (!hide_preds_until_deadline()) return v;
    v.group_secret = !deadline_passed();
    v.ko_secret = !ko_deadline_passed();
    return v;
}

}  // namespace kp::scoring
