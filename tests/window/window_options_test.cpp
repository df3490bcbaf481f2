// The Options dialog: its defaults are the process's, OK makes the code page and the formats
// the process's, a refused value keeps the dialog open, and the table passwords are never shown.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include "app/window/options_dialog.h"
#include "platform/codepage.h"
#include "platform/regional_settings.h"
#include "tests/window/window_test_support.h"

namespace {

using window::TfmOptions;
using window::WindowOptions;

// Drives the dialog through its own widgets and reads the outcome back from the process-wide
// regional settings and ANSI code page. An accepted dialog changes those globals, so the fixture
// saves them before the test and puts them back afterwards. The saved copies also serve as the
// expected defaults and as the yardstick that a refused accept() changed nothing. The accepted
// values then travel as a WindowOptions to the form and on to its front end.
class WindowOptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    // Copies the structure, not the pointer, so later changes to the process's settings can't
    // alter the saved values.
    settings_ = *nx::platform::CurrentRegionalSettings();
    codepage_ = nx::platform::SystemAnsiCodePage();
  }
  // Runs after a failed ASSERT too, so the comma separator and code page 1250 don't reach later
  // tests in the same process.
  void TearDown() override {
    nx::platform::SetRegionalSettings(settings_);
    nx::platform::SetSystemAnsiCodePage(codepage_);
  }
  nx::platform::TnxRegionalSettings settings_;
  uint32_t codepage_ = 0;
};

TEST_F(WindowOptionsDialog, OkAppliesTheValuesAndARefusedValueKeepsTheDialogOpen) {
  windowtest::ModalWatcher boxes;
  window::TForm1 form;
  TfmOptions dialog(form.Options(), &form);
  EXPECT_EQ(dialog.edCodepage->value(), static_cast<int>(codepage_));
  EXPECT_EQ(dialog.edDecimalSeparator->text().toStdString(), settings_.DecimalSeparator);
  EXPECT_EQ(dialog.edShortDate->text().toStdString(), settings_.ShortDatePattern);
  EXPECT_EQ(dialog.edLongTime->text().toStdString(), settings_.LongTimePattern);
  EXPECT_EQ(dialog.edParallel->value(), 1);
  EXPECT_EQ(dialog.edParallel->minimum(), 1);
  EXPECT_EQ(dialog.edParallel->maximum(), 16);
  EXPECT_EQ(static_cast<converter::OnDamaged>(dialog.cbOnDamaged->currentData().toInt()), converter::OnDamaged::Stop);
  EXPECT_FALSE(dialog.cbUpdate->isChecked());
  EXPECT_EQ(dialog.edTablePassword->echoMode(), QLineEdit::Password);
  dialog.edTablePassword->setText("abc");
  EXPECT_EQ(dialog.edTablePassword->displayText(), "***");
  dialog.edTablePassword->clear();

  dialog.edCodepage->setValue(1250);
  dialog.edDecimalSeparator->setText(",");
  dialog.edShortDate->setText("dd.MM.yyyy");
  dialog.edLongTime->setText("HH:mm:ss");
  dialog.edAm->setText("vorm.");
  dialog.edPm->setText("nachm.");
  dialog.edTablePassword->setText("first secret");
  dialog.btAddPassword->click();
  EXPECT_TRUE(dialog.edTablePassword->text().isEmpty());
  EXPECT_EQ(dialog.lbPasswordCount->text(), "1 table password");
  EXPECT_EQ(dialog.lbPasswordCount->text().indexOf("secret"), -1);
  dialog.edTablePassword->setText("second secret");  // typed, not added: counts too
  dialog.edCaFile->setText(" /etc/ssl/private-ca.pem ");
  dialog.edParallel->setValue(4);
  // Picks the entry by its stored enum value, so the order of the list may change without touching
  // the test.
  dialog.cbOnDamaged->setCurrentIndex(dialog.cbOnDamaged->findData(static_cast<int>(converter::OnDamaged::Salvage)));
  dialog.cbUpdate->setChecked(true);
  dialog.show();
  windowtest::Screenshot(dialog, "window-options.png");

  // A refused value: the error box, the dialog stays open, nothing changes.
  dialog.edShortDate->setText("");
  dialog.show();
  dialog.accept();
  ASSERT_EQ(boxes.OfKind("error").size(), 1u);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // The comma and 1250 were acceptable in themselves. That neither was applied shows that one
  // refused field holds back all the others.
  EXPECT_EQ(nx::platform::CurrentRegionalSettings()->DecimalSeparator, settings_.DecimalSeparator);
  EXPECT_EQ(nx::platform::SystemAnsiCodePage(), codepage_);

  dialog.edShortDate->setText("dd.MM.yyyy");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(nx::platform::CurrentRegionalSettings()->DecimalSeparator, ",");
  EXPECT_EQ(nx::platform::CurrentRegionalSettings()->ShortDatePattern, "dd.MM.yyyy");
  EXPECT_EQ(nx::platform::CurrentRegionalSettings()->AmDesignator, "vorm.");
  EXPECT_EQ(nx::platform::SystemAnsiCodePage(), 1250u);

  const WindowOptions options = dialog.Options();
  // Added passwords come first, then the one still in the edit field when the dialog was accepted.
  EXPECT_EQ(options.tablePasswords, (std::vector<std::string>{"first secret", "second secret"}));
  // The blanks typed around the path are gone.
  EXPECT_EQ(options.caFile, "/etc/ssl/private-ca.pem");
  EXPECT_EQ(options.parallelRequests, 4);
  EXPECT_EQ(options.onDamaged, converter::OnDamaged::Salvage);
  EXPECT_TRUE(options.updateExisting);

  // The window hands the CA file to the run.
  form.SetOptions(options);
  EXPECT_EQ(form.FrontEnd().CaFileText(), "/etc/ssl/private-ca.pem");
}

}  // namespace
