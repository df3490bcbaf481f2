// The main window as created: every control's place, size, texts and enabled state, and how the
// anchored and stretching controls follow a larger window.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QStyleOptionViewItem>

#include "tests/window/window_test_support.h"

namespace {

using window::TForm1;

// Compares a newly created main window with a table of expected rectangles, texts and enabled
// states. The single test walks that table twice: once at the window's own size, and once after a
// resize that is its last step, because the rows' first rectangles no longer hold from then on.
// Between the two walks come the settings that have no column, such as parents, password echo and
// icons. CONTROL turns a member name into a lambda without captures, which converts to the plain
// function pointer held in Place, so members of different widget types fit one column.
#define CONTROL(name) [](TForm1& aForm) -> QWidget* { return aForm.name; }

// One row of the table. Both rectangles are relative to the control's parent, so a control can
// keep its numbers while it moves on the screen: CheckListBox1 stays at left 0 although pnTabList,
// which holds it, goes from 596 to 696. The name serves only to label a failure.
struct Place {
  const char* name;
  QWidget* (*control)(TForm1&);
  QRect geometry;        // in its parent, at the window's own size
  QRect grown;           // at 100 pixels wider and 50 higher
  const char* text;      // caption, placeholder or hint as the control carries it
  bool enabled;
};

// Picks the one text by which a control is compared, and the order decides the result. A button
// without a caption fails the first test, matches neither of the next two casts and so yields its
// tool tip. A control with no text of any of these kinds yields an empty string, which is what the
// panels' rows expect.
QString TextOf(QWidget* aControl) {
  if (auto* button = qobject_cast<QAbstractButton*>(aControl); button && !button->text().isEmpty())
    return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(aControl)) return edit->placeholderText();
  if (auto* label = qobject_cast<QLabel*>(aControl)) return label->text();
  return aControl->toolTip();
}

TEST(WindowLayout, ControlsAtCreationAndWhenTheWindowGrows) {
  TForm1 form;
  // Shown before anything is measured, because Qt may settle pending layout only when a window is
  // shown.
  form.show();
  EXPECT_EQ(form.windowTitle(), "Ostrivel 5to6 Database Converter");
  EXPECT_EQ(form.size(), QSize(781, 483));
  // Set in pixels, so the text height does not depend on the screen's resolution as a point size
  // would.
  EXPECT_EQ(form.font().pixelSize(), 11);

  // Places of the window's definition (left, top, width, height); the grown column holds the
  // same control in a window 100 wider and 50 higher.
  const std::vector<Place> places = {
      {"Panel1", CONTROL(Panel1), {0, 0, 781, 1}, {0, 0, 881, 1}, "", true},
      {"pnTabList", CONTROL(pnTabList), {596, 1, 185, 463}, {696, 1, 185, 513}, "", true},
      {"CheckListBox1", CONTROL(CheckListBox1), {0, 41, 175, 422}, {0, 41, 175, 472}, "", true},
      {"Panel3", CONTROL(Panel3), {0, 0, 175, 41}, {0, 0, 175, 41}, "", true},
      {"Button3", CONTROL(Button3), {6, 10, 27, 25}, {6, 10, 27, 25}, "Check All", true},
      {"Button4", CONTROL(Button4), {39, 10, 27, 25}, {39, 10, 27, 25}, "Uncheck All", true},
      {"Button5", CONTROL(Button5), {72, 10, 27, 25}, {72, 10, 27, 25}, "Toggle", true},
      {"Button6", CONTROL(Button6), {105, 10, 27, 25}, {105, 10, 27, 25}, "Toggle show checked", true},
      {"StatusBar1", CONTROL(StatusBar1), {0, 464, 781, 19}, {0, 514, 881, 19}, "", true},
      {"pnMain", CONTROL(pnMain), {0, 1, 596, 463}, {0, 1, 696, 513}, "", true},
      {"SpeedButton1", CONTROL(SpeedButton1), {479, 98, 23, 22}, {579, 98, 23, 22}, "Browse Database", true},
      {"btDataFolder", CONTROL(btDataFolder), {26, 172, 553, 21}, {26, 172, 653, 21}, "Path to Ostrivel Kellnote Data folder ", true},
      {"cbDel", CONTROL(cbDel), {26, 232, 553, 17}, {26, 232, 653, 17}, "Delete kell_data convert database", true},
      {"lbUrl", CONTROL(lbUrl), {26, 100, 447, 21}, {26, 100, 547, 21}, "https://kelldata.example.com:6984", true},
      {"lbUrlLabel", CONTROL(lbUrlLabel), {26, 84, 447, 13}, {26, 84, 547, 13}, "kell_data URL", true},
      {"lbUsername", CONTROL(lbUsername), {26, 41, 295, 21}, {26, 41, 295, 21}, "", true},
      {"lbUsernameLabel", CONTROL(lbUsernameLabel), {26, 25, 295, 13}, {26, 25, 295, 13}, "kell_data Username", true},
      {"lbPassword", CONTROL(lbPassword), {354, 41, 225, 21}, {354, 41, 325, 21}, "", true},
      {"lbPasswordLabel", CONTROL(lbPasswordLabel), {354, 25, 225, 13}, {354, 25, 325, 13}, "kell_data Password", true},
      {"pbTables", CONTROL(pbTables), {136, 276, 443, 17}, {136, 276, 543, 17}, "", true},
      {"btTest", CONTROL(btTest), {503, 98, 75, 25}, {603, 98, 75, 25}, "Test", true},
      {"pbRecords", CONTROL(pbRecords), {136, 316, 443, 17}, {136, 316, 543, 17}, "", true},
      {"btStart", CONTROL(btStart), {26, 416, 75, 25}, {26, 416, 75, 25}, "Start", true},
      {"btVerify", CONTROL(btVerify), {144, 416, 75, 25}, {144, 416, 75, 25}, "Verify", true},
      {"btCancel", CONTROL(btCancel), {262, 416, 75, 25}, {262, 416, 75, 25}, "Cancel", false},
      {"btOptions", CONTROL(btOptions), {380, 416, 75, 25}, {380, 416, 75, 25}, "Options...", true},
  };
  // The checks here do not stop the test, so one run reports every control that is out of place.
  for (const Place& place : places) {
    QWidget* control = place.control(form);
    EXPECT_EQ(control->geometry(), place.geometry) << place.name;
    EXPECT_EQ(TextOf(control), QString(place.text)) << place.name;
    EXPECT_EQ(control->isEnabled(), place.enabled) << place.name;
  }
  // The three labels of pnMain.
  EXPECT_EQ(form.Label3->pos(), QPoint(26, 153));
  EXPECT_EQ(form.Label3->text(), "Data Folder:");
  EXPECT_EQ(form.Label1->pos(), QPoint(26, 276));
  EXPECT_EQ(form.Label1->text(), "Tableprogress:");
  EXPECT_EQ(form.Label2->pos(), QPoint(26, 315));
  EXPECT_EQ(form.Label2->text(), "Recordprogress:");
  // Parents: the list buttons in Panel3, the list in pnTabList, the inputs in pnMain, the
  // last three controls on the window itself.
  EXPECT_EQ(form.Button3->parentWidget(), form.Panel3);
  EXPECT_EQ(form.CheckListBox1->parentWidget(), form.pnTabList);
  EXPECT_EQ(form.btTest->parentWidget(), form.pnMain);
  // These are direct children of the window, so their rows are in window coordinates, while
  // btTest's row is relative to pnMain. As pnMain starts at (0, 1), btStart's top of 416 would
  // read 415 if it were moved into pnMain.
  for (QWidget* own : {static_cast<QWidget*>(form.pbRecords), static_cast<QWidget*>(form.btStart),
                       static_cast<QWidget*>(form.btVerify), static_cast<QWidget*>(form.btCancel)})
    EXPECT_EQ(own->parentWidget(), &form);

  // Settings beyond places and texts.
  EXPECT_EQ(form.btDataFolder->toolTip(), "Path to Ostrivel Kellnote Data folder ");
  EXPECT_EQ(form.lbPassword->echoMode(), QLineEdit::Password);
  // Each character shows as "*", whatever the style's own choice.
  form.lbPassword->setText("s3cret");
  EXPECT_EQ(form.lbPassword->displayText(), "******");
  form.lbPassword->clear();
  EXPECT_FALSE(form.cbDel->isChecked());
  // With this policy neither the Tab key nor a click moves the keyboard focus to the button.
  EXPECT_EQ(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form.CheckListBox1->count(), 0);
  EXPECT_EQ(form.StatusPanels[0]->width(), 400);
  EXPECT_EQ(form.StatusPanels[1]->width(), 400);
  EXPECT_EQ(form.StatusText(0), "");
  EXPECT_EQ(form.StatusText(1), "");
  EXPECT_EQ(form.Button6Tag, 0);
  // No data folder has been loaded at this point, so this is the path that the source starts with.
  EXPECT_EQ(form.Source().AliasPath(), "Z:\\ostrivel\\5to6");
  for (QToolButton* button : {form.Button3, form.Button4, form.Button5, form.Button6})
    EXPECT_FALSE(button->icon().isNull());
  EXPECT_FALSE(form.btStart->icon().isNull());
  EXPECT_FALSE(form.btCancel->icon().isNull());

  // Items are 13 pixels high.
  form.CheckListBox1->SetItems({"A", "B"});
  // A row's height can only be asked for when the row exists, hence the two items, which are taken
  // out again before the window grows.
  EXPECT_EQ(form.CheckListBox1->sizeHintForRow(0), 13);
  form.CheckListBox1->SetItems({});

  // 781 + 100 and 483 + 50. No events are processed before the rectangles are read, so the
  // controls have to follow within the resize itself. A control held on both sides widens
  // (btDataFolder, 553 to 653), while one held on the right only moves (SpeedButton1, left 479 to
  // 579).
  form.resize(881, 533);
  for (const Place& place : places) EXPECT_EQ(place.control(form)->geometry(), place.grown) << place.name;
}

}  // namespace
