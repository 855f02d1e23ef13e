# One register read against the paced virtual board, and the whole zeptool-cli read job.
if(TARGET zep_cli_core AND TARGET zep_sim)
  add_executable(bench_register_read readbench.cpp)
  target_link_libraries(bench_register_read PRIVATE zep_cli_core zep_sim benchmark::benchmark)
endif()
