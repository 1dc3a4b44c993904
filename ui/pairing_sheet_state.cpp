#include "ui/pairing_sheet_state.hpp"

#include <QVariantMap>

#include "ui/bluetooth_bridge.hpp"
#include "ui/keyboard_layout_reader.hpp"

namespace vantel {

PairingSheetState::PairingSheetState(QObject* parent) : QObject(parent), bluetooth_(BluetoothBridge::instance()) {
  if (bluetooth_ == nullptr) qFatal("PairingSheetState: the shell creates the Bluetooth bridge before loading the views");
  auto* bluetooth = bluetooth_;
  model_ = std::make_unique<PairingSheetModel>(
      bluetooth->main(), PairingSheetModel::Peripheral{[bluetooth] { bluetooth->control().peripheral().beginPairing(); },
                                                       [bluetooth] { bluetooth->control().peripheral().cancelPairing(); }});
  model_->setStatus(bluetooth_->status());
  connect(bluetooth_, &BluetoothBridge::statusChanged, this, [this] {
    model_->setStatus(bluetooth_->status());
    follow();
  });
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &PairingSheetState::changed);
}

PairingSheetState::~PairingSheetState() = default;

QString PairingSheetState::statusRow() const {
  switch (model_->statusRow()) {
    case PairingSheetModel::StatusRow::paired: return QStringLiteral("paired");
    case PairingSheetModel::StatusRow::countdown: return QStringLiteral("countdown");
    case PairingSheetModel::StatusRow::closed: return QStringLiteral("closed");
    case PairingSheetModel::StatusRow::unavailable: return QStringLiteral("unavailable");
  }
  return {};
}

QVariantList PairingSheetState::steps() const {
  QVariantList list;
  int number = 0;
  for (const auto& step : PairingSheetModel::steps(bluetooth_->hostName(), KeyboardLayoutReader::current())) {
    ++number;
    list.append(QVariantMap{
        {QStringLiteral("number"), number},
        {QStringLiteral("symbol"), QString::fromStdString(step.symbol)},
        {QStringLiteral("title"), QString::fromStdString(step.title)},
        {QStringLiteral("detail"), QString::fromStdString(step.detail)},
        {QStringLiteral("done"), step.doneWhenPaired && model_->paired()},
        {QStringLiteral("accessibleLabel"), QString::fromStdString(step.accessibleLabel(number))},
    });
  }
  return list;
}

void PairingSheetState::open() {
  model_->open();
  // The countdown steps from the moment of opening.
  tick_.start();
  follow();
}

void PairingSheetState::stop() { model_->stop(); }

void PairingSheetState::follow() {
  if (model_->statusRow() != PairingSheetModel::StatusRow::countdown && tick_.isActive()) tick_.stop();
  if (model_->statusRow() == PairingSheetModel::StatusRow::countdown && !tick_.isActive()) tick_.start();
  emit changed();
}

}  // namespace vantel
