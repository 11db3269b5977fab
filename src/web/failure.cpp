#include "web/failure.hpp"

#include <cxxabi.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <typeinfo>
#include <utility>

#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "util/trace.hpp"
#include "web/storage_failure.hpp"

namespace kp::web {

namespace {

// The call trace of the failure just described, for the log entry that failure_response writes
// next on this thread. Only the log gets it: function names and addresses are not for visitors.
thread_local std::string described_trace;

}  // namespace

void log_request_error(const std::string& description) {
    try {
        create_private_directory(paths().machine_dir);
        std::ofstream out(std::filesystem::path(paths().machine_dir) / "request_errors.log", std::ios::app | std::ios::binary);
        out << timefmt::iso(clock::now()) << " ERROR: " << description << "\n";
    } catch (...) {
        // A failing log must not turn the error page into a second failure.
    }
}

void log_failure(const std::string& description) {
    const std::string trace = std::exchange(described_trace, {});
    log_request_error(trace.empty() ? description : description + "\n" + trace);
}

Response failure_response(const std::string& description, int status) {
    log_failure(description);
    return Response::html(
        "<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><title>Kopbalpot — Fout</title></head>"
        "<body style=\"font-family:sans-serif;padding:2rem\"><h1>Fout</h1><pre>" +
            text::html_escape(description) + "</pre><p><a href=\"/\">Naar de homepage</a></p></body></html>",
        status);
}

std::string describe_current_exception() {
    std::string kind = "onbekende fout";
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
        kind = status == 0 && name ? name.get() : t->name();
    }
    described_trace = trace::of_current_exception();
    try {
        throw;
    } catch (const std::exception& e) {
        return kind + ": " + e.what();
    } catch (...) {
        return kind;
    }
}

std::string failure_description(const Request& req) {
    const std::string text = describe_current_exception() + "\nbij " + req.method + " " + req.path;
    if (const auto why = storage_failure_text()) return *why + "\n" + text;
    return text;
}

Response failure_for_current_exception(const Request& req) {
    return failure_response(failure_description(req), storage_failure_text() ? 503 : 500);
}

}  // namespace kp::web
