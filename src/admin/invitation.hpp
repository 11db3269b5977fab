// The invitation: the address colleagues open, with its QR code, on the dashboard and on a
// printable A4 page.
#pragma once
#include "web/http.hpp"
#include "web/view.hpp"

namespace kp::admin {

// Fields address, qr (inline SVG), not_reachable (only this machine can open it).
web::View address_view(const web::Request& req);

web::Response admin_uitnodiging(web::Request& req);

}  // namespace kp::admin
