#include "cli/terminal_front_end.h"

#include <cstdio>
#include <iostream>

#include "platform/console.h"

namespace cli {

TerminalFrontEnd::TerminalFrontEnd(RunInputs aInputs, std::function<void()> aOnProcessMessages)
    : inputs_(std::move(aInputs)),
      onProcessMessages_(std::move(aOnProcessMessages)),
      progress_(nx::platform::StandardErrorIsTerminal()) {}

void TerminalFrontEnd::SetRunning(bool aRunning) {
  if (!aRunning) ClearProgressLine();
}

void TerminalFrontEnd::SetBarMaximum(converter::ProgressBar aBar, int aMaximum) {
  if (aBar == converter::ProgressBar::Tables) {
    tablesTotal_ = aMaximum;
    return;
  }
  // A table without records shows its bar full: a second maximum of 10 after a first of 0.
  ++recordMaximaSinceReset_;
  emptyTable_ = recordMaximaSinceReset_ == 2 && recordsMax_ == 0 && aMaximum == 10;
  if (!emptyTable_) recordsMax_ = aMaximum;
}

void TerminalFrontEnd::SetBarPosition(converter::ProgressBar aBar, int aPosition) {
  if (aBar == converter::ProgressBar::Tables) {
    tablesDone_ = aPosition;
    namePending_ = aPosition > 0;  // a new table, named by the next status text
  } else if (!emptyTable_) {
    recordsDone_ = aPosition;
  }
  if (aBar == converter::ProgressBar::Records && aPosition == 0) {
    emptyTable_ = false;
    recordMaximaSinceReset_ = 0;
    recordsMax_ = 0;
    recordsDone_ = 0;
  }
}

void TerminalFrontEnd::SetStatusText(int aPanel, const std::string& aText) {
  static const std::string kMarker = " in progress: ";
  if (aPanel != 0) return;
  namePending_ = false;
  const std::size_t at = aText.find(kMarker);
  tableName_ = at == std::string::npos ? std::string() : aText.substr(at + kMarker.size());
}

void TerminalFrontEnd::ProcessMessages() {
  if (onProcessMessages_) onProcessMessages_();
  if (namePending_) return;
  DrawProgressLine();
}

void TerminalFrontEnd::ShowTable(int aNumber, int aTotal, const std::string& aName, int aRecords) {
  tablesDone_ = aNumber;
  tablesTotal_ = aTotal;
  tableName_ = aName;
  recordsMax_ = aRecords;
  recordsDone_ = 0;
  namePending_ = false;
  DrawProgressLine();
}

void TerminalFrontEnd::ShowRecords(int aDone) {
  recordsDone_ = aDone;
  DrawProgressLine();
}

void TerminalFrontEnd::DrawProgressLine() {
  if (!progress_ || tablesTotal_ == 0) return;
  std::fprintf(stderr, "\r\033[KTables %d/%d  Records %d/%d  %s", tablesDone_, tablesTotal_,
               recordsDone_, recordsMax_, tableName_.c_str());
  std::fflush(stderr);
  lineShown_ = true;
}

void TerminalFrontEnd::ClearProgressLine() {
  if (!lineShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineShown_ = false;
}

void TerminalFrontEnd::ShowMessage(const std::string& aText) {
  ClearProgressLine();
  std::cout << aText << std::endl;
}

void TerminalFrontEnd::ShowError(const std::string& aText) {
  ClearProgressLine();
  std::cerr << aText << std::endl;
}

void TerminalFrontEnd::ShowCanceled() { ShowError("Cancelled"); }

converter::ResumeAnswer TerminalFrontEnd::OnInterruptedRun(const converter::InterruptedRun& aRun) {
  std::string changes;
  for (const std::string& difference : aRun.differences)
    changes += (changes.empty() ? "" : "; ") + difference;
  if (inputs_.resume && changes.empty()) return converter::ResumeAnswer::Resume;
  std::string message;
  if (inputs_.resume) {
    message = "--resume cannot finish the interrupted conversion the database holds: " + changes +
              ". Run again with --delete to start anew.";
  } else if (changes.empty()) {
    message = "The database holds an interrupted conversion of this folder (" + aRun.progress +
              "). Run again with --resume to finish it, or with --delete to start anew.";
  } else {
    message = "The database holds an interrupted conversion of another folder, or of this one "
              "before it changed (" + changes + "). Run again with --delete to start anew.";
  }
  ShowError(message);
  return converter::ResumeAnswer::Stop;
}

void TerminalFrontEnd::ShowDatabaseInfo(const std::vector<std::string>& aLines,
                                        const converter::RunSummary& aSummary) {
  ClearProgressLine();
  // The dialog's first line is empty; a terminal needs no such spacer.
  for (std::size_t i = 0; i < aLines.size(); ++i) {
    if (i == 0 && aLines[i].empty()) continue;
    std::cout << aLines[i] << '\n';
  }
  std::cout << '\n';
  ShowRunSummary(aSummary);
}

void TerminalFrontEnd::ShowRunSummary(const converter::RunSummary& aSummary) {
  ClearProgressLine();
  for (const std::string& line : aSummary.Lines()) std::cout << line << '\n';
  std::cout.flush();
  for (const std::string& line : aSummary.refused.ReportLines()) std::cerr << line << '\n';
  std::cerr.flush();
}

}  // namespace cli
