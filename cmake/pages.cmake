# The pages: web/ built by Vite (scripts/build-pages) into the build tree's bundle directory,
# which is embedded into the platform layer, and their tests (Vitest, ESLint, the bundle check,
# the browser tests in Debian's Chromium) as CTest tests.

find_program(ZOPLIN_NODE node)
find_program(ZOPLIN_NPM npm)
if(NOT ZOPLIN_NODE OR NOT ZOPLIN_NPM)
  message(FATAL_ERROR "The pages need Node.js and npm to build (web/): run scripts/bootstrap, "
    "which installs them and the pages' packages.")
endif()

set(ZOPLIN_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(ZOPLIN_PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
file(GLOB_RECURSE ZOPLIN_WEB_SOURCES CONFIGURE_DEPENDS
  ${ZOPLIN_WEB_DIR}/src/* ${ZOPLIN_WEB_DIR}/public/* ${ZOPLIN_WEB_DIR}/*.html)
set(ZOPLIN_PAGES_STAMP ${CMAKE_BINARY_DIR}/pages.stamp)
add_custom_command(
  OUTPUT ${ZOPLIN_PAGES_STAMP}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-pages ${ZOPLIN_PAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${ZOPLIN_PAGES_STAMP}
  DEPENDS ${ZOPLIN_WEB_SOURCES} ${ZOPLIN_WEB_DIR}/package.json ${ZOPLIN_WEB_DIR}/package-lock.json
          ${ZOPLIN_WEB_DIR}/vite.config.ts ${ZOPLIN_WEB_DIR}/tsconfig.json
          ${CMAKE_SOURCE_DIR}/scripts/build-pages
  COMMENT "Building the pages (web/)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(pages DEPENDS ${ZOPLIN_PAGES_STAMP})

zoplin_embed_directory(TARGET zoplin_platform OUTPUT ${CMAKE_BINARY_DIR}/generated/page_bundle.cpp
  NAMESPACE zoplin::platform::pages FUNCTION bundle_files NAMES_FUNCTION bundle_names
  DIR ${ZOPLIN_PAGES_DIR} REQUIRED overlay.html panel.html onboarding.html icon.png
  DEPENDS ${ZOPLIN_PAGES_STAMP}
  HINT "build the pages with scripts/build-pages ${ZOPLIN_PAGES_DIR}; npm ci needs the npm registry")

# The page tests run in web/ with its locked packages, over the bundle of this build tree.
function(zoplin_page_test name)
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${ZOPLIN_WEB_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "pages" TIMEOUT 180 SKIP_RETURN_CODE 77
    ENVIRONMENT "ZOPLIN_PAGES_DIR=${ZOPLIN_PAGES_DIR};ZOPLIN_ARTIFACTS=${CMAKE_BINARY_DIR}/page-artifacts")
endfunction()
