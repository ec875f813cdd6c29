// Internal plumbing between controls and their Qt widgets: the event bridge
// that routes a peer's Qt events to its control, the widget custom-painted
// controls draw on, and the lookup from a widget to its control.
#pragma once

#include <QObject>
#include <QPainter>
#include <QWidget>
#include <functional>

namespace qdb {

class TControl;

// Installed as event filter on a control's peer (and on inner widgets the
// control watches); also the context object of the peer's signal
// connections, so destroying it cuts every route into the control.
class ControlBridge : public QObject {
 public:
  explicit ControlBridge(TControl* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  TControl* Control() const { return control_; }

 private:
  TControl* control_;
};

// The peer of custom-painted controls: paints by calling back.
class PaintSurface : public QWidget {
 public:
  explicit PaintSurface(QWidget* parent = nullptr) : QWidget(parent) {}
  std::function<void(QPainter&)> onPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!onPaint) return;
    QPainter painter(this);
    onPaint(painter);
  }
};

// Marks a widget as the peer of control, and finds the control whose peer
// is widget or its nearest ancestor.
void MarkPeer(QWidget* widget, TControl* control);
TControl* ControlOfWidget(QWidget* widget);

// Sends an event straight to a widget (no filters, no propagation);
// answers whether the widget accepted it.
bool DeliverDirect(QObject* target, QEvent* event);

}  // namespace qdb
