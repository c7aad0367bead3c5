# Which service hosts the configure step accepts. Run with cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ValidateHost.cmake)

set(accepted "localhost" "localhost:8443" "workspace.example.com" "a-b.example.org:443"
             "127.0.0.1:9" "[::1]:8443" "x")
set(rejected "" "https://x" "a b" "host/path" "user@host" "host:" "host:0" "host:65536"
             "host:80:80" "-leading.example.com" "trailing-.example.com" "a..b" "host?q"
             "0123456789012345678901234567890123456789012345678901234567890123.com")

set(failures 0)
foreach(value IN LISTS accepted)
  velorin_validate_host("${value}" ok why)
  if(NOT ok)
    message(SEND_ERROR "rejected a good host '${value}': ${why}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# An empty list entry is dropped by foreach(IN LISTS), so test it on its own.
velorin_validate_host("" ok why)
if(ok)
  message(SEND_ERROR "accepted an empty host")
  math(EXPR failures "${failures} + 1")
endif()
foreach(value IN LISTS rejected)
  velorin_validate_host("${value}" ok why)
  if(ok)
    message(SEND_ERROR "accepted a bad host '${value}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} service host case(s) failed")
endif()
