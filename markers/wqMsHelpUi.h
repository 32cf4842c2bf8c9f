#pragma once

#include <QString>
#include <QWidget>

#include <vector>

// The strip at the foot of the manual stitch window: the matched text and four numbered marks,
// green for matched points, yellow for points placed in the photo but not yet matched, grey for the
// rest. The window hands it its state after every change and repaints it.
class CwqMsHelpUi : public QWidget {
    Q_OBJECT
public:
    explicit CwqMsHelpUi(QWidget* parent = nullptr);

    // pointFlags holds one entry per point placed in the photo (1 matched, 0 not); only its size
    // is read when painting.
    void SetState(int matched, int unmatched, const std::vector<int>& pointFlags, const QString& text);

    int GetMatched() const { return m_nMatched; }
    int GetUnmatched() const { return m_nUnmatched; }
    const QString& GetText() const { return m_strText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nMatched = 0;
    int m_nUnmatched = 0;
    int m_nRadius = 11;
    std::vector<int> m_pointFlags;
    QString m_strText;
};
