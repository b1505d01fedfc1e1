# Build-time script: writes a C++ source that holds a file's bytes.
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DHEADER=app/X.h -DSYMBOL=kName -P EmbedFile.cmake
# defines `const unsigned char SYMBOL[]` and `const size_t SYMBOLSize`, in
# namespace NAMESPACE when one is given (the header declares them there).
get_filename_component(name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(scope "")
if(NAMESPACE)
  set(scope "${NAMESPACE}::")
endif()
file(WRITE "${OUTPUT}.part"
  "// Generated from ${name} at build time; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "const unsigned char ${scope}${SYMBOL}[] = {\n    ${bytes}\n};\n"
  "const size_t ${scope}${SYMBOL}Size = ${size};\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
