/*
 * Draws the window's small pictures and the program icon in code, each into a new transparent
 * pixmap that is handed back by value. The button pictures use coordinates on a 16 by 16 grid,
 * with helpers for the shapes that recur, the folder and the check box. The program icon is laid
 * out on a 64 by 64 grid and scaled to the size asked for. Nothing is cached, so each call draws
 * again.
 */
#include "app/window/picture_list.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace window {
namespace {

// The drawings below use fixed coordinates for this size; a larger value alone would leave them in
// the top left corner.
constexpr int kSize = 16;

// A new pixmap's content is undefined until it is filled, and the transparent fill lets the button
// show through around the drawing.
QPixmap Blank(int aSize = kSize) {
  QPixmap pixmap(aSize, aSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawFolder(QPainter& aPainter, QColor aBody, QColor aEdge, QPointF aOffset) {
  aPainter.translate(aOffset);
  aPainter.setPen(QPen(aEdge, 1));
  aPainter.setBrush(aBody.darker(115));
  aPainter.drawRect(QRectF(1.5, 3.5, 6, 3));  // the tab
  aPainter.setBrush(aBody);
  aPainter.drawRect(QRectF(1.5, 5.5, 13, 8.5));
  aPainter.resetTransform();
}

// A small check box, ticked or not.
void DrawBox(QPainter& aPainter, QRectF aBox, bool aTicked) {
  aPainter.setPen(QPen(QColor(70, 70, 70), 1));
  aPainter.setBrush(Qt::white);
  aPainter.drawRect(aBox);
  if (!aTicked) return;
  aPainter.setPen(QPen(QColor(20, 130, 40), 1.6));
  // The points are taken from the box, so the tick fits other sizes too. For a box at 1.5, 1.5 of
  // 8 by 8 they are (3, 5.5), (5, 8) and (8.3, 2.7).
  const QPointF tick[] = {{aBox.left() + 1.5, aBox.center().y()},
                          {aBox.center().x() - 0.5, aBox.bottom() - 1.5},
                          {aBox.right() - 1.2, aBox.top() + 1.2}};
  aPainter.drawPolyline(tick, 3);
}

}  // namespace

// The switch has no default: a value outside the enumeration gives a fully transparent picture.
QPixmap ImageList1(Picture aPicture) {
  QPixmap pixmap = Blank();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (aPicture) {
    case Picture::FolderNormal:
      DrawFolder(painter, QColor(240, 200, 80), QColor(150, 110, 20), {0, 0});
      break;
    case Picture::FolderDisabled:
      DrawFolder(painter, QColor(200, 200, 200), QColor(140, 140, 140), {0, 0});
      break;
    case Picture::FolderPressed:
      // The shift by one pixel makes the folder look pushed in. It is the most that fits: the
      // right edge moves from 14.5 to 15.5, and its line then ends at 16.
      DrawFolder(painter, QColor(220, 175, 50), QColor(120, 85, 10), {1, 1});
      break;
    case Picture::Start: {
      painter.setPen(QPen(QColor(20, 110, 30), 1));
      painter.setBrush(QColor(60, 170, 70));
      painter.drawPolygon(QPolygonF({{4, 2.5}, {13.5, 8}, {4, 13.5}}));
      break;
    }
    case Picture::Cancel: {
      painter.setPen(QPen(QColor(140, 20, 20), 1));
      painter.setBrush(QColor(210, 50, 40));
      painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      painter.setPen(QPen(Qt::white, 2));
      painter.drawLine(QPointF(5, 5), QPointF(11, 11));
      painter.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    }
    case Picture::CheckAll:
      // The boxes overlap between 6.5 and 9.5, and the one drawn second lies in front.
      DrawBox(painter, QRectF(1.5, 1.5, 8, 8), true);
      DrawBox(painter, QRectF(6.5, 6.5, 8, 8), true);
      break;
    case Picture::UncheckAll:
      DrawBox(painter, QRectF(1.5, 1.5, 8, 8), false);
      DrawBox(painter, QRectF(6.5, 6.5, 8, 8), false);
      break;
    case Picture::Toggle: {
      DrawBox(painter, QRectF(1.5, 1.5, 8, 8), true);
      DrawBox(painter, QRectF(6.5, 6.5, 8, 8), false);
      break;
    }
    case Picture::ShowChecked: {
      // A funnel over a ticked box: only the ticked ones pass.
      painter.setPen(QPen(QColor(40, 70, 140), 1));
      painter.setBrush(QColor(90, 140, 220));
      painter.drawPolygon(QPolygonF({{1.5, 1.5}, {14.5, 1.5}, {9.5, 7}, {9.5, 9}, {6.5, 9}, {6.5, 7}}));
      DrawBox(painter, QRectF(4.5, 9.5, 6, 5.5), true);
      break;
    }
  }
  return pixmap;
}

// Both ellipses are centred on (8, 8), where the two lines cross; the narrow one is drawn without
// a brush, as a meridian.
QPixmap BrowsePicture() {
  QPixmap pixmap = Blank();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(30, 80, 150), 1.2));
  painter.setBrush(QColor(150, 200, 245));
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(5, 1.5, 6, 13));
  painter.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
  painter.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
  return pixmap;
}

// Giving the disabled picture explicitly keeps Qt from deriving a greyed one from the normal
// picture.
QIcon FolderButtonIcon() {
  QIcon icon;
  icon.addPixmap(ImageList1(Picture::FolderNormal), QIcon::Normal);
  icon.addPixmap(ImageList1(Picture::FolderNormal), QIcon::Active);
  icon.addPixmap(ImageList1(Picture::FolderPressed), QIcon::Selected);
  icon.addPixmap(ImageList1(Picture::FolderDisabled), QIcon::Disabled);
  return icon;
}

QPixmap ProgramIcon(int aSize) {
  // Two cylinders (the old tables and the new database) joined by an arrow.
  QPixmap pixmap = Blank(aSize);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Dividing by 64.0 keeps the fraction: a size of 32 scales by 0.5, where an integer division
  // would give 0.
  painter.scale(aSize / 64.0, aSize / 64.0);
  // The path runs down the left side, along the lower half of an ellipse 8 high (from 180 degrees,
  // counter-clockwise by 180) and up the right side. Its open top is covered by the lighter lid,
  // so the lid comes last. For the body at y 10 with height 40, the sides run from 14 to 46 and
  // the lid from 10 to 18.
  const auto cylinder = [&](QRectF aBody, QColor aColor) {
    painter.setPen(QPen(aColor.darker(160), 2));
    painter.setBrush(aColor);
    QPainterPath path;
    path.moveTo(aBody.left(), aBody.top() + 4);
    path.lineTo(aBody.left(), aBody.bottom() - 4);
    path.arcTo(QRectF(aBody.left(), aBody.bottom() - 8, aBody.width(), 8), 180, 180);
    path.lineTo(aBody.right(), aBody.top() + 4);
    painter.drawPath(path);
    painter.setBrush(aColor.lighter(130));
    painter.drawEllipse(QRectF(aBody.left(), aBody.top(), aBody.width(), 8));
  };
  cylinder(QRectF(4, 10, 22, 40), QColor(220, 170, 60));
  cylinder(QRectF(38, 14, 22, 40), QColor(70, 140, 210));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 150, 60));
  // The arrow reaches from 22 to 46 and so overlaps both cylinders, which end at 26 and begin at
  // 38; it has to be drawn after them.
  painter.drawPolygon(QPolygonF({{22, 28}, {36, 28}, {36, 22}, {46, 32}, {36, 42}, {36, 36}, {22, 36}}));
  return pixmap;
}

}  // namespace window
