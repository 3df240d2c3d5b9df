#pragma once
// A fingerprint of everything a frame would put on the screen: an idle frame usually equals
// the one before, and then the window need not draw it again (software renderers spend most
// of an idle window's processor time on drawing).

#include <cstdint>

struct ImDrawData;

namespace tovenik::bridge {

// FNV-1a over the display size and scale, the vertices, indices and draw commands.
std::uint64_t frame_fingerprint(const ImDrawData& frame);

}  // namespace tovenik::bridge
