// The pool's configuration pages: the guard, the logo upload and its checks, the prize and points
// forms with what they store and show, the port with port.cfg, and the administrator password.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/files.hpp"
#include "util/password.hpp"
#include "web/forms.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using Form = std::multimap<std::string, std::string>;
using namespace std::string_literals;

// The s suffix makes each literal a std::string of its full length. Without it the text would end
// at the first zero byte, and PNG would shrink from 16 bytes to the 8 before it. The three binary
// samples hold only the start of a picture, which is enough for the upload to take them.
const std::string PNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string JPEG = "\xFF\xD8\xFF\xE0\0\x10JFIF"s;
const std::string GIF = "GIF89a\x01\0\x01\0"s;
// A byte order mark, an XML declaration, a comment and a doctype all come before the svg element,
// so the upload check has to pass over all four before it finds the picture's root. There is no
// zero byte here, so the plain literal keeps everything.
const std::string SVG = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- logo -->\n<!DOCTYPE svg>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// The name goes into the part's filename attribute exactly as given, including an empty one, and
// the content is sent as raw bytes.
struct File {
    std::string name, content;
};

// A multipart POST as a browser sends it, parsed by the server's own parser.
web::Response post_multipart(App& app, const std::string& path, const Form& fields, const std::vector<std::pair<std::string, File>>& files) {
    // This text may not occur in any field or file content, because the parser would end the part
    // there.
    const std::string boundary = "----kpgrens7MA4YWxk";
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    // The part's type is always application/octet-stream, so a picture type that ends up stored
    // cannot come from what the browser claims. The content is appended by its length, so zero
    // bytes inside it survive.
    for (const auto& [name, file] : files)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file.name +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file.content + "\r\n";
    body += "--" + boundary + "--\r\n";
    web::Request req;
    req.method = "POST";
    req.path = path;
    req.remote_addr = "127.0.0.1";
    req.content_type = "multipart/form-data; boundary=" + boundary;
    req.body = body;
    // Parsing fills the request from the body before it is run. This is an EXPECT and not an
    // ASSERT because a fatal assertion returns without a value, which does not compile in a
    // function that returns a Response.
    EXPECT_TRUE(web::forms::parse_body(req));
    return app.run(req);
}

class ConfigPages : public ::testing::Test {
protected:
    void SetUp() override { app.sign_in_admin(); }
    std::vector<web::Flash> flashes() const { return app.session().flashes; }
    std::string setting(const std::string& key) { return storage::get_setting_val(key, "<none>"); }

    // Members are built in this order and destroyed in reverse, so the database is there before
    // the app starts and outlives it.
    kp::testing::TempDb db;
    App app;
};

TEST_F(ConfigPages, EveryPageAndFormSendsAVisitorWithoutTheAdminFlagToSignInAndStoresNothing) {
    // A second App has its own session but works on the same stored settings, so this visitor is
    // signed in as a participant while the fixture's administrator stays signed in beside him.
    App visitor;
    visitor.sign_in_as(add_participant("Piet", "piet@example.nl"), "Piet");
    const std::string logo_before = setting("navbar_logo_url");
    for (const char* path : {"/admin/logo", "/admin/prijzen", "/admin/punten", "/admin/poort", "/admin/wachtwoord",
                             "/admin/export/json", "/admin/import/json"}) {
        EXPECT_EQ(App::header(visitor.get(path), "Location"), "/admin/login") << path;
    }
    // The password form carries the right current password and the same eight-character new one
    // twice. It would pass the form's own checks, so only the guard can keep it from being stored.
    const std::pair<const char*, Form> posts[] = {
        {"/admin/logo", {{"action", "text"}, {"logo_text", "Gekaapt"}}},
        {"/admin/prijzen", {{"inleg", "99"}}},
        {"/admin/punten", {{"exact_score", "99"}}},
        {"/admin/poort", {{"poort", "8080"}}},
        {"/admin/wachtwoord", {{"huidig", "admin-start"}, {"nieuw", "gekaapt1"}, {"nieuw2", "gekaapt1"}}},
    };
    for (const auto& [path, form] : posts) EXPECT_EQ(App::header(visitor.post(path, form), "Location"), "/admin/login") << path;
    EXPECT_EQ(setting("navbar_logo_text"), storage::DEFAULT_LOGO_TEXT);
    EXPECT_EQ(setting("inleg"), "10");
    EXPECT_EQ(setting("exact_score"), "4");
    EXPECT_EQ(setting("app_port"), "<none>");
    EXPECT_EQ(setting("admin_password_hash"), "<none>");
    EXPECT_FALSE(std::filesystem::exists(db.dir().path() / "port.cfg"));
}

// Every button of the dashboard leads to a working page (the reminders have a page of their own).
TEST_F(ConfigPages, EveryDashboardButtonLeadsToAWorkingPage) {
    const std::string dashboard = app.get("/admin").body;
    std::vector<std::string> links;
    // The text href=" is 6 characters long, so the link starts at at + 6 and runs to the next
    // quote. With a match at 100, /admin/poort starts at 106, its closing quote is at 118, and the
    // length is 118 - 100 - 6 = 12.
    for (size_t at = dashboard.find("href=\"/admin/"); at != std::string::npos; at = dashboard.find("href=\"/admin/", at + 1))
        links.push_back(dashboard.substr(at + 6, dashboard.find('"', at + 6) - at - 6));
    // Without a lower limit the loop below would pass on an empty list, for instance after a
    // change in the markup that the search no longer matches.
    EXPECT_GE(links.size(), 12u);
    for (const auto& link : links) {
        if (link == "/admin/herinnering") continue;
        const auto res = app.get(link);
        EXPECT_EQ(res.status, 200) << link;
        // A link counts as working in two ways: it opens a page with the link back, or it is a
        // download, which has no such link but names its attachment in the header.
        EXPECT_TRUE(contains(res.body, "← Terug") || !App::header(res, "Content-Disposition").empty()) << link;
    }
}

// The prefix is only the start of the expected value: the test appends the base64 of the file's
// content to it. The name appears in the failure message.
struct LogoCase {
    const char* name;
    File file;
    std::string stored_prefix;  // empty: refused, the stored logo unchanged
    web::Flash flash;
};

TEST_F(ConfigPages, LogoUploadTakesTheSubtypeFromTheExtensionAndTheContentMustBeSuchAPicture) {
    const web::Flash ok{"success", "✅ Logo geüpload en opgeslagen."};
    // The limit is 512 * 1024 = 524288 bytes and is itself allowed: 16 bytes of PNG plus 524272
    // times x is stored, one x more is refused. That padding is no picture data, so these cases
    // also show that the content check does not decode the whole image. The refused cases name the
    // type that the extension promised, and a name without a dot promises PNG.
    const LogoCase cases[] = {
        {"PNG in capitals", {"LOGO.PNG", PNG}, "data:image/png;base64,", ok},
        {"jpg is jpeg", {"foto.jpg", JPEG}, "data:image/jpeg;base64,", ok},
        {"jpeg", {"foto.JPEG", JPEG}, "data:image/jpeg;base64,", ok},
        {"svg is svg+xml", {"vector.svg", SVG}, "data:image/svg+xml;base64,", ok},
        {"gif", {"anim.gif", GIF}, "data:image/gif;base64,", ok},
        {"no extension is png", {"logo", PNG}, "data:image/png;base64,", ok},
        {"last dot counts", {"logo.jpg.png", PNG}, "data:image/png;base64,", ok},
        {"exactly 512 KiB", {"groot.png", PNG + std::string(512 * 1024 - PNG.size(), 'x')}, "data:image/png;base64,", ok},
        {"one byte over 512 KiB", {"groot.png", PNG + std::string(512 * 1024 + 1 - PNG.size(), 'x')}, "",
         {"danger", "Bestand te groot: het logo mag maximaal 512 KB zijn."}},
        {"JPEG bytes named png", {"nep.png", JPEG}, "", {"danger", "Dit bestand is geen PNG-afbeelding; er is niets opgeslagen."}},
        {"HTML named svg", {"nep.svg", "<html><script>alert(1)</script>"}, "",
         {"danger", "Dit bestand is geen SVG-afbeelding; er is niets opgeslagen."}},
        {"svg element name must end", {"nep.svg", "<svgx/>"}, "", {"danger", "Dit bestand is geen SVG-afbeelding; er is niets opgeslagen."}},
        {"text without extension", {"README", "hallo"}, "", {"danger", "Dit bestand is geen PNG-afbeelding; er is niets opgeslagen."}},
        {"empty file", {"leeg.gif", ""}, "", {"danger", "Dit bestand is geen GIF-afbeelding; er is niets opgeslagen."}},
        {"no picture type", {"pagina.html", "<html>"}, "",
         {"danger", "Dit bestandstype wordt niet ondersteund: kies een PNG-, JPG-, GIF-, SVG- of WebP-bestand."}},
        {"empty file name", {"", PNG}, "", {"warning", "Geen bestand geselecteerd."}},
    };
    for (const auto& c : cases) {
        // Every case starts from the same old address. A refusal can then be seen to leave it
        // alone, and a success of the case before cannot pass for one of this case.
        storage::save_setting_val("navbar_logo_url", "https://example.com/oud.png");
        const auto res = post_multipart(app, "/admin/logo", {{"action", "upload"}}, {{"logo_file", c.file}});
        EXPECT_EQ(App::header(res, "Location"), "/admin/logo") << c.name;
        // Comparing the whole list demands exactly one message. Messages stay in the session until
        // a page shows them, so without the page view that ends each round the second case would
        // find two.
        EXPECT_EQ(flashes(), std::vector<web::Flash>{c.flash}) << c.name;
        const std::string stored = setting("navbar_logo_url");
        if (c.stored_prefix.empty()) {
            EXPECT_EQ(stored, "https://example.com/oud.png") << c.name;
        } else {
            EXPECT_EQ(stored, c.stored_prefix + text::base64_encode(c.file.content)) << c.name;
        }
        app.get("/admin/logo");  // shows the flash
    }
    // A form without any file part gets the same warning as a part with an empty file name, which
    // is the last case above.
    const auto res = post_multipart(app, "/admin/logo", {{"action", "upload"}}, {});
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"warning", "Geen bestand geselecteerd."}}));
}

TEST_F(ConfigPages, LogoAddressTextAndRemoval) {
    struct Case {
        const char* name;
        Form form;
        const char* key;
        std::string stored;
        web::Flash flash;
    };
    const std::string text40(40, 'x');
    // The order matters, because the cases share one database. The refusals of 41 characters and
    // of the zero byte expect the forty x's that the case before them stored. The tags in the club
    // text are stored as typed, since escaping is left to the pages. In the zero byte case the s
    // suffix is needed again, or only the letter a would be sent.
    const Case cases[] = {
        {"address trimmed", {{"action", "url"}, {"logo_url", "  https://example.com/a.png \t"}}, "navbar_logo_url",
         "https://example.com/a.png", {"success", "✅ Logo URL opgeslagen."}},
        {"empty address: no logo", {{"action", "url"}, {"logo_url", " "}}, "navbar_logo_url", "", {"success", "✅ Logo URL opgeslagen."}},
        {"text trimmed", {{"action", "text"}, {"logo_text", " Club <b>&</b> "}}, "navbar_logo_text", "Club <b>&</b>",
         {"success", "✅ Tekst opgeslagen."}},
        {"forty characters", {{"action", "text"}, {"logo_text", text40}}, "navbar_logo_text", text40, {"success", "✅ Tekst opgeslagen."}},
        {"forty-one refused", {{"action", "text"}, {"logo_text", text40 + "é"}}, "navbar_logo_text", text40,
         {"warning", "Tekst max. 40 tekens."}},
        {"NUL refused", {{"action", "text"}, {"logo_text", "a\0b"s}}, "navbar_logo_text", text40,
         {"warning", "Het formulier bevat ongeldige tekens."}},
        {"clear", {{"action", "clear"}}, "navbar_logo_url", "", {"success", "Logo verwijderd."}},
    };
    for (const auto& c : cases) {
        const auto res = app.post("/admin/logo", c.form);
        EXPECT_EQ(App::header(res, "Location"), "/admin/logo") << c.name;
        EXPECT_EQ(flashes(), std::vector<web::Flash>{c.flash}) << c.name;
        EXPECT_EQ(setting(c.key), c.stored) << c.name;
        app.get("/admin/logo");
    }
}

// A logo stored before such addresses were refused (by an older version or straight into the
// database) is not put on any page.
TEST_F(ConfigPages, AStoredLogoAddressOfThePoolItselfIsShownNowhere) {
    // The last row is the control: it proves that these three pages do show a stored logo, so the
    // two false rows cannot pass merely because a page has no logo at all.
    for (const auto& [stored, shown] : std::vector<std::pair<std::string, bool>>{
             {"/admin/deelnemer/9/verwijder", false},
             {"http://localhost:5000/admin/deelnemer/9/verwijder", false},
             {"https://example.com/logo.png", true}}) {
        // Storing the value directly goes round the form, whose own check would refuse the first
        // two addresses.
        storage::save_setting_val("navbar_logo_url", stored);
        for (const char* path : {"/", "/reglement", "/admin/uitnodiging"})
            EXPECT_EQ(contains(app.get(path).body, stored), shown) << path << " " << stored;
    }
}

// A logo set to /admin/deelnemer/9/verwijder once made the administrator opening / delete
// participant 9: every visitor's browser fetches the logo with its own cookies.
TEST_F(ConfigPages, ALogoAddressIsAPictureOrAnAddressElsewhereNeverOneOfThePoolItself) {
    app.config().deployment.site_address = [] { return std::string("http://192.168.1.20:5000/"); };
    storage::save_setting_val("site_url", "https://kopbalpot.example.org");
    // The browser's Host is the machine's own name (another would be refused before the check).
    const std::string host = kp::testing::machine_host_name();
    std::string host_in_capitals = host;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (char& ch : host_in_capitals) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The request is built by hand because the check compares the logo's host with the Host
    // header, which has to be set here. The form is filled in directly, so no body is parsed.
    const auto post_url = [&](const std::string& url) {
        web::Request req;
        req.method = "POST";
        req.path = "/admin/logo";
        req.remote_addr = "127.0.0.1";
        req.headers.emplace_back("Host", host + ":5000");
        req.form = {{"action", "url"}, {"logo_url", url}};
        return app.run(req);
    };
    const web::Flash refused{"warning", "Ongeldig logo-adres: gebruik het adres van een afbeelding op een andere site, beginnend "
                                        "met https:// of http://, of upload het logo. Een adres van deze pool zelf kan niet."};
    struct Case {
        const char* name;
        std::string url;
        bool stored;
    };
    const Case cases[] = {
        {"a picture elsewhere", "https://example.com/logo.png", true},
        {"with port and query", "http://cdn.example.org:8080/a/b.svg?v=1", true},
        {"another machine of the network", "http://192.168.1.30/logo.png", true},
        {"a PNG as data", "data:image/png;base64,iVBORw0KGgo=", true},
        // An SVG as an <img> runs no script and loads nothing; a data: address opens as no page.
        {"an SVG as data", "data:image/svg+xml;base64,PHN2Zy8+", true},
        {"a WebP as data", "data:image/webp;base64,UklGRg==", true},
        {"a path of the pool", "/admin/deelnemer/9/verwijder", false},
        {"a relative path", "admin/deelnemer/9/verwijder", false},
        {"without scheme", "//" + host + "/admin/deelnemer/9/verwijder", false},
        {"the host the browser uses", "http://" + host + "/admin/deelnemer/9/verwijder", false},
        {"that host in capitals with a final dot", "HTTPS://" + host_in_capitals + ".:443/admin", false},
        {"the network address", "http://192.168.1.20:5000/admin/deelnemer/9/verwijder", false},
        {"the site address of the mails", "https://kopbalpot.example.org/admin", false},
        {"localhost", "http://localhost:5000/admin", false},
        {"a name under localhost", "http://pool.localhost/admin", false},
        {"loopback", "http://127.0.0.2/admin", false},
        {"any address", "http://0.0.0.0:5000/admin", false},
        {"loopback as one number", "http://2130706433/admin", false},
        {"loopback in hex", "http://0x7f.1/admin", false},
        {"loopback shortened", "http://127.1/admin", false},
        {"IPv6 loopback", "http://[::1]:5000/admin", false},
        {"a user name before the host", "http://example.com@" + host + "/admin", false},
        {"a backslash", "http://" + host + "\\@example.com/admin", false},
        {"an escape in the host", "http://pool.exa%6Dple.nl/admin", false},
        {"a tab in the host", "http://pool.exa\tmple.nl/admin", false},
        {"full-width letters", "http://ｐｏｏｌ.example.nl/admin", false},
        {"script", "javascript:alert(1)", false},
        {"a page as data", "data:text/html;base64,PHNjcmlwdD4=", false},
        {"a picture not in base64", "data:image/png,abc", false},
        {"broken base64", "data:image/png;base64,iVBOR w0K", false},
    };
    for (const auto& c : cases) {
        // The old address is put back before each case, so that a refused address must leave
        // exactly this value behind.
        storage::save_setting_val("navbar_logo_url", "https://example.com/oud.png");
        post_url(c.url);
        const web::Flash expected = c.stored ? web::Flash{"success", "✅ Logo URL opgeslagen."} : refused;
        EXPECT_EQ(flashes(), std::vector<web::Flash>{expected}) << c.name;
        EXPECT_EQ(setting("navbar_logo_url"), c.stored ? c.url : "https://example.com/oud.png") << c.name;
        app.get("/admin/logo");
    }
}

TEST_F(ConfigPages, UploadedLogoShowsAsUploadedAndSendingThatWordBackKeepsIt) {
    post_multipart(app, "/admin/logo", {{"action", "upload"}}, {{"logo_file", {"logo.png", PNG}}});
    app.post("/admin/logo", {{"action", "text"}, {"logo_text", "Club <b>"}});
    const std::string url = setting("navbar_logo_url");
    // This page view also uses up the messages of the upload and of the text, which is why the
    // check after the next post finds only one.
    const std::string page = app.get("/admin/logo").body;
    // The raw string needs the delimiter x because its text contains a closing bracket followed by
    // a quote, which would end a plain raw string too early.
    EXPECT_TRUE(contains(page, R"x(name="logo_url" value="(geüpload)")x"));
    EXPECT_TRUE(contains(page, "Club &lt;b&gt;"));
    EXPECT_FALSE(contains(page, "Club <b>"));
    EXPECT_TRUE(contains(page, "🗑 Logo verwijderen"));
    EXPECT_TRUE(contains(page, R"(<img class="kp-logo" src=")" + url + "\""));  // the navigation bar

    // The page shows a word in place of the long data address, so an administrator who saves the
    // form unchanged sends that word back. It must neither be stored as an address nor be refused
    // as a bad one.
    app.post("/admin/logo", {{"action", "url"}, {"logo_url", "(geüpload)"}});
    EXPECT_EQ(setting("navbar_logo_url"), url);
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"info", "Het geüploade logo blijft staan."}}));

    app.post("/admin/logo", {{"action", "clear"}});
    const std::string cleared = app.get("/admin/logo").body;
    // Removing the logo leaves the text alone, and the text takes its place, still escaped.
    EXPECT_TRUE(contains(cleared, "Geen logo — tekst: <b>Club &lt;b&gt;</b>"));
    EXPECT_FALSE(contains(cleared, "🗑 Logo verwijderen"));
}

TEST_F(ConfigPages, PrizePageShowsPotAmountsAndPayments) {
    const std::string empty = app.get("/admin/prijzen").body;
    EXPECT_TRUE(contains(empty, "Geen deelnemers"));
    EXPECT_TRUE(contains(empty, "Nog geen uitslagen"));
    // Numbering from 10 gives every name two digits, so no name is the beginning of another and
    // sorting by text equals sorting by number.
    for (int i = 0; i < 12; ++i) add_participant("Deelnemer " + std::to_string(i + 10), "d" + std::to_string(i) + "@example.nl");
    const long long waiting = add_participant("Wacht", "wacht@example.nl", false);
    const long long nasty = add_participant("Anna <i>", "anna@example.nl");
    // Two approved participants have paid. The deletion that follows takes away an unpaid one, so
    // 13 approved become 12, of which 10 are unpaid. The one still waiting for approval counts
    // nowhere.
    kp::testing::exec("UPDATE participants SET paid = 1 WHERE email IN ('d0@example.nl', 'anna@example.nl')");
    kp::testing::exec("DELETE FROM participants WHERE email = 'd11@example.nl'");  // 12 approved again

    const std::string page = app.get("/admin/prijzen").body;
    // The pot is 12 x 10 = 120 euros. The default shares of 45, 25, 15, 10 and 5 percent give 54,
    // 30, 18, 12 and 6, which add up to 120 again.
    for (const char* shown : {"data-amount=\"pct_1e\">€54<", "data-amount=\"pct_2e\">€30<", "data-amount=\"pct_3e\">€18<",
                              "data-amount=\"pct_schutter\">€12<", "data-amount=\"pct_troost\">€6<",
                              "data-total=\"pct\">100%<", "data-total=\"amount\">€120<", "table-success",
                              "data-pot=\"approved\">12<", "data-pot=\"paid\">2<", "data-pot=\"unpaid\">10<",
                              "12 × €10 = <b>€120</b>", "Anna &lt;i&gt;"})
        EXPECT_TRUE(contains(page, shown)) << shown;
    EXPECT_FALSE(contains(page, "Percentages tellen niet op"));
    EXPECT_FALSE(contains(page, "Wacht<"));
    EXPECT_FALSE(contains(page, "/admin/deelnemer/" + std::to_string(waiting) + "/"));
    // The button of someone who has paid does the reverse: it posts a 0 and is labelled as unpaid.
    EXPECT_TRUE(contains(page, "action=\"/admin/deelnemer/" + std::to_string(nasty) +
                                   "/betaling/0\" class=\"d-inline\"><button class=\"btn btn-sm btn-outline-secondary\" type=\"submit\">Onbetaald"));
    // Sorted by name: "Anna" before "Deelnemer 10".
    EXPECT_LT(page.find("Anna &lt;i&gt;"), page.find("Deelnemer 10"));

    // All fields are sent, because a missing one would be stored as 0. The shares add up to 45 +
    // 25 + 10 + 5 + 5 = 90, and the page warns about that sum but the form still stores it.
    app.post("/admin/prijzen", {{"inleg", "10"}, {"pct_1e", "45"}, {"pct_2e", "25"}, {"pct_3e", "10"}, {"pct_schutter", "5"}, {"pct_troost", "5"}});
    const std::string ninety = app.get("/admin/prijzen").body;
    EXPECT_TRUE(contains(ninety, "data-total=\"pct\">90%<"));
    EXPECT_TRUE(contains(ninety, "table-warning"));
    EXPECT_TRUE(contains(ninety, "⚠ Percentages tellen niet op tot 100%"));
}

TEST_F(ConfigPages, PrizeFieldsThatAreNoWholeNumberFromZeroAreSkippedTheRestIsStored) {
    // Only two of the six values are usable: " 30 ", once trimmed, and 0, which is a valid share.
    // The twenty nines do not fit in 64 bits and are skipped like the text, the fraction and the
    // negative number. The message still reports success.
    const auto res = app.post("/admin/prijzen", {{"inleg", "-5"}, {"pct_1e", "veel"}, {"pct_2e", " 30 "}, {"pct_3e", "2.5"},
                                                 {"pct_schutter", "99999999999999999999"}, {"pct_troost", "0"}});
    EXPECT_EQ(App::header(res, "Location"), "/admin/prijzen");
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", "Prijsverdeling opgeslagen."}}));
    EXPECT_EQ(setting("inleg"), "10");
    EXPECT_EQ(setting("pct_1e"), "45");
    EXPECT_EQ(setting("pct_2e"), "30");
    EXPECT_EQ(setting("pct_3e"), "15");
    EXPECT_EQ(setting("pct_schutter"), "10");
    EXPECT_EQ(setting("pct_troost"), "0");
    // A missing field counts as 0.
    app.post("/admin/prijzen", {{"inleg", "12"}});
    EXPECT_EQ(setting("inleg"), "12");
    // Missing and unreadable differ: the word sent above left this share at 45, while leaving the
    // field out sets it to 0.
    EXPECT_EQ(setting("pct_1e"), "0");
}

TEST_F(ConfigPages, PointsFormStoresWholeNumbersAndTheBonusSwitchAndShowsTheMaximum) {
    Form form;
    // Every number becomes its default plus one, so a field that was not stored shows up as a
    // value still at its default.
    for (const auto& [key, def] : storage::DEFAULT_PTS()) form.emplace(key, std::to_string(def + 1));
    // Form is a multimap, so emplace would add a second value beside the first one. The old entry
    // has to go before the switch is set to 1.
    form.erase("bonus_finalist_enabled");
    form.emplace("bonus_finalist_enabled", "1");
    app.post("/admin/punten", form);
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", "Puntenverdeling opgeslagen."}}));
    EXPECT_EQ(setting("exact_score"), "5");
    EXPECT_EQ(setting("final"), "56");
    EXPECT_EQ(setting("bonus_finalist_enabled"), "1");
    EXPECT_EQ(setting("bonus_finalist_pts"), "26");

    const std::string page = app.get("/admin/punten").body;
    // 72 x 5 + 12 x (6 + 5 + 4 + 3); 16 x 9 + 8 x 14 + 4 x 22 + 2 x 35 + 56; + 26.
    EXPECT_TRUE(contains(page, "data-max=\"group\">576 pts<"));
    EXPECT_TRUE(contains(page, "data-max=\"ko\">470 pts<"));
    EXPECT_TRUE(contains(page, "data-max=\"bonus\">+26 pts<"));
    EXPECT_TRUE(contains(page, "data-max=\"total\">1072 pts<"));
    EXPECT_TRUE(contains(page, "id=\"bonus_finalist_enabled\" name=\"bonus_finalist_enabled\" value=\"1\" checked"));
    EXPECT_TRUE(contains(page, "dan krijg je deze <b>26</b> bonuspunten."));

    // Without the switch the bonus is off whatever was stored; bad numbers keep their value.
    app.post("/admin/punten", {{"exact_score", "-1"}, {"r32", "acht"}, {"qf", "0"}});
    // The switch behaves like a checkbox, which a browser leaves out of the form when it is not
    // ticked, so a missing field means off.
    EXPECT_EQ(setting("bonus_finalist_enabled"), "0");
    EXPECT_EQ(setting("exact_score"), "5");
    EXPECT_EQ(setting("r32"), "9");
    EXPECT_EQ(setting("qf"), "0");
    const std::string off = app.get("/admin/punten").body;
    EXPECT_FALSE(contains(off, "data-max=\"bonus\""));
    // The 88 is 4 x 22 for the round now worth 0, and the 26 bonus points no longer count. The
    // other numbers were not in this post and still add up as before, so here a missing number
    // keeps its value, unlike on the prize form.
    EXPECT_TRUE(contains(off, "data-max=\"total\">958 pts<"));  // 576 + 470 - 88
}

TEST_F(ConfigPages, PortIsCheckedThenWrittenToPortCfgForTheNextStart) {
    const auto cfg = db.dir().path() / "port.cfg";
    struct Case {
        const char* name;
        Form form;
        web::Flash flash;
    };
    // There are two kinds of refusal: text that is no whole number, and a number just outside the
    // allowed range of 1024 to 65535.
    const Case refused[] = {
        {"letters", {{"poort", "acht"}}, {"danger", "Ongeldig poortnummer."}},
        {"empty", {{"poort", ""}}, {"danger", "Ongeldig poortnummer."}},
        {"fraction", {{"poort", "8080.5"}}, {"danger", "Ongeldig poortnummer."}},
        {"one below", {{"poort", "1023"}}, {"warning", "Poort moet tussen 1024 en 65535 liggen."}},
        {"one above", {{"poort", "65536"}}, {"warning", "Poort moet tussen 1024 en 65535 liggen."}},
    };
    // A refusal answers with the page itself and not with a redirect, so the message is looked for
    // in the body and not in the session.
    for (const auto& c : refused) {
        const auto res = app.post("/admin/poort", c.form);
        EXPECT_EQ(res.status, 200) << c.name;  // the page again, in the same answer
        EXPECT_TRUE(contains(res.body, c.flash.message)) << c.name;
        EXPECT_TRUE(contains(res.body, "alert-" + c.flash.category)) << c.name;
        EXPECT_EQ(setting("app_port"), "<none>") << c.name;
        EXPECT_FALSE(std::filesystem::exists(cfg)) << c.name;
    }
    EXPECT_TRUE(contains(app.get("/admin/poort").body, "name=\"poort\" value=\"5000\""));

    // A form without the field gives 5000, even though 8080 was stored just before, whereas a
    // field that is present but empty was refused above. The last row is the highest port allowed.
    for (const auto& [field, port] : std::vector<std::pair<Form, std::string>>{{{{"poort", " 8080 "}}, "8080"}, {{}, "5000"}, {{{"poort", "65535"}}, "65535"}}) {
        const auto res = app.post("/admin/poort", field);
        EXPECT_EQ(App::header(res, "Location"), "/admin");
        EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", "✅ Poort gewijzigd naar " + port + ". Herstart de app om dit actief te maken."}}));
        EXPECT_EQ(setting("app_port"), port);
        std::error_code error;
        // A file that cannot be read becomes an empty string here. That never equals the expected
        // text, which ends in a line break, so a failed read fails the test.
        EXPECT_EQ(files::read(cfg.string(), error).value_or(""), port + "\n");
        app.get("/admin");
    }
    const std::string page = app.get("/admin/poort").body;
    EXPECT_TRUE(contains(page, "name=\"poort\" value=\"65535\""));
    EXPECT_TRUE(contains(page, "vanaf de volgende start"));
    EXPECT_FALSE(contains(page, "automatisch herstart"));

    // A port.cfg that cannot be replaced: nothing is stored and no temporary file stays behind.
    std::filesystem::remove(cfg);
    // A directory of that name cannot be replaced by a file, whatever rights the user running the
    // test has. A read-only file would not stop an administrator account.
    std::filesystem::create_directory(cfg);
    const auto res = app.post("/admin/poort", {{"poort", "8081"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(contains(res.body, "Poort niet opgeslagen"));
    // The setting still holds the last port that was also written to the file, so a failed write
    // does not leave the two disagreeing.
    EXPECT_EQ(setting("app_port"), "65535");
    size_t entries = 0;
    // The final dot in the prefix leaves out the directory port.cfg itself and counts only names
    // that continue after it. Each comparison adds 0 or 1.
    for (const auto& e : std::filesystem::directory_iterator(db.dir().path())) entries += e.path().filename().string().starts_with("port.cfg.");
    EXPECT_EQ(entries, 0u);
}

TEST_F(ConfigPages, PasswordChangeChecksInOrderAndEndsEveryOtherAdministratorSession) {
    struct Case {
        const char* name;
        std::string current, fresh, repeated;
        web::Flash flash;
    };
    // The second case breaks three rules at once, so its message shows which check comes first. "
    // abc  " is seven characters long but only three once trimmed. The literal with \xFF is split
    // in two because the digits after it would otherwise be read as part of the same escape.
    const Case refused[] = {
        {"wrong current", "fout", "nieuw123", "nieuw123", {"danger", "Huidig wachtwoord onjuist."}},
        {"wrong current comes first", "fout", "kort", "anders", {"danger", "Huidig wachtwoord onjuist."}},
        {"five characters", "admin-start", "vijf5", "vijf5", {"warning", "Nieuw wachtwoord moet minimaal 6 tekens zijn."}},
        {"blanks do not count", "admin-start", "  abc  ", "  abc  ", {"warning", "Nieuw wachtwoord moet minimaal 6 tekens zijn."}},
        {"longer than sign-in takes", "admin-start", std::string(257, 'a'), std::string(257, 'a'), {"warning", "Nieuw wachtwoord max. 256 tekens."}},
        {"differ", "admin-start", "nieuw123", "nieuw124", {"warning", "Wachtwoorden komen niet overeen."}},
        {"invalid UTF-8", "admin-start", "nieuw\xFF" "123", "nieuw\xFF" "123", {"warning", "Het formulier bevat ongeldige tekens."}},
    };
    for (const auto& c : refused) {
        const auto res = app.post("/admin/wachtwoord", {{"huidig", c.current}, {"nieuw", c.fresh}, {"nieuw2", c.repeated}});
        EXPECT_EQ(res.status, 200) << c.name;
        EXPECT_TRUE(contains(res.body, c.flash.message)) << c.name;
        EXPECT_TRUE(contains(res.body, "alert-" + c.flash.category)) << c.name;
        // As long as no hash is stored, the starting password is the one that counts, so each case
        // can go on using admin-start.
        EXPECT_EQ(setting("admin_password_hash"), "<none>") << c.name;
    }

    App other;
    other.sign_in_admin();
    // This session must work before the change, or the redirect to the sign-in page below would
    // prove nothing.
    ASSERT_EQ(other.get("/admin").status, 200);
    // The new password has blanks around it and the repeated one has none. They still match
    // because both are trimmed before they are compared, and the hash is made from the trimmed
    // text.
    const auto res = app.post("/admin/wachtwoord", {{"huidig", "admin-start"}, {"nieuw", "  nieuw123 "}, {"nieuw2", "nieuw123"}});
    EXPECT_EQ(App::header(res, "Location"), "/admin");
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", "✅ Admin wachtwoord gewijzigd."}}));
    EXPECT_TRUE(password::verify("nieuw123", setting("admin_password_hash")));
    EXPECT_EQ(app.get("/admin").status, 200);                        // this session goes on
    EXPECT_EQ(App::header(other.get("/admin"), "Location"), "/admin/login");  // every other ends

    // A fresh session shows that signing in follows the change as well: the starting password no
    // longer works, and the new one does.
    App login;
    login.post("/admin/login", {{"pass", "admin-start"}});
    EXPECT_FALSE(login.session().admin);
    login.post("/admin/login", {{"pass", "nieuw123"}});
    EXPECT_TRUE(login.session().admin);
    // From now on the stored hash is the current password.
    const auto again = app.post("/admin/wachtwoord", {{"huidig", "admin-start"}, {"nieuw", "weer1234"}, {"nieuw2", "weer1234"}});
    EXPECT_TRUE(contains(again.body, "Huidig wachtwoord onjuist."));
}

}  // namespace
