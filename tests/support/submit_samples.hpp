#pragma once
// A submit request that passes every test, for the tests to change one member of.

#include <cstdint>
#include <vector>

#include "host/submit_request.hpp"
#include "support/png_writer.hpp"

namespace tovenik::test {

// A 16 x 24 RGBA label.
inline const std::vector<std::uint8_t>& label_png() {
    static const std::vector<std::uint8_t> png = rgba_png(16, 24);
    return png;
}

inline host::SubmitRequest valid_request() {
    host::SubmitRequest request;
    request.intent_id = "order-7:label_2.a";
    request.printer = "Label queue";
    request.title = "Shipping label";
    request.copies = 1;
    request.dpi = 203;
    request.payload = {"png", to_base64(label_png()), 16, 24};
    return request;
}

}  // namespace tovenik::test
