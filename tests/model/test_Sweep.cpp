/*
 * Checks how a sweep over fuse-bank fields is planned, judged and reported. MakeAxes turns the
 * field names and values given as text into axes and returns an empty string, or else the reason
 * for refusing them. Plan then walks the axes from the starting banks, Best picks the index of one
 * result under a goal, and Csv and Json write the same report. The results are made up by hand, so
 * each choice can be followed from its numbers.
 */
#include "SweepPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace {

const FuseBanks::TBanks Fuses{0x48, 0x01, 0x24, 0x03, 0x00};

// The number of bits that differ over all the banks. The XOR yields a signed int after promotion,
// while std::popcount accepts unsigned types only, hence the cast.
int BitsChanged(const FuseBanks::TBanks& A, const FuseBanks::TBanks& B) {
    int bits = 0;
    for (std::size_t i = 0; i < A.size(); ++i)
        bits += std::popcount(unsigned(A[i] ^ B[i]));
    return bits;
}

} // namespace

// Every combination once, one bit changed from each point to the next, the bits of fields
// not varied kept as they were.
TEST(Sweep, APlanTriesEveryCombinationChangingOneBitAtATime) {
    for (const char* vary :
         {"TARGET,ACT TH", "TARGET, FREQ, DEBOUNCE", "HALT THR", "BASE,LP SLEEP"}) {
        std::vector<Sweep::TAxis> axes;
        ASSERT_EQ(Sweep::MakeAxes(vary, {}, axes), QString()) << vary;
        const std::vector<Sweep::TPoint> points = Sweep::Plan(Fuses, axes);
        std::size_t expected = 1;
        for (const Sweep::TAxis& axis : axes)
            expected *= std::size_t(axis.Field->Values());
        ASSERT_EQ(points.size(), expected) << vary;
        std::set<std::vector<int>> seen;
        for (std::size_t i = 0; i < points.size(); ++i) {
            seen.insert(points[i].Values);
            // In this copy each varied field is put back to its fuse value. If the copy then
            // equals the fuses, the point changed no bit outside its axes.
            FuseBanks::TBanks kept = points[i].Banks;
            for (std::size_t k = 0; k < axes.size(); ++k) {
                EXPECT_EQ(axes[k].Field->Get(points[i].Banks), points[i].Values[k]);
                axes[k].Field->Set(kept, axes[k].Field->Get(Fuses));
            }
            EXPECT_EQ(kept, Fuses) << vary << " point " << i;
            if (i > 0) {
                EXPECT_EQ(BitsChanged(points[i - 1].Banks, points[i].Banks), 1) << vary << " " << i;
            }
        }
        // With as many distinct points as the product of the field sizes, no combination is
        // missing or repeated.
        EXPECT_EQ(seen.size(), points.size()) << vary;
    }
    // Chosen values, tried in Gray order whatever order they were given in.
    std::vector<Sweep::TAxis> axes;
    // Field names match in either case, and spaces around names and values do not matter. Two-bit
    // Gray order is 0, 1, 3, 2, so without the 1 it runs 0, 3, 2. The step from 0 to 3 changes two
    // bits: the one-bit rule tested above need not hold for chosen values.
    ASSERT_EQ(Sweep::MakeAxes("ACT TH,TARGET", "act th = 2,0,3; TARGET=1", axes), QString());
    EXPECT_EQ(axes[0].Values, (std::vector<int>{0, 3, 2}));
    EXPECT_EQ(axes[1].Values, (std::vector<int>{1}));
    EXPECT_EQ(Sweep::Plan(Fuses, axes).size(), 3u);
}

TEST(Sweep, WhatCannotBeSweptIsRefusedWithTheReason) {
    const struct {
        const char *Vary, *Values, *Error;
    } cases[] = {
        {"", "", "nothing to vary: name one field or more"},
        {" , ", "", "nothing to vary: name one field or more"},
        {"TARGET,SPEED", "", "no field is called SPEED (the fields: POLARITY, TARGET"},
        {"STREAM", "", "STREAM switches the streaming off: a sweep cannot vary it"},
        {"TARGET,target", "", "TARGET is named twice"},
        {"ACT TH", "ACT TH=4", "ACT TH takes 0 to 3, not 4"},
        {"ACT TH", "ACT TH=-1", "ACT TH takes 0 to 3, not -1"},
        {"ACT TH", "ACT TH=1,x", "ACT TH takes 0 to 3, not x"},
        {"ACT TH", "TARGET=1", "TARGET has values but is not varied"},
        {"ACT TH", "ACT TH", "ACT TH is not FIELD=V1,V2,..."},
        {"DEBOUNCE,HALT THR,LP SLEEP,BASE,TIMER-S", "", "1024 points: a sweep tries at most 256"},
    };
    for (const auto& c : cases) {
        std::vector<Sweep::TAxis> axes;
        // Only the start is compared, because the message for an unknown field goes on with the
        // list of fields.
        EXPECT_TRUE(Sweep::MakeAxes(c.Vary, c.Values, axes).startsWith(c.Error))
            << c.Vary << " / " << c.Values << ": "
            << Sweep::MakeAxes(c.Vary, c.Values, axes).toStdString();
    }
    std::vector<Sweep::TAxis> axes; // exactly the limit
    // These four fields make 256 points. The refused case above adds TIMER-S, whose 4 values bring
    // it to 1024.
    EXPECT_EQ(Sweep::MakeAxes("DEBOUNCE,HALT THR,LP SLEEP,BASE", {}, axes), QString());
}

// The best point under each goal, invalid and noise-only points aside where they cannot count.
TEST(Sweep, TheBestPointIsChosenUnderTheGoal) {
    const auto result = [](int Noise, double Ratio, double Margin, bool NoiseOnly = false) {
        Sweep::TResult r;
        // Figures is empty until emplaced and must exist before its members are set; the invalid
        // result below keeps it empty.
        r.Figures.emplace();
        r.Figures->Untouched.PeakToPeak = Noise;
        r.Figures->Ratio = Ratio;
        r.Figures->MarginIn = r.Figures->MarginOut = Margin;
        r.NoiseOnly = NoiseOnly;
        return r;
    };
    Sweep::TResult invalid;
    invalid.Invalid = "RF noise during the capture";
    const std::vector<Sweep::TResult> results{result(9, 20, -5), invalid, result(5, 12, 3),
                                              result(2, 0, 0, true), result(7, 15, 8)};
    // The ratio of 20 wins by SNR, the noise of 2 by noise even though that point is noise-only,
    // and the margin of 8 by margins.
    EXPECT_EQ(Sweep::Best(results, Sweep::TGoal::Snr), 0u);
    EXPECT_EQ(Sweep::Best(results, Sweep::TGoal::Noise), 3u);
    EXPECT_EQ(Sweep::Best(results, Sweep::TGoal::Margins), 4u);
    // The largest margin is 8, so asking for 10 leaves no best point.
    EXPECT_EQ(Sweep::Best(results, Sweep::TGoal::Margins, 10), std::nullopt);
    EXPECT_EQ(Sweep::Best({invalid}, Sweep::TGoal::Noise), std::nullopt);
    // Every row has the header's columns; the best is marked, the invalid point says why, and a
    // sweep that stopped early says where. JSON holds the same rows, empty figures as null.
    Sweep::TReport report;
    ASSERT_EQ(Sweep::MakeAxes("TARGET", {}, report.Axes), QString());
    report.Results = results;
    for (std::size_t i = 0; i < report.Results.size(); ++i)
        report.Results[i].Point = {{1}, Fuses}, report.Results[i].Index = i;
    report.Best = 4;
    report.StartedFrom = "fuses";
    // More points than the five results, as after a sweep that stopped early.
    report.Planned = 8;
    report.Stopped = "the dongle did not return in time, or so";
    // A line break at the end would give split an extra empty entry, so it is trimmed first. The
    // seven lines are the header, five rows and the stop note, which has no columns and is left
    // out of the comma count.
    const QList<QByteArray> lines = Sweep::Csv(report).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7);
    for (const QByteArray& line : lines.mid(0, 6))
        EXPECT_EQ(line.count(','), lines[0].count(',')) << line.toStdString();
    EXPECT_TRUE(lines[2].contains(",INVALID,") && lines[2].contains("RF noise during the capture"));
    // Points are numbered from 1 in the output, so index 4 is written as 5 here and as the best in
    // the JSON.
    EXPECT_TRUE(lines[5].startsWith("5,1,") && lines[5].endsWith(",fuses,1"));
    // The comma in the reason becomes a semicolon in the CSV, while the JSON keeps the text
    // unchanged.
    EXPECT_EQ(lines[6], "# stopped after 5 of 8 points: the dongle did not return in time; or so");
    const QJsonObject json = QJsonDocument::fromJson(Sweep::Json(report)).object();
    EXPECT_EQ(json["best"].toInt(), 5);
    EXPECT_EQ(json["stopped"].toString(), report.Stopped);
    const QJsonArray points = json["points"].toArray();
    ASSERT_EQ(points.size(), 5);
    EXPECT_EQ(points[1].toObject()["verdict"].toString(), "INVALID");
    EXPECT_TRUE(points[1].toObject()["noise_pp"].isNull());
    EXPECT_EQ(points[4].toObject()["snr"].toDouble(), results[4].Figures->Ratio.value_or(-1));
    EXPECT_EQ(points[4].toObject()["banks"].toString(), FuseBanks::Bytes(Fuses));
}
