#include "ChartCursors.h"
#include "ChartMarkers.h"
#include "ChartOverview.h"
#include "Recording.h"
#include "ReviewOverlay.h"
#include "ReviewTrace.h"
#include "ReviewUnit.h"
#include "SimulatedApplication.h"
#include "TestDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

namespace {

// 20,000 samples 0.125 ms apart: counts 1000 (+-2) untouched, 900 from row 12,000 on (a
// touch); a spike to 1500 at row 5,000; three samples lost before row 8,000; marks at rows
// 3,000 (a write) and 12,000 (the user's).
QByteArray Recorded(int Rows = 20000) {
    QByteArray text = Recording::Header({});
    for (int i = 0; i < Rows; ++i) {
        Recording::TSample s;
        s.TimeMs = i * 0.125;
        s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
        s.Raw[1] = char(i >= 8000 ? i + 3 : i);
        s.Missed = i == 8000;
        s.Decoded.Counts = {i == 5000 ? 1500 : (i < 12000 ? 1000 : 900) + i % 5 - 2, 0};
        s.Decoded.LTAs = {1000, 0};
        s.Decoded.CountShown = s.Decoded.LTAShown = true;
        s.Decoded.SysFlags = quint8(i >= 12000 ? sfActivation : 0);
        if (i == 3000) s.Marker = MarkColumn({{TMarkKind::Write, "Bank 2 = 0x5A"}});
        if (i == 12000) s.Marker = MarkColumn({{TMarkKind::User, "touched"}});
        text += Recording::Row(s);
    }
    return text;
}

// The texts of the marks a chart labels in its view.
QStringList MarksLabelled(QCustomPlot& Chart) {
    QStringList texts;
    for (QObject* child : Chart.children())
        if (const auto* markers = dynamic_cast<TChartMarkers*>(child))
            for (const TChartMarkers::TLabel& label : markers->Labels())
                texts << label.Text;
    return texts;
}

} // namespace

class TestReview : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase() { UsePrivateFolders(home); }

    void aRecordingIsOpenedJumpedThroughAndMeasured() {
        Application app;
        const QString path = home.filePath("run.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Recorded());
        file.close();
        app.dialogs.openPaths = {path};
        app.form->OpenRecordingItem->trigger();
        TReviewForm* review = app.form->ReviewForm();
        QVERIFY(review && review->isVisible());
        QTRY_VERIFY(!review->Loading());
        QCOMPARE(review->FileLabel->text(),
                 QString("run.csv: 20,000 samples, 0:00:02.499, 3 lost"));
        QCOMPARE(review->windowTitle(), QString("Review - run.csv"));
        // The whole file in view; the spike of one sample among 20,000 is drawn.
        QCustomPlot& chart = *review->ReviewGraph;
        chart.replot();
        QCOMPARE(chart.xAxis->range(), QCPRange(0, 19999));
        QCOMPARE(chart.xAxis2->range().lower, 0.0); // the time on the top axis, in seconds
        QCOMPARE(chart.xAxis2->range().upper, 2.499875);
        QVERIFY(chart.yAxis->range().contains(1500));
        QVERIFY2(MarksLabelled(chart).contains("touched"),
                 qPrintable(MarksLabelled(chart).join('|')));
        // Zooming out stops at the whole file with a small margin; the time is told only
        // over the samples, its labels standing over theirs.
        for (int notch = 0; notch < 30; ++notch) {
            QWheelEvent wheel(QPointF(200, 200), chart.mapToGlobal(QPointF(200, 200)), {},
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(&chart, &wheel);
        }
        QVERIFY(chart.xAxis->range().lower >= -500 && chart.xAxis->range().upper <= 20500);
        QVERIFY(chart.xAxis->range().size() > 19999);
        chart.replot();
        const QVector<double> ticks = chart.xAxis2->tickVector();
        QVERIFY(!ticks.isEmpty());
        for (double tick : ticks) {
            QVERIFY2(tick >= 0 && tick <= 2.5, qPrintable(QString::number(tick)));
            const double sample = chart.xAxis->pixelToCoord(chart.xAxis2->coordToPixel(tick));
            QVERIFY2(std::abs(sample - tick * 8000) < 50, qPrintable(QString::number(sample)));
        }

        // Events: the write, the gap, the user's mark; jumps by a click, by N and P, each to
        // the event with about a second either side, the list's selection following.
        QListView& events = *review->EventsList;
        const auto line = [&](int Row) { return events.model()->index(Row, 0); };
        QCOMPARE(events.model()->rowCount(), 3);
        emit events.activated(line(2));
        QCOMPARE(chart.xAxis->range(), QCPRange(4000, 20000));
        QVERIFY(line(1).data().toString().endsWith("#8000  3 samples lost"));
        review->EventKindCombo->setCurrentText("User marks");
        QCOMPARE(events.model()->rowCount(), 1);
        review->EventKindCombo->setCurrentIndex(0); // all
        QTest::keyClick(review, Qt::Key_P);
        QCOMPARE(chart.xAxis->range(), QCPRange(0, 16000));
        QCOMPARE(events.currentIndex().row(), 1);
        QTest::keyClick(review, Qt::Key_P); // near the start: narrower, still centred
        QCOMPARE(chart.xAxis->range().center(), 3000.0);
        QVERIFY(chart.xAxis->range().lower >= -400);
        QCOMPARE(events.currentIndex().row(), 0);
        QTest::keyClick(review, Qt::Key_P); // none before: nothing moves
        QCOMPARE(chart.xAxis->range().center(), 3000.0);
        QTest::keyClick(review, Qt::Key_N);
        QCOMPARE(chart.xAxis->range().center(), 8000.0);
        QCOMPARE(events.currentIndex().row(), 1);

        // A span between the cursors: its statistics, then the SNR of two spans.
        review->Cursors->Set(0, 100);
        review->Cursors->Set(1, 4099);
        chart.replot();
        QVERIFY2(review->SpanLabel->text().startsWith("Count: n 4000, min 998, max 1002, p-p 4"),
                 qPrintable(review->SpanLabel->text()));
        review->UntouchedButton->click();
        review->Cursors->Set(0, 13000);
        review->Cursors->Set(1, 16999);
        review->TouchedButton->click();
        QVERIFY2(review->SnrLabel->text().contains("signal 100.0"),
                 qPrintable(review->SnrLabel->text()));
        QVERIFY(review->SnrLabel->text().startsWith("<b>GOOD</b> SNR"));
        review->ThresholdEdit->setText("150"); // deeper than the touch: margins and a FAIL
        emit review->ThresholdEdit->editingFinished();
        QVERIFY2(review->SnrLabel->text().startsWith("<b>FAIL</b> SNR") &&
                     review->SnrLabel->text().contains("margin out -50.0"),
                 qPrintable(review->SnrLabel->text()));

        // The statistics strip reads the view from the store.
        chart.xAxis->setRange(4999.5, 5000.5);
        chart.replot();
        const QString readings = review->findChild<QLabel*>("ReadingsLabel")->text();
        QVERIFY2(readings.startsWith("Count  n 1  min 1500  max 1500"), qPrintable(readings));

        // Z zooms to the cursors' span, the value axis fitting what is in view (a toggle);
        // Home shows the whole file again.
        review->Cursors->Set(0, 4990);
        review->Cursors->Set(1, 5010);
        QTest::keyClick(review, Qt::Key_Z);
        QCOMPARE(chart.xAxis->range(), QCPRange(4989.5, 5010.5));
        QVERIFY(chart.yAxis->range().contains(1500) && chart.yAxis->range().lower > 950);
        review->FitYCheck->setChecked(false);
        const QCPRange fixed = chart.yAxis->range();
        review->Cursors->Set(0, 100);
        review->Cursors->Set(1, 200);
        QTest::keyClick(review, Qt::Key_Z);
        QCOMPARE(chart.yAxis->range(), fixed);
        review->FitYCheck->setChecked(true);
        QVERIFY(!chart.yAxis->range().contains(1500));
        // The overview strip moves the view where it is clicked, as wide as it was.
        TChartOverview& overview = *review->Overview;
        QTest::mouseClick(&overview, Qt::LeftButton, {}, QPoint(overview.width() / 2, 20));
        QCOMPARE(chart.xAxis->range().size(), 101.0);
        QVERIFY2(std::abs(chart.xAxis->range().center() - overview.KeyAt(overview.width() / 2)) < 1,
                 qPrintable(QString::number(chart.xAxis->range().center())));
        QVERIFY(std::abs(overview.KeyAt(overview.width() / 2) - 10000) <
                20000.0 / overview.width());
        QTest::keyClick(review, Qt::Key_Home);
        QCOMPARE(chart.xAxis->range(), QCPRange(0, 19999));
        QVERIFY(chart.yAxis->range().contains(1500) && chart.yAxis->range().contains(900));

        // Every touch, measured against the quiet before it (here with the spike in it): the
        // summary, a line per touch, a click jumps there.
        review->TouchesButton->click();
        QCOMPARE(review->TouchesList->count(), 1);
        QVERIFY2(review->TouchesLabel->text().startsWith("touches: 1, measured 1\nsnr: min 0.2"),
                 qPrintable(review->TouchesLabel->text()));
        QVERIFY2(
            review->TouchesList->item(0)->text().startsWith("1  0:00:01.500  1.00 s  SNR 0.2 FAIL"),
            qPrintable(review->TouchesList->item(0)->text()));
        QVERIFY(review->TouchesList->item(0)->toolTip().startsWith("depth 10"));
        emit review->TouchesList->itemClicked(review->TouchesList->item(0));
        QCOMPARE(chart.xAxis->range().center(), 12000.0);

        // The span exported is a recording of its own, proposed beside the recording and
        // named after it: it reopens with its rows and marks, told from when and how long.
        review->Cursors->Set(0, 11990);
        review->Cursors->Set(1, 12009);
        app.dialogs.savePath = home.filePath("span.csv");
        review->ExportSpanButton->click();
        QVERIFY2(app.dialogs.saveRequests.last().Proposed.startsWith(home.filePath("run-span-")),
                 qPrintable(app.dialogs.saveRequests.last().Proposed));
        // It opens in a window of its own beside the recording's.
        app.form->OpenRecording(app.dialogs.savePath);
        TReviewForm* span = app.form->ReviewForm();
        QVERIFY(span != review && span->isVisible() && review->isVisible());
        QTRY_VERIFY(!span->Loading());
        QCOMPARE(span->Store().Rows(), 20);
        QCOMPARE(span->FileLabel->text(),
                 QString("span.csv: 20 samples, 0:00:00.002 from 0:00:01.498"));
        QCOMPARE(span->TouchesList->count(), 0);
        QCOMPARE(span->SnrLabel->text(),
                 QString("Mark an untouched and a touched span for the SNR."));
        QCOMPARE(span->Store().At(Recording::vCount, 9), 1000 + 11999 % 5 - 2);
        QCOMPARE(span->EventsList->model()->rowCount(), 1); // the user's mark at row 12000
        QVERIFY(span->EventsList->model()->index(0, 0).data().toString().endsWith("#10  touched"));
        QCOMPARE(review->Store().Rows(), 20000);
        QCOMPARE(review->TouchesList->count(), 1);
        // A recording that has grown since (still running) is read again on Reload.
        QFile grown(app.dialogs.savePath);
        QVERIFY(grown.open(QIODevice::Append));
        Recording::TSample later;
        later.TimeMs = 1502;
        later.Raw = QByteArray::fromHex("0F0514") + QByteArray(17, char(0x11));
        later.Decoded.Counts = {950, 0};
        later.Decoded.LTAs = {1000, 0};
        later.Decoded.CountShown = later.Decoded.LTAShown = true;
        later.Decoded.SysFlags = 0;
        grown.write(Recording::Row(later));
        grown.close();
        span->ReloadButton->click();
        QTRY_VERIFY(!span->Loading());
        QCOMPARE(span->Store().Rows(), 21);
        // A copy started later with a recording open here brings its window forward, read
        // once; another is opened beside; a window closed gives its recording back.
        app.form->BringForward({path});
        QCOMPARE(app.form->ReviewForms(), (QList<TReviewForm*>{review, span}));
        QTRY_COMPARE(QApplication::activeWindow(), review);
        QPointer<TReviewForm> closed = span;
        span->close();
        QTRY_VERIFY(!closed);
        QCOMPARE(app.form->ReviewForms(), QList<TReviewForm*>{review});
    }

    // The run so far, followed while it streams: new samples at the right edge.
    void theRunsHistoryIsReviewedAndFollowed() {
        Application app;
        app.form->StartButton->click();
        QTRY_VERIFY(app.form->Session->History().Store().Rows() > 50);
        app.form->ReviewRunItem->trigger();
        TReviewForm* review = app.form->ReviewForm();
        QVERIFY(review->isVisible());
        QCOMPARE(review->windowTitle(), QString("Review - this run"));
        QVERIFY(review->FileLabel->text().startsWith("This run: "));
        QCustomPlot& chart = *review->ReviewGraph;
        const double upper = chart.xAxis->range().upper;
        QTRY_VERIFY(chart.xAxis->range().upper > upper + 20); // it follows
        // Zoomed in at the right edge, the view moves on with the run, as wide as it was.
        const double edge = chart.xAxis->range().upper;
        chart.xAxis->setRange(edge - 40, edge);
        QTRY_VERIFY(chart.xAxis->range().upper > edge + 10);
        QCOMPARE(chart.xAxis->range().size(), 40.0);
        // Zoomed into the past, it stays there.
        chart.xAxis->setRange(0, 10);
        const QString told = review->FileLabel->text();
        QTRY_VERIFY(review->FileLabel->text() != told); // a later look at the run
        QCOMPARE(chart.xAxis->range(), QCPRange(0, 10));
        app.form->StartButton->click(); // stop
    }

    // A second recording drawn over the first, aligned at the start, then at an event of each:
    // the span between the cursors measured in both.
    void aSecondRecordingIsComparedAlignedAtAnEvent() {
        TTestDialogs dialogs;
        TReviewForm review(dialogs);
        review.show();
        const auto write = [&](const QString& Name, const QByteArray& Text) {
            QFile file(home.filePath(Name));
            file.open(QIODevice::WriteOnly);
            file.write(Text);
            return file.fileName();
        };
        QByteArray other = Recording::Header({});
        // Counts 1100, its "touched" mark at row 2000, touched (1050) from row 3000 to 3999.
        for (int i = 0; i < 6000; ++i) {
            const bool touched = i >= 3000 && i < 4000;
            Recording::TSample s;
            s.TimeMs = i * 0.125;
            s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
            s.Raw[1] = char(i);
            s.Decoded.Counts = {touched ? 1050 : 1100, 0};
            s.Decoded.CountShown = true;
            s.Decoded.SysFlags = quint8(touched ? sfActivation : 0);
            if (i == 2000) s.Marker = MarkColumn({{TMarkKind::User, "touched"}});
            other += Recording::Row(s);
        }
        QVERIFY(review.Open(write("first.csv", Recorded())));
        QTRY_VERIFY(!review.Loading());
        dialogs.openPaths = {write("other.csv", other)};
        review.CompareButton->click();
        QCOMPARE(dialogs.openFolders, QStringList{home.path()}); // the recording's folder
        QTRY_VERIFY(!review.Comparison().Loading());
        QCOMPARE(review.Comparison().Store().Rows(), 6000);
        QCOMPARE(review.CompareLabel->text(), QString("Compared with other.csv: 6,000 samples"));
        QCustomPlot& chart = *review.ReviewGraph;
        review.Cursors->Set(0, 100);
        review.Cursors->Set(1, 199);
        chart.replot();
        QVERIFY2(review.SpanLabel->text().contains("\nCount (compared): n 100, min 1100, max 1100"),
                 qPrintable(review.SpanLabel->text()));
        QVERIFY(chart.yAxis->range().contains(1100)); // the value axis fits both
        // The touches of both, each file's own.
        review.TouchesButton->click();
        QVERIFY2(review.TouchesLabel->text().startsWith("first.csv:\ntouches: 1, measured 1\n"),
                 qPrintable(review.TouchesLabel->text()));
        QVERIFY2(review.TouchesLabel->text().contains("\n\nother.csv (compared):\ntouches: 1,"),
                 qPrintable(review.TouchesLabel->text()));
        QCOMPARE(review.TouchesList->count(), 1);

        // Aligned at the user's mark: its row 2000 stands at this file's 12000.
        review.EventKindCombo->setCurrentText("User marks");
        review.EventsList->setCurrentIndex(review.EventsList->model()->index(0, 0));
        review.AlignCombo->setCurrentIndex(1);
        emit review.AlignCombo->activated(1);
        QCOMPARE(review.Comparison().Offset(), 10000.0);
        QVERIFY(review.CompareLabel->text().endsWith(", its sample 0 at 10,000"));
        const TReviewTrace* compared = nullptr;
        for (int i = 0; i < chart.plottableCount(); ++i)
            if (chart.plottable(i)->name() == "Count (compared)")
                compared = dynamic_cast<const TReviewTrace*>(chart.plottable(i));
        QVERIFY(compared);
        QCOMPARE(compared->ValueAt(12000), 1100); // its row 2000
        QCOMPARE(compared->ValueAt(9999), std::nullopt);
        review.Cursors->Set(0, 9990);
        review.Cursors->Set(1, 10009);
        chart.replot();
        QVERIFY2(review.SpanLabel->text().contains("\nCount (compared): n 10, min 1100"),
                 qPrintable(review.SpanLabel->text()));

        // What is no recording is told; another file shown ends the comparison.
        review.CompareWith(home.path());
        QCOMPARE(dialogs.shown.size(), 2); // after the chooser
        QVERIFY(dialogs.shown[1].endsWith(": not a regular file"));
        QVERIFY(review.Open(home.filePath("first.csv")));
        QVERIFY(!review.Comparison().Compared());
        QCOMPARE(review.CompareLabel->text(), QString());
        QTRY_VERIFY(!review.Loading());
    }

    // A view into the run's past whose samples the budget dropped says so and offers to
    // follow the run again.
    void droppedSamplesInViewAreToldAndTheRunFollowed() {
        TTestDialogs dialogs;
        TReviewForm review(dialogs);
        Review::TStore history;
        Recording::TRow row;
        row.Present = 1 << Recording::vCount;
        const auto append = [&](qint64 Rows) {
            for (qint64 i = 0; i < Rows; ++i) {
                row.TimeMs += 0.125;
                row.Values[Recording::vCount] = 1000 + int(i % 7);
                history.Append(row);
            }
        };
        append(100000);
        review.show();
        review.ShowRun(history);
        QCustomPlot& chart = *review.ReviewGraph;
        chart.xAxis->setRange(1000, 2000);
        history.DropOldest(65536);
        QTRY_VERIFY(review.FollowButton->isVisible());
        QVERIFY2(
            review.FileLabel->text().endsWith("The samples before #65,536 in view were dropped."),
            qPrintable(review.FileLabel->text()));
        review.FollowButton->click();
        QCOMPARE(chart.xAxis->range(), QCPRange(99999 - 1000, 99999));
        QVERIFY(!review.FollowButton->isVisible());
        append(5000); // at the right edge, the view moves on with the run
        QTRY_COMPARE(chart.xAxis->range().upper, 104999.0);
        QVERIFY(!review.FollowButton->isVisible());
    }

    // Past the last sample there is no time to tell: 1 s would stand at sample 8,000, in the
    // margin after a file that ends at 0.999875 s.
    void noTimeIsToldPastTheSamples() {
        Application app;
        QFile file(home.filePath("second.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Recorded(8000));
        file.close();
        app.form->OpenRecording(file.fileName());
        TReviewForm* review = app.form->ReviewForm();
        QTRY_VERIFY(!review->Loading());
        QCustomPlot& chart = *review->ReviewGraph;
        chart.xAxis->setRange(7000, 8100);
        chart.replot();
        QCOMPARE(chart.xAxis2->tickVector(), QVector<double>());
        chart.xAxis->setRange(0, 8100);
        chart.replot();
        QCOMPARE(chart.xAxis2->tickVector(), QVector<double>({0}));
    }

    // Cancelled before it was read through (the reader waits for the window to take what it
    // read), a file is told as the part it is.
    void aCancelledReadIsToldAsAPart() {
        Application app;
        QFile file(home.filePath("long.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Recorded(200000));
        file.close();
        app.form->OpenRecording(file.fileName());
        TReviewForm* review = app.form->ReviewForm();
        review->CancelButton->click();
        QTRY_VERIFY(!review->Loading());
        QVERIFY(review->Store().Rows() < 200000);
        QVERIFY2(review->FileLabel->text().endsWith("(reading cancelled: the part read is shown)"),
                 qPrintable(review->FileLabel->text()));
    }

    void whatIsNoRecordingIsRefused() {
        Application app;
        QFile other(home.filePath("other.csv"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("time,value\n0,1\n");
        other.close();
        for (const QString& path : {other.fileName(), home.path()}) {
            app.dialogs.shown.clear();
            app.form->OpenRecording(path);
            if (TReviewForm* review = app.form->ReviewForm()) QTRY_VERIFY(!review->Loading());
            QCOMPARE(app.dialogs.shown.size(), 1);
            QVERIFY2(app.dialogs.shown[0].startsWith(path == home.path() ? "Cannot open "
                                                                         : "Cannot review "),
                     qPrintable(app.dialogs.shown[0]));
        }
        // What cannot be opened at all leaves no window behind.
        QTRY_COMPARE(app.form->ReviewForms().size(), 1);
        // A recording of no samples yet (just started) is no error: it has nothing to show.
        QFile header(home.filePath("header.csv"));
        QVERIFY(header.open(QIODevice::WriteOnly));
        header.write(Recording::Header({}));
        header.close();
        app.dialogs.shown.clear();
        app.form->OpenRecording(header.fileName());
        QTRY_VERIFY(!app.form->ReviewForm()->Loading());
        QCOMPARE(app.form->ReviewForm()->FileLabel->text(), QString("header.csv: 0 samples"));
        QVERIFY(app.dialogs.shown.isEmpty());
    }
};

QTEST_MAIN(TestReview)
#include "test_Review.moc"
