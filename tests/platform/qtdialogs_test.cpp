// The Qt dialog service shows the file dialogs with the filters in Qt's form and in
// the folder it is given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "platform/qt/qtdialogs.h"
#include "support/tempdir.h"

namespace {

struct Seen {
    std::string filters;  // the entries, joined by ";;"
    QString folder;
};

// Calls show() and, once its file dialog is up, notes what it offers and cancels it.
template <class Show>
Seen whatTheDialogOffers(Show show) {
    Seen seen;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A dialog that never shows fails the test instead of hanging it.
        if (dialog == nullptr && ++ticks < 500) return;
        poll.stop();
        if (dialog == nullptr) return;
        seen.filters = dialog->nameFilters().join(";;").toStdString();
        seen.folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    poll.start(10);
    EXPECT_EQ(show(), std::nullopt);
    return seen;
}

TEST(QtDialogsTest, FileDialogsOfferEachEntryOfTheFilter) {
    zep::test::TempDir dir;
    const std::string folder = dir.path().substr(0, dir.path().size() - 1);
    zep::QtDialogs dialogs;
    const std::string dump = "Memory Data (*.Bin *.bin *.BIN);;Memory Data (*.Hex *.hex *.HEX)";

    const Seen save = whatTheDialogOffers([&] {
        return dialogs.saveFile("Save", "Memory Data (*.Bin)|*.Bin|Memory Data (*.Hex)|*.Hex", folder);
    });
    EXPECT_EQ(save.filters, dump);
    EXPECT_EQ(save.folder.toStdString(), folder);

    const Seen open = whatTheDialogOffers([&] {
        return dialogs.openFile("Open", "Memory Data (*.Bin)|*.Bin|Memory Data (*.Hex)|*.Hex", folder);
    });
    EXPECT_EQ(open.filters, dump);
    EXPECT_EQ(open.folder.toStdString(), folder);
}

}  // namespace
