// The desktop companions on Linux desktops: GTK 3 for the window, the Ayatana AppIndicator
// library for the tray icon. Both are opened at run time, so the server builds, links and starts
// on machines without them; the few functions used are declared here by hand for that reason.
#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "host/desktop.hpp"
#include "host/platform.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/paths.hpp"

namespace kp::host {

namespace {

using gboolean = int;
using gpointer = void*;
using GCallback = void (*)();
// Must match GLib's own layout, as GLib allocates it and the code here sees it only through a
// pointer. No field is read: callers test the pointer and hand it to g_error_free.
struct GError {
    uint32_t domain;
    int code;
    char* message;
};
// The leading fields of GdkEventButton, fixed by GTK 3's ABI: enough to tell the left button.
struct GdkEventButton {
    // Fields may not be dropped or reordered: the click callbacks read only `button`, and its
    // offset follows from everything before it.
    int type;
    void* window;
    int8_t send_event;
    uint32_t time;
    double x, y;
    double* axes;
    unsigned state;
    unsigned button;
};

// These values are compiled into GTK and passed as plain integers, so no compiler check catches
// one that differs from GTK's headers.
constexpr int GTK_WINDOW_TOPLEVEL = 0, GTK_WIN_POS_CENTER = 1;
constexpr int GTK_ORIENTATION_HORIZONTAL = 0, GTK_ORIENTATION_VERTICAL = 1;
constexpr int GTK_ALIGN_START = 1, GTK_ALIGN_CENTER = 3;
constexpr int PANGO_WRAP_WORD_CHAR = 2;
constexpr unsigned GTK_STYLE_PROVIDER_PRIORITY_APPLICATION = 600;
constexpr int GDK_COLORSPACE_RGB = 0;
constexpr int APP_INDICATOR_CATEGORY_APPLICATION_STATUS = 0;
constexpr int APP_INDICATOR_STATUS_PASSIVE = 0, APP_INDICATOR_STATUS_ACTIVE = 1;

// GTK 3 with GDK, GdkPixbuf, GObject and GLib, which it brings along.
struct Gtk {
    // Each field carries the exact name of a library symbol, because KP_BIND uses one name for
    // both. The signatures are written by hand: dlsym returns a bare address, so a wrong parameter
    // type shows up only when the call misbehaves.
    void (*gtk_disable_setlocale)();
    gboolean (*gtk_init_check)(int*, char***);
    void (*gtk_main)();
    void* (*gtk_window_new)(int);
    void (*gtk_window_set_title)(void*, const char*);
    void (*gtk_window_set_resizable)(void*, gboolean);
    void (*gtk_window_set_keep_above)(void*, gboolean);
    void (*gtk_window_set_position)(void*, int);
    void (*gtk_widget_set_size_request)(void*, int, int);
    void (*gtk_widget_set_name)(void*, const char*);
    void (*gtk_widget_set_halign)(void*, int);
    void (*gtk_widget_show_all)(void*);
    void (*gtk_widget_destroy)(void*);
    void* (*gtk_widget_get_window)(void*);
    void (*gtk_container_add)(void*, void*);
    void* (*gtk_box_new)(int, int);
    void (*gtk_box_pack_start)(void*, void*, gboolean, gboolean, unsigned);
    void* (*gtk_label_new)(const char*);
    void (*gtk_label_set_xalign)(void*, float);
    void (*gtk_label_set_width_chars)(void*, int);
    void (*gtk_label_set_max_width_chars)(void*, int);
    void (*gtk_label_set_line_wrap)(void*, gboolean);
    void (*gtk_label_set_line_wrap_mode)(void*, int);
    void* (*gtk_event_box_new)();
    void* (*gtk_button_new_with_label)(const char*);
    void* (*gtk_separator_new)(int);
    void* (*gtk_css_provider_new)();
    gboolean (*gtk_css_provider_load_from_data)(void*, const char*, long, GError**);
    void (*gtk_style_context_add_provider_for_screen)(void*, void*, unsigned);
    void* (*gtk_menu_new)();
    void* (*gtk_menu_item_new_with_label)(const char*);
    void* (*gtk_separator_menu_item_new)();
    void (*gtk_menu_shell_append)(void*, void*);
    gboolean (*gtk_show_uri_on_window)(void*, const char*, uint32_t, GError**);
    void* (*gdk_screen_get_default)();
    void* (*gdk_display_get_default)();
    void* (*gdk_cursor_new_from_name)(void*, const char*);
    void (*gdk_window_set_cursor)(void*, void*);
    void* (*gdk_pixbuf_new_from_file_at_size)(const char*, int, int, GError**);
    void* (*gdk_pixbuf_new)(int, gboolean, int, int, int);
    void (*gdk_pixbuf_fill)(void*, uint32_t);
    // Variadic: pairs of option name and value follow the error argument, ended by a null pointer.
    gboolean (*gdk_pixbuf_save)(void*, const char*, const char*, GError**, ...);
    // g_signal_connect is a macro in GLib's headers and no symbol to look up, so the function
    // beneath it is bound instead.
    unsigned long (*g_signal_connect_data)(void*, const char*, GCallback, gpointer, void*, int);
    void (*g_object_unref)(void*);
    unsigned (*g_idle_add)(gboolean (*)(gpointer), gpointer);
    void (*g_error_free)(GError*);
    void (*g_log_set_writer_func)(int (*)(int, const void*, size_t, gpointer), gpointer, void (*)(gpointer));
};

// Kept apart from Gtk so that a machine without the indicator library loses the tray icon but
// still gets the window.
struct Indicator {
    void* (*app_indicator_new_with_path)(const char*, const char*, int, const char*);
    void (*app_indicator_set_status)(void*, int);
    void (*app_indicator_set_menu)(void*, void*);
    void (*app_indicator_set_title)(void*, const char*);
    void (*app_indicator_set_secondary_activate_target)(void*, void*);
};

// F is deduced from the table's field, so the address is cast to that field's signature. False
// means the library has no such symbol, and the field is then null.
template <class F>
bool bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}
#define KP_BIND(library, table, name) bind(library, #name, (table).name)

// The library names can be pointed elsewhere only so that tests can play a machine without them.
void* open_library(const char* test_override, const char* name) {
    // A variable that is set but empty counts as unset.
    const char* chosen = std::getenv(test_override);
    // RTLD_NOW makes a library with unresolvable symbols fail here with a null handle instead of
    // at some later call. The handle is not closed, as the bound pointers stay valid only while
    // the library is mapped.
    return dlopen(chosen && *chosen ? chosen : name, RTLD_NOW | RTLD_LOCAL);
}

// All or nothing: the chain stops at the first missing symbol and leaves the later fields null, so
// the table may be used only after true. One handle is enough for the gdk_ and g_ names too,
// because dlsym also searches the libraries that GTK depends on.
bool load(Gtk& g) {
    void* l = open_library("KOPBALPOT_GTK_LIBRARY", "libgtk-3.so.0");
    return l && KP_BIND(l, g, gtk_disable_setlocale) && KP_BIND(l, g, gtk_init_check) && KP_BIND(l, g, gtk_main) &&
           KP_BIND(l, g, gtk_window_new) && KP_BIND(l, g, gtk_window_set_title) &&
           KP_BIND(l, g, gtk_window_set_resizable) && KP_BIND(l, g, gtk_window_set_keep_above) &&
           KP_BIND(l, g, gtk_window_set_position) && KP_BIND(l, g, gtk_widget_set_size_request) &&
           KP_BIND(l, g, gtk_widget_set_name) && KP_BIND(l, g, gtk_widget_set_halign) &&
           KP_BIND(l, g, gtk_widget_show_all) && KP_BIND(l, g, gtk_widget_destroy) &&
           KP_BIND(l, g, gtk_widget_get_window) && KP_BIND(l, g, gtk_container_add) && KP_BIND(l, g, gtk_box_new) &&
           KP_BIND(l, g, gtk_box_pack_start) && KP_BIND(l, g, gtk_label_new) && KP_BIND(l, g, gtk_label_set_xalign) &&
           KP_BIND(l, g, gtk_label_set_width_chars) && KP_BIND(l, g, gtk_label_set_max_width_chars) &&
           KP_BIND(l, g, gtk_label_set_line_wrap) && KP_BIND(l, g, gtk_label_set_line_wrap_mode) &&
           KP_BIND(l, g, gtk_event_box_new) && KP_BIND(l, g, gtk_button_new_with_label) &&
           KP_BIND(l, g, gtk_separator_new) && KP_BIND(l, g, gtk_css_provider_new) &&
           KP_BIND(l, g, gtk_css_provider_load_from_data) && KP_BIND(l, g, gtk_style_context_add_provider_for_screen) &&
           KP_BIND(l, g, gtk_menu_new) && KP_BIND(l, g, gtk_menu_item_new_with_label) &&
           KP_BIND(l, g, gtk_separator_menu_item_new) && KP_BIND(l, g, gtk_menu_shell_append) &&
           KP_BIND(l, g, gtk_show_uri_on_window) && KP_BIND(l, g, gdk_screen_get_default) &&
           KP_BIND(l, g, gdk_display_get_default) && KP_BIND(l, g, gdk_cursor_new_from_name) &&
           KP_BIND(l, g, gdk_window_set_cursor) && KP_BIND(l, g, gdk_pixbuf_new_from_file_at_size) &&
           KP_BIND(l, g, gdk_pixbuf_new) && KP_BIND(l, g, gdk_pixbuf_fill) && KP_BIND(l, g, gdk_pixbuf_save) &&
           KP_BIND(l, g, g_signal_connect_data) && KP_BIND(l, g, g_object_unref) && KP_BIND(l, g, g_idle_add) &&
           KP_BIND(l, g, g_error_free) && KP_BIND(l, g, g_log_set_writer_func);
}

// Same contract as for Gtk: after false the table is incomplete and must not be called.
bool load(Indicator& i) {
    void* l = open_library("KOPBALPOT_APPINDICATOR_LIBRARY", "libayatana-appindicator3.so.1");
    return l && KP_BIND(l, i, app_indicator_new_with_path) && KP_BIND(l, i, app_indicator_set_status) &&
           KP_BIND(l, i, app_indicator_set_menu) && KP_BIND(l, i, app_indicator_set_title) &&
           KP_BIND(l, i, app_indicator_set_secondary_activate_target);
}

// Segoe UI where it is installed, the desktop's sans serif elsewhere; sizes as on Windows.
constexpr const char* STYLE = R"css(
window { background-color: #ffffff; }
label, button { font-family: "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif; }
#kp-header { background-color: #1a5c2e; min-height: 54px; }
#kp-header label { color: #ffffff; font-size: 13pt; font-weight: bold; margin: 12px 14px; }
#kp-body { margin: 12px 18px 0 18px; }
#kp-name { color: #666666; font-size: 9pt; }
#kp-site, #kp-admin, #kp-password { font-size: 9pt; font-weight: bold; }
#kp-site, #kp-admin { color: #1a5c2e; }
#kp-password { color: #c0392b; }
#kp-rule { background-color: #e0e0e0; min-height: 1px; margin: 8px 18px; }
#kp-tips { background-color: #e8f5e9; margin: 0 18px 12px 18px; }
#kp-tips label { color: #444444; font-size: 8pt; margin: 4px 10px; }
#kp-tips label:first-child { margin-top: 8px; }
#kp-tips label:last-child { margin-bottom: 8px; }
#kp-bar { background-color: #f5f5f5; }
#kp-buttons { margin: 10px 0; }
#kp-buttons button { background-image: none; border: none; border-radius: 0; box-shadow: none; text-shadow: none;
                     color: #ffffff; font-size: 9pt; font-weight: bold; padding: 6px 14px; }
#kp-buttons button label { color: #ffffff; }
#kp-open-site { background-color: #1a5c2e; }
#kp-open-admin { background-color: #2c5f8a; }
#kp-close { background-color: #888888; }
#kp-buttons button:active { background-color: #2d8a4e; }
)css";

// Lives as long as the process: the toolkit's callbacks point at it.
struct Companion {
    Gtk gtk;
    Indicator indicator;
    // Not changed once the callbacks are connected; the waiting thread reads the port from it
    // while the toolkit's thread uses the rest.
    DesktopInfo info;
    // Null until the start-up window is built and again once it is destroyed.
    void* window = nullptr;
    // Stays null when the tray could not be set up; on_stop may use it because only the tray's own
    // menu leads there.
    void* tray = nullptr;
    // Shared by every clickable widget. If the cursor theme offers no such cursor it is null,
    // which GDK takes as the ordinary one.
    void* hand = nullptr;
};

// GTK fills the error only on failure, and whoever passed the pointer must free it. The null
// parent and the time 0 (GDK_CURRENT_TIME) let the menu items use this as well, where there may be
// no window.
void open_address(Companion& c, const std::string& address) {
    GError* error = nullptr;
    // A desktop without a browser leaves the click without effect, as a broken link would.
    if (!c.gtk.gtk_show_uri_on_window(nullptr, address.c_str(), 0, &error) && error) c.gtk.g_error_free(error);
}

// Erases the callback's type, so the compiler cannot check it: F must have the parameters GTK
// passes for this signal, with the user data last. That user data is the address of `c`, which
// therefore has to outlive the widget.
template <class F>
void connect(Companion& c, void* widget, const char* signal, F* callback) {
    c.gtk.g_signal_connect_data(widget, signal, reinterpret_cast<GCallback>(callback), &c, nullptr, 0);
}

// Ignores the widget, so it serves the button, the menu item and on_site_clicked, which passes
// null for it.
void on_open_site(void*, gpointer c) { open_address(*static_cast<Companion*>(c), static_cast<Companion*>(c)->info.site); }
void on_open_admin(void*, gpointer c) {
    open_address(*static_cast<Companion*>(c), static_cast<Companion*>(c)->info.admin);
}
// Button 1 is the left one. Returning 1 marks the event as handled for the other buttons too, so
// it goes no further up the widget tree.
gboolean on_site_clicked(void*, GdkEventButton* e, gpointer c) {
    if (e->button == 1) on_open_site(nullptr, c);
    return 1;
}
gboolean on_admin_clicked(void*, GdkEventButton* e, gpointer c) {
    if (e->button == 1) on_open_admin(nullptr, c);
    return 1;
}
// Closes the window only: the toolkit's loop runs on, so the tray icon and the server stay.
// Destroying the window also emits "destroy", whose handler clears the same pointer.
void on_close(void*, gpointer c) {
    auto& companion = *static_cast<Companion*>(c);
    companion.gtk.gtk_widget_destroy(companion.window);
    companion.window = nullptr;
}
// The icon is hidden before the stop is requested, while the toolkit can still pass the change on
// to the desktop.
void on_stop(void*, gpointer c) {
    auto& companion = *static_cast<Companion*>(c);
    companion.indicator.app_indicator_set_status(companion.tray, APP_INDICATOR_STATUS_PASSIVE);
    request_stop();
}
// The cursor belongs to the GDK window, which exists only once the widget is realised; a crossing
// event proves that it is. Returning 0 lets the event go on, so a button still keeps track of the
// pointer itself.
gboolean on_enter(void* widget, void*, gpointer c) {
    auto& companion = *static_cast<Companion*>(c);
    companion.gtk.gdk_window_set_cursor(companion.gtk.gtk_widget_get_window(widget), companion.hand);
    return 0;
}
// A null cursor makes the GDK window use its parent's again.
gboolean on_leave(void* widget, void*, gpointer c) {
    auto& companion = *static_cast<Companion*>(c);
    companion.gtk.gdk_window_set_cursor(companion.gtk.gtk_widget_get_window(widget), nullptr);
    return 0;
}

void with_hand_cursor(Companion& c, void* widget) {
    connect(c, widget, "enter-notify-event", on_enter);
    connect(c, widget, "leave-notify-event", on_leave);
}

// Alignment 0 puts the text at the left edge. The name is what the #kp- rules in STYLE select by;
// without one a label is styled only through its container.
void* label(Gtk& g, const std::string& text, const char* name = nullptr) {
    void* l = g.gtk_label_new(text.c_str());
    g.gtk_label_set_xalign(l, 0);
    if (name) g.gtk_widget_set_name(l, name);
    return l;
}

// One body row: a grey name 18 characters wide, then the value; `clicked` opens an address.
void add_row(Companion& c, void* body, const char* name, const std::string& value, const char* value_id,
             gboolean (*clicked)(void*, GdkEventButton*, gpointer)) {
    Gtk& g = c.gtk;
    void* row = g.gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    void* name_label = label(g, name, "kp-name");
    // The same width in every row lines the values up in a column; the longest name, "Admin
    // wachtwoord:", has 17 characters and fits.
    g.gtk_label_set_width_chars(name_label, 18);
    g.gtk_box_pack_start(row, name_label, 0, 0, 0);
    void* value_label = label(g, value, value_id);
    // An address has no spaces, so wrapping at words alone could not break it. The limit of 30
    // characters caps the width the label asks for; otherwise a long address would widen the
    // window instead of wrapping.
    g.gtk_label_set_line_wrap(value_label, 1);
    g.gtk_label_set_line_wrap_mode(value_label, PANGO_WRAP_WORD_CHAR);
    g.gtk_label_set_max_width_chars(value_label, 30);
    if (clicked) {
        // A GTK 3 label has no window of its own and gets no button or crossing events, so the
        // event box around it receives them.
        void* box = g.gtk_event_box_new();
        g.gtk_container_add(box, value_label);
        connect(c, box, "button-press-event", clicked);
        with_hand_cursor(c, box);
        // Expanding and filling stretches the box over the rest of the row, so a click to the
        // right of the text opens the address too.
        g.gtk_box_pack_start(row, box, 1, 1, 0);
    } else {
        g.gtk_box_pack_start(row, value_label, 1, 1, 0);
    }
    g.gtk_box_pack_start(body, row, 0, 0, 3);
}

// The id picks the button's colour in STYLE. The caller must pack the returned button into a
// container, which then takes ownership of it.
void* button(Companion& c, const char* text, const char* id, void (*clicked)(void*, gpointer)) {
    void* b = c.gtk.gtk_button_new_with_label(text);
    c.gtk.gtk_widget_set_name(b, id);
    connect(c, b, "clicked", clicked);
    with_hand_cursor(c, b);
    return b;
}

// Called on the toolkit's thread once the server accepts connections (or the wait gave up).
gboolean _show_startup_dialog(gpointer data) {
    auto& c = *static_cast<Companion*>(data);
    Gtk& g = c.gtk;
    c.window = g.gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g.gtk_window_set_title(c.window, "Kopbalpot");
    g.gtk_window_set_resizable(c.window, 0);
    g.gtk_window_set_keep_above(c.window, 1);
    // A minimum and not a fixed size: since the user cannot resize the window, it takes its size
    // from its content, so a long value that wraps over several lines can push it past 310 pixels.
    g.gtk_widget_set_size_request(c.window, 420, 310);
    g.gtk_window_set_position(c.window, GTK_WIN_POS_CENTER);
    // Closing from the title bar bypasses on_close, so the pointer is cleared here as well. The
    // plus turns the lambda into a function pointer, without which connect could not deduce F.
    connect(c, c.window, "destroy", +[](void*, gpointer data) { static_cast<Companion*>(data)->window = nullptr; });

    void* page = g.gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g.gtk_container_add(c.window, page);

    void* header = g.gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g.gtk_widget_set_name(header, "kp-header");
    g.gtk_box_pack_start(header, label(g, "⚽  Kopbalpot — Gestart!"), 0, 0, 0);
    g.gtk_box_pack_start(page, header, 0, 0, 0);

    void* body = g.gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g.gtk_widget_set_name(body, "kp-body");
    add_row(c, body, "Website:", c.info.site, "kp-site", on_site_clicked);
    add_row(c, body, "Admin:", c.info.admin, "kp-admin", on_admin_clicked);
    // No callback: the hint is plain text, without event box or hand cursor.
    add_row(c, body, "Admin wachtwoord:", c.info.password_hint, "kp-password", nullptr);
    g.gtk_box_pack_start(page, body, 0, 0, 0);

    void* rule = g.gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    g.gtk_widget_set_name(rule, "kp-rule");
    g.gtk_box_pack_start(page, rule, 0, 0, 0);

    void* tips = g.gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g.gtk_widget_set_name(tips, "kp-tips");
    g.gtk_box_pack_start(tips, label(g, "💡  Tray-icoon rechtsonder → rechtsklik → Stoppen"), 0, 0, 0);
    g.gtk_box_pack_start(tips, label(g, "💡  Klik op de URL's hierboven om ze te openen"), 0, 0, 0);
    g.gtk_box_pack_start(page, tips, 0, 0, 0);

    // The bar takes what height is left, so it sits at the bottom of the window.
    void* bar = g.gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g.gtk_widget_set_name(bar, "kp-bar");
    void* buttons = g.gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    g.gtk_widget_set_name(buttons, "kp-buttons");
    // Without this the row would fill the bar's width and the buttons would start at its left
    // edge.
    g.gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    g.gtk_box_pack_start(buttons, button(c, "🌐 Website openen", "kp-open-site", on_open_site), 0, 0, 0);
    g.gtk_box_pack_start(buttons, button(c, "⚙ Admin openen", "kp-open-admin", on_open_admin), 0, 0, 0);
    g.gtk_box_pack_start(buttons, button(c, "✕ Sluiten", "kp-close", on_close), 0, 0, 0);
    void* spacer = g.gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The page's only expanding child, so it absorbs the spare height and pushes the bar down. It
    // has to be packed before the bar, as the box stacks its children in packing order.
    g.gtk_box_pack_start(page, spacer, 1, 1, 0);
    g.gtk_box_pack_start(bar, buttons, 0, 0, 0);
    g.gtk_box_pack_start(page, bar, 0, 0, 0);

    // GTK 3 widgets start hidden; showing the whole tree at the end makes the window appear
    // complete.
    g.gtk_widget_show_all(c.window);
    return 0;  // once
}

// The tray image at 64 × 64: the icon file scaled, or a dark green square without one. Written
// as a PNG because the indicator takes icons by name from a folder.
bool write_tray_image(Gtk& g, const DesktopInfo& info, const std::string& png) {
    GError* error = nullptr;
    // Scaling keeps the proportions: a picture of 128 × 64 comes out as 64 × 32.
    void* image = g.gdk_pixbuf_new_from_file_at_size(info.icon_file.c_str(), 64, 64, &error);
    // The pointer must be null again before the save below: GLib expects an empty error to write
    // into, and the old one would otherwise be freed twice.
    if (error) g.g_error_free(error), error = nullptr;
    if (!image) {
        image = g.gdk_pixbuf_new(GDK_COLORSPACE_RGB, 0, 8, 64, 64);
        if (!image) return false;
        // The colour is packed as RGBA: red 0x1e, green 0x64, blue 0x32. The last byte is alpha,
        // which has no effect here as the image is made without an alpha channel.
        g.gdk_pixbuf_fill(image, 0x1e6432ff);
    }
    // The last null ends the list of save options; without it the function would read on past its
    // arguments.
    const bool saved = g.gdk_pixbuf_save(image, png.c_str(), "png", &error, nullptr);
    if (error) g.g_error_free(error);
    g.g_object_unref(image);
    return saved;
}

// Runs on the toolkit's thread before its loop starts. Each early return leaves the server without
// a tray icon, but the start-up window still comes. The image must be on disk before the indicator
// is created, since that gets only a name and a folder.
void _start_tray(Companion& c) {
    Gtk& g = c.gtk;
    create_private_directory(c.info.work_dir);
    const std::string png = (std::filesystem::path(c.info.work_dir) / "kopbalpot-tray.png").string();
    if (!write_tray_image(g, c.info, png)) return;
    // The icon name is the file name above without ".png"; the two must change together, or the
    // indicator finds no image.
    c.tray = c.indicator.app_indicator_new_with_path("Kopbalpot", "kopbalpot-tray",
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                     c.info.work_dir.c_str());
    if (!c.tray) return;
    // For port 5000 the title reads "Kopbalpot  •  :5000".
    c.indicator.app_indicator_set_title(c.tray, ("Kopbalpot  •  :" + std::to_string(c.info.port)).c_str());
    void* menu = g.gtk_menu_new();
    void* open_site = g.gtk_menu_item_new_with_label("Kopbalpot openen");
    connect(c, open_site, "activate", on_open_site);
    void* open_admin = g.gtk_menu_item_new_with_label("Admin openen");
    connect(c, open_admin, "activate", on_open_admin);
    void* stop = g.gtk_menu_item_new_with_label("Stoppen");
    connect(c, stop, "activate", on_stop);
    g.gtk_menu_shell_append(menu, open_site);
    g.gtk_menu_shell_append(menu, open_admin);
    g.gtk_menu_shell_append(menu, g.gtk_separator_menu_item_new());
    g.gtk_menu_shell_append(menu, stop);
    // Menu items start hidden as well, so without this the menu would open empty.
    g.gtk_widget_show_all(menu);
    c.indicator.app_indicator_set_menu(c.tray, menu);
    // The indicator's own click always shows the menu; the other click opens the site.
    c.indicator.app_indicator_set_secondary_activate_target(c.tray, open_site);
    // A new indicator is passive, that is, hidden. Activating it last shows the icon only when
    // title and menu are in place.
    c.indicator.app_indicator_set_status(c.tray, APP_INDICATOR_STATUS_ACTIVE);
}

// One attempt to reach the server, given up after 0.25 s.
bool server_accepts(int port) {
    // Non-blocking, so that connect returns at once and poll below can set the time limit;
    // close-on-exec keeps the socket out of programs the process starts.
    const files::Descriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The three-argument call means the system's connect, although this namespace has a template
    // of that name: the sockaddr argument brings the global namespace into the lookup.
    bool ok = connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd.get(), POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        // The socket becomes ready when the attempt ends, whether it succeeded or was refused, so
        // SO_ERROR has to tell the two apart. A timeout makes poll return 0, which counts as not
        // accepting.
        ok = poll(&p, 1, 250) == 1 && getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    return ok;
}

// Gives up after 40 attempts: about 10 s when each is refused at once (40 × 0.25 s pause), about
// 20 s when each also uses up its own 0.25 s. The caller is not told which way it ended, so the
// window appears in either case.
void wait_for_server(int port) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (server_accepts(port)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Spares a machine without a desktop the loading of GTK. X11 or Wayland will do, and an empty
// variable counts as none.
bool display_present() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// Makes the calling thread the toolkit's thread: initialisation, tray, window and callbacks all
// run on it. Until the release below, each early return frees the companion again; after it the
// object is left alive on purpose.
void run_companions(DesktopInfo info) {
    if (!display_present()) return;
    auto companion = std::make_unique<Companion>();
    companion->info = std::move(info);
    Gtk& g = companion->gtk;
    if (!load(g)) return;
    // The companions are optional: a desktop without a session bus or a tray must not fill the
    // server's console with the toolkit's warnings.
    g.g_log_set_writer_func(+[](int, const void*, size_t, gpointer) { return 1; }, nullptr, nullptr);
    // The toolkit must not switch the process to the desktop's locale: the request threads
    // format and parse numbers and would get a decimal comma.
    g.gtk_disable_setlocale();
    // Unlike gtk_init, this returns false when the display cannot be opened instead of ending the
    // process. The locale call above works only if it comes before this one.
    if (!g.gtk_init_check(nullptr, nullptr)) return;
    // From here on the toolkit's callbacks point at it, for the rest of the process.
    Companion* c = companion.release();
    void* css = g.gtk_css_provider_new();
    g.gtk_css_provider_load_from_data(css, STYLE, -1, nullptr);
    // Application priority outranks the desktop theme, so the colours in STYLE win over the
    // theme's own.
    g.gtk_style_context_add_provider_for_screen(g.gdk_screen_get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    c->hand = g.gdk_cursor_new_from_name(g.gdk_display_get_default(), "pointer");
    if (load(c->indicator)) _start_tray(*c);
    // The wait runs beside the toolkit's loop, so the tray answers meanwhile; the window comes
    // on the toolkit's thread when the wait is over.
    std::thread([c] {
        wait_for_server(c->info.port);
        // GTK may be used only from its own thread, while g_idle_add may be called from any. If
        // the server answers before the loop below has started, the callback stays queued until it
        // does.
        c->gtk.g_idle_add(_show_startup_dialog, c);
    }).detach();
    // Blocks this thread. Nothing here quits the loop, not even closing the window, so the tray
    // menu keeps working.
    g.gtk_main();
}

}  // namespace

// The description is moved into the thread, so nothing refers to the caller's data after the
// return. The thread is detached and not joined; it ends with the process.
void start_desktop(DesktopInfo info) {
    std::thread([info = std::move(info)]() mutable {
        try {
            run_companions(std::move(info));
        } catch (const std::exception& e) {
            // An exception that left the thread would terminate the whole process, so it is logged
            // here and the server goes on.
            log::error("desktop", e.what());
        }
    }).detach();
}

}  // namespace kp::host
#endif
