// The main window's handlers for IC configuration files.
#include "ConfigurationView.h"
#include "IcConfiguration.h"
#include "MainUnit.h"
#include "ModalDialogs.h"

#include <QFileInfo>

void TPXS733MainForm::CompareConfigurationsClick() {
    const QStringList filters{
        QStringLiteral("PXS733 configurations (*.%1)").arg(IcConfiguration::Extension),
        "All files (*)"};
    IcConfiguration::TConfiguration sides[2];
    QString names[2];
    for (int side = 0; side < 2; ++side) {
        const QString path = FDialogs.OpenFileName(
            side == 0 ? "Compare: First Configuration" : "Compare: Second Configuration", filters);
        if (path.isEmpty()) return;
        QString error;
        const std::optional<IcConfiguration::TConfiguration> loaded =
            IcConfiguration::Load(path, error);
        if (!loaded) {
            FDialogs.ReportError(QStringLiteral("Cannot open %1: %2").arg(path, error));
            return;
        }
        sides[side] = *loaded;
        names[side] = QFileInfo(path).fileName();
    }
    if (!FConfigurationView) FConfigurationView = new TConfigurationView(this);
    FConfigurationView->Show(sides[0], names[0], sides[1], names[1]);
    FDialogs.Exec(*FConfigurationView);
}
