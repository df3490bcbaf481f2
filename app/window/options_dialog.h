// The Options dialog ("Options..." beside Cancel): the ANSI code page, the regional formats,
// the candidate passwords of encrypted tables (shown as "*"), the CA file, the parallel
// requests of a run, what a damaged table does (stop, skip, salvage) and whether Start updates
// an existing conversion. OK checks the values against the platform before it accepts them.
#pragma once

#include <QDialog>

#include "app/window/window_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;

namespace window {

class TfmOptions : public QDialog {
public:
  TfmOptions(const WindowOptions& aOptions, QWidget* aParent = nullptr);

  // The values as the dialog shows them now.
  WindowOptions Options() const;

  // OK: applies the code page and the formats to the process; a refused value is shown in the
  // error box and the dialog stays open.
  void accept() override;

  QSpinBox* edCodepage;
  QLineEdit* edDecimalSeparator;
  QLineEdit* edShortDate;
  QLineEdit* edLongTime;
  QLineEdit* edAm;
  QLineEdit* edPm;
  QLineEdit* edTablePassword;  // typed here, then added with btAddPassword
  QPushButton* btAddPassword;
  QPushButton* btClearPasswords;
  QLabel* lbPasswordCount;
  QLineEdit* edCaFile;
  QPushButton* btCaFile;
  QSpinBox* edParallel;
  QComboBox* cbOnDamaged;  // stop the run, skip the table, or salvage its sound records
  QCheckBox* cbUpdate;

private:
  void ShowPasswordCount();

  std::vector<std::string> passwords_;
};

}  // namespace window
