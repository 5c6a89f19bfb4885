# The in-app updater: archive and hash lists, the installed program's hashes,
# the verified download into the staging area, the controller behind the
# card, and its platform side.
target_sources(lumaveil_core PRIVATE
  updater/file_hasher.cpp updater/file_hasher.h
  updater/hash_list.cpp updater/hash_list.h
  updater/progress_throttle.cpp updater/progress_throttle.h
  updater/update_archive.cpp updater/update_archive.h
  updater/update_check.cpp
  updater/update_downloader.cpp updater/update_downloader.h
  updater/update_paths.cpp updater/update_paths.h
  updater/update_staging.cpp updater/update_staging.h
  updater/updater_controller.cpp updater/updater_controller.h
  updater/updater_state.h
  updater/updater_texts.cpp updater/updater_texts.h
  platform/updater_platform.cpp platform/updater_platform.h
)
# Hashing the installed program runs on every core.
target_link_libraries(lumaveil_core PUBLIC Qt6::Concurrent)
