#pragma once
// What the worker stand-in does. A refresh starts it with exactly the worker switch, so the
// argument cannot choose: the behaviour comes from the environment it inherits.

#include <string>
#include <string_view>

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
// A snapshot about how it was started: host_path = its working folder, warning = its whole
// command line, and the queues "stdin" (state "eof" when standard input ends at once) and
// "stderr" (state "writable" when a write to standard error succeeds).
inline constexpr wchar_t REPORT[] = L"report";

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

}  // namespace tovenik::testing::worker_standin
