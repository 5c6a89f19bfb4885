# The response models and the version comparison that the update policy uses.
target_sources(lumaveil_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/models/result.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/json_read.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/json_read.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/status_model.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/status_model.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/base_model.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/base_model.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/account_record.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/account_record.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/account_details_model.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/account_details_model.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/auth_login_success.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/auth_login_success.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/auth_login_failed.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/auth_login_failed.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/servers_model.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/servers_model.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/app_update_policy.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/app_update_policy.h
  ${CMAKE_CURRENT_SOURCE_DIR}/models/app_infos_model.cpp ${CMAKE_CURRENT_SOURCE_DIR}/models/app_infos_model.h
  ${CMAKE_CURRENT_SOURCE_DIR}/utils/version_utils.cpp ${CMAKE_CURRENT_SOURCE_DIR}/utils/version_utils.h
)
