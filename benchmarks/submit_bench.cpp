// Host-side cost of one submit without the spooler: reading the payload, every validation
// test with the full decode, the fingerprint, the ledger lookup, then the second decode to
// 8-bit RGBA and the DIB conversion. Also the peak memory of that road for a 10000 x 10000
// 8-bit label. Then the whole submit_print_job (both ledger saves, the watchdog, the GDI
// calls against a device that does nothing), for the same two labels. Run by hand under
// Wine; prints one line per figure.
//
//   submit_bench.exe               all
//   submit_bench.exe latency       the 812 x 1218 label only
//   submit_bench.exe memory        the 10000 x 10000 label only (peak figures of a fresh process)
//   submit_bench.exe full          the whole submit of the 812 x 1218 label
//   submit_bench.exe full-memory   the whole submit of the 10000 x 10000 label (fresh process)
#include <windows.h>
#include <psapi.h>

#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/png_decode.hpp"
#include "host/gdi_printing.hpp"
#include "host/ledger.hpp"
#include "host/locked_state.hpp"
#include "host/png_label.hpp"
#include "host/submit.hpp"
#include "host/submit_print.hpp"
#include "host/submit_request.hpp"
#include "support/png_writer.hpp"

namespace {

using namespace tovenik;
using namespace tovenik::host;
using tovenik::decode_png_rgba8;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A label-like RGBA image: white, a band of barcode bars, blocks of text-like noise.
// Rows are produced one at a time so that even the large label is encoded without
// holding its pixels.
void label_row(std::uint32_t width, std::uint32_t y, Bytes& row) {
    std::fill(row.begin(), row.end(), 255);
    auto black = [&](std::uint32_t x) { std::memset(row.data() + std::size_t{x} * 4, 0, 3); };
    const std::uint32_t band = std::max<std::uint32_t>(width / 8, 16);
    if (y % (band * 3) < band) {
        for (std::uint32_t x = width / 16; x < width - width / 16; ++x) {
            if ((x * 2654435761u >> 13) % 3 == 0) black(x);  // bars: same in every row of the band
        }
    } else if (y % 24 < 16) {
        for (std::uint32_t x = width / 16; x < width / 2; ++x) {
            if (((x / 3) * 40503u ^ (y / 2) * 9176u) % 7 < 2) black(x);  // glyph-like speckle
        }
    }
}

Bytes encode_label(std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{width, height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) std::abort();
    Bytes row(std::size_t{width} * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        label_row(width, y, row);
        int r = spng_encode_row(ctx.get(), row.data(), row.size());
        if (r != 0 && r != SPNG_EOI) std::abort();
    }
    std::size_t size = 0;
    int error = 0;
    std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
    if (!buffer || error) std::abort();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return Bytes(bytes, bytes + size);
}

// The payload's JSON text, as the envelope reader hands it over.
std::string payload_for(const Bytes& png, std::uint32_t width, std::uint32_t height) {
    return nlohmann::json{
        {"intent_id", "bench-intent-1"},
        {"printer", "Label queue"},
        {"title", "Shipping label"},
        {"copies", 1u},
        {"dpi", 203u},
        {"payload", {{"format", "png"}, {"base64", tovenik::test::to_base64(png)}, {"width_px", width}, {"height_px", height}}},
    }.dump();
}

struct Phases {
    double parse_ms = 0, prepare_ms = 0, decode_ms = 0;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One submit's host-side work: payload reading, validation with its decode, fingerprint,
// ledger lookup, second decode, DIB conversion. Returns the DIB size as a sink.
std::size_t one_submit(std::string_view payload, const HostLedger& ledger, Phases& phases) {
    auto t0 = Clock::now();
    auto request = parse_submit_request(payload);
    if (!request) std::abort();
    phases.parse_ms = ms_since(t0);

    auto t1 = Clock::now();
    auto prepared = prepare_submit(ledger, *request);
    auto* attempt = std::get_if<NewAttempt>(&prepared);
    if (!attempt) {
        const auto& answer = std::get<SubmitAnswer>(prepared);
        std::fprintf(stderr, "submit refused: %s\n", answer ? answer->dump().c_str() : answer.error().message.c_str());
        std::exit(1);
    }
    phases.prepare_ms = ms_since(t1);

    auto t2 = Clock::now();
    auto pixels = decode_png_rgba8(attempt->png);
    if (!pixels) std::abort();
    Bytes dib = to_dib_pixels(std::move(pixels->rgba));
    phases.decode_ms = ms_since(t2);
    return dib.size();
}

void latency() {
    const std::uint32_t width = 812, height = 1218;
    const Bytes png = encode_label(width, height);
    const std::string payload = payload_for(png, width, height);
    std::printf("label %ux%u RGBA 8-bit: PNG %zu bytes\n", width, height, png.size());

    HostLedger ledger;
    volatile std::size_t sink = 0;
    Phases phases;
    sink = sink + one_submit(payload, ledger, phases);  // warm up

    std::vector<double> totals;
    Phases sum;
    auto start = Clock::now();
    while (totals.size() < 20 || Clock::now() - start < std::chrono::seconds(3)) {
        auto t = Clock::now();
        sink = sink + one_submit(payload, ledger, phases);
        totals.push_back(ms_since(t));
        sum.parse_ms += phases.parse_ms;
        sum.prepare_ms += phases.prepare_ms;
        sum.decode_ms += phases.decode_ms;
    }
    std::sort(totals.begin(), totals.end());
    const double n = static_cast<double>(totals.size());
    std::printf("submit host-side (%zu runs): median %.2f ms, min %.2f ms, max %.2f ms\n", totals.size(),
                totals[totals.size() / 2], totals.front(), totals.back());
    std::printf("  mean per phase: read payload %.3f ms, validate+decode+fingerprint+lookup %.2f ms, "
                "decode to RGBA8+DIB %.2f ms\n",
                sum.parse_ms / n, sum.prepare_ms / n, sum.decode_ms / n);

    // What the platform charges for a fresh image-sized buffer (allocation and first touch);
    // the second decode pays it once per submit.
    double fresh_ms = 0;
    const int fresh_runs = 20;
    for (int i = 0; i < fresh_runs; ++i) {
        auto t = Clock::now();
        Bytes buffer(std::size_t{width} * height * 4);
        sink = sink + buffer[buffer.size() / 2];
        fresh_ms += ms_since(t);
    }
    std::printf("  of which a fresh zeroed %zu-byte buffer costs %.2f ms on this platform\n",
                std::size_t{width} * height * 4, fresh_ms / fresh_runs);
}

PROCESS_MEMORY_COUNTERS memory_counters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

double mib(SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void memory() {
    const std::uint32_t side = 10000;
    auto t = Clock::now();
    const Bytes png = encode_label(side, side);
    std::printf("label %ux%u RGBA 8-bit: PNG %zu bytes (encoded in %.0f ms)\n", side, side, png.size(), ms_since(t));
    const std::string payload = payload_for(png, side, side);

    auto before = memory_counters();
    std::printf("before submit: peak working set %.1f MiB, peak private %.1f MiB\n", mib(before.PeakWorkingSetSize),
                mib(before.PeakPagefileUsage));
    HostLedger ledger;
    Phases phases;
    std::size_t dib = one_submit(payload, ledger, phases);
    auto after = memory_counters();
    std::printf("submit: validate+decode+fingerprint+lookup %.0f ms, decode to RGBA8+DIB %.0f ms, DIB %.1f MiB\n",
                phases.prepare_ms, phases.decode_ms, mib(dib));
    std::printf("after submit: peak working set %.1f MiB, peak private %.1f MiB (one decoded image is %.1f MiB)\n",
                mib(after.PeakWorkingSetSize), mib(after.PeakPagefileUsage), mib(std::size_t{side} * side * 4));
    std::printf("  peak working set grew by %.1f MiB during the submit\n",
                mib(after.PeakWorkingSetSize - before.PeakWorkingSetSize));
}

// A printer that accepts everything at once: what is left is the host's own work.
class InstantGdi final : public GdiPrinting {
public:
    HDC create_dc(LPCWSTR, LPCWSTR, LPCWSTR, const DEVMODEW*) override { return reinterpret_cast<HDC>(1); }
    int get_device_caps(HDC, int index) override {
        switch (index) {
            case LOGPIXELSX: case LOGPIXELSY: return 300;
            case HORZRES: return page_w;
            case VERTRES: return page_h;
            default: return 0;
        }
    }
    int start_doc(HDC, const DOCINFOW*) override { return 7; }
    int start_page(HDC) override { return 1; }
    int stretch_dib_bits(HDC, int, int, int, int, int, int, int, int src_h, const void* bits, const BITMAPINFO*, UINT,
                         DWORD) override {
        sink += static_cast<const std::uint8_t*>(bits)[0];
        return src_h;
    }
    int end_page(HDC) override { return 1; }
    int end_doc(HDC) override { return 1; }
    int abort_doc(HDC) override { return 1; }
    BOOL delete_dc(HDC) override { return TRUE; }
    int page_w = 2450, page_h = 3200;  // US Letter at 300 dpi less the margins
    std::size_t sink = 0;
};

// A fresh state folder under the temporary folder for the whole-submit runs.
std::filesystem::path bench_state_folder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    auto folder = std::filesystem::path(std::wstring(temp, n)) / (L"tovenik-submit-bench-" + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    return folder;
}

// One whole submit of a new attempt against an empty ledger; returns its time in ms.
double whole_submit(LockedState& state, const SubmitRequest& request) {
    state.ledger = HostLedger{};
    auto t = Clock::now();
    auto answer = submit_print_job(state, request);
    double ms = ms_since(t);
    if (!answer) {
        std::fprintf(stderr, "submit failed: %s\n", answer.error().message.c_str());
        std::exit(1);
    }
    return ms;
}

void full_latency() {
    const std::uint32_t width = 812, height = 1218;
    auto request = parse_submit_request(payload_for(encode_label(width, height), width, height));
    if (!request) std::abort();
    InstantGdi gdi;
    install_gdi(&gdi);
    LockedState state{bench_state_folder(), HostLedger{}, LedgerLock{}};

    whole_submit(state, *request);  // warm up
    std::vector<double> totals;
    auto start = Clock::now();
    while (totals.size() < 20 || Clock::now() - start < std::chrono::seconds(3)) totals.push_back(whole_submit(state, *request));
    std::sort(totals.begin(), totals.end());
    std::printf("whole submit_print_job of %ux%u, GDI doing nothing (%zu runs): median %.2f ms, min %.2f ms, max %.2f ms\n",
                width, height, totals.size(), totals[totals.size() / 2], totals.front(), totals.back());
    install_gdi(nullptr);
    std::filesystem::remove_all(state.folder);
}

void full_memory() {
    const std::uint32_t side = 10000;
    auto request = parse_submit_request(payload_for(encode_label(side, side), side, side));
    if (!request) std::abort();
    InstantGdi gdi;
    gdi.page_w = gdi.page_h = 15000;  // room for 10000 pixels at 203 dpi on a 300-dpi device
    install_gdi(&gdi);
    LockedState state{bench_state_folder(), HostLedger{}, LedgerLock{}};

    auto before = memory_counters();
    double ms = whole_submit(state, *request);
    auto after = memory_counters();
    std::printf("whole submit_print_job of %ux%u: %.0f ms; peak working set %.1f MiB (grew by %.1f MiB), "
                "peak private %.1f MiB; one decoded image is %.1f MiB\n",
                side, side, ms, mib(after.PeakWorkingSetSize), mib(after.PeakWorkingSetSize - before.PeakWorkingSetSize),
                mib(after.PeakPagefileUsage), mib(std::size_t{side} * side * 4));
    install_gdi(nullptr);
    std::filesystem::remove_all(state.folder);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode.empty() || mode == "latency") latency();
    if (mode.empty() || mode == "memory") memory();
    if (mode.empty() || mode == "full") full_latency();
    if (mode == "full-memory") full_memory();
    return 0;
}
