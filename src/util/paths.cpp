#include "util/paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "util/files.hpp"

namespace kp {
namespace {
Paths current;
}

const Paths& paths() { return current; }
void set_paths(Paths p) { current = std::move(p); }

void create_private_directory(const std::string& dir) {
    namespace fs = std::filesystem;
    if (dir.empty() || fs::exists(dir)) return;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

void create_private_file(const std::string& file) {
    const files::Descriptor created(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

}  // namespace kp
