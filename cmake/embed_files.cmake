# Writes OUTPUT, a C++ source that holds each of FILES (paths relative to SOURCE_DIR) as a
# byte array, listed in one table of ServePageFile with the path the page asks for and its
# content type. Run by the build (cmake -P) whenever one of the files changes, so that the
# program carries the files as they stand and looks up nothing at run time.
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT=FILE.cpp "-DFILES=index.html=/=text/html;..." -P embed_files.cmake
#
# Each entry of FILES is FILE=URLPATH=CONTENT-TYPE; every file is text in UTF-8.
cmake_minimum_required(VERSION 3.20)

set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 url)
  list(GET parts 2 type)
  file(READ "${SOURCE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Sixteen bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "// ${file}\nconst unsigned char kFile${index}[${size} + 1] = {\n    ${bytes}0x00};\n\n")
  string(APPEND table "    {\"${url}\", \"${type}; charset=utf-8\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new"
  "// Made by the build from the page's files (cmake/embed_files.cmake); not to be edited.\n"
  "#include \"web/serve_page.h\"\n\n"
  "namespace mpman::web {\nnamespace {\n\n"
  "${arrays}"
  "const ServePageFile kFiles[] = {\n${table}    {nullptr, nullptr, nullptr, 0}};\n\n"
  "}  // namespace\n\n"
  "const ServePageFile* ServePageFiles() { return kFiles; }\n\n"
  "}  // namespace mpman::web\n")
# Only a real change touches the source, so that nothing is rebuilt for nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
