# qorvex_embed_text(<target> <file> <symbol>): compiles <file> into <target>
# as `extern const char <symbol>[]` (NUL-terminated) and
# `extern const std::size_t <symbol>_size` (without the NUL).
function(qorvex_embed_text target file symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTextGenerate.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedTextGenerate.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
