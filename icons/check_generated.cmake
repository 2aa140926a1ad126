# Redraws the icon into a scratch folder and fails unless every file equals
# the committed one byte for byte: the generator must be deterministic and
# the committed files current.
# cmake -DGENERATOR=<icon_generate> -DCOMMITTED=<icons folder> -DSCRATCH=<folder> -P check_generated.cmake
foreach(var GENERATOR COMMITTED SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_generated.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "icon_generate failed: ${status}")
endif()

file(GLOB drawn RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(LENGTH drawn count)
if(count LESS 9)
  message(FATAL_ERROR "icon_generate wrote only ${count} files: ${drawn}")
endif()
set(stale "")
foreach(name IN LISTS drawn)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    list(APPEND stale ${name})
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "These icon files differ from what icon_generate draws: ${stale}. "
                      "Build the target icons_regenerate and commit the result.")
endif()
message(STATUS "${count} icon files match the committed ones")
