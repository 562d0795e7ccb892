# Tests of the beam-tuning window and of the plot export.
corvane_window_test(tuning_window_test tuning_window_test.cpp window_fixture.h)
corvane_window_test_apart(results_annotations_test results_annotations_test.cpp window_fixture.h)

# Screenshots under a display (not a test, built on request): tuning_screens FOLDER OUT SCALE.
add_executable(tuning_screens EXCLUDE_FROM_ALL tuning_screens.cpp)
target_link_libraries(tuning_screens PRIVATE corvane_windows)
corvane_window_test(scan_import_test scan_import_test.cpp)
# Pictures of the import view (not a test, built on request): import_screens FOLDER OUT ...
add_executable(import_screens EXCLUDE_FROM_ALL import_screens.cpp)
target_link_libraries(import_screens PRIVATE corvane_windows Qt6::Test)

# Pictures of the tuning window offscreen (not a test, built on request): tuning_shots FOLDER OUT.
add_executable(tuning_shots EXCLUDE_FROM_ALL tuning_shots.cpp)
target_link_libraries(tuning_shots PRIVATE corvane_windows)

# Pictures of the results and tuning windows on the offscreen platform (not a test, built on
# request): trust_screens BASE OUT SUFFIX.
add_executable(trust_screens EXCLUDE_FROM_ALL trust_screens.cpp)
target_link_libraries(trust_screens PRIVATE corvane_windows)
corvane_window_test(library_status_test library_status_test.cpp window_fixture.h)
corvane_window_test_apart(japanese_texts_test japanese_texts_test.cpp window_fixture.h)
# Pictures of the spectrum window with lead and with copper (not a test, built on request).
add_executable(spectrum_shots EXCLUDE_FROM_ALL spectrum_shots.cpp)
target_link_libraries(spectrum_shots PRIVATE corvane_windows)
