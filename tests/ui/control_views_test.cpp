// The pairing sheet, the settings window, the status pill and the control banner, loaded as
// the application loads them, over a simulated radio.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>

#include "tests/fixtures/eventually.hpp"
#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"
#include "ui/control_status.hpp"
#include "ui/desktop_text_scale.hpp"
#include "ui/interface_font.hpp"
#include "ui/french_typography.hpp"

namespace vantel {
namespace {

using ViewSearch::find;

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    main_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_NE(main_, nullptr);
  }

  // The status comes through the main loop; wait for it with a deadline.
  template <class Condition>
  static bool eventually(Condition condition) {
    return QtWait::until(condition, 5000);
  }

  static void click(QQuickWindow* window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
  }

  static bool has(QQuickWindow* window, const QString& text) { return ViewSearch::texts(window).contains(text); }

  QQuickWindow* open(const QString& objectName) {
    QQuickWindow* window = nullptr;
    if (!eventually([&] { return (window = ViewSearch::topLevel(objectName)) != nullptr; })) return nullptr;
    EXPECT_TRUE(QtWait::exposed(window));
    return window;
  }

  // A phone that finds the peripheral and subscribes to the keyboard, as pairing does.
  std::shared_ptr<SimulatedCentral> subscribePhone() {
    auto central = shell_.radio->connect(*UUID::parse("0A0A0A0A-0000-4000-8000-00000000000A"));
    const auto keyboard = central->findCharacteristic(BluetoothUUID::fromShort(0x2A4D), Bytes{1, 1});
    if (keyboard) central->subscribe(*keyboard);
    return central;
  }

  ShellFixture shell_;
  QQmlApplicationEngine engine_;
  QQuickWindow* main_ = nullptr;
};

TEST_F(ViewsTest, PairingSheetCountsDownThenShowsThePairedPhone) {
  shell_.bluetooth->peripheral().start();
  QElapsedTimer opened;
  opened.start();
  shell_.app.setShowPairing(true);
  QQuickWindow* sheet = open(QStringLiteral("pairingSheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->width(), 500);
  ASSERT_TRUE(eventually([&] { return shell_.bluetoothBridge.pairing(); }));  // showing it opened the window
  ASSERT_TRUE(eventually([&] { return has(sheet, QStringLiteral("Arrêter l'association")); }));
  const auto texts = ViewSearch::texts(sheet);
  EXPECT_TRUE(texts.contains("Associer l'iPhone"));
  EXPECT_TRUE(texts.contains("Touchez « Bureau de Lou »"));
  EXPECT_TRUE(texts.contains("Fermer"));
  // The countdown starts at 120 s as the sheet opens and follows the real clock: at most the
  // whole seconds this test has taken since are gone.
  const QString countdown = QStringLiteral("Cet ordinateur est visible par les iPhone proches encore ");
  const auto shown = std::find_if(texts.begin(), texts.end(), [&](const QString& text) {
    return text.startsWith(countdown) && text.endsWith(QStringLiteral(" s."));
  });
  ASSERT_NE(shown, texts.end());
  const int left = shown->mid(countdown.size()).chopped(3).toInt();
  EXPECT_LE(left, 120);
  EXPECT_GE(left, 119 - opened.elapsed() / 1000) << "after " << opened.elapsed() << " ms";
  EXPECT_FALSE(texts.contains("Rouvrir 2 minutes"));

  auto phone = subscribePhone();
  ASSERT_TRUE(eventually([&] { return has(sheet, QStringLiteral("iPhone associé")); }));
  const auto paired = ViewSearch::texts(sheet);
  EXPECT_TRUE(paired.contains("Terminé"));
  EXPECT_TRUE(paired.contains("C'est prêt : cliquez et tapez sur l'écran de l'iPhone dans la fenêtre."));
  EXPECT_FALSE(paired.contains("Arrêter l'association"));
  EXPECT_FALSE(paired.contains("Fermer"));

  // Return is the default button: it closes the sheet.
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_FALSE(shell_.app.showPairing());
}

TEST_F(ViewsTest, PairingSheetClosedWindowReopensAndStopEndsIt) {
  shell_.bluetooth->peripheral().start();
  shell_.app.setShowPairing(true);
  QQuickWindow* sheet = open(QStringLiteral("pairingSheet"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(eventually([&] { return shell_.bluetoothBridge.pairing(); }));

  shell_.bluetooth->peripheral().cancelPairing();  // the window ran out
  ASSERT_TRUE(eventually([&] { return has(sheet, QStringLiteral("Fenêtre d'association fermée.")); }));
  EXPECT_TRUE(has(sheet, QStringLiteral("Rouvrir 2 minutes")));
  EXPECT_FALSE(has(sheet, QStringLiteral("Arrêter l'association")));

  click(sheet, find(sheet->contentItem(), QStringLiteral("reopenButton")));
  ASSERT_TRUE(eventually([&] { return shell_.bluetoothBridge.pairing(); }));
  ASSERT_TRUE(eventually([&] { return has(sheet, QStringLiteral("Arrêter l'association")); }));

  // "Fermer" leaves the window open; "Arrêter l'association" closes both.
  click(sheet, find(sheet->contentItem(), QStringLiteral("stopButton")));
  EXPECT_FALSE(shell_.app.showPairing());
  EXPECT_TRUE(eventually([&] { return !shell_.bluetoothBridge.pairing(); }));
}

TEST_F(ViewsTest, SettingsTabsShowTheirTexts) {
  struct Tab {
    int index;
    std::vector<QString> texts;
    int paneHeight;
  };
  const Tab tabs[] = {
      {0,
       {"Faire pivoter la fenêtre avec l'iPhone", "La fenêtre passe en paysage quand l'iPhone tourne, à la même taille.",
        "Confidentialité", "Aucune donnée ne quitte cet ordinateur. Le texte saisi n'est jamais enregistré."},
       250},
      {1,
       {"Bluetooth", "iPhone associés", "0", "Associer un iPhone…", "Oublier les iPhone associés…",
        "Inverser le sens du défilement", "Détecter l'orientation du pointeur", "Développeurs", "Mode développeur"},
       420},
      {2,
       {"Jouer le son de l'iPhone",
        "Pris en compte au prochain branchement. La vidéo arrive par le câble USB, sans passer par le réseau. "
        "Désactivé, le son de l'iPhone n'est joué nulle part, ni sur l'iPhone ni sur l'ordinateur.",
        "Source vidéo", "Automatique"},
       200},
      {3,
       {"Vantel", "L'écran de votre iPhone sur l'ordinateur, piloté à la souris et au clavier.", "Site", "Code source",
        "© 2026 Pallimor"},
       320},
  };
  ASSERT_TRUE(QtWait::exposed(main_));
  QTest::keyClick(main_, Qt::Key_Comma, Qt::ControlModifier);  // the settings command
  EXPECT_TRUE(shell_.app.showSettings());
  QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->width(), 540);
  for (const auto& tab : tabs) {
    SCOPED_TRACE(tab.index);
    shell_.app.setSettingsTab(tab.index);
    const auto texts = ViewSearch::texts(settings);
    for (const auto& text : {"Général", "Contrôle", "Vidéo", "À propos"}) EXPECT_TRUE(texts.contains(text)) << text;
    for (const auto& text : tab.texts) EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    // The pane has at least its own height.
    const auto* scroller = find(settings->contentItem(), QStringLiteral("settingsScroller"));
    ASSERT_TRUE(eventually([&] { return scroller->property("contentHeight").toInt() >= tab.paneHeight + 40; }))
        << scroller->property("contentHeight").toInt();
  }
  EXPECT_TRUE(ViewSearch::texts(settings).contains("Version 0.1.0"));
  // The video source picker shows the chosen source by its name.
  shell_.app.setSettingsTab(2);
  shell_.settingsBridge.setVideoSource(QStringLiteral("serial:Acme_0042"));
  EXPECT_EQ(shell_.settings.videoSource(), "serial:Acme_0042");
  EXPECT_TRUE(ViewSearch::texts(settings).contains("USB Video"));
  // A click on a tab, then the shell, both choose the tab.
  click(settings, find(settings->contentItem(), QStringLiteral("tab2")));
  EXPECT_EQ(shell_.app.settingsTab(), 2);
  EXPECT_TRUE(ViewSearch::texts(settings).contains("Jouer le son de l'iPhone"));
  shell_.app.setSettingsTab(0);
  EXPECT_TRUE(ViewSearch::texts(settings).contains("Faire pivoter la fenêtre avec l'iPhone"));
  EXPECT_FALSE(find(settings->contentItem(), QStringLiteral("aboutIcon"))->property("status").toInt() != 1);
}

TEST_F(ViewsTest, DeveloperModeShowsThePickerAndRestartsTheSessionOnce) {
  shell_.app.setSettingsTab(1);
  shell_.app.setShowSettings(true);
  QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
  ASSERT_NE(settings, nullptr);
  QQuickItem* picker = find(settings->contentItem(), QStringLiteral("channelPicker"));
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->isVisible());
  const int before = settings->height();

  click(settings, find(settings->contentItem(), QStringLiteral("developerModeSwitch")));
  EXPECT_EQ(shell_.restarts, 1);
  EXPECT_EQ(shell_.defaults.storedBoolean("developerMode"), true);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_TRUE(eventually([&] { return settings->height() == before + 100; })) << settings->height();
  EXPECT_TRUE(ViewSearch::texts(settings).contains("Bluetooth (recommandé)"));
  EXPECT_FALSE(find(settings->contentItem(), QStringLiteral("teamID"))->isVisible());

  // The WebDriverAgent fields and their hints follow the stored channel and values.
  shell_.settingsBridge.setControlMode(QStringLiteral("webDriverAgent"));
  EXPECT_EQ(shell_.restarts, 2);
  shell_.settingsBridge.setTeamID(QStringLiteral("abc"));
  EXPECT_TRUE(find(settings->contentItem(), QStringLiteral("teamID"))->isVisible());
  const auto texts = ViewSearch::texts(settings);
  EXPECT_TRUE(texts.contains("10 caractères, majuscules et chiffres."));
  // The project matters only to a launch command that names it.
  EXPECT_FALSE(texts.contains("Projet introuvable : indiquez le dossier WebDriverAgent.xcodeproj."));
  shell_.settingsBridge.setWDALaunchCommand(QStringLiteral("xcrun xcodebuild -project {project}"));
  EXPECT_TRUE(ViewSearch::texts(settings).contains("Projet introuvable : indiquez le dossier WebDriverAgent.xcodeproj."));
  EXPECT_EQ(shell_.defaults.string("wdaLaunchCommand"), std::optional<std::string>("xcrun xcodebuild -project {project}"));
  shell_.settingsBridge.setWDALaunchCommand(QStringLiteral("  "));  // blank: back to the default
  EXPECT_FALSE(shell_.defaults.object("wdaLaunchCommand"));
  shell_.settingsBridge.setTeamID(QString());
  EXPECT_FALSE(ViewSearch::texts(settings).contains("10 caractères, majuscules et chiffres."));
  // The developer fields are taller than the pane's own height: the window grows to show them
  // all, or the form scrolls where the screen is too small for them.
  const auto* pane = find(settings->contentItem(), QStringLiteral("controlSettings"));
  const auto* scroller = find(settings->contentItem(), QStringLiteral("settingsScroller"));
  ASSERT_TRUE(eventually([&] {
    const int rows = int(std::ceil(pane->implicitHeight()));
    return rows > SettingsPanes::controlHeight(true) && scroller->property("contentHeight").toInt() >= rows &&
           (scroller->height() >= scroller->property("contentHeight").toInt() || scroller->property("interactive").toBool());
  })) << settings->height();

  click(settings, find(settings->contentItem(), QStringLiteral("developerModeSwitch")));
  EXPECT_EQ(shell_.restarts, 3);
  EXPECT_FALSE(picker->isVisible());
  EXPECT_TRUE(eventually([&] { return settings->height() == before; }));
}

// The stored channel shows in the picker from the start, each channel's name whole (a fixed
// 240-point box cut « WebDriverAgent (développeurs »), and the picker stays inside the window.
TEST_F(ViewsTest, ChannelPickerShowsEachChoiceWhole) {
  shell_.settingsBridge.setDeveloperMode(true);
  shell_.settingsBridge.setControlMode(QStringLiteral("webDriverAgent"));
  shell_.app.setSettingsTab(1);
  shell_.app.setShowSettings(true);
  QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
  ASSERT_NE(settings, nullptr);
  QQuickItem* picker = find(settings->contentItem(), QStringLiteral("channelPicker"));
  ASSERT_NE(picker, nullptr);
  // The stored channel shows as the window opens (the box was empty until a choice was made).
  EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("WebDriverAgent (développeurs)"));
  // In the application's own font, at the desktop's usual text scale and at a larger one.
  const QFont font = QGuiApplication::font();
  InterfaceFont::install();
  const auto restore = qScopeGuard([font] {
    DesktopTextScale::shared().setFactor(1.0);
    QGuiApplication::setFont(font);
  });
  for (const auto& [factor, mode] : {std::pair{1.0, "bluetooth"}, std::pair{1.0, "webDriverAgent"},
                                     std::pair{1.25, "webDriverAgent"}}) {
    SCOPED_TRACE(std::string(mode) + " at " + std::to_string(factor));
    DesktopTextScale::shared().setFactor(factor);
    shell_.settingsBridge.setControlMode(QString::fromLatin1(mode));
    auto* shown = picker->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(eventually([&] { return shown->property("contentWidth").toReal() <= shown->width() + 0.5; }))
        << shown->property("contentWidth").toReal() << " in " << shown->width();
    EXPECT_LE(picker->mapToScene(QPointF(picker->width(), 0)).x(), settings->width());
  }
}

TEST_F(ViewsTest, ForgettingAsksFirstThenLetsGoOfEveryPhone) {
  shell_.bluetooth->peripheral().start();
  shell_.bluetooth->peripheral().beginPairing();
  ASSERT_TRUE(eventually([&] { return shell_.bluetoothBridge.pairing(); }));
  auto phone = subscribePhone();
  ASSERT_TRUE(eventually([&] { return shell_.bluetoothBridge.trustedCount() == 1; }));

  shell_.app.setSettingsTab(1);
  shell_.app.setShowSettings(true);
  QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(ViewSearch::texts(settings).contains("1"));
  QQuickItem* forget = find(settings->contentItem(), QStringLiteral("forgetButton"));
  ASSERT_TRUE(forget->isEnabled());
  click(settings, forget);
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(eventually([&] {
    confirm = find(settings->contentItem(), QStringLiteral("forgetConfirm"));
    return confirm != nullptr && confirm->isVisible() && confirm->width() > 0;
  }));
  EXPECT_TRUE(ViewSearch::texts(settings).contains("Oublier tous les iPhone associés ?"));
  EXPECT_EQ(shell_.bluetoothBridge.trustedCount(), 1);  // nothing forgotten before confirming
  click(settings, confirm);
  ASSERT_TRUE(eventually([&] { return shell_.bluetoothBridge.trustedCount() == 0; }));
  EXPECT_FALSE(forget->isEnabled());
}


// Every control a user can reach has a name and a role for assistive technologies.
void expectAccessibleControls(QQuickItem* item, int& controls) {
  static const char* const kinds[] = {"QQuickAbstractButton", "QQuickComboBox", "QQuickTextField"};
  if (!item->isVisible()) return;
  for (const char* kind : kinds) {
    if (!item->inherits(kind)) continue;
    ++controls;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(accessible, nullptr) << kind << " " << item->objectName().toStdString();
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
        << kind << " " << item->objectName().toStdString() << " " << item->property("text").toString().toStdString();
    EXPECT_NE(accessible->role(), QAccessible::NoRole) << kind;
    // A control's own parts (a picker's text field) are not controls of their own.
    return;
  }
  for (QQuickItem* child : item->childItems()) expectAccessibleControls(child, controls);
}

TEST_F(ViewsTest, EveryControlHasAnAccessibleNameAndRole) {
  QAccessible::setActive(true);
  shell_.settingsBridge.setDeveloperMode(true);
  shell_.settingsBridge.setControlMode(QStringLiteral("webDriverAgent"));
  int controls = 0;
  for (int tab = 0; tab < 4; ++tab) {
    shell_.app.setSettingsTab(tab);
    shell_.app.setShowSettings(true);
    QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
    ASSERT_NE(settings, nullptr);
    expectAccessibleControls(settings->contentItem(), controls);
  }
  shell_.app.setShowPairing(true);
  QQuickWindow* sheet = open(QStringLiteral("pairingSheet"));
  ASSERT_NE(sheet, nullptr);
  expectAccessibleControls(sheet->contentItem(), controls);
  expectAccessibleControls(main_->contentItem(), controls);
  EXPECT_GE(controls, 20);
}

class ControlStatusViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QQmlComponent component(&engine_);
    component.setData(R"(
      import QtQuick
      import Vantel
      Window {
        width: 600; height: 300; visible: true
        property alias status: s
        ControlStatus { id: s; control: "ready"; mode: "webDriverAgent" }
        Column {
          spacing: 10
          StatusPill { objectName: "pill"; status: s }
          ControlBanner { objectName: "banner"; width: 520; status: s }
        }
      })",
                      QUrl(QStringLiteral("qrc:/Vantel/StatusTest.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    status_ = window_->property("status").value<ControlStatus*>();
    ASSERT_NE(status_, nullptr);
    ASSERT_TRUE(QtWait::exposed(window_.get()));
  }

  void set(const char* control, const char* message, const char* mode = "bluetooth", bool calibrating = false) {
    status_->setControl(QString::fromUtf8(control));
    status_->setMessage(QString::fromUtf8(message));
    status_->setMode(QString::fromUtf8(mode));
    status_->setCalibrating(calibrating);
  }

  std::multiset<QString> texts() const { return ViewSearch::texts(window_.get()); }

  bool pillShown() const { return status_->pillShown(); }

  ShellFixture shell_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  ControlStatus* status_ = nullptr;
};

TEST_F(ControlStatusViewsTest, PillAndBannerInEachControlState) {
  shell_.bluetooth->peripheral().start();
  // Ready from the start: no flash, nothing shown.
  EXPECT_FALSE(pillShown());
  EXPECT_TRUE(texts().empty());
  ASSERT_TRUE(QtWait::until([&] { return shell_.bluetoothBridge.status().state == BLEHIDStatus::State::ready(); }, 5000));

  set("off", "Vidéo seule. Cliquez sur « Associer » pour contrôler l'iPhone.");
  const std::multiset<QString> unpaired = {
      "Vidéo seule",
      "Contrôle indisponible : l'iPhone n'est pas associé",
      "La vidéo marche. Associez l'iPhone en Bluetooth pour le piloter (une seule fois).",
      "Associer",
  };
  EXPECT_EQ(texts(), unpaired);
  EXPECT_EQ(status_->pillTint(), "orange");

  // The banner's action opens the pairing sheet.
  QSignalSpy pair(status_, &ControlStatus::pairRequested);
  auto* action = ViewSearch::find(window_->contentItem(), QStringLiteral("bannerAction"));
  const QPoint centre = action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint();
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(pair.count(), 1);

  set("ready", "", "bluetooth", true);
  EXPECT_EQ(texts(), (std::multiset<QString>{"Calibrage…"}));
  EXPECT_EQ(status_->pillTint(), "blue");

  // Becoming ready flashes "Connecté"; the banner is gone.
  set("connecting", "Lancement de WebDriverAgent…", "webDriverAgent");
  EXPECT_EQ(texts(), (std::multiset<QString>{"Connexion…"}));
  set("ready", "", "webDriverAgent");
  EXPECT_EQ(texts(), (std::multiset<QString>{"Connecté"}));
  EXPECT_EQ(status_->pillTint(), "green");

  set("failed", "WebDriverAgent ne répond pas.", "webDriverAgent");
  EXPECT_EQ(texts(), (std::multiset<QString>{"Contrôle indisponible", "Réessayer"}));
  QSignalSpy retry(status_, &ControlStatus::retryRequested);
  status_->performPillAction();
  EXPECT_EQ(retry.count(), 1);
  EXPECT_EQ(status_->pillDetail(), "WebDriverAgent ne répond pas.");

  auto* pill = ViewSearch::find(window_->contentItem(), QStringLiteral("statusPill"));
  const QImage picture = window_->grabWindow();
  const QPointF symbol = pill->mapToScene(QPointF(17, pill->height() / 2));
  EXPECT_GT(qRed(picture.pixel(symbol.toPoint())), 150) << "the failure symbol is tinted red";
}

// Linux has no per-application Bluetooth switch: the banner names the group, and its button
// shows the command until the user dismisses it.
TEST_F(ControlStatusViewsTest, RefusedBluetoothShowsHowToJoinTheGroup) {
  shell_.radio->setState(ManagerState::unauthorized);
  shell_.bluetooth->peripheral().start();
  ASSERT_TRUE(QtWait::until(
      [&] { return shell_.bluetoothBridge.status().state == BLEHIDStatus::State::unauthorized(); }, 5000));
  set("failed", "Bluetooth refusé à ce compte : ajoutez-le au groupe « bluetooth », puis reconnectez-vous.");
  const QString howTo = "Dans un terminal : sudo usermod -aG bluetooth $USER, puis fermez la session et rouvrez-la.";
  auto shown = texts();
  EXPECT_EQ(shown.count("Bluetooth non autorisé"), 1u);
  EXPECT_EQ(shown.count("Ce compte n'a pas le droit d'utiliser le Bluetooth : il doit faire partie du groupe « bluetooth »."), 1u);
  EXPECT_EQ(shown.count("Voir comment"), 1u);
  EXPECT_EQ(shown.count(howTo), 0u);

  auto* action = ViewSearch::find(window_->contentItem(), QStringLiteral("bannerAction"));
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier,
                    action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());
  EXPECT_EQ(texts().count(howTo), 1u);
}

// Text grows with the desktop's text scaling: the views' sizes and the default font alike.
TEST_F(ViewsTest, TextFollowsTheDesktopsTextScaling) {
  shell_.app.setSettingsTab(3);
  shell_.app.setShowSettings(true);
  QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
  ASSERT_NE(settings, nullptr);
  auto* version = find(settings->contentItem(), QStringLiteral("aboutVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->property("font").value<QFont>().pixelSize(), 13);
  const std::pair<double, int> cases[] = {{1.5, 20}, {2.0, 26}, {1.0, 13}};
  for (const auto& [factor, pixels] : cases) {
    DesktopTextScale::shared().setFactor(factor);
    EXPECT_EQ(version->property("font").value<QFont>().pixelSize(), pixels) << factor;
    EXPECT_EQ(QGuiApplication::font().pixelSize(), pixels) << factor;
  }
}

// Press, listed once, still acts: the pill's detail opens and closes.
TEST_F(ControlStatusViewsTest, ThePillsPressActionTogglesItsDetail) {
  QAccessible::setActive(true);
  set("failed", "WebDriverAgent ne répond pas.", "webDriverAgent");
  auto* capsule = ViewSearch::find(window_->contentItem(), QStringLiteral("statusPill"));
  ASSERT_NE(capsule, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(capsule);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->actionInterface(), nullptr);
  EXPECT_EQ(accessible->actionInterface()->actionNames().count(QAccessibleActionInterface::pressAction()), 1);
  QQuickItem* pill = capsule->parentItem();
  const bool before = pill->property("showDetail").toBool();
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_NE(pill->property("showDetail").toBool(), before);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(pill->property("showDetail").toBool(), before);
}

// The detail opened on « Calibrage… » goes with the run; it never stays on screen, blank.
TEST_F(ControlStatusViewsTest, ThePillsDetailClosesWhenItsStateEnds) {
  struct Case {
    const char* what;
    const char* control;
    const char* message;
  };
  const Case after[] = {
      {"ready, the pill gone", "ready", ""},
      {"another state", "failed", "Le Bluetooth de cet ordinateur est éteint."},
  };
  for (const Case& c : after) {
    SCOPED_TRACE(c.what);
    set("ready", "", "bluetooth", /*calibrating=*/true);
    auto* capsule = ViewSearch::find(window_->contentItem(), QStringLiteral("statusPill"));
    ASSERT_NE(capsule, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier,
                      capsule->mapToScene(QPointF(capsule->width() / 2, capsule->height() / 2)).toPoint());
    QObject* popover = nullptr;
    for (QObject* object : window_->findChildren<QObject*>(QStringLiteral("statusPillPopover"))) popover = object;
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QtWait::until([&] { return popover->property("visible").toBool(); }));
    set(c.control, c.message, "bluetooth", /*calibrating=*/false);
    EXPECT_TRUE(QtWait::until([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(capsule->parentItem()->property("showDetail").toBool());
  }
}

// What the tooltips and the « Appareil » menu show beside each command.
TEST(DeviceBridge, ShortcutsShowFrenchKeyNames) {
  ShellFixture shell;
  EXPECT_EQ(shell.device.shortcutText(QStringLiteral("Ctrl+Shift+H")), "Ctrl+Maj+H");
  EXPECT_EQ(shell.device.shortcutText(QStringLiteral("Ctrl+Shift+R")), "Ctrl+Maj+R");
  EXPECT_EQ(shell.device.shortcutText(QStringLiteral("Ctrl+,")), "Ctrl+,");
}

TEST(FrenchTypography, NoBreakJustInsideGuillemetsOrBeforeHighPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {"touchez « Se fier » s'il", "touchez «\u00a0Se fier\u00a0» s'il"},
      {"Réglages : Bluetooth ; oui ? non !", "Réglages\u00a0: Bluetooth\u00a0; oui\u00a0? non\u00a0!"},
      {"a:b « »", "a:b «\u00a0»"},
      {"Aucun espace.", "Aucun espace."},
  };
  for (const auto& [text, laidOut] : cases) {
    EXPECT_EQ(FrenchTypography::withNoBreakSpaces(QString::fromUtf8(text)), QString::fromUtf8(laidOut)) << text;
  }

  // Laid out at every width, no line starts with » or : and none ends with «.
  const QString subtitle = FrenchTypography::withNoBreakSpaces(
      QStringLiteral("Avec un câble USB. Déverrouillez-le et touchez « Se fier » s'il le demande."));
  for (int width = 40; width <= 500; width += 3) {
    QTextLayout layout(subtitle, QGuiApplication::font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QString text = subtitle.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength()).trimmed();
      EXPECT_FALSE(text.startsWith(u'»') || text.startsWith(u':') || text.endsWith(u'«'))
          << width << ": " << text.toStdString();
    }
  }
}

TEST_F(ViewsTest, PairingButtonShowsItsWholeTextAtEveryWidth) {
  for (int width : {240, 260, 300, 430}) {
    main_->setWidth(width);
    QQuickItem* button = find(main_->contentItem(), QStringLiteral("pairingButton"));
    ASSERT_NE(button, nullptr);
    // Layouts settle on the next polish.
    ASSERT_TRUE(eventually([&] { return qAbs(button->width() - qMin<qreal>(button->implicitWidth(), width - 56)) < 1; }))
        << width;
    auto* label = button->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->property("truncated").toBool()) << width;
    EXPECT_LE(label->property("contentWidth").toReal(), label->width() + 0.5) << width;
    EXPECT_LE(label->property("contentHeight").toReal(), label->height() + 0.5) << width;
    EXPECT_LE(button->x() + button->width(), width) << width;
    EXPECT_EQ(label->property("text").toString().replace(QChar(0xA0), u' '), "Associer l'iPhone en Bluetooth…");
  }
}

}  // namespace
}  // namespace vantel
