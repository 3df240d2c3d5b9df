// Stands in for the status worker in refresh tests: behaves as the inherited environment
// says (see worker_standin.hpp).
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "common/child_process.hpp"
#include "common/text.hpp"
#include "tools/worker_standin.hpp"

using namespace tovenik::testing::worker_standin;

namespace {

// Values of 1024 characters or more read as empty, like unset ones, because
// GetEnvironmentVariableW then returns the size it needs, which is at least 1024.
std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

// WriteFile may write fewer bytes than asked, so the rest is sent again until all is written; a
// failed write gives up without a word.
void write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
        bytes.remove_prefix(written);
    }
}

void out(std::string_view bytes) { write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

// Runs before anything else in main, so holders record their id too and end_recorded_standins can
// find every process started. The appends are shared, so the worker and its holder can both write
// to the same file.
void record_pid() {
    std::wstring file = environment(PID_FILE_VARIABLE);
    if (file.empty()) return;
    HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    write_all(handle, std::to_string(::GetCurrentProcessId()) + "\n");
    ::CloseHandle(handle);
}

// Paths and command lines hold no control characters: quote and backslash are enough.
std::string json_string(std::wstring_view text) {
    std::string result = "\"";
    // Escaping is done after the UTF-8 conversion, byte by byte; UTF-8 continuation bytes never
    // equal '"' or '\\', so multibyte characters pass through unchanged.
    for (char c : tovenik::wide_to_utf8_lossy(text)) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

// Inheritable handles besides the standard ones: what a careless start passed on to it.
int inherited_handle_count() {
    const HANDLE standard[] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                               ::GetStdHandle(STD_ERROR_HANDLE)};
    int count = 0;
    // Tries every handle value that is a multiple of 4 below 0x10000 and counts those marked
    // inheritable, leaving out the three standard handles even when they are inheritable.
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!::GetHandleInformation(handle, &flags) || !(flags & HANDLE_FLAG_INHERIT)) continue;
        if (std::find(std::begin(standard), std::end(standard), handle) == std::end(standard)) ++count;
    }
    return count;
}

void report() {
    char byte = 0;
    DWORD got = 0;
    // "eof" only when a one-byte read succeeds with zero bytes; a read of a byte, or a failed
    // read, gives "other". The read waits while standard input stays open with nothing in it.
    bool input_ended = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 0;
    DWORD written = 0;
    bool errors_writable = ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "x", 1, &written, nullptr) && written == 1;
    wchar_t folder[MAX_PATH * 4];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, folder);
    // Findings ride in the fields of an ordinary snapshot, so the caller's usual parser reads
    // them: the three "queues" carry them in "state", and "warning" carries the command line.
    out("{\"host_path\":" + json_string(std::wstring_view(folder, n)) +
        ",\"host_installed\":false,\"browser_registered\":false,\"queues\":["
        "{\"name\":\"stdin\",\"enabled\":false,\"state\":\"" +
        (input_ended ? "eof" : "other") +
        "\"},{\"name\":\"stderr\",\"enabled\":false,\"state\":\"" + (errors_writable ? "writable" : "failing") +
        "\"},{\"name\":\"inherited\",\"enabled\":false,\"state\":\"" + std::to_string(inherited_handle_count()) +
        "\"}],\"jobs\":[],\"last_contact_ms\":null,\"warning\":" + json_string(::GetCommandLineW()) + "}");
}

// Names run from queue-100000- to queue-111999-, six digits each, so all are distinct and of equal
// length. Each entry is about 135 bytes, so 12,000 of them make about 1.6 MB.
void large() {
    std::string document = R"({"host_path":"","host_installed":false,"browser_registered":false,"queues":[)";
    for (int i = 0; i < LARGE_QUEUE_COUNT; ++i) {
        if (i > 0) document += ',';
        document += R"({"name":")" + large_queue_name(i) + R"(","enabled":true,"state":"idle"})";
    }
    document += R"(],"jobs":[],"last_contact_ms":null,"warning":null})";
    out(document);
}

// Another process with a copy of this one's standard output, as a child that inherited it
// would hold it.
void start_holder() {
    wchar_t self[MAX_PATH * 4];
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    auto holder = tovenik::start_child_process(
        std::wstring(self, n), HOLDER_ARGUMENT,
        {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE)});
    if (!holder) ::ExitProcess(4);
}

}  // namespace

int main() {
    record_pid();
    // The holder is recognised by the end of the command line alone, before any behaviour is read,
    // so the environment it inherits has no effect on it.
    if (std::wstring_view(::GetCommandLineW()).ends_with(HOLDER_ARGUMENT)) {
        ::Sleep(HOLDER_MS);
        return 0;
    }
    std::wstring behaviour = environment(BEHAVIOUR_VARIABLE);
    if (behaviour == SNAPSHOT) {
        out(SAMPLE_DOCUMENT);
    } else if (behaviour == SNAPSHOT_EXIT_1) {
        out(SAMPLE_DOCUMENT);
        return 1;
    } else if (behaviour == CRASH) {
        // Exits at once with the status the header calls an access violation, after the document
        // has been written.
        out(SAMPLE_DOCUMENT);
        ::ExitProcess(0xC0000005);
    } else if (behaviour == SILENT) {
    } else if (behaviour == TRAILING) {
        out(SAMPLE_DOCUMENT);
        out(TRAILING_TEXT);
    } else if (behaviour == LARGE) {
        large();
    } else if (behaviour == SLOW) {
        ::Sleep(SLOW_MS);
        out(SAMPLE_DOCUMENT);
    } else if (behaviour == SLEEP) {
        // Starts a document it never finishes and stays alive, so the reader sees incomplete
        // output on a pipe that stays open.
        out(R"({"host_path":)");
        ::Sleep(60'000);
    } else if (behaviour == HOLD_OUTPUT || behaviour == HOLD_OUTPUT_EXIT_1) {
        // The holder is started before the document is written, so its copy of standard output is
        // already open when the output arrives and stays open after this process exits.
        start_holder();
        out(SAMPLE_DOCUMENT);
        return behaviour == HOLD_OUTPUT ? 0 : 1;
    } else if (behaviour == REPORT) {
        report();
    } else {
        // Unknown or unset behaviour: exit code 3 with no output, as the header states.
        return 3;
    }
    return 0;
}
