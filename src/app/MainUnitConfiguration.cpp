// The main window's handlers for IC configuration files.
#include "ConfigurationView.h"
#include "IcConfiguration.h"
#include "MainUnit.h"
#include "ModalDialogs.h"

#include "RunSession.h"
#include "SafeFile.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

#include <bit>

namespace {
const QString Filter =
    QStringLiteral("PXS733 configurations (*.%1)").arg(IcConfiguration::Extension);
const QString NotInDebugMode =
    QStringLiteral("The configuration is read and written in debug mode: press Shift+F1 (Start "
                   "(Debug)) and Enter Debug Mode first.");
} // namespace

// Reads the IC itself, first the banks and then, through ConfigurationWith, the straps. Outside
// debug mode it leaves a message; in that case and after a failed read it returns nothing, so
// callers only test the result and stop.
std::optional<IcConfiguration::TConfiguration> TPXS733MainForm::HeldConfiguration() {
    if (!Session->State().DebugMode) {
        MessageBox->KvrAddItem(NotInDebugMode, aError);
        return std::nullopt;
    }
    const std::optional<std::array<quint8, 4>> read = Session->ReadBanks();
    if (!read) return std::nullopt;
    FuseBanks::TBanks banks = FuseBankEdits(); // bank 4 cannot be read: as last written
    // The four bytes read replace banks 0 to 3, and the fifth element keeps the value from the
    // editor.
    std::copy(read->begin(), read->end(), banks.begin());
    return ConfigurationWith(banks);
}

// Only the straps come from the IC here; link and supply are taken from the window's boxes and the
// streamed values from the session. A failed strap read gives no configuration at all rather than
// a partly filled one.
std::optional<IcConfiguration::TConfiguration>
TPXS733MainForm::ConfigurationWith(const FuseBanks::TBanks& Banks) {
    const std::optional<TStraps> straps = Session->ReadStraps();
    if (!straps) return std::nullopt;
    IcConfiguration::TConfiguration configuration;
    configuration.Banks = Banks;
    configuration.Straps = straps->Values;
    // Entry 0 of the link's box is 1-Wire; ApplyLinkAndSupplyAfterRun relies on the same order.
    configuration.Link1Wire = CommsCombo->currentIndex() == 0;
    configuration.Supply18 = VoltageCombo->currentText().startsWith("1.8");
    configuration.Stream = Session->StreamSetUp().Choice();
    return configuration;
}

QString TPXS733MainForm::ConfigurationInForce() const {
    const FuseBanks::TBanks& banks = Session->SavedBanks();
    // Without written banks the session's bytes are not shown: the text is "fuses", or the file
    // saved from them with the bytes remembered at that save.
    if (!FuseBanks::SavedConfiguration(banks)) {
        // The fuses, as a file saved from them holds them.
        if (FConfigurationFile.isEmpty() || !FConfigurationFromFuses) return "fuses";
        return FConfigurationFile + " (" + FuseBanks::Bytes(FConfigurationBanks) + ')';
    }
    const QString values = " (" + FuseBanks::Bytes(banks) + ')';
    if (FConfigurationFile.isEmpty()) return "unsaved" + values;
    // With 48 01 24 03 00 remembered from the file and bank 0 since written as 49, this gives the
    // file name, then ", modified (49 01 24 03 00)".
    return FConfigurationFile + (banks == FConfigurationBanks ? QString() : ", modified") + values;
}

// Call it only once the file was written or the IC has taken the banks, because the banks stored
// here are what ConfigurationInForce later compares with to tell "modified".
void TPXS733MainForm::ConfigurationInUse(const QString& Path,
                                         const IcConfiguration::TConfiguration& Configuration,
                                         bool FromFuses) {
    FConfigurationFile = QFileInfo(Path).fileName();
    FConfigurationBanks = Configuration.Banks;
    FConfigurationFromFuses = FromFuses;
    // The absolute path makes one file count as one entry, however its path was given.
    const QString absolute = QFileInfo(Path).absoluteFilePath();
    // Removing before prepending moves a known file to the top instead of listing it twice: A, B,
    // C becomes C, A, B when C is used again.
    FRecentConfigurations.removeAll(absolute);
    FRecentConfigurations.prepend(absolute);
    while (FRecentConfigurations.size() > MaxRecentConfigurations)
        FRecentConfigurations.removeLast();
    ShowRecentConfigurations();
    UpdateStatusBar();
}

void TPXS733MainForm::SaveConfigurationClick() {
    // The IC is read before a file name is asked for, so no dialog opens when there is nothing to
    // save.
    std::optional<IcConfiguration::TConfiguration> held = HeldConfiguration();
    if (!held) return;
    const QString path = FDialogs.SaveFile("Save Configuration", "pxs733", {Filter});
    if (path.isEmpty()) return;
    // Only the last extension is dropped: "bench.v2.pxs733cfg" is named "bench.v2".
    held->Name = QFileInfo(path).completeBaseName();
    const QString error = SafeFile::Write(path, IcConfiguration::Text(*held));
    if (!error.isEmpty()) {
        FDialogs.ReportError(QStringLiteral("Cannot write %1: %2").arg(path, error));
        return;
    }
    MessageBox->KvrAddItem("Configuration saved to " + path, aInfo);
    ConfigurationInUse(path, *held, !FuseBanks::SavedConfiguration(Session->SavedBanks()));
}

void TPXS733MainForm::OpenConfigurationClick() {
    const QString path = FDialogs.OpenFileName("Open Configuration", {Filter, "All files (*)"});
    if (!path.isEmpty()) OpenConfiguration(path);
}

void TPXS733MainForm::ShowRecentConfigurations() {
    RecentConfigurationsMenu->clear();
    for (const QString& path : FRecentConfigurations) {
        // The path is captured by value, since the list changes whenever a configuration is used.
        QAction* item = RecentConfigurationsMenu->addAction(
            QFileInfo(path).fileName(), this, [this, path] { OpenConfiguration(path); });
        item->setToolTip(path);
    }
    RecentConfigurationsMenu->setEnabled(!FRecentConfigurations.isEmpty());
}

std::optional<IcConfiguration::TConfiguration>
TPXS733MainForm::LoadConfiguration(const QString& Path) {
    QString error;
    const std::optional<IcConfiguration::TConfiguration> loaded =
        IcConfiguration::Load(Path, error);
    if (!loaded) FDialogs.ReportError(QStringLiteral("Cannot open %1: %2").arg(Path, error));
    return loaded;
}

// The file is loaded and the IC read before the comparison opens, and nothing is written unless
// the user accepts it. The banks and straps are then written, read back and checked before the
// file counts as in use; streamed values follow, and link and supply wait in
// FLinkAndSupplyAfterRun.
void TPXS733MainForm::OpenConfiguration(const QString& Path) {
    const std::optional<IcConfiguration::TConfiguration> wanted = LoadConfiguration(Path);
    if (!wanted) return;
    const std::optional<IcConfiguration::TConfiguration> held = HeldConfiguration();
    if (!held) return;
    if (!FConfigurationView) FConfigurationView = new TConfigurationView(this);
    FConfigurationView->Show(*held, "The IC", *wanted, QFileInfo(Path).fileName(), true);
    // Bits typed into the editor are not on the IC yet: the comparison is with the IC's.
    const FuseBanks::TBanks edits = FuseBankEdits();
    int unwritten = 0;
    // XOR leaves a 1 for each differing bit: an edit of 4B against a held 48 gives 03, so 2 bits
    // are counted.
    for (std::size_t bank = 0; bank < edits.size(); ++bank)
        unwritten += std::popcount(unsigned(edits[bank] ^ held->Banks[bank]));
    if (unwritten > 0)
        FConfigurationView->SummaryLabel->setText(
            FConfigurationView->SummaryLabel->text() +
            QStringLiteral(" The IC holds the left side; the editor has %1 bit%2 not yet written.")
                .arg(unwritten)
                .arg(unwritten == 1 ? "" : "s"));
    if (FDialogs.Exec(*FConfigurationView) != QDialog::Accepted) return;
    // The banks and straps, read back; link, supply and set-up are the user's to choose.
    ShowFuseBanks(wanted->Banks);
    // The order matters: straps are written only after the banks succeeded, and the IC is read
    // back only after both did.
    const std::optional<IcConfiguration::TConfiguration> taken =
        Session->WriteBanks(wanted->Banks) && Session->WriteStraps({wanted->Straps})
            ? HeldConfiguration()
            : std::nullopt;
    if (!taken) return; // the session has said why
    ShowFuseBanks(taken->Banks);
    // Link, supply and streamed values may still differ at this point, as none of them has been
    // applied, so only bank and strap lines count as a failure.
    const QStringList missed =
        IcConfiguration::Differences(*wanted, *taken).filter(QRegularExpression("^(bank|strap) "));
    if (!missed.isEmpty()) {
        MessageBox->KvrAddItem("The IC did not take the configuration: " + missed.join("; "),
                               aError);
        return;
    }
    ConfigurationInUse(Path, *wanted);
    MessageBox->KvrAddItem(QStringLiteral("Configuration %1 written to the IC and read back")
                               .arg(QFileInfo(Path).fileName()),
                           aInfo);
    // The streamed values apply at once, as the Setup dialog's Apply does; the link and the
    // supply once this run has ended, since a change of either switches the IC off.
    if (!(wanted->Stream == taken->Stream)) FWindows->StreamSetupForm->Apply(wanted->Stream);
    // Compared from the present state to the file's, the other way round than above, so the
    // message reads as the change to come.
    const QStringList others =
        IcConfiguration::Differences(*taken, *wanted).filter(QRegularExpression("^(link|supply):"));
    if (others.isEmpty()) return;
    FLinkAndSupplyAfterRun = {wanted->Link1Wire, wanted->Supply18};
    MessageBox->KvrAddItem("When this run ends the link and supply are set as the file asks (" +
                               others.join("; ") + ").",
                           aInfo);
}

// Does nothing while a run is on or when no change is pending, so it can be called at any change
// of state.
void TPXS733MainForm::ApplyLinkAndSupplyAfterRun() {
    if (!FLinkAndSupplyAfterRun || Session->State().Running()) return;
    // The request is cleared before the boxes are touched, so a handler they trigger that comes
    // back here finds nothing pending.
    const auto [oneWire, supply18] = *std::exchange(FLinkAndSupplyAfterRun, std::nullopt);
    // As the user would set them: the link's box, then the supply's, under the dongle's rule.
    CommsCombo->setCurrentIndex(oneWire ? 0 : 1);
    // findText returns -1 when the box does not list that supply; the present choice then stays.
    const int supply = VoltageCombo->findText(supply18 ? "1.8" : "3.3", Qt::MatchStartsWith);
    if (supply >= 0 && supply != VoltageCombo->currentIndex()) {
        VoltageCombo->setCurrentIndex(supply);
        VoltageComboClick();
    }
    ApplySupplyRule();
}

// Works on files alone, so neither a dongle nor debug mode is needed. Cancelling either dialog or
// failing to load either file ends it before the view is shown, and the dialog's result is ignored
// because nothing gets applied.
void TPXS733MainForm::CompareConfigurationsClick() {
    IcConfiguration::TConfiguration sides[2];
    QString names[2];
    for (int side = 0; side < 2; ++side) {
        const QString path = FDialogs.OpenFileName(side == 0 ? "Compare: First Configuration"
                                                             : "Compare: Second Configuration",
                                                   {Filter, "All files (*)"});
        if (path.isEmpty()) return;
        const std::optional<IcConfiguration::TConfiguration> loaded = LoadConfiguration(path);
        if (!loaded) return;
        sides[side] = *loaded;
        names[side] = QFileInfo(path).fileName();
    }
    if (!FConfigurationView) FConfigurationView = new TConfigurationView(this);
    FConfigurationView->Show(sides[0], names[0], sides[1], names[1]);
    FDialogs.Exec(*FConfigurationView);
}
