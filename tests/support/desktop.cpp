/*
 * Helpers that let tests find a process's window, photograph part of the screen and read it back,
 * and drive the mouse and clipboard, mostly by running ImageMagick, tesseract, xdotool and xclip
 * through a Unix shell. Screenshot::take crops the root window into a PNG, converts it to a PPM
 * and parses that into an RGB buffer, which at, count, count_drawn and pixels_differing then read.
 * read_parts runs OCR over regions of that same PNG, so the PNG must still exist when it is
 * called. Its OcrLines of OcrWords carry boxes in screen coordinates, and find_phrase, shows_text
 * and joined_text search them. A shell command that exits non-zero makes these helpers throw
 * std::runtime_error.
 */
#include "support/desktop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"

namespace tovenik::testing {
namespace {

// OCR reads small text far better from an enlarged copy.
constexpr int OCR_ENLARGEMENT = 3;

// ImageMagick geometry in the form WIDTHxHEIGHT+LEFT+TOP: left 10, top 20, width 300 and height 40
// give "300x40+10+20".
std::string geometry(const ScreenRect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

// Any non-zero exit throws with the command, the code and the output, so callers only ever receive
// successful results.
UnixResult checked_shell(const std::string& command) {
    UnixResult result = run_unix_shell(command);
    if (result.exit_code != 0) {
        throw std::runtime_error("'" + command + "' failed with " + std::to_string(result.exit_code) + ": " + result.output);
    }
    return result;
}

// The pixels of a binary PPM (P6, maxval 255) as ImageMagick writes it.
std::vector<std::uint8_t> read_ppm(const std::string& text, int width, int height) {
    std::istringstream in(text);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();  // the single white-space character before the pixels
    // The header must match the requested size so that at can index the buffer by the area's
    // width.
    if (magic != "P6" || w != width || h != height || maxval != 255) {
        throw std::runtime_error("unexpected screenshot: " + magic + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    // Three bytes a pixel: a 2x2 picture needs 12 bytes after the header, and any bytes beyond
    // those are ignored.
    const std::size_t bytes = std::size_t(width) * height * 3;
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    if (text.size() < start + bytes) throw std::runtime_error("truncated screenshot");
    return {text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(start + bytes)};
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty string.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::string display_name() {
    const char* display = std::getenv("DISPLAY");
    return display == nullptr ? std::string() : std::string(display);
}

// Searches at least once, then every 20 ms until the deadline passes, and returns nullptr if no
// visible window of that process has exactly that title by then.
HWND wait_for_window(DWORD pid, std::wstring_view title, std::chrono::milliseconds timeout) {
    struct Search {
        DWORD pid;
        std::wstring_view title;
        HWND found = nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Search search{pid, title};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                // Returning TRUE lets the enumeration go on; FALSE stops it at the first match.
                if (owner != s.pid || !::IsWindowVisible(window)) return TRUE;
                wchar_t text[256] = {};
                // GetWindowTextW cuts titles at 255 characters, so a wanted title longer than that
                // never matches.
                int n = ::GetWindowTextW(window, text, 256);
                if (std::wstring_view(text, static_cast<std::size_t>(n)) != s.title) return TRUE;
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || std::chrono::steady_clock::now() > deadline) return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Posted, not sent: this returns before the window has handled the close.
void close_window(HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); }

// The client area's top-left corner in screen coordinates, with its size, which leaves out the
// title bar and borders.
ScreenRect client_rect(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    return {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
}

std::string OcrLine::text() const {
    std::string text;
    for (const OcrWord& word : words) text += (text.empty() ? "" : " ") + word.text;
    return text;
}

// The PNG stays at png_path for read_parts; only the PPM copy is removed.
Screenshot Screenshot::take(const ScreenRect& area, const std::string& png_path) {
    const std::string ppm = png_path + ".ppm";
    checked_shell("import -window root -crop " + geometry(area) + " +repage '" + png_path + "' && convert '" +
                  png_path + "' -alpha off -depth 8 '" + ppm + "'");
    Screenshot shot;
    shot.area_ = area;
    shot.png_path_ = png_path;
    auto text = read_file(from_unix_path(ppm));
    std::error_code ignored;
    std::filesystem::remove(from_unix_path(ppm), ignored);
    // Checked after the removal, so the PPM is deleted even when it could not be read; a failed
    // removal is ignored.
    if (!text) throw std::runtime_error("cannot read " + ppm);
    shot.rgb_ = read_ppm(*text, area.width, area.height);
    return shot;
}

Rgb Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= area_.width || y >= area_.height) throw std::out_of_range("pixel outside the screenshot");
    const std::uint8_t* p = rgb_.data() + (std::size_t(y) * area_.width + x) * 3;
    return {p[0], p[1], p[2]};
}

std::size_t Screenshot::count(Rgb colour, const ScreenRect& part) const {
    std::size_t n = 0;
    // The part is clipped to the screenshot, so a part lying partly outside counts only its inner
    // pixels.
    for (int y = std::max(part.top, 0); y < std::min(part.bottom(), area_.height); ++y) {
        for (int x = std::max(part.left, 0); x < std::min(part.right(), area_.width); ++x) n += at(x, y) == colour;
    }
    return n;
}

// Counts pixels lying on the line from background to colour. With white on black, d is
// (255,255,255) and length is 195075; grey (128,128,128) gives t=0.502 and lies within 10 of the
// line, so it counts, while (100,100,100) gives t=0.39 and does not.
std::size_t Screenshot::count_drawn(Rgb colour, Rgb background, const ScreenRect& part) const {
    // Text is blended in sRGB: a pixel lies on the line from the background to the colour.
    const int d[3] = {colour.r - background.r, colour.g - background.g, colour.b - background.b};
    const int length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A colour equal to the background has no line to measure against.
    if (length == 0) return 0;
    std::size_t n = 0;
    for (int y = std::max(part.top, 0); y < std::min(part.bottom(), area_.height); ++y) {
        for (int x = std::max(part.left, 0); x < std::min(part.right(), area_.width); ++x) {
            const Rgb p = at(x, y);
            const int v[3] = {p.r - background.r, p.g - background.g, p.b - background.b};
            const double t = double(v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length;
            // Only pixels at least half-way towards the colour, and at most 5% past it, count.
            if (t < 0.5 || t > 1.05) continue;
            bool on_line = true;
            for (int c = 0; c < 3; ++c) on_line = on_line && std::abs(v[c] - t * d[c]) <= 10;
            n += on_line;
        }
    }
    return n;
}

std::size_t Screenshot::pixels_differing(const Screenshot& other) const {
    return pixels_differing(other, {0, 0, area_.width, area_.height});
}

std::size_t Screenshot::pixels_differing(const Screenshot& other, const ScreenRect& part) const {
    // Pixels are compared at the same offsets, so both shots must have the same size.
    if (other.area_.width != area_.width || other.area_.height != area_.height) {
        throw std::invalid_argument("screenshots of different sizes");
    }
    std::size_t n = 0;
    for (int y = std::max(part.top, 0); y < std::min(part.bottom(), area_.height); ++y) {
        for (int x = std::max(part.left, 0); x < std::min(part.right(), area_.width); ++x) n += at(x, y) != other.at(x, y);
    }
    return n;
}

std::vector<std::vector<OcrLine>> Screenshot::read_parts(const std::vector<ScreenRect>& parts,
                                                         std::string_view languages) const {
    // Returns one list of lines per part, in the parts' order; with no parts, no command runs.
    std::vector<std::vector<OcrLine>> texts(parts.size());
    if (parts.empty()) return texts;
    // One ImageMagick run cuts every part out, one tesseract run reads them as the pages of a
    // list: the languages load once, and each page is laid out and read alone. Light text on a
    // dark ground reads better inverted and stretched to full contrast, with a margin of
    // white around it; one thread is many times faster than tesseract's default on small
    // pictures. The commands go through a script file: a command line takes no backslash.
    constexpr int BORDER = 30;
    const std::string base = png_path_ + ".ocr";
    std::string crops;
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string page = base + "-" + std::to_string(i) + ".png";
        // Each part is cloned, cropped, greyed, enlarged to 300%, negated, stretched and given a
        // 30-pixel white border, then written as its own page and dropped.
        crops += " '(' +clone -crop " + geometry(parts[i]) + " +repage -colorspace Gray -resize " +
                 std::to_string(OCR_ENLARGEMENT * 100) + "% -negate -normalize -bordercolor white -border " +
                 std::to_string(BORDER) + " -write '" + page + "' +delete ')'";
        list += page + "\n";
    }
    // Tesseract's notes on each page go to a file, shown only when it fails.
    write_file(from_unix_path(base + ".sh"),
               "convert '" + png_path_ + "' -alpha off" + crops + " null: || exit 1\n" + "printf '" + list + "' >'" +
                   base + ".list'\n" + "OMP_THREAD_LIMIT=1 tesseract '" + base + ".list' stdout -l '" +
                   std::string(languages) + "' --psm 6 tsv 2>'" + base + ".err'\n" +
                   "status=$?\n[ $status -eq 0 ] || cat '" + base + ".err'\nrm -f '" + base + "'-*.png '" + base +
                   ".list' '" + base + ".err'\nexit $status\n");
    // The script file goes whatever the exit status; if tesseract fails, checked_shell throws with
    // the saved notes as output.
    UnixResult result = checked_shell("sh '" + base + ".sh'; status=$?; rm -f '" + base + ".sh'; exit $status");
    // level page block paragraph line word left top width height confidence text
    std::vector<std::map<std::tuple<int, int, int>, OcrLine>> by_line(parts.size());
    std::vector<std::vector<std::tuple<int, int, int>>> order(parts.size());
    for (const std::string& row : split(result.output, '\n')) {
        auto fields = split(row, '\t');
        // Only level-5 rows are words; this also skips the header row before stoi could see it.
        if (fields.size() < 12 || fields[0] != "5") continue;
        std::string word = fields[11];
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
        // Tesseract numbers pages from 1.
        const std::size_t page = static_cast<std::size_t>(std::stoi(fields[1]) - 1);
        if (word.empty() || page >= parts.size()) continue;
        const ScreenRect& part = parts[page];
        // Undoes the border and the enlargement: a left of 120 on a part whose left is 500 gives
        // 500 + (120-30)/3 = 530.
        auto at = [](const std::string& field, int origin) { return origin + (std::stoi(field) - BORDER) / OCR_ENLARGEMENT; };
        auto key = std::make_tuple(std::stoi(fields[2]), std::stoi(fields[3]), std::stoi(fields[4]));
        // Lines come out in the order tesseract first reports them.
        if (!by_line[page].contains(key)) order[page].push_back(key);
        by_line[page][key].words.push_back({word,
                                            {at(fields[6], part.left), at(fields[7], part.top),
                                             std::stoi(fields[8]) / OCR_ENLARGEMENT, std::stoi(fields[9]) / OCR_ENLARGEMENT}});
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (const auto& key : order[i]) texts[i].push_back(std::move(by_line[i][key]));
    }
    return texts;
}

// Takes the first place where the phrase's space-separated words equal consecutive words of a
// single line.
std::optional<FoundPhrase> find_phrase(const std::vector<OcrLine>& lines, std::string_view phrase) {
    const std::vector<std::string> wanted = split(phrase, ' ');
    for (const OcrLine& line : lines) {
        for (std::size_t i = 0; i + wanted.size() <= line.words.size(); ++i) {
            if (!std::equal(wanted.begin(), wanted.end(), line.words.begin() + static_cast<std::ptrdiff_t>(i),
                            [](const std::string& w, const OcrWord& o) { return w == o.text; })) {
                continue;
            }
            const ScreenRect& first = line.words[i].box;
            const ScreenRect& last = line.words[i + wanted.size() - 1].box;
            int top = first.top, bottom = first.bottom();
            for (std::size_t k = i; k < i + wanted.size(); ++k) {
                top = std::min(top, line.words[k].box.top);
                bottom = std::max(bottom, line.words[k].box.bottom());
            }
            // The box runs from the first word's left to the last word's right, and spans every
            // word's top and bottom; the FoundPhrase points into lines, which must outlive it.
            return FoundPhrase{&line, i, wanted.size(), {first.left, top, last.right() - first.left, bottom - top}};
        }
    }
    return std::nullopt;
}

bool shows_text(const std::vector<OcrLine>& lines, std::string_view phrase) {
    // Letters and digits only, case-blind, and the shapes OCR confuses taken as one: "1",
    // "l" and "i"; "0" and "o"; "8" and "b".
    auto essence = [](std::string_view text) {
        std::string kept;
        for (char c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) continue;
            if (c == 'l' || c == 'i') c = '1';
            if (c == 'o') c = '0';
            if (c == 'b') c = '8';
            kept += c;
        }
        return kept;
    };
    const std::string wanted = essence(phrase);
    // "Hello, World_1" reduces to "he110w0r1d_1". Spaces are dropped, so a match can cross words
    // but not lines, and a phrase that reduces to nothing matches whenever there is any line.
    return std::ranges::any_of(lines, [&](const OcrLine& line) { return essence(line.text()).find(wanted) != std::string::npos; });
}

std::string joined_text(const std::vector<OcrLine>& lines) {
    std::string text;
    // Every line, the last included, ends with a newline.
    for (const OcrLine& line : lines) text += line.text() + "\n";
    return text;
}

void xdotool(const std::string& arguments) { checked_shell("xdotool " + arguments); }

void click_at(int x, int y) { xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

// Positive notches scroll down (button 5), negative ones up, with 10 ms between clicks.
void turn_wheel_at(int x, int y, int notches) {
    if (notches == 0) return;
    // X reports the wheel as buttons 4 (up) and 5 (down), one click a notch.
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
            std::to_string(std::abs(notches)) + " --delay 10 " + (notches > 0 ? "5" : "4"));
}

std::optional<std::string> clipboard_text() {
    // xclip's own messages go elsewhere: the output is the clipboard's text exactly. An owner
    // that does not answer would keep xclip waiting for ever.
    UnixResult result = run_unix_shell("timeout 10 xclip -o -selection clipboard 2>/dev/null");
    // nullopt covers an xclip failure, an empty clipboard and the ten-second timeout.
    if (result.exit_code != 0) return std::nullopt;
    return result.output;
}

void put_on_clipboard(std::string_view text) {
    // xclip runs in the background to keep serving the clipboard for up to 120 s, so the shell
    // returns at once.
    checked_shell("printf %s '" + std::string(text) + "' | timeout 120 xclip -quiet -i -selection clipboard >/dev/null 2>&1 &");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 50 ms until the clipboard reads back exactly the text, and gives up after 20 s.
    while (clipboard_text() != text) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the clipboard does not take " + std::string(text));
        ::Sleep(50);
    }
}

}  // namespace tovenik::testing
