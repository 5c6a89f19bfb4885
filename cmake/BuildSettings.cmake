# Settings of the build. They end up in a generated header (build_settings.h).
# Defaults point at placeholder hosts under the reserved .example domain; a
# release build passes the real values with -D.

set(LUMAVEIL_API_HOST "api.lumaveil.example" CACHE STRING "API host (host[:port])")
set(LUMAVEIL_UPDATE_HOST "updates.lumaveil.example" CACHE STRING "Update host (host[:port])")
set(LUMAVEIL_WEB_BASE_URL "https://www.lumaveil.example" CACHE STRING "Web site base address")
set(LUMAVEIL_TUNNEL_BUNDLE_ID "com.lumaveil.vpn.tunnel" CACHE STRING "Tunnel bundle identifier")
set(LUMAVEIL_BUILD_NUMBER "1" CACHE STRING "Running build number")
set(LUMAVEIL_HANDSHAKE_LIMIT_S "10" CACHE STRING
    "Seconds the tunnel service waits for the first WireGuard handshake before it gives a connection up")
set(LUMAVEIL_PROBE_URLS "https://probe-a.lumaveil.example/,https://probe-b.lumaveil.example/"
    CACHE STRING "Comma-separated reachability probe addresses")
# Base64 of the release key's 32-byte Ed25519 public key. Empty: no update is
# ever accepted (a development build uses the LUMAVEIL_UPDATE_PUBLIC_KEY
# override; ./run --update-demo makes a key pair for it).
set(LUMAVEIL_UPDATE_PUBLIC_KEY "" CACHE STRING "Release signing public key (Base64 of 32 bytes)")
if(NOT LUMAVEIL_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT LUMAVEIL_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]{43}=$")
  message(FATAL_ERROR "LUMAVEIL_UPDATE_PUBLIC_KEY must be the Base64 of a 32-byte Ed25519 public key")
endif()
# A build for a system package: its files are updated by the package manager,
# never by the in-app updater.
option(LUMAVEIL_PACKAGE_MANAGED "The client is installed by a package manager" OFF)
option(LUMAVEIL_DEV_OVERRIDES "Honour the LUMAVEIL_* development environment overrides" ON)

# Per-platform source tokens: 128 characters from A-Z, a-z, 0-9 each. The
# placeholders are derived deterministically so that a development build and
# the reference service built from the same tree agree on them.
foreach(platform windows macos android ios)
  string(TOUPPER ${platform} upper)
  string(SHA512 digest "lumaveil-source-token-${platform}")
  set(LUMAVEIL_SOURCE_TOKEN_${upper} "${digest}" CACHE STRING "Source token for ${platform} (128 alphanumerics)")
  string(LENGTH "${LUMAVEIL_SOURCE_TOKEN_${upper}}" token_length)
  if(NOT token_length EQUAL 128 OR NOT LUMAVEIL_SOURCE_TOKEN_${upper} MATCHES "^[A-Za-z0-9]+$")
    message(FATAL_ERROR "LUMAVEIL_SOURCE_TOKEN_${upper} must be 128 characters from A-Z, a-z and 0-9")
  endif()
endforeach()

if(LUMAVEIL_DEV_OVERRIDES)
  set(LUMAVEIL_DEV_OVERRIDES_VALUE true)
else()
  set(LUMAVEIL_DEV_OVERRIDES_VALUE false)
endif()

if(LUMAVEIL_PACKAGE_MANAGED)
  set(LUMAVEIL_PACKAGE_MANAGED_VALUE true)
else()
  set(LUMAVEIL_PACKAGE_MANAGED_VALUE false)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
