#pragma once
// The pairing sheet's state for its view: a PairingSheetModel fed by the Bluetooth status,
// with the countdown refreshed every second. Created by the sheet's QML as `PairingSheetState`.

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/pairing_sheet_model.hpp"

namespace vantel {

class BluetoothBridge;

class PairingSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool paired READ paired NOTIFY changed)
  // "paired", "countdown", "closed" or "unavailable".
  Q_PROPERTY(QString statusRow READ statusRow NOTIFY changed)
  Q_PROPERTY(bool windowOpen READ windowOpen NOTIFY changed)
  Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
  Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY changed)
  Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY changed)
  Q_PROPERTY(bool showsStop READ showsStop NOTIFY changed)
  Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)
  // One map per step: symbol, title, detail, done, accessibleLabel.
  Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)

 public:
  explicit PairingSheetState(QObject* parent = nullptr);
  ~PairingSheetState() override;

  bool paired() const { return model_->paired(); }
  QString statusRow() const;
  bool windowOpen() const { return model_->status().pairing; }
  QString symbol() const { return QString::fromStdString(model_->symbol()); }
  QString title() const { return QString::fromStdString(model_->title()); }
  QString countdownText() const { return QString::fromStdString(model_->countdownText()); }
  QString unavailableText() const { return QString::fromStdString(model_->unavailableText()); }
  int remainingSeconds() const { return static_cast<int>(model_->remainingSeconds()); }
  bool showsStop() const { return model_->showsStop(); }
  QString closeLabel() const { return QString::fromStdString(model_->closeLabel()); }
  QVariantList steps() const;

  // Opens the two-minute window: when the sheet is shown, and "Rouvrir 2 minutes".
  Q_INVOKABLE void open();
  // "Arrêter l'association".
  Q_INVOKABLE void stop();

 signals:
  void changed();

 private:
  void follow();

  BluetoothBridge* bluetooth_;
  std::unique_ptr<PairingSheetModel> model_;
  QTimer tick_;
};

}  // namespace vantel
