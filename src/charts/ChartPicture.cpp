/*
 * Renders a chart in memory as PNG, PDF or SVG and hands the finished bytes to SafeFile::Write.
 * The three renderers share one convention: an empty array means that drawing failed. Save asks
 * for the path, picks the renderer by its extension and turns either kind of failure into one
 * error report.
 */
#include "ChartPicture.h"

#include "ModalDialogs.h"
#include "SafeFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <qcustomplot.h>

namespace ChartPicture {
namespace {

QByteArray Png(const QCustomPlot& Chart) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    auto& chart = const_cast<QCustomPlot&>(Chart); // drawing a copy changes nothing shown
    if (!chart.toPixmap(Chart.width(), Chart.height()).save(&buffer, "PNG")) return {};
    return bytes;
}

// The chart as vectors in a drawing of its own size.
QByteArray Svg(const QCustomPlot& Chart, const QString& Title) {
    // The view box equals the size, so one drawing unit is one chart pixel.
    const QSize size = Chart.size();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(), size));
    svg.setTitle(Title);
    QCPPainter painter;
    if (!painter.begin(&svg)) return {};
    painter.setMode(QCPPainter::pmVectorized);
    const_cast<QCustomPlot&>(Chart).toPainter(&painter, size.width(), size.height());
    // The generator completes the document when painting ends, so this must come before the bytes
    // are returned.
    painter.end();
    return bytes;
}

// The chart as vectors on one page of its own size.
QByteArray Pdf(const QCustomPlot& Chart) {
    const QSize size = Chart.size();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setCreator("pxs733");
        pdf.setPageMargins(QMarginsF());
        // One chart pixel becomes one point, so 720 pixels make a page ten inches wide. ExactMatch
        // keeps a near standard size from being taken instead.
        pdf.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
        QCPPainter painter;
        if (!painter.begin(&pdf)) return {};
        painter.setMode(QCPPainter::pmVectorized);
        // Maps chart pixels onto the whole page, whatever the writer's resolution is.
        painter.setWindow(QRect(QPoint(), size));
        const_cast<QCustomPlot&>(Chart).toPainter(&painter, size.width(), size.height());
    }
    return bytes;
}

} // namespace

void Save(const QCustomPlot& Chart, TModalDialogs& Dialogs, const QString& Caption,
          const QString& Stem) {
    QString path = Dialogs.SaveFile(
        Caption, Stem, {"PNG pictures (*.png)", "PDF documents (*.pdf)", "SVG drawings (*.svg)"});
    // An empty path means that no file was chosen, which is not an error.
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only the path changes here: "run.v2" becomes "run.v2.png", while suffix stays "v2" and so
    // falls through to PNG below.
    if (suffix != "pdf" && suffix != "png" && suffix != "svg") path += ".png";
    const QByteArray picture = suffix == "pdf"   ? Pdf(Chart)
                               : suffix == "svg" ? Svg(Chart, "PXS733 " + Stem)
                                                 : Png(Chart);
    // An empty picture is never written, so a failed drawing leaves a file already at that path as
    // it was.
    const QString error = picture.isEmpty() ? QStringLiteral("the picture could not be drawn")
                                            : SafeFile::Write(path, picture);
    if (!error.isEmpty())
        Dialogs.ReportError(QStringLiteral("Cannot save the picture to %1: %2").arg(path, error));
}

} // namespace ChartPicture
