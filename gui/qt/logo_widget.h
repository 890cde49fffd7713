#pragma once

#include <QWidget>

namespace corvane::gui {

// The program's 240 x 40 logo, drawn in code: a raven's wing of three feathers and the word
// "corvane". It scales to the widget's size and leaves the background transparent.
class LogoWidget : public QWidget {
  Q_OBJECT

 public:
  explicit LogoWidget(QWidget* parent = nullptr);
  // The logo drawn at `size` on a transparent image.
  static QImage Render(QSize size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static void Paint(QPainter& painter, QSizeF size);
};

}  // namespace corvane::gui
