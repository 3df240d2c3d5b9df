// Splitting the bridge's command line into arguments, and the mode it chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command_line.hpp"

namespace {

using tovenik::bridge::BridgeMode;
using tovenik::bridge::choose_mode;
using tovenik::bridge::split_command_line;
using Arguments = std::vector<std::wstring>;

const std::wstring MODULE = LR"(C:\Program Files\Tovenik\tovenik-print-bridge.exe)";

struct SplitCase {
    const wchar_t* command_line;
    Arguments expected;
};

const SplitCase SPLIT_CASES[] = {
    // Nothing given: the module path stands in for the program name.
    {L"", {MODULE}},
    {L"prog", {L"prog"}},
    {L"prog a b", {L"prog", L"a", L"b"}},
    {L"prog  \t a\t\tb  ", {L"prog", L"a", L"b"}},
    {L" prog a", {L"", L"prog", L"a"}},
    // The program name: quotes only toggle, backslashes are literal, a blank ends it.
    {LR"("C:\Program Files\x.exe" a)", {LR"(C:\Program Files\x.exe)", L"a"}},
    {LR"(C:\a"b c"d\ e)", {LR"(C:\ab cd\)", L"e"}},
    {LR"(pro\"g a)", {LR"(pro\g a)"}},
    {LR"(prog\\ a)", {LR"(prog\\)", L"a"}},
    {LR"("prog)", {L"prog"}},
    {L"prog\tx", {L"prog", L"x"}},
    // Quoting in later arguments.
    {LR"(p "a b" c)", {L"p", L"a b", L"c"}},
    {LR"(p a"b c"d)", {L"p", L"ab cd"}},
    {L"p \"a\tb\"", {L"p", L"a\tb"}},
    // Backslashes before a quote: 2n give n and the quote acts, 2n+1 give n and a literal quote.
    {LR"(p a\\"b c")", {L"p", LR"(a\b c)"}},
    {LR"(p a\\\\"b c")", {L"p", LR"(a\\b c)"}},
    {LR"(p a\"b)", {L"p", LR"(a"b)"}},
    {LR"(p a\\\"b)", {L"p", LR"(a\"b)"}},
    {LR"(p "a\"b c")", {L"p", LR"(a"b c)"}},
    // Backslashes elsewhere are literal.
    {LR"(p a\b c\\d e\\\ f\)", {L"p", LR"(a\b)", LR"(c\\d)", LR"(e\\\)", LR"(f\)"}},
    {LR"(p "C:\dir\\")", {L"p", LR"(C:\dir\)"}},
    // "" inside quoting is a literal quote and quoting goes on; outside it opens and closes.
    {LR"(p "a""b c")", {L"p", LR"(a"b c)"}},
    {LR"(p "a"" b")", {L"p", LR"(a" b)"}},
    {LR"(p a""b)", {L"p", L"ab"}},
    {LR"(p """")", {L"p", LR"(")"}},
    {LR"(p "" x)", {L"p", L"", L"x"}},
    {LR"(p x "")", {L"p", L"x", L""}},
    {LR"(p x "" )", {L"p", L"x", L""}},
    // The end of the text while quoting is open still adds the argument.
    {LR"(p "a b)", {L"p", L"a b"}},
    {LR"(p ")", {L"p", L""}},
    {LR"(p x ")", {L"p", L"x", L""}},
    {LR"(p "a b" )", {L"p", L"a b"}},
};

TEST(SplitCommandLine, FollowsTheRunTimeRules) {
    for (const auto& c : SPLIT_CASES) {
        EXPECT_EQ(split_command_line(c.command_line, MODULE), c.expected) << "command line: " << testing::PrintToString(std::wstring(c.command_line));
    }
}

TEST(SplitCommandLine, EmptyCommandLineWithoutModulePathGivesOneEmptyArgument) {
    EXPECT_EQ(split_command_line(L"", L""), Arguments{L""});
}

struct ModeCase {
    const wchar_t* command_line;
    BridgeMode expected;
};

const ModeCase MODE_CASES[] = {
    {L"bridge.exe", BridgeMode::Window},
    {L"", BridgeMode::Window},
    {L"bridge.exe --tovenik-status-snapshot-worker", BridgeMode::Worker},
    {L"\"C:\\x y\\bridge.exe\" --tovenik-status-snapshot-worker", BridgeMode::Worker},
    {L"bridge.exe --tovenik-status-snapshot-worker extra --more", BridgeMode::Worker},
    {L"bridge.exe \"--tovenik-status-snapshot-worker\"", BridgeMode::Worker},
    {L"bridge.exe --tovenik-\"status\"-snapshot-worker", BridgeMode::Worker},
    {L"bridge.exe\t--tovenik-status-snapshot-worker\t", BridgeMode::Worker},
    {L"bridge.exe other --tovenik-status-snapshot-worker", BridgeMode::Window},
    {L"bridge.exe --TOVENIK-STATUS-SNAPSHOT-WORKER", BridgeMode::Window},
    {L"bridge.exe --tovenik-status-snapshot-worker=x", BridgeMode::Window},
    {L"bridge.exe \"--tovenik-status-snapshot-worker \"", BridgeMode::Window},
    {L"bridge.exe \" --tovenik-status-snapshot-worker\"", BridgeMode::Window},
    {L"bridge.exe --tovenik-status-snapshot-worke", BridgeMode::Window},
    {L"bridge.exe --tovenik-status-snapshot-workers", BridgeMode::Window},
    {L"bridge.exe \"\" --tovenik-status-snapshot-worker", BridgeMode::Window},
    // The program name is never the switch.
    {L"--tovenik-status-snapshot-worker", BridgeMode::Window},
};

TEST(ChooseMode, OnlyTheExactSwitchAsArgumentOneMakesAWorker) {
    for (const auto& c : MODE_CASES) {
        EXPECT_EQ(choose_mode(split_command_line(c.command_line, MODULE)), c.expected)
            << "command line: " << testing::PrintToString(std::wstring(c.command_line));
    }
}

TEST(ChooseMode, UnpairedSurrogatesNeverMatch) {
    // A lone surrogate in place of one character, or added after the switch.
    std::wstring lone_high = L"--tovenik-status-snapshot-worke";
    lone_high.push_back(static_cast<wchar_t>(0xD800));
    std::wstring trailing_low = L"--tovenik-status-snapshot-worker";
    trailing_low.push_back(static_cast<wchar_t>(0xDC00));
    for (const auto& argument : {lone_high, trailing_low}) {
        EXPECT_EQ(choose_mode({L"bridge.exe", argument}), BridgeMode::Window);
    }
}

}  // namespace
