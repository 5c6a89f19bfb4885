# The hardening Debian gives its packages (see `dpkg-buildflags` with
# hardening=+all): fortified C library calls, stack protector and stack clash
# protection, format-string checks, position-independent executables and a
# read-only relocation table resolved at start. Turned on by the release
# preset; scripts/package.sh checks the shipped binaries for it.
option(LUMAVEIL_HARDEN "Build with the hardening flags of Debian packages" OFF)
if(LUMAVEIL_HARDEN)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  check_cxx_compiler_flag(-fcf-protection LUMAVEIL_HAS_CF_PROTECTION)
  if(LUMAVEIL_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
