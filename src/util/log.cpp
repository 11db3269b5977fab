#include "util/log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "util/clock.hpp"
#include "util/timefmt.hpp"

namespace kp::log {
namespace {

std::shared_ptr<spdlog::logger>& logger() {
    static std::shared_ptr<spdlog::logger> l = spdlog::stderr_logger_mt("kopbalpot");
    return l;
}

void write(spdlog::level::level_enum level, const char* name, const std::string& component, const std::string& message) {
    // The line is formatted here so that it follows the program's clock and the agreed layout.
    logger()->log(level, "{} {} {}: {}", timefmt::log_stamp(clock::now()), name, component, message);
    logger()->flush();
}

}  // namespace

void open(const std::string& file) {
    std::shared_ptr<spdlog::logger> l;
    if (file.empty()) l = std::make_shared<spdlog::logger>("kopbalpot", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    else l = std::make_shared<spdlog::logger>("kopbalpot", std::make_shared<spdlog::sinks::basic_file_sink_mt>(file));
    l->set_pattern("%v");
    l->set_level(spdlog::level::err);
    logger() = l;
}

void error(const std::string& component, const std::string& message) {
    write(spdlog::level::err, "ERROR", component, message);
}

void critical(const std::string& component, const std::string& message) {
    write(spdlog::level::critical, "CRITICAL", component, message);
}

}  // namespace kp::log
