#include "ui/symbols.hpp"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <set>

namespace vantel {
namespace {

TEST(Symbols, EverySymbolHasAnIconOfTheInstalledTheme) {
  std::set<std::string_view> seen;
  for (const auto& entry : Symbols::table()) {
    SCOPED_TRACE(std::string(entry.symbol));
    EXPECT_TRUE(seen.insert(entry.symbol).second) << "listed twice";
    const QString name = Symbols::iconName(entry.symbol);
    EXPECT_TRUE(Symbols::isOwnIcon(name) || QIcon::hasThemeIcon(name));
    EXPECT_FALSE(Symbols::icon(entry.symbol).pixmap(22, 22).isNull());
  }
  EXPECT_TRUE(Symbols::iconName("no.such.symbol").isEmpty());
  EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
}

TEST(Symbols, EverySymbolTheViewsNameIsInTheTable) {
  const QRegularExpression symbolProperty(QStringLiteral(R"(symbol:\s*"([^"]+)\")"));
  int named = 0;
  QDirIterator views(QStringLiteral(":/Vantel"), {QStringLiteral("*.qml")});
  while (views.hasNext()) {
    QFile view(views.next());
    ASSERT_TRUE(view.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(view.readAll());
    for (const auto& match : symbolProperty.globalMatch(source)) {
      ++named;
      EXPECT_FALSE(Symbols::iconName(match.captured(1).toStdString()).isEmpty())
          << match.captured(1).toStdString() << " in " << view.fileName().toStdString();
    }
  }
  EXPECT_GE(named, 4);
}

}  // namespace
}  // namespace vantel
