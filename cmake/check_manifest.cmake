# Checks that PROGRAM carries the manifest that makes it per-monitor DPI aware, so
# that Windows never stretches its pixels on a monitor scaled above 100%.
file(STRINGS ${PROGRAM} found REGEX "<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>")
if(NOT found)
  message(FATAL_ERROR "${PROGRAM} has no manifest asking for PerMonitorV2")
endif()
