# Run by ornel_embed at build time: writes a header and a source that hold the files as bytes.
file(STRINGS ${LIST} _files)
set(_decls "")
set(_table "")
set(_i 0)
foreach(rel IN LISTS _files)
  if(rel STREQUAL "")
    continue()
  endif()
  file(READ ${BASE}/${rel} _hex HEX)
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _size "${_hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  string(APPEND _decls "alignas(8) const char k_data_${_i}[] = {${_bytes} '\\0'};\n")
  string(APPEND _table "    {\"${rel}\", std::string_view(k_data_${_i}, ${_size})},\n")
  math(EXPR _i "${_i} + 1")
endforeach()

set(_ns "ornel::embedded::${BUNDLE}")
file(WRITE ${HEADER}.tmp "// Generated at build time: files embedded in the program.
#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace ${_ns} {

struct File {
  std::string_view path;
  std::string_view data;
};

// Every embedded file, sorted by path.
std::span<const File> files();
// The bytes of the file at this path (relative to the bundle's folder), if embedded.
std::optional<std::string_view> find(std::string_view path);

}  // namespace ${_ns}
")
file(WRITE ${SOURCE}.tmp "// Generated at build time.
#include \"embedded_${BUNDLE}.h\"

#include <algorithm>
#include <array>

namespace ${_ns} {
namespace {
${_decls}
const File k_files[] = {
${_table}    {\"\", std::string_view()},
};
}  // namespace

std::span<const File> files() { return {k_files, std::size(k_files) - 1}; }

std::optional<std::string_view> find(std::string_view path) {
  for (const File& f : files()) {
    if (f.path == path) return f.data;
  }
  return std::nullopt;
}

}  // namespace ${_ns}
")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
file(COPY_FILE ${SOURCE}.tmp ${SOURCE} ONLY_IF_DIFFERENT)
