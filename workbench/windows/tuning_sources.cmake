# The beam-tuning window, its entries in the other windows, its background work (on the
# thread pool) and the plot export, on the tuning library.
target_sources(corvane_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/background_job.cpp ${CMAKE_CURRENT_LIST_DIR}/background_job.h
  ${CMAKE_CURRENT_LIST_DIR}/results_annotations.cpp ${CMAKE_CURRENT_LIST_DIR}/results_annotations.h
  ${CMAKE_CURRENT_LIST_DIR}/plot_export.cpp ${CMAKE_CURRENT_LIST_DIR}/plot_export.h
  ${CMAKE_CURRENT_LIST_DIR}/tuning_plots.cpp ${CMAKE_CURRENT_LIST_DIR}/tuning_plots.h
  ${CMAKE_CURRENT_LIST_DIR}/tuning_window.cpp ${CMAKE_CURRENT_LIST_DIR}/tuning_window.h
  ${CMAKE_CURRENT_LIST_DIR}/tuning_entry.cpp ${CMAKE_CURRENT_LIST_DIR}/tuning_entry.h
  ${CMAKE_CURRENT_LIST_DIR}/tuning_messages.h
  ${CMAKE_CURRENT_LIST_DIR}/scan_import.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_import.h
  ${CMAKE_CURRENT_LIST_DIR}/scan_import_messages.h

  ${CMAKE_CURRENT_LIST_DIR}/library_status.cpp ${CMAKE_CURRENT_LIST_DIR}/library_status.h)
target_link_libraries(corvane_windows PUBLIC dravik_tuning Qt6::Concurrent)
