#include "support/status_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/unix_shell.hpp"

namespace tovenik::testing {

using namespace std::chrono_literals;

StatusWindow::StatusWindow(const Installation& installation) : process_(installation.bridge_path().wstring(), {}) {
    window_ = wait_for_window(process_.pid(), STATUS_WINDOW_TITLE, 30s);
    if (window_ == nullptr) throw std::runtime_error("the status window did not appear");
    client_ = client_rect(window_);
}

StatusWindow::~StatusWindow() {
    if (!closed_) process_.kill();
}

Screenshot StatusWindow::shoot(const std::string& label, const std::optional<ScreenRect>& part) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = TOVENIK_TEST_ARTIFACTS;
    std::filesystem::create_directories(from_unix_path(folder));
    const std::string path = folder + "/" + test->test_suite_name() + "." + test->name() + "-" + label + ".png";
    const ScreenRect area = part ? ScreenRect{client_.left + part->left, client_.top + part->top, part->width, part->height}
                                 : client_;
    Screenshot shot = Screenshot::take(area, path);
    std::cout << "screenshot: " << path << std::endl;
    return shot;
}

Screenshot StatusWindow::first_frame() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        Screenshot shot = shoot("first-frame");
        if (shot.at(1, 1) == PANEL_FILL_RGB || std::chrono::steady_clock::now() > deadline) return shot;
    }
}

std::pair<Screenshot, std::vector<OcrLine>> StatusWindow::shoot_until(
    const std::string& label, const std::function<bool(const Screenshot&, const std::vector<OcrLine>&)>& done,
    std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Screenshot shot = shoot(label);
        std::vector<OcrLine> lines = shot.read_text();
        if (done(shot, lines) || std::chrono::steady_clock::now() > deadline) return {std::move(shot), std::move(lines)};
        ::Sleep(300);
    }
}

std::optional<SeenPhrase> StatusWindow::find(std::string_view phrase, const std::string& label,
                                             const std::optional<ScreenRect>& part) {
    Screenshot shot = shoot(label, part);
    auto found = find_phrase(shot.read_text(), phrase);
    if (!found) return std::nullopt;
    return SeenPhrase{std::move(shot), found->box};
}

bool StatusWindow::still_shows(const SeenPhrase& seen) {
    const ScreenRect& box = seen.box;
    const ScreenRect& area = seen.shot.area();
    const Screenshot now = Screenshot::take({area.left + box.left, area.top + box.top, box.width, box.height},
                                            seen.shot.png_path() + ".again.png");
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            if (now.at(x, y) != seen.shot.at(box.left + x, box.top + y)) return false;
        }
    }
    return true;
}

ScreenRect StatusWindow::box_in_window(const SeenPhrase& seen) const {
    const ScreenRect& area = seen.shot.area();
    return {area.left - client_.left + seen.box.left, area.top - client_.top + seen.box.top, seen.box.width, seen.box.height};
}

std::pair<int, int> StatusWindow::middle(const SeenPhrase& seen) const {
    const ScreenRect box = box_in_window(seen);
    return {client_.left + box.left + box.width / 2, client_.top + box.top + box.height / 2};
}

void StatusWindow::resize(int width, int height) {
    RECT outer{};
    ::GetWindowRect(window_, &outer);
    ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + width - client_.width,
                   outer.bottom - outer.top + height - client_.height, SWP_NOMOVE | SWP_NOZORDER);
    client_ = client_rect(window_);
}

std::optional<DWORD> StatusWindow::close() {
    close_window(window_);
    closed_ = true;
    return process_.wait(30s);
}

ShownPhrase::ShownPhrase(StatusWindow& window, std::string_view phrase, std::function<void(int)> bring_into_view,
                         std::optional<SeenPhrase> seen)
    : window_(window), phrase_(phrase), bring_into_view_(std::move(bring_into_view)), seen_(std::move(seen)) {}

const SeenPhrase& ShownPhrase::seen(std::chrono::seconds timeout) {
    // OCR reads this many pixels above and below where the phrase was before the whole window.
    constexpr int ROWS_AROUND = 250;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int look = 0;; ++look) {
        if (seen_ && window_.still_shows(*seen_)) return *seen_;
        // A look that differs may be a passing one: OCR only now and then.
        if (!seen_ || look % 8 == 7) {
            std::optional<SeenPhrase> found;
            if (seen_) {
                const ScreenRect& c = window_.client();
                const int top = std::max(0, seen_->shot.area().top + seen_->box.top - c.top - ROWS_AROUND);
                found = window_.find(phrase_, "find", ScreenRect{0, top, c.width, std::min(c.height - top, 2 * ROWS_AROUND)});
            }
            if (!found) found = window_.find(phrase_, "find");
            if (found) {
                seen_ = std::move(found);
                continue;
            }
            if (bring_into_view_) bring_into_view_(look);
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("'" + phrase_ + "' is not shown");
        ::Sleep(100);
    }
}

const SeenPhrase& ShownPhrase::click() {
    const SeenPhrase& where = seen();
    auto [x, y] = window_.middle(where);
    click_at(x, y);
    return where;
}

bool ShownPhrase::moved() {
    auto now = window_.find(phrase_, "moved");
    if (!now || !seen_) return true;
    // OCR's boxes of one phrase differ by a pixel or two from picture to picture; rows move by
    // whole lines.
    auto [x, y] = window_.middle(*now);
    auto [seen_x, seen_y] = window_.middle(*seen_);
    return std::abs(x - seen_x) + std::abs(y - seen_y) > seen_->box.height / 2;
}

}  // namespace tovenik::testing
