// A list box with a check box per item (CheckListBox1): items kept sorted without regard to
// case, each 13 pixels high, in three states (unticked, ticked, grayed).
#pragma once

#include <QListWidget>
#include <QStringList>

namespace window {

class TCheckListBox : public QListWidget {
public:
  static constexpr int kItemHeight = 13;

  explicit TCheckListBox(QWidget* aParent = nullptr);

  // The items' texts in the order shown.
  QStringList Items() const;
  // Replaces the items by aItems, sorted, every one unticked.
  void SetItems(const QStringList& aItems);
  Qt::CheckState State(int aIndex) const;
  void SetState(int aIndex, Qt::CheckState aState);
  bool Checked(int aIndex) const { return State(aIndex) == Qt::Checked; }
  void SetChecked(int aIndex, bool aChecked) { SetState(aIndex, aChecked ? Qt::Checked : Qt::Unchecked); }
  void CheckAll(bool aChecked);
};

}  // namespace window
