// Writes two large ledgers over each other in a state folder, the way a host saves,
// holding the ledger lock, until it is killed: a test ends it in the middle of a save.
// Reads one frame "<count> <time> <folder>" (the folder as the rest of the line) and
// answers "ready" once both ledgers are encoded.
#include <windows.h>

#include <sstream>
#include <string>

#include "common/files.hpp"
#include "common/host_ledger.hpp"
#include "common/state_folder.hpp"
#include "common/text.hpp"
#include "host/ledger.hpp"
#include "host/state.hpp"
#include "host/transport.hpp"
#include "support/ledger_samples.hpp"

using namespace tovenik;
using namespace tovenik::host;

int main() {
    NativeInput input(::GetStdHandle(STD_INPUT_HANDLE));
    auto frame = read_native_message(input);
    if (!frame || !*frame) return 2;
    std::istringstream words(std::string((*frame)->begin(), (*frame)->end()));
    std::size_t count = 0;
    std::uint64_t time = 0;
    std::string folder_text;
    words >> count >> time >> std::ws;
    std::getline(words, folder_text);
    const std::filesystem::path folder = tovenik::utf8_to_path(folder_text);

    auto lock = lock_state(folder);
    if (!lock) return 3;
    // Encoded once, so nearly all of the loop is the replacement itself.
    const std::string texts[2] = {encode_ledger(tovenik::testing::sample_ledger(count, time, "Printer A")),
                                  encode_ledger(tovenik::testing::sample_ledger(count, time, "The Other Printer B"))};
    (void)write_native_response(::GetStdHandle(STD_OUTPUT_HANDLE), "ready");
    for (unsigned i = 1;; ++i) {
        if (!write_file_atomic(folder / LEDGER_FILE, texts[i % 2])) return 4;
    }
}
