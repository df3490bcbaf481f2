/*
 * Keeps a list of names with check boxes, sorted without regard to case. The ticks live in the
 * list items alone, so replacing the items discards them and a caller that needs them must save
 * them first.
 */
#include "app/window/check_list_box.h"

#include <QStyledItemDelegate>

#include <algorithm>

namespace window {
namespace {

class FixedHeightDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(aOption, aIndex);
    size.setHeight(TCheckListBox::kItemHeight);
    return size;
  }
};

}  // namespace

TCheckListBox::TCheckListBox(QWidget* aParent) : QListWidget(aParent) {
  setItemDelegate(new FixedHeightDelegate(this));
  // Lets the view measure one item for all, which holds because the delegate gives each the same
  // height.
  setUniformItemSizes(true);
  setIconSize(QSize(11, 11));
}

QStringList TCheckListBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  return items;
}

void TCheckListBox::SetItems(const QStringList& aItems) {
  QStringList sorted = aItems;
  // A stable sort keeps names that differ only in case in their given order: b, A, B becomes A, b,
  // B.
  std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  clear();
  for (const QString& text : sorted) {
    auto* entry = new QListWidgetItem(text, this);
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
}

Qt::CheckState TCheckListBox::State(int aIndex) const { return item(aIndex)->checkState(); }

void TCheckListBox::SetState(int aIndex, Qt::CheckState aState) { item(aIndex)->setCheckState(aState); }

void TCheckListBox::CheckAll(bool aChecked) {
  for (int i = 0; i < count(); ++i) SetChecked(i, aChecked);
}

}  // namespace window
