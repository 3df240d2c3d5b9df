/*
 * Walks the frame's draw lists in order and folds their raw bytes into one running hash. Equal
 * frames give equal values, so the caller can compare a new frame's value with the last one to
 * spot an unchanged frame.
 */
#include "bridge/frame_fingerprint.hpp"

#include <cstddef>

#include <imgui.h>

namespace tovenik::bridge {

std::uint64_t frame_fingerprint(const ImDrawData& frame) {
    // Each byte is XORed in before the multiply, and the hash depends on the order the bytes
    // arrive in.
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const void* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const unsigned char*>(bytes)[i];
            hash *= 1099511628211ull;
        }
    };
    add(&frame.DisplaySize, sizeof frame.DisplaySize);
    add(&frame.FramebufferScale, sizeof frame.FramebufferScale);
    for (int n = 0; n < frame.CmdListsCount; ++n) {
        const ImDrawList& list = *frame.CmdLists[n];
        // Buffers are hashed whole as raw bytes, and an empty buffer adds nothing.
        add(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        add(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : list.CmdBuffer) {
            add(&command.ClipRect, sizeof command.ClipRect);
            // Only the texture identifier is hashed, so a texture whose pixels change under the
            // same identifier leaves the value unchanged.
            ImTextureID texture = command.GetTexID();
            add(&texture, sizeof texture);
            add(&command.VtxOffset, sizeof command.VtxOffset);
            add(&command.IdxOffset, sizeof command.IdxOffset);
            add(&command.ElemCount, sizeof command.ElemCount);
            // A callback counts only as present or absent; its function and user data do not enter
            // the hash.
            const bool callback = command.UserCallback != nullptr;
            add(&callback, sizeof callback);
        }
    }
    return hash;
}

}  // namespace tovenik::bridge
