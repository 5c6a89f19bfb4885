# The page viewer loads a page of the reference service.
if(TARGET lumaveil-service)
  find_package(OpenSSL REQUIRED)
  lumaveil_test(test_page_views ui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_page_views.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/service_fixture.cpp
    LIBS lumaveil_ui Qt6::Network Qt6::Sql Boost::json OpenSSL::Crypto)
  target_compile_definitions(test_page_views PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(test_page_views lumaveil-service)
  set_tests_properties(test_page_views PROPERTIES TIMEOUT 300)
endif()
