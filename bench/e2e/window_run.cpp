// bench_window_run DIR URL RECORDS: one conversion through the desktop window, as a user does it
// (bench/e2e/window_vs_cli). The real main window loads the data folder DIR, gets URL typed
// into its server input, keeps every table ticked, ticks "Delete kell_data convert database"
// and has Start clicked; the result dialog is closed as soon as it shows. Prints the seconds
// from the click until Start returns (wall clock, the dialog's time on screen included).
//
// Exit status 0 only when the run ended with the completed run's result dialog (and no other
// box), its summary says success, and the server's doc_count of the database is RECORDS
// afterwards; 1 otherwise, with the reason on standard error; 2 for usage errors. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/converter/converter.h"
#include "app/window/U5to6.h"
#include "app/window/UDBInfo.h"

namespace {

// The title of the dialog a completed run ends with (UDBInfo.cpp).
constexpr const char* kDoneTitle = "DONE! Database Info";

// A modal box as it was closed.
struct SeenBox {
  std::string title;
  std::vector<std::string> lines;  // the result dialog's lines, or the message box's text
};

// Closes every modal box shortly after it shows: the result dialog with its OK, a message box
// with OK, a question with Cancel, anything else by rejecting it. Polls every few milliseconds,
// so that the dialog's time on screen adds little to the timed click.
class BoxCloser {
public:
  static constexpr int kPollMilliseconds = 5;

  BoxCloser() {
    timer_.setInterval(kPollMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  const std::vector<SeenBox>& Seen() const { return seen_; }

private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    SeenBox box{modal->windowTitle().toStdString(), {}};
    if (auto* info = dynamic_cast<window::TfmInfo*>(modal)) {
      for (const QString& line : info->Lines()) box.lines.push_back(line.toStdString());
      info->accept();
    } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
      box.lines.push_back(message->text().toStdString());
      message->done(message->icon() == QMessageBox::Question ? QMessageBox::Cancel : QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    seen_.push_back(std::move(box));
  }

  QTimer timer_;
  std::vector<SeenBox> seen_;
};

int Fail(const std::string& aReason, const std::vector<SeenBox>& aSeen = {}) {
  std::fprintf(stderr, "bench_window_run: %s\n", aReason.c_str());
  for (const SeenBox& box : aSeen) {
    std::fprintf(stderr, "  box \"%s\"\n", box.title.c_str());
    for (const std::string& line : box.lines) std::fprintf(stderr, "    %s\n", line.c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_window_run DIR URL RECORDS\n");
    return 2;
  }
  const long long records = std::atoll(argv[3]);
  if (records <= 0) {
    std::fprintf(stderr, "RECORDS must be a positive number\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);

  window::TForm1 form;
  form.show();
  QApplication::processEvents();
  const QString url = QString::fromLocal8Bit(argv[2]);

  {
    // Loading a folder that fails shows the error box: closed and reported.
    BoxCloser closer;
    form.LoadDataFolder(QString::fromLocal8Bit(argv[1]));
    QApplication::processEvents();
    if (!closer.Seen().empty()) return Fail("loading the data folder showed a box", closer.Seen());
  }
  window::TCheckListBox& list = *form.CheckListBox1;
  if (list.count() == 0) return Fail("the data folder lists no tables");
  for (int i = 0; i < list.count(); ++i)
    if (!list.Checked(i))
      return Fail("table " + list.item(i)->text().toStdString() + " is not ticked after loading");
  form.lbUrl->setText(url);
  form.cbDel->setChecked(true);
  QApplication::processEvents();  // the window painted as the user sees it before the click

  BoxCloser closer;
  const auto clicked = std::chrono::steady_clock::now();
  form.btStart->click();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - clicked;

  const std::vector<SeenBox>& seen = closer.Seen();
  if (seen.size() != 1 || seen.front().title != kDoneTitle)
    return Fail(std::string("the run did not end with the one dialog \"") + kDoneTitle + "\"", seen);
  bool success = false;
  for (const std::string& line : seen.front().lines) success = success || line == "Outcome: success";
  if (!success) return Fail("the result dialog does not say \"Outcome: success\"", seen);

  const converter::DocumentCountAnswer count =
      form.Client().DocumentCount(url.toStdString(), converter::Converter::kDBName);
  if (!count.docCount)
    return Fail("the server's information on the database has no doc_count (status " +
                std::to_string(count.answer.statusCode) + ")");
  if (*count.docCount != records)
    return Fail("the server's doc_count is " + std::to_string(*count.docCount) + ", not " +
                std::to_string(records));

  std::printf("%.3f\n", seconds.count());
  return 0;
}
