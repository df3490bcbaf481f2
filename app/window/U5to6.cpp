#include "app/window/U5to6.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <exception>

#include "app/converter/base_url.h"
#include "app/converter/updater.h"
#include "app/converter/verifier.h"
#include "app/window/UDBInfo.h"
#include "app/window/picture_list.h"
#include "app/window/window_font.h"
#include "app/window/options_dialog.h"
#include "app/window/password_echo.h"
#include "platform/regional_settings.h"

namespace window {

// Both lists belong to the program, not to a window, so creating another TForm1 empties them for
// the first one too. CheckedTablesList is read only while Button6Tag is 1; Button6Click clears and
// refills it on each entry to that view.
QStringList AllTablesList;
QStringList CheckedTablesList;

namespace {

// Distances of the anchored controls from the right edge, and the stretch of those that grow,
// taken from the places of the window's definition (client 781 by 483, pnMain 596 wide).
constexpr int kTabListWidth = 185;
constexpr int kStatusHeight = 19;
constexpr int kLabelAbove = 16;  // an edit's label: 13 high, 3 above the edit

// The four buttons start at 6, 39, 72 and 105, steps of 33, which leaves a gap of 6 between
// buttons 27 wide.
QToolButton* ListButton(QWidget* aParent, int aLeft, const char* aHint, Picture aPicture) {
  auto* button = new QToolButton(aParent);
  button->setGeometry(aLeft, 10, 27, 25);
  button->setToolTip(aHint);
  button->setIcon(QIcon(ImageList1(aPicture)));
  return button;
}

// The buddy link has a second use: LayOut follows it to find the edit that the label stands above.
QLabel* EditLabel(QWidget* aParent, const char* aText, QLineEdit* aEdit) {
  auto* label = new QLabel(aText, aParent);
  label->setBuddy(aEdit);
  return label;
}

// Verify's progress on the window's bars: the tables (the database last) and the records or
// documents of the current one; pending messages are processed at each step, so that Cancel
// is seen.
class WindowVerifyProgress : public converter::VerifyProgress {
public:
  // aDoing: the status text's first word ("Verifying").
  WindowVerifyProgress(TForm1& aForm, std::string aDoing) : form_(aForm), doing_(std::move(aDoing)) {}
  void Step(int aNumber, int aTotal, const std::string& aName, int64_t aCount) override {
    form_.pbTables->setMaximum(aTotal);
    form_.pbTables->setValue(aNumber);
    form_.pbRecords->setMaximum(static_cast<int>(std::max<int64_t>(aCount, 1)));
    form_.pbRecords->setValue(0);
    form_.SetStatusText(0, QString::fromStdString(doing_ + ": " + aName));
    QApplication::processEvents();
  }
  void Done(int64_t aDone) override {
    form_.pbRecords->setValue(static_cast<int>(std::min<int64_t>(aDone, form_.pbRecords->maximum())));
    QApplication::processEvents();
  }

private:
  TForm1& form_;
  std::string doing_;
};

}  // namespace

QString BrowseAddress(const QString& aTypedUrl) {
  if (aTypedUrl.trimmed().isEmpty()) return {};
  const QString base =
      QString::fromStdString(converter::NormalizeBaseUrl(aTypedUrl.toStdString()));
  // The parsed URL serves only for the checks on scheme and host; the address returned is built
  // from the normalised text. An empty result tells SpeedButton1Click to open nothing.
  const QUrl url(base, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return {};
  return base + "/_utils/#database/" + converter::Converter::kDBName + "/_all_docs";
}

// frontEnd_ receives the window before CreateControls has set any control pointer, so its
// constructor must not touch the controls.
TForm1::TForm1(QWidget* aParent) : QWidget(aParent), frontEnd_(*this), client_([this](const std::string& aText) {
  ShowMessage(QString::fromStdString(aText));
}) {
  setObjectName("Form1");
  setWindowTitle(kCaption);
  setWindowIcon(QIcon(ProgramIcon(64)));
  setFont(WindowFont());
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  options_ = WindowOptions::FromProcess();
  CreateControls();
  // The resize follows CreateControls because the resize event leads to LayOut, which uses every
  // control it places.
  resize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    // On a free desktop area of 1920 by 1040 at the origin the centre is (959, 519), so the
    // window's corner goes to (569, 278).
    move(desktop.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
  // source_ is passed twice because one object is both the database and the table. converter_ is
  // declared after frontEnd_, client_ and source_, so it is destroyed before them.
  converter_ = std::make_unique<converter::Converter>(source_, source_, client_, frontEnd_);
  chooser_ = [this]() -> std::optional<QString> {
    // FileOpenDialog1: a file dialog set to pick folders.
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), btDataFolder->text());
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  };
  FormCreate();
}

TForm1::~TForm1() = default;

// The pointers are plain because the Qt parent given to each control owns and deletes it. Sizes
// and places that depend on the window are left to LayOut.
void TForm1::CreateControls() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");

  pnTabList = new QWidget(this);
  pnTabList->setObjectName("pnTabList");
  CheckListBox1 = new TCheckListBox(pnTabList);
  CheckListBox1->setObjectName("CheckListBox1");
  Panel3 = new QWidget(pnTabList);
  Panel3->setObjectName("Panel3");
  Button3 = ListButton(Panel3, 6, "Check All", Picture::CheckAll);
  Button4 = ListButton(Panel3, 39, "Uncheck All", Picture::UncheckAll);
  Button5 = ListButton(Panel3, 72, "Toggle", Picture::Toggle);
  Button6 = ListButton(Panel3, 105, "Toggle show checked", Picture::ShowChecked);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  for (QLabel*& panel : StatusPanels) {
    panel = new QLabel(StatusBar1);
    panel->setFixedWidth(400);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    StatusBar1->addWidget(panel);
  }

  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  Label3 = new QLabel("Data Folder:", pnMain);
  Label3->move(26, 153);
  Label1 = new QLabel("Tableprogress:", pnMain);
  Label1->move(26, 276);
  Label2 = new QLabel("Recordprogress:", pnMain);
  Label2->move(26, 315);
  // These labels are in no Qt layout and LayOut does not touch them, so they take the size of
  // their text here, once.
  for (QLabel* label : {Label3, Label1, Label2}) label->adjustSize();

  SpeedButton1 = new QToolButton(pnMain);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setToolTip("Browse Database");
  SpeedButton1->setIcon(QIcon(BrowsePicture()));

  btDataFolder = new QLineEdit(pnMain);
  btDataFolder->setObjectName("btDataFolder");
  btDataFolder->setToolTip("Path to Ostrivel Kellnote Data folder ");
  btDataFolder->setPlaceholderText("Path to Ostrivel Kellnote Data folder ");
  btDataFolder->setMinimumHeight(16);
  // The right button (pictures 0, 2 and 1); the left button is hidden.
  btDataFolderRightButton = btDataFolder->addAction(FolderButtonIcon(), QLineEdit::TrailingPosition);

  cbDel = new QCheckBox("Delete kell_data convert database", pnMain);
  cbDel->setObjectName("cbDel");

  lbUrl = new QLineEdit(pnMain);
  lbUrl->setObjectName("lbUrl");
  lbUrl->setPlaceholderText("https://kelldata.example.com:6984");
  lbUrlLabel = EditLabel(pnMain, "kell_data URL", lbUrl);
  lbUsername = new QLineEdit(pnMain);
  lbUsername->setObjectName("lbUsername");
  lbUsernameLabel = EditLabel(pnMain, "kell_data Username", lbUsername);
  lbPassword = new QLineEdit(pnMain);
  lbPassword->setObjectName("lbPassword");
  EchoAsStars(*lbPassword);
  lbPasswordLabel = EditLabel(pnMain, "kell_data Password", lbPassword);

  pbTables = new QProgressBar(pnMain);
  pbTables->setObjectName("pbTables");
  btTest = new QPushButton("Test", pnMain);
  btTest->setObjectName("btTest");

  // From here on the parent is the window, not pnMain, although pnMain covers the same area. Being
  // created later, these siblings lie above it. Their coordinates count from the window's top, one
  // pixel above pnMain: pbRecords at 316 is level with Label2 at 315.
  pbRecords = new QProgressBar(this);
  pbRecords->setObjectName("pbRecords");
  btStart = new QPushButton(QIcon(ImageList1(Picture::Start)), "Start", this);
  btStart->setObjectName("btStart");
  btVerify = new QPushButton("Verify", this);
  btVerify->setObjectName("btVerify");
  btVerify->setToolTip("Compare the database with the ticked tables, document by document");
  btCancel = new QPushButton(QIcon(ImageList1(Picture::Cancel)), "Cancel", this);
  btCancel->setObjectName("btCancel");
  btCancel->setEnabled(false);
  btOptions = new QPushButton("Options...", this);
  btOptions->setObjectName("btOptions");

  for (QProgressBar* bar : {pbTables, pbRecords}) {
    bar->setMinimum(0);
    bar->setMaximum(100);
    bar->setValue(0);
    bar->setTextVisible(false);
  }

  // Passing this as the context object ends each connection together with the window, so no lambda
  // outlives the TForm1 it captured.
  connect(Button3, &QToolButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QToolButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QToolButton::clicked, this, [this] { Button5Click(); });
  connect(Button6, &QToolButton::clicked, this, [this] { Button6Click(); });
  connect(btDataFolderRightButton, &QAction::triggered, this, [this] { btDataFolderRightButtonClick(); });
  connect(btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
  connect(btVerify, &QPushButton::clicked, this, [this] { btVerifyClick(); });
  connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
  connect(btTest, &QPushButton::clicked, this, [this] { btTestClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(btOptions, &QPushButton::clicked, this, [this] { btOptionsClick(); });
}

void TForm1::LayOut() {
  const int width = this->width();
  const int height = this->height();
  // At a width of 881, grow is 100: lbUrl widens from 447 to 547 and btTest moves from 503 to 603.
  // btDataFolder, cbDel, lbPassword and both bars share the right edge 579 + grow (26 + 553, 354 +
  // 225, 136 + 443), so a change to one of them has to keep that sum.
  const int grow = width - kClientWidth;  // what the stretching controls gain
  Panel1->setGeometry(0, 0, width, 1);
  pnTabList->setGeometry(width - kTabListWidth, 1, kTabListWidth, height - 1 - kStatusHeight);
  Panel3->setGeometry(0, 0, kTabListWidth - 10, 41);
  CheckListBox1->setGeometry(0, 41, kTabListWidth - 10, pnTabList->height() - 41);
  StatusBar1->setGeometry(0, height - kStatusHeight, width, kStatusHeight);
  pnMain->setGeometry(0, 1, width - kTabListWidth, height - 1 - kStatusHeight);
  SpeedButton1->setGeometry(479 + grow, 98, 23, 22);
  btDataFolder->setGeometry(26, 172, 553 + grow, 21);
  cbDel->setGeometry(26, 232, 553 + grow, 17);
  lbUrl->setGeometry(26, 100, 447 + grow, 21);
  lbUsername->setGeometry(26, 41, 295, 21);
  lbPassword->setGeometry(354, 41, 225 + grow, 21);
  // The edits must already be in place, since each label copies its edit's position and width:
  // lbUrl at y 100 puts its label at y 84.
  for (QLabel* label : {lbUrlLabel, lbUsernameLabel, lbPasswordLabel}) {
    const QWidget* edit = label->buddy();
    label->setGeometry(edit->x(), edit->y() - kLabelAbove, edit->width(), 13);
  }
  pbTables->setGeometry(136, 276, 443 + grow, 17);
  btTest->setGeometry(503 + grow, 98, 75, 25);
  pbRecords->setGeometry(136, 316, 443 + grow, 17);
  btStart->setGeometry(26, 416, 75, 25);
  btVerify->setGeometry(144, 416, 75, 25);
  btCancel->setGeometry(262, 416, 75, 25);
  btOptions->setGeometry(380, 416, 75, 25);
}

void TForm1::resizeEvent(QResizeEvent* aEvent) {
  QWidget::resizeEvent(aEvent);
  LayOut();
}

void TForm1::FormCreate() {
  CheckedTablesList.clear();
  AllTablesList.clear();
}

void TForm1::FormClose() { converter_->FormClose(); }

void TForm1::closeEvent(QCloseEvent* aEvent) {
  FormClose();
  aEvent->accept();
}

// aPanel indexes the array directly, so it must be 0 or 1.
QString TForm1::StatusText(int aPanel) const { return StatusPanels[aPanel]->text(); }

void TForm1::SetStatusText(int aPanel, const QString& aText) { StatusPanels[aPanel]->setText(aText); }

void TForm1::ShowMessage(const QString& aText) {
  QMessageBox box(QMessageBox::NoIcon, kCaption, aText, QMessageBox::Ok, this);
  box.exec();
}

void TForm1::ShowError(const QString& aText) {
  QMessageBox box(QMessageBox::Critical, "Error", aText, QMessageBox::Ok, this);
  box.exec();
}

void TForm1::btDataFolderRightButtonClick() {
  const std::optional<QString> folder = chooser_();
  if (!folder) return;
  LoadDataFolder(*folder);
}

void TForm1::LoadDataFolder(const QString& aPath) {
  btDataFolder->setText(aPath);
  // The text is compared with the normalised path that source_ holds. On a match the call ends
  // here, and the list and its ticks stay as they are.
  if (btDataFolder->text().toStdString() == source_.AliasPath()) return;
  SetStatusText(0, "Loading Tablelist...");
  QString error;
  try {
    // Lets the status text be painted before the open, which blocks the window until it returns.
    QApplication::processEvents();
    source_.CloseDatabase();
    source_.SetAliasPath(btDataFolder->text().toStdString());
    // The options go in before SetActive, because changing them on an open folder would close it
    // again.
    source_.SetOpenOptions(options_.tablePasswords, 0);
    source_.SetActive(true);
    QStringList names;
    for (const std::string& name : source_.TableNames()) names << QString::fromStdString(name);
    CheckListBox1->SetItems(names);
    CheckListBox1->CheckAll(true);
    // Read back from the control rather than taken from names, so that the saved list has the
    // order shown.
    AllTablesList = CheckListBox1->Items();
    Button6Tag = 0;
    // What opening the folder did with journals left by an interrupted writer.
    if (!source_.JournalStatus().empty())
      SetStatusText(1, QString::fromStdString(source_.JournalStatus()));
  } catch (const std::exception& e) {
    error = QString::fromStdString(e.what());
  } catch (...) {
    error = "Unknown error";
  }
  // The status is reset before the error box, which is modal; otherwise the loading text would
  // stand behind it until the user pressed OK.
  SetStatusText(0, "Ready");
  if (!error.isEmpty()) ShowError(error);
}

// Ticks are matched by name, since an index in the short view means another table in the full
// list. They come from CheckedTablesList, so what was ticked or unticked within the short view
// does not count. SetItems leaves everything unticked, so only the matches need setting.
void TForm1::RestoreFullList() {
  Button6Tag = 0;
  CheckListBox1->SetItems(AllTablesList);
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    if (CheckedTablesList.contains(CheckListBox1->item(i)->text(), Qt::CaseInsensitive))
      CheckListBox1->SetChecked(i, true);
  }
  CheckedTablesList.clear();
}

void TForm1::Button3Click() {
  // Leaves the ticked-only view as well: the full list is put back first, so that the ticks reach
  // the hidden tables too.
  Button6Tag = 0;
  CheckListBox1->SetItems(AllTablesList);
  CheckListBox1->CheckAll(true);
}

void TForm1::Button4Click() {
  Button6Tag = 0;
  CheckListBox1->SetItems(AllTablesList);
  CheckListBox1->CheckAll(false);
}

void TForm1::Button5Click() {
  // The full list must be back before the toggle. With A and C ticked out of A, B and C, the
  // restore brings back all three and the toggle then leaves only B ticked.
  if (Button6Tag == 1) RestoreFullList();
  for (int i = 0; i < CheckListBox1->count(); ++i)
    CheckListBox1->SetChecked(i, !CheckListBox1->Checked(i));
}

void TForm1::Button6Click() {
  if (Button6Tag != 0) {
    RestoreFullList();
    return;
  }
  Button6Tag = 1;
  // The full list and the ticks have to be saved before SetItems replaces the items. With nothing
  // ticked the view is empty, and the next click brings the full list back.
  AllTablesList = CheckListBox1->Items();
  CheckedTablesList.clear();
  for (int i = 0; i < CheckListBox1->count(); ++i)
    if (CheckListBox1->Checked(i)) CheckedTablesList << CheckListBox1->item(i)->text();
  CheckListBox1->SetItems(CheckedTablesList);
  CheckListBox1->CheckAll(true);
}

void TForm1::ApplyRunOptions() {
  client_.SetDecimalSeparator(nx::platform::CurrentRegionalSettings()->DecimalSeparator);
  source_.SetOpenOptions(options_.tablePasswords, 0);
  converter_->SetParallelRequests(options_.parallelRequests);
  converter_->SetOnDamaged(options_.onDamaged);
}

void TForm1::btStartClick() {
  ApplyRunOptions();
  if (options_.updateExisting) {
    CompareRun(true);
    return;
  }
  converter_->btStartClick();
}

void TForm1::btVerifyClick() {
  ApplyRunOptions();
  CompareRun(false);
}

void TForm1::CompareRun(bool aUpdate) {
  converter::VerifyInputs inputs;
  inputs.url = frontEnd_.UrlText();
  inputs.username = frontEnd_.UsernameText();
  inputs.password = frontEnd_.PasswordText();
  inputs.caFile = frontEnd_.CaFileText();
  inputs.tables = frontEnd_.CheckedTables();
  inputs.onDamaged = options_.onDamaged;
  if (inputs.tables.empty()) {
    ShowError(aUpdate ? "Tick the tables to update." : "Tick the tables to verify.");
    return;
  }
  frontEnd_.SetRunning(true);
  verifying_ = true;
  verifyCancelled_ = false;
  WindowVerifyProgress progress(*this, aUpdate ? "Updating" : "Verifying");
  bool cancelled = false;
  std::string error;
  std::vector<std::string> shown;
  try {
    source_.SetActive(true);
    inputs.folderTables = source_.TableNames();
    if (aUpdate) {
      converter::UpdateInputs update;
      update.verify = inputs;
      update.batchSize = converter::Converter::kBulkCount;
      converter::Updater updater(source_, source_, client_, progress);
      updater.SetStopCheck([this] { return verifyCancelled_; });
      const converter::UpdateReport report = updater.Run(update);
      cancelled = report.outcome == converter::UpdateOutcome::Cancelled;
      shown = report.Lines();
    } else {
      converter::Verifier verifier(source_, source_, client_, progress);
      verifier.SetStopCheck([this] { return verifyCancelled_; });
      const converter::VerifyReport report = verifier.Run(inputs);
      cancelled = report.outcome == converter::VerifyOutcome::Cancelled;
      if (report.outcome == converter::VerifyOutcome::Failed) error = report.error;
      shown = report.Lines();
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  verifying_ = false;
  SetStatusText(0, "Ready");
  pbTables->setValue(0);
  pbRecords->setValue(0);
  frontEnd_.SetRunning(false);
  if (cancelled) {
    frontEnd_.ShowCanceled();
    return;
  }
  if (!error.empty()) {
    ShowError(QString::fromStdString(error));
    return;
  }
  // An update's report says itself when it failed, with what it wrote until then.
  TfmInfo dialog(this);
  dialog.setWindowTitle(aUpdate ? kUpdateCaption : kVerifyCaption);
  QStringList lines;
  for (const std::string& line : shown) lines << QString::fromStdString(line);
  dialog.SetLines(lines);
  dialog.exec();
}

void TForm1::btCancelClick() {
  if (verifying_) {
    verifyCancelled_ = true;
    return;
  }
  converter_->btCancelClick();
}

void TForm1::btTestClick() {
  ApplyRunOptions();
  converter_->btTestClick();
}

void TForm1::SpeedButton1Click() {
  const QString address = BrowseAddress(lbUrl->text());
  if (address.isEmpty()) return;
  QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void TForm1::btOptionsClick() {
  TfmOptions dialog(options_, this);
  // A dismissed dialog leaves options_ untouched. Accepted options are applied by the next run or
  // folder load, not at once.
  if (dialog.exec() == QDialog::Accepted) options_ = dialog.Options();
}

}  // namespace window
