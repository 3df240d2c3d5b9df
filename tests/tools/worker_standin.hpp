#pragma once
// What the worker stand-in does. A refresh starts it with exactly the worker switch, so the
// argument cannot choose: the behaviour comes from the environment it inherits.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/handles.hpp"

namespace tovenik::testing::worker_standin {

inline constexpr wchar_t BEHAVIOUR_VARIABLE[] = L"TOVENIK_WORKER_STANDIN";
// When set, the stand-in appends its process id and a line feed to this file on start.
inline constexpr wchar_t PID_FILE_VARIABLE[] = L"TOVENIK_WORKER_STANDIN_PID_FILE";

// Behaviours. Unknown or missing: exit code 3 without output.
inline constexpr wchar_t SNAPSHOT[] = L"snapshot";             // SAMPLE_DOCUMENT, exit 0
inline constexpr wchar_t SNAPSHOT_EXIT_1[] = L"snapshot-exit-1";  // SAMPLE_DOCUMENT, exit 1
inline constexpr wchar_t CRASH[] = L"crash";                   // SAMPLE_DOCUMENT, access-violation status
inline constexpr wchar_t SILENT[] = L"silent";                 // nothing, exit 0
inline constexpr wchar_t TRAILING[] = L"trailing";             // SAMPLE_DOCUMENT, TRAILING_TEXT, exit 0
inline constexpr wchar_t LARGE[] = L"large";                   // LARGE_QUEUE_COUNT queues, exit 0
inline constexpr wchar_t SLOW[] = L"slow";                     // waits SLOW_MS, SAMPLE_DOCUMENT, exit 0
inline constexpr wchar_t SLEEP[] = L"sleep";                   // a partial document, then sleeps a minute
// Starts a holder (HOLDER_ARGUMENT) that keeps a copy of its standard output open, then
// writes SAMPLE_DOCUMENT and ends with exit code 0 (exit 1 for HOLD_OUTPUT_EXIT_1): its
// output stays open for as long as the holder lives.
inline constexpr wchar_t HOLD_OUTPUT[] = L"hold-output";
inline constexpr wchar_t HOLD_OUTPUT_EXIT_1[] = L"hold-output-exit-1";
// A snapshot about how it was started: host_path = its working folder, warning = its whole
// command line, and the queues "stdin" (state "eof" when standard input ends at once),
// "stderr" (state "writable" when a write to standard error succeeds) and "inherited" (state:
// how many inheritable handles it holds besides its three standard handles, in decimal).
inline constexpr wchar_t REPORT[] = L"report";

// The holder: the stand-in started with this argument alone, whatever the behaviour; it
// records its process id like every stand-in and sleeps HOLDER_MS.
inline constexpr wchar_t HOLDER_ARGUMENT[] = L"--hold-standard-output";
inline constexpr unsigned HOLDER_MS = 120'000;

inline constexpr unsigned SLOW_MS = 300;
inline constexpr std::string_view TRAILING_TEXT = "\n  extra";

inline constexpr std::string_view SAMPLE_DOCUMENT =
    R"({"host_path":"C:\\Tovenik\\bin\\tovenik-print-host.exe","host_installed":true,"browser_registered":false,)"
    R"("queues":[{"name":"labels","enabled":true,"state":"idle"},{"name":"Office \"2\"","enabled":false,"state":"offline"}],)"
    R"("jobs":[{"intent_id":"intent-1","state":"COMPLETED","printer":"labels","os_job_id":"12",)"
    R"("updated_at_ms":1700000000000,"error_code":""}],"last_contact_ms":1700000001000,"warning":"ledger unreadable"})";

// Sized so the whole output is well over a megabyte: many times any pipe buffer.
inline constexpr int LARGE_QUEUE_COUNT = 12'000;
inline std::string large_queue_name(int index) {
    std::string digits = std::to_string(100'000 + index);
    return "queue-" + digits + "-" + std::string(80, 'q');
}

// The process ids the stand-ins recorded in `file` (PID_FILE_VARIABLE), in the order they
// started.
inline std::vector<DWORD> recorded_pids(const std::filesystem::path& file) {
    std::vector<DWORD> pids;
    std::ifstream lines(file);
    for (unsigned long pid = 0; lines >> pid;) pids.push_back(static_cast<DWORD>(pid));
    return pids;
}

// Ends the recorded stand-ins that still run (holders, above all) and waits for them. A
// process id taken over by another program since is left alone.
inline void end_recorded_standins(const std::filesystem::path& file) {
    for (DWORD pid : recorded_pids(file)) {
        KernelHandle process(
            ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) continue;
        wchar_t image[MAX_PATH * 4];
        DWORD length = MAX_PATH * 4;
        if (::QueryFullProcessImageNameW(process.get(), 0, image, &length) &&
            std::wstring_view(image, length).ends_with(L"worker_standin.exe")) {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), 10'000);
        }
    }
}

}  // namespace tovenik::testing::worker_standin
