# GUI tests: real Qt painting under the offscreen platform.
file(GLOB_RECURSE BRIMVALE_GUI_TESTS CONFIGURE_DEPENDS
  platform/qt/*_test.cc shared_views/*_test.cc views/*_test.cc shell/*_test.cc
  widget/*_test.cc)
if(BRIMVALE_GUI_TESTS)
  # QTest types keys the way a keyboard does, so shortcuts are tried for real.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(gui_tests ${BRIMVALE_GUI_TESTS} gui_support/main.cc support/test_env.cc
    support/run_process.cc)
  target_include_directories(gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(gui_tests PRIVATE brimvale_app GTest::gmock GTest::gtest PkgConfig::CPP_HTTPLIB
    Qt6::Test)
  if(TARGET brimvale_widget)
    target_link_libraries(gui_tests PRIVATE brimvale_widget)
    target_compile_definitions(gui_tests PRIVATE
      BRIMVALE_WIDGETS_PATH="$<TARGET_FILE:brimvale-widgets>")
    add_dependencies(gui_tests brimvale-widgets)
  endif()
  target_compile_definitions(gui_tests PRIVATE
    BRIMVALE_APP_PATH="$<TARGET_FILE:brimvale>"
    BRIMVALE_CLI_PATH="$<TARGET_FILE:brimvale-cli>")
  add_dependencies(gui_tests brimvale)
  gtest_discover_tests(gui_tests DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The real application against a stand-in notification service on a private
# session bus (skipped without dbus-run-session).
if(TARGET brimvale)
  add_test(NAME dbus_notifications
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/dbus_notifications_test.sh $<TARGET_FILE:brimvale>)
  set_tests_properties(dbus_notifications PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
