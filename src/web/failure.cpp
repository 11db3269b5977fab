#include "web/failure.hpp"

#include <cxxabi.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <utility>

#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/paths.hpp"
#include "util/per_thread.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "util/trace.hpp"
#include "web/storage_failure.hpp"

namespace kp::web {

namespace {

// The call trace of the failure just described, for the log entry that failure_response writes
// next on this thread. Only the log gets it: function names and addresses are not for visitors.
std::string& described_trace() { return per_thread<std::string>(); }

// Each line escaped on its own: the line breaks stay, nothing else can start a line.
std::string escape_lines(const std::string& lines) {
    const auto split = text::split(lines, '\n');
    std::string out;
    for (size_t i = 0; i < split.size(); ++i) out += (i ? "\n" : "") + log::escape_controls(split[i]);
    return out;
}

// The entry's first line follows "ERROR: "; the lines after it continue the entry. Each line was
// escaped before it got here, so the line breaks are the entry's own.
void append_entry(const std::string& lines) {
    try {
        create_private_directory(paths().machine_dir);
        const auto file = files::open_append((files::to_path(paths().machine_dir) / "request_errors.log").string());
        // One write, so that entries of requests failing at once do not interleave.
        files::append(file, timefmt::iso(clock::now()) + " ERROR: " + lines + "\n");
    } catch (...) {
        // A failing log must not turn the error page into a second failure.
    }
}

// The trace kept for this thread's next entry, as lines that continue it.
std::string kept_trace() {
    const std::string trace = std::exchange(described_trace(), {});
    return trace.empty() ? "" : "\n" + escape_lines(trace);
}

Response fout_page(const std::string& description, int status, const std::string& advice) {
    return Response::html(
        "<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><title>Kopbalpot — Fout</title></head>"
        "<body style=\"font-family:sans-serif;padding:2rem\"><h1>Fout</h1><pre>" +
            text::html_escape(description) + "</pre>" + (advice.empty() ? "" : "<p>" + text::html_escape(advice) + "</p>") +
            "<p><a href=\"/\">Naar de homepage</a></p></body></html>",
        status);
}

}  // namespace

void log_request_error(const std::string& description) { append_entry(log::escape_controls(description)); }

void log_failure(const std::string& description) { append_entry(escape_lines(description) + kept_trace()); }

Response failure_response(const std::string& description, int status, const std::string& advice) {
    append_entry(log::escape_controls(description) + kept_trace());
    return fout_page(description, status, advice);
}

std::string describe_current_exception() {
    std::string kind = "onbekende fout";
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
        kind = status == 0 && name ? name.get() : t->name();
    }
    described_trace() = trace::of_current_exception();
    try {
        throw;
    } catch (const std::exception& e) {
        return kind + ": " + e.what();
    } catch (...) {
        return kind;
    }
}

std::string failure_description(const Request& req) {
    const std::string text =
        log::escape_controls(describe_current_exception()) + "\nbij " + log::escape_controls(req.method + " " + req.path);
    if (const auto why = storage_failure_text()) return *why + "\n" + text;
    return text;
}

Response failure_for_current_exception(const Request& req) {
    const std::string description = failure_description(req);
    log_failure(description);
    return fout_page(description, storage_failure_text() ? 503 : 500, "");
}

}  // namespace kp::web
