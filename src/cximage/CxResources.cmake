# tw_add_resource_registry(NAME <target> MANIFEST <file>)
#
# Builds an object library whose one generated source embeds every file the
# manifest lists and registers them, by id and type, with the image library's
# resource registry when the program starts. Link the target into the
# program (object files are linked whole, so the registration always runs).
#
# Manifest lines: <id> <TYPE> <path relative to the manifest>; '#' starts a
# comment. TYPE is BITMAP for .bmp files, PNG for .png files, or any name.
# (The generator is found beside this file, from any directory that calls.)

function(tw_add_resource_registry)
  cmake_parse_arguments(R "" "NAME;MANIFEST" "" ${ARGN})
  set(generator "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CxResourceGen.cmake")
  get_filename_component(manifest "${R_MANIFEST}" ABSOLUTE)
  get_filename_component(base "${manifest}" DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  file(STRINGS "${manifest}" lines)
  set(depends "${manifest}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX MATCH "^[0-9]+[ \t]+[A-Za-z0-9_]+[ \t]+(.+)$" ok "${line}")
    if(NOT ok)
      message(FATAL_ERROR "${manifest}: bad resource line '${line}'")
    endif()
    list(APPEND depends "${base}/${CMAKE_MATCH_1}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${R_NAME}_registry.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${out}
            -P ${generator}
    DEPENDS ${depends} ${generator}
    COMMENT "Embedding resources of ${manifest}"
    VERBATIM)
  add_library(${R_NAME} OBJECT "${out}")
  target_link_libraries(${R_NAME} PUBLIC tw_cximage)
endfunction()
