/*
 * Lays out a captioned box of exclusive radio buttons, where a button's position in buttons_ is
 * both its id in group_ and its item index. Changes to the items, columns, width or fitting all
 * end in relayout(), which computes the geometry by hand, without a Qt layout. A click reaches
 * itemIndex_ through group_, while setItemIndex() writes it directly.
 */
#include "platform/qt/radiogroup.h"

#include <QResizeEvent>
#include <algorithm>

namespace zep {

namespace {
constexpr int kRowHeight = 20;
constexpr int kTop = 18;  // below the caption
constexpr int kLeft = 8;
}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    group_.setExclusive(true);
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        itemIndex_ = id;
        emit clicked(id);
    });
}

void TRadioGroup::setItems(const QStringList& items) {
    clearItems();
    for (const QString& item : items) addItem(item);
}

void TRadioGroup::addItem(const QString& item) {
    auto* b = new QRadioButton(item, this);
    // Taken before the push_back, the size is the new button's index, so idClicked reports item
    // indexes.
    group_.addButton(b, static_cast<int>(buttons_.size()));
    buttons_.push_back(b);
    // A child added to a parent that is already visible stays hidden until shown.
    b->show();
    relayout();
}

void TRadioGroup::clearItems() {
    for (QRadioButton* b : buttons_) {
        group_.removeButton(b);
        delete b;
    }
    buttons_.clear();
    itemIndex_ = -1;
    relayout();
}

QStringList TRadioGroup::items() const {
    QStringList list;
    for (const QRadioButton* b : buttons_) list << b->text();
    return list;
}

QString TRadioGroup::itemText(int index) const {
    const QRadioButton* b = button(index);
    return b ? b->text() : QString();
}

void TRadioGroup::setColumns(int columns) {
    columns_ = columns < 1 ? 1 : columns;
    relayout();
}

void TRadioGroup::setItemIndex(int index) {
    if (index < 0 || index >= count()) {
        // An exclusive group never lets the last checked button go by itself.
        group_.setExclusive(false);
        for (QRadioButton* b : buttons_) b->setChecked(false);
        group_.setExclusive(true);
        itemIndex_ = -1;
        return;
    }
    // setChecked() does not raise idClicked, so clicked stays silent here.
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
    itemIndex_ = index;
}

void TRadioGroup::setGroupWidth(int width) {
    requestedWidth_ = width;
    setFixedWidth(width);
    relayout();
}

void TRadioGroup::setFitCaptions(bool on) {
    fitCaptions_ = on;
    if (!on && requestedWidth_ > 0) setFixedWidth(requestedWidth_);
    relayout();
}

QRadioButton* TRadioGroup::button(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    relayout();
}

void TRadioGroup::relayout() {
    const int n = count();
    // Rounded up: 7 items in 3 columns give 3 per column, filled 3, 3, 1.
    const int perColumn = n == 0 ? 0 : (n + columns_ - 1) / columns_;
    // While fitting, the requested width is the base, not width(), so an earlier widening does not
    // enlarge the shares.
    const int base = (fitCaptions_ && requestedWidth_ > 0 ? requestedWidth_ : width()) - 2 * kLeft;
    const int share = base / columns_;
    std::vector<int> lefts(static_cast<std::size_t>(columns_) + 1, kLeft);
    for (int c = 0; c < columns_; ++c) {
        int w = share;
        if (fitCaptions_)
            for (int i = c * perColumn; i < std::min(n, (c + 1) * perColumn); ++i)
                w = std::max(w, buttons_[static_cast<std::size_t>(i)]->sizeHint().width());
        lefts[static_cast<std::size_t>(c) + 1] = lefts[static_cast<std::size_t>(c)] + w;
    }
    for (int i = 0; i < n; ++i) {
        const auto column = static_cast<std::size_t>(i / perColumn);
        const int row = i % perColumn;
        buttons_[static_cast<std::size_t>(i)]->setGeometry(lefts[column], kTop + row * kRowHeight,
                                                           lefts[column + 1] - lefts[column], kRowHeight);
    }
    setMinimumHeight(kTop + perColumn * kRowHeight + 6);
    if (fitCaptions_ && requestedWidth_ > 0) {
        // Requested 200 with 2 columns: base 184, share 92. A first caption needing 120 gives
        // lefts 8, 128, 220, so the group becomes 228 wide.
        const int fitted = std::max(requestedWidth_, lefts.back() + kLeft);
        // A width change comes back through resizeEvent(); the comparison ends that recursion once
        // the width fits.
        if (fitted != width()) setFixedWidth(fitted);
    }
}

}  // namespace zep
