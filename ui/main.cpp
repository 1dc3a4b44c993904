#include <QtQml/qqmlextensionplugin.h>

#include "ui/shell_application.hpp"

Q_IMPORT_QML_PLUGIN(VantelPlugin)

int main(int argc, char** argv) { return vantel::ShellApplication::run(argc, argv); }
