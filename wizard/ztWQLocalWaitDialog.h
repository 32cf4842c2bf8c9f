#pragma once

#include <QProgressDialog>

class QCloseEvent;

// The wait dialog of the local computation: a bar, the stage the program is in and a Cancel button.
// Cancel, Escape and closing the window never end the computation by themselves: each only asks
// (signalStopAsked), and the owner decides after its question.
class CztWQLocalWaitDialog : public QProgressDialog {
    Q_OBJECT

public:
    explicit CztWQLocalWaitDialog(QWidget* parent);

    // The fixed text followed by the stage the program reported; an empty stage shows the text alone.
    void SetStage(const QString& stage);
    // The stop has been asked for: the button cannot ask again and the text says so.
    void ShowStopping();

signals:
    void signalStopAsked();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_strStage;
};
