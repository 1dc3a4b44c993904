#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include "sim/simulated_start.hpp"
#include "ui/gstreamer_plugins.hpp"
#include "ui/shell_application.hpp"

Q_IMPORT_QML_PLUGIN(VantelPlugin)

int main(int argc, char** argv) {
  // Before anything starts GStreamer, the virtual phone's encoder included.
  vantel::GStreamerPlugins::useOwnRegistry(
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vantel"),
      QStringLiteral(VANTEL_GSTREAMER_PLUGIN_DIR));
  // `--simulate` plugs a virtual iPhone in before the application looks for one.
  const auto simulation = vantel::SimulatedStart::fromArguments(argc, argv);
  return vantel::ShellApplication::run(argc, argv);
}
