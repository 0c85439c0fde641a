# Helpers shared by every folder of the tree.

# Program code keeps its texts in code page 936: literals are GBK as written
# in the UTF-8 source.
# (clang knows no other execution character set than UTF-8: a clang build,
# made for fuzzing, keeps the literals in UTF-8.)
function(quillet_program_code target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=GBK)
endfunction()

# Builds a shared library under the file name a Windows program loads
# (XCGUI.dll, libxl.dll, MorvaneCore.ocx) into the program folder.
function(quillet_windows_library target file_name)
  get_filename_component(base ${file_name} NAME_WE)
  get_filename_component(ext ${file_name} LAST_EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base} SUFFIX ${ext}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Embeds the file that <producer> builds (its target file) into <target> as
# the bytes between symbols <symbol>_begin and <symbol>_end.
function(quillet_embed_target_file target symbol producer)
  # A copy at a fixed path gives the assembler a file-level dependency.
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.bin)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${producer}> ${copy}
    DEPENDS ${producer} $<TARGET_FILE:${producer}>
    VERBATIM)
  add_custom_target(${target}_${symbol}_copy DEPENDS ${copy})
  add_dependencies(${target} ${target}_${symbol}_copy)
  quillet_embed_file(${target} ${symbol} ${copy})
endfunction()

# Embeds a plain file into <target> the same way. The assembler source is
# written only when its text changes, so a second configure rebuilds nothing.
function(quillet_embed_file target symbol file)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(CONFIGURE OUTPUT ${asm} @ONLY CONTENT
"    .section .rodata
    .global ${symbol}_begin
    .global ${symbol}_end
    .balign 16
${symbol}_begin:
    .incbin \"${file}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  target_sources(${target} PRIVATE ${asm})
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
endfunction()

# A GoogleTest suite run by CTest. Extra arguments are the libraries it links.
function(quillet_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 600)
endfunction()

# A Google Benchmark program (built into build/bench, never run by CTest).
function(quillet_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# MuPDF and the libraries Debian's static build of it needs.
set(QUILLET_MUPDF_LIBS mupdf mupdf-third harfbuzz freetype jbig2dec openjp2 jpeg mujs gumbo z m)
