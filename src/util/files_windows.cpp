// Files on Windows: wide paths at the system calls, handles opened so that a file being read can
// still be replaced, and private files by their access list instead of a mode: SYSTEM, the
// Administrators and the user the program runs as, nobody else. (Under C:\ProgramData every user
// may read what is created with the inherited list.)
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/win32.hpp"

namespace kp::files {

namespace {

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (ok()) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

std::wstring current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw std::system_error(win32::last_error(), "OpenProcessToken");
    const Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        throw std::system_error(win32::last_error(), "GetTokenInformation");
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        throw std::system_error(win32::last_error(), "ConvertSidToStringSidW");
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// Protected (nothing inherited from the folder above): full control for SYSTEM, the
// Administrators and this user. A folder's entries pass on to what is created in it.
PSECURITY_DESCRIPTOR private_descriptor(bool folder) {
    const auto make = [](const wchar_t* inherit) {
        const std::wstring user = current_user_sid();
        const std::wstring sddl = std::wstring(L"D:P(A;") + inherit + L";FA;;;SY)(A;" + inherit + L";FA;;;BA)(A;" +
                                  inherit + L";FA;;;" + user + L")";
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            throw std::system_error(win32::last_error(), "ConvertStringSecurityDescriptorToSecurityDescriptorW");
        return sd;  // kept for the life of the process
    };
    static const PSECURITY_DESCRIPTOR for_folder = make(L"OICI");
    static const PSECURITY_DESCRIPTOR for_file = make(L"");
    return folder ? for_folder : for_file;
}

SECURITY_ATTRIBUTES private_attributes(bool folder) { return {sizeof(SECURITY_ATTRIBUTES), private_descriptor(folder), FALSE}; }

// For a file that was made before the program made its files private.
void make_private(const std::wstring& file) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(private_descriptor(false), &present, &dacl, &defaulted)) return;
    SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
}

// Readers let the file be renamed over or deleted while they read, as on POSIX.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool write_all(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(data.size(), 1 << 30));
        if (!WriteFile(file, data.data(), chunk, &n, nullptr) || n == 0) return false;
        data.remove_prefix(n);
    }
    return true;
}

// The content in a new private temporary file beside `path`, flushed to disk and closed; its
// name, or empty with `error` set (and nothing left behind).
std::wstring write_temporary(const std::wstring& path, const std::string& content, std::error_code& error) {
    static std::atomic<unsigned> counter{0};
    SECURITY_ATTRIBUTES sa = private_attributes(false);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring tmp = path + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount64() % 1000000) + L"-" + std::to_wstring(counter++);
        Handle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok()) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            error = win32::last_error();
            return L"";
        }
        if (!write_all(file.h, content) || !FlushFileBuffers(file.h)) {
            error = win32::last_error();
            CloseHandle(file.release());
            DeleteFileW(tmp.c_str());
            return L"";
        }
        if (!CloseHandle(file.release())) {
            error = win32::last_error();
            DeleteFileW(tmp.c_str());
            return L"";
        }
        return tmp;
    }
    error = win32::error(ERROR_FILE_EXISTS);
    return L"";
}

bool move_into_place(const std::string& path, const std::string& content, DWORD flags, std::error_code& error) {
    error.clear();
    const std::wstring target = win32::wide(path);
    const std::wstring tmp = write_temporary(target, content, error);
    if (tmp.empty()) return false;
    if (!MoveFileExW(tmp.c_str(), target.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
        error = win32::last_error();
        DeleteFileW(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Descriptor::close() {
    if (fd_ < 0) return true;
    return ::_close(std::exchange(fd_, -1)) == 0;
}

std::optional<std::string> read(const std::string& path, std::error_code& error) {
    error.clear();
    const Handle file(CreateFileW(win32::wide(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) {
        error = win32::last_error();  // a folder: access denied
        return std::nullopt;
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr)) {
            error = win32::last_error();
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, n);
    }
    return content;
}

bool replace(const std::string& path, const std::string& content, std::error_code& error) {
    return move_into_place(path, content, MOVEFILE_REPLACE_EXISTING, error);
}

bool create_new(const std::string& path, const std::string& content, std::error_code& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
    return move_into_place(path, content, 0, error);
}

Descriptor open_append(const std::string& path) {
    const std::wstring name = win32::wide(path);
    SECURITY_ATTRIBUTES sa = private_attributes(false);
    // FILE_APPEND_DATA alone: every write goes to the end, also with other writers at once.
    Handle file(CreateFileW(name.c_str(), FILE_APPEND_DATA, SHARE_ALL, &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return Descriptor();
    if (GetLastError() == ERROR_ALREADY_EXISTS) make_private(name);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.h), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd >= 0) file.release();
    return Descriptor(fd);
}

bool append(const Descriptor& file, std::string_view data) {
    if (!file) return false;
    return write_all(reinterpret_cast<HANDLE>(_get_osfhandle(file.get())), data);
}

}  // namespace kp::files

namespace kp {

void create_private_directory(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path path = files::to_path(dir);
    if (dir.empty() || fs::exists(path)) return;
    if (path.has_parent_path() && path.parent_path() != path.root_path()) fs::create_directories(path.parent_path());
    SECURITY_ATTRIBUTES sa = files::private_attributes(true);
    if (!CreateDirectoryW(path.c_str(), &sa) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw fs::filesystem_error("cannot create directory", path, win32::last_error());
}

void create_private_file(const std::string& file) {
    SECURITY_ATTRIBUTES sa = files::private_attributes(false);
    const files::Handle created(CreateFileW(win32::wide(file).c_str(), GENERIC_WRITE, files::SHARE_ALL, &sa, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace kp
