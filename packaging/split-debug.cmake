# Splits the linked program into what the packages install:
#   cmake -DOBJCOPY=... -DREADELF=... -DPROGRAM=<linked program> -DOUTPUT=<folder>
#         -P packaging/split-debug.cmake
# OUTPUT/bin/<name> is the program without symbols and debug information;
# OUTPUT/debug/.build-id/xx/yyyy.debug is its debug information alone, named by
# the program's build id (xx its first two hexadecimal digits), where debuggers
# and addr2line look it up. The folder is made anew, so no file of an earlier
# build stays in it.
foreach(variable OBJCOPY READELF PROGRAM OUTPUT)
  if(NOT ${variable})
    message(FATAL_ERROR "split-debug.cmake: ${variable} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "split-debug.cmake: ${ARGN} failed: ${error}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run(${READELF} --notes ${PROGRAM})
if(NOT output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "split-debug.cmake: ${PROGRAM} has no build id (link with -Wl,--build-id)")
endif()
set(debug_file ${OUTPUT}/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
get_filename_component(name ${PROGRAM} NAME)

file(REMOVE_RECURSE ${OUTPUT})
get_filename_component(debug_folder ${debug_file} DIRECTORY)
file(MAKE_DIRECTORY ${OUTPUT}/bin ${debug_folder})
run(${OBJCOPY} --only-keep-debug --compress-debug-sections ${PROGRAM} ${debug_file})
file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
run(${OBJCOPY} --strip-unneeded --remove-section=.comment --remove-section=.note ${PROGRAM}
    ${OUTPUT}/bin/${name})
