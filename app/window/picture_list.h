// The window's picture list (ImageList1): small drawings of our own, made with QPainter, for the
// roles the buttons need. No picture comes from a file.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace window {

enum class Picture {
  FolderNormal = 0,    // the data folder button
  FolderDisabled = 1,
  FolderPressed = 2,
  Start = 3,
  Cancel = 4,
  CheckAll = 5,
  UncheckAll = 6,
  Toggle = 7,
  ShowChecked = 8,
};

// One picture of the list, 16 by 16 pixels.
QPixmap ImageList1(Picture aPicture);

// The picture of the browse button (a globe).
QPixmap BrowsePicture();

// The folder button's icon: picture 0 normal and hovered, 2 pressed (selected), 1 disabled.
QIcon FolderButtonIcon();

// The program's own icon (the window's and the desktop entry's), of the given size.
QPixmap ProgramIcon(int aSize);

}  // namespace window
