# Image library: image object, streams, codecs against reference decoders,
# transformations, drawing, resources by id.
if(TARGET tw_cximage)
  file(GLOB TW_CXIMAGE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cximage/*_test.cpp)
  tw_add_resource_registry(NAME cximage_test_resources
    MANIFEST ${CMAKE_CURRENT_LIST_DIR}/cximage/resources.txt)
  tw_add_gtest(NAME cximage_test LABELS unit
    SOURCES ${TW_CXIMAGE_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/cximage/fixture_util.cpp
    LIBS tw_cximage cximage_test_resources
    ENV "TW_IMAGE_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures/images")
  target_compile_definitions(cximage_test PRIVATE
    TW_IMAGE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/images")
  find_library(TW_GIFLIB gif REQUIRED)
  target_link_libraries(cximage_test PRIVATE ${TW_GIFLIB})
endif()
# File drawing looks for pictures in the executable's directory plus "Res".
if(TARGET tw_cximage)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tests/fixtures/images ${CMAKE_CURRENT_BINARY_DIR}/Res SYMBOLIC)
endif()
# The QPainter device context, in its own program so the core tests stay Qt-free.
if(TARGET tw_cximage_qt)
  tw_add_gtest(NAME cximage_qt_test LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cximage/qt/qt_dc_test.cpp
    LIBS tw_cximage_qt
    ENV "QT_QPA_PLATFORM=offscreen")
endif()
# The core of the image library stays free of Qt: only tw_cximage_qt and the
# interface kit may bring it in. Fails the configuration if any library that
# tw_cximage links, directly or through others, is a Qt one.
function(tw_check_qt_free target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "Qt[0-9]*::|libQt")
      message(FATAL_ERROR "${target} must not link Qt, but reaches ${current}")
    endif()
    if(TARGET ${current})
      get_target_property(imported ${current} IMPORTED)
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        if(imported AND property STREQUAL "LINK_LIBRARIES")
          continue()
        endif()
        get_target_property(libs ${current} ${property})
        if(libs)
          string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" libs "${libs}")
          list(APPEND pending ${libs})
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()
if(TARGET tw_cximage)
  tw_check_qt_free(tw_cximage)
endif()
