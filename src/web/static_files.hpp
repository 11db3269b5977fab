// Files under static/: read and compressed once, then answered from memory with an ETag.
#pragma once
#include "web/http.hpp"

namespace kp::web {

// GET /static/<path>: plain relative names only; a folder or anything else is 404.
Response static_file(Request& req);
// Reads and compresses every file under static/ ahead of the first request (best effort).
void warm_static_files();

}  // namespace kp::web
