# The source package, which `cpack --config CPackSourceConfig.cmake` in the build folder writes as
# intro-VERSION-source.tar.gz: the tree as it is, less what builds, setup and tools leave in it.
# The web site offers it (scripts/build-web.sh), since the page's module carries GPL code.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-source")
# Regular expressions on whole paths; a worktree's .git is a file, a clone's a folder.
string(REPLACE "." "\\\\." intro_top "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${intro_top}/\\\\.git(/|$)"
    "^${intro_top}/build[^/]*/"
    "^${intro_top}/out/"
    "^${intro_top}/\\\\.deps/"
    "/node_modules/"
    "\\\\.swp$")
