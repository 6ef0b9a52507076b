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
