// submit and get_job through the real host: real printing under Wine to CUPS file-device
// queues, checked on the rendered pages; at most one document per attempt with several
// hosts at once and with a host killed mid-print; the watchdogs of printing and observing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/handles.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "common/text.hpp"
#include "host/ledger.hpp"
#include "host/ledger_rules.hpp"
#include "host/state.hpp"
#include "support/host_process.hpp"
#include "support/png_writer.hpp"
#include "support/state_folder.hpp"
#include "support/unix_shell.hpp"
#include "support/wine_queues.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tovenik;
using namespace tovenik::host;
using tovenik::testing::from_unix_path;
using tovenik::testing::HostProcess;
using tovenik::testing::IsolatedProfile;
using tovenik::testing::read_file;
using tovenik::testing::run_unix_shell;
using tovenik::testing::wait_until_wine_lists;
using tovenik::testing::write_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The label: 812 x 1218 pixels drawn at 203 dpi, four by six inches. White, with a black
// frame, a block of transparent black, and a black block with a hole of transparent white.
constexpr int LABEL_W = 812;
constexpr int LABEL_H = 1218;
constexpr int LABEL_DPI = 203;
constexpr int FRAME_PX = 12;
struct Box {
    int x0, y0, x1, y1;  // x1 and y1 excluded
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
constexpr Box TRANSPARENT_BLACK{100, 100, 300, 300};
constexpr Box BLACK_BLOCK{400, 100, 700, 400};
constexpr Box TRANSPARENT_WHITE_HOLE{500, 200, 600, 300};

const std::vector<std::uint8_t>& label_png() {
    static const std::vector<std::uint8_t> png = [] {
        std::vector<std::uint16_t> samples(std::size_t{LABEL_W} * LABEL_H * 4);
        for (int y = 0; y < LABEL_H; ++y) {
            for (int x = 0; x < LABEL_W; ++x) {
                std::uint16_t* p = &samples[(std::size_t{static_cast<unsigned>(y)} * LABEL_W + x) * 4];
                const bool frame = x < FRAME_PX || y < FRAME_PX || x >= LABEL_W - FRAME_PX || y >= LABEL_H - FRAME_PX;
                std::uint16_t grey = 255, alpha = 255;
                if (frame || BLACK_BLOCK.contains(x, y)) grey = 0;
                if (TRANSPARENT_BLACK.contains(x, y)) grey = 0, alpha = 0;
                if (TRANSPARENT_WHITE_HOLE.contains(x, y)) grey = 255, alpha = 0;
                p[0] = p[1] = p[2] = grey;
                p[3] = alpha;
            }
        }
        return tovenik::test::encode_png(tovenik::test::test_png(LABEL_W, LABEL_H, 6, 8, std::move(samples)));
    }();
    return png;
}

std::string submit_message(std::string_view request_id, std::string_view intent_id, std::string_view printer,
                           int copies, std::string_view title = "Shipping label") {
    nlohmann::json payload = {
        {"intent_id", intent_id},
        {"printer", printer},
        {"title", title},
        {"copies", copies},
        {"dpi", LABEL_DPI},
        {"payload",
         {{"format", "png"}, {"base64", tovenik::test::to_base64(label_png())}, {"width_px", LABEL_W},
          {"height_px", LABEL_H}}},
    };
    return nlohmann::json{{"protocol", 1}, {"request_id", request_id}, {"type", "submit"}, {"payload", payload}}
        .dump();
}

std::string get_job_message(std::string_view request_id, std::string_view intent_id) {
    return nlohmann::json{{"protocol", 1},
                          {"request_id", request_id},
                          {"type", "get_job"},
                          {"payload", {{"intent_id", intent_id}}}}
        .dump();
}

nlohmann::json parsed(const std::optional<std::string>& response) {
    EXPECT_TRUE(response) << "no response";
    return response ? nlohmann::json::parse(*response) : nlohmann::json();
}

std::optional<HostLedger> stored_ledger(const IsolatedProfile& profile) {
    auto text = read_file(profile.state_folder() / LEDGER_FILE);
    if (!text) return std::nullopt;
    auto ledger = parse_ledger(*text);
    if (!ledger) return std::nullopt;
    return *ledger;
}

std::optional<JobRecord> stored_record(const IsolatedProfile& profile, const std::string& intent_id) {
    auto ledger = stored_ledger(profile);
    if (!ledger || !ledger->jobs.contains(intent_id)) return std::nullopt;
    return ledger->jobs.at(intent_id);
}

// A rendered page, 8-bit grey.
struct Page {
    int width = 0, height = 0;
    std::vector<std::uint8_t> grey;
    int at(int x, int y) const { return grey[std::size_t{static_cast<unsigned>(y)} * width + x]; }
};

// A binary PGM as ghostscript writes it: "P5", a comment, "W H", "255", then the pixels.
std::optional<Page> read_pgm(const fs::path& path) {
    auto data = read_file(path);
    if (!data) return std::nullopt;
    std::size_t pos = 0;
    auto next_token = [&]() -> std::string {
        for (;;) {
            while (pos < data->size() && std::isspace(static_cast<unsigned char>((*data)[pos]))) ++pos;
            if (pos < data->size() && (*data)[pos] == '#') {
                pos = data->find('\n', pos);
                continue;
            }
            std::size_t start = pos;
            while (pos < data->size() && !std::isspace(static_cast<unsigned char>((*data)[pos]))) ++pos;
            return data->substr(start, pos - start);
        }
    };
    if (next_token() != "P5") return std::nullopt;
    Page page;
    page.width = std::stoi(next_token());
    page.height = std::stoi(next_token());
    if (next_token() != "255") return std::nullopt;
    ++pos;  // the single white-space byte before the pixels
    const std::size_t size = std::size_t{static_cast<unsigned>(page.width)} * page.height;
    if (data->size() - pos != size) return std::nullopt;
    page.grey.assign(data->begin() + static_cast<std::ptrdiff_t>(pos), data->end());
    return page;
}

// A CUPS queue of this build that writes each job's PostScript into a file of its own
// folder. The file is overwritten by every job. Added and removed through the script that
// manages every test queue, as root.
class FileQueue {
public:
    explicit FileQueue(std::string_view purpose)
        : name_("tovenik-print-" + std::string(purpose) + "-" + TOVENIK_TEST_QUEUE_TOKEN), folder_("/tmp/" + name_) {
        remove();
        shell("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "' && chmod 1777 '" + folder_ + "'");
    }
    ~FileQueue() {
        remove();
        run_unix_shell("rm -rf '" + folder_ + "'");
    }
    FileQueue(const FileQueue&) = delete;
    FileQueue& operator=(const FileQueue&) = delete;

    const std::string& name() const { return name_; }

    // Returns once Wine lists the queue too, so that hosts started from then on can print.
    void add() {
        shell(queue_script("add-file '" + name_ + "' '" + folder_ + "/out.ps'"));
        jobs_before_ = job_count();
        wait_until_wine_lists(name_, true);
    }
    void remove() { run_unix_shell(queue_script("remove-queue '" + name_ + "'")); }

    // Jobs CUPS took for this queue since it was added, finished or not.
    int jobs() const { return job_count() - jobs_before_; }

    // The PostScript arrives a moment after EndDoc: waits for a whole document, under the
    // given title when there is one.
    std::optional<std::string> wait_for_document(std::string_view title = {}, Clock::duration timeout = 30s) const {
        const std::string title_comment = "%%Title: " + std::string(title);
        const auto deadline = Clock::now() + timeout;
        do {
            auto text = read_file(from_unix_path(folder_ + "/out.ps"));
            if (text && text->find("%%EOF") != std::string::npos &&
                (title.empty() || text->find(title_comment) != std::string::npos)) {
                return text;
            }
            std::this_thread::sleep_for(200ms);
        } while (Clock::now() < deadline);
        return std::nullopt;
    }
    void forget_document() const { fs::remove(from_unix_path(folder_ + "/out.ps")); }

    // Every page of the last document, rendered by ghostscript at `dpi`.
    std::vector<Page> render(int dpi) const {
        shell("cd '" + folder_ + "' && rm -f page*.pgm && cp out.ps rendered.ps && gs -q -dSAFER -dBATCH -dNOPAUSE "
              "-sDEVICE=pgmraw -r" + std::to_string(dpi) + " -sOutputFile=page%d.pgm rendered.ps");
        std::vector<Page> pages;
        while (auto page = read_pgm(from_unix_path(folder_ + "/page" + std::to_string(pages.size() + 1) + ".pgm"))) {
            pages.push_back(std::move(*page));
        }
        return pages;
    }

private:
    static std::string queue_script(const std::string& arguments) {
        return "bash '" TOVENIK_CUPS_TEST_QUEUES "' " + arguments;
    }
    static void shell(const std::string& command) {
        auto result = run_unix_shell(command);
        if (result.exit_code != 0) throw std::runtime_error(command + ": " + result.output);
    }
    int job_count() const {
        auto result = run_unix_shell("lpstat -W all -o '" + name_ + "' 2>/dev/null | wc -l");
        return std::stoi(result.output);
    }

    std::string name_;
    std::string folder_;
    int jobs_before_ = 0;
};

// The dark part of a page: the label's frame, so the label's extent.
struct Extent {
    int left = -1, top = -1, right = -1, bottom = -1;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Extent dark_extent(const Page& page) {
    Extent e{page.width, page.height, -1, -1};
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            if (page.at(x, y) >= 128) continue;
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

// Mean grey of the 9 x 9 device pixels around the point where raster pixel (x, y) landed.
int grey_at_raster(const Page& page, const Extent& label, int x, int y) {
    const int cx = label.left + (2 * x + 1) * label.width() / (2 * LABEL_W);
    const int cy = label.top + (2 * y + 1) * label.height() / (2 * LABEL_H);
    int sum = 0;
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) sum += page.at(cx + dx, cy + dy);
    }
    return sum / 81;
}

// generic.ppd, which the test queues use, leaves 12 points unprintable on every side of
// every paper size; Wine's PostScript driver reports 300 dpi for it.
constexpr int DEVICE_DPI = 300;
constexpr int MARGIN_PX = 12 * DEVICE_DPI / 72;
constexpr int TOLERANCE_PX = 2;

void expect_label_page(const Page& page) {
    const Extent label = dark_extent(page);
    // At its physical size: four by six inches.
    EXPECT_NEAR(label.width(), 4 * DEVICE_DPI, TOLERANCE_PX);
    EXPECT_NEAR(label.height(), 6 * DEVICE_DPI, TOLERANCE_PX);
    // Centred in the printable area.
    const int printable_w = page.width - 2 * MARGIN_PX;
    const int printable_h = page.height - 2 * MARGIN_PX;
    EXPECT_NEAR(label.left, MARGIN_PX + (printable_w - 4 * DEVICE_DPI) / 2, TOLERANCE_PX);
    EXPECT_NEAR(label.top, MARGIN_PX + (printable_h - 6 * DEVICE_DPI) / 2, TOLERANCE_PX);
    // Its content, alpha dropped: transparent black prints black, transparent white white.
    auto centre = [](const Box& b) { return std::pair{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; };
    auto [bx, by] = centre(TRANSPARENT_BLACK);
    EXPECT_LT(grey_at_raster(page, label, bx, by), 32) << "transparent black";
    auto [hx, hy] = centre(TRANSPARENT_WHITE_HOLE);
    EXPECT_GT(grey_at_raster(page, label, hx, hy), 223) << "transparent white";
    EXPECT_LT(grey_at_raster(page, label, 450, 350), 32) << "opaque black around the hole";
    EXPECT_GT(grey_at_raster(page, label, 400, 800), 223) << "opaque white";
}

// Shows that nothing more reaches the queue: prints a distinct one-page attempt through
// `host` and waits for its document. CUPS takes a queue's jobs in order and every print of
// the host reached CUPS before its answer, so afterwards the queue's job count holds all
// that was ever printed to it, without guessing how long CUPS might take.
constexpr std::string_view MARKER_TITLE = "Absence marker";

void print_marker(HostProcess& host, const FileQueue& queue, std::string_view intent_id) {
    queue.forget_document();
    auto answer = parsed(host.request(submit_message("marker", intent_id, queue.name(), 1, MARKER_TITLE), 60s));
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    ASSERT_EQ(answer["result"]["duplicate"], false);
    ASSERT_TRUE(queue.wait_for_document(MARKER_TITLE)) << "the marker was not printed";
    EXPECT_EQ(queue.render(DEVICE_DPI).size(), 1u) << "the marker's one page";
}

// Tests with real CUPS queues, meant to run alone (RUN_SERIAL) so that Wine's copy of the
// queues catches up quickly. This test program must never load the spooler itself: while
// it had it loaded, Wine would not copy the queues again.
class SubmitCups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetModuleHandleW(L"winspool.drv"), nullptr)
            << "this test program must not load the spooler itself, or the host would not read CUPS afresh";
    }
    IsolatedProfile profile_;
};

TEST_F(SubmitCups, PrintsThreeCopiesAtPhysicalSizeCentredAndOnlyOnce) {
    FileQueue queue("copies");
    queue.add();
    HostProcess host;
    auto answer = parsed(host.request(submit_message("s1", "order-1:label", queue.name(), 3), 60s));
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const nlohmann::json& result = answer["result"];
    const std::string job = result["os_job_id"].get<std::string>();
    EXPECT_EQ(result, (nlohmann::json{{"duplicate", false}, {"intent_id", "order-1:label"}, {"os_job_id", job},
                                      {"printer", queue.name()}, {"state", "SUBMITTED"}}));
    EXPECT_FALSE(job.empty());
    EXPECT_EQ(job.find_first_not_of("0123456789"), std::string::npos);

    auto document = queue.wait_for_document();
    ASSERT_TRUE(document) << "no PostScript arrived";
    EXPECT_NE(document->find("%%Title: Shipping label"), std::string::npos);
    std::vector<Page> pages = queue.render(DEVICE_DPI);
    ASSERT_EQ(pages.size(), 3u) << "one page per copy";
    expect_label_page(pages[0]);
    EXPECT_EQ(pages[1].grey, pages[0].grey) << "copies are identical";
    EXPECT_EQ(pages[2].grey, pages[0].grey) << "copies are identical";

    auto record = stored_record(profile_, "order-1:label");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, "SUBMITTED");
    EXPECT_EQ(record->os_job_id, job);

    // The job has left Wine's spooler by now: get_job answers the stored record.
    auto observed = parsed(host.request(get_job_message("g1", "order-1:label")));
    ASSERT_EQ(observed["ok"], true) << observed.dump();
    EXPECT_EQ(observed["result"]["os_job_id"], job);
    EXPECT_EQ(observed["result"]["printer"], queue.name());
    EXPECT_EQ(observed["result"]["state"], "SUBMITTED");

    // A repeat, under another title, is a duplicate and prints nothing more.
    auto repeat = parsed(host.request(submit_message("s2", "order-1:label", queue.name(), 3, "Reprint?"), 60s));
    ASSERT_EQ(repeat["ok"], true) << repeat.dump();
    EXPECT_EQ(repeat["result"]["duplicate"], true);
    EXPECT_EQ(repeat["result"]["os_job_id"], job);
    print_marker(host, queue, "order-1:marker");
    EXPECT_EQ(queue.jobs(), 2) << "the first print and the marker, nothing between them";
}

TEST_F(SubmitCups, MissingQueueLeavesNoRecordAndTheAttemptPrintsOnceTheQueueExists) {
    FileQueue queue("late");
    wait_until_wine_lists(queue.name(), false);
    {
        HostProcess host;
        auto answer = parsed(host.request(submit_message("s1", "order-2:label", queue.name(), 1), 60s));
        ASSERT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer["error"]["code"], "PRE_SUBMIT_UNAVAILABLE");
        EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with(
            "Windows could not open the selected print queue: "))
            << answer.dump();
        auto ledger = stored_ledger(profile_);
        ASSERT_TRUE(ledger) << "the record was saved before printing, then removed";
        EXPECT_TRUE(ledger->jobs.empty());
        host.close_input();
        ASSERT_EQ(host.wait(), 0u);
    }

    queue.add();
    HostProcess host;
    auto answer = parsed(host.request(submit_message("s2", "order-2:label", queue.name(), 1), 60s));
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["duplicate"], false);
    ASSERT_TRUE(queue.wait_for_document());
    std::vector<Page> pages = queue.render(DEVICE_DPI);
    ASSERT_EQ(pages.size(), 1u);
    expect_label_page(pages[0]);
}

TEST_F(SubmitCups, SeveralHostsSubmittingOneAttemptAtOnceMakeOneDocument) {
    FileQueue queue("race");
    queue.add();
    constexpr int HOSTS = 6;
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int i = 0; i < HOSTS; ++i) {
        hosts.push_back(std::make_unique<HostProcess>());
        // Each host is up and has been through one message before the race.
        auto hello = parsed(hosts.back()->request(R"({"protocol":1,"request_id":"h","type":"hello"})"));
        ASSERT_EQ(hello["ok"], true);
    }
    const std::string submit = submit_message("s", "order-3:label", queue.name(), 2);
    for (auto& host : hosts) host->send(submit);

    int printed = 0, duplicates = 0, busy = 0;
    std::string job;
    for (auto& host : hosts) {
        auto answer = parsed(host->read_frame(60s));
        if (answer["ok"] == true && answer["result"]["duplicate"] == false) {
            ++printed;
            job = answer["result"]["os_job_id"].get<std::string>();
        } else if (answer["ok"] == true) {
            ++duplicates;
        } else {
            EXPECT_EQ(answer["error"]["code"], "BRIDGE_BUSY") << answer.dump();
            ++busy;
        }
    }
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(printed + duplicates + busy, HOSTS);
    auto ledger = stored_ledger(profile_);
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->jobs.size(), 1u);
    EXPECT_EQ(ledger->jobs.at("order-3:label").state, "SUBMITTED");
    EXPECT_EQ(ledger->jobs.at("order-3:label").os_job_id, job);

    ASSERT_TRUE(queue.wait_for_document());
    EXPECT_EQ(queue.render(DEVICE_DPI).size(), 2u) << "one page per copy";
    print_marker(*hosts.front(), queue, "order-3:marker");
    EXPECT_EQ(queue.jobs(), 2) << "one document of the race, then the marker";
}

TEST_F(SubmitCups, HostKilledWhileDispatchingLeavesTheAttemptUnknownAndItIsNeverPrinted) {
    FileQueue queue("killed");
    queue.add();
    const std::string submit = submit_message("s1", "order-4:label", queue.name(), 1);
    {
        // This host's printing never gets past its first page.
        HostProcess stuck(L"stuck_print_host.exe");
        stuck.send(submit);
        std::optional<JobRecord> record;
        for (auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
            record = stored_record(profile_, "order-4:label");
            if (record) break;
        }
        ASSERT_TRUE(record) << "the attempt was not recorded before printing";
        EXPECT_EQ(record->state, "DISPATCHING");
        stuck.kill();
        ASSERT_TRUE(stuck.wait());
        EXPECT_EQ(stuck.unread_output(), "") << "no answer from the killed host";
    }

    HostProcess host;
    auto repeat = parsed(host.request(submit, 60s));
    ASSERT_EQ(repeat["ok"], false) << repeat.dump();
    EXPECT_EQ(repeat["error"]["code"], "UNKNOWN_OUTCOME");
    auto record = stored_record(profile_, "order-4:label");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, "UNKNOWN");
    EXPECT_EQ(record->error_code, "HOST_RESTARTED");
    EXPECT_EQ(record->error_message, "The helper restarted before the operating system acknowledged this job.");

    auto observed = parsed(host.request(get_job_message("g1", "order-4:label")));
    EXPECT_EQ(observed["result"]["state"], "UNKNOWN");
    EXPECT_EQ(observed["result"]["error_code"], "HOST_RESTARTED");

    print_marker(host, queue, "order-4:marker");
    EXPECT_EQ(queue.jobs(), 1) << "only the marker: the killed attempt never reached the queue";
}

// The watchdogs of submit and get_job, with platform calls that never return. These need
// no real queue.
class HostWatchdog : public ::testing::Test {
protected:
    IsolatedProfile profile_;
};

TEST_F(HostWatchdog, PrintingThatHangsEndsTheHostAndTheNextHostFindsTheAttemptUnknown) {
    HostProcess stuck(L"stuck_print_host.exe");
    const auto sent = Clock::now();
    stuck.send(submit_message("s1", "order-5:label", "Label queue", 1));
    EXPECT_EQ(stuck.wait(30s), 70u);
    EXPECT_GE(Clock::now() - sent, 12s);
    EXPECT_EQ(stuck.error_output(), "tovenik-print-host: PLATFORM_TIMEOUT (submit)\n");
    EXPECT_EQ(stuck.unread_output(), "");
    EXPECT_EQ(stored_record(profile_, "order-5:label")->state, "DISPATCHING");

    HostProcess next;
    auto hello = parsed(next.request(R"({"protocol":1,"request_id":"h","type":"hello"})"));
    EXPECT_EQ(hello["ok"], true);
    auto record = stored_record(profile_, "order-5:label");
    EXPECT_EQ(record->state, "UNKNOWN");
    EXPECT_EQ(record->error_code, "HOST_RESTARTED");
}

TEST_F(HostWatchdog, ObservingAJobThatHangsEndsTheHostWithoutChangingTheLedger) {
    const std::uint64_t recent = now_unix_ms() - 1000;
    HostLedger ledger{LEDGER_SCHEMA, recent, {}};
    ledger.jobs["order-6:label"] =
        JobRecord{"order-6:label", std::string(64, 'e'), "SUBMITTED", "Label queue", "7", recent, recent, "", ""};
    fs::create_directories(profile_.state_folder());
    write_file(profile_.state_folder() / LEDGER_FILE, encode_ledger(ledger));

    HostProcess stuck(L"stuck_job_host.exe");
    const auto sent = Clock::now();
    stuck.send(get_job_message("g1", "order-6:label"));
    EXPECT_EQ(stuck.wait(30s), 70u);
    EXPECT_GE(Clock::now() - sent, 12s);
    EXPECT_EQ(stuck.error_output(), "tovenik-print-host: PLATFORM_TIMEOUT (observe_job)\n");
    EXPECT_EQ(stuck.unread_output(), "");
    EXPECT_EQ(stored_ledger(profile_), ledger);
}

}  // namespace
