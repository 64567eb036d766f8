/*
 * Measures the real windows, run on simulated hardware, against the screen and against each other.
 * Each test builds its own Application, shows the main form and reads geometry in pixels. Layout
 * work finishes in the event loop after a show, resize or collapse, so the tests wait or poll
 * before they trust a size. The failure texts carry the measured numbers, since a fault may appear
 * only on one screen or at one scale factor.
 */
#include "AboutDialogUnit.h"
#include "CategoryPanel.h"
#include "HintTipsUnit.h"
#include "MainUnit.h"
#include "ScopeUnit.h"
#include "SendCommandsUnit.h"
#include "SimulatedApplication.h"
#include "StreamSetupUnit.h"
#include "TestDialogs.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

// The windows' layout on the screen the tests run on (also run at a scale factor).
class TestLayout : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    // Runs once, before the first Application is built, so all the tests here share one folder.
    void initTestCase() { UsePrivateFolders(home); }

    void everyWindowOpensInsideTheWorkArea() {
        Application app;
        TPXS733MainForm& f = *app.form;
        f.show();
        f.ScopeButtonClick();
        app.windows->SendCommands->show();
        app.windows->StreamSetupForm->show();
        app.windows->AboutDialog->show();
        app.windows->HintTipsForm->show();
        const QRect area = f.screen()->availableGeometry();
        for (QWidget* window :
             std::initializer_list<QWidget*>{&f, app.windows->ScopeForm, app.windows->SendCommands,
                                             app.windows->StreamSetupForm, app.windows->AboutDialog,
                                             app.windows->HintTipsForm}) {
            // The frame, with its title bar and borders, is known only once the window system has
            // shown the window.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY2(area.contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                                    .arg(window->objectName())
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())
                                    .arg(area.width())
                                    .arg(area.height())));
        }
    }

    void aLargeWindowGivesTheMessagesAndTheBankEditorRoom() {
        Application app;
        TPXS733MainForm& f = *app.form;
        f.show();
        app.hid.Unplug(app.dongle); // the longest line the window writes without a path
        // The unplugging is noticed in the event loop, so the line is polled for. It has to be in
        // the list before the widths below are compared.
        QTRY_VERIFY(
            !app.Messages().filter(QRegularExpression("^Plug in a Configuration Tool")).isEmpty());
        auto* banks = f.DebugPageControl->findChild<QScrollArea*>();
        QVERIFY(banks);
        f.resize(1920, 1080);
        // The widest line fits when the extent is no larger than the viewport, so nothing needs
        // scrolling sideways.
        QTRY_VERIFY2(f.MessageBox->HorizontalExtent() <= f.MessageBox->viewport()->width(),
                     qPrintable(QStringLiteral("%1 of %2 pixels")
                                    .arg(f.MessageBox->viewport()->width())
                                    .arg(f.MessageBox->HorizontalExtent())));
        QTRY_COMPARE(banks->verticalScrollBar()->maximum(), 0); // every bank in view
        // Collapsed, the panel is its caption bar, however tall the column.
        f.DebugCategory->Collapse();
        QTRY_VERIFY(f.DebugCategory->height() < 40);
    }

    void valuesCaptionsAndLampsNeverOverlap() {
        Application app;
        TPXS733MainForm& f = *app.form;
        f.show();
        for (const QSize size : {QSize(1252, 719), QSize(1366, 768), QSize(1600, 900),
                                 QSize(1920, 1080), QSize(2560, 1440)}) {
            f.resize(size);
            QTest::qWait(50); // the labels follow the bars after a resize
            QList<QLabel*> labels;
            for (QWidget* panel : {f.ChannelPanel, f.CMTPanel})
                for (QLabel* label : panel->findChildren<QLabel*>())
                    if ((label->isVisibleTo(&f) && !label->text().isEmpty()) ||
                        label == f.ActivationImage || label == f.MovementImage)
                        labels << label;
            for (int i = 0; i < labels.size(); ++i)
                for (int j = i + 1; j < labels.size(); ++j) {
                    // The labels have different parents, so their positions are mapped to the form
                    // before they are compared. Rectangles that only touch do not intersect: one
                    // covering x 0 to 9 and one starting at x 10 pass.
                    const QRect a(labels[i]->mapTo(&f, QPoint()), labels[i]->size());
                    const QRect b(labels[j]->mapTo(&f, QPoint()), labels[j]->size());
                    QVERIFY2(!a.intersects(b),
                             qPrintable(QStringLiteral("%1x%2: '%3' and '%4'")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(labels[i]->objectName() + labels[i]->text())
                                            .arg(labels[j]->objectName() + labels[j]->text())));
                }
        }
    }
};

QTEST_MAIN(TestLayout)
#include "test_Layout.moc"
