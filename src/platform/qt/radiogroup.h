// A radio group: a captioned box of exclusive choices laid out in columns,
// filled top to bottom in each column, left column first. itemIndex -1 means
// no choice.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <vector>

namespace zep {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& caption = {}, QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    void addItem(const QString& item);
    void clearItems();
    QStringList items() const;
    int count() const { return static_cast<int>(buttons_.size()); }
    QString itemText(int index) const;

    int columns() const { return columns_; }
    void setColumns(int columns);

    int itemIndex() const { return itemIndex_; }
    // Out-of-range indexes select nothing. Does not emit clicked.
    void setItemIndex(int index);

    // Fixed width in pixels; the height follows the rows.
    void setGroupWidth(int width);
    int groupWidth() const { return width(); }
    // With fitCaptions a column whose widest caption does not fit its share of the
    // width is widened to it, and the group with it: no caption is clipped. Columns
    // that fit keep their share. Off by default.
    void setFitCaptions(bool on);
    bool fitCaptions() const { return fitCaptions_; }

    // The button of an item, so that tests and screens can reach it.
    QRadioButton* button(int index) const;

signals:
    // The user picked an item (not sent for setItemIndex).
    void clicked(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
    int itemIndex_ = -1;
    int requestedWidth_ = 0;  // setGroupWidth's; the group may be wider with fitCaptions
    bool fitCaptions_ = false;
};

}  // namespace zep
