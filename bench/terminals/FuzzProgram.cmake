# The emulator's fuzz program: a plain program, run by hand, never by ctest or
# run_benchmarks. Included by the benchmarks and by the terminal tests, so the
# dev build (sanitizers on, benchmarks off) builds it too.
if(NOT TARGET fuzz_terminal_output)
  add_executable(fuzz_terminal_output ${CMAKE_CURRENT_LIST_DIR}/fuzz_terminal_output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TerminalOutputFuzz.h)
  target_include_directories(fuzz_terminal_output PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(fuzz_terminal_output PRIVATE zelmor_core)
endif()
