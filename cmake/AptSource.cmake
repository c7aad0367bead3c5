# Where the installed package looks for its updates: the apt repository that
# `scripts/package --repository` lays out, named in the source entry the
# package installs (/etc/apt/sources.list.d/velorin-duvoru.sources), and the
# public key that the repository is signed with, which the package ships and
# the entry names with Signed-By. Both are fixed at build time, like the
# service host. Without a key the package has no source entry (a developer's
# build); the address alone is not enough to trust a repository.
set(VELORIN_APT_SOURCE "https://apt.example.com/velorin-duvoru" CACHE STRING
    "Address of the client's apt repository: https://host[:port][/path] or file:/path")
set(VELORIN_APT_KEYRING "" CACHE FILEPATH
    "The repository's public signing key, binary OpenPGP (scripts/package --key exports it); empty: no source entry")

include(${CMAKE_CURRENT_LIST_DIR}/ValidateHost.cmake)
velorin_validate_apt_source("${VELORIN_APT_SOURCE}" _source_ok _source_why)
if(NOT _source_ok)
  message(FATAL_ERROR "VELORIN_APT_SOURCE='${VELORIN_APT_SOURCE}' is not a repository address: ${_source_why}.")
endif()

set(VELORIN_APT_ENTRY OFF)
if(VELORIN_APT_KEYRING)
  if(NOT EXISTS "${VELORIN_APT_KEYRING}")
    message(FATAL_ERROR "VELORIN_APT_KEYRING='${VELORIN_APT_KEYRING}' does not exist")
  endif()
  # The first packet of a binary OpenPGP key must be a public key (tag 6, in
  # the old or the new packet format). Anything else is refused: an armoured
  # file, which apt reads only under another name, and above all a secret
  # key, which must never be shipped.
  file(READ "${VELORIN_APT_KEYRING}" _first_byte LIMIT 1 HEX)
  if(NOT _first_byte MATCHES "^(98|99|9a|9b|c6)$")
    message(FATAL_ERROR "VELORIN_APT_KEYRING='${VELORIN_APT_KEYRING}' is not a binary OpenPGP public key "
                        "(gpg --export KEY, not --armor, never --export-secret-keys)")
  endif()
  set(VELORIN_APT_ENTRY ON)
  message(STATUS "Apt source: ${VELORIN_APT_SOURCE}")
else()
  message(STATUS "Apt source: none (no VELORIN_APT_KEYRING)")
endif()
