#include "bridge/command_line.hpp"

#include "common/text.hpp"

namespace tovenik::bridge {
namespace {

constexpr wchar_t QUOTE = L'"';
constexpr wchar_t BACKSLASH = L'\\';

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view command_line, std::wstring_view module_path) {
    if (command_line.empty()) return {std::wstring(module_path)};

    std::vector<std::wstring> arguments;
    std::size_t pos = 0;
    const std::size_t end = command_line.size();

    // The program name knows no escapes: a quote only toggles quoting.
    std::wstring current;
    bool quoted = false;
    for (; pos < end; ++pos) {
        wchar_t c = command_line[pos];
        if (c == QUOTE) {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            break;
        } else {
            current.push_back(c);
        }
    }
    arguments.push_back(std::move(current));
    current.clear();
    while (pos < end && is_blank(command_line[pos])) ++pos;

    quoted = false;
    while (pos < end) {
        wchar_t c = command_line[pos];
        if (is_blank(c) && !quoted) {
            arguments.push_back(std::move(current));
            current.clear();
            while (pos < end && is_blank(command_line[pos])) ++pos;
            continue;
        }
        if (c == BACKSLASH) {
            std::size_t run = 0;
            while (pos < end && command_line[pos] == BACKSLASH) {
                ++run;
                ++pos;
            }
            if (pos < end && command_line[pos] == QUOTE) {
                current.append(run / 2, BACKSLASH);
                // An odd run escapes the quote; an even one leaves it to the quote rule.
                if (run % 2 == 1) {
                    current.push_back(QUOTE);
                    ++pos;
                }
            } else {
                current.append(run, BACKSLASH);
            }
            continue;
        }
        if (c == QUOTE) {
            if (!quoted) {
                quoted = true;
            } else if (pos + 1 < end && command_line[pos + 1] == QUOTE) {
                current.push_back(QUOTE);
                ++pos;
            } else if (pos + 1 < end) {
                quoted = false;
            }
            // A closing quote that ends the text leaves quoting open, so that a trailing ""
            // still counts as an (empty) argument.
            ++pos;
            continue;
        }
        current.push_back(c);
        ++pos;
    }
    if (!current.empty() || quoted) arguments.push_back(std::move(current));
    return arguments;
}

BridgeMode choose_mode(const std::vector<std::wstring>& arguments) {
    // The lossy conversion turns an unpaired surrogate into U+FFFD, which never matches.
    if (arguments.size() > 1 && wide_to_utf8_lossy(arguments[1]) == WORKER_SWITCH) return BridgeMode::Worker;
    return BridgeMode::Window;
}

}  // namespace tovenik::bridge
