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

// The window's margin around its content, and the width of the content's scroll bar, in points.
constexpr int PANEL_MARGIN = 22;
constexpr int SCROLLBAR_WIDTH = 14;
// Texts side by side are parted by a gap at least this wide, in points: the words of one text
// stand closer, even in the 29-point title. Boxes (cards, buttons) are parted by their outlines.
constexpr int TEXT_GAP = 24;
// A row of a list panel is at least this tall, in points; thinner stretches between separator
// lines are the lines' own edges.
constexpr int MIN_ROW_HEIGHT = 8;
// A row's texts stand 12 points inside the panel's sides; they are looked for from this far
// inside, clear of the panel's rounded corners.
constexpr int ROW_INSET = 8;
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

// Whether every pixel of the part has the colour.
bool all_of(const Screenshot& shot, const ScreenRect& part, Rgb colour) {
    return shot.count(colour, part) == std::size_t(part.width) * part.height;
}

// The longest run of the colour along a line one pixel wide or one pixel high.
int longest_run(const Screenshot& shot, const ScreenRect& line, Rgb colour) {
    int longest = 0, run = 0;
    for (int y = line.top; y < line.bottom(); ++y) {
        for (int x = line.left; x < line.right(); ++x) {
            run = shot.at(x, y) == colour ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The items side by side in a band on the `fill` between the columns `left` and `right`:
// boxes from outline to outline (a column whose outline colour runs down half the band or more
// is a box's side), and texts parted by gaps of at least `text_gap`.
std::vector<ScreenRect> items_in(const Screenshot& shot, const ScreenRect& band, int left, int right, Rgb fill,
                                 int text_gap) {
    std::vector<ScreenRect> items;
    int start = -1, end = -1;  // of the item being gathered
    bool in_box = false, on_side = false;
    auto close = [&] {
        if (start >= 0) items.push_back({start, band.top, end - start, band.height});
        start = -1;
    };
    for (int x = left; x < right; ++x) {
        const ScreenRect column{x, band.top, 1, band.height};
        const bool was_on_side = std::exchange(on_side, longest_run(shot, column, CONTROL_OUTLINE_RGB) * 2 >= band.height);
        if (on_side) {
            if (!was_on_side) in_box = !in_box;
            if (in_box && !was_on_side) {
                close();
                start = x;
            }
            end = x + 1;
            continue;
        }
        if (was_on_side && !in_box) close();  // past a box's right side
        if (in_box || all_of(shot, column, fill)) continue;
        if (start >= 0 && x - end >= text_gap) close();
        if (start < 0) start = x;
        end = x + 1;
    }
    close();
    return items;
}

}  // namespace

std::vector<OcrLine> Region::lines() const {
    std::vector<OcrLine> all;
    for (const auto& part : text) all.insert(all.end(), part.begin(), part.end());
    return all;
}

bool Region::shows(std::string_view phrase) const { return shows_text(lines(), phrase); }

std::string Region::right_text() const {
    if (parts.size() < 2 || text.size() != parts.size()) return "";
    std::string joined;
    for (const OcrLine& line : text.back()) joined += (joined.empty() ? "" : " ") + line.text();
    return joined;
}

std::vector<Region> window_regions(const Screenshot& shot, int dpi) {
    auto points = [dpi](int value) { return value * dpi / 96; };
    const int width = shot.area().width;
    const int height = shot.area().height;
    const int margin = points(PANEL_MARGIN);
    // The content is clipped to the panel inside its margin; the scroll bar, when the content
    // is taller than the window, runs down its right edge.
    const int content_top = margin;
    const int content_bottom = height - margin;
    int bar = 0;
    for (int y = content_top; y < content_bottom; ++y) {
        bar += shot.at(width - margin - points(SCROLLBAR_WIDTH) / 2, y) != PANEL_FILL_RGB;
    }
    const bool has_bar = bar * 10 >= (content_bottom - content_top) * 9;
    const int right = width - margin - (has_bar ? points(SCROLLBAR_WIDTH) : 0);
    // An item stands whole unless what it draws reaches the clip's edge there: a box that ends
    // in its outline on that edge is whole all the same (the buttons, scrolled to the end).
    auto whole_item = [&](const ScreenRect& item) {
        auto row = [&](int y) { return ScreenRect{item.left, y, item.width, 1}; };
        auto outline = [&](int y) { return longest_run(shot, row(y), CONTROL_OUTLINE_RGB) * 2 >= item.width; };
        int top = item.top, bottom = item.bottom();
        while (top < bottom && all_of(shot, row(top), PANEL_FILL_RGB)) ++top;
        while (bottom > top && all_of(shot, row(bottom - 1), PANEL_FILL_RGB)) --bottom;
        return (top > content_top || outline(top)) && (bottom < content_bottom || outline(bottom - 1));
    };
    auto bare_row = [&](int y) { return all_of(shot, {0, y, right, 1}, PANEL_FILL_RGB); };
    std::vector<Region> regions;
    for (int y = 0; y < height;) {
        if (bare_row(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < height && !bare_row(y)) ++y;
        const ScreenRect band{0, top, right, y - top};

        // A list panel: its outline and the separator lines between its rows run (nearly) across
        // the content; the outlines of cards and buttons are far shorter.
        std::vector<int> lines;
        for (int line = band.top; line < band.bottom(); ++line) {
            if (longest_run(shot, {0, line, right, 1}, CONTROL_OUTLINE_RGB) * 10 >= (right - margin) * 6) {
                lines.push_back(line);
            }
        }
        if (lines.empty()) {
            for (const ScreenRect& item : items_in(shot, band, 0, right, PANEL_FILL_RGB, points(TEXT_GAP))) {
                regions.push_back({item, {item}, false, whole_item(item), {}});
            }
            continue;
        }
        lines.insert(lines.begin(), band.top - 1);
        lines.push_back(band.bottom());
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const int row_top = lines[i] + 1;
            const int row_bottom = lines[i + 1];
            if (row_bottom - row_top < points(MIN_ROW_HEIGHT)) continue;
            // Between the panel's side outlines, clear of its rounded corners.
            const int middle = (row_top + row_bottom) / 2;
            int left = margin, inner_right = right - 1;
            while (left < right && shot.at(left, middle) != CONTROL_OUTLINE_RGB) ++left;
            while (inner_right > left && shot.at(inner_right, middle) != CONTROL_OUTLINE_RGB) --inner_right;
            if (inner_right - left < 4 * points(TEXT_GAP)) continue;
            const ScreenRect box{left + 1, row_top, inner_right - left - 1, row_bottom - row_top};
            std::vector<ScreenRect> parts = items_in(shot, box, box.left + points(ROW_INSET),
                                                     box.right() - points(ROW_INSET), CONTROL_FILL_RGB,
                                                     points(TEXT_GAP));
            if (parts.empty()) parts.push_back(box);
            // A row between two lines is whole; one that ends where the band meets the clip's
            // edge is cut there.
            const bool cut = (row_top == band.top && band.top <= content_top) ||
                             (row_bottom == band.bottom() && band.bottom() >= content_bottom);
            regions.push_back({box, std::move(parts), true, !cut, {}});
        }
    }
    return regions;
}

const Region* Sight::showing(const std::vector<std::string>& phrases) const {
    for (const Region& region : regions) {
        if (std::ranges::all_of(phrases, [&](const std::string& phrase) { return region.shows(phrase); })) return &region;
    }
    return nullptr;
}

std::optional<ScreenRect> Sight::find(std::string_view phrase) const {
    for (const Region& region : regions) {
        if (auto found = find_phrase(region.lines(), phrase)) return found->box;
    }
    return std::nullopt;
}

std::vector<const Region*> Sight::rows_reading(std::string_view word) const {
    std::vector<const Region*> rows;
    for (const Region& region : regions) {
        if (region.row && region.right_text() == word) rows.push_back(&region);
    }
    return rows;
}

std::string Sight::text() const {
    std::string text;
    for (const Region& region : regions) {
        text += region.row ? "[row]" : "[item]";
        for (const auto& part : region.text) text += " | " + joined_text(part);
        if (text.back() == '\n') text.pop_back();
        text += "\n";
    }
    return text;
}

Sightings::Sightings(std::vector<std::vector<std::string>> groups)
    : groups_(std::move(groups)), found_(groups_.size()) {}

const Sightings::Found* Sightings::found(std::string_view phrase) const {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (found_[i].sight && std::ranges::find(groups_[i], phrase) != groups_[i].end()) return &found_[i];
    }
    return nullptr;
}

const Sight* Sightings::of(std::string_view phrase) const {
    const Found* f = found(phrase);
    return f ? f->sight.get() : nullptr;
}

const Region* Sightings::region_of(std::string_view phrase) const {
    const Found* f = found(phrase);
    return f ? f->region : nullptr;
}

bool Sightings::complete() const {
    return std::ranges::all_of(found_, [](const Found& f) { return f.sight != nullptr; });
}

void Sightings::look_at(const std::shared_ptr<const Sight>& sight) {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (found_[i].sight) continue;
        if (const Region* region = sight->showing(groups_[i])) found_[i] = {sight, region};
    }
    pass_text_ += "--- " + sight->shot.png_path() + "\n" + sight->text();
}

std::string Sightings::report() const {
    std::string text = "not read:";
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (found_[i].sight) continue;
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

Sight StatusWindow::read(Screenshot shot, std::string_view languages, bool cut_too) const {
    std::vector<Region> regions = window_regions(shot, static_cast<int>(::GetDpiForWindow(window_)));
    std::erase_if(regions, [cut_too](const Region& region) { return !region.whole && !cut_too; });
    std::vector<ScreenRect> parts;
    for (const Region& region : regions) parts.insert(parts.end(), region.parts.begin(), region.parts.end());
    auto texts = shot.read_parts(parts, languages);
    auto text = texts.begin();
    for (Region& region : regions) {
        const auto end = text + std::ssize(region.parts);
        region.text.assign(std::make_move_iterator(text), std::make_move_iterator(end));
        text = end;
    }
    return {std::move(shot), std::move(regions)};
}

Sight StatusWindow::look(const std::string& label, std::string_view languages, bool cut_too) {
    return read(shoot(label), languages, cut_too);
}

Sight StatusWindow::look_until(const std::string& label, const std::function<bool(const Sight&)>& done,
                               std::chrono::seconds timeout, bool cut_too) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Sight sight = look(label, "eng", cut_too);
        if (done(sight) || Clock::now() > deadline) return sight;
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
            auto sight = std::make_shared<const Sight>(read(std::move(shot)));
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
        auto place = sight->find(phrase);
        if (place && take(label + "-before-click").pixels_differing(sight->shot, *place) == 0) {
            click(*place);
            return found;
        }
        if (Clock::now() > deadline) throw std::runtime_error("'" + phrase + "' did not hold still to be clicked");
    }
}

void StatusWindow::click(const ScreenRect& box) {
    click_at(client_.left + box.left + box.width / 2, client_.top + box.top + box.height / 2);
}

std::optional<SeenPhrase> StatusWindow::find(std::string_view phrase, const std::string& label) {
    Sight sight = look(label);
    auto box = sight.find(phrase);
    if (!box) return std::nullopt;
    return SeenPhrase{std::move(sight.shot), *box};
}

bool StatusWindow::still_shows(const SeenPhrase& seen) {
    return Screenshot::take(seen.shot.area(), seen.shot.png_path() + ".again.png").pixels_differing(seen.shot, seen.box) == 0;
}

std::pair<int, int> StatusWindow::middle(const SeenPhrase& seen) const {
    const ScreenRect& area = seen.shot.area();
    return {area.left + seen.box.left + seen.box.width / 2, area.top + seen.box.top + seen.box.height / 2};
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
    const auto deadline = Clock::now() + timeout;
    for (int look = 0;; ++look) {
        if (seen_ && window_.still_shows(*seen_)) return *seen_;
        // A look that differs may be a passing one: OCR only now and then.
        if (!seen_ || look % 8 == 7) {
            if (auto found = window_.find(phrase_, "find")) {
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
