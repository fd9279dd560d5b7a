# The 64-bit ARM build's end-to-end tests: the same scripts as on the build
# machine, run against the static engine under qemu-user, plus the node
# counts of `bench` and of the speed positions against the build machine's
# engine.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/launch/zelvatra-qemu CONTENT [[#!/bin/sh
exec qemu-aarch64 "@CMAKE_BINARY_DIR@/zelvatra" "$@"
]] @ONLY)
file(COPY ${CMAKE_BINARY_DIR}/launch/zelvatra-qemu DESTINATION ${CMAKE_BINARY_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ZELVATRA_E2E_ENGINE ${CMAKE_BINARY_DIR}/zelvatra-qemu)

set(ZELVATRA_LINUX_ENGINE "" CACHE FILEPATH "The build machine's engine, whose node counts the ARM engine must give")
if(ZELVATRA_LINUX_ENGINE)
  add_test(NAME arm64_same_search COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cross/same_search.py
           ${ZELVATRA_LINUX_ENGINE} ${ZELVATRA_E2E_ENGINE} --depth 10)
  set_tests_properties(arm64_same_search PROPERTIES LABELS "e2e;arm64" TIMEOUT 300)
endif()
