/*
 * Measures signal, noise and touches, live from the IC or from the rows of a recording file. The
 * command methods check their options first and return a usage error or a closure holding the
 * checked values; those for recordings open no dongle. Their closures read through ReadRecording,
 * which hands rows one by one to a callback that may stop it early. RunSnr is driven by events
 * instead: samples, device changes and a timer act on one TSnrCapture inside a local event loop
 * until it finishes. Both ways to an SNR end in Snr::Compute and SnrResult.
 */
#include "CompanionCommands.h"

namespace CompanionCommands {

// An option that is not given leaves its argument untouched, so the caller sets the defaults
// beforehand, as Snr does through TSnrRequest.
QString TCompanion::CaptureLimits(int& Samples, double& Seconds) const {
    bool ok = true;
    if (FParser.isSet("samples")) {
        Samples = FParser.value("samples").toInt(&ok);
        if (!ok || Samples < TSnrCapture::MinSamples || Samples > 1000000)
            return "--samples is a number from 100 to 1000000, not " + FParser.value("samples");
    }
    if (FParser.isSet("seconds")) {
        Seconds = FParser.value("seconds").toDouble(&ok);
        // The range is tested as a negation so that NaN, which fails both comparisons, is refused
        // as well.
        if (!ok || !(Seconds > 0 && Seconds <= 1e6))
            return "--seconds is a number above 0, not " + FParser.value("seconds");
    }
    return {};
}

// Checks channel, limits, levels and threshold in that order and tells the first error only. The
// request is copied into the closure, as this method has returned by the time it runs.
TCommandRun TCompanion::Snr() {
    TSnrRequest request;
    bool ok = true;
    const std::optional<int> channel = ChannelIndex(FParser.value("channel"));
    if (!channel) return Bad("--channel is CH1 or CH2, not " + FParser.value("channel"));
    request.Channel = *channel;
    if (const QString error = CaptureLimits(request.Samples, request.Seconds); !error.isEmpty())
        return Bad(error);
    bool passOk = false;
    bool goodOk = false;
    request.Levels = {FParser.value("pass").toDouble(&passOk),
                      FParser.value("good").toDouble(&goodOk)};
    QString error =
        passOk && goodOk ? Snr::CheckLevels(request.Levels) : "--pass and --good are numbers";
    // Threshold stays empty unless the option is given, and that is what leaves the margin lines
    // out of the printed result.
    if (error.isEmpty() && FParser.isSet("threshold")) {
        request.Threshold = FParser.value("threshold").toDouble(&ok);
        error = ok ? Snr::CheckThreshold(*request.Threshold) : "--threshold is a number";
    }
    if (!error.isEmpty()) return Bad(error);
    return {{}, [this, request] { return RunSnr(request); }};
}

namespace {

// The figures of a capture as snr prints them.
TCommandResult SnrResult(const Snr::TFigures& f, const std::optional<double>& threshold) {
    TCommandResult result;
    // Adds each figure twice, as a line of the text form and as a named value for the other
    // formats, so that the two cannot drift apart.
    auto line = [&result](const char* Name, const QString& Value, bool Number = true) {
        result.AppendText(QByteArray(Name) + ": " + Value.toUtf8() + '\n');
        result.Add(Name, Value, Number);
    };
    auto number = [](double Value, int Decimals) { return QString::number(Value, 'f', Decimals); };
    line("verdict", Snr::VerdictText(f.Verdict), false);
    if (!f.Reason.isEmpty()) line("reason", f.Reason, false);
    // The ratio is ready-made text and so not marked as a number. Decibels and signal percent can
    // be missing; their lines stay, with an empty value.
    line("snr", f.RatioText(), false);
    line("snr_db", f.Decibels ? number(*f.Decibels, 1) : "");
    line("signal", number(f.Signal, 2));
    line("signal_percent", f.SignalPercent ? number(*f.SignalPercent, 3) : "");
    line("noise_pp", QString::number(f.Untouched.PeakToPeak));
    line("noise_peak", number(f.Untouched.PeakFromMean, 2));
    line("noise_std", number(f.Untouched.StdDev, 3));
    line("touched_noise_pp", QString::number(f.Touched.PeakToPeak));
    line("touched_noise_std", number(f.Touched.StdDev, 3));
    // The margins are dereferenced without a test of their own, so this must be the same threshold
    // that Snr::Compute was given. Both callers pass one variable to both.
    if (threshold) {
        line("margin_in", number(*f.MarginIn, 2));
        line("margin_out", number(*f.MarginOut, 2));
    }
    line("samples", QString::number(f.Untouched.N));
    line("touched_samples", QString::number(f.Touched.N));
    return result;
}

// A time of a recording in seconds: "12.5", "2:13", "1:02:13.5"; nothing for another text.
std::optional<double> Seconds(const QString& Text) {
    // Each further part multiplies the sum so far by 60: "1:02:13.5" goes from 1 to 62 to 3733.5.
    // The first part has no upper limit, so "90" and "90:00" are both times, 90 s and 5400 s.
    double seconds = 0;
    const QStringList parts = Text.split(':');
    if (parts.size() > 3) return std::nullopt;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        // An empty part, as in "2:", fails the conversion and with it the whole text. Infinity is
        // refused too, so the open end that Stats uses by default cannot be typed.
        const double value = parts[i].toDouble(&ok);
        // Minutes and seconds after the first part are below 60.
        if (!ok || !std::isfinite(value) || value < 0 || (i > 0 && value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + value;
    }
    return seconds;
}

// A span "T1..T2" in seconds, T1 before T2; nothing for another text.
std::optional<std::pair<double, double>> Span(const QString& Text) {
    // Single decimal points survive the split: "1.5..2:10" gives "1.5" and "2:10", so 1.5 s to 130
    // s.
    const QStringList ends = Text.split("..");
    if (ends.size() != 2) return std::nullopt;
    const std::optional<double> from = Seconds(ends[0]), to = Seconds(ends[1]);
    // Equal ends are refused along with reversed ones, so a span is never empty.
    if (!from || !to || *from >= *to) return std::nullopt;
    return std::pair(*from, *to);
}

} // namespace

// An empty result means the caller may go on, a value is the exit code to return. Empty does not
// promise any rows: a file without rows and without an error gives it too, so callers check for
// themselves what Take has seen.
std::optional<int>
TCompanion::ReadRecording(const QString& Path,
                          const std::function<bool(const Recording::TRow&)>& Take) {
    // A FIFO or a device would never end.
    const QFileInfo info(Path);
    QFile file(Path);
    // Tested before open(), since opening a FIFO can already block. A path that does not exist
    // passes this test on purpose, so that open() fails and supplies the system's error text.
    if (info.exists() && !info.isFile()) {
        Err(Path + ": not a regular file");
        return ExitCode::Usage;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Err(Path + ": " + file.errorString());
        return ExitCode::Usage;
    }
    // Row by row, only as far as the figures need: memory stays the same for any length.
    Recording::TReader reader(file);
    reader.KeepRaw(false);
    qint64 rows = 0;
    while (const std::optional<Recording::TRow> row = reader.Next()) {
        ++rows;
        // Stopping here skips the error check below, so a bad line beyond the part that was needed
        // goes unmentioned.
        if (!Take(*row)) return std::nullopt;
    }
    // A bad line is fatal only while there are no rows. After 500 good ones it is a message on
    // ErrFd, and the command still prints the figures of those 500.
    if (reader.Error().isEmpty()) return std::nullopt;
    if (rows == 0) {
        Err(Path + ": " + reader.Error());
        return ExitCode::Usage;
    }
    Err(QStringLiteral("%1: %2; the figures are of the %3 rows before it")
            .arg(Path, reader.Error())
            .arg(rows));
    return std::nullopt;
}

TCommandRun TCompanion::Stats(const QStringList& Args) {
    if (Args.isEmpty() || Args.size() > 2)
        return Bad("stats takes one recording file, or two to compare");
    // The defaults span the whole recording. The loop below writes through pointers to these two,
    // and a time that does not parse leaves its optional empty, which is the error test.
    std::optional<double> from = 0, to = std::numeric_limits<double>::infinity();
    for (const auto& [name, time] : {std::pair("from", &from), std::pair("to", &to)}) {
        if (!FParser.isSet(name)) continue;
        *time = Seconds(FParser.value(name));
        if (!*time)
            return Bad(QStringLiteral("--%1 is a time: seconds, or [H:]MM:SS, not %2")
                           .arg(name, FParser.value(name)));
    }
    // Runs with the defaults filled in: --from 10 alone passes against infinity, while --to 0
    // alone is refused because 0 is not before 0.
    if (*from >= *to) return Bad("--from comes before --to");
    return {{},
            [this, Args, from = *from, to = *to] {
                QList<TCommandResult> results;
                for (const QString& path : Args) {
                    int code = 0;
                    // The first file without figures ends the command with its code, and nothing
                    // is printed for a file that was measured before it.
                    std::optional<TCommandResult> figures = SpanResult(path, from, to, code);
                    if (!figures) return code;
                    results << *figures;
                }
                if (results.size() == 1)
                    Print(results[0]);
                else
                    PrintSideBySide(Args, results);
                return int(ExitCode::Success);
            },
            false};
}

std::optional<TCommandResult> TCompanion::SpanResult(const QString& Path, double From, double To,
                                                     int& Code) {
    // Recordings are timed in milliseconds, the options in seconds. An infinite end stays infinite
    // after the multiplication.
    TSpanFigures span(From * 1000, To * 1000);
    if (const std::optional<int> failed =
            ReadRecording(Path, [&span](const Recording::TRow& Row) { return span.Take(Row); })) {
        Code = *failed;
        return std::nullopt;
    }
    // Set ahead of the two tests below, which both refuse with it. The caller looks at Code only
    // when no figures come back.
    Code = int(ExitCode::Failed);
    // This test comes first because a file without samples also has no rows in the span, and would
    // otherwise be blamed on the times.
    if (span.RowsRead() == 0) {
        Err(Path + " holds no samples");
        return std::nullopt;
    }
    if (span.Rows() == 0) {
        Err(Path + ": no rows between those times");
        return std::nullopt;
    }
    TCommandResult result;
    const auto seconds = [](double Ms) { return QString::number(Ms / 1000, 'f', 3); };
    result.AppendText(QStringLiteral("span: %1 s to %2 s, %3 rows, %4 lost\n")
                          .arg(seconds(span.FirstMs()), seconds(span.LastMs()))
                          .arg(span.Rows())
                          .arg(span.Lost())
                          .toUtf8());
    result.Add("from_s", seconds(span.FirstMs()), true)
        .Add("to_s", seconds(span.LastMs()), true)
        .Add("lost", QString::number(span.Lost()), true);
    for (int series = 0; series < Review::SeriesCount; ++series) {
        // A series the span lacks adds no names at all, so two recordings can differ in their
        // names; PrintSideBySide fills such gaps.
        if (!span.Has(series)) continue;
        const Review::TSpanStatistics s = span.Statistics(series);
        const QString name = Review::SeriesName(series);
        // The series name goes in front of each figure because all of them share one flat list, in
        // which PrintSideBySide looks values up by name.
        const QString key = name.toLower().replace(' ', '_');
        // The peak-to-peak is widened before subtracting: a maximum of 2000000000 and a minimum of
        // -2000000000 lie 4000000000 apart, more than 32 bits with a sign can hold.
        result.AppendText(QStringLiteral("%1: n %2  min %3  max %4  p-p %5  mean %6  sd %7\n")
                              .arg(name)
                              .arg(s.N)
                              .arg(s.Min)
                              .arg(s.Max)
                              .arg(qint64(s.Max) - s.Min)
                              .arg(s.Mean, 0, 'f', 3)
                              .arg(s.StdDev, 0, 'f', 3)
                              .toUtf8());
        result.Add(key + "_n", QString::number(s.N), true)
            .Add(key + "_min", QString::number(s.Min), true)
            .Add(key + "_max", QString::number(s.Max), true)
            .Add(key + "_pp", QString::number(qint64(s.Max) - s.Min), true)
            .Add(key + "_mean", QString::number(s.Mean, 'f', 3), true)
            .Add(key + "_sd", QString::number(s.StdDev, 'f', 3), true);
    }
    return result;
}

void TCompanion::PrintSideBySide(const QStringList& Files, const QList<TCommandResult>& Results) {
    // Every figure either file has, in the order they come; empty where one lacks it.
    QStringList names;
    // The first file's names set the order, and names that only the second has follow at the end:
    // a, b and a, c become a, b, c.
    for (const TCommandResult& result : Results)
        for (const TResultValue& value : result.Values())
            if (!names.contains(value.Name)) names << value.Name;
    // An empty text stands for a missing figure. CSV and text print it as it is, JSON turns it
    // into null.
    const auto valueOf = [](const TCommandResult& Result, const QString& Name) {
        for (const TResultValue& value : Result.Values())
            if (value.Name == Name) return value.Value;
        return QString();
    };
    switch (FFormat) {
    case TResultFormat::Text: {
        QStringList shown;
        for (const QString& file : Files)
            shown << QFileInfo(file).fileName();
        // Columns are 14 wide or the longest name plus two blanks: a name of 20 characters makes
        // them all 22. The text form shows names without their directories, while CSV and JSON
        // keep the paths as given.
        int width = 14;
        for (const QString& name : shown)
            width = std::max(width, int(name.size()) + 2);
        QString text = QStringLiteral("%1").arg("figure", -16);
        for (const QString& name : shown)
            text += QStringLiteral("%1").arg(name, width);
        text += '\n';
        for (const QString& name : names) {
            text += QStringLiteral("%1").arg(name, -16);
            for (const TCommandResult& result : Results)
                text += QStringLiteral("%1").arg(valueOf(result, name), width);
            text += '\n';
        }
        Out(text.toUtf8());
        return;
    }
    case TResultFormat::Csv: {
        QByteArrayList header{"name"};
        for (const QString& file : Files)
            header << CsvField(file);
        QByteArray csv = header.join(',') + '\n';
        for (const QString& name : names) {
            QByteArrayList row{CsvField(name)};
            for (const TCommandResult& result : Results)
                row << CsvField(valueOf(result, name));
            csv += row.join(',') + '\n';
        }
        Out(csv);
        return;
    }
    case TResultFormat::Json:
        break;
    }
    QByteArrayList files, members;
    for (const QString& file : Files)
        files << JsonString(file);
    members << "\"files\":[" + files.join(',') + ']';
    for (const QString& name : names) {
        QByteArrayList values;
        for (const TCommandResult& result : Results) {
            const QString value = valueOf(result, name);
            // Values go out unquoted, which is valid JSON only as long as SpanResult adds nothing
            // but numbers. A figure that is text would need JsonString here.
            values << (value.isEmpty() ? QByteArray("null") : value.toLatin1());
        }
        members << JsonString(name) + ":[" + values.join(',') + ']';
    }
    Out('{' + members.join(',') + "}\n");
}

// Both spans must be given and may come in either order or overlap; a row that lies in both counts
// for both.
TCommandRun TCompanion::SnrOfFile(const QStringList& Args) {
    if (Args.size() != 1) return Bad("snr takes one recording file, or none to measure live");
    std::optional<std::pair<double, double>> untouched, touched;
    for (const auto& [name, span] :
         {std::pair("untouched", &untouched), std::pair("touched", &touched)}) {
        *span = Span(FParser.value(name));
        if (!*span)
            return Bad(QStringLiteral("snr FILE needs --%1 T1..T2, in seconds or [H:]MM:SS with "
                                      "T1 before T2, not \"%2\"")
                           .arg(name, FParser.value(name)));
    }
    Snr::TLevels levels;
    std::optional<double> threshold;
    if (const QString error = RecordingMeasure(levels, threshold); !error.isEmpty())
        return Bad(error);
    const QString path = Args[0];
    return {{},
            [this, path, untouched = *untouched, touched = *touched, levels, threshold] {
                // The counts of the two spans only, read up to the later one's end. The first
                // row says whether there are counts; a row without one keeps the one before,
                // as the Review window shows it.
                QList<int> quiet, pressed;
                std::optional<bool> counted;
                qint32 count = 0;
                const double end = std::max(untouched.second, touched.second) * 1000;
                const auto in = [](const std::pair<double, double>& Span, double Ms) {
                    // The start belongs to the span and the end does not, so 10..20 and 20..30
                    // share no row: the one at 20000 ms falls into the second only.
                    return Ms >= Span.first * 1000 && Ms < Span.second * 1000;
                };
                if (const std::optional<int> failed =
                        ReadRecording(path, [&](const Recording::TRow& Row) {
                            if (!counted) counted = Row.Has(Recording::vCount);
                            // The count is taken over before the time tests, so that rows ahead of
                            // a span supply the value carried into it. If the row at 9.9 s says
                            // 812 and the one at 10.0 s has no count, a span from 10 s starts with
                            // 812.
                            if (Row.Has(Recording::vCount)) count = Row.Values[Recording::vCount];
                            if (Row.TimeMs >= end) return false;
                            if (in(untouched, Row.TimeMs)) quiet << count;
                            if (in(touched, Row.TimeMs)) pressed << count;
                            return true;
                        }))
                    return *failed;
                // counted is empty when the file had no rows and false when its first row had no
                // count; value_or treats both as nothing to measure.
                if (!counted.value_or(false) || quiet.size() < 2 || pressed.size() < 2) {
                    Err("each span needs at least two rows with counts");
                    return int(ExitCode::Failed);
                }
                Print(SnrResult(Snr::Compute(quiet, pressed, levels, threshold), threshold));
                return int(ExitCode::Success);
            },
            false};
}

// Each check runs only while there is no error, so the first one is told. Levels and Threshold may
// already be written when an error comes back; callers use them only after an empty result.
QString TCompanion::RecordingMeasure(Snr::TLevels& Levels, std::optional<double>& Threshold) const {
    bool passOk = false, goodOk = false;
    Levels = {FParser.value("pass").toDouble(&passOk), FParser.value("good").toDouble(&goodOk)};
    QString error = passOk && goodOk ? Snr::CheckLevels(Levels)
                                     : QStringLiteral("--pass and --good are numbers");
    if (error.isEmpty() && FParser.isSet("threshold")) {
        bool ok = false;
        Threshold = FParser.value("threshold").toDouble(&ok);
        error = ok ? Snr::CheckThreshold(*Threshold) : "--threshold is a number";
    }
    // Compared in upper case, so "ch2" is refused like "CH2".
    if (error.isEmpty() && FParser.value("channel").toUpper() == "CH2")
        error = "a recording holds CH1's values only";
    return error;
}

TCommandRun TCompanion::TouchesOfFile(const QStringList& Args) {
    if (Args.size() != 1) return Bad("touches takes one recording file");
    Snr::TLevels levels;
    std::optional<double> threshold;
    if (const QString error = RecordingMeasure(levels, threshold); !error.isEmpty())
        return Bad(error);
    const QString path = Args[0];
    return {{},
            [this, path, levels, threshold] {
                // The count and the touch flag of every row, in one reading of the file; a row
                // without a count keeps the one before, as the Review window shows it.
                Touches::TFinder finder(levels, threshold);
                // Has three states: empty until a row arrives, then true or false as the first row
                // decides for the whole file. The two messages after the reading depend on telling
                // empty from false.
                std::optional<bool> usable;
                qint64 rows = 0;
                qint32 count = 0;
                if (const std::optional<int> failed =
                        ReadRecording(path, [&](const Recording::TRow& Row) {
                            if (!usable)
                                usable =
                                    Row.Has(Recording::vCount) && Row.Has(Recording::ValueCount);
                            if (!*usable) return false;
                            if (Row.Has(Recording::vCount)) count = Row.Values[Recording::vCount];
                            // Rows are numbered from 0 in file order, without gaps, as every row
                            // that gets here is passed on.
                            finder.Take(rows++, Row.TimeMs, count, Row.Flags & sfActivation);
                            return true;
                        }))
                    return *failed;
                // These tests have to follow the reading: stopping on an unusable first row looks
                // to ReadRecording like any other early stop and gives no exit code.
                if (!usable) {
                    Err(path + " holds no samples");
                    return int(ExitCode::Failed);
                }
                if (!*usable) {
                    Err(path + " has no counts and touch flags to find touches in");
                    return int(ExitCode::Failed);
                }
                finder.Finish();
                PrintTouches(finder.Found());
                return int(ExitCode::Success);
            },
            false};
}

void TCompanion::PrintTouches(const std::vector<Touches::TTouch>& Found) {
    const Touches::TSummary summary = Touches::Summarise(Found);
    const auto number = [](double Value, int Decimals) {
        return QString::number(Value, 'f', Decimals);
    };
    // Each touch's figures in the columns of the CSV table; empty where it was not measured.
    const auto figures = [&](const Touches::TTouch& T) -> QStringList {
        // Both returns give seven fields in the order of columns, as the text and JSON forms pick
        // them by position. A touch that was not measured has its two times, four empty fields and
        // the reason in last place.
        const QStringList when{number(T.StartMs / 1000, 3), number(T.LengthMs / 1000, 3)};
        if (!T.Unmeasured.isEmpty()) return when + QStringList{"", "", "", "", T.Unmeasured};
        return when + QStringList{number(T.Figures.Signal, 1),
                                  QString::number(T.Figures.Untouched.PeakToPeak),
                                  number(T.Snr(), 1), Snr::VerdictText(T.Figures.Verdict),
                                  T.Figures.Reason};
    };
    const QStringList columns{"start_s", "length_s", "depth", "noise_pp",
                              "snr",     "verdict",  "reason"};
    switch (FFormat) {
    case TResultFormat::Text: {
        QByteArray text = "touch  start          length_s   depth  noise_pp     snr  verdict\n";
        for (std::size_t i = 0; i < Found.size(); ++i) {
            const QStringList f = figures(Found[i]);
            // The widths match the heading above, so change them together. The last column holds
            // the verdict, or for an unmeasured touch its reason in brackets.
            text += QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                        .arg(i + 1, 5)
                        .arg(Review::Clock(Found[i].StartMs), -13)
                        .arg(f[1], 8)
                        .arg(f[2], 6)
                        .arg(f[3], 8)
                        .arg(f[4], 6)
                        .arg(Found[i].Unmeasured.isEmpty() ? f[5] : "(" + f[6] + ")")
                        .toUtf8();
        }
        Out(text + Touches::SummaryLines(Found, summary, 40).join('\n').toUtf8() + '\n');
        return;
    }
    case TResultFormat::Csv: {
        // CSV carries the touches alone, to stay one plain table; the summary is part of the text
        // and JSON forms only.
        QByteArray csv = "touch," + columns.join(',').toUtf8() + '\n';
        for (std::size_t i = 0; i < Found.size(); ++i) {
            QByteArrayList fields{QByteArray::number(qulonglong(i + 1))};
            for (const QString& field : figures(Found[i]))
                fields << CsvField(field);
            csv += fields.join(',') + '\n';
        }
        Out(csv);
        return;
    }
    case TResultFormat::Json:
        break;
    }
    QByteArrayList touches;
    for (std::size_t i = 0; i < Found.size(); ++i) {
        const QStringList f = figures(Found[i]);
        QByteArrayList members{"\"touch\":" + QByteArray::number(qulonglong(i + 1))};
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // Fields 5 and 6 are quoted and the others written as bare numbers. An empty field
            // becomes null except the reason, which stays an empty string, so an unmeasured touch
            // has null from depth to verdict and its reason in quotes.
            const bool text = c >= 5; // verdict and reason
            members << JsonString(columns[c]) + ':' +
                           (f[c].isEmpty() && c != columns.size() - 1 ? QByteArray("null")
                            : text                                    ? JsonString(f[c])
                                                                      : f[c].toLatin1());
        }
        touches << '{' + members.join(',') + '}';
    }
    const auto optional = [&](const std::optional<double>& Value) {
        return Value ? number(*Value, 3).toLatin1() : QByteArray("null");
    };
    QByteArrayList bins;
    for (int bin = 0; bin < Touches::TSummary::BinCount; ++bin)
        bins << JsonString(Touches::BinName(bin)) + ':' +
                    QByteArray::number(summary.Histogram[std::size_t(bin)]);
    // Worst is an index from 0 and is raised by one to match the "touch" numbers above: index 2 is
    // touch 3.
    Out("{\"touches\":[" + touches.join(',') + "],\"measured\":" +
        QByteArray::number(summary.Measured) + ",\"min_snr\":" + optional(summary.Min) +
        ",\"median_snr\":" + optional(summary.Median) + ",\"worst_touch\":" +
        (summary.Worst ? QByteArray::number(qulonglong(*summary.Worst + 1)) : QByteArray("null")) +
        ",\"histogram\":{" + bins.join(',') + "}}\n");
}

// Samples move the capture from step to step, while the timer and the device list can fail or
// cancel it; whichever finishes it quits the loop. The handlers refer to locals of this method, so
// each subscription is declared after what it uses and is destroyed before it.
int TCompanion::RunSnr(const TSnrRequest& Request) {
    const double seconds = Request.Seconds;
    const Snr::TLevels& levels = Request.Levels;
    const std::optional<double>& threshold = Request.Threshold;
    TSnrCapture capture(Request.Channel, Request.Samples);
    bool missed = false;
    QEventLoop loop;
    QElapsedTimer clock;
    // The last step that was announced. It starts at Settling because the next line announces that
    // one itself.
    TSnrCapture::TStep told = TSnrCapture::TStep::Settling;
    Err("waiting for the IC to settle");
    auto sampled =
        FSession->OnSample.Subscribe([&](const TDecodedSample& Decoded, const quint8*, int) {
            // The exchange charges a loss to the next sample only and clears it for those after.
            // The time is in milliseconds: 2500000 ns become 2.5.
            capture.Add(Decoded, std::exchange(missed, false), clock.nsecsElapsed() / 1e6);
            // A step lasts for many samples, but its message and touch request must go out once,
            // when it begins.
            if (capture.Step() == told) return;
            told = capture.Step();
            if (told == TSnrCapture::TStep::Untouched) Err("capturing untouched: do not touch");
            if (told == TSnrCapture::TStep::WaitingForTouch) {
                Err("touch the sensor now, lightly, and hold the touch");
                FSession->RequestTouch(TTouchRequest::Touch);
            }
            if (told == TSnrCapture::TStep::Touched) Err("capturing touched: hold the touch");
            if (capture.Finished()) loop.quit();
        });
    auto lost = FSession->OnDataMissed.Subscribe([&] { missed = true; });
    bool gone = false;
    // Plugging or unplugging some other dongle also lands here. While the selected one can be
    // selected again, the capture goes on undisturbed.
    auto changed = FList.OnDeviceChange.Subscribe([&](QObject*, bool) {
        if (FTool.ReselectDevice()) return;
        gone = true;
        capture.Fail("the dongle went away");
        loop.quit();
    });
    const TStopSignals stopSignals;
    QTimer checks;
    // Polled every StopCheckMs because a stream that has fallen silent brings no sample by which a
    // stop request, the time limit or the end of the stream could be noticed.
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        if (StopRequested) capture.Cancel();
        if (clock.elapsed() >= seconds * 1000)
            capture.Fail(QStringLiteral("no complete capture within %1 s: %2")
                             .arg(seconds)
                             .arg(capture.Holdup()));
        if (!FSession->State().Streaming) capture.Fail("the stream stopped");
        if (capture.Finished()) loop.quit();
    });
    FSession->RequestTouch(TTouchRequest::CaptureStarted);
    // The capture is told with the banks it ran on: a debug-mode entry reads them (the fuses
    // after the IC's power-up) and its end streams on with them in force.
    const std::optional<FuseBanks::TBanks> banks = MeasuredBanks();
    if (!banks) return ExitCode::Failed;
    // The time limit counts from here, so the debug-mode entry in MeasuredBanks does not use up
    // any of --seconds.
    clock.start();
    checks.start(StopCheckMs);
    loop.exec();
    checks.stop();
    FSession->RequestTouch(TTouchRequest::CaptureEnded);
    // With the dongle gone there is no run left to stop.
    if (!gone) FSession->Stop();
    if (capture.Step() == TSnrCapture::TStep::Cancelled) {
        Err("cancelled");
        return ExitCode::Failed;
    }
    if (capture.Step() == TSnrCapture::TStep::Invalid) {
        Err("invalid capture: " + capture.InvalidReason());
        // A lost dongle has its own exit code, 3, so that a script can tell it from a capture that
        // failed for another reason, which gives 1.
        return gone ? ExitCode::NoDongle : ExitCode::Failed;
    }
    Err("done: release the touch");
    TCommandResult result = SnrResult(
        Snr::Compute(capture.UntouchedCounts(), capture.TouchedCounts(), levels, threshold),
        threshold);
    // Added to the text and to the named values separately, as SnrResult also serves recordings,
    // where no banks are known.
    result.AppendText("banks: " + FuseBanks::Bytes(*banks).toUtf8() + '\n');
    result.Add("banks", FuseBanks::Bytes(*banks));
    Print(result);
    // Success says that the capture was completed and measured. The verdict does not change the
    // exit code, so a script has to read it from the output.
    return ExitCode::Success;
}

} // namespace CompanionCommands
