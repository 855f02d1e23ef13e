// Every window of every family, in both modes and for every tool: each caption
// (buttons, check boxes, radio buttons, labels, group titles, combo items) is as
// wide as its text in the control's own font, no control is cut by the window
// around it or lies over another, and the grids show all their columns without
// scrolling sideways. Each fault is reported by window and control.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOption>
#include <QTableWidget>
#include <QToolButton>

#include "logwin/log_window.h"
#include "logwin/note_window.h"
#include "main_fixture.h"
#include "regmem/memdump_window.h"
#include "regmem/reg_window.h"

namespace zep::app::test {
namespace {

// Qt takes the ampersand as the mark of a shortcut key and does not draw it, so it must not add to
// the width: "&Open" measures as "Open".
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// Lines are stacked, so the widest one decides: lines of 40 and 55 px need 55. Empty text needs 0.
int textWidth(const QWidget* w, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(plain(line)));
    return widest;
}

// Each cast gives null for other kinds of widget, so a control without a caption is named by its
// class and, if set, its object name.
QString nameOf(const QWidget* w) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char(' ') + w->objectName();
    if (!text.isEmpty()) name += QStringLiteral(" \"") + plain(text) + QLatin1Char('"');
    return name;
}

// The width left for a caption inside its control, by the control's style; -1 when
// the control shows no caption.
int captionRoom(const QWidget* w) {
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        // The style works from the option, not from the widget; initFrom copies in the rectangle,
        // state and font metrics that the result depends on.
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width() - 4;
    }
    if (const auto* c = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.text = c->text();
        // The contents rectangle leaves out the box that is ticked, so this is the room for the
        // text alone.
        return c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
    }
    if (const auto* r = qobject_cast<const QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(r);
        opt.text = r->text();
        return r->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, r).width();
    }
    // A tool button with an icon is treated as showing no caption, even if it has a text.
    if (const auto* t = qobject_cast<const QToolButton*>(w))
        return t->text().isEmpty() || !t->icon().isNull() ? -1 : t->width() - 6;
    // Wrapped and rich text have no plain line width to compare with, so such labels are skipped
    // like empty ones.
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text())
                   ? -1
                   : l->contentsRect().width();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title().isEmpty() ? -1 : g->width() - 16;
    // Combos and tables end up here too; checkCombo and checkGrid measure those.
    return -1;
}

// Must cover the kinds captionRoom measures: a kind missing here would give an empty text, which
// fits anywhere.
QString captionOf(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return {};
}

// Plain container widgets do not count, so they are not compared with their neighbours, but
// checkInside still tests controls against them.
bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QSlider*>(w) ||
           qobject_cast<const QTableWidget*>(w);
}

// One pass over the controls below a root, as they stand on screen at that moment. Faults are
// gathered as texts instead of failing at once, so a single pass lists them all. Each state of the
// window gets its own Walk, because the prefix is fixed and the list is not cleared between calls.
class Walk {
public:
    // tiled: every child is shown, not only the one in front.
    explicit Walk(QString where, bool tiled = false) : where_(std::move(where)), tiled_(tiled) {}
    QStringList faults;

    // Every shown control under root; the clip check climbs up to stop (exclusive).
    void check(QWidget* root, QWidget* stop) {
        // Searches the whole tree below root, nested controls included, but not root itself.
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Nothing is visible in a window that has not been shown, and the walk would then pass
            // without checking anything; callers show the window and process events first.
            if (!w->isVisible() || !isControl(w) || inHiddenChild(w)) continue;
            // The edit of an editable combo is part of it.
            if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
            checkCaption(w);
            checkCombo(w);
            checkGrid(w);
            checkInside(w, stop);
            checkSiblings(w);
        }
    }

private:
    void fault(const QWidget* w, const QString& what) {
        faults << where_ + QStringLiteral(": ") + nameOf(w) + QLatin1Char(' ') + what;
    }

    // A child window covered by the current one can still be visible to Qt, so its controls are
    // sorted out here by climbing to the enclosing child window. A tiled walk keeps them.
    bool inHiddenChild(const QWidget* w) const {
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            const auto* sub = qobject_cast<const QMdiSubWindow*>(p);
            if (sub && sub->mdiArea() && sub->mdiArea()->currentSubWindow() != sub && !tiled_) return true;
        }
        return false;
    }

    void checkCaption(const QWidget* w) {
        const int room = captionRoom(w);
        // Only -1 means no caption; a control squeezed to zero width goes on and is reported.
        if (room < 0) return;
        const int need = textWidth(w, captionOf(w));
        // An exact fit passes: 60 px of text in 60 px of room is fine, 61 is a fault.
        if (need > room)
            fault(w, QStringLiteral("is clipped: its text needs %1 px, it has %2").arg(need).arg(room));
    }

    void checkCombo(const QWidget* w) {
        const auto* c = qobject_cast<const QComboBox*>(w);
        // An editable combo shows its text in a line edit, which can scroll, so a long item is no
        // fault there.
        if (!c || c->isEditable()) return;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        const int room =
            c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        // Any item can become the chosen one, so all are measured against the edit field, which
        // excludes the arrow.
        for (int i = 0; i < c->count(); ++i) {
            const int need = c->fontMetrics().horizontalAdvance(c->itemText(i));
            if (need > room)
                fault(w, QStringLiteral("item \"%1\" is clipped: it needs %2 px, the box has %3")
                             .arg(c->itemText(i))
                             .arg(need)
                             .arg(room));
        }
    }

    void checkGrid(const QWidget* w) {
        const auto* g = qobject_cast<const QTableWidget*>(w);
        if (!g) return;
        if (g->horizontalScrollBar()->isVisible()) fault(w, QStringLiteral("scrolls sideways"));
        // With no columns this is -1 and the check below is skipped. That check is needed besides
        // the scroll bar, which may be hidden while columns still run past the edge: a last column
        // at 300 that is 80 wide ends at 380 and needs a viewport of at least 380.
        const int last = g->columnCount() - 1;
        if (last >= 0 && g->columnViewportPosition(last) + g->columnWidth(last) > g->viewport()->width())
            fault(w, QStringLiteral("does not show all its %1 columns: they end at %2, it shows %3")
                         .arg(last + 1)
                         .arg(g->columnViewportPosition(last) + g->columnWidth(last))
                         .arg(g->viewport()->width()));
    }

    // Within every widget around it, up to stop.
    void checkInside(QWidget* w, QWidget* stop) {
        // The test repeats at each level because a control may fit its panel while the panel
        // itself reaches out of the window.
        for (QWidget* p = w->parentWidget(); p && p != stop; p = p->parentWidget()) {
            // Moves the control into p's coordinates: at x 10 in a panel at x 200 it lies at 210
            // in the panel's parent.
            const QRect mapped(w->mapTo(p, QPoint(0, 0)), w->size());
            if (!QRect(QPoint(0, 0), p->size()).contains(mapped)) {
                fault(w, QStringLiteral("is cut by %1").arg(nameOf(p)));
                // One fault per control is enough; widgets further out would mostly repeat it.
                return;
            }
            // Comes after the test, so the window's own edge still counts; a top-level window is
            // not clipped by its parent, so the climb ends here.
            if (p->isWindow()) return;
        }
    }

    // Siblings share their parent's coordinates, so their geometries compare directly. Controls
    // inside a group box are its children, not its siblings, and do not count as lying over it.
    void checkSiblings(const QWidget* w) {
        for (const QObject* o : w->parentWidget()->children()) {
            const auto* s = qobject_cast<const QWidget*>(o);
            if (!s || s == w || !s->isVisible() || !isControl(s)) continue;
            // Each pair once.
            if (w->parentWidget()->children().indexOf(const_cast<QWidget*>(s)) <
                w->parentWidget()->children().indexOf(const_cast<QWidget*>(w)))
                continue;
            // Touching is allowed: a control covering x 0 to 99 does not intersect one that starts
            // at 100.
            if (w->geometry().intersects(s->geometry())) fault(w, QStringLiteral("lies over ") + nameOf(s));
        }
    }

    QString where_;
    bool tiled_ = false;
};

class LayoutFit : public MainFixture {
protected:
    void report(const QStringList& faults) {
        // ADD_FAILURE lets the test run on, so each fault has its own entry and the later windows
        // are still walked.
        for (const QString& f : faults) ADD_FAILURE() << f.toStdString();
    }
};

// Indexed by the selector index that is written as platform, so the order must match it.
const char* const kFamilies[] = {"ZP6610", "ZP6620", "ZP6630", "ZP6640"};

TEST_F(LayoutFit, EveryCaptionOfEveryWindowShowsWholeInEveryFamilyModeAndTool) {
    for (int mode = 0; mode < 2; ++mode) {
        const bool engineering = mode == 1;
        for (int family = 0; family < 4; ++family) {
            // Has to come before build, which reads the family from this file.
            writeIni("platform=" + std::to_string(family) + "\n");
            build(engineering);
            // The reference holds for this round only, as the next build destroys the children and
            // the window.
            ChildWindows& c = addChildren(WindowSet::all());
            window->show();
            // Lets pending show and layout events run, since the walk measures real geometry.
            QApplication::processEvents();
            const QString where =
                QString::fromLatin1(kFamilies[family]) + (engineering ? " engineering" : " normal");
            {
                Walk start(where + QStringLiteral(", at start-up"));
                start.check(window.get(), nullptr);
                report(start.faults);
            }
            std::vector<std::pair<TSpeedButton*, const char*>> tools = {{window->btnReg, "Register Access"},
                                                                        {window->btnLog, "Log"},
                                                                        {window->btnFlash, "Flash Upgrade"}};
            // Memory Dump joins the tour in engineering mode only, right after Register Access.
            if (engineering) tools.insert(tools.begin() + 1, {window->btnMemDump, "Memory Dump"});
            for (auto [button, name] : tools) {
                button->click();
                QApplication::processEvents();
                Walk walk(where + QStringLiteral(", ") + QString::fromLatin1(name));
                walk.check(window.get(), nullptr);
                report(walk.faults);
            }
            if (engineering) {
                // Tile Horizontal: the children stacked, none over another, each whole.
                window->SpeedButton5->click();
                QApplication::processEvents();
                Walk walk(where + QStringLiteral(", tiled"), true);
                // The climb stops short of the viewport, so a tiled child may reach beyond it
                // without a fault, but its controls must still fit inside the child.
                walk.check(window.get(), window->mdiArea()->viewport());
                report(walk.faults);
                const QList<QMdiSubWindow*> subs = window->mdiArea()->subWindowList();
                // Child windows are not controls to checkSiblings, so their overlap is tested
                // here, each pair once.
                for (int i = 0; i < subs.size(); ++i) {
                    for (int j = i + 1; j < subs.size(); ++j) {
                        if (!subs[i]->isVisible() || !subs[j]->isVisible()) continue;
                        EXPECT_FALSE(subs[i]->geometry().intersects(subs[j]->geometry()))
                            << where.toStdString() << ": tiled " << subs[i]->windowTitle().toStdString()
                            << " lies over " << subs[j]->windowTitle().toStdString();
                    }
                }
            }
            window->mNote->trigger();
            QApplication::processEvents();
            QWidget* note = c.note();
            // Read after the menu action has run; the assert ends the test before a null note
            // would be walked.
            ASSERT_NE(note, nullptr);
            Walk noteWalk(where + QStringLiteral(", Note"));
            noteWalk.check(note, nullptr);
            report(noteWalk.faults);
            // Note leaves the screen before About is shown, so each is measured without the other.
            note->hide();
            c.about()->show();
            QApplication::processEvents();
            Walk aboutWalk(where + QStringLiteral(", About"));
            aboutWalk.check(c.about(), nullptr);
            report(aboutWalk.faults);
            c.about()->hide();
        }
    }
}

// A tool button sizes the window from the table, but a width or height the user
// gave it that is larger stays; a smaller one gives way to the table's.
TEST_F(LayoutFit, AToolKeepsTheUsersSizeWhereItIsLargerThanTheTables) {
    TfMain& w = start(1);
    w.btnRegClick();
    // The table's size for Register Access in family 1, normal mode, and the starting point for
    // the cases.
    ASSERT_EQ(w.size(), QSize(630, 470));
    struct Case {
        QSize user;
        // A pointer to member, because the table names a button without tying it to one window
        // object.
        TSpeedButton* TfMain::*tool;
        QSize expected;
    };
    // Width and height are settled separately, each by the larger value: 300 by 900 against
    // Flash's 600 by 430 gives 600 by 900.
    const Case cases[] = {
        {{900, 600}, &TfMain::btnLog, {900, 600}},    // larger both ways: kept
        {{700, 300}, &TfMain::btnReg, {700, 470}},    // the width stays, the height is the table's
        {{300, 900}, &TfMain::btnFlash, {600, 900}},  // the other way round
        {{500, 380}, &TfMain::btnLog, {630, 500}},    // smaller: the table's
    };
    for (const Case& c : cases) {
        // All cases share one window, so this also replaces the size the case before left.
        w.resize(c.user);
        (w.*c.tool)->click();
        EXPECT_EQ(w.size(), c.expected) << c.user.width() << "x" << c.user.height();
    }
    // A family change sizes for the same tool and keeps the user's size as well.
    w.resize(1000, 700);
    // Log was the last tool clicked; its 630 by 500 for family 2 is smaller both ways, so 1000 by
    // 700 must stay.
    chooseFamily(2);
    EXPECT_EQ(w.size(), QSize(1000, 700));
}

}  // namespace
}  // namespace zep::app::test
