# "Export diagnostics": the archive of what support needs, scrubbed of secrets.
target_sources(lumaveil_core PRIVATE
  diagnostics/diagnostics_exporter.cpp diagnostics/diagnostics_exporter.h
  diagnostics/diagnostics_report.cpp diagnostics/diagnostics_report.h
  diagnostics/tar_writer.cpp diagnostics/tar_writer.h
  platform/plugin_service_log.cpp platform/plugin_service_log.h
  platform/tunnel_service_log.h
  utils/console_ring.cpp utils/console_ring.h
  utils/private_file.cpp utils/private_file.h
  utils/secret_scrubber.cpp utils/secret_scrubber.h
)
