#pragma once
// The durable ledger of print attempts, ledger.json in the state folder: its file. What is
// made of it in memory is in ledger_rules.hpp.

#include <expected>
#include <filesystem>

#include "common/host_ledger.hpp"
#include "host/helper_error.hpp"

namespace tovenik::host {

// Reads ledger.json from the state folder; a missing file is an empty ledger.
std::expected<HostLedger, HelperError> load_ledger(const std::filesystem::path& folder);

// Writes ledger.json whole. Callers stamp the ledger's updated_at_ms first.
std::expected<void, HelperError> save_ledger(const std::filesystem::path& folder, const HostLedger& ledger);

// The per-message preparation, run under the lock: load, refresh, save when changed.
std::expected<HostLedger, HelperError> prepare_ledger(const std::filesystem::path& folder);

}  // namespace tovenik::host
