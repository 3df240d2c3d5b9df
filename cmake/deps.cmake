# Third-party targets. Sources come from .cache/ (fetched by scripts/setup) and from the
# Debian packages the set-up script installs; nothing third-party lives in the repository.
set(TOVENIK_CACHE_DIR "${CMAKE_SOURCE_DIR}/.cache" CACHE PATH "Fetched third-party sources")

foreach(dep imgui libspng)
  if(NOT EXISTS "${TOVENIK_CACHE_DIR}/${dep}")
    message(FATAL_ERROR "${TOVENIK_CACHE_DIR}/${dep} is missing: run scripts/setup first")
  endif()
endforeach()

# nlohmann::json is header only; expose just its own folder, never the host's /usr/include.
set(_nlohmann_dir "${CMAKE_BINARY_DIR}/deps/include")
file(MAKE_DIRECTORY "${_nlohmann_dir}")
file(CREATE_LINK /usr/include/nlohmann "${_nlohmann_dir}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${_nlohmann_dir}")
target_compile_definitions(nlohmann_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

# libspng with zlib from libz-mingw-w64-dev.
set(_spng "${TOVENIK_CACHE_DIR}/libspng")
add_library(spng STATIC "${_spng}/spng/spng.c")
target_include_directories(spng SYSTEM PUBLIC "${_spng}/spng")
target_compile_definitions(spng PUBLIC SPNG_STATIC)
target_link_libraries(spng PUBLIC z)
target_compile_options(spng PRIVATE -w)

# Dear ImGui core with the Win32 backend and two renderer backends, Direct3D 11 and OpenGL 3.
# The Direct3D 11 backend compiles its shaders at start through d3dcompiler_47.dll, which
# Windows carries since 8.1.
set(_imgui "${TOVENIK_CACHE_DIR}/imgui")
add_library(imgui STATIC
  "${_imgui}/imgui.cpp" "${_imgui}/imgui_draw.cpp" "${_imgui}/imgui_tables.cpp"
  "${_imgui}/imgui_widgets.cpp"
  "${_imgui}/backends/imgui_impl_win32.cpp" "${_imgui}/backends/imgui_impl_dx11.cpp"
  "${_imgui}/backends/imgui_impl_opengl3.cpp")
target_include_directories(imgui SYSTEM PUBLIC "${_imgui}" "${_imgui}/backends")
target_link_libraries(imgui PUBLIC d3d11 dxgi d3dcompiler opengl32 gdi32 dwmapi)
# Characters beyond U+FFFF (names may hold them) need 32-bit glyph code points.
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32)
target_compile_options(imgui PRIVATE -w)

# GoogleTest, built from the Debian sources with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
