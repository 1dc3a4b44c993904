#pragma once
// Writes a picture of a Qt Quick window as PNG once it has drawn its first frame.

#include <QString>
#include <functional>

class QQuickWindow;

namespace vantel::WindowScreenshot {

// Calls `done` with an empty text on success, or with the reason it failed.
void captureAfterFirstFrame(QQuickWindow& window, const QString& path, std::function<void(QString error)> done);

}  // namespace vantel::WindowScreenshot
