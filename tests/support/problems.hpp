#pragma once
// Faults that threads of a test find: gtest assertions are not thread-safe in this build, so
// threads collect and the test checks once they have ended.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tovenik::testing {

class Problems {
public:
    void add(std::string problem) {
        std::lock_guard lock(mutex_);
        if (list_.size() < 20) list_.push_back(std::move(problem));
        ++count_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // The first twenty, one a line.
    std::string text() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& p : list_) all += p + "\n";
        return all;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
    std::size_t count_ = 0;
};

}  // namespace tovenik::testing
