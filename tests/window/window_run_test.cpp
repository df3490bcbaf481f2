// Start, Cancel, closing, Test and browse in the window, against a real pouchdb-server that the
// tests start, with table files written by testkit.
#include <gtest/gtest.h>

#include <QFile>

#include <nlohmann/json.hpp>

#include "app/window/window_front_end.h"
#include "tests/support/pouch_server.h"
#include "tests/support/scratch_folder_test.h"
#include "tests/window/url_recorder.h"
#include "tests/window/window_test_support.h"

namespace {

using testsupport::PouchServer;
using window::TForm1;
using windowtest::Box;

// The run tests click the window's own buttons in this process and check its controls, its boxes
// and the documents on the server. A click on Start or Verify returns when the run is over, so the
// middle of a run is reached through AtMessagePoint callbacks, registered before the click. Such a
// callback returns false until the status text it waits for appears, and true once it has done its
// work. WindowRun's tests share one server and delete the database before each test. DocCount
// gives -1 for any reply but 200, which tells a missing database from an empty one.
int64_t DocCount(const PouchServer& aServer, const std::string& aUserPassword = std::string()) {
  const PouchServer::Reply reply = aServer.Request("GET", "/ostrivel5to6", "", aUserPassword);
  if (reply.status != 200) return -1;
  return nlohmann::json::parse(reply.body).at("doc_count").get<int64_t>();
}

bool Contains(const std::string& aText, const std::string& aPart) {
  return aText.find(aPart) != std::string::npos;
}

class WindowRun : public testsupport::ScratchFolderTest {
protected:
  WindowRun() : ScratchFolderTest("nx-window-run") {}

  // One server process serves the whole suite. What a test leaves in it would meet the next test,
  // hence the DELETE in SetUp.
  static void SetUpTestSuite() { server_ = new PouchServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // This override replaces the base's SetUp, so the base has to be called explicitly.
    ScratchFolderTest::SetUp();
    // The reply is ignored on purpose: when no database exists yet there is nothing to delete, and
    // that is as good a start.
    server_->Request("DELETE", "/ostrivel5to6");
  }

  // A second call with the same name replaces the file, which the update test uses to shorten
  // Gamma. The tests expect the records on the server as name and number, such as Alpha-1 for the
  // first.
  void Table(const std::string& aName, int aRecords) {
    testkit::WriteSampleTable(PathOf(aName + ".nx1"), windowtest::NumberedTable(aRecords));
  }
  // The window with the scratch folder loaded and the server's URL typed in.
  void Load(TForm1& aForm, const std::string& aUrl) {
    aForm.show();
    aForm.LoadDataFolder(QString::fromStdString(folder_));
    aForm.lbUrl->setText(QString::fromStdString(aUrl));
  }
  // Called straight after the click returns, without waiting for events, so the run itself must
  // have restored the controls by then. It holds for every ending: success, failure, cancel and
  // close.
  static void ExpectIdle(TForm1& aForm) {
    // The casts give the braced list a single element type, without which it doesn't compile.
    // pnTabList needs none because it is a plain QWidget pointer already.
    for (QWidget* control : {static_cast<QWidget*>(aForm.cbDel), static_cast<QWidget*>(aForm.lbUsername),
                             static_cast<QWidget*>(aForm.lbPassword), aForm.pnTabList,
                             static_cast<QWidget*>(aForm.btStart), static_cast<QWidget*>(aForm.lbUrl),
                             static_cast<QWidget*>(aForm.btTest), static_cast<QWidget*>(aForm.btDataFolder)})
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(aForm.btCancel->isEnabled());
    EXPECT_EQ(aForm.pbTables->value(), 0);
    EXPECT_EQ(aForm.pbRecords->value(), 0);
    // The flag must be back at 0 after a cancelled or closed run too, not just after one that went
    // through.
    EXPECT_EQ(aForm.Converter().CancelFlag(), 0);
  }

  static PouchServer* server_;
};

PouchServer* WindowRun::server_ = nullptr;

TEST_F(WindowRun, TicksInTheTickedOnlyViewChooseTheTablesAndTheResultDialogShowsTheRun) {
  Table("Alpha", 3);
  Table("Beta", 0);
  Table("Delta", 2);
  Table("Gamma", 1001);
  windowtest::ModalWatcher boxes;
  boxes.ScreenshotResultAs("window-result-dialog.png");
  TForm1 form;
  // Loading leaves the tables ticked, so the tests that touch no tick convert the whole folder.
  Load(form, server_->Url());
  // Delta unticked, then the ticked-only view, and Beta unticked in it.
  form.CheckListBox1->SetChecked(2, false);
  form.Button6->click();
  // The list now holds three rows, so positions from here on count in the shortened view: row 1 is
  // Beta and row 2 is Gamma, where Delta stood before.
  ASSERT_EQ(form.CheckListBox1->Items(), QStringList({"Alpha", "Beta", "Gamma"}));
  form.CheckListBox1->SetChecked(1, false);

  // Seen at the message point after Gamma's first batch.
  bool seen = false;
  windowtest::AtMessagePoint during([&] {
    // 503 is Alpha's 3 records plus Gamma's first batch of 500. The separator after the number
    // belongs to the text during a run; the final text lacks it.
    if (!form.StatusText(1).startsWith("Total records: 503  |  ")) return false;
    seen = true;
    EXPECT_EQ(form.StatusText(0), "Table remains: 0 in progress: Gamma");
    for (QWidget* control : {static_cast<QWidget*>(form.cbDel), static_cast<QWidget*>(form.lbUsername),
                             static_cast<QWidget*>(form.lbPassword), form.pnTabList,
                             static_cast<QWidget*>(form.btStart), static_cast<QWidget*>(form.lbUrl),
                             static_cast<QWidget*>(form.btTest), static_cast<QWidget*>(form.btDataFolder),
                             static_cast<QWidget*>(form.btOptions)})
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form.btCancel->isEnabled());
    EXPECT_TRUE(form.SpeedButton1->isEnabled());
    // Two tables are ticked, Alpha and Gamma. The bar counts the table in progress as well, so it
    // already stands at 2 while Gamma is being read.
    EXPECT_EQ(form.pbTables->maximum(), 2);
    EXPECT_EQ(form.pbTables->value(), 2);
    // This bar covers the current table alone: 500 of Gamma's 1001, not 503 of the run's 1004.
    EXPECT_EQ(form.pbRecords->maximum(), 1001);
    EXPECT_EQ(form.pbRecords->value(), 500);
    windowtest::Screenshot(form, "window-during-run.png");
    return true;
  });
  form.btStart->click();

  // Without this check a callback that never met its status text would let the test pass with none
  // of its expectations run.
  EXPECT_TRUE(seen);
  ExpectIdle(form);
  EXPECT_EQ(form.StatusText(0), "Table remains: 0 in progress: Gamma");
  EXPECT_EQ(form.StatusText(1), "Total records: 1004");
  // 3 from Alpha and 1001 from Gamma.
  EXPECT_EQ(DocCount(*server_), 1004);
  EXPECT_EQ(server_->Request("GET", "/ostrivel5to6/Alpha-1").status, 200);
  // Delta was unticked before the view was narrowed, so this shows that a table hidden from the
  // list stays out of the run.
  EXPECT_EQ(server_->Request("GET", "/ostrivel5to6/Delta-1").status, 404);

  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const Box& result = boxes.Boxes()[0];
  EXPECT_EQ(result.kind, "result");
  EXPECT_EQ(result.title, "DONE! Database Info");
  EXPECT_FALSE(result.memoEnabled);
  EXPECT_GE(result.size.width(), 338);
  EXPECT_GE(result.size.height(), 263);
  // A search backwards from position 0 can match only at the very start, so this reads as "starts
  // with a line break".
  EXPECT_EQ(result.text.rfind("\n", 0), 0u) << result.text;  // one empty line first
  EXPECT_TRUE(Contains(result.text, "\ndb_name: ostrivel5to6\n")) << result.text;
  EXPECT_TRUE(Contains(result.text, "\ndoc_count: 1004\n")) << result.text;
  // The summary: one line per table read, the totals, the check and the outcome.
  EXPECT_TRUE(Contains(result.text, "\nAlpha ")) << result.text;
  EXPECT_TRUE(Contains(result.text, "\nGamma ")) << result.text;
  // The line break and the blank around the name tie the match to the start of a summary row, so a
  // mention elsewhere in the text wouldn't count.
  EXPECT_FALSE(Contains(result.text, "\nBeta ")) << result.text;
  EXPECT_TRUE(Contains(result.text, "Outcome: success")) << result.text;
}

TEST_F(WindowRun, VerifyShowsTheComparisonInTheResultDialogAndCancelStopsIt) {
  Table("Alpha", 3);
  Table("Gamma", 1001);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  // This run fills the database that Verify compares against. Its result dialog is box 0, so the
  // boxes of the two Verify clicks are 1 and 2.
  form.btStart->click();
  ASSERT_EQ(DocCount(*server_), 1004);
  const std::string alpha2 = server_->Request("GET", "/ostrivel5to6/Alpha-2").body;
  // The server deletes a document only when given its current revision, so that is read first.
  const std::string rev = nlohmann::json::parse(alpha2).at("_rev").get<std::string>();
  ASSERT_EQ(server_->Request("DELETE", "/ostrivel5to6/Alpha-2?rev=" + rev).status, 200);

  // While it reads, the controls are disabled as during a Start.
  bool seen = false;
  windowtest::AtMessagePoint during([&] {
    if (!form.StatusText(0).startsWith("Verifying: ")) return false;
    seen = true;
    EXPECT_FALSE(form.btStart->isEnabled());
    EXPECT_FALSE(form.btVerify->isEnabled());
    EXPECT_FALSE(form.btTest->isEnabled());
    EXPECT_TRUE(form.btCancel->isEnabled());
    return true;
  });
  boxes.ScreenshotResultAs("window-verify-dialog.png");
  form.btVerify->click();
  EXPECT_TRUE(seen);
  ExpectIdle(form);
  EXPECT_TRUE(form.btVerify->isEnabled());
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  const Box& result = boxes.Boxes()[1];
  EXPECT_EQ(result.kind, "result");
  EXPECT_EQ(result.title, TForm1::kVerifyCaption);
  EXPECT_TRUE(Contains(result.text, "Missing in Alpha: Alpha-2")) << result.text;
  // The tables hold 1004 records and the database 1003 of them. The one missing is the deleted
  // Alpha-2.
  EXPECT_TRUE(Contains(result.text, "\nTotal     1004     1003        1          0      0\n")) << result.text;
  EXPECT_TRUE(Contains(result.text, "Outcome: differences")) << result.text;

  // Cancel at the first progress step ends it with "Canceled" and no result dialog.
  windowtest::AtMessagePoint cancel([&] {
    if (!form.StatusText(0).startsWith("Verifying: ")) return false;
    // The click happens inside the Verify click that is still running, just as a user's click
    // would be handled at a message point.
    form.btCancel->click();
    return true;
  });
  form.btVerify->click();
  ExpectIdle(form);
  // One box more than before: the cancelled comparison adds its message and no result.
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[2].kind, "message");
  EXPECT_EQ(boxes.Boxes()[2].text, "Canceled");
}

// "Update an existing conversion" in the Options: Start compares the ticked tables with the
// database and writes only what changed, with its report in the result dialog.
TEST_F(WindowRun, WithUpdateInTheOptionsStartWritesOnlyWhatChanged) {
  // The first run stores 3 + 1001 = 1004 documents, the state that the changed files are compared
  // with.
  Table("Alpha", 3);
  Table("Gamma", 1001);
  windowtest::ModalWatcher boxes;
  {
    // The first window is destroyed before the files change, so the second one starts from the
    // folder and the database alone.
    TForm1 form;
    Load(form, server_->Url());
    form.btStart->click();
  }
  ASSERT_EQ(DocCount(*server_), 1004);
  // Days later: Alpha has a fourth record and another name for the second, Gamma lost its last.
  testkit::SampleTable alpha = windowtest::NumberedTable(4);
  // Row 1, column 1 is the name of the second record, which becomes document Alpha-2.
  alpha.rows[1][1] = testkit::ShortStringValue("Renamed");
  testkit::WriteSampleTable(PathOf("Alpha.nx1"), alpha);
  Table("Gamma", 1000);

  TForm1 form;
  Load(form, server_->Url());
  // Starts from the form's current options and changes one field, so the rest keep their defaults.
  window::WindowOptions options = form.Options();
  options.updateExisting = true;
  form.SetOptions(options);
  bool seen = false;
  windowtest::AtMessagePoint during([&] {
    if (!form.StatusText(0).startsWith("Updating: ")) return false;
    seen = true;
    EXPECT_FALSE(form.btStart->isEnabled());
    EXPECT_FALSE(form.btVerify->isEnabled());
    EXPECT_TRUE(form.btCancel->isEnabled());
    return true;
  });
  boxes.ScreenshotResultAs("window-update-dialog.png");
  form.btStart->click();
  EXPECT_TRUE(seen);
  ExpectIdle(form);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  const Box& result = boxes.Boxes()[1];
  EXPECT_EQ(result.kind, "result");
  EXPECT_EQ(result.title, TForm1::kUpdateCaption);
  // Alpha's 4 records are 2 unchanged (the first and third), one new (the fourth) and one changed
  // (the second). Gamma's 1000 are all unchanged, and the 1 further on is the document whose
  // record is gone.
  for (const char* part : {"\nAlpha          4          2        1        1        0        0",
                           "\nGamma       1000       1000        0        0        1        0",
                           "The database now matches the folder.", "Outcome: success"})
    EXPECT_TRUE(Contains(result.text, part)) << part << "\n" << result.text;
  // The same number as before the update, 1004 + 1 - 1, so the count alone proves little. The two
  // requests below check which document went and which changed.
  EXPECT_EQ(DocCount(*server_), 1004);
  EXPECT_EQ(server_->Request("GET", "/ostrivel5to6/Gamma-1001").status, 404);
  EXPECT_TRUE(Contains(server_->Request("GET", "/ostrivel5to6/Alpha-2").body, "\"Name\":\"Renamed\""));
}

// The second panel gives the rate and the time left beside the records while the run goes, and
// its own text alone afterwards. The clock moves on by a quarter of a second at each reading.
TEST_F(WindowRun, TheStatusBarShowsTheRateAndTheTimeLeftDuringARun) {
  Table("Big", 2000);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  double now = 0;
  // Time depends on how often the clock is read, not on the speed of the machine. One reading more
  // or less per batch in the front end would change the rate expected below.
  form.FrontEnd().SetClock([&now] { return now += 0.25; });
  std::vector<QString> seen;
  windowtest::AtMessagePoint during([&] {
    // An enabled Cancel button marks the run, so texts shown outside it are not collected.
    if (!form.btCancel->isEnabled() || !form.StatusText(1).startsWith("Total records: ")) return false;
    // Several message points can pass with the same text, so only a change is recorded.
    if (seen.empty() || seen.back() != form.StatusText(1)) seen.push_back(form.StatusText(1));
    // Returning true at 1000 ends the callback's calls, which is why the text for 1500 records
    // isn't in the expected list.
    if (!form.StatusText(1).startsWith("Total records: 1000 ")) return false;
    EXPECT_EQ(form.pbRecords->value(), 1000);
    windowtest::Screenshot(form, "window-rate-during-run.png");
    return true;
  });
  form.btStart->click();

  // No rate before a second of records is in; then 1000 records in the last second.
  EXPECT_EQ(seen, std::vector<QString>({"Total records: 0  |  estimating time left",
                                        "Total records: 500  |  estimating time left",
                                        "Total records: 1000  |  1000 rec/s, 1s left"}));
  EXPECT_EQ(form.StatusText(1), "Total records: 2000");
  EXPECT_EQ(DocCount(*server_), 2000);
  ExpectIdle(form);
}

TEST_F(WindowRun, TheOptionsParallelRequestsPostTheSameDocumentsAcrossTables) {
  // With batches of 500, Alpha needs three (500, 500, 201), Beta one and Gamma two, so four
  // requests at a time must span more than one table.
  Table("Alpha", 1201);
  Table("Beta", 7);
  Table("Gamma", 999);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  window::WindowOptions options = form.Options();
  options.parallelRequests = 4;
  form.SetOptions(options);
  form.btStart->click();

  // Shows that the option went from the form to the converter and wasn't just stored.
  EXPECT_EQ(form.Converter().ParallelRequests(), 4);
  ExpectIdle(form);
  // 1201 + 7 + 999. A batch lost between the parallel requests would show here, and the first and
  // last ids below cover the ends of the tables.
  EXPECT_EQ(DocCount(*server_), 2207);
  for (const char* id : {"Alpha-1", "Alpha-1201", "Beta-7", "Gamma-1", "Gamma-999"})
    EXPECT_EQ(server_->Request("GET", std::string("/ostrivel5to6/") + id).status, 200) << id;
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].kind, "result");
  EXPECT_TRUE(Contains(boxes.Boxes()[0].text, "Outcome: success")) << boxes.Boxes()[0].text;
}

TEST_F(WindowRun, CancelAtABatchEndStopsBeforeThatBatchIsPosted) {
  Table("Big", 1200);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  windowtest::AtMessagePoint cancel([&] {
    // The panel counts records read. At this point the first 500 are read but not yet posted.
    if (!form.StatusText(1).startsWith("Total records: 500  |  ")) return false;
    form.btCancel->click();
    return true;
  });
  form.btStart->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].kind, "message");
  EXPECT_EQ(boxes.Boxes()[0].text, "Canceled");
  // 0 and not -1: the database was created, and the first batch never reached it.
  EXPECT_EQ(DocCount(*server_), 0);
  ExpectIdle(form);
}

// Each case interrupts a conversion in one window, then presses Start in a second window and
// answers its question with another button. Cancel leaves the 500 stored documents alone, while
// Resume and Start anew both end with all 1200 + 30.
TEST_F(WindowRun, AnInterruptedConversionIsResumedOrStartedAnew) {
  Table("Big", 1200);
  Table("Small", 30);
  struct Case {
    const char* button;
    int docCountAfter;  // before the result dialog's own check
    bool asked;
  } cases[] = {{"Cancel", 500, true}, {"Resume", 1230, true}, {"Start anew", 1230, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // SetUp runs once per test, not per case, so the database of the case before is removed here.
    server_->Request("DELETE", "/ostrivel5to6");
    {
      // The first run is cancelled after its first batch reached the server.
      windowtest::ModalWatcher boxes;
      TForm1 form;
      Load(form, server_->Url());
      windowtest::AtMessagePoint cancel([&] {
        // When 1000 records are read, the first batch is stored and the second is still waiting.
        // Cancelling now leaves exactly 500 documents.
        if (!form.StatusText(1).startsWith("Total records: 1000  |  ")) return false;
        form.btCancel->click();
        return true;
      });
      form.btStart->click();
      ASSERT_EQ(DocCount(*server_), 500);
    }
    // The first window and its watcher are gone by now, so what the second window knows of the
    // interruption must have been kept outside them. Its boxes are counted from 0 again.
    windowtest::ModalWatcher boxes;
    boxes.AnswerQuestionsWith(c.button, std::string(c.button) == "Resume" ? "window-resume.png" : "");
    TForm1 form;
    Load(form, server_->Url());
    form.btStart->click();
    // At least one, because the number depends on the answer: one box for Cancel, two for the
    // others.
    ASSERT_GE(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].kind, "question");
    // The total spans both tables, 1200 + 30, and is written with a thousands separator.
    EXPECT_EQ(boxes.Boxes()[0].text, "Resume the interrupted conversion? (500 of 1,230 records stored)");
    EXPECT_EQ(DocCount(*server_), c.docCountAfter);
    if (std::string(c.button) == "Cancel") {
      EXPECT_EQ(boxes.Boxes().size(), 1u);  // nothing more: the Start did not begin
    } else {
      ASSERT_EQ(boxes.Boxes().size(), 2u);
      EXPECT_EQ(boxes.Boxes()[1].kind, "result");
      EXPECT_TRUE(Contains(boxes.Boxes()[1].text, "Outcome: success")) << boxes.Boxes()[1].text;
      for (const char* id : {"Big-1", "Big-1200", "Small-30"})
        EXPECT_EQ(server_->Request("GET", std::string("/ostrivel5to6/") + id).status, 200) << id;
    }
    ExpectIdle(form);
  }
}

TEST_F(WindowRun, ClosingTheWindowDuringARunShowsNothing) {
  Table("Big", 1200);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  windowtest::AtMessagePoint close([&] {
    if (!form.StatusText(1).startsWith("Total records: 500  |  ")) return false;
    // Closes the window from within its own Start click. The form lives on the stack, so it can
    // still be examined after closing.
    form.close();
    return true;
  });
  form.btStart->click();
  // A run ended by the Cancel button says "Canceled"; one ended by closing must not raise a box
  // over a window that is gone.
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(DocCount(*server_), 0);
  ExpectIdle(form);
}

TEST_F(WindowRun, ATableThatFailsWhileBeingReadAfterGoodOnesKeepsTheirDocuments) {
  Table("A_good", 3);
  Table("B_good", 2);
  Table("C_bad", 300);
  // Its last record block is damaged: the table opens, and reading fails on the way.
  windowtest::DamageLastBlockSigned(PathOf("C_bad.nx1"), "NXDH");
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  // The damaged table is still listed and ticked, so the failure comes during the run and not on
  // loading.
  ASSERT_EQ(form.CheckListBox1->count(), 3);
  boxes.ScreenshotResultAs("window-failed-run.png");
  form.btStart->click();
  // The error box comes first and the summary second, so the user still learns what was stored.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].kind, "error");
  // Then what reached the server, table by table.
  const windowtest::Box& summary = boxes.Boxes()[1];
  EXPECT_EQ(summary.kind, "result");
  EXPECT_EQ(summary.title, window::WindowFrontEnd::kFailedRunCaption);
  for (const char* part : {"A_good", "B_good", "C_bad", "incomplete", "Outcome: failed"})
    EXPECT_TRUE(Contains(summary.text, part)) << part << "\n" << summary.text;
  // 3 + 2 from the good tables. C_bad's 300 records are fewer than a batch of 500, so none had
  // been posted when its reading failed.
  EXPECT_EQ(DocCount(*server_), 5);
  EXPECT_EQ(form.StatusText(0), "Table remains: 0 in progress: C_bad");
  ExpectIdle(form);
}

// The Options dialog's "Salvage the readable records": the damaged table's sound records are
// converted with the others, and the result dialog says what was lost.
TEST_F(WindowRun, WithSalvageADamagedTableGivesItsSoundRecordsAndTheResultDialogSaysWhatWasLost) {
  Table("A_good", 3);
  Table("C_bad", 300);
  Table("D_good", 2);
  windowtest::DamageLastBlockSigned(PathOf("C_bad.nx1"), "NXDH");
  windowtest::ModalWatcher boxes;
  boxes.ScreenshotResultAs("window-salvaged-run.png");
  TForm1 form;
  Load(form, server_->Url());
  window::WindowOptions options = form.Options();
  options.onDamaged = converter::OnDamaged::Salvage;
  form.SetOptions(options);
  form.btStart->click();

  // One box only: with Salvage the damage is told in the result dialog and raises no error box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const windowtest::Box& result = boxes.Boxes()[0];
  EXPECT_EQ(result.kind, "result");
  for (const char* part : {"damaged blocks", "  Ostrabase: ", "Outcome: failed"})
    EXPECT_TRUE(Contains(result.text, part)) << part << "\n" << result.text;
  const std::string salvagedText = "Damaged: C_bad: salvaged ";
  // Finds where the number starts. If the text were missing, the substr below would begin at a
  // wrong place, hence the ASSERT.
  const std::size_t at = result.text.find(salvagedText);
  ASSERT_NE(at, std::string::npos) << result.text;
  // Reads the digits and stops at the first other character. The number is taken from the dialog
  // because it depends on how many records the damaged block held.
  const int salvaged = std::stoi(result.text.substr(at + salvagedText.size()));
  EXPECT_GT(salvaged, 0);
  EXPECT_LT(salvaged, 300);
  // Ties the number reported to the user to what the server really holds, between A_good's 3 and
  // D_good's 2.
  EXPECT_EQ(DocCount(*server_), 3 + salvaged + 2);
  // D_good comes after the damaged table, so the run went on past it.
  EXPECT_EQ(server_->Request("GET", "/ostrivel5to6/D_good-2").status, 200);
  ExpectIdle(form);
}

// A_good can be read and comes first in the list, so an untouched database shows that the tables
// are opened before the first one is sent.
TEST_F(WindowRun, ATableThatCannotBeOpenedStopsTheStartBeforeTheServerIsTouched) {
  Table("A_good", 3);
  QFile bad(QString::fromStdString(PathOf("C_bad.nx1")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // Two blocks' worth of one repeated byte instead of a table, so opening fails, unlike the
  // damaged block of the tests above.
  bad.write(QByteArray(8192, '\x5a'));
  bad.close();
  ASSERT_EQ(server_->Request("PUT", "/ostrivel5to6").status, 201);
  // A document of no table. It would vanish if the database were deleted, and the count would rise
  // if A_good were written.
  ASSERT_EQ(server_->Request("PUT", "/ostrivel5to6/kept", R"({"a":"b"})").status, 201);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  // Asks for the database to be deleted first, which makes a Start that fails too late do the most
  // harm.
  form.cbDel->setChecked(true);
  form.btStart->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].kind, "error");
  EXPECT_TRUE(Contains(boxes.Boxes()[0].text, "C_bad")) << boxes.Boxes()[0].text;
  // The database was neither deleted nor written.
  EXPECT_EQ(DocCount(*server_), 1);
  ExpectIdle(form);
}

// Each case gets its own window and one error box. The first has a good folder and a dead server,
// the second a good server and no folder, so the expected text shows which of the two was at
// fault.
TEST_F(WindowRun, FailuresBeforeAnyDocumentShowTheErrorBox) {
  Table("Alpha", 3);
  struct Case {
    const char* name;
    bool pickFolder;
    std::string url;
    std::string expected;  // part of the error box's text
  };
  const std::vector<Case> cases = {
      {"a server that is down", true, "http://127.0.0.1:" + std::to_string(testsupport::FreeLocalPort()),
       "REST request failed"},
      {"Start before any folder was picked", false, server_->Url(), "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windowtest::ModalWatcher boxes;
    TForm1 form;
    // Load isn't used here, because it would pick the folder in the second case as well.
    form.show();
    if (c.pickFolder) form.LoadDataFolder(QString::fromStdString(folder_));
    form.lbUrl->setText(QString::fromStdString(c.url));
    form.btStart->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].kind, "error");
    EXPECT_TRUE(Contains(boxes.Boxes()[0].text, c.expected)) << boxes.Boxes()[0].text;
    ExpectIdle(form);
  }
}

TEST_F(WindowRun, RefusedDocumentsAreListedInTheResultDialog) {
  Table("People", 3);
  ASSERT_EQ(server_->Request("PUT", "/ostrivel5to6").status, 201);
  // The id is the one that the second record will get. The converter's document carries no
  // revision of this one, so the server answers with a conflict.
  ASSERT_EQ(server_->Request("PUT", "/ostrivel5to6/People-2", R"({"kept":"yes"})").status, 201);
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  form.btStart->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const std::string& text = boxes.Boxes()[0].text;
  // The empty line in front sets the list apart from the text before it, and each refused document
  // has its id and the server's reason.
  EXPECT_TRUE(Contains(text, "\n\nRefused documents: 1\n  People-2: conflict")) << text;
  EXPECT_TRUE(Contains(text, "Outcome: failed")) << text;
  // The two new documents and the one kept: a refusal doesn't hold back the rest of its batch.
  EXPECT_EQ(DocCount(*server_), 3);
}

TEST_F(WindowRun, TheResultDialogListsTheJournalsThatOpeningTheFolderFound) {
  Table("People", 2);
  QFile bad(QString::fromStdString(PathOf("21.n$2")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // 64 equal bytes under a journal's name are no journal that can be applied or discarded, so the
  // file stays and is counted as left in place.
  bad.write(QByteArray(64, 'x'));
  bad.close();
  windowtest::ModalWatcher boxes;
  TForm1 form;
  Load(form, server_->Url());
  // Read before Start, because the run writes its record totals into the same panel.
  EXPECT_EQ(form.StatusText(1), "Transaction journals: 0 applied, 0 discarded, 1 left in place");
  form.btStart->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const std::string& text = boxes.Boxes()[0].text;
  // A journal left in place is reported after the outcome and doesn't turn the success into a
  // failure.
  EXPECT_TRUE(Contains(text, "Outcome: success\n\nTransaction journal 21.n$2 left in place")) << text;
}

// No folder is loaded: the button needs only the address. The same window tries a running server
// and then a port without one, so a first success must not linger.
TEST_F(WindowRun, TestButton) {
  windowtest::ModalWatcher boxes;
  TForm1 form;
  form.show();
  form.lbUrl->setText(QString::fromStdString(server_->Url()));
  form.btTest->click();
  form.lbUrl->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(testsupport::FreeLocalPort())));
  form.btTest->click();
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].kind, "message");
  EXPECT_EQ(boxes.Boxes()[0].text, "Connection successful!");
  EXPECT_EQ(boxes.Boxes()[1].kind, "error");
  EXPECT_TRUE(Contains(boxes.Boxes()[1].text, "REST request failed")) << boxes.Boxes()[1].text;
}

// A server that wants a login: the run's requests are refused silently, the information
// request shows the protocol-error message and then still its dialog.
TEST(WindowLogin, WrongCredentialsStopTheStartAtItsFirstRequest) {
  char pattern[] = "/tmp/nx-window-login-XXXXXX";
  // mkdtemp writes the final name into the array, so the path is copied only after this call.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  testkit::WriteSampleTable(folder + "/People.nx1", windowtest::NumberedTable(2));
  // A server of its own, because adding an administrator would make the shared one refuse the
  // other tests' requests without a login.
  PouchServer server;
  server.AddAdmin("admin", "s3cret-Pass");

  windowtest::ModalWatcher boxes;
  TForm1 form;
  form.show();
  form.LoadDataFolder(QString::fromStdString(folder));
  form.lbUrl->setText(QString::fromStdString(server.Url()));
  form.lbUsername->setText("admin");
  form.lbPassword->setText("wrong");
  form.btTest->click();
  form.btStart->click();
  // Removed before the first ASSERT below, which would leave the function and the folder behind.
  std::filesystem::remove_all(folder);

  // Test shows the refusal; Start stops at the database's creation, which every later request
  // would meet as well, and says why.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Response 401: Unauthorized");
  EXPECT_EQ(boxes.Boxes()[1].kind, "error");
  const std::string& text = boxes.Boxes()[1].text;
  EXPECT_TRUE(Contains(text, "Creating the database was refused: Response 401: Unauthorized")) << text;
  EXPECT_TRUE(Contains(text, "check the user name and password")) << text;
  // "wrong" is the password typed above; it must not turn up in the message.
  EXPECT_FALSE(Contains(text, "wrong")) << text;
  // Asked with valid credentials, so -1 means that the database doesn't exist and not that this
  // request was refused too.
  EXPECT_EQ(DocCount(server, "admin:s3cret-Pass"), -1);
  EXPECT_TRUE(form.btStart->isEnabled());
}

// Each typed address is paired with the page that must be opened, and an empty expectation means
// that nothing may be opened. Blanks and trailing slashes are dropped, an address without a scheme
// gets http, and the other schemes are ignored.
TEST(WindowBrowse, OpensTheDatabasePageOfHttpAddressesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:5984", "http://127.0.0.1:5984/_utils/#database/ostrivel5to6/_all_docs"},
      {" https://kell.example.com:6984// ", "https://kell.example.com:6984/_utils/#database/ostrivel5to6/_all_docs"},
      {"127.0.0.1:5984", "http://127.0.0.1:5984/_utils/#database/ostrivel5to6/_all_docs"},
      {"", ""},
      {"ftp://kell.example.com", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
  };
  // Must exist before the first click, or the pages would go to the desktop's real browser. Its
  // destructor gives http and https back.
  windowtest::UrlRecorder recorder;
  TForm1 form;
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    // The recorder serves all cases, so it is emptied to make the count below that of this click
    // alone.
    recorder.opened.clear();
    form.lbUrl->setText(QString::fromStdString(typed));
    form.SpeedButton1->click();
    if (expected.empty()) {
      EXPECT_TRUE(recorder.opened.isEmpty());
    } else {
      ASSERT_EQ(recorder.opened.size(), 1);
      EXPECT_EQ(recorder.opened[0].toString().toStdString(), expected);
    }
  }
}

}  // namespace
