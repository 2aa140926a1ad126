# Applied to every target of ours (not to third-party code).
function(mirvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    # GCC 12 at -O2/-O3 reports std::string copies as overlapping (GCC bug 105329).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  # The Linux client is hardened as Debian builds its packages: checked string
  # and memory functions where the size is known, relocations bound at start
  # and read-only after. _FORTIFY_SOURCE needs the optimiser (at -O0 it is a
  # warning, an error here), so Debug builds go without it.
  if(MIRVEL_PLATFORM STREQUAL "gtk")
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
endfunction()
