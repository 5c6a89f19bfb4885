lumaveil_test(test_updater integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_updater.cpp
  LIBS lumaveil_core lumaveil_test_fixtures)

lumaveil_test(test_update_helper integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_update_helper.cpp
  LIBS Qt6::Core lumaveil_update_rules)
target_include_directories(test_update_helper PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(test_update_helper PRIVATE
  LUMAVEIL_UPDATE_HELPER="$<TARGET_FILE:lumaveil-update-helper>")
add_dependencies(test_update_helper lumaveil-update-helper)

# The whole update against the reference service: published with the content
# tool, offered, downloaded and verified by the controller, installed by the helper.
if(TARGET lumaveil-service)
  lumaveil_test(test_update_flow integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_update_flow.cpp
    LIBS lumaveil_core lumaveil_service_fixture)
  target_compile_definitions(test_update_flow PRIVATE
    LUMAVEIL_UPDATE_HELPER="$<TARGET_FILE:lumaveil-update-helper>"
    LUMAVEIL_UPDATE_PUBLISH="$<TARGET_FILE:lumaveil-update-publish>")
  add_dependencies(test_update_flow lumaveil-service lumaveil-update-helper lumaveil-update-publish)
  set_tests_properties(test_update_flow PROPERTIES TIMEOUT 180)
endif()
