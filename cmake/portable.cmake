# The platform-free code, built natively on the build machine (Linux) for the sanitizer
# test build (tests/native) and the fuzz targets (fuzz/). Defines the static library
# tovenik_portable; the including project sets the compiler and its sanitizer flags first.

get_filename_component(TOVENIK_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_src "${TOVENIK_ROOT}/src")
include("${CMAKE_CURRENT_LIST_DIR}/settings.cmake")

# The product's version, taken from the main project's project() line.
file(STRINGS "${TOVENIK_ROOT}/CMakeLists.txt" _main_project REGEX "^project\\(")
string(REGEX MATCH "VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${_main_project}")
set(PROJECT_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(PROJECT_VERSION_MAJOR "${CMAKE_MATCH_1}")
set(PROJECT_VERSION_MINOR "${CMAKE_MATCH_2}")
set(PROJECT_VERSION_PATCH "${CMAKE_MATCH_3}")
configure_file("${_src}/common/version.hpp.in" "${CMAKE_BINARY_DIR}/generated/common/version.hpp" @ONLY)

# nlohmann::json is header only; expose just its own folder, never all of /usr/include.
set(_nlohmann_dir "${CMAKE_BINARY_DIR}/deps/include")
file(MAKE_DIRECTORY "${_nlohmann_dir}")
file(CREATE_LINK /usr/include/nlohmann "${_nlohmann_dir}/nlohmann" SYMBOLIC)

# libspng, fetched by scripts/setup into .cache, over the build machine's zlib.
set(_spng "${TOVENIK_ROOT}/.cache/libspng/spng")
if(NOT EXISTS "${_spng}/spng.c")
  message(FATAL_ERROR "${_spng}/spng.c is missing: run scripts/setup first")
endif()
find_package(ZLIB REQUIRED)
add_library(tovenik_portable_spng STATIC "${_spng}/spng.c")
target_include_directories(tovenik_portable_spng SYSTEM PUBLIC "${_spng}")
target_link_libraries(tovenik_portable_spng PUBLIC ZLIB::ZLIB)

add_library(tovenik_portable STATIC
  "${_src}/common/bridge_activity.cpp"
  "${_src}/common/host_ledger.cpp"
  "${_src}/common/json_reader.cpp"
  "${_src}/common/json_writer.cpp"
  "${_src}/common/png_decode.cpp"
  "${_src}/common/text.cpp"
  "${_src}/bridge/character_set.cpp"
  "${_src}/bridge/command_line.cpp"
  "${_src}/bridge/font_files.cpp"
  "${_src}/bridge/manifest.cpp"
  "${_src}/bridge/path_text.cpp"
  "${_src}/bridge/recent_jobs.cpp"
  "${_src}/bridge/refresh_channel.cpp"
  "${_src}/bridge/snapshot.cpp"
  "${_src}/bridge/status_app.cpp"
  "${_src}/bridge/text_layout.cpp"
  "${_src}/host/base64.cpp"
  "${_src}/host/envelope.cpp"
  "${_src}/host/frames.cpp"
  "${_src}/host/label_layout.cpp"
  "${_src}/host/ledger_rules.cpp"
  "${_src}/host/png_label.cpp"
  "${_src}/host/submit_request.cpp")
target_include_directories(tovenik_portable PUBLIC "${_src}" "${CMAKE_BINARY_DIR}/generated")
target_include_directories(tovenik_portable SYSTEM PUBLIC "${_nlohmann_dir}")
target_compile_definitions(tovenik_portable PUBLIC JSON_USE_IMPLICIT_CONVERSIONS=0 ${TOVENIK_SETTING_DEFINITIONS})
target_link_libraries(tovenik_portable PUBLIC tovenik_portable_spng)
