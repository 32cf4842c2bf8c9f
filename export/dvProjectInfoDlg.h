#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// The "Project Information" dialog: counts about the open project. It has no logic of its own; the
// command handler fills the value widgets and runs it.
class CdvProjectInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CdvProjectInfoDlg(QWidget* parent = nullptr);

    // What the command handler counted.
    struct Counts {
        int usedPhotos = 0;
        int calibratedPhotos = 0;
        int faces = 0; // triangles of the project mesh, 0 without one
        int computedPoints = 0;
        int manualPoints = 0;
        int lines = 0;
        int rulers = 0;
    };
    // Shows the counts; the computed-points row shows only while there are no faces.
    void Fill(const Counts& counts);

    QProgressBar* m_pProgressNumberOfStitched = nullptr;
    QLabel* m_pLaNumberOfFaces = nullptr;
    QLabel* m_pLaNumberOfAuto = nullptr;
    QLabel* m_pLaNumberOfManual = nullptr;
    QLabel* m_pLaComputingTime = nullptr;
    QLabel* m_pLaLines = nullptr;
    QLabel* m_pLaMeasures = nullptr;
    QLabel* m_pAutoCaption = nullptr;
};
