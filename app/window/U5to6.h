// The converter's main window TForm1: the server's inputs, the data folder, the table list with
// its four buttons, two progress bars, Start, Verify, Cancel, Options... and a two-panel status
// bar.
//
// The controls are laid out at the places and sizes of the window's definition (client area
// 781 by 483); those anchored to the right keep their distance to the right edge, those that
// stretch grow with the window. Start, Verify, Cancel and the close run through the converter core
// (converter.h) with this window as its front end (window_front_end.h); the data folder is
// opened through the data-folder seam (folder_record_source.h).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/window/check_list_box.h"
#include "app/window/folder_record_source.h"
#include "app/window/window_front_end.h"
#include "app/window/window_options.h"

namespace window {

// The table-selection lists of the window's unit (one per program): the full list as last
// loaded or saved, and the ticked names saved when the ticked-only view was entered.
extern QStringList AllTablesList;
extern QStringList CheckedTablesList;

// The web interface's page of the target database below the typed base URL; empty when the
// URL is empty or not http(s).
QString BrowseAddress(const QString& aTypedUrl);

class TForm1 : public QWidget {
public:
  static constexpr int kClientWidth = 781;
  static constexpr int kClientHeight = 483;
  static constexpr const char* kCaption = "Ostrivel 5to6 Database Converter";
  // The caption of the result dialog after Verify.
  static constexpr const char* kVerifyCaption = "Verified: Database against Data Folder";
  static constexpr const char* kUpdateCaption = "Updated: Database from Data Folder";

  explicit TForm1(QWidget* aParent = nullptr);
  ~TForm1() override;

  // Handlers.
  void FormCreate();
  void FormClose();
  void btDataFolderRightButtonClick();
  void Button3Click();  // Check All
  void Button4Click();  // Uncheck All
  void Button5Click();  // Toggle
  void Button6Click();  // Toggle show checked
  void btStartClick();
  // Compares the database with the ticked tables (verifier.h) and shows the report in the
  // result dialog; Cancel stops it.
  void btVerifyClick();
  void btCancelClick();
  void btTestClick();
  void SpeedButton1Click();
  void btOptionsClick();

  // Steps 2 to 4 of the data folder button for a folder already chosen.
  void LoadDataFolder(const QString& aPath);

  // Replaces the folder dialog (tests): returns the chosen folder, or nothing when cancelled.
  void SetFolderChooser(std::function<std::optional<QString>()> aChooser) { chooser_ = std::move(aChooser); }

  // The status bar's panel 0 or 1.
  QString StatusText(int aPanel) const;
  void SetStatusText(int aPanel, const QString& aText);

  // The modal boxes of the window: a message with an OK button, and the standard error box.
  void ShowMessage(const QString& aText);
  void ShowError(const QString& aText);

  FolderRecordSource& Source() { return source_; }
  WindowFrontEnd& FrontEnd() { return frontEnd_; }
  converter::Converter& Converter() { return *converter_; }
  converter::CouchClient& Client() { return client_; }
  const WindowOptions& Options() const { return options_; }
  void SetOptions(const WindowOptions& aOptions) { options_ = aOptions; }

  // The controls, in creation order.
  QWidget* Panel1;
  QWidget* pnTabList;
  TCheckListBox* CheckListBox1;
  QWidget* Panel3;
  QToolButton* Button3;
  QToolButton* Button4;
  QToolButton* Button5;
  QToolButton* Button6;
  QStatusBar* StatusBar1;
  QLabel* StatusPanels[2];
  QWidget* pnMain;
  QLabel* Label3;
  QLabel* Label1;
  QLabel* Label2;
  QToolButton* SpeedButton1;
  QLineEdit* btDataFolder;
  QAction* btDataFolderRightButton;
  QCheckBox* cbDel;
  QLineEdit* lbUrl;
  QLabel* lbUrlLabel;
  QLineEdit* lbUsername;
  QLabel* lbUsernameLabel;
  QLineEdit* lbPassword;
  QLabel* lbPasswordLabel;
  QProgressBar* pbTables;
  QPushButton* btTest;
  QProgressBar* pbRecords;
  QPushButton* btStart;
  QPushButton* btVerify;
  QPushButton* btCancel;
  QPushButton* btOptions;

  // The view flag (the Tag of Button6): 0 all tables, 1 only those ticked when the view began.
  int Button6Tag = 0;

protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

private:
  void CreateControls();
  // Places the controls for the current client size, keeping their anchors.
  void LayOut();
  // Restores the full list: view flag 0, the items of AllTablesList, the saved ticks.
  void RestoreFullList();
  // The options that a run and the folder take, applied before a Start or a Test.
  void ApplyRunOptions();
  // Verify, or with aUpdate the Start of an update: the comparison of the ticked tables with the
  // database (and for an update its writes), with the report in a dialog.
  void CompareRun(bool aUpdate);

  WindowOptions options_;
  WindowFrontEnd frontEnd_;
  converter::CouchClient client_;
  FolderRecordSource source_;
  std::unique_ptr<converter::Converter> converter_;
  std::function<std::optional<QString>()> chooser_;
  bool verifying_ = false;        // Verify is under way
  bool verifyCancelled_ = false;  // Cancel was pressed during it
};

}  // namespace window
