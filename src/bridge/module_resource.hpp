#pragma once
// Data files the executable carries as resources (the window icon, the fonts).

#include <windows.h>

#include <cstdint>
#include <span>

namespace tovenik::bridge {

// The bytes of the RT_RCDATA resource `id` of the module; empty when it is missing or
// cannot be loaded. Resource memory belongs to the module image: it stays mapped while the
// module is loaded and is never freed.
std::span<const std::uint8_t> module_resource(HMODULE module, int id);

}  // namespace tovenik::bridge
