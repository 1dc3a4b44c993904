#include "ui/keyboard_layout_reader.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/runtime/log.hpp"
#include "ui/wayland_keymap.hpp"

// Xlib last: its macros (None, Bool, Status) would clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantel::KeyboardLayoutReader {
namespace {

constexpr const char* keyboardFile = "/etc/default/keyboard";
// The rules names are a few short strings; more than this is not XKB's property.
constexpr long rulesNamesLongs = 256;

std::optional<KeyboardLayout> fromX11(Display* display) {
  const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
  if (names == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), names, 0, rulesNamesLongs, False,
                                        XA_STRING, &type, &format, &items, &after, &data);
  std::string value;
  if (status == Success && data != nullptr && format == 8) value.assign(reinterpret_cast<const char*>(data), items);
  if (data != nullptr) XFree(data);
  // rules, model, layouts, variants, options: each ended by a NUL.
  std::string fields[5];
  std::size_t start = 0;
  for (auto& field : fields) {
    if (start > value.size()) break;
    const auto end = value.find('\0', start);
    field = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  XkbStateRec state{};
  const std::size_t group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  return KeyboardLayouts::fromLists(fields[2], fields[3], group);
}

std::optional<KeyboardLayout> fromEnvironment() {
  const char* layouts = std::getenv("XKB_DEFAULT_LAYOUT");
  if (layouts == nullptr || *layouts == '\0') return std::nullopt;
  const char* variants = std::getenv("XKB_DEFAULT_VARIANT");
  return KeyboardLayouts::fromLists(layouts, variants != nullptr ? variants : "");
}

std::optional<KeyboardLayout> fromFile() {
  std::ifstream file(keyboardFile);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return KeyboardLayouts::fromKeyboardFile(text.str());
}

std::string readFile(const QString& path) {
  std::ifstream file(path.toStdString());
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool desktopIs(const char* name) {
  return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String(name), Qt::CaseInsensitive);
}

// GNOME keeps its sources in dconf; gsettings reads them (the most recently used first).
std::optional<KeyboardLayout> fromGnome() {
  if (!desktopIs("GNOME") || QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return std::nullopt;
  for (const char* key : {"mru-sources", "sources"}) {
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.input-sources"), QString::fromLatin1(key)});
    if (!gsettings.waitForFinished(2000) || gsettings.exitCode() != 0) continue;
    if (auto layout = fromGnomeSources(gsettings.readAllStandardOutput().toStdString())) return layout;
  }
  return std::nullopt;
}

std::optional<KeyboardLayout> fromKde() {
  if (!desktopIs("KDE")) return std::nullopt;
  const QString config = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kxkbrc"));
  return config.isEmpty() ? std::nullopt : fromKdeConfig(readFile(config));
}

std::optional<KeyboardLayout> fromWayland() {
  if (auto layout = fromGnome()) return layout;
  if (auto layout = fromKde()) return layout;
  const auto keymap = WaylandKeymap::current();
  return keymap ? fromKeymap(*keymap) : std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// XKB's list of layouts and variants with their descriptions, as the desktops' pickers show them.
constexpr const char* layoutListFile = "/usr/share/X11/xkb/rules/evdev.lst";

// A keymap compiled from another one (a nested compositor copies its X server's) has lost the
// names it was made from; its first group still carries the description of its layout
// (name[Group1]="German (Neo 2)"), which XKB's list turns back into names.
std::optional<KeyboardLayout> fromGroupDescription(std::string_view symbols) {
  const auto key = symbols.find("name[Group1]");
  const auto open = key == std::string_view::npos ? key : symbols.find('"', key);
  const auto close = open == std::string_view::npos ? open : symbols.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view description = symbols.substr(open + 1, close - open - 1);
  const std::string list = readFile(QString::fromLatin1(layoutListFile));
  // "! layout" lines: "  de              German"; "! variant" lines: "  neo             de: German (Neo 2)".
  std::string_view part;
  for (std::size_t start = 0; start < list.size();) {
    const auto end = std::min(list.find('\n', start), list.size());
    const std::string_view line = std::string_view(list).substr(start, end - start);
    start = end + 1;
    if (line.starts_with('!')) {
      part = trimmed(line.substr(1));
      continue;
    }
    const std::string_view entry = trimmed(line);
    const auto space = entry.find_first_of(" \t");
    if (space == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, space);
    std::string_view rest = trimmed(entry.substr(space));
    if (part == "layout" && rest == description) return KeyboardLayouts::fromLists(name, "");
    if (part == "variant") {
      const auto colon = rest.find(": ");
      if (colon != std::string_view::npos && rest.substr(colon + 2) == description) {
        return KeyboardLayouts::fromLists(rest.substr(0, colon), name);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyboardLayout> fromKeymap(std::string_view keymap) {
  const auto section = keymap.find("xkb_symbols");
  if (section == std::string_view::npos) return std::nullopt;
  const auto open = keymap.find('"', section);
  const auto brace = keymap.find('{', section);
  if (open == std::string_view::npos || open > brace) return std::nullopt;
  const auto close = keymap.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  if (keymap.substr(open + 1, close - open - 1) == "(unnamed)") return fromGroupDescription(keymap.substr(brace));
  // "pc+fr(oss)+us:2+inet(evdev)": the base, then the first group's layout without a group
  // number; the other groups and the options follow.
  std::string_view names = keymap.substr(open + 1, close - open - 1);
  std::string_view first;
  for (std::size_t start = 0; start <= names.size();) {
    const auto end = std::min(names.find('+', start), names.size());
    const std::string_view part = names.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == "pc" || part.find(':') != std::string_view::npos) continue;
    first = part;
    break;
  }
  if (first.empty()) return std::nullopt;
  const auto paren = first.find('(');
  if (paren == std::string_view::npos) return KeyboardLayouts::fromLists(first, "");
  const auto variantEnd = first.find(')', paren);
  if (variantEnd == std::string_view::npos) return std::nullopt;
  return KeyboardLayouts::fromLists(first.substr(0, paren), first.substr(paren + 1, variantEnd - paren - 1));
}

std::optional<KeyboardLayout> fromGnomeSources(std::string_view text) {
  // ('xkb', 'fr+oss'): the source's type, then its XKB layout and variant joined by '+'.
  for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
    const auto end = text.find(')', at);
    if (end == std::string_view::npos) break;
    const std::string_view pair = text.substr(at + 1, end - at - 1);
    const auto comma = pair.find(',');
    if (comma == std::string_view::npos) continue;
    auto unquoted = [](std::string_view value) {
      value = trimmed(value);
      if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
      return value;
    };
    if (unquoted(pair.substr(0, comma)) != "xkb") continue;
    const std::string_view source = unquoted(pair.substr(comma + 1));
    const auto plus = source.find('+');
    if (plus == std::string_view::npos) return KeyboardLayouts::fromLists(source, "");
    return KeyboardLayouts::fromLists(source.substr(0, plus), source.substr(plus + 1));
  }
  return std::nullopt;
}

std::optional<KeyboardLayout> fromKdeConfig(std::string_view text) {
  std::string_view group, layouts, variants;
  bool used = true;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('[')) {
      group = line;
      continue;
    }
    if (group != "[Layout]") continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "LayoutList") layouts = value;
    if (key == "VariantList") variants = value;
    if (key == "Use") used = value == "true";
  }
  if (!used || layouts.empty()) return std::nullopt;
  return KeyboardLayouts::fromLists(layouts, variants);
}

std::optional<KeyboardLayout> current() {
  if (auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    if (Display* display = x11->display()) {
      if (auto layout = fromX11(display)) return layout;
    }
  }
  if (QGuiApplication::platformName() == QLatin1String("wayland")) {
    if (auto layout = fromWayland()) {
      Log::app().info("Keyboard layout from the Wayland desktop: {}({})", layout->layout, layout->variant);
      return layout;
    }
  }
  if (auto layout = fromEnvironment()) return layout;
  return fromFile();
}

}  // namespace vantel::KeyboardLayoutReader
