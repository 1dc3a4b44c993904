#pragma once
// GStreamer's plugins as Vantel loads them. On a fresh home GStreamer opens every installed
// plugin (some 250 on a desktop) to build its registry before the first element is made,
// which held the first picture for seconds. Vantel's registry lists only the plugins it
// makes elements from: they are linked into a folder of Vantel's cache, and GStreamer scans
// that folder and keeps its own registry file beside it. Main thread, before anything
// initializes GStreamer.

#include <QString>
#include <QStringList>

#include <thread>

namespace vantel::GStreamerPlugins {

// The plugins' file names without "libgst" and ".so": capture, decoding (hardware and
// libav), sound, the virtual phone's encoder, recording.
QStringList wanted();

// Links the installed plugins among `wanted` from `pluginFolder` into `cacheFolder`/plugins,
// drops links to plugins no longer installed, and points GStreamer there. Leaves everything
// to GStreamer when the environment already says where plugins or the registry are, or when
// the folder cannot be made. Returns whether GStreamer now uses the folder.
bool useOwnRegistry(const QString& cacheFolder, const QString& pluginFolder);

// What the first picture needs from GStreamer, loaded on a thread of its own while the main
// thread makes the views: the plugins the phone's stream is decoded with (gst-libav alone opens
// about a hundred libraries), and with `--simulate` the virtual phone's encoder. The decoder,
// made when the stream starts, then finds them loaded. Start it once the window is on screen:
// the dynamic loader takes one library at a time, and Qt's platform and QML plugins come first.
// Loading is all it does; a plugin that is not installed is not loaded. The thread is joined
// when the returned object goes.
std::jthread preload(QStringList plugins);

// The plugins the first picture of a phone needs, with `simulated` those of the virtual phone too.
QStringList firstPicture(bool simulated);

}  // namespace vantel::GStreamerPlugins
