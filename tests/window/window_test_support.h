// What the window's tests share: the modal boxes the window shows, recorded and closed as a user
// would close them; table folders written by testkit; screenshots into the build folder.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/window/U5to6.h"
#include "app/window/UDBInfo.h"
#include "testkit/sample_table.h"

namespace windowtest {

// One modal box as it was shown.
struct Box {
  std::string kind;   // "message", "error", "result" (the result dialog) or the class name
  std::string title;
  std::string text;   // the message, or the result dialog's lines joined by "\n"
  QSize size;         // the dialog's client size
  bool memoEnabled = true;
};

// Watches for modal boxes while it lives: records each one (optionally saving a screenshot of
// it into the build folder) and closes it with OK.
class ModalWatcher {
public:
  ModalWatcher() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // The result dialog is saved as aPng (a file name in the build folder) the next time.
  void ScreenshotResultAs(std::string aPng) { resultPng_ = std::move(aPng); }
  // A question (a box with buttons of its own) is answered with the button aText, and saved as
  // aPng when given.
  void AnswerQuestionsWith(std::string aText, std::string aPng = std::string()) {
    answer_ = std::move(aText);
    questionPng_ = std::move(aPng);
  }
  const std::vector<Box>& Boxes() const { return boxes_; }
  std::vector<Box> OfKind(const std::string& aKind) const {
    std::vector<Box> found;
    for (const Box& box : boxes_) if (box.kind == aKind) found.push_back(box);
    return found;
  }

private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    Box box;
    box.title = modal->windowTitle().toStdString();
    box.size = modal->size();
    if (auto* message = qobject_cast<QMessageBox*>(modal); message && message->icon() == QMessageBox::Question) {
      box.kind = "question";
      box.text = message->text().toStdString();
      if (!questionPng_.empty()) {
        message->grab().save(QString::fromStdString(std::string(NX_BINARY_DIR) + "/" + questionPng_));
        questionPng_.clear();
      }
      for (QAbstractButton* button : message->buttons()) {
        if (button->text().toStdString() == answer_) {
          button->click();
          break;
        }
      }
      if (message->isVisible()) message->reject();
    } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
      box.kind = message->icon() == QMessageBox::Critical ? "error" : "message";
      box.text = message->text().toStdString();
      message->done(QMessageBox::Ok);
    } else if (auto* info = dynamic_cast<window::TfmInfo*>(modal)) {
      box.kind = "result";
      box.text = info->Lines().join('\n').toStdString();
      box.memoEnabled = info->Memo1->isEnabled();
      if (!resultPng_.empty()) {
        info->grab().save(QString::fromStdString(std::string(NX_BINARY_DIR) + "/" + resultPng_));
        resultPng_.clear();
      }
      info->accept();
    } else {
      box.kind = modal->metaObject()->className();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      else modal->close();
    }
    boxes_.push_back(box);
  }

  QTimer timer_;
  std::vector<Box> boxes_;
  std::string resultPng_;
  std::string answer_;
  std::string questionPng_;
};

// Runs aStep at each point where the window processes pending messages (a zero timer fires
// there and nowhere else while a run holds the thread), until aStep returns true.
class AtMessagePoint {
public:
  explicit AtMessagePoint(std::function<bool()> aStep) : step_(std::move(aStep)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (step_()) timer_.stop();
    });
    timer_.start();
  }

private:
  std::function<bool()> step_;
  QTimer timer_;
};

// A table of aRecords records: ID (1, 2, ...) and Name.
inline testkit::SampleTable NumberedTable(int aRecords) {
  testkit::SampleTable table;
  table.fields = {{"ID", nx::structure::nxtInt32}, {"Name", nx::structure::nxtShortString, 20}};
  for (int i = 1; i <= aRecords; ++i)
    table.rows.push_back({testkit::Int32Value(i), testkit::ShortStringValue("Name " + std::to_string(i))});
  return table;
}

// Overwrites the signature of the last block of the table file aPath (blocks of 4096 bytes) that
// is signed aSignature, so that reading that block fails while the table still opens.
inline void DamageLastBlockSigned(const std::string& aPath, const std::string& aSignature) {
  std::fstream file(aPath, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t last = std::string::npos;
  for (std::size_t block = 4096; block + 4 <= bytes.size(); block += 4096)
    if (bytes.compare(block, 4, aSignature) == 0) last = block;
  if (last == std::string::npos) throw std::runtime_error("no block signed " + aSignature);
  file.clear();
  file.seekp(static_cast<std::streamoff>(last));
  file.write("XXXX", 4);
}

// Saves the window (aWidget) as aPng in the build folder.
inline void Screenshot(QWidget& aWidget, const std::string& aPng) {
  aWidget.grab().save(QString::fromStdString(std::string(NX_BINARY_DIR) + "/" + aPng));
}

}  // namespace windowtest
