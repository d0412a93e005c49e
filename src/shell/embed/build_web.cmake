# Builds the page with npm into OUT_DIR and touches STAMP.
#   cmake -DWEB_DIR=... -DOUT_DIR=... -DSTAMP=... -DNPM=... -P build_web.cmake
foreach(var WEB_DIR OUT_DIR STAMP NPM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_web.cmake: ${var} not set")
  endif()
endforeach()

# Install the packages when they are missing or older than the lock file.
set(marker "${WEB_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${marker}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${marker}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${WEB_DIR}")
  endif()
endif()

execute_process(
  COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the page build failed (npm run build in ${WEB_DIR})")
endif()
file(TOUCH "${STAMP}")
