# Qt targets: the tray application, the desktop-widget host and the picture
# sheet. Included after brimvale_core exists; Qt never reaches the core.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus Network)
set(CMAKE_AUTOMOC ON)

# Qt platform pieces both Qt programs need: the Qt main loop, the session
# monitor, quitting on termination signals, Qt's Korean texts, the compositor check.
file(GLOB BRIMVALE_PLATFORM_QT_SOURCES CONFIGURE_DEPENDS src/platform/qt/*.cc)
add_library(brimvale_platform_qt STATIC ${BRIMVALE_PLATFORM_QT_SOURCES})
target_include_directories(brimvale_platform_qt PUBLIC src)
# xcb: whether an X11 compositor runs (desktop widgets cut their corners off without one).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(brimvale_platform_qt PUBLIC brimvale_base Qt6::Core Qt6::Gui Qt6::DBus
  Qt6::Network PRIVATE PkgConfig::XCB)

# Views shared by the application and the widget host.
file(GLOB BRIMVALE_SHARED_VIEW_SOURCES CONFIGURE_DEPENDS src/shared_views/*.cc)
add_library(brimvale_views STATIC ${BRIMVALE_SHARED_VIEW_SOURCES})
target_include_directories(brimvale_views PUBLIC src)
target_link_libraries(brimvale_views PUBLIC brimvale_base Qt6::Gui Qt6::Widgets)

# The application's pieces (everything of src/shell but its entry point, plus
# src/views) as a library, so the tests link the same code.
file(GLOB BRIMVALE_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cc)
list(FILTER BRIMVALE_SHELL_SOURCES EXCLUDE REGEX "/src/shell/main\\.cc$")
file(GLOB_RECURSE BRIMVALE_APP_VIEW_SOURCES CONFIGURE_DEPENDS src/views/*.cc)
add_library(brimvale_app STATIC ${BRIMVALE_SHELL_SOURCES} ${BRIMVALE_APP_VIEW_SOURCES})
target_link_libraries(brimvale_app PUBLIC brimvale_views brimvale_platform_qt brimvale_core Qt6::Widgets Qt6::DBus Qt6::Network)
qt_add_resources(brimvale_app brimvale_shell_resources
  PREFIX /brimvale
  BASE src/shell/resources
  FILES src/shell/resources/AppIcon.png)

add_executable(brimvale src/shell/main.cc)
target_link_libraries(brimvale PRIVATE brimvale_app)

# Every icon style, provider mark and ring gauge drawn into PNG files.
add_executable(brimvale-iconsheet src/shell/iconsheet/main.cc)
target_link_libraries(brimvale-iconsheet PRIVATE brimvale_app)

# The popover's states and the usage calendar drawn into PNG files.
add_executable(brimvale-viewsheet src/shell/viewsheet/main.cc)
target_link_libraries(brimvale-viewsheet PRIVATE brimvale_app)

# The desktop-widget host: it reads only the exchange files, so it links the
# model and platform layers and the shared views, never the readers, probes or
# the store of brimvale_core.
file(GLOB BRIMVALE_WIDGET_SOURCES CONFIGURE_DEPENDS src/widget/*.cc)
list(FILTER BRIMVALE_WIDGET_SOURCES EXCLUDE REGEX "/src/widget/main\\.cc$")
add_library(brimvale_widget STATIC ${BRIMVALE_WIDGET_SOURCES})
target_link_libraries(brimvale_widget PUBLIC
  brimvale_views brimvale_platform_qt brimvale_base Qt6::Widgets Qt6::Network)

add_executable(brimvale-widgets src/widget/main.cc)
target_link_libraries(brimvale-widgets PRIVATE brimvale_widget)
