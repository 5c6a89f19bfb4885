# The page viewer loads a page of the reference service.
if(TARGET lumaveil-service)
  lumaveil_test(test_page_views ui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_page_views.cpp
    LIBS lumaveil_ui lumaveil_service_fixture)
  add_dependencies(test_page_views lumaveil-service)
  set_tests_properties(test_page_views PROPERTIES TIMEOUT 300)
  if(LUMAVEIL_SANITIZE)
    # Chromium, inside Qt WebEngine, frees some of its objects with a sized
    # delete of a base class, which AddressSanitizer takes for a type
    # mismatch; that one check is off for this test, every other stays on.
    set_property(TEST test_page_views APPEND PROPERTY
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
  endif()
endif()
