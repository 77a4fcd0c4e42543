# SPDX-License-Identifier: MIT
# The page's files (src/web/page/) compiled into furlo_web: included after furlo_web is made.
set(furlo_page_inputs
  ${PROJECT_SOURCE_DIR}/src/web/page/index.html ${PROJECT_SOURCE_DIR}/src/web/page/app.js
  ${PROJECT_SOURCE_DIR}/src/web/page/style.css ${PROJECT_SOURCE_DIR}/src/web/page/icon.svg)
list(JOIN furlo_page_inputs "," furlo_page_list)
set(furlo_page_source ${PROJECT_BINARY_DIR}/generated/web/page_files.cpp)
add_custom_command(OUTPUT ${furlo_page_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${furlo_page_source} -DFILES=${furlo_page_list}
          -P ${PROJECT_SOURCE_DIR}/src/web/embed_page.cmake
  DEPENDS ${furlo_page_inputs} ${PROJECT_SOURCE_DIR}/src/web/embed_page.cmake
  COMMENT "Compiling the page's files into the program" VERBATIM)
target_sources(furlo_web PRIVATE ${furlo_page_source})
