// The whole site on one screen.
#pragma once
#include <vector>

#include "web/router.hpp"

namespace kp::host {

const std::vector<web::Route>& routes();

}  // namespace kp::host
