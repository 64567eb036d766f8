/*
 * Shows the application's modal dialogs over the active window and returns the answers. SaveFile
 * builds on the virtual SaveFileName: it picks a folder, proposes a dated name, and completes the
 * path that comes back, so an override of SaveFileName still gets all of that logic. LastFolder is
 * shared by opening and saving, but only a completed save changes it.
 */
#include "ModalDialogs.h"

#include "FileNames.h"

#include <QApplication>
#include <QColorDialog>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

int TModalDialogs::Exec(QDialog& Dialog) {
    return Dialog.exec();
}

QMessageBox::StandardButton TModalDialogs::Message(QMessageBox::Icon Kind, const QString& Text,
                                                   QMessageBox::StandardButtons Buttons,
                                                   const QString& Details) {
    QMessageBox box(Kind, QApplication::applicationDisplayName(), Text, Buttons,
                    QApplication::activeWindow());
    box.setInformativeText(Details);
    return QMessageBox::StandardButton(box.exec());
}

TSaveAnswer TModalDialogs::SaveFileName(const TSaveRequest& Request) {
    TSaveAnswer answer;
    // Preselects the first type; the dialog then overwrites it with the user's choice through the
    // pointer. An empty filter list gives an empty string here.
    answer.Filter = Request.Filters.value(0);
    answer.Path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), Request.Caption,
                                     Request.Proposed, Request.Filters.join(";;"), &answer.Filter);
    return answer;
}

QString TModalDialogs::OpenFileName(const QString& Caption, const QStringList& Filters,
                                    const QString& Folder) {
    // The first folder that exists wins: the one asked for, the last one saved to, then the home
    // folder. An empty or deleted folder fails isDir() and falls through.
    const QString folder = QFileInfo(Folder).isDir()       ? Folder
                           : QFileInfo(LastFolder).isDir() ? LastFolder
                                                           : QDir::homePath();
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), Caption, folder,
                                        Filters.join(";;"));
}

QString TModalDialogs::SaveFile(const QString& Caption, const QString& Stem,
                                const QStringList& Filters, const QString& Folder) {
    const QString folder = QFileInfo(Folder).isDir()       ? Folder
                           : QFileInfo(LastFolder).isDir() ? LastFolder
                                                           : QDir::homePath();
    const QString proposed = FileNames::Proposed(
        folder, Stem, FileNames::ExtensionOf(Filters.value(0)), QDateTime::currentDateTime());
    const TSaveAnswer answer = SaveFileName({Caption, proposed, Filters});
    // Cancelled: return before LastFolder is touched.
    if (answer.Path.isEmpty()) return {};
    LastFolder = QFileInfo(answer.Path).absolutePath();
    // Uses the type chosen in the dialog, which may differ from the first filter used for the
    // proposed name.
    return FileNames::WithExtension(answer.Path, answer.Filter);
}

QColor TModalDialogs::ChooseColour(const QColor& Initial) {
    return QColorDialog::getColor(Initial, QApplication::activeWindow());
}
