# SPDX-License-Identifier: MIT
# Run as cmake -DOUTPUT=... -DFILES=path,path,... -P embed_page.cmake: writes the C++ source that
# holds the page's files as bytes, and pageFile() that finds them by request path.
set(type_html "text/html; charset=utf-8")
set(type_js "text/javascript; charset=utf-8")
set(type_css "text/css; charset=utf-8")
set(type_svg "image/svg+xml")
set(table "")
set(arrays "")
set(n 0)
string(REPLACE "," ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  string(REGEX REPLACE ".*\\." "" extension "${name}")
  set(type "${type_${extension}}")
  if(type STREQUAL "")
    message(FATAL_ERROR "${name}: no content type for .${extension}")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "// ${name}\nconstexpr char kFile${n}[] = {\n    ${bytes}'\\0'};\n")
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  string(APPEND table "    {\"${path}\", {\"${type}\", {kFile${n}, ${size}}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from src/web/page/ by src/web/embed_page.cmake; edit those instead.
#include \"web/page_files.h\"

#include <array>
#include <utility>

namespace furlo {

namespace {

${arrays}
const std::array<std::pair<std::string_view, PageFile>, ${n}> kFiles = {{
${table}}};

}  // namespace

std::optional<PageFile> pageFile(std::string_view path) {
    for (const auto& [at, file] : kFiles)
        if (at == path) return file;
    return std::nullopt;
}

}  // namespace furlo
")
# Only a change of the files rewrites the source, so that nothing else is compiled again.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
