# The service host is the client's one setting. It is fixed at build time and
# becomes the start address https://<host>/login.
set(VELORIN_SERVICE_HOST "localhost:8443" CACHE STRING
    "Host of the service, with an optional :port (no scheme, no path)")

include(${CMAKE_CURRENT_LIST_DIR}/ValidateHost.cmake)

velorin_validate_host("${VELORIN_SERVICE_HOST}" _host_ok _host_why)
if(NOT _host_ok)
  message(FATAL_ERROR
    "VELORIN_SERVICE_HOST='${VELORIN_SERVICE_HOST}' is not a valid service host: ${_host_why}.\n"
    "Give it as host or host:port, for example -DVELORIN_SERVICE_HOST=workspace.example.com")
endif()
set(VELORIN_START_URL "https://${VELORIN_SERVICE_HOST}/login")
message(STATUS "Start address: ${VELORIN_START_URL}")
