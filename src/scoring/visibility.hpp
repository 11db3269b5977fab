// Whose predictions a visitor may see. With the organiser's switch on, the predictions of a stage
// are secret until that stage's deadline, so nobody can copy them while they can still be changed:
// a participant then sees only their own, the administrator everything.
#pragma once
#include <optional>

namespace kp::scoring {

// The group stage: match scores and the rankings they give. The knock-out stage: the bracket,
// with the champion pick.
enum class Stage { Group, Knockout };

struct Viewer {
    std::optional<long long> pid;  // the signed-in participant
    bool admin = false;
};

// The organiser's switch: setting hide_preds_until_deadline is "1".
bool hide_preds_until_deadline();

// The rule for one request, read once (the switch and the clock), asked for every participant
// a page shows.
struct PredictionVisibility {
    Viewer viewer;
    bool group_secret = false, ko_secret = false;  // others' predictions of the stage are secret now

    // Whether the viewer may see `owner`'s predictions of the stage. Without an owner: the pool's
    // predictions taken together, such as a consensus percentage, which names a pick as soon as
    // few have predicted.
    bool may_see(Stage stage, std::optional<long long> owner = std::nullopt) const;
};

// A lock-all before the deadline keeps them secret too: it can be undone, and whoever had seen the
// others' predictions meanwhile could copy them.
PredictionVisibility prediction_visibility(const Viewer& viewer);

}  // namespace kp::scoring
