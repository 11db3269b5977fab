// Reads the access list back from the system, as another program would see it.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <set>

#include "support/private_files.hpp"
#include "util/win32.hpp"

namespace kp::testing {

namespace {

// Turns a SID into its "S-1-..." form so that SIDs compare as strings. The "?" of a failed
// conversion equals no wanted SID, so the check then fails.
std::string sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    const std::string out = win32::utf8(text);
    LocalFree(text);
    return out;
}

// The SID is copied into the buffer, so the token can be closed before it is read. An empty result
// matches no entry and makes the comparison fail.
std::string this_user() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buffer[256];
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return ok ? sid_text(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "";
}

// File needs a protected list, Folder also needs entries that pass on to new files, and
// InheritedFile drops the demand for protection.
enum class Kind { File, Folder, InheritedFile };

::testing::AssertionResult has_private_list(const std::string& path, Kind kind) {
    // Points into the descriptor that sd receives, so it is not freed by itself and is valid only
    // as long as sd.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD got = GetNamedSecurityInfoW(win32::wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, &dacl, nullptr, &sd);
    if (got != ERROR_SUCCESS) return ::testing::AssertionFailure() << path << ": " << win32::error(got).message();
    // Frees the descriptor on every return path below.
    struct Free {
        PSECURITY_DESCRIPTOR sd;
        ~Free() { LocalFree(sd); }
    } free_sd{sd};
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    // The protected bit means that inheritable entries of the parent folder are not merged into
    // this list.
    if (kind != Kind::InheritedFile && !under_wine() && !(control & SE_DACL_PROTECTED))
        return ::testing::AssertionFailure() << path << ": the list is inherited";
    // A null list grants everyone access, unlike an empty one, which grants nobody any and fails
    // the comparison at the end.
    if (!dacl) return ::testing::AssertionFailure() << path << ": no list, so everyone may open it";
    // The well-known SIDs of SYSTEM and the Administrators, plus the current user. Run as SYSTEM,
    // the set holds two members.
    const std::set<std::string> wanted{"S-1-5-18", "S-1-5-32-544", this_user()};
    std::set<std::string> granted;
    // For files this is 0, so the inheritance test in the loop holds for whatever flags an entry
    // has.
    const BYTE inherit = kind == Kind::Folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        // Only plain allow entries are accepted; a deny entry fails the check too.
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return ::testing::AssertionFailure() << path << ": entry " << i << " is of type " << int(ace->AceType);
        const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The SID is stored inline at the end of the entry, and SidStart is its first DWORD.
        const std::string who = sid_text(const_cast<DWORD*>(&allowed->SidStart));
        if ((allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS)
            return ::testing::AssertionFailure() << path << ": " << who << " has less than full control";
        if ((ace->AceFlags & inherit) != inherit)
            return ::testing::AssertionFailure() << path << ": " << who << "'s entry does not pass on to new files";
        granted.insert(who);
    }
    // Under Wine the Administrators may be missing, but SYSTEM and the user must be there and
    // nobody outside the wanted set. std::includes needs sorted ranges, which std::set provides.
    const bool as_wanted = under_wine() ? granted.count("S-1-5-18") && granted.count(this_user()) &&
                                              std::includes(wanted.begin(), wanted.end(), granted.begin(), granted.end())
                                        : granted == wanted;
    if (!as_wanted) {
        auto failure = ::testing::AssertionFailure() << path << " grants:";
        for (const auto& g : granted) failure << " " << g;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Wine's ntdll exports this function and the one in Windows does not. ntdll is loaded in every
// process, so its handle is there without loading it.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

::testing::AssertionResult is_private_file(const std::string& path) { return has_private_list(path, Kind::File); }
::testing::AssertionResult is_private_folder(const std::string& path) { return has_private_list(path, Kind::Folder); }
::testing::AssertionResult only_owner_can_open(const std::string& path) {
    return has_private_list(path, Kind::InheritedFile);
}

}  // namespace kp::testing
