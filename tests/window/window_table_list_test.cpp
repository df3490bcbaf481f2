// Picking a data folder and the four list buttons: Check All, Uncheck All, Toggle and Toggle
// show checked, with the two saved lists and the view flag.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <sstream>

#include "testkit/journal_writer.h"
#include "tests/support/scratch_folder_test.h"
#include "tests/window/window_test_support.h"

namespace {

using window::AllTablesList;
using window::CheckedTablesList;
using window::TForm1;

// Fixture whose scratch folder holds three small tables before each test body runs. State() turns
// the whole list into one string, so a single comparison covers names, order, ticks and the view
// flag; Row() finds the item that a step acts on.
class WindowTableList : public testsupport::ScratchFolderTest {
protected:
  WindowTableList() : ScratchFolderTest("nx-window") {}
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // The names are written out of order and in mixed case on purpose of the list checks: the
    // tests expect articles, Customers, Orders, which is an order that ignores case.
    for (const char* name : {"Orders", "Customers", "articles"})
      testkit::WriteSampleTable(PathOf(std::string(name) + ".nx1"), windowtest::NumberedTable(2));
  }

  // "name+" ticked, "name-" unticked, "name?" grayed, in the order shown; then "|" and the flag.
  static std::string State(TForm1& aForm) {
    std::ostringstream out;
    for (int i = 0; i < aForm.CheckListBox1->count(); ++i) {
      const Qt::CheckState state = aForm.CheckListBox1->State(i);
      // Each item ends with a space, so an empty list with flag 0 gives "| 0" and a ticked-only
      // view gives "articles+ Orders+ | 1".
      out << aForm.CheckListBox1->item(i)->text().toStdString()
          << (state == Qt::Checked ? "+" : state == Qt::Unchecked ? "-" : "?") << ' ';
    }
    out << "| " << aForm.Button6Tag;
    return out.str();
  }

  // Matches the exact text among the items shown now, so the row depends on the view: Orders is
  // row 2 in the full list but row 1 once Customers is hidden. Gives -1 for a name not shown, so a
  // step must name a visible item.
  static int Row(TForm1& aForm, const QString& aName) {
    for (int i = 0; i < aForm.CheckListBox1->count(); ++i)
      if (aForm.CheckListBox1->item(i)->text() == aName) return i;
    return -1;
  }
};

// Steps: "load" picks the scratch folder, "3".."6" press the list buttons, "-Name" unticks,
// "?Name" grays an item.
struct ListCase {
  const char* name;
  std::vector<std::string> steps;
  std::string expected;        // State() afterwards
  QStringList allTables;       // AllTablesList afterwards
  QStringList checkedTables;   // CheckedTablesList afterwards
};

TEST_F(WindowTableList, ListButtonsFollowTheSavedListsAndTheViewFlag) {
  const QStringList all = {"articles", "Customers", "Orders"};
  // Worked case for leaving the view: loading ticks all three, "-Customers" unticks one, and "6"
  // saves articles and Orders and shows only those. "-Orders" then changes the view alone, so the
  // second "6" brings Orders back ticked from the saved list, which ends up empty. Toggle in the
  // view also empties that list, while Check All and Uncheck All leave it filled.
  const std::vector<ListCase> cases = {
      {"nothing loaded: Check All", {"3"}, "| 0", {}, {}},
      {"nothing loaded: Uncheck All", {"4"}, "| 0", {}, {}},
      {"nothing loaded: Toggle", {"5"}, "| 0", {}, {}},
      {"nothing loaded: both toggles", {"6", "6"}, "| 0", {}, {}},
      {"loading ticks every table", {"load"}, "articles+ Customers+ Orders+ | 0", all, {}},
      {"Toggle after loading unticks all", {"load", "5"}, "articles- Customers- Orders- | 0", all, {}},
      {"Uncheck All", {"load", "4"}, "articles- Customers- Orders- | 0", all, {}},
      {"ticked-only view", {"load", "-Customers", "6"}, "articles+ Orders+ | 1", all, {"articles", "Orders"}},
      {"leaving the view restores the saved ticks, not those of the view",
       {"load", "-Customers", "6", "-Orders", "6"}, "articles+ Customers- Orders+ | 0", all, {}},
      {"Check All in the view shows the full list ticked", {"load", "-Customers", "6", "3"},
       "articles+ Customers+ Orders+ | 0", all, {"articles", "Orders"}},
      {"Uncheck All in the view", {"load", "-Customers", "6", "4"},
       "articles- Customers- Orders- | 0", all, {"articles", "Orders"}},
      {"Toggle in the view restores, then inverts", {"load", "-Customers", "6", "5"},
       "articles- Customers+ Orders- | 0", all, {}},
      {"a grayed item becomes ticked by Toggle", {"load", "-Customers", "?Orders", "5"},
       "articles- Customers+ Orders+ | 0", all, {}},
      {"a grayed item is left out of the ticked-only view", {"load", "?Orders", "6"},
       "articles+ Customers+ | 1", all, {"articles", "Customers"}},
  };
  for (const ListCase& c : cases) {
    // Names the case in every failure below, since the checks carry on to the next case after a
    // mismatch.
    SCOPED_TRACE(c.name);
    TForm1 form;
    // Steps run in order on one form. A step that matches no branch does nothing, so a new kind of
    // step needs its own branch here.
    for (const std::string& step : c.steps) {
      if (step == "load") form.LoadDataFolder(QString::fromStdString(folder_));
      else if (step == "3") form.Button3->click();
      else if (step == "4") form.Button4->click();
      else if (step == "5") form.Button5->click();
      else if (step == "6") form.Button6->click();
      else if (step[0] == '-') form.CheckListBox1->SetChecked(Row(form, QString::fromStdString(step.substr(1))), false);
      else if (step[0] == '?') form.CheckListBox1->SetState(Row(form, QString::fromStdString(step.substr(1))), Qt::PartiallyChecked);
    }
    EXPECT_EQ(State(form), c.expected);
    EXPECT_EQ(AllTablesList, c.allTables);
    EXPECT_EQ(CheckedTablesList, c.checkedTables);
  }
}

TEST_F(WindowTableList, GrayedItemsAreNotConverted) {
  TForm1 form;
  form.LoadDataFolder(QString::fromStdString(folder_));
  form.CheckListBox1->SetState(Row(form, "Customers"), Qt::PartiallyChecked);
  // A grayed item counts as not ticked here, just as in the ticked-only view: of the three loaded
  // tables only the two fully ticked ones are returned.
  EXPECT_EQ(form.FrontEnd().CheckedTables(), (std::vector<std::string>{"articles", "Orders"}));
}

TEST_F(WindowTableList, PickingAFolder) {
  // Must be running before the error box opens: its timer records the box and closes it, letting
  // the click that raised it return.
  windowtest::ModalWatcher boxes;
  TForm1 form;
  int asked = 0;
  std::optional<QString> choice = QString::fromStdString(folder_);
  // The chooser captures by reference, so each later assignment to choice decides what the next
  // click receives, and asked counts the calls.
  form.SetFolderChooser([&] { ++asked; return choice; });

  // A cancelled dialog changes nothing.
  choice.reset();
  form.btDataFolderRightButtonClick();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form.btDataFolder->text(), "");
  EXPECT_EQ(form.StatusText(0), "");

  choice = QString::fromStdString(folder_);
  form.btDataFolderRightButtonClick();
  EXPECT_EQ(form.btDataFolder->text().toStdString(), folder_);
  EXPECT_EQ(form.StatusText(0), "Ready");
  EXPECT_EQ(form.CheckListBox1->count(), 3);
  EXPECT_TRUE(form.Source().Active());
  windowtest::Screenshot(form, "window-folder-loaded.png");

  // The same folder again: no reload, the ticks stay.
  form.CheckListBox1->SetChecked(0, false);
  // A marker text: loading sets "Ready" and ticks every table, so a reload would overwrite both
  // this text and the tick just removed from row 0.
  form.SetStatusText(0, "unchanged");
  form.btDataFolderRightButtonClick();
  EXPECT_EQ(form.StatusText(0), "unchanged");
  EXPECT_FALSE(form.CheckListBox1->Checked(0));

  // A folder that cannot be opened: the error box after "Ready"; list, saved list and view
  // flag as they were; the database closed with the new path.
  form.Button6->click();
  // With articles unticked, the view now shows two tables while the saved list still holds three,
  // so a failed load that touched either one would be noticed.
  const QStringList shown = form.CheckListBox1->Items();
  const QStringList saved = AllTablesList;
  choice = QString::fromStdString(folder_ + "/missing");
  form.btDataFolderRightButtonClick();
  // Stops the test unless there is exactly one error box, because the next check reads the first
  // element.
  ASSERT_EQ(boxes.OfKind("error").size(), 1u);
  EXPECT_NE(boxes.OfKind("error")[0].text.find("does not exist"), std::string::npos) << boxes.OfKind("error")[0].text;
  // The test last wrote "unchanged" here, so "Ready" shows that the failed attempt got far enough
  // to set the status.
  EXPECT_EQ(form.StatusText(0), "Ready");
  EXPECT_EQ(form.CheckListBox1->Items(), shown);
  EXPECT_EQ(AllTablesList, saved);
  EXPECT_EQ(form.Button6Tag, 1);
  EXPECT_FALSE(form.Source().Active());
  EXPECT_EQ(form.Source().AliasPath(), folder_ + "/missing");
}

TEST_F(WindowTableList, JournalsRecoveredOnOpeningAreShownInTheStatusBar) {
  // An interrupted writer left an incomplete journal (discarded) and one that is not a journal
  // at all (left in place).
  testkit::JournalWriter journal(testkit::JournalKind::Commit);
  const std::vector<uint8_t> image(4096, 0);
  journal.AddBlock("C:\\Data\\Orders.nx1", 1, testkit::ReadBlockImage(PathOf("Orders.nx1"), 1), image);
  journal.Save(PathOf("20.n$2"), testkit::JournalState::Writing);
  QFile bad(QString::fromStdString(PathOf("21.n$2")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(64, 'x'));
  // Closing writes out the buffered bytes, so the file has its full content before the folder is
  // loaded.
  bad.close();

  TForm1 form;
  form.LoadDataFolder(QString::fromStdString(folder_));
  EXPECT_EQ(form.StatusText(0), "Ready");
  // 20.n$2, saved in the Writing state, is the one discarded; 21.n$2, which holds only 64 "x"
  // characters, is the one left in place.
  EXPECT_EQ(form.StatusText(1), "Transaction journals: 0 applied, 1 discarded, 1 left in place");
  ASSERT_EQ(form.Source().JournalLines().size(), 2u);
  // rfind with position 0 can match only at the start of the line, so this checks the prefix and
  // leaves the rest of the wording free. The full line is printed on a mismatch.
  EXPECT_EQ(form.Source().JournalLines()[0].rfind("Transaction journal 20.n$2 discarded", 0), 0u)
      << form.Source().JournalLines()[0];
  EXPECT_EQ(form.Source().JournalLines()[1].rfind("Transaction journal 21.n$2 left in place", 0), 0u)
      << form.Source().JournalLines()[1];
}

}  // namespace
