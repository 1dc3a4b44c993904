#pragma once
// A QSettings file format in JSON. An INI file would turn every value into text; JSON keeps
// Booleans, integers, reals, texts and text lists apart, so a value reads back as it was set.

#include <QIODevice>
#include <QSettings>

namespace vantel::JsonSettingsFormat {

// Registered with QSettings on first use; the files end in ".json".
QSettings::Format format();

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

}  // namespace vantel::JsonSettingsFormat
