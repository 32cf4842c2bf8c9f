#pragma once

#include "ui/mainwindow/dialogs/dvDialogFlags.h"

#include <QDialog>

#include <memory>

namespace Ui {
class MeshControlDlgUI;
}

// The choice of the quality of a requested mesh, kept as "MeshSliderResolution" in the group
// "MainWindow" of the "KVE_UI" settings and written only when the user presses OK.
class CdvMeshControlDlg : public QDialog {
    Q_OBJECT

public:
    explicit CdvMeshControlDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = kDvDialogFlags);
    ~CdvMeshControlDlg() override;

    // Reads the stored quality and checks its button; any value but 1 and 2 is "Maximum".
    void LoadQuality();
    // Not connected by name: Qt 6's button group has no buttonClicked(int), so this follows idClicked.
    void on_buttonGroup_buttonClicked(int id);

public slots:
    void accept() override;

public:
    int m_nQuality = 1; // 1 mobile, 2 standard, 3 maximum
    bool m_bLoading = false;

private:
    std::unique_ptr<Ui::MeshControlDlgUI> m_pUi;
};
