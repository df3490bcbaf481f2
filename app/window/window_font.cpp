#include "app/window/window_font.h"

#include <QApplication>
#include <QFontDatabase>

namespace window {
namespace {

// Tahoma 8 pt on the screens the window was laid out for (96 dots per inch).
constexpr int kPixelHeight = 11;

}  // namespace

QFont WindowFont() {
  QFont font = QFontDatabase::families().contains("Tahoma") ? QFont("Tahoma")
                                                           : QApplication::font();
  font.setPixelSize(kPixelHeight);
  return font;
}

QFont MemoFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(kPixelHeight);
  return font;
}

}  // namespace window
