# Built-in assets and window icon of the program, generated from dist/ and icons/.
# Included by context/CMakeLists.txt after the kestrow_context library is defined.

# The window icon is the same in every build: its pixels are decoded from the PNG once.
set(_kestrow_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/window_icon)
set(_kestrow_icon_header ${_kestrow_icon_dir}/window_icon_data.h)
add_custom_command(
  OUTPUT ${_kestrow_icon_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kestrow_icon_dir}
  COMMAND gen_window_icon ${PROJECT_SOURCE_DIR}/icons/32x32.png ${_kestrow_icon_header}
  DEPENDS gen_window_icon ${PROJECT_SOURCE_DIR}/icons/32x32.png
  COMMENT "Generating the window icon's pixels")
add_custom_target(kestrow_window_icon_data DEPENDS ${_kestrow_icon_header})
set(KESTROW_WINDOW_ICON_INCLUDE_DIR ${_kestrow_icon_dir} CACHE INTERNAL "")
if(TARGET kestrow_context)
  target_sources(kestrow_context PRIVATE ${_kestrow_icon_header})
  target_include_directories(kestrow_context PRIVATE ${_kestrow_icon_dir})
  target_link_libraries(kestrow_context PUBLIC wendro_assets PkgConfig::BROTLI)
endif()

# kestrow_builtin_assets(<out-var> <name> HOST <host> OUTPUT_DIR <dir>)
# Generates the built-in asset tables whose pages name <host> as the hosted
# application's host; sets <out-var> to the generated sources.
function(kestrow_builtin_assets out_var name)
  cmake_parse_arguments(A "" "HOST;OUTPUT_DIR" "" ${ARGN})
  if(NOT A_HOST OR NOT A_OUTPUT_DIR)
    message(FATAL_ERROR "kestrow_builtin_assets(${name}): HOST and OUTPUT_DIR are required")
  endif()
  set(dist ${PROJECT_SOURCE_DIR}/dist)
  # The files that become built-in assets, relative to dist/ (the notes beside the fonts
  # are not assets).
  set(files
      index.html
      offline.html
      logo-light-dev.svg
      "fonts/BankGothic Md BT.ttf"
      "fonts/BankGothicMediumBT.ttf"
      "fonts/BankGothic Bold.ttf")
  set(output ${A_OUTPUT_DIR}/builtin_assets_data.cpp)
  set(inputs)
  foreach(f IN LISTS files)
    list(APPEND inputs "${dist}/${f}")
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_OUTPUT_DIR}
    COMMAND gen_assets ${output} ${dist} ${A_HOST} ${files}
    DEPENDS gen_assets ${inputs}
    COMMENT "Generating the built-in assets of ${name} (host ${A_HOST})"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
