// Any input, two bytes a UTF-16 unit (little-endian), as the bridge's command line: never
// a crash; argument 0 follows the program name rule; and the later arguments, quoted the
// C run-time way behind a plain program name, split back to themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_line.hpp"
#include "check.hpp"

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program name: up to the first blank outside quotes, the quotes dropped; a
// backslash is an ordinary character there.
std::wstring program_name(std::wstring_view line) {
    std::wstring name;
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            break;
        } else {
            name.push_back(c);
        }
    }
    return name;
}

// One argument in quotes: backslashes doubled before a quote and at the end, quotes escaped.
void append_quoted(std::wstring& line, std::wstring_view argument) {
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovenik::bridge;
    std::wstring line;
    for (std::size_t i = 0; i + 1 < size; i += 2) line.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    const std::wstring_view module = L"C:\\Program Files\\app\\bridge.exe";

    const auto arguments = split_command_line(line, module);
    (void)choose_mode(arguments);
    if (line.empty()) {
        FUZZ_CHECK(arguments.size() == 1 && arguments[0] == module, "an empty line gives the module path");
        return 0;
    }
    FUZZ_CHECK(!arguments.empty(), "there is always argument 0");
    FUZZ_CHECK(arguments[0] == program_name(line), "argument 0 follows the program name rule");
    if (line.find(L'"') == std::wstring::npos) {
        for (const auto& argument : arguments) {
            FUZZ_CHECK(argument.find_first_of(L" \t") == std::wstring::npos, "no blank without quotes");
        }
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            FUZZ_CHECK(!arguments[i].empty(), "no empty argument without quotes");
        }
    }
    std::size_t total = 0;
    for (const auto& argument : arguments) total += argument.size();
    FUZZ_CHECK(total <= line.size(), "arguments hold no more than the line");

    std::wstring quoted = L"prog";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        quoted.push_back(L' ');
        append_quoted(quoted, arguments[i]);
    }
    auto again = split_command_line(quoted, module);
    FUZZ_CHECK(!again.empty() && again[0] == L"prog", "a plain program name comes back");
    FUZZ_CHECK(std::vector(again.begin() + 1, again.end()) == std::vector(arguments.begin() + 1, arguments.end()),
               "quoted arguments split back to themselves");
    return 0;
}
