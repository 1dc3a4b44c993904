// One Qt application for the whole suite, created before the first test: offscreen
// platform, software renderer, the icon theme the shell uses.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

#include "ui/symbols.hpp"

Q_IMPORT_QML_PLUGIN(VantelPlugin)

namespace vantel {
namespace {

class QtTestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    Symbols::installIconTheme();
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
}  // namespace vantel
