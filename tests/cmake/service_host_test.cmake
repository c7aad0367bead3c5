# Which service hosts and apt repository addresses the configure step
# accepts. Run with cmake -P.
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

# The apt repository's address, which goes into a deb822 source entry: a
# value that could end the field or add another must never pass.
set(sources_accepted "https://apt.example.com/velorin-duvoru" "https://apt.example.com" "https://[::1]:8443/a/b/"
                     "https://x:443/repo_1.2~3+4" "file:/tmp/velorin-repo" "file:/srv/apt/")
set(sources_rejected "http://apt.example.com/repo" "ftp://apt.example.com" "apt.example.com/repo" "file:relative"
                     "file:///srv/apt" "https://apt.example.com/a b" "https://apt.example.com/a#b"
                     "https://apt.example.com/a?b" "https://user@apt.example.com" "https://apt.example.com:0/"
                     "https://apt.example.com/a\nSigned-By: /tmp/evil.gpg" "file:/srv/apt\nEnabled: yes"
                     "https://-bad.example.com/")
foreach(value IN LISTS sources_accepted)
  velorin_validate_apt_source("${value}" ok why)
  if(NOT ok)
    message(SEND_ERROR "rejected a good apt source '${value}': ${why}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
velorin_validate_apt_source("" ok why)
if(ok)
  message(SEND_ERROR "accepted an empty apt source")
  math(EXPR failures "${failures} + 1")
endif()
foreach(value IN LISTS sources_rejected)
  string(REPLACE "\\n" "\n" value "${value}")
  velorin_validate_apt_source("${value}" ok why)
  if(ok)
    message(SEND_ERROR "accepted a bad apt source '${value}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} service host or apt source case(s) failed")
endif()
