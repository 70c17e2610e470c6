# Fails the build when FILE is not exactly SIZE bytes long (and removes it, so that a rebuild
# does not take the wrong file for up to date).
file(SIZE ${FILE} _actual)
if(NOT _actual EQUAL SIZE)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "${FILE} is ${_actual} bytes, expected ${SIZE}")
endif()
