#include "util/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/timefmt.hpp"

namespace kp::log {
namespace {

// Each record in one write to the end of a private file: spdlog's own file sink opens the file by
// a narrow name (the code page, not UTF-8, on Windows) and with the default permissions.
class AppendSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit AppendSink(const std::string& file) : file_(files::open_append(file)) {
        if (!file_) throw std::runtime_error("kan " + file + " niet openen om te schrijven");
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        files::append(file_, std::string_view(line.data(), line.size()));
    }
    void flush_() override {}

private:
    files::Descriptor file_;
};

std::shared_ptr<spdlog::logger>& logger() {
    static std::shared_ptr<spdlog::logger> l = spdlog::stderr_logger_mt("kopbalpot");
    return l;
}

void write(spdlog::level::level_enum level, const char* name, const std::string& component, const std::string& message) {
    // The line is formatted here so that it follows the program's clock and the agreed layout.
    logger()->log(level, "{} {} {}: {}", timefmt::log_stamp(clock::now()), name, escape_controls(component),
                  escape_controls(message));
    logger()->flush();
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char hex[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F, NEL among them
            std::snprintf(hex, sizeof hex, "\\u%04x", next);
            out += hex;
            ++i;
        } else if (c == 0xe2 && next == 0x80 && i + 2 < text.size() &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

void open(const std::string& file) {
    std::shared_ptr<spdlog::logger> l;
    if (file.empty()) {
        l = std::make_shared<spdlog::logger>("kopbalpot", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    } else {
        l = std::make_shared<spdlog::logger>("kopbalpot", std::make_shared<AppendSink>(file));
    }
    // "\n" on every system (spdlog ends lines with "\r\n" on Windows), as request_errors.log does.
    l->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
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
