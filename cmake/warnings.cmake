# Warnings for the project's own targets; third-party headers come in as system includes.
add_library(ornel_warnings INTERFACE)
target_compile_options(ornel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough -Wno-missing-field-initializers
  # g++ 12 reports assignments of short literals to std::string as overlapping copies at
  # -O2 and above (a known false positive of its -Wrestrict).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  # At -O3 it also takes the JSON value inside a std::expected for uninitialised (another
  # known false positive); debug builds keep the warning.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized>)
option(ORNEL_WERROR "Treat warnings as errors" ON)
if(ORNEL_WERROR)
  target_compile_options(ornel_warnings INTERFACE -Werror)
endif()

# ornel_add_layer(name DIR dir [DEPS targets...] [PRIVATE_DEPS targets...] [EXTRA_SOURCES files...])
# One static library per layer, built from every .cpp of its folder (not recursive). DEPS are
# the libraries whose headers the layer's own headers include (its users need them too);
# PRIVATE_DEPS the ones only its sources use, such as the implementations of the platform
# interfaces it calls. Declaring both keeps every link line in dependency order.
function(ornel_add_layer name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  list(APPEND _sources ${ARG_EXTRA_SOURCES})
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} ornel_warnings)
  else()
    # A layer of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
