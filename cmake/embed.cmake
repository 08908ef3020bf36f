# Writes a C++ source that holds the bytes of INPUT as the character array NAME in NAMESPACE, so a
# file kept as its own in the repository ships inside the binary unchanged.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${bytes}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" array "${array}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${SOURCE_NAME}; do not edit.\n"
  "#include <cstddef>\n#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "static const char kBytes[${size} + 1] = {\n${array}'\\0'};\n\n"
  "std::string_view ${NAME}() { return std::string_view(kBytes, ${size}); }\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
