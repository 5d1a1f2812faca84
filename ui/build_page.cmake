# Runs the page's Vite build (npm run build), failing with a clear message when its tools are missing.
# Inputs: NPM (path of npm, may be empty), UI_DIR (the ui/ folder).
if(NOT NPM)
  message(FATAL_ERROR "npm not found: the page (ui/) cannot be built. Install Node.js and npm (scripts/setup.sh).")
endif()
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "ui/node_modules is missing: run scripts/setup.sh (npm ci in ui/) before building.")
endif()
execute_process(COMMAND "${NPM}" run --silent build -- --logLevel warn WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the page build (npm run build in ui/) failed: ${rc}")
endif()
