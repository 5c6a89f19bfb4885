# Every screen of the gallery, walked as a screen reader and a keyboard user
# would walk it.
if(TARGET lumaveil_gallery_scenes)
  lumaveil_test(test_accessibility ui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_accessibility.cpp
    LIBS lumaveil_gallery_scenes)
  set_tests_properties(test_accessibility PROPERTIES TIMEOUT 600)
endif()
