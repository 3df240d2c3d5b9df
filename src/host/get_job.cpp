#include "host/get_job.hpp"

#include <windows.h>
#include <winspool.h>

#include <vector>

#include "common/clock.hpp"
#include "common/os_error.hpp"
#include "common/spooler.hpp"
#include "common/text.hpp"
#include "host/ledger.hpp"
#include "host/state.hpp"
#include "host/watchdog.hpp"

namespace tovenik::host {
namespace {

constexpr std::uint32_t JOB_DELETED = 0x100;          // JOB_STATUS_DELETED
constexpr std::uint32_t JOB_PRINTED_OR_DONE = 0x1080;  // JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE
constexpr DWORD JOB_INFO_1_BYTES = sizeof(JOB_INFO_1W);
static_assert(JOB_INFO_1_BYTES == 96);

HelperError job_not_found() { return HelperError{error_code::JOB_NOT_FOUND, "No print attempt has that identifier."}; }

nlohmann::json job_result(const JobRecord& record) {
    // nlohmann::json writes object members in byte order of their names.
    return nlohmann::json{
        {"created_at_ms", record.created_at_ms}, {"error_code", record.error_code},
        {"error_message", record.error_message}, {"intent_id", record.intent_id},
        {"os_job_id", record.os_job_id},         {"payload_sha256", record.payload_sha256},
        {"printer", record.printer},             {"state", record.state},
        {"updated_at_ms", record.updated_at_ms},
    };
}

// A failed GetJobW: only "no such job" (87) about a job that was seen before means it is
// gone; a job not seen yet may simply not have reached the spooler's list.
std::optional<std::string_view> after_failure(OsError error, std::string_view stored) {
    if (error.code == ERROR_INVALID_PARAMETER && stored == job_state::OBSERVED) return job_state::UNKNOWN;
    return std::nullopt;
}

// What the spooler says about the job: the state it implies, or nothing.
std::optional<std::string_view> ask_spooler(HANDLE printer, DWORD job_id, std::string_view stored) {
    Spooler& spooler = active_spooler();
    DWORD needed = 0;
    spooler.get_job(printer, job_id, 1, nullptr, 0, &needed);
    if (needed < JOB_INFO_1_BYTES) return after_failure(OsError::last(), stored);

    // Zero-filled and aligned for the structure's 8-byte members.
    std::vector<std::uint64_t> buffer((std::size_t{needed} + 7) / 8);
    const DWORD size = needed;
    if (!spooler.get_job(printer, job_id, 1, reinterpret_cast<LPBYTE>(buffer.data()), size, &needed)) {
        return after_failure(OsError::last(), stored);
    }
    return job_state_from_status(reinterpret_cast<const JOB_INFO_1W*>(buffer.data())->Status);
}

// The refresh of a SUBMITTED or OBSERVED record. The watchdog covers every spooler call and
// is released (after ClosePrinter) before the caller saves anything.
std::optional<std::string_view> observe_job(const JobRecord& record) {
    WatchdogGuard guard = start_watchdog(OBSERVE_JOB_WATCHDOG_LABEL);
    const std::optional<std::uint32_t> job_id = parse_os_job_id(record.os_job_id);
    if (!job_id) return std::nullopt;
    const std::vector<wchar_t> name = to_wide_nul(record.printer);
    const PrinterHandle printer = open_printer(name.data());
    if (!printer) return std::nullopt;
    return ask_spooler(printer.get(), *job_id, record.state);
}

}  // namespace

std::string_view job_state_from_status(std::uint32_t status) {
    if (status & JOB_DELETED) return job_state::UNKNOWN;
    if (status & JOB_PRINTED_OR_DONE) return job_state::COMPLETED;
    return job_state::OBSERVED;
}

std::optional<std::uint32_t> parse_os_job_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFF'FFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::expected<nlohmann::json, HelperError> handle_get_job(LockedState& state, const std::string& intent_id) {
    auto found = state.ledger.jobs.find(intent_id);
    if (found == state.ledger.jobs.end()) return std::unexpected(job_not_found());
    JobRecord& record = found->second;

    if (record.state == job_state::SUBMITTED || record.state == job_state::OBSERVED) {
        const std::optional<std::string_view> seen = observe_job(record);
        if (seen && *seen != record.state) {
            const std::uint64_t now = now_unix_ms();
            record.state = *seen;
            record.updated_at_ms = now;
            state.ledger.updated_at_ms = now;
            if (auto saved = save_ledger(state.folder, state.ledger); !saved) return std::unexpected(saved.error());
        }
    }
    return job_result(record);
}

}  // namespace tovenik::host
