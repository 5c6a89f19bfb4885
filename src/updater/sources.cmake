# What the client and the installer (tools/update-helper) must agree on, kept
# small enough for the installer: hash lists, listed paths, the BLAKE2b
# digest and signed release manifests. OpenSSL 3 gives both BLAKE2b (the
# fastest of the libraries measured in bench/bench_updater) and Ed25519; its
# libcrypto is opened when first needed (crypto_library.h), not linked.
add_library(lumaveil_update_rules STATIC
  updater/blake2b.cpp updater/blake2b.h
  updater/crypto_library.cpp updater/crypto_library.h
  updater/hash_list.cpp updater/hash_list.h
  updater/release_manifest.cpp updater/release_manifest.h
  updater/update_paths.cpp updater/update_paths.h
)
target_include_directories(lumaveil_update_rules PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumaveil_update_rules PUBLIC Qt6::Core Boost::json)
# OpenSSL's headers only: the functions are looked up in the library at run time.
target_include_directories(lumaveil_update_rules PRIVATE
  $<TARGET_PROPERTY:OpenSSL::Crypto,INTERFACE_INCLUDE_DIRECTORIES>)

# The in-app updater: the archive, the installed program's hashes, the
# verified download into the staging area, the controller behind the card,
# and its platform side.
target_sources(lumaveil_core PRIVATE
  updater/file_hasher.cpp updater/file_hasher.h
  platform/install_kind.cpp platform/install_kind.h
  updater/progress_throttle.cpp updater/progress_throttle.h
  updater/update_archive.cpp updater/update_archive.h
  updater/update_check.cpp
  updater/update_downloader.cpp updater/update_downloader.h
  updater/update_request.cpp updater/update_request.h
  updater/update_source.cpp updater/update_source.h
  updater/update_staging.cpp updater/update_staging.h
  updater/updater_controller.cpp updater/updater_controller.h
  updater/updater_state.h
  updater/updater_texts.cpp updater/updater_texts.h
  platform/updater_platform.cpp platform/updater_platform.h
)
# Hashing the installed program runs on every core.
target_link_libraries(lumaveil_core PUBLIC Qt6::Concurrent lumaveil_update_rules)
