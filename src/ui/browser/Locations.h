// Where the location commands of the browser windows reach the system: the folder dialog and
// the launcher that opens a folder in the desktop's file browser. Each replaceable (tests).
#pragma once

#include <functional>
#include <string>

class CFileSpec;
class CKSFileDialog;

#include <QStringList>
class QWidget;

struct CLocationPlaces {
    // Runs a folder dialog (location mode, title, start folder); true on OK with the chosen
    // folder (UTF-8, with a trailing separator). Default: the program's folder dialog.
    std::function<bool(QWidget* parent, int mode, const QString& title, const std::string& start,
                       std::string& chosen)>
        runFolderDialog;
    // Starts a program with its arguments, no shell between; true when it started. Default:
    // a detached process.
    std::function<bool(const QString& program, const QStringList& arguments)> startProcess;
};
CLocationPlaces& GetLocationPlaces();

// The program's folder dialog for a location command (location mode, title), starting in
// `start` when that folder exists; owned by the caller, null when it could not be made.
CKSFileDialog* MakeLocationFolderDialog(QWidget* parent, int mode, const QString& title, const std::string& start);

// The target folder of images loaded from the camera back: a folder dialog (mode 20) titled
// "Choose Location"; true with the chosen folder set as the path of `spec`.
bool ChooseTargetFolder(CFileSpec& spec, QWidget* parent);
