#pragma once
// The X display that window tests draw on, seen as a user sees it: a program's window found
// and closed, screenshots read back pixel by pixel and word by word (OCR), clicks and the
// clipboard. The display's own tools (ImageMagick, tesseract, xdotool, xclip) run through
// run_unix_shell; under Wine without a virtual desktop, screen coordinates are the X root
// window's.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovenik::testing {

// The display the test runs on: DISPLAY of its environment, "" when none is set.
std::string display_name();

// A visible top-level window of the process `pid` titled `title`, once it has appeared;
// null when none does in time.
HWND wait_for_window(DWORD pid, std::wstring_view title, std::chrono::milliseconds timeout);
// Asks the window to close, as its close button does.
void close_window(HWND window);

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

// The window's inner area in screen coordinates.
ScreenRect client_rect(HWND window);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A word that OCR read, with its box in the screenshot's coordinates.
struct OcrWord {
    std::string text;
    ScreenRect box;
};
// The words of one line, left to right.
struct OcrLine {
    std::vector<OcrWord> words;
    std::string text() const;  // the words joined by single spaces
};

// A part of the screen as it stands, kept as a PNG file (a Unix path) and read back.
class Screenshot {
public:
    // Takes `area` of the X root window into `png_path`.
    static Screenshot take(const ScreenRect& area, const std::string& png_path);

    const ScreenRect& area() const { return area_; }
    const std::string& png_path() const { return png_path_; }
    // (x, y) relative to the area's top left corner.
    Rgb at(int x, int y) const;
    // How many pixels of `part` (relative to the area) have exactly this colour.
    std::size_t count(Rgb colour, const ScreenRect& part) const;
    // How many pixels of `part` are `colour` drawn over `background` with at least half
    // coverage: the edges of anti-aliased text included, where small text may have no pixel
    // of the exact colour.
    std::size_t count_drawn(Rgb colour, Rgb background, const ScreenRect& part) const;
    // The texts in parts of it (relative to the area), line by line, one list for each part,
    // read by OCR from 3x enlarged copies in the given tesseract languages ("rus" reads
    // Cyrillic names). Each part is read on its own: OCR groups words into lines and judges
    // their letters over the whole picture it is given, so what stands outside a part (other
    // rows, other programs' queue names) cannot change how the words inside it are read.
    // Word boxes are in the screenshot's coordinates.
    std::vector<std::vector<OcrLine>> read_parts(const std::vector<ScreenRect>& parts,
                                                 std::string_view languages = "eng") const;
    // How many pixels of `part` (or of the whole) differ from the other screenshot of an area
    // of the same size.
    std::size_t pixels_differing(const Screenshot& other) const;
    std::size_t pixels_differing(const Screenshot& other, const ScreenRect& part) const;

private:
    ScreenRect area_;
    std::string png_path_;
    std::vector<std::uint8_t> rgb_;
};

// The first line whose text holds `phrase`, and where the phrase's first word stands in it.
struct FoundPhrase {
    const OcrLine* line = nullptr;
    std::size_t first_word = 0;
    std::size_t word_count = 0;
    ScreenRect box;  // around the phrase's words
};
std::optional<FoundPhrase> find_phrase(const std::vector<OcrLine>& lines, std::string_view phrase);
// Whether a line holds the phrase when only letters, digits and '_' are compared, without
// case: OCR reads punctuation ("·", "…", the hyphens of monospace text), spacing and the
// case of some letters unreliably.
bool shows_text(const std::vector<OcrLine>& lines, std::string_view phrase);
// All lines joined by line feeds, for failure messages.
std::string joined_text(const std::vector<OcrLine>& lines);

// Runs xdotool with the arguments (pointer moves, button presses, pauses: "mousemove 10 20
// mousedown 1 sleep 0.03 mouseup 1"); throws when it fails.
void xdotool(const std::string& arguments);
// Moves the pointer to the screen point and clicks the left button.
void click_at(int x, int y);
// Moves the pointer to the screen point and turns the mouse wheel by `notches`: down when
// positive, up when negative.
void turn_wheel_at(int x, int y, int notches);

// The text on the X clipboard; none when it holds no text, or its owner does not answer
// within 10 s.
std::optional<std::string> clipboard_text();
// Puts the text on the X clipboard as a copy in another X program does (its owner ends when
// another program takes the clipboard, or after two minutes), once the clipboard gives it.
// The text must not contain "'".
void put_on_clipboard(std::string_view text);

}  // namespace tovenik::testing
