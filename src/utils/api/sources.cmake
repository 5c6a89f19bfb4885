# The service API client, the connectivity check and the shared network access.
target_sources(lumaveil_core PRIVATE
  utils/api/api_manager.cpp utils/api/api_manager.h
  utils/api/network_access.cpp utils/api/network_access.h
  utils/api/network_manager.cpp utils/api/network_manager.h
  utils/api/envelope.cpp utils/api/envelope.h
  utils/api/json_body.cpp utils/api/json_body.h
  utils/api/with_timeout.h
)
