#include "ui/gstreamer_plugins.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gst/gst.h>

namespace vantel::GStreamerPlugins {

QStringList wanted() {
  return {
      // queue, capsfilter, fakesink, filesink; appsrc and appsink
      QStringLiteral("coreelements"), QStringLiteral("app"),
      // videoconvert (its own plugin before GStreamer 1.22), audio conversion and volume
      QStringLiteral("videoconvertscale"), QStringLiteral("videoconvert"), QStringLiteral("audioconvert"),
      QStringLiteral("audioresample"), QStringLiteral("volume"),
      // autoaudiosink and the sinks it picks from; the devices' monitors (V4L2, PulseAudio, PipeWire)
      QStringLiteral("autodetect"), QStringLiteral("pulseaudio"), QStringLiteral("alsa"), QStringLiteral("pipewire"),
      QStringLiteral("video4linux2"),
      // H.264: parser, software decoder, the hardware decoders GStreamer ranks
      QStringLiteral("videoparsersbad"), QStringLiteral("libav"), QStringLiteral("va"), QStringLiteral("vaapi"),
      QStringLiteral("v4l2codecs"), QStringLiteral("nvcodec"), QStringLiteral("msdk"), QStringLiteral("qsv"),
      // the virtual phone's encoder; recordings
      QStringLiteral("x264"), QStringLiteral("isomp4"),
  };
}

bool useOwnRegistry(const QString& cacheFolder, const QString& pluginFolder) {
  for (const char* name : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_PATH_1_0",
                           "GST_PLUGIN_PATH", "GST_REGISTRY_1_0", "GST_REGISTRY"}) {
    if (qEnvironmentVariableIsSet(name)) return false;
  }
  if (cacheFolder.isEmpty() || !QFileInfo(pluginFolder).isDir()) return false;
  const QString links = cacheFolder + QStringLiteral("/gstreamer-plugins");
  if (!QDir().mkpath(links)) return false;
  QDir folder(links);
  const QStringList names = wanted();
  // Links this build no longer wants, or to plugins since removed: GStreamer would drop them
  // from its registry on every start.
  for (const QFileInfo& link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString name = link.fileName().mid(6).chopped(3);
    if (!link.isSymLink() || !link.exists() || !names.contains(name) || !link.fileName().startsWith(QLatin1String("libgst"))) {
      QFile::remove(link.filePath());
    }
  }
  int linked = 0;
  for (const QString& name : names) {
    const QString fileName = QStringLiteral("libgst%1.so").arg(name);
    const QString target = pluginFolder + QLatin1Char('/') + fileName;
    const QString link = folder.filePath(fileName);
    if (!QFileInfo::exists(target)) continue;
    if (QFileInfo(link).symLinkTarget() != target) {
      QFile::remove(link);
      if (!QFile::link(target, link)) continue;
    }
    ++linked;
  }
  // Without GStreamer's core elements nothing works: let GStreamer find its plugins itself.
  if (!QFileInfo::exists(folder.filePath(QStringLiteral("libgstcoreelements.so")))) return false;
  qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", QFile::encodeName(links));
  qputenv("GST_REGISTRY_1_0", QFile::encodeName(cacheFolder + QStringLiteral("/gstreamer-registry.bin")));
  return linked > 0;
}

QStringList firstPicture(bool simulated) {
  // appsrc and appsink, queue, the H.264 parser, the software decoder
  QStringList plugins{QStringLiteral("app"), QStringLiteral("coreelements"), QStringLiteral("videoparsersbad"),
                      QStringLiteral("libav")};
  if (simulated) plugins.append(QStringLiteral("x264"));
  return plugins;
}

std::jthread preload(QStringList plugins) {
  return std::jthread([plugins = std::move(plugins)] {
    if (!gst_init_check(nullptr, nullptr, nullptr)) return;
    for (const QString& name : plugins) {
      // The registry keeps the loaded plugin; this reference is only ours.
      if (GstPlugin* plugin = gst_plugin_load_by_name(name.toUtf8().constData())) gst_object_unref(plugin);
    }
  });
}

}  // namespace vantel::GStreamerPlugins
