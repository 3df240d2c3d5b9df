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
using Clock = std::chrono::steady_clock;

namespace {

// The window's margin around its content, in points.
constexpr int PANEL_MARGIN = 22;
// The content scrolls about 65 px a notch at 96 dpi: eight notches move it two thirds of its
// height, so that every line stands whole on some screenshot.
constexpr int NOTCHES_PER_STEP = 8;
constexpr int NOTCHES_TO_THE_TOP = 100;  // more than any content is tall
// How long the window may show no move after a turn of the wheel before its content counts as
// unable to move (at the top or the bottom). Too short on a busy machine only costs a pass.
constexpr auto MOVE_PATIENCE = 3s;

// Whether two screenshots show the content at one place: a scroll step moves every line,
// while an age that ticks or a control under the pointer changes a few pixels.
bool same_place(const Screenshot& a, const Screenshot& b) {
    return a.pixels_differing(b) * 100 < std::size_t(a.area().width) * a.area().height;
}

}  // namespace

Sightings::Sightings(std::vector<std::vector<std::string>> groups)
    : groups_(std::move(groups)), found_(groups_.size()) {}

const Sight* Sightings::of(std::string_view phrase) const {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (found_[i] && std::ranges::find(groups_[i], phrase) != groups_[i].end()) return found_[i].get();
    }
    return nullptr;
}

bool Sightings::complete() const {
    return std::ranges::all_of(found_, [](const auto& sight) { return sight != nullptr; });
}

void Sightings::look_at(const std::shared_ptr<const Sight>& sight) {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (!found_[i] && std::ranges::all_of(groups_[i], [&](const std::string& phrase) {
                return shows_text(sight->lines, phrase);
            })) {
            found_[i] = sight;
        }
    }
    pass_text_ += "--- " + sight->shot.png_path() + "\n" + joined_text(sight->lines);
}

std::string Sightings::report() const {
    std::string text = "not read:";
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (found_[i]) continue;
        text += "\n ";
        for (const std::string& phrase : groups_[i]) text += " [" + phrase + "]";
    }
    return text + "\nthe last pass read:\n" + pass_text_;
}

StatusWindow::StatusWindow(const Installation& installation, const std::wstring& arguments)
    : process_(installation.bridge_path().wstring(), {.arguments = arguments}) {
    window_ = wait_for_window(process_.pid(), STATUS_WINDOW_TITLE, 120s);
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

Screenshot StatusWindow::take(const std::string& label, const std::optional<ScreenRect>& part) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = TOVENIK_TEST_ARTIFACTS;
    std::filesystem::create_directories(from_unix_path(folder));
    // Parameterised tests have slashes in their names ("Roads/Suite.Test/Param").
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::ranges::replace(name, '/', '-');
    const ScreenRect area = part ? ScreenRect{client_.left + part->left, client_.top + part->top, part->width, part->height}
                                 : client_;
    return Screenshot::take(area, folder + "/" + name + "-" + label + ".png");
}

Screenshot StatusWindow::shoot(const std::string& label, const std::optional<ScreenRect>& part) {
    Screenshot shot = take(label, part);
    std::cout << "screenshot: " << shot.png_path() << std::endl;
    return shot;
}

Screenshot StatusWindow::first_frame(const std::string& label) {
    const auto deadline = Clock::now() + 120s;
    for (;;) {
        Screenshot shot = shoot(label);
        if (shot.at(1, 1) == PANEL_FILL_RGB || Clock::now() > deadline) return shot;
    }
}

std::pair<Screenshot, std::vector<OcrLine>> StatusWindow::shoot_until(
    const std::string& label, const std::function<bool(const Screenshot&, const std::vector<OcrLine>&)>& done,
    std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Screenshot shot = shoot(label);
        std::vector<OcrLine> lines = shot.read_text();
        if (done(shot, lines) || Clock::now() > deadline) return {std::move(shot), std::move(lines)};
        ::Sleep(300);
    }
}

Screenshot StatusWindow::scroll(int notches, const Screenshot& before, const std::string& label) {
    // Over the right edge of the content, where its scroll bar stands: no control under the
    // pointer, and the wheel scrolls the content.
    const int inset = (PANEL_MARGIN + 4) * static_cast<int>(::GetDpiForWindow(window_)) / 96;
    turn_wheel_at(client_.right() - inset, client_.top + client_.height / 2, notches);
    const auto deadline = Clock::now() + MOVE_PATIENCE;
    for (;;) {
        Screenshot shot = take(label);
        if (!same_place(before, shot) || Clock::now() > deadline) return shot;
        ::Sleep(100);
    }
}

Sightings StatusWindow::find_while_scrolling(const std::string& label, std::vector<std::vector<std::string>> groups,
                                             std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Sightings sightings(std::move(groups));
    for (;;) {
        sightings.start_pass();
        Screenshot shot = scroll(-NOTCHES_TO_THE_TOP, take(label + "-1"), label + "-1");
        for (int step = 2;; ++step) {
            std::cout << "screenshot: " << shot.png_path() << std::endl;
            std::vector<OcrLine> lines = shot.read_text();
            auto sight = std::make_shared<const Sight>(Sight{std::move(shot), std::move(lines)});
            sightings.look_at(sight);
            if (sightings.complete() || Clock::now() > deadline) return sightings;
            shot = scroll(NOTCHES_PER_STEP, sight->shot, label + "-" + std::to_string(step));
            if (same_place(sight->shot, shot)) break;  // the bottom
        }
    }
}

Sightings StatusWindow::click_phrase(const std::string& label, const std::string& phrase, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
        Sightings found = find_while_scrolling(label, {{phrase}}, std::max(left, 1s));
        const Sight* sight = found.of(phrase);
        if (sight == nullptr) return found;
        auto place = find_phrase(sight->lines, phrase);
        if (place && take(label + "-before-click").pixels_differing(sight->shot, place->box) == 0) {
            click(*place);
            return found;
        }
        if (Clock::now() > deadline) throw std::runtime_error("'" + phrase + "' did not hold still to be clicked");
    }
}

void StatusWindow::click(const FoundPhrase& phrase) {
    click_at(client_.left + phrase.box.left + phrase.box.width / 2, client_.top + phrase.box.top + phrase.box.height / 2);
}

std::optional<SeenPhrase> StatusWindow::find(std::string_view phrase, const std::string& label,
                                             const std::optional<ScreenRect>& part) {
    Screenshot shot = shoot(label, part);
    auto found = find_phrase(shot.read_text(), phrase);
    if (!found) return std::nullopt;
    return SeenPhrase{std::move(shot), found->box};
}

bool StatusWindow::still_shows(const SeenPhrase& seen) {
    return Screenshot::take(seen.shot.area(), seen.shot.png_path() + ".again.png").pixels_differing(seen.shot, seen.box) == 0;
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
    return process_.wait(120s);
}

ShownPhrase::ShownPhrase(StatusWindow& window, std::string_view phrase, std::function<void(int)> bring_into_view,
                         std::optional<SeenPhrase> seen)
    : window_(window), phrase_(phrase), bring_into_view_(std::move(bring_into_view)), seen_(std::move(seen)) {}

const SeenPhrase& ShownPhrase::seen(std::chrono::seconds timeout) {
    // OCR reads this many pixels above and below where the phrase was before the whole window.
    constexpr int ROWS_AROUND = 250;
    const auto deadline = Clock::now() + timeout;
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
        if (Clock::now() > deadline) throw std::runtime_error("'" + phrase_ + "' is not shown");
        ::Sleep(100);
    }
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
