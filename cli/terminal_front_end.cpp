#include "cli/terminal_front_end.h"

#include <iostream>

#include "platform/console.h"

namespace cli {

TerminalFrontEnd::TerminalFrontEnd(RunInputs aInputs, std::function<void()> aOnProcessMessages)
    : inputs_(std::move(aInputs)), onProcessMessages_(std::move(aOnProcessMessages)) {
  SetShowProgress(nx::platform::StandardErrorIsTerminal());
}

void TerminalFrontEnd::SetRunning(bool aRunning) {
  if (aRunning) progress_.Reset();
  else reporter_.End();
}

void TerminalFrontEnd::SetBarMaximum(converter::ProgressBar aBar, int aMaximum) {
  progress_.SetBarMaximum(aBar, aMaximum);
}

void TerminalFrontEnd::SetBarPosition(converter::ProgressBar aBar, int aPosition) {
  progress_.SetBarPosition(aBar, aPosition);
}

void TerminalFrontEnd::SetStatusText(int aPanel, const std::string& aText) {
  progress_.SetStatusText(aPanel, aText);
}

void TerminalFrontEnd::ProcessMessages() {
  if (onProcessMessages_) onProcessMessages_();
  DrawProgressLine();
}

void TerminalFrontEnd::ShowTable(int aNumber, int aTotal, const std::string& aName, int aRecords) {
  progress_.StartTable(aNumber, aTotal, aName, aRecords);
  DrawProgressLine();
}

void TerminalFrontEnd::ShowRecords(int aDone) {
  progress_.SetTableDone(aDone);
  DrawProgressLine();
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
