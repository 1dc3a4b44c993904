// The baseline of window_bench.py: the least a Qt Quick window showing a phone's picture can
// cost. One QML window with one 1179 x 2556 picture made in memory, scaled into the window as
// Vantel's is; "first frame" goes to stderr once a frame with the picture is on screen, and
// SIGTERM quits through the event loop as Vantel does.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ends[2] = {-1, -1};

extern "C" void onTerm(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(ends[0], &byte, 1);
}

class PhonePicture : public QQuickImageProvider {
 public:
  PhonePicture() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString&, QSize* size, const QSize&) override {
    QImage image(1179, 2556, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(20, 60, 160));
    gradient.setColorAt(1, QColor(200, 90, 40));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    *size = image.size();
    return image;
  }
};

constexpr char view[] = R"(
import QtQuick
Window {
  width: 420; height: 880; visible: true; title: "plain"
  color: "black"
  Image {
    anchors.fill: parent; anchors.margins: 12
    fillMode: Image.PreserveAspectFit; smooth: true
    source: "image://phone/picture"
  }
}
)";

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0) {
    auto* notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
  }
  QQmlApplicationEngine engine;
  engine.addImageProvider(QStringLiteral("phone"), new PhonePicture);
  engine.loadData(view);
  auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  // The image provider answers synchronously: the first frame swapped already shows it.
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [] { std::fprintf(stderr, "first frame\n"); },
                   Qt::SingleShotConnection);
  return QGuiApplication::exec();
}
