/*
 * Finds the RT_RCDATA resource with the numeric id, loads and locks it, and returns its bytes as a
 * span; a failure at any step gives an empty span.
 */
#include "bridge/module_resource.hpp"

namespace tovenik::bridge {

std::span<const std::uint8_t> module_resource(HMODULE module, int id) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
    if (bytes == nullptr) return {};
    return {static_cast<const std::uint8_t*>(bytes), ::SizeofResource(module, found)};
}

}  // namespace tovenik::bridge
