// The fonts of the windows: Tahoma 8 pt where it is installed, else the desktop's sans font at
// the same pixel height (11 pixels); the result dialog's memo in the desktop's fixed-width font
// at that height, so that columns of text line up.
#pragma once

#include <QFont>

namespace window {

QFont WindowFont();
QFont MemoFont();

}  // namespace window
