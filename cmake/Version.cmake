# The client's version is the newest entry of the package changelog
# (data/changelog): a release adds one entry there, and the build, the Debian
# package, the AppStream releases, the manual page and the Windows version
# resource and installers all take it from that entry. Included before
# project(), which needs the version.
#
# Windows keeps each part of a version in 16 bits, and the installers compare
# versions part by part, so a version is three such numbers and nothing else.
set(VELORIN_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/../data/changelog" CACHE FILEPATH
    "The Debian changelog whose newest entry is the version (scripts/package passes it)")
get_filename_component(VELORIN_CHANGELOG "${VELORIN_CHANGELOG}" ABSOLUTE)
if(NOT EXISTS "${VELORIN_CHANGELOG}")
  message(FATAL_ERROR "VELORIN_CHANGELOG='${VELORIN_CHANGELOG}' does not exist")
endif()
file(READ "${VELORIN_CHANGELOG}" _changelog_head LIMIT 200)
string(REGEX REPLACE "\n.*" "" _changelog_head "${_changelog_head}")
if(NOT _changelog_head MATCHES "^velorin-duvoru \\(([0-9]+)\\.([0-9]+)\\.([0-9]+)\\) [a-z0-9-]+; urgency=[a-z]+$")
  message(FATAL_ERROR "The first line of ${VELORIN_CHANGELOG} is not an entry 'velorin-duvoru (X.Y.Z) stable; "
                      "urgency=medium': '${_changelog_head}'")
endif()
set(VELORIN_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
foreach(_part IN ITEMS "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
  if(_part GREATER 65535 OR (_part MATCHES "^0." ))
    message(FATAL_ERROR "The version in ${VELORIN_CHANGELOG} has a part that Windows cannot hold or a leading "
                        "zero: '${_changelog_head}'")
  endif()
endforeach()
# An edit of the changelog configures again, so that the version follows it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELORIN_CHANGELOG}")
