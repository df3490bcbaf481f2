// The result dialog fits its widest line: no horizontal scroll bar, within the screen, whether
// all lines fit in its height or a vertical scroll bar is needed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>

#include "app/window/UDBInfo.h"

namespace {

// The lines after a run of 100,000 records, the widest first; aExtra more lines below them.
QStringList ResultLines(int aExtra) {
  QStringList lines{"doc_count: 0 before, 100000 after: grew by the 100000 documents accepted",
                    "",
                    "db_name: ostrivel5to6",
                    "doc_count: 100000",
                    "update_seq: 100000-g1AAAAFTeJzLYWBg4MhgTmHgz8tPSTV0MDQy0TMyNjA0MjEwNdEz",
                    "",
                    "Table      Records  Posted  Accepted  Refused  Seconds",
                    "Readings    100000  100000    100000        0    10.61",
                    "Total       100000  100000    100000        0    10.61",
                    "Outcome: success"};
  for (int i = 0; i < aExtra; ++i) lines << "Journal " + QString::number(i) + ": applied";
  return lines;
}

TEST(ResultDialog, FitsItsWidestLineWithoutAHorizontalScrollBar) {
  for (const int extra : {0, 200}) {
    SCOPED_TRACE(extra);
    window::TfmInfo dialog;
    dialog.SetLines(ResultLines(extra));
    dialog.show();
    QApplication::processEvents();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(dialog.width(), screen.width());
    EXPECT_LE(dialog.height(), screen.height());
    EXPECT_GE(dialog.width(), window::TfmInfo::kClientWidth);
    // Many lines need the vertical scroll bar; it must not take the widest line's room.
    EXPECT_EQ(dialog.Memo1->verticalScrollBar()->isVisible(), extra > 0);
    EXPECT_FALSE(dialog.Memo1->horizontalScrollBar()->isVisible());
    EXPECT_EQ(dialog.Memo1->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics metrics(dialog.Memo1->font());
    EXPECT_GE(dialog.Memo1->viewport()->width(),
              metrics.horizontalAdvance(ResultLines(0).front()));
  }
}

}  // namespace
