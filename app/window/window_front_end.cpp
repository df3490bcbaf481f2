/*
 * Connects a conversion run to the window: it reads the run's inputs from the widgets and sends
 * progress, questions and results back to them. SetRunning() brackets a run by switching the
 * controls and resetting the progress state. In between, the bar and status calls feed both the
 * widgets and progress_, from which the rate and the time left are worked out. ProcessMessages()
 * handles pending events and decides when the progress widgets may paint; the boxes and result
 * dialogs turn painting on again before they open.
 */
#include "app/window/window_front_end.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>

#include "app/converter/progress_texts.h"

#include "app/window/U5to6.h"
#include "app/window/UDBInfo.h"
#include "app/converter/run_record.h"

namespace window {
namespace {

QProgressBar* Bar(TForm1& aForm, converter::ProgressBar aBar) {
  return aBar == converter::ProgressBar::Tables ? aForm.pbTables : aForm.pbRecords;
}

}  // namespace

// A steady clock never runs backwards, so a change of the system time cannot upset the rate or the
// painting intervals.
WindowFrontEnd::WindowFrontEnd(TForm1& aForm)
    : form_(aForm), clock_([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

std::string WindowFrontEnd::UrlText() { return form_.lbUrl->text().toStdString(); }
std::string WindowFrontEnd::UsernameText() { return form_.lbUsername->text().toStdString(); }
std::string WindowFrontEnd::PasswordText() { return form_.lbPassword->text().toStdString(); }
std::string WindowFrontEnd::CaFileText() { return form_.Options().caFile; }
bool WindowFrontEnd::DeleteTicked() { return form_.cbDel->isChecked(); }

// The names come in list order, top to bottom, and are the item texts themselves.
std::vector<std::string> WindowFrontEnd::CheckedTables() {
  std::vector<std::string> tables;
  for (int i = 0; i < form_.CheckListBox1->count(); ++i)
    if (form_.CheckListBox1->Checked(i)) tables.push_back(form_.CheckListBox1->item(i)->text().toStdString());
  return tables;
}

// Differences end the matter before any question is asked, so the resume box appears only when the
// list of differences is empty.
converter::ResumeAnswer WindowFrontEnd::OnInterruptedRun(const converter::InterruptedRun& aRun) {
  if (!aRun.differences.empty()) {
    std::string changes;
    for (const std::string& difference : aRun.differences)
      changes += (changes.empty() ? "" : "; ") + difference;
    ShowError("The database holds an interrupted conversion of another data folder, or of this "
              "one before it changed (" + changes + "). Tick \"Delete kell_data convert "
              "database\" to start anew.");
    return converter::ResumeAnswer::Stop;
  }
  QMessageBox box(QMessageBox::Question, TForm1::kCaption,
                  QString::fromStdString("Resume the interrupted conversion? (" +
                                         converter::Grouped(aRun.stored) + " of " +
                                         converter::Grouped(aRun.records) + " records stored)"),
                  QMessageBox::NoButton, &form_);
  box.setInformativeText(QString("Start anew deletes the database %1 and converts every table again.")
                             .arg(converter::Converter::kDBName));
  QPushButton* resume = box.addButton(kResumeButton, QMessageBox::AcceptRole);
  QPushButton* anew = box.addButton(kStartAnewButton, QMessageBox::DestructiveRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(resume);
  box.exec();
  // Only the two named buttons lead on; Cancel or closing the box in another way falls through to
  // Stop.
  if (box.clickedButton() == resume) return converter::ResumeAnswer::Resume;
  if (box.clickedButton() == anew) return converter::ResumeAnswer::StartAnew;
  return converter::ResumeAnswer::Stop;
}

// Cancel is enabled exactly while the other controls listed here are disabled. This matters
// because ProcessMessages() lets clicks through in the middle of a run.
void WindowFrontEnd::SetRunning(bool aRunning) {
  const bool idle = !aRunning;
  for (QWidget* control : std::initializer_list<QWidget*>{
           form_.cbDel, form_.lbUsername, form_.lbUsernameLabel, form_.lbPassword,
           form_.lbPasswordLabel, form_.pnTabList, form_.btStart, form_.btVerify, form_.lbUrl, form_.lbUrlLabel,
           form_.btTest, form_.btDataFolder, form_.btOptions})
    control->setEnabled(idle);
  form_.btCancel->setEnabled(aRunning);
  running_ = aRunning;
  if (aRunning) {
    progress_.Reset();
    rate_.Reset();
    // A time this far back makes the first status text take a sample and the first
    // ProcessMessages() paint, without waiting for an interval.
    lastSample_ = lastPaint_ = -1e9;
  } else {
    // The run's end: its rate goes, and the bars and the status bar paint again at once.
    if (!recordsText_.empty()) form_.SetStatusText(1, QString::fromStdString(recordsText_));
    // Without this, a later run that never sets a records text would end by showing this run's.
    recordsText_.clear();
    // The last ProcessMessages() of a run leaves painting held back, and once running_ is false it
    // no longer touches painting, so it has to be released here.
    SetProgressPainting(true);
  }
}

// The maximum goes to progress_ as well as to the bar, because SetStatusText() takes its totals
// from progress_ and not from the widgets.
void WindowFrontEnd::SetBarMaximum(converter::ProgressBar aBar, int aMaximum) {
  progress_.SetBarMaximum(aBar, aMaximum);
  Bar(form_, aBar)->setMaximum(aMaximum);
}

void WindowFrontEnd::SetBarPosition(converter::ProgressBar aBar, int aPosition) {
  progress_.SetBarPosition(aBar, aPosition);
  Bar(form_, aBar)->setValue(aPosition);
}

// Panels count from 0, so 1 is the second. During a run with a known table total, a text "X"
// becomes "X  |  rate, time left" if the record total is known, and "X  |  rate" if it is not.
// While there is no rate yet, that part is left out. Other texts pass unchanged.
void WindowFrontEnd::SetStatusText(int aPanel, const std::string& aText) {
  progress_.SetStatusText(aPanel, aText);
  if (aPanel != 1 || !running_ || progress_.TablesTotal() == 0) {
    form_.SetStatusText(aPanel, QString::fromStdString(aText));
    return;
  }
  // The second panel follows the records during a run: the rate and the time left go beside it.
  const double now = clock_();
  // Samples are taken at least a fifth of the estimator's minimum span apart, however often the
  // text changes; the text itself is rebuilt on each call from the latest estimate.
  if (now - lastSample_ >= converter::RateEstimator::kMinimumSpan / 5) {
    rate_.Add(now, progress_.RecordsDone());
    lastSample_ = now;
  }
  // Kept without the rate so that SetRunning(false) can put the bare text back.
  recordsText_ = aText;
  const std::optional<double> perSecond = rate_.PerSecond();
  std::string text = aText;
  if (const std::optional<int64_t> total = progress_.RecordsTotal()) {
    text += "  |  ";
    if (perSecond) text += converter::RateText(perSecond) + ", ";
    text += converter::TimeLeftText(rate_.SecondsLeft(*total - progress_.RecordsDone()));
  } else if (perSecond) {
    text += "  |  " + converter::RateText(perSecond);  // no total: no time left to tell
  }
  form_.SetStatusText(aPanel, QString::fromStdString(text));
}

// Widgets already in the wanted state are skipped, since turning updates on makes Qt schedule a
// repaint.
void WindowFrontEnd::SetProgressPainting(bool aPaint) {
  for (QWidget* widget : std::initializer_list<QWidget*>{form_.pbTables, form_.pbRecords, form_.StatusBar1})
    if (widget->updatesEnabled() != aPaint) widget->setUpdatesEnabled(aPaint);
}

// During a run, painting is open only while the events of a due call are processed. With
// kPaintSeconds at 0.1, calls at 5.00, 5.04 and 5.12 seconds paint at the first and the third; the
// second handles events such as a click on Cancel but leaves the bars as they were.
void WindowFrontEnd::ProcessMessages() {
  if (!running_) {
    QApplication::processEvents();
    return;
  }
  // The bars and the status bar show their latest values when they are let paint; between
  // two such points their changes are not painted.
  const double now = clock_();
  const bool paint = now - lastPaint_ >= kPaintSeconds;
  if (paint) {
    lastPaint_ = now;
    SetProgressPainting(true);
  }
  QApplication::processEvents();
  SetProgressPainting(false);
}

void WindowFrontEnd::ShowMessage(const std::string& aText) {
  SetProgressPainting(true);  // the window stays painted behind the box
  form_.ShowMessage(QString::fromStdString(aText));
}

// Painting stays on after the box closes, until the next ProcessMessages() of a run holds it back
// again.
void WindowFrontEnd::ShowError(const std::string& aText) {
  SetProgressPainting(true);
  form_.ShowError(QString::fromStdString(aText));
}

// The blocks are the given lines, the summary, the refused documents and the journals, with an
// empty line before each block after the first. The last two appear only if they have content.
// When aLines is empty, as for a failed run, the result starts with the empty line.
std::vector<std::string> WindowFrontEnd::ResultLines(const std::vector<std::string>& aLines,
                                                     const converter::RunSummary& aSummary) const {
  std::vector<std::string> lines = aLines;
  lines.emplace_back();
  for (const std::string& line : aSummary.Lines()) lines.push_back(line);
  if (aSummary.refused.Count() > 0) {
    lines.emplace_back();
    for (const std::string& line : aSummary.refused.ReportLines()) lines.push_back(line);
  }
  const std::vector<std::string>& journals = form_.Source().JournalLines();
  if (!journals.empty()) {
    lines.emplace_back();
    for (const std::string& line : journals) lines.push_back(line);
  }
  return lines;
}

void WindowFrontEnd::ShowDatabaseInfo(const std::vector<std::string>& aLines,
                                      const converter::RunSummary& aSummary) {
  SetProgressPainting(true);
  TfmInfo dialog(&form_);
  QStringList lines;
  for (const std::string& line : ResultLines(aLines, aSummary)) lines << QString::fromStdString(line);
  dialog.SetLines(lines);
  dialog.exec();
}

// A failed run that posted nothing also ends here without a dialog, as there is nothing on the
// server to tell of.
void WindowFrontEnd::ShowRunSummary(const converter::RunSummary& aSummary) {
  // A cancelled or closing run shows nothing more. After the error box of a failed run that
  // had posted documents, the same dialog as a completed run's tells what reached the server,
  // table by table, so that nobody has to guess which tables to convert again.
  if (aSummary.outcome != converter::RunOutcome::Failed || aSummary.total.posted == 0) return;
  SetProgressPainting(true);
  TfmInfo dialog(&form_);
  dialog.setWindowTitle(kFailedRunCaption);
  QStringList lines;
  for (const std::string& line : ResultLines({}, aSummary)) lines << QString::fromStdString(line);
  dialog.SetLines(lines);
  dialog.exec();
}

}  // namespace window
