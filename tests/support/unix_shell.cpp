#include "support/unix_shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "common/text.hpp"
#include "support/state_folder.hpp"

namespace tovenik::testing {

std::filesystem::path from_unix_path(std::string_view unix_path) {
    std::wstring path = L"Z:";
    for (wchar_t c : utf8_to_wide(unix_path)) path += c == L'/' ? L'\\' : c;
    return std::filesystem::path(path);
}

std::string to_unix_path(const std::filesystem::path& path) {
    // Wine's own export: the caller frees the name from the process heap.
    using UnixName = char*(__cdecl*)(const wchar_t*);
    static const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return {};
    char* name = unix_name(path.c_str());
    std::string text = name != nullptr ? name : "";
    ::HeapFree(::GetProcessHeap(), 0, name);
    return text;
}

UnixMadeFile::UnixMadeFile(const std::filesystem::path& path, const std::string& command)
    : unix_path_(to_unix_path(path)) {
    EXPECT_FALSE(unix_path_.empty()) << "no Unix path for " << path;
    if (unix_path_.empty()) return;
    UnixResult made = run_unix_shell(command + " '" + unix_path_ + "'");
    EXPECT_EQ(made.exit_code, 0u) << made.output;
}

UnixMadeFile::~UnixMadeFile() {
    if (!unix_path_.empty()) run_unix_shell("rm -f '" + unix_path_ + "'");
}

UnixResult run_unix_shell(std::string_view command) {
    if (command.find_first_of("\"\\") != std::string_view::npos) {
        throw std::invalid_argument("a Unix shell command must not contain '\"' or '\\'");
    }
    static std::atomic<unsigned> counter{0};
    const std::string base = "/tmp/tovenik-test-shell-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(counter++);
    const std::string output_file = base + ".out";
    const std::string status_file = base + ".status";
    // Wine hands out no handle for a Unix process, so the shell reports its end through a
    // status file that appears whole (moved into place) once the command has finished.
    std::wstring command_line = utf8_to_wide("/bin/sh -c \"(" + std::string(command) + ") >'" + output_file +
                                             "' 2>&1; echo $? >'" + status_file + ".tmp'; mv '" + status_file +
                                             ".tmp' '" + status_file + "'\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // For a Unix program Wine reports success but fills in no handle: what it leaves in the
    // process information is whatever its stack held (seen: a null process handle and a
    // stray thread "handle"). None of it is closed here: closing such a value could close a
    // handle of this process that happens to have it, such as a running thread's.
    PROCESS_INFORMATION ignored_info{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &ignored_info)) {
        throw std::runtime_error("cannot start the Unix shell");
    }

    const std::filesystem::path status = from_unix_path(status_file);
    const std::filesystem::path output = from_unix_path(output_file);
    std::optional<std::string> status_text;
    for (ULONGLONG deadline = ::GetTickCount64() + 120'000; !(status_text = read_file(status)); ::Sleep(10)) {
        if (::GetTickCount64() > deadline) throw std::runtime_error("the Unix shell did not finish");
    }
    UnixResult result;
    result.exit_code = static_cast<DWORD>(std::stoul(*status_text));
    result.output = read_file(output).value_or("");
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    std::filesystem::remove(status, ignored);
    return result;
}

}  // namespace tovenik::testing
