#pragma once
// The Mac's symbol names used by the views, mapped to icons of the freedesktop icon theme
// (Breeze is installed with the application). Every icon the shell shows goes through here.

#include <QIcon>
#include <QString>
#include <span>
#include <string_view>

namespace vantel::Symbols {

struct Entry {
  std::string_view symbol;
  std::string_view iconName;
};

std::span<const Entry> table();

// The theme icon name for a symbol; empty for a name the table does not know.
QString iconName(std::string_view symbol);
QIcon icon(std::string_view symbol);
// Names starting with "vantel-" are our own drawings in the resources, not theme icons.
bool isOwnIcon(const QString& name);

// Makes Breeze the theme where the platform names none, and the fallback otherwise.
void installIconTheme();

}  // namespace vantel::Symbols
