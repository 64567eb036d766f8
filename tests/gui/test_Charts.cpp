#include "ChartCoordinates.h"
#include "ChartCursors.h"
#include "ChartExport.h"
#include "ChartLegend.h"
#include "ChartMarkers.h"
#include "ChartPicture.h"
#include "ChartStatistics.h"
#include "ChartZoom.h"
#include "TestDialogs.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>
#include <qcustomplot.h>

namespace {

// A bare chart, no window around it: samples 0 to 199 of a trace "Count" (1000 + the sample
// number modulo 10) and a trace "LTA" (990) that has points up to sample 99 only.
struct Chart {
    QWidget window;
    QCustomPlot* plot = new QCustomPlot(&window);
    QCPGraph* count = new TChartTrace(plot->xAxis, plot->yAxis);
    QCPGraph* lta = new TChartTrace(plot->xAxis, plot->yAxis);
    Chart() {
        count->setName("Count");
        lta->setName("LTA");
        for (int i = 0; i < 200; ++i) {
            count->addData(i, 1000 + i % 10);
            if (i < 100) lta->addData(i, 990);
        }
        plot->xAxis->setRange(0, 200);
        plot->yAxis->setRange(900, 1100);
        new QVBoxLayout(&window);
        window.layout()->addWidget(plot);
        window.resize(700, 450);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        plot->replot();
    }
    QPoint At(double X, double Y) const {
        return QPoint(int(std::lround(plot->xAxis->coordToPixel(X))),
                      int(std::lround(plot->yAxis->coordToPixel(Y))));
    }
    QPoint OnXAxis(double X) const { return {At(X, 0).x(), plot->axisRect()->rect().bottom() + 8}; }
    void Send(QEvent::Type Type, QPoint Pixel, Qt::MouseButton Button, Qt::MouseButtons Held) {
        QMouseEvent event(Type, Pixel, plot->mapToGlobal(Pixel), Button, Held, Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &event);
    }
    void Drag(QPoint From, QPoint To, Qt::MouseButton Button = Qt::LeftButton) {
        Send(QEvent::MouseButtonPress, From, Button, Button);
        Send(QEvent::MouseMove, To, Qt::NoButton, Button);
        Send(QEvent::MouseButtonRelease, To, Button, Qt::NoButton);
    }
    void Hover(QPoint Pixel) { Send(QEvent::MouseMove, Pixel, Qt::NoButton, Qt::NoButton); }
    static bool Key(QObject& Piece, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
        const QKeyEvent event(QEvent::KeyPress, Key, Modifiers);
        if (auto* cursors = dynamic_cast<TChartCursors*>(&Piece)) return cursors->Key(event);
        return static_cast<TChartZoom&>(Piece).Key(event);
    }
};

} // namespace

class TestCharts : public QObject {
    Q_OBJECT

private slots:
    void markersAreDrawnByKindAndToldOnHover() {
        Chart c;
        TScopeMarkers markers;
        markers.Add({50, TMarkKind::Write, "Bank 2 = 0x5A"});
        markers.Add({52, TMarkKind::Flag, "Touch on"});
        markers.Add({150, TMarkKind::User, "a mark whose text is far longer than a label"});
        bool flagsShown = true;
        TChartMarkers pieces(*c.plot, markers,
                             [&](TMarkKind K) { return K != TMarkKind::Flag || flagsShown; });
        // The two close markers' labels go to rows of their own; the long text is cut short.
        std::vector<TChartMarkers::TLabel> labels = pieces.Labels();
        QCOMPARE(labels.size(), std::size_t(3));
        QVERIFY(labels[0].Text.endsWith(QChar(0x2026)));
        QVERIFY(labels[1].Box.top() != labels[2].Box.top());
        c.Hover(c.At(150, 950));
        QCOMPARE(QToolTip::text(), QString("a mark whose text is far longer than a label "
                                           "(sample 150)"));
        QCOMPARE(pieces.TextAt(c.At(100, 950)), QString());
        // A hidden kind is neither labelled nor told.
        flagsShown = false;
        QCOMPARE(pieces.Labels().size(), std::size_t(2));
        QCOMPARE(pieces.TextAt(c.At(52, 1050) + QPoint(0, 200)), QString());
        // Only the visible range's markers count.
        c.plot->xAxis->setRange(100, 200);
        QCOMPARE(pieces.Labels().size(), std::size_t(1));
        // Many under the pointer: ten are named, the others counted.
        for (int i = 0; i < 30; ++i)
            markers.Add({180, TMarkKind::User, QString("mark %1").arg(i)});
        const QStringList told = pieces.TextAt(c.At(180, 950)).split('\n');
        QCOMPARE(told.size(), 11);
        QCOMPARE(told[9], QString("mark 9 (sample 180)"));
        QCOMPARE(told[10], QString("and 20 more"));
    }

    // More marks close together than the label rows hold: each still has a label, its own or
    // one shared with the nearest line, which counts it.
    void crowdedMarksShareALabel() {
        Chart c;
        TScopeMarkers markers;
        for (int i = 0; i < 5; ++i)
            markers.Add({100 + i, TMarkKind::Flag, QString("Touch %1").arg(i)});
        TChartMarkers pieces(*c.plot, markers, [](TMarkKind) { return true; });
        const std::vector<TChartMarkers::TLabel> labels = pieces.Labels();
        QCOMPARE(labels.size(), std::size_t(3));
        int counted = 0;
        for (const TChartMarkers::TLabel& label : labels) {
            counted += 1 + label.More;
            if (label.More > 0)
                QVERIFY2(label.Text.endsWith(QString(" +%1").arg(label.More)),
                         qPrintable(label.Text));
        }
        QCOMPARE(counted, 5);
        // Thousands of marks in a narrow chart: a line per pixel column and kind, and every
        // mark still counted on a label.
        for (int i = 0; i < 20000; ++i)
            markers.Add({120 + i / 250, i % 3 ? TMarkKind::Flag : TMarkKind::Write, "Movement"});
        const std::vector<TChartMarkers::TColumn> columns = pieces.Columns();
        QVERIFY2(columns.size() <= 2 * std::size_t(c.plot->axisRect()->width()),
                 qPrintable(QString::number(columns.size())));
        counted = 0;
        for (const TChartMarkers::TLabel& label : pieces.Labels())
            counted += 1 + label.More;
        QCOMPARE(counted, 20005);
    }

    void cursorsArePlacedMovedAndRead() {
        Chart c;
        TChartCursors cursors(*c.plot);
        QCOMPARE(cursors.Values({c.count}).size(), std::size_t(0)); // none placed
        // A drag from the X axis places A, then B; a drag of a line moves that cursor.
        c.Drag(c.OnXAxis(20), c.OnXAxis(30));
        QCOMPARE(cursors.Positions()[0], 30);
        c.Drag(c.OnXAxis(140), c.OnXAxis(150));
        QCOMPARE(cursors.Positions()[1], 150);
        c.Drag(c.At(30, 1000), c.At(40, 1000));
        QCOMPARE(cursors.Positions()[0], 40);
        // With both placed, a click on the axis moves the nearer one.
        c.Drag(c.OnXAxis(130), c.OnXAxis(130));
        QCOMPARE(cursors.Positions(), (std::array<std::optional<int>, 2>{40, 130}));
        c.Drag(c.OnXAxis(80), c.OnXAxis(80));
        QCOMPARE(cursors.Positions(), (std::array<std::optional<int>, 2>{80, 130}));
        c.Drag(c.OnXAxis(150), c.OnXAxis(150));
        c.Drag(c.OnXAxis(40), c.OnXAxis(40));
        QCOMPARE(c.plot->xAxis->range(), QCPRange(0, 200)); // no zoom, no pan
        // Keys: the arrows move the last one placed (A), Shift by ten, Delete removes both.
        QVERIFY(Chart::Key(cursors, Qt::Key_Right));
        QVERIFY(Chart::Key(cursors, Qt::Key_Left, Qt::ShiftModifier));
        QCOMPARE(cursors.Positions()[0], 31);
        QVERIFY(!Chart::Key(cursors, Qt::Key_Right, Qt::ControlModifier));
        // A trace without a point at a cursor reads nothing there.
        const auto values = cursors.Values({c.count, c.lta});
        QCOMPARE(values[0].At[0], 1001);
        QCOMPARE(values[0].At[1], 1000);
        QCOMPARE(values[1].At[0], 990);
        QCOMPARE(values[1].At[1], std::nullopt);
        QVERIFY(Chart::Key(cursors, Qt::Key_Delete));
        QCOMPARE(cursors.Positions()[0], std::nullopt);
        QVERIFY(!Chart::Key(cursors, Qt::Key_Delete)); // nothing left to remove
        // The key A puts one in the view's middle while the pointer is elsewhere.
        QCursor::setPos(c.window.mapToGlobal(QPoint(-300, -300)));
        QVERIFY(Chart::Key(cursors, Qt::Key_A));
        QCOMPARE(cursors.Positions()[0], 100);
    }

    void theLegendNamesTheTracesWithPoints() {
        Chart c;
        auto* empty = c.plot->addGraph();
        empty->setName("Empty");
        TChartLegend legend(*c.plot);
        const auto named = [&] {
            c.plot->replot();
            QStringList names;
            for (int i = 0; c.plot->legend->visible() && i < c.plot->legend->itemCount(); ++i)
                names << static_cast<QCPPlottableLegendItem*>(c.plot->legend->item(i))
                             ->plottable()
                             ->name();
            return names;
        };
        QCOMPARE(named(), (QStringList{"Count", "LTA"}));
        empty->addData(0, 1);
        QCOMPARE(named(), (QStringList{"Count", "LTA", "Empty"}));
        legend.SetShown(false);
        QCOMPARE(named(), QStringList());
        legend.SetShown(true);
        c.count->data()->clear();
        c.lta->data()->clear();
        empty->data()->clear();
        QCOMPARE(named(), QStringList()); // nothing to name: no empty box
    }

    void theStatisticsStripReadsTheViewAndTheCursors() {
        Chart c;
        TChartCursors cursors(*c.plot);
        TChartStatistics statistics(*c.plot, cursors, &c.window);
        c.window.layout()->addWidget(statistics.Strip());
        const auto text = [&] {
            c.plot->replot();
            return statistics.Label()->text();
        };
        c.plot->xAxis->setRange(100, 109);
        QCOMPARE(text(), QString("Count  n 10  min 1000  max 1009  p-p 9  mean 1004.5  sd 2.87\n"
                                 "LTA  no points in view"));
        cursors.Set(1, 105);
        QVERIFY(text().endsWith("Cursor A -  B 105\nCount  A -  B 1005\nLTA  A -  B -"));
        statistics.SetStatisticsShown(false);
        QVERIFY(text().startsWith("Cursor A -  B 105"));
        QVERIFY(statistics.Strip()->isVisibleTo(&c.window));
        cursors.Set(1, std::nullopt);
        QCOMPARE(text(), QString());
        QVERIFY(!statistics.Strip()->isVisibleTo(&c.window));
    }

    void zoomPanAndUndo() {
        Chart c;
        TChartZoom zoom(*c.plot);
        // A rectangle zooms both axes; a drag to the left undoes it. One short, flat or tall
        // is a click or a cursor's move: it does not zoom.
        for (const auto& [from, to] :
             {std::pair(c.At(50, 1050), c.At(52, 1048)), std::pair(c.At(50, 1000), c.At(120, 1000)),
              std::pair(c.At(50, 1050), c.At(51, 950))}) {
            c.Drag(from, to);
            QCOMPARE(c.plot->xAxis->range(), QCPRange(0, 200));
            QCOMPARE(c.plot->yAxis->range(), QCPRange(900, 1100));
        }
        c.Drag(c.At(50, 1050), c.At(100, 950));
        QVERIFY(zoom.Zoomed());
        QVERIFY(std::abs(c.plot->xAxis->range().lower - 50) < 1);
        QVERIFY(std::abs(c.plot->xAxis->range().upper - 100) < 1);
        QVERIFY(c.plot->yAxis->range().size() < 110);
        c.Drag(c.At(90, 1000), c.At(60, 960));
        QVERIFY(!zoom.Zoomed());
        QCOMPARE(c.plot->xAxis->range(), QCPRange(0, 200));
        QCOMPARE(c.plot->yAxis->range(), QCPRange(900, 1100));
        // A right drag pans both axes by the pointer's way.
        c.Drag(c.At(100, 1000), c.At(80, 1010), Qt::RightButton);
        QVERIFY(std::abs(c.plot->xAxis->range().lower - 20) < 1);
        QVERIFY(std::abs(c.plot->yAxis->range().lower - 890) < 1);
        // Keys: + zooms the X axis around the view's middle, with Ctrl the Y axis; - back.
        c.plot->xAxis->setRange(0, 200);
        c.plot->yAxis->setRange(900, 1100);
        QVERIFY(Chart::Key(zoom, Qt::Key_Plus));
        QCOMPARE(c.plot->xAxis->range().center(), 100.0);
        QVERIFY(c.plot->xAxis->range().size() < 200);
        QVERIFY(Chart::Key(zoom, Qt::Key_Minus));
        QVERIFY(std::abs(c.plot->xAxis->range().size() - 200) < 1e-9);
        QVERIFY(Chart::Key(zoom, Qt::Key_Plus, Qt::ControlModifier));
        QVERIFY(c.plot->yAxis->range().size() < 200);
        QVERIFY(!Chart::Key(zoom, Qt::Key_A));

        // A chart that follows its data keeps its X axis there: only the Y zoom stays.
        int follows = 0;
        zoom.SetFollowing([] { return true; },
                          [&] {
                              ++follows;
                              c.plot->xAxis->setRange(100, 200);
                          });
        c.Drag(c.At(110, 1040), c.At(150, 960));
        QTRY_VERIFY(follows >= 2); // at the zoom and when its animation ends
        QVERIFY(!zoom.Zoomed());
        QCOMPARE(c.plot->xAxis->range(), QCPRange(100, 200));
        QVERIFY(c.plot->yAxis->range().size() < 100);
    }

    void theCoordinatesLabelNamesTheNearestPoint() {
        Chart c;
        TChartCoordinates coordinates(*c.plot);
        QLabel& label = *coordinates.Label();
        c.Hover(c.At(105, 1005));
        QVERIFY(label.isHidden()); // until chosen
        coordinates.SetShown(true, true);
        c.Hover(c.At(105, 1005));
        QCOMPARE(label.text(), QString("X: 105\n Y: 1005\n Count: 1005 (sample 105)"));
        coordinates.SetShown(false, true);
        c.Hover(c.At(105, 1080)); // far from every point
        QCOMPARE(label.text(), QString("Y: 1080"));
        c.Send(QEvent::MouseButtonPress, c.At(105, 1080), Qt::RightButton, Qt::RightButton);
        QVERIFY(label.isHidden()); // while panning
        c.Send(QEvent::MouseButtonRelease, c.At(105, 1080), Qt::RightButton, Qt::NoButton);
        QVERIFY(!label.isHidden());
    }

    void thePictureWriterTakesTheTypeFromTheName() {
        Chart c;
        QTemporaryDir folder;
        TTestDialogs dialogs;
        const struct {
            QString name;
            QByteArray starts;
        } cases[] = {{"chart.svg", "<?xml"}, {"chart.pdf", "%PDF"}, {"chart", "\x89PNG"}};
        for (const auto& k : cases) {
            dialogs.savePath = folder.filePath(k.name);
            ChartPicture::Save(*c.plot, dialogs, "Save", "chart");
            QFile file(folder.filePath(k.name.contains('.') ? k.name : k.name + ".png"));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(k.name));
            QVERIFY2(file.readAll().startsWith(k.starts), qPrintable(k.name));
        }
        QVERIFY(dialogs.shown.isEmpty());
    }

    void theDataExportHasEveryTraceAndMarker() {
        Chart c;
        c.count->data()->removeAfter(1.5);
        c.lta->data()->removeAfter(0.5);
        TScopeMarkers markers;
        markers.Add({1, TMarkKind::User, "Mark"});
        QCOMPARE(ChartExport::TracesCsv(*c.plot, &markers),
                 QByteArray("sample,Count,LTA,marker\n0,1000,990,\n1,1001,,[user] Mark\n"));

        QTemporaryDir folder;
        TTestDialogs dialogs;
        dialogs.savePath = folder.filePath("no/such/folder/data.csv");
        int asked = 0;
        ChartExport::Save(dialogs, "Export", "data", [&] {
            ++asked;
            return QByteArray("x\n");
        });
        QCOMPARE(asked, 1);
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(dialogs.shown[0].startsWith("Cannot write " + dialogs.savePath + ": "));
        dialogs.savePath.clear(); // cancelled: nothing is made
        ChartExport::Save(dialogs, "Export", "data", [&] {
            ++asked;
            return QByteArray();
        });
        QCOMPARE(asked, 1);
    }
};

QTEST_MAIN(TestCharts)
#include "test_Charts.moc"
