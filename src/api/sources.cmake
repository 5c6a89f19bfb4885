# The service API client, the connectivity check and the shared network access.
target_sources(lumaveil_core PRIVATE
  api/api_manager.cpp api/api_manager.h
  api/network_access.cpp api/network_access.h
  api/network_manager.cpp api/network_manager.h
  api/envelope.cpp api/envelope.h
  api/json_body.cpp api/json_body.h
  api/with_timeout.h
)
