#include "logo_widget.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvane::gui {
namespace {

constexpr qreal kDesignWidth = 240;
constexpr qreal kDesignHeight = 40;

}  // namespace

LogoWidget::LogoWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

void LogoWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, size());
}

QImage LogoWidget::Render(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  Paint(painter, size);
  return image;
}

void LogoWidget::Paint(QPainter& painter, QSizeF size) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Drawn in its own 240 x 40 space and stretched to the widget.
  painter.scale(size.width() / kDesignWidth, size.height() / kDesignHeight);

  const QColor ink(0x1f, 0x2a, 0x44);
  const QColor sheen(0x3d, 0x6d, 0xb5);

  // Three feathers fanning up and to the right, longest first.
  struct Feather {
    QPointF root, tip;
    qreal width;
  };
  const Feather feathers[] = {
      {{6, 34}, {44, 4}, 7.5}, {{8, 35}, {50, 14}, 6.5}, {{10, 36}, {52, 25}, 5.5}};
  for (const auto& f : feathers) {
    QPainterPath path;
    const QPointF mid = (f.root + f.tip) / 2;
    const QPointF along = f.tip - f.root;
    const QPointF normal(-along.y(), along.x());
    const qreal length = std::hypot(along.x(), along.y());
    const QPointF side = normal / length * f.width;
    path.moveTo(f.root);
    path.quadTo(mid + side, f.tip);
    path.quadTo(mid - side * 0.35, f.root);
    QLinearGradient gradient(f.root, f.tip);
    gradient.setColorAt(0, ink);
    gradient.setColorAt(1, sheen);
    painter.fillPath(path, gradient);
  }

  // The word, in the platform's sans-serif, fitted to the space right of the wing.
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  font.setFamily(font.defaultFamily());
  font.setBold(true);
  font.setPixelSize(24);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  painter.setFont(font);
  painter.setPen(ink);
  const QRectF textArea(60, 2, 176, 30);
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("corvane"));

  // A thin rule under the word, fading out to the right.
  QLinearGradient rule(QPointF(60, 0), QPointF(236, 0));
  rule.setColorAt(0, sheen);
  rule.setColorAt(1, QColor(sheen.red(), sheen.green(), sheen.blue(), 0));
  painter.fillRect(QRectF(60, 34, 176, 1.6), rule);
}

}  // namespace corvane::gui
