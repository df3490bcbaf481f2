#include "app/window/options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

#include "app/window/password_echo.h"

namespace window {
namespace {

// The edit belongs to aParent, which deletes it, so callers keep a plain pointer.
QLineEdit* TextEdit(const std::string& aText, QWidget* aParent) {
  auto* edit = new QLineEdit(QString::fromStdString(aText), aParent);
  edit->setMinimumWidth(160);
  return edit;
}

}  // namespace

TfmOptions::TfmOptions(const WindowOptions& aOptions, QWidget* aParent)
    : QDialog(aParent), passwords_(aOptions.tablePasswords) {
  setWindowTitle("Options");
  setObjectName("fmOptions");
  auto* form = new QFormLayout;

  edCodepage = new QSpinBox(this);
  edCodepage->setRange(1, 65535);
  edCodepage->setValue(static_cast<int>(aOptions.ansiCodepage));
  form->addRow("ANSI code page:", edCodepage);
  edDecimalSeparator = TextEdit(aOptions.decimalSeparator, this);
  form->addRow("Decimal separator:", edDecimalSeparator);
  edShortDate = TextEdit(aOptions.shortDate, this);
  form->addRow("Short date:", edShortDate);
  edLongTime = TextEdit(aOptions.longTime, this);
  form->addRow("Long time:", edLongTime);
  edAm = TextEdit(aOptions.am, this);
  form->addRow("AM designator:", edAm);
  edPm = TextEdit(aOptions.pm, this);
  form->addRow("PM designator:", edPm);

  // Table passwords: typed one at a time, never shown again.
  edTablePassword = new QLineEdit(this);
  EchoAsStars(*edTablePassword);
  edTablePassword->setToolTip("Candidate password for encrypted tables");
  btAddPassword = new QPushButton("Add", this);
  btClearPasswords = new QPushButton("Clear", this);
  lbPasswordCount = new QLabel(this);
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(edTablePassword, 1);
  passwordRow->addWidget(btAddPassword);
  passwordRow->addWidget(btClearPasswords);
  form->addRow("Table password:", passwordRow);
  form->addRow("", lbPasswordCount);
  connect(btAddPassword, &QPushButton::clicked, this, [this] {
    if (edTablePassword->text().isEmpty()) return;
    passwords_.push_back(edTablePassword->text().toStdString());
    edTablePassword->clear();
    ShowPasswordCount();
  });
  connect(btClearPasswords, &QPushButton::clicked, this, [this] {
    passwords_.clear();
    ShowPasswordCount();
  });
  ShowPasswordCount();

  edCaFile = TextEdit(aOptions.caFile, this);
  edCaFile->setPlaceholderText("System certificates only");
  edCaFile->setToolTip("Certificate authorities (PEM) trusted besides the system's");
  btCaFile = new QPushButton("...", this);
  btCaFile->setFixedWidth(30);
  auto* caRow = new QHBoxLayout;
  caRow->addWidget(edCaFile, 1);
  caRow->addWidget(btCaFile);
  form->addRow("CA file:", caRow);
  connect(btCaFile, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, "CA file", edCaFile->text(),
                                                      "Certificates (*.pem *.crt);;All files (*)");
    if (!file.isEmpty()) edCaFile->setText(file);
  });

  edParallel = new QSpinBox(this);
  edParallel->setRange(1, WindowOptions::kMaxParallelRequests);
  edParallel->setValue(aOptions.parallelRequests);
  edParallel->setToolTip("Bulk requests in flight during a run");
  form->addRow("Parallel requests:", edParallel);
  cbOnDamaged = new QComboBox(this);
  cbOnDamaged->addItem("Stop the run", static_cast<int>(converter::OnDamaged::Stop));
  cbOnDamaged->addItem("Skip the table", static_cast<int>(converter::OnDamaged::Skip));
  cbOnDamaged->addItem("Salvage the readable records", static_cast<int>(converter::OnDamaged::Salvage));
  cbOnDamaged->setCurrentIndex(cbOnDamaged->findData(static_cast<int>(aOptions.onDamaged)));
  cbOnDamaged->setToolTip("What a table that fails while it is read does");
  form->addRow("Damaged tables:", cbOnDamaged);

  cbUpdate = new QCheckBox("Update an existing conversion (write only what changed)", this);
  cbUpdate->setObjectName("cbUpdate");
  cbUpdate->setChecked(aOptions.updateExisting);
  cbUpdate->setToolTip("Start compares the ticked tables with the database and writes only the "
                       "documents that differ");
  form->addRow("", cbUpdate);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfmOptions::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfmOptions::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// The label does not follow passwords_ by itself, so code that changes the list has to call this
// afterwards.
void TfmOptions::ShowPasswordCount() {
  const std::size_t count = passwords_.size();
  lbPasswordCount->setText(count == 0   ? QString("No table passwords")
                           : count == 1 ? QString("1 table password")
                                        : QString("%1 table passwords").arg(count));
}

WindowOptions TfmOptions::Options() const {
  WindowOptions options;
  options.ansiCodepage = static_cast<uint32_t>(edCodepage->value());
  options.decimalSeparator = edDecimalSeparator->text().toStdString();
  options.shortDate = edShortDate->text().toStdString();
  options.longTime = edLongTime->text().toStdString();
  options.am = edAm->text().toStdString();
  options.pm = edPm->text().toStdString();
  options.tablePasswords = passwords_;
  // A password typed but not yet added counts as added.
  if (!edTablePassword->text().isEmpty())
    options.tablePasswords.push_back(edTablePassword->text().toStdString());
  options.caFile = edCaFile->text().trimmed().toStdString();
  options.parallelRequests = edParallel->value();
  options.onDamaged = static_cast<converter::OnDamaged>(cbOnDamaged->currentData().toInt());
  options.updateExisting = cbUpdate->isChecked();
  return options;
}

// QDialog::accept() closes the dialog with the accepted result, so it runs only once
// ApplyToProcess() has returned without throwing.
void TfmOptions::accept() {
  try {
    Options().ApplyToProcess();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, "Error", QString::fromStdString(e.what()));
    return;
  }
  QDialog::accept();
}

}  // namespace window
