#pragma once
// Runs commands of the machine's own (Unix) shell from a test that runs under Wine: CUPS
// administration, ghostscript. Wine starts a Unix program when CreateProcessW is given one.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tovenik::testing {

struct UnixResult {
    DWORD exit_code = 0;
    std::string output;  // standard output and standard error together
};

// Runs `/bin/sh -c command` and waits for it. The command must not contain '"' or '\'
// (it travels inside a Windows command line); quote with single quotes.
UnixResult run_unix_shell(std::string_view command);

// The path under which this Wine process sees a Unix path (drive Z: is the Unix root).
std::filesystem::path from_unix_path(std::string_view unix_path);

// The Unix path of a path this process sees, e.g. of a file on drive C:, which Wine keeps
// inside its prefix; empty when there is none (not under Wine).
std::string to_unix_path(const std::filesystem::path& path);

// A file made from the Unix side for one test, e.g. a sparse file of a size no memory holds
// or a link, and removed from the Unix side again at destruction (Wine cannot remove a
// dangling Unix link).
class UnixMadeFile {
public:
    // Runs `command` with the file's Unix path appended; a test failure when that fails.
    UnixMadeFile(const std::filesystem::path& path, const std::string& command);
    ~UnixMadeFile();
    UnixMadeFile(const UnixMadeFile&) = delete;
    UnixMadeFile& operator=(const UnixMadeFile&) = delete;

private:
    std::string unix_path_;
};

}  // namespace tovenik::testing
