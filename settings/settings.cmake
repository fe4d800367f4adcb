# Every build-time setting of the program, in one place. CMake turns them into the host's
# compiled-in configuration (build_settings.h) and the page's desktop-config.js; nothing is read
# from the environment or a file at run time. DVRL_PROFILE picks the release values or the local
# ones, with which the page talks to the loopback test network and tests may drive the window.

# --- release profile ------------------------------------------------------------------------
set(DVRL_PRODUCT_NAME "Dovrelaine Wallet")
set(DVRL_PACKAGE_NAME "dovrelaine-wallet")
set(DVRL_DESCRIPTION "Dovrelaine (DVRL) desktop wallet")
set(DVRL_VERSION "${PROJECT_VERSION}")

# The maker's web domain (a reserved name) and the application identifier, its reverse form.
set(DVRL_SITE_DOMAIN "dovrelaine.example")
set(DVRL_APP_ID "example.dovrelaine")

# The five community pages of the page's footer, the only links besides the maker's domain that
# the window hands to the desktop's browser: https, a path, no trailing "/", no query or fragment.
set(DVRL_COMMUNITY_LINKS
  "https://x.example/DovrelaineDVRL"
  "https://facebook.example/DovrelaineWallet"
  "https://facebook.example/groups/DovrelaineCommunity"
  "https://instagram.example/dovrelaine.wallet"
  "https://discord.example/invite/Dvr8Lq2")

# The wallet server's base address, with the trailing "/".
set(DVRL_API_BASE "https://wallet.dovrelaine.example/")
set(DVRL_DOWNLOAD_URL "https://dovrelaine.example/download")
set(DVRL_UPDATE_ENDPOINT "https://dovrelaine.example/downloads/wallet/latest.json")
# The update signing key: base64 of the minisign public-key file. The secret key is never in
# the repository.
set(DVRL_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTdCNTZDQ0FCRTZFNzU0MQpSV1JCZFc2K3lteTE1MFd6eXF6VllOYlU2OVlwMWJJUUJKb0gxTnZoR1QxOGhvR041bnd0NnhFcgo=")
# How the build is shipped, which picks the update's platform key and its installer. A packager
# chooses it (-DDVRL_PACKAGE_KIND=deb), so it is a cache entry, which a -D on the command line
# sets; a plain set() here would override that.
set(DVRL_PACKAGE_KIND "AppImage" CACHE STRING "How the build is shipped: AppImage, deb or rpm")
set_property(CACHE DVRL_PACKAGE_KIND PROPERTY STRINGS AppImage deb rpm)
set(DVRL_AUTOMATION OFF)

# --- local profile: loopback only ------------------------------------------------------------
if(DVRL_PROFILE STREQUAL "local")
  set(DVRL_API_BASE "http://127.0.0.1:47979/")
  set(DVRL_UPDATE_ENDPOINT "https://127.0.0.1:47980/downloads/wallet/latest.json")
  # A test key, whose secret half is tests/updater/test-signing.key, so that tests can install
  # what their loopback feed offers. Never the product's key: its secret half is nowhere here.
  set(DVRL_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNThDMjI3RTRDRTA1QTA4QgpSV1NMb0FYTzVDZkNXSlFDVS81MTJhOWJKUVdDdW51UHlmQnRJR3dYOXZrcWJMVDdYc1lwNFlZVAo=")
  # WebKit automation, so that tests drive the real window through WebKitWebDriver.
  set(DVRL_AUTOMATION ON)
elseif(NOT DVRL_PROFILE STREQUAL "release")
  message(FATAL_ERROR "DVRL_PROFILE must be release or local, not '${DVRL_PROFILE}'")
endif()

# --- derived values ---------------------------------------------------------------------------
if(NOT DVRL_PACKAGE_KIND MATCHES "^(AppImage|deb|rpm)$")
  message(FATAL_ERROR "settings: DVRL_PACKAGE_KIND must be AppImage, deb or rpm, not '${DVRL_PACKAGE_KIND}'")
endif()
list(LENGTH DVRL_COMMUNITY_LINKS _n)
if(NOT _n EQUAL 5)
  message(FATAL_ERROR "settings: exactly five community links are needed")
endif()
# The origin goes into the page's connect-src as it stands: a plain host name or address and an
# optional port only, so no user name, wildcard or separator can widen or extend the policy.
if(NOT DVRL_API_BASE MATCHES "^(https?://([A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*|\\[[0-9A-Fa-f:]+\\])(:[0-9]+)?)/([A-Za-z0-9._~%/-]*/)?$")
  message(FATAL_ERROR "settings: DVRL_API_BASE must be an http(s) origin with an optional path, ending in /")
endif()
set(DVRL_API_ORIGIN "${CMAKE_MATCH_1}")
if(DVRL_PROFILE STREQUAL "release" AND NOT DVRL_API_ORIGIN MATCHES "^https://")
  message(FATAL_ERROR "settings: the release profile's wallet server must be reached over https")
endif()
if(DVRL_PROFILE STREQUAL "local" AND NOT DVRL_API_ORIGIN MATCHES "^http://(127\\.[0-9.]+|localhost|\\[::1\\])(:[0-9]+)?$")
  message(FATAL_ERROR "settings: the local profile's wallet server must be on loopback")
endif()
string(LENGTH "${DVRL_UPDATE_PUBKEY}" _n)
if(NOT _n EQUAL 152)
  message(FATAL_ERROR "settings: DVRL_UPDATE_PUBKEY must be 152 characters of base64")
endif()
list(GET DVRL_COMMUNITY_LINKS 0 DVRL_COMMUNITY_1)
list(GET DVRL_COMMUNITY_LINKS 1 DVRL_COMMUNITY_2)
list(GET DVRL_COMMUNITY_LINKS 2 DVRL_COMMUNITY_3)
list(GET DVRL_COMMUNITY_LINKS 3 DVRL_COMMUNITY_4)
list(GET DVRL_COMMUNITY_LINKS 4 DVRL_COMMUNITY_5)
if(DVRL_AUTOMATION)
  set(DVRL_AUTOMATION_CXX true)
else()
  set(DVRL_AUTOMATION_CXX false)
endif()

set(DVRL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
  "${DVRL_GENERATED_DIR}/settings/build_settings.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/desktop-config.js.in"
  "${DVRL_GENERATED_DIR}/web/desktop-config.js" @ONLY)
message(STATUS "settings: profile ${DVRL_PROFILE}, wallet server ${DVRL_API_BASE}, package kind ${DVRL_PACKAGE_KIND}, automation ${DVRL_AUTOMATION}")
