# Fails the build unless FONT is a PSF1 font of 256 glyphs, 16 bytes each.
file(SIZE "${FONT}" size)
file(READ "${FONT}" header LIMIT 4 HEX)
if(NOT header MATCHES "^3604(00|02|04|06)10$")
  message(FATAL_ERROR "${FONT}: not a PSF1 font of 256 glyphs, 16 lines high (header ${header})")
endif()
if(size LESS 4100)
  message(FATAL_ERROR "${FONT}: ${size} bytes, too short for 256 glyphs of 16 bytes")
endif()
