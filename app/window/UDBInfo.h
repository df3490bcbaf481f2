// The result dialog TfmInfo: "DONE! Database Info", one disabled memo filling the dialog.
//
// The client area is 338 by 263 pixels, and grows (within the screen) when the lines it is
// given need more room, since a disabled memo cannot be scrolled. The memo's font has a fixed
// width so that the run summary's columns line up.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace window {

class TfmInfo : public QDialog {
public:
  static constexpr int kClientWidth = 338;
  static constexpr int kClientHeight = 263;

  explicit TfmInfo(QWidget* aParent = nullptr);

  // The memo holds aLines, one a line, and the dialog grows to show them all.
  void SetLines(const QStringList& aLines);
  QStringList Lines() const;

  QPlainTextEdit* Memo1;
};

}  // namespace window
