#pragma once
// What the state steps yield for one message: the folder, the prepared ledger and the
// held lock. Dropping it discards the ledger and releases the lock.

#include <filesystem>

#include "host/ledger.hpp"
#include "host/state.hpp"

namespace tovenik::host {

struct LockedState {
    std::filesystem::path folder;
    HostLedger ledger;
    LedgerLock lock;
};

}  // namespace tovenik::host
