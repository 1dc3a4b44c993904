#include <QtQml/qqmlextensionplugin.h>

#include "sim/simulated_start.hpp"
#include "ui/shell_application.hpp"

Q_IMPORT_QML_PLUGIN(VantelPlugin)

int main(int argc, char** argv) {
  // `--simulate` plugs a virtual iPhone in before the application looks for one.
  const auto simulation = vantel::SimulatedStart::fromArguments(argc, argv);
  return vantel::ShellApplication::run(argc, argv);
}
