# ornel_embed(<target> BUNDLE <name> BASE <dir> FILES <files...>)
# Builds a static library <target> that holds every file as bytes, looked up by its path
# relative to BASE through the generated header <ornel/embedded_<name>.h>.
set(ORNEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(ornel_embed target)
  cmake_parse_arguments(ARG "" "BUNDLE;BASE" "FILES" ${ARGN})
  set(_out_dir ${PROJECT_BINARY_DIR}/generated/ornel)
  set(_header ${_out_dir}/embedded_${ARG_BUNDLE}.h)
  set(_source ${_out_dir}/embedded_${ARG_BUNDLE}.cpp)
  set(_list ${PROJECT_BINARY_DIR}/generated/embed_${ARG_BUNDLE}.txt)
  set(_rel "")
  foreach(f IN LISTS ARG_FILES)
    file(RELATIVE_PATH r ${ARG_BASE} ${f})
    list(APPEND _rel ${r})
  endforeach()
  string(REPLACE ";" "\n" _content "${_rel}")
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_content}\n")
  add_custom_command(
    OUTPUT ${_header} ${_source}
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${ARG_BUNDLE} -DBASE=${ARG_BASE} -DLIST=${_list}
            -DHEADER=${_header} -DSOURCE=${_source} -P ${ORNEL_EMBED_SCRIPT}
    DEPENDS ${ARG_FILES} ${_list} ${ORNEL_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_BUNDLE}"
    VERBATIM)
  add_library(${target} STATIC ${_source} ${_header})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()
