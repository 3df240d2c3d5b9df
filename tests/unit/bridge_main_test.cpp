// The worker's buffered standard output and the window icon's decoding.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_main.hpp"
#include "common/handles.hpp"
#include "common/os_error.hpp"
#include "support/png_writer.hpp"

namespace {

using tovenik::FileHandle;
using tovenik::bridge::HandleOutput;

// A pipe whose reader collects everything until the write end closes.
class CollectedPipe {
public:
    CollectedPipe() {
        // The pipe is made with the default buffer size; both ends are owned by FileHandle and
        // closed when reset.
        HANDLE r = nullptr, w = nullptr;
        EXPECT_TRUE(::CreatePipe(&r, &w, nullptr, 0));
        read_.reset(r);
        write_.reset(w);
    }
    HANDLE writer() const { return write_.get(); }
    void start_reading() {
        // The reader empties the pipe while the test writes, so a piece larger than the pipe's
        // buffer does not leave the writer waiting forever. It stops when ReadFile fails or gives
        // zero bytes, which happens once the write end is closed.
        reader_ = std::thread([this] {
            char buffer[4096];
            DWORD got = 0;
            while (::ReadFile(read_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) data_.append(buffer, got);
        });
    }
    // Bytes in the pipe that nobody has read yet.
    DWORD waiting() const {
        // Returns zero if the peek fails, the same as an empty pipe.
        DWORD available = 0;
        ::PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &available, nullptr);
        return available;
    }
    std::string finish() {
        // The write end is closed first so that the reader's ReadFile ends and the join can
        // return; otherwise the join would wait forever.
        write_.reset();
        if (reader_.joinable()) reader_.join();
        return data_;
    }
    void close_reader() { read_.reset(); }
    // Joins the reader before the members go, since destroying a thread that can still be joined
    // ends the program.
    ~CollectedPipe() { finish(); }

private:
    FileHandle read_, write_;
    std::thread reader_;
    std::string data_;
};

TEST(HandleOutput, PiecesOfEverySizeArriveWholeAndInOrder) {
    constexpr std::size_t BUFFER = HandleOutput::BUFFER_BYTES;
    std::vector<std::string> pieces;
    char fill = 'a';
    for (std::size_t size : {std::size_t{1}, std::size_t{13}, BUFFER - 14, std::size_t{1}, BUFFER, std::size_t{7},
                             BUFFER + 1, 3 * BUFFER + 5, std::size_t{0}, std::size_t{2}}) {
        pieces.emplace_back(size, fill);
        fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    }
    CollectedPipe pipe;
    pipe.start_reading();
    // The reader started first because the pieces together are larger than the pipe's buffer can
    // hold.
    HandleOutput out(pipe.writer());
    std::string expected;
    for (const auto& piece : pieces) {
        ASSERT_TRUE(out.write(piece).has_value());
        expected += piece;
    }
    ASSERT_TRUE(out.flush().has_value());
    EXPECT_EQ(pipe.finish(), expected);
}

TEST(HandleOutput, SmallPiecesWaitForTheFlush) {
    CollectedPipe pipe;
    HandleOutput out(pipe.writer());
    ASSERT_TRUE(out.write("{\"host_path\":").has_value());
    EXPECT_EQ(pipe.waiting(), 0u);
    ASSERT_TRUE(out.flush().has_value());
    // The 13 bytes of {"host_path": arrive only with the flush, and fit in the pipe while nothing
    // reads it.
    EXPECT_EQ(pipe.waiting(), 13u);
    pipe.start_reading();
    EXPECT_EQ(pipe.finish(), "{\"host_path\":");
}

TEST(HandleOutput, FailedWriteCarriesTheSystemText) {
    CollectedPipe pipe;
    // With the read end closed, writes to the pipe fail with ERROR_NO_DATA.
    pipe.close_reader();
    HandleOutput out(pipe.writer());
    // The write still succeeds because it only fills the buffer; the failure shows up at the
    // flush.
    ASSERT_TRUE(out.write("{}").has_value());
    auto flushed = out.flush();
    ASSERT_FALSE(flushed.has_value());
    EXPECT_EQ(flushed.error(), tovenik::os_error_description(ERROR_NO_DATA));
    // The failed bytes are dropped, not written again by the next flush.
    EXPECT_TRUE(out.flush().has_value());

    HandleOutput missing(nullptr);
    ASSERT_TRUE(missing.write("{}").has_value());
    auto refused = missing.flush();
    ASSERT_FALSE(refused.has_value());
    // A null handle is accepted when the writer is made and fails only when it flushes.
    EXPECT_EQ(refused.error(), tovenik::os_error_description(ERROR_INVALID_HANDLE));
}

TEST(WindowIcon, DecodedPixelsAreHandedOnUnchanged) {
    // Width 2, height 1, colour type 6 (RGBA) at 8 bits per channel, as PNG defines them.
    auto png = tovenik::test::encode_png(
        tovenik::test::test_png(2, 1, 6, 8, {255, 0, 0, 128, 1, 2, 3, 0}));
    auto icon = tovenik::bridge::decode_window_icon(png);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 2u);
    EXPECT_EQ(icon->height, 1u);
    // The second pixel has alpha 0 yet keeps its colour 1, 2, 3: the pixels are neither
    // premultiplied nor cleared.
    EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{255, 0, 0, 128, 1, 2, 3, 0}));
}

TEST(WindowIcon, AnIconThatDoesNotDecodeGivesNone) {
    auto png = tovenik::test::rgba_png(4, 4);
    png.resize(png.size() - 20);  // the image data cut short
    EXPECT_FALSE(tovenik::bridge::decode_window_icon(png).has_value());
    EXPECT_FALSE(tovenik::bridge::decode_window_icon({}).has_value());
    // A module without the resource: the test program itself.
    EXPECT_FALSE(tovenik::bridge::load_window_icon(::GetModuleHandleW(nullptr)).has_value());
}

}  // namespace
