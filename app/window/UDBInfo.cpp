#include "app/window/UDBInfo.h"

#include <QPalette>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app/window/window_font.h"

namespace window {

TfmInfo::TfmInfo(QWidget* aParent) : QDialog(aParent) {
  setObjectName("fmInfo");
  setWindowTitle("DONE! Database Info");
  setFont(WindowFont());
  Memo1 = new QPlainTextEdit("Memo1", this);
  Memo1->setObjectName("Memo1");
  Memo1->setFont(MemoFont());
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setEnabled(false);
  // Disabled means neither editable nor focusable here; the text stays as readable as enabled.
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
  Memo1->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);
  resize(kClientWidth, kClientHeight);
}

void TfmInfo::SetLines(const QStringList& aLines) {
  Memo1->clear();
  Memo1->setPlainText(aLines.join('\n'));
  // Grow to show every line: the memo's frame and document margins, plus one character. The
  // width keeps room for the vertical scroll bar, which a list taller than the screen needs
  // (and an estimate of the height a pixel short would bring): taken from the widest line, it
  // would cut that line and bring a horizontal scroll bar as well.
  const QFontMetrics metrics(Memo1->font());
  int widest = 0;
  for (const QString& line : aLines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int chrome = 2 * (Memo1->frameWidth() + static_cast<int>(Memo1->document()->documentMargin())) +
                     metrics.averageCharWidth();
  const int scrollBar =
      Memo1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Memo1->verticalScrollBar());
  int width = std::max(kClientWidth, widest + chrome + scrollBar);
  int height = std::max(kClientHeight, static_cast<int>(aLines.size()) * metrics.lineSpacing() + chrome);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    width = std::min(width, available.width() * 9 / 10);
    height = std::min(height, available.height() * 9 / 10);
    resize(width, height);
    move(available.center() - QPoint(width / 2, height / 2));  // the centre of the desktop
  } else {
    resize(width, height);
  }
}

QStringList TfmInfo::Lines() const { return Memo1->toPlainText().split('\n'); }

}  // namespace window
