# embed_text(OUT_VAR NAMESPACE ns FILES a.js b.js ...)
# Turns each file into a constexpr std::string_view named after the file
# (non-identifier characters become '_') in a generated header and source.
# The header is "<target>_embedded.h" in the target's binary directory.
function(embed_text_files target namespace)
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${gen_dir}/${target}_embedded.h)
  set(source ${gen_dir}/${target}_embedded.cpp)
  file(MAKE_DIRECTORY ${gen_dir})
  set(files ${ARGN})
  set(abs_files)
  foreach(f ${files})
    get_filename_component(a ${f} ABSOLUTE)
    list(APPEND abs_files ${a})
  endforeach()
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND embed_text ${header} ${source} ${namespace} ${abs_files}
    DEPENDS embed_text ${abs_files}
    COMMENT "Embedding text files for ${target}")
  target_sources(${target} PRIVATE ${header} ${source})
  target_include_directories(${target} PUBLIC ${gen_dir})
endfunction()
