// The desktop companions on Windows, in plain Win32: a start-up window painted by hand with
// three owner-drawn buttons, and a notification-area icon with its menu. Each has a thread and
// a message loop of its own, so a stuck browser start in one never freezes the other.
#ifdef _WIN32
#include "host/desktop.hpp"
#include "host/platform.hpp"
#include "util/log.hpp"

// The wide names of the system's resources (IDC_HAND), as everything here is UTF-16.
#ifndef UNICODE
#define UNICODE
#endif
// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kp::host {

namespace {

constexpr COLORREF hex(uint32_t rgb) { return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

constexpr COLORREF WHITE = hex(0xffffff), DARK_GREEN = hex(0x1a5c2e), LABEL_GREY = hex(0x666666),
                   PASSWORD_RED = hex(0xc0392b), RULE_GREY = hex(0xe0e0e0), TIPS_GREEN = hex(0xe8f5e9),
                   TIPS_TEXT = hex(0x444444), BAR_GREY = hex(0xf5f5f5), PRESSED_GREEN = hex(0x2d8a4e);

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

void open_address(const std::wstring& address) {
    // A machine without a browser leaves the click without effect, as a broken link would.
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ShellExecute may hand the address to shell extensions, which want a single-threaded apartment.
struct Apartment {
    const bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    ~Apartment() {
        if (ok) CoUninitialize();
    }
};

// Functions of newer Windows versions, looked up so that the program still starts on older ones.
template <class F>
F user32_function(const char* name) {
    const FARPROC f = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    return reinterpret_cast<F>(reinterpret_cast<void*>(f));
}

// Per-monitor awareness (Windows 10 and later) draws the window sharp at every scaling; without
// it Windows enlarges a 96 dpi picture. Set per thread, so the server's own threads are untouched.
void become_dpi_aware() {
    using Set = HANDLE(WINAPI*)(HANDLE);
    const HANDLE PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(intptr_t(-4));
    if (const auto set = user32_function<Set>("SetThreadDpiAwarenessContext")) set(PER_MONITOR_AWARE_V2);
}

int dpi_of(HWND window) {
    using Get = UINT(WINAPI*)(HWND);
    if (const auto get = user32_function<Get>("GetDpiForWindow"))
        if (const UINT dpi = get(window)) return int(dpi);
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

void adjust_for_frame(RECT& r, DWORD style, DWORD ex_style, int dpi) {
    using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    if (const auto adjust = user32_function<Adjust>("AdjustWindowRectExForDpi")) {
        adjust(&r, style, FALSE, ex_style, UINT(dpi));
        return;
    }
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
}

// ---- Waiting for the server ------------------------------------------------------------------

// One attempt to reach the server, given up after 0.25 s.
bool server_accepts(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
        // A refused connection is reported in the exception set, an accepted one as writable.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit{0, 250'000};
        ok = select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
    }
    closesocket(s);
    return ok;
}

void wait_for_server(int port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (server_accepts(port)) break;
        Sleep(250);
    }
    WSACleanup();
}

// ---- The start-up window ---------------------------------------------------------------------

enum ButtonId : int { OPEN_SITE_BUTTON = 101, OPEN_ADMIN_BUTTON, CLOSE_BUTTON };

struct ButtonLook {
    ButtonId id;
    const wchar_t* text;
    COLORREF colour;
};
constexpr std::array<ButtonLook, 3> BUTTONS{{
    {OPEN_SITE_BUTTON, L"\U0001F310 Website openen", hex(0x1a5c2e)},
    {OPEN_ADMIN_BUTTON, L"\u2699 Admin openen", hex(0x2c5f8a)},
    {CLOSE_BUTTON, L"\u2715 Sluiten", hex(0x888888)},
}};

constexpr std::wstring_view TITLE = L"\u26BD  Kopbalpot \u2014 Gestart!";
constexpr std::array<std::wstring_view, 2> TIPS{
    L"\U0001F4A1  Tray-icoon rechtsonder \u2192 rechtsklik \u2192 Stoppen",
    L"\U0001F4A1  Klik op de URL's hierboven om ze te openen",
};

struct Row {
    const wchar_t* name;
    std::wstring value;
    COLORREF colour;
    const std::wstring* opens;  // the address a click opens; none for the password hint
};

// Segoe UI at the given point size, at the window's dpi; the emoji come from Segoe UI Emoji by
// the system's font linking.
HFONT segoe_ui(int points, bool bold, int dpi) {
    LOGFONTW f{};
    f.lfHeight = -MulDiv(points, dpi, 72);
    f.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    f.lfCharSet = DEFAULT_CHARSET;
    f.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(f.lfFaceName, L"Segoe UI", LF_FACESIZE);
    return CreateFontIndirectW(&f);
}

struct Fonts {
    HFONT title = nullptr, name = nullptr, value = nullptr, tip = nullptr;

    Fonts() = default;
    explicit Fonts(int dpi)
        : title(segoe_ui(13, true, dpi)), name(segoe_ui(9, false, dpi)), value(segoe_ui(9, true, dpi)), tip(segoe_ui(8, false, dpi)) {}
    Fonts(Fonts&& o) noexcept { *this = std::move(o); }
    Fonts& operator=(Fonts&& o) noexcept {
        std::swap(title, o.title), std::swap(name, o.name), std::swap(value, o.value), std::swap(tip, o.tip);
        return *this;
    }
    ~Fonts() {
        for (HFONT f : {title, name, value, tip})
            if (f) DeleteObject(f);
    }
    bool complete() const { return title && name && value && tip; }
};

// Where everything lies, in client pixels at the window's dpi.
struct Layout {
    RECT header{}, title{};
    std::array<RECT, 3> names{}, values{};
    RECT rule{}, tips{};
    std::array<RECT, 2> tip_lines{};
    RECT bar{};
    std::array<RECT, 3> buttons{};
};

struct StartupWindow {
    DesktopInfo info;
    std::wstring site, admin;
    std::array<Row, 3> rows;
    HWND window = nullptr;
    std::array<HWND, 3> buttons{};
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    HICON big_icon = nullptr, small_icon = nullptr;
    int dpi = USER_DEFAULT_SCREEN_DPI;
    Fonts fonts;
    Layout layout;
    int pressed_link = -1;  // the row whose address the left button went down on

    explicit StartupWindow(DesktopInfo i)
        : info(std::move(i)),
          site(wide(info.site)),
          admin(wide(info.admin)),
          rows{{{L"Website:", site, DARK_GREEN, &site},
                {L"Admin:", admin, DARK_GREEN, &admin},
                {L"Admin wachtwoord:", wide(info.password_hint), PASSWORD_RED, nullptr}}} {}
    ~StartupWindow() {
        for (HICON i : {big_icon, small_icon})
            if (i) DestroyIcon(i);
    }
    int px(int n) const { return MulDiv(n, dpi, USER_DEFAULT_SCREEN_DPI); }
};

// The extent DrawText gives the text in `font` within `width`.
SIZE measure(HDC dc, HFONT font, std::wstring_view text, int width, UINT flags) {
    RECT r{0, 0, width, 0};
    const HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.data(), int(text.size()), &r, flags | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    return {r.right - r.left, r.bottom - r.top};
}

constexpr UINT WRAPPED = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL;
constexpr UINT ONE_LINE = DT_LEFT | DT_SINGLELINE;

Layout lay_out(const StartupWindow& w, HDC dc) {
    auto px = [&w](int n) { return w.px(n); };
    Layout l;
    const int width = px(420), height = px(310);
    l.header = {0, 0, width, px(54)};
    l.title = {px(14), px(12), width - px(14), px(54) - px(12)};

    // Rows: a name column 18 characters ('0') wide, the value beside it, wrapped when long.
    const int left = px(18), right = width - px(18);
    const int name_width = 18 * measure(dc, w.fonts.name, L"0", width, ONE_LINE).cx;
    int y = l.header.bottom + px(12);
    for (size_t i = 0; i < w.rows.size(); ++i) {
        y += px(3);
        const SIZE name = measure(dc, w.fonts.name, w.rows[i].name, name_width, ONE_LINE);
        const int value_left = left + name_width;
        const SIZE value = measure(dc, w.fonts.value, w.rows[i].value, right - value_left, WRAPPED);
        l.names[i] = {left, y, left + name_width, y + name.cy};
        l.values[i] = {value_left, y, value_left + value.cx, y + value.cy};
        y += std::max(name.cy, value.cy) + px(3);
    }

    y += px(8);
    l.rule = {left, y, right, y + px(1)};
    y = l.rule.bottom + px(8);

    l.tips = {left, y, right, 0};
    y += px(8);
    for (size_t i = 0; i < TIPS.size(); ++i) {
        const int line = measure(dc, w.fonts.tip, TIPS[i], width, ONE_LINE).cy;
        l.tip_lines[i] = {left + px(10), y, right - px(10), y + line};
        y += line + (i + 1 < TIPS.size() ? px(2) : 0);
    }
    l.tips.bottom = y + px(8);

    // The bar takes the bottom of the window, the buttons (of one font, so of one height) centred in it.
    std::array<SIZE, 3> sizes{};
    int total = px(6) * int(BUTTONS.size() - 1);
    for (size_t i = 0; i < BUTTONS.size(); ++i) {
        const SIZE text = measure(dc, w.fonts.value, BUTTONS[i].text, width, ONE_LINE);
        sizes[i] = {text.cx + 2 * px(14), text.cy + 2 * px(6)};
        total += sizes[i].cx;
    }
    l.bar = {0, height - (sizes[0].cy + 2 * px(10)), width, height};
    int x = (width - total) / 2;
    for (size_t i = 0; i < BUTTONS.size(); ++i) {
        l.buttons[i] = {x, l.bar.top + px(10), x + sizes[i].cx, l.bar.top + px(10) + sizes[i].cy};
        x += sizes[i].cx + px(6);
    }
    return l;
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    SetDCBrushColor(dc, colour);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void draw_text(HDC dc, HFONT font, COLORREF colour, std::wstring_view text, RECT r, UINT flags) {
    const HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.data(), int(text.size()), &r, flags | DT_NOPREFIX);
    SelectObject(dc, old);
}

void paint(const StartupWindow& w, HDC dc) {
    const Layout& l = w.layout;
    fill(dc, l.header, DARK_GREEN);
    draw_text(dc, w.fonts.title, WHITE, TITLE, l.title, ONE_LINE | DT_VCENTER);
    for (size_t i = 0; i < w.rows.size(); ++i) {
        draw_text(dc, w.fonts.name, LABEL_GREY, w.rows[i].name, l.names[i], ONE_LINE);
        draw_text(dc, w.fonts.value, w.rows[i].colour, w.rows[i].value, l.values[i], WRAPPED);
    }
    fill(dc, l.rule, RULE_GREY);
    fill(dc, l.tips, TIPS_GREEN);
    for (size_t i = 0; i < TIPS.size(); ++i) draw_text(dc, w.fonts.tip, TIPS_TEXT, TIPS[i], l.tip_lines[i], ONE_LINE);
    fill(dc, l.bar, BAR_GREY);
}

void draw_button(const StartupWindow& w, const DRAWITEMSTRUCT& item) {
    const auto look = std::find_if(BUTTONS.begin(), BUTTONS.end(), [&](const ButtonLook& b) { return int(item.CtlID) == b.id; });
    if (look == BUTTONS.end()) return;
    fill(item.hDC, item.rcItem, (item.itemState & ODS_SELECTED) ? PRESSED_GREEN : look->colour);
    draw_text(item.hDC, w.fonts.value, WHITE, look->text, item.rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -w.px(3), -w.px(3));
        DrawFocusRect(item.hDC, &focus);
    }
}

// The row whose value lies under the client point; -1 for none.
int value_at(const StartupWindow& w, POINT p) {
    for (size_t i = 0; i < w.rows.size(); ++i)
        if (PtInRect(&w.layout.values[i], p)) return int(i);
    return -1;
}

// Fonts, layout and buttons for the window's current dpi; the new outer size of the window.
// Fonts that cannot be made leave the last ones in use.
SIZE fit_to_dpi(StartupWindow& w) {
    w.dpi = dpi_of(w.window);
    if (Fonts fonts(w.dpi); fonts.complete()) w.fonts = std::move(fonts);
    const HDC dc = GetDC(w.window);
    w.layout = lay_out(w, dc);
    ReleaseDC(w.window, dc);
    for (size_t i = 0; i < w.buttons.size(); ++i) {
        const RECT& r = w.layout.buttons[i];
        SetWindowPos(w.buttons[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT outer{0, 0, w.px(420), w.px(310)};
    adjust_for_frame(outer, DWORD(GetWindowLongPtrW(w.window, GWL_STYLE)), DWORD(GetWindowLongPtrW(w.window, GWL_EXSTYLE)), w.dpi);
    InvalidateRect(w.window, nullptr, TRUE);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

LRESULT CALLBACK startup_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    auto* w = reinterpret_cast<StartupWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!w) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(window, &ps);
        paint(*w, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DRAWITEM:
        draw_button(*w, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case WM_SETCURSOR: {
        // Children pass the question up first, so the buttons get the hand here as well.
        if (LOWORD(lparam) != HTCLIENT) break;
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(window, &p);
        const HWND under = reinterpret_cast<HWND>(wparam);
        const bool over_button = std::find(w->buttons.begin(), w->buttons.end(), under) != w->buttons.end();
        if (over_button || (under == window && value_at(*w, p) >= 0)) {
            SetCursor(w->hand);
            return TRUE;
        }
        break;
    }
    case WM_LBUTTONDOWN:
        w->pressed_link = value_at(*w, POINT{short(LOWORD(lparam)), short(HIWORD(lparam))});
        return 0;
    case WM_LBUTTONUP: {
        const int row = value_at(*w, POINT{short(LOWORD(lparam)), short(HIWORD(lparam))});
        if (row >= 0 && row == w->pressed_link && w->rows[size_t(row)].opens) open_address(*w->rows[size_t(row)].opens);
        w->pressed_link = -1;
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wparam) != BN_CLICKED) break;
        switch (LOWORD(wparam)) {
        case OPEN_SITE_BUTTON: open_address(w->site); return 0;
        case OPEN_ADMIN_BUTTON: open_address(w->admin); return 0;
        case CLOSE_BUTTON:
        case IDCANCEL: DestroyWindow(window); return 0;  // Escape as well
        }
        break;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scaling: keep the place Windows suggests, at the new size.
        const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
        const SIZE size = fit_to_dpi(*w);
        SetWindowPos(window, nullptr, suggested.left, suggested.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The program's icon for the title bar and the taskbar, when the file is there.
HICON load_icon_file(const std::string& file, int size) {
    if (file.empty()) return nullptr;
    return static_cast<HICON>(LoadImageW(nullptr, wide(file).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

void _show_startup_dialog(DesktopInfo info) {
    become_dpi_aware();
    // The content is only worth showing once the addresses answer.
    wait_for_server(info.port);
    const Apartment apartment;
    auto w = std::make_unique<StartupWindow>(std::move(info));

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = startup_procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"KopbalpotStartup";
    if (!RegisterClassExW(&wc)) return;

    // Not resizable: no sizing border and no maximise box.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    w->window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Kopbalpot", style, 0, 0, 0, 0, nullptr, nullptr,
                                instance, w.get());
    if (!w->window) return;
    for (size_t i = 0; i < BUTTONS.size(); ++i) {
        w->buttons[i] = CreateWindowExW(0, L"BUTTON", BUTTONS[i].text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0,
                                        0, 0, w->window, reinterpret_cast<HMENU>(intptr_t(BUTTONS[i].id)), instance, nullptr);
        if (!w->buttons[i]) {
            DestroyWindow(w->window);
            return;
        }
    }
    w->big_icon = load_icon_file(w->info.icon_file, GetSystemMetrics(SM_CXICON));
    w->small_icon = load_icon_file(w->info.icon_file, GetSystemMetrics(SM_CXSMICON));
    if (w->big_icon) SendMessageW(w->window, WM_SETICON, ICON_BIG, LPARAM(w->big_icon));
    if (w->small_icon) SendMessageW(w->window, WM_SETICON, ICON_SMALL, LPARAM(w->small_icon));

    // Centred with the client size: the top left at (screen - 420 x 310) / 2, rounded down.
    const SIZE outer = fit_to_dpi(*w);
    if (!w->fonts.complete()) {
        DestroyWindow(w->window);
        return;
    }
    const int left = (GetSystemMetrics(SM_CXSCREEN) - w->px(420)) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - w->px(310)) / 2;
    SetWindowPos(w->window, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(w->window, SW_SHOWNORMAL);
    UpdateWindow(w->window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab between the buttons, Space presses one, Escape closes.
        if (IsWindow(w->window) && IsDialogMessageW(w->window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// ---- The tray icon ---------------------------------------------------------------------------

constexpr UINT TRAY_EVENT = WM_APP + 1;
enum MenuId : UINT { OPEN_SITE_ITEM = 1, OPEN_ADMIN_ITEM, STOP_ITEM };

struct Tray {
    std::wstring site, admin, tip;
    std::string icon_file;
    HWND window = nullptr;
    HICON icon = nullptr;
    UINT taskbar_created = 0;
    bool version_4 = false;  // events in the form of Windows Vista and later
    ULONGLONG last_click = 0;

    ~Tray() {
        if (icon) DestroyIcon(icon);
    }
};

// The dark green square for a program folder without its icon file.
HICON green_square() {
    constexpr int SIZE = 64;
    // Top-down BGRA, fully opaque.
    const std::vector<uint32_t> colour(SIZE * SIZE, 0xff1e6432);
    const std::vector<uint8_t> mask(SIZE * SIZE / 8, 0);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = CreateBitmap(SIZE, SIZE, 1, 32, colour.data());
    info.hbmMask = CreateBitmap(SIZE, SIZE, 1, 1, mask.data());
    const HICON icon = info.hbmColor && info.hbmMask ? CreateIconIndirect(&info) : nullptr;
    for (HBITMAP b : {info.hbmColor, info.hbmMask})
        if (b) DeleteObject(b);
    return icon;
}

// The tray draws at the small icon size: the file is read at that size, so Windows picks the
// best image of the icon file instead of shrinking a large one later.
HICON tray_image(const Tray& t) {
    if (const HICON icon = load_icon_file(t.icon_file, GetSystemMetrics(SM_CXSMICON))) return icon;
    return green_square();
}

NOTIFYICONDATAW icon_data(const Tray& t) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = t.window;
    d.uID = 1;
    return d;
}

// Adds the icon; again after Explorer restarted, which forgets every icon.
void show_icon(Tray& t) {
    if (const HICON fresh = tray_image(t)) {
        if (t.icon) DestroyIcon(t.icon);
        t.icon = fresh;
    }
    NOTIFYICONDATAW d = icon_data(t);
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = TRAY_EVENT;
    d.hIcon = t.icon;
    lstrcpynW(d.szTip, t.tip.c_str(), int(std::size(d.szTip)));
    // An icon the shell still knows would make the add fail.
    Shell_NotifyIconW(NIM_DELETE, &d);
    if (!Shell_NotifyIconW(NIM_ADD, &d)) return;
    d.uVersion = NOTIFYICON_VERSION_4;
    t.version_4 = Shell_NotifyIconW(NIM_SETVERSION, &d);
}

void show_menu(Tray& t, POINT at) {
    const HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, OPEN_SITE_ITEM, L"Kopbalpot openen");
    AppendMenuW(menu, MF_STRING, OPEN_ADMIN_ITEM, L"Admin openen");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, STOP_ITEM, L"Stoppen");
    SetMenuDefaultItem(menu, OPEN_SITE_ITEM, FALSE);  // shown bold
    // Without the foreground the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(t.window);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    TrackPopupMenuEx(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, t.window, nullptr);
    PostMessageW(t.window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

// A double click is two clicks to the shell: one browser tab for it, not two.
void clicked(Tray& t) {
    const ULONGLONG now = GetTickCount64();
    const bool second_of_double = t.last_click && now - t.last_click < GetDoubleClickTime();
    t.last_click = now;
    if (!second_of_double) open_address(t.site);
}

// Stoppen: the icon goes first, then the whole process, at once, with status 0.
void stop(Tray& t) {
    NOTIFYICONDATAW d = icon_data(t);
    Shell_NotifyIconW(NIM_DELETE, &d);
    request_stop();
}

LRESULT CALLBACK tray_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    auto* t = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!t) return DefWindowProcW(window, message, wparam, lparam);
    if (message == t->taskbar_created && t->taskbar_created) {
        show_icon(*t);
        return 0;
    }
    switch (message) {
    case TRAY_EVENT:
        if (t->version_4) {
            // The event in the low word of lparam, the place in wparam.
            const UINT event = LOWORD(lparam);
            if (event == NIN_SELECT) clicked(*t);
            if (event == WM_CONTEXTMENU) show_menu(*t, POINT{short(LOWORD(wparam)), short(HIWORD(wparam))});
        } else {
            if (lparam == WM_LBUTTONUP) clicked(*t);
            if (lparam == WM_RBUTTONUP) {
                POINT at;
                GetCursorPos(&at);
                show_menu(*t, at);
            }
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case OPEN_SITE_ITEM: open_address(t->site); return 0;
        case OPEN_ADMIN_ITEM: open_address(t->admin); return 0;
        case STOP_ITEM: stop(*t); return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void _start_tray(DesktopInfo info) {
    become_dpi_aware();
    const Apartment apartment;
    Tray t;
    t.site = wide(info.site);
    t.admin = wide(info.admin);
    t.tip = wide("Kopbalpot  •  :" + std::to_string(info.port));
    t.icon_file = info.icon_file;
    t.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = tray_procedure;
    wc.hInstance = instance;
    wc.lpszClassName = L"KopbalpotTray";
    if (!RegisterClassExW(&wc)) return;
    // A hidden top-level window, never shown: a message-only one would miss the broadcast that
    // Explorer has restarted.
    t.window = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"Kopbalpot", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, &t);
    if (!t.window) return;
    // An elevated server still hears Explorer's broadcast from the user's session.
    if (t.taskbar_created) ChangeWindowMessageFilterEx(t.window, t.taskbar_created, MSGFLT_ALLOW, nullptr);
    // Without a taskbar yet (a start at sign-in) the icon comes with Explorer's broadcast.
    show_icon(t);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A companion's failure stays in its thread: the server goes on without it.
template <class Companion>
void start_thread(Companion companion, DesktopInfo info) {
    try {
        std::thread([companion, info = std::move(info)]() mutable {
            try {
                companion(std::move(info));
            } catch (const std::exception& e) {
                log::error("desktop", e.what());
            } catch (...) {
                // Escaping a thread, it would end the server.
                log::error("desktop", "onbekende fout");
            }
        }).detach();
    } catch (const std::exception& e) {
        log::error("desktop", e.what());
    }
}

}  // namespace

void start_desktop(DesktopInfo info) {
    start_thread(_show_startup_dialog, info);
    start_thread(_start_tray, std::move(info));
}

}  // namespace kp::host
#endif
