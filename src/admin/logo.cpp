#include "admin/logo.hpp"

#include <string_view>

#include "pages/frame.hpp"
#include "web/own_host.hpp"
#include "storage/admin_log.hpp"
#include "storage/logo.hpp"
#include "storage/settings.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"
#include "web/forms.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;
using web::View;

namespace {

constexpr const char* LOGO_PAGE = "/admin/logo";
constexpr const char* UPLOADED = "(geüpload)";

// A picture type the navigation bar can show: its data URL subtype, its name for messages, and
// whether the first bytes are those of such a picture.
struct PictureType {
    const char* subtype;
    const char* label;
    bool (*matches)(std::string_view content);
};

bool is_png(std::string_view c) { return c.starts_with("\x89PNG\r\n\x1a\n"); }
bool is_jpeg(std::string_view c) { return c.starts_with("\xFF\xD8\xFF"); }
bool is_gif(std::string_view c) { return c.starts_with("GIF87a") || c.starts_with("GIF89a"); }
bool is_webp(std::string_view c) { return c.size() >= 12 && c.starts_with("RIFF") && c.substr(8, 4) == "WEBP"; }

// An SVG file is text: after an optional byte order mark, white space, an XML declaration,
// comments and a doctype, its first element is <svg. Only the start of the file is looked at.
bool is_svg(std::string_view c) {
    c = c.substr(0, 4096);
    if (c.starts_with("\xEF\xBB\xBF")) c.remove_prefix(3);
    for (;;) {
        while (!c.empty() && (c.front() == ' ' || c.front() == '\t' || c.front() == '\r' || c.front() == '\n'))
            c.remove_prefix(1);
        if (c.starts_with("<svg")) return c.size() > 4 && std::string_view(" \t\r\n>/").find(c[4]) != std::string_view::npos;
        std::string_view end;
        if (c.starts_with("<?")) end = "?>";
        else if (c.starts_with("<!--")) end = "-->";
        else if (c.starts_with("<!")) end = ">";
        else return false;
        const size_t at = c.find(end);
        if (at == std::string_view::npos) return false;
        c.remove_prefix(at + end.size());
    }
}

constexpr PictureType PICTURE_TYPES[] = {
    {"png", "PNG", is_png},   {"jpeg", "JPEG", is_jpeg}, {"gif", "GIF", is_gif},
    {"svg+xml", "SVG", is_svg}, {"webp", "WebP", is_webp},
};

// The part after the last dot of the file name, lower-cased: jpg and jpeg are jpeg, svg is
// svg+xml, a name without a dot is png.
std::string subtype_of(const std::string& filename) {
    const size_t dot = filename.rfind('.');
    if (dot == std::string::npos) return "png";
    const std::string ext = text::lower_ascii(filename.substr(dot + 1));
    if (ext == "jpg" || ext == "jpeg") return "jpeg";
    if (ext == "svg") return "svg+xml";
    return ext;
}

const PictureType* picture_type(const std::string& subtype) {
    for (const auto& t : PICTURE_TYPES)
        if (subtype == t.subtype) return &t;
    return nullptr;
}

// The data URL of an uploaded picture, or why it is refused.
Checked<std::string> logo_data_url(const web::UploadedFile& file) {
    if (file.content.size() > storage::MAX_LOGO_BYTES) return Refusal{"Bestand te groot: het logo mag maximaal 512 KB zijn."};
    const std::string subtype = subtype_of(file.filename);
    const PictureType* type = picture_type(subtype);
    if (!type) return Refusal{"Dit bestandstype wordt niet ondersteund: kies een PNG-, JPG-, GIF-, SVG- of WebP-bestand."};
    if (!type->matches(file.content))
        return Refusal{std::string("Dit bestand is geen ") + type->label + "-afbeelding; er is niets opgeslagen."};
    return "data:image/" + subtype + ";base64," + text::base64_encode(file.content);
}

void handle_post(Request& req) {
    const std::string action = req.form_value("action");
    if (!web::forms::text_fields_valid(req)) return req.session.flash("warning", web::forms::INVALID_TEXT);
    if (action == "upload") {
        const auto file = req.files.find("logo_file");
        if (file == req.files.end() || file->second.filename.empty())
            return req.session.flash("warning", "Geen bestand geselecteerd.");
        const auto url = logo_data_url(file->second);
        if (!url) return req.session.flash("danger", url.reason());
        storage::save_admin_settings(storage::AdminAction::Logo, {{"navbar_logo_url", url.value()}});
        req.session.flash("success", "✅ Logo geüpload en opgeslagen.");
    } else if (action == "url") {
        const std::string url = text::trim(req.form_value("logo_url"));
        // The field shows this word for an uploaded logo; sent back unchanged, the logo stays.
        const bool uploaded = text::starts_with(storage::get_setting_val("navbar_logo_url"), "data:");
        if (url == UPLOADED && uploaded) return req.session.flash("info", "Het geüploade logo blijft staan.");
        if (!storage::valid_logo_address(url, web::pool_hosts(req)))
            return req.session.flash("warning",
                                     "Ongeldig logo-adres: gebruik het adres van een afbeelding op een andere site, beginnend "
                                     "met https:// of http://, of upload het logo. Een adres van deze pool zelf kan niet.");
        storage::save_admin_settings(storage::AdminAction::Logo, {{"navbar_logo_url", url}});
        req.session.flash("success", "✅ Logo URL opgeslagen.");
    } else if (action == "text") {
        const std::string logo_text = text::trim(req.form_value("logo_text"));
        if (text::utf8_length(logo_text) > MAX_LOGO_TEXT) return req.session.flash("warning", "Tekst max. 40 tekens.");
        storage::save_admin_settings(storage::AdminAction::Logo, {{"navbar_logo_text", logo_text}});
        req.session.flash("success", "✅ Tekst opgeslagen.");
    } else if (action == "clear") {
        storage::save_admin_settings(storage::AdminAction::Logo, {{"navbar_logo_url", ""}});
        req.session.flash("success", "Logo verwijderd.");
    }
}

}  // namespace

// GET, POST /admin/logo: the logo and its text; POST action=upload (multipart, logo_file) | url
// (logo_url) | text (logo_text) | clear, always back to this page. Administrator guard.
Response admin_logo(Request& req) {
    if (req.method == "POST") {
        handle_post(req);
        return Response::redirect(LOGO_PAGE);
    }
    const auto stored = storage::get_setting_vals({"navbar_logo_url", "navbar_logo_text"});
    const std::string url = stored.count("navbar_logo_url") ? stored.at("navbar_logo_url") : "";
    const std::string logo_text = stored.count("navbar_logo_text") ? stored.at("navbar_logo_text") : storage::DEFAULT_LOGO_TEXT;
    const bool uploaded = text::starts_with(url, "data:");
    View view;
    view.set("logo_url", url)
        .set("has_logo", !url.empty())
        .set("url_field", uploaded ? std::string(UPLOADED) : url)
        .set("logo_text", logo_text)
        .set("default_text", storage::DEFAULT_LOGO_TEXT);
    return pages::render_page(req, "Admin — Logo", web::page("admin_logo", view));
}

}  // namespace kp::admin
