# Writes the bytes of IN into OUT, a script that sets window.NAME to them as a hex string, so
# that a page opened from its files (no web server, no fetch) still has them.
file(READ ${IN} _hex HEX)
get_filename_component(_name ${IN} NAME)
file(WRITE ${OUT} "// Generated: the bytes of ${_name}, as hex.\nwindow.${NAME} = \"${_hex}\";\n")
