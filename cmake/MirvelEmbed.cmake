# mirvel_embed_text(<target> HEADER <mirvel/embedded/x.h> NAMESPACE <ns> FILES <file>...)
# Generates, at build time, a header with one `inline constexpr std::string_view`
# per file (name: the file name with non-identifier characters as "_"), and adds
# it to <target>. Editing a file regenerates the header.
set(_MIRVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)

function(mirvel_embed_text target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  set(out ${PROJECT_BINARY_DIR}/generated/${ARG_HEADER})
  set(abs_files)
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND abs_files ${abs})
  endforeach()
  string(REPLACE ";" "|" joined "${abs_files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${ARG_NAMESPACE} "-DFILES=${joined}" -P ${_MIRVEL_EMBED_SCRIPT}
    DEPENDS ${abs_files} ${_MIRVEL_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
