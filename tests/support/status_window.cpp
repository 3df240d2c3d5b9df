#include "support/status_window.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/unix_shell.hpp"

namespace tovenik::testing {

using namespace std::chrono_literals;

StatusWindow::StatusWindow(const Installation& installation, const std::wstring& arguments)
    : process_(installation.bridge_path().wstring(), {.arguments = arguments}) {
    window_ = wait_for_window(process_.pid(), STATUS_WINDOW_TITLE, 30s);
    if (window_ == nullptr) {
        // Under Wine the window's icon goes to the X server whole, about 18 MB in one request:
        // a display that takes less ends the window as it opens.
        auto limit = run_unix_shell("xdpyinfo | grep 'maximum request size'");
        throw std::runtime_error("the status window did not appear; the display's " + limit.output +
                                 "(the window icon needs 18 MB: start Xvfb with -maxbigreqsize 32, as scripts/test does)");
    }
    client_ = client_rect(window_);
}

StatusWindow::~StatusWindow() {
    if (!closed_) process_.kill();
}

Screenshot StatusWindow::shoot(const std::string& label) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = TOVENIK_TEST_ARTIFACTS;
    std::filesystem::create_directories(from_unix_path(folder));
    // Parameterised tests have slashes in their names ("Roads/Suite.Test/Param").
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::ranges::replace(name, '/', '-');
    const std::string path = folder + "/" + name + "-" + label + ".png";
    Screenshot shot = Screenshot::take(client_, path);
    std::cout << "screenshot: " << path << std::endl;
    return shot;
}

Screenshot StatusWindow::first_frame(const std::string& label) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        Screenshot shot = shoot(label);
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

void StatusWindow::click(const FoundPhrase& phrase) {
    click_at(client_.left + phrase.box.left + phrase.box.width / 2, client_.top + phrase.box.top + phrase.box.height / 2);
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

}  // namespace tovenik::testing
